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
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

EXE = sys.argv[1]
MAN_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "linux", "pigeonpost.1")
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


def sends_in(record):
    if not os.path.exists(record):
        return []
    return [c for c in (json.loads(l) for l in open(record, encoding="utf-8")) if c["op"] == "send"]


def refused_command_lines(exe, env, record, folder):
    """Switches are whole names, and a default list that cannot be read
    stops the send: the reason on standard error, nothing sent."""
    failures = 0
    options = os.path.join(folder, "options.ini")
    # As bytes: the file holds lines of other encodings that must survive.
    with open(options, "rb") as f:
        saved_options = f.read()
    cases = [
        (["-topic:127.0.0.1", "-message:Hi"], 64, ["Unknown switch: -topic:127.0.0.1", "Usage: pigeonpost"]),
        (["-to:127.0.0.1", "-message:Hi", "-timeout:30"], 64, ["Unknown switch: -timeout:30"]),
        (["-to:127.0.0.1", "-message:Hi", "-to:127.0.0.2"], 64, ["The switch -to is given more than once"]),
        (["-to:127.0.0.1", "-message:Hi", "-title:a", "/TITLE:b"], 64, ["The switch /TITLE is given more than once"]),
        (["-to:127.0.0.1,PC\x1b[2J", "-message:Hi"], 64, ["A recipient name holds a control character: "
                                                         "\"PC\\x1B[2J\""]),
        (["-to:127.0.0.1", "-message:/dev/zero"], 64, ["Couldn't read the message file /dev/zero: "
                                                       "It is not a regular file"]),
    ]
    damaged = os.path.join(folder, "Damaged list.json")
    with open(damaged, "w", encoding="utf-8") as f:
        f.write('{"type": "computerList", "items": [{"type": "group", "name": "Lab", "items": [')
    missing = os.path.join(folder, "not-mounted", "list.json")
    for list_file, reason in ((damaged, "Invalid data format: Invalid JSON format"), (missing, "The file does not exist")):
        cases.append((["-to:Lab", "-message:Hi"], 2, [
            "Couldn't load the default computer list %s: %s" % (list_file, reason)], list_file))
    for case in cases:
        args, status, expected = case[:3]
        list_file = case[3] if len(case) > 3 else None
        if list_file:
            with open(options, "wb") as f:
                f.write(saved_options.replace(b"[Defaults]\r\n",
                                              b"[Defaults]\r\nDefaultHostsFile=%s\r\n" % list_file.encode(), 1))
        if os.path.exists(record):
            os.remove(record)
        run = subprocess.run([exe, "-portable"] + args, env=env, capture_output=True, timeout=60, text=True)
        problems = []
        if run.returncode != status:
            problems.append("exit status %d, expected %d" % (run.returncode, status))
        problems += ["%r missing on standard error" % e for e in expected if e not in run.stderr]
        if sends_in(record):
            problems.append("sent %s" % sends_in(record))
        if list_file == damaged:
            with open(options, "rb") as f:
                if b"DefaultHostsFile=%s" % damaged.encode() not in f.read():
                    problems.append("options.ini no longer names the damaged list")
        if problems:
            failures += 1
            print("%s: %s\nstderr:\n%s" % (args, "; ".join(problems), run.stderr))
    with open(options, "wb") as f:
        f.write(saved_options)
    return 1 if failures else 0


def stop_by_signal(exe, env, root, folder):
    """SIGTERM during a slow send: the deliveries under way finish and are
    reported, then the summary says the send was cancelled; status not 0."""
    scenario = os.path.join(root, "slow.json")
    with open(scenario, "w") as f:
        json.dump({"default": {"sessions": [{"id": 1, "state": "Active"}], "delayMs": 2500}}, f)
    record = os.path.join(root, "slow-record.jsonl")
    slow_env = dict(env, PIGEONPOST_SESSION_SCENARIO=scenario, PIGEONPOST_SESSION_RECORD=record)
    # Three workers (iMaxThreads=3): three deliveries run at once, three wait.
    proc = subprocess.Popen([exe, "-portable", "-to:" + ",".join(["127.0.0.1"] * 6), "-message:Slow"],
                            env=slow_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    problems = []
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        ops = [json.loads(l)["op"] for l in open(record, encoding="utf-8")] if os.path.exists(record) else []
        if ops.count("enumerate") >= 3:
            break
        time.sleep(0.02)
    else:
        problems.append("the deliveries never started")
    proc.send_signal(signal.SIGTERM)
    try:
        _, stderr = proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, stderr = proc.communicate()
        problems.append("still running 30 s after SIGTERM")
    lines = [l for l in stderr.splitlines() if "SendMessage" in l]
    delivered = [l for l in lines if "127.0.0.1: Message was sent successfully." in l]
    if proc.returncode in (0, -signal.SIGTERM):
        problems.append("exit status %d" % proc.returncode)
    if len(delivered) != 3 or len(sends_in(record)) != 3:
        problems.append("%d deliveries reported, %d sent; expected 3" % (len(delivered), len(sends_in(record))))
    if not any("Stopping:" in l for l in lines):
        problems.append("no line says the send is stopping")
    if not lines or "Sending was cancelled. Sent: 3, failed: 0." not in lines[-1]:
        problems.append("the summary is not last or does not say cancelled")
    if problems:
        print("SIGTERM: %s (status %s)\nstderr:\n%s" % ("; ".join(problems), proc.returncode, stderr))
        return 1
    return 0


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
        first_options = None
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
            # A send that changes no option leaves options.ini alone: same
            # inode, same time (the first run may add the options it lacked).
            info = os.stat(os.path.join(folder, "options.ini"))
            if first_options is None:
                first_options = (info.st_ino, info.st_mtime_ns)
            else:
                check((info.st_ino, info.st_mtime_ns) == first_options, "options.ini was written again")
        # The manual page names the stream that the result lines go to.
        with open(MAN_PAGE, encoding="utf-8") as f:
            man = " ".join(f.read().split())
        said = re.search(r"reports each computer's result[^.]*? on standard (output|error)", man)
        stream = {"output": "stdout", "error": "stderr"}.get(said.group(1)) if said else None
        if stream is None or "127.0.0.1: Message was sent successfully." not in getattr(run, stream):
            failures += 1
            print("the manual page says the results go to %s; stdout %r" % (stream, run.stdout))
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
        # A display nobody can answer (offscreen) gets no message box: a refused
        # switch and -? end with their text on the console instead of waiting.
        for args, status, stream in ((["-topic:PC1"], 64, "stderr"), (["-?"], 0, "stdout")):
            try:
                run = subprocess.run([exe, "-portable"] + args, env=gui_env, capture_output=True, timeout=30,
                                     text=True)
                if run.returncode != status or "Usage: pigeonpost" not in getattr(run, stream):
                    failures += 1
                    print("%s on offscreen: status %d, %s %r" % (args, run.returncode, stream, getattr(run, stream)))
            except subprocess.TimeoutExpired:
                failures += 1
                print("%s on offscreen: waits for a message box nobody can answer" % args)
        failures += refused_command_lines(exe, env, record, folder)
        failures += stop_by_signal(exe, env, root, folder)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (ROUNDS * 13 + 4 + 7 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
