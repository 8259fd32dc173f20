#!/usr/bin/env bash
# The main job: installs what is missing, builds, and expands the sample
# module with the module toolchain (plw expand).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_root="${PELLAMY_BUILD_ROOT:-$PWD/build}"
export PELLAMY_BUILD_ROOT="$build_root"
native="$build_root/native"

bash scripts/setup.sh
bash scripts/build.sh

plw="$native/tools/plw/plw"
module="$native/samples/sample.plw"
out="$build_root/out/sample.expanded.plw"
if [ ! -x "$plw" ]; then
  echo "main: $plw was not built (target plw in tools/plw)." >&2
  exit 1
fi
if [ ! -f "$module" ]; then
  echo "main: $module was not built; the sample_module target of the build makes it." >&2
  exit 1
fi

mkdir -p "$(dirname "$out")"
"$plw" expand "$module" "$out"
echo "main: expanded $module ($(stat -c %s "$module") bytes) into $out ($(stat -c %s "$out") bytes)"
