// The per-window language files: each has every entry of every section the English file
// has, with the English format arguments; loading and switching the language.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uIniFile.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"

namespace {

std::string FormFile(const std::string& name) { return testsupport::SourceDir() + "/Language/" + name + ".lng"; }

const TCommonSection* FindSection(const std::string& name) {
    for (const auto& s : FormTextSections())
        if (name == s.Name) return &s;
    return nullptr;
}

}  // namespace

class FormLanguageFile : public ::testing::TestWithParam<const char*> {};

TEST_P(FormLanguageFile, HasEveryEnglishEntryWithTheEnglishArguments) {
    const std::string name = GetParam();
    ASSERT_TRUE(std::filesystem::exists(FormFile(name))) << FormFile(name);
    const TIniFile english(FormFile("English"));
    const TIniFile file(FormFile(name));
    const auto sections = english.ReadSections();
    ASSERT_FALSE(sections.empty());
    for (const auto& section : sections) {
        // Sections of the window tables; others (the wizard's own) are checked where they are read.
        const TCommonSection* s = FindSection(section);
        if (!s) continue;
        EXPECT_TRUE(file.SectionExists(section)) << name << ": no section " << section;
        for (size_t i = 0; i < s->Count; ++i) {
            const std::string key = std::to_string(i);
            const std::string text = ReadLanguageValue(file, section, key);
            const std::string reference = ReadLanguageValue(english, section, key);
            EXPECT_FALSE(text.empty()) << name << ": " << section << "/" << i << " is empty";
            EXPECT_TRUE(SameFormatSignature(text, reference))
                << name << ": " << section << "/" << i << " takes other arguments than English:\n  " << text << "\n  "
                << reference;
        }
        for (const auto& key : file.ReadSection(section)) {
            int64_t n = -1;
            EXPECT_TRUE(TryStrToInt(key, n) && n >= 0 && size_t(n) < s->Count)
                << name << ": " << section << " has a key " << key << " outside its " << s->Count << " entries";
        }
    }
    // Every section of a translation is one English has.
    for (const auto& section : file.ReadSections()) EXPECT_TRUE(english.SectionExists(section)) << name << ": unknown section " << section;
}

INSTANTIATE_TEST_SUITE_P(Languages, FormLanguageFile, ::testing::Values("English", "Arabic", "Russian"));

TEST(FormTexts, LoadFillsTheTablesAndAMissingFileKeepsThem) {
    setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 1);
    ASSERT_TRUE(LoadFormTexts("Russian"));
    EXPECT_EQ(Txt(Menu, 0), "&Файл");
    for (size_t i = 0; i < StatusBar.size(); ++i) EXPECT_FALSE(Txt(StatusBar, i).empty()) << i;
    // A language whose per-window file is missing leaves every table as it was.
    EXPECT_FALSE(LoadFormTexts("Klingon"));
    EXPECT_FALSE(LoadFormTexts("../Language/English"));
    EXPECT_EQ(Txt(Menu, 0), "&Файл");
    ASSERT_TRUE(LoadFormTexts("english"));  // the file name's letter case does not matter
    EXPECT_EQ(Txt(Menu, 0), "&File");
    unsetenv("DAVENSIL_APP_DIR");
}

TEST(FormTexts, SetLanguageStoresTheNameAndRelabelsOnlyWithAFile) {
    setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 1);
    int relabelled = 0;
    OnChangeAllLanguages = [&] { ++relabelled; };
    SetLanguage("Arabic");
    EXPECT_EQ(Settings.Main.Language, "Arabic");
    EXPECT_EQ(CurrentLanguage, "Arabic");
    EXPECT_EQ(relabelled, 1);
    EXPECT_EQ(Txt(Main, 7), "هذا المجلد فارغ.");
    // No per-window file: the name is taken, nothing is re-labelled.
    SetLanguage("Klingon");
    EXPECT_EQ(Settings.Main.Language, "Klingon");
    EXPECT_EQ(relabelled, 1);
    EXPECT_EQ(Txt(Main, 7), "هذا المجلد فارغ.");
    SetLanguage("English");
    EXPECT_EQ(relabelled, 2);
    OnChangeAllLanguages = nullptr;
    unsetenv("DAVENSIL_APP_DIR");
}
