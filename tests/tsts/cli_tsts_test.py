#!/usr/bin/python3
"""The command-line send through the Linux session interface, end to end:
fake terminal servers of both interface generations in a network namespace
(tsts_testbed.py), the built program run as a user would inside the client
namespace, the fakes' records as proof.

usage: cli_tsts_test.py <pigeonpost> <pigeonpost-tsts>
Exits 77 (skipped) when not root.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXE, HELPER = sys.argv[1], sys.argv[2]


def main():
    if os.geteuid() != 0:
        print("skipped: needs root to create network namespaces")
        return 77
    root = tempfile.mkdtemp(prefix="pp-cli-tsts-")
    bed = os.path.join(root, "bed")
    failures = 0
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "tsts_testbed.py"), "up", bed, HELPER, "lsm:2",
                        "legacy:3", "lsm0:4"], check=True, timeout=120)
        with open(os.path.join(bed, "state.json")) as f:
            state = json.load(f)
        net, cli = state["net"], state["cli"]
        lsm, legacy, empty = ("10.%d.0.%d" % (net, n) for n in (2, 3, 4))

        folder = os.path.join(root, "app")
        os.makedirs(folder)
        shutil.copy2(EXE, folder)
        bindir = os.path.dirname(EXE)
        for sub in ("Default", "languages"):
            if os.path.isdir(os.path.join(bindir, sub)):
                shutil.copytree(os.path.join(bindir, sub), os.path.join(folder, sub))
        with open(os.path.join(folder, "options.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
            f.write("[Defaults]\nDefaultCheckState=2\nDefaultTCPPort=445\nDefaultTimeout=2000\n"
                    "[Logging]\nFileEnabled=1\nFileMinLevel=0\n")

        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PIGEONPOST_SESSION_SCENARIO",
                     "PIGEONPOST_TSTS_RPC_PROTECTION"):
            env.pop(name, None)
        env.update({"PIGEONPOST_TSTS_HELPER": os.path.join(bed, "helper"),
                    "PIGEONPOST_TSTS_CREDENTIALS": os.path.join(bed, "credentials"),
                    "PIGEONPOST_TSTS_TIMEOUT": "8"})
        run = subprocess.run(["ip", "netns", "exec", cli, os.path.join(folder, os.path.basename(EXE)), "-portable",
                              "-to:%s,%s,%s" % (lsm, legacy, empty), "-title:Pause", "-message:Coffee in 5",
                              "-type:Info", "-time:10"], env=env, capture_output=True, text=True, timeout=180)

        def check(condition, what):
            nonlocal failures
            if not condition:
                failures += 1
                print("%s\nstderr:\n%s" % (what, run.stderr))

        check(run.returncode == 1, "exit status %d, expected 1 (one server has no sessions)" % run.returncode)
        for address in (lsm, legacy):
            path = os.path.join(bed, "record-%s.jsonl" % address)
            calls = [json.loads(l) for l in open(path)] if os.path.exists(path) else []
            sends = [c for c in calls if c["op"] in ("ShowMessageBox", "WinStationSendMessage")]
            check(len(sends) > 0, "%s: no send recorded: %s" % (address, calls))
            # Every call went sealed: SPNEGO binds at packet privacy only.
            binds = [(c["authType"], c["authLevel"]) for c in calls if c["op"] == "Bind"]
            check(binds and set(binds) == {(9, 6)}, "%s: binds %s" % (address, binds))
            for s in sends:
                # Info is style 0x40; the scope of a command-line send is every session.
                check(s["title"] == "Pause" and s["text"] == "Coffee in 5" and s["style"] == 0x40
                      and s["timeout"] == 10 and s["doNotWait"], "%s: send fields %s" % (address, s))
        check("%s: Message was sent successfully." % lsm in run.stderr, "lsm result missing")
        check("%s: Message was sent successfully." % legacy in run.stderr, "legacy result missing")
        check("%s: Message could not be sent. No active sessions" % empty in run.stderr, "empty-server result missing")
        check("Message was sent to 2 of 3 recipients; 1 couldn't be reached." in run.stderr, "summary missing")
    finally:
        subprocess.run([sys.executable, os.path.join(HERE, "tsts_testbed.py"), "down", bed], timeout=60)
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (10 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
