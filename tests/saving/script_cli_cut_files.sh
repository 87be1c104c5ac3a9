#!/usr/bin/env bash
# A file cut by one sector that cannot be read keeps exactly the bytes before that sector,
# whatever file system it was found on and wherever it is saved. One table of cases, each a
# single bad sector that fails every read touching it whole (as FUSE files, network files and
# many USB readers fail), injected at the platform's reads under the real sector reader:
#   - an NTFS file whose bad sector lies in its first 128 KiB (sector 150: 76,800 bytes kept);
#   - an NTFS file whose bad sector lies in its middle, inside a 128 KiB piece (411,136 kept);
#   - a FAT16 file whose bad sector lies inside a cluster of 4 KiB (103,936 kept);
#   - a JPEG carved by the deep analysis, its bad sector inside it;
#   - a FAT16 file whose first sector cannot be read: nothing is stored anywhere, the file
#     counts as failed and the failed read is named, never the destination.
# A bad sector after a file's end, inside its last cluster (right after its last byte, at the
# cluster's end; on FAT16 and on NTFS), holds nothing of the file: it is saved whole and
# counted saved at every destination alike, and the run ends with status 0.
# A FAT16 file in use whose cluster chain breaks at its tenth cluster (an end mark, or a free
# entry) while the rest of its chain is still in use is cut there the same way, the cluster
# named; when the rest of its chain was freed, it is saved whole from the free clusters after
# the break. So is one whose tenth cluster links into the clusters of another file in use,
# photo.jpg (its first cluster, or its sixth): a cross-link; photo.jpg is saved whole.
# Each is saved with davensil_cli to a folder, to an FTP server on 127.0.0.1 and into an ISO
# image. The bytes kept are those Sleuth Kit's icat gives on the clean image, up to the bad
# sector: the whole file in a folder and on the server ends there; in the ISO image, whose
# layout fixed the file's size before its data was read, the rest is zeros. Every run names the
# file incomplete, names the bad sector as the failed read, and ends with status 1.
set -uo pipefail
# The test build of the tool: it takes DAVENSIL_READ_FAULTS.
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli_faults mkntfs ntfscp mkfs.fat mcopy icat fls osirrox convert python3-pyftpdlib

# ---- The images, and each file's bytes as Sleuth Kit reads them from the clean image.
mkdir -p "$W/src"
truncate -s 64M "$W/ntfs.img"
mkntfs -F -Q -q -c 4096 -s 512 "$W/ntfs.img" >/dev/null 2>&1 || { echo "FAIL: mkntfs"; exit 1; }
head -c 400000 /dev/urandom >"$W/src/early.bin"
head -c 700000 /dev/urandom >"$W/src/middle.bin"
# tail.bin lies right after the carved picture on the FAT volume, and the deep analysis ends a
# JPEG at the last end mark before the next file's start: random bytes holding FF D9 would
# lengthen the carved picture. No byte of tail.bin is FF.
head -c 20000 /dev/urandom | tr -d '\377' | head -c 5022 >"$W/src/tail.bin"
for f in early.bin middle.bin tail.bin; do
  ntfscp -q "$W/ntfs.img" "$W/src/$f" "$f" >/dev/null 2>&1 || { echo "FAIL: ntfscp $f"; exit 1; }
done
mkfs.fat -F 16 -s 8 -n CUT -C "$W/fat.img" 65536 >/dev/null || { echo "FAIL: mkfs.fat"; exit 1; }
head -c 300000 /dev/urandom >"$W/src/fat.bin"
convert -size 400x400 xc: +noise Random -quality 97 "$W/src/photo.jpg" 2>/dev/null || { echo "FAIL: convert"; exit 1; }
mcopy -i "$W/fat.img" "$W/src/fat.bin" ::/fat.bin && mcopy -i "$W/fat.img" "$W/src/photo.jpg" ::/photo.jpg &&
  mcopy -i "$W/fat.img" "$W/src/tail.bin" ::/tail.bin || { echo "FAIL: mcopy"; exit 1; }

