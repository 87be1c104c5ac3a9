#!/usr/bin/env bash
# A FAT32 volume written and deleted through the Linux kernel's own FAT driver: a file is
# made fragmented by appending to it after another file was written behind it, then that
# other file is deleted, so the deleted file starts right after a cluster of the fragmented
# file whose chain jumps elsewhere. davensil_cli must save the deleted file byte-identical
# (and as The Sleuth Kit does). Needs root and a kernel that mounts vfat through a loop
# device; where that is not possible the test is skipped (exit 77).
set -uo pipefail
BUILD=${1:?build folder}
CLI="$BUILD/bench/davensil_cli"
export TZ=UTC LC_ALL=C.UTF-8
skip() { echo "SKIP: $*"; exit 77; }
command -v mkfs.fat >/dev/null || skip "mkfs.fat is missing"
[ "$(id -u)" -eq 0 ] || skip "mounting needs root"
[ -x "$CLI" ] || { echo "FAIL: $CLI was not built"; exit 1; }
W=$(mktemp -d)
MNT="$W/mnt"
mkdir -p "$MNT"
cleanup() {
  mountpoint -q "$MNT" 2>/dev/null && umount "$MNT"
  rm -rf "$W"
}
trap cleanup EXIT

# More than 65,536 clusters of 512 bytes: a far cluster k * 65536 + c exists and is free.
mkfs.fat -C -F 32 -s 1 -S 512 "$W/fat32.img" 40960 >/dev/null 2>&1 || { echo "FAIL: mkfs.fat"; exit 1; }
mount -t vfat -o loop,shortname=mixed "$W/fat32.img" "$MNT" 2>/dev/null || skip "the kernel cannot mount vfat here"

mkdir -p "$W/src"
for i in 1 2 3; do
  head -c 700 /dev/urandom > "$W/src/frag$i.part1"
  head -c 1500 /dev/urandom > "$W/src/frag$i.part2"
  head -c $((4000 + 1000 * i)) /dev/urandom > "$W/src/gone$i.xyz"
  cp "$W/src/frag$i.part1" "$MNT/frag file $i.xyz" && sync
  cp "$W/src/gone$i.xyz" "$MNT/gone file $i.xyz" && sync
  # Appending after the second file was written puts the rest of the first behind it.
  cat "$W/src/frag$i.part2" >> "$MNT/frag file $i.xyz" && sync
  cat "$W/src/frag$i.part1" "$W/src/frag$i.part2" > "$W/src/frag$i.xyz"
done
for i in 1 2 3; do rm "$MNT/gone file $i.xyz"; done
sync
umount "$MNT" || { echo "FAIL: umount"; exit 1; }

"$CLI" recover "$W/fat32.img" "$W/out" 2>"$W/log" || { echo "FAIL: recover"; cat "$W/log"; exit 1; }
root=$(find "$W/out" -mindepth 1 -maxdepth 1 -type d | head -1)
fail=0
for i in 1 2 3; do
  cmp -s "$root/frag file $i.xyz" "$W/src/frag$i.xyz" || { echo "FAIL: frag file $i.xyz differs"; fail=1; }
  saved="$root/gone file $i.xyz"
  if [ ! -f "$saved" ]; then echo "FAIL: gone file $i.xyz was not saved"; fail=1; continue; fi
  cmp -s "$saved" "$W/src/gone$i.xyz" || { echo "FAIL: gone file $i.xyz differs"; fail=1; }
  if command -v fls >/dev/null && command -v icat >/dev/null; then
    inode=$(fls "$W/fat32.img" | grep "gone file $i.xyz" | sed -n 's/.*\* \([0-9]*\):.*/\1/p' | head -1)
    [ -n "$inode" ] && { icat -r "$W/fat32.img" "$inode" | cmp -s - "$saved" || { echo "FAIL: gone file $i.xyz differs from icat -r"; fail=1; }; }
  fi
done
[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
