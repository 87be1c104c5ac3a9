#!/usr/bin/env bash
# Saved files count as saved only once their data is on the disk. davensil_cli recover saves
# 700 files of a FAT16 image made here, many more than one write-back batch holds, so the
# batches are written back while the next ones are being written. The write-back of three
# files is made to fail (one in the first batch, one in a middle batch, one in the last):
# - exactly those three count as failed, by name, the other 697 as saved, and the driver ends
#   with status 1;
# - the three are not left in the output folder, every other file is byte-identical;
# - without injected failures every file is saved and the driver ends with status 0.
set -uo pipefail
# The test build of the tool: it takes DAVENSIL_SYNC_FAULTS.
. "$(dirname "$0")/cli_common.sh"
cli_setup "${1:-}" davensil_cli_faults mkfs.fat mcopy

# ---- 700 files in two folders, each holding its own number.
img="$W/many.img"
fat_image "$img" 16M 16 MANY
mkdir -p "$W/src/one" "$W/src/two"
for i in $(seq -w 0 699); do
  d=one
  [ "$i" -ge 350 ] && d=two
  printf 'file %s\n' "$i" >"$W/src/$d/f$i.txt"
done
mcopy -s -i "$img" "$W/src/one" "$W/src/two" "::/" || { echo "FAIL: mcopy"; exit 1; }

# ---- Three write-backs fail.
out="$W/out"
DAVENSIL_SYNC_FAULTS="f005.txt;f400.txt;f699.txt" "$CLI" recover "$img" "$out" >"$W/fault.log" 2>"$W/fault.err"
rc=$?
[ "$rc" -eq 1 ] || { bad "recover with failed write-backs ended with $rc"; cat "$W/fault.err"; }
grep -qx '697 saved, 0 incomplete, 0 skipped, 3 failed' "$W/fault.err" ||
  { bad "the account is not 697 saved and 3 failed"; cat "$W/fault.err"; }
for f in one/f005.txt two/f400.txt two/f699.txt; do
  grep -qxF "cannot save $out/many.img/$f" "$W/fault.err" || bad "$f is not named as failed"
  [ -e "$out/many.img/$f" ] && bad "$f was left in the output folder"
done
[ "$(grep -c '^cannot save ' "$W/fault.err")" -eq 3 ] || { bad "other files are named as failed"; cat "$W/fault.err"; }
kept=$(cd "$out/many.img" && find . -type f | wc -l)
[ "$kept" -eq 697 ] || bad "$kept files are in the output folder, not 697"
diff -r --exclude=f005.txt --exclude=f400.txt --exclude=f699.txt "$W/src" "$out/many.img" >"$W/differ" ||
  { bad "saved files differ from their sources"; head "$W/differ"; }

# ---- Nothing fails.
"$CLI" recover "$img" "$W/whole" >"$W/whole.log" 2>"$W/whole.err"
rc=$?
[ "$rc" -eq 0 ] || { bad "recover ended with $rc"; cat "$W/whole.err"; }
grep -qx '700 saved, 0 incomplete, 0 skipped, 0 failed' "$W/whole.err" || { bad "not every file was saved"; cat "$W/whole.err"; }
diff -r "$W/src" "$W/whole/many.img" >/dev/null || bad "the saved tree differs from its source"

cli_end
