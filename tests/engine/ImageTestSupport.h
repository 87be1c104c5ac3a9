// Shared pieces of the image and VMware tests: a clean drive list, a scripted prompt,
// FAT images made with mkfs.fat and mtools, reading a whole drive back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"

namespace imagetest {

// Empties the drive list and the slots the image code uses, before and after a test.
// Prompts are recorded; questions get the answer in Answer.
struct Session {
    std::vector<std::string> Prompts;
    TPromptResult Answer = TPromptResult::Cancel;
    std::vector<int> Shown;
    Session() {
        Reset();
        // The reasons a refused image is given are interface texts.
        static const bool loaded = [] {
            setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 0);
            return LoadLanguage("English");
        }();
        EXPECT_TRUE(loaded) << "the English language file was not found";
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            Prompts.push_back(text);
            return Answer;
        };
        Drives.OnShowMounted = [this](int n) { Shown.push_back(n); };
        e_Message[8] = "cannot mount %s";
        e_Message[15] = "already mounted %s";
        e_Drives[19] = "Virtual partition %d";
    }
    ~Session() { Reset(); }
    static void Reset() {
        Drives.Clear();
        Drives.VMwares.clear();
        Drives.Current = -1;
        Drives.CanSave = false;
        Drives.VirtualPartitionsCount = 0;
        Drives.OnShowMounted = nullptr;
        Drives.OnAdded = nullptr;
        Drives.OnSaveProgressChanged = nullptr;
        OnPrompt = nullptr;
    }
};

// A FAT image of SizeKiB with a few files (some compressible text, some random bytes).
inline bool MakeFatImage(const std::string& path, int sizeKiB, const testsupport::TempDir& dir) {
    using testsupport::Run;
    if (Run("mkfs.fat -C -n TESTVOL '" + path + "' " + std::to_string(sizeKiB) + " >/dev/null 2>&1") != 0) return false;
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of a text file\n";
    testsupport::WriteFile(dir.file("a.txt"), text);
    testsupport::WriteFile(dir.file("b.bin"), testsupport::RandomBytes(300000, 11));
    testsupport::WriteFile(dir.file("c.bin"), testsupport::RandomBytes(70000, 12));
    return Run("mcopy -i '" + path + "' '" + dir.file("a.txt") + "' '" + dir.file("b.bin") + "' '" +
               dir.file("c.bin") + "' :: >/dev/null 2>&1") == 0;
}

// Every byte of Sectors 512-byte sectors of a drive string, read in 256-sector pieces.
inline std::vector<uint8_t> ReadAll(const std::string& drive, int64_t sectors, int driveNumber) {
    std::vector<uint8_t> out(size_t(sectors) * 512);
    for (int64_t s = 0; s < sectors; s += 256) {
        const int n = int(std::min<int64_t>(256, sectors - s));
        ReadSectors(drive, uint64_t(s), n, out.data() + size_t(s) * 512, 512, driveNumber);
    }
    return out;
}

inline bool HaveFatTools() { return testsupport::HaveTool("mkfs.fat") && testsupport::HaveTool("mcopy"); }

}  // namespace imagetest
