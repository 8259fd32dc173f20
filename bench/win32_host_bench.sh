#!/usr/bin/env bash
# The Win32 host under Wine, measured: pellamy.exe runs on a virtual display
# for a measured span (default 30 s), on a still and on a moving stage
# window (one move per 100 ms), first with a still picture (the baseline:
# the host's own cost, Sprout's body alone, no animation), then with the
# main sample (Sprout, animated), and reports
#   - the host process's CPU time as a share of one core (goal: below 1%),
#   - the character window's picture rebuilds, placements after a refresh
#     and moves onto the target by the tracking tick, against the stage's
#     steps: a moving target should cost one move per step and no rebuild
#     (Sprout's rebuilds come from its own animation, the same on both).
#
# The four cases run in turn, ROUNDS times (default 3), so that the load of
# a shared machine falls on all of them alike; the medians and the ratio of
# Sprout's share to the still picture's (goal: at most 2) end the report.
#
# Usage: bench/win32_host_bench.sh [SECONDS] [ROUNDS]. Needs both builds
# (scripts/build.sh); PELLAMY_BUILD_ROOT as for the other scripts;
# PELLAMY_BENCH_EXE measures another pellamy.exe (an older build).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-30}"
rounds="${2:-3}"
# shellcheck source=scripts/settings.sh
source scripts/settings.sh
win32="$build_root/win32"
exe="${PELLAMY_BENCH_EXE:-$win32/app/win32/pellamy.exe}"
stage="$win32/tests/win32/pellamy_stage.exe"
module="$build_root/native/samples/sample.plw"
body="$build_root/native/samples/work/sprout/art/body.png"
plw="$build_root/native/tools/plw/plw"
export PELLAMY_WINEPREFIX="$win32/wineprefix"
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh
pellamy_need_built win32_host_bench "$exe" "$stage" "$module" "$body" "$plw"

work="$build_root/out/bench-win32"
mkdir -p "$work"
cp "$exe" "$work/pellamy.exe"
cp "$module" "$work/sample.plw"
cp "$body" "$work/body.png"
printf '%s\n' 'module "Still"' 'image 1 "body.png"' '' 'event OnLoad(ref keep: int) {' \
  '  SetAnchor(1)' '  SetCharacterBounds(-160, -60, 120, 60)' '  AddPlacement(1, 0, 0)' '}' >"$work/still.pel"
"$plw" build "$work/still.pel" -o "$work/still.plw"

pellamy_wine_session virtual

ticks_per_second=$(getconf CLK_TCK)
# Clock ticks of user and system time the process has used.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# run_case NAME MODULE STAGE-OPTIONS...: one run; prints a result line.
run_case() {
  local name="$1" module="$2"
  shift 2
  local log="$work/$name.log" warmup=3
  rm -f "$work/pellamy.ini"
  wine "$stage" --seconds "$((seconds + warmup + 1))" --keep-foreground --exit-host "$@" >"$log" 2>&1 &
  local stage_pid=$!
  (cd "$work" && exec wine pellamy.exe "Z:${work//\//\\}\\$module") &
  local launcher=$!
  sleep "$warmup"
  local host
  host="$(pellamy_host_process "$launcher")" || {
    echo "win32_host_bench: pellamy.exe is not running ($name)" >&2
    return 1
  }
  local t0 c0 t1 c1
  t0=$(date +%s.%N)
  c0=$(cpu_ticks "$host")
  sleep "$seconds"
  c1=$(cpu_ticks "$host")
  t1=$(date +%s.%N)
  wait "$stage_pid" || true
  wait "$launcher" || true
  local counters steps
  counters="$(sed -n 's/^counters //p' "$log")"
  steps="$(sed -n 's/^steps //p' "$log")"
  awk -v name="$name" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks_per_second" \
    -v counters="$counters" -v steps="$steps" 'BEGIN {
      share = 100 * (c1 - c0) / hz / (t1 - t0)
      printf "%-14s CPU %.2f%% of one core over %.1f s; stage steps %s; %s\n",
        name, share, t1 - t0, steps, counters
    }' | tee -a "$work/results.txt"
}

echo "win32_host_bench: pellamy.exe under Wine on $DISPLAY, $seconds s measured per run, $rounds rounds"
rm -f "$work/results.txt"
for ((r = 0; r < rounds; ++r)); do
  run_case "picture still" still.plw
  run_case "picture moving" still.plw --move
  run_case "Sprout still" sample.plw
  run_case "Sprout moving" sample.plw --move
done
# Medians of the shares per case, and Sprout against the still picture.
awk '{
    name = $1 " " $2; share = $4; sub(/%/, "", share)
    n[name]++; v[name, n[name]] = share
  }
  function median(name,   k, i, j, t, a) {
    k = n[name]
    for (i = 1; i <= k; ++i) a[i] = v[name, i]
    for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    split("picture still|picture moving|Sprout still|Sprout moving", names, "|")
    for (i = 1; i <= 4; ++i) printf "median %-14s CPU %.2f%% of one core\n", names[i], median(names[i])
    still = median("picture still")
    if (still > 0) printf "Sprout still / picture still = %.2f (goal: at most 2; Sprout below 1%%)\n", median("Sprout still") / still
    moving = median("picture moving")
    if (moving > 0) printf "Sprout moving / picture moving = %.2f\n", median("Sprout moving") / moving
  }' "$work/results.txt"
