#!/usr/bin/env python3
"""Runs the built program as a user would for a command-line send: a
portable folder with its own options and computer list, Python listeners as
the TCP peers, the scripted session interface as the delivery side. Checks
the interface's record, the CSV log file and the exit status.

usage: cli_send_test.py <path of the built pigeonpost> [rounds]
"""
import csv
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile

EXE = sys.argv[1]
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20


def write(path, text):
    with open(path, "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write(text)


# Lines of options.ini that no option reads: each run must write them back
# byte for byte (a Latin-1 comment, a key before the first section, a line
# without "=", a UTF-8 value).
KEPT_LINES = [b"; Gr\xfc\xdfe aus K\xf6ln", b"Orphan=before any section", b"a line without an equals sign",
              b"Greeting=Gr\xc3\xbc\xc3\x9fe \xe6\x97\xa5\xe6\x9c\xac"]


def make_folder(root, port):
    folder = os.path.join(root, "app")
    os.makedirs(folder)
    shutil.copy2(EXE, folder)
    bindir = os.path.dirname(EXE)
    for sub in ("Default", "languages"):
        if os.path.isdir(os.path.join(bindir, sub)):
            shutil.copytree(os.path.join(bindir, sub), os.path.join(folder, sub))
    options = [b"\xef\xbb\xbf" + KEPT_LINES[0], KEPT_LINES[1], b"[Defaults]", b"DefaultCheckState=2",
               b"DefaultTCPPort=%d" % port, b"DefaultTimeout=500", b"iMaxThreads=3", KEPT_LINES[2], KEPT_LINES[3],
               b"[Logging]", b"MinLevel=0", b"FileEnabled=1", b"FileMinLevel=0", b"FileFormat=0", b""]
    with open(os.path.join(folder, "options.ini"), "wb") as f:
        f.write(b"\r\n".join(options))

    def computer(name):
        return {"type": "computer", "name": name, "description": "", "imageName": "", "checked": False}

    lab = {"type": "group", "name": "Lab", "description": "", "imageName": "", "checked": False,
           "expanded": True, "items": [computer("127.0.0.1"), computer("127.0.0.2"),
                                       {"type": "group", "name": "Sub", "description": "", "imageName": "",
                                        "checked": False, "expanded": True, "items": [computer("127.0.0.3")]}]}
    empty = {"type": "group", "name": "EmptyGroup", "description": "", "imageName": "", "checked": False,
             "expanded": True, "items": []}
    lst = {"type": "computerList", "schemaVersion": "1.0", "items": [lab, empty]}
    write(os.path.join(folder, "default.json"), json.dumps(lst, indent=2))
    scenario = {"servers": {
        "127.0.0.1": {"sessions": [{"id": 1, "station": "Console", "state": "Active", "accepts": True}]},
        "127.0.0.2": {"sessions": []},
        "127.0.0.4": {"listError": 5}}}
    with open(os.path.join(root, "scenario.json"), "w") as f:
        json.dump(scenario, f)
    return folder


def listener(address):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, 0))
    s.listen(64)
    return s


