"""Skipping a test because something scripts/setup-debian.sh installs is missing.

On a developer's machine that is a skip (exit status 77, which CTest reports
as skipped) with the reason; in CI (CI=true, as root, where the set-up script
has run) it is a failure, so that a missing install step shows instead of
hiding behind a skip.
"""
import os

SKIPPED = 77


def setup_is_required():
    return os.environ.get("CI") == "true" and os.geteuid() == 0


def skip_unless_set_up(reason):
    """Prints why and returns the exit status for the test's main()."""
    if setup_is_required():
        print("FAILED: missing in CI although scripts/setup-debian.sh should provide it: " + reason)
        return 1
    print("skipped: " + reason)
    return SKIPPED
