#!/usr/bin/python3
"""A fake terminal server for tests: an SMB server (Debian's python3-impacket)
whose session pipes are forwarded to a small DCE/RPC responder of ours. The
responder answers the session calls for a scripted set of sessions and writes
every call it receives as one JSON line to a record file. Binds may be
authenticated (SPNEGO or NTLMSSP, tsts_fake_auth.py): the calls are then
checked and answered signed (integrity) or sealed (privacy); each bind is
recorded with its auth type and level, each logon with its outcome.

    tsts_fake_server.py SCENARIO.json

Scenario keys: "address" (to listen on, port 445), "generation" ("lsm" or
"legacy"), "sessions" (list of {"id", "name", "state", "accept"}), "record"
(path), "user", "domain", "password" (the one account that may log on),
"ready" (a path created once the server listens), "delay_ms" (added before
each reply, as a network's round trip would), "refuse_privacy" (turn down
binds at the privacy level, as a peer that cannot seal would),
"refuse_spnego" (turn down SPNEGO binds, leaving plain NTLMSSP), "rpc_password"
(the password the RPC authentication checks, when it is to refuse an account
that the SMB logon accepts), "deny_open" (refuse the session open with access
denied: OpenSession, or the legacy WinStationOpenServer), "deny_send" (every
session refuses the message call with access denied).
"""
import json
import os
import socket
import struct
import sys
import threading
import time

from impacket import smbserver
from impacket.ntlm import compute_lmhash, compute_nthash

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tsts_fake_auth import AUTH_SPNEGO, LEVEL_NONE, LEVEL_PRIVACY, AuthError, SecurityContext  # noqa: E402

ENUM_UUID = "88143fd0-c28d-4b2b-8fef-8d882f6a9390"
SESSION_UUID = "484809d6-4239-471b-b5bc-61df8c23ac48"
LEGACY_UUID = "5ca4a760-ebb1-11cf-8611-00a0245420ed"
NDR_UUID = "8a885d04-1ceb-11c9-9fe8-08002b104860"

S_OK = 0
E_ACCESS_DENIED = 0x80070005
STATUS_ACCESS_DENIED = 0xC0000022
STATUS_NO_MORE_ENTRIES = 0x8000001A
LEGACY_RECORD = 76


def uuid_bytes(text):
    import uuid
    return uuid.UUID(text).bytes_le


def utf16z_fixed(name):
    raw = name.encode("utf-16-le")[:64]
    return raw + b"\0" * (66 - len(raw))


def align(data, n=4):
    return data + b"\0" * ((-len(data)) % n)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def align(self, n):
        self.pos += (-self.pos) % n

    def u8(self):
        v = self.data[self.pos]
        self.pos += 1
        return v

    def u32(self):
        self.align(4)
        (v,) = struct.unpack_from("<I", self.data, self.pos)
        self.pos += 4
        return v

    def raw(self, n):
        v = self.data[self.pos:self.pos + n]
        if len(v) != n:
            raise ValueError("short")
        self.pos += n
        return v

    def handle(self):
        self.align(4)
        return self.raw(20)

    def cv_string(self):
        self.u32()  # max count
        self.u32()  # offset
        count = self.u32()
        text = self.raw(2 * count).decode("utf-16-le")
        return text.rstrip("\0")


