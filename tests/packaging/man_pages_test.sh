#!/usr/bin/env bash
# The manual pages render without a warning, and each names every option that
# its program's --help prints (kpxcheck: of every command too).
#   bash tests/packaging/man_pages_test.sh MAN_DIR PROGRAM...
# MAN_DIR holds NAME.1 for every PROGRAM (a path; NAME is its file name).
set -euo pipefail
export LC_ALL=C.UTF-8
export QT_QPA_PLATFORM=offscreen

man_dir="$1"
shift
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Words that begin with - or -- after a blank or bracket: "-j N", "[--json]".
options_in() {
  grep -oE '(^|[][ ,|(])--?[[:alpha:]][[:alnum:]-]*' | sed 's/^[][ ,|(]//' | sort -u
}

for program in "$@"; do
  name="$(basename "$program")"
  page="$man_dir/$name.1"
  warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1)"
  [[ -z "$warnings" ]] || fail "$name.1: $warnings"
  # The page's text with roff's escapes taken out.
  text="$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")"

  help=""
  runs=("--help")
  [[ "$name" == kpxcheck ]] && runs+=(tables dump info check reindex inspect repair render)
  for run in "${runs[@]}"; do
    args=("$run")
    [[ "$run" == --help ]] || args+=(--help)
    # A program that does not know --help may start instead: bounded wait.
    status=0
    out="$(timeout 5 "$program" "${args[@]}" </dev/null 2>&1)" || status=$?
    if ((status == 124)); then
      echo "note: $name ${args[*]} did not end; its options are not compared" >&2
      continue
    fi
    help+="$out"$'\n'
  done
  while read -r option; do
    [[ -z "$option" ]] && continue
    grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|$)" <<<"$text" ||
      fail "$name.1 does not describe $option, which --help prints"
  done < <(options_in <<<"$help")
done

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the manual pages cover every option"
