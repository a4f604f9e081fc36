#!/bin/bash
# A Samba AD domain controller in a network namespace with 1 100 computer
# accounts (one disabled) besides its own: the platform's directory listing,
# by Kerberos and by LDAPS with the DC's CA, counts as many accounts as
# ldapsearch with 500-entry pages, and receives them in pages. The test
# domain skips the database's disk syncs (nothing here must survive a crash).
# Usage: directory_dc.sh DIRECTORY_TOOL
set -u
TOOL=$1
. "$(dirname "$0")/../../support/setup_skip.sh"
[ "$(id -u)" -eq 0 ] || skip_unless_set_up "needs root for network namespaces"
for tool in ip samba-tool samba kinit ldapsearch ldapadd; do
  command -v "$tool" >/dev/null || skip_unless_set_up "$tool missing"
done
[ -d /usr/share/samba/setup/ad-schema ] || skip_unless_set_up "samba-ad-provision missing"
[ -e /usr/lib/x86_64-linux-gnu/sasl2/libgssapiv2.so ] || skip_unless_set_up "libsasl2-modules-gssapi-mit missing"

ID=$(( $$ % 10000 ))
CLI=ppdir${ID}c; DC=ppdir${ID}d
WORK=$(mktemp -d /tmp/ppdir.XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for _ in $(seq 20); do
    alive=0; for pid in "${PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break; sleep 0.1
  done
  for ns in "$DC" "$CLI"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
    rm -rf "/etc/netns/$ns"
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
ip netns add "$CLI" && ip netns add "$DC" || skip_unless_set_up "cannot create network namespaces"
ip link add d-cli netns "$CLI" type veth peer name eth0 netns "$DC" || exit 1
ip -n "$CLI" addr add 10.206.0.1/24 dev d-cli && ip -n "$DC" addr add 10.206.0.2/24 dev eth0 || exit 1
for ns in "$CLI" "$DC"; do ip -n "$ns" link set lo up; done
ip -n "$CLI" link set d-cli up && ip -n "$DC" link set eth0 up

REALM=PPDIR.EXAMPLE
BASE="DC=ppdir,DC=example"
HOST=ppdc1.ppdir.example
PASS="Pp-$(od -An -N6 -tx1 /dev/urandom | tr -d ' ')-A1!"
x="$WORK/dc"
mkdir -p "$x" "/etc/netns/$CLI"
printf '127.0.0.1 localhost\n10.206.0.2 %s ppdc1\n' "$HOST" > "/etc/netns/$CLI/hosts"
printf 'nameserver 127.0.0.1\n' > "/etc/netns/$CLI/resolv.conf"
start=$(date +%s)
ip netns exec "$DC" unshare -u sh -c "hostname ppdc1 && samba-tool domain provision --targetdir='$x' \
  --realm=$REALM --domain=PPDIR --adminpass='$PASS' --server-role=dc --dns-backend=SAMBA_INTERNAL \
  --host-name=ppdc1 --host-ip=10.206.0.2 --option='interfaces=eth0' --option='bind interfaces only=yes' \
  --option='ldb:nosync = true'" \
  > "$x/provision.log" 2>&1 || { tail -n 5 "$x/provision.log"; exit 1; }
ip netns exec "$DC" unshare -u setsid sh -c "hostname ppdc1 && exec samba -i -s '$x/etc/smb.conf'" \
  > "$x/samba.out" 2>&1 & PIDS+=($!)

# The client's Kerberos: this realm only, its KDC by address, no DNS.
cat > "$WORK/krb5.conf" <<CONF
[libdefaults]
  default_realm = $REALM
  dns_lookup_kdc = false
  dns_lookup_realm = false
  rdns = false
[realms]
  $REALM = {
    kdc = 10.206.0.2
  }
CONF
export KRB5_CONFIG="$WORK/krb5.conf" KRB5CCNAME="FILE:$WORK/ccache" LDAPSASL_NOCANON=on
in_cli() { ip netns exec "$CLI" "$@"; }
ok=0
for _ in $(seq 150); do
  if in_cli ldapsearch -LLL -x -H "ldap://$HOST" -s base -b "" defaultNamingContext 2>/dev/null | grep -q "$BASE"; then
    ok=1; break
  fi
  sleep 0.2
done
[ $ok = 1 ] || { echo "FAILED: the DC did not start"; tail -n 20 "$x/samba.out"; exit 1; }
echo "$PASS" | in_cli kinit "Administrator@$REALM" >/dev/null || { echo "FAILED: kinit"; exit 1; }
echo "DC up after $(( $(date +%s) - start )) s"

# 1 100 computer accounts, number 0500 disabled (userAccountControl 4098).
for i in $(seq -w 1 1100); do
  uac=4096; [ "$i" = 0500 ] && uac=4098
  printf 'dn: CN=PPC%s,CN=Computers,%s\nobjectClass: computer\nsAMAccountName: PPC%s$\nuserAccountControl: %s\ndescription: test computer %s\n\n' \
    "$i" "$BASE" "$i" "$uac" "$i"
done > "$WORK/computers.ldif"
in_cli ldapadd -Q -Y GSSAPI -H "ldap://$HOST" -f "$WORK/computers.ldif" > "$WORK/ldapadd.log" 2>&1 ||
  { echo "FAILED: ldapadd"; tail -n 5 "$WORK/ldapadd.log"; exit 1; }
echo "accounts added after $(( $(date +%s) - start )) s"

filter="(&(objectCategory=computer)(objectClass=computer))"
want=$(in_cli ldapsearch -LLL -Q -Y GSSAPI -H "ldap://$HOST" -E pr=500/noprompt -b "$BASE" "$filter" dn |
  grep -c '^dn: ')
echo "ldapsearch (pages of 500): $want computers"
fail=0
[ "$want" -eq 1101 ] || { echo "FAILED: expected 1101 accounts from ldapsearch"; fail=1; }

out=$(in_cli "$TOOL" "$HOST" 500); echo "Kerberos: $out" | tr '\n' ' '; echo
grep -qx "NAMING $BASE" <<<"$out" || { echo "FAILED: naming context"; fail=1; }
grep -qx "COUNT $want" <<<"$out" || { echo "FAILED: count differs from ldapsearch"; fail=1; }
grep -qx "DISABLED 1" <<<"$out" || { echo "FAILED: one disabled account"; fail=1; }
grep -qx "PAGES 3" <<<"$out" || { echo "FAILED: 1101 accounts in pages of 500 are 3 pages"; fail=1; }

# Pages of 100 come as 12; LDAPS with the DC's own CA and a simple bind.
out=$(PP_BIND_PASSWORD="$PASS" in_cli "$TOOL" "$HOST" 100 "$x/private/tls/ca.pem" "Administrator@$REALM")
echo "LDAPS: $out" | tr '\n' ' '; echo
grep -qx "COUNT $want" <<<"$out" && grep -qx "PAGES 12" <<<"$out" || { echo "FAILED: LDAPS listing"; fail=1; }
# A CA that did not sign the DC's certificate is refused.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/other.key" -out "$WORK/other.pem" -days 1 \
  -subj /CN=other >/dev/null 2>&1
out=$(PP_BIND_PASSWORD="$PASS" in_cli "$TOOL" "$HOST" 100 "$WORK/other.pem" "Administrator@$REALM")
grep -q "^ERROR stage 0" <<<"$out" || { echo "FAILED: a wrong CA must fail the connection: $out"; fail=1; }
[ $fail -eq 0 ] || exit 1
echo "OK after $(( $(date +%s) - start )) s"
