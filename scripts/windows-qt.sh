#!/bin/bash
# Qt for 64-bit Windows, cross-built from Debian's own qtbase source (the same version as the machine's Linux Qt, whose moc, rcc and uic
# the build uses), as DLLs, into a cache outside the tree keyed by the Qt
# version, the configure options and our patches. Built once per machine: a second run with
# the same key does nothing.
#
#   scripts/windows-qt.sh            build it unless it is there; print its prefix
#   scripts/windows-qt.sh --prefix   print the prefix if it is there, else fail
#
# Exits 3 when Debian's qtbase source cannot be fetched (no network, no source
# archive): the one reason `make test` goes on without the window for Windows.
#
# CORVANE_QT_WIN_CACHE moves the cache (default /var/cache/corvane/qt-win).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache_root=${CORVANE_QT_WIN_CACHE:-/var/cache/corvane/qt-win}
toolchain=$here/cmake/mingw-w64-x86_64.cmake
patches=$here/scripts/qt-win-patches
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)

# What a dialog uses is Core, Gui, Widgets, Concurrent (the merge in the
# background) and Test (its suites); the rest is off. FreeType brings the
# offscreen platform, which the suites run on, as on Linux. Qt Svg is not built:
# its source is not served here, and the window on Windows takes its icon
# from PNGs drawn on the build machine. Tablet
# events need wintab headers that neither Debian's repack nor mingw-w64 has.
qtbase_options=(
  -release -shared -nomake examples -nomake tests -no-pkg-config -no-icu -no-dbus -no-opengl
  -no-feature-vulkan -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-xml
  -no-feature-zstd -no-feature-tabletevent -no-direct2d
  -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -no-gif -no-ico -qt-harfbuzz -qt-freetype
  -no-feature-textmarkdownreader -no-feature-textmarkdownwriter -no-feature-textodfwriter
)

# The DLLs carry their own mingw runtime, as corvane.exe does, so that nothing
# but Qt is shipped beside them (-static: libgcc, libstdc++ and winpthread).
qtbase_cmake=(-DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static)

version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }

base_version=$(version_of qt6-base-dev) || { echo "qt6-base-dev is not installed: run make deps" >&2; exit 1; }
options_hash=$( { printf '%s\n' "${qtbase_options[@]}" "${qtbase_cmake[@]}"; cat "$toolchain" "$patches"/*.patch; } |
                sha256sum | cut -c1-12)
key="${base_version}-${options_hash}"
work=$cache_root/$key
prefix=$work/prefix
done_stamp=$prefix/corvane-qt-complete

if [ "${1:-}" = --prefix ]; then
  [ -f "$done_stamp" ] && echo "$prefix" && exit 0
  exit 1
fi
# One build per key at a time: a second run waits for the first, then finds it done.
$SUDO mkdir -p "$cache_root"
[ -w "$cache_root" ] || $SUDO chown "$(id -u):$(id -g)" "$cache_root"
exec 9>"$cache_root/$key.lock"
if ! flock -n 9; then
  echo "Qt for Windows is being built by another run; waiting for it ($work)" >&2
  flock 9
fi
if [ -f "$done_stamp" ]; then
  echo "Qt for Windows is already built: $prefix" >&2
  echo "$prefix"
  exit 0
fi

# What apt-get source and the build need beyond `make deps`.
need=()
for p in dpkg-dev patch ccache g++-mingw-w64-x86-64 qt6-base-dev cmake ninja-build time; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${need[@]}"
fi

# Source packages come from deb-src entries for the same suites as the deb ones.
"$here/scripts/deb-src.sh" qt6-base
no_source() { echo "Cannot fetch Debian's qt6-base=$base_version source: $1" >&2; exit 3; }

mkdir -p "$work"
cd "$work"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Paths inside the work folder hashed as relative ones, so that a build under
# another key or cache folder finds the objects of this one.
export CCACHE_BASEDIR=$work
timed() { /usr/bin/time -a -o "$work/times" -f "$1: %e s wall, %U s user + %S s system" "${@:2}"; }
# A build that was stopped after its configure (a session's end, a reboot)
# goes on where it stopped: the key already says its options are these.
if [ -f build-qtbase/build.ninja ] && [ -f build-qtbase/.configured ]; then
  cd build-qtbase
  timed "qtbase build (resumed)" nice -n 19 cmake --build . --parallel "$(nproc)"
  timed "qtbase install" cmake --install .
  cp "$work/times" "$done_stamp"
  du -sh "$prefix" >>"$done_stamp"
  cat "$done_stamp" >&2
  echo "$prefix"
  exit 0
fi
apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:' || no_source "no deb-src archive answers"
rm -rf src build-qtbase prefix
mkdir -p src
(cd src && apt-get source -qq "qt6-base=$base_version") || no_source "apt-get source failed"
base_src=$(ls -d "$work"/src/qt6-base-*/ | head -1)
# Fixes to the source for the options we choose, in the key too.
for p in "$patches"/*.patch; do patch -d "$base_src" -p1 -s <"$p"; done

# The toolchain travels with the cache: Qt's own toolchain file loads it by path.
cp "$toolchain" "$work/toolchain.cmake"
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
: >"$work/times"

mkdir build-qtbase && cd build-qtbase
timed "qtbase configure" nice -n 19 "$base_src/configure" -prefix "$prefix" -xplatform win32-g++ \
  -qt-host-path /usr "${qtbase_options[@]}" -- -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${qtbase_cmake[@]}" "${launcher[@]}"
touch .configured
timed "qtbase build" nice -n 19 cmake --build . --parallel "$(nproc)"
timed "qtbase install" cmake --install .

cp "$work/times" "$done_stamp"
du -sh "$prefix" >>"$done_stamp"
cat "$done_stamp" >&2
echo "$prefix"
