// How a Word document is read here. The file is an OLE2 compound file, opened by libgsf in
// the decoding helper (common/uCompoundFile.h), which hands back the streams we read. Its "WordDocument" stream starts with the file
// information block (FIB): a fixed base of 32 bytes (identifier, version nFib, the flags
// word with fEncrypted and fWhichTblStm, and the Word 6/95 text range fcMin..fcMac), then
// counted arrays of 16-bit words, of 32-bit words (ccpText, the length of the main
// document in characters, is the fourth) and of offset/length pairs into the table stream
// ("0Table" or "1Table", as fWhichTblStm says). Pair 33 locates the Clx: property runs
// (type 1, skipped) and then the piece table (type 2): n+1 character positions and n piece
// descriptors, each saying where its characters stand in the WordDocument stream and
// whether they are one byte each (Windows-1252, at half the stored offset) or UTF-16.
// Every count, offset and length comes from the file and is checked against the stream
// it points into before use; the text kept is capped.
//
// libgsf's language-to-code-page table (a lookup of a number, no found bytes) and GLib's
// conversion; their headers come before any Qt header: GLib's and Qt's keywords do not mix.
#include <gsf/gsf-msole-utils.h>

#include "preview/uWordDocument.h"

#include <algorithm>
#include <vector>

#include "common/e_uDateTime.h"

