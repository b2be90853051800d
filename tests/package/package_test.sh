#!/usr/bin/env bash
# package_test.sh contents|install BUILD_DIR PACKAGE_DIR
set -euo pipefail
mode=$1 build=$2 out=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*" >&2; exit 77; }

if [ "$mode" = contents ]; then
  rm -rf "$out" && mkdir -p "$out"
  (cd "$build" && cpack -G DEB -B "$out" >/dev/null)
  rm -rf "$out/_CPack_Packages"
  deb=$(ls "$out"/corvane_*_*.deb)
  [ "$(ls "$out"/*.deb | wc -l)" = 1 ] || fail "expected one package in $out"
  echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

  files=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for want in ./usr/bin/corvane ./usr/bin/corvane-merge ./usr/share/applications/corvane.desktop \
              ./usr/share/icons/hicolor/scalable/apps/corvane.svg \
              ./usr/share/icons/hicolor/48x48/apps/corvane.png \
              ./usr/share/man/man1/corvane.1.gz ./usr/share/man/man1/corvane-merge.1.gz \
              ./usr/share/doc/corvane/copyright ./usr/share/doc/corvane/changelog.gz; do
    grep -qx -- "$want" <<<"$files" || fail "$want is not in the package"
  done
  grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$files" || fail "no AppStream metadata"
  if grep -v '^\./usr/' <<<"$files" | grep -qv '^\./$'; then fail "files outside /usr"; fi

  # Dependencies come from the binaries, so the Qt libraries the window links must be there.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libc6 libqt6widgets6 libqt6core6 libstdc++6 qt6-translations-l10n; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
  done

  root="$out/root" && dpkg-deb -x "$deb" "$root"
  grep -q '^MimeType=audio/x-wav;audio/wav;$' "$root/usr/share/applications/corvane.desktop" ||
    fail "the desktop entry does not claim WAV files"
  desktop-file-validate "$root/usr/share/applications/corvane.desktop" || fail "desktop-file-validate"
  meta=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
  appstreamcli validate --no-net "$meta" || fail "appstreamcli validate"
  for tag in '<caption' '<content_rating type="oars-1.1"' "<release version=\"$(dpkg-deb -f "$deb" Version)\""; do
    grep -q "$tag" "$meta" || fail "metainfo lacks $tag"
  done
  "$root/usr/bin/corvane-merge" --version | grep -q "$(dpkg-deb -f "$deb" Version)" ||
    fail "corvane-merge --version does not give the package's version"

  # lintian's errors fail the test; its warnings and notes are printed for the reader.
  lintian --allow-root --fail-on error --display-info "$deb" || fail "lintian reports errors"
  echo "package contents, Depends, validators and lintian: ok"
  exit 0
fi

[ "$mode" = install ] || fail "unknown mode $mode"
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
deb=$(ls "$out"/corvane_*_*.deb)
# A user's own installation of corvane is not ours to remove.
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q 'install ok installed'; then
  skip "a corvane package is already installed on this machine"
fi
# Another apt-get (an update beside the suite) holds the lock for a while: wait for it, as apt does when asked.
cleanup() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove -y -qq corvane >/dev/null 2>&1 || true; }
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "$deb" >/dev/null ||
  fail "apt-get install $deb"
/usr/bin/corvane-merge --version
QT_QPA_PLATFORM=offscreen /usr/bin/corvane --help | grep -q -- '--help' || fail "corvane --help"
man_page=$(man -w corvane-merge 2>/dev/null || true)
[ -z "$man_page" ] || [ -f "$man_page" ] || fail "man -w corvane-merge names no file"
installed=$(dpkg-query -L corvane | grep -v '^/\.$')
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove -y -qq corvane >/dev/null || fail "apt-get remove corvane"
trap - EXIT
left=""
while IFS= read -r f; do
  [ -f "$f" ] && left="$left $f"
done <<<"$installed"
[ -z "$left" ] || fail "files left after apt-get remove:$left"
echo "installed with apt-get, ran from /usr/bin, removed without a trace: ok"
