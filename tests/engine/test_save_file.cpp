// Saving a found file: what stands in the output folder beforehand is never written through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "common/e_uDateTime.h"
#include "common/uOutputNames.h"
#include "fat_fixture.h"
#include "platform/pDevices.h"
#include "platform/pPendingFile.h"

namespace {

// The found "/README.txt" of the FAT12 fixture image made in dir, and its source file.
bool AnalysedReadme(const testsupport::TempDir& dir, TFile& file, std::string& source) {
    std::vector<fattest::ManifestLine> manifest;
    if (!fattest::MakeImage(dir.path(), "fat12", &manifest)) return false;
    const int d = fattest::MountImage(dir.file("fat12.img"));
    Drives.GetInfo(d, true, false, false);
    fattest::Analyse(d);
    const auto listing = fattest::Listing();
    auto it = listing.find("/README.txt");
    if (it == listing.end()) return false;
    file = Files.List[size_t(it->second)];
    for (const auto& m : manifest)
        if (m.Path == "/README.txt") source = m.Source;
    return true;
}

// How many entries folder holds; none of them may be a saving's temporary file.
size_t EntriesLeft(const std::string& folder) {
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(e.path().filename().string().rfind(".davensil-", 0), 0u) << e.path();
        ++entries;
    }
    return entries;
}

}  // namespace

// Each test saves the found "/README.txt" (file) of a FAT12 image made in dir, whose bytes
// are those of source.
class SaveFoundFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fattest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are missing";
        fattest::UseUtc();
        ASSERT_TRUE(AnalysedReadme(dir, file, source));
    }
    testsupport::TempDir dir;
    TFile file;
    std::string source;
};

