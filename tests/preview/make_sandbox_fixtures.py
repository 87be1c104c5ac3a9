# The big workbook, the big document, a long text, a page with a long table and the formula
# workbook, made with Python's zipfile
# and xlwt. The formula workbook's cells A2, B2, A3 hold formulas over A1 = 1.5 and B1 = 3
# whose stored results (4.5, 11.25, 3.5) are written into their FORMULA records, as a
# spreadsheet program stores them when it saves (xlwt stores none); a document summary
# stream entry is added, as a real workbook has one.
# Usage: make_sandbox_fixtures.py FOLDER
import struct, sys, zipfile
d = sys.argv[1]
ns = "xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'"
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
with zipfile.ZipFile(d + '/BIG.XLSX', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types/>')
    z.writestr('_rels/.rels', "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
               "<Relationship Id='rId1' Type='" + rel + "/officeDocument' Target='xl/workbook.xml'/></Relationships>")
    z.writestr('xl/workbook.xml', "<workbook " + ns + " xmlns:r='" + rel + "'><sheets>"
               "<sheet name='Data' sheetId='1' r:id='rId1'/></sheets></workbook>")
    z.writestr('xl/_rels/workbook.xml.rels', "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
               "<Relationship Id='rId1' Type='" + rel + "/worksheet' Target='worksheets/sheet1.xml'/></Relationships>")
    rows = []
    for r in range(1, 50001):
        rows.append("<row r='%d'>" % r + ''.join("<c r='%s%d'><v>%d.25</v></c>" % (chr(65 + c), r, r * 10 + c) for c in range(10)) + "</row>")
    z.writestr('xl/worksheets/sheet1.xml', "<worksheet " + ns + "><sheetData>" + ''.join(rows) + "</sheetData></worksheet>")
w = "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'"
with zipfile.ZipFile(d + '/BIG.DOCX', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types/>')
    z.writestr('word/document.xml', "<w:document " + w + "><w:body>" + ''.join(
        "<w:p><w:r><w:t>Paragraph %d of a long report, with a few words to read.</w:t></w:r></w:p>" % i
        for i in range(40000)) + "</w:body></w:document>")
# A long log (7 MB of text) and a web page holding one table of 60,000 rows.
with open(d + '/BIG.TXT', 'w') as f:
    f.writelines("Line %d of a long log file with some words in it to read\n" % i for i in range(120000))
with open(d + '/BIG.HTM', 'w') as f:
    f.write("<html><head><title>Big table</title></head><body><table border=1>")
    f.writelines("<tr><td>Row %d</td><td>cell text</td><td>more</td></tr>" % i for i in range(60000))
    f.write("</table></body></html>")
# A Word document whose compound file is damaged past its header.
import random
rng = random.Random(35)
open(d + '/BROKEN.DOC', 'wb').write(bytes.fromhex('D0CF11E0A1B11AE1') + bytes(rng.randrange(256) for _ in range(8184)))
open(d + '/NOTE.TXT', 'w').write('a small note\n')
import xlwt
wb = xlwt.Workbook()
s = wb.add_sheet('Sums')
s.write(0, 0, 1.5); s.write(0, 1, 3)
s.write(1, 0, xlwt.Formula('A1*B1')); s.write(1, 1, xlwt.Formula('A1+B1*3.25')); s.write(2, 0, xlwt.Formula('A1+2'))
wb.save(d + '/SUMS.XLS')
b = bytearray(open(d + '/SUMS.XLS', 'rb').read())
for r, c, v in [(1, 0, 4.5), (1, 1, 11.25), (2, 0, 3.5)]:
    i = b.find(struct.pack('<HH', r, c) + bytes([0x11, 0, 3, 0]))
    b[i + 6:i + 14] = struct.pack('<d', v)
wbk = b.find('Workbook'.encode('utf-16-le'))
e = wbk + 128
name = '\x05DocumentSummaryInformation\x00'.encode('utf-16-le')
b[e:e + 128] = name.ljust(64, b'\0') + struct.pack('<H2B3l', len(name), 2, 1, -1, -1, -1) + bytes(36) + struct.pack('<lLL', -2, 0, 0)
b[wbk + 0x48:wbk + 0x4C] = struct.pack('<l', 2)
open(d + '/SUMS.XLS', 'wb').write(b)
