#!/bin/sh
# Makes Debian's source package PACKAGE reachable for `apt-get source`: where
# apt knows no source for it, adds deb-src entries for the same suites as the
# deb ones and updates the lists. Writes only to stderr, so that a caller's
# stdout stays its own. A failed update is left to `apt-get source` to report.
#   scripts/deb-src.sh PACKAGE
set -eu
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
apt-cache showsrc "$1" 2>/dev/null | grep -q '^Package:' && exit 0
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $SUDO tee /etc/apt/sources.list.d/corvane-deb-src.sources >/dev/null
else
  grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
    $SUDO tee /etc/apt/sources.list.d/corvane-deb-src.list >/dev/null
fi
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq >&2 || true
