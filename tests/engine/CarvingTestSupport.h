// Shared by the carving tests: a raw image built sector by sector, a drive-list entry for
// it, and a carving run that reads the image in blocks of 256 sectors as the analysis
// driver does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSignatures.h"

namespace carvetest {

constexpr uint8_t kFiller = 0x90;  // starts nothing, ends nothing, never zero

// A raw image of 512-byte sectors, filled with kFiller.
struct Image {
    std::vector<uint8_t> Bytes;
    explicit Image(size_t sectors, uint8_t fill = kFiller) : Bytes(sectors * 512, fill) {}
    size_t Sectors() const { return Bytes.size() / 512; }
    uint8_t* Sector(size_t s) { return Bytes.data() + s * 512; }
    void Put(size_t sector, size_t offset, const std::vector<uint8_t>& data) {
        std::memcpy(Bytes.data() + sector * 512 + offset, data.data(), data.size());
    }
    void Put(size_t sector, size_t offset, const std::string& text) {
        Put(sector, offset, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Zeros from offset to the end of the sector.
    void ZeroTail(size_t sector, size_t offset) { std::memset(Bytes.data() + sector * 512 + offset, 0, 512 - offset); }
};

// Fresh engine state for a test: one drive (the image file when given), empty found-file
// list, analysing on, the file word of the carved names set.
struct CarveEnv {
    testsupport::TempDir Dir;
    int Drive = -1;
    CarveEnv() { Reset(); }
    ~CarveEnv() { Reset(); }
    static void Reset() {
        Drives.Clear();
        Drives = TDrives{};
        Files = TFiles{};
        Folders = TFolders{};
        AllFS.OnCanFileBeAdded = nullptr;
        IsAnalysing = true;
        OnProcessMessages = nullptr;
        e_General.assign(21, "");
        e_General[5] = "File";
        e_General[7] = "%s File";
        e_General[18] = "Signature search";
    }
    // Writes the image to a file and makes it drive 0 (the current drive).
    int Mount(const Image& image, int bytesPerSector = 512) {
        const std::string path = Dir.file("disk.img");
        testsupport::WriteFile(path, image.Bytes);
        TDriveInfo d;
        d.Drive = path;
        d.FirstSector = 0;
        d.BytesPerSector = bytesPerSector;
        d.SectorsCount = int64_t(image.Bytes.size()) / bytesPerSector;
        Drive = Drives.Add(d, false);
        Drives.Current = Drive;
        return Drive;
    }
};

// A carving run over the mounted drive: blocks of 256 sectors through the sector reader.
// Returns false when it stopped early.
inline bool CarveDrive(int drive) {
    if (!AllFS.DoBeforeDeepAnalyse(drive)) return false;
    const TDriveInfo d = Drives.List[size_t(drive)];
    const int64_t total = d.SectorsCount * d.BytesPerSector / 512;
    std::vector<uint8_t> block(256 * 512);
    for (int64_t s = 0; s < total; s += 256) {
        const int n = int(std::min<int64_t>(256, total - s));
        ReadSectors(d.Drive, uint64_t(s), n, block.data(), 512, drive);
        if (!AllFS.DeepAnalyseBlock({block.data(), size_t(n) * 512}, s)) return false;
    }
    AllFS.DoAfterDeepAnalyse(drive, total - 1);
    return true;
}

// The carved files (not the folders), in the order added.
inline std::vector<TFile> CarvedFiles() {
    std::vector<TFile> out;
    for (const TFile& f : Files.List)
        if (f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder) out.push_back(f);
    return out;
}

inline std::string Ext(const TFile& f) {
    const std::string& n = f.FileInfo.strName;
    const auto dot = n.rfind('.');
    return dot == std::string::npos ? std::string() : n.substr(dot);
}

}  // namespace carvetest
