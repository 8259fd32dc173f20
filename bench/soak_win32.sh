#!/usr/bin/env bash
# Soak of the Win32 host under Wine: pellamy.exe runs the soak module
# (bench/soak/soak.pel, its popup menus left out: nobody is there to close
# them) on a virtual display for SECONDS (default 600) on a stage window that
# moves one step every 100 ms. Every INTERVAL seconds (default 30)
# bench/soak/gui_resources.exe samples the host's GDI and USER object counts
# (GetGuiResources) and its memory, and this script the resident memory of
# the host's process and of the wineserver, which holds the USER objects of
# every process. At the end the stage ends the host through its menu, and
# the settings file must hold what the module wrote.
#
#   bench/soak_win32.sh [SECONDS] [INTERVAL]
#
# Needs both builds (scripts/build.sh); PELLAMY_BUILD_ROOT as for the other
# scripts. Not part of CI. Exits non-zero when a count or the memory grew
# past a small allowance, or the settings do not hold what was written.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-600}"
interval="${2:-30}"
# shellcheck source=scripts/settings.sh
source scripts/settings.sh
win32="$build_root/win32"
exe="$win32/app/win32/pellamy.exe"
stage="$win32/tests/win32/pellamy_stage.exe"
plw="$build_root/native/tools/plw/plw"
export PELLAMY_WINEPREFIX="$win32/wineprefix"
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh
pellamy_need_built soak_win32 "$exe" "$stage" "$plw"
# Growth allowed between the first sample after the warm-up and the last:
# objects, and resident memory in KB.
object_allowance=8
memory_allowance_kb=4096

work="$build_root/out/soak-win32"
rm -rf "$work"
mkdir -p "$work"
cp "$exe" "$work/pellamy.exe"
i686-w64-mingw32-g++-posix -std=c++20 -O2 -static bench/soak/gui_resources.cpp \
  -o "$work/gui_resources.exe" -lpsapi

# The module and its bitmap, made as the headless soak makes them.
bash bench/soak.sh --prepare "$work" "$plw"
printf '[Soak]\r\nMenus=0\r\n' >"$work/pellamy.ini"

pellamy_wine_session virtual

# The wineserver of this prefix.
server_process() {
  local pid
  for pid in $(pgrep wineserver); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      printf '%s\n' "$pid"
      return 0
    fi
  done
  return 1
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

warmup=10
wine "$stage" --seconds "$((seconds + warmup + 5))" --move --keep-foreground --exit-host \
  >"$work/stage.log" 2>&1 &
stage_pid=$!
(cd "$work" && exec wine pellamy.exe "Z:${work//\//\\}\\soak.plw") &
launcher=$!
sleep "$warmup"
host="$(pellamy_host_process "$launcher")" || {
  echo "soak_win32: pellamy.exe is not running" >&2
  exit 1
}
server="$(server_process)" || server=""

(cd "$work" && exec wine gui_resources.exe "$seconds" "$interval") >"$work/samples.log" 2>&1 &
sampler=$!
: >"$work/rss.log"
elapsed=0
while [ "$elapsed" -le "$seconds" ] && kill -0 "$host" 2>/dev/null; do
  echo "rss $elapsed $(rss_kb "$host") ${server:+$(rss_kb "$server")}" >>"$work/rss.log"
  sleep "$interval"
  elapsed=$((elapsed + interval))
done
wait "$sampler" || true
wait "$stage_pid" || true
wait "$launcher" || true

failed=0
# grew NAME FIRST LAST ALLOWANCE: reports the change; fails past the allowance.
grew() {
  local what="$1" first="$2" last="$3" allowance="$4"
  if [ "$first" = -1 ] || [ "$last" = -1 ]; then
    echo "soak_win32: $what: not available here"
    return
  fi
  echo "soak_win32: $what: $first -> $last (allowance $allowance)"
  if [ $((last - first)) -gt "$allowance" ]; then
    echo "soak_win32: $what grew" >&2
    failed=1
  fi
}
# The sampler's lines end in CR LF.
first_sample="$(tr -d '\r' <"$work/samples.log" | grep '^sample ' | head -1)"
last_sample="$(tr -d '\r' <"$work/samples.log" | grep '^sample ' | tail -1)"
read -r _ _ gdi0 user0 ws0 private0 <<<"$first_sample"
read -r _ t1 gdi1 user1 ws1 private1 <<<"$last_sample"
echo "soak_win32: soak module under Wine, target moving, ${t1:-?} s sampled"
grew "GDI objects" "${gdi0:--1}" "${gdi1:--1}" "$object_allowance"
grew "USER objects" "${user0:--1}" "${user1:--1}" "$object_allowance"
grew "working set (KB)" "${ws0:--1}" "${ws1:--1}" "$memory_allowance_kb"
grew "private bytes (KB)" "${private0:--1}" "${private1:--1}" "$memory_allowance_kb"
read -r _ _ host0 server0 < <(head -1 "$work/rss.log")
read -r _ _ host1 server1 < <(tail -1 "$work/rss.log")
grew "host resident memory (KB)" "${host0:--1}" "${host1:--1}" "$memory_allowance_kb"
grew "wineserver resident memory (KB)" "${server0:--1}" "${server1:--1}" "$memory_allowance_kb"

# setting KEY: the key's value in section Soak of the host's settings file.
setting() {
  tr -d '\r' <"$work/pellamy.ini" | awk -v k="$1" '
    /^\[/ { in_section = ($0 == "[Soak]") } in_section && index($0, k "=") == 1 { print substr($0, length(k) + 2) }'
}
ticks="$(setting Ticks)"
faults="$(setting Faults)"
echo "soak_win32: the module counted ${ticks:-no} ticks, ${faults:-no} faults"
if [ -z "$ticks" ] || [ "$ticks" -le 0 ] || [ "${faults:-1}" != 0 ]; then
  echo "soak_win32: the settings file does not hold what the module wrote" >&2
  failed=1
fi
exit $failed
