#!/usr/bin/env bash
# Cross-builds the parts of Qt 6.4.2 the Windows program needs, from Debian's
# own source package, once per machine into a cache outside the work tree.
# Skips at once when the cache is there. As root on Debian 12.
#   KPX_QT_WINDOWS   install folder (default ~/.cache/kpxrepair/qt-6.4.2-mingw)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${KPX_QT_WINDOWS:-$HOME/.cache/kpxrepair/qt-6.4.2-mingw}"
work="$prefix.work"
jobs="${KPX_JOBS:-$(nproc)}"

if [[ -f "$prefix/.complete" ]]; then
  echo "build-qt-windows: Qt for Windows already in $prefix"
  exit 0
fi

bash "$root/scripts/install-windows-deps.sh"

mkdir -p "$work"
cd "$work"

# The source package, through a deb-src entry for the mirror apt already uses,
# kept in a private folder so the system's apt configuration stays as it is.
if [[ ! -d src ]]; then
  uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    if grep -q '^Suites:.*bookworm\b' "$f" && grep -q '^Components:.*main' "$f"; then
      uri="$(awk '/^URIs:/ {print $2; exit}' "$f")"
      [[ -n "$uri" ]] && break
    fi
  done
  if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
    uri="$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list)"
  fi
  if [[ -z "$uri" ]]; then
    echo "build-qt-windows: no Debian bookworm mirror found in apt's sources" >&2
    exit 1
  fi
  mkdir -p apt/sources.list.d apt/lists/partial
  printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" > apt/sources.list.d/src.sources
  aptopts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
           -o Dir::State::Lists="$work/apt/lists")
  apt-get "${aptopts[@]}" update -q
  rm -rf download && mkdir download
  (cd download && apt-get "${aptopts[@]}" source --download-only qt6-base)
  tarball="$(ls download/qt6-base_*.orig.tar.* | head -n 1)"
  rm -rf src.tmp && mkdir src.tmp
  tar -xf "$tarball" -C src.tmp --strip-components=1
  mv src.tmp src
fi

# Qt's configure must find only what the MinGW sysroot and Qt's own bundled
# sources offer: the host's headers (zlib, freetype, Vulkan, ...) would
# otherwise be taken for the target's.
toolchain="$work/toolchain.cmake"
cat > "$toolchain" <<TOOLCHAIN
include("$root/cmake/mingw-w64-x86_64.cmake")
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR "")
TOOLCHAIN
if [[ -f build/CMakeCache.txt ]] && ! grep -q "^CMAKE_TOOLCHAIN_FILE:.*=$toolchain\$" build/CMakeCache.txt; then
  rm -rf build
fi
cmake -S src -B build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_tabletevent=OFF \
  -DINPUT_opengl=no \
  -DFEATURE_system_zlib=OFF -DFEATURE_vulkan=OFF -DFEATURE_fontconfig=OFF -DFEATURE_icu=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_egl=OFF
cmake --build build -j"$jobs"
cmake --install build
touch "$prefix/.complete"
echo "build-qt-windows: Qt for Windows installed in $prefix"
