// Our own reader of Rich Text Format: turns the bytes of an RTF file into paragraphs of
// formatted runs (bold, italic, underline, strike-through, font, size, colours, raised and
// lowered text, alignment and indents) that the text previewer lays out. Destinations that
// hold no body text (font and colour tables, style sheet, document information, pictures,
// objects, field instructions, anything marked \* that we do not know) are read or skipped.
//
// Found RTF is hostile input: the reader walks the bytes once without recursion; groups
// nest in an explicit stack that stops growing at MaxRtfDepth (deeper groups still count,
// so their closing braces balance); \bin lengths, numbers, tables and the text produced are
// bounded; a missing closing brace, a cut-off control word or stray bytes end or skip
// quietly. Plain C++: no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t MaxRtfDepth = 512;

struct TRtfCharFormat {
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    int HalfPoints = 0;        // font size in half points; 0 = the base size
    int Raise = 0;             // 1 raised (superscript), -1 lowered (subscript)
    int64_t Color = -1;        // 0xRRGGBB text colour; -1 = the base colour
    int64_t Background = -1;   // 0xRRGGBB highlight; -1 = none
    std::string FontName;      // empty = the base face
    bool operator==(const TRtfCharFormat&) const = default;
};

struct TRtfRun {
    std::string Text;  // UTF-8
    TRtfCharFormat Format;
};

enum TRtfAlignment { raLeft, raCenter, raRight, raJustify };

struct TRtfParagraph {
    TRtfAlignment Alignment = raLeft;
    int LeftIndent = 0;   // twips
    int FirstIndent = 0;  // twips, may be negative
    std::vector<TRtfRun> Runs;
};

struct TRtfDocument {
    std::vector<TRtfParagraph> Paragraphs;
    // Paragraphs read past ReadRtf's MaxParagraphs: counted, not kept.
    size_t ParagraphsLeftOut = 0;
    // The whole body text as PlainText gives it (line breaks as line ends), kept or left
    // out: its characters (code points, line ends not counted) and its lines (an empty last
    // line not counted).
    int64_t TextChars = 0, TextLines = 0;
    // The body text, paragraphs joined with '\n'.
    std::string PlainText() const;
};

// Reads an RTF file's bytes. False when the data does not begin with "{\rtf" (after
// leading blanks); the document then still holds what could be read as RTF, so a caller
// that trusts the extension shows it anyway. MaxChars bounds the body text kept (reading
// ends there); past MaxParagraphs paragraphs the text is only counted.
bool ReadRtf(const uint8_t* Data, size_t Size, TRtfDocument& Doc, size_t MaxChars = 64u << 20,
             size_t MaxParagraphs = SIZE_MAX);
