#!/usr/bin/env bash
# davensil_cli recover IMAGE OUTDIR writes the names the program's own saving gives, on a
# FAT16 image made here whose found names clash and hold characters a file name may not hold:
# - the drive's root becomes a folder named with the drive's caption (the image's file name);
# - two deleted files of one name in one folder are saved as "Letter.txt" and
#   "Letter (2).txt", in the order of the folder;
# - a found "Plan?B.txt" beside a live "Plan_B.txt" and a folder "Mail:Old" keep their names
#   in a folder whose file system takes them (ext4, tmpfs: only "/" and NUL are refused), and
#   nothing is asked;
# - into a folder on NTFS (mounted through ntfs-3g where the machine allows it), whose names
#   may not hold "?" or ":", "Plan?B.txt" has "?" replaced by "_" and takes the first free
#   name, "Plan_B (2).txt", and the folder is saved as "Mail_Old";
# - the output tree is exactly that, every file byte-identical, the log ends with the account
#   and the driver ends with status 0;
# - --deleted saves only the two letters;
# - a second run into the same folder asks nothing and overwrites nothing: each file is saved
#   beside the first run's under the next free "name (n).ext";
# - the same volume in a VMware disk without a partition table is read as that volume.
set -uo pipefail
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli mkfs.fat mcopy mmd mdel

# ---- The image. Names mtools will not write are made by changing one character of a long
# name in place (the long-name checksum covers the short name only, so the entry stays valid).
img="$W/names.img"
fat_image "$img" 16M 16 NAMES
mkdir -p "$W/src"
printf 'live plan\n' >"$W/src/plan-live"
printf 'the plan with a question mark in its name\n' >"$W/src/plan-odd"
printf 'first letter\n' >"$W/src/letter1"
printf 'second letter, a little longer\n' >"$W/src/letter2"
printf 'an old note\n' >"$W/src/note"
mcopy -i "$img" "$W/src/plan-live" "::/Plan_B.txt"
mcopy -i "$img" "$W/src/plan-odd" "::/Plan-B.txt"
mmd -i "$img" "::/Mail-Old"
mcopy -i "$img" "$W/src/note" "::/Mail-Old/note.txt"
mmd -i "$img" "::/Post"
mcopy -i "$img" "$W/src/letter1" "::/Post/Letter.txt"
mcopy -i "$img" "$W/src/letter2" "::/Post/Lettex.txt"
mdel -i "$img" "::/Post/Letter.txt" "::/Post/Lettex.txt"
/usr/bin/python3 - "$img" <<'EOF' || { echo "FAIL: the names could not be changed in the image"; exit 1; }
import sys
u = lambda s: s.encode("utf-16-le")
with open(sys.argv[1], "r+b") as f:
    data = bytearray(f.read())
    # (the bytes of one long-name field, what they become)
    for old, new in ((u("Plan-"), u("Plan?")), (u("Mail-"), u("Mail:")), (u("x.txt"), u("r.txt"))):
        if data.count(old) != 1:
            sys.exit(f"{old!r} occurs {data.count(old)} times")
        at = data.find(old)
        data[at:at + len(old)] = new
    f.seek(0)
    f.write(data)
EOF
# The names as found: the changed ones are there, the letters deleted.
"$CLI" analyse "$img" >"$W/analyse.out" 2>"$W/analyse.err" || { bad "analyse failed"; cat "$W/analyse.err"; }
for want in $'/Plan?B.txt\t42\t0' $'/Mail:Old/note.txt\t12\t0' $'/Post/Letter.txt\t13\t1' $'/Post/Letter.txt\t31\t1'; do
  cut -f1-3 "$W/analyse.out" | grep -qxF -- "$want" || { bad "no found entry \"$want\""; cat "$W/analyse.out"; }
done

