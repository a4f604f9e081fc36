#!/usr/bin/env python3
"""The start and the end of the window program as a user meets them: runs the
built program (offscreen) from a portable folder and reads its log file.

Start-up always reaches the window, and the log says what fell back, with
- a language file that is missing (DefaultLang names one that is not there),
- a log folder that cannot be created (a file stands where it would be),
- a damaged default computer list,
- a data folder that cannot be written (run as "nobody"; root only).

End: while a send to 20 of them, a status check of 1000 silent hosts (a
loopback port whose accept queue is full, 10 s time-out) and an IP range
scan of 1022 more silent addresses in the add-computers wizard are under way,
a stop request (SIGTERM, which closes the window as the user would) ends the
process within 2 s, and the log takes nothing after the close but the
closing line. The send and the scan are started through the window by the
program's test hooks (PIGEONPOST_TEST_SEND, PIGEONPOST_TEST_SCAN).

usage: startup_shutdown_test.py <path of the built pigeonpost>
"""
import csv
import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from setup_skip import skip_unless_set_up  # noqa: E402

EXE = os.path.abspath(sys.argv[1])
# The end of the program is bounded at 2 s; the slack is for a loaded
# machine and the sanitizers, the measured figure is printed.
END_BOUND_S = 2.0
SLACK_S = 0.5
NOBODY = 65534
failures = 0


def check(condition, what):
    global failures
    if not condition:
        failures += 1
        print("FAILED:", what)


