// Reading round bad sectors. A read of many sectors that meets a few unreadable ones is
// read again in pieces: every sector that reads reaches its caller, and only the sectors
// that truly fail are zeros and named, merged into runs. Faults are injected at the pread
// layer under the real sector reader, both the way a disk that delivers the sectors before
// a bad one answers and the way one that fails the whole request does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "CarvingTestSupport.h"
#include "PartSearchTestSupport.h"
#include "TestSupport.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"
#include "platform/pReadFaults.h"

namespace {

const std::string kEio = std::strerror(EIO);

// Sector i of the image holds the byte (i % 251) + 1 throughout: never zero.
uint8_t Mark(int64_t sector) { return uint8_t(sector % 251 + 1); }

std::string MarkedImage(const testsupport::TempDir& dir, int64_t sectors) {
    std::vector<uint8_t> data(size_t(sectors) * 512);
    for (int64_t s = 0; s < sectors; ++s) std::memset(data.data() + s * 512, Mark(s), 512);
    const std::string path = dir.file("a.img");
    testsupport::WriteFile(path, data);
    return path;
}

struct FaultsOff {
    ~FaultsOff() {
        davensil::platform::SetReadFaults("");
        CloseDrive();
    }
};

}  // namespace

TEST(ReadAroundBadSectors, ALargeReadKeepsEverySectorThatReadsAndNamesOnlyTheBadOnes) {
    struct Case {
        const char* Name;
        std::string Faults;
        uint64_t MaxFailedReads;  // the bound on reads that fail, retries included
    };
    // 9 bad sectors in 2 runs: each costs one single-sector read, and each run one request
    // more that met it, when the device delivers what lies before it, or when its failures
    // are slow (a dying disk: then every sector before a failure is read alone). A device
    // that fails the whole request as quickly as it reads is looked through by halves.
    const Case cases[] = {
        {"the device delivers the sectors before a bad one", "a.img=100-107,200", 9 + 2},
        {"the device fails the whole request, slowly", "a.img=slow:20:whole:100-107,200", 9 + 2},
        {"the device fails the whole request, quickly", "a.img=whole:100-107,200", 9 * 10},
    };
    testsupport::TempDir dir;
    const std::string image = MarkedImage(dir, 512);
    FaultsOff off;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
        CloseDrive();
        std::vector<uint8_t> buf(256 * 512, 0xEE);
        uint32_t held = 0;
        TFailureReport report;
        uint32_t n = 0;
        TSectorRead read;
        {
            TFailureScope scope(report);
            read = ReadSectorRange(image, 64, 256, buf.data(), 512);
            n = read.Bytes;
            held = read.Available;
        }
        // The result counts every sector that read, the retries included; Available the
        // bytes before the first bad sector.
        EXPECT_EQ(n, (256u - 9u) * 512u);
        EXPECT_EQ(held, (100u - 64u) * 512u);
        // Every sector that reads holds its bytes; the bad ones hold zeros.
        for (int64_t i = 0; i < 256; ++i) {
            const int64_t s = 64 + i;
            const bool bad = (s >= 100 && s <= 107) || s == 200;
            const uint8_t want = bad ? 0 : Mark(s);
            ASSERT_EQ(buf[size_t(i * 512)], want) << "sector " << s;
            ASSERT_EQ(buf[size_t(i * 512 + 511)], want) << "sector " << s;
        }
        EXPECT_EQ(read.Unreadable, (std::vector<TSectorRange>{{100, 107}, {200, 200}}));
        EXPECT_EQ(report.Reads, 1);
        EXPECT_EQ(report.FailedReads, 1);
        EXPECT_EQ(report.UnreadBytes, 9 * 512);
        ASSERT_EQ(report.Items.size(), 1u);
        EXPECT_EQ(report.Items[0].Where, "ReadSectors " + image);
        EXPECT_EQ(report.Items[0].Why, "sectors 100-107, 200: " + kEio);
        EXPECT_EQ(report.PlacesText(), "sectors 100-107, 200: " + kEio);
        EXPECT_LE(davensil::platform::InjectedReadFaults(), c.MaxFailedReads);
    }
}

