#!/usr/bin/env bash
# scripts/unpack-qt-windows.sh on small stand-in archives: the right checksum
# puts the folder in place with its marker; a wrong or missing one, or an
# archive of another shape, exits 1 and leaves nothing; a complete cache is
# kept as it is.
#   bash unpack-qt-windows-test.sh path/to/unpack-qt-windows.sh
set -uo pipefail
unpack="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# An archive like the shared one: one folder qt-6.4.2-mingw/ with bin/ in it.
mkdir -p "$work/src/qt-6.4.2-mingw/bin" "$work/other/stuff"
echo qmake > "$work/src/qt-6.4.2-mingw/bin/qmake"
tar -czf "$work/qt.tar.gz" -C "$work/src" qt-6.4.2-mingw
tar -czf "$work/other.tar.gz" -C "$work/other" stuff
for a in qt other; do
  (cd "$work" && sha256sum "$a.tar.gz" > "$a.tar.gz.sha256")
done

cache="$work/cache/kpxrepair/qt-6.4.2-mingw"
bash "$unpack" "$work/qt.tar.gz" "$cache" > "$work/out" 2>&1 || fail "a good archive: exit $?"
[[ -f "$cache/.complete" && -f "$cache/bin/qmake" ]] || fail "a good archive was not put in place"
[[ -z "$(find "$work/cache/kpxrepair" -maxdepth 1 -name '.qt-unpack.*')" ]] ||
  fail "the unpack folder was left behind"

# Complete already: kept as it is.
echo mine > "$cache/bin/mine"
bash "$unpack" "$work/qt.tar.gz" "$cache" > "$work/out" 2>&1 || fail "a complete cache: exit $?"
[[ -f "$cache/bin/mine" ]] || fail "a complete cache was replaced"

# A cache without its marker (a build that stopped) is replaced.
rm "$cache/.complete"
bash "$unpack" "$work/qt.tar.gz" "$cache" > "$work/out" 2>&1 || fail "an incomplete cache: exit $?"
[[ -f "$cache/.complete" && ! -e "$cache/bin/mine" ]] || fail "an incomplete cache was kept"

# Refused: nothing unpacked, exit 1, and the message says why.
check_refused() {  # what, archive, expected text
  local target="$work/refused/qt-6.4.2-mingw" status=0
  bash "$unpack" "$2" "$target" > "$work/out" 2>&1 || status=$?
  [[ $status -eq 1 ]] || fail "$1: exit $status, not 1"
  [[ ! -e "$target" ]] || fail "$1: something was unpacked"
  grep -q "$3" "$work/out" || fail "$1: the message does not say \"$3\": $(cat "$work/out")"
}
cp "$work/qt.tar.gz" "$work/bad.tar.gz"
echo "0000000000000000000000000000000000000000000000000000000000000000  bad.tar.gz" \
  > "$work/bad.tar.gz.sha256"
check_refused "a wrong checksum" "$work/bad.tar.gz" "checksum mismatch"
cp "$work/qt.tar.gz" "$work/nosum.tar.gz"
check_refused "no checksum" "$work/nosum.tar.gz" "no checksum"
check_refused "another shape" "$work/other.tar.gz" "does not hold a folder qt-6.4.2-mingw"

((failures == 0)) && echo "unpack-qt-windows: all cases as expected"
exit $((failures > 0))