# icat IMAGE NAME OUT: the file of the root folder named NAME, as Sleuth Kit reads it.
reference() {
  local inode
  inode=$(fls "$1" | awk -v n="$2" -F'\t' '$2 == n { sub(/.* /, "", $1); sub(/:$/, "", $1); print $1; exit }')
  [ -n "$inode" ] && icat "$1" "$inode" >"$3"
}
# first_sector IMAGE FILE: the 512-byte sector of IMAGE where FILE's bytes begin.
first_sector() {
  /usr/bin/python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); at = d.find(open(sys.argv[2], "rb").read(8192)); print(at // 512 if at >= 0 and at % 512 == 0 else -1)' "$1" "$2"
}
for f in early.bin middle.bin; do reference "$W/ntfs.img" "$f" "$W/ref-$f" || bad "icat cannot read $f"; done
for f in fat.bin photo.jpg tail.bin; do reference "$W/fat.img" "$f" "$W/ref-$f" || bad "icat cannot read $f"; done
for f in early.bin middle.bin fat.bin photo.jpg tail.bin; do
  cmp -s "$W/ref-$f" "$W/src/$f" || bad "icat does not give $f as it was written"
done

# ---- The FTP server.
ftp_server "$W/ftp" tester secret

# save NAME DEST VERB IMAGE FAULTS: davensil_cli VERB over IMAGE, the reads FAULTS names
# failing, saves to DEST (folder, ftp or iso) for the case NAME. Sets run (the case's folder:
# log and err), rc (the status) and root (the saved tree: the folder, the server's folder,
# or the ISO image extracted).
save() {
  local name=$1 dest=$2 verb=$3 image=$4 faults=$5
  local -a where
  run="$W/$name-$dest"
  mkdir -p "$run"
  case $dest in
    folder) where=("$run/out") ;;
    ftp) where=(--ftp "ftp://tester@127.0.0.1:$PORT/$name") ;;
    iso) where=(--iso "$run/out.iso") ;;
  esac
  DAVENSIL_READ_FAULTS="$faults" DAVENSIL_FTP_PASSWORD=secret "$CLI" "$verb" "$W/$image" "${where[@]}" \
    >"$run/log" 2>"$run/err"
  rc=$?
  case $dest in
    folder) root="$run/out" ;;
    ftp) root="$W/ftp/$name" ;;
    iso) osirrox -abort_on NEVER -read_fs norock -indev "$run/out.iso" -extract / "$run/x" >/dev/null 2>&1 ||
           bad "$name: osirrox cannot read the image"; root="$run/x" ;;
  esac
}

# ---- The table: case name, verb, image, file, bad sector counted from the file's start.
cases=(
  "ntfs-first-128k recover ntfs.img early.bin 150"
  "ntfs-middle recover ntfs.img middle.bin 803"
  "fat-inside-a-cluster recover fat.img fat.bin 203"
  "carved-jpeg carve fat.img photo.jpg 97"
  "fat-first-sector recover fat.img fat.bin 0"
)
for c in "${cases[@]}"; do
  read -r name verb image file at <<<"$c"
  start=$(first_sector "$W/$image" "$W/src/$file")
  [ "$start" -ge 0 ] || { bad "$name: $file not found in $image"; continue; }
  sector=$((start + at))
  kept=$((at * 512))
  size=$(stat -c %s "$W/src/$file")
  head -c "$kept" "$W/ref-$file" >"$W/want-$name"
  faults="$image=whole:$sector"
  for dest in folder ftp iso; do
    save "$name" "$dest" "$verb" "$image" "$faults"
    [ "$rc" -eq 1 ] || bad "$name to $dest ended with $rc, not 1"
    # The saved file: by its own name, or (carved) the JPEG the deep analysis found.
    if [ "$verb" = carve ]; then got=$(find "$root" -type f -name '*.jpg' | head -n 1)
    else got=$(find "$root" -type f -name "$file" | head -n 1); fi
    if [ "$at" -eq 0 ]; then
      # Not one byte can be read: nothing is stored, the file counts as failed by name and
      # the failed read is named.
      [ -z "$got" ] || bad "$name to $dest left $got"
      grep -Eq "^((error: )?Failed: |cannot save ).*$file\$" "$run/log" "$run/err" || { bad "$name to $dest is not named failed"; tail -n 8 "$run/log"; }
      grep -Eq "could not be (read|added to the image): .*sector $sector: " "$run/log" || { bad "$name to $dest does not name sector $sector"; cat "$run/log"; }
      # Said as the user is told it: no routine of the program is named.
      grep -q "ReadSectors\\|ReadFileData" "$run/log" && bad "$name to $dest names a routine of the program"
      grep -q "free space\|permission" "$run/log" "$run/err" && bad "$name to $dest blames the destination"
      continue
    fi
    if [ -z "$got" ]; then
      bad "$name to $dest: no saved file"; cat "$run/log" "$run/err"; continue
    fi
    if [ "$dest" = iso ]; then
      [ "$(stat -c %s "$got")" -eq "$size" ] || bad "$name in the ISO image does not keep its size of $size bytes"
      cmp -s <(head -c "$kept" "$got") "$W/want-$name" || bad "$name in the ISO image: the first $kept bytes differ"
      cmp -s <(tail -c +$((kept + 1)) "$got") <(head -c $((size - kept)) /dev/zero) ||
        bad "$name in the ISO image: the bytes after the bad sector are not zeros"
      grep -q "in the image it holds the $kept bytes read before the failed read" "$run/log" ||
        { bad "$name in the ISO image: the bytes kept are not said"; cat "$run/log"; }
    else
      cmp -s "$got" "$W/want-$name" ||
        bad "$name to $dest holds $(stat -c %s "$got") bytes, not the $kept before the bad sector"
    fi
    # Counted incomplete by name, the bad sector named as the read that failed.
    grep -Eq "^((warning: )?Incomplete: |incomplete ).*$(basename "$got")\$" "$run/log" "$run/err" ||
      { bad "$name to $dest is not named incomplete"; tail -n 8 "$run/log"; cat "$run/err"; }
    grep -q "could not be read: .*sector $sector: " "$run/log" ||
      { bad "$name to $dest does not name sector $sector"; grep -F 'could not be read' "$run/log"; }
    grep -q "ReadSectors\\|ReadFileData" "$run/log" && bad "$name to $dest names a routine of the program"
    grep -q "free space\|permission" "$run/log" "$run/err" && bad "$name to $dest blames the destination"
  done
