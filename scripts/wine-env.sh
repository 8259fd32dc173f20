# shellcheck shell=bash
# Sourced by the scripts that run the Windows build under Wine.
#
# Gives every run a project-owned, quiet, 32-bit Wine prefix (never the one in
# $HOME), a UTF-8 character set when the locale has none, and helpers for a
# test job:
#   pellamy_wine_prefix     create the prefix once (safe when called in parallel)
#   pellamy_wineserver_start / pellamy_wineserver_stop
#                           keep one wineserver up for the whole job
#   start_xvfb / stop_xvfb  a virtual display with a window manager, for
#                           tests that open windows
#   pellamy_wine_japanese_fonts
#                           map the Windows UI font names to the installed
#                           Japanese fonts, so that Wine's own dialogs,
#                           menus and message boxes show Japanese text
#   pellamy_japanese_locale run a command with the Japanese system locale
#   pellamy_wine_session    the start of a script that runs the Windows
#                           programs: all of the above that it needs, ended
#                           when the script exits
#   pellamy_host_process    the Linux process of a pellamy.exe started with wine
#   pellamy_need_built      stop the script when a program it runs is missing
#
# The prefix is $PELLAMY_WINEPREFIX if set, else "wineprefix" in the CMake
# build tree that contains the current folder (ctest runs each test in its
# build folder), else build/wineprefix in the repository.

pellamy_repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

pellamy_find_build_tree() {
  local dir="$PWD"
  while [ "$dir" != "/" ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      printf '%s\n' "$dir"
      return 0
    fi
    dir="$(dirname "$dir")"
  done
  return 1
}

if [ -n "${PELLAMY_WINEPREFIX:-}" ]; then
  WINEPREFIX="$PELLAMY_WINEPREFIX"
elif pellamy_build_tree="$(pellamy_find_build_tree)"; then
  WINEPREFIX="$pellamy_build_tree/wineprefix"
else
  WINEPREFIX="$pellamy_repo_root/build/wineprefix"
fi
export WINEPREFIX

# Wine converts file names and command lines between Windows and Unix in
# the character set of the locale it runs in; with none set (LANG unset) or
# the C locale that is ASCII, and a name such as "Café 絵" cannot be made.
# C.UTF-8 is the C locale with UTF-8 text: the Windows programs still see
# code page 1252 and the English resources, as under C.
pellamy_utf8_locale() {
  case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    "" | C | POSIX) ;;
    *) return 0 ;;
  esac
  if [ -n "${LC_ALL:-}" ]; then
    export LC_ALL=C.UTF-8
  else
    export LC_CTYPE=C.UTF-8
  fi
}
pellamy_utf8_locale

export WINEARCH=win32
export WINEDEBUG=-all
# No .NET or Gecko install prompts; no menu entries or icons written to $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Marks a prefix whose creation finished; a prefix without it (an interrupted
# run) is brought up to date again by wineboot.
pellamy_prefix_stamp="$WINEPREFIX/.pellamy-ready"

pellamy_wine_prefix() {
  [ -f "$pellamy_prefix_stamp" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  local log="$WINEPREFIX.log"
  (
    flock 9
    [ -f "$pellamy_prefix_stamp" ] && exit 0
    {
      wineboot -i &&
      # Null audio driver: no ALSA probing and no noise on machines without sound.
      wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d '' /f &&
      # Stop the server now (it writes the registry to disk as it ends) rather
      # than wait for it to time out.
      wineserver -k && timeout 60 wineserver -w
    } </dev/null >"$log" 2>&1 || {
      echo "wine-env: creating the Wine prefix $WINEPREFIX failed; see $log" >&2
      exit 1
    }
    touch "$pellamy_prefix_stamp"
  ) 9>"$WINEPREFIX.lock"
}

pellamy_wineserver_start() {
  pellamy_wine_prefix || return 1
  # Persistent until pellamy_wineserver_stop, so the programs of a job share it
  # instead of each starting and stopping its own. Its output is detached so it
  # never holds a caller's pipe open.
  if ! wineserver -p </dev/null >/dev/null 2>&1; then
    # A server left running for this prefix (an earlier run): replace it.
    pellamy_wineserver_stop
    wineserver -p </dev/null >/dev/null 2>&1 || return 1
  fi
  # Start Wine's background services now, detached: started by the first test
  # instead, they would keep that test's output pipe open for as long as the
  # server lives, and ctest would wait for it.
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
}

pellamy_wineserver_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || return 0
  timeout 20 wineserver -w </dev/null >/dev/null 2>&1
  return 0
}

