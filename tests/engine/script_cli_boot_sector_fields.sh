#!/usr/bin/env bash
# davensil_cli on cards whose boot sector is damaged in one field of the layout (the
# reserved-sector count and the first sector's shape: script_cli_damaged_boot_sector.sh):
#   - FAT12, FAT16 and FAT32 cards of 512-byte and 4 KiB sectors with the cluster size, the
#     tables' count or size, the root entries, the total or the root cluster damaged, FAT32's
#     copy of the boot sector intact and damaged: every file whole, or the volume named with
#     nothing wrong written; the intact copy serves;
#   - the same cards with their tables or the layout's fields damaged where the volume still
#     shows it: the first sector of the first table copy zeroed, that copy zeroed whole, a
#     file's first-cluster entry cleared in the first copy and in both, a middle link of its
#     chain cleared in the first copy, the reserved count and the table size one too large
#     (the table's second sector beginning with end marks), FAT32's root cluster at a free
#     cluster, a file's data, a folder and a file, FAT12/16's unused 32-bit total made
#     non-zero: every file whole, or named (the volume, or
#     the file saved incomplete as far as its own bytes go) with status 1;
#   - deleted files, of a kind with a signature and one without, whose clusters a file
#     copied later took: each named failed, never saved with the other's bytes;
#   - a card holding an image file of another volume, and random data under a boot sector:
#     the other volume's tables, or tables under which no root reads, are no layout.
set -uo pipefail
# A second argument "tables" runs the rows of damaged tables and of deleted files written
# over (an entry of their own); without, the rows of the boot sector's fields and the rest.
MODE=${2:-fields}
. "$(dirname "$0")/bad_sectors_common.sh"
bad_sectors_setup "${1:-}" davensil_cli mkfs.fat mcopy mmd mdel fls truncate dd cmp timeout od grep stat
export MTOOLS_SKIP_CHECK=1

# The regular files fls lists in the volume at OFFSET (BLOCK-byte sectors) of IMAGE.
fls_names() { fls -r -p -F -o "$2" ${3:+-b "$3"} "$1" 2>/dev/null | grep -v -e '\$' -e "Volume Label" | sed 's|.*\t||; s|.*/||' | tr 'A-Z' 'a-z' | sort; }

# ---- Every field of the layout, on a FAT12, a FAT16 and a FAT32 card of 512-byte and of
# 4 KiB sectors (three files in the root, three in DOCS, three in OLD), FAT32's copy of the
# boot sector left intact and damaged the same way. Each run gives every file whole (status 0),
# or names the volume (status 1) with nothing wrong written: whatever it saves is a file's own
# bytes, and status 0 never leaves a file unsaved. Where FAT32's copy is intact, it serves.
mkdir -p "$W/tree/DOCS" "$W/tree/OLD" "$W/new"
for i in 1 2 3; do
  head -c $((9000 + 7919 * i)) /dev/urandom >"$W/tree/ROOT$i.BIN"
  head -c $((5000 + 6007 * i)) /dev/urandom >"$W/tree/DOCS/DOC$i.BIN"
  head -c $((12000 + 4001 * i)) /dev/urandom >"$W/tree/OLD/OLD$i.BIN"
