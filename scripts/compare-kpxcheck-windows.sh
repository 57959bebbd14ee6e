#!/usr/bin/env bash
# kpxcheck.exe under Wine against the Linux kpxcheck on every sample file and
# example: tables, info, every table's dump, check, inspect and a repair of a
# copy must give the same bytes (output, exit status and repaired file); and
# on a terminal, the same text for files and folders with non-ASCII names.
#   bash scripts/compare-kpxcheck-windows.sh LINUX_BUILD WINDOWS_BUILD [FILE...]
# The Windows build's wine-run.sh runs the program (see README "Windows").
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux="$1/cli/kpxcheck"
wine_run="$2/wine-run.sh"
windows="$2/cli/kpxcheck.exe"
shift 2
files=("$@")
if ((${#files[@]} == 0)); then
  shared="$root/../shared"
  [[ -d "$shared/jet-samples" ]] || shared=/work/shared
  files=("$root"/examples/*.kpx "$shared"/jet-samples/*.mdb "$shared"/jet-samples/*.accdb
         "$shared"/jet-index-samples/*.mdb)
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# Runs one kpxcheck command on both builds and compares.
same() {
  "$linux" "$@" > "$work/l.out" 2> "$work/l.err"
  local l=$?
  "$wine_run" "$windows" "$@" > "$work/w.out" 2> "$work/w.err"
  local w=$?
  if [[ $l != "$w" ]] || ! cmp -s "$work/l.out" "$work/w.out" || ! cmp -s "$work/l.err" "$work/w.err"; then
    echo "DIFFERENT: kpxcheck $* (exit $l / $w)"
    diff <(cat "$work/l.out" "$work/l.err") <(cat "$work/w.out" "$work/w.err") | head -n 5
    failures=$((failures + 1))
  fi
}

for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  same tables "$f"
  same info "$f"
  while IFS= read -r table; do
    [[ -n "$table" ]] && same dump "$f" "$table"
  done < <("$linux" tables "$f" 2>/dev/null)
  same check "$f"
  same inspect --json "$f"
  cp "$f" "$work/l.kpx" && cp "$f" "$work/w.kpx"
  "$linux" repair --json "$work/l.kpx" > "$work/lr.out" 2>&1
  "$wine_run" "$windows" repair --json "$work/w.kpx" > "$work/wr.out" 2>&1
  if ! cmp -s "$work/l.kpx" "$work/w.kpx" ||
     ! diff -q <(sed "s|$work/l.kpx||g" "$work/lr.out") <(sed "s|$work/w.kpx||g" "$work/wr.out") > /dev/null; then
    echo "DIFFERENT: kpxcheck repair $f"
    failures=$((failures + 1))
  fi
done
# On a terminal: what the user sees of names outside the ANSI code page,
# with the console's own escape sequences and carriage returns left out.
# (Wine passes what the program writes to the console on as UTF-8.)
on_terminal() {
  LC_ALL=C.UTF-8 script -qec "$(printf '%q ' "$@")" /dev/null < /dev/null |
    sed 's/\x1b\[?25[lh]//g; s/\r//g'
}
folder="$work/Grüße Ordner Ω"
mkdir -p "$folder"
cp "$root/examples/sample.kpx" "$folder/Ω-Taste.kpx"
for args in "inspect|$folder/Ω-Taste.kpx" "inspect|-j|1|$folder" "repair|--dry-run|$folder/Ω-Taste.kpx"; do
  IFS='|' read -r -a words <<< "$args"
  on_terminal "$linux" "${words[@]}" > "$work/lt.out"
  on_terminal "$wine_run" "$windows" "${words[@]}" | sed 's|Ordner Ω\\|Ordner Ω/|g' > "$work/wt.out"
  if ! grep -q 'Ω-Taste.kpx' "$work/lt.out" || ! cmp -s "$work/lt.out" "$work/wt.out"; then
    echo "DIFFERENT on a terminal: kpxcheck ${words[*]}"
    diff "$work/lt.out" "$work/wt.out" | head -n 5
    failures=$((failures + 1))
  fi
done

if ((failures)); then
  echo "compare-kpxcheck-windows: $failures differences"
  exit 1
fi
echo "compare-kpxcheck-windows: the same on ${#files[@]} files"
