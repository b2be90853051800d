#!/usr/bin/env bash
# A card that writes 3 MB/s: a FAT32 image on a loop device whose writes the
# block layer holds to 3 MB/s (the blkio throttle), mounted with fusefat as the
# tests mount FAT. Measures when the bar first moves and how long a cancel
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
throttle=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
[[ -w $throttle ]] || skip "no blkio throttle at $throttle (cgroup v1 blkio is needed to slow the loop device)"

tmp=$(mktemp -d "${CORVANE_BENCH_DIR:-$build}/slow.XXXXXX")
dev="" majmin="" mounted=0
cleanup() {
  ((mounted)) && { umount "$tmp/card" 2>/dev/null || umount -l "$tmp/card"; }
  [[ -n $majmin ]] && echo "$majmin 0" >"$throttle" 2>/dev/null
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
echo "$majmin $rate" >"$throttle"
mkdir "$tmp/card"
fusefat -o rw+ "$dev" "$tmp/card" >/dev/null 2>&1
mounted=1

# The cancel comes 2 s into the copy of 48 MiB: far from its end at 3 MB/s.
"$bench" "$runs" 2 "$tmp/card/out.wav" "$tmp/in.wav" "$tmp/in.wav" | sed 's/^slow device/slow card (fusefat, loop device held to '"$((rate / 1000000))"' MB\/s)/'
