#!/usr/bin/env bash
# Installs pellamy-VERSION-setup.exe silently into a fresh Wine prefix, as a
# user without administrator rights would, and checks what the user gets:
# the programs, samples and marker in %LOCALAPPDATA%\Programs\Pellamy, the
# Start-menu entry, the .plw file type and the installed-programs entry in
# HKCU (read back with wine reg query) in the installer's language (English
# under the C locale, Japanese as on a Japanese system); opening a sample
# the way Explorer does (wine start) shows its character on a stage window,
# and the recent list lands in %APPDATA%\Pellamy\pellamy.ini, none beside
# the program. The silent uninstall then removes the files, the keys, the
# Start-menu entry and a start at login, and leaves the user's settings.
# Run by ctest in the Windows build, on a display.
# Usage: win32_installer_test.sh SETUP.exe STAGE.exe VERSION english|japanese
set -uo pipefail

setup="$(realpath "$1")"
stage="$2"
version="$3"
language="$4"
fail() {
  echo "win32_installer_test ($language): $*" >&2
  exit 1
}
[ -f "$setup" ] || fail "no installer at $setup"
[ -n "${DISPLAY:-}" ] || fail "needs a display"

work="$PWD/win32_installer_test_$language"
rm -rf "$work"
mkdir -p "$work" || fail "cannot make $work"
export PELLAMY_WINEPREFIX="$work/prefix"
# shellcheck source=scripts/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
pellamy_wine_prefix || fail "no Wine prefix"
trap 'wineserver -k >/dev/null 2>&1' EXIT

case "$language" in
  english)
    in_language() { "$@"; }
    decode() { cat; }
    type_name='Pellamy character module'
    open_verb='Open with &Pellamy'
    ;;
  japanese)
    in_language() { pellamy_japanese_locale "$@"; }
    # The console programs write redirected output in the OEM code page.
    decode() { iconv -f CP932 -t UTF-8; }
    type_name='Pellamy キャラクターモジュール'
    open_verb='Pellamy で開く(&P)'
    ;;
  *) fail "unknown language $language" ;;
esac

# windows_folder NAME: the folder an environment variable of the Windows user names.
windows_folder() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
local_app_data="$(windows_folder LOCALAPPDATA)"
app_data="$(windows_folder APPDATA)"
instdir_win="$local_app_data\\Programs\\Pellamy"
instdir="$(winepath -u "$instdir_win" 2>/dev/null)"
settings_dir="$(winepath -u "$app_data\\Pellamy" 2>/dev/null)"
shortcut="$(winepath -u "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Pellamy.lnk" 2>/dev/null)"
[ -n "$instdir" ] && [ -n "$settings_dir" ] || fail "Wine names no user folders"

# value KEY NAME: the data of a registry value ("" for the default), empty
# when there is none.
value() {
  local args=(/v "$2")
  [ -z "$2" ] && args=(/ve)
  in_language wine reg query "$1" "${args[@]}" </dev/null 2>/dev/null | decode | tr -d '\r' |
    LC_ALL=C sed -n 's/^    [^ ].*  *REG_[A-Z_]*  *//p'
}
key_exists() { wine reg query "$1" </dev/null >/dev/null 2>&1; }

classes='HKCU\Software\Classes'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellamy'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

in_language wine "$setup" /S </dev/null >"$work/setup.log" 2>&1 ||
  fail "the silent install failed: $(cat "$work/setup.log")"

for file in pellamy.exe plw.exe README.txt pellamy.installed uninstall.exe samples/sample.plw \
  samples/lantern.plw; do
  [ -f "$instdir/$file" ] || fail "$instdir/$file is not installed: $(ls -R "$instdir" 2>&1)"
done
[ -f "$shortcut" ] || fail "no Start-menu entry at $shortcut"
got="$(wine "$instdir_win\\pellamy.exe" --version </dev/null 2>/dev/null | tr -d '\r')"
[ "$got" = "pellamy $version" ] || fail "the installed pellamy.exe --version printed '$got'"

