// The trimming rules the readers keep: which bytes each one cuts from the ends of a text.
#include <gtest/gtest.h>

#include <string>

#include "platform/pTrim.h"

namespace {

using namespace davensil;

TEST(Trim, EachRuleCutsItsOwnBytes) {
    // Built by count, because a string made from the literal "\0" would end at the NUL and be
    // empty.
    const std::string nul(1, '\0');
    struct Row {
        std::string in;
        std::string controls, space, lineSpace, lineBlanks, blanks;
    };
    // The literals are split after "\x01" because a hex escape takes in every hex digit after it,
    // so "\x01a" would be the single byte 0x1A. In the last row, TrimLineBlanks leaves "\n": it
    // cuts space, tab and CR from the left, FF and VT from the right, and stops at the line feed
    // from both sides.
    const Row rows[] = {
        {"", "", "", "", "", ""},
        {"  a b  ", "a b", "a b", "a b", "a b", "a b"},
        {"\t\ta\t", "a", "a", "a", "a", "a"},
        {"\r\na\r\n", "a", "a", "a", "\na\r\n", "\r\na\r\n"},
        {"\va\f", "a", "a", "\va\f", "a", "\va\f"},
        {nul + "a" + nul, "a", nul + "a" + nul, nul + "a" + nul, nul + "a" + nul, nul + "a" + nul},
        {"\x01" "a\x1f", "a", "\x01" "a\x1f", "\x01" "a\x1f", "\x01" "a\x1f", "\x01" "a\x1f"},
        {"\xC2\xA0" "a", "\xC2\xA0" "a", "\xC2\xA0" "a", "\xC2\xA0" "a", "\xC2\xA0" "a", "\xC2\xA0" "a"},
        {" \t\r\n\v\f", "", "", "\v\f", "\n", "\r\n\v\f"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TrimControls(r.in), r.controls) << r.in;
        EXPECT_EQ(TrimSpace(r.in), r.space) << r.in;
        EXPECT_EQ(TrimLineSpace(r.in), r.lineSpace) << r.in;
        EXPECT_EQ(TrimLineBlanks(r.in), r.lineBlanks) << r.in;
        EXPECT_EQ(TrimBlanks(r.in), r.blanks) << r.in;
    }
}

TEST(Trim, RightOfCutsTheEndOnly) {
    const std::string padded = std::string("  LABEL") + std::string(3, '\0') + "  ";
    // The length 2 keeps the NUL in the set; without it the set would be a lone space.
    EXPECT_EQ(TrimRightOf(padded, std::string(" \0", 2)), "  LABEL");
    EXPECT_EQ(TrimRightOf(padded, " "), std::string("  LABEL") + std::string(3, '\0'));
    EXPECT_EQ(TrimRightOf("   ", " "), "");
}

}  // namespace
