#!/usr/bin/python3
"""Big files for the preview, of the kinds a user finds by the megabyte: texts over the text
files' preview size of 8 MiB (a UTF-8 log, a CSV with CR LF line ends, a UTF-16 text, an RTF
file), a web page of a table of ROWS rows, mails with a plain and an HTML body of BODY MiB,
a small mail, a docx of more lines than the document readers take (TOOLONG.DOCX) and a file
shown by its icon. Each text line of the texts and plain bodies is
64 characters with its line end; the counts a view must say are printed, one NAME=LINES a line.
Run: make_big_previews.py OUTDIR [TEXT_MIB [BODY_MIB [ROWS]]] (9, 9 and 100,000 by default).
make_big_previews.py --mails OUTDIR MIB makes mails of about MIB MiB each instead (big_mails):
a plain body in 8 bits, in base64 and in quoted-printable, an HTML body, many attachments,
a mailbox of many messages and a page of one line."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_long_documents import docx  # noqa: E402


def lines_of(count, end='\n', prefix=''):
    # Line i: its number in seven digits, then letters up to 64 characters with the end.
    filler = 'abcdefghijklmnopqrstuvwxyz' * 3
    width = 64 - len(end) - len(prefix)
    return ''.join(prefix + ('%07d ' % i + filler)[:width] + end for i in range(count))


def write_lines(path, mib, end='\n', encoding='utf-8', bom=b'', prefix=''):
    # Written a million lines at a time: a file of hundreds of megabytes is never held whole.
    unit = 2 if encoding.startswith('utf-16') else 1
    count = mib * 1024 * 1024 // (64 * unit) + 1
    with open(path, 'wb') as f:
        f.write(bom)
        done = 0
        while done < count:
            n = min(1000000, count - done)
            f.write(lines_of(n, end, prefix).encode(encoding))
            done += n
    return count


def mail(path, subject, kind, body_mib, end='\r\n'):
    # end: the line end of the whole message, its headers too (CR alone for old Mac mail).
    head = ('From: ann@example.com\r\nTo: bob@example.com\r\nSubject: %s\r\nMIME-Version: 1.0\r\n'
            'Content-Type: text/%s; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n' % (subject, kind))
    head = head.replace('\r\n', end)
    count = body_mib * 1024 * 1024 // 64 + 1
    with open(path, 'wb') as f:
        f.write(head.encode())
        if kind == 'html':
            f.write(b'<html><body><table>\r\n')
            row = '<tr><td>%07d</td><td>cell of the mail</td></tr>\r\n'
            for start in range(0, count, 100000):
                f.write(''.join(row % i for i in range(start, min(count, start + 100000))).encode())
            f.write(b'</table></body></html>\r\n')
            return count
        done = 0
        while done < count:
            n = min(1000000, count - done)
            f.write(lines_of(n, end).encode())
            done += n
    return count


HEAD = ('From: ann@example.com\r\nTo: bob@example.com\r\nSubject: %s\r\nMIME-Version: 1.0\r\n')


def encoded_mail(path, subject, kind, encoding, body_mib):
    """A mail whose body of body_mib MiB of 64-character lines is sent in base64 or
    quoted-printable; written a piece at a time. Returns the body's line count."""
    import base64
    import binascii
    count = body_mib * 1024 * 1024 // 64 + 1
    with open(path, 'wb') as f:
        f.write((HEAD % subject + 'Content-Type: text/%s; charset=utf-8\r\nContent-Transfer-Encoding: %s\r\n\r\n'
                 % (kind, encoding)).encode())
        done = 0
        while done < count:
            # 57 * 1149 lines of 64 bytes: whole base64 lines in every piece.
            n = min(57 * 1149, count - done)
            piece = lines_of(n, '\r\n', '=' if encoding != 'base64' else '').encode()
            done += n
            if encoding == 'base64':
                f.write(base64.encodebytes(piece).replace(b'\n', b'\r\n'))
            else:
                f.write(binascii.b2a_qp(piece, istext=False).replace(b'\n', b'\r\n'))
    return count


