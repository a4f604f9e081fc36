#!/usr/bin/python3
"""Sets up and tears down the network namespaces of the session tests.

    tsts_testbed.py up DIR HELPER SERVERS...   SERVERS: kind:host[:switches]
                                               (lsm:2 is 10.N.0.2)

Kinds: lsm, legacy (fake terminal servers of either interface generation),
lsm0, legacy0 (the same without sessions), samba (Samba's own smbd).
Switches, comma-separated, go into a fake's scenario: "name" sets it to
true, "name=value" to the text (lsm:5:refuse_privacy,
lsm:6:rpc_password=other).
    tsts_testbed.py down DIR

"up" creates a client namespace and a server namespace joined by a veth pair
(10.N.0.1 for the client, the server addresses on the other end), starts one
fake terminal server per SERVERS entry (each with its own record file
DIR/record-ADDRESS.jsonl and the sessions of DIR/sessions.json when present),
writes DIR/helper (a wrapper that runs the helper inside the client
namespace) and DIR/state.json. Only the processes it started are ended by
"down", by their process ids.
"""
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

DEFAULT_SESSIONS = [
    {"id": 0, "name": "Services", "state": 4},
    {"id": 1, "name": "console", "state": 0},
    {"id": 2, "name": "RDP-Tcp#3", "state": 4},
    {"id": 3, "name": "RDP-Tcp#4", "state": 5},
    {"id": 65536, "name": "RDP-Tcp", "state": 6, "accept": False},
]
USER, DOMAIN, PASSWORD = "admin", "TESTDOM", "Pa55word!"