# ---- Every found file.
out="$W/out"
"$CLI" recover "$img" "$out" >"$W/all.log" 2>"$W/all.err"
rc=$?
[ "$rc" -eq 0 ] || { bad "recover ended with $rc"; cat "$W/all.log" "$W/all.err"; }
expected=$'names.img/Mail:Old/note.txt\nnames.img/Plan?B.txt\nnames.img/Plan_B.txt\nnames.img/Post/Letter (2).txt\nnames.img/Post/Letter.txt'
got=$(cd "$out" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || { bad "the output tree is not the program's naming"; echo "got:"; echo "$got"; }
# same SAVED SOURCE: the saved file holds the source's bytes.
same() { cmp -s "$out/names.img/$1" "$W/src/$2" || bad "$1 does not hold the bytes of $2"; }
same "Plan_B.txt" plan-live
same "Plan?B.txt" plan-odd
same "Mail:Old/note.txt" note
same "Post/Letter.txt" letter1
same "Post/Letter (2).txt" letter2
tail -n 5 "$W/all.log" | tr '\n' '|' | grep -qxF "Saved: 5|Saved incomplete: 0|Skipped: 0|Failed: 0|Saved to: $out|" ||
  { bad "the log does not end with the account"; cat "$W/all.log"; }

# ---- Only the deleted files.
"$CLI" recover "$img" --deleted "$W/del" >"$W/del.log" 2>&1 || { bad "--deleted failed"; cat "$W/del.log"; }
got=$(cd "$W/del" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = $'names.img/Post/Letter (2).txt\nnames.img/Post/Letter.txt' ] ||
  { bad "--deleted did not save just the two letters"; echo "$got"; }
cmp -s "$W/del/names.img/Post/Letter (2).txt" "$W/src/letter2" || bad "--deleted: Letter (2).txt differs"

# ---- The same folder again: nothing is asked (standard input is closed) and nothing replaced.
"$CLI" recover "$img" "$out" >"$W/again.log" 2>"$W/again.err" </dev/null
rc=$?
[ "$rc" -eq 0 ] || { bad "the second run ended with $rc"; cat "$W/again.log" "$W/again.err"; }
got=$(cd "$out" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected=$'names.img/Mail:Old/note (2).txt\nnames.img/Mail:Old/note.txt\nnames.img/Plan?B (2).txt\nnames.img/Plan?B.txt\nnames.img/Plan_B (2).txt\nnames.img/Plan_B.txt\nnames.img/Post/Letter (2).txt\nnames.img/Post/Letter (3).txt\nnames.img/Post/Letter (4).txt\nnames.img/Post/Letter.txt'
[ "$got" = "$expected" ] || { bad "the second run did not save beside the first"; echo "$got"; }
same "Plan_B.txt" plan-live
same "Plan?B.txt" plan-odd
same "Plan_B (2).txt" plan-live
same "Plan?B (2).txt" plan-odd
same "Post/Letter (4).txt" letter2
grep -qx 'Saved: 5' "$W/again.log" || bad "the second run did not save 5 files"

# ---- The same volume inside a VMware disk, bare (no partition table): read as that volume,
# as the window lists it, and saved the same.
if command -v qemu-img >/dev/null; then
  qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse "$img" "$W/names.vmdk" ||
    { echo "FAIL: qemu-img convert"; exit 1; }
  "$CLI" recover "$W/names.vmdk" "$W/vm" >"$W/vm.log" 2>"$W/vm.err"
  rc=$?
  [ "$rc" -eq 0 ] || { bad "recover from the VMware disk ended with $rc"; cat "$W/vm.log" "$W/vm.err"; }
  got=$(cd "$W/vm" && find . -mindepth 2 -type f | sed 's|^\./[^/]*/||' | LC_ALL=C sort)
  [ "$got" = $'Mail:Old/note.txt\nPlan?B.txt\nPlan_B.txt\nPost/Letter (2).txt\nPost/Letter.txt' ] ||
    { bad "the VMware disk's volume was not saved whole"; echo "$got"; cat "$W/vm.err"; }
  top=$(cd "$W/vm" && ls)
  cmp -s "$W/vm/$top/Plan?B.txt" "$W/src/plan-odd" || bad "from the VMware disk: Plan?B.txt differs"
  cmp -s "$W/vm/$top/Post/Letter (2).txt" "$W/src/letter2" || bad "from the VMware disk: Letter (2).txt differs"
else
  echo "qemu-img missing: the VMware disk's part is left out"
fi

# ---- Into a folder on NTFS: the names it refuses are repaired, the others kept.
ntfs_out() {
  command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null && [ -e /dev/fuse ] || return 1
  truncate -s 16M "$W/out-ntfs.img" && mkntfs -F -Q -q "$W/out-ntfs.img" >/dev/null 2>&1 || return 1
  mkdir -p "$W/ntfs" && ntfs-3g "$W/out-ntfs.img" "$W/ntfs" >/dev/null 2>&1 || return 1
  MOUNTED="$W/ntfs"
}
MOUNTED=""
trap '[ -n "$MOUNTED" ] && { fusermount -u "$MOUNTED" 2>/dev/null || umount "$MOUNTED" 2>/dev/null; }; rm -rf "$W"' EXIT
if ntfs_out; then
  "$CLI" recover "$img" "$W/ntfs/out" >"$W/ntfs.log" 2>"$W/ntfs.err" </dev/null
  rc=$?
  [ "$rc" -eq 0 ] || { bad "recover to NTFS ended with $rc"; cat "$W/ntfs.log" "$W/ntfs.err"; }
  got=$(cd "$W/ntfs/out" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  [ "$got" = $'names.img/Mail_Old/note.txt\nnames.img/Plan_B (2).txt\nnames.img/Plan_B.txt\nnames.img/Post/Letter (2).txt\nnames.img/Post/Letter.txt' ] ||
    { bad "the names NTFS refuses were not repaired"; echo "$got"; }
  cmp -s "$W/ntfs/out/names.img/Plan_B (2).txt" "$W/src/plan-odd" || bad "on NTFS: Plan_B (2).txt differs"
  cmp -s "$W/ntfs/out/names.img/Mail_Old/note.txt" "$W/src/note" || bad "on NTFS: Mail_Old/note.txt differs"
else
  echo "no NTFS folder can be mounted here (ntfs-3g, /dev/fuse): its part is left out"
fi

cli_end
