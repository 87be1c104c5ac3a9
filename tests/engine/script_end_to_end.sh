#!/usr/bin/env bash
# End to end through the engine without a window: FAT32 and NTFS images made here are
# analysed and every found file is saved with its folders by davensil_cli; every existing
# file and every deleted file whose clusters were not reused must come back byte-identical,
# with its modification time. Then saving onto a full file system (a file-size limit) must
# be reported as a failure and leave no file that looks complete.
set -uo pipefail
BUILD=${1:?build folder}
CLI="$BUILD/bench/davensil_cli"
SRC=$(cd "$(dirname "$0")/../.." && pwd)
export TZ=UTC LC_ALL=C.UTF-8
for t in mkfs.fat mcopy mdeltree mkntfs ntfscp gcc pkg-config; do
  command -v "$t" >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
done
[ -x "$CLI" ] || { echo "FAIL: $CLI was not built"; exit 1; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
fail=0
check() { if ! "$@"; then echo "FAIL: $*"; fail=1; fi; }

# The name the saved file carries: as found where the output folder's file system takes it
# (ext4, tmpfs), else each component with the characters it refuses replaced by "_".
case $(stat -f -c %T "$W") in
  msdos|vfat|ntfs|ntfs3|exfat|fuseblk) safe_path() { sed -e 's/[?*:"<>|\\]/_/g' <<<"$1"; } ;;
  *) safe_path() { printf '%s\n' "$1"; } ;;
esac

# ---- FAT32
bash "$SRC/tests/fixtures/make_fat_images.sh" "$W" fat32 >/dev/null 2>&1 || { echo "FAIL: FAT fixture"; exit 1; }
"$CLI" recover "$W/fat32.img" "$W/out-fat" 2>"$W/fat.log" || { echo "FAIL: recover FAT32"; cat "$W/fat.log"; fail=1; }
root=$(find "$W/out-fat" -mindepth 1 -maxdepth 1 -type d | head -1)
checked=0
while IFS=$'\t' read -r kind state reused size mtime path source; do
  [ "$kind" = F ] && [ "$reused" = 0 ] && [ "$source" != - ] || continue
  saved="$root$(safe_path "$path")"
  if [ ! -f "$saved" ]; then echo "FAIL: FAT32 $path was not saved ($saved)"; fail=1; continue; fi
  cmp -s "$saved" "$source" || { echo "FAIL: FAT32 $path differs"; fail=1; }
  got=$(stat -c %Y "$saved")
  # FAT keeps modification times in 2-second steps.
  [ $(( got > mtime ? got - mtime : mtime - got )) -le 2 ] || { echo "FAIL: FAT32 $path time $got, want $mtime"; fail=1; }
  checked=$((checked + 1))
done < "$W/fat32.manifest"
[ "$checked" -ge 10 ] || { echo "FAIL: only $checked FAT32 files checked"; fail=1; }
find "$W/out-fat" -name '.davensil-*' | grep -q . && { echo "FAIL: partial files left"; fail=1; }
echo "FAT32: $checked files compared"

# ---- NTFS
gcc -O2 -w -o "$W/ntfsedit" "$SRC/tests/fixtures/ntfsedit.c" $(pkg-config --cflags --libs libntfs-3g) \
  || { echo "SKIP: NTFS part: cannot build ntfsedit"; [ $fail -eq 0 ] && exit 77; exit $fail; }
