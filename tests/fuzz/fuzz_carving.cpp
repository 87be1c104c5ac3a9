// Carving: every sector of the input examined against the signature catalogue, and every
// carved file read back.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzsupport::ResetEngine();
    const std::string path = fuzzsupport::WriteImage(Data, Size, ".img");
    const int n = fuzzsupport::AddDrive(path, dtDiskImage, dsUnknown);
    Drives.List[size_t(n)].BytesPerSector = 512;
    Drives.List[size_t(n)].SectorsCount = int64_t(Size / 512);
    IsAnalysing = true;
    DeepAnalyseDrive(n);
    IsAnalysing = false;
    const std::vector<TFile> files = Files.List;
    for (const TFile& f : files)
        if (!f.FileInfo.blnFolder && f.FileInfo.aDeepAnalyse) ReadFileData(f, -1, 0, 64 << 10);
    fuzzsupport::ResetEngine();
    return 0;
}
