#!/usr/bin/env bash
# Runs fuzz_open from a fuzz build for a while on one core.
#   run-fuzz.sh BUILD_DIR SECONDS [libFuzzer options...]
# Inputs that once found a fault (fuzz/regressions/) run first every time.
# The corpus grows in BUILD_DIR/fuzz-corpus; a crashing input lands in
# BUILD_DIR/fuzz-artifacts/ and makes the script fail. KPX_MKLAYOUT adds
# generated layout files to the seeds (see make-corpus.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
seconds="$2"
shift 2
samples="${KPX_SAMPLES_DIR:-$root/../shared/jet-samples}"

seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
rm -rf "$seeds"
bash "$root/fuzz/make-corpus.sh" "$samples" "$seeds"
mkdir -p "$corpus" "$artifacts"

# A leak report is a real fault, but a slow input is only reported: the
# timeout catches the hangs that matter (a loop that never ends).
exec nice -n 10 "$build/fuzz/fuzz_open" "$corpus" "$seeds" "$root/fuzz/regressions" \
  -dict="$root/fuzz/jet.dict" \
  -max_total_time="$seconds" \
  -max_len=$((300 * 1024)) \
  -timeout=20 \
  -rss_limit_mb=2048 \
  -print_final_stats=1 \
  -artifact_prefix="$artifacts/" \
  "$@"
