// The documents of older word processors: WordPerfect through libwpd, Write and PalmDoc by
// our own bounded readers. Their 8-bit text is in the legacy Windows code page (1251 under
// a Russian or Ukrainian interface, else 1252), as the text previewer reads it.
#include <QRegularExpression>

#include <libwpd/libwpd.h>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge-stream/librevenge-stream.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/uFunctions.h"
#include "platform/pCodePage.h"
#include "preview/uDocumentReaders.h"

namespace {

bool Fail(TDocumentContent& C, TDocumentFault Why) {
    C.Fault = Why;
    C.Text.clear();
    return false;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | (uint32_t(Le16(p + 2)) << 16); }
uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return (uint32_t(Be16(p)) << 16) | Be16(p + 2); }

QString Legacy(const QByteArray& Bytes) {
    const std::string u = davensil::platform::CodePageToUtf8(reinterpret_cast<const uint8_t*>(Bytes.constData()),
                                                             size_t(Bytes.size()), IsRussianOrUkrainian() ? 1251 : 1252);
    return QString::fromUtf8(u.data(), qsizetype(u.size()));
}

// Text to Lines: CR LF, CR and LF end a line, a page break too; other control characters
// except tabs are dropped. False when it makes more than kMaxDocumentLines lines.
bool TextLines(const QString& Text, QStringList& Lines) {
    QString t;
    t.reserve(Text.size());
    qsizetype ends = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == QLatin1Char('\r')) {
            if (i + 1 < Text.size() && Text[i + 1] == QLatin1Char('\n')) ++i;
            t += QLatin1Char('\n');
            ++ends;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\f')) {
            t += QLatin1Char('\n');
            ++ends;
        } else if (c == QLatin1Char('\t') || c.unicode() >= 0x20) {
            t += c;
        }
        if (ends >= kMaxDocumentLines) return false;
    }
    Lines = t.split(QLatin1Char('\n'));
    return true;
}

// ---- Write

constexpr int kWritePage = 128;

struct TWriteHeader {  // the first 128 bytes, little-endian words
    uint16_t wIdent;   // 0: 0xBE31, or 0xBE32 with OLE objects
    uint16_t dty;      // 2: 0
    uint32_t fcMac;    // 14: the end of the text, counted from the start of the file
    uint16_t pnPara;   // 18: the first page of the paragraph property pages
    uint16_t pnFntb;   // 20: the page after them
};

// The ranges [from, to) of picture paragraphs, from the paragraph property pages.
std::vector<std::pair<uint32_t, uint32_t>> WritePictures(const QByteArray& Data, const TWriteHeader& H) {
    std::vector<std::pair<uint32_t, uint32_t>> r;
    const auto* d = reinterpret_cast<const uint8_t*>(Data.constData());
    const int64_t size = Data.size();
    for (int64_t pn = H.pnPara; pn < H.pnFntb; ++pn) {
        const int64_t at = pn * kWritePage;
        if (at + kWritePage > size) break;
        const uint8_t* page = d + at;
        uint32_t from = Le32(page);
        const int count = std::min<int>(page[127], (kWritePage - 5) / 6);
        for (int i = 0; i < count; ++i) {
            const uint8_t* fod = page + 4 + 6 * i;
            const uint32_t lim = Le32(fod);
            const uint16_t bfprop = Le16(fod + 4);
            // The paragraph's property: a length byte and that many bytes of its description,
            // whose byte 16 holds the flags (0x10: a picture).
            if (bfprop <= 122) {
                const int cch = page[4 + bfprop];
                if (cch >= 17 && 4 + bfprop + 1 + 16 < kWritePage && (page[4 + bfprop + 1 + 16] & 0x10))
                    r.emplace_back(from, lim);
            }
            from = lim;
        }
    }
    return r;
}

// ---- PalmDoc

constexpr int kPdbHeader = 78;
constexpr size_t kMaxPalmRecordOutput = 65536;
}  // namespace

bool ReadWordPerfectDocument(const QByteArray& Data, TDocumentContent& Content) {
    Content = TDocumentContent{};
    try {
        if (Data.size() < 16 || uint64_t(Data.size()) > std::numeric_limits<unsigned int>::max())
            return Fail(Content, dfDamaged);
        librevenge::RVNGStringStream input(reinterpret_cast<const unsigned char*>(Data.constData()),
                                           unsigned(Data.size()));
        const libwpd::WPDConfidence confidence = libwpd::WPDocument::isFileFormatSupported(&input);
        if (confidence == libwpd::WPD_CONFIDENCE_SUPPORTED_ENCRYPTION ||
            confidence == libwpd::WPD_CONFIDENCE_UNSUPPORTED_ENCRYPTION)
            return Fail(Content, dfEncrypted);
        if (confidence != libwpd::WPD_CONFIDENCE_EXCELLENT) return Fail(Content, dfDamaged);
        librevenge::RVNGString text;
        librevenge::RVNGTextTextGenerator generator(text);
        if (libwpd::WPDocument::parse(&input, &generator, nullptr) != libwpd::WPD_OK) return Fail(Content, dfDamaged);
        if (qsizetype(text.size()) > kMaxDocumentChars) return Fail(Content, dfTooLarge);
        if (!TextLines(QString::fromUtf8(text.cstr(), qsizetype(text.size())), Content.Text)) return Fail(Content, dfTooLarge);
        return true;
    } catch (...) {
        // Fail marks the document damaged: the preview says so.
        return Fail(Content, dfDamaged);
    }
}

