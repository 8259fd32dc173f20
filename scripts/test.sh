#!/usr/bin/env bash
# Runs all tests: installs what is missing, runs the quick checks of the
# repository (scripts/checks.sh: shellcheck on the scripts, no byte code or
# object files committed, the C++ sources laid out by clang-format), builds
# both builds, installs the editor grammar test's npm packages, runs the
# native tests, then the Windows build's tests under Wine, builds the Release
# configuration of both toolchains (nothing runs there), then runs the test
# suite built with the sanitizers and each fuzz target for a minute
# (PELLAMY_FUZZ_SECONDS). Every build is made by scripts/build.sh, warnings
# as errors. Ends with a summary and exits non-zero if any step failed.
#
# Tests that open windows carry the ctest label "display" (the Windows
# build's under Wine, the native build's end-to-end tests of pellamy); each
# build's tests get a virtual display (Xvfb with openbox) of their own when
# there are such tests, whatever display this shell has. The tests of
# pellamy on Wayland desktops (label "wayland") start their own compositors
# and run in a step of their own.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
# shellcheck source=scripts/display-env.sh
source scripts/display-env.sh

# shellcheck source=scripts/settings.sh
source scripts/settings.sh
ctest_args=(--output-on-failure --no-tests=error -j"$jobs")

summary=()
failed=0
declare -A status

# run_step NAME COMMAND...: runs and records one step with its time.
run_step() {
  local name="$1"
  shift
  local start=$SECONDS
  echo
  echo "==> $name"
  if "$@"; then
    status[$name]=ok
  else
    status[$name]=FAILED
    failed=1
  fi
  summary+=("$(printf '  %-20s %-8s %5d s' "$name" "${status[$name]}" $((SECONDS - start)))")
}

skip_step() {
  status[$1]=skipped
  failed=1
  summary+=("$(printf '  %-20s %-8s (%s)' "$1" skipped "$2")")
}

cleanup() {
  stop_xvfb
  if declare -F pellamy_wineserver_stop >/dev/null; then
    pellamy_wineserver_stop
  fi
}
trap cleanup EXIT

count_tests() {
  ctest --test-dir "$1" -N "${@:2}" 2>/dev/null | sed -n 's/^Total Tests: *//p'
}

# ctest_with_display TREE: the tree's tests, on a virtual display when any
# of them carries the label "display".
ctest_with_display() {
  local tree="$1" display_tests rc
  display_tests="$(count_tests "$tree" -L '^display$' -LE '^wayland$')"
  if [ "${display_tests:-0}" -gt 0 ]; then
    start_xvfb || return 1
    echo "Virtual display $DISPLAY for $display_tests test(s)"
  fi
  ctest --test-dir "$tree" "${ctest_args[@]}" -LE '^wayland$' </dev/null
  rc=$?
  stop_xvfb
  return "$rc"
}

native_tests() {
  ctest_with_display "$build_root/native"
}

# pellamy on sway, KWin, GNOME Shell and weston, each started headless here.
wayland_tests() {
  ctest --test-dir "$build_root/native" "${ctest_args[@]}" -L '^wayland$' </dev/null
}

wine_tests() {
  local tree="$build_root/win32"
  export PELLAMY_WINEPREFIX="$tree/wineprefix"
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh
  local start=$SECONDS
  if [ ! -f "$pellamy_prefix_stamp" ]; then
    pellamy_wine_prefix || return 1
    echo "Wine prefix $WINEPREFIX created in $((SECONDS - start)) s"
  fi
  # Japanese text in Wine's own dialogs and message boxes (the host's error
  # box, the Japanese resources) needs the font names mapped.
  pellamy_wine_japanese_fonts || return 1
  pellamy_wineserver_start || return 1
  local display_tests
  display_tests="$(count_tests "$tree" -L '^display$')"
  if [ "${display_tests:-0}" -gt 0 ]; then
    start_xvfb || return 1
    echo "Virtual display $DISPLAY for $display_tests test(s)"
  fi
  # Every test case is a Windows process of its own, several hundred of them
  # started at once on one wineserver; now and then one of them crashes (seen
  # in four different cases of two programs on a loaded machine, none of
  # which crashed again when run alone or 24 at a time). A failed case runs
  # once more, so such a crash does not fail the job while a real failure,
  # which fails both times, still does; ctest prints both runs.
  ctest --test-dir "$tree" "${ctest_args[@]}" --repeat until-pass:2 </dev/null
  local rc=$?
  stop_xvfb
  pellamy_wineserver_stop
  return "$rc"
}

