#!/bin/bash
# corvane-VERSION-setup.exe under wine64: a silent install puts the files in
# place, the Start-menu shortcut (starting in the user's folder), "Open with"
# and the installed-programs entry; the shortcut starts corvane.exe; while it
# runs, neither the uninstaller nor the installer touches anything and both
# say so; "Open with" on 12 files gives one window with all 12; a file another program holds is left for the next start of
# Windows, said so, and then nothing of ours is left; the finish page's Run
# starts Corvane through Explorer, not as a child of the elevated installer.
# Usage: installer_test.sh SETUP_EXE VERSION HOLD_FILE_EXE
set -u
setup=$(realpath -m "$1") version=$2 hold_file=$(realpath -m "$3")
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
for f in corvane.exe corvane-merge.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
         platforms/qwindows.dll styles/qwindowsvistastyle.dll README.txt Qt-NOTICE.txt \
         LICENSES/LGPL-3.0.txt LICENSES/GPL-3.0.txt uninstall.exe; do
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

# The shortcut starts the program in the user's own folder (the shell
# expands %USERPROFILE%), so that its first file dialog opens there.
if strings -e l "$link" | grep -qx '%USERPROFILE%'; then
  pass "the shortcut starts in %USERPROFILE%"
else
  fail "the shortcut's folder: $(strings -e l "$link" | tr '\n' ' ')"
