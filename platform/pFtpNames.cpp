// The text side of the FTP client: the LIST parser (Unix "ls -l" and MS-DOS lines), the
// "host:port" rule, server paths, and how a name received from a server is shown. Every
// line and name here comes from the server and is bounded by its own length.
#include "platform/pFtp.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace {

// Blank-only text gives "", because the second loop stops where the first one ended.
std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// False for empty text, so a std::stoi or std::stoll behind this check never gets an empty string.
// Length is not limited here: callers bound it themselves or rely on the catch in
// ParseFtpListLine. The unsigned char parameter matters, because std::isdigit is undefined for
// negative values.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Gives 0 to 11, the base that tm_mon uses, and -1 for other text. Case is ignored.
int MonthOf(const std::string& s) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3) return -1;
    std::string l;
    for (char c : s) l += char(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; ++i)
        if (l == kMonths[i]) return i;
    return -1;
}

// Takes month from 0. timegm reads the fields as UTC, so the machine's time zone has no influence
// on the result.
int64_t MakeTime(int year, int month, int day, int hour, int minute) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return int64_t(timegm(&t));
}

// The tokens of a line with the offset where each begins.
void Tokens(const std::string& line, std::vector<std::pair<size_t, std::string>>& out) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        const size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        out.emplace_back(b, line.substr(b, i - b));
    }
}

// Looks for the month instead of counting columns, since links and group may be absent. In
// "-rw-r--r-- 1 ftp ftp 1024 Mar 5 12:30 a b.txt" the month is token 5, so the size is token 4,
// the day token 6 and the name all that follows token 7. The line must not be empty, as line[0] is
// read at once.
bool ParseUnix(const std::string& line, TFtpEntry& e, int year) {
    const char kind = line[0];
    if (!std::strchr("-dlbcps", kind) || line.size() < 10) return false;
    std::vector<std::pair<size_t, std::string>> tok;
    Tokens(line, tok);
    // perms [links] owner [group] size month day time|year name...
    for (size_t m = 3; m + 3 < tok.size(); ++m) {
        const int month = MonthOf(tok[m].second);
        // An owner or group may itself be called "may"; only a month with a number on both sides
        // counts, otherwise the search goes on.
        if (month < 0 || !AllDigits(tok[m - 1].second) || !AllDigits(tok[m + 1].second)) continue;
        const std::string& when = tok[m + 2].second;
        // A clock time comes without a year, so the caller's year is used; a four-digit year comes
        // without a time, which stays 00:00.
        int y = year, hh = 0, mm = 0;
        if (when.size() == 5 && when[2] == ':' && AllDigits(when.substr(0, 2)) && AllDigits(when.substr(3))) {
            hh = std::stoi(when.substr(0, 2));
            mm = std::stoi(when.substr(3));
        } else if (AllDigits(when) && when.size() == 4) {
            y = std::stoi(when);
        } else {
            continue;
        }
        // Exactly one separator is skipped and the rest is taken from the line, not from the
        // tokens, so spaces at the start of a name or inside it survive.
        const size_t nameStart = tok[m + 2].first + when.size() + 1;
        if (nameStart > line.size()) return false;
        std::string name = line.substr(nameStart);
        // Eighteen digits fit in int64_t whatever they are, so std::stoll cannot overflow below.
        if (tok[m - 1].second.size() > 18) return false;
        e = TFtpEntry();
        e.Size = std::stoll(tok[m - 1].second);
        const int day = std::stoi(tok[m + 1].second.substr(0, 2));
        e.ModifiedTime = MakeTime(y, month, day, hh, mm);
        e.IsLink = kind == 'l';
        e.IsFolder = kind == 'd';
        if (e.IsLink) {
            // A link line shows its target too: "lib -> usr/lib" must give the name "lib".
            const size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos) name.resize(arrow);
        }
        e.Name = name;
        return true;
    }
    return false;
}

