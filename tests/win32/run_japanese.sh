#!/usr/bin/env bash
# Runs a Windows program under Wine as on a Japanese system (code page 932,
# the Japanese resources chosen): run_japanese.sh PROGRAM [ARGS...]
set -uo pipefail
# shellcheck source=scripts/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
pellamy_wine_prefix || exit 125
pellamy_japanese_locale wine "$@"
