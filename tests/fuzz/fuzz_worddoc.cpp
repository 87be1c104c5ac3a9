// Word 97-2003 documents: any streams read within their bounds, the text's lines and length
// bounded whatever the piece table says. The compound file itself is opened by libgsf in the
// decoding helper; here the input is split (at the number its first two bytes give) into
// the "WordDocument" stream and the table stream, offered as both "0Table" and "1Table".
// The seeds are in that form: the length of the "WordDocument" stream, the stream, then
// the table stream, of a Word 97 and a Word 95 document (which has none).
#include <QByteArray>

#include "preview/uWordDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 2) return 0;
    const size_t split = 2 + (size_t(Data[0]) | size_t(Data[1]) << 8) % (Size - 1);
    TCompoundFile file;
    file.Status = dsOk;
    const std::string bytes(reinterpret_cast<const char*>(Data) + 2, Size - 2);
    file.Streams["WordDocument"] = bytes.substr(0, split - 2);
    file.Streams["0Table"] = file.Streams["1Table"] = bytes.substr(split - 2);
    TWordDocument doc;
    LoadWordStreams(file, doc);
    // The reader goes through the document stream about twice at most: no more lines than that.
    if (doc.Text.size() > qsizetype(2 * Size + 65536)) __builtin_trap();
    return 0;
}
