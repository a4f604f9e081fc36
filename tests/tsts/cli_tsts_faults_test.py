#!/usr/bin/python3
"""The command-line send from Linux where it used to go wrong, end to end
against the fake terminal servers (tsts_testbed.py) and real name peers:

- names that only NetBIOS (a real nmbd) or only LLMNR (systemd-resolved)
  knows are delivered to, at the address the program found;
- refusals at the session open and at the message call, on both interface
  generations, read "Access is denied. (Error code: 0x5)";
- an account that cannot be used (a password sealed under another key, an
  account file others can read) is an error with its cause, and nothing
  logs on;
- a message longer than the legacy interface carries is refused before
  anything connects to it;
- helpers end with the program (kill -9), run without core dumps, and their
  debug output holds no NTLM response.

usage: cli_tsts_faults_test.py <pigeonpost> <pigeonpost-tsts>
Exits 77 (skipped) when not root.
"""
import base64
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXE, HELPER = sys.argv[1], sys.argv[2]
RESOLVED = os.environ.get("PP_SYSTEMD_RESOLVED", "/opt/pigeonpost-test/systemd-resolved/lib/systemd/systemd-resolved")
NB_NAME, LLMNR_NAME = "PPNBPEER", "ppllmnrpeer"
ACCESS_DENIED = "Access is denied. (Error code: 0x5)"

failures = 0
passed = 0


def check(condition, what, detail=""):
    global failures, passed
    if condition:
        passed += 1
    else:
        failures += 1
        print("FAILED: %s\n%s" % (what, detail))


