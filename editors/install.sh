#!/usr/bin/env bash
# Installs the npm packages the grammar's test needs (editors/package.json,
# as editors/package-lock.json pins them) into DIR/node_modules, unless that
# lockfile's packages are there already: install.sh DIR
# The one part of the project that needs the npm registry; when it cannot
# be reached this says so and fails, and only the grammar's test fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="${1:?usage: install.sh DIR}"
stamp="$dir/node_modules/.pellamy-package-lock.json"
if [ -f "$stamp" ] && cmp -s "$here/package-lock.json" "$stamp"; then
  echo "install.sh: the grammar test's npm packages are installed in $dir/node_modules"
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install.sh: npm is missing (scripts/setup.sh all installs it)" >&2
  exit 1
fi
# One quick look first: without it an unreachable registry costs a minute of
# npm's retries and ends in a page of network errors.
registry="$(npm config get registry 2>/dev/null || echo 'the npm registry')"
if ! npm ping --fetch-retries=0 --fetch-timeout=20000 --loglevel=silent >/dev/null 2>&1; then
  echo "install.sh: the npm registry $registry cannot be reached; the editor grammar's test" \
    "(editors.grammar) needs vscode-textmate and vscode-oniguruma from it and will fail." \
    "Nothing else needs npm." >&2
  exit 1
fi
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$dir/"
(cd "$dir" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
cp "$here/package-lock.json" "$stamp"
echo "install.sh: installed the grammar test's npm packages in $dir/node_modules"
