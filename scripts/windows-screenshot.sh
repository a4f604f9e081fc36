#!/usr/bin/env bash
# Starts the packed Windows program under Wine on a virtual X display with a
# small computer list and takes a screenshot of the screen as a PNG, to see
# that the window comes up and shows its list.
# usage: scripts/windows-screenshot.sh [output.png] [seconds to wait]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(readlink -f "${1:-build-win/pigeonpost-win-screenshot.png}")
wait_s=${2:-25}
pack=$PWD/build-win/pigeonpost-win
[ -x "$pack/pigeonpost.exe" ] || { echo "no $pack: run scripts/build-windows.sh first" >&2; exit 1; }
work=$(mktemp -d)
cp -r "$pack" "$work/app"
cat > "$work/app/default.json" <<'JSON'
{"type": "computerList", "schemaVersion": "1.0", "items": [
  {"type": "group", "name": "Office", "description": "First floor", "imageName": "", "checked": true,
   "expanded": true, "items": [
     {"type": "computer", "name": "127.0.0.1", "description": "This machine", "imageName": "", "checked": true},
     {"type": "computer", "name": "PC-RECEPTION", "description": "Front desk", "imageName": "", "checked": false}]},
  {"type": "computer", "name": "SERVER01", "description": "File server", "imageName": "", "checked": false}]}
JSON
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
sleep 2
DISPLAY=$display QT_QPA_PLATFORM=windows scripts/wine-run.sh "$work/app/pigeonpost.exe" -portable >/dev/null 2>&1 &
app=$!
sleep "$wait_s"
kill -0 "$app" 2>/dev/null || { echo "the program ended before the screenshot" >&2; exit 1; }
DISPLAY=$display xwd -root -silent > "$work/screen.xwd"
python3 scripts/xwd-to-png.py "$work/screen.xwd" "$out"
echo "$out"
