// The program's own language files: every file has every entry of every table, and every
// translation takes the same format arguments as the English text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uIniFile.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"

namespace {

std::string CommonFile(const std::string& name) {
    return testsupport::SourceDir() + "/Language/common/" + name + ".lng";
}

}  // namespace

class CommonLanguageFile : public ::testing::TestWithParam<const char*> {};

TEST_P(CommonLanguageFile, HasEveryEntryWithTheEnglishArguments) {
    const std::string name = GetParam();
    ASSERT_TRUE(std::filesystem::exists(CommonFile(name))) << CommonFile(name);
    const TIniFile english(CommonFile("English"));
    const TIniFile file(CommonFile(name));
    for (const auto& s : CommonSections()) {
        EXPECT_TRUE(file.SectionExists(s.Name)) << name << ": no section " << s.Name;
        for (size_t i = 0; i < s.Count; ++i) {
            const std::string key = std::to_string(i);
            const std::string text = ReadLanguageValue(file, s.Name, key);
            const std::string reference = ReadLanguageValue(english, s.Name, key);
            EXPECT_FALSE(text.empty()) << name << ": " << s.Name << "/" << i << " is empty";
            EXPECT_TRUE(SameFormatSignature(text, reference))
                << name << ": " << s.Name << "/" << i << " takes other arguments than English:\n  " << text
                << "\n  " << reference;
        }
        // No key beyond the table (a typing error in a key number would be lost silently).
        for (const auto& key : file.ReadSection(s.Name)) {
            int64_t n = -1;
            EXPECT_TRUE(TryStrToInt(key, n) && n >= 0 && size_t(n) < s.Count)
                << name << ": " << s.Name << " has a key " << key << " outside its " << s.Count << " entries";
        }
    }
    // No section that the program does not read.
    for (const auto& section : file.ReadSections()) {
        bool known = false;
        for (const auto& s : CommonSections()) known = known || section == s.Name;
        EXPECT_TRUE(known) << name << ": unknown section " << section;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CommonLanguageFile, ::testing::Values("English", "Arabic", "Russian"));

TEST(CommonLanguageFiles, LoadFillsEveryTable) {
    setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 1);
    for (const char* name : {"English", "Arabic", "Russian"}) {
        ASSERT_TRUE(LoadLanguage(name)) << name;
        for (const auto& s : CommonSections())
            for (size_t i = 0; i < s.Count; ++i) EXPECT_FALSE(Txt(*s.Table, i).empty()) << name << " " << s.Name << "/" << i;
    }
    unsetenv("DAVENSIL_APP_DIR");
}

// Counted words: every "{{...}}" group of every language file has as many forms as its
// language counts ("1 read", "2 reads"; Russian three forms, Arabic six).
TEST(LanguageFilesPlurals, EveryGroupHasTheLanguagesForms) {
    const struct {
        const char* Name;
        size_t Forms;
    } languages[] = {{"English", 2}, {"Russian", 3}, {"Arabic", 6}};
    for (const auto& l : languages) {
        for (const std::string& file : {testsupport::SourceDir() + "/Language/common/" + l.Name + ".lng",
                                        testsupport::SourceDir() + "/Language/" + l.Name + ".lng"}) {
            std::ifstream in(file);
            ASSERT_TRUE(in) << file;
            std::string line;
            int groups = 0;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == ';') continue;
                for (size_t open = line.find("{{"); open != std::string::npos; open = line.find("{{", open + 2)) {
                    const size_t close = line.find("}}", open);
                    ASSERT_NE(close, std::string::npos) << file << ": " << line;
                    const std::string group = line.substr(open + 2, close - open - 2);
                    EXPECT_EQ(size_t(std::count(group.begin(), group.end(), '|')) + 1, l.Forms) << file << ": " << line;
                    ++groups;
                }
            }
            EXPECT_GT(groups, 0) << file;
        }
    }
}

