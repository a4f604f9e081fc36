#!/usr/bin/env bash
# Installs, upgrades and removes the Windows installer under Wine in a prefix
# of its own, as an administrator would deploy it, and checks what each step
# leaves behind:
#   - msiexec /i ... /qn with the deployment properties installs the program,
#     its shortcut, the "Apps & features" entry and the deployment values;
#   - the installed program answers (a command-line send that Wine's session
#     stub makes fail: exit status 2) and takes over the installer's language;
#   - the package of the next version replaces it (one entry, new version,
#     deployment values kept);
#   - msiexec /x leaves the prefix as it was before the install (files under
#     drive_c and HKLM/HKCU as wine reg query lists them);
#   - a screenshot of the installed program started from its shortcut's target.
# The listings, the diffs and the screenshot are left in $out (see below).
#
# usage: scripts/check-msi.sh   (after scripts/build-windows.sh)
# PIGEONPOST_WIN_BUILD: the Windows build folder (default build-win).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${PIGEONPOST_WIN_BUILD:-$root/build-win}
folder=${PIGEONPOST_MSI_FOLDER:-$build/pigeonpost-win}
out=$build/msi-check
for tool in wine wixl msibuild msiinfo osslsigncode Xvfb xwd; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup-debian.sh" >&2; exit 1; }
done

version=$(sed -n 's/^project(Pigeonpost VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r major minor patch tweak <<<"$version"
next="$major.$minor.$((patch + 1)).${tweak:-0}"
rm -rf "$out"
mkdir -p "$out"
made=$(python3 scripts/build-msi.py --folder "$folder" --out "$out")
msi=$(grep '\.msi$' <<<"$made")
zip=$(grep '\.zip$' <<<"$made")
next_msi=$(python3 scripts/build-msi.py --folder "$folder" --out "$out/next" --version "$next" --no-zip)
echo "-- built $msi, $zip and $next_msi"

fail() { echo "check-msi: $*" >&2; exit 1; }
signer=$build/test-signing/cert.pem
[ -n "${PIGEONPOST_SIGN_PFX:-}${PIGEONPOST_SIGN_CERT:-}" ] && signer="" || true
verify_signed() {
  osslsigncode verify ${signer:+-CAfile "$signer"} -in "$1" >/dev/null 2>&1 || fail "$1 is not signed"
}
verify_signed "$msi"
verify_signed "$next_msi"

# The portable zip: the program, signed and stripped, and a starter that keeps
# the data beside it.
python3 - "$zip" "$out/zip" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
for needed in ('Pigeonpost/pigeonpost.exe', 'Pigeonpost/Pigeonpost portable.cmd', 'Pigeonpost/Qt6Core.dll',
               'Pigeonpost/platforms/qwindows.dll', 'Pigeonpost/Default/options.ini'):
    if needed not in names:
        sys.exit('check-msi: %s lacks %s' % (sys.argv[1], needed))
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
PY
grep -q -- '-portable' "$out/zip/Pigeonpost/Pigeonpost portable.cmd" || fail "the portable starter does not pass -portable"
verify_signed "$out/zip/Pigeonpost/pigeonpost.exe"
if x86_64-w64-mingw32-objdump -h "$out/zip/Pigeonpost/pigeonpost.exe" | grep -q '\.debug_'; then
  fail "pigeonpost.exe in the zip is not stripped"
fi

# A prefix of our own, booted once and copied for each run.
# Without winemenubuilder: Wine would copy the shortcut to this machine's menus.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset QT_QPA_PLATFORM WINEPATH QT_PLUGIN_PATH
pristine=${PIGEONPOST_MSI_PREFIX_CACHE:-$HOME/.cache/pigeonpost-msi-prefix}
if [ ! -f "$pristine/system.reg" ]; then
  rm -rf "$pristine" "$pristine.new"
  mkdir -p "$(dirname "$pristine")"
  WINEPREFIX=$pristine.new wineboot -i >/dev/null 2>&1
  WINEPREFIX=$pristine.new wineserver -w
  mv "$pristine.new" "$pristine"
fi
export WINEPREFIX=$out/prefix
cp -a "$pristine" "$WINEPREFIX"
# One server for the whole check (each wine command would start its own).
wineserver -p
xvfb=""
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  WINEPREFIX=$out/prefix wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
wineboot >/dev/null 2>&1 || true

# What a step leaves: the files under drive_c (without the temporary folders
# and the package cache folder, which Wine makes on first use) and the
# registry of the machine and of the user, without Wine's display settings
# and the empty keys of Windows Installer's own records (on Windows they are
# always there; Wine makes them on first use).
listing() {
  (cd "$WINEPREFIX/drive_c" && find . \( -path './windows/temp' -o -path './users/*/Temp' \
    -o -path './users/*/AppData/Local/Temp' \) -prune -o -print | grep -v -x './windows/Installer' \
    | LC_ALL=C sort) > "$out/$1.files"
  { wine reg query 'HKLM\Software' /s; wine reg query 'HKCU\Software' /s; } 2>/dev/null | tr -d '\r' \
    | awk '/^HKEY_/ { key = $0; skip = index(key, "\\Software\\Wine\\Temporary System Parameters") > 0
                      records = key ~ /^HKEY_LOCAL_MACHINE\\Software\\(Classes|Microsoft\\Windows\\CurrentVersion)\\Installer/
                      if (!skip && !records) print; next }
           !skip && NF > 0 { if (records) print key; print }' > "$out/$1.registry" || true
}
difference() { # name1 name2 -> the added (+) and removed (-) lines
  { diff "$out/$1.files" "$out/$2.files"; diff "$out/$1.registry" "$out/$2.registry"; } | grep '^[<>]' \
    | sed 's/^</-/; s/^>/+/' || true
}
msiexec_quiet() { # logfile msiexec-arguments...
  local log=$1
  shift
  local status=0
  wine msiexec "$@" /qn /l*v "$(winepath -w "$log")" >/dev/null 2>&1 || status=$?
  return "$status"
}

