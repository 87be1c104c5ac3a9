#!/usr/bin/env bash
# One command asks for a bad sector once: a disk served by a FUSE file system
# (tests/fixtures/bad_sector_fuse.c) that fails every request touching one chosen sector,
# slowly as a dying disk does, and counts the failed requests. For a bad sector in the
# first sector of a FAT, in an MFT record and inside a file that the deep analysis carves,
# one `carve` and one `recover` of davensil_cli (mount, analysis or deep analysis, and the
# saving of what they found, all one command) each cost one or two failed requests, never
# more, and each names the sector.
set -uo pipefail
. "$(dirname "$0")/bad_sectors_common.sh"
bad_sectors_setup "${1:-}" davensil_cli mkfs.fat mcopy mkntfs ntfscp fls python3
badfs_built || { echo "SKIP: $why_not"; exit 77; }

# Files with a signature the deep analysis knows (a JPEG picture's header and end), and
# others: random bytes.
python3 - "$W" <<'EOF'
import os, random, sys
w = sys.argv[1]
random.seed(7)
def jpeg(n):
    body = bytes(random.randrange(0, 255) for _ in range(n))
    return b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + body.replace(b"\xff", b"\x00") + b"\xff\xd9"
open(os.path.join(w, "PHOTO.JPG"), "wb").write(jpeg(90000))
for i in range(1, 6):
    open(os.path.join(w, "F%d.BIN" % i), "wb").write(os.urandom(20000 + 7919 * i))
EOF

# A FAT16 volume with the picture and the other files.
mkfs.fat -F 16 -C "$W/fat.img" 16384 >/dev/null 2>&1 || { echo "FAIL: mkfs.fat"; exit 1; }
for f in PHOTO.JPG F1.BIN F2.BIN F3.BIN F4.BIN F5.BIN; do
  MTOOLS_SKIP_CHECK=1 mcopy -i "$W/fat.img" "$W/$f" ::/ || { echo "FAIL: mcopy"; exit 1; }
done
fatsector=$(od -An -tu2 -j14 -N2 "$W/fat.img" | tr -d ' ')  # the first sector of the first FAT
# The sector 40 KiB into the picture's data.
photo=$(python3 -c '
import sys
d = open(sys.argv[1], "rb").read(); p = open(sys.argv[2], "rb").read()
print(d.find(p[:4096]) // 512)' "$W/fat.img" "$W/PHOTO.JPG")
photosector=$((photo + 80))

# An NTFS volume with the files; the first sector of the MFT record of F3.BIN.
truncate -s 32M "$W/ntfs.img"
mkntfs -F -Q -q "$W/ntfs.img" >/dev/null 2>&1 || { echo "FAIL: mkntfs"; exit 1; }
for f in F1.BIN F2.BIN F3.BIN F4.BIN F5.BIN; do
  ntfscp -f "$W/ntfs.img" "$W/$f" "$f" >/dev/null 2>&1 || { echo "FAIL: ntfscp"; exit 1; }
done
record=$(fls -f ntfs "$W/ntfs.img" | sed -n 's/^r\/r \([0-9]*\)-.*:\tF3\.BIN$/\1/p')
mftsector=$(python3 -c '
import struct, sys
b = open(sys.argv[1], "rb").read(512)
bps, spc = struct.unpack_from("<HB", b, 11)
mft = struct.unpack_from("<Q", b, 48)[0]
size = struct.unpack_from("<b", b, 64)[0]
rec = 1 << -size if size < 0 else size * spc * bps
print((mft * spc * bps + int(sys.argv[2]) * rec) // bps)' "$W/ntfs.img" "$record")
[ -n "$record" ] && [ -n "$mftsector" ] || { echo "FAIL: the MFT record of F3.BIN was not found"; exit 1; }

# check NAME IMAGE SECTOR COMMAND...: the command over IMAGE served with SECTOR failing
# slowly asks for it in one or two failed requests and names it.
check() {
  local name=$1 image=$2 sector=$3; shift 3
  local m="$W/mnt-$name"
  mkdir -p "$m"
  if ! "$W/badfs" --direct --slow 100 --count "$W/count-$name" "$image" "$sector" "$m" 2>"$W/fuse-$name.log" ||
     [ ! -f "$m/disk.img" ]; then
    echo "SKIP: mounting through FUSE does not work here"; exit 77
  fi
  rm -rf "$W/out-$name"
  local args=()
  for a in "$@"; do
    case $a in
      IMAGE) args+=("$m/disk.img") ;;
      OUT) args+=("$W/out-$name") ;;
      *) args+=("$a") ;;
    esac
  done
  "$CLI" "${args[@]}" >"$W/$name.out" 2>"$W/$name.err"
  local rc=$?
  fusermount3 -u "$m"
  local failed
  failed=$(cat "$W/count-$name" 2>/dev/null || echo 0)
  if [ "$failed" -lt 1 ] || [ "$failed" -gt 2 ] || [ "$rc" -eq 0 ] ||
     ! grep -qE "sector $sector([^0-9]|$)" "$W/$name.err" "$W/$name.out"; then
    echo "FAIL: $name: $failed failed requests for sector $sector (want 1 or 2), status $rc:"
    cat "$W/$name.out" "$W/$name.err"
    fail=1
  else
    echo "$name: $failed failed request(s) for sector $sector"
    passed=$((passed + 1))
  fi
}

check fat-table-recover "$W/fat.img" "$fatsector" recover IMAGE OUT
check fat-table-carve "$W/fat.img" "$fatsector" carve IMAGE OUT
check carved-file-recover "$W/fat.img" "$photosector" recover IMAGE OUT
check carved-file-carve "$W/fat.img" "$photosector" carve IMAGE OUT
check mft-record-recover "$W/ntfs.img" "$mftsector" recover IMAGE OUT
check mft-record-carve "$W/ntfs.img" "$mftsector" carve IMAGE OUT
# The carved picture is saved with the bytes before the bad sector, counted incomplete.
carved=$(find "$W/out-carved-file-carve" -type f -size +1k 2>/dev/null | head -1)
if [ -z "$carved" ] || ! cmp -s -n $(((photosector - photo) * 512)) "$carved" "$W/PHOTO.JPG" ||
   ! grep -q "incomplete" "$W/carved-file-carve.err" "$W/carved-file-carve.out"; then
  echo "FAIL: the carved picture is not saved incomplete with the bytes before the bad sector"
  ls -lR "$W/out-carved-file-carve"; cat "$W/carved-file-carve.out" "$W/carved-file-carve.err"
  fail=1
fi
echo "$passed passed, $fail failed"
[ "$fail" -eq 0 ]