class Sessions:
    """The scripted server state, shared by every connection."""

    def __init__(self, scenario):
        self.scenario = scenario
        self.sessions = scenario.get("sessions", [])
        self.lock = threading.Lock()
        self.record_path = scenario["record"]
        self.next_handle = 1
        self.session_handles = {}
        self.delay = float(scenario.get("delay_ms", 0)) / 1000.0
        # The password the RPC layer checks; another than the SMB one shows
        # a logon refused by the RPC authentication itself.
        self.rpc_password = scenario.get("rpc_password", scenario["password"])

    def record(self, entry):
        with self.lock, open(self.record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def new_handle(self):
        with self.lock:
            n = self.next_handle
            self.next_handle += 1
        return struct.pack("<I", 0) + struct.pack("<I", n) + b"\x11" * 12

    def find(self, sid):
        for s in self.sessions:
            if s["id"] == sid:
                return s
        return None

    # ---- TermSrvEnumeration
    def open_enum(self, stub):
        self.record({"op": "OpenEnum"})
        return self.new_handle() + struct.pack("<I", S_OK)

    def close_handle(self, stub):
        self.record({"op": "CloseHandle"})
        return b"\0" * 20 + struct.pack("<I", S_OK)

    def get_enum_result(self, stub):
        r = Reader(stub)
        r.handle()
        level = r.u32()
        self.record({"op": "GetEnumResult", "level": level})
        out = struct.pack("<II", 0x20000, len(self.sessions))
        for s in self.sessions:
            out = align(out) + struct.pack("<IIII", 1, 1, s["id"], s["state"]) + utf16z_fixed(s["name"])
        out = align(out) + struct.pack("<II", len(self.sessions), S_OK)
        return out

    # ---- TermSrvSession
    def open_session(self, stub):
        sid = Reader(stub).u32()
        self.record({"op": "OpenSession", "session": sid})
        if self.scenario.get("deny_open"):
            return b"\0" * 20 + struct.pack("<I", E_ACCESS_DENIED)
        if self.find(sid) is None:
            return b"\0" * 20 + struct.pack("<I", 0x80070000 | 7022)
        h = self.new_handle()
        with self.lock:
            self.session_handles[h] = sid
        return h + struct.pack("<I", S_OK)

    def show_message_box(self, stub):
        r = Reader(stub)
        h = r.handle()
        title = r.cv_string()
        text = r.cv_string()
        style, timeout, do_not_wait = r.u32(), r.u32(), r.u32()
        with self.lock:
            sid = self.session_handles.get(h)
        s = self.find(sid) if sid is not None else None
        accepted = bool(s and s.get("accept", True)) and not self.scenario.get("deny_send")
        self.record({"op": "ShowMessageBox", "session": sid, "title": title, "text": text, "style": style,
                     "timeout": timeout, "doNotWait": bool(do_not_wait), "accepted": accepted})
        return struct.pack("<II", 32001 if accepted else 0, S_OK if accepted else E_ACCESS_DENIED)

    # ---- legacy WinStation interface
    def ws_open_server(self, stub):
        self.record({"op": "WinStationOpenServer"})
        if self.scenario.get("deny_open"):
            return struct.pack("<I", STATUS_ACCESS_DENIED) + b"\0" * 20 + b"\x00"
        return struct.pack("<I", 0) + self.new_handle() + b"\x01"

    def ws_close_server(self, stub):
        self.record({"op": "WinStationCloseServer"})
        return struct.pack("<I", 0) + b"\x01"

    def ws_enumerate(self, stub):
        r = Reader(stub)
        r.handle()
        wanted = r.u32()
        referent = r.u32()
        size = r.u32() if referent else 0
        r.raw(size)
        r.u32()
        index = r.u32()
        self.record({"op": "WinStationEnumerate", "index": index, "entries": wanted})
        # Two records a page, to exercise the paging.
        page = self.sessions[index:index + min(wanted, 2, size // LEGACY_RECORD)]
        if not page:
            return struct.pack("<IIII", STATUS_NO_MORE_ENTRIES, 0, 0x20000, size) + b"\0" * size + \
                align(b"") + struct.pack("<II", size, index) + b"\x01"
        block = b"".join(struct.pack("<I", s["id"]) + utf16z_fixed(s["name"]) + b"\0\0" +
                         struct.pack("<I", s["state"]) for s in page)
        block += b"\0" * (size - len(block))
        out = struct.pack("<IIII", 0, len(page), 0x20000, size) + block
        return align(out) + struct.pack("<II", size, index + len(page)) + b"\x01"

    def ws_send_message(self, stub):
        r = Reader(stub)
        r.handle()
        sid = r.u32()
        n = r.u32()
        title_units = r.raw(2 * n)
        title_len = r.u32()
        n = r.u32()
        text_units = r.raw(2 * n)
        text_len = r.u32()
        style, timeout = r.u32(), r.u32()
        do_not_wait = r.u8()
        title = title_units[:title_len].decode("utf-16-le")
        text = text_units[:text_len].decode("utf-16-le")
        s = self.find(sid)
        accepted = bool(s and s.get("accept", True)) and not self.scenario.get("deny_send")
        self.record({"op": "WinStationSendMessage", "session": sid, "title": title, "text": text, "style": style,
                     "timeout": timeout, "doNotWait": bool(do_not_wait), "accepted": accepted})
        if accepted:
            return struct.pack("<II", 0, 32001) + b"\x01"
        return struct.pack("<II", STATUS_ACCESS_DENIED, 0) + b"\x00"

    def table(self):
        return {
            uuid_bytes(ENUM_UUID): {0: self.open_enum, 1: self.close_handle, 5: self.get_enum_result},
            uuid_bytes(SESSION_UUID): {0: self.open_session, 1: self.close_handle, 9: self.show_message_box},
            uuid_bytes(LEGACY_UUID): {0: self.ws_open_server, 1: self.ws_close_server, 3: self.ws_enumerate,
                                      7: self.ws_send_message},
        }


PKT_REQUEST, PKT_RESPONSE, PKT_FAULT, PKT_BIND, PKT_BIND_ACK, PKT_BIND_NAK = 0, 2, 3, 11, 12, 13
PKT_ALTER, PKT_ALTER_RESP, PKT_AUTH3 = 14, 15, 16
FIRST, LAST, DID_NOT_EXECUTE, OBJECT_UUID = 0x01, 0x02, 0x20, 0x80
NAK_NOT_SPECIFIED, NAK_INVALID_AUTH_TYPE = 0, 8
FAULT_ACCESS_DENIED, FAULT_OP_RNG_ERROR, FAULT_BAD_STUB = 5, 0x1C010002, 0x1C00001A
MAX_FRAG = 4280


def pdu(ptype, flags, call_id, body, auth_len=0):
    return struct.pack("<BBBB4sHHI", 5, 0, ptype, flags, b"\x10\0\0\0", 16 + len(body), auth_len, call_id) + body


class Connection:
    """One pipe instance: binds, alter-contexts, auth3s and requests until
    closed. After an authenticated bind every request must carry a valid
    verifier, and every response carries one at the bind's level."""

    def __init__(self, conn, state, secondary):
        self.conn, self.state, self.secondary = conn, state, secondary
        self.table = state.table()
        self.contexts = {}
        self.pending = b""
        self.max_recv = MAX_FRAG
        self.auth = None  # the security context of the bind, when authenticated
        self.auth_level = LEVEL_NONE
        self.auth_type = self.auth_context = 0
        self.auth_failed = False

    def read_exact(self, n):
        buf = b""
        while len(buf) < n:
            chunk = self.conn.recv(n - len(buf))
            if not chunk:
                raise EOFError
            buf += chunk
        return buf

    def serve(self):
        while True:
            head = self.read_exact(16)
            version, _, ptype, flags, _, frag_len, auth_len, call_id = struct.unpack("<BBBB4sHHI", head)
            if version != 5 or frag_len < 16 or (auth_len and auth_len + 8 > frag_len - 16):
                return
            packet = head + self.read_exact(frag_len - 16)
            token, trailer = b"", None
            if auth_len:
                at = frag_len - auth_len - 8
                trailer = struct.unpack_from("<BBBBI", packet, at)  # type, level, pad, reserved, context
                token = packet[frag_len - auth_len:]
            if ptype in (PKT_BIND, PKT_ALTER):
                if not self.bind(ptype, call_id, packet, auth_len, trailer, token):
                    return
            elif ptype == PKT_AUTH3:
                self.auth3(trailer, token)
            elif ptype == PKT_REQUEST:
                if not self.request(flags, call_id, packet, auth_len, trailer):
                    return
            else:
                return

    # ---- binding and authentication

    def authenticate(self, token):
        """The client's last token; False (and recorded) if the account is refused."""
        try:
            out = self.auth.step(token)
            accepted = self.auth.complete
        except AuthError:
            out, accepted = None, False
        ntlm_state = self.auth.ntlm
        # The challenge and the response's proof, so that tests can look for
        # them where they must never appear (the client's debug output).
        self.state.record({"op": "Authenticate", "user": ntlm_state.client_user, "domain": ntlm_state.client_domain,
                           "accepted": accepted, "challenge": ntlm_state.challenge.hex(),
                           "ntProof": ntlm_state.client_proof.hex()})
        self.auth_failed = not accepted
        return accepted, out

    def bind(self, ptype, call_id, packet, auth_len, trailer, token):
        body = packet[16:len(packet) - (auth_len + 8 if auth_len else 0)]
        _, max_recv_c, assoc, n_ctx = struct.unpack_from("<HHIB", body, 0)
        out_token = None
        if ptype == PKT_BIND:
            self.max_recv = min(max_recv_c, MAX_FRAG)
            auth_type, level = (trailer[0], trailer[1]) if trailer else (0, LEVEL_NONE)
            refused = bool(trailer) and level == LEVEL_PRIVACY and self.state.scenario.get("refuse_privacy")
            entry = {"op": "Bind", "authType": auth_type, "authLevel": level}
            if refused:
                # A peer whose security provider cannot seal turns the bind down.
                self.state.record(dict(entry, accepted=False))
                self.conn.sendall(pdu(PKT_BIND_NAK, FIRST | LAST, call_id,
                                      struct.pack("<HBBB", NAK_NOT_SPECIFIED, 1, 5, 0) + b"\0\0\0"))
                return True
            if trailer:
                try:
                    if auth_type == AUTH_SPNEGO and self.state.scenario.get("refuse_spnego"):
                        raise AuthError("SPNEGO refused")
                    self.auth = SecurityContext(auth_type, self.state.scenario["user"], self.state.scenario["domain"],
                                                self.state.rpc_password)
                    out_token = self.auth.step(token)
                except AuthError:
                    self.state.record(dict(entry, accepted=False))
                    self.conn.sendall(pdu(PKT_BIND_NAK, FIRST | LAST, call_id,
                                          struct.pack("<HBBB", NAK_INVALID_AUTH_TYPE, 1, 5, 0) + b"\0\0\0"))
                    return True
                self.auth_type, self.auth_level, self.auth_context = auth_type, level, trailer[4]
            self.state.record(dict(entry, accepted=True))
        elif trailer and self.auth is not None and not self.auth.complete:
            accepted, out_token = self.authenticate(token)
            if not accepted:
                # As a Windows server answers a failed logon on an alter
                # context: access denied, and the connection is dropped.
                self.fault(call_id, 0, FAULT_ACCESS_DENIED)
                return False
        pos = 12
        results = b""
        for _ in range(n_ctx):
            ctx_id, n_ts = struct.unpack_from("<HB", body, pos)
            abstract = body[pos + 4:pos + 20]
            pos += 24
            accepted = False
            for _ in range(n_ts):
                ts = body[pos:pos + 16]
                pos += 20
                if ts == uuid_bytes(NDR_UUID) and abstract in self.table and not accepted:
                    accepted = True
            if accepted:
                self.contexts[ctx_id] = abstract
                results += struct.pack("<HH", 0, 0) + uuid_bytes(NDR_UUID) + struct.pack("<I", 2)
            else:
                results += struct.pack("<HH", 2, 1) + b"\0" * 20
        if ptype == PKT_BIND:
            addr = self.secondary.encode() + b"\0"
            out = struct.pack("<HHIH", MAX_FRAG, MAX_FRAG, assoc or 0x5353, len(addr)) + addr
        else:
            out = struct.pack("<HHIH", MAX_FRAG, MAX_FRAG, assoc or 0x5353, 0)
        out = align(out) + struct.pack("<B3x", n_ctx) + results
        auth_len = 0
        if out_token is not None:
            out = align(out) + struct.pack("<BBBBI", self.auth_type, self.auth_level, 0, 0, self.auth_context) + \
                out_token
            auth_len = len(out_token)
        self.conn.sendall(pdu(PKT_BIND_ACK if ptype == PKT_BIND else PKT_ALTER_RESP, FIRST | LAST, call_id, out,
                              auth_len))
        return True

    def auth3(self, trailer, token):
        if trailer and self.auth is not None and not self.auth.complete:
            self.authenticate(token)

    # ---- calls

    def fault(self, call_id, ctx_id, status):
        self.conn.sendall(pdu(PKT_FAULT, FIRST | LAST | DID_NOT_EXECUTE, call_id,
                              struct.pack("<IHBBII", 0, ctx_id, 0, 0, status, 0)))

    def request(self, flags, call_id, packet, auth_len, trailer):
        _, ctx_id, opnum = struct.unpack_from("<IHH", packet, 16)
        start = 24 + (16 if flags & OBJECT_UUID else 0)
        if self.auth is not None:
            if self.auth_failed or not self.auth.complete or trailer is None:
                self.fault(call_id, ctx_id, FAULT_ACCESS_DENIED)
                return False
            end = len(packet) - auth_len - 8
            data = packet[start:end]
            if trailer[2] > len(data) or trailer[1] != self.auth_level:
                self.fault(call_id, ctx_id, FAULT_ACCESS_DENIED)
                return False
            if self.auth_level == LEVEL_PRIVACY:
                data = self.auth.ntlm.unseal(data)
            try:
                self.auth.ntlm.check(packet[:start] + data + packet[end:end + 8], packet[end + 8:])
            except AuthError:
                self.state.record({"op": "BadVerifier", "call": call_id})
                self.fault(call_id, ctx_id, FAULT_ACCESS_DENIED)
                return False
            data = data[:len(data) - trailer[2]]
        else:
            data = packet[start:]
        self.pending += data
        if not flags & LAST:
            return True
        stub, self.pending = self.pending, b""
        handler = self.table.get(self.contexts.get(ctx_id), {}).get(opnum)
        if handler is None:
            self.fault(call_id, ctx_id, FAULT_OP_RNG_ERROR)
            return True
        if self.state.delay:
            time.sleep(self.state.delay)  # a network's round trip
        try:
            reply = handler(stub)
        except (ValueError, struct.error, IndexError):
            self.fault(call_id, ctx_id, FAULT_BAD_STUB)
            return True
        self.respond(call_id, ctx_id, reply)
        return True

    def respond(self, call_id, ctx_id, reply):
        if self.auth is None:
            room = max(self.max_recv - 24, 16)
        else:
            # Header, stub padded to 16, trailer and a 16-byte signature.
            room = max((self.max_recv - 24 - 8 - 16) // 16 * 16, 16)
        chunks = [reply[i:i + room] for i in range(0, len(reply), room)] or [b""]
        for i, chunk in enumerate(chunks):
            f = (FIRST if i == 0 else 0) | (LAST if i == len(chunks) - 1 else 0)
            head = struct.pack("<IHBB", len(reply), ctx_id, 0, 0)
            if self.auth is None:
                self.conn.sendall(pdu(PKT_RESPONSE, f, call_id, head + chunk))
                continue
            pad = (-len(chunk)) % 16
            data = chunk + b"\0" * pad
            trailer = struct.pack("<BBBBI", self.auth_type, self.auth_level, pad, 0, self.auth_context)
            whole = pdu(PKT_RESPONSE, f, call_id, head + data + trailer + b"\0" * 16, 16)[:-16]
            if self.auth_level == LEVEL_PRIVACY:
                sealed, signature = self.auth.ntlm.seal(whole, data)
                whole = whole[:24] + sealed + trailer
            else:
                signature = self.auth.ntlm.sign(whole)
            self.conn.sendall(whole + signature)


def start_responder(state, secondary):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def accept_loop():
        while True:
            conn, _ = listener.accept()

            def run(c=conn):
                try:
                    Connection(c, state, secondary).serve()
                except (EOFError, OSError, ValueError, struct.error, AuthError):
                    pass
                finally:
                    c.close()

            threading.Thread(target=run, daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return listener.getsockname()[1]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        scenario = json.load(f)
    state = Sessions(scenario)
    server = smbserver.SimpleSMBServer(listenAddress=scenario["address"], listenPort=445)
    server.setSMB2Support(True)
    password = scenario["password"]
    server.addCredential(scenario["user"], 0, compute_lmhash(password), compute_nthash(password))
    if scenario.get("generation", "lsm") == "lsm":
        port = start_responder(state, "\\PIPE\\LSM_API_service")
        server.registerNamedPipe("LSM_API_service", ("127.0.0.1", port))
    else:
        port = start_responder(state, "\\PIPE\\Ctx_WinStation_API_service")
        server.registerNamedPipe("Ctx_WinStation_API_service", ("127.0.0.1", port))
    if scenario.get("ready"):
        open(scenario["ready"], "w").close()
    server.start()


if __name__ == "__main__":
    main()
