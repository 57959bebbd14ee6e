#!/usr/bin/env bash
# The rebuild of a damaged index against the inspection of the same file:
# instructions (callgrind) and peak resident memory of `kpxcheck reindex`
# (both indexes of the 200k-button synthetic file checked, the damaged one
# rebuilt from the rows, one commit, the file checked again) and of
# `kpxcheck inspect`. The rebuild is to take at most 3 times the
# instructions and 3 times the memory of the inspection.
#
# Usage: bench/reindex_bench.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
kpxcheck=$build/cli/kpxcheck
mklayout=$build/tools/kpx-mklayout
for tool in "$kpxcheck" "$mklayout" valgrind /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

file=$work/synthetic.kpx
"$mklayout" --synthetic --pages 4000 --buttons-per-page 50 --fault-rate 0.05 --seed 3 \
  --index-keydata --index-page-keydata "$file"
# One key byte of a leaf of page_key (the first leaf page after its root).
damaged=$work/damaged.kpx
python3 - "$file" "$damaged" <<'PY'
import json, subprocess, sys
src, dst = sys.argv[1], sys.argv[2]
b = bytearray(open(src, 'rb').read())
jet4 = b[0x14] != 0
size = 4096 if jet4 else 2048
start = 0x1E0 if jet4 else 0xF8
leaves = [p for p in range(len(b) // size) if b[p * size] == 4]
page = leaves[len(leaves) // 2]
b[page * size + start + 1] ^= 0x01
open(dst, 'wb').write(b)
PY
"$kpxcheck" check "$damaged" >/dev/null && { echo "the damage was not found" >&2; exit 1; }
fresh() { cp "$damaged" "$work/copy.kpx"; }

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg.err" ||
    [[ $? -eq 1 ]]
  grep -o 'Collected : [0-9]*' "$work/cg.err" | awk '{ print $3 }'
}
peak_kib() {
  { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null || true; } | tail -1
}

inspect_ir=$(instructions "$kpxcheck" inspect "$damaged")
fresh
reindex_ir=$(instructions "$kpxcheck" reindex "$work/copy.kpx")
"$kpxcheck" check "$work/copy.kpx" >/dev/null || { echo "the rebuilt file is not sound" >&2; exit 1; }
inspect_kib=$(peak_kib "$kpxcheck" inspect "$damaged")
fresh
reindex_kib=$(peak_kib "$kpxcheck" reindex "$work/copy.kpx")

printf 'file: 4000 pages x 50 buttons, keydata and page_key indexed, page_key damaged\n'
printf 'instructions  inspect %12s  reindex %12s  ratio %.2f\n' "$inspect_ir" "$reindex_ir" \
  "$(awk -v a="$reindex_ir" -v b="$inspect_ir" 'BEGIN { print a / b }')"
printf 'peak memory   inspect %9s KiB  reindex %9s KiB  ratio %.2f\n' "$inspect_kib" \
  "$reindex_kib" "$(awk -v a="$reindex_kib" -v b="$inspect_kib" 'BEGIN { print a / b }')"
