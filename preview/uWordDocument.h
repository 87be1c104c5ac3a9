// The reader of Word 97-2003 documents and templates (.doc, .dot): the plain text of the
// main document and the summary information, from an in-memory copy of the file. The OLE2
// compound file and the summary property sets are read by libgsf in the decoding helper
// process (common/uCompoundFile.h); the text is read by our
// own walk of the document's piece table. Encrypted documents are recognised from their
// file information block and never decrypted. Word 6 and 95 documents, which have no piece
// table in a table stream, give the text between the block's first and last text offsets.
#pragma once

#include <QByteArray>
#include <QStringList>

#include "common/uCompoundFile.h"
#include "preview/uPreviewDetails.h"

struct TWordDocument {
    bool IsPasswordProtected = false;   // the FIB says the document is encrypted (never decrypted)
    QStringList Text;                   // the document's text as lines
    bool HasSummary = false;
    TSMWordSummaryInformation Summary;  // preview/uPreviewDetails.h
    // dsOk, or how the compound-file reader failed (crashed, out of its limits, too slow).
    TDecodeStatus ReaderFailure = dsOk;
};

// Loads a Word document (97-2003; Word 6/95 by the fcMin..fcMac fallback) from memory.
// False on failure; on an encrypted one, false with IsPasswordProtected set.
bool LoadWordDocument(const QByteArray& Data, TWordDocument& Doc);
// The same over the streams already read from the compound file ("WordDocument", "0Table",
// "1Table") and its summary.
bool LoadWordStreams(const TCompoundFile& File, TWordDocument& Doc);

