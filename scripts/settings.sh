# shellcheck shell=bash
# The settings the project's scripts share, sourced by each of them:
#   build_root   where the build trees are: $PELLAMY_BUILD_ROOT, else build/
#                in the repository (exported, so that the scripts a script
#                runs use the same trees)
#   jobs         parallel jobs for builds and tests: $PELLAMY_JOBS, else the
#                number of processors
#   pellamy_sanitizer_env
#                the environment of a sanitized program (the sanitizer tree's
#                tests, the fuzz targets), for the calling shell
#
# A relative PELLAMY_BUILD_ROOT is taken from the repository's root, where
# every script works.

pellamy_repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${PELLAMY_BUILD_ROOT:-$pellamy_repo_root/build}"
export PELLAMY_BUILD_ROOT="$build_root"
# shellcheck disable=SC2034 # read by the scripts that source this file
jobs="${PELLAMY_JOBS:-$(nproc)}"

# Every fault stops the program and fails the test that meets it; leaks are
# looked for at the end of every fuzz input as well as at exit. LeakSanitizer
# passes over libdbus's buffers, which SDL's audio start-up keeps for the
# life of the process. Options already set in the environment are kept. The
# sanitizers' red zones make the deepest script runs need more than an 8 MB
# stack (a sanitized engine's stack budget allows for 64 MB): the shell's
# stack limit is raised to that.
pellamy_sanitizer_env() {
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:abort_on_error=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$pellamy_repo_root/tests/support/lsan.supp}"
  ulimit -s 65536 || {
    echo "settings: cannot raise the stack limit to 64 MB" >&2
    return 1
  }
}
