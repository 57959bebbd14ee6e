#!/usr/bin/env bash
# Builds the tool and runs it on the bundled examples.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j"${KPX_JOBS:-2}" --target kpxcheck

kpxcheck="$(find build -name kpxcheck -type f -perm -u+x | head -n 1)"
shopt -s nullglob
examples=(examples/*.kpx)
if ((${#examples[@]} == 0)); then
  echo "run: no examples/*.kpx to show"
  exit 0
fi
for f in "${examples[@]}"; do
  echo "== $f"
  "$kpxcheck" tables "$f" | while IFS= read -r table; do
    echo "-- $table"
    "$kpxcheck" dump "$f" "$table"
  done
done
