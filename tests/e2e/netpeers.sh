#!/usr/bin/env bash
# Real name-service peers for the network tests, each in its own network
# namespace, linked to one client namespace by veth pairs:
#   client e-smb  10.231.1.1/24 <-> smb  10.231.1.2  nmbd + smbd (NetBIOS name PPSMBPEER)
#   client e-mdns 10.231.2.1/24 <-> mdns 10.231.2.2  avahi-daemon (host name ppmdnspeer)
#   client e-dns  10.231.3.1/24 <-> dns  10.231.3.2  dnsmasq (+ a slow PTR responder)
#   client e-dc   10.231.4.1/24 <-> dc   10.231.4.2  Samba AD DC PPDC1 of PPTEST
#                                                    (only with PP_NETPEERS_DC=1: provisioning
#                                                    takes 15 s to 2 min)
# Nothing runs on the host's own interfaces; everything is removed on exit.
# Each peer runs in its own session (setsid): some daemons signal their whole
# process group when they stop, which must not reach this script.
#
#   netpeers.sh test BINARY [ARGS...]   set up, run BINARY in the client namespace, tear down
#   netpeers.sh shell                   set up and open a shell in the client namespace
# Exits 77 (skipped) when not root or the peers cannot be installed.
set -uo pipefail

MODE=${1:-}
shift || true
# shellcheck source=../support/setup_skip.sh
. "$(dirname "$0")/../support/setup_skip.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: network namespaces need root"; exit 77; }
command -v ip >/dev/null || skip_unless_set_up "iproute2 is missing"

ID=$(( $$ % 10000 ))
NS_C="ppr${ID}c"; NS_S="ppr${ID}s"; NS_M="ppr${ID}m"; NS_D="ppr${ID}d"; NS_X="ppr${ID}x"
WITH_DC=${PP_NETPEERS_DC:-0}
WORK=$(mktemp -d /tmp/ppnetpeers.XXXXXX)
PIDS=()
HERE="$(cd "$(dirname "$0")" && pwd)"

cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  sleep 0.2
  for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
  # smbd forks children in its namespace: end whatever still runs there.
  for ns in "$NS_S" "$NS_M" "$NS_D" "$NS_X" "$NS_C"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
    rm -rf "/etc/netns/$ns"
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

install_peers() {
  local missing=()
  command -v nmbd >/dev/null && command -v smbd >/dev/null || missing+=(samba)
  command -v avahi-daemon >/dev/null || missing+=(avahi-daemon)
  command -v dnsmasq >/dev/null || missing+=(dnsmasq-base)
  command -v python3 >/dev/null || missing+=(python3)
  if [ "$WITH_DC" = 1 ]; then
    [ -d /usr/share/samba/setup/ad-schema ] || missing+=(samba-ad-dc samba-ad-provision)
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  # Installing must not start the packages' services on the host.
  local policy=/usr/sbin/policy-rc.d own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod 755 "$policy"; own_policy=1
  fi
  apt-get update -qq >/dev/null 2>&1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1
  local rc=$?
  [ $own_policy -eq 1 ] && rm -f "$policy"
  return $rc
}

link() { # link CLIENT_IF CLIENT_ADDR PEER_NS PEER_ADDR
  ip link add "$1" netns "$NS_C" type veth peer name eth0 netns "$3" || return 1
  ip -n "$NS_C" addr add "$2/24" dev "$1" && ip -n "$NS_C" link set "$1" up &&
  ip -n "$3" addr add "$4/24" dev eth0 && ip -n "$3" link set eth0 up && ip -n "$3" link set lo up
}

