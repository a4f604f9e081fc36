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
python3 - "$work/screen.xwd" "$out" <<'PY'
# XWD (ZPixmap, 24/32 bits per pixel) to PNG with the standard library.
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', data[:100])
header_size, width, height = h[0], h[4], h[5]
byte_order, bpp, bytes_per_line, ncolors = h[7], h[11], h[12], h[19]
pixels = data[header_size + ncolors * 12:]
rows = []
for y in range(height):
    line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
    row = bytearray(b'\0')
    for x in range(width):
        p = line[x * bpp // 8:(x + 1) * bpp // 8]
        v = int.from_bytes(p, 'little' if byte_order == 0 else 'big')
        row += bytes(((v >> 16) & 255, (v >> 8) & 255, v & 255))
    rows.append(bytes(row))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
       + chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b''))
open(sys.argv[2], 'wb').write(png)
PY
echo "$out"
