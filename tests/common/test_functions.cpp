// Formatting, paths, file-name repair, colours and the per-language choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "common/e_uDateTime.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSystemFolders.h"

#include <unistd.h>

using testsupport::TempDir;

namespace {

// The program's own language files, with fixed separators.
void UseLanguage(const std::string& name) {
    // GetAppFolder takes this variable before it looks elsewhere, so LoadLanguage reads Language/
    // from the source tree. It stays set when the helper returns, which is why a test that needs
    // the real folder unsets it first.
    setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 1);
    // A fatal assertion needs a function returning void and leaves just this helper: the calling
    // test goes on, and its text comparisons then report the failed load as well.
    ASSERT_TRUE(LoadLanguage(name)) << name;
    // Set after the load so that the expected texts below hold whatever separators were in force
    // before.
    FormatSettings.ThousandSeparator = ",";
    FormatSettings.DecimalSeparator = ".";
}

}  // namespace

TEST(FormatFileSize, UnitBoundariesInEnglishAndRussian) {
    // One row serves both languages: the same size and flag run once against each column.
    struct Case {
        int64_t size;
        bool withBytes;
        const char* english;
        const char* russian;
    };
    const int64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
    // The unit is picked before rounding: MiB - 1 is still below a megabyte, so it is divided by
    // 1024 to 1023.999 and shown as 1,024 KB, not as 1 MB. TB is the last unit, so larger sizes
    // only grow in digits. The sign is dropped; INT64_MIN has no positive int64_t counterpart, yet
    // must give 2^63 / 2^40 = 8,388,608.
    const Case cases[] = {
        {0, true, "0 bytes", "0 байт"},
        {1, false, "1 bytes", "1 байт"},
        {1023, false, "1023 bytes", "1023 байт"},
        {1024, false, "1 KB", "1 КБ"},
        {1536, false, "1.5 KB", "1.5 КБ"},
        {1536, true, "1.5 KB (1,536 bytes)", "1.5 КБ (1,536 байт)"},
        {-2048, false, "2 KB", "2 КБ"},
        {MiB - 1, false, "1,024 KB", "1,024 КБ"},
        {MiB, false, "1 MB", "1 МБ"},
        {MiB + MiB / 4, false, "1.25 MB", "1.25 МБ"},
        {GiB - 1, false, "1,024 MB", "1,024 МБ"},
        {GiB, false, "1 GB", "1 ГБ"},
        {TiB - 1, false, "1,024 GB", "1,024 ГБ"},
        {TiB, false, "1 TB", "1 ТБ"},
        {1536 * TiB, false, "1,536 TB", "1,536 ТБ"},
        {INT64_MIN, false, "8,388,608 TB", "8,388,608 ТБ"},
    };
    UseLanguage("English");
    for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.size, c.withBytes), c.english) << c.size;
    UseLanguage("Russian");
    for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.size, c.withBytes), c.russian) << c.size;
    // A no-break space takes two bytes in UTF-8, so a separator has to be handled as a string, not
    // as a single char.
    FormatSettings.ThousandSeparator = "\xC2\xA0";
    FormatSettings.DecimalSeparator = ",";
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, \xA0 would swallow the 536.
    EXPECT_EQ(FormatFileSize(1536, true), "1,5 КБ (1\xC2\xA0" "536 байт)");
    // FormatSettings is shared by the whole test program, so the Russian-style separators must not
    // reach later tests.
    FormatSettings = TFormatSettings();
    UseLanguage("English");
    EXPECT_EQ(FormatByteCount(1234567), "1,234,567 bytes");
}

