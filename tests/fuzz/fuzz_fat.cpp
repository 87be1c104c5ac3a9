// FAT: boot sector, allocation table, directory trees, chains and the data of every file.
// The first byte of the input says which system the drive list names for the volume (0: none,
// so that the boot sector decides, as for a drive of unknown system; 1-3: FAT12, FAT16,
// FAT32, whatever the boot sector says); the rest is the volume.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    static const TDriveSystem systems[] = {dsUnknown, dsFAT12, dsFAT16, dsFAT32};
    fuzzsupport::ResetEngine();
    const std::string path = fuzzsupport::WriteImage(Data + 1, Size - 1, ".img");
    fuzzsupport::AnalyseAndRead(fuzzsupport::AddDrive(path, dtPartitionImage, systems[Data[0] % 4]),
                                fuzzsupport::ReadFaultsFor(path, Data + 1, Size - 1));
    fuzzsupport::ResetEngine();
    return 0;
}
