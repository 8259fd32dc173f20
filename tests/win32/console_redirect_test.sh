#!/usr/bin/env bash
# pellamy.exe started with its standard output already going to a file, as
# module authors and CI start it: a module that asks for a console writes
# into that file (cp932 bytes as they are), and no console window takes the
# output away.
# Usage: console_redirect_test.sh PELLAMY_EXE PLW_EXE STAGE_EXE WORK_DIR
set -uo pipefail
if [ -z "${DISPLAY:-}" ]; then
  echo "console_redirect_test: needs an X display with a window manager and DISPLAY is not set" \
    "(scripts/test.sh starts one)" >&2
  exit 1
fi
# shellcheck source=scripts/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
pellamy_wine_prefix || exit 125

exe="$1" plw="$2" stage="$3" work="$4"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

rm -rf "$work"
mkdir -p "$work"
cp "$exe" "$work/pellamy.exe"
printf '%s\n' 'module "Console Redirect"' 'console' '' 'event OnLoad(ref keep: int) {' \
  '  ConsoleWrite("ソース: console\r\n")' '}' >"$work/console.pel"
# ソ is 0x83 0x5C in cp932: its trail byte is a backslash.
printf '\x83\x5c\x81\x5b\x83\x58: console\r\n' >"$work/expected.txt"

if ! wine "$plw" build "$(windows_path "$work/console.pel")" -o "$(windows_path "$work/console.plw")"; then
  echo "console_redirect_test: plw build failed" >&2
  exit 1
fi
# The stage ends the host through its menu's Exit two seconds after it
# appeared.
wine "$stage" --seconds 2 --exit-host >"$work/stage.log" 2>&1 &
stage_pid=$!
(cd "$work" && exec timeout 60 wine pellamy.exe "$(windows_path "$work/console.plw")" >"$work/output.txt" 2>/dev/null)
host_status=$?
wait "$stage_pid"
stage_status=$?

status=0
if [ $host_status -ne 0 ] || [ $stage_status -ne 0 ]; then
  echo "console_redirect_test: pellamy.exe ended with $host_status, the stage with $stage_status" >&2
  cat "$work/stage.log" >&2
  status=1
fi
if ! cmp -s "$work/expected.txt" "$work/output.txt"; then
  echo "console_redirect_test: the output differs from what the module wrote:" >&2
  od -c "$work/output.txt" >&2
  status=1
fi
exit $status
