#!/usr/bin/env bash
# The installed Windows program in a real window: installs the installer
# silently into a fresh Wine prefix under Xvfb, starts the installed
# kpxrepair.exe in a folder with a copy of examples/sample.kpx, inspects it
# with the keyboard (file list, Inspect, Repair on the first page, OK, Skip on
# the others) through to "Inspection complete.", checks with the installed
# kpxcheck.exe that exactly the first page was repaired, checks the registry
# entries of the install (uninstall entry, Open with for .kpx, not the
# default for it) and that the Start-menu shortcut starts in the user's
# folder, then uninstalls and checks that they are gone and that no Qt
# settings were left; last installs with /ASSOCIATE over another program's
# default for .kpx and checks that the uninstaller gives it back.
#   bash scripts/windows-desktop-run.sh DIST_DIR [SHOT_DIR]
# DIST_DIR holds kpxrepair-<version>-win64-setup.exe (scripts/build-windows.sh);
# with SHOT_DIR, screenshots of the windows are written there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dist="$(cd "$1" && pwd)"
shots="${2:-}"
setup="$(ls "$dist"/kpxrepair-*-win64-setup.exe | head -n 1)"
wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine="$(command -v wine64 || command -v wine)"
work="$dist/desktop-run"
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

display=""
for n in $(seq 91 120); do
  if [[ ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.2; done

step() { echo "windows-desktop-run: $*"; }
fail() {
  echo "windows-desktop-run: FAILED: $*" >&2
  [[ -n "$shots" ]] && import -window root "$shots/windows-failure.png" 2>/dev/null
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/  window: /' >&2
  exit 1
}
# The id of the visible window whose title is exactly $1, waiting up to $2 s.
window() {
  local id
  for _ in $(seq $((${2:-60} * 2))); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1 || true)"
    if [[ -n "$id" ]]; then echo "$id"; return 0; fi
    sleep 0.5
  done
  return 1
}
gone() {
  for _ in $(seq 60); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  return 1
}
shot() { if [[ -n "$shots" ]]; then sleep 1; import -window "$1" "$shots/$2"; fi; }
keys() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; sleep 0.3; shift; xdotool key --delay 150 "$@"; }

step "wineboot"
"$wine" wineboot -i > "$work/wine.log" 2>&1
# One Wine session for the whole run: while a program of the prefix runs, a
# call does not start the session's services afresh (seconds each). The
# keeper reads its standard input, which ends with this script.
exec {keeper}> >(exec "$wine" cmd /c "set /p _=" > /dev/null 2>&1)
step "silent install of $(basename "$setup")"
"$wine" "$setup" /S >> "$work/wine.log" 2>&1
installed="$WINEPREFIX/drive_c/Program Files/KPX Repair Tool"
for f in kpxrepair.exe kpxcheck.exe kpxcheck-render.exe Readme.txt Uninstall.exe platforms/qwindows.dll; do
  [[ -f "$installed/$f" ]] || fail "the installer did not put $f in place"
done
ls "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/"*/*.lnk > /dev/null ||
  fail "no Start-menu shortcut"

# The registry entries of the install: the uninstall entry with its maker and
# size, and "Open with" for layout files.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kpxrepair'
app_key='HKLM\Software\Classes\Applications\kpxrepair.exe'
open_with_key='HKLM\Software\Classes\.kpx\OpenWithProgids'
progid_key='HKLM\Software\Classes\kpxrepair.kpx'
# The data of value $2 of key $1 (`/ve` for the default value), "" without it.
reg_value() {
  local args=(/v "$2")
  [[ "$2" == /ve ]] && args=(/ve)
  "$wine" reg query "$1" "${args[@]}" 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *[^ ].*  *REG_[A-Z_]*  *//p' | head -n 1
}
publisher="$(sed -n 's/^set(KPX_PUBLISHER "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")"
[[ "$(reg_value "$uninstall_key" Publisher)" == "$publisher" ]] ||
  fail "the uninstall entry's Publisher is not \"$publisher\""
size="$(reg_value "$uninstall_key" EstimatedSize)"
size_kb=$((size))
installed_kb="$(du -s -k --apparent-size "$installed" | cut -f1)"
((size_kb <= installed_kb && size_kb * 10 >= installed_kb * 9)) ||
  fail "the uninstall entry's EstimatedSize $size is not the size of the installed files ($installed_kb KiB)"
open_command="\"C:\\Program Files\\KPX Repair Tool\\kpxrepair.exe\" \"%1\""
[[ "$(reg_value "$app_key\\shell\\open\\command" /ve)" == "$open_command" ]] ||
  fail "Applications\\kpxrepair.exe has no open command $open_command"
[[ "$(reg_value "$progid_key\\shell\\open\\command" /ve)" == "$open_command" ]] ||
  fail "kpxrepair.kpx has no open command $open_command"
"$wine" reg query "$open_with_key" /v kpxrepair.kpx > /dev/null 2>&1 ||
  fail ".kpx does not list kpxrepair.kpx under OpenWithProgids"
kpx_key='HKLM\Software\Classes\.kpx'
[[ "$(reg_value "$kpx_key" /ve)" != kpxrepair.kpx ]] ||
  fail "a silent install without /ASSOCIATE made itself the default for .kpx"
step "uninstall entry (Publisher, EstimatedSize $size_kb KiB) and Open with for .kpx registered, not the default"

