// The output-name check every saving back end applies: found names repaired or refused, and
// no joined path leaving the chosen folder, also through links planted inside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "platform/pCodePage.h"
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

TEST(OutputNames, TooLongNamesAreShortenedKeepingTheirExtension) {
    const std::string cyr = "\xd0\x96";  // one two-byte character
    std::string longCyr;
    for (int i = 0; i < 200; ++i) longCyr += cyr;
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string name;
        std::string ext;  // what the result must end with
    } cases[] = {
        {std::string(255, 'a'), ""},                  // at the limit: unchanged
        {std::string(300, 'a') + ".jpeg", ".jpeg"},   // cut, extension kept
        {longCyr + ".txt", ".txt"},                   // 403 bytes: cut between characters
        {std::string(260, 'b'), ""},                  // no extension
        {std::string(100, 'c') + "." + std::string(200, 'd'), ""},  // a "extension" too long to keep
        {std::string(250, 'e') + "    ....x", ".x"},  // blanks and dots before the extension go
        {repeat("\xc3\xa9", 200) + ".txt", ".txt"},                 // é x 200: 404 bytes
        {repeat("\xe2\x82\xac", 100) + ".pdf", ".pdf"},            // three-byte characters
        {repeat("\xf0\x9f\x98\x80", 70) + ".png", ".png"},        // four-byte characters
        {std::string(300, 'g') + ".\xd0\xb4\xd0\xbe\xd0\xba", ".\xd0\xb4\xd0\xbe\xd0\xba"},  // a Cyrillic extension
    };
    for (const Case& c : cases) {
        const std::string r = ShortenFileName(c.name);
        SCOPED_TRACE(c.name.substr(0, 20));
        EXPECT_LE(r.size(), kMaxFileNameBytes);
        if (c.name.size() <= kMaxFileNameBytes) {
            EXPECT_EQ(r, c.name);
            continue;
        }
        EXPECT_EQ(r.substr(r.size() - c.ext.size()), c.ext);
        // Room is left for a " (n)" counter, and the name stays valid UTF-8 and valid.
        EXPECT_LE(r.size() + 8, kMaxFileNameBytes);
        EXPECT_EQ(SanitizeUtf8(r), r);
        EXPECT_TRUE(IsValidFileName(r));
        EXPECT_EQ(c.name.compare(0, r.size() - c.ext.size(), r, 0, r.size() - c.ext.size()), 0);
        // Whole characters only: what stands before the extension ends where one ends.
        const std::string stem = r.substr(0, r.size() - c.ext.size());
        EXPECT_EQ(SanitizeUtf8(stem), stem);
    }
    // The stem keeps as many whole characters as fit: é x 200 keeps 117 of them.
    EXPECT_EQ(ShortenFileName(repeat("\xc3\xa9", 200) + ".txt"), repeat("\xc3\xa9", 117) + ".txt");
    // The one name check shortens too, and such a name can be written.
    int choice = 1;
    std::string name = std::string(300, 'f') + ".txt";
    EXPECT_TRUE(SettleOutputName(name, false, choice));
    EXPECT_EQ(name, ShortenFileName(std::string(300, 'f') + ".txt"));
    testsupport::TempDir dir;
    EXPECT_TRUE(testsupport::WriteFile(JoinOutputPath(dir.path(), name), std::string("x")));
}

// The one "name (n).ext" rule every destination numbers a clash by: the extension from the
// last dot unless that dot begins the name, none for a folder; the first counter not taken.
TEST(OutputNames, ClashesAreNumberedByOneRule) {
    struct Case {
        const char* Name;
        bool Folder;
        std::vector<std::string> Taken;
        const char* Free;
    };
    const Case cases[] = {
        {"name.txt", false, {}, "name (2).txt"},
        {"name.txt", false, {"name (2).txt", "NAME (3).TXT"}, "name (3).txt"},  // the caller's compare decides
        {"archive.tar.gz", false, {}, "archive.tar (2).gz"},
        {".profile", false, {}, ".profile (2)"},
        {"README", false, {"README (2)"}, "README (3)"},
        {"photos.2019", true, {}, "photos.2019 (2)"},
        {"trailing.", false, {}, "trailing (2)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto taken = [&c](const std::string& n) {
            return std::find(c.Taken.begin(), c.Taken.end(), n) != c.Taken.end();
        };
        EXPECT_EQ(FirstFreeName(c.Name, taken, c.Folder), c.Free);
    }
    EXPECT_EQ(NumberedName("a.b.c", 7), "a.b (7).c");
    // Its counter taken off again, and nothing else.
    for (const auto& [numbered, folder, name] : std::vector<std::tuple<std::string, bool, std::string>>{
             {"a.b (7).c", false, "a.b.c"}, {"README (12)", false, "README"}, {"x (2) (3).txt", false, "x (2).txt"},
             {"photos.2019 (2)", true, "photos.2019"}, {"(2).txt", false, "(2).txt"}, {"a(2).txt", false, "a(2).txt"},
             {"a ().txt", false, "a ().txt"}, {"a (2x).txt", false, "a (2x).txt"}, {"plain.txt", false, "plain.txt"}})
        EXPECT_EQ(UnnumberedName(numbered, folder), name) << numbered;
    EXPECT_EQ(NumberedName("a.b.c", 7, true), "a.b.c (7)");
    EXPECT_EQ(FirstFreeName("x", [](const std::string&) { return true; }), "");
    // On disk: any entry takes a name, a folder's too.
    testsupport::TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("data (2)")));
    EXPECT_EQ(FirstFreeName(dir.path(), "data"), "data (3)");
}

