#!/usr/bin/env bash
# A card that writes 3 MB/s: a FAT32 image on a loop device whose writes the
# block layer holds to 3 MB/s, mounted with fusefat as the tests mount FAT.
# The throttle alone slows only what reaches the device: fusefat writes into
# the device's page cache, which took the whole copy at memory speed. So the
# device may also hold no more than 1 MiB dirty (its bdi's strict limit), and
# whoever writes waits for the card, as behind a real card reader's small cache. Measures when the bar first moves and how long a cancel
# takes to end the merge (corvane-cancel-bench), beside the fast disk's join.
# Usage: bench/slow_card.sh BUILD_DIR   (run by bench/run.sh; needs root)
set -euo pipefail
. "$(dirname "$0")/common.sh"

build=$(cd "${1:-build}" && pwd)
bench="$build/bench/corvane-cancel-bench"
rate=${CORVANE_SLOW_RATE:-3000000}
runs=${CORVANE_BENCH_RUNS:-5}

skip() { echo "slow card: skipped: $*" >&2; exit 0; }
[[ -x $bench ]] || skip "$bench is missing; build first"
[[ $(id -u) == 0 ]] || skip "a loop device and its throttle need root"
for t in fusefat mkfs.vfat losetup; do command -v "$t" >/dev/null || skip "$t is missing (make deps)"; done
# cgroup v1 blkio, or the v2 io controller where it is enabled at the root.
throttle=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
if [[ ! -w $throttle ]]; then
  throttle=""
  for root in /sys/fs/cgroup /sys/fs/cgroup/unified; do
    if grep -qw io "$root/cgroup.subtree_control" 2>/dev/null; then throttle=$root; break; fi
  done
fi
[[ -n $throttle ]] || skip "no blkio throttle (cgroup v1 blkio or the v2 io controller) to slow the loop device"

tmp=$(mktemp -d "${CORVANE_BENCH_DIR:-$build}/slow.XXXXXX")
dev="" majmin="" mounted=0 bdi="" old_ratio="" old_strict="" group=""
cleanup() {
  ((mounted)) && { umount "$tmp/card" 2>/dev/null || umount -l "$tmp/card"; }
  if [[ -n $majmin ]]; then
    if [[ -n $group ]]; then
      # Back to the root group, then the throttled one goes.
      while read -r pid; do echo "$pid" >"$(dirname "$group")/cgroup.procs" 2>/dev/null || true; done <"$group/cgroup.procs"
      rmdir "$group" 2>/dev/null || true
    else
      echo "$majmin 0" >"$throttle" 2>/dev/null || true
    fi
  fi
  # A loop device's bdi outlives the device: the next user of its number
  # must not inherit the small cache.
  [[ -n $old_strict ]] && echo "$old_strict" >"$bdi/strict_limit"
  [[ -n $old_ratio ]] && echo "$old_ratio" >"$bdi/max_ratio"
  [[ -n $dev ]] && losetup -d "$dev"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# 24 MiB of 24-bit stereo, on the build disk: the card only writes.
frames=4194304
bytes=$((frames * 6))
{
  printf RIFF; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
  le16 1; le16 2; le32 44100; le32 $((44100 * 6)); le16 6; le16 24
  printf data; le32 "$bytes"
  head -c "$bytes" /dev/urandom
} >"$tmp/in.wav"

truncate -s 256M "$tmp/card.img"
mkfs.vfat -F 32 -s 2 "$tmp/card.img" >/dev/null
dev=$(losetup -f --show "$tmp/card.img")
majmin=$(lsblk -dno MAJ:MIN "$dev" | tr -d ' ')
bdi=/sys/class/bdi/$majmin
[[ -w $bdi/strict_limit && -w $bdi/max_bytes ]] || skip "$bdi has no strict_limit/max_bytes (Linux 6.2 or later is needed)"
old_ratio=$(cat "$bdi/max_ratio") old_strict=$(cat "$bdi/strict_limit")
echo 1 >"$bdi/strict_limit"
echo $((1 << 20)) >"$bdi/max_bytes"
mkdir "$tmp/card"
if [[ $throttle == */blkio.throttle.write_bps_device ]]; then
  echo "$majmin $rate" >"$throttle"
  fusefat -o rw+ "$dev" "$tmp/card" >/dev/null 2>&1
else
  # v2 throttles by group: the card's daemon, and the writeback it causes,
  # run in a group of their own.
  group=$throttle/corvane-slow-card.$$
  mkdir "$group"
  echo "$majmin wbps=$rate" >"$group/io.max"
  sh -c 'echo $$ >"$1/cgroup.procs" && exec fusefat -o rw+ "$2" "$3"' sh "$group" "$dev" "$tmp/card" >/dev/null 2>&1
fi
mounted=1
# The card's rate as a whole, measured here, so the figures below say what
# they were taken against.
start=$(date +%s.%N)
dd if=/dev/zero of="$tmp/card/probe" bs=64k count=96 conv=fsync status=none
awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "# slow card: 6 MiB written and flushed in %.2f s (%.2f MB/s)\n", b - a, 6291456 / (b - a) / 1e6}'
rm -f "$tmp/card/probe"

# The cancel comes 2 s into the copy of 48 MiB: far from its end at 3 MB/s.
"$bench" "$runs" 2 "$tmp/card/out.wav" "$tmp/in.wav" "$tmp/in.wav" | sed 's/^slow device/slow card (fusefat, loop device held to '"$((rate / 1000000))"' MB\/s)/'
