#!/bin/bash
# davensil_preview --show over long documents (tests/preview/make_long_documents.py): docx,
# odt, text and RTF files of 999,000 lines and text, RTF and docx files of one line of many
# megabytes, and a log of 8.4 MiB, over the text files' preview size, on a FAT image, walked
# one after the other as a user moving down the file list does: thumbnail, details and the
# preview pane for each. The run ends, every file has its line and was shown as its kind, the
# program stays below 400 MiB at its peak, and gives the memory back once the pane has moved
# on (below 200 MiB at the end, as the driver reports it). bench/preview/preview-memory.sh prints both.
set -u
. "$(dirname "$0")/preview_common.sh"
preview_setup "${1:-build}" mkfs.fat mcopy awk /usr/bin/python3
# The most the program may hold at its peak, and after the walk, in MiB.
limit=400
after=200

/usr/bin/python3 "$src/tests/preview/make_long_documents.py" "$work/docs" || fail "the documents were not made"
# A log of 8.4 MiB, over the text files' preview size: it gets its thumbnail all the same.
/usr/bin/python3 -c 'import sys; sys.stdout.write("".join("%07d log line of the day ..............................\n" % i for i in range(150000)))' \
  >"$work/docs/BIG.LOG" || fail "the log was not made"
img="$work/long.img"
fat16_image "$img" 40M LONG
n=0
for f in "$work"/docs/*; do
  n=$((n + 1))
  mcopy -i "$img" "$f" "::/$(basename "$f")" || fail "mcopy $f"
done

"$driver" --show "$img" "$work/out" >"$work/lines" 2>"$work/err"; rc=$?
cat "$work/lines"
[ $rc -eq 0 ] || { cat "$work/err"; fail "the run ended with $rc"; }
files=$(grep -vc '^#' "$work/lines")
[ "$files" -eq "$n" ] || fail "$files lines for $n files"
grep -q -P '\tfailed\t' "$work/lines" && fail "a file did not end"
for name in LONG.DOCX LONG.ODT LINE.DOCX; do
  grep -q -i -P "/$name\tdocument\tshown\t" "$work/lines" || fail "$name was not shown as a document"
done
for name in LONG.TXT LONG.RTF LINE.TXT LINE.RTF BIG.LOG; do
  grep -q -i -P "/$name\ttext\tshown\t" "$work/lines" || fail "$name was not shown as text"
done
peak=$(summary_mib "$work/lines" 'peak memory')
end=$(summary_mib "$work/lines" 'at the end')
[ -n "$peak" ] && [ -n "$end" ] || fail "no peak or end memory in the summary"
echo "peak memory $peak MiB over the long documents, $end MiB after them"
below "$peak" "$limit" || fail "the program held $peak MiB, more than $limit MiB"
below "$end" "$after" || fail "the program still held $end MiB after the walk, more than $after MiB"
echo "PASS: $files files, peak memory $peak MiB, $end MiB at the end"
