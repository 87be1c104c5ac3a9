// The RTF reader under AddressSanitizer: a corpus of well-formed documents gives the text
// and formatting a reader expects, and a corpus of damaged ones (deep nesting, unbalanced
// and cut-off groups, bad escapes, huge numbers and \bin lengths, broken tables, random
// bytes) never reads out of bounds, never grows without bound and still ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "common/uRtfReader.h"

namespace {

// Passes the string's own length, so bytes after an embedded NUL reach the reader too. The limits
// are ReadRtf's defaults, and its return value, whether the RTF signature was found, is handed out
// only when asked for.
TRtfDocument Read(const std::string& s, bool* signature = nullptr) {
    TRtfDocument d;
    const bool ok = ReadRtf(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d);
    if (signature) *signature = ok;
    return d;
}

// Plain is the whole expected PlainText() in UTF-8, compared exactly, so a stray space or line end
// fails the case.
struct TextCase {
    const char* Name;
    const char* Rtf;
    const char* Plain;
};

const TextCase kTextCases[] = {
    {"plain", R"({\rtf1\ansi Hello world})", "Hello world"},
    {"paragraphs", R"({\rtf1\ansi One\par Two\par})", "One\nTwo"},
    {"font table skipped", R"({\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}{\f1 Times;}}\f1 Text})", "Text"},
    {"colour table skipped", R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf1 Red})", "Red"},
    {"escapes", R"({\rtf1 a\{b\}c\\d})", "a{b}c\\d"},
    {"hex in cp1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", "caf\xC3\xA9"},
    {"hex in cp1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"font charset", R"({\rtf1\ansi{\fonttbl{\f0\fcharset204 Arial;}}\f0 \'c0})", "\xD0\x90"},
    {"unicode with fallback", R"({\rtf1\uc1 x\u8364?y})", "x\xE2\x82\xACy"},
    {"negative unicode", R"({\rtf1\u-4064?})", "\xEF\x80\xA0"},
    {"surrogate pair", R"({\rtf1\uc0\u-10179\u-8704 })", "\xF0\x9F\x98\x80"},
    {"uc2 fallback of two", R"({\rtf1\uc2\u1040\'c0\'c0B})", "\xD0\x90" "B"},
    {"ignorable destination", R"({\rtf1{\*\generator Writer;}{\*\unknownthing junk}Body})", "Body"},
    {"info and pict skipped", R"({\rtf1{\info{\title T}{\author A}}{\pict\pngblip 89504e47}Seen})", "Seen"},
    {"field shows its result", R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt Link}}})", "Link"},
    {"bin skipped", "{\\rtf1 a\\bin3 {}}b}", "ab"},
    {"named characters", R"({\rtf1 \lquote q\rquote\emdash\bullet})", "\xE2\x80\x98q\xE2\x80\x99\xE2\x80\x94\xE2\x80\xA2"},
    {"table cells", R"({\rtf1 \trowd A\cell B\cell\row C})", "A\tB\t\nC"},
    {"line breaks of the file are no text", "{\\rtf1 ab\r\ncd}", "abcd"},
};

TEST(RtfReader, TextOfWellFormedDocuments) {
    for (const TextCase& c : kTextCases) {
        bool sig = false;
        const TRtfDocument d = Read(c.Rtf, &sig);
        EXPECT_TRUE(sig) << c.Name;
        EXPECT_EQ(d.PlainText(), c.Plain) << c.Name;
    }
}

