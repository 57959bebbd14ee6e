#!/usr/bin/env bash
# Debian packages for building, packaging and testing the Windows program.
set -euo pipefail
packages=(
  g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev
  qt6-base-dev-tools
  qt6-base-dev
  wine64
  nsis
  zip
  dpkg-dev
  ninja-build
  cmake
  xvfb
  xauth
  imagemagick
  xdotool
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-windows-deps: missing packages, run as root: ${missing[*]}" >&2
    exit 1
  fi
  echo "install-windows-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
