// The settings store: defaults, a full round trip, damaged files, the first-start language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "common/uIniFile.h"
#include "common/uSettingVars.h"

using testsupport::TempDir;

namespace {

// Points the program folder and the configuration folder at a temporary folder.
class SettingsTest : public ::testing::Test {
protected:
    // The last argument 1 makes setenv replace a value the machine already has, so the real
    // settings are neither read nor written. The locale variables are removed because a language
    // set on the machine would otherwise decide the first-start language.
    void SetUp() override {
        setenv("DAVENSIL_APP_DIR", dir.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path() + "/config").c_str(), 1);
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
    }
    void TearDown() override { unsetenv("DAVENSIL_APP_DIR"); }
    // The user's file, in the configuration folder the environment names.
    std::string Ini() const {
        // Asking for the name also creates the folder, so a test can write the file straight away.
        // The quotes keep the blanks in the folder name from splitting the shell argument.
        testsupport::Run("mkdir -p '" + dir.path() + "/config/Tolvar Davensil 3.9'");
        return dir.path() + "/config/Tolvar Davensil 3.9/Settings.ini";
    }
    // A Settings.ini shipped in the program folder.
    std::string Shipped() const { return dir.file("Settings.ini"); }
    // Google Test builds a new fixture object for each test, so each test has its own TempDir.
    TempDir dir;
};

// A settings record where every key differs from its default.
TSettings Changed() {
    // Fields left out here would keep their defaults, and the round trip could not tell a lost key
    // from a kept one. A new setting therefore needs a line here and a check in the round-trip
    // test.
    TSettings s;
    s.Main.Language = "Russian";
    s.Main.Left = -5;
    s.Main.Top = 7;
    s.Main.Width = 1024;
    s.Main.Height = 700;
    s.Main.Maximize = false;
    s.Main.TreeWidth = 300;
    s.Main.RightPanelsWidth = 250;
    s.Main.ImageBar = s.Main.CommunityBar = s.Main.WhereBar = false;
    s.Main.EncryptedInColor = s.Main.PreviewInStatusBar = false;
    // Filled by position: ViewStyle, SortIndex, SortRevers, then the column widths. Reordering the
    // fields of the record would shift these values without a compile error where the types still
    // fit.
    s.FileList = {1, 3, -1, {11, 12, 13, 14, 15, 16}};
    s.FileListDisks = {0, 2, -1, {21, 22, 23, 24, 25}};
    s.DiskManager = {false, 123, false};
    s.Preview.IsOn = false;
    // Position order here is IsOn, Height, Menu, ViewStyle, SortIndex, SortRevers, widths. The 5
    // for SortRevers is deliberate: this list keeps it, while the disk list turns a 5 into 1.
    s.RecoveryList = {false, 150, false, 1, 2, 5, {31, 32, 33}};
    s.HexViewer = {1, 2, 3, 4, true, false, true};
    s.Master = {true, true};
    s.Master_Recovery.Type = 3;
    s.Master_Recovery.Remember = true;
    s.Master_Recovery.Path = "/home/user/Recovered files";
    s.Master_Recovery.Folders = false;
    s.Master_Recovery.ADS = false;
    s.Master_Recovery.CanReplaceSymbols = true;
    s.Master_Recovery.UnknownSymbols = "#";
    s.Master_ISO.File = "/tmp/disc image.iso";
    s.Master_FTP.ServerName = "127.0.0.1";
    s.Master_FTP.UserName = "ftpuser";
    s.Master_FTP.Password = "secret1";
    // Set together with a password so that the round trip shows the password staying out of the
    // file even when remembering is on.
    s.Master_FTP.RememberPassword = true;
    s.Master_FTP.RemoteDir = "/incoming";
    s.Master_FTP.PassiveMode = false;
    s.Master_FTP_Proxy.Use = true;
    s.Master_FTP_Proxy.ServerName = "proxy.local";
    s.Master_FTP_Proxy.UserName = "proxyuser";
    s.Master_FTP_Proxy.Password = "secret2";
    s.Master_FTP_Proxy.RememberPassword = true;
    s.Find.Advanced = true;
    // Outer blanks, quotes, an equals sign and a semicolon are what an INI reader could trim or
    // take for syntax, so they show whether the text is protected when written.
    s.Find.Text = "  \"quoted\" text with = and ;  ";
    s.Find.CaseSensitive = s.Find.WholeWords = true;
    s.Find.HiddenFiles = s.Find.SystemFiles = false;
    s.Find.BySize = true;
    s.Find.SizeType = 1;
    s.Find.SizeAtLeast = 2;
    s.Find.SizeSpecify = 3;
    s.Find.ByDate = true;
    s.Find.DateCreated = 4;
    s.Find.DateType = 5;
    s.MountImage.Create = "/srv/images/";
    return s;
}

