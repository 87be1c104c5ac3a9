// Saving a found file: what stands in the output folder beforehand is never written through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "engine/e_uDateTime.h"
#include "fat_fixture.h"

TEST(SaveFile, NeverWritesThroughWhatStandsInTheFolder) {
    if (!fattest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are missing";
    fattest::UseUtc();
    testsupport::TempDir dir;
    std::vector<fattest::ManifestLine> manifest;
    ASSERT_TRUE(fattest::MakeImage(dir.path(), "fat12", &manifest));
    const int d = fattest::MountImage(dir.file("fat12.img"));
    Drives.GetInfo(d, true, false, false);
    fattest::Analyse(d);
    const auto listing = fattest::Listing();
    auto it = listing.find("/README.txt");
    ASSERT_NE(it, listing.end());
    const TFile file = Files.List[size_t(it->second)];
    const std::string source = [&] {
        for (const auto& m : manifest)
            if (m.Path == "/README.txt") return m.Source;
        return std::string();
    }();

    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    // A file named like an old-style temporary file of the target, and a link under the
    // target's own name that points outside the folder.
    ASSERT_TRUE(testsupport::WriteFile(out + "/README.txt.part~", std::string("keep me")));
    ASSERT_TRUE(testsupport::WriteFile(dir.file("outside.txt"), std::string("outside")));
    ASSERT_EQ(::symlink(dir.file("outside.txt").c_str(), (out + "/README.txt").c_str()), 0);

    IsRecovering = true;
    EXPECT_TRUE(SaveFile(file, out + "/README.txt"));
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
