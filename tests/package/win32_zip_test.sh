#!/usr/bin/env bash
# Unpacks the Windows package into a folder whose name holds Japanese
# characters (outside the ANSI code page of a Western system) and an e with
# acute (outside cp932, the code page of a Japanese one) and runs it
# there under Wine, as a user who unzipped it would: both programs answer
# --version, plw runs the main sample by a relative and by a full path, and
# pellamy.exe shows the main sample on a stage window and keeps it in its
# recent list. Run by ctest in the Windows build, on a display.
# Usage: win32_zip_test.sh ZIP STAGE.exe VERSION
set -uo pipefail

zip="$1"
stage="$2"
version="$3"
fail() {
  echo "win32_zip_test: $*" >&2
  exit 1
}
# shellcheck source=scripts/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
pellamy_wine_prefix || fail "no Wine prefix"
[ -n "${DISPLAY:-}" ] || fail "needs a display"

work="$PWD/win32_zip_test"
rm -rf "$work"
folder="$work/キャラクター 試験 Café"
mkdir -p "$folder" || fail "cannot make $folder"
(cd "$folder" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
root="$(ls -d "$folder"/pellamy-*)"
[ -f "$root/pellamy.exe" ] && [ -f "$root/plw.exe" ] && [ -f "$root/samples/sample.plw" ] &&
  [ -f "$root/README.txt" ] || fail "the package lacks a file: $(ls -R "$root")"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
cd "$root" || exit 1

for program in pellamy plw; do
  got="$(wine "$program.exe" --version </dev/null 2>/dev/null | tr -d '\r')"
  [ "$got" = "$program $version" ] || fail "$program.exe --version printed '$got'"
done

for module in 'samples\sample.plw' "$(windows_path "$root/samples/sample.plw")"; do
  wine plw.exe run --settings plw.ini --target 100,100,400,300 --ticks 5 --click 0,30,70 \
    "$module" </dev/null >run.out 2>run.err || fail "plw.exe run $module: $(cat run.err)"
done
grep -q '^\[' plw.ini || fail "the sample kept nothing in plw.ini"

wine "$stage" --seconds 4 --keep-foreground --exit-host </dev/null >stage.log 2>&1 &
stage_pid=$!
wine pellamy.exe "$(windows_path "$root/samples/sample.plw")" </dev/null >host.log 2>&1 &
host_pid=$!
wait "$stage_pid"
wait "$host_pid"
grep -q '^character ' stage.log || fail "the character did not appear: $(cat stage.log host.log)"
# The recent list holds the module's path as it opens again: cp932 cannot
# hold the folder's name, so it is kept in UTF-8 behind its mark.
[ -f pellamy.ini ] || fail "pellamy.exe wrote no settings file beside itself"
grep -q '^P1=<utf-8>.*キャラクター 試験 Café.*sample\.plw' pellamy.ini ||
  fail "the recent list does not hold the sample's path: $(cat pellamy.ini)"
echo "win32_zip_test: passed"
