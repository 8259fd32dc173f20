#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's prefix and passes its
# exit code through. ctest uses it as the emulator of the Windows build
# (cmake/mingw-i686.cmake), also with several tests at once: the prefix is
# made once under a lock, and the programs share one wineserver.
set -uo pipefail
# shellcheck source=scripts/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
pellamy_wine_prefix || exit 125
exec wine "$@"
