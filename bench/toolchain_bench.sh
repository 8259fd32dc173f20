#!/usr/bin/env bash
# plw build and plw dump on generated programs of 20000 and 80000 lines (ten
# lines per procedure: 2000 and 8000 procedures), and Lua 5.4's compiler
# (luac -p: parse and compile, write nothing) on the same program written in
# Lua, line for line. The runs of all cases are interleaved, ROUNDS times
# (default 7), and the medians printed with the ratios: the 80k build against
# luac -p of 80k lines (goal: at most 3), dump's 80k / 20k time (goal: at
# most 4.2, linear with a little to spare) and the build's lines per second.
#
#   bench/toolchain_bench.sh [PLW] [ROUNDS] [LUAC]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=scripts/settings.sh
source scripts/settings.sh
plw="${1:-$build_root/native/tools/plw/plw}"
rounds="${2:-7}"
luac="${3:-luac5.4}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# generate LINES FILE: a module of LINES/10 procedures, each calling the one
# before it, with constants that differ from one procedure to the next.
generate() {
  awk -v lines="$1" 'BEGIN {
    print "module \"toolchain bench\""
    print "var total: int"
    n = int(lines / 10)
    for (k = 0; k < n; ++k) {
      printf "proc P%d(a: int, b: int): int {\n", k
      printf "  var s: int = a + %d\n", (k * 7919) % 100003
      print  "  var i: int"
      printf "  for i = 0 to b %% %d {\n", 3 + k % 13
      printf "    s = (s * %d + i) & 0x%X\n", 31 + k % 97, 65535 + k
      if (k > 0) printf "    if s > %d { s -= P%d(i, 2) } else { s += %d }\n", 1000 + k, k - 1, k % 7
      else       print  "    if s > 1000 { s -= 1 } else { s += 3 }"
      print  "  }"
      printf "  total += s ^ %d\n", k
      print  "  return s"
      print  "}"
    }
  }' > "$2"
}

# generate_lua LINES FILE: the same program in Lua, ten lines a procedure.
generate_lua() {
  awk -v lines="$1" 'BEGIN {
    print "-- toolchain bench"
    print "total = 0"
    n = int(lines / 10)
    for (k = 0; k < n; ++k) {
      printf "function P%d(a, b)\n", k
      printf "  local s = a + %d\n", (k * 7919) % 100003
      print  "  local i"
      printf "  for i = 0, b %% %d do\n", 3 + k % 13
      printf "    s = (s * %d + i) & 0x%X\n", 31 + k % 97, 65535 + k
      if (k > 0) printf "    if s > %d then s = s - P%d(i, 2) else s = s + %d end\n", 1000 + k, k - 1, k % 7
      else       print  "    if s > 1000 then s = s - 1 else s = s + 3 end"
      print  "  end"
      printf "  total = total + (s ~ %d)\n", k
      print  "  return s"
      print  "end"
    }
  }' > "$2"
}

generate 20000 "$work/p20k.pel"
generate 80000 "$work/p80k.pel"
generate_lua 80000 "$work/p80k.lua"
[ "$(wc -l < "$work/p80k.lua")" -eq "$(wc -l < "$work/p80k.pel")" ] || { echo "toolchain_bench: the Lua program has another length" >&2; exit 1; }
"$luac" -p "$work/p80k.lua"
"$plw" build "$work/p20k.pel" -o "$work/p20k.plw"
"$plw" build "$work/p80k.pel" -o "$work/p80k.plw"

seconds() {  # seconds COMMAND...: wall time of one run, output thrown away
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }' 
}

declare -A times
for ((r = 0; r < rounds; ++r)); do
  times[build20]+="$(seconds "$plw" build "$work/p20k.pel" -o "$work/b20.plw") "
  times[dump20]+="$(seconds "$plw" dump "$work/p20k.plw") "
  times[build80]+="$(seconds "$plw" build "$work/p80k.pel" -o "$work/b80.plw") "
  times[dump80]+="$(seconds "$plw" dump "$work/p80k.plw") "
  times[luac80]+="$(seconds "$luac" -p "$work/p80k.lua") "
done
cmp -s "$work/b20.plw" "$work/p20k.plw" || { echo "toolchain_bench: build output changed between runs" >&2; exit 1; }

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
b20=$(echo "${times[build20]}" | median)
d20=$(echo "${times[dump20]}" | median)
b80=$(echo "${times[build80]}" | median)
d80=$(echo "${times[dump80]}" | median)
l80=$(echo "${times[luac80]}" | median)
printf '%d rounds, medians (s)\n' "$rounds"
printf 'plw build 20k lines  %8.3f s  %8.0f lines/s\n' "$b20" "$(awk "BEGIN { print 20000 / $b20 }")"
printf 'plw build 80k lines  %8.3f s  %8.0f lines/s\n' "$b80" "$(awk "BEGIN { print 80000 / $b80 }")"
printf 'luac -p   80k lines  %8.3f s  %8.0f lines/s\n' "$l80" "$(awk "BEGIN { print 80000 / $l80 }")"
printf 'plw build / luac -p  %8.2f    (80k lines; goal: at most 3)\n' "$(awk "BEGIN { print $b80 / $l80 }")"
printf 'plw dump  20k lines  %8.3f s\n' "$d20"
printf 'plw dump  80k lines  %8.3f s\n' "$d80"
printf 'plw dump  80k / 20k  %8.2f    (goal: at most 4.2)\n' "$(awk "BEGIN { print $d80 / $d20 }")"