TEST(Formatting, FloatShortAndNumbers) {
    FormatSettings = TFormatSettings();
    EXPECT_EQ(FormatFloatShort(1234.5, 15, 2, false), "1,234.5");
    EXPECT_EQ(FormatFloatShort(1234, 15, 2, false), "1,234");
    // The third argument is the largest number of decimals, not a fixed one: 1.2345 is cut to
    // 1.23, while 2.5 with three allowed stays 2.5.
    EXPECT_EQ(FormatFloatShort(1.2345, 15, 2, false), "1.23");
    EXPECT_EQ(FormatFloatShort(2.5, 15, 3, false), "2.5");
    EXPECT_EQ(FormatFloatShort(2, 15, 3, false), "2");
    // 1.999 rounds to 2.00, and then the zeros and the separator go too, leaving a bare 2.
    EXPECT_EQ(FormatFloatShort(1.999, 15, 2, false), "2");
    EXPECT_EQ(FormatFloatShort(1234.56, 100, 2, true), "1,235");
    EXPECT_EQ(FormatFloatShort(-1234.5, 15, 2, false), "-1,234.5");
    EXPECT_EQ(FormatNumber(0), "0");
    EXPECT_EQ(FormatNumber(-1234567), "-1,234,567");
    // A double cannot hold this value exactly and would end in 808, so the digits have to come
    // from integer arithmetic.
    EXPECT_EQ(FormatNumber(INT64_MAX), "9,223,372,036,854,775,807");
}

TEST(Formatting, FileDate) {
    FormatSettings = TFormatSettings();
    // Fixed patterns make the results for "c" and "ddddd" independent of the locale the tests run
    // under.
    FormatSettings.ShortDatePattern = "%d.%m.%Y";
    FormatSettings.LongTimePattern = "%H:%M:%S";
    // Zero and the whole day of 1 January 1980, here at 12:30, count as no date and give an empty
    // text. The first day that is shown is 2 January 1980.
    EXPECT_EQ(FormatFileDate("c", 0), "");
    EXPECT_EQ(FormatFileDate("c", EncodeDateTime(1980, 1, 1, 12, 30, 0)), "");
    EXPECT_EQ(FormatFileDate("ddddd", EncodeDateTime(1980, 1, 2, 0, 0, 0)), "02.01.1980");
    EXPECT_EQ(FormatFileDate("c", EncodeDateTime(2024, 2, 29, 13, 5, 9)), "29.02.2024 13:05:09");
    EXPECT_EQ(FormatFileDate("yyyy-mm-dd hh:nn:ss", EncodeDateTime(2001, 9, 8, 7, 6, 5)), "2001-09-08 07:06:05");
    // The letter m depends on its place: after d it is the month (9), after h it is the minutes
    // (06). The line above uses nn, which means minutes anywhere.
    EXPECT_EQ(FormatFileDate("d/m/yy h:mm", EncodeDateTime(2001, 9, 8, 7, 6, 5)), "8/9/01 7:06");
}