// A bad sector deep inside a large request that fails whole: where failures are slow it
// costs two failed requests (the sectors before it read one at a time); where they are as
// quick as reads, the failed stretch is halved until the bad sector is found, in a few
// dozen requests rather than one for every sector before it. Either way every other
// sector is read and only the bad one is named. What a failure costs is the source's, not
// the machine's: failures as quick as reads are halved on a starved machine too, where each
// one is held up past what a slow disk takes.
TEST(ReadAroundBadSectors, AFailureIsLookedForByItsCost) {
    struct Case {
        const char* Name;
        std::string Mode;
        uint64_t MaxFailed, MaxRequests;
        bool Starved;
    };
    const Case cases[] = {
        {"failures are slow", "slow:20:whole:", 2, 2048 + 16, false},
        {"failures are quick", "whole:", 2 * 11 + 2, 4 * 11 + 4, false},
        {"failures are quick, the machine is starved", "whole:", 2 * 11 + 2, 4 * 11 + 4, true},
    };
    testsupport::TempDir dir;
    const std::string image = MarkedImage(dir, 4096);
    FaultsOff off;
    for (const int64_t bad : {1500, 64 + 2047, 64 + 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", sector " + std::to_string(bad));
            ASSERT_TRUE(davensil::platform::SetReadFaults("a.img=" + c.Mode + std::to_string(bad)));
            // A starved machine: the reading thread gets no time for a while after each failure.
            davensil::platform::SetInjectedFaultHook(c.Starved ? +[] { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }
                                                               : nullptr);
            CloseDrive();
            TBadSectorMemory command;
            std::vector<uint8_t> buf(2048 * 512, 0xEE);
            // A few clean reads first: the reader knows what a good request costs here.
            for (int i = 0; i < 4; ++i) ReadSectors(image, 3000 + uint64_t(i), 1, buf.data(), 512);
            const uint64_t before = davensil::platform::ReadRequests();
            TFailureReport report;
            TSectorRead read;
            {
                TFailureScope scope(report);
                read = ReadSectorRange(image, 64, 2048, buf.data(), 512);
            }
            davensil::platform::SetInjectedFaultHook(nullptr);
            EXPECT_EQ(read.Bytes, 2047u * 512u);
            for (int64_t i = 0; i < 2048; ++i) {
                const int64_t s = 64 + i;
                ASSERT_EQ(buf[size_t(i * 512 + 7)], s == bad ? 0 : Mark(s)) << "sector " << s;
            }
            EXPECT_EQ(read.Unreadable, (std::vector<TSectorRange>{{uint64_t(bad), uint64_t(bad)}}));
            EXPECT_EQ(report.PlacesText(), "sector " + std::to_string(bad) + ": " + kEio);
            EXPECT_LE(davensil::platform::InjectedReadFaults(), c.MaxFailed);
            EXPECT_LE(davensil::platform::ReadRequests() - before, c.MaxRequests);
        }
    }
}

// A file's data ends at its first unreadable byte: a read of it (rkPrefix) ends at the
// first bad sector, asking nothing after it, where a scan reads round it.
TEST(ReadAroundBadSectors, APrefixEndsAtItsFirstBadSector) {
    testsupport::TempDir dir;
    const std::string image = MarkedImage(dir, 1024);
    FaultsOff off;
    for (const std::string mode : {"", "whole:", "slow:20:whole:"}) {
        SCOPED_TRACE(mode);
        // 10 good sectors, then a dead stretch to the end of the request.
        ASSERT_TRUE(davensil::platform::SetReadFaults("a.img=" + mode + "74-400"));
        CloseDrive();
        std::vector<uint8_t> buf(256 * 512, 0xEE);
        TFailureReport report;
        TSectorRead read;
        {
            TFailureScope scope(report);
            read = ReadSectorRange(image, 64, 256, buf.data(), 512, -1, rkPrefix);
        }
        EXPECT_EQ(read.Available, 10u * 512u);
        EXPECT_EQ(read.Bytes, 10u * 512u);
        for (int64_t i = 0; i < 10; ++i) ASSERT_EQ(buf[size_t(i * 512)], Mark(64 + i)) << i;
        EXPECT_EQ(std::count(buf.begin() + 10 * 512, buf.end(), 0), 246 * 512);
        EXPECT_EQ(read.Unreadable, (std::vector<TSectorRange>{{74, 74}}));
        EXPECT_EQ(report.PlacesText(), "sector 74: " + kEio);
        // The request that met the stretch and the bad sector's own, or a few halvings where
        // failures are quick: never one for every sector of the stretch.
        EXPECT_LE(davensil::platform::InjectedReadFaults(), mode == "whole:" ? 10u : 2u);
    }
}

