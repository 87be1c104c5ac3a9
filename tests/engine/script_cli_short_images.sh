#!/usr/bin/env bash
# davensil_cli on images of cards and disks copied a little short, and on disks where it
# finds no FAT or NTFS file system. One table of cut images, each checked against Sleuth
# Kit's listing (fls) of the image before the cut:
#   - the only volume (a 2 GB card, FAT32 from sector 8192, a sparse file) short by one
#     sector, 1 MiB and 850 MB, and cut inside its FAT;
#   - the last of several (FAT32 and NTFS primaries, an extended partition of a FAT16 and a
#     FAT32 logical), its last logical ending 15 MiB past the end, also through a loop device
#     of the cut image; then cut before that logical begins;
#   - a FAT16 and a FAT12 volume alone, an NTFS volume last, each cut 1 MiB or one sector.
# A volume that begins inside the image is read up to its end: every file wholly inside is
# listed and saved whole, a file reaching past the end is saved incomplete with the cause,
# the shortfall is said, and a volume wholly past the end is named, never dropped silently.
# Where the copy ends before a folder's cluster, the root or the table a folder's chain needs
# (the card cut inside its first or second FAT, a camera folder cut at its second or fifth
# cluster, the last logical cut inside its FAT, FAT16 and FAT12 cut inside their second FAT),
# the folder is named with the cause and counted failed, status 1, saved to a folder or into
# an ISO image. So is the camera folder whose chain no copy of the table gives past its first
# cluster (the first sector of both tables unreadable). A FAT16 or FAT32 behind a
# partition entry far larger than the disk is read as its boot sector describes it, and said.
# Then a 4 KiB-sector FAT32 whose boot sector and sector 0 of the disk both fail is read
# through the copy of its boot sector; and what "nothing found" says: an emptied table and a
# GPT point to the partition search, an exFAT volume is named as not read with carving
# offered, and partitions --quick of an exFAT card says it found no FAT or NTFS partition;
# an exFAT partition beside a FAT32 one is named as not read, with carving offered, status 1.
set -uo pipefail
. "$(dirname "$0")/bad_sectors_common.sh"
# The test build of the tool: it takes DAVENSIL_READ_FAULTS.
bad_sectors_setup "${1:-}" davensil_cli_faults mkfs.fat mcopy mmd mkntfs ntfscp sfdisk fls istat truncate dd cmp timeout
export MTOOLS_SKIP_CHECK=1
MVD="$SRC/tests/fixtures/make_volumes_disk.sh"
SHORT="is shorter than its volume claims"

# The regular files fls lists in the volume at OFFSET of IMAGE, one name a line, sorted.
fls_names() { fls -r -p -F -o "$2" "$1" 2>/dev/null | grep -v -e '\$' -e "Volume Label" | sed 's|.*\t||; s|.*/||' | tr 'A-Z' 'a-z' | sort; }
# The regular files analyse listed (standard output in $W/out), the same way.
our_names() { cut -f1 "$W/out" | grep -v '\$' | sed 's|.*/||' | tr 'A-Z' 'a-z' | sort -u; }
# same_names NAME IMAGE OFFSET: analyse listed at least what fls lists in the uncut IMAGE.
same_names() {
  fls_names "$2" "$3" >"$W/fls.txt"
  our_names | comm -13 - "$W/fls.txt" >"$W/missing.txt"
  if [ ! -s "$W/fls.txt" ] || [ -s "$W/missing.txt" ]; then
    echo "FAIL: $1: analyse lacks what fls lists:"; head "$W/missing.txt"; fail=1
  fi
}
# saved_whole NAME OUTDIR FILE...: each FILE (a path) was saved whole somewhere below OUTDIR.
saved_whole() {
  local name=$1 out=$2 f got; shift 2
  for f in "$@"; do
    got=$(find "$out" -iname "$(basename "$f")" -type f | head -1)
    if [ -z "$got" ] || ! cmp -s "$got" "$f"; then echo "FAIL: $name: $(basename "$f") not saved whole"; fail=1; fi
  done
}

