// Partition tables: the master boot record and the chain of extended boot records, the
// boot-sector tests of the partition search on every sector of the input, and the search for
// the volumes of a disk whose table cannot be read.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzsupport::ResetEngine();
    const std::string path = fuzzsupport::WriteImage(Data, Size, ".img");
    TPartitionNode root;
    if (ReadPartitionTable(path, root, 512)) {
        std::vector<TPartInfo> parts;
        FillPartitions(root, 0, kMediaFixed, parts);
    }
    const std::span<const uint8_t> all(Data, Size);
    for (size_t at = 0; at + 512 <= Size; at += 512)
        if (IsPartition(all, int64_t(at))) TDrives::GetSystemByBootSector(all, int64_t(at));
    // The search a disk whose table cannot be read gets, over the same bytes.
    const int n = fuzzsupport::AddDrive(path, dtDiskImage, dsUnknown);
    Drives.List[size_t(n)].BytesPerSector = 512;
    Drives.List[size_t(n)].SectorsCount = int64_t(Size / 512);
    Drives.SearchPartitionsWithoutTable(n);
    fuzzsupport::ResetEngine();
    return 0;
}
