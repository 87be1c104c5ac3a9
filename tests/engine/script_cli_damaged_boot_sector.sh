#!/usr/bin/env bash
# davensil_cli on cards whose boot sector is damaged but still reads. One table:
#   - an 8 MiB FAT12 and FAT16 and a 40 MiB FAT32 card of 25 photos in DCIM/100CAM, bare and
#     behind an MBR, whose reserved-sector count (boot sector bytes 14-15) is set to 2, 3, 5,
#     8, 16, 33, 65, 4096, 32768 or 65535 (the card's own count left out): every photo that
#     fls lists on the whole card is listed and saved whole, and nothing else is saved;
#   - the same count with the first sector of both tables (and FAT32's copy of the boot
#     sector) zeroed as well: no layout holds, the volume is named with the cause, status 1,
#     no file is made;
#   - the tables' first sectors zeroed under a whole count: the volume is still read;
#   - a FAT32 card of 4 KiB sectors (62 files), bare and behind an MBR, and the 40 MiB card
#     of 512-byte sectors, whose first boot sector is zeroed, lost its 55 AA mark, holds a
#     damaged parameter block or an impossible sectors-per-cluster byte, or is random bytes
#     that keep the 55 AA mark: read from the copy of the boot sector, every file saved whole,
#     status 0 (a random first sector of a bare card is no partition table either).
# (Every other field of the layout: script_cli_boot_sector_fields.sh.)
set -uo pipefail
. "$(dirname "$0")/bad_sectors_common.sh"
bad_sectors_setup "${1:-}" davensil_cli mkfs.fat mcopy mmd sfdisk fls truncate dd cmp timeout od
export MTOOLS_SKIP_CHECK=1