class Bed:
    """A test bed of tsts_testbed.py, the program copied into a folder of
    its own (portable options), and the runs of it in the client namespace."""

    def __init__(self, root, name, servers):
        self.dir = os.path.join(root, name)
        self.extra = []  # processes of ours beside the fakes
        subprocess.run([sys.executable, os.path.join(HERE, "tsts_testbed.py"), "up", self.dir, HELPER] + servers,
                       check=True, timeout=120, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.dir, "state.json")) as f:
            state = json.load(f)
        self.net, self.cli, self.srv = state["net"], state["cli"], state["srv"]
        # The client's resolver asks a DNS server that is not there: names
        # come from LLMNR and NetBIOS only.
        self.netns_etc = "/etc/netns/" + self.cli
        os.makedirs(self.netns_etc, exist_ok=True)
        with open(os.path.join(self.netns_etc, "resolv.conf"), "w") as f:
            f.write("nameserver 127.0.0.1\n")
        with open(os.path.join(self.netns_etc, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n")
        self.app = os.path.join(self.dir, "app")
        os.makedirs(self.app)
        shutil.copy2(EXE, self.app)
        for sub in ("Default", "languages"):
            if os.path.isdir(os.path.join(os.path.dirname(EXE), sub)):
                shutil.copytree(os.path.join(os.path.dirname(EXE), sub), os.path.join(self.app, sub))
        self.data_home = os.path.join(self.dir, "data")
        os.makedirs(self.data_home)
        self.options()

    def address(self, host):
        return "10.%d.0.%d" % (self.net, host)

    def options(self, extra=""):
        with open(os.path.join(self.app, "options.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
            f.write("[Defaults]\nDefaultCheckState=2\nDefaultTCPPort=445\nDefaultTimeout=3000\n" + extra)

    def env(self, **extra):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PIGEONPOST_SESSION_SCENARIO",
                     "PIGEONPOST_TSTS_RPC_PROTECTION", "PIGEONPOST_TSTS_DEBUG", "DBUS_SESSION_BUS_ADDRESS",
                     "XDG_RUNTIME_DIR", "KRB5CCNAME"):
            env.pop(name, None)
        env.update({"PIGEONPOST_TSTS_HELPER": os.path.join(self.dir, "helper"),
                    "PIGEONPOST_TSTS_CREDENTIALS": os.path.join(self.dir, "credentials"),
                    "PIGEONPOST_TSTS_TIMEOUT": "8", "XDG_DATA_HOME": self.data_home,
                    "KRB5CCNAME": "FILE:" + os.path.join(self.dir, "no-ticket")})
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def command(self, to, message="Coffee in 5"):
        return ["ip", "netns", "exec", self.cli, os.path.join(self.app, os.path.basename(EXE)), "-portable",
                "-to:" + to, "-title:Pause", "-message:" + message, "-type:Info"]

    def send(self, to, message="Coffee in 5", **extra):
        return subprocess.run(self.command(to, message), env=self.env(**extra), capture_output=True, text=True,
                              timeout=180)

    def record(self, host):
        path = os.path.join(self.dir, "record-%s.jsonl" % self.address(host))
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def in_srv(self, args, log, **kwargs):
        proc = subprocess.Popen(["ip", "netns", "exec", self.srv] + args, stdout=log, stderr=log,
                                start_new_session=True, **kwargs)
        self.extra.append(proc)
        return proc

    def down(self):
        for proc in self.extra:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
        subprocess.run([sys.executable, os.path.join(HERE, "tsts_testbed.py"), "down", self.dir], timeout=60)
        shutil.rmtree(self.netns_etc, ignore_errors=True)


def sends(calls):
    return [c for c in calls if c["op"] in ("ShowMessageBox", "WinStationSendMessage")]


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def names(root):
    """One fake (current interface) whose computer is known by a NetBIOS name
    (nmbd) and by an LLMNR name (systemd-resolved), and by nothing else."""
    bed = Bed(root, "names", ["lsm:2"])
    try:
        device = subprocess.run(["ip", "-n", bed.srv, "-o", "link"], capture_output=True, text=True).stdout
        device = [w.rstrip(":").split("@")[0] for w in device.split() if w.startswith("vs")][0]
        smb = os.path.join(bed.dir, "nmbd")
        for sub in ("lock", "state", "cache", "private", "pid", "ncalrpc", "log"):
            os.makedirs(os.path.join(smb, sub))
        with open(os.path.join(smb, "smb.conf"), "w") as f:
            f.write("[global]\n  netbios name = %s\n  workgroup = PPGROUP\n  interfaces = %s/24\n"
                    "  bind interfaces only = yes\n  server role = standalone server\n"
                    % (NB_NAME, bed.address(2)) +
                    "".join("  %s = %s/%s\n" % (k, smb, v) for k, v in
                            (("lock directory", "lock"), ("state directory", "state"), ("cache directory", "cache"),
                             ("private dir", "private"), ("pid directory", "pid"), ("ncalrpc dir", "ncalrpc"),
                             ("log file", "log/log.%m"))))
        bed.in_srv(["nmbd", "-F", "--no-process-group", "-s", os.path.join(smb, "smb.conf")],
                   open(os.path.join(smb, "nmbd.out"), "w"))
        llmnr = os.path.exists(RESOLVED)
        if llmnr:
            # systemd-resolved wants its own user; a private passwd and group
            # in its mount namespace give it one without touching the machine.
            work = os.path.join(bed.dir, "resolved")
            os.makedirs(work)
            for name, line in (("passwd", "systemd-resolve:x:64990:64990::/:/usr/sbin/nologin\n"),
                               ("group", "systemd-resolve:x:64990:\n")):
                with open("/etc/" + name) as src, open(os.path.join(work, name), "w") as dst:
                    dst.write(src.read() + line)
            bed.in_srv(["unshare", "-m", "-u", "sh", "-c",
                        "hostname %s && mount --bind %s/passwd /etc/passwd && mount --bind %s/group /etc/group && "
                        "mount -t tmpfs tmpfs /run && mkdir -p /run/systemd && exec %s"
                        % (LLMNR_NAME, work, work, RESOLVED)], open(os.path.join(work, "out"), "w"),
                       env=dict(os.environ, SYSTEMD_LOG_LEVEL="debug"))
        else:
            print("note: %s is missing (scripts/setup-debian.sh unpacks it): the LLMNR case is skipped" % RESOLVED)
        # nmbd registers its name before it answers; resolved probes its own.
        ready = wait_for(lambda: subprocess.run(["ip", "netns", "exec", bed.cli, "nmblookup", NB_NAME],
                                                capture_output=True, text=True).stdout.find(bed.address(2)) >= 0, 30)
        check(ready, "nmbd does not answer for %s" % NB_NAME)
        if llmnr:
            wait_for(lambda: "successfully probed" in open(os.path.join(bed.dir, "resolved", "out")).read(), 20)

        cases = [(NB_NAME, "via NetBIOS")] + ([(LLMNR_NAME, "via LLMNR")] if llmnr else [])
        for name, text in cases:
            run = bed.send(name, text)
            check(run.returncode == 0 and "%s: Message was sent successfully." % name in run.stderr,
                  "%s: exit %d" % (name, run.returncode), run.stderr)
            shown = [s for s in sends(bed.record(2)) if s["text"] == text and s["accepted"]]
            check(shown and all(s["title"] == "Pause" for s in shown), "%s: the fake shows %s" % (name, shown))

        # Samba's debug output at the highest level: no user, challenge or
        # NTLM response, but the rest of the diagnostics.
        run = bed.send(bed.address(2), "debug", PIGEONPOST_TSTS_DEBUG="10")
        auths = [c for c in bed.record(2) if c["op"] == "Authenticate"]
        err = run.stderr.lower()
        leaked = [what for what, value in (("challenge", auths[-1]["challenge"]), ("proof", auths[-1]["ntProof"]))
                  if value[:16] in err.replace(" ", "").replace(":", "")]
        check(run.returncode == 0 and "using binding" in err and auths and not leaked and
              "pa55word" not in err and "ntlmv2_response" not in err and "authenticate_message" not in err,
              "debug output: exit %d, leaked %s" % (run.returncode, leaked), run.stderr[-3000:])
    finally:
        bed.down()


def seal_with_other_key(password, field):
    """A blob in the program's bound format, sealed with a key that is not
    the user's (as another user's or another machine's would be)."""
    from Cryptodome.Cipher import AES
    nonce = os.urandom(12)
    cipher = AES.new(os.urandom(32), AES.MODE_GCM, nonce=nonce)
    cipher.update(b"PPS2" + field)
    sealed, tag = cipher.encrypt_and_digest(password)
    return base64.b64encode(b"PPS2" + nonce + sealed + tag).decode()


def faults(root):
    bed = Bed(root, "faults", ["lsm:2:deny_open", "lsm:3:deny_send", "legacy:4:deny_open", "legacy:5:deny_send",
                               "legacy:6", "lsm:7", "lsm:8:delay_ms=3000"])
    try:
        # Refusals at the session open and at the message call, on both
        # interface generations.
        hosts = [bed.address(n) for n in (2, 3, 4, 5)]
        run = bed.send(",".join(hosts))
        check(run.returncode == 2, "refusals: exit %d" % run.returncode, run.stderr)
        for host in hosts:
            check("%s: Message could not be sent. %s" % (host, ACCESS_DENIED) in run.stderr,
                  "refusals: %s" % host, run.stderr)

        # Longer than the legacy interface carries: refused with the limit,
        # and the fake never sees a bind or a call.
        run = bed.send(bed.address(6), "x" * 600)
        check(run.returncode == 2 and "at most 512 characters" in run.stderr,
              "legacy length: exit %d" % run.returncode, run.stderr)
        check(bed.record(6) == [], "legacy length: the fake was reached: %s" % bed.record(6))
        run = bed.send(bed.address(6), "x" * 512)
        check(run.returncode == 0 and len(sends(bed.record(6))) > 0, "legacy at its limit", run.stderr)

        # A stored password sealed under another key, and an account file
        # that others can read: the cause on standard error, no logon at all.
        keys = os.path.join(bed.data_home, "Tarnwick", "Pigeonpost", "keys")
        os.makedirs(keys, mode=0o700)
        with open(os.open(os.path.join(keys, "password.key"), os.O_WRONLY | os.O_CREAT, 0o600), "wb") as f:
            f.write(os.urandom(32))
        bed.options("[SendAccount]\nUser=admin\nDomain=TESTDOM\nPassword=%s\n"
                    % seal_with_other_key(b"Pa55word!", b"SendAccount/Password"))
        run = bed.send(bed.address(7))
        check(run.returncode == 2 and "The stored password of the sending account admin can't be opened" in run.stderr
              and "no logon was attempted" in run.stderr, "other key: exit %d" % run.returncode, run.stderr)
        bed.options()
        credentials = os.path.join(bed.dir, "credentials")
        os.chmod(credentials, 0o644)
        run = bed.send(bed.address(7))
        os.chmod(credentials, 0o600)
        check(run.returncode == 2 and "nobody else can read" in run.stderr and "no logon was attempted" in run.stderr,
              "account file 0644: exit %d" % run.returncode, run.stderr)
        check(bed.record(7) == [], "accounts: the fake recorded %s" % bed.record(7))

        # An installation without its helper: the reason on standard error,
        # not a computer that seems to be down.
        run = bed.send(bed.address(7), PIGEONPOST_TSTS_HELPER="/nonexistent/pigeonpost-tsts")
        check(run.returncode == 2 and "The session helper /nonexistent/pigeonpost-tsts can't be started" in run.stderr
              and "RPC server" not in run.stderr, "missing helper: exit %d" % run.returncode, run.stderr)

        # kill -9 of the program during a slow send: its helpers end with it.
        proc = subprocess.Popen(bed.command(bed.address(8)), env=bed.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        helpers = []

        def children():
            found = []
            for task in os.listdir("/proc/%d/task" % proc.pid):
                with open("/proc/%d/task/%s/children" % (proc.pid, task)) as f:
                    found += [int(p) for p in f.read().split()]
            return found

        # Under way: the first call waits on the slow fake.
        check(wait_for(lambda: any(c["op"] == "Bind" for c in bed.record(8)) and children(), 30),
              "slow send did not start")
        helpers = children()
        # Core dumps off in the helpers the program started.
        for pid in helpers:
            with open("/proc/%d/limits" % pid) as f:
                core = [line.split() for line in f if line.startswith("Max core file size")]
            check(core and core[0][4:6] == ["0", "0"], "helper %d core limit %s" % (pid, core))
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        killed = time.monotonic()
        gone = wait_for(lambda: not any(os.path.exists("/proc/%d" % p) and
                                        open("/proc/%d/stat" % p).read().split(")")[1].split()[0] != "Z"
                                        for p in helpers), 1.0)
        check(helpers and gone and time.monotonic() - killed <= 1.5, "helpers %s outlived the program" % helpers)
        time.sleep(7)  # longer than the fake's slowest answer
        check(sends(bed.record(8)) == [], "the fake showed a message after the kill: %s" % sends(bed.record(8)))
    finally:
        bed.down()


def dumpable(root):
    """The helper's own settings, seen from outside while it runs as another
    user: core files off, and not dumpable (its /proc files belong to root)."""
    proc = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", HELPER,
                             str(os.getpid())], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        proc.stdin.write(struct.pack("<I", 1) + b"R")
        proc.stdin.flush()
        check(len(proc.stdout.read(12)) == 12, "helper did not answer")
        with open("/proc/%d/limits" % proc.pid) as f:
            core = [line.split()[4:6] for line in f if line.startswith("Max core file size")]
        with open("/proc/%d/status" % proc.pid) as f:
            uid = [line.split()[1] for line in f if line.startswith("Uid:")]
        owner = os.stat("/proc/%d/status" % proc.pid).st_uid
        check(core == [["0", "0"]] and uid == ["65534"] and owner == 0,
              "helper limits %s, uid %s, /proc owner %d (a dumpable process owns its /proc files)"
              % (core, uid, owner))
    finally:
        proc.stdin.close()
        proc.wait(timeout=10)
    # Started by another process than the one it names as its parent: it
    # leaves at once.
    check(subprocess.run([HELPER, "1"], stdin=subprocess.DEVNULL).returncode == 2, "helper ignored a wrong parent")


def main():
    if os.geteuid() != 0:
        print("skipped: needs root to create network namespaces")
        return 77
    root = tempfile.mkdtemp(prefix="pp-tsts-faults-")
    try:
        dumpable(root)
        names(root)
        faults(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
