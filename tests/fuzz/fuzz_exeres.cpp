// Program-file resources: any input is located and scanned within its bytes; a version
// block read whole from the input gives strings without reading past it.
#include <cstring>

#include "common/uExeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TExeReadFunc read = [Data, Size](int64_t Offset, void* Buffer, int64_t Count) -> int64_t {
        if (Offset < 0 || Count < 0) __builtin_trap();
        if (uint64_t(Offset) >= Size) return 0;
        const size_t n = std::min<size_t>(size_t(Count), Size - size_t(Offset));
        std::memcpy(Buffer, Data + Offset, n);
        return int64_t(n);
    };
    TExeScan scan;
    TExeResourceReader(read, int64_t(Size)).Read(scan);
    TExeScan block;
    TExeResourceReader::ReadVersionStrings(Data, Size, block);
    return 0;
}
