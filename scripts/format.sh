#!/usr/bin/env bash
# Lays out the project's C++ sources with clang-format (the .clang-format at
# the root), or checks that they are laid out so:
#
#   format.sh            formats them in place
#   format.sh --check    changes nothing; names each file clang-format would
#                        change, with the lines, and fails when there is one
#   format.sh [--check] FILE...   only those files
#
# The sources are the repository's C and C++ files, those not yet committed
# included (but not the ignored ones, such as the build trees).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
case "${1:-}" in
  -*)
    echo "usage: $0 [--check] [FILE...]" >&2
    exit 2
    ;;
esac

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && files+=("$file")
  done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' '*.cc' '*.hpp')
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no sources" >&2
  exit 1
fi

if [ $check -eq 1 ]; then
  if clang-format --dry-run -Werror "${files[@]}"; then
    echo "format: ${#files[@]} sources laid out as .clang-format says"
    exit 0
  fi
  echo "format: the files above differ from their clang-format layout; scripts/format.sh formats them" >&2
  exit 1
fi
clang-format -i "${files[@]}"
