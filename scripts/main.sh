#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the main sample
# (Sprout) in the native pellamy: on this display when there is one (the
# character sits on a window of its own, "Pellamy stage"; Exit in the tray
# menu, or Ctrl+C here, ends it), else on a virtual display for a few
# seconds. Either way it saves a screenshot of the character on its window
# and prints the path. PELLAMY_MAIN_SECONDS sets how long the virtual run
# lasts (default 8).
#
#   main.sh            the native pellamy (X11, or XWayland under Wayland)
#   main.sh --wine     pellamy.exe, the Windows build, under Wine instead
#   main.sh --headless the headless host: plw run --trace and a PNG snapshot
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# shellcheck source=scripts/settings.sh
source scripts/settings.sh
native="$build_root/native"
win32="$build_root/win32"
mode="${1:-native}"
case "$mode" in
  native | --wine | --headless) ;;
  *)
    echo "usage: $0 [--wine | --headless]" >&2
    exit 2
    ;;
esac

if [ "$mode" = --wine ]; then
  bash scripts/setup.sh wine
  bash scripts/build.sh all
else
  bash scripts/setup.sh main
  bash scripts/build.sh native
fi

# --headless: the sample on the headless host instead, with plw run: a trace
# of every event, a click and a menu choice, and a PNG snapshot of the
# composed picture; its settings stay in build/out/sample.ini between runs.
if [ "$mode" = "--headless" ]; then
  out="$build_root/out"
  mkdir -p "$out"
  "$native/tools/plw/plw" run --settings "$out/sample.ini" --seed 1 --trace --target 200,150,640,480 \
    --ticks 20 --click 0,30,70 --click 2,30,70 --pick 103 --snapshot "$out/sample.png" "$native/samples/sample.plw"
  echo "main: the composed picture is in $out/sample.png; the sample's settings in $out/sample.ini"
  exit 0
fi

# shellcheck source=scripts/display-env.sh
source scripts/display-env.sh
have_display() { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }

