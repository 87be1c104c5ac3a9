// Shared set-up of the found-file tests: empty engine lists and known language texts.
#pragma once

#include <gtest/gtest.h>

#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"

// The engine keeps its lists in globals, so each test begins by replacing them. The static helpers
// then fill those lists: add a drive first, since entries refer to it by its index.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Files = TFiles{};
        Folders = TFolders{};
        Drives = TDrives{};
        PartRecMode = false;
        PartRecAnalyseInfo = TPartRecAnalyseInfo{};
        IsAnalysisFileLoading = false;
        OnGetStockIconIndex = nullptr;
        // Fixed texts in the slots the engine reads, so expected names do not depend on a language
        // file.
        e_General[1] = "KB";
        e_General[5] = "File";
        e_General[7] = "%s file";
        e_General[8] = "Folder %d";
        e_General[9] = "Desktop";
        e_General[10] = "Library";
        e_General[15] = "My Computer";
        e_General[17] = "Lost and found";
        e_General[18] = "Deep analysis results";
        e_General[19] = "System data";
        e_Drives[1] = "Physical Drives";
        e_Drives[2] = "Found Partitions";
        e_Drives[3] = "Mounted Partitions";
        e_Files[2] = "Poor";
        e_Files[3] = "Good";
        e_Files[4] = "Bad";
        const char* attrs[] = {"Read-only", "Hidden", "System", "Archive", "Compressed", "Encrypted"};
        // The six names go to slots 5 to 10: Read-only to 5, Encrypted to 10.
        for (int i = 0; i < 6; ++i) e_Files[size_t(5 + i)] = attrs[i];
    }
    void TearDown() override {
        // Folders outlives the test, so it must let go of a tree view that the test owned.
        Folders.AssignTreeView(nullptr);
        OnGetStockIconIndex = nullptr;
    }

    // The caption uses the count before the push, so it matches the returned index: the first
    // drive is "Drive 0" at index 0.
    static int AddDrive(int32_t type = dtFixedVolume) {
        TDriveInfo d;
        d.DriveType = type;
        d.DriveSystem = dsFAT32;
        d.Caption = "Drive " + std::to_string(Drives.Count());
        Drives.List.push_back(d);
        return Drives.Count() - 1;
    }
    // ClearInfo runs first because the fields set after it would otherwise be at risk of being
    // reset.
    static TFileInfo Entry(int drive, const std::string& name, bool folder, bool deleted, int64_t firstCluster,
                           int64_t size = 0) {
        TFileInfo fi;
        TFiles::ClearInfo(fi, drive);
        fi.blnFolder = folder;
        fi.blnDeleted = deleted;
        fi.FirstCluster = firstCluster;
        fi.strName = name;
        fi.aSize = fi.DefaultSize = size;
        return fi;
    }
    // The parent is a cluster number, not an index into Files.List.
    static int Add(int drive, int64_t parent, const std::string& name, bool folder, bool deleted, int64_t fc,
                   int64_t size = 0) {
        return Files.Add(Entry(drive, name, folder, deleted, fc, size), parent);
    }
    // The drive's root pseudo entry, as the main form adds it.
    static int AddRoot(int drive) {
        // Pushed straight into the list with parent -1, without going through Files.Add. The drive
        // must already exist, as its caption becomes the name.
        TFileInfo fi;
        TFiles::ClearInfo(fi, drive);
        fi.FirstCluster = fcRootDir;
        fi.strName = Drives.List[size_t(drive)].Caption;
        Files.List.push_back(TFile{-1, fi});
        return Files.Count() - 1;
    }
    static std::vector<std::string> NamesUnder(int drive, int64_t parent) {
        std::vector<std::string> out;
        // GetParentClusters yields indexes into Files.List; the names keep its order.
        for (int64_t n : Drives.GetParentClusters(drive, parent)) out.push_back(Files.List[size_t(n)].FileInfo.strName);
        return out;
    }
};