// Checks a sample of the defaults, not all of them. The home folder is passed in because the
// default of MountImage.Create is built from it, with a slash added.
void ExpectDefaults(const TSettings& s, const std::string& home) {
    const TSettings d;
    EXPECT_EQ(s.Main.Language, "English");
    EXPECT_EQ(s.Main.Left, 100);
    EXPECT_EQ(s.Main.Width, 800);
    EXPECT_TRUE(s.Main.Maximize);
    EXPECT_EQ(s.FileList.ViewStyle, 2);
    EXPECT_EQ(s.FileList.ColumnWidths, d.FileList.ColumnWidths);
    EXPECT_EQ(s.FileListDisks.ViewStyle, 4);
    EXPECT_EQ(s.RecoveryList.ViewStyle, 3);
    EXPECT_EQ(s.HexViewer.Width, 960);
    EXPECT_FALSE(s.HexViewer.Maximize);
    EXPECT_FALSE(s.Master.ShowOnStartup);
    EXPECT_TRUE(s.Master_Recovery.Folders);
    EXPECT_EQ(s.Master_Recovery.UnknownSymbols, "_");
    EXPECT_TRUE(s.Master_FTP.PassiveMode);
    EXPECT_TRUE(s.Find.HiddenFiles);
    EXPECT_EQ(s.MountImage.Create, home + "/");
}

}  // namespace

TEST_F(SettingsTest, MissingFileGivesDefaultsAndSaveWritesEveryKey) {
    // Starts from changed values, so the defaults found afterwards must have been put there by
    // LoadSettings and are not just what the global record held before.
    Settings = Changed();
    LoadSettings();
    ExpectDefaults(Settings, dir.path());
    EXPECT_FALSE(Settings.Main.Placed);  // no file: the first start places the window
    EXPECT_EQ(SettingsFileName(), Ini());
    ASSERT_TRUE(SaveSettings());
    const TIniFile ini(Ini());
    size_t keys = 0;
    for (const auto& section : ini.ReadSections()) keys += ini.ReadSection(section).size();
    // Each column width counts as a key of its own. By section, in the order listed below: 13 + 9
    // + 8 + 3 + 1 + 9 + 7 + 2 + 7 + 1 + 6 + 5 + 13 + 1 = 85. A new setting changes this number and
    // the one SettingsKeyCount gives.
    EXPECT_EQ(keys, 85u);
    EXPECT_EQ(SettingsKeyCount(), 85);
    EXPECT_EQ(ini.ReadSections(),
              (std::vector<std::string>{"Main", "FileList", "FileListDisks", "DiskManager", "Preview", "RecoveryList",
                                        "HexViewer", "Master", "Master_Recovery", "Master_ISO", "Master_FTP",
                                        "Master_FTP_Proxy", "Find", "MountImage"}));
}

