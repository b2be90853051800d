#!/usr/bin/env bash
# Runs the window on a virtual X display and saves a screenshot of it.
# Usage: screenshot.sh BUILD OUT.png [FILE...]
# With xdotool present it also saves OUT-menu.png (the list's menu opened on
# the second row) and OUT-about.png (the About box, opened with F1).
set -euo pipefail
build=$1
out=$2
shift 2
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
trap 'if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; fi; kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/app/corvane" "$@" &
app=$!
wait_s=${SCREENSHOT_WAIT:-2}
sleep "$wait_s"
DISPLAY=$display import -window root "$out"
echo "Saved $out"

command -v xdotool >/dev/null || { echo "xdotool is missing: no menu or About screenshot"; exit 0; }
export DISPLAY=$display
win=$(xdotool search --sync --name '^Corvane$' | head -n 1)
xdotool windowfocus --sync "$win" || true
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
# The list fills the top of the window: its header, then rows of about the
# same height; the second row is about two and a half header heights down.
row_x=$((X + WIDTH / 3))
row_y=$((Y + 11 + 62))
xdotool mousemove --sync "$row_x" "$row_y" click 1
sleep 0.3
xdotool click 3
sleep 1
import -window root "${out%.png}-menu.png"
echo "Saved ${out%.png}-menu.png"
xdotool key Escape
sleep 0.3
xdotool windowfocus --sync "$win" || true
xdotool key F1
sleep 1
import -window root "${out%.png}-about.png"
echo "Saved ${out%.png}-about.png"
