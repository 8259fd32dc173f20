#!/usr/bin/env bash
# Configures and builds the project's build trees, with warnings as errors
# (but for the sanitizer tree, see below):
#
#   build.sh [native|win32|all]   build/native and build/win32 (MinGW-w64),
#                                 RelWithDebInfo: what the tests run (the
#                                 native tree also tests the editor grammar,
#                                 whose npm packages scripts/test.sh installs;
#                                 no build needs npm)
#   build.sh release              build/release-native and build/release-win32,
#                                 Release (-O3) of both toolchains
#   build.sh asan                 build/asan: the tests with AddressSanitizer
#                                 and UndefinedBehaviorSanitizer
#   build.sh fuzz                 build/fuzz: the fuzz targets (clang, libFuzzer)
#
# PELLAMY_BUILD_ROOT moves the trees elsewhere; PELLAMY_JOBS sets the number
# of parallel jobs (default: all processors). Any CMake generator works
# (CMAKE_GENERATOR chooses it for a new tree).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

which="${1:-all}"
# shellcheck source=scripts/settings.sh
source scripts/settings.sh
toolchain_win32="$PWD/cmake/mingw-i686.cmake"

# configure_and_build TREE CMAKE-ARGS...: configures a tree and builds it,
# going on past a failing target so that one broken program neither hides
# the errors of others nor stops their tests. Make and Ninja spell "keep
# going" differently; other generators get no such flag.
configure_and_build() {
  local tree="$1"
  shift
  cmake -S . -B "$tree" "$@"
  local generator keep_going=()
  generator="$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$tree/CMakeCache.txt")"
  case "$generator" in
    Ninja*) keep_going=(-- -k 0) ;;
    *Makefiles) keep_going=(-- -k) ;;
  esac
  cmake --build "$tree" -j"$jobs" "${keep_going[@]}"
}

build_native() {
  configure_and_build "$build_root/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLAMY_WERROR=ON \
    -DPELLAMY_EDITOR_TESTS=ON
}

build_win32() {
  configure_and_build "$build_root/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLAMY_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_win32" -DPELLAMY_NATIVE_SAMPLES="$build_root/native/samples"
}

# GCC's optimiser at -O3 sees more than at -O2 (and so warns of more): the
# Release trees keep that clean on both toolchains. Nothing runs there.
build_release() {
  local rc=0
  configure_and_build "$build_root/release-native" -DCMAKE_BUILD_TYPE=Release \
    -DPELLAMY_WERROR=ON || rc=1
  configure_and_build "$build_root/release-win32" -DCMAKE_BUILD_TYPE=Release -DPELLAMY_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_win32" || rc=1
  return $rc
}

# The one tree whose warnings are not errors: GCC's flow warnings
# (-Wstringop-overflow, -Wmaybe-uninitialized) see the sanitizers' checks
# as paths the program may take and warn of faults it cannot have. The same
# sources are held warning-free in the trees above.
build_asan() {
  configure_and_build "$build_root/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLAMY_SANITIZE=ON \
    -DPELLAMY_BENCH=OFF -DPELLAMY_WERROR=OFF
}

build_fuzz() {
  CC=clang CXX=clang++ configure_and_build "$build_root/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLAMY_FUZZ=ON -DPELLAMY_TESTS=OFF -DPELLAMY_BENCH=OFF -DPELLAMY_WERROR=ON
}

case "$which" in
  native) build_native ;;
  win32) build_win32 ;;
  all) build_native && build_win32 ;;
  release) build_release ;;
  asan) build_asan ;;
  fuzz) build_fuzz ;;
  *)
    echo "usage: $0 [native|win32|all|release|asan|fuzz]" >&2
    exit 2
    ;;
esac
