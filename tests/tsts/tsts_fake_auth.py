"""The server side of DCE/RPC authentication for the fake terminal server:
NTLMSSP (plain, or inside SPNEGO) with NTLMv2 responses checked against the
scenario's one account, and the per-message signing and sealing of the
integrity (5) and privacy (6) levels. The message formats and the key
derivation come from impacket.ntlm; what is here is the server's half of
the exchange, which impacket does not have.

Everything parsed here comes from the client under test: a malformed token
raises AuthError and the connection answers with a rejection, never a crash.
"""
import hmac
import os
import struct
import time

from Cryptodome.Cipher import ARC4
from impacket import ntlm

AUTH_SPNEGO, AUTH_NTLMSSP = 9, 10
LEVEL_NONE, LEVEL_CONNECT, LEVEL_INTEGRITY, LEVEL_PRIVACY = 1, 2, 5, 6

NTLMSSP_OID = bytes.fromhex("2b06010401823702020a")  # 1.3.6.1.4.1.311.2.2.10
SPNEGO_OID = bytes.fromhex("2b0601050502")  # 1.3.6.1.5.5.2
ACCEPT_COMPLETED, ACCEPT_INCOMPLETE = 0, 1

# What this server can do; the challenge offers the client's flags within it.
SUPPORTED = (ntlm.NTLMSSP_NEGOTIATE_UNICODE | ntlm.NTLMSSP_REQUEST_TARGET | ntlm.NTLMSSP_NEGOTIATE_SIGN |
             ntlm.NTLMSSP_NEGOTIATE_SEAL | ntlm.NTLMSSP_NEGOTIATE_NTLM | ntlm.NTLMSSP_NEGOTIATE_ALWAYS_SIGN |
             ntlm.NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY | ntlm.NTLMSSP_NEGOTIATE_VERSION |
             ntlm.NTLMSSP_NEGOTIATE_128 | ntlm.NTLMSSP_NEGOTIATE_KEY_EXCH | ntlm.NTLMSSP_NEGOTIATE_56)


class AuthError(Exception):
    """A token that is malformed, or credentials that do not match."""


# ---- DER, as little of it as SPNEGO needs

