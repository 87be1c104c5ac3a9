// Word 97 and Word 95 documents made at test time: a file information block with the
// fields a reader needs, a table stream with a piece table, the text pieces, and summary
// property sets, packed into an OLE2 compound file by libgsf's writer.
#pragma once

// libgsf's headers come before any Qt header: GLib's and Qt's keywords do not mix.
#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-meta-names.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-timestamp.h>
#include <gsf/gsf-utils.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace wordfixture {

// Flags of the FIB base's flags word.
constexpr quint16 fEncrypted = 0x0100;
constexpr quint16 fWhichTblStm = 0x0200;
constexpr quint16 fObfuscated = 0x8000;
// Offsets in the WordDocument stream: the flags word, and fcClx/lcbClx of the Word 97 FIB.
constexpr int kFlagsOffset = 0x0A;
constexpr int kClxPairOffset = 0x20 + 2 + 14 * 2 + 2 + 22 * 4 + 2 + 33 * 8;

// Dates of the summary, seconds since 1970 (UTC).
constexpr qint64 kCreated = 1262340000;    // 2010-01-01 10:00
constexpr qint64 kLastSaved = 1600000000;  // 2020-09-13

// The main document of the Word 97 fixture: a piece of one-byte Windows-1252 characters
// (accents, curly quotes, a field, a table row, a picture anchor) and a UTF-16 piece.
inline QByteArray CompressedPiece() {
    return QByteArray("Caf\xE9 \x93quoted\x94\r"
                      "Page \x13 PAGE \\* MERGEFORMAT \x14"
                      "7\x15 of \x13 NUMPAGES \x14"
                      "9\x15\r"
                      "A\x07"
                      "B\x07\x07"
                      "pic\x01tu\x08re\r");
}
inline QString UnicodePiece() { return QString::fromUtf8("Ελληνικά ☺\rline\x0B" "break\x0C" "page\r"); }
inline QStringList ExpectedLines() {
    return {QString::fromUtf8("Café “quoted”"), QStringLiteral("Page 7 of 9"), QStringLiteral("A\tB"),
            QStringLiteral("picture"), QString::fromUtf8("Ελληνικά ☺"), QStringLiteral("line"),
            QStringLiteral("break"), QStringLiteral("page")};
}
// Text after the main document (a footnote's), which the preview leaves out.
inline QString FootnotePiece() { return QStringLiteral("footnote\r"); }

inline void Put16(QByteArray& B, int Off, quint16 V) {
    B[Off] = char(V & 0xFF);
    B[Off + 1] = char(V >> 8);
}
inline void Put32(QByteArray& B, int Off, quint32 V) {
    for (int i = 0; i < 4; ++i) B[Off + i] = char((V >> (8 * i)) & 0xFF);
}
inline void Append16(QByteArray& B, quint16 V) {
    B.append(char(V & 0xFF));
    B.append(char(V >> 8));
}
inline void Append32(QByteArray& B, quint32 V) {
    for (int i = 0; i < 4; ++i) B.append(char((V >> (8 * i)) & 0xFF));
}

// The streams of a Word 97 document: WordDocument and its table stream (named by Flags'
// fWhichTblStm) holding a Clx of one property run and a piece table of three pieces.
struct TWord97 {
    QByteArray WordDocument, Table;
    const char* TableName = "1Table";
};
inline TWord97 MakeWord97(quint16 Flags = fWhichTblStm) {
    constexpr int kFibSize = 0x20 + 2 + 14 * 2 + 2 + 22 * 4 + 2 + 93 * 8 + 2;
    TWord97 d;
    d.TableName = (Flags & fWhichTblStm) ? "1Table" : "0Table";
    QByteArray& w = d.WordDocument;
    w = QByteArray(0x400, '\0');
    Put16(w, 0, 0xA5EC);
    Put16(w, 2, 0x00C1);
    Put16(w, 6, 0x0409);
    Put16(w, kFlagsOffset, Flags);
    Put16(w, 0x0C, 0x00BF);
    Put16(w, 0x20, 14);
    Put16(w, 0x20 + 2 + 28, 22);
    Put16(w, 0x20 + 2 + 28 + 2 + 88, 93);
    static_assert(kFibSize < 0x400);
    // The pieces, each where its descriptor will say.
    const QByteArray one = CompressedPiece();
    const quint32 fcOne = quint32(w.size());
    w += one;
    if (w.size() % 2) w.append('\0');
    const QString uni = UnicodePiece() + FootnotePiece();
    const quint32 fcTwo = quint32(w.size());
    w.append(reinterpret_cast<const char*>(uni.utf16()), uni.size() * 2);
    const quint32 ccpText = quint32(one.size() + UnicodePiece().size());
    Put32(w, 0x20 + 2 + 28 + 2 + 3 * 4, ccpText);
    Put32(w, 0x18, fcOne);
    Put32(w, 0x1C, quint32(w.size()));
    // Clx: a property run, then the piece table (CPs, then 8-byte descriptors).
    QByteArray& t = d.Table;
    t = QByteArray("\x01\x03\x00\xAA\xBB\xCC", 6);
    const quint32 cps[] = {0, quint32(one.size()), ccpText, ccpText + quint32(FootnotePiece().size())};
    t.append('\x02');
    Append32(t, 4 * 4 + 3 * 8);
    for (quint32 cp : cps) Append32(t, cp);
    const quint32 fcs[] = {(fcOne * 2) | 0x40000000u, fcTwo, fcTwo + quint32(UnicodePiece().size()) * 2};
    for (quint32 fc : fcs) {
        Append16(t, 0);
        Append32(t, fc);
        Append16(t, 0);
    }
    Put32(w, kClxPairOffset, 0);
    Put32(w, kClxPairOffset + 4, quint32(t.size()));
    return d;
}

