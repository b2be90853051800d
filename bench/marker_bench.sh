#!/usr/bin/env bash
# What a hostile file of markers costs: one file with as many points and as
# long a label list as the reader takes, listed 40 times in one merge (peak
# memory, time), and read by --cues beside ffprobe's reading of the same
# markers as chapters. CORVANE_BENCH_BEFORE names another corvane-merge to
# measure alike, for a before/after.
# Usage: bench/marker_bench.sh BUILD_DIR   (called by bench/run.sh)
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=$(cd "${1:-build}" && pwd)
merge="$build/cli/corvane-merge"
craft="$build/bench/corvane-crafted-markers"
runs=${CORVANE_BENCH_RUNS:-5}
listings=${CORVANE_BENCH_LISTINGS:-40}
for tool in "$merge" "$craft"; do
  [[ -x $tool ]] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "bench: /usr/bin/time is missing (Debian package 'time')" >&2; exit 1; }

tmp=$(mktemp -d "${CORVANE_BENCH_DIR:-$build}/marker-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
"$craft" "$tmp/crafted.wav"
inputs=()
for ((i = 0; i < listings; i++)); do inputs+=("$tmp/crafted.wav"); done

# "seconds KiB" of one run of the command, its output thrown away.
measure() {
  /usr/bin/time -o "$tmp/t" -f '%e %M' "$@" >/dev/null 2>"$tmp/err" || {
    echo "bench: failed: $*" >&2
    cat "$tmp/err" >&2
    return 1
  }
  cat "$tmp/t"
}

# The median seconds and the largest peak of `runs` runs.
summary() {
  local label=$1 secs="" kib=0 s k
  shift
  for ((r = 0; r < runs; r++)); do
    read -r s k < <(measure "$@")
    secs+="$s "
    ((k > kib)) && kib=$k
  done
  echo "$(median <<<"$secs") $kib"
}

bench_one() {
  local name=$1 bin=$2 m c p
  m=$(summary merge "$bin" -f --join-markers -o "$tmp/out.wav" "${inputs[@]}")
  c=$(summary cues "$bin" --cues "$tmp/crafted.wav")
  read -r ms mk <<<"$m"
  read -r cs ck <<<"$c"
  echo "markers $name: merge of the crafted file x$listings: ${ms} s, peak ${mk} KiB; --cues: ${cs} s, peak ${ck} KiB"
  if command -v ffprobe >/dev/null; then
    p=$(summary ffprobe ffprobe -v error -show_entries chapter=id,start:chapter_tags=title -of csv=p=0 "$tmp/crafted.wav")
    read -r ps pk <<<"$p"
    awk -v o="$cs" -v p="$ps" -v n="$name" \
      'BEGIN {printf "markers %s: --cues %.2f s, ffprobe chapters %.2f s, ratio %.2f\n", n, o, p, (p > 0 ? o / p : 0)}'
  fi
}

echo "# $(stat -c %s "$tmp/crafted.wav") bytes: 65536 points, a 16 MiB list of tiny labels; median of $runs"
bench_one ours "$merge"
if [[ -n ${CORVANE_BENCH_BEFORE:-} ]]; then
  runs=1 bench_one before "$CORVANE_BENCH_BEFORE"
fi
