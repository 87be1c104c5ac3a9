// Word-processor documents in the preview pane, as a user meets them. A FAT image holds a
// docx and an OpenDocument text zipped here from XML strings, a WordPerfect 5 document, a
// PalmDoc e-book and a Write document built byte by byte, a "docx" that is an OLE file, and
// an OpenDocument text with nothing but blanks. The user selects each in the file list and
// the pane shows its text on the page; the thumbnails view gets the text and the properties
// the summary. The readers are also driven in memory: the signature check, the cleaning of
// the text, zip bombs, a 4 GiB claim and a billion-laughs entity, all refused within the caps.
#include <QtTest>

#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <QTextEdit>
#include <QXmlStreamReader>

#include <sys/resource.h>

#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/PreviewTestSession.h"
#include "preview/uDocumentReaders.h"
#include "preview/uPreviewDocument.h"
#include "common/uFunctions.h"
#include "preview/uPreviewPasswordDialog.h"

using namespace previewtest;

namespace {

// ---- A zip writer: stored entries, a hand-made deflate stream of zeros, and claimed sizes.

uint32_t Crc32(const QByteArray& Data) {
    // The table is built once, on the first call, and shared by the later ones. Entry i is the
    // remainder of the single byte i after eight shift steps of the reflected CRC-32 polynomial
    // that zip uses.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The register starts as all ones and is inverted again at the end, so leading zero bytes
    // still change the result. Empty data skips the loop and gives 0.
    uint32_t c = 0xFFFFFFFFu;
    for (char b : Data) c = table[(c ^ uint8_t(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// One entry of a package as Zip will write it. Bytes, Method, Crc and Size are independent and are
// not checked against each other, which lets a test pair a large stream with a small claimed size
// or a tiny stream with a huge one.
struct TZipEntry {
    QByteArray Name;
    QByteArray Bytes;        // as stored in the package
    uint16_t Method = 0;     // 0 stored, 8 deflated
    uint32_t Crc = 0;
    uint64_t Size = 0;       // the uncompressed size claimed
};

// An honest entry: the data goes in uncompressed, and the checksum and claimed size are worked out
// from it. Entries that must lie about themselves are filled in by hand instead.
TZipEntry Stored(const char* Name, const QByteArray& Data) {
    return {QByteArray(Name), Data, 0, Crc32(Data), uint64_t(Data.size())};
}

// Appends the low bytes of V, least significant first, the order zip headers use. Le(B,
// 0x04034b50, 4) appends 50 4B 03 04, the "PK" mark a package starts with.
void Le(QByteArray& B, uint64_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) B.append(char((V >> (8 * i)) & 0xFF));
}

// A deflate stream (one block of fixed codes) of Count zero bytes, Count = 1 + 258 k.
QByteArray DeflatedZeros(int64_t Matches) {
    // Bits gather in acc from the low end and move to out eight at a time. bits is the number
    // waiting, so it stays between 0 and 7 from one put to the next.
    QByteArray out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t v, int n) {  // least significant bit first
        for (int i = 0; i < n; ++i) {
            acc |= ((v >> i) & 1u) << bits;
            if (++bits == 8) {
                out.append(char(acc));
                acc = 0;
                bits = 0;
            }
        }
    };
    // Sends the code to put one bit at a time from the top. Plain fields such as the block type go
    // through put directly, and mixing up the two orders would give a stream that does not decode
    // as meant.
    auto code = [&](uint32_t v, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) put((v >> i) & 1u, 1);
    };
    put(1, 1);              // the last block
    put(1, 2);              // fixed codes
    // A back reference needs something before it to copy, so one real zero byte goes out first. It
    // is the 1 in the count 1 + 258 k.
    code(0x30, 8);          // literal 0
    for (int64_t i = 0; i < Matches; ++i) {
        // Each match takes 8 + 5 = 13 bits and stands for 258 bytes, which is what makes the
        // stream so small for its content. At distance 1 the copy overlaps its own output and so
        // repeats the last zero.
        code(0xC5, 8);      // length 258
        code(0, 5);         // distance 1
    }
    code(0, 7);             // end of block
    // The last byte may be only partly filled; its unused high bits are already 0. Ten matches
    // give 3 + 8 + 130 + 7 = 148 bits, so 19 bytes.
    if (bits) out.append(char(acc));
    return out;
}

// Builds the package in one pass. Each entry's local header and data go to zip while its directory
// record collects in central, which is appended after the last entry and followed by the end
// record. Sizes, methods and checksums are copied from the entries without a check, so what is
// false in an entry is false in the package too.
QByteArray Zip(const QList<TZipEntry>& Entries) {
    QByteArray zip, central;
    for (const TZipEntry& e : Entries) {
        // A claimed size that does not fit 32 bits, or equals the marker 0xFFFFFFFF, needs the
        // zip64 form. The real sizes then go into the extra field, and the 32-bit fields hold the
        // marker that sends a reader there.
        const bool big = e.Size >= 0xFFFFFFFFu;
        QByteArray extra;
        if (big) {
            Le(extra, 0x0001, 2);
            // The length of what follows in the extra field: two sizes of 8 bytes, the
            // uncompressed one first.
            Le(extra, 16, 2);
            Le(extra, e.Size, 8);
            Le(extra, uint64_t(e.Bytes.size()), 8);
        }
        const uint32_t size32 = big ? 0xFFFFFFFFu : uint32_t(e.Size);
        const uint32_t comp32 = big ? 0xFFFFFFFFu : uint32_t(e.Bytes.size());
        // Must be taken before the local header is appended, because the directory record points
        // at the start of that header.
        const uint32_t offset = uint32_t(zip.size());
        Le(zip, 0x04034b50, 4);
        Le(zip, big ? 45 : 20, 2);
        Le(zip, 0, 2);
        Le(zip, e.Method, 2);
        Le(zip, 0, 2);
        Le(zip, 0x21, 2);
        Le(zip, e.Crc, 4);
        Le(zip, comp32, 4);
        Le(zip, size32, 4);
        Le(zip, uint64_t(e.Name.size()), 2);
        Le(zip, uint64_t(extra.size()), 2);
        zip += e.Name + extra + e.Bytes;
        // The directory record repeats the method, checksum, sizes, name and extra field of the
        // local header. Both copies come from the same variables, so they agree whichever of them
        // a reader goes by.
        Le(central, 0x02014b50, 4);
        Le(central, big ? 45 : 20, 2);
        Le(central, big ? 45 : 20, 2);
        Le(central, 0, 2);
        Le(central, e.Method, 2);
        Le(central, 0, 2);
        Le(central, 0x21, 2);
        Le(central, e.Crc, 4);
        Le(central, comp32, 4);
        Le(central, size32, 4);
        Le(central, uint64_t(e.Name.size()), 2);
        Le(central, uint64_t(extra.size()), 2);
        Le(central, 0, 2 + 2 + 2 + 4);
        Le(central, offset, 4);
        central += e.Name + extra;
    }
    // The end record needs the place where the directory begins, so the size is read before
    // central is appended.
    const uint32_t at = uint32_t(zip.size());
    zip += central;
    Le(zip, 0x06054b50, 4);
    Le(zip, 0, 4);
    // The number of entries is written twice: those on this disk and those in the whole package.
    // They are equal because there is only one disk.
    Le(zip, uint64_t(Entries.size()), 2);
    Le(zip, uint64_t(Entries.size()), 2);
    Le(zip, uint64_t(central.size()), 4);
    Le(zip, at, 4);
    Le(zip, 0, 2);
    return zip;
}

// ---- Documents

const char kW[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Paragraphs go into the body as they are, so they must be well-formed XML with their text already
// escaped. The namespace on the root is what gives the w: prefix in them a meaning.
QByteArray DocxBody(const QByteArray& Paragraphs) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kW + "><w:body>" +
           Paragraphs + "</w:body></w:document>";
}

// Takes the whole main part, not only its paragraphs, so a test can pass a document with its own
// type declaration. Ordinary text goes through DocxBody first.
QByteArray Docx(const QByteArray& DocumentXml, bool WithSummary = true) {
    QList<TZipEntry> e{Stored("[Content_Types].xml", "<Types/>"), Stored("word/document.xml", DocumentXml)};
    // The two property parts feed different fields: title, author, last editor and date come from
    // core.xml, program, pages and company from app.xml. The tests look for these exact values in
    // the summary, the pane's details and the file properties.
    if (WithSummary) {
        e << Stored("docProps/core.xml",
                    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
                    "<dc:title>Annual figures</dc:title><dc:creator>Ada Lovelace</dc:creator>"
                    "<cp:lastModifiedBy>Charles Babbage</cp:lastModifiedBy>"
                    "<dcterms:created>2023-05-04T10:00:00Z</dcterms:created></cp:coreProperties>");
        e << Stored("docProps/app.xml",
                    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                    "<Application>Scribe Writer</Application><Pages>3</Pages><Company>Lintel Works</Company></Properties>");
    }
    return Zip(e);
}

// Each paragraph covers one rule of the reader. The tab stop in the paragraph properties is a
// setting and must give no tab character, while w:tab in a run gives one. Text split over two runs
// joins without a gap, w:br breaks the line, and w:delText is left out.
const QByteArray kDocxParagraphs =
    "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>Quarterly </w:t></w:r>"
    "<w:r><w:t>report</w:t></w:r></w:p><w:p/><w:p/><w:p/>"
    "<w:p><w:r><w:t>Revenue</w:t><w:tab/><w:t>grew</w:t></w:r></w:p>"
    "<w:p><w:r><w:t>line one</w:t><w:br/><w:t>line two &amp; more</w:t></w:r></w:p>"
    "<w:p><w:r><w:delText>struck out</w:delText></w:r></w:p>";
// The text after cleaning, not the reader's raw lines: the three empty paragraphs have shrunk to
// one blank line, and the struck-out paragraph at the end leaves nothing behind.
const QString kDocxText = QStringLiteral("Quarterly report\n\nRevenue\tgrew\nline one\nline two & more");

const char kOdfNs[] =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// Body must bring its own office:text, office:spreadsheet or office:presentation element. The same
// namespace list is put on the roots of content.xml and meta.xml, so each part can be parsed
// alone. Title goes into the XML unescaped.
QByteArray Odf(const char* Mime, const QByteArray& Body, const QByteArray& Title) {
    const QByteArray content = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content ") + kOdfNs +
                               "><office:body>" + Body + "</office:body></office:document-content>";
    const QByteArray meta = QByteArray("<office:document-meta ") + kOdfNs + "><office:meta><dc:title>" + Title +
                            "</dc:title><meta:initial-creator>Mary Shelley</meta:initial-creator>"
                            "<meta:document-statistic meta:page-count=\"2\"/></office:meta></office:document-meta>";
    return Zip({Stored("mimetype", Mime), Stored("content.xml", content), Stored("meta.xml", meta)});
}

// Covers the places where text is nested. A space element with a count of 3 gives three spaces,
// the reviewer's note is dropped, cells of a row are joined by tabs, and a text box or a footnote
// inside a paragraph gets lines of its own.
const QByteArray kOdtBody =
    "<office:text><text:h>Chapter One</text:h>"
    "<text:p>Hello<text:s text:c=\"3\"/>world<text:tab/>end<office:annotation><text:p>a reviewer's note</text:p>"
    "</office:annotation></text:p>"
    "<table:table><table:table-row><table:table-cell><text:p>A1</text:p></table:table-cell>"
    "<table:table-cell><text:p>B1</text:p></table:table-cell></table:table-row>"
    "<table:table-row><table:table-cell><text:p>A2</text:p></table:table-cell>"
    "<table:table-cell><text:p>B2</text:p></table:table-cell></table:table-row></table:table>"
    "<text:p><draw:frame><draw:text-box><text:p>Boxed</text:p></draw:text-box></draw:frame></text:p>"
    "<text:p>Rain<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>Heavy rain.</text:p>"
    "</text:note-body></text:note> fell.</text:p></office:text>";
// The footnote splits its paragraph: "Rain" with the citation "1", then the note body, then "
// fell." with its leading space kept.
const QString kOdtText = QStringLiteral("Chapter One\nHello   world\tend\nA1\tB1\nA2\tB2\n\nBoxed\n\nRain1\nHeavy rain.\n fell.");

QByteArray Odt() { return Odf("application/vnd.oasis.opendocument.text", kOdtBody, "Travel notes"); }

// A WordPerfect 5 document: the 16-byte prefix, then text with hard returns.
QByteArray Wpd() {
    // The length is given because the prefix holds zero bytes, and a plain C string would end at
    // the first of them.
    QByteArray b("\xFFWPC\x10\x00\x00\x00\x01\x0A\x00\x00\x00\x00\x00\x00", 16);
    b += "Hello from the past\nSecond paragraph\n";
    return b;
}

// A Write document: header, text (a picture paragraph in the middle), one page of
// paragraph descriptions.
QByteArray Wri() {
    const QByteArray first = "First line\r\n", second = "Caf\xE9 au lait\r\n", picture = QByteArray("\x88\x00\x10\x27PICT\x01\x02\r\n", 14),
                     last = "Last line\r\n";
    const QByteArray text = first + second + picture + last;
    // Offsets count from the start of the file, so the 128 bytes of header are included. The four
    // paragraphs have 12 + 14 + 14 + 11 = 51 bytes, which puts the end of the text at 179.
    const uint32_t fcMac = 128 + uint32_t(text.size());
    // The file is counted in pages of 128 bytes, and the descriptions start on the first page
    // boundary at or after the end of the text. For 179 that is (179 + 127) / 128 = 2, so byte
    // 256.
    const uint16_t pnPara = uint16_t((fcMac + 127) / 128);
    QByteArray b(128, '\0');
    b[0] = char(0x31);
    b[1] = char(0xBE);
    b[4] = 0;
    b[5] = char(0xAB);
    // Overwrites bytes already in the header, least significant first, where Le would append. The
    // place written must lie inside the 128 bytes.
    auto put = [&b](int at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(14, fcMac, 4);
    put(18, pnPara, 2);
    // The following sections are given the page after the only page of descriptions as their
    // start, which marks them as empty and also tells a reader where the descriptions end.
    put(20, pnPara + 1, 2);
    put(96, pnPara + 1, 2);
    b += text;
    // Fills up with zeros to the page boundary, so the page appended below lands exactly at pnPara
    // * 128, where the header says it is.
    b.append(pnPara * 128 - b.size(), '\0');
    QByteArray page(128, '\0');
    auto pput = [&page](int at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) page[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // The page opens with the offset of the first character it describes, 128, right after the
    // header.
    pput(0, 128, 4);
    uint32_t lim = 128;
    const QByteArray paragraphs[] = {first, second, picture, last};
    for (int i = 0; i < 4; ++i) {
        // Each entry is 6 bytes: the offset where its paragraph ends and the place of its
        // description. The ends run 140, 154, 168 and 179, the last being the end of the text
        // given in the header.
        lim += uint32_t(paragraphs[i].size());
        pput(4 + 6 * i, lim, 4);
        // Only the third paragraph has a description of its own, 90 bytes on from byte 4 of the
        // page. 0xFFFF says there is none and the defaults hold. The four entries end at byte 28,
        // well clear of the description at 94.
        pput(4 + 6 * i + 4, i == 2 ? 90 : 0xFFFF, 2);
    }
    // The description starts with its length. The 17 bytes counted here just reach the flags, the
    // last of them, which are set on the next line.
    page[4 + 90] = 17;                   // the picture paragraph's description
    page[4 + 90 + 1 + 16] = char(0x10);  // its flags: a picture
    // The last byte of the page is the number of entries, which must match the four written by the
    // loop.
    page[127] = 4;
    return b + page;
}
// What the pane shows: the picture paragraph is gone, the single byte E9 has become an accented
// letter, and each CR LF is one line feed. The reader itself leaves one more line feed at the end.
const QString kWriText = QString::fromUtf8("First line\nCaf\xC3\xA9 au lait\nLast line");

// PalmDoc compression as the e-book makers do it: back references of 3 to 10 bytes within
// 2047, a space joined to the character after it, other bytes as they are.
QByteArray PalmPack(const QByteArray& In) {
    // Greedy: at each place it takes the longest earlier match and otherwise passes on one or two
    // bytes. The input must be plain text, because bytes 1 to 8 and those from 0x80 up are codes
    // in this format and would not unpack to themselves. The search is slow but fits records of
    // 4096 bytes.
    QByteArray out;
    qsizetype i = 0;
    while (i < In.size()) {
        int bestLen = 0, bestDist = 0;
        // A match may be longer than its distance and so run into the bytes being packed. That
        // works because the unpacker copies byte by byte and has written them by the time it needs
        // them.
        for (int dist = 1; dist <= 2047 && dist <= i; ++dist) {
            int len = 0;
            while (len < 10 && i + len < In.size() && In[i + len] == In[i - dist + len]) ++len;
            // Only a longer match replaces the best one, so of several equally long matches the
            // nearest wins.
            if (len > bestLen) {
                bestLen = len;
                bestDist = dist;
            }
        }
        // A reference takes two bytes, and its three length bits hold the length less 3, so
        // shorter matches cannot be written. Distance 1 and length 10 give 0x8000 | 8 | 7 =
        // 0x800F.
        if (bestLen >= 3) {
            const int pair = 0x8000 | (bestDist << 3) | (bestLen - 3);
            out.append(char(pair >> 8));
            out.append(char(pair & 0xFF));
            i += bestLen;
        } else if (In[i] == ' ' && i + 1 < In.size() && uint8_t(In[i + 1]) >= 0x40 && uint8_t(In[i + 1]) < 0x80) {
            // A space and a following character from 0x40 to 0x7F become one byte with the top bit
            // set: a space and "a" (0x61) give 0xE1. The range test above keeps the result at 0xC0
            // or more, apart from the back references.
            out.append(char(uint8_t(In[i + 1]) ^ 0x80));
            i += 2;
        } else {
            out.append(In[i]);
            ++i;
        }
    }
    return out;
}

// Builds an e-book database: a header, a list of record offsets, record zero describing the text,
// then the text itself. With Compressed off the same text is stored plain, so both ways can be
// tested against one expected string.
QByteArray Pdb(const QString& Text, bool Compressed) {
    const QByteArray text = Text.toLatin1();
    QList<QByteArray> records;
    for (qsizetype at = 0; at < text.size(); at += 4096) {
        // Each piece is packed separately, so a back reference cannot reach into the record before
        // it and every record unpacks alone.
        const QByteArray piece = text.mid(at, 4096);
        records << (Compressed ? PalmPack(piece) : piece);
    }
    QByteArray head(78, '\0');
    std::memcpy(head.data(), "Stormy night", 12);
    // The type and creator at offset 60 are what mark the database as an e-book of this kind.
    std::memcpy(head.data() + 60, "TEXtREAd", 8);
    // One more than the text records, for record zero, which is put in front of them further down.
    const int count = int(records.size()) + 1;
    head[76] = char(count >> 8);
    head[77] = char(count & 0xFF);
    // Numbers in this format have the most significant byte first, the reverse of what Le writes.
    auto be = [](QByteArray& b, uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) b.append(char((v >> (8 * i)) & 0xFF));
    };
    QByteArray zero;
    be(zero, Compressed ? 2 : 1, 2);
    be(zero, 0, 2);
    // The length before compression. The record count on the next line leaves out record zero,
    // unlike the count in the header.
    be(zero, uint32_t(text.size()), 4);
    be(zero, uint32_t(records.size()), 2);
    be(zero, 4096, 2);
    be(zero, 0, 4);
    records.prepend(zero);
    // The first record comes after the 78-byte header, 8 bytes of list for each record and 2 bytes
    // of padding. The stormy text has two text records, so the count is 3 and the start is 78 + 24
    // + 2 = 104.
    uint32_t at = uint32_t(78 + 8 * count + 2);
    QByteArray list;
    // The list holds only offsets, so a record's length follows from where the next one starts,
    // and the last record runs to the end of the file.
    for (const QByteArray& r : records) {
        be(list, at, 4);
        be(list, 0, 4);
        at += uint32_t(r.size());
    }
    QByteArray b = head + list + QByteArray(2, '\0');
    for (const QByteArray& r : records) b += r;
    return b;
}

// At 6,024 characters the text takes two records of up to 4096 and is also far longer than the 256
// characters of a thumbnail. Trimming takes the last line feed off, so the string matches what the
// pane shows after cleaning.
QString StormyText() {
    QString s;
    for (int i = 0; s.size() < 6000; ++i)
        s += QStringLiteral("It was a dark and stormy night; the rain fell in torrents, chapter %1.\n").arg(i);
    return s.trimmed();
}

// A short write counts as a failure too. The file is closed when f goes out of scope, so it is
// complete before a tool outside the process reads it.
bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

// The peak memory of this process so far, in MiB.
long PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives this figure in KiB. It is a high-water mark that does not fall when memory is
    // freed, so a difference of two readings shows only growth beyond the earlier peak.
    return u.ru_maxrss / 1024;
}

// Nine levels of entities, each ten times the one before, so &lol9; stands for 10^9 times "lol",
// three billion characters, from less than a kilobyte of declarations. Element must contain the
// reference, or nothing is expanded.
QByteArray BillionLaughs(const QByteArray& Element) {
    QByteArray dtd = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    QByteArray previous = "lol";
    for (int level = 1; level <= 9; ++level) {
        const QByteArray name = "lol" + QByteArray::number(level);
        dtd += "<!ENTITY " + name + " \"" + QByteArray("&" + previous + ";").repeated(10) + "\">";
        previous = name;
    }
    dtd += "]>";
    return "<?xml version=\"1.0\"?>" + dtd + Element;
}

// The cast is unchecked and relies on the previewer registered for ptDocument being of this type.
TfrPreviewDocument* DocumentFrame(TfMain& Form) {
    return static_cast<TfrPreviewDocument*>(Pane(Form)->frPreview_main->Previewer(ptDocument));
}

// Joins the details into one string such as "Caption=Value|Caption=Value", so a test can look for
// a value without knowing its caption or position.
QString DetailsText(const TDetails& Details) {
    QStringList l;
    for (const TDetail& d : Details) l << QString::fromStdString(d.Caption + "=" + d.Value);
    return l.join(QLatin1Char('|'));
}
}  // namespace

// Qt Test runs the slots in the order they are declared, apart from initTestCase, which comes
// before them all although it stands further down. It writes the fixture files and, if the tools
// exist, the image. The tests in memory need neither; the last two open the image in a real main
// window.
class TestPreviewDocuments : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    // Holds the fixture files and the image made from them, and is deleted with the test object.
    QTemporaryDir work;
    // Stays false without the FAT tools. The window tests then skip themselves, and the tests in
    // memory still run.
    bool haveTools = false;
    QString image;

