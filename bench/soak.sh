#!/usr/bin/env bash
# Soak: runs the soak module (bench/soak/soak.pel: strings built and
# dropped, a run-time image loaded and unloaded every tick, a popup menu
# every tenth, settings written and read back) on the headless host, once
# for a short run and once for a long one, and prints the peak resident
# memory of both. Memory is flat when the long run's peak is no higher than
# the short run's plus a small allowance. Afterwards the settings files must
# hold what the module wrote last.
#
#   bench/soak.sh [PLW] [LONG_TICKS] [SHORT_TICKS]
#   bench/soak.sh --prepare DIR [PLW]    only make soak.plw and soak.bmp in DIR
#
# PLW defaults to build/native/tools/plw/plw; ticks to 1000000 and 10000.
# Exits non-zero when memory grew or a file does not hold what was written.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

prepare_only=""
if [ "${1:-}" = --prepare ]; then
  prepare_only="$2"
  shift 2
fi
plw="$(realpath "${1:-build/native/tools/plw/plw}")"
long="${2:-1000000}"
short="${3:-10000}"
# Growth the allocator may show between two runs that keep nothing (KB).
allowance_kb=2048

if [ -n "$prepare_only" ]; then
  work="$prepare_only"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi

# An 8-bit bitmap of 8x8 pixels: colour 0 around a square of colour 1.
le16() { printf '%b' "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
write_bitmap() {
  local size=8 table=1024 header=40
  local pixels=$((size * size)) offset=$((14 + header + table))
  {
    printf 'BM'; le32 $((offset + pixels)); le32 0; le32 "$offset"
    le32 "$header"; le32 "$size"; le32 "$size"; le16 1; le16 8; le32 0
    le32 "$pixels"; le32 2835; le32 2835; le32 2; le32 0
    printf '\x00\x00\x00\x00\x40\xa0\xf0\x00'
    head -c $((table - 8)) /dev/zero
    for y in $(seq 0 $((size - 1))); do
      for x in $(seq 0 $((size - 1))); do
        if [ "$x" -ge 2 ] && [ "$x" -le 5 ] && [ "$y" -ge 2 ] && [ "$y" -le 5 ]; then
          printf '\x01'
        else
          printf '\x00'
        fi
      done
    done
  } >"$1"
}

write_bitmap "$work/soak.bmp"
cp bench/soak/soak.pel "$work/"
"$plw" build "$work/soak.pel" -o "$work/soak.plw"
[ -n "$prepare_only" ] && exit 0

failed=0
# setting FILE SECTION KEY: the key's value in the file (CR LF lines).
setting() {
  tr -d '\r' <"$1" | awk -v s="[$2]" -v k="$3" '
    /^\[/ { in_section = ($0 == s) } in_section && index($0, k "=") == 1 { print substr($0, length(k) + 2) }'
}
check() {
  if [ "$2" != "$3" ]; then
    echo "soak: $1 is '$2', expected '$3'" >&2
    failed=1
  fi
}

declare -A peak seconds
for ticks in "$short" "$long"; do
  settings="$work/host-$ticks.ini"
  rm -f "$work/soak.ini"
  /usr/bin/time -f '%M %e' -o "$work/time-$ticks" \
    "$plw" run --settings "$settings" --ticks "$ticks" "$work/soak.plw" >"$work/out-$ticks" 2>"$work/err-$ticks" ||
    { echo "soak: plw run --ticks $ticks failed:" >&2; cat "$work/err-$ticks" >&2; failed=1; }
  read -r "peak[$ticks]" "seconds[$ticks]" <"$work/time-$ticks"
  # OnInterval runs once at load, then once a tick.
  runs=$((ticks + 1))
  check "the console output of $ticks ticks" "$(cat "$work/out-$ticks")" "ticks $runs faults 0"
  check "Ticks in the host's settings file" "$(setting "$settings" Soak Ticks)" "$runs"
  check "Faults in the host's settings file" "$(setting "$settings" Soak Faults)" 0
  check "FieldRevisionX in the host's settings file" "$(setting "$settings" Soak FieldRevisionX)" 0
  check "N1 in the host's settings file" "$(setting "$settings" RecentModule N1)" Soak
  last="$(setting "$work/soak.ini" Soak Last)"
  check "the length of Last in the module's settings file" "${#last}" 48
  check "the end of Last in the module's settings file" "${last: -8}" "$(printf %08X "$runs")"
done

printf 'soak: %8d ticks  peak RSS %7d KB  %6.1f s\n' "$short" "${peak[$short]}" "${seconds[$short]}"
printf 'soak: %8d ticks  peak RSS %7d KB  %6.1f s\n' "$long" "${peak[$long]}" "${seconds[$long]}"
growth=$((peak[$long] - peak[$short]))
echo "soak: growth ${growth} KB (allowance ${allowance_kb} KB)"
if [ "$growth" -gt "$allowance_kb" ]; then
  echo "soak: memory grew" >&2
  failed=1
fi
exit $failed
