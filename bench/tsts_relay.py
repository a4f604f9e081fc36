#!/usr/bin/python3
"""A delaying TCP relay for the round-trip benchmark: it listens on one or
more addresses and forwards each connection to a peer, holding every chunk
DELAY_MS in each direction (a network with a round trip of twice that, where
the kernel offers no traffic shaping). For each connection it counts what a
delivery costs and appends one JSON line to STATS when the connection ends:

  turns     how often the client spoke after the peer had answered (each is
            a round trip the client waited for; the TCP handshake is not
            seen here and comes on top)
  bytes, chunks   payload both ways, and the chunks it came in
  smb       SMB2 commands by name (compounded ones each count)
  pipe      DCE/RPC PDUs carried by pipe writes and transceives (bind,
            alter_context, auth3, request/N by operation number)

    tsts_relay.py DELAY_MS STATS LISTEN=PEER [LISTEN=PEER ...]
    (LISTEN and PEER are address:port)
"""
import json
import socket
import struct
import sys
import threading
import time
from collections import Counter

SMB2_COMMANDS = ["NEGOTIATE", "SESSION_SETUP", "LOGOFF", "TREE_CONNECT", "TREE_DISCONNECT", "CREATE", "CLOSE", "FLUSH",
                 "READ", "WRITE", "LOCK", "IOCTL", "CANCEL", "ECHO", "QUERY_DIRECTORY", "CHANGE_NOTIFY", "QUERY_INFO",
                 "SET_INFO", "OPLOCK_BREAK"]
PTYPES = {0: "request", 11: "bind", 14: "alter_context", 16: "auth3", 17: "shutdown", 18: "co_cancel",
          19: "orphaned"}
FSCTL_PIPE_TRANSCEIVE = 0x11C017
FSCTL_VALIDATE_NEGOTIATE_INFO = 0x140204

write_lock = threading.Lock()


class Connection:
    def __init__(self, client, peer, delay, stats):
        self.client, self.peer, self.delay, self.stats = client, peer, delay, stats
        self.lock = threading.Lock()
        self.last = None
        self.turns = 0
        self.bytes = 0
        self.chunks = 0
        self.smb = Counter()
        self.pipe = Counter()
        self.stream = b""
        self.ends = 0

    def parse(self, data):
        """SMB2 requests of the client's stream (NetBIOS-framed)."""
        self.stream += data
        while len(self.stream) >= 4:
            (length,) = struct.unpack(">I", self.stream[:4])
            length &= 0xFFFFFF
            if len(self.stream) < 4 + length:
                return
            message, self.stream = self.stream[4:4 + length], self.stream[4 + length:]
            pos = 0
            while pos + 64 <= len(message) and message[pos:pos + 4] == b"\xfeSMB":
                (command,) = struct.unpack_from("<H", message, pos + 12)
                (following,) = struct.unpack_from("<I", message, pos + 20)
                name = SMB2_COMMANDS[command] if command < len(SMB2_COMMANDS) else "0x%x" % command
                end = pos + following if following else len(message)
                body = message[pos + 64:end]
                payload = None
                if command == 11 and len(body) >= 32:
                    (code,) = struct.unpack_from("<I", body, 4)
                    if code == FSCTL_VALIDATE_NEGOTIATE_INFO:
                        name = "IOCTL validate_negotiate"
                    elif code == FSCTL_PIPE_TRANSCEIVE:
                        name = "IOCTL transceive"
                        offset, count = struct.unpack_from("<II", body, 24)
                        payload = message[pos + offset:pos + offset + count]
                elif command == 9 and len(body) >= 8:
                    offset, count = struct.unpack_from("<HI", body, 2)
                    payload = message[pos + offset:pos + offset + count]
                self.smb[name] += 1
                if payload is not None and len(payload) >= 16 and payload[0] == 5:
                    kind = PTYPES.get(payload[2], "ptype%d" % payload[2])
                    if payload[2] == 0 and len(payload) >= 24:
                        kind += "/%d" % struct.unpack_from("<H", payload, 22)[0]
                    self.pipe[kind] += 1
                if not following:
                    break
                pos += following

    def pump(self, source, sink, from_client):
        queue = []
        cond = threading.Condition()
        done = [False]

        def writer():
            while True:
                with cond:
                    while not queue and not done[0]:
                        cond.wait()
                    if not queue:
                        break
                    due, data = queue.pop(0)
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                try:
                    sink.sendall(data)
                except OSError:
                    break
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        thread = threading.Thread(target=writer, daemon=True)
        thread.start()
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            with self.lock:
                if from_client and self.last != "c":
                    self.turns += 1
                self.last = "c" if from_client else "p"
                self.bytes += len(data)
                self.chunks += 1
                if from_client:
                    self.parse(data)
            with cond:
                queue.append((time.monotonic() + self.delay, data))
                cond.notify()
        with cond:
            done[0] = True
            cond.notify()
        thread.join()
        with self.lock:
            self.ends += 1
            last = self.ends == 2
        if last:
            self.client.close()
            self.peer.close()
            entry = {"turns": self.turns, "bytes": self.bytes, "chunks": self.chunks, "smb": dict(self.smb),
                     "pipe": dict(self.pipe)}
            with write_lock, open(self.stats, "a") as f:
                f.write(json.dumps(entry) + "\n")


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def serve(listen, peer, delay, stats):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(address(listen))
    server.listen(64)
    while True:
        client, _ = server.accept()
        try:
            upstream = socket.create_connection(address(peer))
        except OSError:
            client.close()
            continue
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        c = Connection(client, upstream, delay, stats)
        threading.Thread(target=c.pump, args=(client, upstream, True), daemon=True).start()
        threading.Thread(target=c.pump, args=(upstream, client, False), daemon=True).start()


def main():
    delay = int(sys.argv[1]) / 1000.0
    stats = sys.argv[2]
    threads = []
    for pair in sys.argv[3:]:
        listen, _, peer = pair.partition("=")
        t = threading.Thread(target=serve, args=(listen, peer, delay, stats), daemon=True)
        t.start()
        threads.append(t)
    print("ready", flush=True)
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
