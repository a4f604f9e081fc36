#!/bin/sh
# A damaged list opened after a good one: the list in memory and the good
# file on disk stay as they were. Usage: corrupt_after_good.sh TOOL (run in a scratch folder).
set -e
TOOL=$1
printf '\357\273\277{"type": "computerList", "schemaVersion": "1.0", "items": [{"type": "computer", "name": "PC1"}]}' > good.json
printf '{"type": "computerList", "schemaVersion": "1.0", "items": [ {"type": "comp' > corrupt.json
sha256sum good.json
"$TOOL" open good.json corrupt.json 2>/dev/null
sha256sum good.json
