#!/usr/bin/env bash
# Two and three davensil_cli recover runs at once into one output folder: no run replaces a
# file another run saved. Each run ends with status 0 and counts every one of its files as
# saved, and the folder then holds every run's copy of every file, byte-identical: a name
# taken meanwhile by another run is numbered again, and a name near 255 bytes is shortened
# for its counter, keeping its extension. The same again in a folder whose file system
# refuses a rename that must not replace and a second link, and offers no unnamed files (FAT
# and exFAT through FUSE answer so; tests/fixtures/no_replace_fuse.c), and there with a
# second saving that takes chosen names just after this one found them free: every file
# still arrives, under a name nobody else holds, and a found name's own " (1)" stays.
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy md5sum
trap 'mountpoint -q "$W/mnt" 2>/dev/null && fusermount3 -u "$W/mnt"; rm -rf "$W"' EXIT

# ---- 48 files of 192 KiB (the runs write each a while after finding its name free) and
# three whose names are 250 to 255 bytes long, each its own bytes.
img="$W/many.img"
fat_image "$img" 64M 16 MANY
mkdir -p "$W/src/files"
for i in $(seq -w 0 47); do head -c 196608 /dev/urandom >"$W/src/files/f$i.bin"; done
long1=$(printf 'L%.0s' $(seq 251)).txt
long2=$(printf 'M%.0s' $(seq 246)).txt
long3=$(printf 'N%.0s' $(seq 255))
printf 'long one\n' >"$W/src/files/$long1"
printf 'long two\n' >"$W/src/files/$long2"
printf 'long three\n' >"$W/src/files/$long3"
# Found names that end in a counter of their own, and one whose numbered names exist already.
for n in 'photo01 (1).jpg' 'notes (12)' 'scan(3).png' '写真 (1).jpg' 'README.txt'; do
  printf 'the file %s\n' "$n" >"$W/src/files/$n"
done
mcopy -s -i "$img" "$W/src/files" "::/" || { echo "FAIL: mcopy"; exit 1; }
files=$(find "$W/src" -type f | wc -l)
(cd "$W/src/files" && md5sum -- * | cut -d' ' -f1 | sort) >"$W/src.sums"

