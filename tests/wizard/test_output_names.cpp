// The output-name check every saving back end applies: found names repaired or refused, and
// no joined path leaving the chosen folder, also through links planted inside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSettingVars.h"

namespace fs = std::filesystem;

TEST(OutputNames, PathsBelowTheFolder) {
    testsupport::TempDir dir;
    const std::string out = dir.path() + "/out";
    fs::create_directories(out + "/sub");
    struct Case {
        std::string path;
        bool below;
    } cases[] = {
        {out + "/a.txt", true},          {out + "/sub/b", true},           {out + "/new/deeper/c", true},
        {out, true},                     {out + "/../x", false},           {out + "/sub/../../x", false},
        {out + "/./a", false},           {out + "//a", false},             {dir.path() + "/outside", false},
        {out + "side/a", false},         {"/etc/passwd", false},           {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPathBelowFolder(out, c.path), c.below) << c.path;
    // A link inside the folder that leads out of it.
    ASSERT_EQ(symlink(dir.path().c_str(), (out + "/link").c_str()), 0);
    EXPECT_FALSE(IsPathBelowFolder(out, out + "/link/escaped.txt"));
    ASSERT_EQ(symlink((out + "/sub").c_str(), (out + "/inner").c_str()), 0);
    EXPECT_TRUE(IsPathBelowFolder(out, out + "/inner/ok.txt"));
    // Joining refuses names that are no plain file names.
    EXPECT_EQ(JoinOutputPath(out, "a.txt"), out + "/a.txt");
    for (const std::string& bad : std::vector<std::string>{"..", ".", "", "a/b", std::string("c\x01")}) {
        EXPECT_EQ(JoinOutputPath(out, bad), "") << bad;
    }
    EXPECT_EQ(JoinOutputPath(out, "link"), "");  // names the link itself, which resolves outside
}

TEST(OutputNames, SettlingFoundNames) {
    Settings.Master_Recovery.CanReplaceSymbols = true;
    Settings.Master_Recovery.UnknownSymbols = "_";
    int choice = 1;
    std::string name = "a/b:c";
    EXPECT_TRUE(SettleOutputName(name, false, choice));
    EXPECT_EQ(name, "a_b_c");
    name = "..";
    EXPECT_TRUE(SettleOutputName(name, true, choice));
    EXPECT_TRUE(IsValidFileName(name));
    // Without replacement the rename question decides; skip all lasts for the saving.
    Settings.Master_Recovery.CanReplaceSymbols = false;
    int asked = 0;
    OnAskRename = [&](std::string& n, bool) {
        ++asked;
        n = "fine";
        return 9;
    };
    name = "x?";
    EXPECT_FALSE(SettleOutputName(name, false, choice));
    EXPECT_EQ(choice, 9);
    name = "y*";
    EXPECT_FALSE(SettleOutputName(name, false, choice));
    EXPECT_EQ(asked, 1);
    name = "good.txt";
    EXPECT_TRUE(SettleOutputName(name, false, choice));
    // A typed name that is still refused is not taken.
    choice = 1;
    OnAskRename = [](std::string& n, bool) {
        n = "../up";
        return 1;
    };
    name = "z|";
    EXPECT_FALSE(SettleOutputName(name, false, choice));
    OnAskRename = nullptr;
}
