#!/usr/bin/env bash
# A camera card with damaged folder heads and entries, on FAT12, FAT16 and FAT32, saved with
# davensil_cli recover beside the undamaged card (whose saving matches the files mtools
# wrote, and Sleuth Kit's listing):
#   - the deleted DCIM/OLD (eight photos and a deleted SUB of three) whose "." attribute byte
#     and ".." cluster are both damaged, or whose "." attribute byte and name byte are: every
#     file is saved as from the undamaged card, status 0;
#   - DCIM/100CANON in use whose "." and ".." entries are damaged in several bytes (names and
#     attributes), or hold bytes that read as no entry: no file is made of them, every file
#     is saved as from the undamaged card, status 0;
#   - DCIM/ONE, a folder in use that keeps no "." and ".." entries (its entries begin at its
#     first slot; one-character names), holding one, two or four files: each is saved;
#   - a deleted photo, or one in use whose first cluster is free, whose size is larger than
#     the volume: named failed with the cause, nothing of it written, status 1;
#   - DATA/IMG_0002.JPG in use whose first cluster is set to IMG_0001.JPG's (fsck.fat: "share
#     clusters"), and the other way round: the photo whose size fits the chain is saved whole,
#     the other is named failed with "shares its first cluster with", never saved with the
#     other's bytes, status 1;
#   - the deleted photo whose first cluster is set to that of IMG_0004.JPG in use: named
#     failed as written over, never saved with IMG_0004.JPG's bytes, status 1.
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy mmd mdel mdeltree fls python3