# start_xvfb and stop_xvfb.
# shellcheck source=scripts/display-env.sh
source "$pellamy_repo_root/scripts/display-env.sh"

# The Windows UI fonts that dialogs, menus and message boxes ask for, mapped
# to the IPA fonts (fonts-ipafont-gothic). Done once per prefix; a server
# that was running before must be restarted to see it.
pellamy_wine_japanese_fonts() {
  local stamp="$WINEPREFIX/.pellamy-fonts"
  [ -f "$stamp" ] && return 0
  pellamy_wine_prefix || return 1
  local reg="$WINEPREFIX/pellamy-fonts.reg"
  {
    printf '\xff\xfe'
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
      '"MS UI Gothic"="IPAPGothic"' \
      '"MS Gothic"="IPAGothic"' '"MS PGothic"="IPAPGothic"' \
      '"ＭＳ ゴシック"="IPAGothic"' '"ＭＳ Ｐゴシック"="IPAPGothic"' '' |
      iconv -f UTF-8 -t UTF-16LE
  } >"$reg" || return 1
  wine regedit /S "$reg" </dev/null >/dev/null 2>&1 || return 1
  touch "$stamp"
}

# pellamy_japanese_locale COMMAND...: runs it as on a Japanese system (ANSI
# and OEM code page 932, the Japanese resources chosen). The locale is
# compiled once into the prefix's folder.
pellamy_japanese_locale() {
  local dir="$WINEPREFIX.locale"
  if [ ! -d "$dir/ja_JP.UTF-8" ]; then
    mkdir -p "$dir" || return 1
    if ! localedef -i ja_JP -f UTF-8 "$dir/ja_JP.UTF-8" >/dev/null 2>&1; then
      echo "wine-env: cannot compile the ja_JP.UTF-8 locale" >&2
      return 1
    fi
  fi
  LOCPATH="$dir" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@"
}

# pellamy_wine_session [virtual|any]: readies the prefix (with the Japanese
# font names), a display and one wineserver for the rest of the calling
# script, and ends them when it exits. "virtual" (the default) always starts
# a virtual display; "any" keeps a $DISPLAY that answers, and then leaves the
# wineserver running at the end, since the programs on that display may
# outlive the script. PELLAMY_VIRTUAL_DISPLAY is 1 when it started one.
pellamy_wine_session() {
  pellamy_wine_prefix || return 1
  pellamy_wine_japanese_fonts || return 1
  PELLAMY_VIRTUAL_DISPLAY=0
  if [ "${1:-virtual}" = virtual ] || [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    start_xvfb || return 1
    PELLAMY_VIRTUAL_DISPLAY=1
  fi
  trap pellamy_wine_session_end EXIT
  pellamy_wineserver_start
}

pellamy_wine_session_end() {
  if [ "${PELLAMY_VIRTUAL_DISPLAY:-0}" = 1 ]; then
    pellamy_wineserver_stop
    stop_xvfb
  fi
}

# pellamy_host_process PID: the Linux process that runs pellamy.exe when PID
# is the wine started for it: PID itself once it has become the program (the
# loader keeps its process id), or a child of it.
pellamy_host_process() {
  local launcher="$1" pid
  for pid in "$launcher" $(pgrep -P "$launcher" 2>/dev/null); do
    if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'pellamy\.exe'; then
      printf '%s\n' "$pid"
      return 0
    fi
  done
  return 1
}

# pellamy_need_built NAME FILE...: ends the calling script, with a message in
# NAME's name, when one of the built files it runs is missing.
pellamy_need_built() {
  local name="$1" file
  shift
  for file in "$@"; do
    if [ ! -f "$file" ]; then
      echo "$name: $file is missing; build it with scripts/build.sh" >&2
      exit 1
    fi
  done
}
