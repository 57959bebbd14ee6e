#!/usr/bin/env bash
# kpxcheck inspect against mdb-export and a raw read, every pair measured side
# by side in one run (hyperfine, medians of RUNS runs, the page cache warm):
#
#   1. a 200k-button file: inspect vs mdb-export of BUTTONTB (target >= 10x),
#      inspect's system time over its user + system time (target <= 10 %),
#      inspect over `cat FILE > /dev/null`;
#   2. 4x the rows (50k -> 200k buttons): the time ratio (target <= 4.4x);
#   3. a folder of 1,000 files of 200 buttons: -j 2 vs -j 1 (target >= 1.7x;
#      needs two idle cores, so run it when the machine is quiet) and the
#      whole folder vs one mdb-export per file (target >= 20x).
#
# Usage: bench/speed_bench.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where kpxcheck and kpx-mklayout were built (default: build)
#   RUNS       runs per command (default: 7; the per-file mdb-export loop
#              gets at most 3, it takes a while)
set -euo pipefail

build=${1:-build}
runs=${2:-7}
kpxcheck=$(realpath "$build/cli/kpxcheck")
mklayout=$(realpath "$build/tools/kpx-mklayout")
for tool in "$kpxcheck" "$mklayout"; do
  [[ -x $tool ]] || { echo "missing $tool: build targets kpxcheck and kpx-mklayout" >&2; exit 2; }
done
for cmd in hyperfine jq mdb-export; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd: run scripts/install-deps.sh" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the files..." >&2
"$mklayout" --synthetic --pages 4000 --buttons-per-page 50 --fault-rate 0.05 --seed 3 "$work/200k.kpx"
"$mklayout" --synthetic --pages 1000 --buttons-per-page 50 --fault-rate 0.05 --seed 3 "$work/50k.kpx"
mkdir "$work/folder"
for s in $(seq 1 20); do
  "$mklayout" --synthetic --pages 4 --buttons-per-page 50 --fault-rate 0.05 --seed "$s" \
    "$work/seed-$s.kpx"
done
for i in $(seq 0 999); do
  cp "$work/seed-$((i % 20 + 1)).kpx" "$work/folder/layout-$(printf %04d "$i").kpx"
done
cat "$work"/*.kpx "$work"/folder/*.kpx >/dev/null  # in the page cache for every contender

# Runs the commands side by side; results in $work/NAME.json.
measure() {
  local name=$1 n=$2
  shift 2
  # -i: inspect exits 1 when it finds something; that is no failure here.
  hyperfine --style none -i -w "$warmup" -r "$n" --export-json "$work/$name.json" "$@" \
    >/dev/null 2>&1
}
warmup=1
# Median seconds, mean user and system seconds of command K of NAME.
median() { jq -r ".results[$2].median" "$work/$1.json"; }
user() { jq -r ".results[$2].user" "$work/$1.json"; }
system() { jq -r ".results[$2].system" "$work/$1.json"; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

echo "measuring..." >&2
big=$work/200k.kpx
measure big "$runs" -N \
  "$kpxcheck inspect $big" \
  "mdb-export $big BUTTONTB" \
  "cat $big"
measure scale "$runs" -N \
  "$kpxcheck inspect $work/50k.kpx" \
  "$kpxcheck inspect $big"
measure folder "$runs" -N \
  "$kpxcheck inspect -j 1 $work/folder" \
  "$kpxcheck inspect -j 2 $work/folder"
loop_runs=$((runs < 3 ? runs : 3))
warmup=0
measure export_each "$loop_runs" --shell=bash \
  "for f in $work/folder/*.kpx; do mdb-export \"\$f\" BUTTONTB; done"

t_inspect=$(median big 0)
t_export=$(median big 1)
t_cat=$(median big 2)
u=$(user big 0)
s=$(system big 0)
echo "200k buttons ($(($(stat -c %s "$big") / 1024)) KiB), medians of $runs runs:"
echo "  kpxcheck inspect         $(ms "$t_inspect")  (user $(ms "$u"), system $(ms "$s"))"
echo "  mdb-export BUTTONTB      $(ms "$t_export")"
echo "  cat FILE > /dev/null     $(ms "$t_cat")"
echo "  inspect vs mdb-export    $(ratio "$t_export" "$t_inspect") faster  (target >= 10x)"
awk -v u="$u" -v s="$s" \
  'BEGIN { printf "  system time share       %.1f %%  (target <= 10 %%)\n", 100 * s / (u + s) }'
echo "  inspect over cat         $(ratio "$t_inspect" "$t_cat")"
echo
echo "4x the rows:"
echo "  50k buttons              $(ms "$(median scale 0)")"
echo "  200k buttons             $(ms "$(median scale 1)")"
echo "  time ratio               $(ratio "$(median scale 1)" "$(median scale 0)")  (target <= 4.4x)"
echo
t_j1=$(median folder 0)
t_j2=$(median folder 1)
t_each=$(median export_each 0)
echo "a folder of 1,000 files of 200 buttons ($(nproc) cores, load now $(cut -d' ' -f1 /proc/loadavg)):"
echo "  inspect -j 1             $(ms "$t_j1")"
echo "  inspect -j 2             $(ms "$t_j2")"
echo "  mdb-export per file      $(ms "$t_each")  (median of $loop_runs)"
echo "  -j 2 vs -j 1             $(ratio "$t_j1" "$t_j2") faster  (target >= 1.7x)"
echo "  -j 2 vs mdb-export each  $(ratio "$t_each" "$t_j2") faster  (target >= 20x)"