// A transient failure (a sector that fails once and reads on the next try) costs nothing
// later: the request size stays, and the same sector read again is no bad sector.
TEST(ReadAroundBadSectors, OneTransientFailureIsNoRefusal) {
    testsupport::TempDir dir;
    const std::string image = MarkedImage(dir, 8192);
    FaultsOff off;
    TBadSectorMemory command;
    std::vector<uint8_t> buf(2048 * 512);
    ASSERT_TRUE(davensil::platform::SetReadFaults("a.img=whole:100"));
    CloseDrive();
    // The sector fails once: right after, it reads.
    davensil::platform::SetInjectedFaultHook([] { davensil::platform::SetReadFaults(""); });
    const TSectorRead read = ReadSectorRange(image, 0, 2048, buf.data(), 512);
    davensil::platform::SetInjectedFaultHook(nullptr);
    EXPECT_EQ(read.Bytes, 2048u * 512u);
    EXPECT_TRUE(read.Unreadable.empty());
    ASSERT_TRUE(davensil::platform::SetReadFaults(""));
    TFailureReport report;
    {
        TFailureScope scope(report);
        for (uint64_t s = 2048; s < 8192; s += 2048) EXPECT_EQ(ReadSectors(image, s, 2048, buf.data(), 512), 2048u * 512u);
    }
    // Three requests of 2048 sectors: none was cut to a smaller size.
    EXPECT_EQ(davensil::platform::ReadRequests(), 3u);
    EXPECT_TRUE(report.Empty());
}

// Failures in passing (each place fails the first request that meets it, then reads), two in
// a row in reads of the same size, or two in one read: each read keeps every sector and each
// place fails once; where the sectors before the failure were delivered, the read costs no
// run of single reads (the sector where the request stopped is read alone, the rest whole);
// and a clean read after them takes one request. For sector sizes of 512 and 4096 bytes, reads of 1 MiB and 64 KiB, the
// failure near the start, in the middle and in the last sector, and failures slow or quick.
TEST(ReadAroundBadSectors, FailuresInPassingLeaveRequestsWhole) {
    struct Mode {
        const char* Name;
        std::string Faults;
        bool Whole;  // nothing of the failed request is delivered
    };
    const Mode modes[] = {
        {"sectors before the failure delivered, quick", "once:", false},
        {"sectors before the failure delivered, slow", "slow:20:once:", false},
        {"whole request failed, quick", "whole:once:", true},
    };
    testsupport::TempDir dir;
    const std::string image = MarkedImage(dir, 16384);
    FaultsOff off;
    for (const Mode& m : modes) {
        for (const int bps : {512, 4096}) {
            for (const int readBytes : {1 << 20, 64 << 10}) {
                const int n = readBytes / bps;
                const int units = bps / 512;
                // Where the failures lie, in sectors of the reads: one in each of two reads, or
                // both in the first.
                struct Place {
                    int First, Second;
                    bool SameRead;
                };
                std::vector<Place> places = {{1, 1, false}, {n / 2, n - 1, false}, {n - 1, n / 2, false}, {1, n / 2, true}};
                if (m.Whole) places.push_back({0, 0, false});
                for (const Place& p : places) {
                    SCOPED_TRACE(std::string(m.Name) + ", " + std::to_string(bps) + "-byte sectors, reads of " +
                                 std::to_string(readBytes) + " bytes, at " + std::to_string(p.First) + " and " +
                                 std::to_string(p.Second) + (p.SameRead ? " of one read" : " of two reads"));
                    // Reads of n sectors at 1 MiB and 2 MiB, a clean one at 4 MiB.
                    const uint64_t first = (1u << 20) / uint64_t(bps), second = (2u << 20) / uint64_t(bps);
                    const uint64_t secondAt = p.SameRead ? first : second;
                    const uint64_t u1 = (first + uint64_t(p.First)) * uint64_t(units);
                    const uint64_t u2 = (secondAt + uint64_t(p.Second)) * uint64_t(units) + uint64_t(units - 1);
                    ASSERT_TRUE(davensil::platform::SetReadFaults("a.img=" + m.Faults + std::to_string(std::min(u1, u2)) +
                                                                  "," + std::to_string(std::max(u1, u2))));
                    CloseDrive();
                    TBadSectorMemory command;
                    std::vector<uint8_t> buf(size_t(n) * size_t(bps));
                    // A few clean reads first: the reader knows what a good request costs here.
                    for (int i = 0; i < 4; ++i) ReadSectors(image, uint64_t(3000 * 512 / bps + i), 1, buf.data(), bps);
                    for (const uint64_t at : p.SameRead ? std::vector<uint64_t>{first} : std::vector<uint64_t>{first, second}) {
                        const uint64_t before = davensil::platform::ReadRequests();
                        const TSectorRead read = ReadSectorRange(image, at, n, buf.data(), bps);
                        const uint64_t requests = davensil::platform::ReadRequests() - before;
                        EXPECT_EQ(read.Bytes, uint32_t(n * bps));
                        EXPECT_TRUE(read.Unreadable.empty());
                        for (int i = 0; i < n; ++i) {
                            const int64_t s512 = int64_t(at + uint64_t(i)) * units;
                            ASSERT_EQ(buf[size_t(i) * size_t(bps) + size_t(bps) - 1], Mark(s512 + units - 1)) << "sector " << i;
                        }
                        // The failed request, the sector where it stopped alone and the rest
                        // whole, for each failure. (Where nothing was delivered the failure is
                        // looked for by what failures and reads cost here, a choice of timing.)
                        if (!m.Whole) {
                            EXPECT_LE(requests, p.SameRead ? 5u : 3u);
                        }
                    }
                    // Each failed once, and only once.
                    EXPECT_EQ(davensil::platform::InjectedReadFaults(), 2u);
                    const uint64_t before = davensil::platform::ReadRequests();
                    EXPECT_EQ(ReadSectors(image, (4u << 20) / uint64_t(bps), n, buf.data(), bps), uint32_t(n * bps));
                    EXPECT_EQ(davensil::platform::ReadRequests() - before, 1u);
                }
            }
        }
    }
}