# ---- The only volume: a 2 GB card, FAT32 from sector 8192.
card="$W/card.img"
truncate -s 2000M "$card" && printf 'label: dos\nstart=8192, type=c\n' | sfdisk -q "$card" &&
  mkfs.fat -F 32 --offset 8192 "$card" $(((2000 * 2048 - 8192) / 2)) >/dev/null 2>&1 || { echo "FAIL: making the card"; exit 1; }
mkdir -p "$W/cardsrc"
for i in $(seq 1 30); do head -c $((3000 + 997 * i)) /dev/urandom >"$W/cardsrc/PIC$i.JPG"; done
mcopy -i "$card@@$((8192 * 512))" "$W"/cardsrc/* ::/ || { echo "FAIL: filling the card"; exit 1; }
fatsecs=$(od -An -tu4 -j$((8192 * 512 + 36)) -N4 "$card" | tr -d ' ')
# mkfs.fat leaves the partition's last sectors out of the volume: one sector short, the
# volume is whole and nothing is said; shorter, its shortfall is said.
for cut in "1 sector|512|" "1 MiB|1048576|$SHORT" "850 MB|891289600|$SHORT"; do
  IFS='|' read -r name bytes said <<<"$cut"
  cp --sparse=always "$card" "$W/cut.img" && truncate -s -"$bytes" "$W/cut.img"
  expect "card short by $name, analyse" 0 $'/PIC30.jpg\t' "$said" "$CLI" analyse "$W/cut.img"
  same_names "card short by $name" "$card" 8192
  rm -rf "$W/out-card"
  expect "card short by $name, recover" 0 "" "30 saved, 0 incomplete, 0 skipped, 0 failed" "$CLI" recover "$W/cut.img" "$W/out-card"
  saved_whole "card short by $name" "$W/out-card" "$W"/cardsrc/*
done
# Cut before the partition begins: the partition is named as lying past the end.
cp --sparse=always "$card" "$W/cut.img" && truncate -s 800K "$W/cut.img"
expect "card cut before its partition" 1 "" "partition 1 of cut.img: it begins at sector 8192, past the end" \
  "$CLI" analyse "$W/cut.img"
# Cut inside its first FAT or its second: its root folder lies past the end, so nothing of
# the files is there; the root is named with the cause and counted failed, never "0 failed".
for at in "first|$((8192 + 32 + fatsecs / 2))" "second|$((8192 + 32 + fatsecs + fatsecs / 2))"; do
  IFS='|' read -r name sectors <<<"$at"
  cp --sparse=always "$card" "$W/cut.img" && truncate -s $((sectors * 512)) "$W/cut.img"
  expect "card cut inside its $name FAT, analyse" 1 "" "$SHORT" "$CLI" analyse "$W/cut.img"
  grep -qF "the root folder is cut short: the copy ends before its first cluster" "$W/err" ||
    { echo "FAIL: card cut inside its $name FAT: the root is not named"; cat "$W/err"; fail=1; }
  rm -rf "$W/out-card"
  expect "card cut inside its $name FAT, recover" 1 "the root folder is cut short" "0 saved, 0 incomplete, 0 skipped, 1 failed" \
    "$CLI" recover "$W/cut.img" "$W/out-card"
done
rm -f "$card" "$W/cut.img"

# ---- A folder whose later clusters lie past the end: a bare FAT32 of 512-byte clusters whose
# DCIM folder grew cluster by cluster after the photos' data, cut at its second cluster and at
# its fifth. The photos whose entries are in the copy are saved whole, DCIM is named with the
# cause and counted failed.
bare="$W/bare.img"
truncate -s 100M "$bare" && mkfs.fat -F 32 -s 1 "$bare" >/dev/null 2>&1 && mmd -i "$bare" ::/DCIM ||
  { echo "FAIL: making the bare card"; exit 1; }
mkdir -p "$W/baresrc"
for i in $(seq 1 200); do head -c $((2000 + 13 * i)) /dev/urandom >"$W/baresrc/P$(printf %04d "$i").JPG"; done
# One after another, as a camera writes them: the folder takes its next cluster after them.
mcopy -i "$bare" "$W"/baresrc/* ::/DCIM/ || { echo "FAIL: filling the bare card"; exit 1; }
read -r -a dcim <<<"$(istat "$bare" 3 | sed -n '/^Sectors:/,$p' | tail -n +2 | tr -s ' \n' ' ')"
for k in 1 4; do
  cp --sparse=always "$bare" "$W/cut.img" && truncate -s $((dcim[k] * 512)) "$W/cut.img"
  expect "DCIM cut at its cluster $((k + 1)), analyse" 1 "" "the folder \"DCIM\" at cluster 3 is cut short" \
    "$CLI" analyse "$W/cut.img"
  cut -f1 "$W/out" | grep -i '^/DCIM/P[0-9]*\.JPG$' | sed 's|.*/||' | tr 'a-z' 'A-Z' >"$W/listed.txt"
  listed=$(wc -l <"$W/listed.txt")
  rm -rf "$W/out-bare"
  expect "DCIM cut at its cluster $((k + 1)), recover" 1 "the folder at cluster 3 is cut short" \
    "$listed saved, 0 incomplete, 0 skipped, 1 failed" "$CLI" recover "$W/cut.img" "$W/out-bare"
  [ "$listed" -ge $((k * 14)) ] || { echo "FAIL: DCIM cut at its cluster $((k + 1)): $listed photos listed"; fail=1; }
  for f in $(cat "$W/listed.txt"); do saved_whole "DCIM cut at its cluster $((k + 1))" "$W/out-bare" "$W/baresrc/$f"; done
  # Into an ISO image: the account names DCIM as the folder saving does.
  rm -f "$W/cut.iso"
  expect "DCIM cut at its cluster $((k + 1)), recover to an ISO image" 1 "Failed: DCIM" "" \
    "$CLI" recover "$W/cut.img" --iso "$W/cut.iso"
  grep -qx "Saved: $listed" "$W/out" && grep -qx 'Failed: 1' "$W/out" &&
    grep -q '"DCIM" could not be read: FAT .*: the folder at cluster 3 is cut short' "$W/out" ||
    { echo "FAIL: DCIM cut at its cluster $((k + 1)): the ISO image's account does not name DCIM"; tail -n 8 "$W/out"; fail=1; }
