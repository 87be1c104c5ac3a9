#!/usr/bin/env bash
# davensil_cli on FAT cards whose boot sector places the root folder where it is not, one
# table of cards, each run healthy and damaged:
#   - FAT12 and FAT16 cards of 512-byte and 4 KiB sectors and several cluster sizes, with a
#     root of many files (it spans several sectors) or of few, and FAT32 cards of several
#     sectors to a cluster, whose table size is one sector too large (FAT32: in both boot
#     sectors): the root and every cluster would be read two sectors late. The volume is
#     named with the cause, status 1, and no file is saved with bytes not its own; healthy
#     (FAT32: damaged in the first boot sector only), the same card gives every file whole,
#     status 0 (a card filled to its last cluster as well, whose tables' last sectors are
#     full of links);
#   - FAT32 cards whose root cluster lies past the last cluster (the layout is refused), or at
#     the first cluster of a zip file, a photo, a text or a video (the root is named: it does
#     not read as a folder), in both boot sectors: status 1, and no file is made of what lies
#     there; in the first boot sector only, the copy serves and every file is whole.
set -uo pipefail
. "$(dirname "$0")/bad_sectors_common.sh"
bad_sectors_setup "${1:-}" davensil_cli mkfs.fat mcopy mmd mdir mshowfat python3 truncate dd cmp timeout od grep
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1700000000

NAMED="gives a layout the volume does not show"
# The sources: a root of many files (40, and four photos in DCIM/100CAM), a root of few (three,
# and three in DOCS), and the zip file, photo, text and video FAT32's root is aimed at. Their
# bytes are the same every run: noise SIZE K gives SIZE bytes of a seeded stream from its K-th place.
python3 -c 'import random, sys; random.seed(100); sys.stdout.buffer.write(random.randbytes(1 << 22))' >"$W/pool" ||
  { echo "FAIL: making the sources' bytes"; exit 1; }