namespace {

// The most characters of text kept from one document, and the most lines made of it.
constexpr qint64 kMaxChars = qint64(64) * 1024 * 1024;
constexpr qsizetype kMaxLines = 1000 * 1000;
// The bytes of the document stream the text reader may go through, over the stream's
// size: the pieces of a sound document cover distinct stretches of the stream, so its
// text is read once; pieces that point at the same stretch again and again (or characters
// that are all hidden field codes) end the reading here instead of running on.
constexpr qint64 kReadSlack = 64 * 1024;
// Fields nested deeper than this are counted but not told apart.
constexpr int kMaxFieldDepth = 64;

constexpr quint16 kWordIdent = 0xA5EC;
constexpr quint16 kWord6BetaIdent = 0xA5DC;
// Versions up to this one are Word 6 and Word 95: no table stream, text at fcMin..fcMac.
constexpr quint16 kLastWord95Version = 0x0068;
// Flags word of the FIB base.
constexpr quint16 kEncryptedFlag = 0x0100;
constexpr quint16 kTable1Flag = 0x0200;
// Index of the fcClx/lcbClx pair among the FIB's offset/length pairs.
constexpr quint32 kClxPair = 33;

// Little-endian reads that fail instead of reading past the end of B.
bool GetU16(const QByteArray& B, qint64 Off, quint16& V) {
    if (Off < 0 || Off + 2 > B.size()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(B.constData() + Off);
    V = quint16(p[0] | (p[1] << 8));
    return true;
}

bool GetU32(const QByteArray& B, qint64 Off, quint32& V) {
    if (Off < 0 || Off + 4 > B.size()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(B.constData() + Off);
    V = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    return true;
}

// What the text reader needs of the file information block.
struct TFib {
    quint16 nFib = 0;
    quint16 lid = 0;  // the document's language
    bool Encrypted = false;
    bool Table1 = false;
    quint32 fcMin = 0, fcMac = 0;
    qint64 ccpText = -1;  // -1 when the block does not hold it
    bool HasClx = false;
    quint32 fcClx = 0, lcbClx = 0;
};

// Decodes the FIB at the start of W; false when W is too short or not a Word document.
bool ParseFib(const QByteArray& W, TFib& F) {
    quint16 ident = 0, flags = 0;
    if (W.size() < 0x20 || !GetU16(W, 0, ident) || (ident != kWordIdent && ident != kWord6BetaIdent)) return false;
    GetU16(W, 2, F.nFib);
    GetU16(W, 6, F.lid);
    GetU16(W, 0x0A, flags);
    F.Encrypted = (flags & kEncryptedFlag) != 0;
    F.Table1 = (flags & kTable1Flag) != 0;
    GetU32(W, 0x18, F.fcMin);
    GetU32(W, 0x1C, F.fcMac);
    if (F.nFib <= kLastWord95Version) return true;
    // The counted arrays after the base; each count is bounded by the stream.
    quint16 csw = 0, cslw = 0, cbRgFcLcb = 0;
    qint64 pos = 0x20;
    if (!GetU16(W, pos, csw)) return true;
    pos += 2 + qint64(csw) * 2;
    if (!GetU16(W, pos, cslw)) return true;
    const qint64 lw = pos + 2;
    quint32 ccp = 0;
    if (cslw >= 4 && GetU32(W, lw + 3 * 4, ccp)) F.ccpText = ccp;
    pos = lw + qint64(cslw) * 4;
    if (!GetU16(W, pos, cbRgFcLcb)) return true;
    const qint64 pairs = pos + 2;
    if (cbRgFcLcb > kClxPair && GetU32(W, pairs + kClxPair * 8, F.fcClx) && GetU32(W, pairs + kClxPair * 8 + 4, F.lcbClx))
        F.HasClx = true;
    return true;
}

// Windows-1252 for the bytes 0x80..0x9F (the rest map to the same code point).
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t FromCp1252(unsigned char C) { return C >= 0x80 && C < 0xA0 ? kCp1252High[C - 0x80] : char16_t(C); }

// Turns the document's characters into lines: paragraph, line, page and column breaks end
// a line; a cell mark becomes a tab and the row mark after a cell mark ends the line;
// of a field only its result is kept; object anchors and other marks are dropped.
class TTextBuilder {
public:
    TTextBuilder(QStringList& Lines, qint64 StreamSize) : Lines(Lines), Budget(2 * StreamSize + kReadSlack) {}

    bool Full() const { return Count >= kMaxChars || Budget <= 0 || Lines.size() >= kMaxLines; }

    // Counts Bytes of the stream as gone through, whether their characters are kept or not.
    void Spend(qint64 Bytes) { Budget -= Bytes; }

    void Put(char16_t C) {
        switch (C) {
            case 0x13:  // field begins: its code is hidden until the separator
                if (int(Fields.size()) < kMaxFieldDepth)
                    Fields.push_back(false), ++HiddenLevels;
                else
                    ++Overflow;
                return;
            case 0x14:  // field separator: its result follows
                if (Overflow == 0 && !Fields.empty() && !Fields.back()) Fields.back() = true, --HiddenLevels;
                return;
            case 0x15:  // field ends
                if (Overflow > 0) {
                    --Overflow;
                } else if (!Fields.empty()) {
                    if (!Fields.back()) --HiddenLevels;
                    Fields.pop_back();
                }
                return;
            default:
                break;
        }
        if (HiddenLevels > 0 || Overflow > 0 || Full()) return;
        if (C == 0x07) {
            if (AfterCell) {
                EndLine();
            } else {
                Append(u'\t');
                AfterCell = true;
            }
            return;
        }
        AfterCell = false;
        switch (C) {
            case 0x0D:
            case 0x0B:
            case 0x0C:
            case 0x0E:
                EndLine();
                return;
            case 0x09:
                Append(u'\t');
                return;
            case 0x1E:  // non-breaking hyphen
                Append(u'-');
                return;
            case 0xA0:
                Append(u' ');
                return;
            default:
                if (C >= 0x20) Append(C);  // 0x01 pictures, 0x08 drawn objects, 0x1F optional hyphens ...
                return;
        }
    }

    // Ends the last line when it holds anything.
    void Finish() {
        if (!Line.isEmpty()) EndLine();
    }

private:
    void Append(char16_t C) {
        Line.append(QChar(C));
        ++Count;
    }
    void EndLine() {
        while (Line.endsWith(QLatin1Char('\t'))) Line.chop(1);
        Lines.append(Line);
        Line.clear();
        ++Count;
        AfterCell = false;
    }

    QStringList& Lines;
    QString Line;
    qint64 Count = 0;
    qint64 Budget;
    std::vector<bool> Fields;  // per open field: true once its result has begun
    int HiddenLevels = 0;      // open fields still in their code
    int Overflow = 0;          // open fields beyond kMaxFieldDepth
    bool AfterCell = false;
};

// Feeds Count one-byte characters of W from Offset (clamped to the stream) to Out.
void PutBytes(const QByteArray& W, qint64 Offset, qint64 Count, TTextBuilder& Out) {
    if (Offset < 0 || Offset >= W.size() || Count <= 0) return;
    Count = std::min(Count, W.size() - Offset);
    const auto* p = reinterpret_cast<const unsigned char*>(W.constData() + Offset);
    for (qint64 i = 0; i < Count && !Out.Full(); ++i) {
        Out.Spend(1);
        Out.Put(FromCp1252(p[i]));
    }
}

// Feeds Count UTF-16 characters of W from Offset (clamped to the stream) to Out.
void PutUtf16(const QByteArray& W, qint64 Offset, qint64 Count, TTextBuilder& Out) {
    if (Offset < 0 || Offset >= W.size() || Count <= 0) return;
    Count = std::min(Count, (W.size() - Offset) / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(W.constData() + Offset);
    for (qint64 i = 0; i < Count && !Out.Full(); ++i) {
        Out.Spend(2);
        Out.Put(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    }
}

// Feeds the one-byte text of W from Offset (clamped to the stream) to Out, decoded from
// the Windows code page of the document's language Lid: a Word 6 or 95 document keeps its
// text in that code page (Windows-1251 for Russian, ...).
void PutLegacyText(const QByteArray& W, qint64 Offset, qint64 Count, quint16 Lid, TTextBuilder& Out) {
    if (Offset < 0 || Offset >= W.size() || Count <= 0) return;
    Count = std::min(Count, W.size() - Offset);
    const int codePage = gsf_msole_lid_to_codepage(Lid);
    if (codePage > 0 && codePage != 1252) {
        const QByteArray charset = "CP" + QByteArray::number(codePage);
        gsize written = 0;
        GError* err = nullptr;
        gchar* utf8 = g_convert_with_fallback(W.constData() + Offset, gssize(Count), "UTF-8", charset.constData(), "?",
                                              nullptr, &written, &err);
        if (err) g_error_free(err);
        if (utf8) {
            const QString text = QString::fromUtf8(utf8, qsizetype(written));
            g_free(utf8);
            for (qsizetype i = 0; i < text.size() && !Out.Full(); ++i) {
                Out.Spend(1);
                Out.Put(text[i].unicode());
            }
            return;
        }
    }
    PutBytes(W, Offset, Count, Out);
}

// Walks the piece table of the Clx in Table and feeds the main document's characters to
// Out; false when the Clx lies outside the table stream or its structure is damaged.
bool ReadPieces(const QByteArray& W, const QByteArray& Table, const TFib& F, TTextBuilder& Out) {
    if (!F.HasClx || F.lcbClx == 0) return false;
    const qint64 end = qint64(F.fcClx) + F.lcbClx;
    if (end > Table.size()) return false;
    qint64 pos = F.fcClx;
    qint64 plc = -1, lcb = 0;
    while (pos < end) {
        const unsigned char type = static_cast<unsigned char>(Table[pos]);
        if (type == 1) {  // property run: 16-bit size, then its bytes
            quint16 cb = 0;
            if (!GetU16(Table, pos + 1, cb)) return false;
            pos += 3 + qint64(cb);
            continue;
        }
        if (type != 2) return false;
        quint32 size = 0;
        if (!GetU32(Table, pos + 1, size) || qint64(size) > end - (pos + 5)) return false;
        plc = pos + 5;
        lcb = size;
        break;
    }
    if (plc < 0 || lcb < 4 + 12 || (lcb - 4) % 12 != 0) return false;
    const qint64 n = (lcb - 4) / 12;
    const qint64 descriptors = plc + 4 * (n + 1);
    const qint64 last = F.ccpText > 0 ? F.ccpText : -1;
    for (qint64 i = 0; i < n && !Out.Full(); ++i) {
        quint32 cpStart = 0, cpEnd = 0, fc = 0;
        if (!GetU32(Table, plc + 4 * i, cpStart) || !GetU32(Table, plc + 4 * (i + 1), cpEnd) ||
            !GetU32(Table, descriptors + 8 * i + 2, fc))
            return false;
        if (cpEnd < cpStart) return false;
        if (last >= 0 && qint64(cpStart) >= last) break;
        const qint64 count = (last >= 0 ? std::min<qint64>(cpEnd, last) : qint64(cpEnd)) - cpStart;
        const qint64 offset = fc & 0x3FFFFFFF;
        if (fc & 0x40000000)
            PutBytes(W, offset / 2, count, Out);
        else
            PutUtf16(W, offset, count, Out);
    }
    return true;
}

// A stored date (seconds since 1970) as a local date-time; 0 when unset.
double SummaryDate(double Unix) { return Unix != 0 ? UnixToLocalDateTime(Unix) : 0; }

QByteArray StreamOf(const TCompoundFile& File, const char* Name) {
    const auto it = File.Streams.find(Name);
    return it == File.Streams.end() ? QByteArray() : QByteArray::fromStdString(it->second);
}

}  // namespace

bool LoadWordDocument(const QByteArray& Data, TWordDocument& Doc) {
    Doc = TWordDocument{};
    try {
        // No stream of a compound file is larger than the file itself.
        const TCompoundFile ole = ReadCompoundFile(Data.constData(), size_t(Data.size()), {"WordDocument", "0Table", "1Table"},
                                                   uint64_t(Data.size()), true);
        if (ole.Status != dsOk) {
            // A crash, an exhausted limit or a timeout of the reader is told; damage is not.
            if (ole.Status != dsFailed && ole.Status != dsStopped) Doc.ReaderFailure = ole.Status;
            return false;
        }
        return LoadWordStreams(ole, Doc);
    } catch (...) {  // out of memory on a huge document
        Doc.Text.clear();
        return false;
    }
}

bool LoadWordStreams(const TCompoundFile& File, TWordDocument& Doc) {
    const TDecodeStatus failure = Doc.ReaderFailure;
    Doc = TWordDocument{};
    Doc.ReaderFailure = failure;
    try {
        TFib fib;
        if (!File.Streams.count("WordDocument")) return false;
        const QByteArray word = StreamOf(File, "WordDocument");
        if (!ParseFib(word, fib)) return false;
        if (fib.Encrypted) {
            Doc.IsPasswordProtected = true;
            return false;
        }
        QStringList lines;
        TTextBuilder out(lines, word.size());
        if (fib.nFib <= kLastWord95Version) {
            if (fib.fcMac < fib.fcMin) return false;
            PutLegacyText(word, fib.fcMin, qint64(fib.fcMac) - fib.fcMin, fib.lid, out);
        } else {
            const char* tableName = fib.Table1 ? "1Table" : "0Table";
            if (!File.Streams.count(tableName) || !ReadPieces(word, StreamOf(File, tableName), fib, out)) return false;
        }
        out.Finish();
        Doc.Text = std::move(lines);
        if (File.HasSummary) {
            const TCompoundSummary& s = File.Summary;
            TSMWordSummaryInformation& i = Doc.Summary;
            i.Title = s.Title;
            i.Author = s.Author;
            i.AppName = s.AppName;
            i.Template = s.Template;
            i.Company = s.Company;
            i.Manager = s.Manager;
            i.LastAuthor = s.LastAuthor;
            i.PageCount = s.PageCount;
            i.Created = SummaryDate(s.Created);
            i.LastSaved = SummaryDate(s.LastSaved);
            i.LastPrinted = SummaryDate(s.LastPrinted);
            Doc.HasSummary = true;
        }
        return true;
    } catch (...) {  // out of memory on a huge document
        Doc.Text.clear();
        return false;
    }
}