# rounds ROOT NAME: two and three runs at once into ROOT/NAME2 and ROOT/NAME3.
rounds() {
for runs in 2 3; do
  out="$1/$2$runs"
  pids=()
  for r in $(seq "$runs"); do
    "$CLI" recover "$img" "$out" >"$W/run$runs-$r.log" 2>"$W/run$runs-$r.err" &
    pids+=($!)
  done
  for r in $(seq "$runs"); do
    wait "${pids[$((r - 1))]}"
    rc=$?
    [ "$rc" -eq 0 ] || { bad "run $r of $runs ended with $rc"; cat "$W/run$runs-$r.err"; }
    grep -qx "$files saved, 0 incomplete, 0 skipped, 0 failed" "$W/run$runs-$r.err" ||
      { bad "run $r of $runs: not every file is counted saved"; tail -n 5 "$W/run$runs-$r.err"; }
  done
  got=$(find "$out" -type f | wc -l)
  [ "$got" -eq $((runs * files)) ] || bad "$runs runs left $got files, not $((runs * files))"
  # Every run's copy of every file, byte-identical.
  for r in $(seq "$runs"); do cat "$W/src.sums"; done | sort >"$W/want.sums"
  find "$out" -type f -print0 | xargs -0 md5sum | cut -d' ' -f1 | sort >"$W/got.sums"
  cmp -s "$W/want.sums" "$W/got.sums" || bad "$runs runs: the saved files are not each run's copy of every file"
  # The long names: as found once, then numbered and shortened, the extension kept.
  for base in L M; do
    n=$(find "$out" -type f -name "$base*.txt" | wc -l)
    [ "$n" -eq "$runs" ] || bad "$runs runs: $n files of the long name $base..., not $runs"
  done
  n=$(find "$out" -type f -name 'N*' | wc -l)
  [ "$n" -eq "$runs" ] || bad "$runs runs: $n files of the long name N..., not $runs"
  ls -A "$out"/*/ | grep -q '^\.davensil-' && bad "$runs runs left temporary files"
  # A found name's own counter stays; the runs' counters come after it.
  n=$(find "$out" -type f -name 'photo01 (1)*.jpg' | wc -l)
  [ "$n" -eq "$runs" ] || bad "$runs runs: $n files named photo01 (1)..., not $runs"
done
}
rounds "$W" out

# ---- The same where the no-replace rename and links are refused.
fuse_why=""
for t in gcc pkg-config fusermount3 mountpoint; do
  command -v "$t" >/dev/null || fuse_why="$t is missing"
done
[ -z "$fuse_why" ] && { pkg-config --exists fuse3 2>/dev/null || fuse_why="the fuse3 development files are missing"; }
[ -z "$fuse_why" ] && { [ -r /dev/fuse ] && [ -w /dev/fuse ] || fuse_why="/dev/fuse is not usable here"; }
# shellcheck disable=SC2046  # the compiler's flags are separate words
[ -z "$fuse_why" ] && { gcc -O1 -w -o "$W/nrfs" "$SRCDIR/tests/fixtures/no_replace_fuse.c" $(pkg-config --cflags --libs fuse3) ||
  fuse_why="cannot build the FUSE file system"; }
if [ -n "$fuse_why" ]; then
  echo "note: the rounds in a FUSE folder were not run: $fuse_why"
  cli_end
fi
mkdir -p "$W/back" "$W/mnt"
# mount_nrfs [--take NAMES]: the back folder at $W/mnt.
mount_nrfs() {
  "$W/nrfs" "$@" "$W/back" "$W/mnt" 2>"$W/fuse.log" || { echo "FAIL: cannot mount the FUSE file system"; cat "$W/fuse.log"; exit 1; }
}

# One run while a second saving takes names just after the run found them free: a plain
# name, found names ending in a counter, a name numbered already by the run (README.txt and
# "README (2).txt" stand there beforehand), a multibyte and a 255-byte name. Nothing that
# saving wrote is replaced, every file arrives and is counted saved, under the first free
# name numbered from its plain one.
mkdir -p "$W/back/taken/many.img/files"
printf 'old readme\n' >"$W/back/taken/many.img/files/README.txt"
printf 'old readme 2\n' >"$W/back/taken/many.img/files/README (2).txt"
takes=("f00.bin" "photo01 (1).jpg" "notes (12)" "scan(3).png" "写真 (1).jpg" "README (3).txt" "$long3")
mount_nrfs --take "$(IFS=/; echo "${takes[*]}")"
"$CLI" recover "$img" "$W/mnt/taken" >"$W/taken.log" 2>"$W/taken.err"
rc=$?
[ "$rc" -eq 0 ] || { bad "the run beside the taking saving ended with $rc"; tail -n 5 "$W/taken.err"; }
grep -qx "$files saved, 0 incomplete, 0 skipped, 0 failed" "$W/taken.err" ||
  { bad "beside the taking saving not every file is counted saved"; tail -n 5 "$W/taken.err"; }
fusermount3 -u "$W/mnt"
t="$W/back/taken/many.img/files"
for name in "${takes[@]}"; do
  [ "$(cat "$t/$name" 2>/dev/null)" = "taken by another saving" ] || bad "the other saving's ${name:0:40} was replaced"
done
# Each found file (before the bar) saved under the name after it.
while IFS='|' read -r source want; do
  cmp -s "$W/src/files/$source" "$t/$want" || bad "${source:0:40} is not saved as ${want:0:60}"
done <<EOF
f00.bin|f00 (2).bin
photo01 (1).jpg|photo01 (1) (2).jpg
notes (12)|notes (12) (2)
scan(3).png|scan(3) (2).png
写真 (1).jpg|写真 (1) (2).jpg
README.txt|README (4).txt
$long3|${long3:0:251} (2)
EOF
got=$(find "$t" -type f | wc -l)
[ "$got" -eq $((files + ${#takes[@]} + 2)) ] || bad "the taken folder holds $got files, not $((files + ${#takes[@]} + 2))"
(cd "$t" && find . -type f -empty | grep -q .) && bad "an empty file was left in the taken folder"
find "$t" -name '.davensil-*' | grep -q . && bad "the run beside the taking saving left temporary files"

mount_nrfs
rounds "$W/mnt" fuse
(cd "$W/back" && find fuse2 fuse3 -type f -empty | grep -q .) && bad "runs in the FUSE folder left empty files"
fusermount3 -u "$W/mnt"

cli_end
