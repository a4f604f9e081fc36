#!/usr/bin/env bash
# Signs Windows executables and installer packages in place with osslsigncode
# (SHA-256) and checks each signature afterwards.
#
# A release signs with its own certificate, from the environment:
#   PIGEONPOST_SIGN_PFX (a PKCS#12 file) and PIGEONPOST_SIGN_PASSWORD, or
#   PIGEONPOST_SIGN_CERT and PIGEONPOST_SIGN_KEY (PEM files; the key may be
#   protected by PIGEONPOST_SIGN_PASSWORD);
#   PIGEONPOST_SIGN_TIMESTAMP: an RFC 3161 time-stamping address, so that the
#   signature outlives the certificate.
# Without a certificate (CI, a developer's build) a throw-away test
# certificate is made once in $PIGEONPOST_WIN_BUILD/test-signing; its SHA-256
# (what a build pins with -DPIGEONPOST_UPDATE_SIGNER_SHA256) is in
# signer.sha256 there. PIGEONPOST_SIGN_REQUIRED=1 refuses to fall back to it.
#
# usage: scripts/sign-windows.sh FILE...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
command -v osslsigncode >/dev/null || { echo "osslsigncode missing: run scripts/setup-debian.sh" >&2; exit 1; }

credentials=()
verify=()
if [ -n "${PIGEONPOST_SIGN_PFX:-}" ]; then
  credentials=(-pkcs12 "$PIGEONPOST_SIGN_PFX")
  [ -z "${PIGEONPOST_SIGN_PASSWORD:-}" ] || credentials+=(-pass "$PIGEONPOST_SIGN_PASSWORD")
elif [ -n "${PIGEONPOST_SIGN_CERT:-}" ] || [ -n "${PIGEONPOST_SIGN_KEY:-}" ]; then
  [ -f "${PIGEONPOST_SIGN_CERT:-}" ] && [ -f "${PIGEONPOST_SIGN_KEY:-}" ] || {
    echo "PIGEONPOST_SIGN_CERT and PIGEONPOST_SIGN_KEY must both name files" >&2
    exit 1
  }
  credentials=(-certs "$PIGEONPOST_SIGN_CERT" -key "$PIGEONPOST_SIGN_KEY")
  [ -z "${PIGEONPOST_SIGN_PASSWORD:-}" ] || credentials+=(-pass "$PIGEONPOST_SIGN_PASSWORD")
else
  if [ "${PIGEONPOST_SIGN_REQUIRED:-0}" = 1 ]; then
    echo "no signing certificate given (PIGEONPOST_SIGN_PFX or PIGEONPOST_SIGN_CERT/KEY)" >&2
    exit 1
  fi
  test_dir=${PIGEONPOST_WIN_BUILD:-$root/build-win}/test-signing
  if [ ! -f "$test_dir/cert.pem" ]; then
    mkdir -p "$test_dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Pigeonpost test signing" \
      -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
      -keyout "$test_dir/key.pem" -out "$test_dir/cert.pem" 2>/dev/null
    openssl x509 -in "$test_dir/cert.pem" -outform DER | sha256sum | cut -d' ' -f1 > "$test_dir/signer.sha256"
  fi
  credentials=(-certs "$test_dir/cert.pem" -key "$test_dir/key.pem")
  verify=(-CAfile "$test_dir/cert.pem")
fi
timestamp=()
[ -z "${PIGEONPOST_SIGN_TIMESTAMP:-}" ] || timestamp=(-ts "$PIGEONPOST_SIGN_TIMESTAMP")

for file in "$@"; do
  osslsigncode sign "${credentials[@]}" "${timestamp[@]}" -h sha256 -n "Pigeonpost" \
    -in "$file" -out "$file.signed" >/dev/null
  mv -f "$file.signed" "$file"
  # A release's certificate chains to a root the system knows; the test
  # certificate is its own root.
  osslsigncode verify "${verify[@]}" -in "$file" >"$file.verify" 2>&1 || {
    cat "$file.verify" >&2
    rm -f "$file.verify"
    echo "$file: the signature does not verify" >&2
    exit 1
  }
  rm -f "$file.verify"
done
