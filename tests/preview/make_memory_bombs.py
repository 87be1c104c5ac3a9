#!/usr/bin/python3
"""Small found files that ask for much memory: pictures of the kinds Qt reads that claim
10000 x 10000 pixels (100 million, the pictures' limit): PNG in 8-bit RGB and 16-bit RGBA, TIFF
(deflate), GIF (a 1 x 1 frame on a 10000 x 10000 screen, 35 bytes), BMP (RLE8, ending at once)
and lossless WebP (one colour, every pixel coded in no bits, named .DIB: found by its content);
and docx documents whose 63 MiB main part, some 100-190 KB zipped, holds millions of lines
(empty paragraphs, line breaks, one-letter paragraphs), and a 97 KB docx of 999,000 one-letter
paragraphs, just inside the previews' line cap; an icon and a cursor whose directory says
256 x 256 for a PNG of 5600 x 5600 (31 million pixels, past the 16 million the program decodes
itself). Run: make_memory_bombs.py OUTDIR."""
import os
import struct
import sys
import zipfile
import zlib

W = H = 10000


def png_bytes(depth, colour_type, channels, w=W, h=H):
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data))
    row = bytes(1 + w * channels * depth // 8)
    z = zlib.compressobj(9)
    idat = b''.join(z.compress(row) for _ in range(h)) + z.flush()
    ihdr = struct.pack('>IIBBBBB', w, h, depth, colour_type, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', idat) + chunk(b'IEND', b'')


def png(path, depth, colour_type, channels):
    with open(path, 'wb') as f:
        f.write(png_bytes(depth, colour_type, channels))


def icon(path, kind):
    """An icon (kind 1) or cursor (kind 2) whose one entry says 256 x 256 (0, 0) for a PNG of
    5600 x 5600 RGBA pixels."""
    picture = png_bytes(8, 6, 4, 5600, 5600)
    entry = struct.pack('<BBBBHHII', 0, 0, 0, 0, 1, 32, len(picture), 22)
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, kind, 1) + entry + picture)


def tiff(path):
    row = bytes(W * 3)
    z = zlib.compressobj(9)
    strip = b''.join(z.compress(row) for _ in range(H)) + z.flush()
    entries = [(256, 4, W), (257, 4, H), (258, 3, 8), (259, 3, 8), (262, 3, 2), (273, 4, 0), (277, 3, 3),
               (278, 4, H), (279, 4, len(strip)), (284, 3, 1)]
    ifd_at = 8
    data_at = ifd_at + 2 + 12 * len(entries) + 4 + 6  # after the IFD and the bits-per-sample values
    out = bytearray(b'II*\x00' + struct.pack('<I', ifd_at) + struct.pack('<H', len(entries)))
    for tag, kind, value in entries:
        if tag == 258:  # three 8s, stored after the IFD
            out += struct.pack('<HHII', tag, 3, 3, data_at - 6)
        elif tag == 273:
            out += struct.pack('<HHII', tag, 4, 1, data_at)
        elif kind == 3:
            out += struct.pack('<HHIHH', tag, 3, 1, value, 0)
        else:
            out += struct.pack('<HHII', tag, 4, 1, value)
    out += struct.pack('<I', 0) + struct.pack('<HHH', 8, 8, 8) + strip
    with open(path, 'wb') as f:
        f.write(out)


def gif(path):
    with open(path, 'wb') as f:
        f.write(b'GIF89a' + struct.pack('<HHBBB', W, H, 0x80, 0, 0) + b'\x00\x00\x00\xff\xff\xff' +
                b'\x2c' + struct.pack('<HHHHB', 0, 0, 1, 1, 0) + b'\x02\x02\x44\x01\x00\x3b')


def bmp(path):
    palette = b''.join(bytes([i, i, i, 0]) for i in range(256))
    pixels = b'\x00\x01'  # end of the bitmap
    offset = 14 + 40 + len(palette)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 8, 1, len(pixels), 2835, 2835, 256, 0)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + info + palette + pixels)


def webp(path):
    bits = []

    def put(value, count):
        bits.extend((value >> i) & 1 for i in range(count))
    put(W - 1, 14)
    put(H - 1, 14)
    put(0, 1)  # no alpha
    put(0, 3)  # version
    put(0, 1)  # no transform
    put(0, 1)  # no colour cache
    put(0, 1)  # no meta prefix codes
    for symbol in (0, 0, 0, 255, 0):  # green, red, blue, alpha, distance: one symbol each
        put(1, 1)  # simple code
        put(0, 1)  # one symbol
        if symbol < 2:
            put(0, 1)
            put(symbol, 1)
        else:
            put(1, 1)
            put(symbol, 8)
    data = bytearray(b'\x2f')
    for i in range(0, len(bits), 8):
        data.append(sum(b << j for j, b in enumerate(bits[i:i + 8])))
    if len(data) % 2:
        data.append(0)
    chunk = b'VP8L' + struct.pack('<I', len(data)) + bytes(data)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + len(chunk)) + b'WEBP' + chunk)


def docx(path, unit, head='', tail='', count=None):
    w = "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'"
    rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument'
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr('[Content_Types].xml', "<?xml version='1.0'?><Types xmlns='http://schemas.openxmlformats.org/"
                   "package/2006/content-types'><Default Extension='xml' ContentType='application/xml'/></Types>")
        z.writestr('_rels/.rels', "<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/"
                   "package/2006/relationships'><Relationship Id='rId1' Type='" + rel + "' Target='word/document.xml'/>"
                   "</Relationships>")
        start = ("<?xml version='1.0'?><w:document " + w + "><w:body>" + head).encode()
        end = (tail + '</w:body></w:document>').encode()
        block = unit.encode() * 1000
        blocks = count // 1000 if count else (63 * 1024 * 1024 - len(start) - len(end)) // len(block)
        with z.open('word/document.xml', 'w', force_zip64=True) as f:
            f.write(start)
            for _ in range(blocks):
                f.write(block)
            f.write(end)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, 'BOMB8.PNG'), 8, 2, 3)
    png(os.path.join(out, 'BOMB16.PNG'), 16, 6, 4)
    tiff(os.path.join(out, 'BOMB.TIF'))
    gif(os.path.join(out, 'BOMB.GIF'))
    bmp(os.path.join(out, 'BOMB.BMP'))
    # Under a name of no group of its own, as a renamed found file: found by its content.
    webp(os.path.join(out, 'BOMB.DIB'))
    docx(os.path.join(out, 'PARAS.DOCX'), '<w:p/>')
    docx(os.path.join(out, 'BREAKS.DOCX'), '<w:br/>', '<w:p><w:r><w:t>x</w:t>', '</w:r></w:p>')
    docx(os.path.join(out, 'LETTERS.DOCX'), '<w:p><w:r><w:t>a</w:t></w:r></w:p>')
    docx(os.path.join(out, 'LONG.DOCX'), '<w:p><w:r><w:t>a</w:t></w:r></w:p>', count=999000)
    icon(os.path.join(out, 'BIGPNG.ICO'), 1)
    icon(os.path.join(out, 'BIGPNG.CUR'), 2)


if __name__ == '__main__':
    main()
