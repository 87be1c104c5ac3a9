// Disk images of the program's own format: the compressed header and block table, mounting,
// and reading every sector through the decompressing reader.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzsupport::ResetEngine();
    const std::string path = fuzzsupport::WriteImage(Data, Size, ".dsk");
    if (Drives.Mount(path)) {
        const int n = Drives.Count() - 1;
        Drives.Current = n;
        const TDriveInfo& d = Drives.List[size_t(n)];
        std::vector<uint8_t> buf(128 * 512);
        const int64_t sectors = std::min<int64_t>(d.SectorsCount, 8192);
        for (int64_t s = 0; s < sectors; s += 128) ReadSectors(d.Drive, uint64_t(s), 128, buf.data(), 512, n);
    }
    fuzzsupport::ResetEngine();
    return 0;
}
