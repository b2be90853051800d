#!/bin/bash
# corvane-merge.exe under wine64 on volumes mounted for real, as a Windows
# user's card is: exFAT through exfat-fuse and FAT32 through fusefat.
#   exFAT: an output that is an input, spelled in another case, is refused
#          under -f and the input stays (exfat-fuse gives each spelling its
#          own file index: the folder's listing decides);
#   FAT32: fusefat gives no size for a volume of small clusters, which wine
#          takes for nothing free; yet the merge goes ahead and the
#          output is the Linux build's, byte for byte; --verify says what it
#          read (wine names no medium there: the cache, said so).
# Usage: mounted_test.sh WINDOWS_EXE LINUX_BINARY
# Exit 77 (skipped, with the reason) where nothing can be mounted.
set -u
exe=$(realpath -m "$1") linux=$(realpath -m "$2")
: "${WINEPREFIX:?}"
export WINEDEBUG=-all LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "mounting a file system needs root"
[ -c /dev/fuse ] || skip "no /dev/fuse for the FUSE drivers"
for tool in mkfs.exfat mount.exfat-fuse mkfs.vfat fusefat losetup sox; do
  command -v "$tool" >/dev/null || skip "$tool is missing (install exfat-fuse, exfatprogs, fusefat, dosfstools, sox)"
done
[ -x "$linux" ] || skip "no Linux corvane-merge at $linux to compare with (build the Linux tree first)"

work=$(mktemp -d)
mounts=() loops=()
cleanup() {
  cd /
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m"; done
  for l in "${loops[@]}"; do losetup -d "$l"; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
win() { "$wine" "$exe" "$@"; }
/usr/lib/wine/wineserver -p10 </dev/null >/dev/null 2>&1

# mount_fs KIND FOLDER: an image of 64 MiB made by the file system's own mkfs.
mount_fs() {
  local image=$work/$1.img
  mkdir -p "$2"
  truncate -s 64M "$image"
  case $1 in
    exfat)
      mkfs.exfat "$image" >/dev/null || return 1
      local loop
      loop=$(losetup -f --show "$image") || return 1
      loops+=("$loop")
      mount.exfat-fuse "$loop" "$2" >/dev/null 2>&1 || return 1 ;;
    fat32)
      mkfs.vfat -F 32 "$image" >/dev/null || return 1
      fusefat -o rw+ "$image" "$2" || return 1 ;;
  esac
  mounts+=("$2")
}

sox -n -r 44100 -b 16 -c 2 "$work/a.wav" synth 1 sine 440
sox -n -r 44100 -b 16 -c 2 "$work/b.wav" synth 1 sine 550

# exFAT: the output spelled as an input in another case, as the first and as
# the second input.
if mount_fs exfat "$work/exfat"; then
  cd "$work/exfat"
  cp "$work/a.wav" in1.wav && cp "$work/a.wav" in2.wav
  for spelled in IN1.WAV In2.wav; do
    before=$(md5sum in1.wav in2.wav)
    win -f -o "$spelled" in1.wav in2.wav >/dev/null 2>"$work/err"
    status=$?
    if [ "$status" != 0 ] && grep -q "is one of the inputs\|is an input\|input" "$work/err" &&
       [ "$(md5sum in1.wav in2.wav)" = "$before" ] && [ "$(ls -A | sort | tr '\n' ' ')" = "in1.wav in2.wav " ]; then
      pass "exFAT: -f -o $spelled refused, the inputs as they were: $(head -1 "$work/err")"
    else
      fail "exFAT: -f -o $spelled: status $status, $(cat "$work/err"); folder: $(ls -A)"
    fi
  done
  # An old output of an input's size, spelled in another case, is no input:
  # it is replaced.
  cp "$work/a.wav" out.wav
  win -f -o OUT.WAV in1.wav in2.wav >/dev/null 2>"$work/err"
  status=$?
  # Asked by its listed name: the kernel may still hold the old one's size under the other.
  out=$(ls -A | grep -i '^out\.wav$')
  if [ "$status" = 0 ] && [ "$(echo "$out" | wc -l)" = 1 ] && [ "$(stat -c %s "$out")" -gt "$(stat -c %s in1.wav)" ]; then
    pass "exFAT: two entries of one size are told apart"
  else
    fail "exFAT: a distinct output of an input's size: $(cat "$work/err"); folder: $(ls -lA)"
  fi
  cd "$work"
else
  fail "could not mount exFAT"
fi

# FAT32 through fusefat: wine answers that nothing is free.
if mount_fs fat32 "$work/fat"; then
  cd "$work/fat"
  cp "$work/a.wav" "$work/b.wav" .
  (cd "$work" && "$linux" -o expected.wav a.wav b.wav >/dev/null)
  if win -o out.wav a.wav b.wav >/dev/null 2>"$work/err" && cmp -s out.wav "$work/expected.wav"; then
    pass "FAT32 through fusefat: merged, the Linux build's output byte for byte"
  else
    fail "FAT32 through fusefat: $(cat "$work/err"); folder: $(ls -A)"
  fi
  # --verify says what it read: a medium it names, or the cache and why.
  said=$(win --verify -f -o out.wav a.wav b.wav 2>"$work/err")
  if [[ "$said" =~ read\ back\ from\ [^\ ] ]] || [[ "$said" == *"against the system's cache"* ]]; then
    pass "FAT32 through fusefat: --verify says: $said"
  else
    fail "FAT32 through fusefat: --verify said '$said' $(cat "$work/err")"
  fi
  cd "$work"
else
  fail "could not mount FAT32"
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
