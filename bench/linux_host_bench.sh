#!/usr/bin/env bash
# The native Linux host against its baselines, side by side on one virtual
# display (Xvfb with openbox), the same module and the same stage (a
# 560 x 380 window at 220,200, still or moving along the same ellipse, one
# step per 100 ms; tests/linux/stage.py for pellamy and xpenguins, its
# Windows twin pellamy_stage.exe for pellamy.exe, since Wine's windows see
# only Wine's windows as targets). The runs of the programs compared are
# interleaved. It reports
#   - each program's CPU time as a share of one core over the measured
#     span: for a still picture (the host's own cost, Sprout's body alone)
#     and for the main sample (Sprout, animated), each on a still and a
#     moving stage; the native share against xpenguins with one penguin on
#     the same stage (goals for Sprout: still at most 1x, moving at most
#     0.8x) and, with the Windows build, against the Win32 host under Wine;
#   - picture rebuilds, placements after a refresh and moves by the
#     tracking tick against the stage's steps (from _PELLAMY_COUNTERS and
#     the Win32 host's counters): a moving target should cost one move per
#     step and no rebuild (Sprout's rebuilds are its own animation);
#   - resident memory of the native host with Sprout on a moving stage,
#     sampled every 10 s (--memory-seconds, default 120; --ten-minutes for
#     600), beside xpenguins' over the same span: after 60 s against
#     xpenguins' (goal: at most 25 MB), and it should stay flat after the
#     first minute;
#   - start-up: from starting pellamy with Sprout to its character window
#     mapped, the median of --starts runs (default 7; goal: at most 0.1 s).
#
# Usage: bench/linux_host_bench.sh [--seconds N] [--memory-seconds N] [--ten-minutes]
#        [--starts N]
# (N: measured seconds per CPU run, default 30). Needs the native build and,
# for the Wine side, the Windows build (scripts/build.sh all); without it
# the native host is measured against xpenguins only (/usr/bin/xpenguins;
# without it, alone). PELLAMY_BUILD_ROOT as for the other scripts.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=30
memory_seconds=120
starts=7
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --memory-seconds) memory_seconds="$2"; shift 2 ;;
    --ten-minutes) memory_seconds=600; shift ;;
    --starts) starts="$2"; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--memory-seconds N] [--ten-minutes] [--starts N]" >&2; exit 2 ;;
  esac
done

# shellcheck source=scripts/settings.sh
source scripts/settings.sh
native="$build_root/native"
win32="$build_root/win32"
linux_exe="$native/app/linux/pellamy"
module="$native/samples/sample.plw"
body="$native/samples/work/sprout/art/body.png"
plw="$native/tools/plw/plw"
stage_py="$PWD/tests/linux/stage.py"
python=/usr/bin/python3
for needed in "$linux_exe" "$module" "$body" "$plw"; do
  if [ ! -f "$needed" ]; then
    echo "linux_host_bench: $needed is missing; run scripts/build.sh first" >&2
    exit 1
  fi
done
wine_exe="$win32/app/win32/pellamy.exe"
wine_stage="$win32/tests/win32/pellamy_stage.exe"
with_wine=1
if [ ! -f "$wine_exe" ] || [ ! -f "$wine_stage" ]; then
  echo "linux_host_bench: no Windows build ($wine_exe); measuring the native host only"
  with_wine=0
fi
penguins=/usr/bin/xpenguins
with_penguins=1
if [ ! -x "$penguins" ]; then
  echo "linux_host_bench: no $penguins; no ratios to it"
  with_penguins=0
fi

work="$build_root/out/bench-linux"
mkdir -p "$work"
# A copy, so that a rebuild during the run changes no measured program.
cp "$linux_exe" "$work/pellamy"
linux_exe="$work/pellamy"
cp "$module" "$work/sample.plw"
cp "$body" "$work/body.png"
printf '%s\n' 'module "Still"' 'image 1 "body.png"' '' 'event OnLoad(ref keep: int) {' \
  '  SetAnchor(1)' '  SetCharacterBounds(-160, -60, 120, 60)' '  AddPlacement(1, 0, 0)' '}' >"$work/still.pel"
"$plw" build "$work/still.pel" -o "$work/still.plw" >/dev/null

# shellcheck source=scripts/display-env.sh
source scripts/display-env.sh
if [ $with_wine -eq 1 ]; then
  cp "$wine_exe" "$work/pellamy.exe"
  export PELLAMY_WINEPREFIX="$win32/wineprefix"
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh
  pellamy_wine_prefix
fi
start_xvfb
cleanup() {
  [ $with_wine -eq 1 ] && pellamy_wineserver_stop
  stop_xvfb
}
trap cleanup EXIT
[ $with_wine -eq 1 ] && pellamy_wineserver_start

