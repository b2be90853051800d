#!/usr/bin/env bash
# Starts Corvane from a build folder. Without a display it runs the window on a
# virtual X display, saves a screenshot and exits; without a window yet built it
# shows the command-line merge on two generated files.
set -euo pipefail
build=${1:-build}
gui="$build/app/corvane"
cli="$build/cli/corvane-merge"

if [ -x "$gui" ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$gui" "${@:2}"
  fi
  shot="$build/screenshot.png"
  ./scripts/screenshot.sh "$build" "$shot" "${@:2}"
  echo "No display here: ran the window on a virtual X display and saved $shot"
  exit 0
fi

"$cli" --help
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
sox -n -r 44100 -b 16 -c 2 "$demo/one.wav" synth 1 sine 440
sox -n -r 44100 -b 16 -c 2 "$demo/two.wav" synth 1 sine 660
"$cli" -o "$demo/joined.wav" "$demo/one.wav" "$demo/two.wav"
"$cli" --info "$demo/one.wav" "$demo/two.wav" "$demo/joined.wav"
echo "sox reads the joined file as: $(soxi -d "$demo/joined.wav")"