def make_folder(root, options, computers=("PC1",), checked=()):
    folder = os.path.join(root, "app")
    os.makedirs(folder)
    shutil.copy2(EXE, folder)
    bindir = os.path.dirname(EXE)
    for sub in ("Default", "languages"):
        if os.path.isdir(os.path.join(bindir, sub)):
            shutil.copytree(os.path.join(bindir, sub), os.path.join(folder, sub))
    with open(os.path.join(folder, "options.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write(options)
    with open(os.path.join(folder, "default.json"), "w", encoding="utf-8") as f:
        json.dump({"type": "computerList", "schemaVersion": "1.0", "items": [
            {"type": "computer", "name": name, "description": "", "imageName": "",
             "checked": name in checked}
            for name in computers]}, f)
    return folder


LOGGING = "[Logging]\nMinLevel=1\nFileEnabled=1\nFileMinLevel=1\nFileFormat=0\n"


def log_rows(folder):
    logs = os.path.join(folder, "Logs")
    rows = []
    for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
        with open(os.path.join(logs, name), encoding="utf-8-sig", newline="") as f:
            rows += [r for r in csv.reader(f)][1:]
    return [r for r in rows if len(r) == 4]


def wait_for_row(folder, predicate, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if any(predicate(r) for r in log_rows(folder)):
            return True
        time.sleep(0.1)
    return False


def opened(row):
    return row[2] == "Common" and row[3] == "Main window opened"


def environment(root):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=os.path.join(root, "home"),
               XDG_DATA_HOME=os.path.join(root, "home", ".local", "share"),
               XDG_CONFIG_HOME=os.path.join(root, "home", ".config"))
    os.makedirs(env["HOME"], exist_ok=True)
    return env


def stop(process, timeout=10):
    """Asks the program to end; returns the seconds it took, or None when it had to be killed."""
    started = time.monotonic()
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout)
        return time.monotonic() - started
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def start_up_case(name, options, expect, prepare=None, preexec=None, env_change=None, logs_in=None):
    root = tempfile.mkdtemp(prefix="pp-start-")
    try:
        folder = make_folder(root, options.replace("{root}", root))
        if prepare:
            prepare(root, folder)
        env = environment(root)
        if env_change:
            env_change(env)
        process = subprocess.Popen([os.path.join(folder, os.path.basename(EXE)), "-portable"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=preexec)
        try:
            where = logs_in(root, folder) if logs_in else folder
            check(wait_for_row(where, opened), "%s: the window opened" % name)
            check(wait_for_row(where, expect, 10), "%s: the log says what fell back; log: %r"
                  % (name, [r[1:] for r in log_rows(where)]))
        finally:
            stop(process)
    finally:
        subprocess.run(["chmod", "-R", "u+w", root], check=False)
        shutil.rmtree(root, ignore_errors=True)


def start_up_cases():
    start_up_case("missing language file", "[Defaults]\nDefaultLang=Klingon\n" + LOGGING,
                  lambda r: r[1] == "WARNING" and "Klingon" in r[3] and "English is used instead" in r[3])

    def blocked_log_folder(root, folder):
        with open(os.path.join(root, "blocker"), "w") as f:
            f.write("a file where the log folder would be")
    start_up_case("log folder that cannot be created", LOGGING + "FilePath={root}/blocker/Logs\n",
                  lambda r: r[1] == "WARNING" and r[2] == "Logging" and r[3].startswith(
                      "The log folder can't be used, the log is written to "),
                  prepare=blocked_log_folder)

    def damage_list(root, folder):
        with open(os.path.join(folder, "default.json"), "w") as f:
            f.write('{"type": "computerList", "items": [')
    start_up_case("damaged default list", LOGGING,
                  lambda r: r[1] == "ERROR" and "Couldn't load the computer list" in r[3], prepare=damage_list)

    # A data folder that cannot be written: as root only another user meets
    # one (root writes everywhere), so the program runs as "nobody".
    if os.geteuid() == 0 and not shutil.which("setpriv"):
        return skip_unless_set_up("setpriv (util-linux) is needed to start the program as another user")

    def read_only(root, folder):
        for path, dirs, files in os.walk(root):
            os.chmod(path, 0o755)
        os.chmod(root, 0o755)
        home = os.path.join(root, "home")
        # The options of the folder it falls back to: file logging on.
        fallback = os.path.join(home, ".local", "share", "Tarnwick", "Pigeonpost")
        os.makedirs(fallback, exist_ok=True)
        with open(os.path.join(fallback, "options.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
            f.write(LOGGING)
        # The user's own (the log refuses a folder that others can change).
        for path, dirs, files in os.walk(home):
            for item in [path] + [os.path.join(path, name) for name in files]:
                if os.geteuid() == 0:
                    os.chown(item, NOBODY, NOBODY)
                os.chmod(item, 0o755 if os.path.isdir(item) else 0o644)
        os.chmod(folder, 0o555)
        os.chmod(os.path.join(folder, "options.ini"), 0o444)

    preexec = None
    env_change = None
    if os.geteuid() == 0:
        def preexec():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        def env_change(env):
            # The sanitizers' suppression file may not be readable by "nobody".
            env.pop("LSAN_OPTIONS", None)
            env["ASAN_OPTIONS"] = "detect_leaks=0"
    start_up_case("read-only data folder", LOGGING,
                  lambda r: r[1] == "WARNING" and r[2] == "Common" and "falling back" in r[3],
                  prepare=read_only, preexec=preexec, env_change=env_change,
                  logs_in=lambda root, folder: os.path.join(root, "home", ".local", "share", "Tarnwick",
                                                            "Pigeonpost"))
    return 0


def without_leak_scan(env):
    options = [o for o in env.get("ASAN_OPTIONS", "").split(":") if o and not o.startswith("detect_leaks=")]
    env["ASAN_OPTIONS"] = ":".join(options + ["detect_leaks=0"])


def shutdown_case(name, timeout_ms, checked, env_change=None):
    silent = socket.socket()
    silent.bind(("0.0.0.0", 0))
    silent.listen(0)
    port = silent.getsockname()[1]
    fillers = []
    # Fill the accept queue: from then on no connection to the port is answered.
    for _ in range(8):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        fillers.append(s)
        time.sleep(0.05)
    root = tempfile.mkdtemp(prefix="pp-end-")
    try:
        hosts = ["127.0.%d.%d" % (i // 250 + 1, i % 250 + 1) for i in range(1000)]
        folder = make_folder(root, "[Defaults]\nDefaultCheckState=2\nDefaultTCPPort=%d\nDefaultTimeout=%d\n"
                             % (port, timeout_ms) + LOGGING, hosts, checked=hosts[:checked])
        # No delivery reaches a real session interface; the send's checks
        # of the silent port keep it busy.
        with open(os.path.join(root, "scenario.json"), "w") as f:
            json.dump({"servers": {}}, f)
        env = dict(environment(root), PIGEONPOST_SESSION_SCENARIO=os.path.join(root, "scenario.json"),
                   PIGEONPOST_TEST_SEND="Closing time", PIGEONPOST_TEST_SCAN="127.0.9.1-127.0.12.254")
        if env_change:
            env_change(env)
        process = subprocess.Popen([os.path.join(folder, os.path.basename(EXE)), "-portable"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for what, started in (
                    ("the send", lambda r: r[3].startswith("Test hook: send to \"127.0.1.1, ")
                     and r[3].endswith("\" started")),
                    ("the scan", lambda r: r[3] == "Test hook: scan of 127.0.9.1 - 127.0.12.254 started"),
                    ("the status check", lambda r: r[3].startswith("Starting update of computer statuses"))):
                check(wait_for_row(folder, started),
                      "%s: %s started; log: %r" % (name, what, [r[1:] for r in log_rows(folder)]))
            time.sleep(0.5)
        finally:
            took = stop(process)
        gone = time.time()
        print("%s: process gone %s after the stop request"
              % (name, "%.2f s" % took if took is not None else "NEVER"))
        check(process.returncode == 0, "%s: exit status 0, not %s" % (name, process.returncode))
        rows = log_rows(folder)
        closing = [i for i, r in enumerate(rows) if r[3] == "Stop requested: closing the main window"]
        check(len(closing) == 1, "%s: the close is logged once" % name)
        if closing:
            # From the window's close: the main thread may be busy for a
            # moment (starting the check's tasks) before it takes the request.
            closed_at = datetime.datetime.strptime(rows[closing[0]][0], "%Y-%m-%d %H:%M:%S.%f").timestamp()
            print("%s: process gone %.2f s after the window's close" % (name, gone - closed_at))
            check(took is not None and gone - closed_at < END_BOUND_S + SLACK_S,
                  "%s: the process ends within %.1f s (+%.1f s slack) of the close: %.2f s"
                  % (name, END_BOUND_S, SLACK_S, gone - closed_at))
            after = rows[closing[0] + 1:]
            check(len(after) == 1 and " closed (background operations cancelled: " in after[0][3],
                  "%s: after the close only the closing line: %r" % (name, after))
    finally:
        for s in fillers:
            s.close()
        silent.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    status = start_up_cases()
    # Silent peers: the work is still inside its calls when the budget is
    # spent, and the process ends without waiting for it.
    shutdown_case("10 s time-out", 10000, checked=20)
    # A short time-out: the cancelled work ends within the budget, and the
    # orderly end (every destructor) runs under the sanitizers. Their leak
    # scan at exit takes longer than the end itself (a second on this heap)
    # and is off for this run; an error still ends the program with a
    # non-zero status.
    shutdown_case("0.5 s time-out", 500, checked=200, env_change=without_leak_scan)
    print("start-up and shutdown e2e: %d failure(s)" % failures)
    if failures:
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
