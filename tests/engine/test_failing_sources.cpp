// Sources that fail in the ways real ones do, read through the real sector reader with
// faults injected under it (platform/pReadFaults.h): a reader that refuses every request
// above a few sectors though each sector reads, scattered bad sectors (delivering what lies
// before them, or failing the whole request), a dying disk that fails slowly, a compressed
// image with a block that does not decode or cannot be read, and a VMware disk whose second
// extent file is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "CarvingTestSupport.h"
#include "ImageTestSupport.h"
#include "NtfsTestUtil.h"
#include "PartSearchTestSupport.h"
#include "TestSupport.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uReadStop.h"
#include "platform/pReadFaults.h"

namespace {

using testsupport::TempDir;

const std::string kEio = std::strerror(EIO);

struct FaultsOff {
    ~FaultsOff() {
        davensil::platform::SetReadFaults("");
        davensil::platform::SetInjectedFaultHook(nullptr);
        OnProcessMessages = nullptr;
        IsAnalysing = IsRecovering = false;
        CloseDrive();
    }
};

// The disk of the Stop tests: a FAT volume of 8 MiB holding a.txt, b.bin and c.bin in a
// temporary folder, the faults taken away at the end.
struct TSlowFatDisk {
    imagetest::Session Session;
    TempDir Dir;
    const std::string Image = Dir.file("slow.img");
    const bool Made = imagetest::MakeFatImage(Image, 8192, Dir);
    FaultsOff Off;
};

// Mounts an image as the program does and analyses its file system (AnalyseDrive, as the
// window and davensil_cli run it); a whole disk without a table as a virtual partition of
// all of it. Returns the drive, -1 when nothing could be analysed.
int MountAndAnalyse(const std::string& image) {
    if (!Drives.Mount(image)) return -1;
    int n = Drives.Count() - 1;
    Drives.Current = n;
    Drives.GetInfo(n, true, false, false);
    if (!Drives.CanBeAnalysed(n)) {
        n = Drives.CreateVirtual(n, 0, Drives.List[size_t(n)].SectorsCount);
        if (n < 0 || !Drives.CanBeAnalysed(n)) return -1;
        Drives.Current = n;
    }
    IsAnalysing = true;
    AnalyseDrive(n);
    IsAnalysing = false;
    return n;
}

// Every found entry of a drive: "path size" ("*" for deleted) to its number.
std::map<std::string, int> Entries(int drive) {
    std::map<std::string, int> out;
    for (const auto& [path, found] : ntfstest::Paths(drive)) {
        const TFileInfo& f = found.File->FileInfo;
        out[path + (f.blnDeleted ? "*" : "") + " " + std::to_string(f.aSize)] = found.Number;
    }
    return out;
}

// The found entry whose path ends in name (any case), not deleted; nullptr when none.
const TFile* FindFile(int drive, const std::string& name) {
    auto lower = [](std::string t) {
        for (char& ch : t) ch = char(std::tolower(uint8_t(ch)));
        return t;
    };
    for (const auto& [path, found] : ntfstest::Paths(drive)) {
        const std::string leaf = path.substr(path.rfind('/') + 1);
        if (lower(leaf) == lower(name) && !found.File->FileInfo.blnDeleted) return found.File;
    }
    return nullptr;
}

// The files of a test volume: text and random bytes of many sizes, below and above the
// 128 KiB pieces saving reads.
std::map<std::string, std::vector<uint8_t>> VolumeFiles(int count) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (int i = 0; i < count; ++i) {
        const size_t size = size_t(300 + i * 7919 % 200000);
        std::vector<uint8_t> bytes = testsupport::RandomBytes(size, uint32_t(100 + i));
        if (i % 3 == 0)
            for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t('a' + (k * 7 + size_t(i)) % 26);
        files["F" + std::to_string(i) + ".BIN"] = bytes;
    }
    return files;
}

}  // namespace