    bool OpenImage(TfMain& form) {
        // The namespace must be spelled out, because this member has the same name and hides the
        // free function. The condition passed along holds once REPORT.DOCX is in the file list.
        return previewtest::OpenImage(form, image, [] { return FileByTail("REPORT.DOCX") >= 0; });
    }

private slots:
    // First, while the process is small: refusals that must not cost memory.
    void capsRefuseBombsWithoutMemory_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("docx");
        QTest::addColumn<int>("fault");
        // This comes to 812,849 matches. At 13 bits each the stream is about 1.3 MB, so the input
        // itself hardly counts towards the memory limit checked below.
        const int64_t matches = 200LL * 1024 * 1024 / 258;  // about 200 MiB of zeros
        const QByteArray zeros = DeflatedZeros(matches);
        // The exact length, 209,715,043 bytes: the first literal and 258 for each match. The first
        // row declares it truthfully, so that bomb can be refused from its header alone.
        const uint64_t inflated = 1 + 258 * uint64_t(matches);
        QTest::newRow("docx bomb, size declared") << Zip({{"word/document.xml", zeros, 8, 0, inflated}}) << true << int(dfTooLarge);
        // The header claims only 4096 bytes, so a check of the declared size lets this one
        // through. The reader has to notice the excess while it inflates.
        QTest::newRow("docx bomb, small size claimed") << Zip({{"word/document.xml", zeros, 8, 0, 4096}}) << true
                                                        << int(dfTooLarge);
        QTest::newRow("odt bomb, small size claimed") << Zip({{"content.xml", zeros, 8, 0, 1000}}) << false << int(dfTooLarge);
        // 19 bytes that inflate to only 2,581. The row that uses them claims 4 GiB, so its refusal
        // rests on the claim alone. That claim also makes Zip write the zip64 fields.
        const QByteArray small = DeflatedZeros(10);
        QTest::newRow("entry claiming 4 GiB") << Zip({{"word/document.xml", small, 8, 0, 4ULL << 30}}) << true << int(dfTooLarge);
        // The package itself is sound here, and the trouble lies in the XML of its main part. The
        // expected result is therefore dfDamaged, not dfTooLarge.
        QTest::newRow("billion laughs in the main part")
            << Docx(BillionLaughs(QByteArray("<w:document ") + kW + "><w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>"))
            << true << int(dfDamaged);
        // Starts with the right mark, so a look at the first bytes would accept it, but there is
        // no directory to find entries in.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 and then nothing", 22) << true << int(dfDamaged);
    }

    void capsRefuseBombsWithoutMemory() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, docx);
        QFETCH(int, fault);
        // Taken after the input has been fetched, so only what the reader adds is counted. The
        // limit of 48 MiB lies far below the 200 MiB the bombs inflate to. An earlier test with a
        // high peak would hide any growth, which is why these rows must run first.
        const long before = PeakMiB();
        TDocumentContent c;
        const bool read = docx ? ReadDocxDocument(bytes, c) : ReadOpenDocument(bytes, c);
        QVERIFY(!read);
        QCOMPARE(int(c.Fault), fault);
        // A refused document must not leave a part of its text behind.
        QVERIFY(c.Text.isEmpty());
        // Nothing near the inflated size was ever held.
        QVERIFY2(PeakMiB() - before < 48, qPrintable(QStringLiteral("%1 MiB more").arg(PeakMiB() - before)));
    }

    // The XML reader itself stops a billion laughs at its expansion limit even where a
    // document type declaration is let through.
    void xmlEntityExpansionIsLimited() {
        QXmlStreamReader x;
        OpenDocumentXml(x, BillionLaughs("<a>&lol9;</a>"));
        qsizetype chars = 0;
        // atEnd() is also true after an error, so the loop ends when the limit is hit. Text can
        // arrive in several tokens, so the lengths are added up.
        while (!x.atEnd()) {
            x.readNext();
            if (x.isCharacters()) chars += x.text().size();
        }
        QVERIFY(x.hasError());
        // Characters delivered before the stop count as well: the total must keep to the limit,
        // not just end in an error.
        QVERIFY(chars <= kMaxXmlEntityExpansion);
    }

    void signatureByExtension_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("wrong");
        // Only the first bytes matter to the check, so six are enough. The lengths in these rows
        // are explicit because several of the strings contain zero bytes.
        const QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1", 6), zip("PK\x03\x04\x14\x00", 6);
        QTest::newRow("docx that is an OLE file") << ole << "docx" << true;
        QTest::newRow("docx") << zip << "docx" << false;
        QTest::newRow("doc that is a zip") << zip << "doc" << true;
        QTest::newRow("dot") << ole << "dot" << false;
        QTest::newRow("odt") << zip << "odt" << false;
        QTest::newRow("ods that is an OLE file") << ole << "ods" << true;
        QTest::newRow("wpd") << QByteArray("\xFFWPC\x10\x00", 6) << "wpd" << false;
        QTest::newRow("wpd of other bytes") << QByteArray("\xFFWPD\x10\x00", 6) << "wpd" << true;
        QTest::newRow("wri, first byte 31") << QByteArray("\x31\xBE\x00\x00\x00", 5) << "wri" << false;
        QTest::newRow("wri, first byte FF") << QByteArray("\xFF\xBE\x00\x00", 4) << "wri" << false;
        QTest::newRow("wri, first byte 00") << QByteArray("\x00\xBE\x00\x00", 4) << "wri" << false;
        // The three rows before this show that the first byte may be 31, FF or 00. What is fixed
        // is BE in second place and zeros in the third and fourth, and here the third is 01.
        QTest::newRow("wri of other bytes") << QByteArray("\x31\xBE\x01\x00", 4) << "wri" << true;
        QTest::newRow("pdb is not checked") << ole << "pdb" << false;
        QTest::newRow("three bytes reach the reader") << QByteArray("abc") << "docx" << false;
        // The check starts at four bytes. Anything shorter is not called wrong and is left for the
        // reader to judge, as the row before shows.
        QTest::newRow("four bytes are checked") << QByteArray("abcd") << "docx" << true;
        QTest::newRow("not a document") << ole << "txt" << false;
    }

    void signatureByExtension() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, ext);
        QFETCH(bool, wrong);
        QCOMPARE(IsWrongDocumentSignature(bytes, ext.toStdString()), wrong);
    }

    void cleaningTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("blank runs shrink to one, none at the end")
            << "Hello\n\n\n\nWorld\n" << "Hello\n\nWorld";
        QTest::newRow("stored picture references go") << "Intro\nPictures/10000201.png\nOutro" << "Intro\nOutro";
        QTest::newRow("a four-letter extension stays") << "Intro\nPictures/photo.jpeg" << "Intro\nPictures/photo.jpeg";
        QTest::newRow("blank first line goes") << "\n\nTitle\nBody" << "Title\nBody";
        // Of a run of blank lines the last is kept, exactly as it stands: the line of two spaces
        // goes and the one with the tab stays.
        QTest::newRow("blanks of spaces count as blank") << "A\n  \n\t\nB" << "A\n\t\nB";
        QTest::newRow("carriage returns") << "A\r\n\r\n\r\nB\r\n" << "A\n\nB";
        // Cleaning that would leave nothing changes nothing. The next row shows the same for a
        // text that is only a picture reference.
        QTest::newRow("only blanks: left as it was") << " \n\n " << " \n\n ";
        QTest::newRow("only a picture reference: left as it was") << "Pictures/1.png" << "Pictures/1.png";
    }

    void cleaningTheText() {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        // The text the previewer shows, made from the reader's lines one at a time.
        const std::unique_ptr<QTextDocument> shown = MakeDocumentText(text.split(QLatin1Char('\n')), nullptr);
        // Two ways must agree: the document built from separate lines and the cleaning of one
        // whole string. This one is checked first because CleanDocumentText rewrites text in
        // place.
        QCOMPARE(shown->toPlainText(), cleaned);
        CleanDocumentText(text);
        QCOMPARE(text, cleaned);
    }

    // A long text shows its first part, no line of it longer than a piece, no character cut
    // in two, and says how much of how much; every line is counted.
    void shownPartOfALongText_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("length");    // of each line, in characters
        QTest::addColumn<bool>("wide");     // characters of two UTF-16 units (U+1F600)
        QTest::addColumn<QString>("said");  // the line under the view, its start
        const int p = int(kShownPieceChars), m = int(kMaxShownLines);
        QTest::newRow("short") << 10 << 2 << false << QString();
        QTest::newRow("the most lines") << m << 1 << false << QString();
        // One line over the limit is enough to cut the text, and the message must give the full
        // count, not only the part shown.
        QTest::newRow("a line more") << m + 1 << 1 << false << QStringLiteral("lines 1-50,000 of 50,001 shown");
        // The last line empty, it is none.
        QTest::newRow("empty lines, many more") << 3 * m << 0 << false << QStringLiteral("lines 1-50,000 of 149,999 shown");
        QTest::newRow("a line of a piece") << 1 << p << false << QString();
        // One character more than a piece splits the line in the view, but nothing is left out, so
        // no message is expected.
        QTest::newRow("a line of a piece and one") << 1 << p + 1 << false << QString();
        QTest::newRow("wide, a piece and one") << 3 << p + 1 << true << QString();
        QTest::newRow("a line past the characters") << 1 << int(kMaxShownChars) + 10 << false
                                                    << QStringLiteral("characters 1-");
        // Three characters below the limit, yet the text must be cut: ten of these characters take
        // eleven UTF-16 units, so the length in units is past it.
        QTest::newRow("wide, past the characters") << 1 << int(kMaxShownChars) - 3 << true
                                                   << QStringLiteral("characters 1-");
        // Eight million characters in only 40 lines, so the limit on characters cuts the text and
        // the one on lines plays no part.
        QTest::newRow("long lines past the characters") << 40 << 200000 << false << QStringLiteral("characters 1-");
    }

    void shownPartOfALongText() {
        QFETCH(int, lines);
        QFETCH(int, length);
        QFETCH(bool, wide);
        QFETCH(QString, said);
        // Words of ten characters, a line break after each line but the last; CR LF, LF and
        // CR in turn.
        const QString word = wide ? QString::fromUtf8("\xF0\x9F\x98\x80" "abcdefgh ") : QStringLiteral("abcdefghi ");
        const int rest = length % 10;
        // A wide word starts with a character of two units, so a part of it needs one unit more:
        // for a rest of 3, left(4) gives that character and "ab". A rest of 0 adds nothing.
        const QString line = word.repeated(length / 10) + (rest ? word.left(rest + (wide ? 1 : 0)) : QString());
        const int64_t lineChars = CodePoints(line);
        const char* const ends[] = {"\r\n", "\n", "\r"};
        QString text;
        for (int i = 0; i < lines; ++i) {
            text += line;
            if (i + 1 < lines) text += QLatin1String(ends[i % 3]);
        }
        // The whole text goes in at once here. The counts and the view from this run are what the
        // runs in pieces are compared with.
        TShownText shown;
        shown.AddText(text);
        const TShownAmount a = shown.Amount();
        QCOMPARE(a.Lines, int64_t(lines) - (line.isEmpty() ? 1 : 0));  // an empty last line is none
        QCOMPARE(lineChars, int64_t(length));
        // Characters are counted as code points, and line breaks are not among them.
        QCOMPARE(a.Chars, int64_t(lines) * lineChars);
        QVERIFY(a.ShownLines <= kMaxShownLines && a.ShownChars <= kMaxShownChars);
        QCOMPARE(a.IsCut(), !said.isEmpty());
        // Every string starts with an empty one, so startsWith alone would accept a message where
        // none is expected. Comparing the two for emptiness closes that gap.
        QVERIFY2(ShownAmountText(a).startsWith(said) && ShownAmountText(a).isEmpty() == said.isEmpty(),
                 qPrintable(ShownAmountText(a)));
        // The message gives its total in the unit it begins with, so the expected number is the
        // count of lines or of characters to match.
        if (a.IsCut()) QVERIFY(ShownAmountText(a).endsWith(
            QStringLiteral(" of %1 shown").arg(QString::fromStdString(FormatNumber(said.startsWith(QLatin1String("lines")) ? a.Lines : a.Chars)))));
        // What the view gets: the lines shown in their pieces, together the start of the text.
        const QString view = shown.TakeText();
        // The same text read in pieces, as a long file is (a CR LF, a surrogate pair or a line
        // split between two), gives the same part and the same counts.
        for (const qsizetype size : {qsizetype(1), qsizetype(7), qsizetype(65537)}) {
            TShownText pieces;
            for (qsizetype at = 0; at < text.size(); at += size) pieces.AddPiece(QStringView(text).mid(at, size));
            // Has to follow the last piece: only then is it known that no more text will complete
            // a trailing CR or an unfinished line.
            pieces.Finish();
            const TShownAmount p = pieces.Amount();
            QCOMPARE(p.Lines, a.Lines);
            QCOMPARE(p.Chars, a.Chars);
            QCOMPARE(p.ShownLines, a.ShownLines);
            QCOMPARE(p.ShownChars, a.ShownChars);
            QCOMPARE(p.LastLineInPart, a.LastLineInPart);
            QVERIFY2(pieces.TakeText() == view, qPrintable(QString::number(size)));
        }
        // Empty lines are checked by counting breaks alone. The loop below divides by the length
        // of a line and must not be reached with 0.
        if (line.isEmpty()) {
            QCOMPARE(view.count(QLatin1Char('\n')) + 1, a.ShownLines);
            return;
        }
        // Counts the units seen so far without the breaks in the view. All lines are alike, so at
        // % line.size() is the place within the current line. A line of one piece and one
        // character comes as two pieces, and only the first, at remainder 0, counts as a new line.
        qsizetype at = 0;
        int64_t viewLines = 0;
        for (const QString& piece : view.split(QLatin1Char('\n'))) {
            QVERIFY(piece.size() <= kShownPieceChars);
            // A piece ending in a high surrogate would have cut a character in two.
            QVERIFY(piece.isEmpty() || !piece.back().isHighSurrogate());
            if (at % line.size() == 0) ++viewLines;  // a piece that begins a line
            QCOMPARE(QStringView(line).mid(at % line.size(), piece.size()), QStringView(piece));
            at += piece.size();
        }
        QCOMPARE(viewLines, a.ShownLines);
    }

    // Every reader on its own format, from memory.
    void readersGiveTextAndSummary_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("docx") << Docx(DocxBody(kDocxParagraphs)) << "docx" << kDocxText << "Annual figures";
        QTest::newRow("odt") << Odt() << "odt" << kOdtText << "Travel notes";
        // The two empty cells between the words keep their places, hence three tabs. The 16,000
        // empty cells after "Price" add nothing, and the million empty rows do not show up as
        // lines.
        QTest::newRow("ods: rows of cells, repeated cells bounded")
            << Odf("application/vnd.oasis.opendocument.spreadsheet",
                   "<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>Item</text:p></table:table-cell>"
                   "<table:table-cell table:number-columns-repeated=\"2\"/><table:table-cell><text:p>Price</text:p></table:table-cell>"
                   "<table:table-cell table:number-columns-repeated=\"16000\"/></table:table-row>"
                   "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell table:number-columns-repeated=\"16384\"/>"
                   "</table:table-row></table:table></office:spreadsheet>",
                   "Prices")
            << "ods" << "Item\t\t\tPrice\n" << "Prices";
        QTest::newRow("odp: slides end with a blank line")
            << Odf("application/vnd.oasis.opendocument.presentation",
                   "<office:presentation><draw:page><draw:frame><draw:text-box><text:p>Slide one</text:p></draw:text-box>"
                   "</draw:frame></draw:page><draw:page><draw:frame><draw:text-box><text:p>Slide two</text:p>"
                   "</draw:text-box></draw:frame></draw:page></office:presentation>",
                   "Deck")
            << "odp" << "Slide one\n\nSlide two\n" << "Deck";
        QTest::newRow("wpd") << Wpd() << "wpd" << "Hello from the past\nSecond paragraph\n" << "";
        // Text from the reader before cleaning, so the last line break still leaves an empty line.
        // The WordPerfect row ends the same way.
        QTest::newRow("wri") << Wri() << "wri" << kWriText + QLatin1Char('\n') << "";
        QTest::newRow("pdb, compressed") << Pdb(StormyText(), true) << "pdb" << StormyText() << "";
        QTest::newRow("pdb, stored") << Pdb(StormyText(), false) << "pdb" << StormyText() << "";
    }

    void readersGiveTextAndSummary() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, ext);
        QFETCH(QString, text);
        QFETCH(QString, title);
        TDocumentContent c;
        bool read = false;
        // The extension only selects the reader here; its signature is not checked. "od" covers
        // text documents, sheets and slides, and what matches no branch goes to the PalmDoc
        // reader.
        if (ext == QLatin1String("docx")) read = ReadDocxDocument(bytes, c);
        else if (ext.startsWith(QLatin1String("od"))) read = ReadOpenDocument(bytes, c);
        else if (ext == QLatin1String("wpd")) read = ReadWordPerfectDocument(bytes, c);
        else if (ext == QLatin1String("wri")) read = ReadWriteDocument(bytes, c);
        else read = ReadPalmDocument(bytes, c);
        QVERIFY(read);
        QString got = c.Text.join(QLatin1Char('\n'));
        // The expected strings for these two are the cleaned ones the pane shows. The other
        // formats are compared as read, with their blank lines and line ends.
        if (ext == QLatin1String("docx") || ext == QLatin1String("odt")) CleanDocumentText(got);
        QCOMPARE(got, text);
        QCOMPARE(QString::fromStdString(c.Summary.Title), title);
    }

    // Damaged and hostile input of the own readers: less or nothing, never outside the data.
    void ownReadersAreBounded_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("read");
        QByteArray b = Wri();
        // Bytes 14 to 17 hold the end of the text. Setting the lower three to FF moves it from 179
        // to 16,777,215, and the reader is still expected to succeed with the text that exists.
        b[14] = char(0xFF);
        b[15] = char(0xFF);
        b[16] = char(0xFF);
        QTest::newRow("wri text end past the data") << b << "wri" << true;
        b = Wri();
        // The low bytes of two page numbers. The descriptions are now said to start at page 255,
        // byte 32,640 of a file of 384 bytes. The text can still be read without them.
        b[18] = char(0xFF);
        b[20] = char(0xFF);
        QTest::newRow("wri property pages past the data") << b << "wri" << true;
        QTest::newRow("wri header only half there") << Wri().left(100) << "wri" << false;
        b = Pdb(StormyText(), true);
        // The record list starts at byte 78 with 8 bytes per record, so this is the top byte of
        // the second record's offset, the first one with text. It now points about 2 GiB into the
        // file.
        b[78 + 8] = char(0x7F);
        QTest::newRow("pdb record beyond the data") << b << "pdb" << false;
        b = Pdb(StormyText(), true);
        // The high byte of the record count, which goes from 3 to 65,283. The list alone would
        // then need more than 500,000 bytes.
        b[76] = char(0xFF);
        QTest::newRow("pdb more records than the data holds") << b << "pdb" << false;
        QByteArray ref = Pdb(QStringLiteral("x"), true);
        const int at = int(ref.size()) - 1;
        // The one-letter text packs to a single byte, the last of the file. Replaced by 87 FF it
        // means distance 255 and length 10, with nothing unpacked yet to copy from. The record may
        // grow because the last one runs to the end of the file.
        ref[at] = char(0x87);  // a back reference before the start
        ref.append(char(0xFF));
        QTest::newRow("pdb back reference before the start") << ref << "pdb" << false;
        QTest::newRow("pdb of another kind") << QByteArray(100, 'x') << "pdb" << false;
        QTest::newRow("wpd cut short") << Wpd().left(12) << "wpd" << false;
    }

    void ownReadersAreBounded() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, ext);
        QFETCH(bool, read);
        TDocumentContent c;
        const bool got = ext == QLatin1String("wri")   ? ReadWriteDocument(bytes, c)
                         : ext == QLatin1String("pdb") ? ReadPalmDocument(bytes, c)
                                                       : ReadWordPerfectDocument(bytes, c);
        QCOMPARE(got, read);
    }

    void repeatedCellsAreBounded() {
        QByteArray rows;
        for (int r = 0; r < 3; ++r)
            rows += "<table:table-row table:number-rows-repeated=\"100000\"><table:table-cell table:number-columns-repeated=\"1000000\">"
                    "<text:p>abc</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"2000\"><text:p>d</text:p>"
                    "</table:table-cell></table:table-row>";
        TDocumentContent c;
        QVERIFY(ReadOpenDocument(Odf("application/vnd.oasis.opendocument.spreadsheet",
                                     "<office:spreadsheet><table:table>" + rows + "</table:table></office:spreadsheet>", "Wide"),
                                 c));
        // A repeated row appears once, so the three rows marked as repeated 100,000 times give
        // three lines.
        QCOMPARE(c.Text.size(), 4);  // three rows and the blank line after the sheet
        const QStringList cells = c.Text[0].split(QLatin1Char('\t'));
        // Both cells ask for more than they get, one a million copies and the other 2,000. 256 of
        // each make up the 512.
        QCOMPARE(cells.size(), 512);
        QCOMPARE(cells.count(QStringLiteral("abc")), 256);
    }

    void unpackingStaysInsideTheRecord() {
        // 0x80 0x0F: distance 1, length 10, over and over; the output stops at the bound.
        QByteArray in("a");
        // 5,000 references of ten bytes ask for about 50,000 bytes. Reaching the bound of 4096 is
        // not an error: the call succeeds with exactly that much.
        for (int i = 0; i < 5000; ++i) in += QByteArray("\x80\x0F", 2);
        QByteArray out;
        QVERIFY(UnpackPalmDocRecord(reinterpret_cast<const uint8_t*>(in.constData()), size_t(in.size()), 4096, out));
        QCOMPARE(out.size(), 4096);
        // The first thing here is a reference with distance 1 and length 4, before any output
        // exists. Unlike reaching the bound, this is refused.
        const uint8_t before[] = {0x80, 0x09};
        QVERIFY(!UnpackPalmDocRecord(before, 2, 4096, out));
        // A literal run that claims more bytes than remain.
        const uint8_t shortRun[] = {0x08, 'a', 'b'};
        // The run announces eight bytes and only two are left, so those two are delivered. The
        // result is exactly "ab", so the output of the earlier calls does not remain in out.
        QVERIFY(UnpackPalmDocRecord(shortRun, 3, 4096, out));
        QCOMPARE(out, QByteArray("ab"));
    }

    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        QVERIFY(WriteFile(work.filePath(QStringLiteral("REPORT.DOCX")), Docx(DocxBody(kDocxParagraphs))));
        QVERIFY(WriteFile(work.filePath(QStringLiteral("TRAVEL.ODT")), Odt()));
        QVERIFY(WriteFile(work.filePath(QStringLiteral("OLD.WPD")), Wpd()));
        QVERIFY(WriteFile(work.filePath(QStringLiteral("NOTE.WRI")), Wri()));
        QVERIFY(WriteFile(work.filePath(QStringLiteral("STORMY.PDB")), Pdb(StormyText(), true)));
        // Only the first four bytes are swapped, so the length and the zip directory at the end
        // stay intact. The refusal expected later must therefore come from the signature.
        QVERIFY(WriteFile(work.filePath(QStringLiteral("FAKE.DOCX")), QByteArray("\xD0\xCF\x11\xE0", 4) + Docx(DocxBody(kDocxParagraphs)).mid(4)));
        // Three paragraphs of blanks: one space, nothing, and four spaces. The title is there
        // because the details must still be reported when there is no text to show.
        QVERIFY(WriteFile(work.filePath(QStringLiteral("BLANK.ODT")),
                          Odf("application/vnd.oasis.opendocument.text",
                              "<office:text><text:p> </text:p><text:p/><text:p><text:s text:c=\"4\"/></text:p></office:text>",
                              "Empty pages")));
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy"));
        // Returning early keeps the setup a success, so missing tools cost only the tests that
        // need the image.
        if (!haveTools) return;
        image = work.filePath(QStringLiteral("docs.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("docs.img"), 8, 12, QStringLiteral("DOCS"),
                             {"REPORT.DOCX", "TRAVEL.ODT", "OLD.WPD", "NOTE.WRI", "STORMY.PDB", "FAKE.DOCX", "BLANK.ODT"}));
    }

    // Qt Test calls this before every test function and every data row, so each starts with a
    // reset session.
    void init() { ResetSession(); }

    void paneShowsEachDocumentsText() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        TfrPreviewDocument* doc = DocumentFrame(*form);
        QVERIFY(doc);
        QVERIFY(!doc->imgPassword->pixmap().isNull());  // the padlock of the password panel
        TDetails shown;
        // The callback holds a reference to the local variable shown, so it must not be called
        // after this function returns. It is cleared at the end for that reason.
        pane->frPreview_main->OnShowDetails = [&shown](const TDetails& d) { shown = d; };

        const std::pair<const char*, QString> cases[] = {{"REPORT.DOCX", kDocxText},
                                                         {"TRAVEL.ODT", kOdtText},
                                                         {"OLD.WPD", QStringLiteral("Hello from the past\nSecond paragraph")},
                                                         {"NOTE.WRI", kWriText},
                                                         {"STORMY.PDB", StormyText()}};
        for (const auto& [name, text] : cases) {
            // Emptied before each selection, so details left from the file before cannot pass for
            // those of this one.
            shown.clear();
            Select(*form, FileByTail(name));
            QCOMPARE(pane->frPreview_main->PreviewType(), ptDocument);
            QVERIFY(doc->isVisible() && doc->pnDocument->isVisible() && !doc->pnPassword->isVisible());
            QCOMPARE(doc->reMain->toPlainText(), text);
            QVERIFY2(!shown.empty(), name);
            // The cursor is at the start, so a new document opens at its top and not where the
            // last one was left.
            QCOMPARE(doc->reMain->textCursor().position(), 0);
        }
        // The details of the docx come from its summary, those of Write from the format.
        Select(*form, FileByTail("REPORT.DOCX"));
        QVERIFY(DetailsText(shown).contains(QStringLiteral("Ada Lovelace")));
        QVERIFY(DetailsText(shown).contains(QStringLiteral("Scribe Writer")));
        Select(*form, FileByTail("NOTE.WRI"));
        QVERIFY(DetailsText(shown).contains(QStringLiteral("Windows Write Document")));

        // Ctrl+A selects the whole text.
        Select(*form, FileByTail("REPORT.DOCX"));
        QWidget* window = &*form;
        window->activateWindow();
        // A widget gets the keyboard focus only in an active window, so the steps on the focus
        // have to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(window));
        pane->SetFocusToShowed();
        QTRY_VERIFY(doc->IsFocused());
        QTest::keyClick(doc->reMain, Qt::Key_A, Qt::ControlModifier);
        // Qt returns line breaks in a selection as paragraph separators, so the strings would
        // differ. Each break is still one character, which makes the lengths comparable.
        QCOMPARE(doc->reMain->textCursor().selectedText().size(), kDocxText.size());

        // The wheel scrolls the page, except while the left button holds a selection.
        Select(*form, FileByTail("STORMY.PDB"));
        QScrollBar* bar = doc->reMain->verticalScrollBar();
        // The text must be taller than the view, or the checks that the wheel does or does not
        // scroll would prove nothing.
        QVERIFY(bar->maximum() > 0);
        QWidget* view = doc->reMain->viewport();
        auto wheel = [view] {
            const QPointF at(view->width() / 2.0, view->height() / 2.0);
            // One notch downwards. The event carries the buttons held at that moment, which is how
            // the view can tell a scroll during a selection from an ordinary one. It is sent
            // directly, so the position can be read right after.
            QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), QApplication::mouseButtons(), Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &e);
        };
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        wheel();
        QCOMPARE(bar->value(), 0);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        wheel();
        QVERIFY(bar->value() > 0);

        // An OLE file named .docx is refused before parsing: the icon shows.
        Select(*form, FileByTail("FAKE.DOCX"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptClear);
        QVERIFY(!doc->isVisible());
        // The text of the document shown before must be gone too, not just hidden with the pane.
        QVERIFY(doc->reMain->toPlainText().isEmpty());

        // A document of blanks: nothing shown, but its details were reported.
        shown.clear();
        Select(*form, FileByTail("BLANK.ODT"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptClear);
        QVERIFY(doc->reMain->toPlainText().isEmpty());
        QVERIFY(DetailsText(shown).contains(QStringLiteral("Empty pages")));
        pane->frPreview_main->OnShowDetails = nullptr;
        OnPrompt = nullptr;
    }

    void thumbnailsAndDetailsGetTheText() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(OpenImage(*form));
        const int report = FileByTail("REPORT.DOCX"), travel = FileByTail("TRAVEL.ODT"), stormy = FileByTail("STORMY.PDB"),
                  note = FileByTail("NOTE.WRI"), fake = FileByTail("FAKE.DOCX");
        form->FileListFrame->ChangeViewStyle(vsThumbnails);
        // Looks the entry up again on every call, so the wait below sees the present state and
        // holds no reference into the list.
        auto received = [](int f) { return Files.List[size_t(f)].FileInfo.Thumbnail.Received; };
        // Waits up to 20 seconds for all five. The fake document must be marked as received too,
        // although nothing can be read from it.
        QTRY_VERIFY_WITH_TIMEOUT(received(report) && received(travel) && received(stormy) && received(note) && received(fake), 20000);
        auto text = [](int f) { return QString::fromStdString(Files.List[size_t(f)].FileInfo.Thumbnail.Text.get()); };
        QCOMPARE(text(report), kDocxText);
        QCOMPARE(text(travel), kOdtText);
        QCOMPARE(text(note), kWriText);
        // A long document gives its first 256 characters.
        QCOMPARE(text(stormy), StormyText().left(256).trimmed());
        QVERIFY(text(stormy).size() <= 256);
        // Empty text alone could also mean a blank document, so the broken mark is checked with
        // it.
        QVERIFY(text(fake).isEmpty() && Files.List[size_t(fake)].FileInfo.Thumbnail.Broken);

        // The properties get the summary.
        const QString docx = DetailsText(GetFileDetails(report));
        // These come from both property parts of the package, so the check fails if either of them
        // is not read.
        for (const char* s : {"Annual figures", "Ada Lovelace", "Scribe Writer", "Lintel Works", "Charles Babbage"})
            QVERIFY2(docx.contains(QLatin1String(s)), qPrintable(docx));
        const QString odt = DetailsText(GetFileDetails(travel));
        for (const char* s : {"Travel notes", "Mary Shelley", "OpenOffice Document"}) QVERIFY2(odt.contains(QLatin1String(s)), qPrintable(odt));
        QVERIFY(DetailsText(GetFileDetails(stormy)).contains(QStringLiteral("Palm Document")));
        // A file refused for its signature gives no details at all, not even the name of its
        // format.
        QVERIFY(GetFileDetails(fake).empty());
        OnPrompt = nullptr;
    }
};

// The tests open real windows, so the main function made here has to set up a QApplication. The
// include after it is needed because a class with Q_OBJECT is defined in this source file, and its
// generated code must be compiled along with it.
QTEST_MAIN(TestPreviewDocuments)
#include "tst_preview_documents.moc"
