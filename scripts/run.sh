#!/usr/bin/env bash
# Builds the tool and starts the desktop program on a fresh copy of the bundled
# sample layout files, or in the folder given (a folder, or a file in it):
#   bash scripts/run.sh [FOLDER|FILE]
# The copy goes to a new scratch folder (mktemp -d), named on standard error,
# so a repair never changes the samples in examples/.
# Without a display it starts under Xvfb when asked (KPX_XVFB=1); otherwise
# it shows the same inspection with kpxcheck in the terminal.
set -euo pipefail

# What was given, taken from the caller's folder.
target=""
if (($#)); then
  if [[ ! -e "$1" ]]; then
    echo "run: no such file or folder: $1" >&2
    exit 2
  fi
  target="$(realpath -- "$1")"
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
# kpxcheck-render draws the pages of `kpxcheck repair --report`.
cmake --build build -j"${KPX_JOBS:-$(nproc)}" --target kpxrepair kpxcheck kpxcheck-render

if [[ -z "$target" ]]; then
  target="$(mktemp -d "${TMPDIR:-/tmp}/kpxrepair-samples.XXXXXX")"
  find examples -maxdepth 1 -type f -iname '*.kpx' -exec cp -- {} "$target/" \;
  echo "run: the sample layout files are copied to $target; the program starts there" >&2
fi
where="$target"
[[ -d "$where" ]] || where="$(dirname -- "$where")"

# The program starts in the folder (and on the file) it is given; older builds
# ignore the argument and start in the current folder, so that is set too.
cd "$where"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$root/build/app/kpxrepair" "$target"
elif [[ "${KPX_XVFB:-0}" == 1 ]]; then
  # Nobody sees an Xvfb display: say which it is, for a screenshot tool or a
  # VNC server pointed at it.
  exec xvfb-run -a bash -c 'echo "run: started on the virtual display $DISPLAY (Xvfb), which no screen shows" >&2; exec "$0" "$1"' \
    "$root/build/app/kpxrepair" "$target"
fi
shopt -s nullglob nocaseglob
if [[ -f "$target" ]]; then
  echo "run: no display; the inspection of $target:" >&2
  files=("$(basename -- "$target")")
else
  echo "run: no display; the inspection of the layout files in $where:" >&2
  files=(*.kpx)
fi
if ((${#files[@]} == 0)); then
  echo "run: no *.kpx files in $where" >&2
  exit 0
fi
status=0
"$root/build/cli/kpxcheck" inspect "${files[@]}" || status=$?
# Findings (status 1) are what the samples are for.
((status <= 1))
