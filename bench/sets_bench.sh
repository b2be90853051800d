#!/usr/bin/env bash
# A card of split takes: `corvane-merge --sets` on 50 takes of 4 pieces beside
# the same joins one call per take (ours, then sox), alternated; and what the
# MD5 costs: a join whose first input carries an MD5 chunk (computed again)
# against the same join without one.
# Usage: bench/sets_bench.sh BUILD_DIR   (called by bench/run.sh)
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=$(cd "${1:-build}" && pwd)
merge="$build/cli/corvane-merge"
runs=${CORVANE_BENCH_RUNS:-5}
takes=${CORVANE_BENCH_TAKES:-50}
pieces=4
# 5 s of 48 kHz 24-bit stereo per piece.
piece_frames=${CORVANE_BENCH_PIECE_FRAMES:-240000}
# 2 x 256 MiB for the MD5's cost.
md5_frames=${CORVANE_BENCH_MD5_FRAMES:-44739240}
[[ -x $merge ]] || { echo "bench: $merge is missing; build first" >&2; exit 1; }

tmp=$(mktemp -d "${CORVANE_BENCH_DIR:-$build}/sets-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
load() { cut -d' ' -f1-3 /proc/loadavg; }

# A 48 kHz 24-bit stereo piece of FRAMES random frames: fmt, a bext whose
# TimeReference is TR, data; with MD5=1 an MD5 chunk after the bext.
make_piece() {
  local path=$1 frames=$2 tr=$3 md5=${4:-0} bytes=$(($2 * 6))
  local extra=$((8 + 602)); ((md5)) && extra=$((extra + 24))
  {
    printf RIFF; le32 $((4 + 24 + extra + 8 + bytes)); printf 'WAVEfmt '; le32 16
    le16 1; le16 2; le32 48000; le32 $((48000 * 6)); le16 6; le16 24
    printf bext; le32 602; head -c 338 /dev/zero; le32 $((tr & 0xFFFFFFFF)); le32 $((tr >> 32)); le16 1
    head -c 254 /dev/zero
    if ((md5)); then printf 'MD5 '; le32 16; head -c 16 /dev/zero; fi
    printf data; le32 "$bytes"
    head -c "$bytes" /dev/urandom
  } >"$path"
}

mkdir -p "$tmp/card"
for ((t = 1; t <= takes; t++)); do
  start=$((t * 3600 * 48000))
  for ((k = 0; k < pieces; k++)); do
    make_piece "$(printf '%s/card/S%02dT01_%02d.wav' "$tmp" "$t" $((k + 1)))" "$piece_frames" $((start + k * piece_frames))
  done
done
cat "$tmp"/card/*.wav >/dev/null

declare -A secs
one() {
  local name=$1 t0 t1
  rm -rf "$tmp/out" && mkdir "$tmp/out"
  t0=$(date +%s.%N)
  case $name in
    sets) "$merge" --sets -o "$tmp/out" "$tmp/card" >/dev/null ;;
    calls)
      for ((t = 1; t <= takes; t++)); do
        "$merge" -o "$(printf '%s/out/S%02dT01.wav' "$tmp" "$t")" "$(printf '%s/card/S%02dT01_' "$tmp" "$t")"0{1,2,3,4}.wav
      done ;;
    sox)
      for ((t = 1; t <= takes; t++)); do
        sox "$(printf '%s/card/S%02dT01_' "$tmp" "$t")"0{1,2,3,4}.wav "$(printf '%s/out/S%02dT01.wav' "$tmp" "$t")"
      done ;;
  esac
  sync "$tmp/out"
  t1=$(date +%s.%N)
  local made
  made=$(find "$tmp/out" -name '*.wav' | wc -l)
  [[ $made == "$takes" ]] || { echo "bench: $name made $made outputs, not $takes" >&2; return 1; }
  secs[$name]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}') "
}
names=(sets calls)
command -v sox >/dev/null && names+=(sox) || echo "bench: sox is not installed; skipped" >&2
load_before=$(load)
for ((r = 0; r < runs; r++)); do
  for name in "${names[@]}"; do one "$name"; done
done
line="--sets on a card of $takes takes x $pieces pieces ($((takes * pieces)) files of $((piece_frames * 6 / 1000)) kB):"
for name in "${names[@]}"; do line+=" $name $(median <<<"${secs[$name]}") s,"; done
echo "$line ratio sets/calls $(awk -v a="$(median <<<"${secs[sets]}")" -v b="$(median <<<"${secs[calls]}")" 'BEGIN {printf "%.2f", a / b}'); load $load_before -> $(load)"
for name in "${names[@]}"; do echo "# $name runs (s): ${secs[$name]}"; done
rm -rf "$tmp/card" "$tmp/out"

# The MD5's cost: two inputs of one size, the first with an MD5 chunk or without.
make_piece "$tmp/plain.wav" "$md5_frames" 0
make_piece "$tmp/second.wav" "$md5_frames" "$md5_frames"
make_piece "$tmp/with-md5.wav" "$md5_frames" 0 1
cat "$tmp/plain.wav" "$tmp/with-md5.wav" "$tmp/second.wav" >/dev/null
declare -A md5_secs
md5_one() {
  local name=$1 first t0 t1
  [[ $name == md5 ]] && first="$tmp/with-md5.wav" || first="$tmp/plain.wav"
  rm -f "$tmp/joined.wav"
  t0=$(date +%s.%N)
  "$merge" -o "$tmp/joined.wav" "$first" "$tmp/second.wav"
  sync "$tmp/joined.wav"
  t1=$(date +%s.%N)
  md5_secs[$name]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}') "
}
load_before=$(load)
for ((r = 0; r < runs; r++)); do md5_one plain; md5_one md5; done
p=$(median <<<"${md5_secs[plain]}") m=$(median <<<"${md5_secs[md5]}")
echo "MD5 computed again, join of 2 x $((md5_frames * 6 >> 20)) MiB, warm inputs: with $m s, without $p s, ratio $(awk -v a="$m" -v b="$p" 'BEGIN {printf "%.2f", a / b}'); load $load_before -> $(load)"
echo "# with MD5 runs (s): ${md5_secs[md5]}; without: ${md5_secs[plain]}"
