#!/bin/bash
# A /24 with 10 live hosts, scanned from a network namespace by the IP range
# source (ping, the program's default 300 ms time-out, no name look-up) and by
# `nmap -sn -n`, taking turns; prints each time, the medians and their ratio
# (ours / nmap; the target is <= 1.0) and whether both found the same hosts.
# Usage: range_vs_nmap.sh BENCH_DISCOVERY_RANGE [ROUNDS]
set -u
TOOL=$1
ROUNDS=${2:-5}
HERE=$(dirname "$0")
. "$HERE/../../tests/discovery/scripts/netns_peers.sh"
[ "$(id -u)" -eq 0 ] || { echo "needs root for network namespaces"; exit 77; }
command -v nmap >/dev/null || { echo "needs nmap (scripts/setup-debian.sh installs it)"; exit 77; }
trap peers_down EXIT
peers_up ppbench 10.205.0 250 2 11 23 37 64 99 128 170 201 244 || exit 1

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ours_ms=()
nmap_ms=()
same=yes
out=$(mktemp)
for round in $(seq 1 "$ROUNDS"); do
  ip -n "$CLIENT_NS" neigh flush all
  ip netns exec "$CLIENT_NS" "$TOOL" 10.205.0.1 10.205.0.254 --check ping --timeout 300 >"$out" ||
    { echo "round $round: the scan failed: $(cat "$out")"; exit 1; }
  ours_ms+=("$(sed -n 's/^MS //p' "$out")")
  ours=$(scan_up "$out")
  ip -n "$CLIENT_NS" neigh flush all
  start=$(date +%s%N)
  theirs=$(nmap_up 10.205.0.0/24)
  nmap_ms+=("$(( ($(date +%s%N) - start) / 1000000 ))")
  [ "$ours" = "$theirs" ] || same=no
  echo "round $round: ours ${ours_ms[-1]} ms ($(echo "$ours" | wc -l) hosts), nmap ${nmap_ms[-1]} ms ($(echo "$theirs" | wc -l) hosts)"
done
rm -f "$out"
m_ours=$(printf '%s\n' "${ours_ms[@]}" | median)
m_nmap=$(printf '%s\n' "${nmap_ms[@]}" | median)
echo "hosts found: $(echo $ours)"
echo "median: ours $m_ours ms, nmap -sn -n $m_nmap ms"
echo "ratio ours/nmap: $(awk -v a="$m_ours" -v b="$m_nmap" 'BEGIN {printf "%.2f", a / b}') (target <= 1.0)"
echo "same hosts: $same"
[ "$same" = yes ]
