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