warmup=3
# Nanoseconds of CPU time the process's threads have used (the clock ticks
# of /proc/PID/stat, a hundredth of a second, are too coarse for an idle
# program: 0.033% of a core over 30 s).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# measure PID: CPU share of one core over $seconds, as a percentage.
measure() {
  local pid="$1" t0 c0 t1 c1
  t0=$(date +%s.%N)
  c0=$(cpu_ns "$pid")
  sleep "$seconds"
  c1=$(cpu_ns "$pid")
  t1=$(date +%s.%N)
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "%.3f", 100 * (c1 - c0) / 1e9 / (t1 - t0) }'
}

# report HOST CASE SHARE LOG: one result line.
report() {
  local counters steps
  counters="$(sed -n 's/^counters //p' "$4")"
  steps="$(sed -n 's/^steps //p' "$4")"
  printf '%-8s %-15s CPU %7.3f%% of one core; stage steps %s; %s\n' "$1" "$2" "$3" \
    "${steps:-?}" "${counters:-no counters}"
}

# linux_case NAME MODULE STAGE-OPTIONS...: prints the CPU share.
linux_case() {
  local name="$1" file="$2"
  shift 2
  local log="$work/linux-${name// /-}.log"
  rm -f "$work/linux.ini"
  env -u WAYLAND_DISPLAY "$linux_exe" --settings "$work/linux.ini" "$work/$file" \
    >"$work/linux-pellamy.out" 2>&1 &
  local host=$!
  "$python" "$stage_py" --host-pid "$host" --seconds "$((seconds + warmup + 1))" --keep-active \
    --stop-host "$@" >"$log" 2>&1 &
  local stage=$!
  sleep "$warmup"
  local share
  share="$(measure "$host")"
  wait "$stage" || true
  wait "$host" || true
  report linux "$name" "$share" "$log" >&2
  printf '%s\n' "$share"
}

wine_case() {
  local name="$1" file="$2"
  shift 2
  local log="$work/wine-${name// /-}.log"
  rm -f "$work/pellamy.ini"
  wine "$wine_stage" --seconds "$((seconds + warmup + 1))" --keep-foreground --exit-host "$@" \
    >"$log" 2>&1 &
  local stage=$!
  (cd "$work" && exec wine pellamy.exe "Z:${work//\//\\}\\$file") &
  local launcher=$!
  sleep "$warmup"
  local host
  host="$(pellamy_host_process "$launcher")" || {
    echo "linux_host_bench: pellamy.exe is not running ($name)" >&2
    return 1
  }
  local share
  share="$(measure "$host")"
  wait "$stage" || true
  wait "$launcher" || true
  report wine "$name" "$share" "$log" >&2
  printf '%s\n' "$share"
}

# penguin_case NAME STAGE-OPTIONS...: xpenguins with one penguin on the
# same stage; prints the CPU share.
penguin_case() {
  local name="$1"
  shift
  local log="$work/penguins-${name// /-}.log"
  "$python" "$stage_py" --seconds "$((seconds + warmup + 30))" --keep-active "$@" >"$log" 2>&1 &
  local stage=$!
  sleep 0.5
  "$penguins" -q -n 1 >/dev/null 2>&1 &
  local host=$!
  sleep "$warmup"
  local share
  share="$(measure "$host")"
  kill "$host" "$stage" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  wait "$stage" 2>/dev/null || true
  printf '%-8s %-15s CPU %7.3f%% of one core\n' xpenguins "$name" "$share" >&2
  printf '%s\n' "$share"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : "-") }'; }

echo "linux_host_bench: on $DISPLAY, $seconds s measured per run"
summary=()
for case in "picture still|still.plw|" "picture moving|still.plw|--move" \
  "Sprout still|sample.plw|" "Sprout moving|sample.plw|--move"; do
  IFS='|' read -r name file move <<<"$case"
  # shellcheck disable=SC2086
  native_share="$(linux_case "$name" "$file" $move)"
  line="$(printf '  %-15s native %.3f%%' "$name" "$native_share")"
  if [ $with_penguins -eq 1 ]; then
    # shellcheck disable=SC2086
    penguin_share="$(penguin_case "$name" $move)"
    line+="$(printf '  xpenguins %.3f%%  native/xpenguins %s' "$penguin_share" \
      "$(ratio "$native_share" "$penguin_share")")"
  fi
  if [ $with_wine -eq 1 ]; then
    # shellcheck disable=SC2086
    wine_share="$(wine_case "$name" "$file" $move)"
    line+="$(printf '  Wine %.3f%%  native/Wine %s' "$wine_share" \
      "$(ratio "$native_share" "$wine_share")")"
  fi
  summary+=("$line")
done
echo "CPU share of one core (goals for Sprout: still native/xpenguins <= 1, moving <= 0.8):"
printf '%s\n' "${summary[@]}"

# Resident memory of the native host over a longer run, and of xpenguins
# beside it on the same stage.
echo "linux_host_bench: resident memory of pellamy with Sprout on a moving stage, $memory_seconds s"
rm -f "$work/linux.ini"
env -u WAYLAND_DISPLAY "$linux_exe" --settings "$work/linux.ini" "$work/sample.plw" \
  >"$work/memory-pellamy.out" 2>&1 &
