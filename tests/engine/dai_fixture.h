// A small drive list and found-file list to save and load as an analysis-information file.
#pragma once

#include <string>

#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/uSaveAnalysisInfo.h"

// The lists and hooks are globals shared by all tests of a program. Clearing the hooks matters as
// much as clearing the lists: one left from an earlier test could refer to locals that no longer
// exist.
inline void ResetEngineLists() {
    Files.List.clear();
    Files.FoundCount = 0;
    Drives.Clear();
    Drives.VMwares.clear();
    Drives.Current = -1;
    OnPrompt = nullptr;
    OnRunProgress = nullptr;
}

// One mounted image drive (FAT32, analysed) reading imagePath, with a root entry, a folder
// and two files (one deleted), and one fixed volume that was never analysed.
inline void MakeAnalysedLists(const std::string& imagePath) {
    // Also drops OnPrompt and OnRunProgress, so a test must set its own hooks after this call. The
    // fixed volume then becomes drive 0 and the image drive 1.
    ResetEngineLists();
    TDriveInfo fixed;
    fixed.Caption = "System (sda1)";
    fixed.Drive = "/dev/sda";
    fixed.DriveLetter = "sda1";
    fixed.DriveType = dtFixedVolume;
    Drives.List.push_back(fixed);

    TDriveInfo d;
    d.VolumeName = "DEMO";
    d.Caption = "DEMO (image.dd)";
    d.Drive = imagePath;
    d.DriveLetter = "image";
    d.DriveType = dtPartitionImage;
    d.DriveSystem = dsFAT32;
    d.DefaultSystem = dsFAT32;
    d.BytesPerSector = 512;
    d.DefaultBytesPerSector = 512;
    d.SectorsCount = 131072;
    d.DefaultSectorsCount = 131072;
    d.DefaultSectorsPerCluster = 1;
    d.FATInfo.SectorsPerCluster = 1;
    d.FATInfo.FATCount = 2;
    d.FATInfo.FATFirstSector = 32;
    // 0xFFFFFFFF and 0xF0F0F0F0 use the top four bits, which lie outside a 28-bit FAT32 cluster
    // number, so a save that drops them shows up on loading.
    d.FATInfo.FATTable = {0x0FFFFFF8, 0xFFFFFFFF, 0x0FFFFFFF, 4, 0x0FFFFFFF, 0xF0F0F0F0};
    d.Analysed = aiFull;
    d.RecycleBinFileNumbers = {2};
    d.FileFirstClusters = {3, -8};
    Drives.List.push_back(d);

    auto add = [](const std::string& name, int64_t parent, int64_t first, bool folder, bool deleted, int64_t size) {
        TFileInfo f;
        TFiles::ClearInfo(f, 1);
        f.strName = name;
        f.FirstCluster = first;
        f.blnFolder = folder;
        f.blnDeleted = deleted;
        f.aSize = size;
        f.DefaultSize = size;
        f.intPrognosis = deleted ? 1 : 2;
        f.TimeStamp.dtModified = 45000.5;  // 2023-03-15 12:00
        f.TimeStamp.dtCreated = 44000.25;
        // Deleted files get a filled list and the others an empty one, so both shapes are saved.
        f.FirstClusters = deleted ? std::vector<int64_t>{5, 9} : std::vector<int64_t>{};
        f.Atributes.blnHidden = deleted;
        Files.List.push_back(TFile{parent, f});
    };
    add("DEMO (image.dd)", -1, fcRootDir, true, false, 0);
    add("Фото и документы", -8, 3, true, false, 0);
    add("RECYCLER", -8, 7, true, false, 0);
    // Parent 3 is the first cluster of the folder added above, which puts both files inside it.
    add("readme.txt", 3, 4, false, false, 1234);
    add("deleted photo.jpg", 3, 5, false, true, 116267);
}
