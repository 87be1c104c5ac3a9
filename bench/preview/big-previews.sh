#!/bin/bash
# Big found files shown through davensil_preview --show (build it first: cmake --build build
# --target davensil_preview), as a user moving down the file list shows them: texts of
# TEXT_MIB MiB over the text files' preview size (a log, a CSV, UTF-16, RTF), a web page of a
# 100,000-row table and mails with a plain and an HTML body of BODY_MIB MiB
# (tests/preview/make_big_previews.py), on a FAT32 image: thumbnail, details and pane for each.
#   bench/preview/big-previews.sh [BUILD [TEXT_MIB [BODY_MIB [MAIL_MIBS]]]]
#   (250, 40 and "100 350" by default)
# Prints each file's line, the peak memory of the run and the memory once the pane moved on;
# the goals are below 400 and 200 MiB. Then, for each size of MAIL_MIBS, mails of about that
# size (a plain body in 8 bits, base64 and quoted-printable, an HTML body, 40 attachments, a
# mailbox of one-megabyte messages) and a web page of one line, in a run of their own: its
# peak, below 400 MiB whatever the mails' size. Needs some 3 GB of room in the temporary folder.
set -u
. "$(dirname "$0")/../../tests/preview/preview_common.sh"
preview_setup "${1:-build}" mkfs.fat mcopy /usr/bin/python3
text=${2:-250}
body=${3:-40}
mails=${4:-100 350}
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
rm -rf "$work/files" "$img"
for mib in $mails; do
  /usr/bin/python3 "$src/tests/preview/make_big_previews.py" --mails "$work/mails" "$mib" >/dev/null || fail "the mails were not made"
  size=$(du -sm "$work/mails" | cut -f1)
  img="$work/mails.img"
  truncate -s "$((size + size / 10 + 64))M" "$img" && mkfs.fat -F 32 -n MAILS "$img" >/dev/null || fail "mkfs.fat"
  for f in "$work"/mails/*; do mcopy -i "$img" "$f" "::/$(basename "$f")" || fail "mcopy $f"; done
  rm -rf "$work/mails" "$work/out"
  "$driver" --show "$img" "$work/out" >"$work/lines" 2>"$work/err"; rc=$?
  cat "$work/lines"
  [ $rc -eq 0 ] || { cat "$work/err"; fail "the run over mails of $mib MiB ended with $rc"; }
  peak=$(summary_mib "$work/lines" 'peak memory')
  end=$(summary_mib "$work/lines" 'at the end')
  echo "peak memory $peak MiB over mails of $mib MiB, $end MiB after them"
  rm -f "$img"
done