bool ParseDos(const std::string& line, TFtpEntry& e) {
    // 12-14-26  03:00PM       <DIR>          name
    std::vector<std::pair<size_t, std::string>> tok;
    Tokens(line, tok);
    if (tok.size() < 4) return false;
    const std::string& d = tok[0].second;
    const std::string& t = tok[1].second;
    // These length checks must come first, because substr throws when its start lies beyond the
    // end of the string.
    if (d.size() < 8 || d[2] != '-' || d[5] != '-') return false;
    if (t.size() < 5 || t[2] != ':') return false;
    if (!AllDigits(d.substr(0, 2)) || !AllDigits(d.substr(3, 2)) || !AllDigits(d.substr(6)) ||
        !AllDigits(t.substr(0, 2)) || !AllDigits(t.substr(3, 2)))
        return false;
    // From here on the entry is overwritten even if the line is refused further down, so its
    // content counts only after a true result.
    e = TFtpEntry();
    if (tok[2].second == "<DIR>") e.IsFolder = true;
    else if (AllDigits(tok[2].second) && tok[2].second.size() <= 18) e.Size = std::stoll(tok[2].second);
    else return false;
    int year = std::stoi(d.substr(6));
    // Two-digit years turn at 70: 26 becomes 2026 and 97 becomes 1997. A four-digit year stays as
    // it is.
    if (year < 100) year += year < 70 ? 2000 : 1900;
    int hour = std::stoi(t.substr(0, 2)) % 12;
    if (t.size() >= 7 && (t[5] == 'P' || t[5] == 'p')) hour += 12;
    e.ModifiedTime = MakeTime(year, std::stoi(d.substr(0, 2)) - 1, std::stoi(d.substr(3, 2)), hour, std::stoi(t.substr(3, 2)));
    // The padding before the name varies in this form, so all spaces are skipped, unlike the
    // single one in ParseUnix.
    const size_t nameStart = tok[2].first + tok[2].second.size();
    size_t i = nameStart;
    while (i < line.size() && line[i] == ' ') ++i;
    e.Name = line.substr(i);
    return !e.Name.empty();
}

const char kHex[] = "0123456789ABCDEF";


}  // namespace

bool ParseFtpListLine(const std::string& Line, TFtpEntry& Entry, int CurrentYear) {
    // The date's year has no limit on its digits, so std::stoi can throw on a hostile or broken
    // line; the exception must not end the whole listing.
    try {
        std::string line = Line;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) return false;
        // The order does no harm to MS-DOS lines: they begin with a digit, which is not among the
        // kinds ParseUnix accepts.
        if (ParseUnix(line, Entry, CurrentYear)) return true;
        return ParseDos(line, Entry);
    } catch (...) {
        // A listing line that cannot be read is passed over as no entry; the rest of the listing stands.
        return false;
    }
}

void SplitServerName(const std::string& Text, int DefaultPort, std::string& Host, int& Port) {
    // The outputs hold the fallback from the start, so each early return below leaves the whole
    // text as host. "host:2121" gives "host" and 2121, while "host:70000" stays whole with
    // DefaultPort.
    Host = TrimBlanks(Text);
    Port = DefaultPort;
    const size_t colon = Text.find(':');
    if (colon == std::string::npos) return;
    const std::string port = TrimBlanks(Text.substr(colon + 1));
    // Five digits at most keep std::stoi within int; the range check then deals with 0 and with
    // 65536 to 99999.
    if (!AllDigits(port) || port.size() > 5) return;
    const int p = std::stoi(port);
    if (p < 1 || p > 65535) return;
    Host = TrimBlanks(Text.substr(0, colon));
    Port = p;
}

std::string JoinFtpPath(const std::string& Folder, const std::string& Name) {
    // An empty folder becomes "/" first, which also makes back() valid.
    std::string f = Folder.empty() ? "/" : Folder;
    if (f.back() != '/') f += '/';
    return f + Name;
}

std::string FtpParentPath(const std::string& Path) {
    std::string p = Path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    // A path without a slash and one directly below the root both give "/", so climbing repeatedly
    // ends there.
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash);
}

std::string FtpLastName(const std::string& Path) {
    std::string p = Path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    // The root has no last component: "/" gives an empty name.
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

namespace {

// Length of the valid UTF-8 sequence at s[i]; 0 when none starts there.
size_t Utf8SequenceAt(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp;
    // C0 and C1 could only start overlong forms, and bytes above F4 only values beyond 10FFFF, so
    // neither is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return 0;
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 =
        // 0xE9.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Lead bytes alone do not exclude everything: E0 80 80 is overlong and ED A0 80 is a
    // surrogate, and both show only in the decoded value.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

}  // namespace

bool IsValidUtf8(const std::string& S) {
    for (size_t i = 0; i < S.size();) {
        const size_t n = Utf8SequenceAt(S, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string FtpDisplayName(const std::string& Raw) {
    std::string out;
    for (size_t i = 0; i < Raw.size();) {
        const size_t n = Utf8SequenceAt(Raw, i);
        const unsigned char c = static_cast<unsigned char>(Raw[i]);
        // An invalid byte is escaped alone and decoding resumes at the next one, so a broken
        // sequence cannot swallow valid characters after it. FF becomes "%FF", and a tab becomes
        // "%09".
        if (n == 0 || c < 0x20 || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        } else {
            out.append(Raw, i, n);
            i += n;
        }
    }
    return out;
}

std::string CutUtf8(const std::string& S, size_t MaxBytes) {
    if (S.size() <= MaxBytes) return S;
    // S[end] is the first byte dropped. While it is a continuation byte the cut would split a
    // character, so it moves back: 61 C3 A9 cut to 2 bytes leaves only 61.
    size_t end = MaxBytes;
    while (end > 0 && (static_cast<unsigned char>(S[end]) & 0xC0) == 0x80) --end;
    return S.substr(0, end);
}

