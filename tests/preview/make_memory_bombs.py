#!/usr/bin/python3
"""Small found files that ask for much memory: pictures of the kinds Qt reads that claim
10000 x 10000 pixels (100 million, the pictures' limit): PNG in 8-bit RGB and 16-bit RGBA, TIFF
(deflate), GIF (a 1 x 1 frame on a 10000 x 10000 screen, 35 bytes), BMP (RLE8, ending at once)
and lossless WebP (one colour, every pixel coded in no bits, named .DIB: found by its content);
and docx documents whose 63 MiB main part, some 100-190 KB zipped, holds millions of lines
(empty paragraphs, line breaks, one-letter paragraphs), and a 97 KB docx of 999,000 one-letter
paragraphs, just inside the previews' line cap; an icon and a cursor whose directory says
256 x 256 for a PNG of 5600 x 5600 (31 million pixels, past the 16 million the program decodes
itself); two MNG pictures whose frame or picture is 5600 x 5600 and an ICNS file holding a PNG
of 5600 x 5600; a camera RAW photo (DNG) of 10000 x 10000 pixels in lossless JPEG tiles, 500 KB.
Run: make_memory_bombs.py OUTDIR."""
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


def chunk(tag, data):
    return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data))


def mng(path, frame, picture):
    """An MNG whose header says a frame of frame x frame pixels, holding one PNG picture of
    picture x picture RGBA pixels."""
    mhdr = struct.pack('>7I', frame, frame, 1, 0, 0, 0, 0)
    body = png_bytes(8, 6, 4, picture, picture)[8:]
    with open(path, 'wb') as f:
        f.write(b'\x8aMNG\r\n\x1a\n' + chunk(b'MHDR', mhdr) + body + chunk(b'MEND', b''))


def icns(path):
    """An ICNS file whose 1024 x 1024 entry (ic10) holds a PNG of 5600 x 5600 RGBA pixels."""
    picture = png_bytes(8, 6, 4, 5600, 5600)
    entry = b'ic10' + struct.pack('>I', 8 + len(picture)) + picture
    with open(path, 'wb') as f:
        f.write(b'icns' + struct.pack('>I', 8 + len(entry)) + entry)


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


def dng(path, w=W, h=H, tile=2000):
    """A camera RAW photo (DNG, 16-bit samples behind an RGGB colour filter) of w x h pixels in
    lossless JPEG tiles of tile x tile, every sample the JPEG's first prediction, each coded
    in one bit; every tile offset points at the same coded tile, so the file stays small."""
    ljpeg = bytearray(b'\xff\xd8')
    ljpeg += b'\xff\xc4' + struct.pack('>HB', 2 + 1 + 16 + 1, 0) + bytes([1] + [0] * 15) + b'\x00'
    ljpeg += b'\xff\xc3' + struct.pack('>HBHHB', 11, 16, tile, tile, 1) + b'\x01\x11\x00'
    ljpeg += b'\xff\xda' + struct.pack('>HB', 8, 1) + b'\x01\x00' + b'\x01\x00\x00'
    ljpeg += bytes((tile * tile + 7) // 8) + b'\xff\xd9'
    tiles = ((w + tile - 1) // tile) * ((h + tile - 1) // tile)
    # Tag, type, values: 3 SHORT, 4 LONG, 1 BYTE, 2 ASCII, 5 RATIONAL, 10 SRATIONAL.
    make, model = b'Davensil\0', b'Davensil Bench Camera\0'
    entries = [(254, 4, [0]), (256, 4, [w]), (257, 4, [h]), (258, 3, [16]), (259, 3, [7]), (262, 3, [32803]),
               (271, 2, make), (272, 2, make[:-1] + b' Bench\0'), (274, 3, [1]), (277, 3, [1]), (284, 3, [1]),
               (322, 4, [tile]), (323, 4, [tile]), (324, 4, None), (325, 4, [len(ljpeg)] * tiles),
               (33421, 3, [2, 2]), (33422, 1, bytes([0, 1, 1, 2])), (50706, 1, bytes([1, 4, 0, 0])),
               (50708, 2, model), (50721, 10, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)]),
               (50728, 5, [(1, 1)] * 3), (50778, 3, [21])]
    size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 10: 8}
    ifd_at = 8
    extra_at = ifd_at + 2 + 12 * len(entries) + 4
    count = {324: tiles}
    # Values longer than four bytes go after the IFD; the tile offsets last, then the tile.
    extra = bytearray()
    body = bytearray()
    offsets_at = None
    for tag, kind, values in entries:
        n = count.get(tag, len(values) if values is not None else 0)
        if tag == 324:
            raw = bytes(4 * n)
        elif kind in (1, 2):
            raw = bytes(values)
        elif kind in (5, 10):
            raw = b''.join(struct.pack('<ii' if kind == 10 else '<II', a, b) for a, b in values)
        else:
            raw = b''.join(struct.pack('<H' if kind == 3 else '<I', v) for v in values)
        if len(raw) <= 4:
            body += struct.pack('<HHI', tag, kind, n) + raw.ljust(4, b'\0')
        else:
            if tag == 324:
                offsets_at = extra_at + len(extra)
            body += struct.pack('<HHII', tag, kind, n, extra_at + len(extra))
            extra += raw + (b'\0' if len(raw) % 2 else b'')
    tile_at = extra_at + len(extra)
    out = bytearray(b'II*\0' + struct.pack('<I', ifd_at) + struct.pack('<H', len(entries)) + body + struct.pack('<I', 0))
    out += extra + ljpeg
    if offsets_at is not None:
        out[offsets_at:offsets_at + 4 * tiles] = struct.pack('<%dI' % tiles, *([tile_at] * tiles))
    with open(path, 'wb') as f:
        f.write(out)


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
    # An MNG whose frame, and one whose picture, is 5600 x 5600; an ICNS holding such a PNG.
    mng(os.path.join(out, 'FRAME.MNG'), 5600, 64)
    mng(os.path.join(out, 'BIGPNG.MNG'), 5600, 5600)
    icns(os.path.join(out, 'BIGPNG.ICNS'))
    dng(os.path.join(out, 'HUGE.DNG'))


if __name__ == '__main__':
    main()
