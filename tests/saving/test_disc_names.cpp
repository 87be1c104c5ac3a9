// Names on a disc or in an ISO image: a found name longer than the Joliet tree holds (103
// UTF-16 units) or the image's own tree takes (255 UTF-8 bytes) is shortened with its
// extension kept, never inside a character, and a clash that the shortening makes is settled
// with a counter.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/pUnicode.h"
#include "saving/uDiscBackend.h"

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

}  // namespace
