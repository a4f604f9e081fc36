#!/usr/bin/env bash
# Installs everything Pigeonpost needs to build, test and run on Debian 12.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxkbcommon-dev
  nlohmann-json3-dev libsqlite3-dev libfmt-dev libssl-dev libsecret-1-dev
  # The fast JSON list reader (Apache-2.0); without it the nlohmann reader reads everything.
  libsimdjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth iproute2 iputils-ping libxml2-utils
  # Screenshots as on a desktop: a window manager and a capture of the screen.
  openbox imagemagick xdotool
  g++-mingw-w64-x86-64-posix wine wine64 osslsigncode openssl x11-apps
  # The Windows installer (MSI) and its inspection; Windows-like fonts for its screenshots.
  wixl msitools fonts-wine
  libc-ares-dev libldap-dev
  # The WSUS source's SQL client (ODBC with FreeTDS), and the SQLite ODBC
  # driver with which its tests stand in for the WSUS database.
  unixodbc unixodbc-dev tdsodbc libsqliteodbc
  # Packaging and its checks, and the code style check.
  dpkg-dev lintian desktop-file-utils appstream man-db clang-format
  samba-dev python3-impacket samba krb5-user samba-ad-dc
  # Samba's "net" tool, with which the shut-down tool asks a computer to shut down.
  samba-common-bin
  # The AD schema files that provisioning a test domain controller needs (a
  # Recommends of samba-ad-dc, so --no-install-recommends leaves it out).
  samba-ad-provision
  # The reference ping sweep that the IP range scan is compared with.
  nmap
  # Discovery peers: a WS-Discovery responder, the LDAP tools the directory
  # test compares with, and Kerberos for SASL GSSAPI binds.
  wsdd ldap-utils libsasl2-modules-gssapi-mit
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # The test peers (samba, ...) must never start as services on this
  # machine's own interfaces: the tests run them inside network namespaces.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  trap '[ "$own_policy" = 1 ] && $SUDO rm -f "$policy"' EXIT
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# An LLMNR responder for the session tests: systemd-resolved, unpacked only
# (installing it would take over this machine's /etc/resolv.conf). The tests
# run it inside a network namespace of their own.
RESOLVED_ROOT=/opt/pigeonpost-test/systemd-resolved
if [ ! -x "$RESOLVED_ROOT/lib/systemd/systemd-resolved" ]; then
  work=$(mktemp -d)
  (cd "$work" && apt-get download systemd-resolved >/dev/null 2>&1) &&
    $SUDO mkdir -p "$RESOLVED_ROOT" && $SUDO dpkg -x "$work"/systemd-resolved_*.deb "$RESOLVED_ROOT" ||
    echo "note: systemd-resolved could not be unpacked; the LLMNR delivery test will be skipped"
  rm -rf "$work"
fi
