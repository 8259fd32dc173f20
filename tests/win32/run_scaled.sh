#!/usr/bin/env bash
# Runs a Windows program under Wine as on a monitor scaled to 200 %: in a
# prefix of its own (made once, in the current folder) whose display
# resolution is 192 DPI, with a wineserver of its own that ends with it.
#   run_scaled.sh PROGRAM [ARGS...]
set -uo pipefail
export PELLAMY_WINEPREFIX="$PWD/wineprefix"
# shellcheck source=scripts/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
pellamy_wine_prefix || exit 125
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f \
  </dev/null >/dev/null 2>&1 || exit 125
PELLAMY_E2E_SCALE=2 wine "$@"
status=$?
pellamy_wineserver_stop
exit $status
