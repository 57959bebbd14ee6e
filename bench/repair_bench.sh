#!/usr/bin/env bash
# Repair speed on the 200k-button synthetic file with keydata indexed: the
# time of `kpxcheck repair` (every faulty page, index kept in step, the
# pages written in one commit) against `kpxcheck inspect` of the same file,
# and the same repair with one commit per page (--commit-every 1), measured
# side by side in one run. Each repair runs on a fresh copy.
#
# Usage: bench/repair_bench.sh [BUILD_DIR] [REPEATS]
#   BUILD_DIR  where kpxcheck and kpx-mklayout were built (default: build)
#   REPEATS    timed runs per command; the fastest counts (default: 3)
set -euo pipefail

build=${1:-build}
repeats=${2:-3}
kpxcheck=$build/cli/kpxcheck
mklayout=$build/tools/kpx-mklayout
for tool in "$kpxcheck" "$mklayout"; do
  [[ -x $tool ]] || { echo "missing $tool: build targets kpxcheck and kpx-mklayout" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

# Seconds one run of "$@" takes on the wall clock.
wall_once() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null || [[ $? -eq 1 ]]  # 1: findings remain, no failure here
  t1=$(now)
  awk -v x="$t0" -v y="$t1" 'BEGIN { print y - x }'
}
# Processor seconds of one run apart from waiting for the disk (each commit
# flushes the journal, the file and the folder): perf's task clock where
# perf is installed (/usr/bin/time counts in 10 ms steps).
cpu_once() {
  if command -v perf >/dev/null 2>&1; then
    { perf stat -x, -e task-clock "$@" 2>&1 >/dev/null || true; } |
      awk -F, '/task-clock/ { print $1 / 1000 }'
  else
    { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null || true; } | tail -1 | awk '{ print $1 + $2 }'
  fi
}
# The least of REPEATS measurements `measure` makes of "$@"; `prepare` runs
# untimed before each.
least() {
  local measure=$1 prepare=$2
  shift 2
  local best=""
  for ((i = 0; i < repeats; ++i)); do
    $prepare
    best=$(awk -v a="$best" -v b="$($measure "$@")" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}

file=$work/synthetic.kpx
"$mklayout" --synthetic --pages 4000 --buttons-per-page 50 --fault-rate 0.05 --seed 3 \
  --index-keydata "$file"
# The copy is flushed before it is timed: a repair finds its file at rest,
# not with 9 MB of fresh writes that its own flush would have to write out.
fresh() { cp "$file" "$work/copy.kpx" && sync "$work/copy.kpx"; }
nothing() { :; }

inspect=$(least wall_once nothing "$kpxcheck" inspect "$file")
repair=$(least wall_once fresh "$kpxcheck" repair "$work/copy.kpx")
per_page=$(least wall_once fresh "$kpxcheck" repair --commit-every 1 "$work/copy.kpx")

# What the last repair did, and that it left every index consistent.
fresh
"$kpxcheck" repair --json "$work/copy.kpx" >"$work/repair.json" || [[ $? -eq 1 ]]
repaired=$(grep -o '"status": "repaired"' "$work/repair.json" | wc -l)
"$kpxcheck" check "$work/copy.kpx" >"$work/check.txt" || { cat "$work/check.txt"; exit 1; }
[[ ! -e "$work/copy.kpx-journal" ]] || { echo "a journal was left beside the file" >&2; exit 1; }

printf 'file: 4000 pages x 50 buttons, keydata indexed; %s pages repaired\n' "$repaired"
printf 'inspect  %8.3f s\n' "$inspect"
printf 'repair   %8.3f s\n' "$repair"
printf 'repair, one commit per page %8.3f s\n' "$per_page"
awk -v r="$repair" -v i="$inspect" 'BEGIN { printf "repair / inspect = %.2f (goal <= 2)\n", r / i }'
if command -v perf >/dev/null 2>&1 || [[ -x /usr/bin/time ]]; then
  inspect_cpu=$(least cpu_once nothing "$kpxcheck" inspect "$file")
  repair_cpu=$(least cpu_once fresh "$kpxcheck" repair "$work/copy.kpx")
  awk -v r="$repair_cpu" -v i="$inspect_cpu" \
    'BEGIN { printf "processor time: inspect %.3f s, repair %.3f s, ratio %.2f\n", i, r, (i > 0 ? r / i : 0) }'
fi
tail -1 "$work/check.txt"
