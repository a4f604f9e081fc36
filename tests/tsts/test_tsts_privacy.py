#!/usr/bin/python3
"""The privacy-level bind path of pigeonpost-tsts against Samba's own srvsvc
pipe (a real RPC server, beside the fake terminal server's own
authentication): a sealed bind, a raw NetrServerGetInfo through it, and a
wrong password.

    test_tsts_privacy.py HELPER      exits 77 (skipped) without root or smbd
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from tsts_helper import Helper  # noqa: E402
from setup_skip import skip_unless_set_up  # noqa: E402

SRVSVC = "4b324fc8-1670-01d3-1278-5a47bf6ee188"
PRIVACY = 6


def main():
    helper = sys.argv[1]
    if os.geteuid() != 0:
        print("skipped: needs root to create network namespaces")
        return 77
    if not shutil.which("smbd") or not os.path.exists(helper):
        return skip_unless_set_up("smbd or pigeonpost-tsts is missing (samba, samba-dev)")
    directory = tempfile.mkdtemp(prefix="pp-tsts-privacy-")
    testbed = os.path.join(HERE, "tsts_testbed.py")
    try:
        up = subprocess.run(["/usr/bin/python3", testbed, "up", directory, helper, "samba:4"],
                            capture_output=True, text=True)
        if up.returncode != 0:
            print(up.stdout, up.stderr)
            return 1
        import json
        with open(os.path.join(directory, "state.json")) as f:
            state = json.load(f)
        address = "10.%d.0.4" % state["net"]
        wrapper = os.path.join(directory, "helper")

        h = Helper(wrapper)
        status, _, payload = h.bind(address, "srvsvc", SRVSVC, 3, 0, "root", "TESTDOM", "Pa55word!")
        assert status == 0, hex(status)
        # Level, SPNEGO, from the stored account.
        assert payload == bytes([PRIVACY, 9, 2]), payload
        server = ("\\\\" + address + "\0").encode("utf-16-le")
        n = len(server) // 2
        stub = struct.pack("<IIII", 0x20000, n, 0, n) + server
        stub += b"\0" * ((-len(stub)) % 4) + struct.pack("<I", 101)
        status, _, reply = h.call(3, 21, stub)
        assert status == 0, hex(status)
        assert len(reply) > 8 and reply[-4:] == b"\0\0\0\0", reply.hex()
        h.close()

        h = Helper(wrapper)
        status, werr, _ = h.bind(address, "srvsvc", SRVSVC, 3, 0, "root", "TESTDOM", "wrong")
        assert status == 0xC000006D, hex(status)
        h.close()
        print("privacy bind and raw call: ok")
        return 0
    finally:
        subprocess.run(["/usr/bin/python3", testbed, "down", directory])
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
