#!/usr/bin/env bash
# The whole test run: dependencies, build, every CTest suite, then the damage
# tests and a short fuzz run in a sanitizer build.
#   KPX_FUZZ_SECONDS=N  length of the fuzz run (default 150; 0 skips it)
#   KPX_JOBS=N          parallel jobs (default: the number of cores)
#   KPX_WINDOWS=1       run the Windows stage even without Qt for Windows (it
#                       builds it first: about an hour); KPX_WINDOWS=0 skips it.
#                       By default it runs when the cache exists, or when
#                       $KPX_SHARED_DIR/qt-windows/qt-6.4.2-mingw.tar.gz does:
#                       that is checked and unpacked into the cache first.
#   KPX_SHARED_DIR      shared files (default ../shared beside the checkout)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${KPX_JOBS:-$(nproc)}"
fuzz_seconds="${KPX_FUZZ_SECONDS:-150}"
qt_windows="${KPX_QT_WINDOWS:-$HOME/.cache/kpxrepair/qt-6.4.2-mingw}"
qt_archive="${KPX_SHARED_DIR:-$root/../shared}/qt-windows/qt-6.4.2-mingw.tar.gz"
windows="${KPX_WINDOWS:-}"

# Qt for Windows from the shared archive, before anything else: a damaged
# archive stops the run at once rather than after the Linux stages.
if [[ "$windows" != 0 && ! -f "$qt_windows/.complete" && -f "$qt_archive" ]]; then
  echo "== Qt for Windows from $qt_archive"
  bash scripts/unpack-qt-windows.sh "$qt_archive" "$qt_windows"
fi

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

if [[ "$windows" == 1 || ( "$windows" != 0 && -f "$qt_windows/.complete" ) ]]; then
  echo "== Windows stage"
  KPX_QT_WINDOWS="$qt_windows" bash scripts/test-windows.sh
elif [[ "$windows" == 0 ]]; then
  echo "== Windows stage skipped: KPX_WINDOWS=0."
else
  echo "== Windows stage skipped: no Qt for Windows in $qt_windows, and no $qt_archive."
  echo "   KPX_WINDOWS=1 bash scripts/test.sh builds it once (about an hour) and runs the stage."
fi
