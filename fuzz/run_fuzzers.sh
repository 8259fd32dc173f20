#!/usr/bin/env bash
# Runs the fuzz targets of a fuzzing build side by side, each on its corpus
# (BUILD/fuzz/corpus/TARGET, grown by the run), its seeds and the finds kept
# in tests/regressions/TARGET, then prints per target the executions, the
# edges covered (of all instrumented edges) and the finds. Exits non-zero when a
# target found a crash, a hang, a leak or a broken promise, naming the target,
# each input (BUILD/fuzz/finds/TARGET/) and the command that reproduces it.
#
#   fuzz/run_fuzzers.sh BUILD SECONDS [WORKERS] [TARGET...]
#
# WORKERS processes per target (default 1). Runs under nice, so that other
# builds on the machine keep their share.
set -uo pipefail
# A fuzzing build is sanitized: the sanitizers' options, and a stack of
# 64 MB for its deepest script runs.
# shellcheck source=scripts/settings.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/settings.sh"
pellamy_sanitizer_env || exit 1

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD SECONDS [WORKERS] [TARGET...]" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
seconds="$2"
workers="${3:-1}"
shift $(($# < 3 ? $# : 3))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do
    name="$(basename "$f")"
    [ "$name" = fuzz_seed_corpus ] && continue
    [ -x "$f" ] && targets+=("${name#fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run_fuzzers: no fuzz targets in $build/fuzz (configure with -DPELLAMY_FUZZ=ON)" >&2
  exit 1
fi

fuzz_dir="$build/fuzz"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The cases' scratch files (modules, bitmaps, settings files) go to memory
# where the machine has a tmpfs.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# What earlier runs found is run again first: a find that still fails stays
# and fails this run too; one that no longer fails (its fault is mended) is
# moved to BUILD/fuzz/finds-mended/TARGET/, so that it does not fail every
# later run.
for t in "${targets[@]}"; do
  [ -d "$fuzz_dir/finds/$t" ] || continue
  while IFS= read -r find; do
    if (cd "$fuzz_dir" && "$fuzz_dir/fuzz_$t" -timeout=10 -rss_limit_mb=2048 "$find" \
        >/dev/null 2>&1); then
      mkdir -p "$fuzz_dir/finds-mended/$t"
      mv "$find" "$fuzz_dir/finds-mended/$t/"
      echo "run_fuzzers: fuzz_$t no longer fails on $(basename "$find");" \
        "moved to $fuzz_dir/finds-mended/$t" >&2
    fi
  done < <(find "$fuzz_dir/finds/$t" -type f | sort)
done

declare -A pids
for t in "${targets[@]}"; do
  work="$fuzz_dir/work/$t"
  rm -rf "$work"
  mkdir -p "$work" "$fuzz_dir/corpus/$t" "$fuzz_dir/finds/$t"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
        -print_final_stats=1 -artifact_prefix="$fuzz_dir/finds/$t/")
  [ -f "$fuzz_dir/seeds/$t.dict" ] && args+=(-dict="$fuzz_dir/seeds/$t.dict")
  if [ "$workers" -gt 1 ]; then
    args+=(-jobs="$workers" -workers="$workers")
  fi
  # The finds kept as regression cases are inputs too.
  inputs=("$fuzz_dir/corpus/$t" "$fuzz_dir/seeds/$t")
  [ -d "$repo/tests/regressions/$t" ] && inputs+=("$repo/tests/regressions/$t")
  (cd "$work" && exec nice -n 10 "$fuzz_dir/fuzz_$t" "${args[@]}" "${inputs[@]}" \
      >"$work/main.log" 2>&1) &
  pids[$t]=$!
done

failed=0
failed_targets=()
declare -A rc
for t in "${targets[@]}"; do
  wait "${pids[$t]}"
  rc[$t]=$?
done

# Each process's last status line and totals. With workers the logs are
# fuzz-N.log; alone, main.log.
printf '%-9s %12s %8s %8s %8s  %s\n' target executions cov/of ft corpus finds
for t in "${targets[@]}"; do
  work="$fuzz_dir/work/$t"
  logs=("$work"/fuzz-*.log)
  [ -e "${logs[0]}" ] || logs=("$work/main.log")
  execs=0
  for log in "${logs[@]}"; do
    n="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    execs=$((execs + ${n:-0}))
  done
  total="$(sed -n 's/.*Loaded 1 modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "${logs[0]}" | head -1)"
  # Coverage of the whole corpus that the run left, measured afresh.
  summary="$(cd "$work" && nice -n 10 "$fuzz_dir/fuzz_$t" -runs=0 -max_len=65536 \
      "$fuzz_dir/corpus/$t" "$fuzz_dir/seeds/$t" 2>&1 | grep -E 'INITED|DONE' | tail -1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$summary")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$summary")"
  corp="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$summary")"
  finds="$(find "$fuzz_dir/finds/$t" -type f | wc -l)"
  printf '%-9s %12s %8s %8s %8s  %s\n' "$t" "$execs" "${cov:-?}/${total:-?}" "${ft:-?}" "${corp:-?}" "$finds"
  if [ "${rc[$t]}" -ne 0 ] || [ "$finds" -gt 0 ]; then
    failed=1
    failed_targets+=("fuzz_$t")
    echo "  fuzz_$t FAILED: exit status ${rc[$t]}; logs in $work" >&2
    grep -h -m3 -E 'ERROR: |SUMMARY: |violated|runtime error' "${logs[@]}" >&2
    # Each input it stopped on, with the command that runs it alone again.
    while IFS= read -r find; do
      echo "  fuzz_$t find: $find" >&2
      echo "    reproduce: $fuzz_dir/fuzz_$t $find" >&2
    done < <(find "$fuzz_dir/finds/$t" -type f | sort)
  fi
done
if [ $failed -ne 0 ]; then
  echo "run_fuzzers: FAILED: ${failed_targets[*]}; keep a fixed find in tests/regressions/TARGET" \
    "with its row in tests/regressions/regression_test.cpp" >&2
fi
exit $failed
