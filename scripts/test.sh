#!/usr/bin/env bash
# The whole test run: dependencies, build, every CTest suite, then the damage
# tests and a short fuzz run in a sanitizer build.
#   KPX_FUZZ_SECONDS=N  length of the fuzz run (default 150; 0 skips it)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${KPX_JOBS:-2}"
fuzz_seconds="${KPX_FUZZ_SECONDS:-150}"

bash scripts/install-deps.sh

echo "== build"
cmake -S . -B build -G Ninja
cmake --build build -j"$jobs"

echo "== tests"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

if [[ "$fuzz_seconds" != 0 ]]; then
  echo "== sanitizer build"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
    -DKPX_BUILD_FUZZ=ON -DKPX_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-fuzz -j"$jobs" --target fuzz_open damage_test
  (cd build-fuzz && ctest --output-on-failure -R '^damage\.')

  echo "== fuzz_open for ${fuzz_seconds}s"
  mklayout="$(find build -name kpx-mklayout -type f -perm -u+x | head -n 1)"
  KPX_MKLAYOUT="$mklayout" bash fuzz/run-fuzz.sh build-fuzz "$fuzz_seconds"
fi
