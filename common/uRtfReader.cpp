// One pass over the bytes: a tokenizer (group open and close, control word with its
// optional number, control symbol, text byte) drives a state machine whose group states
// live in a vector. Bytes of the document's code page gather in a pending buffer and are
// decoded together (double-byte code pages need pairs) when anything else arrives.
#include "common/uRtfReader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/pCodePage.h"
#include "platform/pUnicode.h"

using davensil::platform::CharsetToCodePage;
using davensil::platform::AppendUtf8;
using davensil::platform::CodePageToUtf8;

// Turns the bytes of an RTF document into paragraphs of runs, each run a stretch of UTF-8 text
// with one character format, and joins them here into plain text with a newline between
// paragraphs. ReadRtf resets the document and starts the parser, whose Run hands control words to
// Word, symbols to Symbol and other bytes to TextByte. Body text from these meets in Emit, which
// checks the destination and the size limit and extends or starts a run. Pending bytes must be
// flushed before the format, destination or group changes, since Emit uses the state current at
// that moment. Past the paragraph limit the text is only counted; past the character limit reading
// stops.
std::string TRtfDocument::PlainText() const {
    std::string out;
    for (size_t i = 0; i < Paragraphs.size(); ++i) {
        if (i) out += '\n';
        for (const TRtfRun& r : Paragraphs[i].Runs) out += r.Text;
    }
    return out;
}

namespace {

// Where the text of a group goes: only dBody reaches the paragraphs, the two tables collect fonts
// and colours, and dSkip drops its text.
enum TDestination : uint8_t { dBody, dSkip, dFontTable, dColorTable };

// What a group inherits and gives back: OpenGroup pushes a copy and CloseGroup pops it, so a
// change of format, fallback count, code page or destination ends with its group.
struct TGroupState {
    TRtfCharFormat Format;
    TDestination Destination = dBody;
    int Uc = 1;         // characters that follow \uN as its fallback
    int CodePage = 0;   // of the current font; 0 = the document's
};

// A CodePage of 0 means that the font table named none; it is stored as 0 so that text in this
// font follows the document's code page as it stands when the text is read.
struct TFont {
    std::string Name;
    int CodePage = 0;
};

// Bounds both the colour and the font table, so that a document cannot grow them without end.
constexpr size_t MaxTableEntries = 4096;
constexpr int MaxWordLength = 32;

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Destinations whose content is never body text.
bool IsSkippedDestination(const std::string& w) {
    // Names are compared whole and with their case. Word asks only for the first word of a group
    // or one after "\*", so the same word later in a group does not turn its text off.
    static const char* const names[] = {
        "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor", "fldinst", "themedata",
        "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable",
        "rsidtbl", "generator", "bkmkstart", "bkmkend", "nonshppict", "filetbl", "revtbl", "pgdsctbl",
        "listtext", "private", "userprops", "docvar", "xmlopen", "xmlclose", "mmathPr", "wgrffmtfilter",
        "template", "comment", "title", "subject", "author", "operator", "keywords", "doccomm", "company",
        "buptim", "creatim", "revtim", "printim", "tc", "txe", "xe", "sp", "sn", "sv", "shpinst"};
    for (const char* n : names)
        if (w == n) return true;
    return false;
}

class TRtfParser {
public:
    // At least one paragraph is allowed even when the caller asks for 0, because Para() needs one
    // to exist from the start.
    TRtfParser(const uint8_t* data, size_t size, TRtfDocument& doc, size_t maxChars, size_t maxParagraphs)
        : p_(data), n_(size), doc_(doc), maxChars_(maxChars), maxParagraphs_(std::max<size_t>(maxParagraphs, 1)) {}

