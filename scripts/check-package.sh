#!/usr/bin/env bash
# Installs the Debian package on this machine (root), uses the installed copy
# as a user would, and removes it again, showing that nothing is left behind.
# Usage: scripts/check-package.sh path/to/pigeonpost_*.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cleanup() {
  dpkg-query -W pigeonpost >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq pigeonpost >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$work/files"
echo "== install ($(wc -l <"$work/files") paths)"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null

# A user with an empty home and no display.
export HOME="$work/home" XDG_DATA_HOME= DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=
mkdir -p "$HOME"
[ "$(command -v pigeonpost)" = /usr/bin/pigeonpost ] || fail "pigeonpost is not /usr/bin/pigeonpost"
[ -x /usr/libexec/pigeonpost/pigeonpost-tsts ] || fail "the session helper is not in /usr/libexec/pigeonpost"

echo "== pigeonpost -?"
pigeonpost -? >"$work/usage" 2>&1 || fail "pigeonpost -? ended with $?"
grep -q "Usage: pigeonpost" "$work/usage" || fail "no usage text: $(cat "$work/usage")"

echo "== a command-line send to the scripted session service"
cat >"$work/scenario.json" <<'JSON'
{"servers": {"127.0.0.1": {"sessions": [{"id": 1, "station": "Console", "state": "Active", "accepts": true}]}}}
JSON
status=0
PIGEONPOST_SESSION_SCENARIO="$work/scenario.json" PIGEONPOST_SESSION_RECORD="$work/record.jsonl" \
  pigeonpost -to:127.0.0.1 -title:Package "-message:From the installed copy" >"$work/send.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the send ended with $status: $(cat "$work/send.out")"
grep -q '"op": *"send"' "$work/record.jsonl" 2>/dev/null || fail "the stand-in got no message"
data="$HOME/.local/share/Tarnwick/Pigeonpost"
[ -f "$data/options.ini" ] || fail "no options.ini in the user's data folder $data"

echo "== the window starts (offscreen) and stays up"
QT_QPA_PLATFORM=offscreen pigeonpost >"$work/window.out" 2>&1 &
window=$!
sleep 5
if kill -0 "$window" 2>/dev/null; then
  kill "$window"
  wait "$window" 2>/dev/null || true
else
  wait "$window" && status=0 || status=$?
  fail "the window ended with $status: $(cat "$work/window.out")"
fi

echo "== manual page, desktop entry, AppStream metadata"
man -w pigeonpost >/dev/null || fail "man -w pigeonpost finds no page"
desktop-file-validate /usr/share/applications/org.tarnwick.Pigeonpost.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/org.tarnwick.Pigeonpost.metainfo.xml ||
  fail "appstreamcli validate"

echo "== remove"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq pigeonpost >/dev/null
# Everything the package brought is gone, apart from folders the system
# itself owns (/usr, /usr/share/applications, ...).
while read -r path; do
  [ -e "$path" ] || continue
  [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
  fail "left behind: $path"
done <"$work/files"
for dir in /usr/share/pigeonpost /usr/libexec/pigeonpost /usr/share/doc/pigeonpost; do
  [ ! -e "$dir" ] || fail "left behind: $dir"
done

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failure(s)"
  exit 1
fi
echo "package check: passed"