// The messages as a user reads them, counted in each language's forms.
TEST(LanguageFilesPlurals, MessagesCountInTheLanguagesForms) {
    setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 1);
    const struct {
        const char* Language;
        int64_t Count;
        const char* Starts;  // the beginning of the failed-reads message
    } cases[] = {
        {"English", 1, "1 read of disk failed"},
        {"English", 2, "2 reads of disk failed"},
        {"English", 0, "0 reads of disk failed"},
        {"Russian", 1, "1 операция чтения disk не удалась"},
        {"Russian", 3, "3 операции чтения disk не удались"},
        {"Russian", 5, "5 операций чтения disk не удались"},
        {"Russian", 11, "11 операций чтения disk не удались"},
        {"Russian", 21, "21 операция чтения disk не удалась"},
        {"Russian", 104, "104 операции чтения disk не удались"},
        {"Arabic", 1, "فشلت 1 عملية قراءة من disk"},
        {"Arabic", 2, "فشلت 2 عمليتا قراءة من disk"},
        {"Arabic", 7, "فشلت 7 عمليات قراءة من disk"},
        {"Arabic", 15, "فشلت 15 عملية قراءة من disk"},
    };
    const std::string before = CurrentLanguage;
    for (const auto& c : cases) {
        // As switching the interface language does.
        ASSERT_TRUE(LoadLanguage(c.Language)) << c.Language;
        CurrentLanguage = c.Language;
        const std::string shown = Fmt(PluralText(Txt(e_Message, 25), c.Count), c.Count, std::string("disk"),
                                      std::string("1 KB"), std::string());
        EXPECT_EQ(shown.rfind(c.Starts, 0), 0u) << c.Language << " " << c.Count << ": " << shown;
    }
    ASSERT_TRUE(LoadLanguage("English"));
    CurrentLanguage = before;
    unsetenv("DAVENSIL_APP_DIR");
}

// The causes the program names are worded in every language: in English as the system words
// them (so English messages and the command-line tool read as before), in Russian and Arabic
// in those languages, whether or not the system has a locale or a translation for them.
TEST(LanguageFilesCauses, EveryNamedCauseIsTranslated) {
    setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 1);
    const int causes[] = {EIO, ENODEV, EACCES, ENOSPC, EROFS, ENOENT, EPERM, ENXIO, EDQUOT, ENOMEDIUM, EBUSY, ENOTCONN};
    const std::string before = CurrentLanguage;
    ASSERT_TRUE(LoadLanguage("English"));
    std::vector<std::string> english;
    for (const int e : causes) {
        CurrentLanguage = "English";
        EXPECT_EQ(CauseText(e), std::strerror(e)) << e;
        EXPECT_EQ(SystemErrorText(e), std::strerror(e)) << e;
        english.push_back(SystemErrorText(e));
    }
    EXPECT_EQ(ShownReadWhy("sectors 10-11, 20: x"), "sectors 10-11, 20: x");
    for (const char* language : {"Russian", "Arabic"}) {
        ASSERT_TRUE(LoadLanguage(language));
        CurrentLanguage = language;
        for (size_t i = 0; i < std::size(causes); ++i) {
            const std::string shown = SystemErrorText(causes[i]);
            EXPECT_FALSE(shown.empty()) << language << " " << causes[i];
            EXPECT_NE(shown, english[i]) << language << " " << causes[i];
            for (const char c : shown) EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(c))) << language << ": " << shown;
        }
        // The sector reader's words; a text that does not start with them stays as it is.
        EXPECT_EQ(ShownReadWhy("sector 3088: " + SystemErrorText(EIO)), Txt(e_Causes, 34) + " 3088: " + SystemErrorText(EIO));
        EXPECT_EQ(ShownReadWhy("sectors 1-2, 9: x"), Txt(e_Causes, 35) + " 1-2, 9: x");
        // A cause noted in English before the language was switched is said in it too.
        EXPECT_EQ(ShownReadWhy("sector 7: Input/output error"), Txt(e_Causes, 34) + " 7: " + SystemErrorText(EIO));
        EXPECT_EQ(ShownReadWhy("sectorsX"), "sectorsX");
    }
    // Full, read-only and not the user's to write: three texts; any other cause none.
    for (const char* language : {"English", "Russian", "Arabic"}) {
        ASSERT_TRUE(LoadLanguage(language));
        const std::string full = DestinationCauseText(ENOSPC), readOnly = DestinationCauseText(EROFS),
                          forbidden = DestinationCauseText(EACCES);
        EXPECT_FALSE(full.empty() || readOnly.empty() || forbidden.empty()) << language;
        EXPECT_TRUE(full != readOnly && readOnly != forbidden && full != forbidden) << language;
        EXPECT_EQ(DestinationCauseText(EDQUOT), full);
        EXPECT_EQ(DestinationCauseText(EPERM), forbidden);
        for (const int other : {0, EIO, EFBIG, ENAMETOOLONG}) EXPECT_EQ(DestinationCauseText(other), "") << other;
    }
    LoadLanguage("English");
    CurrentLanguage = before;
    unsetenv("DAVENSIL_APP_DIR");
}
