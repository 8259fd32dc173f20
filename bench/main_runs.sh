#!/usr/bin/env bash
# Runs the main job N times in a row (default 50) on virtual displays and
# counts the runs that went wrong: main.sh checks its own result (the stage
# where it asked, the character on its top edge and drawn in the
# screenshot) and fails otherwise. Keeps each failed run's log and
# screenshot in build/out/main-runs/. Exits non-zero when any run failed.
#
#   bench/main_runs.sh [N] [--wine]
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
runs="${1:-50}"
mode="${2:-}"
# shellcheck source=scripts/settings.sh
source scripts/settings.sh
out="$build_root/out/main-runs"
rm -rf "$out"
mkdir -p "$out"
# Nothing to build after the first run; each run shows the character for a
# second once it stands.
export PELLAMY_MAIN_SECONDS="${PELLAMY_MAIN_SECONDS:-1}"
failed=0
for i in $(seq 1 "$runs"); do
  log="$out/run-$i.log"
  # shellcheck disable=SC2086
  if env -u DISPLAY bash scripts/main.sh $mode >"$log" 2>&1; then
    rm -f "$log"
  else
    failed=$((failed + 1))
    shot="$(sed -n 's/^main: screenshot saved: //p' "$log")"
    [ -n "$shot" ] && [ -f "$shot" ] && cp "$shot" "$out/run-$i.png"
    echo "run $i failed:"
    grep '^main: ' "$log" | sed 's/^/  /'
  fi
done
echo "$((runs - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