// A reader that refuses every request above 8 sectors (each sector reads when asked alone):
// a FAT and an NTFS volume list every entry the clean image lists, and each file saves
// byte-identical to what was copied in, counted saved.
TEST(FailingSources, ARefusalOfLargeRequestsLosesNothing) {
    imagetest::Session session;
    if (!imagetest::HaveFatTools() || !ntfstest::HaveNtfsTools()) GTEST_SKIP() << "mkfs.fat, mcopy or ntfs-3g tools missing";
    TempDir dir;
    FaultsOff off;
    const std::map<std::string, std::vector<uint8_t>> files = VolumeFiles(40);
    for (const auto& [name, bytes] : files) ASSERT_TRUE(testsupport::WriteFile(dir.file(name), bytes));
    struct Case {
        const char* Name;
        std::string Image;
    };
    const Case cases[] = {{"FAT16", dir.file("fat.img")}, {"NTFS", dir.file("ntfs.img")}};
    // FAT16 with the files in the root and in a folder below it; NTFS with them in its root.
    ASSERT_EQ(testsupport::Run("mkfs.fat -F 16 -C " + ntfstest::Quote(cases[0].Image) + " 32768 >/dev/null 2>&1 && "
                  "MTOOLS_SKIP_CHECK=1 mmd -i " + ntfstest::Quote(cases[0].Image) + " ::/SUB"),
              0);
    ASSERT_TRUE(ntfstest::MakeImage(cases[1].Image, 32, 4096, 512, "VOL"));
    int i = 0;
    for (const auto& [name, bytes] : files) {
        const std::string folder = i++ % 2 ? "::/SUB/" : "::/";
        ASSERT_EQ(testsupport::Run("MTOOLS_SKIP_CHECK=1 mcopy -i " + ntfstest::Quote(cases[0].Image) + " " +
                      ntfstest::Quote(dir.file(name)) + " " + folder + name),
                  0);
        ASSERT_TRUE(ntfstest::CopyIn(cases[1].Image, dir.file(name), "/" + name));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        imagetest::Session::Reset();
        Files.List.clear();
        ASSERT_TRUE(davensil::platform::SetReadFaults(""));
        CloseDrive();
        const int clean = MountAndAnalyse(c.Image);
        ASSERT_GE(clean, 0);
        const std::map<std::string, int> want = Entries(clean);
        ASSERT_GE(want.size(), files.size());

        imagetest::Session::Reset();
        Files.List.clear();
        const std::string base = c.Image.substr(c.Image.rfind('/') + 1);
        ASSERT_TRUE(davensil::platform::SetReadFaults(base + "=max:8"));
        CloseDrive();
        const int d = MountAndAnalyse(c.Image);
        ASSERT_GE(d, 0);
        EXPECT_EQ(AnalyseFailures.UnreadSectors(), 0) << AnalyseFailures.Text();
        std::map<std::string, int> got = Entries(d);
        std::vector<std::string> wantNames, gotNames;
        for (const auto& [k, v] : want) wantNames.push_back(k);
        for (const auto& [k, v] : got) gotNames.push_back(k);
        EXPECT_EQ(gotNames, wantNames);
        // The source refused requests, not sectors: the analysis learned its size quickly.
        EXPECT_LE(davensil::platform::InjectedReadFaults(), 40u);

        IsRecovering = true;
        int saved = 0;
        for (const auto& [name, bytes] : files) {
            const TFile* f = FindFile(d, name);
            ASSERT_NE(f, nullptr) << name;
            const std::string out = dir.file(std::string(c.Name) + "-" + name);
            EXPECT_EQ(SaveFile(*f, out), TSaveFileResult::Saved) << name;
            EXPECT_EQ(testsupport::ReadFile(out), bytes) << name;
            ++saved;
        }
        IsRecovering = false;
        EXPECT_EQ(saved, int(files.size()));
    }
}

