// The stored results of formula cells of compound-file workbooks: our own walk of the BIFF
// records over libgsf's compound-file reader, as the decoding helper runs it.
#include <cstdint>

#include "decode/dDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    ReadXlsFormulaResults(Data, Size);
    return 0;
}
