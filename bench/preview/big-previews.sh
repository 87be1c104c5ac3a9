#!/bin/bash
# Big found files shown through davensil_preview --show (build it first: cmake --build build
# --target davensil_preview), as a user moving down the file list shows them: texts of
# TEXT_MIB MiB over the text files' preview size (a log, a CSV, UTF-16, RTF), a web page of a
# 100,000-row table and mails with a plain and an HTML body of BODY_MIB MiB
# (tests/preview/make_big_previews.py), on a FAT32 image: thumbnail, details and pane for each.
#   bench/preview/big-previews.sh [BUILD [TEXT_MIB [BODY_MIB]]]   (250 and 40 by default)
# Prints each file's line, the peak memory of the run and the memory once the pane moved on;
# the goals are below 400 and 200 MiB. Needs some 1.3 GB of room in the temporary folder.
set -u
. "$(dirname "$0")/../../tests/preview/preview_common.sh"
preview_setup "${1:-build}" mkfs.fat mcopy /usr/bin/python3
text=${2:-250}
body=${3:-40}
/usr/bin/python3 "$src/tests/preview/make_big_previews.py" "$work/files" "$text" "$body" >"$work/counts" \
  || fail "the files were not made"
size=$(du -sm "$work/files" | cut -f1)
img="$work/big.img"
truncate -s "$((size + size / 10 + 64))M" "$img" && mkfs.fat -F 32 -n BIG "$img" >/dev/null || fail "mkfs.fat"
for f in "$work"/files/*; do mcopy -i "$img" "$f" "::/$(basename "$f")" || fail "mcopy $f"; done
"$driver" --show "$img" "$work/out" >"$work/lines" 2>"$work/err"; rc=$?
cat "$work/lines"
[ $rc -eq 0 ] || { cat "$work/err"; fail "the run ended with $rc"; }
peak=$(summary_mib "$work/lines" 'peak memory')
end=$(summary_mib "$work/lines" 'at the end')
echo "peak memory $peak MiB over texts of $text MiB and mail bodies of $body MiB, $end MiB after them"