// Scattered bad sectors cost at most two failed requests each over a whole partition search
// (quick pass, then every sector) and a deep analysis, and each is named once, where the
// disk delivers what lies before a bad sector or fails slowly (a dying disk). A disk that
// fails the whole request as quickly as it reads is looked through by halves: a few more
// failed requests, and a few dozen requests for each bad sector, never hundreds.
TEST(FailingSources, EachBadSectorCostsAtMostTwoFailedRequests) {
    if (!testsupport::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat missing";
    // 60 bad sectors spread over the 17 MiB disk, a few of them side by side.
    std::vector<int64_t> bad;
    for (int64_t s = 1500; s < 34000; s += 547) bad.push_back(s);
    bad.push_back(bad.back() + 1);
    std::string list;
    for (int64_t s : bad) list += (list.empty() ? "" : ",") + std::to_string(s);
    const uint64_t n = bad.size();
    struct Case {
        const char* Name;
        bool Search;
        std::string Mode;
        uint64_t FailedPerBad;
        bool FewRequests;  // the requests beside a clean run's stay a few dozen per bad sector
    };
    const Case cases[] = {
        {"partition search, sectors before a bad one delivered", true, "", 2, true},
        {"partition search, whole requests fail slowly", true, "slow:20:whole:", 2, false},
        {"partition search, whole requests fail quickly", true, "whole:", 24, true},
        {"deep analysis, sectors before a bad one delivered", false, "", 2, true},
        {"deep analysis, whole requests fail slowly", false, "slow:20:whole:", 2, false},
        {"deep analysis, whole requests fail quickly", false, "whole:", 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        partsearchtest::Session session;
        TempDir dir;
        const std::string image = dir.file("disk.img");
        ASSERT_TRUE(partsearchtest::MakeFatAt1000(image, 32768));
        ASSERT_TRUE(Drives.Mount(image));
        const int disk = Drives.Count() - 1;
        Drives.Current = disk;
        const int64_t sectors = Drives.GetSize(disk, false) / 512;
        FaultsOff off;
        // The requests a clean run makes.
        ASSERT_TRUE(davensil::platform::SetReadFaults(""));
        CloseDrive();
        {
            TFailureReport clean;
            TFailureScope scope(clean);
            if (c.Search) {
                session.Answer = TPromptResult::Yes;
                Drives.Find(disk, 0, sectors, partsearchtest::kAllSystems);
                for (int k = Drives.Count() - 1; k > disk; --k) Drives.Delete(k);
                Drives.FoundCount = 0;
            } else {
                IsAnalysing = true;
                DeepAnalyseDrive(disk);
                IsAnalysing = false;
            }
        }
        const uint64_t cleanRequests = davensil::platform::ReadRequests();
        ASSERT_TRUE(davensil::platform::SetReadFaults("disk.img=" + c.Mode + list));
        CloseDrive();
        TFailureReport failures;
        if (c.Search) {
            session.Answer = TPromptResult::Yes;
            TFailureScope scope(failures);
            Drives.Find(disk, 0, sectors, partsearchtest::kAllSystems);
            std::vector<int64_t> found;
            for (int k = 0; k < Drives.Count(); ++k)
                if (Drives.IsFound(k)) found.push_back(Drives.List[size_t(k)].FirstSector);
            EXPECT_EQ(found, std::vector<int64_t>{1000});
        } else {
            IsAnalysing = true;
            DeepAnalyseDrive(disk);
            IsAnalysing = false;
            failures = AnalyseFailures;
        }
        EXPECT_EQ(failures.UnreadSectors(), int64_t(n)) << failures.PlacesText(100);
        EXPECT_LE(davensil::platform::InjectedReadFaults(), c.FailedPerBad * n);
        if (c.FewRequests) {
            EXPECT_LE(davensil::platform::ReadRequests(), cleanRequests + 64 * n) << cleanRequests;
        }
    }
}

// Stop ends a deep analysis and a saving on a disk that fails slowly: the read in progress
// ends at the next piece of its retry, and nothing more is asked of the disk.
TEST(FailingSources, StopEndsARunOnADiskThatFailsSlowly) {
    if (!imagetest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mcopy missing";
    TSlowFatDisk disk;
    ASSERT_TRUE(disk.Made);
    const TempDir& dir = disk.Dir;
    const std::string& image = disk.Image;
    static uint64_t faultsAtStop = 0;
    static std::atomic<bool>* runFlag = nullptr;
    // Stop is pressed while the disk is failing: the next time messages are handled.
    OnProcessMessages = [] {
        if (runFlag && *runFlag && davensil::platform::InjectedReadFaults() > 0) {
            *runFlag = false;
            faultsAtStop = davensil::platform::InjectedReadFaults();
        }
    };
    // Every 16th sector of the disk fails whole, slowly.
    std::string list;
    for (int s = 40; s < 16384; s += 16) list += (list.empty() ? "" : ",") + std::to_string(s);

    // A deep analysis.
    const int d = MountAndAnalyse(image);
    ASSERT_GE(d, 0);
    ASSERT_TRUE(davensil::platform::SetReadFaults("slow.img=slow:20:whole:" + list));
    CloseDrive();
    runFlag = &IsAnalysing;
    IsAnalysing = true;
    DeepAnalyseDrive(d);
    EXPECT_FALSE(IsAnalysing);
    EXPECT_GT(faultsAtStop, 0u);
    EXPECT_EQ(davensil::platform::InjectedReadFaults(), faultsAtStop);
    EXPECT_NE(Drives.List[size_t(d)].DeepAnalysed, aiFull);

    // A saving of a file whose data the bad sectors cut.
    const TFile* slowFile = FindFile(d, "b.bin");
    ASSERT_NE(slowFile, nullptr);
    ASSERT_TRUE(davensil::platform::SetReadFaults("slow.img=slow:20:whole:" + list));
    CloseDrive();
    faultsAtStop = 0;
    runFlag = &IsRecovering;
    IsRecovering = true;
    EXPECT_EQ(SaveFile(*slowFile, dir.file("out.bin")), TSaveFileResult::Stopped);
    EXPECT_FALSE(IsRecovering);
    EXPECT_GT(faultsAtStop, 0u);
    EXPECT_EQ(davensil::platform::InjectedReadFaults(), faultsAtStop);
    EXPECT_NE(::access(dir.file("out.bin").c_str(), F_OK), 0);
    runFlag = nullptr;
}

// A Stop asked from another thread while a saving reads a file on a disk that fails slowly
// (the saving holds the engine lock round the read, so no message is handled there): the
// read ends after the failed request in flight, the saving ends stopped and leaves no file.
// Failures that deliver what lies before them or none of it, the stop landing after the
// first or the second failed request, and a stop asked before a clean read.
TEST(FailingSources, AStopAskedDuringAFilesReadEndsTheSavingAtOnce) {
    if (!imagetest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mcopy missing";
    TSlowFatDisk disk;
    ASSERT_TRUE(disk.Made);
    const TempDir& dir = disk.Dir;
    const int d = MountAndAnalyse(disk.Image);
    ASSERT_GE(d, 0);
    const TFile* file = FindFile(d, "b.bin");
    ASSERT_NE(file, nullptr);
    // Every 16th sector of the disk fails, slowly.
    std::string list;
    for (int s = 40; s < 16384; s += 16) list += (list.empty() ? "" : ",") + std::to_string(s);
    struct Case {
        const char* Name;
        std::string Faults;  // empty: a clean disk
        uint64_t StopAfter;  // failed requests before the stop is asked (0: before the saving)
    };
    const Case cases[] = {
        {"whole requests fail, stop after the first", "slow.img=slow:20:whole:" + list, 1},
        {"whole requests fail, stop after the second", "slow.img=slow:20:whole:" + list, 2},
        {"sectors before the failure delivered, stop after the first", "slow.img=slow:20:" + list, 1},
        {"clean disk, stop asked before the saving", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string out = dir.file(std::string("out-") + std::to_string(&c - cases) + ".bin");
        ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
        CloseDrive();
        // The user's Stop, from a thread of its own, while the request that fails for the
        // StopAfter-th time is still in flight: the request waits in the fault hook until the
        // stop was asked.
        static std::atomic<int> stage;
        static std::atomic<uint64_t> stopAfter;
        stage = 0;
        stopAfter = c.StopAfter;
        std::atomic<bool> done{false};
        std::atomic<uint64_t> faultsAtStop{0};
        if (c.StopAfter == 0) RequestRunStop();
        davensil::platform::SetInjectedFaultHook([] {
            if (stage != 0 || davensil::platform::InjectedReadFaults() < stopAfter) return;
            stage = 1;
            while (stage != 2) std::this_thread::yield();
        });
        std::thread stopper([&] {
            if (c.StopAfter == 0) return;
            while (!done && stage != 1) std::this_thread::yield();
            if (done) return;
            RequestRunStop();
            faultsAtStop = davensil::platform::InjectedReadFaults();
            stage = 2;
        });
        IsRecovering = true;
        const TSaveFileResult result = SaveFile(*file, out);
        done = true;
        stopper.join();
        davensil::platform::SetInjectedFaultHook(nullptr);
        EXPECT_EQ(result, TSaveFileResult::Stopped);
        EXPECT_FALSE(IsRecovering);
        EXPECT_NE(::access(out.c_str(), F_OK), 0);
        if (c.StopAfter > 0) {
            EXPECT_GE(faultsAtStop.load(), c.StopAfter);
            // At most the failed request in flight when the stop was asked.
            EXPECT_LE(davensil::platform::InjectedReadFaults(), faultsAtStop.load() + 1);
        }
        IsRecovering = false;
        TakeRunStopRequest();  // a request the saving did not take goes no further
    }
}

// A compressed image with a block that does not decode, or whose stored bytes cannot be
// read: its sectors are unreadable (named with the block, "??" in the hex view, never
// zeros counted as data), a file over it is saved incomplete, and a block that failed is
// not kept as good: once the image reads again, so does the block.
TEST(FailingSources, CompressedImageBlockThatFails) {
    if (!imagetest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mcopy missing";
    imagetest::Session session;
    TempDir dir;
    FaultsOff off;
    ASSERT_TRUE(imagetest::MakeFatImage(dir.file("plain.img"), 4096, dir));
    ASSERT_TRUE(Drives.Mount(dir.file("plain.img")));
    const int64_t sectors = Drives.GetSize(0, false) / 512;
    Drives.CanSave = true;
    ASSERT_EQ(Drives.Save(0, 0, sectors, dir.file("packed.dsk"), true).Status, TDrives::TImageSaveStatus::Saved);
    Drives.CanSave = false;
    imagetest::Session::Reset();
    Files.List.clear();
    // Where a.txt (compressible text) lies, and a block of it.
    int d = MountAndAnalyse(dir.file("packed.dsk"));
    ASSERT_GE(d, 0);
    ASSERT_NE(FindFile(d, "a.txt"), nullptr);
    const TFile txt = *FindFile(d, "a.txt");
    const TDriveInfo drive = Drives.List[size_t(d)];
    const int64_t firstByte = (drive.FirstSector + TFAT::ClusterSector(drive, uint32_t(txt.FileInfo.FirstCluster))) * 512;
    // The block after the one that holds its first byte (the first holds the boot sector).
    const size_t block = size_t(firstByte / 65536) + 1;
    ASSERT_LT(int64_t(block) * 65536, firstByte + txt.FileInfo.aSize);
    ASSERT_LT(block + 1, drive.DiskImage.Table.size());
    const int64_t stored = drive.DiskImage.Table[block];
    ASSERT_GT(stored, 0) << "the text's block is stored compressed";
    const std::string why = "block " + std::to_string(block) + " of the image";
    // A 512-byte unit of the image file that holds only bytes of the block.
    const int64_t next = std::abs(drive.DiskImage.Table[block + 1]);
    const int64_t unit = (stored + 511) / 512;
    ASSERT_LE((unit + 1) * 512, next);
    const std::vector<uint8_t> packed = testsupport::ReadFile(dir.file("packed.dsk"));

    struct Case {
        const char* Name;
        std::string Faults;
        bool Garble;
        std::string Why;
    };
    const Case cases[] = {
        {"the block does not decode", "", true, why + " does not decode"},
        {"the block cannot be read", "packed.dsk=" + std::to_string(unit), false, why + " cannot be read: " + kEio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = packed;
        // A chunk that refers back before its own start.
        if (c.Garble) {
            const uint8_t garbage[4] = {0x01, 0xB0, 0x01, 0x00};
            std::memcpy(bytes.data() + stored, garbage, 4);
        }
        ASSERT_TRUE(testsupport::WriteFile(dir.file("packed.dsk"), bytes));
        ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
        imagetest::Session::Reset();
        Files.List.clear();
        d = MountAndAnalyse(dir.file("packed.dsk"));
        ASSERT_GE(d, 0);
        ASSERT_NE(FindFile(d, "a.txt"), nullptr);
        // Saved incomplete, ending before the block, the failure named with the block.
        TFailureReport failures;
        IsRecovering = true;
        {
            TFailureScope scope(failures);
            EXPECT_EQ(SaveFile(*FindFile(d, "a.txt"), dir.file("a.txt.out")), TSaveFileResult::Incomplete);
        }
        IsRecovering = false;
        EXPECT_NE(failures.PlacesText().find(c.Why), std::string::npos) << failures.PlacesText();
        const std::vector<uint8_t> original = testsupport::ReadFile(dir.file("a.txt"));
        const std::vector<uint8_t> kept = testsupport::ReadFile(dir.file("a.txt.out"));
        EXPECT_LT(kept.size(), original.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), original.begin()));
        // The hex view marks every byte of the block unreadable.
        std::vector<uint8_t> buf(65536), unread(65536);
        const int64_t blockStart = int64_t(block) * 65536 - drive.FirstSector * 512;
        Drives.ReadDriveData(d, blockStart, 65536, buf.data(), unread.data());
        EXPECT_EQ(std::count(unread.begin(), unread.end(), 1), 65536);
        EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 65536);
        // Read again once the image is whole: the block was not kept as it failed.
        ASSERT_TRUE(testsupport::WriteFile(dir.file("packed.dsk"), packed));
        ASSERT_TRUE(davensil::platform::SetReadFaults(""));
        std::fill(unread.begin(), unread.end(), 0);
        Drives.ReadDriveData(d, blockStart, 65536, buf.data(), unread.data());
        EXPECT_EQ(std::count(unread.begin(), unread.end(), 1), 0);
    }
}

// A VMware disk of two flat extents whose second file is missing: its sectors read as zeros
// and count as not read, named with the missing file; a file wholly in the first extent is
// saved, one that reaches into the second is saved incomplete.
TEST(FailingSources, VMwareDiskWithAMissingExtent) {
    if (!imagetest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mcopy missing";
    imagetest::Session session;
    TempDir dir;
    FaultsOff off;
    const std::string raw = dir.file("raw.img");
    ASSERT_EQ(testsupport::Run("mkfs.fat -C '" + raw + "' 8192 >/dev/null 2>&1"), 0);
    const std::vector<uint8_t> small = testsupport::RandomBytes(5000, 7);
    const std::vector<uint8_t> large = testsupport::RandomBytes(6 << 20, 8);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("small.bin"), small));
    ASSERT_TRUE(testsupport::WriteFile(dir.file("large.bin"), large));
    ASSERT_EQ(testsupport::Run("MTOOLS_SKIP_CHECK=1 mcopy -i '" + raw + "' '" + dir.file("small.bin") + "' '" +
                  dir.file("large.bin") + "' :: >/dev/null 2>&1"),
              0);
    // Two flat extents of 4 MiB each; the second goes missing.
    constexpr int64_t kHalf = 8192;
    ASSERT_EQ(testsupport::Run("head -c " + std::to_string(kHalf * 512) + " '" + raw + "' > '" + dir.file("disk-f001.vmdk") + "'"), 0);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("disk.vmdk"),
                                       std::string("# Disk DescriptorFile\nversion=1\ncreateType=\"monolithicFlat\"\n"
                                                   "# Extent description\n"
                                                   "RW 8192 FLAT \"disk-f001.vmdk\" 0\n"
                                                   "RW 8192 FLAT \"disk-f002.vmdk\" 0\n")));
    Files.List.clear();
    const int d = MountAndAnalyse(dir.file("disk.vmdk"));
    ASSERT_GE(d, 0);
    ASSERT_NE(FindFile(d, "small.bin"), nullptr);
    ASSERT_NE(FindFile(d, "large.bin"), nullptr);
    const std::string missing = "the extent file disk-f002.vmdk is missing";
    TFailureReport failures;
    IsRecovering = true;
    {
        TFailureScope scope(failures);
        EXPECT_EQ(SaveFile(*FindFile(d, "small.bin"), dir.file("small.out")), TSaveFileResult::Saved);
        EXPECT_EQ(SaveFile(*FindFile(d, "large.bin"), dir.file("large.out")), TSaveFileResult::Incomplete);
    }
    IsRecovering = false;
    EXPECT_EQ(testsupport::ReadFile(dir.file("small.out")), small);
    const std::vector<uint8_t> kept = testsupport::ReadFile(dir.file("large.out"));
    EXPECT_LT(kept.size(), large.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), large.begin()));
    EXPECT_NE(failures.PlacesText().find(missing), std::string::npos) << failures.PlacesText();
    // The sectors over the missing file: zeros, each marked unreadable, the cause named.
    std::vector<uint8_t> buf(4096, 0xCC);
    const TSectorRead read = ReadSectorRange(dir.file("disk.vmdk"), uint64_t(kHalf - 4), 8, buf.data(), 512);
    EXPECT_EQ(read.Bytes, 4u * 512);
    EXPECT_EQ(read.Unreadable, (std::vector<TSectorRange>{{uint64_t(kHalf), uint64_t(kHalf + 3)}}));
    EXPECT_EQ(std::count(buf.begin() + 2048, buf.end(), 0), 2048);
}

