// FAT cards whose boot sector is damaged but still reads, opened and analysed as the window
// does (the image mounted, its partitions added, the drive's information read, the drive
// analysed), each found file read back as the preview and the saving read it:
//   - a damaged reserved-sector count on FAT12, FAT16 and FAT32, bare and behind an MBR: the
//     volume is read where its tables are, every file whole, nothing else listed; where no
//     table (nor FAT32's copy of the boot sector) is found either, the analysis names the
//     volume and lists no file;
//   - a FAT32 card of 4 KiB sectors whose first boot sector is zeroed, lost its mark or holds
//     a damaged parameter block: read through the copy of its boot sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "TestSupport.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"

namespace {

using testsupport::Run;
using testsupport::TempDir;

struct Cleanup {
    ~Cleanup() {
        IsAnalysing = false;
        CloseDrive();
    }
};

bool HaveTools() {
    for (const char* t : {"mkfs.fat", "mcopy", "mmd", "sfdisk", "truncate", "dd"})
        if (!testsupport::HaveTool(t)) return false;
    return true;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Files of random bytes in Dir/src (Count of them, named by Prefix), by lower-case name.
std::map<std::string, std::string> MakeSources(const TempDir& dir, int count, const std::string& prefix) {
    std::map<std::string, std::string> out;
    EXPECT_EQ(Run("mkdir -p " + Quote(dir.file("src"))), 0);
    for (int i = 1; i <= count; ++i) {
        const std::string name = prefix + std::to_string(1000 + i).substr(1) + ".JPG";
        EXPECT_EQ(Run("head -c " + std::to_string(9000 + 1733 * i) + " /dev/urandom >" + Quote(dir.file("src/" + name))), 0);
        const std::vector<uint8_t> b = testsupport::ReadFile(dir.file("src/" + name));
        out[Lower(name)] = std::string(b.begin(), b.end());
    }
    return out;
}

// A card of Mib MiB holding the sources in DCIM/100CAM: FAT of Bits bits with sectors of
// Sector bytes, at sector 0 or (Mbr) behind an MBR at 512-byte sector 2048.
bool MakeCard(const TempDir& dir, const std::string& image, int bits, int mib, bool mbr, int sector,
              const std::string& options) {
    const int64_t off = mbr ? 2048 : 0;
    std::string cmd = "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1; rm -f " + Quote(image) + " && truncate -s " +
                      std::to_string(int64_t(mib) * 1048576 + off * 512) + " " + Quote(image);
    if (mbr)
        cmd += " && printf 'label: dos\\nstart=2048, type=" + std::string(bits == 32 ? "c" : "6") + "\\n' | sfdisk -q " +
               Quote(image) + " >/dev/null 2>&1";
    const std::string at = Quote(image + "@@" + std::to_string(off * 512));
    cmd += " && mkfs.fat -F " + std::to_string(bits) + " -S " + std::to_string(sector) + " " + options + " --offset " +
           std::to_string(off * 512 / sector) + " " + Quote(image) + " " + std::to_string(mib * 1024) +
           " >/dev/null 2>&1 && mmd -i " + at + " ::/DCIM ::/DCIM/100CAM && mcopy -i " + at + " " +
           Quote(dir.file("src")) + "/* ::/DCIM/100CAM/";
    return Run(cmd) == 0;
}

// Writes Bytes at byte At of Image, in place (a card of hundreds of megabytes is not read
// and written whole for a few bytes).
void Patch(const std::string& image, int64_t at, const std::vector<uint8_t>& bytes) {
    ASSERT_LE(at + int64_t(bytes.size()), int64_t(std::filesystem::file_size(image)));
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open()) << image;
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(f.good()) << image;
}

// A copy of a card that keeps its holes: most of a large card is never written.
bool CopyCard(const std::string& from, const std::string& to) {
    return Run("cp --sparse=always " + Quote(from) + " " + Quote(to)) == 0;
}

uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | (b[at + 1] << 8)); }

