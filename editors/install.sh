#!/usr/bin/env bash
# Installs the npm packages the grammar's test needs (editors/package.json,
# as editors/package-lock.json pins them) into DIR/node_modules, unless that
# lockfile's packages are there already: install.sh DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="${1:?usage: install.sh DIR}"
stamp="$dir/node_modules/.pellamy-package-lock.json"
if [ -f "$stamp" ] && cmp -s "$here/package-lock.json" "$stamp"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install.sh: npm is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$dir/"
(cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
cp "$here/package-lock.json" "$stamp"
