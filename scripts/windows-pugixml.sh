#!/bin/sh
# pugixml's source, as Debian ships the version installed here, unpacked once
# into a cache outside the tree; prints its folder. The Windows build compiles
# its one .cpp (cmake/windows.cmake). Prints nothing and fails where the
# source cannot be had: that build then reads no iXML and says so.
set -eu
version=$(dpkg-query -W -f='${Version}' libpugixml-dev 2>/dev/null) || exit 1
upstream=${version%-*}
cache=${CORVANE_CACHE:-/var/cache/corvane}/pugixml-$version
if [ ! -f "$cache/src/pugixml.cpp" ]; then
  SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
  "$(dirname "$0")/deb-src.sh" pugixml
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq --download-only "pugixml=$version" >&2 &&
    tar -xzf "pugixml_$upstream.orig.tar.gz")
  src=$(ls -d "$work"/pugixml-*/ | head -1)
  $SUDO mkdir -p "$(dirname "$cache")"
  $SUDO rm -rf "$cache.part"
  $SUDO cp -r "$src" "$cache.part"
  $SUDO mv "$cache.part" "$cache"
fi
echo "$cache"
