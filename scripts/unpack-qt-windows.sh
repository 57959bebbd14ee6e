#!/usr/bin/env bash
# Puts a prebuilt Qt for Windows (an archive of what build-qt-windows.sh
# installed, one folder qt-6.4.2-mingw/) in place as the cache, after checking
# it against the checksum in ARCHIVE.sha256. It unpacks beside the cache and
# renames, so a run that stops half-way leaves no half cache behind.
#   bash scripts/unpack-qt-windows.sh ARCHIVE PREFIX
# Exits 1 (and unpacks nothing) when the checksum is missing or does not match.
set -euo pipefail

archive="$1"
prefix="$2"
sums="$archive.sha256"

if [[ ! -f "$sums" ]]; then
  echo "unpack-qt-windows: no checksum $sums beside $archive; nothing unpacked" >&2
  exit 1
fi
expected="$(awk 'NR == 1 {print $1}' "$sums")"
actual="$(sha256sum "$archive" | awk '{print $1}')"
if [[ "$expected" != "$actual" ]]; then
  echo "unpack-qt-windows: checksum mismatch for $archive:" >&2
  echo "  $sums says $expected, the file has $actual; nothing unpacked" >&2
  exit 1
fi

parent="$(dirname "$prefix")"
mkdir -p "$parent"
tmp="$(mktemp -d "$parent/.qt-unpack.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
tar -xzf "$archive" -C "$tmp"
if [[ ! -d "$tmp/qt-6.4.2-mingw/bin" ]]; then
  echo "unpack-qt-windows: $archive does not hold a folder qt-6.4.2-mingw/bin; nothing unpacked" >&2
  exit 1
fi
touch "$tmp/qt-6.4.2-mingw/.complete"
# A cache left without its marker (a build that stopped) is replaced; one
# that another run completed meanwhile is kept.
if [[ -f "$prefix/.complete" ]]; then
  echo "unpack-qt-windows: Qt for Windows already in $prefix"
  exit 0
fi
rm -rf "$prefix"
if ! mv -T "$tmp/qt-6.4.2-mingw" "$prefix" && [[ ! -f "$prefix/.complete" ]]; then
  echo "unpack-qt-windows: could not put Qt for Windows in $prefix" >&2
  exit 1
fi
echo "unpack-qt-windows: Qt for Windows from $archive in $prefix"