listing before
# A value the package refuses stops it before anything changes.
if msiexec_quiet "$out/refused.log" /i "$(winepath -w "$msi")" SERVICEURL=http://plain.example.test/; then
  fail "an http SERVICEURL was accepted"
fi
listing refused
[ -z "$(difference before refused)" ] || { difference before refused; fail "a refused install changed the prefix"; }

msiexec_quiet "$out/install.log" /i "$(winepath -w "$msi")" LANGUAGE=de \
  SERVICEURL=https://updates.example.test/releases UPDATEMODE=Manual || fail "install failed (see $out/install.log)"
listing installed
difference before installed > "$out/install.diff"
echo "-- what the install added and changed ($out/install.diff):"
grep -c . "$out/install.diff" | sed 's/^/   lines: /'

pf="$WINEPREFIX/drive_c/Program Files/Pigeonpost"
data="$WINEPREFIX/drive_c/ProgramData/Tarnwick/Pigeonpost"
expect_line() { # file pattern what
  grep -q -E -- "$2" "$1" || fail "$3 (no \"$2\" in $1)"
}
for f in pigeonpost.exe Qt6Core.dll platforms/qwindows.dll Default/options.ini languages/German.lng; do
  [ -f "$pf/$f" ] || fail "not installed: Program Files/Pigeonpost/$f"
