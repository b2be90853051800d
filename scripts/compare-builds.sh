#!/bin/sh
# Shows that a change left the command line's behaviour alone: runs two
# builds of corvane-merge over a folder of WAV files and compares what each
# gives, exit status, stderr and output bytes alike:
#   --info over every file (one run), each file joined with itself, the first
#   file joined with each, each joined with itself as RF64, and with itself
#   with markers joined and the output read back.
# Usage: scripts/compare-builds.sh OLD_BINARY NEW_BINARY [FOLDER]
# Build the old binary from the commit before the change, e.g.
#   git worktree add /tmp/old HEAD~1 && cmake -S /tmp/old -B /tmp/old/build -G Ninja \
#     -DCORVANE_TESTS=OFF && cmake --build /tmp/old/build --target corvane-merge
# Prints one line per difference and the counts; exits 1 on any difference.
set -u
old=$1
new=$2
dir=${3:-$(dirname "$0")/../../shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

same=0
differ=0
# run NAME ARGS...: both binaries with the same arguments and the same output
# name, so that the words that name it agree.
run() {
  name=$1
  shift
  for side in old new; do
    bin=$old
    [ "$side" = new ] && bin=$new
    rm -f "$work/out.wav"
    "$bin" "$@" >"$work/$side.stdout" 2>"$work/$side.stderr"
    echo $? >"$work/$side.status"
    if [ -f "$work/out.wav" ]; then sha256sum <"$work/out.wav" >"$work/$side.hash"; else echo none >"$work/$side.hash"; fi
  done
  for part in status stdout stderr hash; do
    if ! cmp -s "$work/old.$part" "$work/new.$part"; then
      echo "differs: $name ($part)"
      differ=$((differ + 1))
      return
    fi
  done
  same=$((same + 1))
}

set -- "$dir"/*.wav
first=$1
run "--info" --info "$@"
for f in "$@"; do
  base=$(basename "$f")
  run "self $base" -o "$work/out.wav" "$f" "$f"
  run "first+ $base" -o "$work/out.wav" "$first" "$f"
  run "rf64 self $base" --rf64=always -o "$work/out.wav" "$f" "$f"
  run "markers self $base" --join-markers --verify -o "$work/out.wav" "$f" "$f"
done
echo "$same same, $differ differ ($# files)"
[ "$differ" -eq 0 ]
