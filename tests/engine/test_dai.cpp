/*
 * Checks how analysis results are written to a file and read back: the encoding of single values,
 * whole round trips, refused files, drives that cannot be placed, forged sizes and a failed flush.
 * The tests work on the global lists Drives and Files, which are filled by MakeAnalysedLists or by
 * analysing a real image. The usual path is to save, empty the lists with ResetEngineLists, load
 * and compare, so anything to be compared is copied before the reset. Messages are caught through
 * OnPrompt. Each test that fills the lists empties them at its end, since they outlive it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "dai_fixture.h"
#include "fixtures/FixtureImages.h"
#include "platform/pPendingFile.h"

// Integers are stored low byte first. A top nibble of F marks a negative number and the remaining
// bits hold its magnitude, so -11 in 8 bytes is 0b, six zero bytes and f0. This costs the highest
// positive values: one byte holds up to 239 (ef), while 240 (f0) reads back as 0.
TEST(AnalysisFileEncoding, IntegersAndMarkers) {
    struct Case {
        int64_t value;
        int bytes;
        std::string hex;
        int64_t readsBack;
    };
    const std::vector<Case> cases = {
        {-1, 8, "01000000000000f0", -1},
        {-11, 8, "0b000000000000f0", -11},
        {-111, 8, "6f000000000000f0", -111},
        {240, 1, "f0", 0},  // the sign nibble with magnitude 0
        {239, 1, "ef", 239},
        {0x1234, 4, "34120000", 0x1234},
        {0, 23, std::string(46, '0'), 0},
    };
    for (const Case& c : cases) {
        std::string out;
        dai::PutInt(out, c.value, c.bytes);
        std::string hex;
        // The unsigned type matters: a plain char may be signed, and a byte such as f0 would then
        // print as more than two digits.
        for (unsigned char ch : out) {
            char b[3];
            snprintf(b, sizeof b, "%02x", ch);
            hex += b;
        }
        EXPECT_EQ(hex, c.hex) << c.value;
        dai::Reader r(reinterpret_cast<const uint8_t*>(out.data()), out.size());
        // Int reads at most 8 bytes here; the 23-byte case only checks that a wide field is filled
        // with zeros.
        if (c.bytes <= 8) {
            EXPECT_EQ(r.Int(c.bytes), c.readsBack) << c.value;
        }
    }
    std::string s;
    dai::PutStr(s, "Ab", 2);
    // The length comes first and counts bytes, not characters: two characters at two bytes each
    // give 4. The literal is cut into pieces because a hex escape takes every hex digit that
    // follows, so \x00 directly before b would become the single byte 0b. The 6 is needed since
    // the text contains zero bytes.
    EXPECT_EQ(s, std::string("\x04\x00" "A\x00" "b\x00", 6));
}

TEST(AnalysisFile, RoundTripKeepsDrivesAndFiles) {
    testsupport::TempDir dir;
    const std::string image = dir.file("image.dd");
    ASSERT_TRUE(testsupport::WriteFile(image, std::string(4096, '\0')));
    MakeAnalysedLists(image);
    // Real copies, because the reset below empties the lists that they are compared with.
    const std::vector<TFile> before = Files.List;
    const TDriveInfo driveBefore = Drives.List[1];
    std::vector<std::string> messages;
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        messages.push_back(text);
        return TPromptResult::Ok;
    };
    const std::string dai = dir.file("results.dai");
    ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));
    // A save that works reports itself with exactly one message.
    ASSERT_EQ(messages.size(), 1u);

    // Loading into a program where the image is not mounted adds it and appends its files.
    ResetEngineLists();
    std::vector<int> loaded;
    SaveAnalysisInfo.OnLoaded = [&](const std::vector<int>& n) { loaded = n; };
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    // The callback holds a reference to the local vector loaded, so it must not stay installed
    // after the test.
    SaveAnalysisInfo.OnLoaded = nullptr;
    ASSERT_EQ(Drives.Count(), 1);  // the fixed volume was not saved (never analysed)
    EXPECT_EQ(loaded, std::vector<int>{0});
    const TDriveInfo& d = Drives.List[0];
    EXPECT_EQ(d.Drive, image);
    EXPECT_EQ(d.FATInfo.FATTable, driveBefore.FATInfo.FATTable);  // unsigned entries survive
    EXPECT_EQ(d.DefaultSectorsCount, driveBefore.DefaultSectorsCount);
    EXPECT_EQ(d.Analysed, aiFull);
    // The root pseudo entry is not loaded; the other four come back in order.
    ASSERT_EQ(Files.List.size(), before.size() - 1);
    // Entry 0 is the root that is not loaded, so each saved entry i comes back at i - 1.
    for (size_t i = 1; i < before.size(); ++i) {
        const TFileInfo& a = before[i].FileInfo;
        const TFileInfo& b = Files.List[i - 1].FileInfo;
        EXPECT_EQ(b.strName, a.strName);
        EXPECT_EQ(b.aSize, a.aSize);
        EXPECT_EQ(b.blnDeleted, a.blnDeleted);
        EXPECT_EQ(b.FirstCluster, a.FirstCluster);
        EXPECT_EQ(b.FirstClusters, a.FirstClusters);
        // The image was drive 1 when saved and is drive 0 now; its files must carry the new
        // number.
        EXPECT_EQ(b.aDriveNumber, 0);
        EXPECT_EQ(Files.List[i - 1].ParentCluster, before[i].ParentCluster);
        // Times are floating-point values and may lose a last digit on the way, so they are
        // compared within a small margin.
        EXPECT_NEAR(b.TimeStamp.dtModified, a.TimeStamp.dtModified, 1e-8);
        EXPECT_NEAR(b.TimeStamp.dtCreated, a.TimeStamp.dtCreated, 1e-8);
        EXPECT_EQ(b.Atributes.blnHidden, a.Atributes.blnHidden);
    }
    // The recycle-bin number follows its folder to the new file number.
    EXPECT_EQ(d.RecycleBinFileNumbers, std::vector<int32_t>{1});

    // Loading the same file again matches the drive placed by the first load: no new drive.
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    EXPECT_EQ(Drives.Count(), 1);
    // The unchanged count shows that the second load does not append the same files once more.
    EXPECT_EQ(Files.List.size(), before.size() - 1);
    ResetEngineLists();
}

TEST(AnalysisFile, VersionAndThumbnailMismatchAreRefused) {
    testsupport::TempDir dir;
    const std::string image = dir.file("image.dd");
    ASSERT_TRUE(testsupport::WriteFile(image, std::string(4096, '\0')));
    MakeAnalysedLists(image);
    std::vector<std::string> messages;
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        messages.push_back(text);
        return TPromptResult::Ok;
    };
    // The texts are empty outside this test, so these two get wording that can be found in a
    // message. They are cleared again at the end.
    s_SaveAnalysisInfo[10] = "LOAD FAILED";
    s_SaveAnalysisInfo[11] = "WRONG VERSION";
    const std::string dai = dir.file("r.dai");
    ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));
    ResetEngineLists();
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        messages.push_back(text);
        return TPromptResult::Ok;
    };
    // The second argument must agree with the one used for saving; here it differs, and the file
    // is refused as a wrong version.
    EXPECT_FALSE(SaveAnalysisInfo.Load(dai, true));  // saved without thumbnails
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("WRONG VERSION"), std::string::npos);
    auto bytes = testsupport::ReadFile(dai);
    // Changing this one byte is enough for the load to take the file for another version, although
    // the thumbnail argument matches this time.
    bytes[7] = 2;
    ASSERT_TRUE(testsupport::WriteFile(dai, bytes));
    EXPECT_FALSE(SaveAnalysisInfo.Load(dai, false));
    EXPECT_NE(messages.back().find("WRONG VERSION"), std::string::npos);
    // Neither refused load has left a drive behind.
    EXPECT_EQ(Drives.Count(), 0);
    s_SaveAnalysisInfo[10].clear();
    s_SaveAnalysisInfo[11].clear();
    ResetEngineLists();
}

namespace {
using EntryKey = std::tuple<std::string, int64_t, bool, int64_t, int64_t, bool>;
// The found files as a set that ignores order but counts duplicates, so a file loaded twice is
// noticed. The root entry is skipped because loading does not bring it back. The drive number is
// not part of the key.
std::multiset<EntryKey> Snapshot() {
    std::multiset<EntryKey> out;
    for (const TFile& f : Files.List) {
        const TFileInfo& i = f.FileInfo;
        if (i.FirstCluster == fcRootDir) continue;
        out.insert({i.strName, i.aSize, i.blnDeleted, i.FirstCluster, f.ParentCluster, i.blnFolder});
    }
    return out;
}

// Mounts an image, analyses it, saves the results, forgets everything and loads them again:
// the found-file list must come back the same.
void RoundTripImage(const std::string& image, const std::string& dai) {
    ResetEngineLists();
    ASSERT_TRUE(Drives.Mount(image));
    Drives.Current = 0;
    Drives.GetInfo(0, true, false, false);
    // The analysis runs only while this flag is set; clearing it is what a stop does.
    IsAnalysing = true;
    AnalyseDrive(0);
    IsAnalysing = false;
    const auto before = Snapshot();
    // Without this, an analysis that found nothing would compare equal to an empty load and the
    // test would pass.
    ASSERT_GT(before.size(), 3u);
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));
    ResetEngineLists();
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    EXPECT_EQ(Drives.Count(), 1);
    EXPECT_EQ(Snapshot(), before);
    // The loaded drive reads its files as before.
    for (const TFile& f : Files.List)
        if (!f.FileInfo.blnFolder && !f.FileInfo.blnDeleted && f.FileInfo.aSize > 0 && f.FileInfo.FirstCluster >= 0) {
            EXPECT_FALSE(ReadFileData(f, -1, 0, 4096).empty()) << f.FileInfo.strName;
        }
    ResetEngineLists();
}
}  // namespace

TEST(AnalysisFile, RoundTripOfAnalysedFatImage) {
    if (!testsupport::HaveTool("mkfs.fat") || !testsupport::HaveTool("mcopy")) GTEST_SKIP() << "dosfstools/mtools missing";
    testsupport::TempDir dir;
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ here. FAT times carry no zone, so their meaning
    // depends on it.
    tzset();
    ASSERT_EQ(fixtures::MakeFatImages(dir.path(), "fat32"), 0);
    RoundTripImage(dir.file("fat32.img"), dir.file("fat.dai"));
}

TEST(AnalysisFile, RoundTripOfAnalysedNtfsImage) {
    if (!fixtures::HaveNtfsFixtureTools()) GTEST_SKIP() << "NTFS fixture tools missing";
    testsupport::TempDir dir;
    setenv("TZ", "UTC", 1);
    tzset();
    // A failure to make this image skips the test, unlike the FAT one, because it can come from a
    // missing development package.
    if (fixtures::MakeNtfsImage(dir.file("ntfs.img")) != 0)
        GTEST_SKIP() << "the NTFS fixture could not be made (ntfs-3g-dev missing?)";
    RoundTripImage(dir.file("ntfs.img"), dir.file("ntfs.dai"));
}

namespace {
// Adds a copy of drive 1 of MakeAnalysedLists reading another image, with one file of its own.
void AddImageDriveLike(const std::string& image, const std::string& caption, const std::string& fileName) {
    // A copy and not a reference, because push_back may move the list. It brings along the FAT
    // values of the analysed drive, so MakeAnalysedLists must have run before.
    TDriveInfo d = Drives.List[1];
    d.Drive = image;
    d.Caption = d.VolumeName = caption;
    // These numbers point to files of the copied drive and would be wrong for the new one.
    d.RecycleBinFileNumbers.clear();
    Drives.List.push_back(d);
    TFileInfo f;
    // The drive has just been added at the end, so its number is the count less one. Adding the
    // file first would give it the number of another drive.
    TFiles::ClearInfo(f, Drives.Count() - 1);
    f.strName = fileName;
    f.FirstCluster = 4;
    f.aSize = 1000;
    f.DefaultSize = 1000;
    Files.List.push_back(TFile{-8, f});
}

// The load and save notes with texts of their own, so that a test can find each.
struct NoteTexts {
    // Fills entries 12 to 18 of the message texts. Index 13 takes the drive's caption and then the
    // image path, 18 takes a count, and the tests rebuild the expected lines with the same
    // formats. The destructor clears them, so the texts are also gone when an ASSERT leaves a test
    // early.
    NoteTexts() {
        const char* texts[] = {"NOT PLACED:", "%s: NO IMAGE %s", "%s: PATH CUT", "%s: SIZES", "%s: ABSENT",
                               "%s: PATH TOO LONG", "%d RECORDS LEFT OUT"};
        for (int i = 0; i < 7; ++i) s_SaveAnalysisInfo[12 + i] = texts[i];
    }
    ~NoteTexts() {
        for (int i = 12; i < 19; ++i) s_SaveAnalysisInfo[i].clear();
    }
};
}  // namespace

TEST(AnalysisFile, DrivesThatCannotBePlacedAreNamedAndTheOthersLoad) {
    NoteTexts texts;
    testsupport::TempDir dir;
    const std::string present = dir.file("present.img");
    // A path of 200 characters: longer than the format's one-byte length carries.
    const std::string longPath = dir.path() + "/" + std::string(200 - dir.path().size() - 5, 'x') + ".img";
    // Written with two bytes per character this path needs 400 bytes, while a one-byte length ends
    // at 255.
    ASSERT_EQ(longPath.size(), 200u);
    const std::string gone = dir.file("gone.img");
    // All three images exist while saving; only gone.img is removed before the load.
    for (const std::string& p : {present, longPath, gone}) ASSERT_TRUE(testsupport::WriteFile(p, std::string(4096, '\0')));
    MakeAnalysedLists(present);
    AddImageDriveLike(longPath, "LONG", "long.txt");
    AddImageDriveLike(gone, "GONE", "gone.txt");
    std::vector<std::string> messages;
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        messages.push_back(text);
        return TPromptResult::Ok;
    };
    const std::string dai = dir.file("three.dai");
    // A path that does not fit is no reason to fail: the save succeeds and names the drive in its
    // message.
    ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));
    // Saving says that the long path does not fit.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages.back().find(Fmt(Txt(s_SaveAnalysisInfo, 17), std::string("LONG"))), std::string::npos)
        << messages.back();

    ResetEngineLists();
    ::unlink(gone.c_str());
    // Drops the message from saving, so that the count below covers only the load.
    messages.clear();
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        messages.push_back(text);
        return TPromptResult::Ok;
    };
    // The load succeeds as long as it can place some drive, here one of three.
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    ASSERT_EQ(Drives.Count(), 1);
    EXPECT_EQ(Drives.List[0].Drive, present);
    std::set<std::string> names;
    for (const TFile& f : Files.List) names.insert(f.FileInfo.strName);
    EXPECT_TRUE(names.count("readme.txt"));
    EXPECT_FALSE(names.count("long.txt"));
    EXPECT_FALSE(names.count("gone.txt"));
    ASSERT_EQ(messages.size(), 1u);
    const std::string& text = messages.back();
    EXPECT_NE(text.find(Txt(s_SaveAnalysisInfo, 12)), std::string::npos) << text;
    // The long image is still on the disk, but its saved path was cut, so it gets a note other
    // than the one for a missing image.
    EXPECT_NE(text.find(Fmt(Txt(s_SaveAnalysisInfo, 14), std::string("LONG"))), std::string::npos) << text;
    // For the missing image the note names both the drive and the path where it was expected.
    EXPECT_NE(text.find(Fmt(Txt(s_SaveAnalysisInfo, 13), std::string("GONE"), gone)), std::string::npos) << text;
    ResetEngineLists();
}

TEST(AnalysisFile, LoadingRightAfterMountingTheImageAddsItOnce) {
    if (!testsupport::HaveTool("mkfs.fat") || !testsupport::HaveTool("mcopy")) GTEST_SKIP() << "dosfstools/mtools missing";
    testsupport::TempDir dir;
    ASSERT_EQ(fixtures::MakeFatImages(dir.path(), "fat16"), 0);
    const std::string image = dir.file("fat16.img");
    ResetEngineLists();
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    ASSERT_TRUE(Drives.Mount(image));
    Drives.Current = 0;
    Drives.GetInfo(0, true, false, false);
    IsAnalysing = true;
    AnalyseDrive(0);
    IsAnalysing = false;
    const auto found = Snapshot();
    ASSERT_GT(found.size(), 3u);
    const std::string dai = dir.file("fat16.dai");
    ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));

    ResetEngineLists();
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    ASSERT_TRUE(Drives.Mount(image));  // mounted again, not analysed yet
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    // The load must recognise the mounted image and put the files there. A second drive for the
    // same image would make the count 2.
    EXPECT_EQ(Drives.Count(), 1);
    EXPECT_EQ(Snapshot(), found);
    ResetEngineLists();
}

// Each case spoils one value in the lists, saves them and loads the result. A bad value in the
// drive's own layout refuses the whole drive; a bad file record is left out and counted while the
// drive and its other files load.
TEST(AnalysisFile, ForgedSizesAreCheckedAgainstTheDrive) {
    NoteTexts texts;
    testsupport::TempDir dir;
    const std::string image = dir.file("image.dd");
    // 64 KiB are 128 sectors of 512 bytes, the limit that the forged values below exceed.
    ASSERT_TRUE(testsupport::WriteFile(image, std::string(64 * 1024, '\0')));
    struct Case {
        const char* name;
        std::function<void()> forge;
        bool drivePlaced;
        const char* fileLeftOut;  // a file that must not be loaded, or null
    };
    // Adds a record to drive 1, the image drive of MakeAnalysedLists. The flag carved also chooses
    // the parent, the results folder or the root.
    auto addFile = [](const std::string& name, bool carved, int64_t first, int64_t size, int64_t firstSector) {
        TFileInfo f;
        TFiles::ClearInfo(f, 1);
        f.strName = name;
        f.aDeepAnalyse = carved;
        f.FirstCluster = first;
        f.FirstSector = firstSector;
        f.aSize = f.DefaultSize = size;
        Files.List.push_back(TFile{carved ? int64_t(fcDeepAnalyse) : int64_t(fcRootDir), f});
    };
    // A carved file: its start in 512-byte sectors of the drive in FirstCluster.
    auto addCarved = [](const std::string& name, int64_t firstSector, int64_t size) {
        TFileInfo f;
        TFiles::ClearInfo(f, 1);
        f.strName = name;
        f.blnFolder = false;
        f.aDeepAnalyse = true;
        f.FirstCluster = firstSector;
        f.aSize = f.DefaultSize = size;
        Files.List.push_back(TFile{fcSignatureFolderBase, f});
    };
    const std::vector<Case> cases = {
        {"33,554,432 sectors per cluster", [] { Drives.List[1].FATInfo.SectorsPerCluster = 33554432; }, false, nullptr},
        {"a carved file of 3.4 x 10^18 bytes",
         [&] { addFile("huge.jpg", true, fcDeepAnalyse, int64_t(3400000000000000000), 10); }, true, "huge.jpg"},
        {"a carved file starting past the drive's end",
         [&] { addCarved("past.jpg", 200, 4096); }, true, "past.jpg"},
        {"a carved file running past the drive's end",
         [&] { addCarved("long.jpg", 100, 32768); }, true, "long.jpg"},
        {"an MFT number past 48 bits",
         [&] {
             TDriveInfo& d = Drives.List[1];
             d.DriveSystem = d.DefaultSystem = dsNTFS;
             d.NTFSInfo.SectorsPerCluster = 1;
             d.NTFSInfo.MFTFirstSector = 16;
             // The map itself is valid here, so the drive is placed and only the file's number,
             // 2^62, is at fault.
             d.NTFSInfo.MFTStructure = {16, 18, 20};
             addFile("overflow.bin", false, int64_t(1) << 62, 100, -1);
         },
         true, "overflow.bin"},
        {"an MFT map past the drive", [] {
             TDriveInfo& d = Drives.List[1];
             d.DriveSystem = d.DefaultSystem = dsNTFS;
             d.NTFSInfo.SectorsPerCluster = 1;
             // The second entry, 2^40 with one sector per cluster, is far outside the image, so
             // the drive is refused.
             d.NTFSInfo.MFTStructure = {16, int64_t(1) << 40};
         },
         false, nullptr},
    };
    for (const Case& c : cases) {
        // The lists are built anew for each case, because forge changes them and the reset at the
        // end of the loop empties them.
        MakeAnalysedLists(image);
        c.forge();
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        const std::string dai = dir.file("forged.dai");
        ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false)) << c.name;
        ResetEngineLists();
        std::string message;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            message = text;
            return TPromptResult::Ok;
        };
        SaveAnalysisInfo.Load(dai, false);
        EXPECT_EQ(Drives.Count(), c.drivePlaced ? 1 : 0) << c.name;
        if (!c.drivePlaced) {
            EXPECT_NE(message.find(Fmt(Txt(s_SaveAnalysisInfo, 15), std::string("DEMO (image.dd)"))), std::string::npos)
                << message;
        }
        if (c.fileLeftOut) {
            for (const TFile& f : Files.List) EXPECT_NE(f.FileInfo.strName, c.fileLeftOut) << c.name;
            // Exactly one record may be missing. A higher number would mean that good files were
            // thrown out as well.
            EXPECT_NE(message.find(Fmt(Txt(s_SaveAnalysisInfo, 18), int64_t(1))), std::string::npos) << message;
            // What was loaded reads without running away.
            for (const TFile& f : Files.List)
                if (!f.FileInfo.blnFolder) ReadFileData(f, -1, 0, 65536);
        }
        ResetEngineLists();
    }
}

TEST(AnalysisFile, AFileThatDidNotReachTheDiskLeavesTheEarlierOneInPlace) {
    // The new file's flush reports an error (injected where the platform asks fsync: a
    // write-back error cannot be provoked here): the save fails and the earlier analysis file
    // of that name stays as it was, with no temporary file left beside it.
    testsupport::TempDir dir;
    const std::string image = dir.file("image.dd");
    ASSERT_TRUE(testsupport::WriteFile(image, std::string(4096, '\0')));
    MakeAnalysedLists(image);
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    const std::string dai = dir.file("results.dai");
    // The content need not be a valid analysis; it only has to be recognisable afterwards.
    ASSERT_TRUE(testsupport::WriteFile(dai, std::string("the earlier analysis")));
    davensil::platform::SetSyncFaults("results.dai");
    // The result is kept and the fault removed before anything is checked, so that the fault
    // cannot reach later saves.
    const bool saved = SaveAnalysisInfo.Save(dai, false);
    davensil::platform::SetSyncFaults("");
    EXPECT_FALSE(saved);
    const std::vector<uint8_t> kept = testsupport::ReadFile(dai);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier analysis");
    size_t entries = 0;
    // Counts everything except the image. Only results.dai may be there; a temporary file left
    // over would make it 2.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "image.dd";
    EXPECT_EQ(entries, 1u);
    // Without the fault it is replaced.
    EXPECT_TRUE(SaveAnalysisInfo.Save(dai, false));
    // The earlier text is 20 bytes long, so a different size shows that the new analysis took its
    // place.
    EXPECT_NE(testsupport::ReadFile(dai).size(), kept.size());
    OnPrompt = nullptr;
    ResetEngineLists();
}
