#!/usr/bin/env bash
# The cross-built program under Wine, as a user runs a command-line send to
# 127.0.0.1: the address answers the ping, Wine's session interface has no
# session to give (or refuses the call), so nobody gets the message: the
# failure goes to standard error and the exit status is 2.
# usage: cli_send_wine.sh <pigeonpost.exe> <scripts/wine-run.sh>
set -uo pipefail
exe=$1 run=$2
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$run" "$exe" -to:127.0.0.1 -title:Test -message:"Wine check" -type:Info -time:5 2>"$err" >/dev/null
status=$?
echo "--- standard error:"
cat "$err"
echo "--- exit status: $status"
[ "$status" = 2 ] || { echo "FAIL: exit status $status, not 2"; exit 1; }
grep -q '127\.0\.0\.1' "$err" || { echo "FAIL: the recipient is not named on standard error"; exit 1; }
grep -q -e 'No active sessions' -e 'Error code: 0x' "$err" ||
  { echo "FAIL: neither \"No active sessions\" nor the system's error on standard error"; exit 1; }
