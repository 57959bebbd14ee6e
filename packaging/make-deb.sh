#!/usr/bin/env bash
# Packs an already-built tree into a .deb (cpack, stripped binaries), leaving
# only the package in OUT_DIR, and prints its path:
#   bash packaging/make-deb.sh BUILD_DIR OUT_DIR
set -euo pipefail

build="$(realpath -- "$1")"
mkdir -p -- "$2"
out="$(realpath -- "$2")"
work="$(mktemp -d "${TMPDIR:-/tmp}/kpxrepair-cpack.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
debs=("$work"/*.deb)
mv -f -- "${debs[0]}" "$out/"
echo "$out/$(basename -- "${debs[0]}")"
