#!/usr/bin/env bash
# Builds the seed corpus for fuzz_open from the sample files into OUT_DIR.
# Small samples go in whole; every sample also goes in cut down to its first
# pages. With KPX_MKLAYOUT (path of kpx-mklayout) it adds small complete
# layout files, which keep executions fast. Nothing is written to the samples.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: [KPX_MKLAYOUT=PATH] make-corpus.sh SAMPLES_DIR OUT_DIR" >&2
  exit 2
fi
samples="$1"
out="$2"
mkdir -p "$out"

whole_limit=$((300 * 1024))
for f in "$samples"/*.mdb "$samples"/*.accdb; do
  [[ -f "$f" ]] || continue
  base="$(basename "$f")"
  size=$(stat -c %s "$f")
  cuts=(8192 32768)  # Jet 3 pages are 2 KiB, Jet 4 pages 4 KiB
  if [[ "$base" == *.accdb ]]; then
    :  # only its first pages matter: the engine refuses it there
  elif [[ $size -le $whole_limit ]]; then
    head -c "$size" "$f" >"$out/$base"
  else
    cuts+=($((256 * 1024)))
  fi
  for cut in "${cuts[@]}"; do
    if [[ $size -gt $cut ]]; then
      head -c "$cut" "$f" >"$out/$base.head$cut"
    fi
  done
done

if [[ -n "${KPX_MKLAYOUT:-}" ]]; then
  for format in jet3 jet4; do
    for pages in 1 3; do
      for faults in 0 0.3; do
        "$KPX_MKLAYOUT" --synthetic --pages "$pages" --buttons-per-page 4 \
          --fault-rate "$faults" --seed "$pages" --format "$format" \
          "$out/layout-$format-$pages-$faults.kpx" >/dev/null
      done
    done
  done
  # keydata indexed (one leaf, and a node over several leaves), so that the
  # repair in the target moves index entries.
  for format in jet3 jet4; do
    for buttons in 12 400; do
      json="$out/indexed.json"
      {
        echo "{\"format\": \"$format\", \"password\": \"2913\", \"tables\": [{\"name\": \"BUTTONTB\","
        echo " \"columns\": [{\"name\": \"pagename\", \"type\": \"Text\", \"size\": 50},"
        echo "  {\"name\": \"buttonname\", \"type\": \"Text\", \"size\": 50}, {\"name\": \"keydata\", \"type\": \"Long\"},"
        echo "  {\"name\": \"X1\", \"type\": \"Integer\"}, {\"name\": \"Y1\", \"type\": \"Integer\"},"
        echo "  {\"name\": \"X2\", \"type\": \"Integer\"}, {\"name\": \"Y2\", \"type\": \"Integer\"}],"
        echo " \"indexes\": [{\"name\": \"keydata\", \"columns\": [\"keydata\"]}, {\"name\": \"key_x\", \"columns\": [\"keydata\", \"X1\"], \"ascending\": [false, true]}],"
        echo " \"rows\": ["
        for ((i = 0; i < buttons; i++)); do
          sep=","; [[ $i -eq $((buttons - 1)) ]] && sep=""
          echo "  [\"KP01Front^Desk$((i / 10))\", \"B$i.BTN\", $(((i * 37) % 60)), $((i % 16 * 10)), 0, $((i % 16 * 10 + 9)), 9]$sep"
        done
        echo "]}]}"
      } >"$json"
      "$KPX_MKLAYOUT" "$json" "$out/indexed-$format-$buttons.kpx" >/dev/null
      rm -f "$json"
    done
  done
  # A (pagename, keydata) index beside the one on keydata: text keys in the
  # tree the repair walks (a leaf, and a node over several leaves).
  for format in jet3 jet4; do
    for pages in 2 40; do
      "$KPX_MKLAYOUT" --synthetic --pages "$pages" --buttons-per-page 4 --fault-rate 0.3 \
        --seed 7 --format "$format" --index-keydata --index-page-keydata \
        "$out/page-key-$format-$pages.kpx" >/dev/null
    done
  done
fi