# wait_for_character LOG PID: the "character X Y W H" line the stage prints
# once the character stands still on it; empty when the program ended first.
wait_for_character() {
  local log="$1" pid="$2" line=""
  for _ in $(seq 1 300); do
    line="$(sed -n 's/^character //p' "$log" | head -n 1)"
    [ -n "$line" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  printf '%s\n' "$line"
}

# take_screenshot FILE VIRTUAL CHARACTER STAGE: the whole virtual screen, or
# on a user's display only the stage and the character.
take_screenshot() {
  local shot="$1" virtual="$2" cx cy cw ch sx sy sw sh
  read -r cx cy cw ch <<<"$3"
  read -r sx sy sw sh <<<"$4"
  if [ "$virtual" -eq 1 ]; then
    import -window root "$shot"
    return
  fi
  local left=$((cx < sx ? cx : sx)) top=$((cy < sy ? cy : sy))
  local right=$((cx + cw > sx + sw ? cx + cw : sx + sw))
  local bottom=$((cy + ch > sy + sh ? cy + ch : sy + sh))
  left=$((left < 0 ? 0 : left))
  top=$((top < 0 ? 0 : top))
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$shot"
}

# check_result CHARACTER STAGE SHOT VIRTUAL: whether the run did what it
# says: on a virtual display the stage is where the stage program asked
# (220,200), and the character stands on the stage's top edge, inside its
# width, on the screen, and shows in the screenshot (more than a few
# colours where it stands). Says what went wrong, and fails, otherwise.
check_result() {
  local cx cy cw ch sx sy sw sh problems=() left top colours
  read -r cx cy cw ch <<<"$1"
  read -r sx sy sw sh <<<"$2"
  if [ "$4" -eq 1 ] && [ "$sx $sy" != "220 200" ]; then
    problems+=("the stage window is at $sx,$sy, not where it asked (220,200)")
  fi
  [ $((cy + ch)) -eq "$sy" ] ||
    problems+=("the character's bottom is at y=$((cy + ch)), not on the stage's top edge (y=$sy)")
  [ "$cx" -ge "$sx" ] && [ $((cx + cw)) -le $((sx + sw)) ] ||
    problems+=("the character ($cx..$((cx + cw))) is not within the stage's width ($sx..$((sx + sw)))")
  [ "$cx" -ge 0 ] && [ "$cy" -ge 0 ] || problems+=("the character is off the screen at $cx,$cy")
  if [ ${#problems[@]} -eq 0 ]; then
    # The screenshot of a user's display starts at the stage or character.
    left=0 top=0
    if [ "$4" -eq 0 ]; then
      left=$((cx < sx ? cx : sx))
      top=$((cy < sy ? cy : sy))
    fi
    colours="$(convert "$3" -crop "${cw}x${ch}+$((cx - left))+$((cy - top))" +repage -format %k info:)"
    [ "${colours:-0}" -gt 4 ] ||
      problems+=("the screenshot shows ${colours:-no} colours where the character stands: it is not drawn")
  fi
  [ ${#problems[@]} -eq 0 ] && return 0
  printf 'main: %s\n' "${problems[@]}" >&2
  return 1
}

if [ "$mode" = native ]; then
  exe="$native/app/linux/pellamy"
  module="$native/samples/sample.plw"
  for needed in "$exe" "$module"; do
    if [ ! -f "$needed" ]; then
      echo "main: $needed was not built." >&2
      exit 1
    fi
  done
  # The main job keeps its own settings file (the recent modules, Sprout's
  # click count) instead of the user's ~/.config/pellamy/pellamy.ini.
  out="$build_root/out/main-linux"
  mkdir -p "$out"
  shot="$out/screenshot.png"
  rm -f "$shot"
  virtual=0
  if ! have_display; then
    virtual=1
    start_xvfb
  fi
  host_pid=""
  stage_pid=""
  cleanup() {
    [ -n "$host_pid" ] && kill -TERM "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
    [ -n "$stage_pid" ] && kill "$stage_pid" 2>/dev/null
    [ $virtual -eq 1 ] && stop_xvfb
    return 0
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM

  "$exe" --settings "$out/pellamy.ini" "$module" &
  host_pid=$!
  stage_log="$out/stage.log"
  stage_command=(/usr/bin/python3 tests/linux/stage.py --host-pid "$host_pid")
  if [ $virtual -eq 1 ]; then
    seconds="${PELLAMY_MAIN_SECONDS:-8}"
    echo "main: no display; running on the virtual display $DISPLAY for $seconds s"
    "${stage_command[@]}" --seconds "$seconds" --keep-active --stop-host >"$stage_log" 2>&1 &
  else
    echo "main: running on $DISPLAY; Exit in the Pellamy tray menu (or Ctrl+C here) ends it"
    "${stage_command[@]}" >"$stage_log" 2>&1 &
  fi
  stage_pid=$!

  character="$(wait_for_character "$stage_log" "$host_pid")"
  if [ -z "$character" ]; then
    echo "main: the character did not appear (see $stage_log)" >&2
    exit 1
  fi
  stage_rect="$(sed -n 's/^stage //p' "$stage_log" | head -n 1)"
  take_screenshot "$shot" "$virtual" "$character" "$stage_rect"
  echo "main: the character stands at $character (x y width height) on the stage at $stage_rect"
  echo "main: screenshot saved: $shot"
  check_result "$character" "$stage_rect" "$shot" "$virtual" || exit 1
  wait "$host_pid" || true
  host_pid=""
  wait "$stage_pid" || true
  stage_pid=""
  echo "main: pellamy ended; its settings file: $out/pellamy.ini"
  exit 0
fi

# --wine: pellamy.exe under Wine, on the Windows twin of the stage.
exe="$win32/app/win32/pellamy.exe"
stage="$win32/tests/win32/pellamy_stage.exe"
module="$native/samples/sample.plw"
export PELLAMY_WINEPREFIX="$win32/wineprefix"
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh
pellamy_need_built main "$exe" "$stage" "$module"

# The program runs from a folder of its own, where its settings file
# (pellamy.ini, beside the program) collects the recent modules and the
# sample's values between runs.
out="$build_root/out/main"
mkdir -p "$out"
cp "$exe" "$out/pellamy.exe"
cp "$module" "$out/sample.plw"
shot="$out/screenshot.png"
rm -f "$shot"

pellamy_wine_session any

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

stage_log="$out/stage.log"
if [ "$PELLAMY_VIRTUAL_DISPLAY" -eq 1 ]; then
  seconds="${PELLAMY_MAIN_SECONDS:-8}"
  echo "main: no display; running on the virtual display $DISPLAY for $seconds s"
  wine "$stage" --seconds "$seconds" --keep-foreground --exit-host >"$stage_log" 2>&1 &
else
  echo "main: running on $DISPLAY; Exit in the Pellamy tray menu ends it"
  wine "$stage" >"$stage_log" 2>&1 &
fi
stage_pid=$!
(cd "$out" && exec wine pellamy.exe "$(windows_path "$out/sample.plw")") &
host_pid=$!

character="$(wait_for_character "$stage_log" "$host_pid")"
if [ -z "$character" ]; then
  echo "main: the character did not appear (see $stage_log)" >&2
  kill "$stage_pid" "$host_pid" 2>/dev/null || true
  exit 1
fi
read -r cx cy cw ch <<<"$character"
read -r _ sx sy sw sh < <(grep '^stage ' "$stage_log" | head -n 1)
take_screenshot "$shot" "$PELLAMY_VIRTUAL_DISPLAY" "$character" "$sx $sy $sw $sh"
echo "main: the character stands at $cx,$cy (${cw}x$ch) on the stage at $sx,$sy (${sw}x$sh)"
echo "main: screenshot saved: $shot"
if ! check_result "$character" "$sx $sy $sw $sh" "$shot" "$PELLAMY_VIRTUAL_DISPLAY"; then
  kill "$stage_pid" "$host_pid" 2>/dev/null || true
  exit 1
fi

wait "$host_pid" || true
wait "$stage_pid" || true
echo "main: pellamy.exe ended; its settings file: $out/pellamy.ini"
