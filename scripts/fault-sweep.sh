#!/usr/bin/env bash
# The fault sweep in full: every operation of every repair in tests/faults
# failed in each way a disk fails, where the default test run fails every
# 23rd operation of the larger repairs. Takes a few minutes.
#   BUILD_DIR   a build with fault_tests (default build)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [[ ! -x "$build/tests/faults/fault_tests" ]]; then
  echo "fault-sweep: no $build/tests/faults/fault_tests: build the tests first" >&2
  exit 2
fi
KPX_FAULT_STRIDE=1 "$build/tests/faults/fault_tests" --gtest_brief=1 "$@"