// A source that refuses requests above a size though each sector reads: the size is
// learned from repeated refusals, and larger requests are tried again soon, so a
// source that refused for a while (or refused once in passing) is read in large requests
// again.
TEST(ReadAroundBadSectors, ARefusedSizeIsLearnedAndGrowsBack) {
    testsupport::TempDir dir;
    const std::string image = MarkedImage(dir, 65536);
    FaultsOff off;
    TBadSectorMemory command;
    std::vector<uint8_t> buf(512 * 512);
    ASSERT_TRUE(davensil::platform::SetReadFaults("a.img=max:16"));
    CloseDrive();
    for (uint64_t s = 0; s < 32768; s += 512) ASSERT_EQ(ReadSectors(image, s, 512, buf.data(), 512), 512u * 512u);
    // Learned: 64 reads of 512 sectors cost few failed requests.
    const uint64_t failedWhileRefused = davensil::platform::InjectedReadFaults();
    EXPECT_LE(failedWhileRefused, 40u);
    // The source answers any size again: the requests grow back.
    ASSERT_TRUE(davensil::platform::SetReadFaults(""));
    uint64_t requestsOfLastRead = 0;
    for (uint64_t s = 0; s < 8 * 65536; s += 512) {
        const uint64_t before = davensil::platform::ReadRequests();
        ASSERT_EQ(ReadSectors(image, s % 65536, 512, buf.data(), 512), 512u * 512u);
        requestsOfLastRead = davensil::platform::ReadRequests() - before;
    }
    EXPECT_EQ(requestsOfLastRead, 1u);
}