# The Debian package of the native build, installed on this machine, checked
# as a user would meet it and removed again (the Windows package is tested
# with the Windows build's tests).
package_tests() {
  local tree="$build_root/native"
  (cd "$tree" && cpack -G DEB >/dev/null) || return 1
  local version
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")"
  bash tests/package/deb_install_test.sh "$(ls "$tree"/package/pellamy_*.deb)" "$version"
}

# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan): any memory fault, leak or
# undefined operation fails the test that meets it.
sanitizer_tests() {
  (pellamy_sanitizer_env && ctest_with_display "$build_root/asan")
}

# The fuzz targets (build/fuzz, clang and libFuzzer), each for a minute on
# its seeds, the inputs kept in tests/regressions and what earlier runs in
# this tree found.
fuzz_short() {
  bash fuzz/run_fuzzers.sh "$build_root/fuzz" "${PELLAMY_FUZZ_SECONDS:-60}"
}

run_step "set-up" bash scripts/setup.sh all
if [ "${status[set-up]}" = ok ]; then
  run_step "check scripts" bash scripts/checks.sh scripts
  run_step "check tracked files" bash scripts/checks.sh tracked
  run_step "check format" bash scripts/checks.sh format
  run_step "build native" bash scripts/build.sh native
  run_step "build win32" bash scripts/build.sh win32
  # The editor grammar's test alone needs the npm registry: its packages are
  # installed here, apart from the builds, so that without the registry this
  # step and editors.grammar fail and nothing else does.
  if [ -f "$build_root/native/editors/CTestTestfile.cmake" ]; then
    run_step "editor grammar set-up" bash editors/install.sh "$build_root/native/editors"
  fi
  # After a partly failed build the tests that were built still run; ctest
  # reports the missing ones as failures.
  if [ -f "$build_root/native/CTestTestfile.cmake" ]; then
    run_step "tests native" native_tests
  else
    skip_step "tests native" "native build not configured"
  fi
  if [ -f "$build_root/native/CTestTestfile.cmake" ]; then
    run_step "tests wayland" wayland_tests
  else
    skip_step "tests wayland" "native build not configured"
  fi
  if [ -f "$build_root/win32/CTestTestfile.cmake" ]; then
    run_step "tests win32 (Wine)" wine_tests
  else
    skip_step "tests win32 (Wine)" "Windows build not configured"
  fi
  if [ -f "$build_root/native/CPackConfig.cmake" ]; then
    run_step "tests package" package_tests
  else
    skip_step "tests package" "native build not configured"
  fi
  run_step "build release" bash scripts/build.sh release
  run_step "build sanitizers" bash scripts/build.sh asan
  if [ -f "$build_root/asan/CTestTestfile.cmake" ]; then
    run_step "tests sanitizers" sanitizer_tests
  else
    skip_step "tests sanitizers" "sanitizer build not configured"
  fi
  run_step "build fuzz" bash scripts/build.sh fuzz
  if [ -d "$build_root/fuzz/fuzz" ]; then
    run_step "fuzz ${PELLAMY_FUZZ_SECONDS:-60} s each" fuzz_short
  else
    skip_step "fuzz" "fuzz build not configured"
  fi
fi

echo
echo "==== Summary ===="
printf '%s\n' "${summary[@]}"
if [ $failed -eq 0 ]; then
  echo "All steps passed."
else
  echo "FAILED: see the steps above."
fi
exit $failed