TEST_F(SettingsTest, RoundTripKeepsEveryValueButNeverWritesPasswords) {
    Settings = Changed();
    ASSERT_TRUE(SaveSettings());
    // Searches the raw text instead of asking for the Password keys, so a password written under
    // another key or section would be found as well.
    const std::string text = testsupport::RunOutput("cat '" + Ini() + "'");
    EXPECT_EQ(text.find("secret1"), std::string::npos);
    EXPECT_EQ(text.find("secret2"), std::string::npos);
    // Back to defaults before loading. Without this the record would still hold the changed
    // values, and a key that was never written would pass unnoticed.
    Settings = TSettings();
    LoadSettings();
    TSettings expected = Changed();
    // The passwords are the one expected difference; the RememberPassword flags beside them must
    // survive.
    expected.Master_FTP.Password.clear();
    expected.Master_FTP_Proxy.Password.clear();
    const TSettings& s = Settings;
    EXPECT_EQ(s.Main.Language, expected.Main.Language);
    EXPECT_EQ(s.Main.Left, expected.Main.Left);
    EXPECT_EQ(s.Main.Top, expected.Main.Top);
    EXPECT_EQ(s.Main.Width, expected.Main.Width);
    EXPECT_EQ(s.Main.Height, expected.Main.Height);
    EXPECT_EQ(s.Main.Maximize, expected.Main.Maximize);
    EXPECT_EQ(s.Main.TreeWidth, expected.Main.TreeWidth);
    EXPECT_EQ(s.Main.RightPanelsWidth, expected.Main.RightPanelsWidth);
    EXPECT_EQ(s.Main.ImageBar, false);
    EXPECT_EQ(s.Main.CommunityBar, false);
    EXPECT_EQ(s.Main.WhereBar, false);
    EXPECT_EQ(s.Main.EncryptedInColor, false);
    EXPECT_EQ(s.Main.PreviewInStatusBar, false);
    EXPECT_EQ(s.FileList.ViewStyle, 1);
    EXPECT_EQ(s.FileList.SortIndex, 3);
    EXPECT_EQ(s.FileList.SortRevers, -1);
    EXPECT_EQ(s.FileList.ColumnWidths, expected.FileList.ColumnWidths);
    EXPECT_EQ(s.FileListDisks.ViewStyle, 0);
    EXPECT_EQ(s.FileListDisks.SortIndex, 2);
    EXPECT_EQ(s.FileListDisks.SortRevers, -1);
    EXPECT_EQ(s.FileListDisks.ColumnWidths, expected.FileListDisks.ColumnWidths);
    EXPECT_EQ(s.DiskManager.IsOn, false);
    EXPECT_EQ(s.DiskManager.Height, 123);
    EXPECT_EQ(s.DiskManager.Legend, false);
    EXPECT_EQ(s.Preview.IsOn, false);
    EXPECT_EQ(s.RecoveryList.IsOn, false);
    EXPECT_EQ(s.RecoveryList.Height, 150);
    EXPECT_EQ(s.RecoveryList.Menu, false);
    EXPECT_EQ(s.RecoveryList.ViewStyle, 1);
    EXPECT_EQ(s.RecoveryList.SortIndex, 2);
    EXPECT_EQ(s.RecoveryList.SortRevers, 5);  // taken as read
    EXPECT_EQ(s.RecoveryList.ColumnWidths, expected.RecoveryList.ColumnWidths);
    EXPECT_EQ(s.HexViewer.Left, 1);
    EXPECT_EQ(s.HexViewer.Top, 2);
    // Sizes as small as 3 and 4 come back as they were, so loading does not force the window to a
    // usable size.
    EXPECT_EQ(s.HexViewer.Width, 3);
    EXPECT_EQ(s.HexViewer.Height, 4);
    EXPECT_EQ(s.HexViewer.Maximize, true);
    EXPECT_EQ(s.HexViewer.InfoIsOn, false);
    EXPECT_EQ(s.HexViewer.GotoIsOn, true);
    EXPECT_EQ(s.Master.ShowOnStartup, true);
    EXPECT_EQ(s.Master.AutoClose, true);
    EXPECT_EQ(s.Master_Recovery.Type, 3);
    EXPECT_EQ(s.Master_Recovery.Remember, true);
    EXPECT_EQ(s.Master_Recovery.Path, expected.Master_Recovery.Path);
    EXPECT_EQ(s.Master_Recovery.Folders, false);
    EXPECT_EQ(s.Master_Recovery.ADS, false);
    EXPECT_EQ(s.Master_Recovery.CanReplaceSymbols, true);
    EXPECT_EQ(s.Master_Recovery.UnknownSymbols, "#");
    EXPECT_EQ(s.Master_ISO.File, expected.Master_ISO.File);
    EXPECT_EQ(s.Master_FTP.ServerName, "127.0.0.1");
    EXPECT_EQ(s.Master_FTP.UserName, "ftpuser");
    EXPECT_EQ(s.Master_FTP.Password, "");
    EXPECT_EQ(s.Master_FTP.RememberPassword, true);
    EXPECT_EQ(s.Master_FTP.RemoteDir, "/incoming");
    EXPECT_EQ(s.Master_FTP.PassiveMode, false);
    EXPECT_EQ(s.Master_FTP_Proxy.Use, true);
    EXPECT_EQ(s.Master_FTP_Proxy.ServerName, "proxy.local");
    EXPECT_EQ(s.Master_FTP_Proxy.UserName, "proxyuser");
    EXPECT_EQ(s.Master_FTP_Proxy.Password, "");
    EXPECT_EQ(s.Master_FTP_Proxy.RememberPassword, true);
    EXPECT_EQ(s.Find.Advanced, true);
    EXPECT_EQ(s.Find.Text, expected.Find.Text);  // blanks, quotes, "=" and ";" kept
    EXPECT_EQ(s.Find.CaseSensitive, true);
    EXPECT_EQ(s.Find.WholeWords, true);
    EXPECT_EQ(s.Find.HiddenFiles, false);
    EXPECT_EQ(s.Find.SystemFiles, false);
    EXPECT_EQ(s.Find.BySize, true);
    EXPECT_EQ(s.Find.SizeType, 1);
    EXPECT_EQ(s.Find.SizeAtLeast, 2);
    EXPECT_EQ(s.Find.SizeSpecify, 3);
    EXPECT_EQ(s.Find.ByDate, true);
    EXPECT_EQ(s.Find.DateCreated, 4);
    EXPECT_EQ(s.Find.DateType, 5);
    EXPECT_EQ(s.MountImage.Create, "/srv/images/");
}