def der(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + head + content


def der_items(data):
    """The (tag, content) pairs of a concatenation of elements."""
    items, pos = [], 0
    while pos < len(data):
        if pos + 2 > len(data):
            raise AuthError("short DER header")
        tag, n = data[pos], data[pos + 1]
        pos += 2
        if n & 0x80:
            size = n & 0x7F
            if size == 0 or size > 4 or pos + size > len(data):
                raise AuthError("bad DER length")
            n = int.from_bytes(data[pos:pos + size], "big")
            pos += size
        if pos + n > len(data):
            raise AuthError("DER element overruns")
        items.append((tag, data[pos:pos + n]))
        pos += n
    return items


def der_fields(data, outer_tag):
    """The context-tagged fields [n] of a `outer_tag { SEQUENCE { ... } }`."""
    items = der_items(data)
    if len(items) != 1 or items[0][0] != outer_tag:
        raise AuthError("unexpected token")
    seq = der_items(items[0][1])
    if len(seq) != 1 or seq[0][0] != 0x30:
        raise AuthError("no SEQUENCE")
    fields = {}
    for tag, content in der_items(seq[0][1]):
        if tag & 0xE0 == 0xA0:
            fields[tag & 0x1F] = content
    return fields


def der_octets(content):
    items = der_items(content)
    if len(items) != 1 or items[0][0] != 0x04:
        raise AuthError("no OCTET STRING")
    return items[0][1]


def parse_neg_token_init(token):
    """mechTypes (the list and its DER encoding, which the MIC covers) and
    the optimistic mechanism token."""
    items = der_items(token)
    if len(items) != 1 or items[0][0] != 0x60:
        raise AuthError("no GSS-API framing")
    inner = der_items(items[0][1])
    if len(inner) < 2 or inner[0][0] != 0x06 or inner[0][1] != SPNEGO_OID:
        raise AuthError("not SPNEGO")
    fields = der_fields(items[0][1][len(der(0x06, SPNEGO_OID)):], 0xA0)
    if 0 not in fields:
        raise AuthError("no mechTypes")
    mech_list = der_items(fields[0])
    if len(mech_list) != 1 or mech_list[0][0] != 0x30:
        raise AuthError("bad mechTypes")
    mechs = [c for t, c in der_items(mech_list[0][1]) if t == 0x06]
    return mechs, fields[0], der_octets(fields[2]) if 2 in fields else None


def neg_token_resp(state, mech=None, token=None, mic=None):
    body = der(0xA0, der(0x0A, bytes([state])))
    if mech is not None:
        body += der(0xA1, der(0x06, mech))
    if token is not None:
        body += der(0xA2, der(0x04, token))
    if mic is not None:
        body += der(0xA3, der(0x04, mic))
    return der(0xA1, der(0x30, body))


# ---- NTLMSSP, the server's side

def utf16(text):
    return text.encode("utf-16-le")


def field(msg, offset):
    """A (length, max length, offset) payload reference of an NTLMSSP message."""
    if offset + 8 > len(msg):
        raise AuthError("short NTLMSSP message")
    n, _, at = struct.unpack_from("<HHI", msg, offset)
    if at + n > len(msg):
        raise AuthError("NTLMSSP field overruns")
    return msg[at:at + n]


class NtlmServer:
    """One NTLMSSP security context: challenge, authenticate, then the
    signing and sealing of the messages in both directions."""

    def __init__(self, user, domain, password, computer="PPFAKETS"):
        self.user, self.domain, self.password, self.computer = user, domain, password, computer
        self.flags = 0
        self.challenge = os.urandom(8)
        self.messages = b""  # negotiate + challenge + authenticate, for the MIC
        self.complete = False
        self.client_user = self.client_domain = ""
        self.client_proof = b""

    def negotiate(self, msg):
        if msg[:8] != b"NTLMSSP\0" or len(msg) < 16 or struct.unpack_from("<I", msg, 8)[0] != 1:
            raise AuthError("not an NTLMSSP NEGOTIATE")
        requested = struct.unpack_from("<I", msg, 12)[0]
        if not requested & ntlm.NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY:
            raise AuthError("client without extended session security")
        self.flags = (requested & SUPPORTED) | ntlm.NTLMSSP_NEGOTIATE_TARGET_INFO | ntlm.NTLMSSP_TARGET_TYPE_DOMAIN | \
            ntlm.NTLMSSP_REQUEST_TARGET
        target = utf16(self.domain)
        now = struct.pack("<Q", 116444736000000000 + int(time.time() * 10000000))
        info = b"".join(struct.pack("<HH", t, len(v)) + v for t, v in (
            (ntlm.NTLMSSP_AV_DOMAINNAME, utf16(self.domain)), (ntlm.NTLMSSP_AV_HOSTNAME, utf16(self.computer)),
            (ntlm.NTLMSSP_AV_DNS_DOMAINNAME, utf16(self.domain.lower() + ".test")),
            (ntlm.NTLMSSP_AV_DNS_HOSTNAME, utf16(self.computer.lower() + "." + self.domain.lower() + ".test")),
            (ntlm.NTLMSSP_AV_TIME, now))) + struct.pack("<HH", ntlm.NTLMSSP_AV_EOL, 0)
        head = 56
        challenge = b"NTLMSSP\0" + struct.pack("<IHHII", 2, len(target), len(target), head, self.flags) + \
            self.challenge + b"\0" * 8 + struct.pack("<HHI", len(info), len(info), head + len(target)) + \
            bytes([10, 0]) + struct.pack("<H", 20348) + b"\0\0\0\x0f" + target + info
        self.messages = msg + challenge
        return challenge

    def authenticate(self, msg):
        """Checks the NTLMv2 response; derives the session keys."""
        if msg[:8] != b"NTLMSSP\0" or len(msg) < 64 or struct.unpack_from("<I", msg, 8)[0] != 3:
            raise AuthError("not an NTLMSSP AUTHENTICATE")
        nt = field(msg, 20)
        domain = field(msg, 28).decode("utf-16-le", "replace")
        user = field(msg, 36).decode("utf-16-le", "replace")
        encrypted_key = field(msg, 52)
        flags = struct.unpack_from("<I", msg, 60)[0]
        self.client_user, self.client_domain = user, domain
        self.client_proof = nt[:16]
        self.messages += msg
        if len(nt) <= 24:
            raise AuthError("not an NTLMv2 response")
        if user.upper() != self.user.upper() or domain.upper() not in (self.domain.upper(), ""):
            raise AuthError("unknown account")
        key = ntlm.NTOWFv2(user, self.password, domain)
        proof = ntlm.hmac_md5(key, self.challenge + nt[16:])
        if not hmac.compare_digest(proof, nt[:16]):
            raise AuthError("wrong password")
        base_key = ntlm.hmac_md5(key, proof)
        self.flags &= flags | ~(ntlm.NTLMSSP_NEGOTIATE_KEY_EXCH | ntlm.NTLMSSP_NEGOTIATE_SIGN |
                                ntlm.NTLMSSP_NEGOTIATE_SEAL)
        session_key = base_key  # NTLMv2: the key exchange key is the base key
        if self.flags & ntlm.NTLMSSP_NEGOTIATE_KEY_EXCH:
            if len(encrypted_key) != 16:
                raise AuthError("no exchanged session key")
            session_key = ARC4.new(base_key).decrypt(encrypted_key)
        self.session_key = session_key
        self.recv_sign = ntlm.SIGNKEY(self.flags, session_key, "Client")
        self.send_sign = ntlm.SIGNKEY(self.flags, session_key, "Server")
        self.reset_ciphers()
        self.recv_seq = self.send_seq = 0
        self.complete = True

    def reset_ciphers(self):
        self.recv_seal = ARC4.new(ntlm.SEALKEY(self.flags, self.session_key, "Client")).encrypt
        self.send_seal = ARC4.new(ntlm.SEALKEY(self.flags, self.session_key, "Server")).encrypt

    # Per message: a signature over `whole` (the PDU from its header to the
    # security trailer, with the data in clear), the data sealed or not.
    def check(self, whole, signature):
        """Call after unseal(): the RC4 stream covers the data, then the checksum."""
        expected = ntlm.SIGN(self.flags, self.recv_sign, whole, self.recv_seq, self.recv_seal).getData()
        self.recv_seq += 1
        if not hmac.compare_digest(expected, signature):
            raise AuthError("bad signature")

    def unseal(self, data):
        return self.recv_seal(data)

    def sign(self, whole):
        signature = ntlm.SIGN(self.flags, self.send_sign, whole, self.send_seq, self.send_seal).getData()
        self.send_seq += 1
        return signature

    def seal(self, whole, data):
        """The sealed data and the signature of `whole` (which holds it in clear)."""
        sealed, signature = ntlm.SEAL(self.flags, self.send_sign, None, whole, data, self.send_seq, self.send_seal)
        self.send_seq += 1
        return sealed, signature.getData()


class SecurityContext:
    """The auth verifier tokens of one bind: NTLMSSP directly (type 10), or
    SPNEGO carrying it (type 9). step() takes a client token and answers the
    server's token (None when none is due)."""

    def __init__(self, auth_type, user, domain, password):
        if auth_type not in (AUTH_SPNEGO, AUTH_NTLMSSP):
            raise AuthError("unsupported auth type %d" % auth_type)
        self.auth_type = auth_type
        self.ntlm = NtlmServer(user, domain, password)
        self.mech_types_der = None
        self.leg = 0

    @property
    def complete(self):
        return self.ntlm.complete

    def step(self, token):
        self.leg += 1
        if self.auth_type == AUTH_NTLMSSP:
            if self.leg == 1:
                return self.ntlm.negotiate(token)
            self.ntlm.authenticate(token)
            return None
        if self.leg == 1:
            mechs, self.mech_types_der, inner = parse_neg_token_init(token)
            if not mechs or mechs[0] != NTLMSSP_OID or inner is None:
                # Only NTLMSSP as the client's first choice is served here.
                raise AuthError("SPNEGO without an NTLMSSP first token")
            return neg_token_resp(ACCEPT_INCOMPLETE, NTLMSSP_OID, self.ntlm.negotiate(inner))
        fields = der_fields(token, 0xA1)
        if 2 not in fields:
            raise AuthError("SPNEGO response without a token")
        self.ntlm.authenticate(der_octets(fields[2]))
        mic = None
        if 3 in fields:
            # The client's MIC over its mechanism list, then ours.
            self.ntlm.check(self.mech_types_der, der_octets(fields[3]))
            mic = self.ntlm.sign(self.mech_types_der)
            # Both sides start their RC4 streams afresh once the MICs are
            # exchanged; the sequence numbers go on.
            self.ntlm.reset_ciphers()
        return neg_token_resp(ACCEPT_COMPLETED, mic=mic)