// A Word 95 WordDocument stream: its text, one byte a character in the code page of
// Language, between fcMin and fcMac.
inline QByteArray MakeWord95(const QByteArray& Text, quint16 Flags = 0, quint16 Language = 0x0409) {
    QByteArray w(0x300, '\0');
    Put16(w, 0, 0xA5EC);
    Put16(w, 2, 0x0065);
    Put16(w, 6, Language);
    Put16(w, 0x0A, Flags);
    Put32(w, 0x18, quint32(w.size()));
    w += Text;
    Put32(w, 0x1C, quint32(w.size()));
    return w;
}

inline void InsertValue(GsfDocMetaData* Meta, const char* Name, GValue* Value) {
    gsf_doc_meta_data_insert(Meta, g_strdup(Name), Value);
}
inline void InsertString(GsfDocMetaData* Meta, const char* Name, const char* Text) {
    GValue* v = g_new0(GValue, 1);
    g_value_init(v, G_TYPE_STRING);
    g_value_set_string(v, Text);
    InsertValue(Meta, Name, v);
}
inline void InsertDate(GsfDocMetaData* Meta, const char* Name, qint64 Unix) {
    GsfTimestamp* ts = gsf_timestamp_new();
    gsf_timestamp_set_time(ts, guint64(Unix));
    GValue* v = g_new0(GValue, 1);
    g_value_init(v, GSF_TIMESTAMP_TYPE);
    gsf_timestamp_to_value(ts, v);
    gsf_timestamp_free(ts);
    InsertValue(Meta, Name, v);
}

// The summary of the fixtures: its strings, 3 pages and the two dates above.
inline GsfDocMetaData* MakeSummary() {
    GsfDocMetaData* m = gsf_doc_meta_data_new();
    InsertString(m, GSF_META_NAME_TITLE, "Quarterly report");
    InsertString(m, GSF_META_NAME_CREATOR, "Ann Author");
    InsertString(m, GSF_META_NAME_GENERATOR, "Word Processor 8.0");
    InsertString(m, GSF_META_NAME_TEMPLATE, "Normal.dot");
    InsertString(m, GSF_META_NAME_LAST_SAVED_BY, "Len Editor");
    InsertString(m, GSF_META_NAME_COMPANY, "Acme Ltd");
    InsertString(m, GSF_META_NAME_MANAGER, "Meg Manager");
    GValue* pages = g_new0(GValue, 1);
    g_value_init(pages, G_TYPE_INT);
    g_value_set_int(pages, 3);
    InsertValue(m, GSF_META_NAME_PAGE_COUNT, pages);
    InsertDate(m, GSF_META_NAME_DATE_CREATED, kCreated);
    InsertDate(m, GSF_META_NAME_DATE_MODIFIED, kLastSaved);
    return m;
}

// A summary property set of MakeSummary written by libgsf: the document's own set (title,
// author, dates ...) or, when DocumentSet, the one with company and manager. The "last
// printed" date is stored as zero, as in a document never printed.
inline QByteArray SummaryStream(bool DocumentSet) {
    gsf_init();
    GsfDocMetaData* meta = MakeSummary();
    constexpr qint64 kPrinted = 1500000000;
    if (!DocumentSet) InsertDate(meta, GSF_META_NAME_LAST_PRINTED, kPrinted);
    GsfOutput* mem = gsf_output_memory_new();
    QByteArray bytes;
    if (gsf_doc_meta_data_write_to_msole(meta, mem, DocumentSet) && gsf_output_close(mem))
        bytes = QByteArray(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem))),
                           qsizetype(gsf_output_size(mem)));
    g_object_unref(mem);
    g_object_unref(meta);
    const quint64 fileTime = quint64(kPrinted + 11644473600LL) * 10000000ULL;
    QByteArray stamp(8, '\0');
    for (int i = 0; i < 8; ++i) stamp[i] = char((fileTime >> (8 * i)) & 0xFF);
    const qsizetype at = bytes.indexOf(stamp);
    if (at >= 0) bytes.replace(at, 8, QByteArray(8, '\0'));
    return bytes;
}

// An OLE2 compound file holding Streams (name, bytes) and, when WithSummary, the two
// summary property sets; empty when libgsf could not write it.
inline QByteArray MakeOle(QList<QPair<QByteArray, QByteArray>> Streams, bool WithSummary) {
    gsf_init();
    if (WithSummary) {
        Streams.append({QByteArray("\005SummaryInformation"), SummaryStream(false)});
        Streams.append({QByteArray("\005DocumentSummaryInformation"), SummaryStream(true)});
    }
    GsfOutput* mem = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(mem);
    bool ok = ole != nullptr;
    for (const auto& s : Streams) {
        if (!ok) break;
        GsfOutput* o = gsf_outfile_new_child(ole, s.first.constData(), FALSE);
        ok = o && gsf_output_write(o, size_t(s.second.size()), reinterpret_cast<const guint8*>(s.second.constData())) &&
             gsf_output_close(o);
        if (o) g_object_unref(o);
    }
    QByteArray bytes;
    if (ole) {
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem))),
                           qsizetype(gsf_output_size(mem)));
    g_object_unref(mem);
    return bytes;
}

// A whole Word 97 document (.doc) with summary, flags as given.
inline QByteArray MakeWord97File(quint16 Flags = fWhichTblStm, bool WithSummary = true) {
    const TWord97 d = MakeWord97(Flags);
    return MakeOle({{"WordDocument", d.WordDocument}, {d.TableName, d.Table}}, WithSummary);
}

}  // namespace wordfixture
