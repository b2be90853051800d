#!/usr/bin/env bash
# Throughput of corvane-merge against its peers, measured side by side in one run.
# Usage: bench/run.sh BUILD_DIR   (what `make bench` calls)
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=$(cd "${1:-build}" && pwd)
merge="$build/cli/corvane-merge"
info_bench="$build/bench/corvane-info-bench"
# Built with the window only (-DCORVANE_GUI=OFF leaves it out).
list_bench="$build/bench/corvane-list-bench"
runs=${CORVANE_BENCH_RUNS:-5}
# 89478480 frames of 24-bit stereo: 536870880 bytes of samples, just under 512 MiB.
frames=${CORVANE_BENCH_FRAMES:-89478480}

[[ -x $merge ]] || { echo "bench: $merge is missing; build first" >&2; exit 1; }

# Files on the disk that holds the build, never tmpfs: a RAM copy says nothing
# about what a user waits for.
tmp=$(mktemp -d "${CORVANE_BENCH_DIR:-$build}/bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
if [[ $(df --output=fstype "$tmp" | tail -1) == tmpfs ]]; then
  echo "bench: $tmp is on tmpfs; set CORVANE_BENCH_DIR to a folder on disk" >&2
  exit 1
fi


# A canonical 44-byte header, then random samples: nothing sparse or
# compressible for a file system to take a shortcut on.
make_input() {
  local path=$1 bytes=$((frames * 6))
  {
    printf RIFF; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
    le16 1; le16 2; le32 44100; le32 $((44100 * 6)); le16 6; le16 24
    printf data; le32 "$bytes"
    head -c "$bytes" /dev/urandom
  } >"$path"
}

make_input "$tmp/a.wav"
make_input "$tmp/b.wav"
printf "file '%s'\nfile '%s'\n" "$tmp/a.wav" "$tmp/b.wav" >"$tmp/list.txt"
mkdir "$tmp/shn"
sync

# Cold reads for every tool where the kernel lets us drop the page cache, else
# warm inputs for every tool alike.
if sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
  cache="page cache dropped before every run"
  prepare() { sync; echo 3 >/proc/sys/vm/drop_caches; }
else
  cache="inputs warm in the page cache"
  prepare() { cat "$tmp/a.wav" "$tmp/b.wav" >/dev/null; }
fi

# Each peer's command and the file it writes; every run ends with `sync OUT`,
# because ours does not return before its output is on disk.
peers=()
for p in cat sox ffmpeg shntool; do
  if command -v "$p" >/dev/null; then peers+=("$p"); else echo "bench: $p is not installed; skipped" >&2; fi
done
declare -A cmd out
cmd[ours]='/usr/bin/time -a -o "$tmp/mem" -f %M "$merge" -f -o "$tmp/out.wav" "$tmp/a.wav" "$tmp/b.wav"'
out[ours]="$tmp/out.wav"
cmd[cat]='cat "$tmp/a.wav" "$tmp/b.wav" >"$tmp/out.wav"'
out[cat]="$tmp/out.wav"
cmd[sox]='sox "$tmp/a.wav" "$tmp/b.wav" "$tmp/out.wav"'
out[sox]="$tmp/out.wav"
cmd[ffmpeg]='ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i "$tmp/list.txt" -c copy "$tmp/out.wav"'
out[ffmpeg]="$tmp/out.wav"
cmd[shntool]='shntool join -q -O always -d "$tmp/shn" "$tmp/a.wav" "$tmp/b.wav"'
out[shntool]="$tmp/shn/joined.wav"

if [[ ! -x /usr/bin/time ]]; then
  echo "bench: /usr/bin/time is missing (Debian package 'time'); no memory figure" >&2
  cmd[ours]='"$merge" -f -o "$tmp/out.wav" "$tmp/a.wav" "$tmp/b.wav"'
fi

# Two protocols. "new": the output does not exist. "replace": each tool
# writes over its own last output after a few idle seconds, as a user who
# joins again does (ours with -f); a quiet machine hands free memory back
# meanwhile, and what a tool does with the old file's pages then shows.
idle=${CORVANE_BENCH_IDLE:-3}
protocol=new
# The physical limit beside them: dd writing as many bytes past the page cache.
dd_count=$(((2 * (frames * 6 + 44) + 1048575) / 1048576))
cmd[dd]='dd if=/dev/zero of="$tmp/out.wav" bs=1M count=$dd_count oflag=direct status=none'
out[dd]="$tmp/out.wav"
load() { cut -d' ' -f1-3 /proc/loadavg; }

declare -A times
time_one() {
  local name=$1 t0 t1
  if [[ $protocol == new ]]; then
    rm -f "${out[$name]}"
    prepare
  else
    # The tool's own output of its last run stays; the idle wait comes after
    # the inputs are prepared, as the user's pause between two joins.
    [[ -e ${out[$name]} ]] || eval "${cmd[$name]}" >/dev/null 2>&1 || true
    prepare
    sleep "$idle"
  fi
  t0=$(date +%s.%N)
  eval "${cmd[$name]}" || { echo "bench: $name failed" >&2; return 1; }
  sync "${out[$name]}"
  t1=$(date +%s.%N)
  times[$name]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}') "
  [[ $name == dd ]] && return 0
  # A peer that wrote the wrong thing fast must not look fast.
  # cat is the raw floor: two files end to end, the first header's sizes stale.
  local got want=$((2 * frames))
  if [[ $name == cat ]]; then
    got=$(stat -c %s "${out[$name]}") want=$((2 * (frames * 6 + 44)))
  elif command -v soxi >/dev/null; then
    got=$(soxi -s "${out[$name]}" 2>/dev/null || echo none)
  else
    got=$want
  fi
  if [[ $got != "$want" ]]; then
    echo "bench: $name wrote $got, not $want" >&2
    return 1
  fi
  # Replacing shntool's output would need its own name each time: it always
  # writes joined.wav, so it is kept as the thing to replace.
  [[ $protocol == new ]] && rm -f "${out[$name]}"
  return 0
}