// A carved file over a reader that refuses every request above 8 sectors: carved, and its
// bytes read back whole (not cut where the first large request failed).
TEST(FailingSources, CarvedFileOverARefusalOfLargeRequests) {
    carvetest::CarveEnv env;
    carvetest::Image im(3000);
    // A JPEG of 40 sectors from sector 600 on.
    im.Put(600, 0, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0});
    for (size_t s = 601; s < 640; ++s) im.Put(s, 0, testsupport::RandomBytes(512, uint32_t(s)));
    for (size_t s = 600; s < 640; ++s)
        for (size_t i = 0; i < 512; ++i)
            if (im.Sector(s)[i] == 0xFF) im.Sector(s)[i] = 0x7F;  // no marker inside
    im.Sector(600)[0] = 0xFF, im.Sector(600)[2] = 0xFF;
    im.Put(639, 500, std::vector<uint8_t>{0xFF, 0xD9});
    const int drive = env.Mount(im);
    FaultsOff off;
    ASSERT_TRUE(davensil::platform::SetReadFaults("disk.img=max:8"));
    CloseDrive();
    DeepAnalyseDrive(drive);
    EXPECT_EQ(AnalyseFailures.UnreadSectors(), 0);
    const std::vector<TFile> carved = carvetest::CarvedFiles();
    const auto jpeg = std::find_if(carved.begin(), carved.end(), [](const TFile& f) { return carvetest::Ext(f) == ".jpg"; });
    ASSERT_NE(jpeg, carved.end());
    EXPECT_EQ(jpeg->FileInfo.FirstCluster, 600);
    const int64_t size = 39 * 512 + 502;
    EXPECT_EQ(jpeg->FileInfo.aSize, size);
    TFileReadStatus status;
    const std::vector<uint8_t> back = ReadFileData(*jpeg, -1, 0, size, &status);
    EXPECT_FALSE(status.Failed) << status.Why;
    ASSERT_EQ(int64_t(back.size()), size);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), im.Bytes.begin() + 600 * 512));
}

