// Partition tables: the master boot record and the chain of extended boot records, and the
// boot-sector tests of the partition search on every sector of the input.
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
    fuzzsupport::ResetEngine();
    return 0;
}
