#!/usr/bin/env bash
# Builds the Windows program and its installer: kpxrepair.exe, kpxcheck.exe
# and kpxcheck-render.exe with the Qt and MinGW DLLs they load, then
#   OUT_DIR/kpxrepair-<version>-win64-setup.exe   (NSIS; /S installs silently)
#   OUT_DIR/kpxrepair-<version>-win64.zip         (the same files, portable)
# Cross-builds Qt for Windows first if its cache is missing (about 45-70
# minutes once per machine, see README "Windows"). As root on Debian 12.
#   bash scripts/build-windows.sh OUT_DIR
#   KPX_QT_WINDOWS      Qt for Windows (default ~/.cache/kpxrepair/qt-6.4.2-mingw)
#   KPX_WINDOWS_BUILD   build folder (default build-windows-release)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ $# -ne 1 ]]; then
  echo "usage: bash scripts/build-windows.sh OUT_DIR" >&2
  exit 2
fi
mkdir -p "$1"
out="$(cd "$1" && pwd)"
qt="${KPX_QT_WINDOWS:-$HOME/.cache/kpxrepair/qt-6.4.2-mingw}"
build="${KPX_WINDOWS_BUILD:-$root/build-windows-release}"
jobs="${KPX_JOBS:-$(nproc)}"
mingw=x86_64-w64-mingw32

bash "$root/scripts/install-windows-deps.sh"
KPX_QT_WINDOWS="$qt" bash "$root/scripts/build-qt-windows.sh"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# A new build folder leaves the tests out; a Release build folder given
# with its tests (the Windows stage's) keeps them and is only brought up to
# date, so the stage builds the programs once.
tests=()
[[ -f "$build/CMakeCache.txt" ]] || tests=(-DKPX_BUILD_TESTS=OFF)
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_BUILD_TYPE=Release \
  -DKPX_BUILD_GUI=ON "${tests[@]}" "${launcher[@]}"
cmake --build "$build" -j"$jobs" --target kpxrepair kpxcheck kpxcheck-render

version="$(sed -n 's/^project(kpxrepair VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
title="$(sed -n 's/^set(KPX_PROGRAM_TITLE "\([^"]*\)".*/\1/p' "$root/settings/CMakeLists.txt")"
publisher="$(sed -n 's/^set(KPX_PUBLISHER "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")"
name="kpxrepair-$version-win64"
stage="$out/$name"
rm -rf "$stage" "$stage.uninstall.nsh"
mkdir -p "$stage"

for exe in app/kpxrepair.exe cli/kpxcheck.exe cli/kpxcheck-render.exe; do
  cp "$build/$exe" "$stage/"
done
# The read-me with Windows line ends, for Notepad.
sed 's/\r*$/\r/' "$root/app/Readme.txt" > "$stage/Readme.txt"

# Qt's plugins as windeployqt gathers them for a Widgets program.
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll \
              imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll; do
  if [[ -f "$qt/plugins/$plugin" ]]; then
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$qt/plugins/$plugin" "$stage/$plugin"
  elif [[ "$plugin" == platforms/* ]]; then
    echo "build-windows: $qt/plugins/$plugin missing" >&2
    exit 1
  fi
done

# Every DLL the programs and plugins import that is not part of Windows:
# from Qt's bin folder or the MinGW runtime, followed to the end.
search=("$qt/bin" "$(dirname "$("$mingw-g++-posix" -print-file-name=libstdc++-6.dll)")"
        "/usr/$mingw/lib")
pending=("$stage"/*.exe "$stage"/*/*.dll)
declare -A seen=()
while ((${#pending[@]})); do
  file="${pending[0]}"
  pending=("${pending[@]:1}")
  while read -r dll; do
    key="${dll,,}"
    [[ -n "${seen[$key]:-}" ]] && continue
    seen[$key]=1
    for dir in "${search[@]}"; do
      if [[ -f "$dir/$dll" ]]; then
        cp "$dir/$dll" "$stage/$dll"
        pending+=("$stage/$dll")
        break
      fi
    done
  done < <("$mingw-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# Without their debugging sections, as the Debian package ships its
# programs (the MinGW runtime's alone are most of the size). The build's own
# executables, which the tests ran, stay as they are.
unstripped_kb="$(du -s -k --apparent-size "$stage" | cut -f1)"
find "$stage" -type f \( -name '*.exe' -o -name '*.dll' \) -print0 |
  xargs -0 "$mingw-strip" --strip-unneeded
stripped_kb="$(du -s -k --apparent-size "$stage" | cut -f1)"
echo "build-windows: stripped: $unstripped_kb KiB -> $stripped_kb KiB installed"

# What the uninstaller removes: exactly the files put in place.
(
  cd "$stage"
  find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
) > "$stage.uninstall.nsh"

setup="$out/$name-setup.exe"
# The uninstall entry's size: what the installer puts in place, in KiB.
size_kb="$(du -s -k --apparent-size "$stage" | cut -f1)"
makensis -V2 -DVERSION="$version" -DTITLE="$title" -DPUBLISHER="$publisher" -DSTAGE="$stage" \
  -DSIZE_KB="$size_kb" -DOUTFILE="$setup" \
  -DICON="$root/packaging/windows/kpxrepair.ico" "$root/packaging/windows/kpxrepair.nsi"
rm -f "$out/$name.zip"
(cd "$out" && zip -q -r -X "$name.zip" "$name")
rm -f "$stage.uninstall.nsh"
echo "build-windows: $setup"
echo "build-windows: $out/$name.zip"
