// Language files: the value syntax, missing files, the language list, identifiers and locales.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "common/uIniFile.h"

using testsupport::TempDir;

TEST(LanguageValues, SyntaxCases) {
    // Longer than the 2047 characters that are read of a value, so entry 9 shows the cut.
    const std::string longValue(3000, 'x');
    TIniFile ini;
    ini.Parse(
        "[e_General]\n"
        "0=  Bytes  \n"
        "1=one<BR>two\n"
        "2=  first <br> second  \n"
        "3=@e_General[5]\n"
        "4=\xC3\xA9t\xC3\xA9 \xFF end\n"
        "5=@e_General[2]\n"
        "[e_Files]\n"
        "0=  Word  <Br>  Word  \n"
        "1=@e_General[2]\n"
        "2=@e_General[x]\n"
        "3=@e_General[]\n"
        "4=@[12]\n"
        "5=@[3]\n"
        "6=@e_General[3]\n"
        "7=@e_Missing[1]\n"
        "8=@e_General[99]\n"
        "9=" + longValue + "\n"
        "10=\t\x01 trimmed \x02\t\n"
        "11=@e_General[ 2]\n"
        "12=a<br>b<bR>c<br\n");
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    // A direct value loses its outer blanks, but one reached through a reference keeps them:
    // e_Files 1 gives "  first \n second  ". A reference leading to another reference shows that
    // second one as plain text, so entries that point at each other cannot run in circles.
    const Case cases[] = {
        {"e_General", "0", "Bytes"},                      // blanks trimmed
        {"e_General", "1", "one\ntwo"},                   // upper-case tag
        {"e_Files", "0", "Word  \n  Word"},               // only the ends are trimmed
        {"e_Files", "1", "  first \n second  "},          // reference: taken as written, tags replaced
        {"e_Files", "2", "@e_General[x]"},                // not a number: stays
        {"e_Files", "3", "@e_General[]"},                 // nothing between the brackets: stays
        {"e_Files", "4", ""},                             // section with an empty name: empty
        {"e_Files", "5", "@[3]"},                         // four characters: no reference
        {"e_Files", "6", "@e_General[5]"},                // one level only
        {"e_Files", "7", ""},                             // missing section
        {"e_Files", "8", ""},                             // missing key
        {"e_Files", "9", std::string(2047, 'x')},         // read up to 2047 characters
        {"e_Files", "10", "trimmed"},                     // control characters trimmed
        {"e_Files", "11", "@e_General[ 2]"},              // a blank is no part of a number
        {"e_Files", "12", "a\nb\nc<br"},
        {"e_General", "4", "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD end"},  // invalid UTF-8 replaced
        {"e_Files", "99", ""},                            // missing entry
    };
    for (const auto& c : cases) EXPECT_EQ(ReadLanguageValue(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST(LanguageValues, SectionWithFewerKeysEmptiesTheRest) {
    TIniFile ini;
    ini.Parse("[s]\n0=zero\n2=two\n");
    // The old texts show that keys 1 and 3, which the section lacks, are emptied rather than left
    // over from the language before.
    TTextTable table = {"old0", "old1", "old2", "old3"};
    ReadLanguageSection(ini, table, 4, "s");
    EXPECT_EQ(table, (TTextTable{"zero", "", "two", ""}));
}

TEST(LanguageFiles, MissingFileLeavesTextsAndDoesNotCrash) {
    TempDir dir;
    setenv("DAVENSIL_APP_DIR", dir.path().c_str(), 1);
    // The tables are shared by the whole program and may hold texts from an earlier test, so they
    // are emptied to make the checks below meaningful.
    for (auto& s : CommonSections()) std::fill(s.Table->begin(), s.Table->end(), std::string());
    EXPECT_FALSE(LoadLanguage("English"));
    // A name with path parts in it is answered like a missing language.
    EXPECT_FALSE(LoadLanguage("../../etc/passwd"));
    EXPECT_EQ(Txt(e_General, 0), "");
    EXPECT_EQ(Txt(e_Controls, 1), "");
    EXPECT_EQ(Txt(e_Controls, 500), "");

    // A file whose name differs in letter case is found; sections it lacks stay empty.
    testsupport::Run("mkdir -p '" + dir.path() + "/Language/common'");
    // The file is english.lng while the program asks for English; on a file system that minds
    // letter case, this needs a search through the folder.
    testsupport::WriteFile(dir.file("Language/common/english.lng"), std::string("[e_General]\n0=bytes\n"));
    EXPECT_TRUE(LoadLanguage("English"));
    EXPECT_EQ(Txt(e_General, 0), "bytes");
    EXPECT_EQ(Txt(e_General, 1), "");
    // A second language overwrites every entry, also with empty texts.
    testsupport::WriteFile(dir.file("Language/common/Other.lng"), std::string("[e_General]\n1=KB\n"));
    EXPECT_TRUE(LoadLanguage("Other"));
    // Other.lng has no key 0, so "bytes" from the language before must not remain: the texts of
    // two languages are not mixed.
    EXPECT_EQ(Txt(e_General, 0), "");
    EXPECT_EQ(Txt(e_General, 1), "KB");
    unsetenv("DAVENSIL_APP_DIR");
}

TEST(LanguageList, CaptionsAndRightToLeft) {
    // The lookups below search LanguageCaptions, so the list has to be filled first.
    FillLanguageCaptions();
    ASSERT_EQ(LanguageCaptions.size(), 11u);
    std::string caption;
    int32_t index = -7;
    GetLanguageCaption("english", caption, index);
    EXPECT_EQ(caption, "English");
    EXPECT_EQ(index, 4);
    // For an unknown language the name itself serves as the caption and the index is not touched.
    // A caller must set the index beforehand to recognise this case; -7 stands for that here.
    index = -7;
    GetLanguageCaption("Klingon", caption, index);
    EXPECT_EQ(caption, "Klingon");
    EXPECT_EQ(index, -7);
    GetLanguageCaption("RUSSIAN", caption, index);
    EXPECT_EQ(caption, "Русский");
    EXPECT_EQ(index, 8);

    std::string name;
    GetLanguageByCaption("русский", name);  // Unicode letter case
    EXPECT_EQ(name, "Russian");
    GetLanguageByCaption("FRANÇAIS", name);
    EXPECT_EQ(name, "French");
    // An unknown caption comes back as the name, the mirror image of GetLanguageCaption.
    GetLanguageByCaption("Unknown", name);
    EXPECT_EQ(name, "Unknown");

    EXPECT_TRUE(IsRightToLeftLanguage("aRaBiC"));
    EXPECT_TRUE(IsRightToLeftLanguage("Arabic"));
    EXPECT_FALSE(IsRightToLeftLanguage("English"));
    EXPECT_FALSE(IsRightToLeftLanguage(""));
}

TEST(LanguageList, IdentifiersAndLocales) {
    // Identifiers without a language of their own, such as 1056 and -1, fall back to English, so a
    // caller gets a usable name for them.
    const std::pair<int, const char*> ids[] = {
        {1047, "English"}, {2052, "Chinese"}, {1028, "TradChinese"}, {33280, "Breton"}, {1049, "Russian"},
        {1056, "English"}, {2057, "English"}, {1025, "Arabic"},      {3098, "Serbian"}, {-1, "English"},
    };
    for (const auto& [id, expected] : ids) {
        std::string name;
        LcidToLanguageName(id, name);
        EXPECT_EQ(name, expected) << id;
    }
    // The encoding after the dot is ignored. The region decides for Chinese and Portuguese and the
    // script for Serbian, where @latin gives 2074 instead of 3098. Elsewhere it may not count:
    // en_GB gives the general English 1033. C, POSIX and an empty locale name no language and give
    // 0.
    const std::pair<const char*, int> locales[] = {
        {"de_DE.UTF-8", 1031}, {"ru_RU.UTF-8", 1049}, {"ar_EG", 1025},        {"zh_CN.UTF-8", 2052},
        {"zh_TW.UTF-8", 1028}, {"pt_BR.UTF-8", 1046}, {"pt_PT", 2070},        {"sr_RS@latin", 2074},
        {"sr_RS", 3098},       {"en_GB.UTF-8", 1033}, {"C.UTF-8", 0},         {"POSIX", 0},
        {"", 0},               {"uk_UA.UTF-8", 1058}, {"nl_BE.UTF-8", 1043},
    };
    for (const auto& [locale, id] : locales) EXPECT_EQ(LocaleToLcid(locale), id) << locale;

    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LC_MESSAGES", "it_IT.UTF-8", 1);
    // LC_ALL outranks the other two variables, so a value from the user's own session would hide
    // them.
    unsetenv("LC_ALL");
    EXPECT_EQ(EnvironmentLocale(), "it_IT.UTF-8");
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(EnvironmentLocale(), "ja_JP.UTF-8");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // With both stronger variables gone, LANG is the last one asked.
    EXPECT_EQ(EnvironmentLocale(), "fr_FR.UTF-8");
}

// The forms a number takes: English one|other, Russian one|few|many, Arabic
// zero|one|two|few|many|other; a group with fewer forms takes its last one.
TEST(LanguagePlurals, FormOfACount) {
    // Russian goes by the last two digits, then the last one: 21 and 1001 take the form for one,
    // but 11 to 14 and 111 take the form for many. Arabic also looks at the last two digits: 103
    // counts as 3 (few) and 111 as 11 (many), while 100 and 102 take the last form.
    const struct {
        const char* Language;
        int64_t Count;
        int Form;
    } cases[] = {
        {"English", 0, 1},   {"English", 1, 0},    {"English", 2, 1},    {"English", 101, 1},
        {"Russian", 0, 2},   {"Russian", 1, 0},    {"Russian", 2, 1},    {"Russian", 4, 1},
        {"Russian", 5, 2},   {"Russian", 11, 2},   {"Russian", 12, 2},   {"Russian", 14, 2},
        {"Russian", 21, 0},  {"Russian", 22, 1},   {"Russian", 111, 2},  {"Russian", 1001, 0},
        {"Arabic", 0, 0},    {"Arabic", 1, 1},     {"Arabic", 2, 2},     {"Arabic", 3, 3},
        {"Arabic", 10, 3},   {"Arabic", 11, 4},    {"Arabic", 99, 4},    {"Arabic", 100, 5},
        {"Arabic", 102, 5},  {"Arabic", 103, 3},   {"Arabic", 111, 4},   {"Klingon", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluralFormIndex(c.Language, c.Count), c.Form) << c.Language << " " << c.Count;

    const std::string before = CurrentLanguage;
    CurrentLanguage = "Russian";
    // One count chooses in every group: 3 is form 1 in Russian, which picks the second text of
    // both. The %d is left in place for the formatting that follows.
    EXPECT_EQ(PluralText("%d {{файл|файла|файлов}} ({{один|несколько}})", 3), "%d файла (несколько)");
    EXPECT_EQ(PluralText("%d {{файл|файла|файлов}}", 21), "%d файл");
    // A group without its closing braces is ordinary text and stays as written.
    EXPECT_EQ(PluralText("no group, {{unclosed", 2), "no group, {{unclosed");
    CurrentLanguage = "English";
    // An empty group yields an empty text, so just the blank between the groups remains in front
    // of "a".
    EXPECT_EQ(PluralText("{{}} {{a|b}}", 1), " a");
    CurrentLanguage = before;
}
