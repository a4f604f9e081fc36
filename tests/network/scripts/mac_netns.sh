#!/bin/bash
# The MAC address of a peer in a network namespace, looked up from another
# namespace after its neighbour table was flushed, equals the peer's own link
# address; an address outside every local subnet answers "" at once.
# Usage: mac_netns.sh MAC_TOOL
set -u
TOOL=$1
. "$(dirname "$0")/../../support/setup_skip.sh"
[ "$(id -u)" -eq 0 ] || skip_unless_set_up "needs root for network namespaces"
command -v ip >/dev/null || skip_unless_set_up "iproute2 missing"

CLI=ppmac-cli-$$
SRV=ppmac-srv-$$
cleanup() {
  ip netns del "$CLI" 2>/dev/null
  ip netns del "$SRV" 2>/dev/null
}
trap cleanup EXIT
ip netns add "$CLI" && ip netns add "$SRV" || skip_unless_set_up "cannot create network namespaces"
ip link add pm-cli type veth peer name pm-srv || exit 1
ip link set pm-cli netns "$CLI" && ip link set pm-srv netns "$SRV" || exit 1
ip -n "$CLI" addr add 10.203.0.1/24 dev pm-cli
ip -n "$SRV" addr add 10.203.0.2/24 dev pm-srv
for ns in "$CLI" "$SRV"; do ip -n "$ns" link set lo up; done
ip -n "$CLI" link set pm-cli up
ip -n "$SRV" link set pm-srv up
sleep 0.5

want=$(ip -n "$SRV" -o link show pm-srv | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p' | tr 'a-f' 'A-F')
ip -n "$CLI" neigh flush all
[ -z "$(ip -n "$CLI" neigh show 10.203.0.2 | grep -v FAILED)" ] || { echo "FAILED: table not flushed"; exit 1; }

out=$(ip netns exec "$CLI" "$TOOL" 10.203.0.2)
got=$(echo "$out" | sed -n 's/^MAC //p')
echo "peer's link address $want, found \"$got\""
[ -n "$want" ] && [ "$got" = "$want" ] || { echo "FAILED: MAC mismatch"; exit 1; }

out=$(ip netns exec "$CLI" "$TOOL" 10.99.0.7)
got=$(echo "$out" | sed -n 's/^MAC //p')
ms=$(echo "$out" | sed -n 's/^MS //p')
echo "off-subnet: \"$got\" in $ms ms"
[ -z "$got" ] && [ "$ms" -lt 400 ] || { echo "FAILED: off-subnet address"; exit 1; }
echo OK
