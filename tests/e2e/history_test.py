#!/usr/bin/env python3
"""The message history as an outside reader sees it: runs the built program
in a portable folder (scripted session interface, Python listener as the TCP
peer) and looks at database.sqlite with Python's sqlite3.

- a command-line send is one row with the title and text as typed
  (variables unexpanded), the recipients as given, the type; the table's
  CREATE text is exactly the one other tools expect; the file is 0600;
- how the send ended is in message_history_outcome, keyed by the row's id;
- a file of an older version (the documented table only) gains that table
  at the next send, keeps its CREATE text, and an older reader's plain
  SELECT of the documented columns reads every row;
- the time stamp is the local wall clock of the send counted as if UTC
  (sent with TZ=Europe/Berlin);
- while another process holds the write lock the send still goes out and
  the log and standard error have the WARNING of the history;
- 1500 rows written here: after the window has started 1000 remain and the
  oldest 500 are gone;
- while the window runs, /proc/locks shows its lock on the database, and
  two command-line sends and a preset category written by Python meanwhile
  are all still there after the window has closed.

usage: history_test.py <path of the built pigeonpost>
"""
import csv
import datetime
import json
import os
import shutil
import signal
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

EXE = sys.argv[1]
CREATE = ("CREATE TABLE `message_history` (\r\n`id`\tINTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,\r\n"
          "`type`\tINTEGER,\r\n`text`\tTEXT,\r\n`title`\tTEXT,\r\n`adresses`\tTEXT,\r\n"
          "`timestamp`\tINTEGER NOT NULL\r\n)")
failures = 0


def check(condition, what):
    global failures
    if not condition:
        failures += 1
        print("FAILED:", what)