    void Run() {
        doc_.Paragraphs.assign(1, TRtfParagraph{});
        stack_.reserve(64);
        // The bottom state belongs to no brace and CloseGroup leaves it in place, so S() is valid
        // even after stray closing braces.
        stack_.push_back(TGroupState{});
        size_t i = 0;
        while (i < n_ && !full_) {
            const uint8_t c = p_[i];
            if (c == '{') {
                // Must come before the group changes: the waiting bytes belong to the format and
                // destination of the group they were read in.
                Flush();
                ++i;
                OpenGroup();
            } else if (c == '}') {
                Flush();
                ++i;
                CloseGroup();
            } else if (c == '\\') {
                i = ControlAt(i);
            } else if (c == '\r' || c == '\n') {
                ++i;  // line breaks of the file are no text
            } else {
                ++i;
                TextByte(c);
            }
        }
        // Bytes at the very end have nothing after them to trigger their decoding.
        Flush();
        // Empty trailing paragraph from a final \par.
        if (doc_.ParagraphsLeftOut > 0 ? lastEmpty_ : doc_.Paragraphs.size() > 1 && doc_.Paragraphs.back().Runs.empty()) {
            // Takes back one paragraph end. An empty last paragraph has counted nothing since
            // EndLine, so the saved count of the line before is still right: "a\par" gives breaks_
            // 1 and lineChars_ 0, then 0 and 1 again, which makes one line.
            if (doc_.ParagraphsLeftOut > 0) --doc_.ParagraphsLeftOut;
            else doc_.Paragraphs.pop_back();
            --breaks_;
            lineChars_ = lineCharsBefore_;
        }
        // A last line without a line end counts only if it has characters: "a\line b" has one
        // break and one open line, so two lines.
        doc_.TextLines = int64_t(breaks_) + (lineChars_ > 0 ? 1 : 0);
    }

private:
    const uint8_t* p_;
    size_t n_;
    TRtfDocument& doc_;
    size_t maxChars_;
    size_t maxParagraphs_;
    // Measured against maxChars_: the UTF-8 bytes of the stored text plus one for each stored
    // paragraph end. It differs from TextChars, which counts code points and also covers the
    // paragraphs left out.
    size_t chars_ = 0;
    bool full_ = false;
    // The counts of the whole text: line ends so far, the characters of the line being read
    // and of the line before the last paragraph end, and whether the last paragraph left
    // out is still empty.
    size_t breaks_ = 0;
    int64_t lineChars_ = 0, lineCharsBefore_ = 0;
    bool lastEmpty_ = false;

    std::vector<TGroupState> stack_;
    size_t overflow_ = 0;        // open groups beyond MaxRtfDepth
    bool pendingIgnorable_ = false;  // "\*" seen: the next unknown destination is skipped
    bool groupStart_ = false;    // the first token of a group is being read
    int skipFallback_ = 0;       // characters still to drop after \uN
    int docCodePage_ = 1252;
    int defaultFont_ = -1;
    int pendingHighSurrogate_ = 0;

    std::map<int, TFont> fonts_;
    int tableFont_ = 0;          // font number being read in the font table
    std::string tableFontName_;
    int tableFontCodePage_ = 0;
    bool tableFontPending_ = false;  // a \f was read and its entry is not stored yet
    std::vector<int64_t> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    // Tells an entry with components, even black, from an empty one.
    bool colorSet_ = false;

    std::string pendingBytes_;   // code-page bytes not decoded yet
    int pendingCodePage_ = 0;

    TGroupState& S() { return stack_.back(); }
    TRtfParagraph& Para() { return doc_.Paragraphs.back(); }

    void OpenGroup() {
        if (stack_.size() >= MaxRtfDepth) {
            // Too deep for a state of its own: the group's content is read under the deepest state
            // kept. Counting it lets CloseGroup match its brace without popping a state that
            // belongs to an outer group.
            ++overflow_;
            return;
        }
        TGroupState copy = S();
        stack_.push_back(copy);
        groupStart_ = true;
        pendingIgnorable_ = false;
        // A fallback does not reach across a brace, so the count still open is dropped here and in
        // CloseGroup.
        skipFallback_ = 0;
    }

    void CloseGroup() {
        groupStart_ = false;
        pendingIgnorable_ = false;
        skipFallback_ = 0;
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.size() <= 1) return;  // a stray closing brace
        const TDestination d = S().Destination;
        // The last entry may lack its ";", so the end of the group stores it too. It must run
        // before the pop, while the destination is still known.
        if (d == dFontTable) EndFontEntry();
        stack_.pop_back();
    }

    // ---- Text

    int CurrentCodePage() {
        const int cp = S().CodePage;
        return cp > 0 ? cp : docCodePage_;
    }

