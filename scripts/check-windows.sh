#!/usr/bin/env bash
# Builds the headless part (engine, inspection, review logic, kpxcheck) for
# Windows with MinGW, to keep the code portable. Not part of the test run.
#   bash scripts/check-windows.sh [OUT_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build-windows}"
cxx=x86_64-w64-mingw32-g++-posix
if ! command -v "$cxx" >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q g++-mingw-w64-x86-64-posix
fi
mkdir -p "$out/settings"
sed -e 's/@KPX_DATABASE_PASSWORD@/2913/' -e 's/@KPX_PROGRAM_TITLE@/QT-6258 KPX File Repair Tool/' \
    -e 's/@KPX_MAIN_CAPTION@/QT-6258 KPX Repair Tool/' -e 's/@KPX_CREDIT_LINE@//' \
    -e 's/@KPX_CONTACT_ADDRESS@//' -e 's/@PROJECT_VERSION_MAJOR@/0/' -e 's/@PROJECT_VERSION_MINOR@/9/' \
    -e 's/@PROJECT_VERSION_PATCH@/9/' -e 's/@PROJECT_VERSION@/0.9.9/' \
    "$root/settings/settings.h.in" > "$out/settings/settings.h"
cd "$root"
"$cxx" -std=c++20 -O1 -I. -I"$out" layoutfile/*.cpp inspection/*.cpp review/logic/*.cpp \
  cli/commands.cpp cli/json_writer.cpp cli/inspect.cpp cli/inspect_report.cpp cli/repair.cpp \
  cli/main.cpp -static -o "$out/kpxcheck.exe"
echo "check-windows: $out/kpxcheck.exe"
