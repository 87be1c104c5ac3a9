// Building rules of the details lists: AddGroup reuses a heading that got no lines,
// AddLine drops a line whose caption and value are both blank, and every function ends by
// dropping a last heading without lines.
#include "preview/uPreviewDetails.h"

#include <algorithm>
#include <cctype>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/e_uDateTime.h"

TPreviewDetails PreviewDetails;

namespace {
const std::string& D(size_t i) { return Txt(s_PreviewDetails, i); }

void AddGroup(TDetails& Details, const std::string& Caption) {
    if (Details.empty() || !Details.back().IsGroup) Details.push_back({});
    Details.back() = TDetail{true, Caption, std::string()};
}

void AddLine(TDetails& Details, const std::string& Caption, const std::string& Value) {
    if (Trim(Caption + Value).empty()) return;
    Details.push_back(TDetail{false, Caption, Value});
}

void DropEmptyLastGroup(TDetails& Details) {
    if (!Details.empty() && Details.back().IsGroup) Details.pop_back();
}

std::string Lower(std::string S) {
    std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return S;
}

// Position of Needle in Text without regard to ASCII case; npos when absent.
size_t FindNoCase(const std::string& Text, const std::string& Needle, size_t From = 0) {
    return Lower(Text).find(Lower(Needle), From);
}

// Characters of UTF-8 text (code points, not bytes).
int64_t CharCount(const std::string& S) {
    int64_t n = 0;
    for (unsigned char c : S)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Trims blanks and control characters at both ends.
std::string TrimAll(const std::string& S) { return Trim(S); }
}  // namespace

TDetails TPreviewDetails::GetImageDetails(int iWidth, int iHeight) const {
    TDetails r;
    try {
        AddGroup(r, D(3));
        AddLine(r, D(25), Fmt("%d x %d", iWidth, iHeight));
        AddLine(r, D(26), Fmt(D(28), iWidth));
        AddLine(r, D(27), Fmt(D(28), iHeight));
        DropEmptyLastGroup(r);
    } catch (...) {
        // The details pane only: a line that cannot be made is left out, never shown wrong.
    }
    return r;
}

TDetails TPreviewDetails::GetDocumentDetails(const TSMWordSummaryInformation* anInfo, const std::vector<std::string>& Strings,
                                             const std::string& AppName) const {
    int64_t chars = 0;
    for (const std::string& s : Strings) chars += CharCount(s);
    return GetDocumentDetails(anInfo, chars, AppName);
}

TDetails TPreviewDetails::GetDocumentDetails(const TSMWordSummaryInformation* anInfo, int64_t Chars,
                                             const std::string& AppName) const {
    TDetails r;
    try {
        const TSMWordSummaryInformation none;
        const TSMWordSummaryInformation& i = anInfo ? *anInfo : none;
        AddGroup(r, D(0));
        AddLine(r, D(5), i.Title);
        if (!i.Author.empty()) AddLine(r, D(6), i.Author);
        AddLine(r, D(9), !AppName.empty() ? AppName : i.AppName);
        if (!i.Template.empty()) AddLine(r, D(10), i.Template);
        AddGroup(r, D(1));
        AddLine(r, D(13), FormatNumber(Chars));
        if (i.PageCount != 0) AddLine(r, D(11), FormatNumber(i.PageCount));
        AddGroup(r, D(2));
        if (!i.Company.empty()) AddLine(r, D(7), i.Company);
        if (!i.Manager.empty()) AddLine(r, D(8), i.Manager);
        bool dated = false;
        if (i.Created != 0) {
            AddLine(r, D(14), FormatFileDate("c", i.Created));
            dated = true;
        }
        if (i.LastSaved != 0) {
            AddLine(r, D(15), FormatFileDate("c", i.LastSaved));
            dated = true;
        }
        if (dated) AddLine(r, D(16), i.LastPrinted != 0 ? FormatFileDate("c", i.LastPrinted) : std::string());
        if (!i.LastAuthor.empty()) AddLine(r, D(17), i.LastAuthor);
        DropEmptyLastGroup(r);
    } catch (...) {
        // The details pane only: a line that cannot be made is left out, never shown wrong.
    }
    return r;
}

TDetails TPreviewDetails::GetSpreadsheetDetails(const std::string& AppName, int SheetCount, const std::string& SheetName,
                                                int RowCount, int ColCount) const {
    TDetails r;
    try {
        AddGroup(r, D(0));
        AddLine(r, D(9), AppName);
        AddLine(r, D(18), FormatNumber(SheetCount));
        AddGroup(r, D(1));
        AddLine(r, D(19), SheetName);
        AddLine(r, D(20), FormatNumber(RowCount));
        AddLine(r, D(21), FormatNumber(ColCount));
        DropEmptyLastGroup(r);
    } catch (...) {
        // The details pane only: a line that cannot be made is left out, never shown wrong.
    }
    return r;
}

TDetails TPreviewDetails::GetReaderFailedDetails(bool Limit) const {
    TDetails r;
    try {
        AddGroup(r, D(29));
        AddLine(r, D(30), D(Limit ? 32 : 31));
    } catch (...) {
        // The file shows its icon either way; only the explaining line is missing.
    }
    return r;
}

bool TPreviewDetails::ParsePdfDate(std::string& Value) {
    try {
        if (Value.size() <= 15) return false;
        if (std::toupper((unsigned char)Value[0]) != 'D' || Value[1] != ':') return false;
        int64_t f[6];
        static const int starts[6] = {2, 6, 8, 10, 12, 14};
        static const int lengths[6] = {4, 2, 2, 2, 2, 2};
        for (int k = 0; k < 6; ++k) {
            if (size_t(starts[k] + lengths[k]) > Value.size()) return false;
            if (!TryStrToInt(Value.substr(size_t(starts[k]), size_t(lengths[k])), f[k])) return false;
        }
        const int64_t y = f[0], mo = f[1], d = f[2], h = f[3], mi = f[4], s = f[5];
        static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
            return false;
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (mo == 2 && d == 29 && !leap) return false;
        Value = FormatFileDate("c", EncodeDateTime(int(y), int(mo), int(d), int(h), int(mi), double(s)));
        return true;
    } catch (...) {
        // A date that cannot be read is shown as it stands.
        return false;
    }
}

TDetails TPreviewDetails::GetPDFDetails(const std::vector<std::string>& Strings) const {
    TDetails r;
    try {
        if (Strings.empty()) return r;
        AddGroup(r, D(0));
        std::vector<std::pair<std::string, std::string>> dates;
        for (const std::string& raw : Strings) {
            const std::string line = TrimAll(raw);
            const size_t eq = line.find('=');
            std::string key = eq == std::string::npos ? line : TrimAll(line.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : TrimAll(line.substr(eq + 1));
            if (ParsePdfDate(value)) dates.emplace_back(key, value);
            else AddLine(r, key, value);
        }
        if (!dates.empty()) {
            AddGroup(r, D(2));
            for (const auto& [k, v] : dates) AddLine(r, k, v);
        }
        DropEmptyLastGroup(r);
    } catch (...) {
        // The details pane only: a line that cannot be made is left out, never shown wrong.
    }
    return r;
}

bool TPreviewDetails::GetMetaContent(const std::string& Source, const std::string& Name, std::string& Value) {
    Value.clear();
    try {
        std::string rest = Source;
        while (!rest.empty()) {
            const size_t m = FindNoCase(rest, "<meta");
            if (m == std::string::npos) return false;
            rest = TrimAll(rest.substr(m));
            const size_t gt = rest.find('>');
            if (gt == std::string::npos) return false;
            const std::string tag = rest.substr(0, gt + 1);
            rest = TrimAll(rest.substr(gt + 1));
            const std::string low = Lower(tag);
            if (Name == "charset") {
                const size_t c = low.find("charset=");
                if (c == std::string::npos || c + 8 >= tag.size()) continue;
                size_t p = c + 8;
                if (tag[p] == '\'' || tag[p] == '"') ++p;
                std::string v = tag.substr(p);
                const size_t cut = v.find_first_of(" '\"/>\r\n");
                if (cut != std::string::npos) v.resize(cut);
                v = TrimAll(v);
                if (!v.empty()) {
                    Value = v;
                    return true;
                }
                continue;
            }
            const size_t n = low.find("name=");
            if (n == std::string::npos || n + 5 >= tag.size()) continue;
            size_t p = n + 5;
            if (tag[p] == '\'' || tag[p] == '"') ++p;
            if (low.compare(p, Name.size(), Name) != 0) continue;
            const size_t c = low.find("content=");
            if (c == std::string::npos || c + 8 >= tag.size()) continue;
            const char delim = tag[c + 8];
            const size_t end = tag.find(delim, c + 9);
            if (end == std::string::npos) continue;
            Value = tag.substr(c + 9, end - (c + 9));
            return true;
        }
    } catch (...) {
        // A meta field that cannot be read is left out of the details.
    }
    return false;
}

TDetails TPreviewDetails::GetHTMLDetails(const std::string& Title, const std::string& Source) const {
    TDetails r;
    try {
        AddGroup(r, D(0));
        AddLine(r, D(5), Title);
        std::string head = Source;
        const size_t a = FindNoCase(Source, "<head");
        const size_t b = FindNoCase(Source, "</head");
        if (a != std::string::npos && b != std::string::npos && a < b && a + 6 <= b)
            head = TrimAll(Source.substr(a + 6, b - (a + 6)));
        std::string v;
        GetMetaContent(head, "author", v);
        AddLine(r, D(6), v);
        GetMetaContent(head, "charset", v);
        AddLine(r, D(22), v);
        AddGroup(r, "Content");
        GetMetaContent(head, "description", v);
        AddLine(r, D(23), v);
        GetMetaContent(head, "keywords", v);
        AddLine(r, D(24), v);
        DropEmptyLastGroup(r);
    } catch (...) {
        // The details pane only: a line that cannot be made is left out, never shown wrong.
    }
    return r;
}

TDetails TPreviewDetails::GetTextDetails(const std::string& FileName, const std::string& Text) const {
    // Counted in one pass, as the lines split at their breaks (CR LF, LF or CR) would count:
    // an empty last line is none.
    int64_t chars = 0, lines = 0, lineChars = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            ++lines;
            lineChars = 0;
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        } else {
            ++lineChars;
            if ((uint8_t(c) & 0xC0) != 0x80) ++chars;
        }
    }
    return GetTextDetails(FileName, chars, lines + (lineChars > 0 ? 1 : 0));
}

TDetails TPreviewDetails::GetTextDetails(const std::string& FileName, int64_t Chars, int64_t Lines) const {
    TDetails r;
    try {
        std::string name = FileName;
        const size_t dot = FileName.rfind('.');
        if (dot != std::string::npos && dot > 0) name = FileName.substr(0, dot);
        AddGroup(r, D(0));
        AddLine(r, D(4), name);
        AddGroup(r, D(1));
        AddLine(r, D(13), FormatNumber(Chars));
        AddLine(r, D(12), FormatNumber(Lines));
        DropEmptyLastGroup(r);
    } catch (...) {
        // The details pane only: a line that cannot be made is left out, never shown wrong.
    }
    return r;
}
