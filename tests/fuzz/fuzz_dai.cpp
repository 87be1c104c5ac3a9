// Analysis-information files: the header, drive and file records, and placing them in a
// program that has one image drive (the image is a small file made once).
#include "FuzzSupport.h"
#include "engine/uSaveAnalysisInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    fuzzsupport::ResetEngine();
    static const std::vector<uint8_t> zeros(64 * 1024, 0);
    const std::string image = fuzzsupport::WriteImage(zeros.data(), zeros.size(), ".image");
    fuzzsupport::AddDrive(image, dtPartitionImage, dsFAT16);
    SaveAnalysisInfo.FFileName = fuzzsupport::WriteImage(Data, Size, ".dai");
    SaveAnalysisInfo.FWithThumbnailsOnly = false;
    SaveAnalysisInfo.LoadRun(nullptr);
    const std::vector<TFile> files = Files.List;
    for (const TFile& f : files)
        if (!f.FileInfo.blnFolder && f.FileInfo.FirstCluster >= 0) ReadFileData(f, -1, 0, 64 << 10);
    fuzzsupport::ResetEngine();
    return 0;
}
