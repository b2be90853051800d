#!/usr/bin/env bash
# Runs the window on a virtual X display and saves a screenshot of it.
# Usage: screenshot.sh BUILD OUT.png [FILE...]
set -euo pipefail
build=$1
out=$2
shift 2
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/app/corvane" "$@" &
app=$!
sleep "${SCREENSHOT_WAIT:-2}"
DISPLAY=$display import -window root "$out"