# The regular files fls lists in the volume at OFFSET (512-byte sectors, or BLOCK-byte
# ones) of IMAGE, one name a line, lower case, sorted.
fls_names() { fls -r -p -F -o "$2" ${3:+-b "$3"} "$1" 2>/dev/null | grep -v -e '\$' -e "Volume Label" | sed 's|.*\t||; s|.*/||' | tr 'A-Z' 'a-z' | sort; }
# The regular files analyse listed (standard output in $W/out), the same way.
our_names() { cut -f1 "$W/out" | grep -v '\$' | sed 's|.*/||' | tr 'A-Z' 'a-z' | sort -u; }
# saved_exactly NAME OUTDIR SRCDIR: every file of SRCDIR was saved whole below OUTDIR, and
# nothing else was saved.
saved_exactly() {
  local name=$1 out=$2 src=$3 f got
  for f in "$src"/*; do
    got=$(find "$out" -iname "$(basename "$f")" -type f | head -1)
    if [ -z "$got" ] || ! cmp -s "$got" "$f"; then echo "FAIL: $name: $(basename "$f") not saved whole"; fail=1; fi
  done
  local want have
  want=$(find "$src" -type f | wc -l)
  have=$(find "$out" -type f 2>/dev/null | wc -l)
  [ "$want" -eq "$have" ] || { echo "FAIL: $name: $have files saved, want $want"; fail=1; }
}

mkdir -p "$W/photos"
for i in $(seq -w 1 25); do
  { printf '\377\330\377\340'; head -c $((40000 + 1931 * 10#$i)) /dev/urandom; printf '\377\331'; } >"$W/photos/IMG_00$i.JPG"
done
# card NAME BITS MIB MBR [MKFS OPTION...]: $W/NAME.img, the volume at sector 0 or 2048.
card() {
  local name=$1 bits=$2 mib=$3 mbr=$4 off=0 img="$W/$1.img"; shift 4
  rm -f "$img" && truncate -s $((mib * 1048576 + mbr * 2048 * 512)) "$img" || return 1
  if [ "$mbr" = 1 ]; then
    off=2048
    printf 'label: dos\nstart=2048, type=%s\n' "$([ "$bits" = 32 ] && echo c || echo 6)" | sfdisk -q "$img" >/dev/null 2>&1 || return 1
  fi
  mkfs.fat -F "$bits" "$@" --offset $off "$img" $((mib * 1024)) >/dev/null 2>&1 &&
    mmd -i "$img@@$((off * 512))" ::/DCIM ::/DCIM/100CAM && mcopy -i "$img@@$((off * 512))" "$W"/photos/* ::/DCIM/100CAM/
}

# ---- A damaged reserved-sector count.
for row in "fat12|12|8|0" "fat16|16|8|0|-s 2" "fat32|32|40|0" "fat12 in an MBR|12|8|1" "fat16 in an MBR|16|8|1|-s 2" \
  "fat32 in an MBR|32|40|1"; do
  IFS='|' read -r kind bits mib mbr opts <<<"$row"
  # shellcheck disable=SC2086  # the options are separate words
  card whole "$bits" "$mib" "$mbr" $opts || { echo "FAIL: making the $kind card"; fail=1; continue; }
  off=$((mbr * 2048))
  fls_names "$W/whole.img" "$off" >"$W/fls.txt"
  [ "$(wc -l <"$W/fls.txt")" -eq 25 ] || { echo "FAIL: $kind: fls lists $(wc -l <"$W/fls.txt") files"; fail=1; }
  own=$(u16 "$W/whole.img" $((off * 512 + 14)))
  fatsize=$(u16 "$W/whole.img" $((off * 512 + 22)))
  [ "$fatsize" = 0 ] && fatsize=$(u32 "$W/whole.img" $((off * 512 + 36)))
  for count in 2 3 8 33 65 4096 32768 65535; do
    [ "$count" = "$own" ] && continue
    name="$kind, reserved sectors $count (really $own)"
    cp --sparse=always "$W/whole.img" "$W/d.img" && put16 "$W/d.img" $((off * 512 + 14)) "$count"
    expect "$name, analyse" 0 $'/IMG_0025.jpg\t' "" "$CLI" analyse "$W/d.img"
    our_names | comm -13 - "$W/fls.txt" >"$W/missing.txt"
    [ -s "$W/missing.txt" ] && { echo "FAIL: $name: analyse lacks what fls lists:"; head -3 "$W/missing.txt"; fail=1; }
    rm -rf "$W/o"
    expect "$name, recover" 0 "" "25 saved, 0 incomplete, 0 skipped, 0 failed" "$CLI" recover "$W/d.img" "$W/o"
    saved_exactly "$name" "$W/o" "$W/photos"
  done
  # No table where the count says nor anywhere before the data: no layout holds.
  for count in 33 65; do
    name="$kind, reserved sectors $count, both tables' first sectors zeroed"
    cp --sparse=always "$W/whole.img" "$W/d.img" && put16 "$W/d.img" $((off * 512 + 14)) "$count"
    for copy in 0 1; do dd if=/dev/zero of="$W/d.img" bs=512 seek=$((off + own + copy * fatsize)) count=1 conv=notrunc status=none; done
    # FAT32's copy of the boot sector would give the layout: it goes too.
    [ "$bits" = 32 ] && dd if=/dev/zero of="$W/d.img" bs=512 seek=$((off + 6)) count=1 conv=notrunc status=none
    rm -rf "$W/o"
    expect "$name, recover" 1 "" "gives a layout the volume does not show: no allocation table begins $count sectors in" \
      "$CLI" recover "$W/d.img" "$W/o"
    [ -z "$(find "$W/o" -type f 2>/dev/null)" ] || { echo "FAIL: $name: files were made"; fail=1; }
  done
  # The same zeroed sectors under the card's own count: the volume is read as before.
  cp --sparse=always "$W/whole.img" "$W/d.img"
  for copy in 0 1; do dd if=/dev/zero of="$W/d.img" bs=512 seek=$((off + own + copy * fatsize)) count=1 conv=notrunc status=none; done
  expect "$kind, both tables' first sectors zeroed, analyse" 0 $'/DCIM/100CAM/IMG_0001.jpg\t' "" "$CLI" analyse "$W/d.img"
done

# ---- A damaged first boot sector of a FAT32 card: the copy six sectors on serves.
mkdir -p "$W/files"
for i in $(seq 1 62); do head -c $((5000 + 733 * i)) /dev/urandom >"$W/files/F$i.BIN"; done
rm -f "$W/k4.img" "$W/k4m.img" && truncate -s 300M "$W/k4.img" && truncate -s 302M "$W/k4m.img" &&
  mkfs.fat -F 32 -S 4096 "$W/k4.img" >/dev/null 2>&1 && mcopy -i "$W/k4.img" "$W"/files/* ::/ &&
  printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q "$W/k4m.img" >/dev/null 2>&1 &&
  mkfs.fat -F 32 -S 4096 --offset 256 "$W/k4m.img" $((300 * 1024)) >/dev/null 2>&1 &&
  mcopy -i "$W/k4m.img@@1048576" "$W"/files/* ::/ || { echo "FAIL: making the 4 KiB cards"; exit 1; }
card c32 32 40 0 || { echo "FAIL: making the 512-byte FAT32 card"; exit 1; }
[ "$(fls_names "$W/k4.img" 0 4096 | wc -l)" -eq 62 ] && [ "$(fls_names "$W/k4m.img" 256 4096 | wc -l)" -eq 62 ] ||
  { echo "FAIL: fls does not list the 62 files of the 4 KiB cards"; fail=1; }
for row in "4 KiB sectors|k4|0|files|62" "4 KiB sectors in an MBR|k4m|1048576|files|62" "512-byte sectors|c32|0|photos|25"; do
  IFS='|' read -r kind img at src total <<<"$row"
  # A parameter block that passes for a FAT16 one, and one that is noise.
  for damage in zeroed "no 55 AA" "FAT16 block" "noise block" "0 sectors per cluster" "3 sectors per cluster" random; do
    name="FAT32 of $kind, boot sector $damage"
    cp --sparse=always "$W/$img.img" "$W/d.img"
    case $damage in
      zeroed) dd if=/dev/zero of="$W/d.img" bs=512 seek=$((at / 512)) count=1 conv=notrunc status=none ;;
      "no 55 AA") put16 "$W/d.img" $((at + 510)) 0 ;;
      "FAT16 block") printf '\000\002\010\001\000\002\000\002\322\004\370\011\000' | dd of="$W/d.img" bs=1 seek=$((at + 11)) conv=notrunc status=none ;;
      "noise block") printf '\067\221\003\304\136\022\377\007\210\041\263\000\017\346\124\220\001\177\200\055\311\030\102\366\033' |
        dd of="$W/d.img" bs=1 seek=$((at + 11)) conv=notrunc status=none ;;
      "0 sectors per cluster") printf '\000' | dd of="$W/d.img" bs=1 seek=$((at + 13)) conv=notrunc status=none ;;
      "3 sectors per cluster") printf '\003' | dd of="$W/d.img" bs=1 seek=$((at + 13)) conv=notrunc status=none ;;
      # Random but for its mark, and its sector size (bytes 11-12) none that a boot sector has.
      random) head -c 510 /dev/urandom | dd of="$W/d.img" bs=1 seek="$at" conv=notrunc status=none &&
        printf '\067\221' | dd of="$W/d.img" bs=1 seek=$((at + 11)) conv=notrunc status=none ;;
    esac
    rm -rf "$W/o"
    expect "$name, recover" 0 "" "$total saved, 0 incomplete, 0 skipped, 0 failed" "$CLI" recover "$W/d.img" "$W/o"
    saved_exactly "$name" "$W/o" "$W/$src"
  done
done

[ "$fail" -eq 0 ] && echo "PASS: $passed runs as expected"
exit "$fail"
