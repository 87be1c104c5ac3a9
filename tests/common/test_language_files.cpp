// The program's own language files: every file has every entry of every table, and every
// translation takes the same format arguments as the English text.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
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
