# Sourced by shell test drivers: skipping because something the set-up
# script (scripts/setup-debian.sh) installs is missing. Exit status 77 (CTest:
# skipped) on a developer's machine; in CI (CI=true, as root, where the
# set-up script has run) a failure, so that a missing install step shows.
skip_unless_set_up() {
  if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    echo "FAILED: missing in CI although scripts/setup-debian.sh should provide it: $1"
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}
