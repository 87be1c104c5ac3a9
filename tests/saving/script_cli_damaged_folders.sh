#!/usr/bin/env bash
# A camera card whose folder DCIM/100CANON (in use: eight photos in use, four deleted) or
# DCIM/OLD (deleted with its three photos) has one byte of its "." or ".." entry damaged, on
# FAT12, FAT16 and FAT32: davensil_cli recover saves every file it saves from the undamaged
# card, byte for byte, counts as many saved and ends with status 0. The photos in use are
# those mtools wrote. When the first cluster of 100CANON holds zeros or random bytes instead,
# nothing of it can be listed: the run saves everything else, names 100CANON as failed with
# the reason, and ends with status 1. So does a 100CANON whose entry was given the first
# cluster of the root's NOTES.TXT: NOTES.TXT, whose data is all that lies there, is saved whole.
# A deleted OLD whose "." and ".." both lost their cluster numbers, or both their names (and
# its "." its cluster number too), gives its three photos as the undamaged card does (as
# Sleuth Kit's tsk_recover does).
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy mmd mdel mdeltree python3

# damage IMAGE FOLDER HOW: edits IMAGE in place at the first cluster of DCIM/FOLDER ("OLD" is
# found by its deleted entry): "xor:OFFSET:VALUE" flips bits of one byte, "zero:OFFSET:COUNT"
# zeroes COUNT bytes, "zero" and "random" fill the whole cluster; "take:NAME" gives the folder's entry the first cluster of the root's
# NAME instead. HOW may be several, joined by ",".
damage() {
  /usr/bin/python3 - "$@" <<'PY'
import os, struct, sys
image, folder, how = sys.argv[1], sys.argv[2], sys.argv[3]
with open(image, "r+b") as f:
    b = f.read(512)
    bps, spc, res, fats, roots = struct.unpack_from("<H", b, 11)[0], b[13], struct.unpack_from("<H", b, 14)[0], b[16], struct.unpack_from("<H", b, 17)[0]
    fatsize = struct.unpack_from("<H", b, 22)[0] or struct.unpack_from("<I", b, 36)[0]
    fat32 = roots == 0
    data = res + fats * fatsize + (roots * 32 + bps - 1) // bps
    at = lambda c: (data + (c - 2) * spc) * bps
    def cluster(e):
        return struct.unpack_from("<H", e, 26)[0] | ((struct.unpack_from("<H", e, 20)[0] << 16) if fat32 else 0)
    # The place of the entry named name among size bytes from where, and its first cluster.
    def find(where, size, name):
        f.seek(where)
        d = f.read(size)
        for o in range(0, len(d), 32):
            if d[o + 11] != 0x0F and d[o:o + 11] == name:
                return where + o, cluster(d[o:o + 32])
        sys.exit("not found: %r" % name)
    root = at(struct.unpack_from("<I", b, 44)[0]) if fat32 else (res + fats * fatsize) * bps
    rootsize = spc * bps if fat32 else roots * 32
    dcim = find(root, rootsize, b"DCIM       ")[1]
    name = b"\xe5LD        " if folder == "OLD" else folder.encode().ljust(11)
    entry, first = find(at(dcim), spc * bps, name)
    where = at(first)
    for one in how.split(","):
        if one == "zero":
            f.seek(where); f.write(bytes(spc * bps))
        elif one == "random":
            f.seek(where); f.write(os.urandom(spc * bps))
        elif one.startswith("take:"):
            base, _, ext = one[5:].partition(".")
            other = find(root, rootsize, (base.ljust(8) + ext.ljust(3)).encode())[1]
            f.seek(entry + 26); f.write(struct.pack("<H", other & 0xFFFF))
            if fat32:
                f.seek(entry + 20); f.write(struct.pack("<H", other >> 16))
        elif one.startswith("zero:"):
            _, off, count = one.split(":")
            f.seek(where + int(off)); f.write(bytes(int(count)))
        else:
            _, off, val = one.split(":")
            f.seek(where + int(off)); v = f.read(1)[0] ^ int(val)
            f.seek(where + int(off)); f.write(bytes([v]))
PY
}

# recover NAME: davensil_cli recover $W/NAME/card.img into $W/NAME/out (the root folder named
# card.img for every case); sets rc, log and err.
recover() {
  "$CLI" recover "$W/$1/card.img" "$W/$1/out" >"$W/$1/log" 2>"$W/$1/err"
  rc=$?
}