done

# ---- Bad sectors after a file's end inside its last cluster (the file's 5,022 bytes fill 10
# of the cluster's 16 sectors): case name, image, bad sector counted from the file's start.
after=(
  "fat-right-after-the-end fat.img 10"
  "fat-at-the-cluster-end fat.img 15"
  "ntfs-after-the-end ntfs.img 12"
)
for c in "${after[@]}"; do
  read -r name image at <<<"$c"
  start=$(first_sector "$W/$image" "$W/src/tail.bin")
  [ "$start" -ge 0 ] || { bad "$name: tail.bin not found in $image"; continue; }
  sector=$((start + at))
  for dest in folder ftp iso; do
    save "$name" "$dest" recover "$image" "$image=whole:$sector"
    [ "$rc" -eq 0 ] || { bad "$name to $dest ended with $rc, not 0"; tail -n 8 "$run/log"; cat "$run/err"; }
    got=$(find "$root" -type f -name tail.bin | head -n 1)
    if [ -z "$got" ]; then bad "$name to $dest: tail.bin was not saved"; continue; fi
    cmp -s "$got" "$W/src/tail.bin" || bad "$name to $dest: tail.bin is not whole ($(stat -c %s "$got") bytes)"
    grep -Eq "^((warning: )?Incomplete: |incomplete ).*tail\.bin\$" "$run/log" "$run/err" && bad "$name to $dest names tail.bin incomplete"
    grep -qx 'Saved incomplete: 0' "$run/log" || { bad "$name to $dest counts a file incomplete"; tail -n 8 "$run/log"; }
  done
done

