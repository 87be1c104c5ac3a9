#!/usr/bin/env bash
# davensil_cli on cards whose boot sector is damaged in one field of the layout (the
# reserved-sector count and the first sector's shape: script_cli_damaged_boot_sector.sh):
#   - FAT12, FAT16 and FAT32 cards of 512-byte and 4 KiB sectors with the cluster size, the
#     tables' count or size, the root entries, the total or the root cluster damaged, FAT32's
#     copy of the boot sector intact and damaged: every file whole, or the volume named with
#     nothing wrong written; the intact copy serves;
#   - a card holding an image file of another volume, and random data under a boot sector:
#     the other volume's tables, or tables under which no root reads, are no layout.
set -uo pipefail
. "$(dirname "$0")/bad_sectors_common.sh"
bad_sectors_setup "${1:-}" davensil_cli mkfs.fat mcopy fls truncate dd cmp timeout od
export MTOOLS_SKIP_CHECK=1

# The regular files fls lists in the volume at OFFSET (BLOCK-byte sectors) of IMAGE.
fls_names() { fls -r -p -F -o "$2" ${3:+-b "$3"} "$1" 2>/dev/null | grep -v -e '\$' -e "Volume Label" | sed 's|.*\t||; s|.*/||' | tr 'A-Z' 'a-z' | sort; }
# put16 IMAGE BYTE VALUE: writes VALUE as a little-endian u16 at BYTE of IMAGE.
put16() { printf "$(printf '\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }

# ---- Every field of the layout, on a FAT12, a FAT16 and a FAT32 card of 512-byte and of
# 4 KiB sectors (three files in the root, three in DOCS, three in OLD), FAT32's copy of the
# boot sector left intact and damaged the same way. Each run gives every file whole (status 0),
# or names the volume (status 1) with nothing wrong written: whatever it saves is a file's own
# bytes, and status 0 never leaves a file unsaved. Where FAT32's copy is intact, it serves.
mkdir -p "$W/tree/DOCS" "$W/tree/OLD"
for i in 1 2 3; do
  head -c $((9000 + 7919 * i)) /dev/urandom >"$W/tree/ROOT$i.BIN"
  head -c $((5000 + 6007 * i)) /dev/urandom >"$W/tree/DOCS/DOC$i.BIN"
  head -c $((12000 + 4001 * i)) /dev/urandom >"$W/tree/OLD/OLD$i.BIN"
done
# layout_card NAME BITS SECTOR KIB SPC: $W/NAME.img of the tree.
layout_card() {
  rm -f "$W/$1.img" && truncate -s $(($4 * 1024)) "$W/$1.img" &&
    mkfs.fat -F "$2" -S "$3" -s "$5" "$W/$1.img" >/dev/null 2>&1 && mcopy -s -i "$W/$1.img" "$W"/tree/* ::/
}
# put8 / put32 IMAGE BYTE VALUE: a byte, a little-endian u32.
put8() { printf "$(printf '\\%03o' $(($3 & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
put32() { put16 "$1" "$2" $(($3 & 65535)) && put16 "$1" $(($2 + 2)) $((($3 >> 16) & 65535)); }
# judge NAME OUTDIR: each file saved is its source whole; status 0 saved all nine, status 1
# named the volume.
judge() {
  local name=$1 rc=$2 f src have was=$fail
  fail=0
  while IFS= read -r -d '' f; do
    src=$(find "$W/tree" -iname "$(basename "$f")" -type f | head -1)
    if [ -z "$src" ] || ! cmp -s "$f" "$src"; then echo "FAIL: $name: $(basename "$f") saved with bytes not its own"; fail=1; fi
  done < <(find "$W/o" -type f -print0 2>/dev/null)
  have=$(find "$W/o" -type f 2>/dev/null | wc -l)
  case $rc in
    0) if [ "$have" -ne 9 ] || ! grep -qF "9 saved, 0 incomplete, 0 skipped, 0 failed" "$W/err"; then
         echo "FAIL: $name: status 0 with $have of 9 files saved:"; head -5 "$W/out" "$W/err"; fail=1
       fi ;;
    # A count of tables no volume has is no boot sector to the mount: no file system is found.
    1) grep -qF -e "gives a layout the volume does not show" -e "no FAT or NTFS file system found" "$W/err" ||
         { echo "FAIL: $name: status 1, the volume not named:"; head -5 "$W/err"; fail=1; } ;;
    *) echo "FAIL: $name: status $rc"; head -5 "$W/err"; fail=1 ;;
  esac
  [ "$fail" -eq 0 ] && passed=$((passed + 1))
  [ "$was" -eq 1 ] && fail=1
}
for row in "FAT12|12|512|4096|4" "FAT16|16|512|8192|2" "FAT32|32|512|40960|1" "FAT12|12|4096|8192|1" \
  "FAT16|16|4096|24576|1" "FAT32|32|4096|307200|1"; do
  IFS='|' read -r kind bits sector kib spc <<<"$row"
  layout_card lay "$bits" "$sector" "$kib" "$spc" || { echo "FAIL: making the $kind card of $sector-byte sectors"; fail=1; continue; }
  [ "$(fls_names "$W/lay.img" 0 "$sector" | wc -l)" -eq 9 ] || { echo "FAIL: fls does not list the $kind card's 9 files"; fail=1; }
  fatsize=$(u16 "$W/lay.img" 22)
  [ "$bits" = 32 ] && fatsize=$(u32 "$W/lay.img" 36)
  total=$(u16 "$W/lay.img" 19)
  [ "$total" = 0 ] && total=$(u32 "$W/lay.img" 32)
  # FIELD|BYTE|SIZE|VALUE
  damages="cluster size doubled|13|1|$((spc * 2))
cluster size 128|13|1|128
FAT count 0|16|1|0
FAT count 1|16|1|1
FAT count 3|16|1|3
FAT count 255|16|1|255
total sectors doubled|32|4|$((total * 2))
total sectors 0xFFFFFFFF|32|4|4294967295
total sectors halved|32|4|$((total / 2))"
  [ "$spc" -gt 1 ] && damages+=$'\n'"cluster size halved|13|1|$((spc / 2))"
  if [ "$bits" = 32 ]; then
    damages+=$'\n'"FAT size 0|36|4|0"$'\n'"FAT size halved|36|4|$((fatsize / 2))"$'\n'"root cluster past the end|44|4|268435440"
    damages+=$'\n'"root cluster 3|44|4|3"
  else
    damages+=$'\n'"FAT size halved|22|2|$((fatsize / 2))"
    for entries in 0 16 513 1024 4096; do damages+=$'\n'"root entries $entries|17|2|$entries"; done
  fi
  while IFS='|' read -r field at size value; do
    for copy in intact damaged; do
      [ "$bits" != 32 ] && [ "$copy" = intact ] && continue
      name="$kind of $sector-byte sectors, $field"
      [ "$bits" = 32 ] && name+=", the copy of the boot sector $copy"
      cp --sparse=always "$W/lay.img" "$W/d.img"
      for boot in 0 $([ "$copy" = damaged ] && echo 6); do
        case $size in
          1) put8 "$W/d.img" $((boot * sector + at)) "$value" ;;
          2) put16 "$W/d.img" $((boot * sector + at)) "$value" ;;
          4) put32 "$W/d.img" $((boot * sector + at)) "$value" ;;
        esac
      done
      # FAT12 and FAT16 cards keep their total in bytes 19-20 when it fits.
      [ "$at" = 32 ] && [ "$(u16 "$W/lay.img" 19)" != 0 ] && put16 "$W/d.img" 19 0
      rm -rf "$W/o"
      timeout 600 "$CLI" recover "$W/d.img" "$W/o" >"$W/out" 2>"$W/err"
      rc=$?
      judge "$name" "$rc"
      if [ "$copy" = intact ] && [ "$rc" -ne 0 ]; then echo "FAIL: $name: the intact copy did not serve"; fail=1; fi
    done
  done <<<"$damages"
done

# ---- Tables that are not the volume's. A FAT16 card holding a FAT16 image file whose tables
# have the card's size, the card's own tables' first sectors zeroed and its reserved-sector
# count one off: the image's tables are no layout of the card's, which is named. And 32 MiB of
# random data under a FAT16 boot sector, with the tables' marks written one FAT size apart a
# little past where its count says, and two entries that pass for a file and a folder where
# the root would follow them: no root folder reads there, nothing is made.
rm -f "$W/inner.img" && truncate -s 4M "$W/inner.img" && mkfs.fat -F 16 -s 1 "$W/inner.img" >/dev/null 2>&1 &&
  mcopy -s -i "$W/inner.img" "$W"/tree/* ::/ &&
  rm -f "$W/outer.img" && truncate -s 16M "$W/outer.img" && mkfs.fat -F 16 -s 4 -R 4 "$W/outer.img" >/dev/null 2>&1 &&
  mcopy -i "$W/outer.img" "$W/inner.img" ::/ && mcopy -i "$W/outer.img" "$W"/tree/ROOT1.BIN "$W"/tree/ROOT2.BIN ::/ ||
  { echo "FAIL: making the card holding an image"; fail=1; }
fatsize=$(u16 "$W/outer.img" 22)
[ "$fatsize" = "$(u16 "$W/inner.img" 22)" ] || { echo "FAIL: the image's tables ($(u16 "$W/inner.img" 22) sectors) are not the card's ($fatsize)"; fail=1; }
for copy in 0 1; do dd if=/dev/zero of="$W/outer.img" bs=512 seek=$((4 + copy * fatsize)) count=1 conv=notrunc status=none; done
put16 "$W/outer.img" 14 5
rm -rf "$W/o"
timeout 600 "$CLI" recover "$W/outer.img" "$W/o" >"$W/out" 2>"$W/err"
rc=$?
judge "a FAT16 card holding an image, its tables' starts zeroed, reserved sectors 5 (really 4)" "$rc"
[ -z "$(find "$W/o" -type f 2>/dev/null)" ] || { echo "FAIL: the image's files were saved as the card's"; fail=1; }

head -c 32M /dev/urandom >"$W/noise.img" && rm -f "$W/d.img" && truncate -s 32M "$W/d.img" &&
  mkfs.fat -F 16 "$W/d.img" >/dev/null 2>&1 && dd if="$W/d.img" of="$W/noise.img" bs=512 count=1 conv=notrunc status=none ||
  { echo "FAIL: making the random card"; fail=1; }
fatsize=$(u16 "$W/noise.img" 22)
put16 "$W/noise.img" 14 7
for copy in 0 1; do printf '\370\377\377\377' | dd of="$W/noise.img" bs=1 seek=$(((20 + copy * fatsize) * 512)) conv=notrunc status=none; done
{ printf 'JUNK0001BIN\040'; head -c 14 /dev/zero; printf '\005\000\240\206\001\000'; printf 'JUNKDIR    \020'; head -c 14 /dev/zero
  printf '\011\000\000\000\000\000'; } | dd of="$W/noise.img" bs=512 seek=$((20 + 2 * fatsize)) conv=notrunc status=none
rm -rf "$W/o"
expect "random data under a FAT16 boot sector, recover" 1 "" "gives a layout the volume does not show" "$CLI" recover "$W/noise.img" "$W/o"
[ -z "$(find "$W/o" -type f 2>/dev/null)" ] || { echo "FAIL: random data under a FAT16 boot sector: $(find "$W/o" -type f | wc -l) files made"; fail=1; }

[ "$fail" -eq 0 ] && echo "PASS: $passed runs as expected"
exit "$fail"