TEST(Formatting, HexAndStrings) {
    // Outer blanks and a 0x prefix in either case are skipped, and no digits at all count as 0.
    // Sixteen F fill all 64 bits and read as -1. The twenty-digit entry passes because leading
    // zeros do not count towards the limit.
    const std::pair<const char*, int64_t> good[] = {
        {"  0x1f ", 31}, {"", 0}, {"0X", 0}, {"ff", 255}, {"FFFFFFFFFFFFFFFF", -1}, {"00000000000000000001", 1},
    };
    for (const auto& [text, v] : good) {
        int64_t value = 99;
        EXPECT_TRUE(HexToInt64(text, value)) << text;
        EXPECT_EQ(value, v) << text;
    }
    // The last text is a 1 with sixteen zeros, which needs 65 bits. A sign and a blank between
    // digits are refused as well.
    for (const char* text : {"12G", "1 2", "-1", "10000000000000000"}) {
        // The 99 shows that a failed conversion leaves the caller's variable untouched.
        int64_t value = 99;
        EXPECT_FALSE(HexToInt64(text, value)) << text;
        EXPECT_EQ(value, 99);
    }
    EXPECT_TRUE(IsStringInArray("abc", {"x", "ABC"}, false));
    EXPECT_FALSE(IsStringInArray("abc", {"x", "ABC"}, true));
    EXPECT_FALSE(IsStringInArray("abc", {}, false));
    // Taking out the inner "ab" joins the outer letters into a new "ab", which has to go as well,
    // so one pass over the text is not enough.
    EXPECT_EQ(DeleteAllOccurrences("aabb", "ab"), "");
    // An empty search text is found at every position, so removing until nothing is found would
    // not end; the text must come back unchanged.
    EXPECT_EQ(DeleteAllOccurrences("xaby", ""), "xaby");
    EXPECT_EQ(DeleteAllOccurrences("a-b-c", "-"), "abc");

    const auto width = [](const std::string& s) { return int(s.size()) * 10; };  // 10 px a byte
    std::string t = "abcdefghij";
    // Ten bytes measure exactly 100 px, and an exact fit is not shortened. The result tells
    // whether the text was cut.
    EXPECT_FALSE(FitTextToWidth(t, 100, width, true));
    // The dots take 30 of the 80 px, which leaves 50 px, or five letters.
    EXPECT_TRUE(FitTextToWidth(t, 80, width, true));
    EXPECT_EQ(t, "abcde...");
    t = "abcdefghij";
    EXPECT_TRUE(FitTextToWidth(t, 45, width, false));
    EXPECT_EQ(t, "abcd");
    t = "abc";
    EXPECT_TRUE(FitTextToWidth(t, 30, width, true));  // not wider than "..."
    EXPECT_EQ(t, "");
    // Each Cyrillic letter is two bytes, here 20 px. Two letters take 40 px; a fifth byte would
    // still fit into 50 px but would leave half a letter, which is invalid UTF-8.
    t = "Привет";  // characters are never split
    EXPECT_TRUE(FitTextToWidth(t, 50, width, false));
    EXPECT_EQ(t, "Пр");
}

TEST(Paths, CombineForceAndList) {
    EXPECT_EQ(CombinePath("/data", "/sub/a.txt"), "/data/sub/a.txt");
    EXPECT_EQ(CombinePath("/data/", "a.txt"), "/data/a.txt");
    // An empty folder adds no slash, since that would turn a relative name into one at the root.
    EXPECT_EQ(CombinePath("", "a.txt"), "a.txt");
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("/x"), "/x/");

    TempDir dir;
    // Only the folders above the last part are made; the last part is taken as a file name and not
    // created, even when its folder already exists.
    ForceFileFolder(dir.file("x.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.dat")));
    ForceFileFolder(dir.file("a/b/c.dat"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a/b/c.dat")));

    testsupport::WriteFile(dir.file("one.LNG"), std::string("x"));
    testsupport::WriteFile(dir.file("two.lng"), std::string("x"));
    testsupport::WriteFile(dir.file("three.txt"), std::string("x"));
    // A folder whose name matches the extension must not be listed as a file.
    testsupport::Run("mkdir '" + dir.file("folder.lng") + "'");
    // The stale entry shows that the list is emptied before it is filled.
    std::vector<std::string> files = {"stale"};
    ListFilesByExtension(dir.path(), "lng", files);
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"one.LNG", "two.lng"}));
}

TEST(Paths, AppFolderFindsTheLanguageFolder) {
    // UseLanguage may have left the variable set, and it would hide the search this test is about.
    unsetenv("DAVENSIL_APP_DIR");
    const std::string app = GetAppFolder();
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app.back(), '/');
    // In a build tree below the sources the folder holding Language/ is the source folder;
    // a build folder elsewhere falls back to the executable's folder.
    const auto exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // The target of /proc/self/exe has its links resolved already, so the source path must be
    // resolved too before the two are compared.
    const auto source = std::filesystem::canonical(testsupport::SourceDir()).string();
    // rfind from position 0 tests for a prefix. The added slash keeps a neighbour such as
    // /src-build from passing as a folder below /src.
    if (exeDir.rfind(source + "/", 0) == 0) EXPECT_EQ(app, source + "/");
    else EXPECT_EQ(app, exeDir + "/");
    setenv("DAVENSIL_APP_DIR", "/opt/x", 1);
    EXPECT_EQ(GetAppFolder(), "/opt/x/");
    unsetenv("DAVENSIL_APP_DIR");
}

