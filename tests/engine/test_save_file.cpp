// Saving a found file: what stands in the output folder beforehand is never written through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "common/e_uDateTime.h"
#include "fat_fixture.h"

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

}  // namespace

TEST(SaveFile, NeverWritesThroughWhatStandsInTheFolder) {
    if (!fattest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are missing";
    fattest::UseUtc();
    testsupport::TempDir dir;
    TFile file;
    std::string source;
    ASSERT_TRUE(AnalysedReadme(dir, file, source));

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
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
    // The found modification time is kept.
    EXPECT_NEAR(double(st.st_mtime), LocalDateTimeToUnix(file.FileInfo.TimeStamp.dtModified), 2.0);
}

TEST(SaveFile, NamesUpToTheFileSystemLimitAreWritten) {
    if (!fattest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are missing";
    fattest::UseUtc();
    testsupport::TempDir dir;
    TFile file;
    std::string source;
    ASSERT_TRUE(AnalysedReadme(dir, file, source));
    // 249 to 255 bytes: the temporary name used while writing stays short.
    IsRecovering = true;
    for (size_t length : {249u, 255u}) {
        const std::string name = dir.file(std::string(length - 4, 'n') + ".txt");
        EXPECT_EQ(SaveFile(file, name), TSaveFileResult::Saved) << length;
        EXPECT_EQ(testsupport::ReadFile(name), testsupport::ReadFile(source)) << length;
    }
    IsRecovering = false;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".davensil-", 0), 0u) << e.path();
}

TEST(SaveFile, MakesMissingFoldersAndReplacesAFileWithTheNewPermissions) {
    if (!fattest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are missing";
    fattest::UseUtc();
    testsupport::TempDir dir;
    TFile file;
    std::string source;
    ASSERT_TRUE(AnalysedReadme(dir, file, source));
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
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(e.path().filename().string().rfind(".davensil-", 0), 0u) << e.path();
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}