def attachment_bytes(index, size):
    """The bytes of attachment index: every byte value, in an order of its own."""
    block = bytes((i * 7 + index * 13 + (i >> 8)) & 0xFF for i in range(65536))
    return (block * (size // len(block) + 1))[:size]


def attachments_mail(path, count, each):
    """A mail of a short text and count attachments of each bytes, in base64."""
    import base64
    with open(path, 'wb') as f:
        f.write((HEAD % 'Many attachments' + 'Content-Type: multipart/mixed; boundary="b0"\r\n\r\n'
                 '--b0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe files are attached.\r\n').encode())
        for n in range(count):
            f.write(('--b0\r\nContent-Type: application/octet-stream; name="part%03d.bin"\r\n'
                     'Content-Disposition: attachment; filename="part%03d.bin"\r\n'
                     'Content-Transfer-Encoding: base64\r\n\r\n' % (n, n)).encode())
            data = attachment_bytes(n, each)
            step = 57 * 16384
            for at in range(0, len(data), step):
                f.write(base64.encodebytes(data[at:at + step]).replace(b'\n', b'\r\n'))
        f.write(b'--b0--\r\n')


def mailbox(path, mib):
    """A mailbox of messages of about a megabyte each, mib MiB in all."""
    with open(path, 'wb') as f:
        for n in range(max(1, mib)):
            f.write(('From ann@example.com Mon Jan  1 00:00:00 2024\r\n' + HEAD % ('Message %d' % n)
                     + 'Content-Type: text/plain; charset=utf-8\r\n\r\n').encode())
            f.write(lines_of(1024 * 1024 // 64, '\r\n', '>').encode())


def big_mails(d, mib):
    os.makedirs(d, exist_ok=True)
    counts = {}
    counts['PLAIN.EML'] = mail(os.path.join(d, 'PLAIN.EML'), 'Plain body', 'plain', mib)
    counts['CR.EML'] = mail(os.path.join(d, 'CR.EML'), 'Lines ended by CR', 'plain', mib, '\r')
    counts['PAGE.EML'] = mail(os.path.join(d, 'PAGE.EML'), 'Page body', 'html', mib)
    counts['B64.EML'] = encoded_mail(os.path.join(d, 'B64.EML'), 'Base64 body', 'plain', 'base64', mib)
    counts['QP.EML'] = encoded_mail(os.path.join(d, 'QP.EML'), 'Quoted body', 'html', 'quoted-printable', mib)
    attachments_mail(os.path.join(d, 'ATTACH.EML'), 40, mib * 1024 * 1024 // 40)
    counts['ATTACH.EML'] = 40
    mailbox(os.path.join(d, 'INBOX'), mib)
    counts['INBOX'] = max(1, mib)
    word = b'word ' * 13107
    # A page of one line over the preview size.
    with open(os.path.join(d, 'LINE.HTM'), 'wb') as f:
        f.write(b'<html><body><p>')
        for _ in range(mib * 16):
            f.write(word)
        f.write(b'</p></body></html>')
    # A page under it made of one text of 6 MiB.
    with open(os.path.join(d, 'NODE.HTM'), 'wb') as f:
        f.write(b'<html><head><title>Node</title></head><body><p>')
        for _ in range(6 * 16):
            f.write(word)
        f.write(b'</p></body></html>')
    # A page under it of lines broken by <br> alone: one paragraph, however many lines.
    with open(os.path.join(d, 'BREAKS.HTM'), 'wb') as f:
        f.write(b'<html><body>')
        f.write(lines_of(6 * 1024 * 1024 // 64, '<br>\r\n').encode())
        f.write(b'</body></html>')
    # A page whose first tag holds an attribute of the whole size.
    with open(os.path.join(d, 'ATTR.HTM'), 'wb') as f:
        f.write(b'<html><body><div title="')
        for _ in range(mib * 16):
            f.write(b'a' * 65535)
        f.write(b'">after</div></body></html>')
    for name, count in counts.items():
        print('%s=%d' % (name, count))


def main():
    if sys.argv[1] == '--mails':
        big_mails(sys.argv[2], int(sys.argv[3]))
        return
    d = sys.argv[1]
    text_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    body_mib = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    rows = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
    os.makedirs(d, exist_ok=True)
    counts = {}
    counts['BIG.LOG'] = write_lines(os.path.join(d, 'BIG.LOG'), text_mib)
    counts['BIG.CSV'] = write_lines(os.path.join(d, 'BIG.CSV'), text_mib, '\r\n', prefix='"')
    counts['WIDE.TXT'] = write_lines(os.path.join(d, 'WIDE.TXT'), text_mib, '\r\n', 'utf-16-le', b'\xff\xfe',
                                     'Строка ')
    # RTF: one paragraph a line, the whole over the preview size.
    n = text_mib * 1024 * 1024 // 16 + 1
    with open(os.path.join(d, 'BIG.RTF'), 'w') as f:
        f.write('{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 ')
        for start in range(0, n, 100000):
            f.write(''.join('p%07d rtf\\par\n' % i for i in range(start, min(n, start + 100000))))
        f.write('}')
    counts['BIG.RTF'] = n
    with open(os.path.join(d, 'TABLE.HTM'), 'w') as f:
        f.write('<html><head><title>Table</title></head><body><table border="1">\n')
        f.write(''.join('<tr><td>%07d</td><td>a cell</td><td>another cell</td></tr>\n' % i for i in range(rows)))
        f.write('</table></body></html>\n')
    counts['TABLE.HTM'] = os.path.getsize(os.path.join(d, 'TABLE.HTM'))
    counts['PLAIN.EML'] = mail(os.path.join(d, 'PLAIN.EML'), 'Plain body', 'plain', body_mib)
    counts['PAGE.EML'] = mail(os.path.join(d, 'PAGE.EML'), 'Page body', 'html', body_mib)
    with open(os.path.join(d, 'SMALL.EML'), 'wb') as f:
        f.write(b'From: cy@example.com\r\nTo: dee@example.com\r\nSubject: Small one\r\nMIME-Version: 1.0\r\n'
                b'Content-Type: text/plain; charset=utf-8\r\n\r\nThe small body.\r\n')
    docx(os.path.join(d, 'TOOLONG.DOCX'), "<w:p><w:r><w:t>a</w:t></w:r></w:p>" * 1000001)
    with open(os.path.join(d, 'NOTE.BIN'), 'wb') as f:
        f.write(b'data')
    for name, count in counts.items():
        print('%s=%d' % (name, count))


if __name__ == '__main__':
    main()