noise() { tail -c +$((1 + $2 * 16411)) "$W/pool" | head -c "$1"; }
mkdir -p "$W/many/DCIM/100CAM" "$W/few/DOCS" "$W/aimed"
for i in $(seq -w 1 40); do noise $((1500 + 611 * 10#$i)) "10#$i" >"$W/many/F$i.BIN"; done
for i in 1 2 3 4; do { printf '\377\330\377\340'; noise $((30000 + 7001 * i)) $((50 + i)); } >"$W/many/DCIM/100CAM/P$i.JPG"; done
for i in 1 2 3; do
  noise $((9000 + 7919 * i)) $((60 + i)) >"$W/few/ROOT$i.BIN"
  noise $((5000 + 6007 * i)) $((70 + i)) >"$W/few/DOCS/DOC$i.BIN"
done
python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i in range(3): z.writestr(zipfile.ZipInfo("part%d.txt" % i, (2020, 1, 1, 0, 0, 0)), "piece %d\n" % i * 2000)' "$W/aimed/A.ZIP" ||
  { echo "FAIL: making the zip file"; exit 1; }
{ printf '\377\330\377\340'; noise 40000 80; } >"$W/aimed/PIC.JPG"
seq 1 3000 | sed 's/^/line /' >"$W/aimed/NOTE.TXT"
{ printf '\000\000\000\030ftypisom'; noise 30000 90; } >"$W/aimed/CLIP.MP4"
# Each source by its name in lower case, as the judge looks it up.
mkdir -p "$W/by" && while IFS= read -r -d '' f; do b=$(basename "$f"); ln -sf "$f" "$W/by/${b,,}"; done < <(find "$W/many" "$W/few" "$W/aimed" -type f -print0)

# run NAME IMAGE STATUS FILES [CAUSE]: recover IMAGE; STATUS 0: FILES files saved, each whole;
# STATUS 1: the volume named with CAUSE (one of its texts apart by ";"; its layout refused, when
# not given), by the analysis as well, and whatever was saved is a source's own bytes.
run() {
  local name=$1 img=$2 want=$3 files=$4 cause=${5:-$NAMED} rc f src have bad=0 causes=()
  rm -rf "$W/o"
  timeout 600 "$CLI" recover "$img" "$W/o" >"$W/out" 2>"$W/err"
  rc=$?
  while IFS= read -r -d '' f; do
    src=$(basename "$f")
    src=$W/by/${src,,}
    { [ -f "$src" ] && cmp -s "$f" "$src"; } || { echo "FAIL: $name: $(basename "$f") saved with bytes not its own"; bad=1; }
  done < <(find "$W/o" -type f -print0 2>/dev/null)
  have=$(find "$W/o" -type f 2>/dev/null | wc -l)
  if [ "$rc" != "$want" ]; then
    echo "FAIL: $name: status $rc, not $want"; bad=1
  elif [ "$want" = 0 ] && { [ "$have" -ne "$files" ] || ! grep -qF "$files saved, 0 incomplete, 0 skipped, 0 failed" "$W/err"; }; then
    echo "FAIL: $name: status 0 with $have of $files files saved"; bad=1
  elif IFS=';' read -ra causes <<<"$cause" && [ "$want" = 1 ] && ! grep -qF "${causes[@]/#/-e}" "$W/err"; then
    echo "FAIL: $name: the volume is not named with \"$cause\""; bad=1
  elif [ "$want" = 1 ] && { timeout 600 "$CLI" analyse "$img" >/dev/null 2>"$W/err"; [ $? != 1 ] || ! grep -qF "${causes[@]/#/-e}" "$W/err"; }; then
    echo "FAIL: $name: the analysis does not name the volume with status 1"; bad=1
  fi
  if [ "$bad" -eq 0 ]; then passed=$((passed + 1)); else head -6 "$W/out" "$W/err"; fail=1; fi
}

# card IMAGE BITS SECTOR SPC KIB TREE: a card of TREE's files.
card() {
  rm -f "$1" && truncate -s $(($5 * 1024)) "$1" && mkfs.fat -F "$2" -S "$3" -s "$4" --invariant "$1" >/dev/null 2>&1 &&
    mcopy -s -i "$1" "$W/$6"/* ::/
}

# ---- The table size one too large. With few files FAT12's and FAT16's root reads nothing
# two sectors late; those cards also have their tables' second sector beginning as a table
# does (an end mark F8 FF, then FF FF: a table whose entries there are end marks), so that the
# second copy seems to begin where the wrong size puts it. FAT32 (root cluster 2, several
# sectors to a cluster) in both boot sectors, and in the first only: the copy serves.
for row in "FAT12|12|512|4|4096|many few" "FAT16|16|512|1|16384|many few" "FAT16|16|512|4|16384|many few" \
  "FAT16|16|512|16|131072|many few" "FAT16|16|4096|1|65536|many few" "FAT16|16|4096|2|131072|many few" \
  "FAT32|32|512|4|307200|many" "FAT32|32|512|8|307200|many"; do
  IFS='|' read -r kind bits sector spc kib trees <<<"$row"
  for tree in $trees; do
    name="$kind of $sector-byte sectors, $spc to a cluster, $tree files in the root"
    card "$W/h.img" "$bits" "$sector" "$spc" "$kib" "$tree" || { echo "FAIL: making the card: $name"; fail=1; continue; }
    reserved=$(u16 "$W/h.img" 14) fatsize=$(u16 "$W/h.img" 22)
    [ "$bits" = 32 ] && fatsize=$(u32 "$W/h.img" 36)
    if [ "$tree" = few ]; then
      for k in 0 1; do printf '\370\377\377\377' | dd of="$W/h.img" bs=1 seek=$(((reserved + k * fatsize + 1) * sector)) conv=notrunc status=none; done
    fi
    files=$(find "$W/$tree" -type f | wc -l)
    run "$name, healthy" "$W/h.img" 0 "$files"
    cp --sparse=always "$W/h.img" "$W/d.img"
    if [ "$bits" = 32 ]; then
      put32 "$W/d.img" 36 $((fatsize + 1))
      run "$name, its table size one too large in the first boot sector" "$W/d.img" 0 "$files"
      put32 "$W/d.img" $((6 * sector + 36)) $((fatsize + 1))
    else
      put16 "$W/d.img" 22 $((fatsize + 1))
    fi
    run "$name, its table size one too large" "$W/d.img" 1 "$files"
  done
done
# Healthy cards filled to their last cluster by one file: the last sectors of the tables hold
# links that count up, which must not pass for a root begun early.
for row in "512|1|16384" "4096|1|65536"; do
  IFS='|' read -r sector spc kib <<<"$row"
  card "$W/h.img" 16 "$sector" "$spc" "$kib" few || { echo "FAIL: making the full card of $sector-byte sectors"; fail=1; continue; }
  free=$(mdir -i "$W/h.img" ::/ | sed -n 's/ bytes free.*//p' | tr -d ' ')
  [ "${free:-0}" -gt 1000000 ] && head -c "$free" /dev/zero | tr '\0' 'f' >"$W/few/FULL.BIN" && ln -sf "$W/few/FULL.BIN" "$W/by/full.bin" &&
    mcopy -i "$W/h.img" "$W/few/FULL.BIN" ::/ || { echo "FAIL: filling the card of $sector-byte sectors"; fail=1; }
  run "FAT16 of $sector-byte sectors filled to its last cluster, healthy" "$W/h.img" 0 7
  rm -f "$W/few/FULL.BIN"
done

# ---- FAT32: the root cluster past the last cluster, and at a zip file's, a photo's, a
# text's and a video's first cluster; in both boot sectors, and in the first only.
# first_cluster IMAGE FILE: the first cluster of the root's FILE.
first_cluster() { mshowfat -i "$1" "::/$2" | sed -n 's/.*<\([0-9]*\)[->].*/\1/p' | grep .; }
for row in "512|1|40960" "512|8|307200" "4096|1|307200"; do
  IFS='|' read -r sector spc kib <<<"$row"
  kind="FAT32 of $sector-byte sectors, $spc to a cluster"
  card "$W/h.img" 32 "$sector" "$spc" "$kib" few && mcopy -i "$W/h.img" "$W"/aimed/* ::/ ||
    { echo "FAIL: making the card: $kind"; fail=1; continue; }
  files=10
  run "$kind, healthy" "$W/h.img" 0 "$files"
  total=$(u32 "$W/h.img" 32) reserved=$(u16 "$W/h.img" 14) fatsize=$(u32 "$W/h.img" 36)
  last=$(((total - reserved - 2 * fatsize) / spc + 1))
  # NAME|CLUSTER|BOOT SECTORS|STATUS|CAUSE: the layout refused, or the root named (the
  # entries another file's bytes pass for may make the layout refused first).
  rows="one past the last cluster|$((last + 1))|0 6|1|$NAMED: its root cluster ($((last + 1))) lies past its last cluster
past the clusters of the whole size|$((total / spc + 1))|0 6|1|$NAMED: its root cluster ($((total / spc + 1))) lies past its last
far past the end|268435440|0 6|1|$NAMED: its root cluster (268435440) lies past the end of the volume
one past the last cluster, in the first boot sector only|$((last + 1))|0|0|"
  for f in A.ZIP PIC.JPG NOTE.TXT CLIP.MP4; do
    c=$(first_cluster "$W/h.img" "$f") || { echo "FAIL: $kind: $f not found"; fail=1; continue; }
    rows+=$'\n'"at $f's first cluster|$c|0 6|1|does not read as a folder;$NAMED"
    [ "$f" = A.ZIP ] && rows+=$'\n'"at A.ZIP's first cluster, in the first boot sector only|$c|0|0|"
  done
  while IFS='|' read -r what cluster boots want cause; do
    cp --sparse=always "$W/h.img" "$W/d.img"
    for boot in $boots; do put32 "$W/d.img" $((boot * sector + 44)) "$cluster"; done
    run "$kind, the root cluster $what" "$W/d.img" "$want" "$files" "$cause"
  done <<<"$rows"
done

[ "$fail" -eq 0 ] && echo "PASS: $passed runs as expected"
exit "$fail"
