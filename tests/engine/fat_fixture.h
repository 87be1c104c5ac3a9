// Shared by the FAT tests: fixture images from tests/fixtures/make_fat_images.sh, mounting
// one as drive 0, running the analysis and naming found entries by their paths.
#pragma once

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"

namespace fattest {

struct ManifestLine {
    bool Folder = false;
    bool Deleted = false;
    bool Reused = false;
    int64_t Size = 0;
    int64_t MTime = -1;  // -1: not recorded
    std::string Path;
    std::string Source;  // "-" when none
};

inline bool HaveFatTools() {
    return testsupport::HaveTool("mkfs.fat") && testsupport::HaveTool("mcopy") && testsupport::HaveTool("mdeltree");
}

// FAT times are local: every FAT test runs in UTC, as the fixture script does.
inline void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

inline std::vector<ManifestLine> ReadManifest(const std::string& path) {
    std::vector<ManifestLine> out;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::vector<std::string> col;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, '\t')) col.push_back(c);
        if (col.size() < 7) continue;
        ManifestLine m;
        m.Folder = col[0] == "D";
        m.Deleted = col[1] == "X";
        m.Reused = col[2] == "1";
        m.Size = std::stoll(col[3]);
        m.MTime = col[4] == "-" ? -1 : std::stoll(col[4]);
        m.Path = col[5];
        m.Source = col[6];
        out.push_back(m);
    }
    return out;
}

// Makes OUTDIR/KIND.img; false when the script failed.
inline bool MakeImage(const std::string& dir, const std::string& kind, std::vector<ManifestLine>* manifest = nullptr) {
    if (fixtures::MakeFatImages(dir, kind) != 0) return false;
    if (manifest) *manifest = ReadManifest(dir + "/" + kind + ".manifest");
    return true;
}

// Drive 0 becomes the image; the found-file list is emptied.
inline int MountImage(const std::string& path, TDriveSystem system = dsUnknown) {
    Drives.Clear();
    Drives.Current = -1;
    Files.List.clear();
    Files.FoundCount = 0;
    TDriveInfo d;
    d.Drive = path;
    d.DriveLetter = "img";
    d.DriveType = dtPartitionImage;
    d.DriveSystem = system;
    return Drives.Add(d, false);
}

inline void Analyse(int drive) {
    IsAnalysing = true;
    FAT.AnalyseSystem(drive);
    IsAnalysing = false;
}

// "/A/B/name" of a found entry, built from the parent clusters; "" when its chain of
// parents does not reach the root.
inline std::string PathOf(int i) {
    std::map<int64_t, int> folders;
    for (int k = 0; k < Files.Count(); ++k) {
        const TFileInfo& f = Files.List[size_t(k)].FileInfo;
        if (f.blnFolder && f.FirstCluster >= 0 && !folders.count(f.FirstCluster)) folders[f.FirstCluster] = k;
    }
    std::string path;
    int cur = i;
    for (int depth = 0; depth < 64; ++depth) {
        const TFile& f = Files.List[size_t(cur)];
        path = "/" + f.FileInfo.strName + path;
        if (f.ParentCluster == fcRootDir) return path;
        auto it = folders.find(f.ParentCluster);
        if (it == folders.end()) return "";
        cur = it->second;
    }
    return "";
}

// Every found entry by path (with a deleted marker "*" appended for deleted ones, so an
// existing and a deleted entry of one name stay apart).
inline std::map<std::string, int> Listing() {
    std::map<std::string, int> out;
    for (int k = 0; k < Files.Count(); ++k) out[PathOf(k) + (Files.List[size_t(k)].FileInfo.blnDeleted ? "*" : "")] = k;
    return out;
}

// A path as fls (Sleuth Kit) and this program both name it: upper-case ASCII, and the
// first character of a deleted short name ("?" here, "_" in fls) made the same, component
// by component.
inline std::string NormaliseForFls(const std::string& path) {
    std::string out;
    bool start = true;
    for (char c : path) {
        if (c == '/') {
            out += c;
            start = true;
            continue;
        }
        if (start && (c == '?' || c == '_')) c = '?';
        else if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        out += c;
        start = false;
    }
    return out;
}

inline std::vector<uint8_t> ReadBack(int fileNumber, int64_t chunk) {
    std::vector<uint8_t> out;
    const TFile f = Files.List[size_t(fileNumber)];
    for (int64_t pos = 0; pos < f.FileInfo.aSize;) {
        std::vector<uint8_t> part = FAT.GetFileData(f, pos, chunk);
        if (part.empty()) break;
        out.insert(out.end(), part.begin(), part.end());
        pos += int64_t(part.size());
    }
    return out;
}

}  // namespace fattest
