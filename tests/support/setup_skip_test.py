"""The skip helpers of the Python and shell test drivers: a missing set-up
step skips (77) on a developer's machine and fails in CI as root."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "import sys; sys.path.insert(0, sys.argv[1]); from setup_skip import skip_unless_set_up; " \
     "sys.exit(skip_unless_set_up('smbd is missing'))"
SH = '. "$0/setup_skip.sh"; skip_unless_set_up "smbd is missing"; exit 0'


def main():
    failures = 0
    for ci in (None, "true", "1"):
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        if ci is not None:
            env["CI"] = ci
        expected = 1 if ci == "true" and os.geteuid() == 0 else 77
        for name, command in (("python", [sys.executable, "-c", PY, HERE]), ("shell", ["bash", "-c", SH, HERE])):
            run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=30)
            ok = run.returncode == expected and "smbd is missing" in run.stdout
            print("%s CI=%s: exit %d%s" % (name, ci, run.returncode, "" if ok else " (expected %d)" % expected))
            failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