done
verify_signed "$pf/pigeonpost.exe"
shortcut=$(grep -i -E 'Start Menu/Programs/Pigeonpost\.lnk$' "$out/installed.files" | head -n1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
reg=$out/installed.registry
expect_line "$reg" 'DisplayName +REG_SZ +Pigeonpost$' "no Apps & features entry"
expect_line "$reg" "DisplayVersion +REG_SZ +$version\$" "the entry has not the version $version"
expect_line "$reg" 'Publisher +REG_SZ +Tarnwick$' "the entry has no publisher"
expect_line "$reg" 'ProductIcon +REG_SZ +.*pigeonpost\.ico$' "the entry has no icon"
expect_line "$reg" 'DefaultLang +REG_SZ +de$' "LANGUAGE was not written"
for options in "$data/options.ini" "$pf/Default/options.ini"; do
  expect_line "$options" '^ServiceURL=https://updates.example.test/releases' "SERVICEURL was not written"
  expect_line "$options" '^UpdateMode=3' "UPDATEMODE=Manual was not written as 3"
done

# The installed program answers, with nothing of the build on its path: a
# send that fails at Wine's session stub (exit status 2) ...
status=0
QT_QPA_PLATFORM=offscreen timeout 120 wine "$(winepath -w "$pf/pigeonpost.exe")" -to:127.0.0.1 -message:check \
  > "$out/send.out" 2>&1 || status=$?
[ "$status" = 2 ] || { cat "$out/send.out" >&2; fail "the installed program's send ended with $status, not 2"; }
# ... and its first start took over the installer's language.
user_data=$(find "$WINEPREFIX/drive_c/users" -type d -path '*/AppData/Roaming/Tarnwick/Pigeonpost' | head -n1)
[ -n "$user_data" ] || fail "the installed program made no data folder"
expect_line "$user_data/options.ini" '^DefaultLang=German' "the first start did not take over LANGUAGE=de"
expect_line "$user_data/options.ini" '^ServiceURL=https://updates.example.test/releases' \
  "the first start did not take over SERVICEURL"

# A screenshot of the program the shortcut starts, on a virtual display.
target=$(python3 - "$WINEPREFIX/drive_c/${shortcut#./}" <<'PY'
import re, sys
# The shortcut's target path as the link stores it (ANSI or UTF-16).
data = open(sys.argv[1], 'rb').read()
found = re.findall(rb'[A-Za-z]:\\[ -~]*?\.exe', data) or \
    [m.decode('utf-16-le').encode() for m in re.findall(rb'(?:[A-Za-z]\0:\0\\\0(?:[ -~]\0)*?\.\0e\0x\0e\0)', data)]
print(found[0].decode() if found else '')
PY
)
[ -n "$target" ] || fail "the shortcut names no program"
echo "-- the shortcut starts $target"
display=:$((100 + RANDOM % 50))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 2
DISPLAY=$display wine "$target" >/dev/null 2>&1 &
app=$!
sleep "${PIGEONPOST_SCREENSHOT_WAIT:-25}"
kill -0 "$app" 2>/dev/null || fail "the installed program ended before the screenshot"
DISPLAY=$display xwd -root -silent > "$out/screen.xwd"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
app=""
kill "$xvfb" 2>/dev/null || true
xvfb=""
python3 scripts/xwd-to-png.py "$out/screen.xwd" "$build/pigeonpost-msi-screenshot.png"
rm -f "$out/screen.xwd"
echo "-- screenshot: $build/pigeonpost-msi-screenshot.png"
# What the program made for its user is its own, not the installer's.
rm -rf "$user_data"
rmdir "$(dirname "$user_data")" 2>/dev/null || true
listing installed

# The next version replaces this one; the deployment values stay.
msiexec_quiet "$out/upgrade.log" /i "$(winepath -w "$next_msi")" || fail "upgrade failed (see $out/upgrade.log)"
listing upgraded
difference installed upgraded > "$out/upgrade.diff"
entries=$(awk '/^HKEY_/ { uninstall = index($0, "\\CurrentVersion\\Uninstall\\") > 0 }
  uninstall && /DisplayName +REG_SZ +Pigeonpost$/ { n++ } END { print n + 0 }' "$out/upgraded.registry")
[ "$entries" = 1 ] || fail "after the upgrade there is not exactly one Apps & features entry"
expect_line "$out/upgraded.registry" "DisplayVersion +REG_SZ +$next\$" "the upgrade did not install $next"
expect_line "$out/upgraded.registry" 'DefaultLang +REG_SZ +de$' "the upgrade lost LANGUAGE"
expect_line "$data/options.ini" '^ServiceURL=https://updates.example.test/releases' "the upgrade lost SERVICEURL"
[ -f "$pf/pigeonpost.exe" ] || fail "the upgrade removed the program"
echo "-- upgrade $version -> $next ($out/upgrade.diff):"
sed 's/^/   /' "$out/upgrade.diff" | grep -i -E 'DisplayVersion|ProductCode|\.msi' | head -n 8

# Uninstall leaves the prefix as it was.
msiexec_quiet "$out/uninstall.log" /x "$(winepath -w "$next_msi")" || fail "uninstall failed (see $out/uninstall.log)"
listing removed
difference before removed > "$out/uninstall.diff"
if [ -s "$out/uninstall.diff" ]; then
  cat "$out/uninstall.diff" >&2
  fail "the uninstall left the lines above behind"
fi
echo "-- uninstall left nothing behind (listings: $out/before.* and $out/removed.*)"
echo "msi check: passed"
