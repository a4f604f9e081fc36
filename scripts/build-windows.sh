#!/usr/bin/env bash
# Cross-builds Pigeonpost and its Windows tests with mingw-w64 against a Qt 6
# built for Windows, into build-win, and packs a program folder that runs
# under Wine or on Windows (build-win/pigeonpost-win).
#
# The Qt comes from $PIGEONPOST_QT_MINGW (default ~/.cache/qt6-mingw); when it
# is not there, the tarball $PIGEONPOST_QT_MINGW_TARBALL (default
# ../shared/qt6-mingw/qt6.4.2-mingw-w64.tar.xz beside the clone) is unpacked
# into it. scripts/build-qt6-mingw.sh makes that tarball on Debian.
# Neither at hand: prints why and exits with 77 (skipped).
#
# Usage: scripts/build-windows.sh [extra cmake -D options]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=${PIGEONPOST_WIN_CACHE:-$HOME/.cache/pigeonpost-mingw}
qt=${PIGEONPOST_QT_MINGW:-$HOME/.cache/qt6-mingw}
tarball=${PIGEONPOST_QT_MINGW_TARBALL:-$root/../shared/qt6-mingw/qt6.4.2-mingw-w64.tar.xz}
build=${PIGEONPOST_WIN_BUILD:-$root/build-win}
export CCACHE_DIR=${CCACHE_DIR:-/root/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=true

if [ ! -x "$qt/bin/qt-cmake" ]; then
  if [ ! -f "$tarball" ]; then
    echo "SKIPPED: the Windows build: no Qt for mingw-w64 in $qt and no $tarball" \
         "(scripts/build-qt6-mingw.sh makes one)" >&2
    exit 77
  fi
  echo "-- unpacking $tarball into $(dirname "$qt")"
  mkdir -p "$(dirname "$qt")"
  tar -C "$(dirname "$qt")" -xJf "$tarball"
  [ "$(basename "$qt")" = qt6-mingw ] || mv "$(dirname "$qt")/qt6-mingw" "$qt"
fi
toolchain=$qt/mingw-w64-toolchain.cmake
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres; do
  command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/setup-debian.sh" >&2; exit 1; }
done

# nlohmann-json's own CMake package adds /usr/include to the include path,
# which would put the Linux C headers in front of the mingw ones: a prefix
# that holds nothing else.
json=$cache/nlohmann
if [ ! -f "$json/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ] \
   || [ /usr/include/nlohmann/json.hpp -nt "$json/include/nlohmann/json.hpp" ]; then
  rm -rf "$json"
  mkdir -p "$json/include" "$json/share/cmake"
  cp -r /usr/include/nlohmann "$json/include/"
  cp -r /usr/share/cmake/nlohmann_json "$json/share/cmake/"
fi

# GoogleTest from Debian's sources, built once with the same compilers.
gtest_version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)
gtest=$cache/googletest-$gtest_version
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "-- building GoogleTest $gtest_version for Windows"
  rm -rf "$cache/googletest-build"
  cmake -S /usr/src/googletest -B "$cache/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest" -Dgtest_disable_pthreads=ON \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build "$cache/googletest-build"
  cmake --install "$cache/googletest-build" >/dev/null
  rm -rf "$cache/googletest-build"
fi

# SQLite from Debian's sources, built once with the same compilers.
sqlite=$cache/sqlite
bash "$root/scripts/build-sqlite-mingw.sh" "$sqlite"

"$qt/bin/qt-cmake" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPIGEONPOST_WERROR=ON -DPIGEONPOST_TESTS=ON \
  -Dnlohmann_json_DIR="$json/share/cmake/nlohmann_json" \
  -DGTest_DIR="$gtest/lib/cmake/GTest" \
  -DSQLite3_INCLUDE_DIR="$sqlite/include" -DSQLite3_LIBRARY="$sqlite/lib/libsqlite3.a" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" \
  -DPIGEONPOST_QT_MINGW="$qt" \
  "$@" >/dev/null
cmake --build "$build"

# The program folder: what a Windows machine needs beside the executable.
pack=$build/pigeonpost-win
rm -rf "$pack"
mkdir -p "$pack/platforms" "$pack/styles"
cp "$build/bin/pigeonpost.exe" "$pack/"
cp -r "$root/data/Default" "$root/data/languages" "$pack/"
cp "$build/bin/user-guide.html" "$pack/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do cp "$qt/bin/$dll.dll" "$pack/"; done
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$pack/platforms/"
[ ! -d "$qt/plugins/styles" ] || cp "$qt"/plugins/styles/*.dll "$pack/styles/"
[ ! -d "$qt/plugins/tls" ] || { mkdir -p "$pack/tls"; cp "$qt"/plugins/tls/qschannelbackend.dll "$pack/tls/" 2>/dev/null || true; }
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
  cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)" "$pack/"
done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$pack/"
echo "-- program folder: $pack"
