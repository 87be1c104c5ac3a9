/*
 * Turns the bytes of a contact file into a list of named contacts. ReadVCards drives it:
 * SplitVCards finds the byte ranges, ParseVCard cuts each range into records whose text is still
 * encoded, and VCardToContactInfo picks the known properties and decodes them through Join and
 * Add. Decoding comes last because line structure and ";" must be read from the raw text. No state
 * is shared between calls. The main stages catch exceptions and return what they had gathered, so
 * a damaged card costs only its own remainder.
 */
#include "common/uVCard.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/uFunctions.h"
#include "platform/pCodePage.h"

namespace {

std::string TrimBlanks(const std::string& s) { return Trim(s); }

// The lambda takes unsigned char because std::toupper is undefined for negative values, which
// bytes above 0x7F give where char is signed.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Lines split at CR, LF or CR LF; a line break at the very end opens no empty last line.
std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> lines;
    size_t start = 0;
    const size_t n = Text.size();
    for (size_t i = 0; i < n; ++i) {
        if (Text[i] != '\r' && Text[i] != '\n') continue;
        lines.push_back(Text.substr(start, i - start));
        if (Text[i] == '\r' && i + 1 < n && Text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.push_back(Text.substr(start));
    return lines;
}

// A single pass: the search goes on behind each hit, so inserted text is never matched again. The
// text searched for must not be empty, or the loop would hit the same place for ever.
std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
}

// Line breaks for ";" and the two characters backslash-n, then pairs of line breaks as one.
std::string ValueLines(const std::string& Value) {
    std::string s = ReplaceAll(Value, ";", "\n");
    s = ReplaceAll(s, "\\n", "\n");
    // One pass halves a run of breaks rather than removing it: "Doe;John;;;" ends in three breaks,
    // of which two remain, leaving an empty third component. Join and Add skip such components.
    return ReplaceAll(s, "\n\n", "\n");
}

// The decoded, trimmed text of a value component in UTF-8.
std::string Decoded(const std::string& Component) { return TrimBlanks(FoundTextToUtf8(TrimBlanks(DecodeQuotedPrintable(Component)))); }

// Decodes after joining, so the choice between UTF-8 and the code page is made once for the whole
// text. {"Doe", "", "John"} gives "Doe John"; the leading blank goes in the final trim.
std::string Join(const std::vector<std::string>& Value) {
    std::string s;
    for (const std::string& v : Value)
        if (!v.empty() && v[0] != '<') s += " " + v;
    return Decoded(s);
}

void Add(const std::vector<std::string>& Value, std::vector<std::string>& List) {
    for (const std::string& v : Value)
        if (!v.empty()) List.push_back(Decoded(v));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string DecodeQuotedPrintable(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    const size_t n = Text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = Text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // Both digits must lie inside the text: "=C3=A9" gives the two bytes C3 A9, while "=4" at
        // the end stays as it is.
        if (i + 2 < n && HexDigit(Text[i + 1]) >= 0 && HexDigit(Text[i + 2]) >= 0) {
            out += char(HexDigit(Text[i + 1]) * 16 + HexDigit(Text[i + 2]));
            i += 2;
        } else if (i + 1 < n && (Text[i + 1] == '\r' || Text[i + 1] == '\n')) {
            // A soft line break: the lines belong together.
            ++i;
            if (Text[i] == '\r' && i + 1 < n && Text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string DecodeBase64(const std::string& Text) {
    std::string out;
    out.reserve(Text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    for (const char ch : Text) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else if (ch == '=') break;
        else continue;
        // Only the low bits counted by "bits" matter; older ones leave at the top of the unsigned
        // value. "TWFu" yields "M" after two characters (12 bits, 4 left), then "a" (10, 2 left),
        // then "n". Fewer than 8 bits left at the end are dropped.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string FoundTextToUtf8(const std::string& Bytes) {
    const auto* d = reinterpret_cast<const uint8_t*>(Bytes.data());
    if (davensil::platform::IsValidUtf8(d, Bytes.size())) return Bytes;
    // A single malformed sequence sends the entire text through the code page: a lone byte E9
    // becomes "й" under 1251 and "é" under 1252.
    return davensil::platform::CodePageToUtf8(d, Bytes.size(), IsRussianOrUkrainian() ? 1251 : 1252);
}

TVCards SplitVCards(const uint8_t* Data, size_t Size) {
    TVCards cards;
    try {
        if (!Data || Size == 0) return cards;
        static const char kBegin[] = "BEGIN:VCARD";
        const size_t m = sizeof kBegin - 1;
        std::vector<int64_t> starts;
        const uint8_t* end = Data + Size;
        const uint8_t* p = Data;
        for (;;) {
            const uint8_t* hit = std::search(p, end, kBegin, kBegin + m, [](uint8_t a, char b) { return a == uint8_t(b); });
            if (hit == end) break;
            starts.push_back(hit - Data);
            p = hit + m;
        }
        if (starts.empty()) {
            cards.push_back({0, int64_t(Size)});
            return cards;
        }
        for (size_t i = 0; i < starts.size(); ++i) {
            // A card reaches to the next start, so the ranges never overlap: starts 0 and 120 in
            // 300 bytes give sizes 120 and 180. Bytes before the first start belong to no card.
            const int64_t next = i + 1 < starts.size() ? starts[i + 1] : int64_t(Size);
            cards.push_back({starts[i], next - starts[i]});
        }
    } catch (...) {
        // The cards found before the fault are kept; the preview lists what was read.
    }
    return cards;
}

TVRecords ParseVCard(const std::string& Card) {
    TVRecords records;
    try {
        for (const std::string& line : SplitLines(Card)) {
            // Whatever follows the end mark, up to the next card, is ignored here. An end mark
            // ahead of the first record does not stop the reading.
            if (!records.empty() && TrimBlanks(line) == "END:VCARD") break;
            const size_t c = line.find(':');
            // A blank or tab before the first colon makes the line a continuation, so a folded "
            // see: x" is not taken for a property. Without any blank, npos compares as greater and
            // the property stands.
            const bool property = c != std::string::npos && line.find_first_of(" \t") >= c;
            if (property) {
                const std::string head = line.substr(0, c);
                if (head.empty()) continue;
                TVRecord r;
                size_t s = 0;
                for (;;) {
                    const size_t semi = head.find(';', s);
                    r.Name.push_back(head.substr(s, semi == std::string::npos ? std::string::npos : semi - s));
                    if (semi == std::string::npos) break;
                    s = semi + 1;
                }
                r.Value = SplitLines(ValueLines(line.substr(c + 1)));
                records.push_back(std::move(r));
            } else if (!records.empty()) {
                TVRecord& last = records.back();
                // "NOTE:" with nothing after the colon has no components, and back() needs one to
                // append to.
                if (last.Value.empty()) last.Value.emplace_back();
                std::string text = line;
                if (text.find("\\n") != std::string::npos) text = TrimBlanks(ReplaceAll(ReplaceAll(text, "\\n", "\n"), "\n\n", "\n"));
                // The break is put back on purpose: a line ending in "=" then reads as a soft line
                // break in DecodeQuotedPrintable, and DecodeBase64 skips the breaks in a folded
                // picture.
                last.Value.back() += "\n" + text;
            }
        }
    } catch (...) {
        // The fields read before the fault are kept; the preview shows what was read.
    }
    // Trimming waits until all continuation lines are joined, and stands outside the try block so
    // that records kept after an exception are trimmed too.
    for (TVRecord& r : records) {
        for (std::string& s : r.Name) s = TrimBlanks(s);
        for (std::string& s : r.Value) s = TrimBlanks(s);
    }
    return records;
}

TContactInfo VCardToContactInfo(const TVRecords& Records) {
    TContactInfo ci;
    std::string name;
    try {
        for (const TVRecord& r : Records) {
            if (r.Name.empty()) continue;
            const std::string prop = Upper(r.Name[0]);
            auto hasParam = [&r](const char* p) {
                return std::any_of(r.Name.begin(), r.Name.end(), [p](const std::string& s) { return Upper(s) == p; });
            };
            // Single fields are overwritten when a property repeats, so the last one wins; the
            // list fields collect every occurrence.
            if (prop == "FN") ci.sFormattedName = Join(r.Value);
            else if (prop == "N") name = Join(r.Value);
            else if (prop == "NICKNAME") ci.sNickName = Join(r.Value);
            else if (prop == "ORG") ci.sCompany = Join(r.Value);
            else if (prop == "TITLE") ci.sJobTitle = Join(r.Value);
            else if (prop == "EMAIL") Add(r.Value, ci.sEmails);
            else if (prop == "TEL") Add(r.Value, ci.sPhones);
            else if (prop == "URL") Add(r.Value, ci.sUrls);
            else if (prop == "NOTE") ci.sNotes = Join(r.Value);
            else if (prop == "ADR") {
                // Two separate tests: an address marked both WORK and HOME goes into both lists,
                // and one with neither mark into none.
                if (hasParam("WORK")) Add(r.Value, ci.sWorkAddress);
                if (hasParam("HOME")) Add(r.Value, ci.sHomeAddress);
            } else if (prop == "PHOTO" && !r.Value.empty()) {
                // Length alone decides: 512 characters or more, folded lines included, are decoded
                // as picture data, and anything shorter is kept as a reference.
                if (r.Value[0].size() >= 512) ci.sPictureValue = DecodeBase64(r.Value[0]);
                else ci.sPictureUrl = FoundTextToUtf8(r.Value[0]);
            }
        }
    } catch (...) {
        // The fields read before the fault are kept; the preview shows what was read.
    }
    // N stands in only after all records are read, so the order of FN and N in the card does not
    // matter.
    if (ci.sFormattedName.empty()) ci.sFormattedName = name;
    return ci;
}

bool ReadVCards(const uint8_t* Data, size_t Size, TContactInfos& Contacts, int& CardCount) {
    Contacts.clear();
    CardCount = 0;
    try {
        const TVCards cards = SplitVCards(Data, Size);
        CardCount = int(std::min<size_t>(cards.size(), size_t(INT32_MAX)));
        for (const TVCard& c : cards) {
            // The range lies within Data by the way SplitVCards builds it; for null or empty input
            // there are no cards and this is not reached.
            const TVRecords records = ParseVCard(std::string(reinterpret_cast<const char*>(Data + c.iStart), size_t(c.iSize)));
            if (records.empty()) continue;
            TContactInfo ci = VCardToContactInfo(records);
            // A card without a usable name is dropped here but stays in CardCount, so the count
            // can exceed the number of contacts.
            if (!TrimBlanks(ci.sFormattedName).empty()) Contacts.push_back(std::move(ci));
        }
    } catch (...) {
        // The contacts read before the fault are kept and counted; the preview shows what was read.
    }
    return !Contacts.empty();
}