done
# The deleted note and photo, and the photo copied after them (JPEG starts, random bytes).
head -c 30000 /dev/urandom >"$W/NOTES.TXT"
{ printf '\377\330\377\340'; head -c 20000 /dev/urandom; } >"$W/OLDPIC.JPG"
{ printf '\377\330\377\340'; head -c 80000 /dev/urandom; } >"$W/new/NEWPIC.JPG"
# Each source by its name in lower case, as the judge looks it up.
mkdir -p "$W/by" && for f in "$W"/tree/*.BIN "$W"/tree/*/*.BIN "$W/new/NEWPIC.JPG"; do b=$(basename "$f"); ln -s "$f" "$W/by/${b,,}"; done
# layout_card NAME BITS SECTOR KIB SPC: $W/NAME.img of the tree.
layout_card() {
  rm -f "$W/$1.img" && truncate -s $(($4 * 1024)) "$W/$1.img" &&
    mkfs.fat -F "$2" -S "$3" -s "$5" "$W/$1.img" >/dev/null 2>&1 && mcopy -s -i "$W/$1.img" "$W"/tree/* ::/
}
# judge NAME STATUS [WANT]: each file saved is its source (in $W/tree, or $W/new) whole, or,
# named incomplete, as far as it goes; status 0 saved all $files whole, status 1 named the
# volume, or named each file not saved whole. WANT, when given, is the status the row must end with.
files=9
judge() {
  local name=$1 rc=$2 want=${3:-} f src have whole=0 was=$fail
  fail=0
  while IFS= read -r -d '' f; do
    src=$(basename "$f")
    src=$W/by/${src,,}
    [ -f "$src" ] || src=""
    if [ -n "$src" ] && grep -qxF "Incomplete: $f" "$W/out"; then
      cmp -s -n "$(stat -c %s "$f")" "$f" "$src" && [ "$(stat -c %s "$f")" -lt "$(stat -L -c %s "$src")" ] && continue
    elif [ -n "$src" ] && cmp -s "$f" "$src"; then
      whole=$((whole + 1))
      continue
    fi
    echo "FAIL: $name: $(basename "$f") saved with bytes not its own"; fail=1
  done < <(find "$W/o" -type f -print0 2>/dev/null)
  have=$(find "$W/o" -type f 2>/dev/null | wc -l)
  [ -n "$want" ] && [ "$rc" != "$want" ] && { echo "FAIL: $name: status $rc, not $want"; head -5 "$W/out" "$W/err"; fail=1; }
  case $rc in
    0) if [ "$have" -ne "$files" ] || ! grep -qF "$files saved, 0 incomplete, 0 skipped, 0 failed" "$W/err"; then
         echo "FAIL: $name: status 0 with $have of $files files saved:"; head -5 "$W/out" "$W/err"; fail=1
       fi ;;
    # A count of tables no volume has is no boot sector to the mount: no file system is found.
    # A root cluster whose sector holds no folder (and no copy that names another) names the root.
    1) grep -qF -e "gives a layout the volume does not show" -e "no FAT or NTFS file system found" \
         -e "the root folder at sector" "$W/err" ||
         [ $((whole + $(grep -cE '^(Incomplete|Failed): ' "$W/out"))) -ge "$files" ] ||
         { echo "FAIL: $name: status 1, the volume not named, nor each file not saved whole:"; head -5 "$W/out" "$W/err"; fail=1; } ;;
    *) echo "FAIL: $name: status $rc"; head -5 "$W/err"; fail=1 ;;
  esac
  [ "$fail" -eq 0 ] && passed=$((passed + 1))
  [ "$was" -eq 1 ] && fail=1
}
# root_entry IMAGE NAME SECTOR: the first cluster of the root's entry NAME (11 bytes, padded).
root_entry() {
  local bps=$3 res fats fatsize root at high=0
  res=$(u16 "$1" 14) fats=$(od -An -tu1 -j16 -N1 "$1" | tr -d ' ') fatsize=$(u16 "$1" 22)
  if [ "$fatsize" = 0 ]; then
    fatsize=$(u32 "$1" 36) high=1
    root=$((res + fats * fatsize + ($(u32 "$1" 44) - 2) * $(od -An -tu1 -j13 -N1 "$1" | tr -d ' ')))
  else
    root=$((res + fats * fatsize))
  fi
  at=$(dd if="$1" bs="$bps" skip="$root" count=1 status=none | grep -obUaF "$2" | head -1 | cut -d: -f1)
  [ -n "$at" ] || return 1
  echo $(( $(u16 "$1" $((root * bps + at + 26))) + high * ($(u16 "$1" $((root * bps + at + 20))) << 16) ))
}
# clear_entry IMAGE BITS SECTOR COPY CLUSTER: frees CLUSTER's entry in table copy COPY.
clear_entry() {
  local img=$1 bits=$2 bps=$3 copy=$4 c=$5 fatsize base o v
  fatsize=$(u16 "$img" 22)
  [ "$bits" = 32 ] && fatsize=$(u32 "$img" 36)
  base=$(( ($(u16 "$img" 14) + copy * fatsize) * bps ))
  case $bits in
    32) put32 "$img" $((base + 4 * c)) 0 ;;
    16) put16 "$img" $((base + 2 * c)) 0 ;;
    12) o=$((base + c * 3 / 2)) v=$(u16 "$img" $((base + c * 3 / 2)))
        put16 "$img" "$o" $(( c % 2 == 0 ? v & 0xF000 : v & 0x000F )) ;;
  esac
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
  reserved=$(u16 "$W/lay.img" 14)
  first=$(root_entry "$W/lay.img" "ROOT1   BIN" "$sector") || { echo "FAIL: $kind: ROOT1.BIN not found in the root"; fail=1; first=2; }
  if [ "$bits" = 32 ]; then
    damages+=$'\n'"FAT size 0|36|4|0"$'\n'"FAT size halved|36|4|$((fatsize / 2))"$'\n'"root cluster past the end|44|4|268435440"
    damages+=$'\n'"root cluster 3|44|4|3"
    # The root cluster at a cluster no file uses, inside a file's data, at a folder's first
    # cluster, and at a file's.
    docs=$(root_entry "$W/lay.img" "DOCS       " "$sector") || { echo "FAIL: $kind: DOCS not found in the root"; fail=1; }
    damages+=$'\n'"root cluster at a free cluster|44|4|$(( (total - reserved - 2 * fatsize) / spc - 8 ))"
    damages+=$'\n'"root cluster inside a file's data|44|4|$((first + 1))"$'\n'"root cluster at a folder|44|4|$docs"
    damages+=$'\n'"root cluster at a file|44|4|$first"
    damages+=$'\n'"FAT size one too large|36|4|$((fatsize + 1))|*"
  else
    damages+=$'\n'"FAT size halved|22|2|$((fatsize / 2))"
    for entries in 0 16 513 1024 4096; do damages+=$'\n'"root entries $entries|17|2|$entries"; done
    damages+=$'\n'"FAT size one too large|22|2|$((fatsize + 1))|*|marks"
  fi
  # The tables: the first copy's first sector zeroed, that copy zeroed whole, ROOT1.BIN's
  # first-cluster entry cleared in the first copy and in both, its fourth cluster's (a link
  # in the middle of its chain) in the first copy.
  damages+=$'\n'"reserved sectors one too large|14|2|$((reserved + 1))|*|$([ "$bits" != 32 ] && echo marks)"
  # The 32-bit total a FAT12 or FAT16 card keeps 0 beside its 16-bit one made that same number.
  [ "$(u16 "$W/lay.img" 19)" != 0 ] && damages+=$'\n'"32-bit total set beside the 16-bit one|32|4|$total|0|keep16"
  damages+=$'\n'"the first table copy's first sector zeroed|$reserved|zero|1|0"
  damages+=$'\n'"the first table copy zeroed|$reserved|zero|$fatsize|0"
  damages+=$'\n'"ROOT1.BIN's first-cluster entry cleared in the first copy|$first|entry|0|0"
  damages+=$'\n'"ROOT1.BIN's first-cluster entry cleared in both copies|$first|entry|0 1|1"
  damages+=$'\n'"a middle link of ROOT1.BIN cleared in the first copy|$((first + 3))|entry|0|0"
  # FIELD|BYTE|SIZE|VALUE[|STATUS|marks]: a field of the boot sector (SIZE 1, 2 or 4 bytes),
  # or SIZE zero (VALUE sectors zeroed from sector BYTE) or entry (cluster BYTE's entry
  # cleared in the copies VALUE); STATUS the status the row must end with (* any); keep16:
  # the 16-bit total stays beside the 32-bit one written; marks:
  # the tables' second sector begins with end marks, as a FAT12 or FAT16 table of many small
  # files does (past the clusters the tree takes).
  while IFS='|' read -r field at size value want extra; do
    case $size in zero | entry) [ "$MODE" = tables ] || continue ;; *) [ "$MODE" = tables ] && continue ;; esac
    for copy in intact damaged; do
      # FAT12 and FAT16 keep no copy of the boot sector; a row of the tables runs once.
      case $size in
        zero | entry) [ "$copy" = damaged ] && continue ;;
        *) [ "$bits" != 32 ] && [ "$copy" = intact ] && continue ;;
      esac
      name="$kind of $sector-byte sectors, $field"
      [ "$bits" = 32 ] && [ "$size" -eq "$size" ] 2>/dev/null && name+=", the copy of the boot sector $copy"
      cp --sparse=always "$W/lay.img" "$W/d.img"
      if [ "$extra" = marks ]; then
        for k in 0 1; do
          printf '\377\377\377\377\377\377\377\377' | dd of="$W/d.img" bs=1 seek=$(((reserved + k * fatsize + 1) * sector)) conv=notrunc status=none
        done
      fi
      case $size in
        zero) dd if=/dev/zero of="$W/d.img" bs="$sector" seek="$at" count="$value" conv=notrunc status=none ;;
        entry) for k in $value; do clear_entry "$W/d.img" "$bits" "$sector" "$k" "$at"; done ;;
        *)
          for boot in 0 $([ "$copy" = damaged ] && echo 6); do
            case $size in
              1) put8 "$W/d.img" $((boot * sector + at)) "$value" ;;
              2) put16 "$W/d.img" $((boot * sector + at)) "$value" ;;
              4) put32 "$W/d.img" $((boot * sector + at)) "$value" ;;
            esac
          done ;;
      esac
      # FAT12 and FAT16 cards keep their total in bytes 19-20 when it fits.
      [ "$at" = 32 ] && [ "$size" = 4 ] && [ "$extra" != keep16 ] && [ "$(u16 "$W/lay.img" 19)" != 0 ] && put16 "$W/d.img" 19 0
      rm -rf "$W/o"
      timeout 600 "$CLI" recover "$W/d.img" "$W/o" >"$W/out" 2>"$W/err"
      rc=$?
      judge "$name" "$rc" "${want/\*/}"
      if [ "$copy" = intact ] && [ "$bits" = 32 ] && [ "$rc" -ne 0 ] && [ "$size" -eq "$size" ] 2>/dev/null; then
        echo "FAIL: $name: the intact copy did not serve"; fail=1
      fi
    done
  done <<<"$damages"

  [ "$MODE" = tables ] || continue
  # Deleted files whose clusters a file copied later took (the card allocates from its start,
  # FAT32's next-free hint set back to cluster 2): a note of no signature and a photo, each
  # named failed; the photo copied later and the nine files whole.
  files=10
  mmd -i "$W/lay.img" ::/DCIM && mcopy -i "$W/lay.img" "$W/NOTES.TXT" "$W/OLDPIC.JPG" ::/DCIM/ &&
    mdel -i "$W/lay.img" ::/DCIM/NOTES.TXT ::/DCIM/OLDPIC.JPG || { echo "FAIL: $kind: making the deleted files"; fail=1; }
  [ "$bits" = 32 ] && printf '\002\000\000\000' | dd of="$W/lay.img" bs=1 seek=$((sector + 0x1EC)) conv=notrunc status=none
  mcopy -i "$W/lay.img" "$W/new/NEWPIC.JPG" ::/ || { echo "FAIL: $kind: copying the later photo"; fail=1; }
  rm -rf "$W/o"
  timeout 600 "$CLI" recover "$W/lay.img" "$W/o" >"$W/out" 2>"$W/err"
  rc=$?
  name="$kind of $sector-byte sectors, deleted files written over"
  judge "$name" "$rc" 1
  for f in '?OTES.txt' '?LDPIC.jpg'; do
    grep -q "^Failed: .*/DCIM/$f\$" "$W/out" || { echo "FAIL: $name: $f not named failed"; head -8 "$W/out"; fail=1; }
  done
  files=9
done

if [ "$MODE" = tables ]; then
  [ "$fail" -eq 0 ] && echo "PASS: $passed runs as expected"
  exit "$fail"
fi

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
