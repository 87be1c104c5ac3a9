// Write documents and PalmDoc e-books: any bytes read within their bounds, each record's
// output within its limit.
#include <QByteArray>

#include "preview/uDocumentReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), qsizetype(Size));
    TDocumentContent write, palm;
    ReadWriteDocument(bytes, write);
    ReadPalmDocument(bytes, palm);
    QByteArray out;
    constexpr size_t kMaxOut = 4096;
    UnpackPalmDocRecord(Data, Size, kMaxOut, out);
    if (size_t(out.size()) > kMaxOut) __builtin_trap();
    return 0;
}
