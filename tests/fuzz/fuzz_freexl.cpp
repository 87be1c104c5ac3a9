// FreeXL over found .xls bytes, exactly as the decoding helper opens and reads a workbook
// (every sheet, every cell, the stored formula results). FreeXL is not our code and is not
// hardened: this target finds the inputs that crash it or exhaust memory, which the helper
// process must contain. It is built with the others but not run by ctest (its faults are
// FreeXL's); the inputs it found are kept in tests/fixtures/xls-hostile and replayed through
// the program by tst_preview_sandbox. Run it by hand:
//   build/tests/fuzz/build/fuzz_freexl -rss_limit_mb=1024 -malloc_limit_mb=1024 NEW tests/fuzz/corpus/fuzz_freexl
#include <cstdint>
#include <new>

#include "FuzzSupport.h"
#include "decode/dDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TDecodeInput in;
    in.Data = Data;
    in.Size = Size;
    in.Path = fuzzsupport::WriteImage(Data, Size, ".xls");
    in.Args = {"200000"};
    TDecodeOutput out;
    try {
        DecodeXlsWorkbook(in, out);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