TEST(FileNames, RepairTable) {
    struct Case {
        // A std::string, because one of the names holds a NUL character that a plain C string
        // would end at.
        std::string name;
        // Counted from 1 and in bytes: in the last row three two-byte letters come first, so the
        // colon is at 7. Zero means that no character is refused, yet ".", ".." and the empty name
        // also give 0 and are still repaired.
        int invalidPos;
        std::string replaced;  // with '#'
        // When removal would leave nothing usable, the characters become '_' instead: nine refused
        // ones give nine underscores.
        std::string removed;
    };
    // Dots are refused only when they make up the whole name, so the ".." inside "a/../b" stays.
    const Case cases[] = {
        {"plain.txt", 0, "plain.txt", "plain.txt"},
        {"a:b?.txt", 2, "a#b#.txt", "ab.txt"},
        {"\\/:*?\"<>|", 1, "#########", "_________"},
        {std::string("nul\0x", 5), 4, "nul#x", "nulx"},
        {"tab\there", 4, "tab#here", "tabhere"},
        {"..", 0, "##", "__"},
        {".", 0, "#", "_"},
        {"", 0, "#", "_"},
        {"a/../b", 2, "a#..#b", "a..b"},
        {"имя:файла", 7, "имя#файла", "имяфайла"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InvalidFileNameCharPos(c.name), c.invalidPos) << c.name;
        EXPECT_EQ(ReplaceInvalidChars(c.name, '#'), c.replaced) << c.name;
        EXPECT_EQ(RemoveInvalidChars(c.name), c.removed) << c.name;
    }
    // A replacement that is itself refused becomes '_'.
    EXPECT_EQ(ReplaceInvalidChars("a:b", '/'), "a_b");
}

TEST(FileNames, AskValidFileName) {
    Settings = TSettings();
    std::string name = "good.txt";
    EXPECT_EQ(AskValidFileName(name, false), 1);

    Settings.Master_Recovery.CanReplaceSymbols = true;
    Settings.Master_Recovery.UnknownSymbols = "#";
    name = "a:b?.txt";
    int asked = 0;
    // The comma operator counts the call and then answers 1, go on. The count must stay 0, because
    // automatic replacement comes before the dialog.
    OnAskRename = [&](std::string&, bool) { return ++asked, 1; };
    EXPECT_EQ(AskValidFileName(name, false), 1);
    EXPECT_EQ(name, "a#b#.txt");
    EXPECT_EQ(asked, 0);
    // No usable replacement character: the file is skipped, never written under a refused name.
    Settings.Master_Recovery.UnknownSymbols = "";
    name = "a:b";
    EXPECT_EQ(AskValidFileName(name, false), 7);
    // The asterisk is itself refused in file names, so it is no usable replacement either.
    Settings.Master_Recovery.UnknownSymbols = "*";
    EXPECT_EQ(AskValidFileName(name, false), 7);

    // The rename dialog: its new name is taken whatever it answers; 0 counts as skip.
    Settings.Master_Recovery.CanReplaceSymbols = false;
    const std::pair<int, int> answers[] = {{1, 1}, {7, 7}, {9, 9}, {0, 7}, {2, 2}};
    for (const auto& [answer, expected] : answers) {
        // The dialog of the round before changed the name to a valid one, so it is made invalid
        // again; otherwise no question would be asked.
        name = "x|y";
        bool folder = false;
        OnAskRename = [&](std::string& n, bool isFolder) {
            folder = isFolder;
            n = "renamed";
            return answer;
        };
        EXPECT_EQ(AskValidFileName(name, true), expected);
        EXPECT_EQ(name, "renamed");
        EXPECT_TRUE(folder);
    }
    // A dialog that answers "go on" with a refused name does not get it written.
    OnAskRename = [](std::string& n, bool) { return n = "still:bad", 1; };
    name = "x|y";
    EXPECT_EQ(AskValidFileName(name, false), 7);
    OnAskRename = nullptr;
    // With no dialog attached nobody can supply a valid name, so the answer is 7, skip.
    name = "x|y";
    EXPECT_EQ(AskValidFileName(name, false), 7);
}

