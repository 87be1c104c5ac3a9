#!/usr/bin/env bash
# Views of found files of every kind, on cards whose requests of those files hang in the
# kernel until released: a FUSE file system (tests/fixtures/bad_sector_fuse.c --hang-until,
# armed by the window test once the card is analysed). The FAT card holds a text, a JPEG, a
# PDF, a camera RAW photo (DNG), a ZIP, a video, a picture over the preview's limit, a mail
# over 16 MiB (its messages and body read where they lie), a web page with pictures and a
# folder of pictures some of which it holds, and a large photo whose second half it holds; the NTFS card a file with a named data stream,
# whose stream it holds, and a copy of it of which the card holds every read (its boot sector
# and its file records too); a FAT32 camera card a deleted JPEG and a deleted PDF, each in a
# folder of its own, of which it holds the sector their first clusters begin with. The window test tst_hanging_views checks that the window answers
# while a request is held (F5, another file, another drive), that no message comes of a read
# left to the card, and that each file shows its own content once the card answers. Cards that
# answer every read slowly once armed (FAT32, FAT16 and NTFS) count the reads asked of them in
# MOUNTPOINT.reads (so does the FAT32 card that holds every read): an analysis stopped there
# asks them nothing more. A FAT32 card is taken out (its reads fail with ENODEV) and another's
# file system's process ends (ENOTCONN) when the test says so. Arguments
# after the build folder go to the window test (a row: "theWindowAnswersWhileAViewReadHangs:ZIP").
set -uo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
TEST="$BUILD/tests/mainwindow_tst_hanging_views"
export PATH="$PATH:/usr/sbin:/sbin" LC_ALL=C.UTF-8
[ -x "$TEST" ] || { echo "FAIL: $TEST was not built"; exit 1; }
# shellcheck source=../engine/bad_sectors_common.sh
. "$SRC/tests/engine/bad_sectors_common.sh"
for t in mkfs.fat mcopy mmd python3 ffmpeg mkntfs ntfscp; do
  command -v "$t" >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