fi
press() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null; xdotool key --delay 80 "${@:2}"; }
await_window() {
  for _ in $(seq 1 1200); do
    window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$window" ] && return 0
    sleep 0.1
  done
  return 1
}
# The Windows process id of each program of that name, with its parent's.
processes() { "$wine" wmic process get Name,ParentProcessId,ProcessId 2>/dev/null | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' | awk -v n="$1" 'tolower($1) == tolower(n) { print $2, $3 }'; }
LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 "$wine" start "$(winpath "$link" | sed 's/^Z:.*drive_c/C:/')" >/dev/null 2>&1
window=
if await_window '^Corvane$'; then
  app_pid=$(pgrep -f 'Corvane\\corvane.exe' | head -1)
  cwd=$(readlink "/proc/$app_pid/cwd")
  if [ "$cwd" = "$WINEPREFIX/drive_c/users/$(id -un)" ]; then
    pass "the shortcut opens the window, in C:\\users\\$(id -un)"
  else
    fail "the shortcut's program runs in '$cwd'"
  fi
else
  fail "the shortcut showed no window"
fi

# While it runs: the uninstaller (run in place, so that its status is its
# own) and the installer both stop, the status says so, nothing is touched.
short_dir=$("$wine" winepath -s 'C:\Program Files\Corvane' | tr -d '\r')
files_before=$(find "$dir" -type f | sort | xargs -d '\n' md5sum)
"$wine" "$dir/uninstall.exe" /S "_?=$short_dir"
un_status=$?
"$wine" "$setup" /S
in_status=$?
if [ "$un_status" = 2 ] && [ "$in_status" = 2 ] && [ "$(find "$dir" -type f | sort | xargs -d '\n' md5sum)" = "$files_before" ] &&
   [ -f "$link" ] && has_key "$uninstall_key" && has_key "$app_key"; then
  pass "while Corvane runs, uninstall and install stop with status 2 and change nothing"
else
  fail "while Corvane runs: uninstall status $un_status, install status $in_status, shortcut $([ -f "$link" ] && echo kept || echo gone)"
fi
[ -n "$window" ] && { xdotool windowactivate --sync "$window" 2>/dev/null; xdotool key Escape; }
for _ in $(seq 1 100); do [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
app_pid=

# "Open with" on 12 files: Explorer starts one process per file, all at
# once. One window takes them all, in natural order (take2 before take10):
# its merge is corvane-merge.exe's of the 12 in that order, byte for byte.
mkdir -p "$work/open"
names=()
for i in $(seq 1 12); do
  sox -n -r 8000 -b 16 -c 1 "$work/open/take$i.wav" synth 0.$i sine $((200 + 50 * i)) 2>/dev/null
  names+=("take$i.wav")
done
(cd "$work/open" && "$wine" "$dir/corvane-merge.exe" -o ../expected.wav "${names[@]}" >/dev/null 2>&1)
opened=()
for i in 7 12 3 10 1 8 5 11 2 9 4 6; do
  LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 "$wine" "$dir/corvane.exe" "$(winpath "$work/open/take$i.wav")" >/dev/null 2>&1 &
  opened+=($!)
done
await_window '^Corvane$' || true
main_window=$window
# Eleven hand their file over and end; one stays.
for _ in $(seq 1 300); do
  alive=0
  for p in "${opened[@]}"; do kill -0 "$p" 2>/dev/null && alive=$((alive + 1)); done
  [ "$alive" -le 1 ] && break
  sleep 0.1
done
windows_shown=$(xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | wc -l)
if [ -n "$main_window" ] && [ "$alive" = 1 ] && [ "$windows_shown" = 1 ]; then
  sleep 1
  press "$main_window" Tab Tab
  xdotool type --delay 40 "$(winpath "$work/open/out.wav")"
  press "$main_window" Return
  for _ in $(seq 1 300); do [ -f "$work/open/out.wav" ] && break; sleep 0.1; done
  sleep 1
  if cmp -s "$work/open/out.wav" "$work/expected.wav"; then
    pass "Open with on 12 files: one window, the 12 in natural order (its merge is corvane-merge.exe's byte for byte)"
  else
    fail "Open with on 12 files: one window, but its merge differs from the 12 in natural order ($(ls "$work/open"))"
  fi
else
  fail "Open with on 12 files: $alive processes left, $windows_shown windows"
fi
for p in "${opened[@]}"; do kill "$p" 2>/dev/null; done
for p in "${opened[@]}"; do wait "$p" 2>/dev/null; done
/usr/lib/wine/wineserver -k 2>/dev/null
/usr/lib/wine/wineserver -w 2>/dev/null

# Another program holds a DLL: the uninstall removes everything else, leaves
# that file for the next start of Windows and says a restart is due (3010,
# which wine's status keeps as its low byte).
"$wine" "$hold_file" 'C:\Program Files\Corvane\Qt6Gui.dll' 120 &
hold_pid=$!
sleep 2
"$wine" "$dir/uninstall.exe" /S "_?=$short_dir"
status=$?
pending=$("$wine" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null | tr -d '\r')
left_now=$(cd "$dir" 2>/dev/null && ls -A | tr '\n' ' ')
if [ "$status" = $((3010 % 256)) ] && [ "$left_now" = "Qt6Gui.dll uninstall.exe " ] && [[ "$pending" == *Qt6Gui.dll* ]] &&
   [ ! -e "$link" ] && ! has_key "$uninstall_key" && ! has_key "$app_key"; then
  pass "a held Qt6Gui.dll: status 3010, the rest removed, the DLL left for Windows' next start"
else
  fail "a held Qt6Gui.dll: status $status, left: $left_now, pending: $pending"
fi
kill "$hold_pid" 2>/dev/null
wait "$hold_pid" 2>/dev/null
/usr/lib/wine/wineserver -k 2>/dev/null
"$wine" wineboot -r >/dev/null 2>&1
for _ in $(seq 1 100); do [ -e "$dir" ] || break; sleep 0.1; done
left=$(ours)
if [ ! -e "$dir" ] && [ -z "$left" ]; then
  pass "after the restart nothing of ours is left in the prefix"
else
  fail "after the restart: $([ -e "$dir" ] && ls -A "$dir") $left"
fi

# The finish page's Run, as a user clicks through: Corvane starts through
# Explorer, so that it runs as the user, not as a child of the installer,
# which runs as administrator (wine has no elevation to see: the parent is
# what tells).
LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 "$wine" "$setup" >/dev/null 2>&1 &
setup_pid=$!
if await_window '^Corvane .* Setup'; then
  setup_window=$window
  setup_win_pid=$(processes "$(basename "$setup")" | awk '{ print $2 }' | head -1)
  # The folder page's Install, then, once the files are in, the finish page's Finish with Run ticked.
  press "$setup_window" Return
  for _ in $(seq 1 300); do [ -f "$dir/uninstall.exe" ] && break; sleep 0.2; done
  sleep 2
  press "$setup_window" Return
  if await_window '^Corvane$'; then
    parent=$(processes corvane.exe | awk '{ print $1 }' | head -1)
    if [ -n "$parent" ] && [ "$parent" != "$setup_win_pid" ]; then
      pass "the finish page's Run starts Corvane, not as the installer's child (parent $parent, installer $setup_win_pid)"
    else
      fail "the finish page's Run: Corvane's parent is '$parent', the installer is $setup_win_pid"
    fi
    xdotool windowactivate --sync "$window" 2>/dev/null; xdotool key Escape
  else
    fail "the finish page's Run showed no window"
  fi
else
  fail "the installer showed no window"
fi
wait "$setup_pid" 2>/dev/null

echo "$failures failure(s)"
[ "$failures" = 0 ]