host=$!
"$python" "$stage_py" --host-pid "$host" --seconds "$((memory_seconds + 2))" --keep-active \
  --stop-host --move >"$work/memory-stage.log" 2>&1 &
stage=$!
penguin=
if [ $with_penguins -eq 1 ]; then
  "$penguins" -q -n 1 >/dev/null 2>&1 &
  penguin=$!
fi
samples=()
penguin_samples=()
elapsed=0
sleep 1
while [ $elapsed -le "$memory_seconds" ] && kill -0 "$host" 2>/dev/null; do
  samples+=("$elapsed:$(resident_kb "$host")")
  [ -n "$penguin" ] && penguin_samples+=("$elapsed:$(resident_kb "$penguin")")
  sleep 10
  elapsed=$((elapsed + 10))
done
if [ -n "$penguin" ]; then
  kill "$penguin" 2>/dev/null || true
  wait "$penguin" 2>/dev/null || true
fi
wait "$stage" || true
wait "$host" || true
# at60 SAMPLES...: the sample at 60 s (else the last one), in kB.
at60() {
  printf '%s\n' "$@" | awk -F: '{ kb = $2; if ($1 >= 60) { print kb; found = 1; exit } }
    END { if (!found) print kb }'
}
printf '  %s\n' "resident kB by second: ${samples[*]}"
printf '%s\n' "${samples[@]}" | awk -F: '
  { kb[NR] = $2; t[NR] = $1; if ($2 > max) max = $2 }
  END {
    base = 1; for (i = 1; i <= NR; i++) if (t[i] >= 60) { base = i; break }
    if (NR == 0) exit
    printf "  first %d kB, at %d s %d kB, last %d kB, peak %d kB; growth after %d s: %d kB\n",
      kb[1], t[base], kb[base], kb[NR], max, t[base], kb[NR] - kb[base]
  }'
native_kb="$(at60 "${samples[@]}")"
if [ ${#penguin_samples[@]} -gt 0 ]; then
  printf '  %s\n' "xpenguins resident kB by second: ${penguin_samples[*]}"
  penguin_kb="$(at60 "${penguin_samples[@]}")"
  printf '  after 60 s: native %.1f MB  xpenguins %.1f MB  native/xpenguins %s (goal: native <= 25 MB)\n' \
    "$(awk -v k="$native_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$penguin_kb" 'BEGIN { print k / 1024 }')" "$(ratio "$native_kb" "$penguin_kb")"
else
  printf '  after 60 s: native %.1f MB (goal: <= 25 MB)\n' "$(awk -v k="$native_kb" 'BEGIN { print k / 1024 }')"
fi

# Start-up: from the program's start to its character window mapped, on a
# stage that is already there, the median of several starts.
echo "linux_host_bench: start-up of pellamy with Sprout to the character window mapped, $starts starts"
"$python" "$stage_py" --seconds 100000 --keep-active >"$work/startup-stage.log" 2>&1 &
stage=$!
sleep 1
startup_times=()
for _ in $(seq "$starts"); do
  rm -f "$work/linux.ini"
  startup_times+=("$(PELLAMY_TESTS_LINUX="$PWD/tests/linux" "$python" - "$linux_exe" "$work/linux.ini" \
    "$work/sample.plw" <<'PY'
import os, signal, subprocess, sys, time
sys.path.insert(0, os.environ["PELLAMY_TESTS_LINUX"])
import pellamy_driver as drv
from Xlib import X

desktop = drv.Desktop()
root = desktop.d.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
desktop.d.sync()
env = dict(os.environ)
env.pop("WAYLAND_DISPLAY", None)
start = time.monotonic()
host = subprocess.Popen([sys.argv[1], "--settings", sys.argv[2], sys.argv[3]], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
mapped = None
# The window manager's frame is a child of the root: its map is seen as it
# happens; from then on the character is looked for until it is viewable.
deadline = start + 20
looking = False
while mapped is None and time.monotonic() < deadline:
    while desktop.d.pending_events():
        if desktop.d.next_event().type == X.MapNotify:
            looking = True
    if looking:
        found = desktop.windows_of(host.pid, drv.CHARACTER_CLASS, drv.CHARACTER_TITLE)
        if found and desktop.viewable(found[0]):
            mapped = time.monotonic()
            break
    time.sleep(0.001)
host.send_signal(signal.SIGTERM)
host.wait(10)
print("%.4f" % (mapped - start) if mapped is not None else "nan")
PY
  )")
done
kill "$stage" 2>/dev/null || true
wait "$stage" 2>/dev/null || true
printf '  seconds: %s\n' "${startup_times[*]}"
printf '%s\n' "${startup_times[@]}" | sort -g | awk '{ v[NR] = $1 } END {
  printf "  median %.3f s (goal: <= 0.1 s)\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
