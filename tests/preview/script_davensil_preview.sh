#!/bin/bash
# davensil_preview over a FAT32 image of ordinary files of every previewed kind (one of
# each, made by bench/preview/make-preview-image.sh) and a hostile Word document: the run
# ends with status 0, every found file has its line, the ordinary ones are shown and their
# thumbnails written; bad arguments give the usage and status 2.
set -u
. "$(dirname "$0")/preview_common.sh"
preview_setup "${1:-build}" mkfs.fat mcopy python3 convert ffmpeg zip 7z

"$driver" >"$work/usage" 2>&1; rc=$?
[ $rc -eq 2 ] || fail "no arguments ended with $rc, not 2"
grep -q "usage: davensil_preview IMAGE OUTDIR" "$work/usage" || fail "no usage text"
"$driver" "$work/missing.img" "$work/out" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "a missing image ended with $rc, not 2"

bash "$src/bench/preview/make-preview-image.sh" "$work/previews.img" 1 >/dev/null 2>&1 || fail "the image was not made"
# A found .doc that is no compound file at all, and one of random bytes.
head -c 4096 /dev/urandom > "$work/HOSTILE.DOC"
printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' > "$work/BROKEN.DOC"; head -c 2000 /dev/urandom >> "$work/BROKEN.DOC"
mcopy -i "$work/previews.img" "$work/HOSTILE.DOC" "$work/BROKEN.DOC" ::/ || fail "mcopy"

"$driver" "$work/previews.img" "$work/out" >"$work/lines" 2>"$work/err"; rc=$?
[ $rc -eq 0 ] || { cat "$work/err"; fail "the run ended with $rc"; }
files=$(grep -vc '^#' "$work/lines")
[ "$files" -eq 29 ] || { cat "$work/lines"; fail "$files lines for 29 files"; }
awk -F'\t' '!/^#/ && (NF != 4 || $3 !~ /^(shown|icon|failed)$/ || $4 !~ /^[0-9]+$/) { bad = 1 } END { exit bad }' "$work/lines" \
  || { cat "$work/lines"; fail "a line is not PATH KIND RESULT MILLISECONDS"; }
for kind in image multimedia document spreadsheet pdf html archive text; do
  grep -P "\t$kind\tshown\t" "$work/lines" >/dev/null || { cat "$work/lines"; fail "no $kind file was shown"; }
done
grep -iP 'HOSTILE\.DOC\tdocument\t(icon|shown)\t' "$work/lines" >/dev/null || { cat "$work/lines"; fail "the hostile document has no line"; }
shown=$(grep -c -P '\tshown\t' "$work/lines")
written=$(ls "$work/out" | wc -l)
[ "$written" -eq "$shown" ] || fail "$shown files shown, $written thumbnails written"
grep -q '^# 29 files' "$work/lines" || fail "no summary line"
echo "PASS: $files files, $shown shown"
