// Damaged settings and language files under AddressSanitizer: whatever the bytes, reading
// stays inside its buffers and yields texts or defaults.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uIniFile.h"

TEST(DamagedIni, RandomAndCraftedInput) {
    std::vector<std::string> inputs;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const auto bytes = testsupport::RandomBytes(2000 + seed * 97, seed);
        std::string s(bytes.begin(), bytes.end());
        // Sprinkle the syntax characters so that sections, keys and references appear.
        for (size_t i = 0; i < s.size(); i += 7) s[i] = "[]=@\n<br>0123"[(i / 7 + seed) % 13];
        inputs.push_back(s);
    }
    inputs.push_back("[e_General\n0=@e_General[0]\n1=@[\n2=@]\n3=@e_General[99999999999999999999]\n");
    inputs.push_back("[e_General]\n0=@e_General[-1]\n-1=x\n1=\xF0\x9F\x98\n2=\xC0\xAF\n3=" + std::string(5000, '\xE2'));
    inputs.push_back(std::string("\xEF\xBB\xBF") + "[e_General]\r\n0=<BR<br><Br>\r\n=\r\n[]\r\n[ ]\r\n");
    for (const auto& text : inputs) {
        TIniFile ini;
        ini.Parse(text);
        for (const auto& section : ini.ReadSections()) {
            for (const auto& key : ini.ReadSection(section)) {
                const std::string v = ReadLanguageValue(ini, section, key);
                EXPECT_LE(v.size(), 2047u * 3);
                EXPECT_EQ(SanitizeUtf8(v), v);  // always valid UTF-8
                (void)ini.ReadInteger(section, key, 0);
                (void)ini.ReadString(section, key, "");
            }
        }
        TTextTable table(21);
        ReadLanguageSection(ini, table, 21, "e_General");
        // What was read can be written and read back.
        TIniFile again;
        again.Parse(ini.Text());
        EXPECT_EQ(again.ReadSections(), ini.ReadSections());
    }
}