TEST(RtfReader, FormattingFollowsGroups) {
    const TRtfDocument d = Read(
        R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1 Courier New;}}{\colortbl;\red255\green0\blue0;})"
        R"(\pard\qc\f0\fs32 Normal {\b Bold {\i BoldItalic}} \ul Under\ulnone {\cf1 Red} {\f1 Mono}\par)"
        R"(\pard\li720 Indented {\super up}\par})");
    // Later checks index both paragraphs, so a wrong count has to end the test here.
    ASSERT_EQ(d.Paragraphs.size(), 2u);
    const TRtfParagraph& p = d.Paragraphs[0];
    EXPECT_EQ(p.Alignment, raCenter);
    // Gives the first run containing the text, or null, which is why each result is asserted
    // before use. The pointer leads into the document and lasts only as long as it does.
    auto find = [&](const TRtfParagraph& para, const std::string& text) -> const TRtfRun* {
        for (const TRtfRun& r : para.Runs)
            if (r.Text.find(text) != std::string::npos) return &r;
        return nullptr;
    };
    // The trailing space belongs to the search: it keeps "BoldItalic" from matching and shows that
    // the space before the inner group stays in the bold run.
    const TRtfRun* bold = find(p, "Bold ");
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->Format.Bold);
    EXPECT_FALSE(bold->Format.Italic);
    const TRtfRun* bi = find(p, "BoldItalic");
    ASSERT_TRUE(bi);
    EXPECT_TRUE(bi->Format.Bold && bi->Format.Italic);
    // \fs32 was set outside both groups, so this shows that nested groups inherit what they don't
    // change.
    EXPECT_EQ(bi->Format.HalfPoints, 32);
    const TRtfRun* normal = find(p, "Normal");
    ASSERT_TRUE(normal);
    EXPECT_FALSE(normal->Format.Bold);
    EXPECT_EQ(normal->Format.FontName, "Arial");
    const TRtfRun* under = find(p, "Under");
    ASSERT_TRUE(under);
    EXPECT_TRUE(under->Format.Underline);
    const TRtfRun* red = find(p, "Red");
    ASSERT_TRUE(red);
    // The colour table opens with a lone semicolon, which is entry 0, so \cf1 means the red entry
    // after it. Red is the high byte of the value.
    EXPECT_EQ(red->Format.Color, 0xFF0000);
    EXPECT_FALSE(red->Format.Underline);
    const TRtfRun* mono = find(p, "Mono");
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->Format.FontName, "Courier New");
    EXPECT_EQ(d.Paragraphs[1].LeftIndent, 720);
    // The first paragraph was centred. \pard has to put the alignment back, or \qc would leak into
    // this one.
    EXPECT_EQ(d.Paragraphs[1].Alignment, raLeft);
    const TRtfRun* up = find(d.Paragraphs[1], "up");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->Format.Raise, 1);
}

