#!/usr/bin/env bash
# Two joins where cat once beat us by far, side by side with it in one run:
# thousands of short files on the build disk, and two long ones on file
# systems that share blocks (XFS, btrfs loop images made and removed here).
# Usage: bench/join_bench.sh BUILD_DIR   (called by bench/run.sh)
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=$(cd "${1:-build}" && pwd)
merge="$build/cli/corvane-merge"
runs=${CORVANE_BENCH_RUNS:-5}
[[ -x $merge ]] || { echo "bench: $merge is missing; build first" >&2; exit 1; }

tmp=$(mktemp -d "${CORVANE_BENCH_DIR:-$build}/join-bench.XXXXXX")
mnt=""
loop=""
cleanup() {
  if [[ -n $mnt ]] && mountpoint -q "$mnt"; then umount "$mnt" || umount -l "$mnt"; fi
  if [[ -n $loop ]]; then losetup -d "$loop" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A canonical 44-byte header of 16-bit stereo at 44.1 kHz for BYTES of samples.
header() {
  local bytes=$1
  printf RIFF; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
  le16 1; le16 2; le32 44100; le32 $((44100 * 4)); le16 4; le16 16
  printf data; le32 "$bytes"
}

if sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
  cache="page cache dropped before every run"
  drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
else
  cache="inputs warm in the page cache"
  drop() { :; }
fi
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.3f", b - a}'; }
# A tool that wrote the wrong thing fast must not look fast: frames (soxi) or,
# for cat, the bytes of every input end to end.
check() {
  local name=$1 file=$2 frames=$3 cat_bytes=$4 got want
  if [[ $name == cat ]]; then got=$(stat -c %s "$file") want=$cat_bytes
  else got=$(soxi -s "$file" 2>/dev/null || echo none) want=$frames; fi
  [[ $got == "$want" ]] || { echo "bench: $name wrote $got, not $want" >&2; exit 1; }
}

# --- thousands of short files ----------------------------------------------
# COUNT files of BYTES of samples each, in both protocols (a new output, and
# a replace of the last one after a few idle seconds), cold where the cache
# can be dropped and warm; the peers beside cat only where they cope (PEERS=1).
idle=${CORVANE_BENCH_IDLE:-3}
load() { cut -d' ' -f1-3 /proc/loadavg; }
many_case() {
  local count=$1 bytes=$2 label=$3 peers=$4
  mkdir "$tmp/many" "$tmp/shn"
  header $bytes >"$tmp/header"
  head -c $((count * bytes)) /dev/urandom |
    HEADER=$tmp/header split -b "$bytes" -a 5 -d --filter='cat "$HEADER" - >"$FILE.wav"' - "$tmp/many/"
  files=("$tmp"/many/*.wav)
  sync
  declare -A many
  many_one() {
    local name=$1 out=$tmp/out-$1.wav t0
    [[ $name == shntool ]] && out=$tmp/shn/joined.wav
    if [[ $protocol == new ]]; then rm -f "$out"; fi
    case $cachemode in cold) drop ;; warm) cat "${files[@]}" >/dev/null ;; esac
    [[ $protocol == replace ]] && sleep "$idle"
    t0=$(now)
    case $name in
      ours) "$merge" -f -o "$out" "${files[@]}" ;;
      cat) cat "${files[@]}" >"$out" ;;
      shntool) shntool join -q -O always -d "$tmp/shn" "${files[@]}" ;;
      sox) sox "${files[@]}" "$out" ;;
    esac
    sync "$out"
    many[$name]+="$(since "$t0") "
    check "$name" "$out" $((count * bytes / 4)) $((count * (bytes + 44)))
  }
  order=(ours cat)
  if [[ $peers == 1 ]]; then
    for p in shntool sox; do
      if command -v $p >/dev/null; then order+=($p); else echo "bench: $p is not installed; skipped" >&2; fi
    done
  fi
  local modes=warm
  [[ $cache == "page cache dropped before every run" ]] && modes="cold warm"
  for protocol in new replace; do
    for cachemode in $modes; do
      many=()
      local before
      before=$(load)
      for ((r = 0; r < runs; r++)); do
        for ((i = 0; i < ${#order[@]}; i++)); do many_one "${order[(i + r) % ${#order[@]}]}"; done
      done
      line="join $label $cachemode, $protocol output:"
      for name in "${order[@]}"; do line+=" $name $(printf %.3f "$(median <<<"${many[$name]}")") s,"; done
      echo "$line ratio $(awk -v o="$(median <<<"${many[ours]}")" -v c="$(median <<<"${many[cat]}")" 'BEGIN {printf "%.2f", o / c}')"
      echo "# $label $cachemode $protocol: median of $runs; load $before -> $(load)"
      for name in "${order[@]}"; do echo "# $name runs (s): ${many[$name]}"; done
    done
  done
  rm -rf "$tmp/many" "$tmp/shn" "$tmp"/out-*.wav
}
many_case 2000 44100 2000x0.25s 1  # 0.25 s of 16-bit stereo at 44.1 kHz
many_case 10000 8820 10000x0.05s 0

# --- 2 x 200 MiB on file systems that share blocks -------------------------
used() { df -B1 --output=used "$mnt" | tail -1; }
shared_join() {
  local fs=$1 mkfs=$2 why=""
  mnt=$tmp/mnt-$fs
  mkdir "$mnt"
  truncate -s 1536M "$tmp/$fs.img"
  if ! command -v "$mkfs" >/dev/null; then why="$mkfs is not installed"
  elif ! "$mkfs" -q "$tmp/$fs.img" >/dev/null 2>&1 && ! "$mkfs" -f "$tmp/$fs.img" >/dev/null 2>&1; then why="$mkfs failed"
  elif ! loop=$(losetup -f --show "$tmp/$fs.img" 2>/dev/null); then loop=""; why="no loop device (root and /dev/loop-control needed)"
  elif ! mount "$loop" "$mnt" 2>/dev/null; then why="mount failed (root needed)"
  fi
  if [[ -n $why ]]; then
    echo "join 2x200MiB on $fs: not measured: $why"
    [[ -n $loop ]] && losetup -d "$loop"
    loop="" mnt=""
    return
  fi
  local frames=$((200 * 1024 * 1024 / 4)) b=$((200 * 1024 * 1024))
  for n in a b; do { header $b; head -c $b /dev/urandom; } >"$mnt/$n.wav"; done
  sync
  declare -A t space
  for ((r = 0; r < runs; r++)); do
    for name in $( ((r % 2)) && echo "cat ours" || echo "ours cat"); do
      rm -f "$mnt/out.wav"
      sync
      drop
      local before t0
      before=$(used)
      t0=$(now)
      if [[ $name == ours ]]; then "$merge" -f -o "$mnt/out.wav" "$mnt/a.wav" "$mnt/b.wav"
      else cat "$mnt/a.wav" "$mnt/b.wav" >"$mnt/out.wav"; fi
      sync "$mnt/out.wav"
      t[$name]+="$(since "$t0") "
      sync
      space[$name]+="$(( ($(used) - before) / 1048576 )) "
      check "$name" "$mnt/out.wav" $((2 * frames)) $((2 * (b + 44)))
    done
  done
  rm -f "$mnt/out.wav"
  awk -v o="$(median <<<"${t[ours]}")" -v c="$(median <<<"${t[cat]}")" \
      -v so="$(median <<<"${space[ours]}")" -v sc="$(median <<<"${space[cat]}")" -v fs="$fs" \
    'BEGIN {printf "join 2x200MiB on %s: ours %.2f s, cat %.2f s, ratio %.2f; new space ours %d MiB, cat %d MiB\n", fs, o, c, o / c, so, sc}'
  echo "# $fs: median of $runs; $cache; ours runs (s): ${t[ours]}; cat runs (s): ${t[cat]}; new MiB ours: ${space[ours]}; cat: ${space[cat]}"
  umount "$mnt"
  losetup -d "$loop"
  loop="" mnt=""
  rm -f "$tmp/$fs.img"
}
shared_join xfs mkfs.xfs
shared_join btrfs mkfs.btrfs

# --- 2 x 32 MiB on FAT32 through fusefat, as a card is mounted -------------
# Input and output on the card; in both protocols, cold and warm alike.
fat_join() {
  local why="" b=$((32 * 1024 * 1024)) frames=$((32 * 1024 * 1024 / 4))
  mnt=$tmp/mnt-fat
  mkdir "$mnt"
  truncate -s 1G "$tmp/fat.img"
  if ! command -v fusefat >/dev/null || ! command -v mkfs.vfat >/dev/null; then why="fusefat or mkfs.vfat is not installed"
  elif ! mkfs.vfat -F 32 -s 2 "$tmp/fat.img" >/dev/null 2>&1; then why="mkfs.vfat failed"
  elif ! loop=$(losetup -f --show "$tmp/fat.img" 2>/dev/null); then loop=""; why="no loop device (root and /dev/loop-control needed)"
  elif ! fusefat -o rw+ "$loop" "$mnt" >/dev/null 2>&1; then why="fusefat could not mount (root and /dev/fuse needed)"
  fi
  if [[ -n $why ]]; then
    echo "join 2x32MiB on fusefat: not measured: $why"
    [[ -n $loop ]] && losetup -d "$loop"
    loop="" mnt=""
    return
  fi
  for n in a b; do { header $b; head -c $b /dev/urandom; } >"$mnt/$n.wav"; done
  sync
  local modes=warm
  [[ $cache == "page cache dropped before every run" ]] && modes="cold warm"
  for protocol in new replace; do
    for cachemode in $modes; do
      declare -A t=()
      local before
      before=$(load)
      for ((r = 0; r < runs; r++)); do
        for name in $( ((r % 2)) && echo "cat ours" || echo "ours cat"); do
          local out=$mnt/out-$name.wav t0
          [[ $protocol == new ]] && rm -f "$out"
          [[ $protocol == replace && ! -e $out ]] && cat "$mnt/a.wav" "$mnt/b.wav" >"$out"
          case $cachemode in cold) drop ;; warm) cat "$mnt/a.wav" "$mnt/b.wav" >/dev/null ;; esac
          [[ $protocol == replace ]] && sleep "$idle"
          t0=$(now)
          # fusefat refuses writes into a file its open truncated (EPERM):
          # there cat replaces by removing the old file first, timed.
          if [[ $name == ours ]]; then "$merge" -f -o "$out" "$mnt/a.wav" "$mnt/b.wav"
          else rm -f "$out"; cat "$mnt/a.wav" "$mnt/b.wav" >"$out"; fi
          sync "$out"
          t[$name]+="$(since "$t0") "
          check "$name" "$out" $((2 * frames)) $((2 * (b + 44)))
        done
      done
      awk -v o="$(median <<<"${t[ours]}")" -v c="$(median <<<"${t[cat]}")" -v l="$cachemode, $protocol output" \
        'BEGIN {printf "join 2x32MiB on fusefat %s: ours %.2f s, cat %.2f s, ratio %.2f\n", l, o, c, o / c}'
      echo "# fusefat $cachemode $protocol: median of $runs; load $before -> $(load); ours runs (s): ${t[ours]}; cat runs (s): ${t[cat]}"
    done
  done
  umount "$mnt" 2>/dev/null || umount -l "$mnt"
  losetup -d "$loop"
  loop="" mnt=""
  rm -f "$tmp/fat.img"
}
fat_join