bool ReadWriteDocument(const QByteArray& Data, TDocumentContent& Content) {
    Content = TDocumentContent{};
    try {
        if (Data.size() < kWritePage) return Fail(Content, dfDamaged);
        const auto* d = reinterpret_cast<const uint8_t*>(Data.constData());
        TWriteHeader h{Le16(d), Le16(d + 2), Le32(d + 14), Le16(d + 18), Le16(d + 20)};
        if ((h.wIdent != 0xBE31 && h.wIdent != 0xBE32) || h.dty != 0) return Fail(Content, dfDamaged);
        if (h.fcMac < kWritePage) return Fail(Content, dfDamaged);
        // The text ends at its mark or at the end of the data, whichever comes first.
        const uint32_t end = uint32_t(std::min<int64_t>(h.fcMac, Data.size()));
        const auto pictures = WritePictures(Data, h);
        QByteArray text;
        text.reserve(end - kWritePage);
        uint32_t at = kWritePage;
        for (const auto& [from, to] : pictures) {
            if (from > at) text += Data.mid(at, std::min(from, end) - at);
            at = std::max(at, std::min(to, end));
        }
        if (at < end) text += Data.mid(at, end - at);
        if (!TextLines(Legacy(text), Content.Text)) return Fail(Content, dfTooLarge);
        return true;
    } catch (...) {
        // Fail marks the document damaged: the preview says so.
        return Fail(Content, dfDamaged);
    }
}

bool UnpackPalmDocRecord(const uint8_t* d, size_t n, size_t MaxOut, QByteArray& Out) {
    Out.clear();
    size_t i = 0;
    while (i < n && size_t(Out.size()) < MaxOut) {
        const uint8_t c = d[i++];
        if (c >= 1 && c <= 8) {
            // c bytes stored as they are.
            const size_t take = std::min({size_t(c), n - i, MaxOut - size_t(Out.size())});
            Out.append(reinterpret_cast<const char*>(d + i), qsizetype(take));
            i += c;
        } else if (c < 0x80) {
            Out.append(char(c));
        } else if (c >= 0xC0) {
            // A space and a character.
            Out.append(' ');
            if (size_t(Out.size()) < MaxOut) Out.append(char(c ^ 0x80));
        } else {
            // A back reference: 11 bits of distance, 3 bits of length less 3.
            if (i >= n) break;
            const unsigned pair = ((unsigned(c) << 8) | d[i++]) & 0x3FFF;
            const size_t distance = pair >> 3, length = (pair & 7) + 3;
            if (distance == 0 || distance > size_t(Out.size())) return false;
            for (size_t k = 0; k < length && size_t(Out.size()) < MaxOut; ++k) Out.append(Out[Out.size() - qsizetype(distance)]);
        }
    }
    return true;
}

bool ReadPalmDocument(const QByteArray& Data, TDocumentContent& Content) {
    Content = TDocumentContent{};
    try {
        const auto* d = reinterpret_cast<const uint8_t*>(Data.constData());
        const size_t size = size_t(Data.size());
        if (size < kPdbHeader + 8 || std::memcmp(d + 60, "TEXt", 4) != 0) return Fail(Content, dfDamaged);
        const size_t records = Be16(d + 76);
        if (records < 2 || kPdbHeader + records * 8 > size) return Fail(Content, dfDamaged);
        // Where record r starts and ends: the next record's start, or the end of the data.
        auto bounds = [&](size_t r, size_t& from, size_t& to) {
            from = Be32(d + kPdbHeader + r * 8);
            to = r + 1 < records ? Be32(d + kPdbHeader + (r + 1) * 8) : size;
            return from < to && to <= size;
        };
        size_t from = 0, to = 0;
        if (!bounds(0, from, to) || to - from < 16) return Fail(Content, dfDamaged);
        const unsigned compression = Be16(d + from);
        const size_t textLength = Be32(d + from + 4);
        const size_t textRecords = std::min<size_t>(Be16(d + from + 8), records - 1);
        const size_t recordSize = Be16(d + from + 10);
        if (compression != 1 && compression != 2) return Fail(Content, dfDamaged);
        const size_t perRecord = std::clamp<size_t>(recordSize, 4096, kMaxPalmRecordOutput);
        if (textLength > size_t(kMaxDocumentChars)) return Fail(Content, dfTooLarge);
        QByteArray text, piece;
        for (size_t r = 1; r <= textRecords; ++r) {
            if (!bounds(r, from, to)) return Fail(Content, dfDamaged);
            if (compression == 1) piece = Data.mid(qsizetype(from), qsizetype(std::min(to - from, perRecord)));
            else if (!UnpackPalmDocRecord(d + from, to - from, perRecord, piece)) return Fail(Content, dfDamaged);
            text += piece;
            if (text.size() > kMaxDocumentChars) return Fail(Content, dfTooLarge);
        }
        if (textLength > 0 && size_t(text.size()) > textLength) text.truncate(qsizetype(textLength));
        if (!TextLines(Legacy(text), Content.Text)) return Fail(Content, dfTooLarge);
        return true;
    } catch (...) {
        // Fail marks the document damaged: the preview says so.
        return Fail(Content, dfDamaged);
    }
}