    void TextByte(uint8_t c) {
        groupStart_ = false;
        // Comes before the destination is looked at: one byte, written plainly or as \'xx, uses up
        // one fallback character wherever it stands.
        if (skipFallback_ > 0) {
            --skipFallback_;
            return;
        }
        switch (S().Destination) {
        case dSkip: return;
        case dFontTable:
            if (c == ';') EndFontEntry();
            else if (tableFontName_.size() < 256) tableFontName_ += char(c);
            return;
        case dColorTable:
            if (c == ';') {
                // An entry without components becomes -1, no colour of its own.
                // "\colortbl;\red255\green0\blue0;" gives -1 and 0xFF0000, so \cf1 is red and \cf0
                // has no colour. The entry is pushed even when empty, as later numbers count from
                // it.
                if (colors_.size() < MaxTableEntries) colors_.push_back(colorSet_ ? (red_ << 16 | green_ << 8 | blue_) : -1);
                red_ = green_ = blue_ = 0;
                colorSet_ = false;
            }
            return;
        case dBody: break;
        }
        if (c < 0x80) {
            // Bytes gathered earlier stand before this character, so they must be emitted first to
            // keep the order of the text.
            Flush();
            if (c >= 0x20 || c == '\t') Emit(std::string(1, char(c)));
            return;
        }
        const int cp = CurrentCodePage();
        // One pending buffer holds bytes of one code page only; a change of font within them
        // splits the decoding.
        if (!pendingBytes_.empty() && cp != pendingCodePage_) Flush();
        pendingCodePage_ = cp;
        pendingBytes_ += char(c);
    }