# expect KEY NAME DATA
expect() {
  local got
  got="$(value "$1" "$2")"
  [ "$got" = "$3" ] || fail "$1 ${2:-(default)} is '$got', not '$3'"
}
program="\"$instdir_win\\pellamy.exe\""
expect "$classes\\.plw" "" Pellamy.Module
expect "$classes\\.plw" "Content Type" application/x-pellamy-module
expect "$classes\\Pellamy.Module" "" "$type_name"
expect "$classes\\Pellamy.Module\\DefaultIcon" "" "$program,0"
expect "$classes\\Pellamy.Module\\shell\\open" "" "$open_verb"
expect "$classes\\Pellamy.Module\\shell\\open\\command" "" "$program \"%1\""
expect "$uninstall_key" DisplayName Pellamy
expect "$uninstall_key" DisplayVersion "$version"
expect "$uninstall_key" UninstallString "\"$instdir_win\\uninstall.exe\""
expect "$uninstall_key" QuietUninstallString "\"$instdir_win\\uninstall.exe\" /S"
expect "$uninstall_key" InstallLocation "$instdir_win"

# Windows shows HKCU\Software\Classes merged into HKEY_CLASSES_ROOT, which
# is where the shell looks up a file's program; Wine 8 has no per-user view
# there, so the test copies the installer's keys over as they are.
for key in .plw Pellamy.Module; do
  wine reg copy "$classes\\$key" "HKCR\\$key" /s /f </dev/null >/dev/null 2>&1 ||
    fail "cannot copy $key to HKEY_CLASSES_ROOT"
done

# Opened as Explorer opens a double-clicked file.
cd "$work" || exit 1
wine "$stage" --seconds 4 --keep-foreground --exit-host </dev/null >stage.log 2>&1 &
stage_pid=$!
in_language wine start "$instdir_win\\samples\\sample.plw" </dev/null >start.log 2>&1 ||
  fail "wine start of the sample failed: $(cat start.log)"
wait "$stage_pid"
grep -q '^character ' stage.log || fail "the character did not appear: $(cat stage.log start.log)"
# Exit writes the settings; the program and Wine's services end after it.
timeout 60 wineserver -w || fail "pellamy.exe did not end after Exit"

[ -f "$settings_dir/pellamy.ini" ] || fail "no settings in $settings_dir: $(ls -R "$settings_dir" 2>&1)"
tr -d '\r' <"$settings_dir/pellamy.ini" | grep -qiF "P1=$instdir_win\\samples\\sample.plw" ||
  fail "the recent list does not hold the sample: $(cat "$settings_dir/pellamy.ini")"
[ ! -e "$instdir/pellamy.ini" ] || fail "the installed program wrote pellamy.ini beside itself"

# A start at login as pellamy.exe writes it, which the uninstall removes too.
wine reg add "$run_key" /v Pellamy /t REG_SZ /d "$program" /f </dev/null >/dev/null 2>&1 ||
  fail "cannot add the Run value"
# The uninstaller runs from a copy of itself, which ends after the one started.
wine "$instdir_win\\uninstall.exe" /S </dev/null >uninstall.log 2>&1 ||
  fail "the silent uninstall failed: $(cat uninstall.log)"
timeout 60 wineserver -w || fail "the uninstaller did not end"

[ ! -e "$instdir" ] || fail "the install folder is still there: $(ls -R "$instdir")"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
for key in "$classes\\Pellamy.Module" "$classes\\.plw" "$classes\\Applications\\pellamy.exe" \
  "$uninstall_key"; do
  key_exists "$key" && fail "$key is still there"
done
[ -z "$(value "$run_key" Pellamy)" ] || fail "the start at login is still there"
[ -f "$settings_dir/pellamy.ini" ] || fail "the uninstall removed the user's settings"
echo "win32_installer_test ($language): passed"