// Mounts the image and adds its partitions, as the window does, and analyses the volume at
// 512-byte sector 2048 (Mbr) or 0: the image itself, or the drive listed on it there (a
// partition, or the image's space when its first sector is no boot sector). The volume's
// drive number, -1 when none is listed.
int OpenAndAnalyse(const std::string& image, bool mbr) {
    Files.List.clear();
    Files.FoundCount = 0;
    if (!Drives.Mount(image)) return -1;
    const int disk = Drives.Count() - 1;
    if (Drives.List[size_t(disk)].DriveType == dtDiskImage) Drives.AddImagePartitions(disk);
    int drive = -1;
    for (int i = 0; i < Drives.Count(); ++i) {
        const TDriveInfo& d = Drives.List[size_t(i)];
        if (d.Drive != image || d.FirstSector * std::max(d.BytesPerSector, 512) != (mbr ? 2048 * 512 : 0)) continue;
        Drives.GetInfo(i, true, false, false);
        if (Drives.CanBeAnalysed(i) && (drive < 0 || i == disk)) drive = i;
    }
    if (drive < 0) return -1;
    Drives.Current = drive;
    IsAnalysing = true;
    AnalyseDrive(drive);
    IsAnalysing = false;
    return drive;
}

// The files in use found on a drive, by lower-case name, as the program reads them back.
std::map<std::string, std::string> FoundFiles(int drive) {
    std::map<std::string, std::string> out;
    for (const TFile& f : Files.List) {
        if (f.FileInfo.aDriveNumber != drive || f.FileInfo.blnFolder || f.FileInfo.blnDeleted) continue;
        const std::vector<uint8_t> b = ReadFileData(f, -1, 0, f.FileInfo.aSize);
        out[Lower(f.FileInfo.strName)] = std::string(b.begin(), b.end());
    }
    return out;
}

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& t : v) s += t + "\n";
    return s;
}

const char* const kNoLayout = "gives a layout the volume does not show";

}  // namespace

TEST(FatBootLayout, ADamagedReservedSectorCountIsReadWhereTheTablesAreOrNamed) {
    if (!HaveTools()) GTEST_SKIP() << "mkfs.fat, mtools or sfdisk is missing";
    struct Kind {
        const char* Name;
        int Bits, Mib;
        bool Mbr;
        const char* Options;
    } kinds[] = {{"FAT12", 12, 8, false, ""},       {"FAT16", 16, 8, false, "-s 2"}, {"FAT32", 32, 40, false, ""},
                 {"FAT12 in an MBR", 12, 8, true, ""}, {"FAT16 in an MBR", 16, 8, true, "-s 2"},
                 {"FAT32 in an MBR", 32, 40, true, ""}};
    TempDir dir;
    const std::map<std::string, std::string> sources = MakeSources(dir, 12, "IMG_0");
    const std::string whole = dir.file("whole.img"), image = dir.file("card.img");
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.Name);
        ASSERT_TRUE(MakeCard(dir, whole, k.Bits, k.Mib, k.Mbr, 512, k.Options));
        const int64_t boot = k.Mbr ? 2048 * 512 : 0;
        const std::vector<uint8_t> all = testsupport::ReadFile(whole);
        const uint32_t own = U16(all, size_t(boot + 14));
        const uint32_t fatSize = U16(all, size_t(boot + 22)) != 0 ? U16(all, size_t(boot + 22))
                                                                   : U16(all, size_t(boot + 36)) | (U16(all, size_t(boot + 38)) << 16);
        // The full table of counts is davensil_cli's test (script_cli_damaged_boot_sector.sh).
        for (uint32_t count : {2u, 33u, 65535u}) {
            if (count == own) continue;
            SCOPED_TRACE("reserved sectors " + std::to_string(count));
            for (const bool tablesZeroed : {false, true}) {
                SCOPED_TRACE(tablesZeroed ? "the tables' first sectors zeroed" : "the tables whole");
                if (tablesZeroed && count != 33) continue;
                imagetest::Session session;
                Cleanup cleanup;
                ASSERT_TRUE(CopyCard(whole, image));
                Patch(image, boot + 14, {uint8_t(count & 0xFF), uint8_t(count >> 8)});
                // With the tables' first sectors (and FAT32's copy of the boot sector).
                if (tablesZeroed) {
                    for (uint32_t copy = 0; copy < 2; ++copy)
                        Patch(image, boot + int64_t(own + copy * fatSize) * 512, std::vector<uint8_t>(512, 0));
                    if (k.Bits == 32) Patch(image, boot + 6 * 512, std::vector<uint8_t>(512, 0));
                }
                const int drive = OpenAndAnalyse(image, k.Mbr);
                ASSERT_GE(drive, 0) << Joined(session.Prompts);
                const std::map<std::string, std::string> found = FoundFiles(drive);
                const std::string prompts = Joined(session.Prompts);
                if (tablesZeroed) {
                    // No layout holds: the volume is named with the cause, and nothing is
                    // made of data that is no folder.
                    EXPECT_TRUE(found.empty()) << found.size() << " files found";
                    EXPECT_NE(prompts.find(kNoLayout), std::string::npos) << prompts;
                    EXPECT_NE(prompts.find("no allocation table begins " + std::to_string(count) + " sectors in"),
                              std::string::npos)
                        << prompts;
                } else {
                    EXPECT_EQ(found.size(), sources.size());
                    for (const auto& [name, body] : sources) {
                        const auto it = found.find(name);
                        ASSERT_NE(it, found.end()) << name << " not found";
                        EXPECT_TRUE(it->second == body) << name << ": " << it->second.size() << " bytes read back";
                    }
                    EXPECT_EQ(prompts.find(kNoLayout), std::string::npos) << prompts;
                }
            }
        }
    }
}