# edit IMAGE HOW...: edits IMAGE in place. HOW is "FOLDER:OFFSET:XOR" (bits of a byte of the
# first cluster of DCIM/FOLDER flipped; "OLD" found by its deleted entry), "FOLDER:fill:SEED"
# (its first 64 bytes random bytes that read as no entry), "FOLDER:nodots" (its entries moved
# up over its "." and ".."), "size:FOLDER/NAME:VALUE" (an entry's size; "%" first in NAME
# for a deleted one), "free:FOLDER/NAME" (the table entry of its first cluster freed) or
# "same:FOLDER/NAME:OTHER" (its first cluster set to OTHER's, in the same folder).
edit() {
  /usr/bin/python3 - "$@" <<'PY'
import random, struct, sys
image, hows = sys.argv[1], sys.argv[2:]
f = open(image, "r+b")
b = f.read(512)
bps, spc, res, fats, roots = struct.unpack_from("<H", b, 11)[0], b[13], struct.unpack_from("<H", b, 14)[0], b[16], struct.unpack_from("<H", b, 17)[0]
fatsize = struct.unpack_from("<H", b, 22)[0] or struct.unpack_from("<I", b, 36)[0]
total = struct.unpack_from("<H", b, 19)[0] or struct.unpack_from("<I", b, 32)[0]
fat32 = roots == 0
data = res + fats * fatsize + (roots * 32 + bps - 1) // bps
width = 32 if fat32 else (12 if (total - data) // spc < 4085 else 16)
at = lambda c: (data + (c - 2) * spc) * bps
def cluster(e):
    return struct.unpack_from("<H", e, 26)[0] | ((struct.unpack_from("<H", e, 20)[0] << 16) if fat32 else 0)
def slot(where, size, name):
    f.seek(where)
    d = f.read(size)
    for o in range(0, len(d), 32):
        if d[o + 11] != 0x0F and d[o:o + 11] == name:
            return where + o, cluster(d[o:o + 32])
    sys.exit("not found: %r" % name)
def short(n):
    base, _, ext = n.partition(".")
    s = (base.ljust(8) + ext.ljust(3)).encode()
    return b"\xe5" + s[1:] if s[:1] == b"%" else s
def set_fat(c, v):
    for k in range(fats):
        base = (res + k * fatsize) * bps
        if width == 12:
            o = base + c * 3 // 2
            f.seek(o); w = struct.unpack("<H", f.read(2))[0]
            w = (w & 0x000F) | (v << 4) if c % 2 else (w & 0xF000) | v
            f.seek(o); f.write(struct.pack("<H", w & 0xFFFF))
        elif width == 16:
            f.seek(base + c * 2); f.write(struct.pack("<H", v))
        else:
            f.seek(base + c * 4); f.write(struct.pack("<I", v))
root = at(struct.unpack_from("<I", b, 44)[0]) if fat32 else (res + fats * fatsize) * bps
rootbytes = spc * bps if fat32 else roots * 32
def folder(name):
    dcim = slot(root, rootbytes, b"DCIM       ")[1]
    if name == "DATA":
        return slot(root, rootbytes, b"DATA       ")[1]
    return slot(at(dcim), spc * bps, b"\xe5LD        " if name == "OLD" else short(name))[1]
for how in hows:
    p = how.split(":")
    if p[0] in ("size", "free", "same"):
        dirname, name = p[1].split("/")
        where, c = slot(at(folder(dirname)), spc * bps, short(name))
        if p[0] == "size":
            f.seek(where + 28); f.write(struct.pack("<I", int(p[2], 0)))
        elif p[0] == "free":
            set_fat(c, 0)
        else:
            other = slot(at(folder(dirname)), spc * bps, short(p[2]))[1]
            f.seek(where + 26); f.write(struct.pack("<H", other & 0xFFFF))
            if fat32:
                f.seek(where + 20); f.write(struct.pack("<H", other >> 16))
        continue
    where = at(folder(p[0]))
    if p[1] == "nodots":
        f.seek(where); d = f.read(spc * bps)
        f.seek(where); f.write(d[64:] + bytes(64))
    elif p[1] == "fill":
        rng = random.Random(int(p[2]))
        # Bytes below 0x20 in every name: what is there reads as no entry.
        f.seek(where); f.write(bytes(rng.randrange(0, 0x20) if i % 32 == 3 else rng.randrange(256) for i in range(64)))
    else:
        f.seek(where + int(p[1])); v = f.read(1)[0] ^ int(p[2])
        f.seek(where + int(p[1])); f.write(bytes([v]))
PY
}

# recover NAME: davensil_cli recover $W/NAME/card.img into $W/NAME/out; sets rc.
recover() {
  "$CLI" recover "$W/$1/card.img" "$W/$1/out" >"$W/$1/log" 2>"$W/$1/err"
  rc=$?
}

# The table: case name, expectation, edits. "whole": saved as the undamaged card; "fail:NAME:
# TEXT": everything else saved so, NAME (a path below the output) counted failed, not written,
# and its note holds TEXT ("~" a blank, "*" a number).
cases=(
  "deleted-dot-attribute-and-dotdot-cluster whole OLD:11:16 OLD:58:1"
  "deleted-dot-attribute-and-dotdot-attribute whole OLD:11:16 OLD:43:16"
  "deleted-dot-cluster-and-dotdot-attribute whole OLD:26:1 OLD:43:16"
  "dots-damaged-in-several-bytes whole 100CANON:0:4 100CANON:3:97 100CANON:11:48 100CANON:39:122 100CANON:43:18"
  "dots-under-the-root-damaged-in-several-bytes whole DATA:0:4 DATA:3:97 DATA:11:48 DATA:39:122 DATA:43:18"
  "dots-no-entries whole 100CANON:fill:7"
  "dots-no-entries-again whole 100CANON:fill:8"
  "no-dots-one-entry whole ONE1:nodots"
  "no-dots-two-entries whole ONE2:nodots"
  "no-dots-four-entries whole ONE4:nodots"
  "deleted-size-beyond-the-volume fail:card.img/DCIM/100CANON/?MG_0003.jpg:larger~than~the~volume size:100CANON/%MG_0003.JPG:0xF0000000"
  "live-size-beyond-the-volume-free-cluster fail:card.img/DCIM/100CANON/IMG_0004.jpg:larger~than~the~volume size:100CANON/IMG_0004.JPG:0x7FFFFF00 free:100CANON/IMG_0004.JPG"
  "second-shares-the-first fail:card.img/DATA/IMG_0002.jpg:shares~its~first~cluster~(*)~with~IMG_0001.jpg same:DATA/IMG_0002.JPG:IMG_0001.JPG"
  "first-shares-the-second fail:card.img/DATA/IMG_0001.jpg:shares~its~first~cluster~(*)~with~IMG_0002.jpg same:DATA/IMG_0001.JPG:IMG_0002.JPG"
  "deleted-in-a-live-first-cluster fail:card.img/DCIM/100CANON/?MG_0003.jpg:(*)~is~in~use~by~IMG_0004.jpg:~the~deleted~file's~data~was~written~over same:100CANON/%MG_0003.JPG:IMG_0004.JPG"
)
for kind in "12 4M" "16 32M" "32 40M"; do
  read -r bits size <<<"$kind"
  v="$W/fat$bits"
  mkdir -p "$v/src"
  truncate -s "$size" "$v/card.img"
  opts=""; [ "$bits" = 32 ] && opts="-s 1"
  # shellcheck disable=SC2086
  mkfs.fat -F "$bits" $opts -n CARD "$v/card.img" >/dev/null || { bad "mkfs.fat -F $bits"; continue; }
  i="$v/card.img"
  mmd -i "$i" ::/DCIM ::/DCIM/100CANON ::/DCIM/OLD ::/DCIM/OLD/SUB ::/DCIM/ONE1 ::/DCIM/ONE2 ::/DCIM/ONE4 ::/DATA || { bad "mmd"; continue; }
  for n in $(seq 1 8); do
    head -c $((1500 + 977 * n)) /dev/urandom >"$v/src/IMG_000$n.JPG"
    mcopy -i "$i" "$v/src/IMG_000$n.JPG" "::/DCIM/100CANON/IMG_000$n.JPG" || bad "mcopy $n"
    mcopy -i "$i" "$v/src/IMG_000$n.JPG" "::/DCIM/OLD/OLD_000$n.JPG" || bad "mcopy OLD $n"
    [ "$n" -le 3 ] && mcopy -i "$i" "$v/src/IMG_000$n.JPG" "::/DCIM/OLD/SUB/SUB_000$n.JPG"
  done
  # The photos of DATA differ in their number of clusters (2 KiB clusters at most here).
  head -c 3000 /dev/urandom >"$v/src/D1"; head -c 9000 /dev/urandom >"$v/src/D2"
  mcopy -i "$i" "$v/src/D1" ::/DATA/IMG_0001.JPG && mcopy -i "$i" "$v/src/D2" ::/DATA/IMG_0002.JPG || bad "mcopy DATA"
  for n in A B C D; do echo "file $n $bits" >"$v/src/$n"; done
  mcopy -i "$i" "$v/src/A" ::/DCIM/ONE1/A && mcopy -i "$i" "$v/src/A" ::/DCIM/ONE2/A && mcopy -i "$i" "$v/src/B" ::/DCIM/ONE2/B &&
    mcopy -i "$i" "$v/src/A" ::/DCIM/ONE4/A && mcopy -i "$i" "$v/src/B" ::/DCIM/ONE4/BB.TXT &&
    mcopy -i "$i" "$v/src/C" ::/DCIM/ONE4/C && mcopy -i "$i" "$v/src/D" ::/DCIM/ONE4/D.JPG || bad "mcopy ONE"
  # Deleted last: nothing written after takes their clusters or their entries.
  mdel -i "$i" ::/DCIM/100CANON/IMG_0003.JPG || bad "mdel"
  mdeltree -i "$i" ::/DCIM/OLD || bad "mdeltree"
  files=$(fls -r -p "$i" | grep -vc -e '^d/d' -e '^v/v' -e 'Volume Label' -e '\$')

  # The undamaged card: every file saved, the ones in use as mtools wrote them.
  mkdir -p "$W/fat$bits-clean"
  cp --sparse=always "$i" "$W/fat$bits-clean/card.img"
  recover "fat$bits-clean"
  clean="$W/fat$bits-clean/out"
  [ "$rc" -eq 0 ] || { bad "FAT$bits clean card ended with $rc"; cat "$W/fat$bits-clean/err"; continue; }
  for n in $(seq 1 8); do
    for p in "DCIM/100CANON/IMG_000$n.jpg" "DCIM/?LD/?LD_000$n.jpg"; do
      [ "$n" = 3 ] && [ "${p#DCIM/100}" != "$p" ] && p="DCIM/100CANON/?MG_0003.jpg"
      cmp -s "$clean/card.img/$p" "$v/src/IMG_000$n.JPG" || bad "FAT$bits clean card: $p is not as mtools wrote it"
    done
  done
  for n in 1 2 3; do
    cmp -s "$clean/card.img/DCIM/?LD/?UB/?UB_000$n.jpg" "$v/src/IMG_000$n.JPG" || bad "FAT$bits clean card: ?UB_000$n.jpg"
  done
  cmp -s "$clean/card.img/DATA/IMG_0001.jpg" "$v/src/D1" || bad "FAT$bits clean card: DATA/IMG_0001.jpg"
  cmp -s "$clean/card.img/DATA/IMG_0002.jpg" "$v/src/D2" || bad "FAT$bits clean card: DATA/IMG_0002.jpg"
  cmp -s "$clean/card.img/DCIM/ONE4/D.jpg" "$v/src/D" || bad "FAT$bits clean card: DCIM/ONE4/D.jpg"
  cmp -s "$clean/card.img/DCIM/ONE2/B" "$v/src/B" || bad "FAT$bits clean card: DCIM/ONE2/B"
  saved=$(sed -n 's/^Saved: //p' "$W/fat$bits-clean/log")
  [ "$saved" = "$files" ] || bad "FAT$bits clean card: $saved saved, fls lists $files files"

  for c in "${cases[@]}"; do
    read -r name expect hows <<<"$c"
    id="fat$bits-$name"
    mkdir -p "$W/$id"
    cp --sparse=always "$i" "$W/$id/card.img"
    # shellcheck disable=SC2086
    edit "$W/$id/card.img" $hows || { bad "$id: the card cannot be damaged"; continue; }
    recover "$id"
    out="$W/$id/out"
    if [ "$expect" = whole ]; then
      [ "$rc" -eq 0 ] || { bad "$id ended with $rc, not 0"; tail -n 6 "$W/$id/log"; cat "$W/$id/err"; }
      diff -r "$clean" "$out" >/dev/null || bad "$id does not save what the undamaged card saves: $(diff -rq "$clean" "$out" | head -n 3)"
      grep -qx "Saved: $saved" "$W/$id/log" || { bad "$id does not count $saved saved"; tail -n 6 "$W/$id/log"; }
      continue
    fi
    IFS=: read -r _ lost text <<<"$expect"
    text=${text//\~/ }
    [ "$rc" -eq 1 ] || bad "$id ended with $rc, not 1"
    [ ! -e "$out/$lost" ] || bad "$id wrote $lost ($(stat -c %s "$out/$lost") bytes)"
    while IFS= read -r f; do
      rel=${f#"$clean"/}
      [ "$rel" = "$lost" ] && continue
      cmp -s "$f" "$out/$rel" || bad "$id: $rel is not saved as from the undamaged card"
    done < <(find "$clean" -type f)
    grep -qx "Saved: $((saved - 1))" "$W/$id/log" || { bad "$id does not count $((saved - 1)) saved"; tail -n 6 "$W/$id/log"; }
    grep -qx "Failed: .*/$lost" "$W/$id/log" || { bad "$id does not name $lost failed"; cat "$W/$id/log"; }
    grep -q "$lost\" could not be read: .*${text//\*/[0-9]*}" "$W/$id/log" || { bad "$id does not say why $lost failed"; cat "$W/$id/log"; }
    # Nothing the volume could not hold was written anywhere.
    big=$(find "$out" -type f -size +2M | head -n 1)
    [ -z "$big" ] || bad "$id wrote $big"
  done
done

cli_end