    void Flush() {
        if (pendingBytes_.empty()) return;
        std::string bytes;
        // The buffer is emptied before Emit, so the same bytes cannot be emitted twice.
        bytes.swap(pendingBytes_);
        Emit(CodePageToUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pendingCodePage_));
    }

    void Emit(const std::string& text) {
        // The one gate for body text: callers such as EmitCodePoint need not check the destination
        // themselves, and a symbol inside a skipped group leaves nothing behind.
        if (text.empty() || S().Destination != dBody || full_) return;
        // Once a paragraph has been left out, the rest is counted but not stored. chars_ stays as
        // it is, so reading goes on to the end of the file and the totals cover the whole text.
        if (doc_.ParagraphsLeftOut > 0) {
            Count(text);
            lastEmpty_ = false;
            return;
        }
        // A piece that does not fit is dropped whole, so a UTF-8 sequence is not cut in the
        // middle.
        if (chars_ + text.size() > maxChars_) {
            full_ = true;
            return;
        }
        chars_ += text.size();
        Count(text);
        std::vector<TRtfRun>& runs = Para().Runs;
        // Text in the same format joins the last run, so a new run starts only where the format
        // differs; without this, each ASCII character would become a run.
        if (!runs.empty() && runs.back().Format == S().Format) runs.back().Text += text;
        else runs.push_back(TRtfRun{text, S().Format});
    }

    void EmitCodePoint(uint32_t cp) {
        Flush();
        std::string s;
        // A zero code becomes the replacement character U+FFFD, which keeps NUL out of the text.
        AppendUtf8(s, cp == 0 ? 0xFFFD : cp);
        Emit(s);
    }

    // Counts the characters and line breaks (U+2028) of UTF-8 text.
    void Count(const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = uint8_t(text[i]);
            // Continuation bytes (10xxxxxx) are passed over, so a character counts once, at its
            // lead byte. U+2028 is E2 80 A8; it raises breaks_ and not TextChars.
            if ((c & 0xC0) == 0x80) continue;
            if (c == 0xE2 && i + 2 < text.size() && uint8_t(text[i + 1]) == 0x80 && uint8_t(text[i + 2]) == 0xA8) {
                ++breaks_;
                lineChars_ = 0;
            } else {
                ++doc_.TextChars;
                ++lineChars_;
            }
        }
    }

    void EndLine() {
        ++breaks_;
        // Saved so that Run can take back this line end if the paragraph after it stays empty.
        lineCharsBefore_ = lineChars_;
        lineChars_ = 0;
    }

    void NewParagraph() {
        Flush();
        // A \par in a skipped group or a table ends no paragraph of the body.
        if (S().Destination != dBody || full_) return;
        // The first test keeps the choice final: after one paragraph is left out, the later ones
        // are too.
        if (doc_.ParagraphsLeftOut > 0 || doc_.Paragraphs.size() >= maxParagraphs_) {
            ++doc_.ParagraphsLeftOut;
            lastEmpty_ = true;
            EndLine();
            return;
        }
        // The line end counts as a character of the text, within its limit too.
        if (doc_.Paragraphs.size() >= (maxChars_ / 2) + 1 || chars_ + 1 > maxChars_) {
            // Empty paragraphs cost one character each but a whole structure in memory, so their
            // number is held to half the limit plus one: with maxChars_ 10, a seventh paragraph is
            // refused although only 5 characters are used.
            full_ = true;
            return;
        }
        TRtfParagraph next;
        // Alignment and indents carry over to the next paragraph until \pard or another setting
        // changes them. They are copied before push_back, which makes Para() the new paragraph.
        next.Alignment = Para().Alignment;
        next.LeftIndent = Para().LeftIndent;
        next.FirstIndent = Para().FirstIndent;
        doc_.Paragraphs.push_back(std::move(next));
        ++chars_;
        EndLine();
    }

    // ---- Tables

    void EndFontEntry() {
        // Both ";" and the closing brace end an entry; whichever comes second finds nothing
        // pending.
        if (!tableFontPending_) return;
        tableFontPending_ = false;
        // The name's bytes are in the font's character set (else the document's): UTF-8 as
        // every text of the document.
        const int cp = tableFontCodePage_ > 0 ? tableFontCodePage_ : docCodePage_;
        std::string name = CodePageToUtf8(reinterpret_cast<const uint8_t*>(tableFontName_.data()), tableFontName_.size(), cp);
        while (!name.empty() && (name.back() == ' ' || name.back() == ';')) name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        // A full table takes no new numbers, but a number it already holds may still be defined
        // again.
        if (fonts_.size() < MaxTableEntries || fonts_.count(tableFont_)) fonts_[tableFont_] = TFont{name, tableFontCodePage_};
        tableFontName_.clear();
        tableFontCodePage_ = 0;
    }

    void SelectFont(int n) {
        const auto f = fonts_.find(n);
        if (f == fonts_.end()) {
            // An unknown font number leaves the font name as it was, while the text returns to the
            // document's code page.
            S().CodePage = 0;
            return;
        }
        S().Format.FontName = f->second.Name;
        S().CodePage = f->second.CodePage;
    }

    int64_t ColorAt(int n) const {
        // A number outside the table gives -1, the same as an empty entry.
        if (n < 0 || size_t(n) >= colors_.size()) return -1;
        return colors_[size_t(n)];
    }

    // ---- Control words and symbols

    // Reads the control at p_[i] == '\\' and returns the position after it.
    size_t ControlAt(size_t i) {
        ++i;
        if (i >= n_) return i;
        const uint8_t c = p_[i];
        if (!IsLetter(c)) return Symbol(i);
        const size_t start = i;
        while (i < n_ && IsLetter(p_[i]) && int(i - start) < MaxWordLength) ++i;
        std::string word(reinterpret_cast<const char*>(p_ + start), i - start);
        while (i < n_ && IsLetter(p_[i])) ++i;  // an over-long word: the rest is dropped
        bool hasParam = false;
        bool negative = false;
        int64_t param = 0;
        // A minus sign belongs to the word only when a digit follows; otherwise it stays in the
        // input and is read as text.
        if (i < n_ && p_[i] == '-' && i + 1 < n_ && IsDigit(p_[i + 1])) {
            negative = true;
            ++i;
        }
        int digits = 0;
        while (i < n_ && IsDigit(p_[i])) {
            // Only the first ten digits are used, which cannot overflow 64 bits; further digits
            // are consumed but ignored. The clamp below then makes the cast to int exact.
            if (digits < 10) param = param * 10 + (p_[i] - '0');
            ++digits;
            ++i;
            hasParam = true;
        }
        if (negative) param = -param;
        param = std::clamp<int64_t>(param, -2147483647LL, 2147483647LL);
        // One space after a control word is its delimiter and no text; a second space is.
        if (i < n_ && p_[i] == ' ') ++i;
        // Handled here and not in Word, because the raw bytes may contain braces and backslashes
        // that must not be read as RTF, in skipped groups as well. A missing or negative length
        // skips nothing.
        if (word == "bin") {
            // Binary data: skipped, bounded by what the file holds.
            Flush();
            const size_t len = hasParam && param > 0 ? size_t(param) : 0;
            return i + std::min(len, n_ - i);
        }
        Word(word, hasParam, int(param));
        return i;
    }

    size_t Symbol(size_t i) {
        const uint8_t c = p_[i];
        groupStart_ = false;
        switch (c) {
        case '\'': {
            const int hi = i + 1 < n_ ? HexValue(p_[i + 1]) : -1;
            const int lo = i + 2 < n_ ? HexValue(p_[i + 2]) : -1;
            // Without two hex digits only the quote is passed over, and what follows is read as
            // usual.
            if (hi < 0 || lo < 0) return std::min(n_, i + 1);
            // Goes through TextByte so that neighbouring bytes are decoded together: \'e9 is 14 *
            // 16 + 9 = 233, which waits in the pending buffer for its code page.
            TextByte(uint8_t(hi * 16 + lo));
            return i + 3;
        }
        case '*':
            pendingIgnorable_ = true;
            return i + 1;
        case '\\':
        case '{':
        case '}':
            // An escaped brace or backslash is ordinary text: it counts as a fallback character
            // and may be part of a font name.
            TextByte(c);
            return i + 1;
        case '~': EmitFallbackAware(0x00A0); return i + 1;
        case '_': EmitFallbackAware(0x2011); return i + 1;
        case '-': return i + 1;  // optional hyphen
        case '\r':
        case '\n': NewParagraph(); return i + 1;
        case '\t': EmitFallbackAware('\t'); return i + 1;
        default: return i + 1;
        }
    }

    void EmitFallbackAware(uint32_t cp) {
        if (skipFallback_ > 0) {
            --skipFallback_;
            return;
        }
        EmitCodePoint(cp);
    }

    void Word(const std::string& w, bool hasParam, int param) {
        // Read before it is cleared, as the destination test below depends on it. After "\*" the
        // flag is already false and pendingIgnorable_ takes its place.
        const bool first = groupStart_;
        groupStart_ = false;
        TGroupState& s = S();
        // For switches such as bold: "\b" and "\b1" turn it on, "\b0" turns it off.
        const bool on = !hasParam || param != 0;

        // Destinations.
        if (first || pendingIgnorable_) {
            const bool ignorable = pendingIgnorable_;
            pendingIgnorable_ = false;
            if (w == "fonttbl") {
                // Must precede the change of destination, or Emit would drop body bytes still
                // waiting.
                Flush();
                s.Destination = dFontTable;
                tableFontName_.clear();
                return;
            }
            if (w == "colortbl") {
                Flush();
                s.Destination = dColorTable;
                colors_.clear();
                red_ = green_ = blue_ = 0;
                colorSet_ = false;
                return;
            }
            if (IsSkippedDestination(w)) {
                Flush();
                s.Destination = dSkip;
                return;
            }
            // An unknown word after "\*" hides its whole group; without the "\*" it is ignored and
            // the group's text is kept.
            if (ignorable && !IsKnownWord(w)) {
                Flush();
                s.Destination = dSkip;
                return;
            }
        }
        if (s.Destination == dSkip) return;
        // In the font table \f starts an entry instead of selecting a font, so the tables return
        // before the formatting words are reached.
        if (s.Destination == dFontTable) {
            if (w == "f" && hasParam) {
                EndFontEntry();
                tableFont_ = param;
                tableFontPending_ = true;
            } else if (w == "fcharset" && hasParam) {
                tableFontCodePage_ = CharsetToCodePage(param);
            } else if (w == "cpg" && hasParam && param > 0) {
                tableFontCodePage_ = param;
            }
            return;
        }
        if (s.Destination == dColorTable) {
            if (w == "red") red_ = std::clamp(param, 0, 255), colorSet_ = true;
            else if (w == "green") green_ = std::clamp(param, 0, 255), colorSet_ = true;
            else if (w == "blue") blue_ = std::clamp(param, 0, 255), colorSet_ = true;
            return;
        }

        // Unicode characters and their fallback.
        if (w == "u" && hasParam) {
            // The parameter is a signed 16-bit number, so codes above 32767 come as negatives:
            // -10179 + 65536 = 55357, which is 0xD83D.
            int v = param < 0 ? param + 65536 : param;
            if (skipFallback_ > 0) skipFallback_ = 0;
            if (v >= 0xD800 && v <= 0xDBFF) {
                pendingHighSurrogate_ = v;
            } else if (v >= 0xDC00 && v <= 0xDFFF && pendingHighSurrogate_) {
                // Joins the two halves: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                EmitCodePoint(0x10000 + ((uint32_t(pendingHighSurrogate_) - 0xD800) << 10) + (uint32_t(v) - 0xDC00));
                pendingHighSurrogate_ = 0;
            } else {
                pendingHighSurrogate_ = 0;
                EmitCodePoint(uint32_t(std::max(v, 0)));
            }
            skipFallback_ = std::clamp(s.Uc, 0, 16);
            return;
        }
        if (w == "uc" && hasParam) {
            s.Uc = std::clamp(param, 0, 16);
            return;
        }
        if (skipFallback_ > 0) {
            // A control word inside a fallback counts as one of its characters.
            --skipFallback_;
            return;
        }
        // Words from here on may change the format, font or code page, so the bytes already read
        // are emitted under the old ones first.
        Flush();

        // Document.
        if (w == "ansicpg" && hasParam && param > 0) docCodePage_ = param;
        else if (w == "deff" && hasParam) defaultFont_ = param;
        else if (w == "mac") docCodePage_ = 10000;
        else if (w == "pc") docCodePage_ = 437;
        else if (w == "pca") docCodePage_ = 850;
        // Characters.
        else if (w == "plain") {
            s.Format = TRtfCharFormat{};
            if (defaultFont_ >= 0) SelectFont(defaultFont_);
        } else if (w == "b") s.Format.Bold = on;
        else if (w == "i") s.Format.Italic = on;
        else if (w == "ul" || w == "uld" || w == "uldb" || w == "uldash" || w == "ulw" || w == "ulth" || w == "ulwave")
            s.Format.Underline = on;
        else if (w == "ulnone") s.Format.Underline = false;
        else if (w == "strike" || w == "striked") s.Format.Strike = on;
        else if (w == "fs" && hasParam) s.Format.HalfPoints = std::clamp(param, 0, 3276);
        else if (w == "f" && hasParam) SelectFont(param);
        else if (w == "cf" && hasParam) s.Format.Color = ColorAt(param);
        else if ((w == "highlight" || w == "cb" || w == "chcbpat") && hasParam) s.Format.Background = ColorAt(param);
        else if (w == "super") s.Format.Raise = 1;
        else if (w == "sub") s.Format.Raise = -1;
        else if (w == "nosupersub") s.Format.Raise = 0;
        // Paragraphs.
        else if (w == "pard") {
            Para().Alignment = raLeft;
            Para().LeftIndent = 0;
            Para().FirstIndent = 0;
        } else if (w == "ql") Para().Alignment = raLeft;
        else if (w == "qc") Para().Alignment = raCenter;
        else if (w == "qr") Para().Alignment = raRight;
        else if (w == "qj") Para().Alignment = raJustify;
        else if (w == "li" && hasParam) Para().LeftIndent = std::clamp(param, 0, 31680);
        else if (w == "fi" && hasParam) Para().FirstIndent = std::clamp(param, -31680, 31680);
        else if (w == "par" || w == "row" || w == "page" || w == "sect") NewParagraph();
        else if (w == "line") EmitCodePoint(0x2028);
        else if (w == "tab" || w == "cell") EmitCodePoint('\t');
        // Named characters.
        else if (w == "emdash") EmitCodePoint(0x2014);
        else if (w == "endash") EmitCodePoint(0x2013);
        else if (w == "bullet") EmitCodePoint(0x2022);
        else if (w == "lquote") EmitCodePoint(0x2018);
        else if (w == "rquote") EmitCodePoint(0x2019);
        else if (w == "ldblquote") EmitCodePoint(0x201C);
        else if (w == "rdblquote") EmitCodePoint(0x201D);
        else if (w == "emspace") EmitCodePoint(0x2003);
        else if (w == "enspace") EmitCodePoint(0x2002);
    }

    // Words that may follow \* and still carry body text.
    static bool IsKnownWord(const std::string& w) { return w == "fldrslt" || w == "shppict" || w == "pntext"; }
};

}  // namespace

