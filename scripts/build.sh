#!/usr/bin/env bash
# Configures and builds the native build (build/native) and the 32-bit Windows
# build (build/win32, MinGW-w64). Usage: build.sh [native|win32|all]
# PELLAMY_BUILD_ROOT moves both builds elsewhere; PELLAMY_JOBS sets the number
# of parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

which="${1:-all}"
build_root="${PELLAMY_BUILD_ROOT:-$PWD/build}"
jobs="${PELLAMY_JOBS:-$(nproc)}"

# Builds one configured tree, going on past a failing target so that one
# broken program neither hides the errors of others nor stops their tests.
build_tree() {
  local tree="$1" keep_going=(-k)
  if grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$tree/CMakeCache.txt"; then
    keep_going=(-k 0)
  fi
  cmake --build "$tree" -j"$jobs" -- "${keep_going[@]}"
}

build_native() {
  cmake -S . -B "$build_root/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  build_tree "$build_root/native"
}

build_win32() {
  cmake -S . -B "$build_root/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake"
  build_tree "$build_root/win32"
}

case "$which" in
  native) build_native ;;
  win32) build_win32 ;;
  all) build_native && build_win32 ;;
  *)
    echo "usage: $0 [native|win32|all]" >&2
    exit 2
    ;;
esac
