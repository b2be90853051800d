#!/bin/bash
# corvane.exe under wine64 on a virtual X display, driven by its keys: two
# corpus files named on the command line fill the list, 合并 writes what the
# Linux build writes, byte for byte, then 合并完成 shows; merging again asks
# about replacing. Each box and the window are saved as screenshots.
# Usage: window_test.sh CORVANE_EXE LINUX_CORVANE_MERGE CORPUS_DIR SHOT_DIR
# Exit 77 (skipped, with the reason) when the Linux build or the corpus is not there.
set -u
exe=$(realpath -m "$1") linux=$(realpath -m "$2") corpus=$(realpath -m "$3") shots=$(realpath -m "$4")
: "${WINEPREFIX:?}"
export WINEDEBUG=-all LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
first=bw64_rect_24bit.wav second=bw64_rect_24bit_bext.wav

if [ ! -x "$linux" ]; then
  echo "SKIPPED: no Linux corvane-merge at $linux to compare with (build the Linux tree first)"
  exit 77
fi
if [ ! -f "$corpus/$first" ] || [ ! -f "$corpus/$second" ]; then
  echo "SKIPPED: no corpus at $corpus (set CORVANE_CORPUS_DIR)"
  exit 77
fi

work=$(mktemp -d)
xvfb_pid= app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  # Its desktop lives on this display, which closes now: the next program starts a server of its own.
  /usr/lib/wine/wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

mkdir -p "$shots" "$work/in"
cp "$corpus/$first" "$corpus/$second" "$work/in/"
(cd "$work" && "$linux" -o expected.wav "in/$first" "in/$second" >/dev/null) ||
  { echo "FAIL: the Linux build refuses the pair"; exit 1; }

# The prefix's server, still alive from a suite that ran before (they run on
# no display), holds a desktop that can open no window here: this test runs
# alone (RUN_SERIAL), so it may end that server and start its own on this display.
/usr/lib/wine/wineserver -k 2>/dev/null
/usr/lib/wine/wineserver -w 2>/dev/null

# A display of its own, numbered after this process so parallel runs differ.
display=:$((200 + $$ % 500))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Waits for a shown window whose title matches; prints its id. The titles
# are compared here: xdotool's own search misses titles beyond ASCII.
await() {
  local id
  for _ in $(seq 1 "${2:-300}"); do
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      [[ "$(xdotool getwindowname "$id" 2>/dev/null)" =~ $1 ]] && echo "$id" && return 0
    done
    sleep 0.2
  done
  return 1
}
shot() { sleep 0.5; import -window root "$shots/$1.png" 2>/dev/null && echo "screenshot: $shots/$1.png"; }
keys() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; xdotool key --delay 80 "${@:2}"; }

LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 "$wine" "$exe" "$(winpath "$work/in/$first")" "$(winpath "$work/in/$second")" \
  >"$work/app.out" 2>&1 &
app_pid=$!

if ! main=$(await '^Corvane$' 300); then
  fail "the window did not open: $(cat "$work/app.out")"
  shot window-missing
  echo "$failures failure(s)"
  exit 1
fi
shot window
pass "the window opened with $first and $second"

# 合并 is the default button and holds the focus; two tabs reach the output
# name, and Enter merges from there.
keys "$main" Tab Tab
xdotool type --delay 60 out.wav
keys "$main" Return
if box=$(await '^成功( |$)' 300); then
  shot merged
  if cmp -s "$work/in/out.wav" "$work/expected.wav"; then
    pass "合并完成, and out.wav is the Linux build's output byte for byte ($(stat -c %s "$work/in/out.wav") bytes)"
  else
    fail "out.wav differs from the Linux build's output"
  fi
  keys "$box" Return
else
  shot merge-missing
  fail "no 合并完成 box; folder: $(ls "$work/in")"
fi

# Merging again onto the same name asks first; No keeps the file as it was.
before=$(md5sum <"$work/in/out.wav" 2>/dev/null)
keys "$main" Return
if box=$(await '^警告( |$)' 150); then
  shot replace
  keys "$box" Escape
  sleep 1
  if [ "$(md5sum <"$work/in/out.wav")" = "$before" ] && [ "$(ls -A "$work/in" | wc -l)" = 3 ]; then
    pass "文件存在，是否替换？ asked; No left out.wav and the folder as they were"
  else
    fail "after No: folder $(ls -A "$work/in")"
  fi
else
  shot replace-missing
  fail "no replace question"
fi

keys "$main" Escape
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the window did not close on Escape"; else app_pid=; fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