TEST_F(SettingsTest, ValuesAreReadAsTheProfileRoutinesReadThem) {
    // The section and the first key are in lower case, blanks surround one equals sign, and the
    // line ends change from CRLF to LF after the first section. The values must be found all the
    // same.
    testsupport::WriteFile(Ini(),
                           "[main]\r\nmaximize=2\r\nWidth = 0x10 \r\nHeight=abc\r\nLeft=-20\r\nTop=99999999999\r\n"
                           "[FileList]\nSortRevers=0\n[FileListDisks]\nSortRevers=5\n[RecoveryList]\nSortRevers=5\n"
                           "[HexViewer]\nMaximize=0\nInfoIsOn=no\n");
    LoadSettings();
    EXPECT_TRUE(Settings.Main.Maximize);     // any non-zero number is true
    EXPECT_EQ(Settings.Main.Width, 16);      // hexadecimal
    EXPECT_TRUE(Settings.Main.Placed);       // the file gave the window its size
    EXPECT_EQ(Settings.Main.Height, 600);    // no number: default
    EXPECT_EQ(Settings.Main.Left, -20);
    EXPECT_EQ(Settings.Main.Top, 100);       // does not fit 32 bits: default
    // For the two file lists 0 and 5 both become 1, while the -1 of the round trip is kept. The
    // recovery list has no such correction and returns its 5.
    EXPECT_EQ(Settings.FileList.SortRevers, 1);
    EXPECT_EQ(Settings.FileListDisks.SortRevers, 1);
    EXPECT_EQ(Settings.RecoveryList.SortRevers, 5);
    EXPECT_FALSE(Settings.HexViewer.Maximize);
    EXPECT_TRUE(Settings.HexViewer.InfoIsOn);  // no number: default
}

TEST_F(SettingsTest, DamagedFileKeepsWhatCanBeRead) {
    // Width stands before the garbage, so it must survive whatever follows it. The later
    // Width=3333 is ignored because the first key wins, while Height, found only in the second
    // [Main], is still picked up.
    std::string text = "[Main]\nWidth=1111\n";
    const auto garbage = testsupport::RandomBytes(4096, 7);
    text.append(garbage.begin(), garbage.end());
    text += "\n[Main]\nHeight=2222\nWidth=3333\n";  // a repeated section: read as one, first key wins
    text += "Left=" + std::string(10 * 1024 * 1024, '7') + "\n";  // a 10 MB line is not read
    // The length 9 is needed: three zero bytes plus the six characters of the Top line. Without it
    // the string would end at the first zero byte and nothing would be added. The zero bytes keep
    // the line from counting as Top, which stays 100.
    text += std::string("\0\0\0Top=5\n", 9);
    // The [FileList header lacks its closing bracket and opens no section, so ViewStyle=9 does not
    // reach the file list, which keeps its default 2.
    text += "[Find]\nText=still here\n[FileList\nViewStyle=9\n";
    ASSERT_TRUE(testsupport::WriteFile(Ini(), text));
    LoadSettings();
    EXPECT_EQ(Settings.Main.Width, 1111);
    EXPECT_EQ(Settings.Main.Height, 2222);
    EXPECT_EQ(Settings.Main.Left, 100);
    EXPECT_EQ(Settings.Main.Top, 100);
    EXPECT_EQ(Settings.Find.Text, "still here");
    EXPECT_EQ(Settings.FileList.ViewStyle, 2);
    EXPECT_EQ(Settings.Main.Language, "English");
    // Saving rewrites a clean file that reads back the same.
    ASSERT_TRUE(SaveSettings());
    const TSettings saved = Settings;
    LoadSettings();
    EXPECT_EQ(Settings.Main.Width, saved.Main.Width);
    EXPECT_EQ(Settings.Main.Height, saved.Main.Height);
    EXPECT_EQ(Settings.Find.Text, "still here");
    // The input held a line of over 10 million characters; this limit shows that saving did not
    // carry it over.
    EXPECT_LT(testsupport::ReadFile(Ini()).size(), 100000u);
}