def make_folder(root, port):
    folder = os.path.join(root, "app")
    os.makedirs(folder)
    shutil.copy2(EXE, folder)
    bindir = os.path.dirname(EXE)
    for sub in ("Default", "languages"):
        if os.path.isdir(os.path.join(bindir, sub)):
            shutil.copytree(os.path.join(bindir, sub), os.path.join(folder, sub))
    with open(os.path.join(folder, "options.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write("[Defaults]\nDefaultCheckState=2\nDefaultTCPPort=%d\nDefaultTimeout=500\n"
                "[Logging]\nMinLevel=0\nFileEnabled=1\nFileMinLevel=0\nFileFormat=0\n" % port)
    with open(os.path.join(folder, "default.json"), "w", encoding="utf-8") as f:
        json.dump({"type": "computerList", "schemaVersion": "1.0", "items": [
            {"type": "computer", "name": "127.0.0.1", "description": "", "imageName": "", "checked": False}]}, f)
    with open(os.path.join(root, "scenario.json"), "w") as f:
        json.dump({"servers": {"127.0.0.1": {"sessions": [
            {"id": 1, "station": "Console", "state": "Active", "accepts": True}]}}}, f)
    return folder


def history_warnings(folder):
    logs = os.path.join(folder, "Logs")
    rows = []
    for name in os.listdir(logs) if os.path.isdir(logs) else []:
        with open(os.path.join(logs, name), encoding="utf-8-sig", newline="") as f:
            rows += [r for r in csv.reader(f)][1:]
    return [r for r in rows if len(r) == 4 and r[2] == "MessageHistory" and r[1] == "WARNING"]


def main():
    root = tempfile.mkdtemp(prefix="pp-history-")
    peer = socket.socket()
    peer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    peer.bind(("127.0.0.1", 0))
    peer.listen(16)
    try:
        folder = make_folder(root, peer.getsockname()[1])
        exe = os.path.join(folder, os.path.basename(EXE))
        db = os.path.join(folder, "database.sqlite")
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env["PIGEONPOST_SESSION_SCENARIO"] = os.path.join(root, "scenario.json")
        env["PIGEONPOST_SESSION_RECORD"] = os.path.join(root, "record.jsonl")
        berlin = dict(env, TZ="Europe/Berlin")

        # A command-line send, recorded as typed.
        before = datetime.datetime.now(datetime.timezone.utc)
        run = subprocess.run([exe, "-portable", "-to:127.0.0.1", "-title:At %time%", "-message:Hi %username%, bye",
                              "-type:Warning"], env=berlin, capture_output=True, timeout=120, text=True)
        after = datetime.datetime.now(datetime.timezone.utc)
        check(run.returncode == 0, "send exit status %d: %s" % (run.returncode, run.stderr))
        con = sqlite3.connect(db)
        rows = con.execute("SELECT type, text, title, adresses, timestamp FROM message_history").fetchall()
        check(len(rows) == 1 and rows[0][:4] == (2, "Hi %username%, bye", "At %time%", "127.0.0.1"),
              "rows %r" % rows)
        sql = con.execute("SELECT sql FROM sqlite_master WHERE name = 'message_history'").fetchone()[0]
        check(sql == CREATE, "CREATE text %r" % sql)
        outcomes = con.execute("SELECT h.title, o.outcome, o.delivered, o.failed, o.total FROM message_history h "
                               "JOIN message_history_outcome o ON o.history_id = h.id").fetchall()
        check(outcomes == [("At %time%", 1, 1, 0, 1)], "outcomes %r" % outcomes)
        con.close()
        check(stat.S_IMODE(os.stat(db).st_mode) == 0o600, "database mode %o" % stat.S_IMODE(os.stat(db).st_mode))
        # Berlin's wall clock counted as if UTC (Python's zoneinfo for the offset).
        from zoneinfo import ZoneInfo
        def wall(t):
            local = t.astimezone(ZoneInfo("Europe/Berlin")).replace(tzinfo=datetime.timezone.utc)
            return int(local.timestamp())
        if rows:
            check(wall(before) - 1 <= rows[0][4] <= wall(after) + 1,
                  "timestamp %d not Berlin's wall clock %d..%d" % (rows[0][4], wall(before), wall(after)))

        # Another process holds the write lock: one warning, the message still goes out.
        holder = subprocess.Popen([sys.executable, "-c",
                                   "import sqlite3,sys,time\n"
                                   "c=sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                   "c.execute('BEGIN EXCLUSIVE')\nprint('locked', flush=True)\ntime.sleep(30)\n", db],
                                  stdout=subprocess.PIPE, text=True)
        try:
            check(holder.stdout.readline().strip() == "locked", "lock holder did not start")
            shutil.rmtree(os.path.join(folder, "Logs"), ignore_errors=True)
            run = subprocess.run([exe, "-portable", "-to:127.0.0.1", "-message:While locked"], env=env,
                                 capture_output=True, timeout=120, text=True)
            check(run.returncode == 0, "locked send exit status %d: %s" % (run.returncode, run.stderr))
            warnings = history_warnings(folder)
            check(len(warnings) == 1 and "(AddToTable)" in warnings[0][3], "history warnings %r" % warnings)
            # ... and the user of the command line reads it too.
            check("(AddToTable)" in run.stderr, "history warning not on standard error: %r" % run.stderr)
        finally:
            holder.kill()
            holder.wait()

        # 1500 rows from outside; the window's start keeps the newest 1000.
        con = sqlite3.connect(db)
        con.execute("DELETE FROM message_history")
        con.executemany("INSERT INTO message_history (type, text, title, adresses, timestamp) VALUES (1,?,?,?,0)",
                        [("text %d" % i, "T%d" % i, "PC") for i in range(1, 1501)])
        con.commit()
        con.close()
        window = subprocess.Popen([exe, "-portable"], env=dict(env, QT_QPA_PLATFORM="offscreen"),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 60
            titles = []
            while time.time() < deadline:
                con = sqlite3.connect(db)
                titles = [r[0] for r in con.execute("SELECT title FROM message_history ORDER BY id")]
                con.close()
                if len(titles) == 1000:
                    break
                time.sleep(0.2)
            check(len(titles) == 1000 and titles[0] == "T501" and titles[-1] == "T1500",
                  "after the start %d rows, from %r to %r" % (len(titles), titles[:1], titles[-1:]))

            # While the window runs it holds its lock on the file, so what other
            # programs write meanwhile survives the window's end.
            inode = os.stat(db).st_ino
            with open("/proc/locks") as f:
                locks = [line.split() for line in f]
            check(any(len(l) > 5 and l[1] == "POSIX" and l[4] == str(window.pid) and
                      l[5].endswith(":%d" % inode) for l in locks),
                  "no lock of the window (pid %d) on the database in /proc/locks" % window.pid)
            for text in ("While the window runs", "Later, the window still runs"):
                run = subprocess.run([exe, "-portable", "-to:127.0.0.1", "-message:" + text], env=env,
                                     capture_output=True, timeout=120, text=True)
                check(run.returncode == 0, "send exit status %d: %s" % (run.returncode, run.stderr))
                if text.startswith("While"):
                    con = sqlite3.connect(db)
                    con.execute("INSERT INTO preset_categories (name, display_order) VALUES ('From outside', 99)")
                    con.commit()
                    con.close()
            window.send_signal(signal.SIGTERM)
            window.wait(timeout=60)
            con = sqlite3.connect(db)
            texts = [r[0] for r in con.execute("SELECT text FROM message_history ORDER BY id DESC LIMIT 2")]
            outside = con.execute("SELECT COUNT(*) FROM preset_categories WHERE name = 'From outside'").fetchone()[0]
            con.close()
            check(texts == ["Later, the window still runs", "While the window runs"],
                  "rows sent while the window ran: %r" % texts)
            check(outside == 1, "the category written while the window ran is gone")
        finally:
            if window.poll() is None:
                window.kill()
            window.wait()

        # A file as an older version leaves it: the documented table and a row.
        os.remove(db)
        con = sqlite3.connect(db)
        con.execute(CREATE)
        con.execute("INSERT INTO message_history (type, text, title, adresses, timestamp) "
                    "VALUES (1, 'old', 'Older', 'PC', 0)")
        con.commit()
        con.close()
        os.chmod(db, 0o600)
        run = subprocess.run([exe, "-portable", "-to:127.0.0.1,127.0.0.2", "-message:After the update"], env=env,
                             capture_output=True, timeout=120, text=True)
        check(run.returncode == 1, "partly failed send exit status %d: %s" % (run.returncode, run.stderr))
        con = sqlite3.connect(db)
        sql = con.execute("SELECT sql FROM sqlite_master WHERE name = 'message_history'").fetchone()[0]
        check(sql == CREATE, "CREATE text after the update %r" % sql)
        older = con.execute("SELECT type, text, title, adresses, timestamp FROM message_history ORDER BY id").fetchall()
        check([r[1] for r in older] == ["old", "After the update"], "older reader sees %r" % older)
        outcomes = con.execute("SELECT h.text, o.outcome, o.delivered, o.failed, o.total FROM message_history h "
                               "LEFT JOIN message_history_outcome o ON o.history_id = h.id ORDER BY h.id").fetchall()
        check(outcomes == [("old", None, None, None, None), ("After the update", 2, 1, 1, 2)],
              "outcomes after the update %r" % outcomes)
        con.close()
    finally:
        peer.close()
        shutil.rmtree(root, ignore_errors=True)
    print("history e2e: %d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