# ---- Broken chains: case name, the value written into the table entry of fat.bin's tenth
# cluster (65535 an end mark, 0 a free entry, NAME@K the K-th cluster of the root's file NAME
# counted from 0), and whether the rest of its chain is freed.
# break_chain IMAGE INDEX VALUE FREED: edits IMAGE in place; prints the cluster whose entry broke.
break_chain() {
  /usr/bin/python3 - "$@" <<'PY'
import struct, sys
image, index, value, freed = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1"
with open(image, "r+b") as f:
    boot = f.read(512)
    bps, res, fats, roots, size = (struct.unpack_from("<H", boot, 11)[0], struct.unpack_from("<H", boot, 14)[0],
                                   boot[16], struct.unpack_from("<H", boot, 17)[0], struct.unpack_from("<H", boot, 22)[0])
    f.seek((res + fats * size) * bps)
    root = f.read(roots * 32)
    f.seek(res * bps)
    table = f.read(size * bps)
    def chain_of(short):
        chain = [next(struct.unpack_from("<H", root, o + 26)[0] for o in range(0, len(root), 32) if root[o:o + 11] == short)]
        while struct.unpack_from("<H", table, 2 * chain[-1])[0] < 0xFFF8:
            chain.append(struct.unpack_from("<H", table, 2 * chain[-1])[0])
        return chain
    chain = chain_of(b"FAT     BIN")
    if "@" in value:
        name, k = value.split("@")
        base, ext = name.upper().split(".")
        value = chain_of((base.ljust(8) + ext.ljust(3)).encode())[int(k)]
    value = int(value)
    for cluster, v in [(chain[index], value)] + ([(c, 0) for c in chain[index + 1:]] if freed else []):
        for k in range(fats):
            f.seek((res + k * size) * bps + 2 * cluster)
            f.write(struct.pack("<H", v))
    print(chain[index])
PY
}
chains=(
  "chain-end-mark 65535 0"
  "chain-free-entry 0 0"
  "chain-freed-tail 65535 1"
  "chain-into-a-file photo.jpg@0 0"
  "chain-into-a-files-middle photo.jpg@5 0"
)
cluster_bytes=4096
for c in "${chains[@]}"; do
  read -r name value freed <<<"$c"
  cp --sparse=always "$W/fat.img" "$W/$name.img"
  cluster=$(break_chain "$W/$name.img" 9 "$value" "$freed") || { bad "$name: the chain cannot be broken"; continue; }
  kept=$((10 * cluster_bytes))
  size=$(stat -c %s "$W/src/fat.bin")
  for dest in folder ftp iso; do
    save "$name" "$dest" recover "$name.img" ""
    got=$(find "$root" -type f -name fat.bin | head -n 1)
    if [ -z "$got" ]; then bad "$name to $dest: fat.bin was not saved"; cat "$run/log" "$run/err"; continue; fi
    if [ "$freed" = 1 ]; then
      [ "$rc" -eq 0 ] || { bad "$name to $dest ended with $rc, not 0"; tail -n 8 "$run/log"; }
      cmp -s "$got" "$W/src/fat.bin" || bad "$name to $dest: fat.bin is not whole ($(stat -c %s "$got") bytes)"
      grep -qx 'Saved incomplete: 0' "$run/log" || { bad "$name to $dest counts a file incomplete"; tail -n 8 "$run/log"; }
      continue
    fi
    [ "$rc" -eq 1 ] || { bad "$name to $dest ended with $rc, not 1"; tail -n 8 "$run/log"; }
    if [ "$dest" = iso ]; then
      # The break is met when the image's layout is made (the file is stored with the bytes
      # up to it), or while the image is written (the file keeps its size, zeros after them).
      held=$(stat -c %s "$got")
      [ "$held" -eq "$kept" ] || [ "$held" -eq "$size" ] || bad "$name in the ISO image holds $held bytes"
      cmp -s <(head -c "$kept" "$got") <(head -c "$kept" "$W/ref-fat.bin") || bad "$name in the ISO image: the first $kept bytes differ"
      cmp -s <(tail -c +$((kept + 1)) "$got") <(head -c $((held - kept)) /dev/zero) ||
        bad "$name in the ISO image: the bytes after the break are not zeros"
    else
      cmp -s "$got" <(head -c "$kept" "$W/ref-fat.bin") ||
        bad "$name to $dest holds $(stat -c %s "$got") bytes, not the $kept of the chain up to the break"
    fi
    grep -Eq "^((warning: )?Incomplete: |incomplete ).*fat\.bin\$" "$run/log" "$run/err" ||
      { bad "$name to $dest is not named incomplete"; tail -n 8 "$run/log"; cat "$run/err"; }
    grep -q "could not be read: .*breaks at cluster $cluster " "$run/log" ||
      { bad "$name to $dest does not name cluster $cluster"; grep -F 'could not be read' "$run/log"; }
    case $value in
      *@*)
        # The file whose clusters they are keeps them: saved whole, counted saved.
        grep -q "breaks at cluster $cluster (a link into cluster [0-9]*, where photo.jpg begins\|breaks at cluster $cluster (a link into cluster [0-9]*, which another chain" "$run/log" ||
          { bad "$name to $dest does not name the cross-link"; grep -F 'could not be read' "$run/log"; }
        got=$(find "$root" -type f -name photo.jpg | head -n 1)
        [ -n "$got" ] && cmp -s "$got" "$W/ref-photo.jpg" || bad "$name to $dest: photo.jpg is not saved whole"
        grep -Eq "^((warning: )?Incomplete: |incomplete ).*photo\.jpg\$" "$run/log" "$run/err" && bad "$name to $dest names photo.jpg incomplete"
        ;;
    esac
  done
done

cli_end
