// FAT: boot sector, allocation table, directory trees, chains and the data of every file.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzsupport::ResetEngine();
    const std::string path = fuzzsupport::WriteImage(Data, Size, ".img");
    const TDriveSystem system = Size > 0 ? TDriveSystem(dsFAT12 + Data[0] % 3) : dsFAT12;
    fuzzsupport::AnalyseAndRead(fuzzsupport::AddDrive(path, dtPartitionImage, system),
                                fuzzsupport::ReadFaultsFor(path, Data, Size));
    fuzzsupport::ResetEngine();
    return 0;
}
