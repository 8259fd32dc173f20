#!/usr/bin/env bash
# The repository's quick checks, run by scripts/test.sh before the builds:
#
#   checks.sh scripts    shellcheck (warnings and errors) on every shell
#                        script: the *.sh files and the scripts without the
#                        extension that start with a bash or sh line
#   checks.sh tracked    no byte code or object files committed (Python's
#                        *.pyc and __pycache__/, compilers' *.o and *.obj)
#   checks.sh format     the C++ sources laid out by clang-format
#                        (scripts/format.sh --check)
#   checks.sh [all]      all three; fails when one fails
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1

# The repository's files, those not yet committed included, NUL-separated.
repository_files() {
  git ls-files -z --cached --others --exclude-standard
}

check_scripts() {
  local file first scripts=()
  while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    if [[ "$file" == *.sh ]]; then
      scripts+=("$file")
    elif [[ "$(basename "$file")" != *.* ]]; then
      IFS= read -r first <"$file" || true
      [[ "$first" =~ ^#!.*[/\ ](ba)?sh$ ]] && scripts+=("$file")
    fi
  done < <(repository_files)
  if [ ${#scripts[@]} -eq 0 ]; then
    echo "checks: no shell scripts found" >&2
    return 1
  fi
  # -x follows the "source" lines, so a sourced file's functions and
  # variables are known where they are used.
  shellcheck -S warning -x "${scripts[@]}" || return 1
  echo "checks: ${#scripts[@]} shell scripts pass shellcheck"
}

check_tracked() {
  local found
  found="$(git ls-files -- '*.pyc' '*.pyo' '*/__pycache__/*' '__pycache__/*' '*.o' '*.obj')"
  if [ -n "$found" ]; then
    printf 'checks: byte code or object files are committed (git rm --cached them):\n%s\n' "$found" >&2
    return 1
  fi
  echo "checks: no byte code or object files committed"
}

check_format() {
  bash scripts/format.sh --check
}

case "${1:-all}" in
  scripts) check_scripts ;;
  tracked) check_tracked ;;
  format) check_format ;;
  all)
    rc=0
    check_scripts || rc=1
    check_tracked || rc=1
    check_format || rc=1
    exit $rc
    ;;
  *)
    echo "usage: $0 [scripts|tracked|format|all]" >&2
    exit 2
    ;;
esac
