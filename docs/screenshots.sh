#!/bin/sh
# Retakes the window screenshots in docs/ under a virtual X display.
#   docs/screenshots.sh [BUILD_DIR]    (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
cmake --build "$build" --target gui_screenshots
# The xcb platform under Xvfb gives real window decorations' metrics and
# fonts; offscreen would do without a display but renders fonts differently.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/tests/gui/gui_screenshots" --screenshot "$here"

# A sheet of the repair report: the sample's Bar page after a repair of a
# copy, on A4, small.
cmake --build "$build" --target kpxcheck kpxcheck-render
# A fixed folder keeps the path on the sheet the same from run to run.
tmp=${TMPDIR:-/tmp}/kpx-report-screenshot
if [ -e "$tmp" ]; then echo "$tmp exists already" >&2; exit 1; fi
mkdir "$tmp"
trap 'rm -rf "$tmp"' EXIT
cp "$here/../examples/sample.kpx" "$tmp/sample.kpx"
chmod u+w "$tmp/sample.kpx"
LC_ALL=C.UTF-8 LC_PAPER= LANG= "$build/cli/kpxcheck" repair --report "$tmp/report.pdf" \
  "$tmp/sample.kpx" >/dev/null || [ $? -eq 1 ]  # 1: the sample keeps a page it cannot repair
pdftoppm -r 50 -png -singlefile -f 2 -l 2 "$tmp/report.pdf" "$here/report-page"
echo "wrote $here/report-page.png"
