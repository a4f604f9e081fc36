#!/usr/bin/env bash
# Photographs the main window at 800x600 and at its first size, in English
# and German, light and dark, with a log filter on, on a virtual X display
# with a window manager (Xvfb, openbox; import from imagemagick).
# usage: scripts/layout-screenshots.sh [build dir] [output dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-test}")
out=$(realpath -m "${2:-$build/screenshots/layout}")
for tool in Xvfb openbox import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb openbox imagemagick)" >&2; exit 1; }
done
mkdir -p "$out"
display=:$((80 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=""
cleanup() {
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
sleep 2
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb PP_SCREENSHOT_DIR=$out \
  "$build/tests/app/test_mainwindow" --gtest_filter=PigeonpostFormLayoutTest.Screenshots
ls "$out"
