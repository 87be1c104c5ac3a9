// Helpers of the NTFS tests: images made at test time with mkntfs, ntfscp and the small
// libntfs-3g helper tests/fixtures/ntfsedit.c, and the analysed result as paths.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "fixtures/FixtureImages.h"

namespace ntfstest {

using namespace testsupport;

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Builds the ntfsedit helper into dir; empty when the compiler or libntfs-3g is missing.
inline std::string BuildNtfsEdit(const std::string& dir) {
    if (!HaveTool("gcc") || !HaveTool("pkg-config")) return {};
    if (Run("pkg-config --exists libntfs-3g") != 0) return {};
    const std::string out = dir + "/ntfsedit";
    const std::string cmd = "gcc -O1 -w -o " + Quote(out) + " " + Quote(SourceDir() + "/tests/fixtures/ntfsedit.c") +
                            " $(pkg-config --cflags --libs libntfs-3g) 2>/dev/null";
    return Run(cmd) == 0 ? out : std::string();
}

// mkntfs and ntfscp live in /usr/sbin, which a normal user's PATH may lack.
inline bool HaveNtfsTools() {
    fixtures::AddSystemFoldersToPath();
    return HaveTool("mkntfs") && HaveTool("ntfscp");
}

// A fresh NTFS image of sizeMiB with the given cluster and sector sizes.
inline bool MakeImage(const std::string& path, int sizeMiB, int clusterSize, int sectorSize, const std::string& label) {
    const std::string cmd = "rm -f " + Quote(path) + " && truncate -s " + std::to_string(sizeMiB) + "M " + Quote(path) +
                            " && mkntfs -F -Q -q -c " + std::to_string(clusterSize) + " -s " + std::to_string(sectorSize) +
                            " -L " + Quote(label) + " " + Quote(path) + " >/dev/null 2>&1";
    return Run(cmd) == 0;
}

inline bool CopyIn(const std::string& image, const std::string& local, const std::string& target) {
    return Run("ntfscp -f " + Quote(image) + " " + Quote(local) + " " + Quote(target) + " >/dev/null 2>&1") == 0;
}

inline bool Edit(const std::string& tool, const std::string& image, const std::string& args) {
    return Run(Quote(tool) + " " + Quote(image) + " " + args + " >/dev/null 2>&1") == 0;
}

// Puts an image into the drive list as the only drive.
inline int AddImageDrive(const std::string& path, int bytesPerSector = 512) {
    NTFS.InvalidateCaches();
    Files.List.clear();
    Drives.List.clear();
    TDriveInfo d;
    d.Drive = path;
    d.DriveSystem = dsNTFS;
    d.BytesPerSector = bytesPerSector;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && bytesPerSector > 0) d.SectorsCount = st.st_size / bytesPerSector;
    d.Caption = path;
    Drives.List.push_back(d);
    Drives.Current = 0;
    return 0;
}

inline void Analyse(int drive) {
    IsAnalysing = true;
    NTFS.AnalyseSystem(drive);
    IsAnalysing = false;
}

// The found entries of a drive by their path ("DOCS/big.bin"); system files without the
// system-data folder's name, so that paths compare with a reference listing.
struct TFound {
    int Number = -1;
    const TFile* File = nullptr;
};
inline std::multimap<std::string, TFound> Paths(int drive) {
    std::map<int64_t, int> folders;  // FirstCluster -> file number
    for (int i = 0; i < Files.Count(); ++i) {
        const TFile& f = Files.List[size_t(i)];
        if (f.FileInfo.aDriveNumber == drive && f.FileInfo.blnFolder && f.FileInfo.FirstCluster >= 0)
            folders[f.FileInfo.FirstCluster] = i;
    }
    std::multimap<std::string, TFound> out;
    for (int i = 0; i < Files.Count(); ++i) {
        const TFile& f = Files.List[size_t(i)];
        if (f.FileInfo.aDriveNumber != drive || f.FileInfo.FirstCluster < 0) continue;
        std::string path = f.FileInfo.strName;
        int64_t parent = f.ParentCluster;
        for (int depth = 0; depth < 64 && parent >= 0; ++depth) {
            auto it = folders.find(parent);
            if (it == folders.end()) {
                path = "?" + std::to_string(parent) + "/" + path;
                break;
            }
            const TFile& p = Files.List[size_t(it->second)];
            path = p.FileInfo.strName + "/" + path;
            parent = p.ParentCluster;
        }
        out.insert({path, {i, &f}});
    }
    return out;
}

