// Shared pieces of the partition-search and partition-recovery tests: a disk image with
// three partitions (made by tests/fixtures/make_lost_partitions.sh), its table as mmls
// reads it, wiping sectors, and a clean drive list.
#pragma once

#include <map>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "fixtures/FixtureImages.h"

namespace partsearchtest {

struct TablePartition {
    int64_t Start = 0;
    int64_t Length = 0;
    std::string Description;
};

// The partitions mmls lists in a disk's table (not the unallocated areas and the table itself).
inline std::vector<TablePartition> MmlsPartitions(const std::string& image) {
    std::vector<TablePartition> out;
    const std::string text = testsupport::RunOutput("mmls '" + image + "' 2>/dev/null");
    const std::regex line(R"(^\d+:\s+\d+:\d+\s+(\d+)\s+(\d+)\s+(\d+)\s+(.*)$)");
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) out.push_back({std::stoll(m[1]), std::stoll(m[3]), m[4]});
    }
    return out;
}

// mkfs.fat, mkntfs and sfdisk live in /usr/sbin, which a normal user's PATH may lack.
inline void UseSystemToolPath() {
    const char* p = std::getenv("PATH");
    std::string path = p ? p : "/usr/bin:/bin";
    if (path.find("/usr/sbin") == std::string::npos) setenv("PATH", (path + ":/usr/sbin:/sbin").c_str(), 1);
}

inline bool HaveDiskTools() {
    UseSystemToolPath();
    for (const char* t : {"sfdisk", "mkfs.fat", "mcopy", "mkntfs", "ntfscp", "mmls"})
        if (!testsupport::HaveTool(t)) return false;
    return true;
}

// Makes the three-partition disk in dir; empty on failure.
inline std::string MakeDisk(const testsupport::TempDir& dir) {
    if (fixtures::MakeLostPartitionsDisk(dir.path()) != 0) return {};
    return dir.file("disk.img");
}

// A disk image of 17 MiB without a table: a FAT16 volume of Sectors sectors at sector 1000,
// which neither a boundary of the quick pass nor a place it follows reaches.
inline bool MakeFatAt1000(const std::string& image, int Sectors) {
    return testsupport::Run("{ truncate -s " + std::to_string(1000 * 512 + (16 << 20) + (1 << 20)) + " '" + image +
                            "' && mkfs.fat -F 16 --offset 1000 '" + image + "' " + std::to_string(Sectors / 2) +
                            "; } >/dev/null 2>&1") == 0;
}

// Overwrites Count 512-byte sectors of a file from Sector on with zeros (or with Fill).
inline bool WipeSectors(const std::string& path, int64_t Sector, int64_t Count, uint8_t Fill = 0) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    const std::vector<uint8_t> zeros(512, Fill);
    bool ok = std::fseek(f, long(Sector * 512), SEEK_SET) == 0;
    for (int64_t i = 0; ok && i < Count; ++i) ok = std::fwrite(zeros.data(), 1, 512, f) == 512;
    return std::fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> ReadSector(const std::string& path, int64_t Sector) {
    std::vector<uint8_t> out(512, 0);
    std::ifstream in(path, std::ios::binary);
    in.seekg(Sector * 512);
    in.read(reinterpret_cast<char*>(out.data()), 512);
    return out;
}

inline bool CopyFile(const std::string& from, const std::string& to) {
    return testsupport::Run("cp --sparse=always '" + from + "' '" + to + "'") == 0;
}

constexpr TDriveSystems kAllSystems =
    (1u << dsFAT12) | (1u << dsFAT16) | (1u << dsFAT32) | (1u << dsNTFS);

// A clean drive list and engine state and the texts the search uses; restored afterwards.
struct Session {
    std::vector<std::string> Questions;
    TPromptResult Answer = TPromptResult::No;
    std::vector<int> Found;
    std::map<int, int64_t> SizeWhenFound;  // the drive's size in bytes when its find was announced
    std::vector<double> Progress;

    Session() {
        UseSystemToolPath();
        Reset();
        const char* units[5] = {"bytes", "KB", "MB", "GB", "TB"};
        for (size_t i = 0; i < 5; ++i) e_General[i] = units[i];
        e_Drives[14] = "FAT Partition";
        e_Drives[15] = "NTFS Partition";
        e_Drives[20] = "Found Volume %d";
        e_Drives[21] = "FAT Partition %d";
        e_Drives[22] = "NTFS Partition %d";
        e_Drives[24] = "Partition %d (start %s, size %s)";
        e_Message[5] = "The quick search has finished.";
        e_Message[6] = "Run a full search?";
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            Questions.push_back(text);
            return Answer;
        };
        Drives.OnFound = [this](int n) {
            Found.push_back(n);
            SizeWhenFound[n] = Drives.GetSize(n, false);
        };
        Drives.OnFindProgressChanged = [this](double f) { Progress.push_back(f); };
    }
    ~Session() { Reset(); }
    static void Reset() {
        IsAnalysing = IsRecovering = IsSearching = false;
        Files.List.clear();
        Files.FoundCount = 0;
        Drives.Clear();
        Drives.FoundCount = 0;
        Drives.CanSearch = false;
        Drives.Current = -1;
        Drives.PartRecInfo = TPartRecInfo{};
        Drives.OnFound = nullptr;
        Drives.OnFindProgressChanged = nullptr;
        Drives.OnAdded = nullptr;
        Drives.OnPartRecDriveCaptionChanged = nullptr;
        OnPrompt = nullptr;
        OnProcessMessages = nullptr;
        OnAnalysingStatusChanged = nullptr;
        OnAnalyseProgress = nullptr;
        OnRunProgress = nullptr;
        PartRecMode = false;
        PartRecAnalyseInfo = TPartRecAnalyseInfo{};
    }
};

// A test suite over the disk of MakeDisk, made once for the suite, with its partitions as
// mmls read them before the table was wiped. Tests skip when a tool is missing.
class LostPartitionsDiskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveDiskTools()) return;
        dir_ = new testsupport::TempDir;
        disk_ = MakeDisk(*dir_);
        if (!disk_.empty()) table_ = MmlsPartitions(disk_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (disk_.empty() || table_.size() != 3) GTEST_SKIP() << "sfdisk, mkfs.fat, mtools, mkntfs, ntfscp or mmls missing";
    }
    static inline testsupport::TempDir* dir_ = nullptr;
    static inline std::string disk_;
    static inline std::vector<TablePartition> table_;
};

}  // namespace partsearchtest
