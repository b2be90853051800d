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
  # The deb-src entries are those scripts/windows-qt.sh adds.
  if ! apt-cache showsrc pugixml 2>/dev/null | grep -q '^Package:'; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/corvane-deb-src.sources >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $SUDO tee /etc/apt/sources.list.d/corvane-deb-src.list >/dev/null
    fi
    $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq >&2
  fi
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