wait_for() { # wait_for SECONDS COMMAND...
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

start_peers() {
  for ns in "$NS_C" "$NS_S" "$NS_M" "$NS_D"; do ip netns add "$ns" || return 1; done
  ip -n "$NS_C" link set lo up
  link e-smb 10.231.1.1 "$NS_S" 10.231.1.2 && link e-mdns 10.231.2.1 "$NS_M" 10.231.2.2 &&
    link e-dns 10.231.3.1 "$NS_D" 10.231.3.2 || return 1

  # The client's resolver asks dnsmasq only; its hosts file knows no peers.
  mkdir -p "/etc/netns/$NS_C"
  echo "nameserver 10.231.3.2" > "/etc/netns/$NS_C/resolv.conf"
  printf '127.0.0.1 localhost\n' > "/etc/netns/$NS_C/hosts"

  # Samba: nmbd answers NetBIOS node status and name queries, smbd SMB2.
  local s="$WORK/smb"
  mkdir -p "$s"/{lock,state,cache,private,pid,ncalrpc,log}
  cat > "$s/smb.conf" <<CONF
[global]
  netbios name = PPSMBPEER
  workgroup = PPGROUP
  server role = standalone server
  interfaces = eth0
  bind interfaces only = yes
  lock directory = $s/lock
  state directory = $s/state
  cache directory = $s/cache
  private dir = $s/private
  pid directory = $s/pid
  ncalrpc dir = $s/ncalrpc
  log file = $s/log/log.%m
  load printers = no
  disable spoolss = yes
  smb ports = 445
CONF
  ip netns exec "$NS_S" setsid nmbd -F --no-process-group -s "$s/smb.conf" > "$s/nmbd.out" 2>&1 & PIDS+=($!)
  ip netns exec "$NS_S" setsid smbd -F --no-process-group -s "$s/smb.conf" > "$s/smbd.out" 2>&1 & PIDS+=($!)

  # avahi-daemon with its run directory private to this run.
  local m="$WORK/avahi"
  mkdir -p "$m"
  cat > "$m/avahi-daemon.conf" <<CONF
[server]
host-name=ppmdnspeer
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=no
[publish]
publish-addresses=yes
publish-workstation=no
[reflector]
[rlimits]
CONF
  ip netns exec "$NS_M" setsid sh -c "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon &&
    exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '$m/avahi-daemon.conf'" \
    > "$m/avahi.out" 2>&1 & PIDS+=($!)

  # dnsmasq: two names with their PTR records; PTRs of 10.232.9.0/24 go to a
  # responder that answers after 3 s.
  local d="$WORK/dns"
  mkdir -p "$d"
  printf '10.231.3.50 alpha.pp.test\n10.231.3.51 beta.pp.test\n' > "$d/hosts"
  ip netns exec "$NS_D" setsid python3 "$HERE/slow_dns.py" 10.231.3.2 5300 3 slow.pp.test > "$d/slow.out" 2>&1 & PIDS+=($!)
  ip netns exec "$NS_D" setsid dnsmasq --keep-in-foreground --no-daemon --user=root --group=root --no-resolv --no-hosts \
    --addn-hosts="$d/hosts" --listen-address=10.231.3.2 --bind-interfaces --domain-needed \
    --rev-server=10.232.9.0/24,10.231.3.2#5300 --log-queries --log-facility="$d/queries.log" \
    --pid-file="$d/dnsmasq.pid" --cache-size=0 > "$d/dnsmasq.out" 2>&1 & PIDS+=($!)

  wait_for 20 sh -c "ip netns exec $NS_S ss -Hlnu 'sport = :137' | grep -q ." &&
    wait_for 20 sh -c "ip netns exec $NS_S ss -Hlnt 'sport = :445' | grep -q ." &&
    wait_for 20 grep -q "Server startup complete" "$m/avahi.out" &&
    wait_for 10 sh -c "ip netns exec $NS_D ss -Hlnu 'sport = :53' | grep -q ." || {
      echo "peers did not start:"; tail -n 5 "$s"/*.out "$m/avahi.out" "$d/dnsmasq.out"; return 1; }
  [ "$WITH_DC" = 1 ] && { start_dc || return 1; }
  # nmbd registers its name on the subnet before it answers for it.
  if command -v nmblookup >/dev/null; then
    wait_for 20 sh -c "ip netns exec $NS_C nmblookup -A 10.231.1.2 | grep -q PPSMBPEER"
  else
    sleep 5
  fi
}

start_dc() {
  ip netns add "$NS_X" && link e-dc 10.231.4.1 "$NS_X" 10.231.4.2 || return 1
  local x="$WORK/dc"
  mkdir -p "$x"
  ip netns exec "$NS_X" unshare -u sh -c "hostname ppdc1 && samba-tool domain provision --targetdir='$x' \
    --realm=PPTEST.EXAMPLE --domain=PPTEST --adminpass='Pp-$(od -An -N6 -tx1 /dev/urandom | tr -d ' ')-A1!' \
    --use-rfc2307 --server-role=dc --dns-backend=SAMBA_INTERNAL --host-name=ppdc1 --host-ip=10.231.4.2 \
    --option='interfaces=eth0' --option='bind interfaces only=yes'" > "$x/provision.log" 2>&1 ||
    { tail -n 5 "$x/provision.log"; return 1; }
  ip netns exec "$NS_X" unshare -u setsid sh -c "hostname ppdc1 && exec samba -i -s '$x/etc/smb.conf'" \
    > "$x/samba.out" 2>&1 & PIDS+=($!)
  wait_for 60 sh -c "ip netns exec $NS_X ss -Hlnt 'sport = :445' | grep -q ."
  export PP_DC_PEER=10.231.4.2 PP_DC_NAME=PPDC1
}

case "$MODE" in
  test|shell) ;;
  *) echo "usage: $0 test BINARY [ARGS...] | shell"; exit 2 ;;
esac
install_peers || skip_unless_set_up "could not install samba, avahi-daemon, dnsmasq-base"
start_peers || exit 1

export PP_NETPEERS=1 PP_SMB_PEER=10.231.1.2 PP_SMB_NAME=PPSMBPEER PP_MDNS_PEER=10.231.2.2 \
  PP_MDNS_NAME=ppmdnspeer PP_DNS_LOG="$WORK/dns/queries.log" PP_SLOW_PTR=10.232.9.9 PP_WATCH_DEV=e-dns
if [ "$MODE" = shell ]; then
  ip netns exec "$NS_C" bash
else
  ip netns exec "$NS_C" "$@"
fi
