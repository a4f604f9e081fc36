#!/usr/bin/env bash
# The cross-built program under Wine, started as a script or a scheduled
# task starts it: no Qt platform chosen, its output read from pipes. "-?"
# and a switch it does not know answer there, at once, with their exit
# status, instead of in a message box nobody can close.
# usage: cli_answers_wine.sh <pigeonpost.exe> <scripts/wine-run.sh>
set -uo pipefail
exe=$1 run=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/"
failures=0
# arguments | exit status | stream | text
while IFS='|' read -r args want stream text; do
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM='' timeout 60 "$run" "$work/$(basename "$exe")" -portable $args \
    >"$work/out" 2>"$work/err" </dev/null
  status=$?
  echo "--- $args: exit status $status; standard output:"
  cat "$work/out"
  echo "--- standard error:"
  cat "$work/err"
  [ "$status" = "$want" ] || { echo "FAIL: $args: exit status $status, not $want"; failures=$((failures + 1)); }
  grep -q -- "$text" "$work/$stream" || { echo "FAIL: $args: \"$text\" not on $stream"; failures=$((failures + 1)); }
done <<'CASES'
-?|0|out|Usage:
-topic:PC1|64|err|-topic
CASES
[ "$failures" = 0 ]
