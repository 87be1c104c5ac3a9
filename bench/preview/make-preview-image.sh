#!/usr/bin/env bash
# Makes a FAT32 image of ordinary files of every kind the preview shows, COPIES of each
# (default 5), for davensil_preview:   make-preview-image.sh OUT.img [COPIES]
# Pictures (JPEG, PNG, GIF, BMP, TIFF), audio (WAV, MP3), video (MP4), documents (docx,
# odt, wri, pdb), a workbook (xlsx), PDF, HTML, archives (zip, tar.gz, 7z), an executable,
# mail (eml, mbox), contacts (contact, vcf) and text (txt, csv, ini, xml). Needs mkfs.fat,
# mtools, python3, ImageMagick's convert, ffmpeg, zip and 7z.
set -euo pipefail
out=${1:?usage: $0 OUT.img [COPIES]}
copies=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir files

convert -seed 7 -size 1024x768 plasma:fractal -quality 88 base.jpg
convert base.jpg -resize 640x480 base.png
convert base.jpg -resize 320x240 base.gif
convert base.jpg -resize 320x240 -type truecolor base.bmp
convert base.jpg -resize 640x480 base.tif
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=3" -ac 1 -ar 22050 base.wav
ffmpeg -loglevel error -f lavfi -i "sine=frequency=660:duration=3" -b:a 64k base.mp3
ffmpeg -loglevel error -f lavfi -i "testsrc=size=320x240:rate=10:duration=2" -pix_fmt yuv420p base.mp4

python3 - <<'PY'
import struct, zipfile
def z(name, parts):
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as f:
        for n, d in parts: f.writestr(n, d)
