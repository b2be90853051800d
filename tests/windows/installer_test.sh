#!/bin/bash
# corvane-VERSION-setup.exe under wine64: a silent install puts the files in
# place, the Start-menu shortcut, "Open with" and the installed-programs entry;
# the installed corvane.exe starts; a silent uninstall leaves nothing of ours.
# Usage: installer_test.sh SETUP_EXE VERSION
set -u
setup=$(realpath -m "$1") version=$2
# winemenubuilder would copy the Start-menu shortcut into this machine's own menus.
export WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES=winemenubuilder.exe=d
wine=/usr/lib/wine/wine64
# A prefix of its own, as a user's machine is: clean before the install, and
# its wine server and desktop on this test's display, not on a display an
# earlier test started and has since closed.
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

dir="$WINEPREFIX/drive_c/Program Files/Corvane"
link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvane.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'
app_key='HKLM\Software\Classes\Applications\corvane.exe'
openwith_key='HKLM\Software\Classes\.wav\OpenWithList\corvane.exe'
xvfb_pid= app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  /usr/lib/wine/wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The display is there before wine first starts, so that its desktop lives on it.
display=:$((200 + ($$ + 250) % 500))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

reg_value() { "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
has_key() { "$wine" reg query "$1" >/dev/null 2>&1; }
# Everything of ours the prefix could hold: files and registry entries.
ours() {
  # The suites' own scratch folders under Temp are theirs, not the installer's.
  find "$WINEPREFIX/drive_c" -iname '*corvane*' -not -path '*/Temp/*' 2>/dev/null
  for hive in HKLM HKCU; do
    "$wine" reg export "$hive\\Software" "$(winpath "$work/$hive.reg")" /y >/dev/null 2>&1
    # Qt's file dialog remembers the suites' scratch folders in its own key.
    iconv -f UTF-16LE -t UTF-8 "$work/$hive.reg" 2>/dev/null | tr -d '\r' | grep -i corvane |
      grep -v -i 'Temp/corvane-test-'
  done
}

before=$(ours)
if [ -n "$before" ]; then fail "the prefix holds something of ours before the install: $before"; fi

"$wine" "$setup" /S
status=$?
missing=
for f in corvane.exe corvane-merge.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Concurrent.dll \
         platforms/qwindows.dll styles/qwindowsvistastyle.dll README.txt uninstall.exe; do
  [ -f "$dir/$f" ] || missing="$missing $f"
done
if [ "$status" = 0 ] && [ -z "$missing" ] && [ -f "$link" ]; then
  pass "silent install: status 0, $(find "$dir" -type f | wc -l) files in Program Files\\Corvane, Start-menu shortcut"
else
  fail "silent install: status $status, missing:$missing, shortcut: $([ -f "$link" ] && echo yes || echo no)"
fi

shown_version=$(reg_value "$uninstall_key" DisplayVersion)
publisher=$(reg_value "$uninstall_key" Publisher)
size=$(reg_value "$uninstall_key" EstimatedSize)
uninstaller=$(reg_value "$uninstall_key" UninstallString)
if [ "$shown_version" = "$version" ] && [ -n "$publisher" ] && [ -n "$size" ] && [ $((size)) -gt 0 ] &&
   [[ "$uninstaller" == *uninstall.exe* ]]; then
  pass "installed programs: version $shown_version, publisher $publisher, size $((size)) KB, $uninstaller"
else
  fail "installed programs: version '$shown_version', publisher '$publisher', size '$size', uninstaller '$uninstaller'"
fi
open_with=$(reg_value "$app_key\\shell\\open\\command" "(Default)")
[ -z "$open_with" ] && open_with=$("$wine" reg query "$app_key\\shell\\open\\command" 2>/dev/null | tr -d '\r' | grep -i corvane.exe)
if [[ "$open_with" == *corvane.exe*%1* ]] && has_key "$openwith_key"; then
  pass "Open with for .wav: $open_with"
else
  fail "Open with for .wav: '$open_with'"
fi

# The installed program starts: its window appears.
LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 "$wine" "$dir/corvane.exe" >/dev/null 2>&1 &
app_pid=$!
window=
for _ in $(seq 1 1200); do
  window=$(xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -n "$window" ]; then
  pass "the installed corvane.exe opens its window"
  xdotool windowactivate --sync "$window" 2>/dev/null; xdotool key Escape
else
  fail "the installed corvane.exe showed no window"
fi
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill "$app_pid" 2>/dev/null
app_pid=

# NSIS's uninstaller copies itself elsewhere and returns at once; wait for it.
"$wine" "$dir/uninstall.exe" /S
for _ in $(seq 1 300); do [ -e "$dir" ] || break; sleep 0.2; done
left=$(ours)
if [ ! -e "$dir" ] && [ ! -e "$link" ] && ! has_key "$uninstall_key" && ! has_key "$app_key" && [ -z "$left" ]; then
  pass "silent uninstall: nothing of ours left in the prefix"
else
  fail "silent uninstall left: $([ -e "$dir" ] && ls -A "$dir") $left"
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
