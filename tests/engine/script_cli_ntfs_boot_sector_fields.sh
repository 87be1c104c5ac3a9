#!/usr/bin/env bash
# davensil_cli on NTFS volumes whose boot sector is damaged in one field of the layout (sector
# size, cluster size, MFT cluster, MFT record size, total), the copy of it at the volume's
# end left intact and damaged the same way: volume images of 512-byte and of 4 KiB sectors
# and a partition of a disk. Each run gives every file whole, or names the volume (or each
# file it could not save whole), and nothing it saves holds bytes that are not the file's
# own; where the copy is intact, it serves.
set -uo pipefail
. "$(dirname "$0")/bad_sectors_common.sh"
bad_sectors_setup "${1:-}" davensil_cli mkntfs ntfscp gcc pkg-config sfdisk truncate dd cmp timeout od
pkg-config --exists libntfs-3g || { echo "SKIP: the ntfs-3g development files are missing"; exit 77; }
gcc -O1 -w -o "$W/ntfsedit" "$SRC/tests/fixtures/ntfsedit.c" $(pkg-config --cflags --libs libntfs-3g) ||
  { echo "FAIL: cannot build ntfsedit"; exit 1; }

# put IMAGE BYTE SIZE VALUE: VALUE as a little-endian number of SIZE bytes at BYTE of IMAGE
# (a negative VALUE as its two's complement).
put() {
  local i bytes=""
  for ((i = 0; i < $3; i++)); do bytes+=$(printf '\\%03o' $((($4 >> (8 * i)) & 255))); done
  printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
u8() { od -An -tu1 -j"$2" -N1 "$1" | tr -d ' '; }
u64() { od -An -tu8 -j"$2" -N8 "$1" | tr -d ' '; }

# Three files in the root, three in DOCS, and one of 4 MB.
mkdir -p "$W/tree/DOCS"
for i in 1 2 3; do
  head -c $((9000 + 7919 * i)) /dev/urandom >"$W/tree/ROOT$i.BIN"
  head -c $((5000 + 6007 * i)) /dev/urandom >"$W/tree/DOCS/DOC$i.BIN"
done
head -c 4000000 /dev/urandom >"$W/tree/BIG.BIN"
# Each file of the tree by its name (the names differ).
declare -A source
while IFS= read -r -d '' f; do source[$(basename "$f")]=$f; done < <(find "$W/tree" -type f -print0)
# volume OUT SECTOR [FIRST]: a 16 MiB NTFS volume of SECTOR-byte sectors holding the tree,
# made for a partition that begins at sector FIRST. mkntfs gives the volume every sector
# but the last, where it writes the copy of the boot sector.
volume() {
  rm -f "$1" && truncate -s 16M "$1" && mkntfs -F -Q -q -c 4096 -s "$2" -p "${3:-0}" "$1" >/dev/null 2>&1 &&
    "$W/ntfsedit" "$1" mkdir /DOCS || return 1
  local f
  for f in "$W"/tree/*.BIN "$W"/tree/DOCS/*.BIN; do
    ntfscp -f "$1" "$f" "${f#"$W/tree"}" >/dev/null || return 1
  done
}
# recover IMAGE: davensil_cli recover into $W/o; rc its status.
recover() {
  rm -rf "$W/o"
  timeout 600 "$CLI" recover "$1" "$W/o" >"$W/out" 2>"$W/err"
  rc=$?
}
# judge NAME IMAGE BOOT: what the run saved against the sources and the healthy volume's run
# ($W/ref): a file of the tree is its source whole, or (named incomplete) a first part of
# it; a system file is what the healthy run saved ($Boot: the image's own bytes from byte
# BOOT, where the volume begins).
# Status 0 saved every file; status 1 named the volume, or each file it did not save whole.
judge() {
  local name=$1 image=$2 boot=$3 f rel src ref have want was=$fail
  fail=0
  while IFS= read -r -d '' f; do
    rel=${f#"$W/o/"}
    rel=${rel#*/}  # below the drive's folder
    src=${source[$(basename "$f")]:-}
    if [ -n "$src" ]; then
      if ! cmp -s "$f" "$src" && ! { cmp -s -n "$(stat -c %s "$f")" "$f" "$src" && grep -qF "incomplete $f" "$W/out"; }; then
        echo "FAIL: $name: $(basename "$f") saved with bytes not its own"; fail=1
      fi
    elif [ "$(basename "$f")" = '$Boot' ]; then
      cmp -s -i "0:$boot" -n "$(stat -c %s "$f")" "$f" "$image" || { echo "FAIL: $name: \$Boot saved with bytes not its own"; fail=1; }
    elif ref=("$W"/ref/*/"$rel") && ! cmp -s "$f" "${ref[0]}"; then
      echo "FAIL: $name: $rel saved with bytes that are not what the healthy volume gives"; fail=1
    fi
  done < <(find "$W/o" -type f -print0 2>/dev/null)
  have=$(find "$W/o" -type f 2>/dev/null | wc -l)
  want=$refFiles
  case $rc in
    0) if [ "$have" -ne "$want" ] || ! grep -qF "$want saved, 0 incomplete, 0 skipped, 0 failed" "$W/err"; then
         echo "FAIL: $name: status 0 with $have of $want files saved:"; head -5 "$W/out" "$W/err"; fail=1
       fi ;;
    1) if ! grep -qF -e "gives a layout the volume does not show" -e "no FAT or NTFS file system found" "$W/err"; then
         # No volume named: each file of the tree not saved whole is named.
         for src in "${source[@]}"; do
           f=$(find "$W/o" -name "$(basename "$src")" -type f | head -1)
           if [ -z "$f" ] || ! cmp -s "$f" "$src"; then
             grep -qF -e "incomplete ${f:-/$(basename "$src")}" -e "failed" "$W/out" ||
               { echo "FAIL: $name: status 1, neither the volume nor $(basename "$src") named:"; head -5 "$W/err"; fail=1; }
           fi
         done
       fi ;;
    *) echo "FAIL: $name: status $rc"; head -5 "$W/err"; fail=1 ;;
  esac
  [ "$fail" -eq 0 ] && passed=$((passed + 1))
  [ "$was" -eq 1 ] && fail=1
}

# KIND|SECTOR|FIRST: a volume image of 512-byte and of 4 KiB sectors, and the volume as the
# partition of a disk that begins at sector 2048.
for row in "a volume image of 512-byte sectors|512|0" "a volume image of 4 KiB sectors|4096|0" \
  "a disk's partition of 512-byte sectors|512|2048"; do
  IFS='|' read -r kind sector first <<<"$row"
  volume "$W/vol.img" "$sector" "$first" || { echo "FAIL: making $kind"; fail=1; continue; }
  if [ "$first" -gt 0 ]; then
    rm -f "$W/lay.img" && truncate -s 20M "$W/lay.img" &&
      printf 'label: dos\nstart=%d, size=32768, type=7\n' "$first" | sfdisk -q "$W/lay.img" &&
      dd if="$W/vol.img" of="$W/lay.img" bs=512 seek="$first" conv=notrunc status=none ||
      { echo "FAIL: making $kind"; fail=1; continue; }
  else
    mv "$W/vol.img" "$W/lay.img"
  fi
  boot=$((first * 512))
  copy=$((boot + 16 * 1024 * 1024 - sector))
  [ "$(od -An -c -j$((copy + 3)) -N4 "$W/lay.img" | tr -d ' ')" = NTFS ] || { echo "FAIL: $kind: no copy of the boot sector at its end"; fail=1; }
  spc=$(u8 "$W/lay.img" $((boot + 13)))
  total=$(u64 "$W/lay.img" $((boot + 40)))
  mft=$(u64 "$W/lay.img" $((boot + 48)))
  mirror=$(u64 "$W/lay.img" $((boot + 56)))
  # The healthy volume: every file whole, status 0.
  cp --sparse=always "$W/lay.img" "$W/d.img"
  recover "$W/d.img"
  rm -rf "$W/ref" && cp -a "$W/o" "$W/ref"
  refFiles=$(find "$W/ref" -type f | wc -l)
  [ "$rc" -eq 0 ] || { echo "FAIL: $kind, healthy: status $rc"; head -5 "$W/err"; fail=1; }
  while IFS= read -r -d '' src; do
    f=$(find "$W/ref" -path "*${src#"$W/tree"}" -type f | head -1)
    [ -n "$f" ] && cmp -s "$f" "$src" || { echo "FAIL: $kind, healthy: ${src#"$W/tree/"} not saved whole"; fail=1; }
  done < <(find "$W/tree" -type f -print0)
  # FIELD|BYTE|SIZE|VALUE
  damages="sector size doubled|11|2|$((sector * 2))
sector size halved|11|2|$((sector / 2))
sector size 0|11|2|0
cluster size doubled|13|1|$((spc * 2))
cluster size 128|13|1|128
cluster size 0|13|1|0
MFT cluster one on|48|8|$((mft + 1))
MFT cluster 0|48|8|0
MFT cluster at the mirror's|48|8|$mirror
MFT cluster past the end|48|8|1099511627776
MFT record size 512 bytes|64|1|245
MFT record size 2 KiB|64|1|247
MFT record size 0|64|1|0
MFT record size 2 clusters|64|1|2
MFT record size 127 clusters|64|1|127
total doubled|40|8|$((total * 2))
total halved|40|8|$((total / 2))
total one cluster short|40|8|$((total - spc))
total 0|40|8|0
total 0xFFFFFFFFFFFFFFFF|40|8|-1"
  [ "$spc" -gt 1 ] && damages+=$'\n'"cluster size halved|13|1|$((spc / 2))"
  [ "$sector" = 512 ] && damages+=$'\n'"MFT record size 4 KiB|64|1|244"$'\n'"MFT record size 1 cluster|64|1|1"
  [ "$sector" = 4096 ] && damages+=$'\n'"MFT record size 1 KiB|64|1|246"
  # On the disk, one damage of each field: the copy is the one in the partition's last sector.
  [ "$first" -gt 0 ] && damages=$(grep -e "^sector size doubled" -e "^cluster size doubled" -e "^MFT cluster one on" \
    -e "^MFT record size 2 KiB" -e "^total halved" -e "^total 0|" <<<"$damages")
  while IFS='|' read -r field at size value; do
    for state in intact damaged; do
      name="$kind, $field, the copy $state"
      cp --sparse=always "$W/lay.img" "$W/d.img"
      put "$W/d.img" $((boot + at)) "$size" "$value"
      [ "$state" = damaged ] && put "$W/d.img" $((copy + at)) "$size" "$value"
      recover "$W/d.img"
      judge "$name" "$W/d.img" "$boot"
      # A total a cluster short is within $Bitmap's rounding: the volume shows no flaw, and
      # what lies past it is named.
      if [ "$state" = intact ] && [ "$rc" -ne 0 ] && [ "$field" != "total one cluster short" ]; then
        echo "FAIL: $name: the intact copy did not serve"; fail=1
      fi
    done
  done <<<"$damages"
done

[ "$fail" -eq 0 ] && echo "PASS: $passed runs as expected"
exit "$fail"
