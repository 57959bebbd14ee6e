#!/usr/bin/env bash
# Builds the tool and its Debian package (as root; installs what is missing
# first):
#   bash scripts/build-deb.sh OUT_DIR
# writes OUT_DIR/kpxrepair_<version>_<arch>.deb, to install with
#   apt install ./OUT_DIR/kpxrepair_<version>_<arch>.deb
# BUILD_DIR (default build) is the build folder it uses and reuses.
set -euo pipefail

if (($# != 1)); then
  echo "usage: bash scripts/build-deb.sh OUT_DIR" >&2
  exit 2
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p -- "$1"
out="$(realpath -- "$1")"
build="${BUILD_DIR:-$root/build}"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja
cmake --build "$build" -j"${KPX_JOBS:-2}"
bash packaging/make-deb.sh "$build" "$out"
