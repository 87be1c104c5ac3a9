// The carving rules on hand-made sectors: where a file starts and ends, which type it
// gets, which files are dropped, how results are named and filed, and reading back.
#include <algorithm>
#include <functional>

#include "CarvingTestSupport.h"

using namespace carvetest;

namespace {

// In the tests below the starts lie at offset 0 of a sector, while end markers are laid inside
// sectors, since an end can fall at any byte.
const std::vector<uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0};
const std::vector<uint8_t> kJpegEnd = {0xFF, 0xD9};
const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const std::vector<uint8_t> kGif = {'G', 'I', 'F', '8', '9', 'a'};
const std::vector<uint8_t> kMp3 = {0xFF, 0xFB, 0x90, 0x64};
const std::vector<uint8_t> kOle = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Both this and kZip begin with PK 3 4. The four bytes after that set them apart, and the table
// expects an Office document from one and a plain zip or OpenDocument file from the other.
const std::vector<uint8_t> kOoxml = {'P', 'K', 3, 4, 0x14, 0, 6, 0};
const std::vector<uint8_t> kZip = {'P', 'K', 3, 4, 0x0A, 0, 0, 0};
const std::vector<uint8_t> kZipEnd = {'P', 'K', 5, 6, 0, 0, 0, 0};
const std::vector<uint8_t> kAsf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const std::vector<uint8_t> kCr2 = {'I', 'I', 0x2A, 0, 0x10, 0, 0, 0};
const std::vector<uint8_t> kMpeg = {0, 0, 1, 0xBA, 0x21, 0, 1, 1, 1, 0x80, 1, 1,
                                    0, 0, 1, 0xBB, 0, 1, 0x80, 1, 1, 1, 0xE1, 0xFF};

// A single-image icon directory whose image lies at imageOffset and holds imageSize bytes.
std::vector<uint8_t> Icon(uint32_t imageOffset, uint32_t imageSize) {
    // These 14 bytes are the 6-byte header and the first 8 bytes of the one entry. Size and offset
    // follow as 4 bytes each, low byte first, size before offset although the parameters come the
    // other way round. The whole directory is 22 bytes, so an image directly behind it has
    // imageOffset 22.
    std::vector<uint8_t> d = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(imageSize >> (8 * i)));
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(imageOffset >> (8 * i)));
    return d;
}

struct Expected {
    std::string ext;
    int64_t start;
    int64_t size;
};

// Reduces each carved file to what the rules decide. For carved files FirstCluster holds the start
// as a 512-byte sector number, so start compares directly with the sector given to Put. The order
// is that of the file list.
std::vector<Expected> Found() {
    std::vector<Expected> out;
    for (const TFile& f : CarvedFiles()) out.push_back({Ext(f), f.FileInfo.FirstCluster, f.FileInfo.aSize});
    return out;
}

// EXPECT_EQ on vectors of Expected needs this comparison, and the operator below lets a failure
// print readable values. Both must stay in the namespace of Expected, or they are not found from
// inside gtest and the standard library.
bool operator==(const Expected& a, const Expected& b) { return a.ext == b.ext && a.start == b.start && a.size == b.size; }
std::ostream& operator<<(std::ostream& o, const Expected& e) {
    return o << "{" << e.ext << " @" << e.start << " " << e.size << "}";
}

// One row of the table: lay writes the patterns into an image of the given number of sectors, and
// expected lists the carved files in the order they are found.
struct RuleCase {
    const char* name;
    size_t sectors;
    std::function<void(Image&)> lay;
    std::vector<Expected> expected;
};

}  // namespace