// A numbered name never passes what a file system takes: a name at or near the limit loses the
// end of its base (never half a character), keeps its extension and its counter, and each
// counter still gives a name of its own.
TEST(OutputNames, NumberedNamesNearTheLimitAreShortened) {
    const std::string e = "\xC3\xA9";      // two bytes
    const std::string cjk = "\xE6\x96\x87";  // three bytes
    struct Case {
        std::string Name;
        bool Folder;
        std::string Ext;  // kept at the end
    };
    const Case cases[] = {
        {std::string(251, 'n') + ".txt", false, ".txt"},  // 255 bytes
        {std::string(246, 'n') + ".txt", false, ".txt"},  // 250 bytes: " (10)" still fits, " (99999)" not
        {std::string(255, 'n'), false, ""},
        {std::string(255, 'd'), true, ""},
        {std::string(250, 'd') + ".jpeg", true, ""},  // a folder has no extension
        {[&] { std::string s; for (int i = 0; i < 83; ++i) s += cjk; return s; }() + ".jpg", false, ".jpg"},
        {"n" + [&] { std::string s; for (int i = 0; i < 125; ++i) s += e; return s; }() + ".md", false, ".md"},
        {"a." + std::string(253, 'x'), false, ""},  // an extension far too long to keep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.size());
        std::set<std::string> seen;
        for (const int64_t n : {2, 9, 10, 99999, 1000000}) {
            const std::string numbered = NumberedName(c.Name, n, c.Folder);
            const std::string counter = " (" + std::to_string(n) + ")";
            EXPECT_LE(numbered.size(), kMaxFileNameBytes) << numbered;
            ASSERT_GE(numbered.size(), counter.size() + c.Ext.size());
            EXPECT_EQ(numbered.substr(numbered.size() - c.Ext.size()), c.Ext) << numbered;
            EXPECT_EQ(numbered.substr(numbered.size() - c.Ext.size() - counter.size(), counter.size()), counter);
            EXPECT_TRUE(davensil::platform::IsValidUtf8(reinterpret_cast<const uint8_t*>(numbered.data()), numbered.size()));
            // What fits stays whole.
            if (c.Name.size() + counter.size() <= kMaxFileNameBytes) {
                EXPECT_EQ(numbered, c.Folder || c.Ext.empty() ? c.Name + counter
                                                              : c.Name.substr(0, c.Name.size() - c.Ext.size()) + counter + c.Ext);
            }
            seen.insert(numbered);
        }
        EXPECT_EQ(seen.size(), 5u);
        // On disk: the first free numbered name of a taken name at the limit is written.
        testsupport::TempDir dir;
        ASSERT_TRUE(testsupport::WriteFile(dir.file(c.Name), std::string("x")));
        const std::string free = FirstFreeName(dir.path(), c.Name, c.Folder);
        ASSERT_FALSE(free.empty());
        EXPECT_TRUE(testsupport::WriteFile(dir.file(free), std::string("y"))) << free;
    }
}

// A found file's place on a clash: numbered from the settled found name, whose own counter
// stays its own, and the name the counter was added to is told, so that a name taken later
// is numbered again from it (never a counter on a counter this saving added).
TEST(OutputNames, PlacedNamesTellTheNameTheirCounterWasAddedTo) {
    const std::string wide = "\xE5\x86\x99\xE7\x9C\x9F (1).jpg";
    const std::string longest = std::string(247, 'L') + " (1).jpg";  // 255 bytes
    struct Case {
        std::string Found;
        std::vector<std::string> Taken;
        std::string Want, Plain;
    };
    const Case cases[] = {
        {"README.txt", {}, "README.txt", "README.txt"},
        {"README.txt", {"README.txt", "README (2).txt"}, "README (3).txt", "README.txt"},
        {"photo01 (1).jpg", {"photo01 (1).jpg"}, "photo01 (1) (2).jpg", "photo01 (1).jpg"},
        {"photo01 (12).jpg", {"photo01 (12).jpg"}, "photo01 (12) (2).jpg", "photo01 (12).jpg"},
        {"scan(3).png", {"scan(3).png"}, "scan(3) (2).png", "scan(3).png"},
        {"notes (1)", {"notes (1)", "notes (1) (2)"}, "notes (1) (3)", "notes (1)"},
        {wide, {wide}, "\xE5\x86\x99\xE7\x9C\x9F (1) (2).jpg", wide},
        {longest, {longest}, NumberedName(longest, 2), longest},
    };
    const TRenameResult before = FileExistsRenameResult;
    FileExistsRenameResult = rrSkip;  // as every saving starts: the question is asked (unset here: the proposal)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Found);
        testsupport::TempDir dir;
        for (const std::string& t : c.Taken) ASSERT_TRUE(testsupport::WriteFile(dir.file(t), std::string("x")));
        int choice = rcRename;
        std::string path, plain = "left over";
        bool overwrite = true;
        const TNameRule rule = TNameRule::Posix;
        ASSERT_EQ(PlaceOutputFile(dir.path(), c.Found, true, choice, path, overwrite, {}, &rule, &plain),
                  TOutputPlace::Ready);
        EXPECT_EQ(path, dir.file(c.Want));
        EXPECT_FALSE(overwrite);
        EXPECT_EQ(plain, c.Plain);
    }
    FileExistsRenameResult = before;
}
