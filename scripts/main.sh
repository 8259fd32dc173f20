#!/usr/bin/env bash
# The main job: installs what is missing, builds both builds, and runs
# pellamy.exe with the main sample (Sprout) under Wine: on this display when
# there is one (the character sits on a window of its own, "Pellamy stage";
# Exit in the notification-area menu ends it), else on a virtual display for
# a few seconds. Either way it saves a screenshot of the character on its
# window and prints the path. PELLAMY_MAIN_SECONDS sets how long the virtual
# run lasts (default 8).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_root="${PELLAMY_BUILD_ROOT:-$PWD/build}"
export PELLAMY_BUILD_ROOT="$build_root"
native="$build_root/native"
win32="$build_root/win32"

bash scripts/setup.sh
bash scripts/build.sh

# --headless: the sample on the headless host instead, with plw run: a trace
# of every event, a click and a menu choice, and a PNG snapshot of the
# composed picture; its settings stay in build/out/sample.ini between runs.
if [ "${1:-}" = "--headless" ]; then
  out="$build_root/out"
  mkdir -p "$out"
  "$native/tools/plw/plw" run --settings "$out/sample.ini" --seed 1 --trace --target 200,150,640,480 \
    --ticks 20 --click 0,30,70 --click 2,30,70 --pick 103 --snapshot "$out/sample.png" "$native/samples/sample.plw"
  echo "main: the composed picture is in $out/sample.png; the sample's settings in $out/sample.ini"
  exit 0
fi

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

# The stage reports the character once it stands still on the stage.
character=""
for _ in $(seq 1 300); do
  character="$(sed -n 's/^character //p' "$stage_log" | head -n 1)"
  [ -n "$character" ] && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$character" ]; then
  echo "main: the character did not appear (see $stage_log)" >&2
  kill "$stage_pid" "$host_pid" 2>/dev/null || true
  exit 1
fi
read -r cx cy cw ch <<<"$character"
read -r _ sx sy sw sh < <(grep '^stage ' "$stage_log" | head -n 1)
if [ "$PELLAMY_VIRTUAL_DISPLAY" -eq 1 ]; then
  import -window root "$shot"
else
  # Only the stage and the character, not the rest of the user's screen.
  left=$((cx < sx ? cx : sx))
  top=$((cy < sy ? cy : sy))
  right=$((cx + cw > sx + sw ? cx + cw : sx + sw))
  bottom=$((cy + ch > sy + sh ? cy + ch : sy + sh))
  left=$((left < 0 ? 0 : left))
  top=$((top < 0 ? 0 : top))
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$shot"
fi
echo "main: the character stands at $cx,$cy (${cw}x$ch) on the stage at $sx,$sy (${sw}x$sh)"
echo "main: screenshot saved: $shot"

wait "$host_pid" || true
wait "$stage_pid" || true
echo "main: pellamy.exe ended; its settings file: $out/pellamy.ini"