// A font's name is read in the font's character set (else the document's), as its text is:
// the face the text is shown in is named in UTF-8, never in the file's bytes.
TEST(RtfReader, FontNamesAreReadInTheirCharacterSet) {
    // In the \fcharset128 case two escapes make one character: 82 6c is the full-width M and 82 72
    // the full-width S, so decoding byte by byte would give a wrong name. The last case has no
    // \fcharset and falls back on \ansicpg1252, where e9 becomes C3 A9.
    const struct {
        const char* Rtf;
        const char* Font;
    } cases[] = {
        {R"({\rtf1{\fonttbl{\f0\fcharset204 \'c0\'f0\'e8\'e0\'eb;}}\f0 x})", "\xD0\x90\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB"},
        {R"({\rtf1{\fonttbl{\f0\fcharset128 \'82\'6c\'82\'72 Mincho;}}\f0 x})", "\xEF\xBC\xAD\xEF\xBC\xB3 Mincho"},
        {R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Caf\'e9 Sans;}}\f0 x})", "Caf\xC3\xA9 Sans"},
    };
    for (const auto& c : cases) {
        const TRtfDocument d = Read(c.Rtf);
        ASSERT_FALSE(d.Paragraphs.empty() || d.Paragraphs[0].Runs.empty()) << c.Rtf;
        EXPECT_EQ(d.Paragraphs[0].Runs[0].Format.FontName, c.Font) << c.Rtf;
    }
}

TEST(RtfReader, WithoutSignatureStillReads) {
    // Starts as true, so the false expected below must come from the reader.
    bool sig = true;
    // Of the two spaces after \b0 the first ends the control word and the second is text, hence
    // one space in the result.
    const TRtfDocument d = Read(R"(\b Hello\b0  there)", &sig);
    EXPECT_FALSE(sig);
    EXPECT_EQ(d.PlainText(), "Hello there");
}

// Damaged input: each must end, stay in bounds and keep its text within limits.
std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(RtfReader, DamagedCorpusNeverCrashes) {
    struct Damaged {
        const char* Name;
        std::string Rtf;
        // Null is for cases where only the ending, the bounds and the size limit are checked.
        const char* MustContain;  // text that must survive, or null
    };
    // Text after the damage is often required as well: "after" follows 200000 closed groups, and
    // "b" follows 50000 surplus braces. The NUL case gives its length explicitly, since a string
    // built from the bare literal would stop at the first NUL.
    const std::vector<Damaged> corpus = {
        {"deep nesting 200000", "{\\rtf1 " + Repeat("{", 200000) + "deep" + Repeat("}", 200000) + " after}", "after"},
        {"deep nesting never closed", "{\\rtf1 " + Repeat("{\\b ", 100000) + "x", "x"},
        {"only closing braces", "{\\rtf1 a" + Repeat("}", 50000) + "b", "ab"},
        {"cut inside control word", "{\\rtf1 text\\fontt", "text"},
        {"cut after backslash", "{\\rtf1 text\\", "text"},
        {"cut inside hex escape", "{\\rtf1 text\\'e", "text"},
        {"bad hex escape", "{\\rtf1 a\\'zzb}", "a"},
        {"huge number", "{\\rtf1\\fs99999999999999999999999 big\\u99999999999999999999? x}", "big"},
        {"negative huge number", "{\\rtf1\\li-99999999999999 x}", "x"},
        {"huge bin length", "{\\rtf1 a\\bin999999999999 xyz}", "a"},
        {"negative bin length", "{\\rtf1 a\\bin-5 b}", nullptr},
        {"over-long control word", "{\\rtf1 " + Repeat("a", 5) + "\\" + Repeat("z", 100000) + " ok}", "ok"},
        {"font table never closed", "{\\rtf1{\\fonttbl{\\f0 Arial;" + Repeat("{\\f1 X;", 30000), nullptr},
        {"colour table flood", "{\\rtf1{\\colortbl" + Repeat(";\\red1", 100000) + "}\\cf99999 t}", "t"},
        {"font index out of range", "{\\rtf1{\\fonttbl{\\f0 A;}}\\f7\\cf-3\\highlight42 t}", "t"},
        {"uc larger than text", "{\\rtf1\\uc16\\u65 ab}", "A"},
        {"lone surrogates", "{\\rtf1\\uc0\\u-10179 x\\u-8704 y}", "x"},
        {"ignorable without word", "{\\rtf1{\\* }{\\*}z}", "z"},
        {"NUL and control bytes", std::string("{\\rtf1 a\0\x01\x02\x1f b}", 16), "a"},
        {"paragraph flood", "{\\rtf1 " + Repeat("\\par", 200000) + " end}", "end"},
        {"empty", "", nullptr},
        {"signature only", "{\\rtf", nullptr},
    };
    for (const Damaged& c : corpus) {
        const TRtfDocument d = Read(c.Rtf);
        // Even empty input must leave one paragraph.
        ASSERT_FALSE(d.Paragraphs.empty()) << c.Name;
        const std::string text = d.PlainText();
        // The limit grows with the input, so 100 bytes of RTF may give at most 416 bytes of text.
        // The constant leaves a little room for tiny or empty input.
        EXPECT_LE(text.size(), c.Rtf.size() * 4 + 16) << c.Name;
        if (c.MustContain) {
            EXPECT_NE(text.find(c.MustContain), std::string::npos) << c.Name << ": " << text.substr(0, 80);
        }
    }
}

TEST(RtfReader, RandomBytesAndMutations) {
    // The fixed seed and plain rng() % n, rather than a library distribution, repeat the same
    // inputs on each run, so a failing round can be reproduced.
    std::mt19937 rng(20261214);
    const std::string seed =
        R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Courier;}}{\colortbl;\red1\green2\blue3;})"
        R"({\*\generator x;}\pard\qc\f0\fs24 Hello {\b bold \'e9\u8364?} {\field{\*\fldinst X}{\fldrslt Y}}\par\f1 \'c0\bin2 ab})";
    // Mostly characters that mean something to the syntax, so an edit tends to change structure.
    // Where it is indexed, sizeof minus 1 leaves out the closing NUL.
    const char alphabet[] = "{}\\'*abu0123456789-; \r\n";
    for (int round = 0; round < 3000; ++round) {
        std::string s = seed;
        const int edits = 1 + int(rng() % 12);
        // An erase or a cut at 0 can empty the string, and the next rng() % s.size() would then
        // divide by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: s[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            case 1: s.erase(at, 1 + rng() % 8); break;
            case 2: s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
            default: s.resize(at); break;
            }
        }
        TRtfDocument d;
        ReadRtf(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d);
        ASSERT_FALSE(d.Paragraphs.empty());
    }
    // Here only the opening is valid, so the reader goes through up to 4096 arbitrary bytes after
    // a good signature.
    for (int round = 0; round < 300; ++round) {
        std::string s = "{\\rtf1 ";
        const size_t n = 1 + rng() % 4096;
        for (size_t i = 0; i < n; ++i) s += char(rng() & 0xFF);
        TRtfDocument d;
        ReadRtf(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d);
        ASSERT_FALSE(d.Paragraphs.empty());
    }
}

