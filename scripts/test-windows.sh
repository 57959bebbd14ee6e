#!/usr/bin/env bash
# The Windows stage of the test run: builds the Windows program and its tests
# with MinGW against the cross-built Qt, runs every suite as Windows programs
# under Wine (headless, in a Wine prefix of the build's own), then builds the
# installer and the zip and installs, starts and uninstalls the program in a
# fresh prefix under Xvfb. Builds Qt for Windows first if its cache is missing.
#   KPX_QT_WINDOWS   Qt for Windows (default ~/.cache/kpxrepair/qt-6.4.2-mingw)
#   KPX_WINDOWS_TEST_BUILD  build folder (default build-win)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
qt="${KPX_QT_WINDOWS:-$HOME/.cache/kpxrepair/qt-6.4.2-mingw}"
build="${KPX_WINDOWS_TEST_BUILD:-$root/build-win}"
jobs="${KPX_JOBS:-$(nproc)}"

bash scripts/install-windows-deps.sh
KPX_QT_WINDOWS="$qt" bash scripts/build-qt-windows.sh

echo "== Windows build (tests included)"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Release, as the installer ships it: the installer is then made from this
# build's programs (tested here) rather than from a second build.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_BUILD_TYPE=Release -DKPX_BUILD_GUI=ON "${launcher[@]}"
cmake --build "$build" -j"$jobs"

echo "== Windows tests under Wine"
# One virtual display for the whole run (xvfb-run picks a free one): the
# widget tests use Qt's Windows platform plugin, and the Wine session of the
# build's prefix keeps the display it started with, so it starts and ends
# with the run.
wineserver=/usr/lib/wine/wineserver  # Debian's wine64
[[ -x "$wineserver" ]] || wineserver="$(command -v wineserver || echo wineserver)"
WINEPREFIX="$build/wine-prefix" "$wineserver" -k 2>/dev/null || true
status=0
# Now and then a test program under Wine does not exit after its tests have
# passed (seen once in a run of 444 on 2 cores: "[  PASSED  ] 1 test.", then
# the 120 s timeout). A test that fails is run once more, so that such a hang
# cannot fail the stage while a real failure, which fails twice, still does;
# ctest lists every test it had to run again.
(cd "$build" && xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  ctest --output-on-failure -j"$jobs" --repeat until-pass:2) || status=$?
WINEPREFIX="$build/wine-prefix" "$wineserver" -k 2>/dev/null || true
[[ $status -eq 0 ]] || exit "$status"

if [[ -x "$root/build/cli/kpxcheck" ]]; then
  echo "== kpxcheck.exe against the Linux kpxcheck"
  bash scripts/compare-kpxcheck-windows.sh "$root/build" "$build"
fi

echo "== Windows installer"
dist="$build/dist"
KPX_WINDOWS_BUILD="$build" bash scripts/build-windows.sh "$dist"

echo "== Windows program, installed and driven under Xvfb"
bash scripts/windows-desktop-run.sh "$dist"