done
# No copy of the table can be read where DCIM's chain lies (the first sector of both): the
# photos in its first cluster are listed, and DCIM is named with the cause.
reserved=$(od -An -tu2 -j14 -N2 "$bare" | tr -d ' ')
fatsize=$(od -An -tu4 -j36 -N4 "$bare" | tr -d ' ')
export DAVENSIL_READ_FAULTS="bare.img=$reserved,$((reserved + fatsize))"
expect "DCIM past the table that cannot be read, analyse" 3 $'/DCIM/P0001.jpg\t' \
  "the folder \"DCIM\" at cluster 3 is cut short: no copy of the allocation table could be read for its cluster 3" \
  "$CLI" analyse "$bare"
rm -rf "$W/out-bare"
expect "DCIM past the table that cannot be read, recover" 1 "DCIM\" could not be read: FAT" "" "$CLI" recover "$bare" "$W/out-bare"
grep -q '^Failed: .*/DCIM$' "$W/out" || { echo "FAIL: DCIM past the table that cannot be read: DCIM is not named failed"; fail=1; }
unset DAVENSIL_READ_FAULTS
rm -f "$bare" "$W/cut.img" "$W/cut.iso"

# ---- The last of several: FAT32, NTFS, then an extended partition of FAT16 and FAT32 logicals.
rm -rf "$W/vd" && mkdir "$W/vd" &&
  bash "$MVD" "$W/vd" 227328 none fat32:2048:81920:1 ntfs:83968:24576 fat16:110592:32768 fat32:145408:81920:1 \
    >/dev/null 2>&1 &&
  printf 'label: dos\nstart=2048, size=81920, type=c\nstart=83968, size=24576, type=7\nstart=108544, size=118784, type=5\nstart=110592, size=32768, type=6\nstart=145408, size=81920, type=c\n' |
  sfdisk -q --no-reread --no-tell-kernel "$W/vd/disk.img" >/dev/null 2>&1 || { echo "FAIL: making the disk"; exit 1; }
