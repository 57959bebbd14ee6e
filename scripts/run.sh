#!/usr/bin/env bash
# Builds the tool and starts the desktop program in the folder of the bundled
# sample layout files, or in the folder given (a folder, or a file in it):
#   bash scripts/run.sh [FOLDER|FILE]
# Without a display it starts under Xvfb when asked (KPX_XVFB=1); otherwise
# it shows the same inspection with kpxcheck in the terminal.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j"${KPX_JOBS:-$(nproc)}" --target kpxrepair kpxcheck

where="${1:-$root/examples}"
[[ -d "$where" ]] || where="$(dirname "$where")"

# The program has no command line: its lists start in the current folder.
cd "$where"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$root/build/app/kpxrepair"
elif [[ "${KPX_XVFB:-0}" == 1 ]]; then
  exec xvfb-run -a "$root/build/app/kpxrepair"
fi
echo "run: no display; the inspection of the layout files in $where:" >&2
shopt -s nullglob nocaseglob
files=(*.kpx)
if ((${#files[@]} == 0)); then
  echo "run: no *.kpx files in $where" >&2
  exit 0
fi
status=0
"$root/build/cli/kpxcheck" inspect "${files[@]}" || status=$?
# Findings (status 1) are what the samples are for.
((status <= 1))