TEST(CarvingRules, Table) {
    // Sizes are written as whole sectors times 512 plus the bytes used in the last sector. Without
    // an end marker a file runs up to the next start or the end of the image: a png at 12 in 20
    // sectors gets 8 * 512 = 4096 bytes.
    const std::vector<RuleCase> cases = {
        {"jpeg ends after its last end marker; the next start opens a png", 20,
         [](Image& im) {
             im.Put(2, 0, kJpeg);
             im.Put(3, 10, kJpegEnd);
             // The later marker wins over the one in sector 3: three whole sectors (2 to 4), then
             // 100 bytes and the 2 marker bytes, 1638 in all.
             im.Put(5, 100, kJpegEnd);
             im.Put(12, 0, kPng);
         },
         {{".jpg", 2, 3 * 512 + 100 + 2}, {".png", 12, 8 * 512}}},
        {"gif ends at its last non-zero byte before 16 trailing zeros", 20,
         [](Image& im) {
             im.Put(2, 0, kGif);
             // Sector 4 keeps 301 bytes before its zeros, which leaves 211 zeros, well over the 16
             // the rule asks for.
             im.ZeroTail(4, 301);
         },
         {{".gif", 2, 2 * 512 + 301}}},
        {"an mp3 below 1 MiB is dropped and not counted", 2200,
         [](Image& im) {
             // This mp3 reaches only to sector 12, 10 * 512 = 5120 bytes. The one at 30 has 2170 *
             // 512 = 1,111,040 bytes and passes the limit of 1,048,576.
             im.Put(2, 0, kMp3);
             im.Put(12, 0, kPng);
             im.Put(30, 0, kMp3);
         },
         {{".png", 12, 18 * 512}, {".mp3", 30, (2200 - 30) * 512}}},
        {"an mp3 start right after mp3 data does not split the file", 4400,
         [](Image& im) {
             im.Put(1, 0, kMp3);
             // Each mp3 frame begins like a file start, so a start that follows mp3 data is taken
             // for the next frame.
             im.Put(2200, 0, kMp3);
         },
         {{".mp3", 1, (4400 - 1) * 512}}},
        {"an mp3 start after a sector ending in 00 00 opens a new file", 4400,
         [](Image& im) {
             im.Put(1, 0, kMp3);
             // The two zeros fill the last bytes of the sector before the second start. Both
             // halves are made longer than 1 MiB, 1,125,888 and 1,126,400 bytes, so that the size
             // rule drops neither.
             im.Put(2199, 510, std::vector<uint8_t>{0, 0});
             im.Put(2200, 0, kMp3);
         },
         {{".mp3", 1, 2199 * 512}, {".mp3", 2200, 2200 * 512}}},
        {"an OLE file naming Excel is an xls", 12,
         [](Image& im) {
             im.Put(2, 0, kOle);
             im.Put(3, 100, "Microsoft Excel");
             im.Put(8, 0, kPng);
         },
         {{".xls", 2, 6 * 512}, {".png", 8, 4 * 512}}},
        {"an OLE file naming no program is dropped", 12,
         [](Image& im) {
             im.Put(2, 0, kOle);
             // The png start still closes the OLE file, which is then dropped because nothing in
             // it tells its type.
             im.Put(8, 0, kPng);
         },
         {{".png", 8, 4 * 512}}},
        {"an Office Open XML start without its parts is dropped", 12,
         [](Image& im) {
             im.Put(2, 0, kOoxml);
             im.Put(6, 0, kPng);
         },
         {{".png", 6, 6 * 512}}},
        {"an Office Open XML workbook ends at its end record", 12,
         [](Image& im) {
             im.Put(2, 0, kOoxml);
             im.Put(4, 200, "xl/_rels/workbook.xml.rels");
             // The name ends exactly where the end record begins, at 44. The record is 22 bytes
             // long, so the file ends at 66 in sector 6, written below as 40 + 26.
             im.Put(6, 40, ".xml");
             im.Put(6, 44, kZipEnd);
         },
         {{".xlsx", 2, 4 * 512 + 40 + 26}}},
        {"a zip without an OpenDocument type is a zip ending at its end record", 12,
         [](Image& im) {
             im.Put(2, 0, kZip);
             im.Put(4, 40, kZipEnd);
         },
         {{".zip", 2, 2 * 512 + 40 + 22}}},
        {"an OpenDocument text ends 22 bytes after its end record", 12,
         [](Image& im) {
             im.Put(2, 0, kZip);
             // A zip local header takes 30 bytes, so the first member's name begins at offset 30,
             // followed here at once by its content, the type text.
             im.Put(2, 30, "mimetypeapplication/vnd.oasis.opendocument.textPK");
             im.Put(4, 200, kZipEnd);
         },
         {{".odt", 2, 2 * 512 + 222}}},
        {"a jpeg sector ending FF FF keeps the next start inside the jpeg", 14,
         [](Image& im) {
             im.Put(2, 0, kJpeg);
             im.Put(3, 510, std::vector<uint8_t>{0xFF, 0xFF});
             // This start lies directly behind the FF FF and must not open a png. The jpeg goes on
             // to the marker in sector 6 and ends at 4 * 512 + 12; the png at 9 is the one that
             // closes it.
             im.Put(4, 0, kPng);
             im.Put(6, 10, kJpegEnd);
             im.Put(9, 0, kPng);
         },
         {{".jpg", 2, 4 * 512 + 12}, {".png", 9, 5 * 512}}},
        {"the half-file rule does not hold once the end marker was seen", 10,
         [](Image& im) {
             im.Put(2, 0, kJpeg);
             im.Put(2, 300, kJpegEnd);
             // The end marker at 300 has already been seen in sector 2, so whatever this sector
             // ends with, the png at 4 opens a file and the jpeg keeps its 302 bytes.
             im.Put(3, 510, std::vector<uint8_t>{0xFE, 0x7F});
             im.Put(4, 0, kPng);
         },
         {{".jpg", 2, 302}, {".png", 4, 6 * 512}}},
        {"a valid icon closes the open file and is carved with its exact size", 12,
         [](Image& im) {
             im.Put(2, 0, kJpeg);
             // Offset 22 is right behind the directory, so the icon is valid and its size is 22 +
             // 1000 = 1022 bytes, although the image goes on after it.
             im.Put(5, 0, Icon(22, 1000));
         },
         {{".jpg", 2, 3 * 512}, {".ico", 5, 1022}}},
        {"an icon start with a broken directory changes nothing", 12,
         [](Image& im) {
             im.Put(2, 0, kJpeg);
             // Offset 24 leaves a gap of 2 bytes after the 22-byte directory. The icon is refused
             // and does not close the jpeg either, which runs on to the end of the image.
             im.Put(5, 0, Icon(24, 1000));
         },
         {{".jpg", 2, 10 * 512}}},
        {"types sharing a start are carved as the first entry that opens files", 24,
         [](Image& im) {
             im.Put(2, 0, kAsf);
             im.Put(6, 0, kCr2);
             im.Put(10, 0, "MThd");
             im.Put(14, 0, kMpeg);
             im.Put(18, 0, kJpeg);
         },
         {{".asf", 2, 4 * 512}, {".tif", 6, 4 * 512}, {".mid", 10, 4 * 512}, {".mpg", 14, 4 * 512}, {".jpg", 18, 6 * 512}}},
        {"a file that starts in sector 0 is carved", 4,
         [](Image& im) {
             im.Put(0, 0, kJpeg);
             im.Put(0, 50, kJpegEnd);
         },
         {{".jpg", 0, 52}}},
        {"a start that only closes (an executable) ends the open file", 10,
         [](Image& im) {
             im.Put(2, 0, kGif);
             // The gif ends at sector 5, and no entry for the executable appears in the expected
             // list.
             im.Put(5, 0, std::vector<uint8_t>{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0});
         },
         {{".gif", 2, 3 * 512}}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for every row keeps the files and drives of one case out of the next.
        // A failing ASSERT in the loop leaves the whole test, so the rows after it do not run.
        CarveEnv env;
        Image im(c.sectors);
        c.lay(im);
        const int drive = env.Mount(im);
        ASSERT_TRUE(CarveDrive(drive));
        EXPECT_EQ(Found(), c.expected);
        EXPECT_EQ(Drives.List[size_t(drive)].DeepAnalysed, aiPartial);  // the driver sets aiFull
    }
}

TEST(CarvingRules, NamesAndFolders) {
    CarveEnv env;
    Image im(40);
    im.Put(2, 0, kJpeg);
    im.Put(6, 0, kJpeg);
    im.Put(10, 0, kPng);
    im.Put(14, 0, kJpeg);
    const int drive = env.Mount(im);
    ASSERT_TRUE(CarveDrive(drive));

    std::vector<std::string> names;
    for (const TFile& f : CarvedFiles()) {
        names.push_back(f.FileInfo.strName);
        // The folder number counts down from the base by the type's place in the signature list,
        // so a type further down the list has a lower number.
        EXPECT_EQ(f.ParentCluster, fcSignatureFolderBase - TFileSignatures::FindSignature(Ext(f)));
        EXPECT_EQ(f.FileInfo.intPrognosis, 2);
        EXPECT_FALSE(f.FileInfo.blnDeleted);
        // A carved file is placed by FirstCluster alone; both sector fields stay at -1.
        EXPECT_EQ(f.FileInfo.FirstSector, -1);
        EXPECT_EQ(f.FileInfo.DataStartingSector, -1);
        EXPECT_EQ(f.FileInfo.DefaultSize, f.FileInfo.aSize);
        EXPECT_EQ(f.FileInfo.aDriveNumber, drive);
    }
    // Numbers run per type, not over all files: the png between the jpegs starts at 00001 and the
    // jpeg after it goes on with 00003.
    EXPECT_EQ(names, (std::vector<std::string>{"File 00001.jpg", "File 00002.jpg", "File 00001.png", "File 00003.jpg"}));

    // One results folder under the drive's root, one folder per type under it.
    std::vector<std::pair<std::string, int64_t>> folders;
    for (const TFile& f : Files.List)
        if (f.FileInfo.blnFolder) folders.emplace_back(f.FileInfo.strName, f.FileInfo.FirstCluster);
    // Folders appear in the order their types are first found, and three jpegs still give a single
    // folder.
    EXPECT_EQ(folders, (std::vector<std::pair<std::string, int64_t>>{
                           {"$ Signature search", fcDeepAnalyse}, {"JPG File (.jpg)", -130}, {"PNG File (.png)", -149}}));
    for (const TFile& f : Files.List) {
        if (f.FileInfo.FirstCluster == fcDeepAnalyse) {
            EXPECT_EQ(f.ParentCluster, fcRootDir);
        } else if (f.FileInfo.FirstCluster <= fcSignatureFolderBase) {
            EXPECT_EQ(f.ParentCluster, fcDeepAnalyse);
        }
    }
    EXPECT_EQ(Files.FoundCount, 4);  // folders are not counted

    // A second run numbers every type from 00001 again.
    Files.ClearDeep(drive);  // as the analysis driver does before a run
    ASSERT_TRUE(CarveDrive(drive));
    EXPECT_EQ(CarvedFiles().front().FileInfo.strName, "File 00001.jpg");
    // Four and not eight: the results of the first run are gone before the second adds its own.
    EXPECT_EQ(CarvedFiles().size(), 4u);
}

TEST(CarvingRules, FilterDropsTypesButTheirStartsStillClose) {
    CarveEnv env;
    Image im(12);
    im.Put(2, 0, kJpeg);
    im.Put(5, 0, kPng);
    im.Put(8, 0, kJpeg);
    const int drive = env.Mount(im);
    std::vector<std::string> asked;
    // The filter is asked once for each file found, also when the type was asked before, as the
    // second ".jpg" in asked shows.
    AllFS.OnCanFileBeAdded = [&](const std::string& ext) {
        asked.push_back(ext);
        return ext == ".jpg";
    };
    ASSERT_TRUE(CarveDrive(drive));
    // The png is refused, yet the first jpeg ends at sector 5 where the png starts and not at
    // sector 8.
    EXPECT_EQ(Found(), (std::vector<Expected>{{".jpg", 2, 3 * 512}, {".jpg", 8, 4 * 512}}));
    EXPECT_EQ(asked, (std::vector<std::string>{".jpg", ".png", ".jpg"}));
    EXPECT_EQ(CarvedFiles().back().FileInfo.strName, "File 00002.jpg");  // the dropped png left no gap
}

TEST(CarvingRules, NothingIsAddedAfterAStop) {
    CarveEnv env;
    Image im(1000);
    im.Put(2, 0, kJpeg);
    im.Put(300, 0, kGif);  // would close the jpeg in the second block
    const int drive = env.Mount(im);
    int pumps = 0;
    OnProcessMessages = [&] {
        // Clearing IsAnalysing is how a stop reaches the carver. Blocks are 256 sectors, so the
        // gif at 300 lies in the second block, which is never reached, and the open jpeg is not
        // added.
        if (++pumps == 1) IsAnalysing = false;  // Stop pressed during the first block
    };
    EXPECT_FALSE(CarveDrive(drive));
    EXPECT_EQ(pumps, 1);
    EXPECT_TRUE(CarvedFiles().empty());

    // A full run lets events be handled once per block: 256, 256, 256 and 232 sectors.
    pumps = 0;
    OnProcessMessages = [&] { ++pumps; };
    // The stop left the flag false, and a new run needs it set again.
    IsAnalysing = true;
    ASSERT_TRUE(CarveDrive(drive));
    EXPECT_EQ(pumps, 4);
    // The stopped run's open file does not leak into the new run.
    EXPECT_EQ(Found(), (std::vector<Expected>{{".jpg", 2, 298 * 512}, {".gif", 300, 700 * 512}}));
}

TEST(CarvingRules, EndPatternMayRunIntoTheBufferButNotPastIt) {
    CarveEnv env;
    Image im(4);
    env.Mount(im);
    std::vector<uint8_t> buf(1024, kFiller);
    std::copy(kJpeg.begin(), kJpeg.end(), buf.begin());
    // The end marker is split over the sector border: FF is the last byte of the first sector and
    // D9 the first byte of the next.
    buf[511] = 0xFF;
    buf[512] = 0xD9;

    ASSERT_TRUE(AllFS.DoBeforeDeepAnalyse(0));
    AllFS.DeepAnalyseSystem({buf.data(), 512}, 0, 1);  // the buffer ends after the FF
    // Closes the file still open at the end of sector 1, the last one given. With half a marker
    // seen, the file keeps the whole sector, 512 bytes.
    AllFS.DoAfterDeepAnalyse(0, 1);
    ASSERT_EQ(Found().size(), 1u);
    EXPECT_EQ(Found()[0], (Expected{".jpg", 1, 512}));

    Files.ClearDeep(0);
    ASSERT_TRUE(AllFS.DoBeforeDeepAnalyse(0));
    AllFS.DeepAnalyseSystem(buf, 0, 1);  // the marker runs on into the next sector of the buffer
    AllFS.DoAfterDeepAnalyse(0, 1);
    ASSERT_EQ(Found().size(), 1u);
    // The size counts the marker byte beyond the sector: 511 + 2 = 513.
    EXPECT_EQ(Found()[0], (Expected{".jpg", 1, 513}));

    // A sector that does not fit in the buffer is ignored.
    AllFS.DeepAnalyseSystem({buf.data(), 100}, 0, 1);
    // Offset 600 plus 512 bytes needs 1112, and the buffer holds 1024. The call before it offers
    // only 100 bytes of a sector that begins like a jpeg.
    AllFS.DeepAnalyseSystem(buf, 600, 1);
    EXPECT_FALSE(AllFS.DeepAnalyseInfo.FileOpen);
}

TEST(CarvingRules, RunNeedsADriveWithSectors) {
    CarveEnv env;
    EXPECT_FALSE(AllFS.DoBeforeDeepAnalyse(0));  // no such drive
    TDriveInfo d;
    d.Drive = "/nonexistent";
    const int n = Drives.Add(d, false);
    EXPECT_FALSE(AllFS.DoBeforeDeepAnalyse(n));
    // The run counts as begun even though it was refused for want of sectors.
    EXPECT_EQ(Drives.List[size_t(n)].DeepAnalysed, aiPartial);
    ASSERT_EQ(Files.List.size(), 1u);  // the results folder exists anyway
    EXPECT_EQ(Files.List[0].FileInfo.FirstCluster, fcDeepAnalyse);
}

// Reading back: 64 KiB runs, only the runs that hold the asked bytes, never past the file.
TEST(CarvingReadBack, GetFileData) {
    struct Case {
        int bytesPerSector;
        int64_t firstSector;  // of the drive, in its own sectors
    };
    // The drives start at byte 0, 3584 and 4096 of the image.
    for (const Case& c : {Case{512, 0}, Case{512, 7}, Case{4096, 1}}) {
        SCOPED_TRACE(c.bytesPerSector);
        CarveEnv env;
        Image im(1000);
        // Random content makes a read from a wrong offset show up, which an evenly filled image
        // would hide.
        im.Bytes = testsupport::RandomBytes(1000 * 512, 7);
        const int drive = env.Mount(im, c.bytesPerSector);
        Drives.List[size_t(drive)].FirstSector = c.firstSector;
        // The count shrinks with the moved start, so that the drive still ends where the image
        // does.
        Drives.List[size_t(drive)].SectorsCount -= c.firstSector;
        const int64_t base = c.firstSector * c.bytesPerSector;

        TFile f;
        TFiles::ClearInfo(f.FileInfo, drive);
        f.FileInfo.blnFolder = false;
        f.FileInfo.aDeepAnalyse = true;
        f.FileInfo.FirstCluster = 3;
        f.FileInfo.aSize = 200000;
        auto at = [&](int64_t offset, int64_t n) {
            // The start is counted in 512-byte sectors whatever the drive's own size is. On the
            // 4096-byte drive the file begins at 4096 + 1536 = 5632, inside a native sector.
            const auto b = im.Bytes.begin() + base + 3 * 512 + offset;
            return std::vector<uint8_t>(b, b + n);
        };
        EXPECT_EQ(AllFS.GetFileData(f, 70000, 10), at(70000, 10));
        EXPECT_EQ(AllFS.GetFileData(f, 0, 200000), at(0, 200000));
        EXPECT_EQ(AllFS.GetFileData(f, 199990, 1000), at(199990, 10));  // cut at the file's end
        // The first run ends at 65536, so 6 bytes come from each run.
        EXPECT_EQ(AllFS.GetFileData(f, 65530, 12), at(65530, 12));      // across two runs
        EXPECT_TRUE(AllFS.GetFileData(f, 200000, 10).empty());
        EXPECT_TRUE(AllFS.GetFileData(f, 0, 0).empty());
        f.FileInfo.aSize = 0;
        EXPECT_TRUE(AllFS.GetFileData(f, 0, 10).empty());
    }

    // A file that runs past the end of the image ends where the image does: no zeros
    // stand in for the part that does not exist.
    CarveEnv env;
    Image im(10);
    const int drive = env.Mount(im);
    TFile f;
    TFiles::ClearInfo(f.FileInfo, drive);
    // Sector 8 of 10 leaves 1024 bytes of the 2048 the file claims.
    f.FileInfo.FirstCluster = 8;
    f.FileInfo.aSize = 2048;
    const std::vector<uint8_t> got = AllFS.GetFileData(f, 0, 2048);
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(got[0], kFiller);
    EXPECT_EQ(got[1023], kFiller);
    EXPECT_TRUE(AllFS.GetFileData(f, 1024, 1024).empty());
    f.FileInfo.aDriveNumber = 5;  // no such drive
    EXPECT_TRUE(AllFS.GetFileData(f, 0, 10).empty());
}

// The byte searches use the widest vector unit of the processor; every form it can run
// must give what the plain form gives.
TEST(CarvingRules, VectorSearchesAgreeWithThePlainForm) { EXPECT_TRUE(TAllFS::SelfTestPairScans()); }
