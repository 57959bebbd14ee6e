#!/bin/sh
# Rebuilds the sample layout files from their descriptions. The output is
# byte-identical from run to run, so a diff after running this means the
# writer or a description changed.
#
#   examples/regenerate.sh [PATH-TO-kpx-mklayout]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-}
if [ -z "$tool" ]; then
  for candidate in "$here/../build/tools/kpx-mklayout" "$here/../build-builder/tools/kpx-mklayout"; do
    if [ -x "$candidate" ]; then tool=$candidate; break; fi
  done
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
  echo "regenerate.sh: build the kpx-mklayout target first, or pass its path" >&2
  exit 2
fi
for description in "$here"/*.json; do
  out="${description%.json}.kpx"
  "$tool" "$description" "$out"
  echo "wrote $out"
done