# The first large write after the inputs were made is slow whoever does it
# (twice the time, cat or ours alike): one untimed write takes that cost.
cat "$tmp/a.wav" "$tmp/b.wav" >"$tmp/warm.wav"
sync "$tmp/warm.wav"
rm -f "$tmp/warm.wav"

# Rounds interleave the tools and each starts with a different one, so a slow
# spell of a shared disk hits all alike. Every tool writes out.wav but
# shntool: in the replace rounds each tool replaces the file the one before
# it wrote, the old file's pages as cached as they were left.
order=(ours "${peers[@]}" dd)
measure() {
  local label=$1 name ours load_before
  times=()
  load_before=$(load)
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < ${#order[@]}; i++)); do time_one "${order[(i + r) % ${#order[@]}]}"; done
  done
  ours=$(median <<<"${times[ours]}")
  echo "# 2 x $((frames * 6 + 44)) bytes, 24-bit stereo; median of $runs; $cache; $protocol output; load $load_before -> $(load)"
  for name in "${peers[@]}" dd; do
    echo "$(median <<<"${times[$name]}") $name"
  done | sort -g | while read -r t name; do
    awk -v o="$ours" -v p="$t" -v n="$name" -v l="$label, $protocol output" -v m=$(((frames * 6 + 524288) >> 20)) \
      'BEGIN {printf "join 2x%dMiB%s: ours %.2f s, %s %.2f s, ratio %.2f\n", m, l, o, n, p, o / p}'
  done
  for name in ours "${peers[@]}" dd; do echo "# $name runs (s): ${times[$name]}"; done
}
for protocol in new replace; do
  if [[ $cache == "inputs warm in the page cache" ]]; then
    measure ""
  else
    measure ""
    # Where the cold rounds dropped the cache, the same rounds again with the
    # inputs already read: what a user sees right after copying them off a card.
    saved=$(declare -f prepare)
    prepare() { cat "$tmp/a.wav" "$tmp/b.wav" >/dev/null; }
    cache="inputs warm in the page cache"
    measure " warm"
    eval "$saved"
    cache="page cache dropped before every run"
  fi
done
rm -f "$tmp/out.wav" "$tmp/shn/joined.wav"
if [[ -s $tmp/mem ]]; then
  echo "peak memory: ours $(sort -n "$tmp/mem" | tail -1) KiB"
fi
# The read-back check of --verify on the same join: block compare against XXH3.
verify_bench="$build/bench/corvane-verify-bench"
if [[ -x $verify_bench ]]; then
  "$verify_bench" 3 "$tmp/verify.wav" "$tmp/a.wav" "$tmp/b.wav"
  rm -f "$tmp/verify.wav"
fi
rm -f "$tmp/a.wav" "$tmp/b.wav"

# Past 4 GiB: one 2.5 GiB take joined with itself gives a 5 GiB RF64 output.
# cat writes the same bytes end to end (its header stays wrong), the floor.
if [[ ${CORVANE_BENCH_BIG:-1} == 1 ]]; then
  big_frames=447392426  # 2684354556 bytes of 24-bit stereo
  frames=$big_frames make_input "$tmp/big.wav"
  sync
  # As above: the first large write after making the input is slow for anyone.
  cat "$tmp/big.wav" >"$tmp/warm.wav"
  sync "$tmp/warm.wav"
  rm -f "$tmp/warm.wav"
  big_runs=${CORVANE_BENCH_BIG_RUNS:-7}
  prepare_big() { sync; (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null || true; }
  for protocol in new replace; do
    declare -A big=()
    load_before=$(load)
    # Each round starts with the other tool; the check of ours is not timed.
    for ((r = 0; r < big_runs; r++)); do
      for name in $( ((r % 2)) && echo "cat ours" || echo "ours cat"); do
        if [[ $protocol == new ]]; then
          rm -f "$tmp/big-out.wav"
          prepare_big
        else
          [[ -e $tmp/big-out.wav ]] || cat "$tmp/big.wav" "$tmp/big.wav" >"$tmp/big-out.wav"
          prepare_big
          sleep "$idle"
        fi
        t0=$(date +%s.%N)
        if [[ $name == ours ]]; then
          "$merge" -f -o "$tmp/big-out.wav" "$tmp/big.wav" "$tmp/big.wav"
        else
          cat "$tmp/big.wav" "$tmp/big.wav" >"$tmp/big-out.wav"
        fi
        sync "$tmp/big-out.wav"
        t1=$(date +%s.%N)
        big[$name]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}') "
        if [[ $name == ours ]]; then
          want=$((2 * big_frames))
          got=$("$merge" --info "$tmp/big-out.wav" | awk -F'\t' 'NR == 2 {print $2 ":" $12}')
          [[ $got == "RF64:$want" ]] || { echo "bench: ours wrote $got, not RF64:$want" >&2; exit 1; }
        fi
      done
    done
    # Every round counts here, not only the median: one stall is what a user meets.
    awk -v o="${big[ours]}" -v c="${big[cat]}" -v p="$protocol" -v l="$load_before -> $(load)" 'BEGIN {
      n = split(o, os, " "); split(c, cs, " "); worst = 0; above = 0
      for (i = 1; i <= n; i++) { r = os[i] / cs[i]; if (r > worst) worst = r; if (os[i] > cs[i]) above++ }
      for (i = 2; i <= n; i++) for (j = i; j > 1 && os[j] < os[j - 1]; j--) { t = os[j]; os[j] = os[j - 1]; os[j - 1] = t }
      for (i = 2; i <= n; i++) for (j = i; j > 1 && cs[j] < cs[j - 1]; j--) { t = cs[j]; cs[j] = cs[j - 1]; cs[j - 1] = t }
      printf "join 2x2.5GiB into RF64, %s output: ours %.2f s (%.2f-%.2f), cat %.2f s (%.2f-%.2f), ratio %.2f; worst round %.2f, ours above cat in %d of %d; load %s\n",
        p, os[int((n + 1) / 2)], os[1], os[n], cs[int((n + 1) / 2)], cs[1], cs[n], os[int((n + 1) / 2)] / cs[int((n + 1) / 2)], worst, above, n, l }'
    echo "# big $protocol: ours runs (s): ${big[ours]}; cat runs (s): ${big[cat]}"
  done
  rm -f "$tmp/big.wav" "$tmp/big-out.wav"
fi

# Thousands of short files, and two long ones where blocks can be shared.
"$(dirname "$0")/join_bench.sh" "$build"
# A card of split takes joined with --sets, and what the MD5 costs.
"$(dirname "$0")/sets_bench.sh" "$build"
# A file of markers as large as the reader takes, listed many times.
"$(dirname "$0")/marker_bench.sh" "$build"

# A card that writes 3 MB/s: when the bar moves, how soon a cancel ends the merge.
"$(dirname "$0")/slow_card.sh" "$build"

if [[ -x $info_bench ]]; then
  "$info_bench" "$tmp/info"
fi
if [[ -x $list_bench ]]; then
  "$list_bench"
else
  echo "bench: $list_bench is missing (built with the window only); no list figure" >&2
fi