bool ReadRtf(const uint8_t* Data, size_t Size, TRtfDocument& Doc, size_t MaxChars, size_t MaxParagraphs) {
    Doc.Paragraphs.clear();
    Doc.ParagraphsLeftOut = 0;
    // TextChars is only ever added to while reading, so a document used before has to start from
    // zero.
    Doc.TextChars = Doc.TextLines = 0;
    if (!Data || Size == 0) {
        // Even without input there is one empty paragraph, as after a normal read.
        Doc.Paragraphs.assign(1, TRtfParagraph{});
        return false;
    }
    size_t k = 0;
    while (k < Size && (Data[k] == ' ' || Data[k] == '\t' || Data[k] == '\r' || Data[k] == '\n')) ++k;
    // Only the returned answer depends on the signature; the bytes are parsed from their start
    // either way, so a file without it still yields what text can be read. The length is tested
    // first to keep the comparison within the data.
    const bool signature = Size - k >= 5 && std::memcmp(Data + k, "{\\rtf", 5) == 0;
    try {
        TRtfParser(Data, Size, Doc, MaxChars, MaxParagraphs).Run();
    } catch (...) {
        // Out of memory on absurd input: keep what was read.
        if (Doc.Paragraphs.empty()) Doc.Paragraphs.assign(1, TRtfParagraph{});
    }
    return signature;
}