TEST(FileNames, InvalidNameMessageListsTheCharacters) {
    UseLanguage("English");
    std::string shown;
    OnPrompt = [&](TPromptKind kind, TPromptButtons, const std::string& caption, const std::string& text) {
        EXPECT_EQ(kind, TPromptKind::Warning);
        EXPECT_EQ(caption, "Tolvar Davensil 3.9");
        shown = text;
        return TPromptResult::Ok;
    };
    ShowInvalidFileNameMessage();
    // The handler refers to a local variable of this test and must not be called after the test
    // has ended.
    OnPrompt = nullptr;
    EXPECT_NE(shown.find("\\ / : * ? \" < > |"), std::string::npos) << shown;
}

TEST(Colours, DarkenAndBlend) {
    EXPECT_EQ(BlendColors(0xFFFFFF, 0xFFFFFF, 50), 0xFFFFFFu);
    EXPECT_EQ(BlendColors(0x000000, 0x0000FF, 50), 0x000080u);  // 127.5 rounds to even: 128
    EXPECT_EQ(BlendColors(0x000000, 0x000001, 50), 0x000000u);  // 0.5 rounds to even: 0
    // The percentage is the share of the first colour, so at 100 the first colour comes back
    // unchanged.
    EXPECT_EQ(BlendColors(0x102030, 0x405060, 150), 0x102030u);  // held to 100
    EXPECT_EQ(DarkenColor(0xFFFFFF, 50), 0x7F7F7Fu);             // 128 taken off each channel
    // The amount is a percentage of 256, not of the channel's own value: 30% is 76.8. A negative
    // percentage brightens, which is how black can become lighter.
    EXPECT_EQ(DarkenColor(0x000000, -30), 0x4D4D4Du);            // 76.8 rounds to 77
    EXPECT_EQ(DarkenColor(0x808080, 2.5), 0x7A7A7Au);            // 6.4 rounds to 6
    // At 100% the amount is 256, and 16 - 256 is held at 0 so that no channel borrows from its
    // neighbour.
    EXPECT_EQ(DarkenColor(0x101010, 200), 0x000000u);            // held to 100
    EXPECT_EQ(DarkenColor(0x808080, 0.1953125), 0x808080u);      // 0.5 rounds to even: 0
}

TEST(PerLanguage, Addresses) {
    // CurrentLanguage is shared with other tests, so the value found here is put back at the end.
    const std::string saved = CurrentLanguage;
    CurrentLanguage = "English";
    EXPECT_FALSE(IsRussianOrUkrainian());
    EXPECT_EQ(GetSiteUrl().rfind("https://", 0), 0u);
    const std::string root = GetSiteRootAddress();
    EXPECT_EQ(GetSiteAddress(), root);
    CurrentLanguage = "Russian";
    EXPECT_TRUE(IsRussianOrUkrainian());
    EXPECT_EQ(GetSiteAddress(), root + "/ru/");
    EXPECT_EQ(GetSiteRootAddress(), root);
    EXPECT_EQ(GetSupportPageUrl(), "https://" + root + "/ru/support.htm");
    // The German pages are chosen by the language's own name, Deutsch, as CurrentLanguage holds
    // it.
    CurrentLanguage = "Deutsch";
    EXPECT_EQ(GetSupportPageUrl(), "https://" + root + "/de/support.htm");
    const std::string general = GetSupportEmail();
    CurrentLanguage = "Ukrainian";
    EXPECT_TRUE(IsRussianOrUkrainian());
    EXPECT_NE(GetSupportEmail(), general);
    CurrentLanguage = "russian";  // comparisons are exact
    EXPECT_FALSE(IsRussianOrUkrainian());
    CurrentLanguage = saved;
}