TEST(ReadAroundBadSectors, ReadsThatMeetTheSameBadSectorsNameThemOnce) {
    testsupport::TempDir dir;
    const std::string image = MarkedImage(dir, 512);
    FaultsOff off;
    ASSERT_TRUE(davensil::platform::SetReadFaults("a.img=100-107,108,300"));
    std::vector<uint8_t> buf(64 * 512);
    TFailureReport report;
    {
        TFailureScope scope(report);
        ReadSectors(image, 90, 20, buf.data(), 512);   // 100-108 of them
        ReadSectors(image, 104, 16, buf.data(), 512);  // 104-108 again
        ReadSectors(image, 96, 8, buf.data(), 512);    // 100-103 again
        ReadSectors(image, 109, 64, buf.data(), 512);  // none
        EXPECT_EQ(ReadSectorRange(image, 290, 20, buf.data(), 512).Unreadable,  // 300
                  (std::vector<TSectorRange>{{300, 300}}));
        EXPECT_TRUE(ReadSectorRange(image, 0, 8, buf.data(), 512).Unreadable.empty());
    }
    EXPECT_EQ(report.FailedReads, 4);
    EXPECT_EQ(report.UnreadRuns(), 2);
    EXPECT_EQ(report.UnreadSectors(), 10);
    EXPECT_EQ(report.UnreadPlacesBytes(), 10 * 512);
    EXPECT_EQ(report.PlacesText(), "sectors 100-108, 300: " + kEio);
    EXPECT_EQ(report.PlacesCount(), 2);
    // A read past the end of the image is no failure.
    TFailureReport end;
    {
        TFailureScope scope(end);
        EXPECT_EQ(ReadSectors(image, 500, 20, buf.data(), 512), 12u * 512);
    }
    EXPECT_TRUE(end.Empty());
    EXPECT_EQ(end.FailedReads, 0);
}

TEST(ReadAroundBadSectors, MergingRunsTable) {
    struct Case {
        std::vector<TSectorRange> In, Out;
        std::string Text;
    };
    const Case cases[] = {
        {{}, {}, ""},
        {{{7, 7}}, {{7, 7}}, "sector 7"},
        {{{5, 7}, {1, 2}, {3, 4}, {10, 12}, {11, 15}, {20, 20}}, {{1, 7}, {10, 15}, {20, 20}}, "sectors 1-7, 10-15, 20"},
        {{{1, 3}, {5, 7}}, {{1, 3}, {5, 7}}, "sectors 1-3, 5-7"},
        {{{4, 4}, {4, 4}, {2, 9}}, {{2, 9}}, "sectors 2-9"},
        {{{0, 0}, {2, 2}}, {{0, 0}, {2, 2}}, "sectors 0, 2"},
    };
    for (const Case& c : cases) {
        std::vector<TSectorRange> r = c.In;
        MergeSectorRanges(r);
        EXPECT_EQ(r, c.Out);
        EXPECT_EQ(SectorRangesText(r), c.Text);
    }
    EXPECT_EQ(SectorRangesText({{1, 1}, {3, 4}, {9, 9}}, 2), "sectors 1, 3-4, ...");
}

// The deep analysis examines every sector of a block that reads round bad ones: a file
// that starts 8 sectors after them is carved, and the summary names exactly those sectors.
TEST(ReadAroundBadSectors, DeepAnalysisCarvesBesideBadSectorsAndNamesThem) {
    carvetest::CarveEnv env;
    carvetest::Image im(3000);
    im.Put(2578, 0, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0});
    im.Put(2580, 10, std::vector<uint8_t>{0xFF, 0xD9});
    const int drive = env.Mount(im);
    FaultsOff off;
    ASSERT_TRUE(davensil::platform::SetReadFaults("disk.img=2563-2570"));
    CloseDrive();
    const char* units[5] = {"bytes", "KB", "MB", "GB", "TB"};
    for (size_t i = 0; i < 5; ++i) e_General[i] = units[i];
    e_Message[25] = "%d reads of %s failed: %s could not be read.<br>%s";
    std::vector<std::string> prompts;
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        prompts.push_back(text);
        return TPromptResult::Ok;
    };
    IsAnalysing = true;
    DeepAnalyseDrive(drive);
    IsAnalysing = false;
    OnPrompt = nullptr;
    std::vector<int64_t> starts;
    for (const TFile& f : carvetest::CarvedFiles())
        if (carvetest::Ext(f) == ".jpg") starts.push_back(f.FileInfo.FirstCluster);
    EXPECT_EQ(starts, std::vector<int64_t>{2578});
    EXPECT_EQ(AnalyseFailures.FailedReads, 1);
    EXPECT_EQ(AnalyseFailures.UnreadPlacesBytes(), 8 * 512);
    EXPECT_EQ(AnalyseFailures.PlacesText(), "sectors 2563-2570: " + kEio);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("failed: 4 KB"), std::string::npos) << prompts[0];
    EXPECT_NE(prompts[0].find("sectors 2563-2570: " + kEio), std::string::npos) << prompts[0];
}

