// VMware disks: a sparse extent (or a descriptor) mounted as a disk, and its sectors read
// through the grain map.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzsupport::ResetEngine();
    const std::string path = fuzzsupport::WriteImage(Data, Size, ".vmdk");
    if (Drives.Mount(path)) {
        const TDriveInfo& d = Drives.List.back();
        std::vector<uint8_t> buf(64 * 512);
        const int64_t sectors = std::min<int64_t>(d.SectorsCount, 4096);
        for (int64_t s = 0; s < sectors; s += 64) ReadSectors(d.Drive, uint64_t(s), 64, buf.data(), 512, Drives.Count() - 1);
    }
    fuzzsupport::ResetEngine();
    return 0;
}
