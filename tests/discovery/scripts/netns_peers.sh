# Sourced: a client namespace and peer namespaces on one bridge.
#   peers_up TAG SUBNET CLIENT_HOST PEER_HOST...   (SUBNET like 10.204.0)
# creates namespace $TAG-cli with SUBNET.CLIENT_HOST/24 and one namespace per
# peer with SUBNET.PEER_HOST/24, all on a bridge inside the client namespace.
# peers_down removes them (call it from an EXIT trap). Needs root and ip.
PEER_NAMESPACES=()
peers_up() {
  local tag=$1 subnet=$2 client=$3
  shift 3
  CLIENT_NS=$tag-cli
  ip netns add "$CLIENT_NS" || return 1
  PEER_NAMESPACES+=("$CLIENT_NS")
  ip -n "$CLIENT_NS" link set lo up
  ip -n "$CLIENT_NS" link add br0 type bridge || return 1
  ip -n "$CLIENT_NS" addr add "$subnet.$client/24" dev br0
  ip -n "$CLIENT_NS" link set br0 up
  local host ns
  for host in "$@"; do
    ns=$tag-p$host
    ip netns add "$ns" || return 1
    PEER_NAMESPACES+=("$ns")
    ip link add "v$tag$host" netns "$CLIENT_NS" type veth peer name eth0 netns "$ns" || return 1
    ip -n "$CLIENT_NS" link set "v$tag$host" master br0
    ip -n "$CLIENT_NS" link set "v$tag$host" up
    ip -n "$ns" link set lo up
    ip -n "$ns" addr add "$subnet.$host/24" dev eth0
    ip -n "$ns" link set eth0 up
  done
  # Until every peer answers through the bridge (it forwards at once, but the
  # links take a moment to come up).
  local i
  for host in "$@"; do
    for i in $(seq 1 50); do
      ip netns exec "$CLIENT_NS" ping -c1 -W1 "$subnet.$host" >/dev/null 2>&1 && break
      sleep 0.1
    done
  done
  # Fresh neighbour tables, so neither scanner profits from the other's look-ups.
  ip -n "$CLIENT_NS" neigh flush all
}
peers_down() {
  local ns
  for ns in "${PEER_NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null; done
  PEER_NAMESPACES=()
}
# The addresses nmap's ping sweep reports as up, one per line, sorted.
nmap_up() {
  ip netns exec "$CLIENT_NS" nmap -sn -n -oG - "$1" | sed -n 's/^Host: \([0-9.]*\) .*Status: Up.*/\1/p' | sort -t. -k4 -n
}
# The addresses our scan reports, one per line, sorted.
scan_up() {
  sed -n 's/^FOUND \([0-9.]*\).*/\1/p' "$1" | sort -t. -k4 -n
}
