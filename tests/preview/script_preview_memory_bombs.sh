#!/bin/bash
# davensil_preview over small files that ask for much memory (tests/preview/make_memory_bombs.py):
# tiny pictures of the kinds Qt reads that claim 100 million pixels, the pictures' limit (PNG
# of 8 and 16 bits, TIFF, GIF, BMP, WebP), an icon and a cursor whose directory hides a PNG of
# 31 million pixels, MNG and ICNS pictures of as many (which show their icon), docx documents of millions of lines and one of 999,000 lines (within the
# cap), a camera RAW photo of 100 million pixels, on a FAT image, live and deleted: the run
# ends, every file has its line, the PNG, TIFF and WebP pictures and the RAW photo are shown
# (decoded by the helper, shrunk), the long docx is shown, and the
# program itself stays below 400 MiB at its peak, as the driver reports it (the helper is a
# process of its own). Then again with a hostile decoding helper beside a copy of the driver,
# which answers every picture with one of 100 million pixels: refused before it is held, the
# program again below 400 MiB. bench/preview/preview-memory.sh prints both peaks.
set -u
. "$(dirname "$0")/preview_common.sh"
preview_setup "${1:-build}" mkfs.fat mcopy mdel awk /usr/bin/python3
# The most the program may hold, in MiB.
limit=400

/usr/bin/python3 "$src/tests/preview/make_memory_bombs.py" "$work/bombs" || fail "the pictures were not made"
img="$work/bombs.img"
fat16_image "$img" 32M BOMBS
n=0
for f in "$work"/bombs/*; do
  name=$(basename "$f")
  n=$((n + 1))
  # Each file twice: live, and as a deleted copy.
  copy_twice "$img" "$f" "$name" "X$name"
done
delete_gone "$img"

"$driver" "$img" "$work/out" >"$work/lines" 2>"$work/err"; rc=$?
cat "$work/lines"
[ $rc -eq 0 ] || { cat "$work/err"; fail "the run ended with $rc"; }
files=$(grep -vc '^#' "$work/lines")
[ "$files" -eq $((2 * n)) ] || fail "$files lines for $((2 * n)) files"
grep -q -P '\tfailed\t' "$work/lines" && fail "a file did not end"
for name in BOMB8.PNG BOMB16.PNG BOMB.TIF BOMB.DIB HUGE.DNG; do
  grep -q -i -P "/$name\timage\tshown\t" "$work/lines" || fail "$name shows no thumbnail"
done
grep -q -i -P "/LONG.DOCX\t[a-z]*\tshown\t" "$work/lines" || fail "the long docx is not shown"
# Measured by the pictures they hold, larger than the program decodes: their icon.
for name in FRAME.MNG BIGPNG.MNG BIGPNG.ICNS BIGPNG.ICO BIGPNG.CUR; do
  grep -q -i -P "/$name\timage\ticon\t" "$work/lines" || fail "$name does not show its icon"
done
peak=$(summary_mib "$work/lines" 'peak memory')
[ -n "$peak" ] || fail "no peak memory in the summary"
below "$peak" "$limit" || fail "the program held $peak MiB, more than $limit MiB"
echo "peak memory $peak MiB over the files"

# The hostile helper: the program looks for its helper beside itself first, so a copy of the
# driver gets this one. It answers a picture request (also of a camera RAW photo) with a frame
# of 10000 x 10000 pixels (and streams its bytes until the program hangs up), anything else
# with no frame.
hostile="$work/hostile"
mkdir -p "$hostile"
cp "$driver" "$hostile/davensil_preview" || fail "the driver could not be copied"
cat >"$hostile/davensil_decode" <<'HELPER'
#!/usr/bin/python3
import struct, sys
out = sys.stdout.buffer
def frame(tag, length):
    out.write(tag + struct.pack('<Q', length))
try:
    if len(sys.argv) > 1 and (sys.argv[1].startswith('picture') or sys.argv[1] == 'raw'):
        w = h = 10000
        frame(b'IMAG', 8 + w * h * 4)
        out.write(struct.pack('<II', w, h))
        row = bytes(w * 4)
        for _ in range(h):
            out.write(row)
        frame(b'SIZE', 8)
        out.write(struct.pack('<II', w, h))
    frame(b'DONE', 0)
    out.flush()
except BrokenPipeError:
    pass
HELPER
chmod +x "$hostile/davensil_decode"
"$hostile/davensil_preview" "$img" "$work/out2" >"$work/lines2" 2>"$work/err2"; rc=$?
[ $rc -eq 0 ] || { cat "$work/err2"; fail "the run with the hostile helper ended with $rc"; }
files2=$(grep -vc '^#' "$work/lines2")
[ "$files2" -eq $((2 * n)) ] || fail "$files2 lines for $((2 * n)) files with the hostile helper"
hpeak=$(summary_mib "$work/lines2" 'peak memory')
[ -n "$hpeak" ] || fail "no peak memory in the summary of the hostile helper's run"
below "$hpeak" "$limit" || fail "with the hostile helper the program held $hpeak MiB, more than $limit MiB"
echo "peak memory $hpeak MiB with a hostile helper"
echo "PASS: $files files, peak memory $peak MiB, with a hostile helper $hpeak MiB"
