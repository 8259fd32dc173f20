#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the main sample
# character (Sprout, samples/sprout) on the headless host with plw run: a
# trace of every event on standard error and a PNG snapshot of the composed
# picture. `--headless` asks for this run explicitly; for now it is the only
# one. The click count it makes is kept in build/out/sample.ini between runs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mode="${1:---headless}"
if [ "$mode" != "--headless" ] || [ $# -gt 1 ]; then
  echo "usage: scripts/main.sh [--headless]" >&2
  exit 2
fi

build_root="${PELLAMY_BUILD_ROOT:-$PWD/build}"
export PELLAMY_BUILD_ROOT="$build_root"
native="$build_root/native"

bash scripts/setup.sh
bash scripts/build.sh

plw="$native/tools/plw/plw"
module="$native/samples/sample.plw"
out="$build_root/out"
if [ ! -x "$plw" ]; then
  echo "main: $plw was not built (target plw in tools/plw)." >&2
  exit 1
fi
if [ ! -f "$module" ]; then
  echo "main: $module was not built; the sample_module target of the build makes it." >&2
  exit 1
fi

run_headless() {
  mkdir -p "$out"
  # Two seconds of idling on a target window, a click, then a right click
  # whose menu answers "Show the counter".
  "$plw" run --settings "$out/sample.ini" --seed 1 --trace --target 200,150,640,480 \
    --ticks 20 --click 0,30,70 --click 2,30,70 --pick 103 --snapshot "$out/sample.png" "$module"
  echo "main: the composed picture of $module is in $out/sample.png"
  echo "main: the sample's settings are kept in $out/sample.ini ($(grep -m1 '^Clicks=' "$out/sample.ini" || echo 'no clicks yet'))"
}

run_headless