// Find Partitions: the full pass reads 2048 sectors at a time; a FAT volume whose boot
// sector lies 8 sectors after a bad one in the same read is found, and the places the
// search could not read are that one sector, named once.
TEST(ReadAroundBadSectors, FindPartitionsFindsABootSectorBesideABadOne) {
    partsearchtest::Session session;
    if (!testsupport::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat missing";
    testsupport::TempDir dir;
    const std::string image = dir.file("disk.img");
    // No table: a FAT16 volume of 16 MiB at sector 1000.
    ASSERT_TRUE(partsearchtest::MakeFatAt1000(image, 65536));
    ASSERT_TRUE(Drives.Mount(image));
    const int disk = Drives.Count() - 1;
    const int64_t sectors = Drives.GetSize(disk, false) / 512;
    FaultsOff off;
    for (const bool faulty : {false, true}) {
        SCOPED_TRACE(faulty ? "sector 992 fails" : "every sector reads");
        ASSERT_TRUE(davensil::platform::SetReadFaults(faulty ? "disk.img=992" : ""));
        CloseDrive();
        for (int n = Drives.Count() - 1; n > disk; --n) Drives.Delete(n);
        Drives.FoundCount = 0;
        session.Answer = TPromptResult::Yes;
        TFailureReport failures;
        {
            TFailureScope scope(failures);
            Drives.Find(disk, 0, sectors, partsearchtest::kAllSystems);
        }
        std::vector<int64_t> found;
        for (int n = 0; n < Drives.Count(); ++n)
            if (Drives.IsFound(n)) found.push_back(Drives.List[size_t(n)].FirstSector);
        EXPECT_EQ(found, std::vector<int64_t>{1000});
        if (!faulty) {
            EXPECT_TRUE(failures.Empty());
            continue;
        }
        EXPECT_EQ(failures.PlacesCount(), 1);
        EXPECT_EQ(failures.PlacesText(), "sector 992: " + kEio);
        EXPECT_EQ(TDrives::SearchFailuresText(failures),
                  "1 places could not be read, so partitions that lie there may not be found: sector 992: " + kEio);
    }
}

TEST(ReadAroundBadSectors, ThePlacesCountedAreThePlacesNamed) {
    // 300 scattered bad sectors, read twice over as a partition search's two passes read
    // them: many more failed reads than the report keeps notes of. The count of places is
    // the number of runs named, with the one other failure, never the count of notes.
    testsupport::TempDir dir;
    const std::string image = MarkedImage(dir, 2048);
    FaultsOff off;
    std::string faults = "a.img=";
    std::vector<TSectorRange> want;
    for (int i = 0; i < 300; ++i) {
        const uint64_t s = 10 + 5 * uint64_t(i);
        faults += (i ? "," : "") + std::to_string(s);
        want.push_back({s, s});
    }
    ASSERT_TRUE(davensil::platform::SetReadFaults(faults));
    CloseDrive();
    std::vector<uint8_t> buf(8 * 512);
    TFailureReport report;
    {
        TFailureScope scope(report);
        NoteFailure("quick partition search", "stopped early");
        for (int pass = 0; pass < 2; ++pass)
            for (uint64_t s = 0; s < 2048; s += 8) ReadSectors(image, s, 8, buf.data(), 512);
    }
    ASSERT_GT(report.Count, int64_t(TFailureReport::kKept));
    ASSERT_EQ(report.Unread.size(), 1u);
    EXPECT_EQ(report.Unread[0].Ranges, want);
    EXPECT_EQ(report.PlacesCount(), 301);
    const std::string all = report.PlacesText(SIZE_MAX);
    EXPECT_EQ(std::count(all.begin(), all.end(), ',') + std::count(all.begin(), all.end(), ';') + 1, 301) << all;
    EXPECT_EQ(all.find("..."), std::string::npos);
    EXPECT_NE(report.PlacesText(5).find("; ..."), std::string::npos);
    const std::string text = TDrives::SearchFailuresText(report);
    EXPECT_EQ(text.rfind("301 places could not be read", 0), 0u) << text;
}