TEST(FatBootLayout, AFat32WhoseBootSectorReadsButIsDamagedIsReadFromItsCopy) {
    if (!HaveTools()) GTEST_SKIP() << "mkfs.fat, mtools or sfdisk is missing";
    TempDir dir;
    const std::map<std::string, std::string> sources = MakeSources(dir, 20, "F");
    struct Damage {
        const char* Name;
        int64_t At;  // from the boot sector's first byte
        std::vector<uint8_t> Bytes;
    } damages[] = {
        {"zeroed", 0, std::vector<uint8_t>(512, 0)},
        {"no 55 AA", 510, {0, 0}},
        // a parameter block that passes for a FAT16 one
        {"a FAT16 block", 11, {0x00, 0x02, 0x08, 0x01, 0x00, 0x02, 0x00, 0x02, 0xD2, 0x04, 0xF8, 0x09, 0x00}},
        {"a noise block", 11, {0x37, 0x91, 0x03, 0xC4, 0x5E, 0x12, 0xFF, 0x07, 0x88, 0x21, 0xB3, 0x00, 0x0F}},
        {"3 sectors per cluster", 13, {3}},
    };
    for (const int sector : {4096, 512}) {
        for (const bool mbr : {false, true}) {
            SCOPED_TRACE(std::to_string(sector) + "-byte sectors" + (mbr ? ", in an MBR" : ""));
            const std::string whole = dir.file("whole.img"), image = dir.file("card.img");
            ASSERT_TRUE(MakeCard(dir, whole, 32, sector == 4096 ? 300 : 40, mbr, sector, ""));
            for (const Damage& d : damages) {
                SCOPED_TRACE(d.Name);
                imagetest::Session session;
                Cleanup cleanup;
                ASSERT_TRUE(CopyCard(whole, image));
                Patch(image, (mbr ? 2048 * 512 : 0) + d.At, d.Bytes);
                const int drive = OpenAndAnalyse(image, mbr);
                ASSERT_GE(drive, 0) << Joined(session.Prompts);
                EXPECT_EQ(Drives.List[size_t(drive)].DriveSystem, dsFAT32);
                const std::map<std::string, std::string> found = FoundFiles(drive);
                EXPECT_EQ(found.size(), sources.size()) << Joined(session.Prompts);
                for (const auto& [name, body] : sources) {
                    const auto it = found.find(name);
                    ASSERT_NE(it, found.end()) << name << " not found";
                    EXPECT_TRUE(it->second == body) << name << ": " << it->second.size() << " bytes read back";
                }
            }
        }
    }
}