// Messages are handled between the pieces of a read that failed only where the read truly
// releases the engine lock: never while its caller holds it (as reading a found file does
// for the whole of a saving's chunk), so no handler runs with the lock held, where one that
// waits for another reading thread would wait for ever.
TEST(FailingSources, MessagesAreHandledOnlyWhereTheEngineLockIsReleased) {
    TempDir dir;
    const std::string image = dir.file("lock.img");
    ASSERT_TRUE(testsupport::WriteFile(image, std::vector<uint8_t>(512 * 1024, 0x5A)));
    FaultsOff off;
    ASSERT_TRUE(davensil::platform::SetReadFaults("lock.img=whole:100,300"));
    CloseDrive();
    int handled = 0, handledInsideLock = 0;
    OnProcessMessages = [&] {
        ++handled;
        if (TEngineLock::HeldByThisThread() > 0) ++handledInsideLock;
    };
    IsRecovering = true;
    std::vector<uint8_t> buf(512 * 512);
    // A read of the engine's thread, the lock not held round it: messages are handled.
    EXPECT_EQ(ReadSectorRange(image, 0, 512, buf.data(), 512).Unreadable, (std::vector<TSectorRange>{{100, 100}, {300, 300}}));
    EXPECT_GT(handled, 0);
    EXPECT_EQ(handledInsideLock, 0);
    // The same read inside a held lock: none, nor anywhere else while it is held.
    handled = 0;
    {
        std::lock_guard lock(SectorReaderMutex());
        EXPECT_EQ(TEngineLock::HeldByThisThread(), 1);
        EXPECT_EQ(ReadSectorRange(image, 0, 512, buf.data(), 512).Unreadable,
                  (std::vector<TSectorRange>{{100, 100}, {300, 300}}));
        ProcessMessages();
    }
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(TEngineLock::HeldByThisThread(), 0);
    ProcessMessages();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(handledInsideLock, 0);
}

