// NTFS: the pure record and run parsers over the raw input, then the input as a volume:
// boot sector, MFT map and bitmaps, every record, and the data of every file.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    std::vector<uint8_t> record(Data, Data + std::min<size_t>(Size, 4096));
    ntfs::ApplyFixups(record);
    for (const ntfs::TAttribute& a : ntfs::ParseAttributes(record))
        if (a.NonResident) ntfs::MergeRuns(ntfs::DecodeRuns(record, a));

    fuzzsupport::ResetEngine();
    const std::string path = fuzzsupport::WriteImage(Data, Size, ".img");
    fuzzsupport::AnalyseAndRead(fuzzsupport::AddDrive(path, dtPartitionImage, dsNTFS),
                                fuzzsupport::ReadFaultsFor(path, Data, Size));
    fuzzsupport::ResetEngine();
    return 0;
}
