#!/usr/bin/env bash
# kpxcheck.exe under Wine against the Linux kpxcheck on every sample file and
# example: tables, info, every table's dump, check, inspect and a repair of a
# copy must give the same bytes (output, exit status and repaired file); and
# on a terminal, the same text for files and folders with non-ASCII names.
#   bash scripts/compare-kpxcheck-windows.sh LINUX_BUILD WINDOWS_BUILD [FILE...]
# The Windows build's wine-run.sh runs the program (see README "Windows").
# Files are compared KPX_JOBS at a time (default: the number of cores).
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux="$1/cli/kpxcheck"
wine_run="$2/wine-run.sh"
windows="$2/cli/kpxcheck.exe"
shift 2
jobs="${KPX_JOBS:-$(nproc)}"
files=("$@")
if ((${#files[@]} == 0)); then
  shared="${KPX_SHARED_DIR:-$root/../shared}"
  [[ -d "$shared/jet-samples" ]] || shared=/work/shared
  files=("$root"/examples/*.kpx "$shared"/jet-samples/*.mdb "$shared"/jet-samples/*.accdb
         "$shared"/jet-index-samples/*.mdb)
fi
work="$(mktemp -d)"
# One Wine session for every call: while a program of the prefix runs, a
# call does not start the session's services afresh (seconds each). The
# keeper reads its standard input, which ends with this script.
exec {keeper}> >(exec "$wine_run" cmd /c "set /p _=" > /dev/null 2>&1)
trap 'exec {keeper}>&-; rm -rf "$work"' EXIT

# Runs one kpxcheck command on both builds in folder $dir and compares.
same() {
  "$linux" "$@" > "$dir/l.out" 2> "$dir/l.err"
  local l=$?
  "$wine_run" "$windows" "$@" > "$dir/w.out" 2> "$dir/w.err"
  local w=$?
  if [[ $l != "$w" ]] || ! cmp -s "$dir/l.out" "$dir/w.out" || ! cmp -s "$dir/l.err" "$dir/w.err"; then
    echo "DIFFERENT: kpxcheck $* (exit $l / $w)"
    diff <(cat "$dir/l.out" "$dir/l.err") <(cat "$dir/w.out" "$dir/w.err") | head -n 5
  fi
}

# Every command on file $1, in a folder of its own $2.
compare_file() {
  local f="$1" dir="$2"
  mkdir -p "$dir"
  same tables "$f"
  same info "$f"
  while IFS= read -r table; do
    [[ -n "$table" ]] && same dump "$f" "$table"
  done < <("$linux" tables "$f" 2>/dev/null)
  same check "$f"
  same inspect --json "$f"
  cp "$f" "$dir/l.kpx" && cp "$f" "$dir/w.kpx"
  "$linux" repair --json "$dir/l.kpx" > "$dir/lr.out" 2>&1
  "$wine_run" "$windows" repair --json "$dir/w.kpx" > "$dir/wr.out" 2>&1
  if ! cmp -s "$dir/l.kpx" "$dir/w.kpx" ||
     ! diff -q <(sed "s|$dir/l.kpx||g" "$dir/lr.out") <(sed "s|$dir/w.kpx||g" "$dir/wr.out") > /dev/null; then
    echo "DIFFERENT: kpxcheck repair $f"
  fi
}

# On a terminal: what the user sees of names outside the ANSI code page,
# with the console's own escape sequences and carriage returns left out.
# (Wine passes what the program writes to the console on as UTF-8.)
on_terminal() {
  LC_ALL=C.UTF-8 script -qec "$(printf '%q ' "$@")" /dev/null < /dev/null |
    sed 's/\x1b\[?25[lh]//g; s/\r//g'
}
# Paths relative to $1, so that lines stay within the 80 columns of Wine's
# console, which wraps longer ones.
compare_terminal() {
  local dir="$1"
  local folder="Grüße Ordner Ω"
  mkdir -p "$dir/$folder"
  cp "$root/examples/sample.kpx" "$dir/$folder/Ω-Taste.kpx"
  cd "$dir" || return
  local args words
  for args in "inspect|$folder/Ω-Taste.kpx" "inspect|-j|1|$folder" "repair|--dry-run|$folder/Ω-Taste.kpx"; do
    IFS='|' read -r -a words <<< "$args"
    on_terminal "$linux" "${words[@]}" > lt.out
    on_terminal "$wine_run" "$windows" "${words[@]}" | sed 's|Ordner Ω\\|Ordner Ω/|g' > wt.out
    if ! grep -q 'Ω-Taste.kpx' lt.out || ! cmp -s lt.out wt.out; then
      echo "DIFFERENT on a terminal: kpxcheck ${words[*]}"
      diff lt.out wt.out | head -n 5
    fi
  done
}

# Waited for by their ids: a plain wait would wait for the keeper too.
compare_terminal "$work/terminal" > "$work/terminal.report" &
pids=($!)
n=0
for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  while (($(jobs -rp | wc -l) >= jobs)); do
    # Only the comparisons not yet reaped: wait -n refuses an id it reaped.
    live=()
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && live+=("$p"); done
    pids=("${live[@]}")
    ((${#pids[@]})) || break
    wait -n "${pids[@]}"
  done
  n=$((n + 1))
  compare_file "$f" "$work/$n" > "$work/$n.report" &
  pids+=($!)
done
wait "${pids[@]}" 2>/dev/null
cat "$work"/*.report
failures="$(cat "$work"/*.report | grep -c '^DIFFERENT')"
if ((failures)); then
  echo "compare-kpxcheck-windows: $failures differences"
  exit 1
fi
echo "compare-kpxcheck-windows: the same on $n files and on a terminal"