TEST_F(SettingsTest, ShippedFileGivesDefaultsUserFileWinsAndOnlyTheUserFileIsWritten) {
    // Two users, or two copies, share one program folder: its file stays as shipped.
    const std::string shipped = "[Main]\nWidth=1234\nHeight=567\n[Find]\nText=shipped\n";
    // Only the shipped file exists at this point. Ini() has not been called in this test, so the
    // user's folder is missing too and SaveSettings has to create it.
    ASSERT_TRUE(testsupport::WriteFile(Shipped(), shipped));
    LoadSettings();
    EXPECT_EQ(Settings.Main.Width, 1234);
    EXPECT_EQ(Settings.Main.Height, 567);
    EXPECT_EQ(Settings.Find.Text, "shipped");
    Settings.Main.Width = 999;
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(SettingsFileName(), Ini());
    const auto kept = testsupport::ReadFile(Shipped());
    EXPECT_EQ(std::string(kept.begin(), kept.end()), shipped);
    // The user's values win over the shipped ones; what the user never changed is what was
    // shipped when the user's file was written.
    LoadSettings();
    EXPECT_EQ(Settings.Main.Width, 999);
    EXPECT_EQ(Settings.Main.Height, 567);
    // Another user (another configuration folder) starts from the shipped defaults.
    setenv("XDG_CONFIG_HOME", (dir.path() + "/other").c_str(), 1);
    // The global record still holds the first user's 999, so 1234 shows that loading replaced it
    // with the shipped value.
    LoadSettings();
    EXPECT_EQ(Settings.Main.Width, 1234);
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(SettingsFileName(), dir.path() + "/other/Tolvar Davensil 3.9/Settings.ini");
    EXPECT_FALSE(testsupport::ReadFile(SettingsFileName()).empty());
    // Without XDG_CONFIG_HOME the file goes below ~/.config.
    unsetenv("XDG_CONFIG_HOME");
    // The name follows the environment at the time of the call; a name remembered from an earlier
    // call would fail here.
    EXPECT_EQ(SettingsFileName(), dir.path() + "/.config/Tolvar Davensil 3.9/Settings.ini");
}

TEST_F(SettingsTest, FirstRunLanguage) {
    struct Case {
        const char* firstRunFile;  // content of FirstRun.ini, nullptr for none
        const char* lang;          // LANG, nullptr for none
        bool result;
        const char* name;
    };
    // FirstRun=0 refuses even though LANG names a known language. Without a Language key or
    // without the file, LANG decides: de_DE gives Deutsch, and C gives nothing.
    const Case cases[] = {
        {"[Settings]\nLanguage=1049\n", nullptr, true, "Russian"},
        {"[Settings]\nLanguage=2057\n", nullptr, true, "English"},
        {"[Settings]\nFirstRun=0\nLanguage=1031\n", "de_DE.UTF-8", false, ""},
        {"[Settings]\nLanguage=abc\n", nullptr, false, ""},
        {nullptr, "de_DE.UTF-8", true, "Deutsch"},
        {nullptr, "zh_TW.UTF-8", true, "TradChinese"},
        {nullptr, "C.UTF-8", false, ""},
        {"[Settings]\nFirstRun=1\n", "ar_EG.UTF-8", true, "Arabic"},
    };
    for (const auto& c : cases) {
        const std::string file = dir.path() + "/config/Tolvar Davensil 3.9/FirstRun.ini";
        // The rows share one folder, and a row without a file needs the one from the row before
        // gone. The result is ignored, since at the first row there is nothing to remove.
        std::remove(file.c_str());
        if (c.firstRunFile) {
            testsupport::Run("mkdir -p '" + dir.path() + "/config/Tolvar Davensil 3.9'");
            testsupport::WriteFile(file, std::string(c.firstRunFile));
        }
        if (c.lang) setenv("LANG", c.lang, 1);
        else unsetenv("LANG");
        std::string name;
        EXPECT_EQ(GetFirstRunLanguage(name), c.result) << (c.firstRunFile ? c.firstRunFile : c.lang);
        // On a refusal the name is not checked, so the empty names in the table are only fillers.
        if (c.result) {
            EXPECT_EQ(name, c.name);
        }
        // The second start keeps the file's language.
        std::string again;
        // Called again with the same file and LANG. Even a row that has just returned true must
        // now return false, so the first call has to leave a lasting mark.
        EXPECT_FALSE(GetFirstRunLanguage(again));
        EXPECT_FALSE(IsFirstRun);
    }
}