done
W=$(mktemp -d)
fusepid="" ntfspid="" wholepid="" fat32pid="" slowpid="" tablespid="" delayingpid="" fat16pid="" ndelayingpid="" dyingpid=""
cleanup() {
  : > "$W/release"
  fusermount3 -u "$W/mnt" 2>/dev/null
  fusermount3 -u "$W/nmnt" 2>/dev/null
  fusermount3 -u "$W/wmnt" 2>/dev/null
  fusermount3 -u "$W/fmnt" 2>/dev/null
  fusermount3 -u "$W/smnt" 2>/dev/null
  fusermount3 -u "$W/tmnt" 2>/dev/null
  fusermount3 -u "$W/dmnt" 2>/dev/null
  fusermount3 -u "$W/d16mnt" 2>/dev/null
  fusermount3 -u "$W/ndmnt" 2>/dev/null
  fusermount3 -u "$W/ymnt" 2>/dev/null
  [ -n "$fusepid" ] && wait "$fusepid" 2>/dev/null
  [ -n "$ntfspid" ] && wait "$ntfspid" 2>/dev/null
  [ -n "$wholepid" ] && wait "$wholepid" 2>/dev/null
  [ -n "$fat32pid" ] && wait "$fat32pid" 2>/dev/null
  [ -n "$slowpid" ] && wait "$slowpid" 2>/dev/null
  [ -n "$tablespid" ] && wait "$tablespid" 2>/dev/null
  [ -n "$delayingpid" ] && wait "$delayingpid" 2>/dev/null
  [ -n "$fat16pid" ] && wait "$fat16pid" 2>/dev/null
  [ -n "$ndelayingpid" ] && wait "$ndelayingpid" 2>/dev/null
  [ -n "$dyingpid" ] && wait "$dyingpid" 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT
badfs_built || { echo "SKIP: $why_not"; exit 77; }

# The card: a note, a file of each kind, a mail of 17 MiB, a web page with pictures, in
# the folder PICS six pictures, three of them held, and in DCIM a photo whose second half is held.
mkdir "$W/card" "$W/mnt" "$W/nmnt" "$W/wmnt" "$W/fmnt" "$W/smnt" "$W/tmnt" "$W/dmnt" "$W/d16mnt" "$W/ndmnt" "$W/ymnt"
(
  cd "$W/card" || exit 1
  export MTOOLS_SKIP_CHECK=1
  truncate -s 160M ../card.img && mkfs.fat -n CARD ../card.img >/dev/null &&
    printf 'first note\n' > A.TXT &&
    ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mjpeg CLIP.AVI &&
    ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48 -frames:v 1 PHOTO.JPG &&
    python3 "$SRC/tests/mainwindow/make_view_kinds.py" . &&
    python3 - <<'PY' &&
head = ('From: ann@example.com\r\nTo: bob@example.com\r\nSubject: Held mail\r\nMIME-Version: 1.0\r\n'
        'Content-Type: text/plain; charset=utf-8\r\n\r\n')
line = 'a line of the held mail, long enough to fill the card\r\n'
with open('BIG.EML', 'wb') as f:
    f.write(head.encode())
    f.write((line * (17 * 1024 * 1024 // len(line) + 1)).encode())
# Pictures of 64 x 64 pixels, the first row of each naming it (the card holds three of them).
import struct
for n, name in enumerate(['1GOOD', '2HUNG', '3GOOD', '4HUNG', '5HUNG', '6GOOD']):
    row = 64 * 3
    pixels = bytearray((n * 40 + i) % 256 for i in range(row * 64))
    mark = ('picture %s of the card' % name).encode()
    pixels[:len(mark)] = mark
    head = b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54) + \
        struct.pack('<IiiHHIIiiII', 40, 64, 64, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(name + '.BMP', 'wb') as f:
        f.write(head + bytes(pixels))
with open('PAGE.HTM', 'wb') as f:
    f.write(b'<html><head><title>Held page</title></head><body>')
    for i in range(4000):
        f.write(b'<p>paragraph %d of the held page <img src="pic%d.png"></p>\n' % (i, i % 7))
    f.write(b'</body></html>')
PY
    for f in A.TXT BIG.EML PAGE.HTM HELD.TXT PHOTO.JPG DOC.PDF PHOTO.DNG ARCH.ZIP CLIP.AVI HUGE.JPG; do
      mcopy -i ../card.img "$f" "::/$f" || exit 1
    done &&
    mmd -i ../card.img ::/PICS && for f in ?GOOD.BMP ?HUNG.BMP; do mcopy -i ../card.img "$f" "::/PICS/$f" || exit 1; done &&
    # A photo of 3000 x 2000 pixels in a folder of its own: red noise above, blue noise below
    # (what a decoder makes of its first half alone is grey below).
    ffmpeg -nostdin -v error -f lavfi -i "nullsrc=s=3000x2000,geq=r='if(lt(Y,H/2),160+95*random(1),60*random(1))':g='60*random(1)':b='if(lt(Y,H/2),60*random(1),160+95*random(1))'" \
      -frames:v 1 -q:v 2 HALF.JPG &&
    mmd -i ../card.img ::/DCIM && mcopy -i ../card.img HALF.JPG ::/DCIM/HALF.JPG
) || { echo "FAIL: cannot make the card"; exit 1; }
# The sectors of the mail and of the page: from the one each starts in.
range() {
  local at
  at=$(grep -obaF "$2" "$W/card.img" | head -1 | cut -d: -f1)
  [ -n "$at" ] || return 1
  echo "$((at / 512))-$((at / 512 + $(stat -c %s "$W/card/$1") / 512 + 1))"
}
held=$(range BIG.EML 'Subject: Held mail') && held="$held,$(range PAGE.HTM '<title>Held page</title>')" ||
  { echo "FAIL: the held files are not on the card"; exit 1; }
# Each file of a kind, found in the card by its first bytes: its sectors (the picture over
# the preview's limit: its first 64, the header its view reads).
kinds=$(python3 - "$W/card.img" "$W/card" <<'PY'
import os, sys
image = open(sys.argv[1], 'rb').read()
out = []
for name, most in [('HELD.TXT', 0), ('PHOTO.JPG', 0), ('DOC.PDF', 0), ('PHOTO.DNG', 0), ('ARCH.ZIP', 0),
                   ('CLIP.AVI', 0), ('HUGE.JPG', 64)]:
    path = os.path.join(sys.argv[2], name)
    head = open(path, 'rb').read(65536)
    at = image.find(head)
    if at < 0 or at % 512:
        sys.exit('%s is not on the card' % name)
    count = most or os.path.getsize(path) // 512 + 1
    out.append('%d-%d' % (at // 512, at // 512 + count))
print(','.join(out))
PY
) || { echo "FAIL: $kinds"; exit 1; }
held="$held,$kinds"
for p in 2HUNG 4HUNG 5HUNG; do
  held="$held,$(range $p.BMP "picture $p of the card")" || { echo "FAIL: $p.BMP is not on the card"; exit 1; }
done
# The photo's second half.
half=$(python3 - "$W/card.img" "$W/card/HALF.JPG" <<'PY'
import os, sys
image = open(sys.argv[1], 'rb').read()
at = image.find(open(sys.argv[2], 'rb').read(65536))
if at < 0 or at % 512:
    sys.exit('HALF.JPG is not on the card')
sectors = os.path.getsize(sys.argv[2]) // 512 + 1
print('%d-%d' % (at // 512 + sectors // 2, at // 512 + sectors))
PY
) || { echo "FAIL: $half"; exit 1; }
held="$held,$half"
"$W/badfs" --direct --hang-until "$W/release" "$W/card.img" "$held" "$W/mnt" -f -o ro 2>"$W/fuse.txt" &
fusepid=$!
for _ in $(seq 100); do [ -e "$W/mnt/disk.img" ] && break; sleep 0.1; done
[ -e "$W/mnt/disk.img" ] || { echo "SKIP: the FUSE file system did not mount: $(cat "$W/fuse.txt")"; exit 77; }

# The NTFS card: a note and a file whose named stream "note" it holds (released with the other).
printf 'note of the ntfs card\n' > "$W/N.TXT" && printf 'the file of the stream\n' > "$W/STREAM.TXT" &&
  python3 -c "open('$W/stream','w').write('stream line of the held stream\n' * 400)" &&
  truncate -s 16M "$W/ntfs.img" && mkntfs -F -Q -q -L NCARD "$W/ntfs.img" >/dev/null 2>&1 &&
  ntfscp -f "$W/ntfs.img" "$W/N.TXT" /N.TXT >/dev/null 2>&1 &&
  ntfscp -f "$W/ntfs.img" "$W/STREAM.TXT" /STREAM.TXT >/dev/null 2>&1 &&
  ntfscp -f -N note "$W/ntfs.img" "$W/stream" /STREAM.TXT >/dev/null 2>&1 || { echo "FAIL: cannot make the NTFS card"; exit 1; }
at=$(grep -obaF 'stream line of the held stream' "$W/ntfs.img" | head -1 | cut -d: -f1)
[ -n "$at" ] || { echo "FAIL: the stream is not on the NTFS card"; exit 1; }
"$W/badfs" --direct --hang-until "$W/release" "$W/ntfs.img" "$((at / 512))-$((at / 512 + 24))" "$W/nmnt" -f -o ro \
  2>"$W/nfuse.txt" &
ntfspid=$!
for _ in $(seq 100); do [ -e "$W/nmnt/disk.img" ] && break; sleep 0.1; done
[ -e "$W/nmnt/disk.img" ] || { echo "SKIP: the FUSE file system did not mount: $(cat "$W/nfuse.txt")"; exit 77; }
cp "$W/ntfs.img" "$W/whole.img" || { echo "FAIL: cannot copy the NTFS card"; exit 1; }
"$W/badfs" --direct --hang-until "$W/release" "$W/whole.img" all "$W/wmnt" -f -o ro 2>"$W/wfuse.txt" &
wholepid=$!
for _ in $(seq 100); do [ -e "$W/wmnt/disk.img" ] && break; sleep 0.1; done
[ -e "$W/wmnt/disk.img" ] || { echo "SKIP: the FUSE file system did not mount: $(cat "$W/wfuse.txt")"; exit 77; }

# The FAT32 camera card: in DCIM a deleted IMG_0010.JPG, in DOCS a deleted DOC_0011.PDF, each
# beside a note; a note in the root. It holds the first sector of each deleted file's data,
# the one its prognosis reads.
(
  export MTOOLS_SKIP_CHECK=1
  truncate -s 80M "$W/fat32.img" && mkfs.fat -F 32 -s 1 -n CAMERA "$W/fat32.img" >/dev/null &&
    mcopy -i "$W/fat32.img" "$W/card/A.TXT" ::/A.TXT && mmd -i "$W/fat32.img" ::/DCIM ::/DOCS &&
    mcopy -i "$W/fat32.img" "$W/card/PHOTO.JPG" ::/DCIM/IMG_0010.JPG &&
    mcopy -i "$W/fat32.img" "$W/card/DOC.PDF" ::/DOCS/DOC_0011.PDF &&
    mcopy -i "$W/fat32.img" "$W/card/A.TXT" ::/DCIM/ZZNOTE.TXT && mcopy -i "$W/fat32.img" "$W/card/A.TXT" ::/DOCS/ZZNOTE.TXT &&
    mdel -i "$W/fat32.img" ::/DCIM/IMG_0010.JPG ::/DOCS/DOC_0011.PDF
) || { echo "FAIL: cannot make the FAT32 card"; exit 1; }
starts=$(python3 - "$W/fat32.img" "$W/card" <<'PY'
import os, sys
image = open(sys.argv[1], 'rb').read()
out = []
for name in ['PHOTO.JPG', 'DOC.PDF']:
    at = image.find(open(os.path.join(sys.argv[2], name), 'rb').read(4096))
    if at < 0 or at % 512:
        sys.exit('%s is not on the FAT32 card' % name)
    out.append('%d-%d' % (at // 512, at // 512))
print(','.join(out))
PY
) || { echo "FAIL: $starts"; exit 1; }
"$W/badfs" --direct --hang-until "$W/release" "$W/fat32.img" "$starts" "$W/fmnt" -f -o ro 2>"$W/ffuse.txt" &
fat32pid=$!
for _ in $(seq 100); do [ -e "$W/fmnt/disk.img" ] && break; sleep 0.1; done
[ -e "$W/fmnt/disk.img" ] || { echo "SKIP: the FUSE file system did not mount: $(cat "$W/ffuse.txt")"; exit 77; }

# The slow card: in PHOTOS four photos of noise (red above, blue below; each of a height of
# its own), each read of which the card answers after 2.5 to 3 s, one request after the other
# as a card does (its tables at once): a request waits behind the others out, so it is out
# longer than the bound of a card that does not answer, though the card answers all the while.
(
  export MTOOLS_SKIP_CHECK=1
  truncate -s 16M "$W/slow.img" && mkfs.fat -n SLOW "$W/slow.img" >/dev/null && mmd -i "$W/slow.img" ::/PHOTOS &&
    for n in 1 2 3 4; do
      ffmpeg -nostdin -v error -f lavfi -i "nullsrc=s=640x$((480 + 16 * n)),geq=r='if(lt(Y,H/2),160+95*random($n),60*random($n))':g='60*random($n)':b='if(lt(Y,H/2),60*random($n),160+95*random($n))'" \
        -frames:v 1 -q:v 2 "$W/SLOW$n.JPG" && mcopy -i "$W/slow.img" "$W/SLOW$n.JPG" "::/PHOTOS/SLOW$n.JPG" || exit 1
    done
) || { echo "FAIL: cannot make the slow card"; exit 1; }
photos=$(python3 - "$W/slow.img" "$W" <<'PY'
import os, sys
image = open(sys.argv[1], 'rb').read()
first, last = None, None
for n in range(1, 5):
    path = os.path.join(sys.argv[2], 'SLOW%d.JPG' % n)
    at = image.find(open(path, 'rb').read(4096))
    if at < 0 or at % 512:
        sys.exit('SLOW%d.JPG is not on the slow card' % n)
    end = (at + os.path.getsize(path)) // 512
    first = at // 512 if first is None else min(first, at // 512)
    last = end if last is None else max(last, end)
print('%d-%d' % (first, last))
PY
) || { echo "FAIL: $photos"; exit 1; }
"$W/badfs" --direct --delay 4000-4500 "$W/slow.img" "$photos" "$W/smnt" -f -s -o ro 2>"$W/sfuse.txt" &
slowpid=$!
for _ in $(seq 100); do [ -e "$W/smnt/disk.img" ] && break; sleep 0.1; done
[ -e "$W/smnt/disk.img" ] || { echo "SKIP: the FUSE file system did not mount: $(cat "$W/sfuse.txt")"; exit 77; }

# Copies of the FAT32 camera card: one that holds every read once armed (its boot sector and
# its FAT too; its deleted photo's first cluster has two candidates), one that answers every read in 1 to 3 seconds once armed
# and fails every read as a card taken out (ENODEV) once the file "release.gone" exists, and one
# that answers as slowly and whose file system's process ends once "release.dies" exists (its
# reads then fail with ENOTCONN). Each counts the reads asked of it in MOUNTPOINT.reads.
cp "$W/fat32.img" "$W/tables.img" && cp "$W/fat32.img" "$W/delaying.img" && cp "$W/fat32.img" "$W/dying.img" ||
  { echo "FAIL: cannot copy the FAT32 card"; exit 1; }
# On the copy that holds every read, the deleted photo's bytes again 65536 clusters further on,
# in free space: its first cluster has two candidates (the beginning-of-file dialog's choice).
python3 - "$W/tables.img" "$W/card/PHOTO.JPG" <<'PY' || { echo "FAIL: cannot copy the photo on the FAT32 card"; exit 1; }
import struct, sys
photo = open(sys.argv[2], 'rb').read()
with open(sys.argv[1], 'r+b') as f:
    image = f.read()
    bps, spc, reserved, fats = struct.unpack_from('<HBHB', image, 11)
    data = (reserved + fats * struct.unpack_from('<I', image, 36)[0]) * bps
    at = image.find(photo[:4096])
    if at < data or (at - data) % (bps * spc):
        sys.exit(1)
    f.seek(at + 65536 * bps * spc)
    f.write(photo)
PY
"$W/badfs" --direct --hang-until "$W/release" --reads "$W/tmnt.reads" "$W/tables.img" all "$W/tmnt" -f -o ro 2>"$W/tfuse.txt" &
tablespid=$!
"$W/badfs" --direct --hang-until "$W/release" --delay 1000-3000 --gone "$W/release.gone" --reads "$W/dmnt.reads" "$W/delaying.img" all \
  "$W/dmnt" -f -o ro 2>"$W/dfuse.txt" &
delayingpid=$!
"$W/badfs" --direct --hang-until "$W/release" --delay 1000-3000 --dies "$W/release.dies" --reads "$W/ymnt.reads" "$W/dying.img" all \
  "$W/ymnt" -f -o ro 2>"$W/yfuse.txt" &
dyingpid=$!
# Two more cards that answer every read in 0.3 to 0.8 seconds once armed, each counting the
# reads asked of it in MOUNTPOINT.reads (as the FAT32 one does): a FAT16 card (a note, a photo
# and a PDF in folders of their own) and a copy of the NTFS card.
(
  export MTOOLS_SKIP_CHECK=1
  truncate -s 32M "$W/fat16.img" && mkfs.fat -F 16 -n SLOW16 "$W/fat16.img" >/dev/null &&
    mcopy -i "$W/fat16.img" "$W/card/A.TXT" ::/A.TXT && mmd -i "$W/fat16.img" ::/DCIM ::/DOCS &&
    mcopy -i "$W/fat16.img" "$W/card/PHOTO.JPG" ::/DCIM/IMG_0010.JPG && mcopy -i "$W/fat16.img" "$W/card/DOC.PDF" ::/DOCS/DOC_0011.PDF &&
    mcopy -i "$W/fat16.img" "$W/card/A.TXT" ::/DCIM/ZZNOTE.TXT && mcopy -i "$W/fat16.img" "$W/card/A.TXT" ::/DOCS/ZZNOTE.TXT
) || { echo "FAIL: cannot make the FAT16 card"; exit 1; }
cp "$W/ntfs.img" "$W/ndelaying.img" || { echo "FAIL: cannot copy the NTFS card"; exit 1; }
"$W/badfs" --direct --hang-until "$W/release" --delay 300-800 --reads "$W/d16mnt.reads" "$W/fat16.img" all "$W/d16mnt" \
  -f -o ro 2>"$W/d16fuse.txt" &
fat16pid=$!
"$W/badfs" --direct --hang-until "$W/release" --delay 300-800 --reads "$W/ndmnt.reads" "$W/ndelaying.img" all "$W/ndmnt" \
  -f -o ro 2>"$W/ndfuse.txt" &
ndelayingpid=$!
for m in tmnt dmnt d16mnt ndmnt ymnt; do
  for _ in $(seq 100); do [ -e "$W/$m/disk.img" ] && break; sleep 0.1; done
  [ -e "$W/$m/disk.img" ] ||
    { echo "SKIP: the FUSE file system did not mount: $(cat "$W/tfuse.txt" "$W/dfuse.txt" "$W/d16fuse.txt" "$W/ndfuse.txt" "$W/yfuse.txt")"; exit 77; }
done

DAVENSIL_SLOW_CARD="$W/smnt/disk.img" DAVENSIL_HANGING_CARD="$W/mnt/disk.img" DAVENSIL_HANGING_NTFS_CARD="$W/nmnt/disk.img" \
  DAVENSIL_HANGING_WHOLE_CARD="$W/wmnt/disk.img" DAVENSIL_HANGING_FAT32_CARD="$W/fmnt/disk.img" \
  DAVENSIL_HANGING_TABLES_CARD="$W/tmnt/disk.img" DAVENSIL_DELAYING_CARD="$W/dmnt/disk.img" \
  DAVENSIL_DELAYING_FAT16_CARD="$W/d16mnt/disk.img" DAVENSIL_DELAYING_NTFS_CARD="$W/ndmnt/disk.img" \
  DAVENSIL_DYING_CARD="$W/ymnt/disk.img" \
  DAVENSIL_HANGING_CARD_RELEASE="$W/release" \
  QTEST_FUNCTION_TIMEOUT=1800000 timeout 1740 "$TEST" "${@:2}" >"$W/out.txt" 2>&1
status=$?
: > "$W/release"
if [ "$status" != 0 ] || grep -q '^SKIP' "$W/out.txt"; then
  echo "FAIL: the window test ended with status $status:"
  cat "$W/out.txt"
  exit 1
fi
grep '^PASS\|^Totals' "$W/out.txt"
