#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, headless, with the Qt and
# compiler run-time DLLs found where the build took them from. CTest uses it
# as the emulator of build-win (scripts/build-windows.sh).
# Usage: scripts/wine-run.sh program.exe [arguments]
set -euo pipefail
qt=${PIGEONPOST_QT_MINGW:-$HOME/.cache/qt6-mingw}
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/pigeonpost-wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM-offscreen}
command -v wine >/dev/null || { echo "wine missing: run scripts/setup-debian.sh" >&2; exit 1; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$(winpath "$qt/bin");$(winpath "$runtime");$(winpath /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH=$(winpath "$qt/plugins")
# Wine keeps Unix variables named QT_* away from Windows programs and hands
# WINEQT_* on as QT_* instead. An empty QT_QPA_PLATFORM means none at all.
[ -n "$QT_QPA_PLATFORM" ] || unset QT_QPA_PLATFORM
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
exec wine "$@"
