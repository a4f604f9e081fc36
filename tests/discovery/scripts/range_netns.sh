#!/bin/bash
# The IP range scan of .1-.20 from a namespace with three live peers in that
# range (and one outside it) finds the same addresses as nmap's ping sweep.
# Usage: range_netns.sh RANGE_TOOL
set -u
TOOL=$1
HERE=$(dirname "$0")
. "$HERE/../../support/setup_skip.sh"
. "$HERE/netns_peers.sh"
[ "$(id -u)" -eq 0 ] || skip_unless_set_up "needs root for network namespaces"
command -v ip >/dev/null || skip_unless_set_up "iproute2 missing"
command -v nmap >/dev/null || skip_unless_set_up "nmap missing"
trap peers_down EXIT
TAG=pprg$$
peers_up "$TAG" 10.204.0 250 3 9 17 40 || skip_unless_set_up "cannot create network namespaces"

out=$(mktemp)
ip netns exec "$CLIENT_NS" "$TOOL" 10.204.0.1 10.204.0.20 --check ping --timeout 500 >"$out"
rc=$?
cat "$out"
ours=$(scan_up "$out")
rm -f "$out"
theirs=$(nmap_up 10.204.0.1-20)
echo "ours:   $(echo $ours)"
echo "nmap:   $(echo $theirs)"
[ $rc -eq 0 ] || { echo "FAILED: the scan ended with an error"; exit 1; }
[ "$(echo $ours)" = "10.204.0.3 10.204.0.9 10.204.0.17" ] || { echo "FAILED: not the three peers"; exit 1; }
[ "$ours" = "$theirs" ] || { echo "FAILED: differs from nmap -sn -n"; exit 1; }
echo OK
