#!/usr/bin/env bash
# Installs everything needed to build and test the project on Debian 12, as
# root. Quick when everything is already there: apt runs only for missing
# packages, npm only when the oracle's lockfile changed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# One package a line; other parts of the project append theirs here.
packages=(
  file
  cmake
  ninja-build
  g++
  pkg-config
  git
  clang
  libclang-rt-14-dev
  qt6-base-dev
  qt6-tools-dev
  qt6-tools-dev-tools
  qt6-l10n-tools
  qt6-translations-l10n
  xvfb
  xauth
  fonts-dejavu-core
  libgtest-dev
  libgmock-dev
  googletest
  nlohmann-json3-dev
  mdbtools
  hyperfine
  jq
  time
  xdg-utils
  locales
  poppler-utils
  dpkg-dev
  desktop-file-utils
  appstream
  shared-mime-info
  groff-base
  python3-debian
  # Beside the test run: the benchmarks count instructions with valgrind,
  # and scripts/fresh-machine-test.sh builds its chroot with debootstrap.
  valgrind
  debootstrap
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# A machine may carry Node.js from elsewhere, with npm inside it; Debian's npm
# package conflicts with that, so ask for Debian's only when the command is absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages, run as root: ${missing[*]}" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The oracle's node modules, reinstalled only when its lockfile changes.
oracle="$root/tests/oracle"
stamp="$oracle/node_modules/.installed-lock"
if ! cmp -s "$oracle/package-lock.json" "$stamp"; then
  echo "install-deps: npm ci in tests/oracle"
  (cd "$oracle" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$oracle/package-lock.json" "$stamp"
fi