inline const TFile* FindPath(const std::multimap<std::string, TFound>& paths, const std::string& path, bool deleted) {
    auto [b, e] = paths.equal_range(path);
    for (auto it = b; it != e; ++it)
        if (it->second.File->FileInfo.blnDeleted == deleted) return it->second.File;
    return nullptr;
}

// Reads a found file (or one stream of it) back in chunks of 128 KiB, as saving does.
inline std::vector<uint8_t> ReadBack(const TFile& f, int stream = -1, int64_t size = -1) {
    if (size < 0) size = f.FileInfo.aSize;
    std::vector<uint8_t> out;
    int64_t pos = 0;
    while (pos < size) {
        std::vector<uint8_t> chunk = NTFS.GetFileData(f, pos, 131072, stream);
        if (chunk.empty()) break;
        const int64_t n = std::min<int64_t>(int64_t(chunk.size()), size - pos);
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
        pos += n;
    }
    return out;
}

// The stream number of a named data stream, -2 when the file has none of that name.
inline int StreamNumber(const TFile& f, const std::string& name, int64_t* size = nullptr) {
    const TADSDynArray list = NTFS.FillADS(f);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].aType == 0x80 && list[i].Name == name) {
            if (size) *size = list[i].aSize;
            return int(i);
        }
    return -2;
}

// Editing image bytes in place.
inline std::vector<uint8_t> ReadAt(const std::string& path, int64_t at, size_t n) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b(n);
    f.seekg(at);
    f.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
    return b;
}
inline void WriteAt(const std::string& path, int64_t at, const std::vector<uint8_t>& b, size_t from = 0,
                    size_t n = SIZE_MAX) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at);
    n = std::min(n, b.size() - from);
    f.write(reinterpret_cast<const char*>(b.data() + from), std::streamsize(n));
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Puts the update-sequence check values back after a record was edited with fix-ups applied.
inline void Protect(std::vector<uint8_t>& rec) {
    const size_t u = rec[4] | (rec[5] << 8);
    const size_t n = rec[6] | (rec[7] << 8);
    for (size_t i = 1; i < n && i * 512 <= rec.size(); ++i) {
        rec[u + 2 * i] = rec[i * 512 - 2];
        rec[u + 2 * i + 1] = rec[i * 512 - 1];
        rec[i * 512 - 2] = rec[u];
        rec[i * 512 - 1] = rec[u + 1];
    }
}

// One MFT record of an image as found through drive 0's map.
struct Record {
    int64_t At = 0;  // byte offset in the image
    std::vector<uint8_t> Bytes;  // fix-ups applied
};
inline Record LoadRecord(const std::string& img, int64_t number) {
    Record r;
    const TDriveInfo& d = Drives.List[0];
    int64_t sector = 0;
    if (!TNTFS::GetMFTRecordSector(d, number, number == 0, sector)) return r;
    r.At = sector * d.BytesPerSector;
    r.Bytes = ReadAt(img, r.At, size_t(d.NTFSInfo.MFTRecordSize));
    ntfs::ApplyFixups(r.Bytes);
    return r;
}
inline const ntfs::TAttribute* Find(const std::vector<ntfs::TAttribute>& list, uint32_t type) {
    for (const ntfs::TAttribute& a : list)
        if (a.Type == type && a.Name.empty()) return &a;
    return nullptr;
}

}  // namespace ntfstest