mkdir -p "$W/nsrc"
head -c 150000 /dev/urandom > "$W/nsrc/photo.bin"
head -c 70000 /dev/urandom > "$W/nsrc/old.bin"
seq 1 3000 | sed 's/^/line /' > "$W/nsrc/readme.txt"
head -c 300 /dev/urandom > "$W/nsrc/tiny.bin"
truncate -s 16M "$W/ntfs.img"
mkntfs -F -Q -q -L E2E "$W/ntfs.img" >/dev/null 2>&1
before=$(date +%s)
"$W/ntfsedit" "$W/ntfs.img" mkdir /DOCS >/dev/null
"$W/ntfsedit" "$W/ntfs.img" mkdir /OLD >/dev/null
ntfscp -f "$W/ntfs.img" "$W/nsrc/readme.txt" /DOCS/readme.txt >/dev/null
ntfscp -f "$W/ntfs.img" "$W/nsrc/tiny.bin" /DOCS/tiny.bin >/dev/null
ntfscp -f "$W/ntfs.img" "$W/nsrc/photo.bin" /photo.bin >/dev/null
ntfscp -f "$W/ntfs.img" "$W/nsrc/old.bin" /OLD/old.bin >/dev/null
"$W/ntfsedit" "$W/ntfs.img" rm /photo.bin >/dev/null
"$W/ntfsedit" "$W/ntfs.img" rm /OLD/old.bin >/dev/null
after=$(date +%s)
"$CLI" recover "$W/ntfs.img" "$W/out-ntfs" 2>"$W/ntfs.log" || { echo "FAIL: recover NTFS"; cat "$W/ntfs.log"; fail=1; }
root=$(find "$W/out-ntfs" -mindepth 1 -maxdepth 1 -type d | head -1)
for pair in "DOCS/readme.txt:readme.txt" "DOCS/tiny.bin:tiny.bin" "photo.bin:photo.bin" "OLD/old.bin:old.bin"; do
  saved="$root/${pair%%:*}"
  if [ ! -f "$saved" ]; then echo "FAIL: NTFS ${pair%%:*} was not saved"; fail=1; continue; fi
  cmp -s "$saved" "$W/nsrc/${pair##*:}" || { echo "FAIL: NTFS ${pair%%:*} differs"; fail=1; }
  got=$(stat -c %Y "$saved")
  [ "$got" -ge $((before - 2)) ] && [ "$got" -le $((after + 2)) ] || { echo "FAIL: NTFS ${pair%%:*} time $got"; fail=1; }
done
echo "NTFS: 4 files compared"

# ---- An image cut short inside the deleted photo: the files whose data lies past the cut are
# saved with the bytes that exist, named as incomplete, and the run does not end as a success.
photo_at=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d.find(open(sys.argv[2], "rb").read(4096)))' "$W/ntfs.img" "$W/nsrc/photo.bin")
if [ "${photo_at:--1}" -gt 0 ]; then
  head -c $((photo_at + 50000)) "$W/ntfs.img" > "$W/cut.img"
  "$CLI" recover "$W/cut.img" "$W/out-cut" 2>"$W/cut.log"
  rc=$?
  [ "$rc" -ne 0 ] || { echo "FAIL: a save of incomplete files was reported as success"; fail=1; }
  grep -q '^incomplete .*/photo.bin$' "$W/cut.log" || { echo "FAIL: photo.bin not named incomplete"; cat "$W/cut.log"; fail=1; }
  grep -q ' [1-9][0-9]* incomplete,' "$W/cut.log" || { echo "FAIL: no incomplete count"; fail=1; }
  root=$(find "$W/out-cut" -mindepth 1 -maxdepth 1 -type d | head -1)
  cmp -s "$root/photo.bin" <(head -c 50000 "$W/nsrc/photo.bin") || { echo "FAIL: the cut photo.bin is not the bytes that exist"; fail=1; }
  echo "NTFS cut short: incomplete files named"
else
  echo "FAIL: photo.bin not found in the NTFS image"; fail=1
fi

# ---- A full file system: a file-size limit of 64 KiB makes the 150,000-byte file fail.
( ulimit -f 64; trap '' XFSZ; "$CLI" recover "$W/ntfs.img" "$W/out-full" 2>"$W/full.log" )
rc=$?
[ "$rc" -ne 0 ] || { echo "FAIL: a save over the size limit was reported as success"; fail=1; }
grep -q 'cannot save' "$W/full.log" || { echo "FAIL: no failure reported"; cat "$W/full.log"; fail=1; }
root=$(find "$W/out-full" -mindepth 1 -maxdepth 1 -type d | head -1)
if [ -n "$root" ] && [ -e "$root/photo.bin" ]; then echo "FAIL: a partial photo.bin looks complete"; fail=1; fi
find "$W/out-full" -name '.davensil-*' | grep -q . && { echo "FAIL: partial files left"; fail=1; }
cmp -s "$root/DOCS/readme.txt" "$W/nsrc/readme.txt" || { echo "FAIL: small files must still be saved"; fail=1; }

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
