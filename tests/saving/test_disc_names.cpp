// Names on a disc or in an ISO image: a found name longer than the Joliet tree holds (103
// UTF-16 units) or the image's own tree takes (255 UTF-8 bytes) is shortened with its
// extension kept, never inside a character, and a clash that the shortening makes is settled
// with a counter. The ISO 9660 volume name writes the digits of every script as 0-9, and the
// run's account keeps its paths in their order in a right-to-left interface.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "platform/pUnicode.h"
#include "saving/uDiscBackend.h"
#include "saving/uDiscIso.h"
#include "saving/uSaveAccount.h"

namespace {

size_t Units(const std::string& s) { return davensil::platform::Utf8ToUtf16(s).size(); }

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(DiscNames, ShortenedWithTheExtensionKeptAndClashesSettled) {
    std::set<std::string> taken;
    auto settle = [&](const std::string& name) {
        const std::string got = DiscName(name, [&](const std::string& c) { return taken.count(c) > 0; });
        taken.insert(got);
        return got;
    };
    struct Case {
        std::string Name, Want;
    };
    const std::string a110 = Repeat("a", 110);
    const Case cases[] = {
        {"short name.txt", "short name.txt"},
        {Repeat("b", 103), Repeat("b", 103)},
        {Repeat("e", 104), Repeat("e", 103)},
        {a110 + " first.txt", Repeat("a", 99) + ".txt"},
        {a110 + " second.txt", Repeat("a", 95) + " (2).txt"},
        {a110 + " third.txt", Repeat("a", 95) + " (3).txt"},
        // Cyrillic letters are one unit each.
        {Repeat("Ж", 120) + ".jpg", Repeat("Ж", 99) + ".jpg"},
        // Chinese characters are one unit but three bytes each: 99 of them would be 297
        // bytes, more than the image's tree takes, so the bytes decide.
        {Repeat("\xE6\xBC\xA2", 120) + ".txt", Repeat("\xE6\xBC\xA2", 83) + ".txt"},
        {Repeat("\xE6\xBC\xA2", 121) + ".txt", Repeat("\xE6\xBC\xA2", 82) + " (2).txt"},
        // 90 of them fit the Joliet tree but not the image's (270 bytes).
        {Repeat("\xE5\xAD\x97", 90), Repeat("\xE5\xAD\x97", 85)},
        // A "extension" of more than 15 characters is part of the name.
        {Repeat("c", 100) + "." + Repeat("d", 20), Repeat("c", 100) + "." + Repeat("d", 2)},
    };
    for (const Case& c : cases) {
        const std::string got = settle(c.Name);
        EXPECT_EQ(got, c.Want) << c.Name;
        EXPECT_LE(Units(got), size_t(kJolietNameUnits));
        EXPECT_LE(got.size(), size_t(kIsoNameBytes));
        EXPECT_TRUE(DiscNameFits(got));
    }
}

TEST(DiscNames, ACharacterOutsideTheBasicPlaneIsNeverCut) {
    // U+1F600 takes two units: 60 of them (120 units) must lose whole pairs only.
    const std::string name = Repeat("\xF0\x9F\x98\x80", 60) + ".png";
    const std::string got = DiscName(name, [](const std::string&) { return false; });
    EXPECT_EQ(got, Repeat("\xF0\x9F\x98\x80", 49) + ".png");
    EXPECT_EQ(Units(got), 102u);
}

TEST(DiscNames, TheIsoVolumeNameWritesTheDigitsOfEveryScriptAs0To9) {
    const struct {
        const char* Label;
        const char* Id;
        bool Changed;
    } cases[] = {
        {"PHOTOS_2026", "PHOTOS_2026", false},
        {"photos 2026", "PHOTOS_2026", false},
        {"15 \u062F\u064A\u0633\u0645\u0628\u0631 2026", "15________2026", true},
        // Arabic-Indic: the default label of the Arabic interface.
        {"\u0661\u0666 \u062F\u064A\u0633\u0645\u0628\u0631 \u0662\u0660\u0662\u0666", "16________2026", true},
        // Extended Arabic-Indic (Persian, Urdu).
        {"\u06F1\u06F4\u06F0\u06F5/\u06F0\u06F9", "1405_09", true},
        {"\u0968\u0966\u0968\u0966", "2020", true},                      // Devanagari
        {"\u09E7\u0E52\uFF13\u1041", "1231", true},                      // Bengali, Thai, fullwidth, Myanmar
        {"\U0001D7D9\U0001D7CE x", "10_X", true},                          // mathematical digits, beyond 16 bits
        {"\u0669\u0660\u06F9\u06F0\u096F\u0966", "909090", true},      // each script's 0 and 9
        {"\u065F\u066A\u06EF\u06FA\u0965\u0970", "______", true},      // their neighbours are no digits
        {"\u00B2\u2153\u2460", "___", true},                              // numbers that are no decimal digits
    };
    for (const auto& c : cases) {
        bool changed = !c.Changed;
        EXPECT_EQ(IsoVolumeIdOf(c.Label, changed), c.Id) << c.Label;
        EXPECT_EQ(changed, c.Changed) << c.Label;
    }
    // 32 characters at most, digits counted one each.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "\u0667";
    bool changed = false;
    EXPECT_EQ(IsoVolumeIdOf(many, changed), std::string(32, '7'));

    // Put into a primary volume descriptor only.
    std::vector<uint8_t> pvd(2048, 0);
    pvd[0] = 1;
    std::memcpy(pvd.data() + 1, "CD001", 5);
    std::memset(pvd.data() + 40, '_', 32);
    PutIsoVolumeId(pvd.data(), "\u0661\u0666 \u0662\u0660\u0662\u0666");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd.data()) + 40, 32), "16_2026" + std::string(25, ' '));
    std::vector<uint8_t> joliet = pvd;
    joliet[0] = 2;
    std::memset(joliet.data() + 40, 0, 32);
    PutIsoVolumeId(joliet.data(), "X");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(joliet.data()) + 40, 32), std::string(32, '\0'));
}

TEST(DiscLog, PathsAndNamesKeepTheirOrderInARightToLeftInterface) {
    const std::string mark = "\u200E";  // left-to-right mark
    TSaveAccount account;
    account.Add(TSaveOutcome::Incomplete, "/DOCS/a.txt");
    account.Add(TSaveOutcome::Failed, "/\u0645\u062C\u0644\u062F/b.txt");
    for (const std::string where : {"/tmp/out/ar1.iso", "/tmp/out/", "/\u0645\u062C\u0644\u062F/ar1.iso",
                                    "ftp://user@127.0.0.1/upload here/", "stdio:/tmp/disc"}) {
        for (const bool rtl : {false, true}) {
            IsRightToLeft = rtl;
            const std::vector<std::string> lines = account.Lines(where);
            IsRightToLeft = false;
            const std::string fence = rtl ? mark : std::string();
            ASSERT_EQ(lines.size(), 7u);
            EXPECT_EQ(lines[4], Fmt(SaveAccountText(4), fence + where + fence)) << where;
            EXPECT_EQ(lines[5], Fmt(SaveAccountText(5), fence + "/DOCS/a.txt" + fence)) << where;
            EXPECT_EQ(lines[6], Fmt(SaveAccountText(6), fence + "/\u0645\u062C\u0644\u062F/b.txt" + fence)) << where;
        }
    }
}

}  // namespace
