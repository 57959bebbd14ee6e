#!/usr/bin/env bash
# Packs the built tree into a .deb in a scratch folder and checks what a
# Debian user gets: the files in their places, stripped programs, and a
# desktop entry, file type, AppStream description and copyright file that
# the validators accept and that agree with each other.
#   bash tests/packaging/deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
export LC_ALL=C.UTF-8

build="$1"
source_dir="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/deb_test.XXXXXX")"
trap 'rm -rf -- "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb="$(bash "$source_dir/packaging/make-deb.sh" "$build" "$scratch")"
listing="$(dpkg-deb -c "$deb" | awk '{print $6}')"
app_id=org.example.kpxrepair
for path in \
  usr/bin/kpxrepair usr/bin/kpxcheck usr/bin/kpxcheck-render usr/bin/kpx-mklayout \
  usr/share/man/man1/kpxcheck.1.gz usr/share/man/man1/kpx-mklayout.1.gz \
  usr/share/man/man1/kpxrepair.1.gz usr/share/man/man1/kpxcheck-render.1.gz \
  usr/share/mime/packages/kpxrepair.xml \
  usr/share/metainfo/$app_id.metainfo.xml \
  usr/share/applications/$app_id.desktop \
  usr/share/icons/hicolor/scalable/apps/kpxrepair.svg \
  usr/share/kpxrepair/translations/kpxrepair_de.qm \
  usr/share/doc/kpxrepair/copyright usr/share/doc/kpxrepair/Readme.txt; do
  grep -qxF "./$path" <<<"$listing" || fail "the package lacks /$path"
done
# Every program comes with its manual page.
while read -r program; do
  grep -qxF "./usr/share/man/man1/$program.1.gz" <<<"$listing" || fail "$program has no manual page"
done < <(sed -n 's|^\./usr/bin/\(.\+\)$|\1|p' <<<"$listing")
echo "Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for program in "$root"/usr/bin/*; do
  sections="$(readelf -SW "$program")"
  if grep -qE '\.symtab|\.debug_' <<<"$sections"; then
    fail "$(basename "$program") is not stripped"
  fi
done
# The stripped programs still run, kpxcheck finding its drawing helper
# beside it.
"$root/usr/bin/kpxcheck" inspect "$source_dir/examples/clean.kpx" >/dev/null ||
  fail "the packaged kpxcheck does not inspect a clean file"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/kpxcheck" render "$source_dir/examples/sample.kpx" \
  'KP01Front^Desk1' -o "$scratch/page.png" >/dev/null &&
  [[ "$(head -c 4 "$scratch/page.png" | od -An -tx1 | tr -d ' ')" == 89504e47 ]] ||
  fail "the packaged kpxcheck does not draw a page"
"$root/usr/bin/kpx-mklayout" --synthetic --pages 2 --buttons-per-page 3 --fault-rate 0.5 \
  --seed 1 "$scratch/made.kpx" || fail "the packaged kpx-mklayout does not write a file"
for page in "$root"/usr/share/man/man1/*.gz; do
  gzip -t "$page" || fail "$(basename "$page") is no gzip file"
done

desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
mime_xml="$root/usr/share/mime/packages/kpxrepair.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
# The installed tree: the metainfo and the desktop entry it launches.
appstreamcli validate-tree --no-net --strict "$root" >"$scratch/appstream.log" 2>&1 ||
  fail "appstreamcli rejects the installed tree: $(cat "$scratch/appstream.log")"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
grep -qxF 'Exec=kpxrepair %f' "$desktop" || fail "the desktop entry does not pass a file"

# The file type, as the system's MIME database would take it up.
mime_type="$(sed -n 's/^MimeType=\([^;]*\);$/\1/p' "$desktop")"
[[ -n "$mime_type" ]] || fail "the desktop entry names no file type"
grep -qF "<mediatype>$mime_type</mediatype>" "$metainfo" ||
  fail "the metainfo does not provide $mime_type"
mkdir -p "$scratch/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime_xml" "$scratch/mime/packages/"
XDG_DATA_DIRS="$scratch" PKGSYSTEM_ENABLE_FSYNC=0 update-mime-database "$scratch/mime" >"$scratch/mime.log" 2>&1 ||
  fail "update-mime-database rejects the file type: $(cat "$scratch/mime.log")"
[[ ! -s "$scratch/mime.log" ]] || fail "update-mime-database warns: $(cat "$scratch/mime.log")"
# No ":cs" flag: *.KPX matches as well.
grep -qxF "50:$mime_type:*.kpx" "$scratch/mime/globs2" ||
  fail "*.kpx (any case) is not $mime_type: $(grep -F kpx "$scratch/mime/globs2" || true)"
parent="$(awk -v t="$mime_type" '$1 == t {print $2}' "$scratch/mime/subclasses")"
grep -qF "<mime-type type=\"$parent\">" /usr/share/mime/packages/freedesktop.org.xml ||
  fail "$mime_type is a sub-class of '$parent', which is no known type"

/usr/bin/python3 - "$root/usr/share/doc/kpxrepair/copyright" <<'PY' || fail "the copyright file is not machine-readable"
import sys
from debian.copyright import Copyright
with open(sys.argv[1], encoding="utf-8") as f:
    Copyright(f, strict=True)
PY

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the package holds what it should"