TEST(SpecialFolders, UserFoldersAndFoundFolders) {
    TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    testsupport::Run("mkdir -p '" + dir.file("config") + "'");
    // Covers the three cases of a lookup: $HOME is replaced by the home folder, an absolute path
    // is taken as it is, and a folder without an entry, here Pictures, gets its default name below
    // the home folder.
    testsupport::WriteFile(dir.file("config/user-dirs.dirs"),
                           std::string("# written by xdg-user-dirs-update\n"
                                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                       "XDG_MUSIC_DIR=\"/srv/music\"\n"));
    EXPECT_EQ(GetSystemFolderPath(CSIDL_PERSONAL), dir.path() + "/Dokumente");
    EXPECT_EQ(GetSystemFolderPath(CSIDL_MYMUSIC), "/srv/music");
    EXPECT_EQ(GetSystemFolderPath(CSIDL_MYPICTURES), dir.path() + "/Pictures");
    EXPECT_EQ(GetSystemFolderPath(0x7777), "");
    // Filled with leftovers to show that all three results are overwritten, also when there is no
    // caption or drive to report.
    std::string path = "x", caption = "y";
    int drive = 5;
    GetSystemFolder(CSIDL_DESKTOPDIRECTORY, path, caption, drive);
    EXPECT_EQ(path, dir.path() + "/Desktop");
    EXPECT_EQ(caption, "");
    EXPECT_EQ(drive, -1);  // the drive list is empty
    EXPECT_EQ(PathBelowMountPoint("/"), "/");

    // A drive whose found folders are /a/b, with "a" also pointing back at the root.
    Drives.List.clear();
    Files.List.clear();
    TDriveInfo d;
    // Maps a folder's first cluster to the indexes of its entries in Files.List: the root holds 0
    // ("a") and 2 ("self"), and cluster 100, which is "a", holds 1 ("b").
    d.ParentClusters = {{fcRootDir, {0, 2}}, {100, {1}}};
    Drives.List.push_back(d);
    TFile a, b, loop;
    a.FileInfo.strName = "a";
    a.FileInfo.FirstCluster = 100;
    b.FileInfo.strName = "b";
    b.FileInfo.FirstCluster = 200;
    loop.FileInfo.strName = "self";
    loop.FileInfo.FirstCluster = fcRootDir;
    Files.List = {a, b, loop};
    // The expected number is an index into Files.List, or -1. "/self/self/a" returns to the root
    // twice and then finds 0; a loop on the disk is harmless here because each step uses up one
    // part of the path. The root itself has no entry and gives -1, and letter case matters.
    const std::pair<const char*, int> cases[] = {
        {"/a/b", 1}, {"/a", 0}, {"/a/b/", 1}, {"/a/c", -1}, {"/", -1}, {"", -1}, {"/self/self/a", 0}, {"/A", -1},
    };
    for (const auto& [p, expected] : cases) {
        int number = 42;
        EXPECT_EQ(FindFolderByPath(0, p, number), expected >= 0) << p;
        EXPECT_EQ(number, expected) << p;
    }
    int number = 42;
    // The list holds one drive, so index 3 is outside it and must be refused before it is used.
    EXPECT_FALSE(FindFolderByPath(3, "/a", number));
    EXPECT_EQ(number, -1);
    Drives.List.clear();
    Files.List.clear();
}

TEST(System, AdministratorMeansReadingDisks) {
    if (::geteuid() == 0) {
        EXPECT_TRUE(IsUserAdmin());
        return;
    }
    // Anyone else reads disks as a member of the "disk" group, as `id` lists the groups.
    if (!testsupport::HaveTool("id")) GTEST_SKIP() << "id missing: the groups cannot be listed";
    // Blanks on both sides let " disk " match a whole group name only, not a longer name that
    // contains it.
    std::string groups = " " + testsupport::RunOutput("id -nG") + " ";
    // The output ends in a newline; as a blank it lets the last group in the list match too.
    std::replace(groups.begin(), groups.end(), '\n', ' ');
    EXPECT_EQ(IsUserAdmin(), groups.find(" disk ") != std::string::npos) << groups;
}
