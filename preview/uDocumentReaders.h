// Readers of word-processor documents for the document previewer: each takes the whole file
// in memory and gives its text line by line and, where the format keeps one, its summary
// information. Found files are hostile input, so every reader is bounded:
//
//   docx, odt, ods, odp  zip packages read from memory with libzip. An entry is refused when
//                        its declared uncompressed size is over kMaxZipEntrySize or over what
//                        is left of kMaxZipTotalSize, and again while it is read when it
//                        inflates past its declared size. Their XML is read with
//                        QXmlStreamReader, which resolves no outside entity; a document type
//                        declaration (never part of these formats) refuses the entry, and the
//                        expansion of internal entities is limited besides.
//   wpd                  libwpd over a memory stream.
//   wri                  the text between the 128-byte header and its end mark, picture
//                        paragraphs left out, in the legacy code page.
//   pdb                  PalmDoc: the text records, stored or LZ77-compressed, each record's
//                        output bounded.
//
// The text of no reader grows past kMaxDocumentChars characters or kMaxDocumentLines lines:
// a document whose text would is refused as too large.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <cstdint>

#include "common/uDecodeHelper.h"
#include "preview/uPreviewDetails.h"

class QXmlStreamReader;

inline constexpr int64_t kMaxZipEntrySize = 64LL * 1024 * 1024;
inline constexpr int64_t kMaxZipTotalSize = 128LL * 1024 * 1024;
inline constexpr qsizetype kMaxDocumentChars = 32LL * 1024 * 1024;
// Lines of a document at most (each line is a string of its own: a text of empty paragraphs
// would otherwise hold 32 million of them), as the Word reader keeps.
inline constexpr qsizetype kMaxDocumentLines = 1000 * 1000;
// Characters the internal entities of one XML entry may expand to.
inline constexpr int kMaxXmlEntityExpansion = 4096;

// Why a reader gave up.
enum TDocumentFault { dfNone, dfDamaged, dfTooLarge, dfEncrypted };

// What a reader made of a document.
struct TDocumentContent {
    QStringList Text;                   // the text, line by line
    TSMWordSummaryInformation Summary;  // the summary information, where the format keeps one
    bool IsPasswordProtected = false;   // a password-protected document, not opened
    TDocumentFault Fault = dfNone;
    // dsOk, or how an outside reader in the decoding helper failed (crashed, out of its
    // limits, too slow): the details say so.
    TDecodeStatus ReaderFailure = dsOk;
};

// A reader: true when Data was read; on false Content.Fault says why.
using TDocumentReader = bool (*)(const QByteArray& Data, TDocumentContent& Content);

bool ReadDocxDocument(const QByteArray& Data, TDocumentContent& Content);
// The text of an OpenDocument text, spreadsheet or presentation (table rows become lines
// of tab-separated cells, every page or sheet ends with a blank line).
bool ReadOpenDocument(const QByteArray& Data, TDocumentContent& Content);
bool ReadWordPerfectDocument(const QByteArray& Data, TDocumentContent& Content);
bool ReadWriteDocument(const QByteArray& Data, TDocumentContent& Content);
bool ReadPalmDocument(const QByteArray& Data, TDocumentContent& Content);

// Sets up Reader on Xml with the rules above (namespaces on, entity expansion limited).
void OpenDocumentXml(QXmlStreamReader& Reader, const QByteArray& Xml);
// The PalmDoc decompression of one record into Out, which never grows past MaxOut bytes;
// false for a back reference before the start of the record's output.
bool UnpackPalmDocRecord(const uint8_t* Data, size_t Size, size_t MaxOut, QByteArray& Out);
