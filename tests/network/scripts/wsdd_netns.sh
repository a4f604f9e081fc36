#!/bin/bash
# Two WS-Discovery responders (Debian's wsdd), each in its own network
# namespace on its own link to a client namespace, announce themselves as
# Windows computers; the client's probe finds both with their names and
# workgroup or domain, and nothing else. Each gets its own endpoint id (wsdd
# derives it from the machine's host name, which the namespaces share).
# Usage: wsdd_netns.sh WSD_TOOL
set -u
TOOL=$1
. "$(dirname "$0")/../../support/setup_skip.sh"
[ "$(id -u)" -eq 0 ] || skip_unless_set_up "needs root for network namespaces"
command -v ip >/dev/null || skip_unless_set_up "iproute2 missing"
command -v wsdd >/dev/null || skip_unless_set_up "wsdd missing"

ID=$(( $$ % 10000 ))
CLI=ppwsd${ID}c; P1=ppwsd${ID}a; P2=ppwsd${ID}b
WORK=$(mktemp -d /tmp/ppwsd.XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  # wsdd says goodbye on the network before it ends.
  for _ in $(seq 20); do
    alive=0; for pid in "${PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break; sleep 0.1
  done
  for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
  for ns in "$CLI" "$P1" "$P2"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for ns in "$CLI" "$P1" "$P2"; do ip netns add "$ns" || skip_unless_set_up "cannot create network namespaces"; done
ip -n "$CLI" link set lo up
link() { # link CLIENT_IF CLIENT_ADDR PEER_NS PEER_ADDR
  ip link add "$1" netns "$CLI" type veth peer name eth0 netns "$3" || exit 1
  ip -n "$CLI" addr add "$2/24" dev "$1" && ip -n "$CLI" link set "$1" up &&
    ip -n "$3" addr add "$4/24" dev eth0 && ip -n "$3" link set eth0 up && ip -n "$3" link set lo up || exit 1
}
link w-one 10.205.1.1 "$P1" 10.205.1.2
link w-two 10.205.2.1 "$P2" 10.205.2.2

ip netns exec "$P1" setsid wsdd -i eth0 -4 -U 5a1f0c2e-0000-4000-8000-000000000001 -n WSDPEERONE -w PPWORKGROUP > "$WORK/p1.log" 2>&1 & PIDS+=($!)
ip netns exec "$P2" setsid wsdd -i eth0 -4 -U 5a1f0c2e-0000-4000-8000-000000000002 -n wsdpeertwo -d pp.example > "$WORK/p2.log" 2>&1 & PIDS+=($!)
# Both listen on UDP 3702 and serve metadata on TCP 5357 once up.
for ns in "$P1" "$P2"; do
  for _ in $(seq 50); do
    ip netns exec "$ns" ss -Hlnt 'sport = :5357' | grep -q . && break
    sleep 0.2
  done
done

out=$(ip netns exec "$CLI" "$TOOL" 3000)
echo "$out"
fail=0
grep -qx "FOUND WSDPEERONE|PPWORKGROUP|workgroup|10.205.1.2" <<<"$out" || { echo "FAILED: first peer"; fail=1; }
grep -qx "FOUND wsdpeertwo|pp.example|domain|10.205.2.2" <<<"$out" || { echo "FAILED: second peer"; fail=1; }
[ "$(grep -c '^FOUND ' <<<"$out")" -eq 2 ] || { echo "FAILED: expected exactly two computers"; fail=1; }
if [ $fail -ne 0 ]; then tail -n 20 "$WORK"/p*.log; exit 1; fi
echo OK
