#include "preview/uMailHeaders.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "common/uVCard.h"
#include "platform/pCodePage.h"
#include "preview/uPreviewMailGeneral.h"

namespace {

// An encoded word longer than this is none: its text is read as it stands.
constexpr size_t kMaxWord = 4096;
constexpr size_t kMaxCharsetName = 64;
// Sections of a split parameter past this number are not read.
constexpr long kMaxSections = 1000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = LowerAscii(c);
    return r;
}

bool SameCharset(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The folding of a field taken out: line ends go, the blanks after them stay.
std::string Unfold(std::string_view Raw) {
    std::string r;
    r.reserve(Raw.size());
    for (char c : Raw)
        if (c != '\r' && c != '\n') r += c;
    return r;
}

// Valid UTF-8 of any bytes: a byte that begins no character becomes U+FFFD.
std::string MendUtf8(std::string_view Bytes) {
    std::string out;
    out.reserve(Bytes.size());
    const auto* d = reinterpret_cast<const uint8_t*>(Bytes.data());
    for (size_t i = 0; i < Bytes.size();) {
        const int len = davensil::platform::Utf8SequenceAt(d + i, Bytes.size() - i);
        if (len <= 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(Bytes.substr(i, size_t(len)));
        i += size_t(len);
    }
    return out;
}

// Bytes of a run of text outside encoded words.
std::string PlainToUtf8(std::string_view Bytes) { return FoundTextToUtf8(std::string(Bytes)); }

// Reads the encoded words of a header value and hands on plain text and decoded runs.
class TWordReader {
public:
    explicit TWordReader(std::string_view Text) : FText(Text) {}

    // Calls Plain(text) for text outside encoded words and Run(charset, bytes) for each run
    // of adjacent encoded words of one character set, in order. Blanks between two encoded
    // words are given to neither.
    template <class TPlain, class TRun>
    void Read(TPlain&& Plain, TRun&& Run) {
        size_t at = 0;        // the first byte not yet handed on
        size_t from = 0;      // where the next word is looked for
        bool afterWord = false;
        while (from + 1 < FText.size()) {
            const size_t c = FText.find("=?", from);
            if (c == std::string_view::npos) break;
            size_t end = 0, failedAt = 0;
            if (!Word(c, end, failedAt)) {
                // A candidate that ran into a blank or the end spares the ones inside it.
                from = std::max(c + 2, failedAt);
                continue;
            }
            const std::string_view between = FText.substr(at, c - at);
            const bool blanks = std::all_of(between.begin(), between.end(), IsBlank);
            if (!(afterWord && blanks)) {
                Flush(Run);
                if (!between.empty()) Plain(between);
            }
            Add(Run);
            at = from = end;
            afterWord = true;
        }
        Flush(Run);
        if (at < FText.size()) Plain(FText.substr(at));
    }

private:
    std::string_view FText;
    // The word last read.
    std::string_view FCharset, FPayload;
    char FEncoding = 0;
    // The run being read: its set, its bytes, and a Base64 group the last word left open.
    std::string FRunCharset, FRunBytes;
    bool FInRun = false;
    uint32_t FBits = 0;
    int FBitCount = 0;

    // Whether an encoded word starts at Start: its end in End. When it is none, FailedAt is
    // where its reading stopped at a blank or the end (0 when it stopped otherwise).
    bool Word(size_t Start, size_t& End, size_t& FailedAt) {
        const size_t n = FText.size();
        size_t p = Start + 2;
        const size_t setStart = p;
        while (p < n && p - setStart <= kMaxCharsetName && FText[p] != '?' && !IsBlank(FText[p])) ++p;
        if (p >= n || FText[p] != '?' || p == setStart) {
            FailedAt = p < n && IsBlank(FText[p]) ? p : (p >= n ? n : 0);
            return false;
        }
        const std::string_view set = FText.substr(setStart, p - setStart);
        if (p + 2 >= n || FText[p + 2] != '?') return false;
        const char enc = LowerAscii(FText[p + 1]);
        if (enc != 'b' && enc != 'q') return false;
        const size_t textStart = p + 3;
        size_t q = textStart;
        while (q + 1 < n && q - Start < kMaxWord && !IsBlank(FText[q]) && !(FText[q] == '?' && FText[q + 1] == '=')) ++q;
        if (q + 1 >= n || FText[q] != '?' || FText[q + 1] != '=') {
            FailedAt = q;
            return false;
        }
        FCharset = set;
        FEncoding = enc;
        FPayload = FText.substr(textStart, q - textStart);
        End = q + 2;
        return true;
    }

    template <class TRun>
    void Flush(TRun&& Run) {
        if (FInRun && !FRunBytes.empty()) Run(std::string_view(FRunCharset), std::string_view(FRunBytes));
        FInRun = false;
        FRunBytes.clear();
        FBits = 0;
        FBitCount = 0;
    }

    // The word last read joins the run of its character set, or begins one.
    template <class TRun>
    void Add(TRun&& Run) {
        if (FInRun && !SameCharset(FRunCharset, FCharset)) Flush(Run);
        if (!FInRun) {
            FInRun = true;
            FRunCharset.assign(FCharset);
        }
        if (FEncoding == 'q') {
            // Q groups never span words: an open Base64 group of an earlier word ends here.
            FBits = 0;
            FBitCount = 0;
            for (size_t i = 0; i < FPayload.size(); ++i) {
                const char c = FPayload[i];
                if (c == '_') {
                    FRunBytes += ' ';
                } else if (c == '=' && i + 2 < FPayload.size() && HexValue(FPayload[i + 1]) >= 0 && HexValue(FPayload[i + 2]) >= 0) {
                    FRunBytes += char(HexValue(FPayload[i + 1]) * 16 + HexValue(FPayload[i + 2]));
                    i += 2;
                } else {
                    FRunBytes += c;
                }
            }
            return;
        }
        // Base64: a group cut between two words goes on in the next; padding ends a group
        // (and only that), whatever stands after it.
        for (const char c : FPayload) {
            if (c == '=') {
                FBits = 0;
                FBitCount = 0;
                continue;
            }
            const int v = Base64Value(c);
            if (v < 0) continue;
            FBits = (FBits << 6) | uint32_t(v);
            FBitCount += 6;
            if (FBitCount >= 8) {
                FBitCount -= 8;
                FRunBytes += char((FBits >> FBitCount) & 0xFF);
                FBits &= (1u << FBitCount) - 1;
            }
        }
    }
};

}  // namespace

std::string MailIconvName(std::string_view Charset) {
    std::string set = Lower(Charset.substr(0, std::min(Charset.size(), kMaxCharsetName)));
    // RFC 2231 lets a language follow the set: "utf-8*ru".
    if (const size_t star = set.find('*'); star != std::string::npos) set.resize(star);
    while (!set.empty() && IsBlank(set.back())) set.pop_back();
    // What mail programs write for sets that iconv names otherwise or that they mean wider.
    static const std::map<std::string, std::string> kAliases = {
        {"iso-8859-1", "WINDOWS-1252"},
        {"latin1", "WINDOWS-1252"},
        {"us-ascii", ""},
        {"ascii", ""},
        {"ks_c_5601-1987", "CP949"},
        {"x-windows-949", "CP949"},
        {"x-gbk", "GBK"},
        {"gb2312", "GBK"},
        {"utf8", "UTF-8"},
        {"x-unknown", ""},
        {"unknown-8bit", ""},
        {"x-user-defined", ""},
        {"x-mac-cyrillic", "MAC-CYRILLIC"},
        {"x-mac-ukrainian", "MAC-UK"},
        {"x-mac-roman", "MACINTOSH"},
        {"x-mac-ce", "MAC-CENTRALEUROPE"},
        {"x-mac-centraleurroman", "MAC-CENTRALEUROPE"},
        {"x-mac-icelandic", "MAC-IS"},
        {"x-sjis", "SHIFT_JIS"},
        {"x-ms-cp932", "CP932"},
        {"x-euc-jp", "EUC-JP"},
        {"x-x-big5", "BIG5"},
        {"iso-8859-6-i", "ISO-8859-6"},
        {"iso-8859-6-e", "ISO-8859-6"},
        {"iso-8859-8-i", "ISO-8859-8"},
        {"iso-8859-8-e", "ISO-8859-8"},
        {"unicode-1-1-utf-7", "UTF-7"},
        {"x-iso-10646-ucs-2-be", "UCS-2BE"},
        {"x-iso-10646-ucs-2-le", "UCS-2LE"},
    };
    if (const auto it = kAliases.find(set); it != kAliases.end()) return it->second;
    // Code pages written "cp-1251", "x-cp1251" or "x-windows-1251".
    for (const char* prefix : {"cp-", "x-cp", "x-windows-"}) {
        const std::string_view p(prefix);
        if (set.size() > p.size() && set.compare(0, p.size(), p) == 0 &&
            std::all_of(set.begin() + std::ptrdiff_t(p.size()), set.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return "CP" + set.substr(p.size());
    }
    return set;
}

std::string MailCharsetToUtf8(std::string_view Bytes, std::string_view Charset) {
    if (Bytes.empty()) return {};
    const std::string set = MailIconvName(Charset);
    if (set == "utf-8") return MendUtf8(Bytes);
    if (set.empty()) return PlainToUtf8(Bytes);
    std::string out;
    if (!davensil::platform::CharsetToUtf8(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(), set, out))
        return PlainToUtf8(Bytes);
    return MendUtf8(out);
}

std::string DecodeMailHeaderText(std::string_view Raw) {
    const std::string text = Unfold(Raw);
    std::string out;
    out.reserve(text.size());
    TWordReader(text).Read([&out](std::string_view Plain) { out += PlainToUtf8(Plain); },
                           [&out](std::string_view Charset, std::string_view Bytes) { out += MailCharsetToUtf8(Bytes, Charset); });
    const size_t first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

std::string MergeMailHeaderWords(std::string_view Raw) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string text = Unfold(Raw);
    std::string out;
    out.reserve(text.size() + 16);
    std::string run;  // UTF-8 of the adjacent words
    const auto flush = [&] {
        if (run.empty()) return;
        out += "=?UTF-8?B?";
        const auto* d = reinterpret_cast<const uint8_t*>(run.data());
        for (size_t i = 0; i < run.size(); i += 3) {
            const uint32_t n = uint32_t(d[i]) << 16 | (i + 1 < run.size() ? uint32_t(d[i + 1]) << 8 : 0u) |
                               (i + 2 < run.size() ? uint32_t(d[i + 2]) : 0u);
            out += kAlphabet[(n >> 18) & 63];
            out += kAlphabet[(n >> 12) & 63];
            out += i + 1 < run.size() ? kAlphabet[(n >> 6) & 63] : '=';
            out += i + 2 < run.size() ? kAlphabet[n & 63] : '=';
        }
        out += "?=";
        run.clear();
    };
    TWordReader(text).Read(
        [&](std::string_view Plain) {
            flush();
            out.append(Plain);
        },
        [&](std::string_view Charset, std::string_view Bytes) {
            // Runs of different sets that stand side by side are one text too.
            run += MailCharsetToUtf8(Bytes, Charset);
        });
    flush();
    return out;
}

std::string MailHeaderParameter(std::string_view Value, std::string_view Name) {
    const std::string text = Unfold(Value);
    const std::string name = Lower(Name);
    const size_t n = text.size();
    std::string plain;
    bool havePlain = false;
    // Sections of the split form by number: their bytes, and whether they were %-encoded.
    std::map<long, std::pair<std::string, bool>> sections;
    size_t p = text.find(';');
    while (p != std::string::npos && p < n) {
        ++p;
        while (p < n && (IsBlank(text[p]) || text[p] == ';')) ++p;
        const size_t nameStart = p;
        while (p < n && text[p] != '=' && text[p] != ';') ++p;
        std::string attr = Lower(text.substr(nameStart, p - nameStart));
        while (!attr.empty() && IsBlank(attr.back())) attr.pop_back();
        if (p >= n || text[p] == ';') continue;
        ++p;  // '='
        while (p < n && IsBlank(text[p])) ++p;
        std::string value;
        if (p < n && text[p] == '"') {
            // A quoted string; one never closed runs to the end.
            for (++p; p < n && text[p] != '"'; ++p) {
                if (text[p] == '\\' && p + 1 < n) ++p;
                value += text[p];
            }
            if (p < n) ++p;
            while (p < n && text[p] != ';') ++p;
        } else {
            const size_t v = p;
            while (p < n && text[p] != ';') ++p;
            value = text.substr(v, p - v);
            while (!value.empty() && IsBlank(value.back())) value.pop_back();
        }
        if (attr == name) {
            if (!havePlain) plain = value;
            havePlain = true;
            continue;
        }
        if (attr.size() <= name.size() || attr.compare(0, name.size(), name) != 0 || attr[name.size()] != '*') continue;
        std::string rest = attr.substr(name.size() + 1);
        bool encoded = false;
        if (!rest.empty() && rest.back() == '*') {
            encoded = true;
            rest.pop_back();
        }
        long number = 0;
        if (rest.empty()) {
            // name*=charset'language'text: the whole value, encoded.
            encoded = true;
        } else {
            if (rest.size() > 4 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            number = std::stol(rest);
            if (number > kMaxSections) continue;
        }
        if (!sections.count(number)) sections[number] = {value, encoded};
    }
    if (sections.empty()) return havePlain ? DecodeMailHeaderText(plain) : std::string();
    // The character set and language lead the first section when it is encoded.
    std::string charset, bytes;
    bool first = true;
    for (auto& [number, section] : sections) {
        std::string_view v = section.first;
        if (first && section.second) {
            const size_t q1 = v.find('\'');
            const size_t q2 = q1 == std::string_view::npos ? std::string_view::npos : v.find('\'', q1 + 1);
            if (q2 != std::string_view::npos) {
                charset.assign(v.substr(0, q1));
                v.remove_prefix(q2 + 1);
            }
        }
        first = false;
        if (!section.second) {
            bytes.append(v);
            continue;
        }
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == '%' && i + 2 < v.size() && HexValue(v[i + 1]) >= 0 && HexValue(v[i + 2]) >= 0) {
                bytes += char(HexValue(v[i + 1]) * 16 + HexValue(v[i + 2]));
                i += 2;
            } else {
                bytes += v[i];
            }
        }
    }
    return charset.empty() ? PlainToUtf8(bytes) : MailCharsetToUtf8(bytes, charset);
}

// ---------------------------------------------------------------------------
// The message's own header, bounded

namespace {

// Fields the reader uses: one of each is still given past the header's bound.
bool IsFieldTheReaderUses(const std::string& Name) {
    for (const char* n : {"from", "to", "subject", "mime-version", "content-type", "content-transfer-encoding", "content-disposition"})
        if (Name == n) return true;
    return false;
}

// Counts the addresses of an address field's value given a byte at a time, as the MIME
// library's reader lists them: items parted by commas outside quotes, comments and angle
// brackets, a group ("name: a, b;") one item, empty items none.
class TAddressCounter {
public:
    void Add(char c) {
        if (FEscape) {
            FEscape = false;
            FContent = true;
            return;
        }
        if (FQuote || FComment > 0) {
            if (c == '\\') FEscape = true;
            else if (FQuote && c == '"') FQuote = false;
            else if (!FQuote && c == '(') ++FComment;
            else if (!FQuote && c == ')') --FComment;
            return;
        }
        switch (c) {
        case '"': FQuote = FContent = true; break;
        case '(': FComment = 1; break;
        case '<': FAngle = FContent = true; break;
        case '>': FAngle = false; break;
        case ':':
            if (!FAngle) FGroup = FContent = true;
            break;
        case ';': FGroup = false; break;
        case ',':
            if (!FAngle && !FGroup) End();
            break;
        default:
            if (!IsBlank(c)) FContent = true;
        }
    }
    // The count of a value given whole; the counter is ready for the next.
    int64_t Finish() {
        End();
        const int64_t n = FCount;
        *this = TAddressCounter{};
        return n;
    }

private:
    bool FQuote = false, FEscape = false, FAngle = false, FGroup = false, FContent = false;
    int64_t FComment = 0;
    int64_t FCount = 0;
    void End() {
        if (FContent) ++FCount;
        FContent = false;
        FAngle = false;
    }
};

bool IsAddressField(const std::string& Name) { return Name == "from" || Name == "to"; }

// Collects the fields of a header and gives them on within bounds.
class THeadBounder {
public:
    explicit THeadBounder(TMailHead& Head) : FHead(Head) {}

    // A line begins: Continues tells that it goes on the field before it.
    void BeginLine(bool Continues) {
        if (!Continues) Finish();
    }
    // The next byte of the field.
    void AddByte(char c) {
        if (!FInField) {
            FInField = true;
            FName.clear();
            FNameDone = false;
        }
        if (!FNameDone) {
            if (c == ':' || c == '\r' || c == '\n' || FName.size() >= 64) {
                FNameDone = true;
                std::string name = FName;
                while (!name.empty() && IsBlank(name.back())) name.pop_back();
                FCounting = c == ':' && IsAddressField(name);
            } else {
                FName += LowerAscii(c);
            }
        } else if (FCounting) {
            FAddresses.Add(c);
        }
        ++FSize;
        if (int64_t(FField.size()) < kMaxMailHeaderField) FField += c;
        // The line end the field ends with is kept apart.
        if (c == '\r' || c == '\n') {
            if (!FTermOpen) FTerm.clear();
            FTerm += c;
            FTermOpen = true;
        } else {
            FTermOpen = false;
        }
    }
    // The field before is whole.
    void Finish() {
        if (!FInField) return;
        FInField = false;
        std::string name = FName;
        while (!name.empty() && IsBlank(name.back())) name.pop_back();
        if (FCounting) FHead.Addresses[name] += FAddresses.Finish();
        FCounting = false;
        const bool fits = FSize <= kMaxMailHeaderField;
        if (fits && FBlock + FSize <= kMaxMailHeaderBlock) {
            FHead.Text += FField;
            FBlock += FSize;
        } else if (FBlock < kMaxMailHeaderBlock || (IsFieldTheReaderUses(name) && FKeptPast.insert(name).second)) {
            // Cut at the last blank or comma before the bound, so that a word or an address
            // is given whole; the field's line end stays, so that its header goes on.
            std::string kept = FField.substr(0, size_t(std::min<int64_t>(FSize, kMaxMailHeaderField)));
            if (!fits) {
                const size_t floor = kept.size() > 1024 ? kept.size() - 1024 : 0;
                const size_t at = kept.find_last_of(" \t,", std::string::npos);
                if (at != std::string::npos && at >= floor) kept.resize(kept[at] == ',' ? at + 1 : at);
            }
            while (!kept.empty() && IsBlank(kept.back())) kept.pop_back();
            FHead.Text += kept;
            FHead.Text += FTerm.empty() ? std::string("\n") : FTerm;
            FBlock += int64_t(kept.size());
            if (!fits) Note(name);
        } else {
            Note(name);
        }
        FField.clear();
        FTerm.clear();
        FTermOpen = false;
        FSize = 0;
    }
    bool CutAny() const { return !FHead.Cut.empty(); }

private:
    TMailHead& FHead;
    std::string FField, FName, FTerm;
    bool FInField = false, FNameDone = false, FTermOpen = false, FCounting = false;
    TAddressCounter FAddresses;
    int64_t FSize = 0, FBlock = 0;
    std::set<std::string> FKeptPast;

    void Note(const std::string& Name) {
        int64_t& size = FHead.Cut[Name];
        size = std::max(size, FSize);
    }
};

}  // namespace

bool BoundMailHead(const TMailSource& Message, TMailHead& Head) {
    Head = TMailHead{};
    THeadBounder fields(Head);
    constexpr int64_t kPiece = 256 * 1024;
    std::string piece(size_t(std::clamp<int64_t>(Message.Size(), 1, kPiece)), '\0');
    bool lineStart = true, afterCR = false, blankLine = false;
    int64_t at = 0;
    const int64_t size = Message.Size();
    while (at < size) {
        const int64_t got = Message.Copy(at, piece.data(), std::min(kPiece, size - at));
        if (got <= 0) break;
        for (int64_t i = 0; i < got; ++i, ++at) {
            const char c = piece[size_t(i)];
            if (afterCR) {
                afterCR = false;
                if (c == '\n') {
                    if (blankLine) {
                        Head.Text += c;
                        Head.End = at + 1;
                        fields.Finish();
                        goto done;
                    }
                    fields.AddByte(c);
                    continue;
                }
                // A CR alone ended the line before.
                if (blankLine) {
                    Head.End = at;
                    goto done;
                }
            }
            if (lineStart) {
                lineStart = false;
                if (c == '\r' || c == '\n') {
                    // The empty line that ends the header.
                    fields.Finish();
                    blankLine = true;
                    Head.Text += c;
                    if (c == '\n') {
                        Head.End = at + 1;
                        goto done;
                    }
                    afterCR = true;
                    continue;
                }
                fields.BeginLine(c == ' ' || c == '\t');
            }
            fields.AddByte(c);
            if (c == '\r') {
                afterCR = true;
                lineStart = true;
            } else if (c == '\n') {
                lineStart = true;
            }
        }
    }
    fields.Finish();
    Head.End = blankLine ? at : size;
done:
    if (!fields.CutAny()) {
        Head = TMailHead{};
        return false;
    }
    return true;
}

TMailSource MailTextWithHead(const TMailSource& Message, const TMailHead& Head) {
    auto head = std::make_shared<const std::string>(Head.Text);
    const TMailSource rest = Message.Slice(Head.End, Message.Size() - Head.End);
    const int64_t headSize = int64_t(head->size());
    return TMailSource(headSize + rest.Size(), [head, rest, headSize](int64_t Start, int64_t Count) {
        if (Start < headSize) return head->substr(size_t(Start), size_t(std::min(Count, headSize - Start)));
        return rest.Get(Start - headSize, Count);
    });
}

bool CutMailText(std::string& Text, size_t Max) {
    if (Text.size() <= Max) return false;
    size_t at = Max;
    while (at > 0 && (uint8_t(Text[at]) & 0xC0) == 0x80) --at;
    Text.resize(at);
    return true;
}