def run(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def up(directory, helper, servers):
    tag = str(os.getpid() % 100000)
    net = 200 + os.getpid() % 50
    cli, srv = "ppc" + tag, "pps" + tag
    state = {"cli": cli, "srv": srv, "pids": [], "net": net, "servers": []}
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "state.json"), "w") as f:
        json.dump(state, f)
    run("ip", "netns", "add", cli)
    run("ip", "netns", "add", srv)
    state_path = os.path.join(directory, "state.json")
    with open(state_path, "w") as f:
        json.dump(state, f)
    va, vb = "vc" + tag, "vs" + tag
    run("ip", "link", "add", va, "type", "veth", "peer", "name", vb)
    run("ip", "link", "set", va, "netns", cli)
    run("ip", "link", "set", vb, "netns", srv)
    run("ip", "-n", cli, "addr", "add", "10.%d.0.1/24" % net, "dev", va)
    for ns, dev in ((cli, va), (srv, vb)):
        run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "-n", ns, "link", "set", dev, "up")
    sessions = DEFAULT_SESSIONS
    custom = os.path.join(directory, "sessions.json")
    if os.path.exists(custom):
        with open(custom) as f:
            sessions = json.load(f)
    starting = []
    for spec in servers:
        generation, host, *rest = spec.split(":", 2)
        switches = {}
        for item in (rest[0].split(",") if rest else []):
            name, _, value = item.partition("=")
            switches[name] = value if _ else True
        address = "10.%d.0.%s" % (net, host)
        run("ip", "-n", srv, "addr", "add", address + "/24", "dev", vb)
        if generation == "samba":
            start_samba(directory, srv, address, state)
            with open(state_path, "w") as f:
                json.dump(state, f)
            continue
        ready = os.path.join(directory, "ready-" + address)
        # "lsm0" / "legacy0": a server that lists no session at all.
        empty = generation.endswith("0")
        generation = generation.rstrip("0")
        scenario = {"address": address, "generation": generation, "sessions": [] if empty else sessions,
                    "record": os.path.join(directory, "record-%s.jsonl" % address),
                    "user": USER, "domain": DOMAIN, "password": PASSWORD, "ready": ready,
                    "delay_ms": int(os.environ.get("PP_TSTS_FAKE_DELAY_MS", "0"))}
        scenario.update(switches)
        scenario_path = os.path.join(directory, "scenario-%s.json" % address)
        with open(scenario_path, "w") as f:
            json.dump(scenario, f)
        log = open(os.path.join(directory, "fake-%s.log" % address), "w")
        proc = subprocess.Popen(["ip", "netns", "exec", srv, "/usr/bin/python3",
                                 os.path.join(HERE, "tsts_fake_server.py"), scenario_path],
                                stdout=log, stderr=log, start_new_session=True)
        state["pids"].append(proc.pid)
        state["servers"].append(address)
        with open(state_path, "w") as f:
            json.dump(state, f)
        starting.append((address, ready, proc))
    # The fakes start side by side: each spends most of a second importing.
    deadline = time.time() + 20
    for address, ready, proc in starting:
        while not os.path.exists(ready):
            if time.time() > deadline or proc.poll() is not None:
                raise SystemExit("fake server at %s did not start" % address)
            time.sleep(0.05)
    wrapper = os.path.join(directory, "helper")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec ip netns exec %s %s \"$@\"\n" % (cli, helper))
    os.chmod(wrapper, 0o755)
    credentials = os.path.join(directory, "credentials")
    with open(os.open(credentials, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write("user=%s\ndomain=%s\npassword=%s\n" % (USER, DOMAIN, PASSWORD))
    with open(state_path, "w") as f:
        json.dump(state, f)
    print(json.dumps(state))


SMB_CONF = """[global]
  workgroup = %(domain)s
  netbios name = PPTSTSPEER
  server role = standalone server
  interfaces = %(address)s/24
  bind interfaces only = yes
  smb ports = 445
  server signing = mandatory
  lock directory = %(dir)s/lock
  state directory = %(dir)s/state
  private dir = %(dir)s/private
  cache directory = %(dir)s/cache
  pid directory = %(dir)s/pid
  ncalrpc dir = %(dir)s/ncalrpc
  passdb backend = tdbsam:%(dir)s/private/passdb.tdb
  log file = %(dir)s/log.%%m
  load printers = no
  disable spoolss = yes
"""


def start_samba(directory, srv, address, state):
    """Samba's own server, for its srvsvc pipe: a peer that authenticates
    RPC, so the privacy and integrity levels can be checked."""
    root = os.path.join(directory, "samba")
    for sub in ("lock", "state", "private", "cache", "pid", "ncalrpc"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    conf = os.path.join(root, "smb.conf")
    with open(conf, "w") as f:
        f.write(SMB_CONF % {"domain": DOMAIN, "address": address, "dir": root})
    # The account exists only in this server's private password database.
    subprocess.run(["ip", "netns", "exec", srv, "smbpasswd", "-c", conf, "-a", "-s", "root"],
                   input=("%s\n%s\n" % (PASSWORD, PASSWORD)).encode(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = open(os.path.join(root, "smbd.out"), "w")
    proc = subprocess.Popen(["ip", "netns", "exec", srv, "smbd", "-F", "--no-process-group", "-s", conf,
                             "--debug-stdout"], stdout=log, stderr=log, start_new_session=True)
    state["pids"].append(proc.pid)
    deadline = time.time() + 20
    while subprocess.run(["ip", "netns", "exec", srv, "sh", "-c",
                          "ss -ltn | grep -q '%s:445'" % address]).returncode != 0:
        if time.time() > deadline or proc.poll() is not None:
            raise SystemExit("smbd at %s did not start" % address)
        time.sleep(0.1)


def down(directory):
    state_path = os.path.join(directory, "state.json")
    if not os.path.exists(state_path):
        return
    with open(state_path) as f:
        state = json.load(f)
    for pid in state.get("pids", []):
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for ns in (state.get("cli"), state.get("srv")):
        if ns:
            delete_namespace(ns)


def delete_namespace(ns):
    """Ends whatever still runs inside a namespace of ours (Samba's RPC
    daemons leave the process group they were started in), then deletes it."""
    pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass
    run("ip", "netns", "del", ns, check=False)


if __name__ == "__main__":
    if sys.argv[1] == "up":
        try:
            up(sys.argv[2], sys.argv[3], sys.argv[4:])
        except BaseException:
            down(sys.argv[2])
            raise
    else:
        down(sys.argv[2])
