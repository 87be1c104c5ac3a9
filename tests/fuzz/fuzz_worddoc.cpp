// Word 97-2003 documents: any bytes read within their bounds, the text's lines and length
// bounded whatever the piece table says.
#include <QByteArray>

#include "preview/uWordDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), qsizetype(Size));
    TWordDocument doc;
    LoadWordDocument(bytes, doc);
    // The reader goes through the document stream about twice at most: no more lines than that.
    if (doc.Text.size() > qsizetype(2 * Size + 65536)) __builtin_trap();
    return 0;
}