TEST_F(SaveFoundFile, NeverWritesThroughWhatStandsInTheFolder) {
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    // A file named like an old-style temporary file of the target, and a link under the
    // target's own name that points outside the folder.
    ASSERT_TRUE(testsupport::WriteFile(out + "/README.txt.part~", std::string("keep me")));
    ASSERT_TRUE(testsupport::WriteFile(dir.file("outside.txt"), std::string("outside")));
    ASSERT_EQ(::symlink(dir.file("outside.txt").c_str(), (out + "/README.txt").c_str()), 0);

    IsRecovering = true;
    EXPECT_EQ(SaveFile(file, out + "/README.txt"), TSaveFileResult::Saved);
    IsRecovering = false;
    EXPECT_EQ(testsupport::ReadFile(out + "/README.txt"), testsupport::ReadFile(source));
    struct stat st {};
    ASSERT_EQ(::lstat((out + "/README.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(testsupport::ReadFile(dir.file("outside.txt")), std::vector<uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e'}));
    EXPECT_EQ(testsupport::ReadFile(out + "/README.txt.part~"), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // Nothing else is left behind.
    EXPECT_EQ(EntriesLeft(out), 2u);
    // The found modification time is kept.
    EXPECT_NEAR(double(st.st_mtime), LocalDateTimeToUnix(file.FileInfo.TimeStamp.dtModified), 2.0);
}

TEST_F(SaveFoundFile, NamesUpToTheFileSystemLimitAreWritten) {
    // 249 to 255 bytes: the temporary name used while writing stays short.
    IsRecovering = true;
    for (size_t length : {249u, 255u}) {
        const std::string name = dir.file(std::string(length - 4, 'n') + ".txt");
        EXPECT_EQ(SaveFile(file, name), TSaveFileResult::Saved) << length;
        EXPECT_EQ(testsupport::ReadFile(name), testsupport::ReadFile(source)) << length;
    }
    IsRecovering = false;
    EntriesLeft(dir.path());
}

TEST_F(SaveFoundFile, MakesMissingFoldersAndReplacesAFileWithTheNewPermissions) {
    const std::string folder = dir.file("out/a/b");
    const std::string target = folder + "/README.txt";
    const mode_t mask = ::umask(022);
    IsRecovering = true;
    EXPECT_EQ(SaveFile(file, target), TSaveFileResult::Saved);
    // An older file of the name is replaced whole.
    ASSERT_TRUE(testsupport::WriteFile(folder + "/OLD.txt", std::string(100000, 'x')));
    EXPECT_EQ(SaveFile(file, folder + "/OLD.txt"), TSaveFileResult::Saved);
    IsRecovering = false;
    ::umask(mask);
    for (const std::string& name : {target, folder + "/OLD.txt"}) {
        EXPECT_EQ(testsupport::ReadFile(name), testsupport::ReadFile(source)) << name;
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
        EXPECT_NEAR(double(st.st_mtime), LocalDateTimeToUnix(file.FileInfo.TimeStamp.dtModified), 2.0);
    }
    EXPECT_EQ(EntriesLeft(folder), 2u);
}

// A name another saving took after this one found it free (two savings into one folder, two
// runs of the tool) is never replaced: the file takes the first free numbered name, shortened
// to fit when the name is long, and says which; what stood there is left as it was.
TEST_F(SaveFoundFile, NeverReplacesAFileAnotherSavingPutUnderItsName) {
    const std::string cjk = "\xE6\x96\x87";
    std::string wide;
    for (int i = 0; i < 83; ++i) wide += cjk;
    const std::string names[] = {"README.txt", std::string(251, 'n') + ".txt", std::string(247, 'm') + ".txt",
                                 std::string(255, 'x'), wide + ".jpg"};
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    IsRecovering = true;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string target = out + "/" + name;
        ASSERT_TRUE(testsupport::WriteFile(target, std::string("the other saving's file")));
        std::set<std::string> taken = {target};
        // Twice: the second time the first numbered name is taken too.
        for (int round = 0; round < 2; ++round) {
            std::string savedAs;
            EXPECT_EQ(SaveFile(file, target, -1, -1, false, &savedAs), TSaveFileResult::Saved);
            EXPECT_TRUE(taken.insert(savedAs).second) << savedAs;
            const std::filesystem::path p(savedAs);
            EXPECT_EQ(p.parent_path().string(), out);
            EXPECT_LE(p.filename().string().size(), 255u);
            const std::string ext = std::filesystem::path(name).extension().string();
            EXPECT_EQ(p.extension().string(), ext);
            EXPECT_EQ(testsupport::ReadFile(savedAs), testsupport::ReadFile(source));
        }
        const std::string other = "the other saving's file";
        EXPECT_EQ(testsupport::ReadFile(target), std::vector<uint8_t>(other.begin(), other.end()));
    }
    IsRecovering = false;
    EXPECT_EQ(EntriesLeft(out), std::size(names) * 3);
}

// Files put in place at once under one name by two threads, each in a write-back batch of its
// own or without one: exactly one takes the name, the others are told it is taken and keep
// their data for another name; no file replaces another.
TEST(SaveFile, FilesCommittedAtOnceUnderOneNameNeverReplaceEachOther) {
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "in a write-back batch" : "without a batch");
        testsupport::TempDir dir;
        constexpr int kFiles = 200;
        std::atomic<int> ready{0};
        std::vector<std::pair<std::string, std::string>> kept[2];  // name, data
        auto writer = [&](int t) {
            std::optional<davensil::platform::SyncBatch> sync;
            if (batch) sync.emplace();
            ++ready;
            while (ready < 2) std::this_thread::yield();
            for (int i = 0; i < kFiles; ++i) {
                const std::string data = "thread " + std::to_string(t) + " file " + std::to_string(i);
                davensil::platform::PendingFile f;
                if (!f.Open(dir.file("f" + std::to_string(i) + ".txt")) ||
                    !davensil::platform::WriteAll(f.Fd(), data.data(), data.size()))
                    continue;
                std::string name = dir.file("f" + std::to_string(i) + ".txt");
                if (!f.Commit(name, false)) {
                    if (errno != EEXIST) continue;
                    name = dir.file("f" + std::to_string(i) + " (thread " + std::to_string(t) + ").txt");
                    if (!f.Commit(name, false)) continue;
                }
                kept[t].emplace_back(name, data);
            }
            if (sync) {
                EXPECT_TRUE(sync->Flush().empty());
            }
        };
        std::thread a(writer, 0), b(writer, 1);
        a.join();
        b.join();
        ASSERT_EQ(kept[0].size() + kept[1].size(), size_t(2 * kFiles));
        for (int t = 0; t < 2; ++t)
            for (const auto& [name, data] : kept[t])
                EXPECT_EQ(testsupport::ReadFile(name), std::vector<uint8_t>(data.begin(), data.end())) << name;
        EXPECT_EQ(EntriesLeft(dir.path()), size_t(2 * kFiles));
    }
}

// A name taken by the time the file is written is numbered again from its plain name: the
// name without the counter this saving gave it. A counter of the found name is the name's
// own and stays ("photo01 (1).jpg" becomes "photo01 (1) (2).jpg"); one the saving gave is
// counted on ("README (3).txt" of "README.txt" becomes "README (4).txt").
TEST_F(SaveFoundFile, ANameTakenMeanwhileIsNumberedFromItsPlainName) {
    const std::string cjk = "\xE5\x86\x99\xE7\x9C\x9F";  // two characters of three bytes
    const std::string wide = [&] { std::string s; for (int i = 0; i < 20; ++i) s += cjk; return s; }();  // 120 bytes
    const std::string longest = std::string(251, 'N') + " (1)";   // 255 bytes
    const std::string limit = std::string(251, 'M') + ".txt";     // 255 bytes
    struct Case {
        std::string Target, Plain;  // Plain "": the found name as it stands
        std::vector<std::string> Taken;
        std::string Want;
    };
    const Case cases[] = {
        {"photo01.jpg", "", {"photo01.jpg"}, "photo01 (2).jpg"},
        {"photo01 (1).jpg", "", {"photo01 (1).jpg"}, "photo01 (1) (2).jpg"},
        {"photo01 (12).jpg", "", {"photo01 (12).jpg", "photo01 (12) (2).jpg"}, "photo01 (12) (3).jpg"},
        {"scan(3).png", "", {"scan(3).png"}, "scan(3) (2).png"},
        {"notes (1)", "", {"notes (1)"}, "notes (1) (2)"},
        {"README (3).txt", "README.txt", {"README.txt", "README (2).txt", "README (3).txt"}, "README (4).txt"},
        {"photo01 (1) (2).jpg", "photo01 (1).jpg", {"photo01 (1).jpg", "photo01 (1) (2).jpg"}, "photo01 (1) (3).jpg"},
        {wide + " (1).jpg", "", {wide + " (1).jpg"}, wide + " (1) (2).jpg"},
        {longest, "", {longest}, std::string(251, 'N') + " (2)"},
        {NumberedName(limit, 2), limit, {limit, NumberedName(limit, 2)}, NumberedName(limit, 3)},
    };
    const std::string other = "the other saving's file";
    IsRecovering = true;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target);
        const std::string out = dir.file("out" + std::to_string(round++));
        std::filesystem::create_directories(out);
        for (const std::string& t : c.Taken) ASSERT_TRUE(testsupport::WriteFile(out + "/" + t, other));
        std::string savedAs;
        EXPECT_EQ(SaveFile(file, out + "/" + c.Target, -1, -1, false, &savedAs, c.Plain), TSaveFileResult::Saved);
        EXPECT_EQ(savedAs, out + "/" + c.Want);
        EXPECT_EQ(testsupport::ReadFile(out + "/" + c.Want), testsupport::ReadFile(source));
        for (const std::string& t : c.Taken)
            EXPECT_EQ(testsupport::ReadFile(out + "/" + t), std::vector<uint8_t>(other.begin(), other.end())) << t;
        EXPECT_EQ(EntriesLeft(out), c.Taken.size() + 1);
    }
    IsRecovering = false;
}