para = ''.join('<w:p><w:r><w:t>Paragraph %d of an ordinary document.</w:t></w:r></w:p>' % i for i in range(200))
z('base.docx', [('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
    ('word/document.xml', '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + para + '</w:body></w:document>'),
    ('docProps/core.xml', '<?xml version="1.0"?><cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Ordinary</dc:title><dc:creator>Bench</dc:creator></cp:coreProperties>')])
z('base.odt', [('mimetype', 'application/vnd.oasis.opendocument.text'),
    ('content.xml', '<?xml version="1.0"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>' +
     ''.join('<text:p>Line %d of an OpenDocument text.</text:p>' % i for i in range(200)) + '</office:text></office:body></office:document-content>')])
rows = ''.join('<row r="%d">' % (r + 1) + ''.join('<c r="%s%d"><v>%d</v></c>' % (chr(65 + c), r + 1, r * 10 + c) for c in range(8)) + '</row>' for r in range(300))
z('base.xlsx', [('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
    ('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
    ('xl/workbook.xml', '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>'),
    ('xl/_rels/workbook.xml.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'),
    ('xl/worksheets/sheet1.xml', '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + rows + '</sheetData></worksheet>')])
text = b''.join(b'Write paragraph %d.\r\n' % i for i in range(100))
hdr = bytearray(128); struct.pack_into('<HHH', hdr, 0, 0xBE31, 0, 0xAB00); struct.pack_into('<I', hdr, 14, 128 + len(text))
pn = (128 + len(text) + 127) // 128; struct.pack_into('<H', hdr, 16, pn)
open('base.wri', 'wb').write(bytes(hdr) + text + b'\0' * (pn * 128 - 128 - len(text)))
body = b''.join(b'PalmDoc line %d.\n' % i for i in range(150))
recs = [body[i:i + 4096] for i in range(0, len(body), 4096)]
n = len(recs) + 1; head = bytearray(78); head[0:8] = b'Bench db'; head[60:68] = b'TEXtREAd'; struct.pack_into('>H', head, 76, n)
rec0 = struct.pack('>HHIHHI', 1, 0, len(body), len(recs), 4096, 0)
offs = 78 + 8 * n + 2; pdb = bytearray(head)
for i, r in enumerate([rec0] + recs): pdb += struct.pack('>IBBH', offs, 0, 0, i); offs += len(r)
pdb += b'\0\0' + rec0 + b''.join(recs); open('base.pdb', 'wb').write(bytes(pdb))
open('base.html', 'w').write('<html><head><title>Ordinary page</title></head><body>' + ''.join('<p>Paragraph %d</p>' % i for i in range(100)) + '</body></html>')
mail = 'From: a@example.org\r\nTo: b@example.org\r\nSubject: Ordinary mail\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nContent-Type: text/plain\r\n\r\n' + 'Body line.\r\n' * 50
open('base.eml', 'w').write(mail)
open('base', 'w').write(''.join('From a@example.org Mon Dec 14 10:00:00 2026\n' + mail.replace('\r\n', '\n') + '\n' for _ in range(3)))
open('base.contact', 'w').write('<?xml version="1.0"?><c:contact xmlns:c="http://schemas.microsoft.com/Contact"><c:NameCollection><c:Name><c:FormattedName>Ada Example</c:FormattedName></c:Name></c:NameCollection><c:EmailAddressCollection><c:EmailAddress><c:Address>ada@example.org</c:Address></c:EmailAddress></c:EmailAddressCollection></c:contact>')
open('base.vcf', 'w').write(''.join('BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person %d\r\nEMAIL:p%d@example.org\r\nEND:VCARD\r\n' % (i, i) for i in range(5)))
open('base.txt', 'w').write(''.join('text line %d\n' % i for i in range(500)))
open('base.csv', 'w').write(''.join('%d,%d,%d\n' % (i, i * i, i * 3) for i in range(300)))
open('base.ini', 'w').write('[Section]\nKey=Value\n' * 20)
open('base.xml', 'w').write('<?xml version="1.0"?><root>' + '<item>value</item>' * 200 + '</root>')
# A one-page PDF with a line of text.
objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
        None, b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>']
stream = b'BT /F1 18 Tf 20 100 Td (An ordinary PDF page) Tj ET'
objs[3] = b'<< /Length %d >>\nstream\n' % len(stream) + stream + b'\nendstream'
pdf = bytearray(b'%PDF-1.4\n'); offs = []
for i, o in enumerate(objs): offs.append(len(pdf)); pdf += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
x = len(pdf); pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1) + b''.join(b'%010d 00000 n \n' % o for o in offs)
pdf += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, x)
open('base.pdf', 'wb').write(bytes(pdf))
# A small PE executable: DOS header, PE header, one .rsrc section holding a version block.
ver = 'VS_VERSION_INFO'.encode('utf-16le') + b'\0\0' + struct.pack('<13I', 0xFEEF04BD, 0x10000, 0x10000, 0, 0x10000, 0, 0x3F, 0, 0x40004, 1, 0, 0, 0)
sect = ver.ljust(512, b'\0')
dos = bytearray(64); dos[0:2] = b'MZ'; struct.pack_into('<I', dos, 60, 64)
coff = struct.pack('<4sHHIIIHH', b'PE\0\0', 0x14C, 1, 0, 0, 0, 224, 0x102)
opt = bytearray(224); struct.pack_into('<H', opt, 0, 0x10B); struct.pack_into('<I', opt, 32, 0x1000); struct.pack_into('<I', opt, 36, 0x200)
struct.pack_into('<I', opt, 56, 0x2000); struct.pack_into('<I', opt, 60, 0x200); struct.pack_into('<I', opt, 92, 16)
struct.pack_into('<II', opt, 96 + 2 * 8, 0x1000, len(ver))
sh = struct.pack('<8sIIIIIIHHI', b'.rsrc', len(sect), 0x1000, len(sect), 0x200, 0, 0, 0, 0, 0x40000040)
hdrs = bytes(dos) + coff + bytes(opt) + sh
open('base.exe', 'wb').write(hdrs.ljust(0x200, b'\0') + sect)
PY
zip -q base.zip base.txt base.csv base.html
tar czf base.tar.gz base.txt base.ini
7z a -bd base.7z base.txt base.xml >/dev/null

for i in $(seq 1 "$copies"); do
  for f in base.*; do cp "$f" "files/F${i}_${f#base.}.${f#base.}"; done
  cp base "files/MAILBOX$i"
done
# One FAT folder holds at most 65,536 entries; the names above stay 8.3-free (long names).
size=$(( $(du -sk files | cut -f1) / 1024 * 2 + 40 ))
rm -f "$out"
truncate -s "${size}M" "$out"
mkfs.fat -F 32 -n PREVIEWS "$out" >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -i "$out" files/* ::/
echo "$out: $(ls files | wc -l) files of every previewed kind (${copies} of each)"