# The table: case name, folder, damage; "lost" cases lose the folder's entries.
cases=(
  "dotdot-extension-byte 100CANON xor:42:32 whole"
  "dot-name-byte 100CANON xor:1:32 whole"
  "dotdot-name-byte 100CANON xor:33:46 whole"
  "dot-attribute 100CANON xor:11:16 whole"
  "dotdot-cluster 100CANON xor:58:1 whole"
  "deleted-dotdot-extension-byte OLD xor:42:32 whole"
  "deleted-dot-name-byte OLD xor:1:32 whole"
  "deleted-dot-and-dotdot-clusters-lost OLD zero:26:2,zero:58:2 whole"
  "deleted-dot-attribute-and-clusters-lost OLD zero:26:2,xor:11:16,zero:58:2 whole"
  "deleted-dot-and-dotdot-names OLD xor:0:1,xor:33:1 whole"
  "deleted-dot-and-dotdot-names-and-dot-cluster-lost OLD xor:0:1,xor:33:1,zero:26:2 whole"
  "zeros 100CANON zero lost"
  "random-bytes 100CANON random lost"
  "given-a-file-cluster 100CANON take:NOTES.TXT lost"
)
for kind in "12 4M" "16 16M" "32 40M"; do
  read -r bits size <<<"$kind"
  v="$W/fat$bits"
  mkdir -p "$v/src"
  truncate -s "$size" "$v/card.img"
  opts=""; [ "$bits" = 32 ] && opts="-s 1"
  # shellcheck disable=SC2086
  mkfs.fat -F "$bits" $opts -n CARD "$v/card.img" >/dev/null || { bad "mkfs.fat -F $bits"; continue; }
  mmd -i "$v/card.img" ::/DCIM ::/DCIM/100CANON ::/DCIM/OLD || { bad "mmd"; continue; }
  for i in $(seq 1 12); do
    head -c $((2000 + 311 * i)) /dev/urandom >"$v/src/IMG_$i.JPG"
    mcopy -i "$v/card.img" "$v/src/IMG_$i.JPG" "::/DCIM/100CANON/IMG_$i.JPG" || bad "mcopy $i"
    [ "$i" -le 3 ] && mcopy -i "$v/card.img" "$v/src/IMG_$i.JPG" "::/DCIM/OLD/OLD_$i.JPG"
  done
  head -c 1234 /dev/urandom >"$v/src/NOTES.TXT"
  mcopy -i "$v/card.img" "$v/src/NOTES.TXT" ::/NOTES.TXT || bad "mcopy NOTES.TXT"
  # Deleted last: nothing written after takes their clusters or their entries.
  for i in 3 6 9 12; do mdel -i "$v/card.img" "::/DCIM/100CANON/IMG_$i.JPG" && rm "$v/src/IMG_$i.JPG"; done
  mdeltree -i "$v/card.img" ::/DCIM/OLD || bad "mdeltree"

  # The undamaged card: every file saved, the ones in use as mtools wrote them.
  mkdir -p "$W/fat$bits-clean"
  cp --sparse=always "$v/card.img" "$W/fat$bits-clean/card.img"
  recover "fat$bits-clean"
  clean="$W/fat$bits-clean/out"
  [ "$rc" -eq 0 ] || { bad "FAT$bits clean card ended with $rc"; cat "$W/fat$bits-clean/err"; continue; }
  for f in "$v"/src/*; do
    got=$(find "$clean" -type f -iname "$(basename "$f")" | head -n 1)
    [ -n "$got" ] && cmp -s "$got" "$f" || bad "FAT$bits clean card: $(basename "$f") is not as mtools wrote it"
  done
  saved=$(sed -n 's/^Saved: //p' "$W/fat$bits-clean/log")
  inCanon=$(find "$clean" -path '*/100CANON/*' -type f | wc -l)
  [ "$saved" -eq $((8 + 4 + 3 + 1)) ] && [ "$inCanon" -eq 12 ] ||
    bad "FAT$bits clean card: $saved saved ($inCanon in 100CANON), not 16 (12)"

  for c in "${cases[@]}"; do
    read -r name folder how expect <<<"$c"
    id="fat$bits-$name"
    mkdir -p "$W/$id"
    cp --sparse=always "$v/card.img" "$W/$id/card.img"
    damage "$W/$id/card.img" "$folder" "$how" || { bad "$id: the card cannot be damaged"; continue; }
    recover "$id"
    out="$W/$id/out"
    if [ "$expect" = whole ]; then
      [ "$rc" -eq 0 ] || { bad "$id ended with $rc, not 0"; tail -n 6 "$W/$id/log"; cat "$W/$id/err"; }
      diff -r "$clean" "$out" >/dev/null || bad "$id does not save what the undamaged card saves: $(diff -rq "$clean" "$out" | head -n 3)"
      grep -qx "Saved: $saved" "$W/$id/log" || { bad "$id does not count $saved saved"; tail -n 6 "$W/$id/log"; }
      continue
    fi
    # The folder's entries are lost: everything else is saved, the folder is named failed.
    [ "$rc" -eq 1 ] || bad "$id ended with $rc, not 1"
    [ -z "$(find "$out" -path '*/100CANON/*' -type f)" ] || bad "$id saved files below 100CANON"
    while IFS= read -r f; do
      rel=${f#"$clean"/}
      case $rel in */100CANON/*) continue ;; esac
      cmp -s "$f" "$out/$rel" || bad "$id: $rel is not saved as from the undamaged card"
    done < <(find "$clean" -type f)
    grep -qx "Saved: $((saved - inCanon))" "$W/$id/log" || { bad "$id does not count $((saved - inCanon)) saved"; tail -n 6 "$W/$id/log"; }
    grep -Eq '^Failed: .*/DCIM/100CANON$' "$W/$id/log" || { bad "$id does not name 100CANON failed"; tail -n 6 "$W/$id/log"; }
    grep -q '100CANON" could not be read: FAT .* holds no entries' "$W/$id/log" ||
      { bad "$id does not say why 100CANON failed"; cat "$W/$id/log"; }
  done
done

cli_end