// Line ends count within the limit: text that fills it and the empty paragraphs after it.
TEST(RtfReader, TextIsBoundedByMaxChars) {
    // Against a limit of 1000: 80000 characters in one paragraph, exactly 1000 followed by 400
    // paragraph ends, paragraph ends alone, and 3000 pairs of a letter and an end.
    for (const std::string& body : {Repeat("abcdefgh", 10000), Repeat("abcdefgh", 125) + Repeat("\\par ", 400),
                                    Repeat("\\par ", 3000), Repeat("a\\par ", 3000)}) {
        const std::string s = "{\\rtf1 " + body + "}";
        TRtfDocument d;
        ReadRtf(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d, 1000);
        // The bodies are plain ASCII, so bytes and characters are the same number here.
        EXPECT_LE(d.PlainText().size(), 1000u) << body.substr(0, 40);
    }
}

// Past MaxParagraphs the text is counted, not kept: the paragraphs kept are the first ones of
// the whole document, and the counts of its characters and lines (a line break, \line, ends
// a line too; an empty last line is none) are the whole text's, however few are kept.
TEST(RtfReader, ParagraphsPastTheLimitAreCountedNotKept) {
    const std::string bodies[] = {"One\\par Two\\par", "a\\par b\\line c\\par\\par d", "\\par\\par x\\par",
                                  "caf\\'e9\\par \\u8364?\\par end\\line", Repeat("ab\\par ", 300) + "z",
                                  Repeat("\\par ", 50), "no paragraphs at all"};
    for (const std::string& body : bodies) {
        const std::string s = "{\\rtf1\\ansi " + body + "}";
        const TRtfDocument whole = Read(s);
        // The whole text's counts, from its plain text.
        const std::string plain = whole.PlainText();
        // For "a\par b\line c\par\par d" this finds 4 characters and 4 breaks, and with last at 1
        // the expected line count is 5.
        int64_t chars = 0, breaks = 0, last = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            // \line appears in the plain text as U+2028, three bytes long. Its first byte counts
            // as the break, and the other two are continuation bytes, which the test below passes
            // over.
            if (plain[i] == '\n' || plain.compare(i, 3, "\xE2\x80\xA8") == 0) {
                ++breaks;
                last = 0;
            } else if ((uint8_t(plain[i]) & 0xC0) != 0x80) {
                ++chars;
                ++last;
            }
        }
        EXPECT_EQ(whole.TextChars, chars) << body.substr(0, 40);
        EXPECT_EQ(whole.TextLines, breaks + (last > 0 ? 1 : 0)) << body.substr(0, 40);
        // The unlimited read serves as the reference for the limited ones, so it must itself have
        // left nothing out.
        EXPECT_EQ(whole.ParagraphsLeftOut, 0u);
        // 100 is more than most bodies hold, so nothing may be left out there, but the body of 300
        // repeats and a "z" has 301 paragraphs and must report 201.
        for (size_t kept : {size_t(1), size_t(2), size_t(3), size_t(100)}) {
            TRtfDocument d;
            // The character limit of 64 Mi is far above these bodies, so only the paragraph limit
            // acts.
            ReadRtf(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d, 64u << 20, kept);
            ASSERT_EQ(d.Paragraphs.size(), std::min(kept, whole.Paragraphs.size())) << body.substr(0, 40) << " " << kept;
            EXPECT_EQ(d.Paragraphs.size() + d.ParagraphsLeftOut, whole.Paragraphs.size()) << body.substr(0, 40) << " " << kept;
            for (size_t i = 0; i < d.Paragraphs.size(); ++i) {
                // Runs are joined before comparing, so the check covers the paragraph's text and
                // not how it is divided into runs.
                std::string a, b;
                for (const TRtfRun& r : d.Paragraphs[i].Runs) a += r.Text;
                for (const TRtfRun& r : whole.Paragraphs[i].Runs) b += r.Text;
                EXPECT_EQ(a, b) << body.substr(0, 40) << " " << kept << " " << i;
            }
            EXPECT_EQ(d.TextChars, whole.TextChars) << body.substr(0, 40) << " " << kept;
            EXPECT_EQ(d.TextLines, whole.TextLines) << body.substr(0, 40) << " " << kept;
        }
    }
}

}  // namespace
