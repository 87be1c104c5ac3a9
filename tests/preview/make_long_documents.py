#!/usr/bin/python3
"""Long documents for the preview: LONG.DOCX, LONG.ODT, LONG.TXT and LONG.RTF of LINES lines
holding "a" (the last one "z"; 999,000 by default, just inside the document readers' line
cap), and documents of one line of many megabytes in words of ten characters ending in
"END": LINE.TXT (7 MiB, within the text files' limit of 8 MiB), LINE.RTF (6 MiB) and
LINE.DOCX (20 million characters, within the readers' cap of 32 million); SHORT.TXT and
SHORT.DOCX of one short line.
Run: make_long_documents.py OUTDIR [LINES]."""
import os
import sys
import zipfile

W = "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'"
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument'
ODF = 'urn:oasis:names:tc:opendocument:xmlns:'
WORD = 'abcdefghi '


def docx(path, body):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr('[Content_Types].xml', "<?xml version='1.0'?><Types xmlns='http://schemas.openxmlformats.org/"
                   "package/2006/content-types'><Default Extension='xml' ContentType='application/xml'/></Types>")
        z.writestr('_rels/.rels', "<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/"
                   "package/2006/relationships'><Relationship Id='rId1' Type='" + REL + "' Target='word/document.xml'/>"
                   "</Relationships>")
        z.writestr('word/document.xml', "<?xml version='1.0'?><w:document " + W + "><w:body>" + body +
                   "</w:body></w:document>")


def odt(path, body):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')
        z.writestr('content.xml', "<?xml version='1.0'?><office:document-content xmlns:office='" + ODF + "office:1.0' "
                   "xmlns:text='" + ODF + "text:1.0'><office:body><office:text>" + body +
                   "</office:text></office:body></office:document-content>")


def main():
    d = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 999000
    os.makedirs(d, exist_ok=True)
    docx(os.path.join(d, 'LONG.DOCX'), "<w:p><w:r><w:t>a</w:t></w:r></w:p>" * (n - 1) + "<w:p><w:r><w:t>z</w:t></w:r></w:p>")
    odt(os.path.join(d, 'LONG.ODT'), "<text:p>a</text:p>" * (n - 1) + "<text:p>z</text:p>")
    with open(os.path.join(d, 'LONG.TXT'), 'w') as f:
        f.write('a\n' * (n - 1) + 'z')
    with open(os.path.join(d, 'LONG.RTF'), 'w') as f:
        f.write('{\\rtf1\\ansi ' + 'a\\par ' * (n - 1) + 'z}')
    with open(os.path.join(d, 'LINE.TXT'), 'w') as f:
        f.write(WORD * (7 * 1024 * 1024 // len(WORD)) + 'END')
    with open(os.path.join(d, 'LINE.RTF'), 'w') as f:
        f.write('{\\rtf1\\ansi ' + WORD * (6 * 1024 * 1024 // len(WORD)) + 'END}')
    docx(os.path.join(d, 'LINE.DOCX'), "<w:p><w:r><w:t xml:space='preserve'>" + WORD * 2000000 + "END</w:t></w:r></w:p>")
    # And texts of one short line, without a line end.
    with open(os.path.join(d, 'SHORT.TXT'), 'w') as f:
        f.write('one short line')
    docx(os.path.join(d, 'SHORT.DOCX'), "<w:p><w:r><w:t>one short line</w:t></w:r></w:p>")


if __name__ == '__main__':
    main()
