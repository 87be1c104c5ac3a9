#!/bin/bash
# davensil_preview over the hostile files kept in tests/fixtures (a 102-byte metafile that
# claims 10000 x 10000 pixels, a 44-byte song that plays for the longest time allowed, the
# hostile workbooks) on a FAT image, live and deleted: the run ends, every file has its line,
# and the program itself (the decoding helper is a process of its own) stays below a few
# hundred MiB at its peak, as the driver reports it.
set -u
. "$(dirname "$0")/preview_common.sh"
preview_setup "${1:-build}" mkfs.fat mcopy mdel awk
# The most the program may hold, in MiB.
limit=300

img="$work/hostile.img"
fat16_image "$img" 16M HOSTILE
hostile=("$src"/tests/fixtures/preview-hostile/* "$src"/tests/fixtures/xls-hostile/*)
[ ${#hostile[@]} -ge 6 ] || fail "the hostile fixtures are missing"
i=0
for f in "${hostile[@]}"; do
  ext="${f##*.}"
  i=$((i + 1))
  # Each file twice: live, and as a deleted copy.
  copy_twice "$img" "$f" "LIVE$i.$ext" "GONE$i.$ext"
done
delete_gone "$img"

"$driver" "$img" "$work/out" >"$work/lines" 2>"$work/err"; rc=$?
[ $rc -eq 0 ] || { cat "$work/err"; fail "the run ended with $rc"; }
cat "$work/lines"
files=$(grep -vc '^#' "$work/lines")
[ "$files" -eq $((2 * i)) ] || fail "$files lines for $((2 * i)) files"
grep -q -P '\t(failed)\t' "$work/lines" && fail "a file did not end"
grep -q -i -P 'LIVE[0-9]+\.WMF\timage\tshown\t' "$work/lines" || fail "the metafile shows no thumbnail"
peak=$(summary_mib "$work/lines" 'peak memory')
[ -n "$peak" ] || fail "no peak memory in the summary"
below "$peak" "$limit" || fail "the program held $peak MiB, more than $limit MiB"
echo "PASS: $files files, peak memory $peak MiB"