def main():
    failures = 0
    root = tempfile.mkdtemp(prefix="pp-e2e-")
    try:
        first = listener("127.0.0.1")
        port = first.getsockname()[1]
        others = []
        for address in ("127.0.0.2", "127.0.0.4"):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((address, port))
            s.listen(64)
            others.append(s)
        folder = make_folder(root, port)
        record = os.path.join(root, "record.jsonl")
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env["PIGEONPOST_SESSION_SCENARIO"] = os.path.join(root, "scenario.json")
        env["PIGEONPOST_SESSION_RECORD"] = record
        exe = os.path.join(folder, os.path.basename(EXE))
        for round_no in range(ROUNDS):
            if os.path.exists(record):
                os.remove(record)
            logs = os.path.join(folder, "Logs")
            shutil.rmtree(logs, ignore_errors=True)
            run = subprocess.run([exe, "-portable", "-to:Lab,127.0.0.4,nohost.invalid", "-title:Reboot",
                                  "-message:Save your work", "-type:Warning", "-time:30"],
                                 env=env, capture_output=True, timeout=120, text=True)

            def check(condition, what):
                nonlocal failures
                if not condition:
                    failures += 1
                    print("round %d: %s\nstderr:\n%s" % (round_no, what, run.stderr))

            # 127.0.0.1 delivered; .2 no sessions; .3 not listening; .4 listing error; nohost unresolvable.
            check(run.returncode == 1, "exit status %d, expected 1" % run.returncode)
            calls = [json.loads(l) for l in open(record, encoding="utf-8")] if os.path.exists(record) else []
            opened = sorted(c["server"] for c in calls if c["op"] == "open")
            check(opened == ["127.0.0.1", "127.0.0.2", "127.0.0.4"], "opens %s" % opened)
            sends = [c for c in calls if c["op"] == "send"]
            check(len(sends) == 1 and sends[0]["server"] == "127.0.0.1", "sends %s" % sends)
            for s in sends:
                check(s["style"] == 48 and s["timeout"] == 30 and s["wait"] is False and s["title"] == "Reboot"
                      and s["text"] == "Save your work", "send fields %s" % s)
            files = os.listdir(logs) if os.path.isdir(logs) else []
            check(len(files) == 1 and files[0].endswith(".csv"), "log files %s" % files)
            if len(files) != 1:
                continue
            with open(os.path.join(logs, files[0]), encoding="utf-8-sig", newline="") as f:
                rows = [r for r in csv.reader(f)][1:]
            send_rows = [r for r in rows if r[2] == "SendMessage"]
            messages = [r[3] for r in send_rows]
            expected = {
                "127.0.0.1: Message was sent successfully.",
                "127.0.0.2: Message could not be sent. No active sessions",
                "127.0.0.3: Message could not be sent. Reason: The device is disconnected or powered off.",
                "127.0.0.4: Message could not be sent. Access is denied. (Error code: 0x5)",
                "nohost.invalid: IP address could not be found.",
            }
            check(len(send_rows) == 7, "%d SendMessage rows: %s" % (len(send_rows), messages))
            check(messages[:1] == ["Sending message to: 127.0.0.1, 127.0.0.2, 127.0.0.3, 127.0.0.4, "
                                   "nohost.invalid. Message: Reboot: Save your work"], "send line %s" % messages[:1])
            check(set(messages[1:-1]) == expected, "result lines %s" % messages[1:-1])
            check(messages[-1:] == ["Message was sent to 1 of 5 recipients; 4 couldn't be reached."]
                  and send_rows[-1][1] == "WARNING", "summary %s" % send_rows[-1:])
            check(all(len(r) == 4 for r in rows), "a CSV row without 4 fields")
            check("Message was sent to 1 of 5 recipients" in run.stderr, "summary missing on standard error")
            with open(os.path.join(folder, "options.ini"), "rb") as f:
                saved = f.read().lstrip(b"\xef\xbb\xbf").split(b"\r\n")
            check(all(saved.count(line) == 1 for line in KEPT_LINES),
                  "options.ini lost or changed lines: %r" % [l for l in KEPT_LINES if saved.count(l) != 1])
        # A rejected command line without a display: usage on standard error, status 64.
        run = subprocess.run([exe, "-portable", "-to", "127.0.0.1", "-message:Hi"], env=env, capture_output=True,
                             timeout=60, text=True)
        if run.returncode != 64 or "Usage: pigeonpost" not in run.stderr:
            failures += 1
            print("rejected command line: status %d, stderr %r" % (run.returncode, run.stderr))
        # With a display, command lines that yield no recipient open the window
        # (still running after a few seconds) and send nothing.
        gui_env = dict(env, QT_QPA_PLATFORM="offscreen")
        for args in (["-to", "127.0.0.1", "-message:Hi"], ["-to:EmptyGroup", "-message:Hi"]):
            if os.path.exists(record):
                os.remove(record)
            proc = subprocess.Popen([exe, "-portable"] + args, env=gui_env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                proc.wait(timeout=4)
                failures += 1
                print("%s: ended with %d instead of opening the window" % (args, proc.returncode))
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            if os.path.exists(record) and any('"op": "send"' in l or '"op":"send"' in l for l in open(record)):
                failures += 1
                print("%s: sent a message" % args)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (ROUNDS * 13 + 3 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
