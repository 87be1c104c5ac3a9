#!/usr/bin/env python3
"""Writes into the folder given a found file of each kind the window's views read: HELD.TXT
(a text), DOC.PDF (one page), PHOTO.DNG (a camera RAW photo of 64 x 48 pixels), ARCH.ZIP (two
named entries) and HUGE.JPG (a JPEG header of 640 x 480 pixels padded past the pictures'
preview limit of 64 MiB). Each holds bytes of its own, so that it can be found in a card."""
import os
import struct
import sys
import zipfile

out = sys.argv[1]


def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


put('HELD.TXT', b'held text of the card\n' + b''.join(b'line %d of the held text\n' % i for i in range(400)))

# A PDF of one page, its cross-reference table made from the objects' places.
content = b'BT /F1 18 Tf 20 100 Td (the held document) Tj ET'
objects = [
    b'<< /Type /Catalog /Pages 2 0 R >>',
    b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R '
    b'/Resources << /Font << /F1 5 0 R >> >> >>',
    b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
    b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
]
pdf = b'%PDF-1.4\n% the held document of the card\n'
places = []
for i, o in enumerate(objects):
    places.append(len(pdf))
    pdf += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
xref = len(pdf)
pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
for p in places:
    pdf += b'%010d 00000 n \n' % p
pdf += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
put('DOC.PDF', pdf)

# A DNG: 16-bit samples behind an RGGB colour filter, one strip.
W, H = 64, 48
pixels = b''.join(struct.pack('<H', (x + y) * 65535 // (W + H)) for y in range(H) for x in range(W))
SHORT, LONG, ASCII, BYTE, RATIONAL, SRATIONAL = 3, 4, 2, 1, 5, 10
entries = []  # (tag, type, count, bytes)


def tag(t, kind, values):
    if kind == ASCII:
        data = values.encode() + b'\0'
        count = len(data)
    elif kind == BYTE:
        data = bytes(values)
        count = len(values)
    elif kind == SHORT:
        data = b''.join(struct.pack('<H', v) for v in values)
        count = len(values)
    elif kind == LONG:
        data = b''.join(struct.pack('<I', v) for v in values)
        count = len(values)
    elif kind == RATIONAL:
        data = b''.join(struct.pack('<II', n, d) for n, d in values)
        count = len(values)
    else:
        data = b''.join(struct.pack('<ii', n, d) for n, d in values)
        count = len(values)
    entries.append((t, kind, count, data))


tag(254, LONG, [0])
tag(256, LONG, [W])
tag(257, LONG, [H])
tag(258, SHORT, [16])
tag(259, SHORT, [1])
tag(262, SHORT, [32803])
tag(271, ASCII, 'Davensil')
tag(272, ASCII, 'Test Camera')
tag(273, LONG, [0])  # the strip's place, set below
tag(274, SHORT, [1])
tag(277, SHORT, [1])
tag(278, LONG, [H])
tag(279, LONG, [len(pixels)])
tag(284, SHORT, [1])
tag(33421, SHORT, [2, 2])
tag(33422, BYTE, [0, 1, 1, 2])
tag(50706, BYTE, [1, 4, 0, 0])
tag(50708, ASCII, 'Davensil Held Camera')
tag(50721, SRATIONAL, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)])
tag(50728, RATIONAL, [(1, 1), (1, 1), (1, 1)])
tag(50778, SHORT, [21])
ifd_at = 8
ifd_size = 2 + 12 * len(entries) + 4
extra_at = ifd_at + ifd_size
extra = b''
fields = []
for t, kind, count, data in entries:
    if len(data) <= 4:
        fields.append((t, kind, count, data.ljust(4, b'\0')))
    else:
        fields.append((t, kind, count, struct.pack('<I', extra_at + len(extra))))
        extra += data
        if len(extra) % 2:
            extra += b'\0'
strip_at = extra_at + len(extra)
fields = [(t, k, c, struct.pack('<I', strip_at) if t == 273 else d) for t, k, c, d in fields]
dng = b'II*\0' + struct.pack('<I', ifd_at) + struct.pack('<H', len(fields))
for t, kind, count, value in fields:
    dng += struct.pack('<HHI', t, kind, count) + value
dng += struct.pack('<I', 0) + extra + pixels
put('PHOTO.DNG', dng)

with zipfile.ZipFile(os.path.join(out, 'ARCH.ZIP'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('first entry of the held archive.txt', 'the first entry\n' * 200)
    z.writestr('second entry of the held archive.txt', 'the second entry\n' * 200)

# A JFIF segment, then the frame of 640 x 480 pixels, padded with bytes of its own.
jpeg = bytes.fromhex('ffd8ffe000104a46494600010100000100010000ffc0001108') + struct.pack('>HH', 480, 640) + \
    bytes.fromhex('03011100021101031101')
pad = b''.join(b'padding %08d of the huge picture\n' % i for i in range(8192))
with open(os.path.join(out, 'HUGE.JPG'), 'wb') as f:
    f.write(jpeg)
    for _ in range(65 * 1024 * 1024 // len(pad) + 1):
        f.write(pad)
