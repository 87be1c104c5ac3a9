// The analysis drivers: clear a drive's earlier results, run the file-system parser or the
// signature search over it in blocks, report progress and stop on the run flag.
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uImages.h"
#include "engine/e_uNTFS.h"

namespace {

void WarnWhenNothingFound() {
    if (Files.FoundCount == 0 && !IsUserAdmin())
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(e_Message, 7));
}

bool IsFat(TDriveSystem s) { return s == dsFAT12 || s == dsFAT16 || s == dsFAT32; }

}  // namespace

void AnalyseDrive(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    try {
        if (Drives.IsFloppy(aDriveNumber) && !Drives.IsDiskIn(aDriveNumber, true)) return;
        if (!IsPartRecFullAnalyse() && !Drives.CanBeAnalysed(aDriveNumber)) {
            Drives.List[size_t(aDriveNumber)].Analysed = aiFull;
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(e_Message, 0));
            return;
        }
    } catch (...) {
        return;
    }
    if (OnAnalysingStatusChanged) OnAnalysingStatusChanged(aDriveNumber, true);
    try {
        if (Drives.IsVMware(aDriveNumber)) FillVMwareStructure(aDriveNumber);
        Drives.PartRecDeleteSubdrives(aDriveNumber);
        Files.Clear(aDriveNumber, false);
        if (IsPartRecFullAnalyse()) {
            PartRecAnalyseDrive(aDriveNumber);
        } else {
            Files.DoBeforeAnalyse(aDriveNumber);
            const TDriveSystem system = Drives.List[size_t(aDriveNumber)].DriveSystem;
            if (IsFat(system)) {
                FAT.AnalyseSystem(aDriveNumber);
            } else if (system == dsNTFS) {
                NTFS.AnalyseSystem(aDriveNumber);
            }
            Files.DoAfterAnalyse(aDriveNumber);
        }
    } catch (...) {
    }
    WarnWhenNothingFound();
    if (OnAnalysingStatusChanged) OnAnalysingStatusChanged(aDriveNumber, false);
    if (OnAnalyseProgress) OnAnalyseProgress(0);
}

void DeepAnalyseDrive(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    try {
        Files.ClearDeep(aDriveNumber);
        if (!AllFS.DoBeforeDeepAnalyse(aDriveNumber)) return;
        PartRecAnalyseInfo.FullAnalyse = false;
        // Carving counts 512-byte sectors from the drive's first byte, whatever the drive's
        // own sector size, so carved files are addressed the same way on every drive.
        const TDriveInfo drive = Drives.List[size_t(aDriveNumber)];
        const int64_t firstByte = Drives.FirstByte(aDriveNumber);
        const int64_t bps = drive.BytesPerSector > 0 ? drive.BytesPerSector : 512;
        const int64_t sectors = drive.SectorsCount * bps / 512;
        constexpr int64_t kBlock = 256;
        std::vector<uint8_t> buffer(size_t(kBlock) * 512);
        bool stopped = false;
        int64_t last = -1;
        for (int64_t k = 0; k * kBlock < sectors; ++k) {
            const int64_t n = std::min<int64_t>(kBlock, sectors - k * kBlock);
            ReadSectors(drive.Drive, uint64_t(firstByte / 512 + k * kBlock), int(n), buffer.data(), 512, aDriveNumber);
            // The carver examines every sector of the block, then lets events be handled once.
            if (!AllFS.DeepAnalyseBlock(std::span<const uint8_t>(buffer.data(), size_t(n) * 512), k * kBlock)) {
                stopped = true;
                break;
            }
            last = k * kBlock + n - 1;
            if (OnAnalyseProgress) OnAnalyseProgress(double(k * kBlock) / double(sectors));
        }
        if (!stopped) AllFS.DoAfterDeepAnalyse(aDriveNumber, last);
        WarnWhenNothingFound();
        if (OnAnalyseProgress) OnAnalyseProgress(0);
        if (!stopped && IsAnalysing) Drives.List[size_t(aDriveNumber)].DeepAnalysed = aiFull;
    } catch (...) {
        if (OnAnalyseProgress) OnAnalyseProgress(0);
    }
}
