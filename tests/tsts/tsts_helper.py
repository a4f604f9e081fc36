"""Drives the pigeonpost-tsts helper over its framed pipe protocol."""
import struct
import subprocess


def _str(s):
    b = s.encode("utf-8")
    return struct.pack("<I", len(b)) + b


class Helper:
    def __init__(self, path, netns=None):
        cmd = [path] if netns is None else ["ip", "netns", "exec", netns, path]
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def _frame(self, payload):
        self.proc.stdin.write(struct.pack("<I", len(payload)) + payload)
        self.proc.stdin.flush()
        head = self.proc.stdout.read(4)
        if len(head) < 4:
            raise EOFError("helper ended")
        (n,) = struct.unpack("<I", head)
        body = self.proc.stdout.read(n)
        status, werr = struct.unpack("<II", body[:8])
        return status, werr, body[8:]

    def _target(self, host, user, domain, password, protection, timeout, address):
        return struct.pack("<IB", timeout, protection) + _str(host) + _str(user) + _str(domain) + \
            _str(password) + _str(address)

    def open(self, host, user="", domain="", password="", protection=0, timeout=10, address="", longest=0):
        return self._frame(b"O" + self._target(host, user, domain, password, protection, timeout, address)
                           + struct.pack("<I", longest))

    def bind(self, host, pipe, uuid, major, minor, user="", domain="", password="", protection=0, timeout=10,
             address=""):
        return self._frame(b"B" + self._target(host, user, domain, password, protection, timeout, address)
                           + _str(pipe) + _str(uuid) + struct.pack("<HH", major, minor))

    def call(self, iface, opnum, stub):
        return self._frame(b"C" + struct.pack("<BH", iface, opnum) + stub)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)
