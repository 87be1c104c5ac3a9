/*
 * Runs the formatter over a table of formats, arguments and expected texts, then compares pairs of
 * formats. A format whose placeholders do not fit the arguments in number or type comes back
 * unchanged, not partly filled. Two formats match when they ask for the same kinds of argument in
 * the same order.
 */
#include <gtest/gtest.h>

#include "common/uSafeFormat.h"

TEST(SafeFormat, Cases) {
    struct Case {
        std::string fmt;
        std::vector<FormatArg> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"%s (%d)%s", {std::string("name"), int64_t(2), std::string(".txt")}, "name (2).txt"},
        {"%.2f%%", {12.345}, "12.35%"},
        {"%d files", {int64_t(-3)}, "-3 files"},
        {"%5d|", {int64_t(42)}, "   42|"},
        {"no args", {}, "no args"},
        {"%s", {int64_t(1)}, "%s"},                         // wrong type: raw text
        {"%s %s", {std::string("a")}, "%s %s"},             // too few arguments
        {"%s", {std::string("a"), std::string("b")}, "%s"},  // too many
        {"%n %s", {std::string("a")}, "%n %s"},             // unknown specifier
        {"%s", {std::string("%d %n")}, "%d %n"},            // an argument is never a format
        {"%.2f", {int64_t(3)}, "3.00"},                     // an integer where a fraction is asked
        {"100%% %x", {int64_t(255)}, "100% ff"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeFormat(c.fmt, c.args), c.expected) << c.fmt;
    // Fmt takes plain C++ values, so the caller wraps nothing in FormatArg.
    EXPECT_EQ(Fmt("%s (%d)%s", "a", 3, ".jpg"), "a (3).jpg");
}

TEST(SafeFormat, SignatureComparison) {
    EXPECT_TRUE(SameFormatSignature("Файл %s: %d", "File %s: %d"));
    // The precision is no part of the signature: .1 and .2 both ask for one fraction.
    EXPECT_TRUE(SameFormatSignature("%.1f", "%.2f"));
    EXPECT_FALSE(SameFormatSignature("%d %s", "%s %d"));
    EXPECT_FALSE(SameFormatSignature("%s", "%s %s"));
}