// While the question whether to stop is open (a TReadPause), a read of a library's thread
// bound as pausable asks the source nothing, even with the engine lock held round it: it
// goes on when the question is answered No, ends as stopped when answered Stop (what it did
// not read listed unread), and goes on at once when the engine's thread comes to wait for
// the lock it holds, so that the window asking the question is never held.
TEST(FailingSources, ALibraryThreadsReadWaitsWhileTheStopQuestionIsOpen) {
    TempDir dir;
    const std::string image = dir.file("pause.img");
    ASSERT_TRUE(testsupport::WriteFile(image, std::vector<uint8_t>(512 * 1024, 0x5A)));
    FaultsOff off;
    enum class TAnswer { No, Stop, EngineThreadLocks };
    for (const TAnswer answer : {TAnswer::No, TAnswer::Stop, TAnswer::EngineThreadLocks}) {
        SCOPED_TRACE(int(answer));
        ASSERT_TRUE(davensil::platform::SetReadFaults("pause.img=whole:100,300"));
        CloseDrive();
        std::atomic<bool> stop{false}, done{false};
        std::vector<uint8_t> buf(512 * 512);
        TSectorRead read;
        std::optional<TReadPause> pause(std::in_place);
        std::thread library([&] {
            const TReadStopBinding binding(&stop, true);
            std::lock_guard lock(SectorReaderMutex());
            read = ReadSectorRange(image, 0, 512, buf.data(), 512);
            done = true;
        });
        while (ReadsWaitingInPause() == 0) std::this_thread::yield();
        const uint64_t requests = davensil::platform::ReadRequests();
        EXPECT_FALSE(done);
        if (answer == TAnswer::EngineThreadLocks) {
            // This thread loaded the engine: its wait for the lock lets the read go on.
            std::lock_guard lock(SectorReaderMutex());
            EXPECT_TRUE(done);
        }
        EXPECT_EQ(davensil::platform::ReadRequests() == requests, answer != TAnswer::EngineThreadLocks);
        if (answer == TAnswer::Stop) pause->Stop();
        pause.reset();
        library.join();
        if (answer == TAnswer::Stop) {
            EXPECT_TRUE(stop);
            EXPECT_EQ(davensil::platform::ReadRequests(), requests);
            EXPECT_EQ(read.Bytes, 0u);
        } else {
            EXPECT_FALSE(stop);
            EXPECT_EQ(read.Unreadable, (std::vector<TSectorRange>{{100, 100}, {300, 300}}));
            EXPECT_EQ(read.Bytes, uint32_t(510 * 512));
        }
    }
}
