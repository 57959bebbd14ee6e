#!/usr/bin/env bash
# Inspection speed and memory on synthetic layout files of about 10k, 50k
# and 200k buttons, against mdb-export of the button table and a raw read.
#
# Usage: bench/inspect_bench.sh [BUILD_DIR] [REPEATS]
#   BUILD_DIR  where kpxcheck and kpx-mklayout were built (default: build)
#   REPEATS    timed runs per command; the fastest counts (default: 5)
set -euo pipefail

build=${1:-build}
repeats=${2:-5}
kpxcheck=$build/cli/kpxcheck
mklayout=$build/tools/kpx-mklayout
for tool in "$kpxcheck" "$mklayout"; do
  [[ -x $tool ]] || { echo "missing $tool: build targets kpxcheck and kpx-mklayout" >&2; exit 2; }
done
have_mdb=1
command -v mdb-export >/dev/null || { have_mdb=0; echo "note: mdb-export not found (mdbtools)" >&2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak resident set size of one command, in KiB.
if [[ -x /usr/bin/time ]]; then
  # kpxcheck exits 1 when it finds something; that is no failure here.
  peak_kib() {
    { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } |
      awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
  }
else
  cat >"$work/peak.c" <<'C'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
  (void)argc;
  pid_t pid = fork();
  if (pid == 0) { freopen("/dev/null", "w", stdout); execvp(argv[1], argv + 1); _exit(127); }
  int status; struct rusage ru;
  wait4(pid, &status, 0, &ru);
  printf("%ld\n", ru.ru_maxrss);
  return 0;
}
C
  cc -O2 -o "$work/peak" "$work/peak.c"
  peak_kib() { "$work/peak" "$@"; }
fi

# Fastest of $repeats runs of a command, in microseconds.
best_us() {
  local best= start end t
  for ((r = 0; r < repeats; r++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    t=$(((end - start) / 1000))
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}

inspect() { "$kpxcheck" inspect "$1"; }
export_table() { mdb-export "$1" BUTTONTB; }
raw_read() { cat "$1"; }
# The engine's own scan of the table, every column decoded, for reference.
engine_scan() { "$kpxcheck" dump "$1" BUTTONTB; }

# 30 buttons a page, 5 % of them faulty.
sizes=(334 1667 6667)
printf '%-8s %10s %11s %11s %11s %11s %9s %9s %10s %10s %9s %9s\n' \
  buttons file_KiB inspect_us export_us cat_us dump_us vs_export vs_cat ns_per_row peak_KiB \
  peak/file dump_KiB
declare -a rows_list ns_list
for pages in "${sizes[@]}"; do
  file=$work/layout-$pages.kpx
  "$mklayout" --synthetic --pages "$pages" --buttons-per-page 30 --fault-rate 0.05 --seed 1 "$file"
  rows=$((pages * 30))
  kib=$(( $(stat -c %s "$file") / 1024 ))
  cat "$file" >/dev/null  # in the page cache for every contender
  t_inspect=$(best_us inspect "$file")
  t_cat=$(best_us raw_read "$file")
  t_dump=$(best_us engine_scan "$file")
  peak_dump=$(peak_kib "$kpxcheck" dump "$file" BUTTONTB)
  if ((have_mdb)); then t_export=$(best_us export_table "$file"); else t_export=0; fi
  peak=$(peak_kib "$kpxcheck" inspect "$file")
  awk -v rows="$rows" -v kib="$kib" -v ti="$t_inspect" -v te="$t_export" -v tc="$t_cat" \
      -v td="$t_dump" -v peak="$peak" -v peak_dump="$peak_dump" 'BEGIN {
    vs_export = te > 0 ? sprintf("%.2fx", te / ti) : "n/a";
    vs_cat = tc > 0 ? sprintf("%.1fx", ti / tc) : "n/a";
    printf "%-8d %10d %11d %11d %11d %11d %9s %9s %10.0f %10d %8.1fx %9d\n",
           rows, kib, ti, te, tc, td, vs_export, vs_cat, ti * 1000 / rows, peak, peak / kib,
           peak_dump
  }'
  rows_list+=("$rows")
  ns_list+=("$(awk -v t="$t_inspect" -v r="$rows" 'BEGIN { printf "%.0f", t * 1000 / r }')")
done
echo
echo "vs_export: how many times faster inspect is than mdb-export of BUTTONTB (target >= 10x)"
echo "vs_cat:    inspect time over a raw read of the file (target <= 3x)"
awk -v a="${ns_list[0]}" -v b="${ns_list[${#ns_list[@]}-1]}" \
    -v ra="${rows_list[0]}" -v rb="${rows_list[${#rows_list[@]}-1]}" 'BEGIN {
  printf "scaling:   %.2f of the time per row at %d rows than at %d (1.00 is linear)\n", b / a, rb, ra
}'
echo "peak/file: peak resident memory of inspect over the file size (target <= 2x)"
echo "dump_us, dump_KiB: kpxcheck dump BUTTONTB, the engine's scan alone, for reference"