# A file that runs past the cut: it starts inside the last logical and ends 30 MB into it.
head -c 30000000 /dev/urandom >"$W/BIG.BIN"
mcopy -i "$W/vd/disk.img@@$((145408 * 512))" "$W/BIG.BIN" ::/BIG.BIN || { echo "FAIL: BIG.BIN"; exit 1; }
cp "$W/vd/disk.img" "$W/whole.img"
truncate -s $(((227328 - 30720) * 512)) "$W/vd/disk.img"  # 15 MiB short
expect "last logical 15 MiB short, analyse" 0 $'/BIG.bin\t' "$SHORT" "$CLI" analyse "$W/vd/disk.img"
same_names "last logical 15 MiB short" "$W/whole.img" 145408
same_names "first logical" "$W/whole.img" 110592
rm -rf "$W/out-disk"
expect "last logical 15 MiB short, recover" 1 "could not be read whole" "$SHORT" \
  "$CLI" recover "$W/vd/disk.img" "$W/out-disk"
grep -q "^incomplete .*/BIG.bin$" "$W/err" || { echo "FAIL: BIG.bin is not named incomplete"; cat "$W/err"; fail=1; }
for v in 1 3 4; do saved_whole "last logical 15 MiB short" "$W/out-disk" "$W"/vd/v$v/*; done
saved_whole "last logical 15 MiB short" "$W/out-disk" "$W"/vd/v2/file2.bin
got=$(find "$W/out-disk" -iname BIG.BIN -type f | head -1)
[ -n "$got" ] && [ -s "$got" ] && cmp -s "$got" <(head -c "$(stat -c %s "$got")" "$W/BIG.BIN") ||
  { echo "FAIL: the cut BIG.BIN is not the bytes the image holds"; fail=1; }
# The same through a loop device of the cut image.
if LOOP=$(losetup -r -f --show "$W/vd/disk.img" 2>/dev/null) && [ -b "$LOOP" ]; then
  expect "loop device of the cut disk, analyse" 0 $'/FILE4.bin\t' "$SHORT" "$CLI" analyse "$LOOP"
  same_names "loop device of the cut disk" "$W/whole.img" 145408
  losetup -d "$LOOP"
  LOOP=""
else
  LOOP=""
  echo "note: no loop device can be attached here: the loop device row is not run"
fi
# Cut inside the last logical's FAT: its root folder is named, the other volumes saved whole.
cp "$W/whole.img" "$W/vd/disk.img" && truncate -s $(((145408 + 32 + 300) * 512)) "$W/vd/disk.img"
expect "last logical cut inside its FAT, analyse" 1 $'/FILE3.bin\t' "the root folder is cut short" "$CLI" analyse "$W/vd/disk.img"
rm -rf "$W/out-disk"
expect "last logical cut inside its FAT, recover" 1 "the root folder is cut short" " 0 incomplete, 0 skipped, 1 failed" \
  "$CLI" recover "$W/vd/disk.img" "$W/out-disk"
for v in 1 3; do saved_whole "last logical cut inside its FAT" "$W/out-disk" "$W"/vd/v$v/*; done
# Cut before the last logical begins: it is named as lying past the end.
truncate -s $((144000 * 512)) "$W/vd/disk.img"
expect "last logical past the end, analyse" 1 $'/FILE3.bin\t' "partition 4 of disk.img" "$CLI" analyse "$W/vd/disk.img"
grep -q "past the end of disk.img" "$W/err" || { echo "FAIL: the lost logical's cause is not said"; cat "$W/err"; fail=1; }

# ---- Volumes alone, or last: FAT16 and FAT12 cut short, NTFS last cut 1 MiB.
for row in "fat16:2048:32768|2048" "fat12:2048:24576:8|1" "fat16:2048:32768 ntfs:34816:24576|2048"; do
  layout=${row%%|*}
  rm -rf "$W/vd" && mkdir "$W/vd" && bash "$MVD" "$W/vd" 65536 table $layout >/dev/null 2>&1 ||
    { echo "FAIL: making $layout"; fail=1; continue; }
  last=${layout##* }
  IFS=: read -r kind start count _ <<<"$last"
  cp "$W/vd/disk.img" "$W/whole.img"
  truncate -s $(((start + count) * 512 - ${row#*|} * 512)) "$W/vd/disk.img"
  expect "$layout short by ${row#*|} sectors, analyse" 0 "" "$SHORT" "$CLI" analyse "$W/vd/disk.img"
  same_names "$layout short by ${row#*|} sectors" "$W/whole.img" "$start"
done

# ---- FAT16 and FAT12 cut inside their second FAT: the root folder lies past the end.
for row in "fat16:2048:32768|36" "fat12:2048:24576:8|24"; do
  layout=${row%%|*}
  rm -rf "$W/vd" && mkdir "$W/vd" && bash "$MVD" "$W/vd" 65536 table $layout >/dev/null 2>&1 ||
    { echo "FAIL: making $layout"; fail=1; continue; }
  truncate -s $(((2048 + ${row#*|} + 8) * 512)) "$W/vd/disk.img"
  expect "$layout cut inside its second FAT, analyse" 1 "" "the root folder is cut short: the copy ends before its sector" \
    "$CLI" analyse "$W/vd/disk.img"
  rm -rf "$W/out-16"
  expect "$layout cut inside its second FAT, recover" 1 "" "0 saved, 0 incomplete, 0 skipped, 1 failed" \
    "$CLI" recover "$W/vd/disk.img" "$W/out-16"
done

# ---- A partition entry far larger than the disk: the volume its boot sector describes is read.
for row in "16|79872|1073741784" "16|79872|4294965247" "32|131072|4294967295"; do
  IFS='|' read -r bits size entry <<<"$row"
  truncate -s $(((size + 4096) * 512)) "$W/big.img" && printf 'label: dos\nstart=2048, size=%s, type=%s\n' "$size" "$([ "$bits" = 16 ] && echo 6 || echo c)" | sfdisk -q "$W/big.img" >/dev/null 2>&1 &&
    mkfs.fat -F "$bits" --offset 2048 "$W/big.img" $((size / 2)) >/dev/null 2>&1 &&
    mcopy -i "$W/big.img@@$((2048 * 512))" "$W"/vd/v1/FILE1.BIN "$W"/vd/v1/NOTE1.TXT ::/ || { echo "FAIL: making the FAT$bits disk"; fail=1; continue; }
  # The entry's size field (bytes 12-15 of the first entry), little-endian.
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((entry & 255)) $((entry >> 8 & 255)) $((entry >> 16 & 255)) $((entry >> 24 & 255)))" |
    dd of="$W/big.img" bs=1 seek=458 conv=notrunc status=none
  expect "FAT$bits behind an entry of $entry sectors, analyse" 0 $'/FILE1.bin\t' "more than the whole disk holds" "$CLI" analyse "$W/big.img"
  rm -rf "$W/out-big"
  expect "FAT$bits behind an entry of $entry sectors, recover" 0 "" "2 saved, 0 incomplete, 0 skipped, 0 failed" \
    "$CLI" recover "$W/big.img" "$W/out-big"
  saved_whole "FAT$bits behind an entry of $entry sectors" "$W/out-big" "$W"/vd/v1/FILE1.BIN "$W"/vd/v1/NOTE1.TXT
done
rm -f "$W/big.img"

# ---- A 4 KiB-sector FAT32 whose boot sector fails, on a disk whose sector 0 fails.
rm -rf "$W/vd" && mkdir "$W/vd" &&
  bash "$MVD" "$W/vd" 655360 none fat32:2048:573440:1:offset:folders:4096 fat16:575488:32768 >/dev/null 2>&1 ||
  { echo "FAIL: making the 4 KiB disk"; exit 1; }
export DAVENSIL_READ_FAULTS="disk.img=0,2048-2055"
expect "4 KiB FAT32 behind bad sectors, analyse" 3 $'/FILE1.bin\t' "$EIO" "$CLI" analyse "$W/vd/disk.img"
rm -rf "$W/out-4k"
expect "4 KiB FAT32 behind bad sectors, recover" 1 "" "8 saved, 0 incomplete, 0 skipped, 0 failed" \
  "$CLI" recover "$W/vd/disk.img" "$W/out-4k"
saved_whole "4 KiB FAT32 behind bad sectors" "$W/out-4k" "$W"/vd/v1/* "$W"/vd/v2/*
unset DAVENSIL_READ_FAULTS

# ---- What "nothing found" says.
rm -rf "$W/vd" && mkdir "$W/vd" && bash "$MVD" "$W/vd" 131072 table fat32:2048:81920:1 >/dev/null 2>&1 ||
  { echo "FAIL: making the emptied disk"; exit 1; }
printf 'label: dos\n' | sfdisk -q --no-reread --no-tell-kernel "$W/vd/disk.img" >/dev/null 2>&1
expect "emptied table, analyse" 1 "" "partition table of disk.img is empty" "$CLI" analyse "$W/vd/disk.img"
grep -qF "davensil_cli partitions $W/vd/disk.img" "$W/err" || { echo "FAIL: the search is not pointed to"; cat "$W/err"; fail=1; }
expect "emptied table, partitions" 0 $'2048\t81920\tFAT32' "" "$CLI" partitions "$W/vd/disk.img"
printf 'label: gpt\nstart=2048, size=81920, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' |
  sfdisk -q --no-reread --no-tell-kernel "$W/vd/disk.img" >/dev/null 2>&1
expect "GPT disk, analyse" 1 "" "has a GPT partition table, which is not read" "$CLI" analyse "$W/vd/disk.img"
grep -qF "davensil_cli partitions $W/vd/disk.img" "$W/err" || { echo "FAIL: the search is not pointed to"; cat "$W/err"; fail=1; }
if command -v mkfs.exfat >/dev/null; then
  truncate -s 40M "$W/exfat.img" && mkfs.exfat "$W/exfat.img" >/dev/null 2>&1
  truncate -s 48M "$W/excard.img" && printf 'label: dos\nstart=2048, type=7\n' | sfdisk -q "$W/excard.img" &&
    dd if="$W/exfat.img" of="$W/excard.img" bs=512 seek=2048 conv=notrunc status=none
  for img in exfat excard; do
    expect "exFAT ($img), analyse" 1 "" "holds an exFAT volume, which is not read" "$CLI" analyse "$W/$img.img"
    grep -qF "davensil_cli carve" "$W/err" || { echo "FAIL: exFAT ($img): carving is not offered"; cat "$W/err"; fail=1; }
    expect "exFAT ($img), partitions --quick" 0 "" "No FAT or NTFS partition was found on $W/$img.img" \
      "$CLI" partitions --quick "$W/$img.img"
  done
  # An exFAT partition beside a FAT32 one: the FAT32 files are saved, the exFAT volume is
  # named as not read with carving offered, and the run is no clean success.
  truncate -s 100M "$W/both.img" && printf 'label: dos\nstart=2048, size=81920, type=7\nstart=83968, type=c\n' | sfdisk -q "$W/both.img" >/dev/null 2>&1 &&
    dd if="$W/exfat.img" of="$W/both.img" bs=512 seek=2048 conv=notrunc status=none &&
    mkfs.fat -F 32 --offset 83968 "$W/both.img" $(((204800 - 83968) / 2)) >/dev/null 2>&1 &&
    mcopy -i "$W/both.img@@$((83968 * 512))" "$W"/cardsrc/PIC1.JPG "$W"/cardsrc/PIC2.JPG ::/
  said="partition 1 of $W/both.img holds an exFAT volume, which is not read"
  expect "exFAT beside FAT32, analyse" 1 $'/PIC2.jpg\t' "$said" "$CLI" analyse "$W/both.img"
  rm -rf "$W/out-both"
  expect "exFAT beside FAT32, recover" 1 "" "$said" "$CLI" recover "$W/both.img" "$W/out-both"
  grep -qF "2 saved, 0 incomplete, 0 skipped, 0 failed" "$W/err" && grep -qF "davensil_cli carve $W/both.img" "$W/err" ||
    { echo "FAIL: exFAT beside FAT32: the account or the carving is not said"; cat "$W/err"; fail=1; }
  saved_whole "exFAT beside FAT32" "$W/out-both" "$W"/cardsrc/PIC1.JPG "$W"/cardsrc/PIC2.JPG
else
  echo "note: mkfs.exfat is missing: the exFAT rows are not run"
fi
truncate -s 64M "$W/far.img" && mkfs.fat -F 16 --offset 40960 "$W/far.img" 16000 >/dev/null 2>&1
expect "a volume beyond the start, analyse" 1 "" "searches every sector of it" "$CLI" analyse "$W/far.img"

[ "$fail" -eq 0 ] && echo "PASS: $passed runs as expected"
exit "$fail"