# The program's shortcut starts in the user's own folder, which the shell
# expands at each start, not in the program's folder.
shortcut="$(ls "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/"*/"QT-6258"*.lnk | head -n 1)"
tr -d '\0' < "$shortcut" | grep -q '%USERPROFILE%' ||
  fail "the Start-menu shortcut does not start in %USERPROFILE%"
step "the Start-menu shortcut starts in %USERPROFILE%"

layouts="$WINEPREFIX/drive_c/layouts"
mkdir -p "$layouts"
cp "$root/examples/sample.kpx" "$layouts/sample.kpx"
before="$("$wine" "$installed/kpxcheck.exe" inspect 'C:\layouts\sample.kpx' || true)"

step "starting the installed kpxrepair.exe in C:\\layouts"
(cd "$layouts" && exec "$wine" "C:\\Program Files\\KPX Repair Tool\\kpxrepair.exe") >> "$work/wine.log" 2>&1 &
main="$(window "QT-6258 KPX Repair Tool" 120)" || fail "the main window did not open"
sleep 2
# Focus starts in the file name box; the file list is the third stop after
# it, and Home chooses its first file.
keys "$main" Tab Tab Tab Home
sleep 1
# Under Wine the key does not always reach the list: the file is also
# clicked, where the fixed-size window shows its first entry.
xdotool mousemove --window "$main" 368 57 click 1
sleep 1
shot "$main" windows-main-window.png
sleep 1
keys "$main" alt+i
if ! layout="$(window "Device: .*, Page: .*" 20)"; then
  xdotool mousemove --window "$main" 174 333 click 1  # the Inspect button
  layout="$(window "Device: .*, Page: .*" 60)" || fail "Inspect opened no layout view"
fi
shot "$layout" windows-layout-view.png
keys "$layout" alt+r
sleep 2
shot "$layout" windows-layout-view-repaired.png
keys "$layout" Return
# Skip every further faulty page until the closing message.
for _ in $(seq 20); do
  if done_box="$(window "QT-6258 KPX File Repair Tool" 2)"; then break; fi
  layout="$(window "Device: .*, Page: .*" 10)" || break
  keys "$layout" alt+s
  sleep 1
done
done_box="$(window "QT-6258 KPX File Repair Tool" 30)" || fail "no closing message"
shot "$done_box" windows-inspection-complete.png
keys "$done_box" Return
gone "QT-6258 KPX File Repair Tool" || fail "the closing message stayed open"
main="$(window "QT-6258 KPX Repair Tool" 10)" || fail "the main window is gone after the inspection"
keys "$main" alt+x
gone "QT-6258 KPX Repair Tool" || fail "Exit left the main window open"

after="$("$wine" "$installed/kpxcheck.exe" inspect 'C:\layouts\sample.kpx' || true)"
first_page="$(printf '%s\n' "$before" | sed -n 's/^  page \([^ ]*\) .*/\1/p' | head -n 1)"
[[ -n "$first_page" ]] || fail "sample.kpx has no faulty page"
printf '%s\n' "$after" | grep -q "^  page $first_page " && fail "page $first_page is still faulty"
expected="$(printf '%s\n' "$before" | awk -v p="  page $first_page " 'index($0, p) == 1 {skip = 3} skip > 0 {skip--; next} {print}')"
[[ "$after" == "$expected" ]] || fail "pages other than $first_page changed: $after"
step "page $first_page repaired, the others as they were; \"Inspection complete.\" shown"

step "silent uninstall"
"$wine" "$installed/Uninstall.exe" /S >> "$work/wine.log" 2>&1
for _ in $(seq 30); do [[ -e "$installed/kpxrepair.exe" ]] || break; sleep 1; done
[[ ! -e "$installed/kpxrepair.exe" ]] || fail "the uninstaller left kpxrepair.exe"
for key in "$uninstall_key" "$app_key" "$progid_key"; do
  "$wine" reg query "$key" > /dev/null 2>&1 && fail "the uninstaller left $key"
done
"$wine" reg query "$open_with_key" /v kpxrepair.kpx > /dev/null 2>&1 &&
  fail "the uninstaller left kpxrepair.kpx under OpenWithProgids"
# The program keeps no state between runs (Qt's file dialogs would keep
# their last folder here).
"$wine" reg query 'HKCU\Software\QtProject' > /dev/null 2>&1 && fail "HKCU\Software\QtProject was left behind"
step "uninstalled; nothing left in the registry"

# Chosen (the finish page's checkbox, /ASSOCIATE when silent), the program
# becomes the default for .kpx; the uninstaller gives the default back to
# the program that had it.
"$wine" reg add "$kpx_key" /ve /d other.kpx /f > /dev/null 2>&1
"$wine" "$setup" /S /ASSOCIATE >> "$work/wine.log" 2>&1
[[ "$(reg_value "$kpx_key" /ve)" == kpxrepair.kpx ]] || fail "/ASSOCIATE did not make the program the default for .kpx"
"$wine" "$installed/Uninstall.exe" /S >> "$work/wine.log" 2>&1
for _ in $(seq 30); do [[ "$(reg_value "$kpx_key" /ve)" == kpxrepair.kpx ]] || break; sleep 1; done
[[ "$(reg_value "$kpx_key" /ve)" == other.kpx ]] || fail "the uninstaller did not give .kpx back to other.kpx"
step "/ASSOCIATE made the program the default for .kpx; the uninstaller gave it back"
step "done"
