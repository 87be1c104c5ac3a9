/*
 * Turns numbers, sizes, dates and system errors into display text, and handles UTF-8 case, paths,
 * file name rules, colours and per-language addresses. InitFormatSettings copies the user's
 * separators and date patterns into FormatSettings; the number functions then go through Fixed and
 * Localise, the date functions through Strftime, and both read that shared state, so it has to be
 * filled first. CurrentLanguage steers error texts and addresses in the same way. Two hooks,
 * OnOpenDocument and OnAskRename, let the user interface take part without this code depending on
 * it. Many functions catch exceptions and return a neutral value such as an empty text, so a
 * failed helper does not stop the work that called it.
 */
#include "common/uFunctions.h"
#include "common/uSizeInKB.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <langinfo.h>
#include <mutex>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/e_uDateTime.h"
#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uLanguageCodes.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "common/uHost.h"
#include "platform/pUnicode.h"
#include "platform/pTrim.h"

namespace fs = std::filesystem;
using davensil::platform::AppendUtf8;

// Written by InitFormatSettings and read without a lock by Localise, Strftime and FormatFileDate,
// so fill it before other threads start formatting.
TFormatSettings FormatSettings;
// While this is empty, OpenDocument does nothing.
std::function<void(const std::string&)> OnOpenDocument;
// Gets the refused name, which it may change in place, and whether it belongs to a folder.
// AskValidFileName treats an empty hook or an answer of 0 as skip, and checks the name again after
// an answer of rcRename.
std::function<int(std::string&, bool)> OnAskRename;

// ---------------------------------------------------------------------------
// Locale

namespace {

// Opened on first use from the environment's time settings and kept for the life of the process,
// so callers must not free it. The process's own locale is not changed. The result is null if even
// the C locale cannot be created, which is why callers test it.
locale_t TimeLocale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_TIME_MASK, "", nullptr);
        if (!l) l = newlocale(LC_TIME_MASK, "C", nullptr);
        return l;
    }();
    return loc;
}

}  // namespace

// Tries three sources in turn: the program's own wording, the C library's message in the current
// language, and last the plain strerror text, which also serves when anything above it throws.
std::string SystemErrorText(int Error) {
    try {
        // The causes the program names are worded by its own language files: the system
        // has no translation in some languages, or no locale installed for it.
        if (std::string own = CauseText(Error); !own.empty()) return own;
        // One locale per language, looked for once: the language's usual territories.
        // Reads fail on worker threads too.
        static std::mutex guard;
        // Held until the function returns: another thread could otherwise change the language and
        // free the locale while its message is still being copied.
        std::lock_guard lock(guard);
        static std::string language;
        static locale_t messages = nullptr;
        // The name is stored before the search, so a language with no installed locale is also
        // looked for just once; messages then stays null and strerror answers until the language
        // changes.
        if (language != CurrentLanguage) {
            language = CurrentLanguage;
            if (messages) freelocale(messages);
            messages = nullptr;
            const std::string code = LanguageNameToLocaleCode(CurrentLanguage);
            if (!code.empty() && code != "en") {
                std::vector<std::string> names;
                // Arabic has no single home territory, so several are tried in order. The general
                // rule below still adds ar_AR as the last candidate.
                if (code == "ar") names = {"ar_EG", "ar_SA", "ar_AE", "ar_JO"};
                // A code that already names a territory is used as it stands; otherwise the
                // language code is doubled, so "de" becomes "de_DE".
                if (code.find('_') != std::string::npos) names.push_back(code);
                else names.push_back(code + "_" + UpperCaseAscii(code));
                for (const std::string& n : names) {
                    for (const char* codeset : {".UTF-8", ".utf8"}) {
                        // LC_CTYPE is loaded together with the messages because it decides the
                        // character set the message is delivered in; with LC_MESSAGES alone,
                        // letters outside ASCII could be lost.
                        messages = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, (n + codeset).c_str(), nullptr);
                        if (messages) break;
                    }
                    if (messages) break;
                }
            }
        }
        if (messages) {
            const char* t = strerror_l(Error, messages);
            if (t && *t) return SanitizeUtf8(t);
        }
    } catch (...) {
        // The untranslated text below stands in.
    }
    return std::strerror(Error);
}

// Acts on the whole process: printf and strtod then write and expect a point. It has to be called
// again after any library runs setlocale with LC_ALL, or numbers in files would follow the user's
// locale.
void KeepCNumericLocale() { ::setlocale(LC_NUMERIC, "C"); }

// Reads the user's conventions from separate locale objects, so the process's numeric locale stays
// as it is. An entry the locale leaves empty does not overwrite the value already in
// FormatSettings.
void InitFormatSettings() {
    try {
        if (locale_t l = newlocale(LC_NUMERIC_MASK, "", nullptr)) {
            const char* th = nl_langinfo_l(THOUSEP, l);
            const char* dec = nl_langinfo_l(RADIXCHAR, l);
            if (th && *th) FormatSettings.ThousandSeparator = th;
            if (dec && *dec) FormatSettings.DecimalSeparator = dec;
            // With one sign for both jobs, 1,234 could be read two ways. The decimal separator
            // wins: if both are a comma, grouping changes to a point and the number reads
            // 1.234,56.
            if (FormatSettings.ThousandSeparator == FormatSettings.DecimalSeparator)
                FormatSettings.ThousandSeparator = FormatSettings.DecimalSeparator == "," ? "." : ",";
            // The texts from nl_langinfo_l belong to this locale, so it is freed only after they
            // have been used. The one from TimeLocale below is shared and is not freed.
            freelocale(l);
        }
        if (locale_t l = TimeLocale()) {
            const char* d = nl_langinfo_l(D_FMT, l);
            const char* t = nl_langinfo_l(T_FMT, l);
            if (d && *d) FormatSettings.ShortDatePattern = d;
            if (t && *t) FormatSettings.LongTimePattern = t;
        }
    } catch (...) {
        // The numbers keep the C locale's separators: only their look changes.
    }
}

// ---------------------------------------------------------------------------
// Text helpers

std::string Trim(const std::string& S) { return davensil::TrimControls(S); }

// Bytes of 0x80 and above are left alone, so UTF-8 text stays valid and keeps its length. Use
// UpperCaseUtf8 where accented, Greek or Cyrillic letters must match too.
std::string UpperCaseAscii(const std::string& S) {
    std::string r = S;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

namespace {

// Decodes one UTF-8 sequence at i; false (and len 1) for a byte that starts no valid one.
bool DecodeUtf8(const std::string& s, size_t i, uint32_t& cp, size_t& len) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    len = 1;
    if (c < 0x80) {
        cp = c;
        return true;
    }
    size_t n;
    uint32_t min;
    // The lead byte gives the length n and the first payload bits; min is the smallest code point
    // that needs that length. For C3 A9, n is 2 and cp starts as 3; the next byte adds 0x29,
    // giving 0xE9.
    if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms (C0 80 would decode to 0, below min 0x80), values past the end of
    // Unicode, and surrogates. The length is still 1 here, so a caller moves on by a single byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    len = n;
    return true;
}

// Maps one code point to one code point for Latin, Greek and Cyrillic. Letters whose capital is
// more than one character, such as the German sharp s, and scripts not listed here come back
// unchanged.
uint32_t UpperCodePoint(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0x80) return c;
    // Small Latin-1 letters lie 0x20 above their capitals. 0xF7 is the division sign, which the
    // same step would turn into the multiplication sign.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    // The capital of this letter lies outside Latin-1, so the fixed distance does not apply.
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A: pairs of capital (even) and small (odd), shifted by one in
        // 0x139..0x148 and 0x179..0x17E.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    // 0x3C2, the final sigma, is left out because 0x3A2 is not a letter. It therefore does not
    // compare equal to the other sigmas.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    // Here capitals are even and small letters odd. The gaps 0x482..0x489 and 0x4C0..0x4CF are
    // left out because that pairing does not hold in them.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF))
        return (c % 2 == 1) ? c - 1 : c;
    return c;
}

}  // namespace

// Each byte that starts no valid sequence becomes U+FFFD, and decoding resumes at the very next
// byte, so a good character after a broken one survives: "a", C3, "(" gives "a", U+FFFD, "(". The
// result can be longer than the input, since one bad byte turns into three.
std::string SanitizeUtf8(const std::string& S) {
    std::string out;
    out.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        uint32_t cp;
        size_t len;
        if (DecodeUtf8(S, i, cp, len)) out.append(S, i, len);
        else AppendUtf8(out, 0xFFFD);
        i += len;
    }
    return out;
}

// Invalid bytes are copied as they are, not replaced as in SanitizeUtf8, so two names that differ
// only in broken bytes still compare as different.
std::string UpperCaseUtf8(const std::string& S) {
    std::string out;
    out.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        uint32_t cp;
        size_t len;
        if (DecodeUtf8(S, i, cp, len)) AppendUtf8(out, UpperCodePoint(cp));
        else out.push_back(S[i]);
        i += len;
    }
    return out;
}

// Compares code points after upper-casing, with no Unicode normalisation: an accented letter
// stored as one code point differs from the same letter stored as base plus combining accent.
bool SameTextUtf8(const std::string& A, const std::string& B) { return UpperCaseUtf8(A) == UpperCaseUtf8(B); }

// Accepts one optional sign followed by digits only; spaces and an empty text are refused. Value
// is left untouched when the result is false.
bool TryStrToInt(const std::string& S, int64_t& Value) {
    size_t i = 0;
    bool negative = false;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
    // Eighteen digits stay below the int64 limit of about 9.22e18, so the loop needs no overflow
    // check. Leading zeros count towards the eighteen.
    if (i >= S.size() || S.size() - i > 18) return false;
    int64_t v = 0;
    for (; i < S.size(); ++i) {
        if (S[i] < '0' || S[i] > '9') return false;
        v = v * 10 + (S[i] - '0');
    }
    Value = negative ? -v : v;
    return true;
}

// ---------------------------------------------------------------------------
// Formatting

namespace {

// Puts the thousands separator into the integer digits of a plain "-1234.56" text and the
// decimal separator in place of the point.
std::string Localise(const std::string& plain) {
    // The sign is kept out of the grouping, so "-123456" gets no separator right after the minus.
    // For "-1234.56", start is 1, point is 5 and the digits are "1234".
    size_t start = (!plain.empty() && plain[0] == '-') ? 1 : 0;
    size_t point = plain.find('.');
    if (point == std::string::npos) point = plain.size();
    std::string digits = plain.substr(start, point - start);
    std::string grouped;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        grouped.push_back(digits[i]);
        // Counts the digits still to come: a separator goes in when they form whole groups of
        // three. In "1234" that happens after the 1, with three left, and not after the 4, with
        // none left.
        const size_t left = n - 1 - i;
        if (left > 0 && left % 3 == 0) grouped += FormatSettings.ThousandSeparator;
    }
    std::string out = plain.substr(0, start) + grouped;
    if (point < plain.size()) out += FormatSettings.DecimalSeparator + plain.substr(point + 1);
    return out;
}

// "-1234.56": the plain digits with a point, whatever the process's numeric locale says (the
// separators the user sees are put in once, by Localise).
std::string Fixed(double value, int decimals) {
    // Infinity and NaN give an empty text, which FormatFloatShort passes on.
    if (!std::isfinite(value)) return std::string();
    // Large enough for the longest case: a sign, 309 integer digits, a point and the 18 decimals
    // that the clamp below allows.
    char buf[400];
    const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 18));
    if (written.ec != std::errc()) return std::string();
    std::string s(buf, written.ptr);
    // A small negative value can round to zero: -0.001 with two decimals gives "-0.00" and loses
    // its sign, while "-0.01" holds another digit and keeps it.
    if (s == "-0" || s.rfind("-0.", 0) == 0) {
        // "-0.00" reads as zero
        bool allZero = s.find_first_not_of("-0.") == std::string::npos;
        if (allZero) s.erase(0, 1);
    }
    return Localise(s);
}

}  // namespace

std::string FormatNumber(int64_t Value) {
    try {
        return Localise(std::to_string(Value));
    } catch (...) {
        // Formatting only: an empty text shows nothing, never a wrong number.
        return std::string();
    }
}

// Shows up to Decimals decimals without trailing zeros. With two decimals, 1.25 stays as it is,
// 1.5 goes from "1.50" to "1.5", and 2 ends as "2" with no separator left behind.
std::string FormatFloatShort(double Value, int Precision, int Decimals, bool WholeNumber) {
    try {
        (void)Precision;  // our sizes and counts stay far below 15 significant digits
        const std::string whole = Fixed(Value, 0);
        if (WholeNumber || Decimals <= 0) return whole;
        std::string t = Fixed(Value, Decimals);
        // Happens when both texts are empty, that is for a value that is not finite.
        if (t == whole) return t;
        // Stops one decimal short, so the integer digits are never cut: 10 with two decimals
        // shrinks from "10.00" to "10.0" and no further here.
        for (int i = 0; i < Decimals - 1; ++i) {
            if (!t.empty() && t.back() == '0') t.pop_back();
            else return t;
        }
        // All decimals were zero, so rounding to none gives the same integer; returning that text
        // removes the separator as well.
        if (!t.empty() && t.back() == '0') return whole;
        return t;
    } catch (...) {
        // Formatting only: an empty text shows nothing, never a wrong number.
        return std::string();
    }
}

// Keeps the minus of a negative count, whereas FormatFileSize shows the magnitude.
std::string FormatByteCount(int64_t Size) {
    try {
        return Fmt("%s %s", FormatNumber(Size), Txt(e_General, 0));
    } catch (...) {
        // Formatting only: an empty text shows nothing, never a wrong number.
        return std::string();
    }
}

// Picks the largest unit that fits: 1536 is 1.5 of unit 1, and WithBytes adds the exact count in
// brackets. Limits are tested before rounding, so 1048575 still shows as 1024 of unit 1, grouped.
std::string FormatFileSize(int64_t Size, bool WithBytes) {
    try {
        // Negating in unsigned arithmetic also covers the smallest int64, which has no positive
        // counterpart.
        const uint64_t n = Size < 0 ? 0 - static_cast<uint64_t>(Size) : static_cast<uint64_t>(Size);
        if (n < 1024) return Fmt("%d %s", static_cast<int64_t>(n), Txt(e_General, 0));
        const double x = static_cast<double>(n);
        double value;
        size_t unit;
        // The unit number is both the power of 1024 and the index of its name in e_General. Unit 4
        // is the last, so larger sizes just get a larger number.
        if (n < (1ull << 20)) value = x / 1024, unit = 1;
        else if (n < (1ull << 30)) value = x / 1048576.0, unit = 2;
        else if (n < (1ull << 40)) value = x / 1073741824.0, unit = 3;
        else value = x / 1099511627776.0, unit = 4;
        std::string r = Fmt("%s %s", FormatFloatShort(value, 15, 2, false), Txt(e_General, unit));
        if (WithBytes) {
            const std::string count =
                Fmt("%s %s", Localise(std::to_string(n)), Txt(e_General, 0));
            r = Fmt("%s (%s)", r, count);
        }
        return r;
    } catch (...) {
        // Formatting only: an empty text shows nothing, never a wrong number.
        return std::string();
    }
}

// Rounds to the nearest KB with halves going up, but shows at least 1 for a file that is not
// empty: 1 gives 1, 1535 gives 1, 1536 gives 2. Adding 512 before dividing would overflow close to
// the int64 limit.
int64_t SizeInWholeKB(int64_t Size) {
    if (Size <= 0) return 0;
    return std::max<int64_t>(1, Size / 1024 + (Size % 1024 >= 512 ? 1 : 0));
}

namespace {

// strftime returns 0 when the result does not fit the buffer, so an overlong pattern gives an
// empty text instead of a partial one.
std::string StrftimeRaw(const std::string& pattern, const std::tm& tm) {
    if (pattern.empty()) return std::string();
    char buf[256];
    size_t n = 0;
    if (locale_t l = TimeLocale()) n = strftime_l(buf, sizeof buf, pattern.c_str(), &tm, l);
    else n = std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
    return std::string(buf, n);
}

// strftime, with the names of months, days and the morning and afternoon marks taken from
// FormatSettings where it has them.
std::string Strftime(const std::string& pattern, const std::tm& tm) {
    const TFormatSettings& f = FormatSettings;
    // Returns the program's own name for a conversion letter, or null where strftime should do the
    // work. The clamps keep the table index in range; an empty name is treated like null, so the
    // locale's name is used.
    const auto named = [&](char c) -> const std::string* {
        const int mon = std::clamp(tm.tm_mon, 0, 11), day = std::clamp(tm.tm_wday, 0, 6);
        switch (c) {
        case 'B': return &f.LongMonthNames[size_t(mon)];
        case 'b':
        case 'h': return &f.ShortMonthNames[size_t(mon)];
        case 'A': return &f.LongDayNames[size_t(day)];
        case 'a': return &f.ShortDayNames[size_t(day)];
        case 'p': return tm.tm_hour < 12 ? &f.TimeAMString : &f.TimePMString;
        default: return nullptr;
        }
    };
    std::string out, part;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A percent sign at the very end has no letter after it and is gathered like ordinary
        // text.
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            part.push_back(pattern[i]);
            continue;
        }
        const std::string* name = named(pattern[i + 1]);
        if (!name || name->empty()) {
            // Both characters are taken together, so in "%%B" the second percent sign is not read
            // as the start of "%B".
            part.append(pattern, i, 2);
            ++i;
            continue;
        }
        // The pattern gathered so far is formatted first to keep the order; the name is added
        // outside strftime, so a percent sign in it has no effect. For "%d %B %Y" the pieces are
        // "%d ", the month name, then " %Y" after the loop.
        out += StrftimeRaw(part, tm) + *name;
        part.clear();
        ++i;
    }
    return out + StrftimeRaw(part, tm);
}

std::string Two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

// DateTime counts days from 1899-12-30 with the time of day as the fraction. The pattern is read
// left to right: the length of a run of equal letters selects the form, upper and lower case mean
// the same, and unknown characters are copied. Zero, non-finite and undecodable values give an
// empty text.
std::string FormatFileDate(const std::string& Format, double DateTime) {
    try {
        if (DateTime == 0 || !std::isfinite(DateTime)) return std::string();
        int y, mo, d, h, mi, s, ms;
        if (!DecodeDateTime(DateTime, y, mo, d, h, mi, s, ms)) return std::string();
        // The first day a FAT date field can hold is treated as no date, whatever the time.
        if (y == 1980 && mo == 1 && d == 1) return std::string();
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        const int64_t day = static_cast<int64_t>(std::floor(DateTime));
        // tm_wday counts from Sunday as 0, so day 0 gives 6 and day 2, 1900-01-01, gives 1 for
        // Monday. The second modulo brings days before the start into 0..6: day -7 gives 6 as
        // well.
        tm.tm_wday = static_cast<int>(((day + 6) % 7 + 7) % 7);  // 1899-12-30 was a Saturday
        std::string out;
        const std::string& f = Format;
        // Which "m" follows an hour means minutes, as in the original patterns.
        bool afterHour = false;
        for (size_t i = 0; i < f.size();) {
            const auto run = [&](char c) {
                size_t k = i;
                while (k < f.size() && std::tolower(static_cast<unsigned char>(f[k])) == c) ++k;
                return k - i;
            };
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
            if (f[i] == '"' || f[i] == '\'') {
                // Quoted text is copied without its quotes and without reading letters as codes.
                // If the closing quote is missing, the rest of the pattern is taken and i passes
                // the end, which stops the loop.
                const size_t close = f.find(f[i], i + 1);
                const size_t end = close == std::string::npos ? f.size() : close;
                out += f.substr(i + 1, end - i - 1);
                i = end + 1;
                continue;
            }
            if (c == 'c') {
                out += Strftime(FormatSettings.ShortDatePattern, tm);
                // The time is left out at exactly midnight, so a date without a time shows as a
                // date alone.
                if (h || mi || s) out += " " + Strftime(FormatSettings.LongTimePattern, tm);
                i += 1;
            } else if (c == 'd') {
                const size_t n = run('d');
                if (n >= 5) out += Strftime(FormatSettings.ShortDatePattern, tm);
                else if (n == 4) out += Strftime("%A", tm);
                else if (n == 3) out += Strftime("%a", tm);
                else if (n == 2) out += Two(d);
                else out += std::to_string(d);
                // At most five letters are used up at once: a sixth d starts a new run and prints
                // the day number.
                i += std::min<size_t>(n, 5);
            } else if (c == 'y') {
                const size_t n = run('y');
                out += n >= 3 ? std::to_string(y) : Two(y % 100);
                i += n;
            } else if (c == 'm') {
                const size_t n = run('m');
                if (afterHour && n <= 2) out += n == 2 ? Two(mi) : std::to_string(mi);
                else if (n >= 4) out += Strftime("%B", tm);
                else if (n == 3) out += Strftime("%b", tm);
                else if (n == 2) out += Two(mo);
                else out += std::to_string(mo);
                // Cleared after one run, so in "hh:mm dd.mm" the first mm is the minutes and the
                // second the month.
                afterHour = false;
                i += n;
            } else if (c == 'h') {
                const size_t n = run('h');
                out += n >= 2 ? Two(h) : std::to_string(h);
                afterHour = true;
                i += n;
            } else if (c == 'n') {
                const size_t n = run('n');
                out += n >= 2 ? Two(mi) : std::to_string(mi);
                i += n;
            } else if (c == 's') {
                const size_t n = run('s');
                out += n >= 2 ? Two(s) : std::to_string(s);
                i += n;
            } else if (c == 'z') {
                const size_t n = run('z');
                char b[16];
                std::snprintf(b, sizeof b, n >= 3 ? "%03d" : "%d", ms);
                out += b;
                i += n;
            } else if (c == 't') {
                const size_t n = run('t');
                out += Strftime(n >= 2 ? FormatSettings.LongTimePattern : FormatSettings.ShortTimePattern, tm);
                i += n;
            } else {
                out.push_back(f[i]);
                ++i;
            }
        }
        return Trim(out);
    } catch (...) {
        // Formatting only: an empty text shows nothing, never a wrong date.
        return std::string();
    }
}

// Surrounding blanks and a 0x prefix are optional, and an empty text counts as 0. Value is
// untouched when the result is false.
bool HexToInt64(const std::string& Text, int64_t& Value) {
    try {
        std::string t = Trim(UpperCaseAscii(Text));
        if (t.rfind("0X", 0) == 0) t.erase(0, 2);
        if (t.empty()) {
            Value = 0;
            return true;
        }
        uint64_t v = 0;
        int significant = 0;
        for (char c : t) {
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            // Counting starts at the first digit that is not zero, so long zero padding is
            // accepted while a seventeenth significant digit is refused before it could push bits
            // out.
            if (significant || d) ++significant;
            if (significant > 16) return false;  // would not fit in 64 bits
            v = v * 16 + unsigned(d);
        }
        // All 64 bits are kept, so sixteen F digits give -1.
        Value = static_cast<int64_t>(v);
        return true;
    } catch (...) {
        // A text that cannot be read as a number is refused; the caller says so.
        return false;
    }
}

// Ignoring case covers ASCII letters only; accented letters must match exactly.
bool IsStringInArray(const std::string& S, const std::vector<std::string>& Items, bool CaseSensitive) {
    const std::string u = CaseSensitive ? S : UpperCaseAscii(S);
    for (const auto& item : Items)
        if ((CaseSensitive ? item : UpperCaseAscii(item)) == u) return true;
    return false;
}

std::string DeleteAllOccurrences(const std::string& Text, const std::string& Part) {
    // An empty Part would be found at position 0 for ever, so it has to return here.
    if (Text.empty() || Part.empty()) return Text;
    // Each search starts again from the beginning, so a match formed by an earlier removal goes
    // too: taking "ab" out of "aabb" leaves "ab" and then nothing.
    std::string t = Text;
    size_t p;
    while ((p = t.find(Part)) != std::string::npos) t.erase(p, Part.size());
    return t;
}

// TextWidth measures in the caller's font and in the unit of Width. The result says whether Text
// was changed, so a text that already fits gives false.
bool FitTextToWidth(std::string& Text, int Width, const std::function<int(const std::string&)>& TextWidth,
                    bool WithEllipsis) {
    try {
        if (!TextWidth) return false;
        // With no room for more than the dots, the text is emptied instead of showing dots alone.
        if (Width <= 0 || (WithEllipsis && Width <= TextWidth("..."))) {
            const bool changed = !Text.empty();
            Text.clear();
            return changed;
        }
        if (TextWidth(Text) <= Width) return false;
        const std::string tail = WithEllipsis ? "..." : "";
        while (!Text.empty()) {
            // Remove one whole UTF-8 character from the end.
            size_t cut = Text.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
            // Cutting back to the lead byte avoids leaving half a character. The width is measured
            // with the dots attached, so the finished text fits and not just the shortened part.
            Text.erase(cut);
            if (TextWidth(Text + tail) <= Width) break;
        }
        Text += tail;
        return true;
    } catch (...) {
        // The text keeps its width: only its look changes.
        return false;
    }
}

// ---------------------------------------------------------------------------
// Paths

std::string GetAppFolder() {
    // The environment variable wins. Otherwise the search climbs from the program's own folder to
    // the first one containing "Language", so a binary in a build folder below the program tree
    // finds its files; without a match, the binary's folder is used. A result that is not empty
    // ends in a slash, and callers append names directly.
    try {
        if (const char* env = std::getenv("DAVENSIL_APP_DIR"); env && *env) return IncludeBackslash(env);
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return std::string();
        const fs::path exeDir = exe.parent_path();
        for (fs::path p = exeDir; !p.empty(); p = p.parent_path()) {
            if (fs::is_directory(p / "Language", ec)) return IncludeBackslash(p.string());
            // The parent of the root is the root itself, so without this stop the climb would not
            // end.
            if (p == p.root_path()) break;
        }
        return IncludeBackslash(exeDir.string());
    } catch (...) {
        // No program folder: the callers find no file there and say what is missing.
        return std::string();
    }
}

std::string GetConfigFolder() {
    try {
        std::string base;
        // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require, and HOME is used
        // instead.
        if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
        else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
        else return std::string();
        const std::string folder = IncludeBackslash(base) + "Tolvar Davensil 3.9/";
        std::error_code ec;
        // Errors land in ec and the path is returned anyway, so a returned path does not prove
        // that the folder exists.
        fs::create_directories(folder, ec);
        return folder;
    } catch (...) {
        // No configuration folder: settings are not kept, and the program runs on its defaults.
        return std::string();
    }
}

// An empty path stays empty; adding a slash would turn "no folder" into the root of the file
// system.
std::string IncludeBackslash(const std::string& Path) {
    if (Path.empty() || Path.back() == '/') return Path;
    return Path + "/";
}

// Drops one leading slash of the relative part, so "/a" and "/b" join to "/a/b". With an empty
// Folder the result is a relative path.
std::string CombinePath(const std::string& Folder, const std::string& RelativePath) {
    std::string rel = RelativePath;
    if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
    return IncludeBackslash(Folder) + rel;
}

std::string JoinPath(const std::string& Folder, const std::string& RelativePath) {
    try {
        return CombinePath(Folder, RelativePath);
    } catch (...) {
        // An empty path: the caller finds no file there and fails on its own terms.
        return std::string();
    }
}

void ForceFileFolder(const std::string& FileName) {
    try {
        // Everything before the last slash is the folder. A name without a slash, or directly
        // below the root, leaves it empty and there is nothing to make.
        std::string folder = FileName.substr(0, FileName.rfind('/') == std::string::npos ? 0 : FileName.rfind('/'));
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.empty()) return;
        std::error_code ec;
        if (!fs::exists(folder, ec)) fs::create_directories(folder, ec);
    } catch (...) {
        // The folder is not made: the write that follows fails and is reported by its caller.
    }
}

// Extension comes without its dot and matches in either ASCII case. Files receives bare names, not
// paths, in the order the system lists them; subfolders are not entered.
void ListFilesByExtension(const std::string& Folder, const std::string& Extension, std::vector<std::string>& Files) {
    Files.clear();
    try {
        std::error_code ec;
        const std::string want = "." + UpperCaseAscii(Extension);
        for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec)) continue;
            const std::string name = it->path().filename().string();
            // The name must be longer than the ending, so a file called just ".lng" is not listed
            // for "lng".
            if (name.size() > want.size() && UpperCaseAscii(name.substr(name.size() - want.size())) == want)
                Files.push_back(name);
        }
    } catch (...) {
        // The list holds what was found before: the callers treat missing files as absent.
    }
}

void OpenDocument(const std::string& Document) {
    try {
        if (OnOpenDocument) OnOpenDocument(Document);
    } catch (...) {
        // The document does not open: nothing is read or written.
    }
}

// ---------------------------------------------------------------------------
// File names

namespace {
// The characters Windows does not allow in file names, although Linux itself forbids only the
// slash and the zero byte.
const char kRefused[] = "\\/:*?\"<>|";
bool IsRefusedChar(char c) {
    // The cast matters: with a signed char, bytes of 0x80 and above would be negative, fall below
    // 32, and every name with UTF-8 letters would be refused.
    return static_cast<unsigned char>(c) < 32 || c == 127 || std::strchr(kRefused, c) != nullptr;
}
}  // namespace

// The position counts bytes from 1, which leaves 0 free to mean that nothing was refused.
int InvalidFileNameCharPos(const std::string& Name) {
    for (size_t i = 0; i < Name.size(); ++i)
        if (IsRefusedChar(Name[i])) return static_cast<int>(i + 1);
    return 0;
}

bool IsValidFileName(const std::string& Name) {
    return !Name.empty() && Name != "." && Name != ".." && InvalidFileNameCharPos(Name) == 0;
}

void ShowInvalidFileNameMessage() {
    try {
        // The list of characters is written out here separately from kRefused; change both
        // together.
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Message, 10), "\\ / : * ? \" < > |"));
    } catch (...) {
        // A warning that cannot be shown: the name stays refused either way.
    }
}

std::string ReplaceInvalidChars(const std::string& Name, char Replacement) {
    if (IsRefusedChar(Replacement) || Replacement == '.' || Replacement == ' ') Replacement = '_';
    if (Name.empty()) return std::string(1, Replacement);
    // Neither name holds a refused character, so the loop below would leave them as they are; ".."
    // becomes two replacement characters instead.
    if (Name == "." || Name == "..") return std::string(Name.size(), Replacement);
    std::string r = Name;
    for (size_t i = r.size(); i-- > 0;)
        if (IsRefusedChar(r[i])) r[i] = Replacement;
    return r;
}

std::string RemoveInvalidChars(const std::string& Name) {
    std::string r;
    for (char c : Name)
        if (!IsRefusedChar(c)) r.push_back(c);
    if (r.empty() || r == "." || r == "..") return ReplaceInvalidChars(Name, '_');
    return r;
}

// Returns rcRename only when FileName holds a valid name on return, so the caller can write under
// it at once. A valid name passes unchanged; otherwise the settings decide whether characters are
// replaced silently or the user is asked through OnAskRename.
int AskValidFileName(std::string& FileName, bool IsFolder) {
    int result = rcRename;
    try {
        if (IsValidFileName(FileName)) return rcRename;
        if (Settings.Master_Recovery.CanReplaceSymbols) {
            const std::string& sym = Settings.Master_Recovery.UnknownSymbols;
            // Without a usable replacement character the file cannot be written under a
            // valid name: skip it rather than go on with a refused name.
            if (sym.empty() || IsRefusedChar(sym[0]) || sym[0] == '.') return rcSkip;
            FileName = ReplaceInvalidChars(FileName, sym[0]);
            return rcRename;
        }
        result = OnAskRename ? OnAskRename(FileName, IsFolder) : rcSkip;
        if (result == 0) result = rcSkip;
        // The answer is not taken on trust: a new name that is still refused means skip.
        if (result == rcRename && !IsValidFileName(FileName)) result = rcSkip;
        return result;
    } catch (...) {
        // The name is kept only when valid, else refused: no file is written under a bad name.
        return IsValidFileName(FileName) ? result : rcSkip;
    }
}

// ---------------------------------------------------------------------------
// Special folders

namespace {

std::string HomeFolder() {
    const char* h = std::getenv("HOME");
    return h ? std::string(h) : std::string();
}

// The XDG user folder named by key (DOCUMENTS, MUSIC ...), from user-dirs.dirs.
std::string XdgUserDir(const std::string& key, const std::string& fallback) {
    const std::string home = HomeFolder();
    std::string conf;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') conf = x;
    else conf = home + "/.config";
    // A missing file is no error: the first getline fails and the fallback below HOME is used.
    std::ifstream in(conf + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_" + key + "_DIR=";
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.rfind(prefix, 0) != 0) continue;
        std::string v = line.substr(prefix.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // The file writes entries such as "$HOME/Music"; the five characters of the variable are
        // replaced by the real home folder.
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        // Only an absolute path is accepted; an empty or relative entry is passed over and the
        // search goes on.
        if (!v.empty() && v[0] == '/') return v;
    }
    return home.empty() ? std::string() : home + "/" + fallback;
}

}  // namespace

std::string GetSystemFolderPath(int Csidl) {
    try {
        switch (Csidl) {
            case CSIDL_DESKTOP:
            case CSIDL_DESKTOPDIRECTORY: return XdgUserDir("DESKTOP", "Desktop");
            case CSIDL_PERSONAL: return XdgUserDir("DOCUMENTS", "Documents");
            case CSIDL_MYMUSIC: return XdgUserDir("MUSIC", "Music");
            case CSIDL_MYVIDEO: return XdgUserDir("VIDEOS", "Videos");
            case CSIDL_MYPICTURES: return XdgUserDir("PICTURES", "Pictures");
            default: return std::string();
        }
    } catch (...) {
        // No such folder: the caller shows none.
        return std::string();
    }
}

// Gives the path as seen from the root of its own volume: with a volume mounted at /media/usb,
// /media/usb/a/b.txt becomes /a/b.txt and the mount point itself becomes "/". A path that cannot
// be queried comes back unchanged.
std::string PathBelowMountPoint(const std::string& Path) {
    try {
        struct stat st{};
        if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return Path;
        // stat followed symbolic links, so the path is resolved too; otherwise the climb would
        // compare the device of the target with the folders around the link.
        fs::path p = fs::weakly_canonical(Path);
        fs::path root = p;
        while (root.has_parent_path() && root != root.root_path()) {
            struct stat ps{};
            // A different device number means that the parent belongs to another volume, so root
            // is the mount point.
            if (::stat(root.parent_path().c_str(), &ps) != 0 || ps.st_dev != st.st_dev) break;
            root = root.parent_path();
        }
        const std::string rel = p.lexically_relative(root).string();
        return rel == "." ? std::string("/") : "/" + rel;
    } catch (...) {
        // The path is used as it stands: only its shown form changes.
        return Path;
    }
}

// ---------------------------------------------------------------------------
// System

bool IsUserAdmin() {
    try {
        if (::geteuid() == 0) return true;
        // Members of this group can usually open disk devices on Linux without being root, which
        // is enough here.
        const struct group* g = ::getgrnam("disk");
        if (!g) return false;
        // getgroups may leave out the effective group, so that one is compared on its own.
        if (::getegid() == g->gr_gid) return true;
        gid_t groups[256];
        const int n = ::getgroups(256, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] == g->gr_gid) return true;
    } catch (...) {
        // Taken as no right to read disks: the user is told to start with those rights.
    }
    return false;
}

// ---------------------------------------------------------------------------
// Colours

namespace {
int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
}  // namespace

// Takes the same amount off each channel: 50 percent is 128, so 200 becomes 72 and 100 stops at 0.
// A negative Percent brightens. Bits above the three channels come back as zero.
uint32_t DarkenColor(uint32_t Color, double Percent) {
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (!std::isfinite(Percent)) return Color;
    const double p = std::clamp(Percent, -100.0, 100.0);
    const int c = static_cast<int>(std::nearbyint(p * 256.0 / 100.0));
    uint32_t r = 0;
    for (int shift : {0, 8, 16}) r |= uint32_t(std::clamp(Channel(Color, shift) - c, 0, 255)) << shift;
    return r;
}

// Percent is the share of First: 100 gives First, 0 gives Second.
uint32_t BlendColors(uint32_t First, uint32_t Second, int Percent) {
    const int p = std::clamp(Percent, 0, 100);
    uint32_t r = 0;
    for (int shift : {0, 8, 16}) {
        const int v = static_cast<int>(std::nearbyint(p * Channel(First, shift) / 100.0)) +
                      static_cast<int>(std::nearbyint((100 - p) * Channel(Second, shift) / 100.0));
        // The two parts are rounded separately and can add up to one too many: half of 255 rounds
        // to 128 on both sides, making 256, which would spill into the next channel.
        r |= uint32_t(std::min(v, 255)) << shift;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Per-language choices

namespace {
const char kSiteRoot[] = "www.tolvarsoftware.com";
// Languages with their own part of the site, as a folder ending in a slash; the others get an
// empty text and thus the main pages. The names must match CurrentLanguage exactly.
std::string LanguageFolder() {
    if (CurrentLanguage == "Deutsch") return "de/";
    if (CurrentLanguage == "Dutch") return "nl/";
    if (CurrentLanguage == "Russian") return "ru/";
    if (CurrentLanguage == "Spanish") return "es/";
    if (CurrentLanguage == "Ukrainian") return "uk/";
    return std::string();
}
std::string WithScheme(const std::string& a) { return a.rfind("http", 0) == 0 ? a : "https://" + a; }
}  // namespace

bool IsRussianOrUkrainian() { return CurrentLanguage == "Russian" || CurrentLanguage == "Ukrainian"; }

// The result ends in a slash only when a language folder follows the host, and it carries no
// scheme; GetSiteUrl adds that.
std::string GetSiteAddress() {
    const std::string folder = LanguageFolder();
    return folder.empty() ? std::string(kSiteRoot) : std::string(kSiteRoot) + "/" + folder;
}

std::string GetSiteRootAddress() {
    const std::string a = GetSiteAddress();
    return a.find_first_of("/\\") == std::string::npos ? a : std::string(kSiteRoot);
}

std::string GetSiteUrl() { return WithScheme(GetSiteAddress()); }

std::string GetSupportPageUrl() {
    return WithScheme(std::string(kSiteRoot) + "/" + LanguageFolder() + "support.htm");
}

std::string GetSupportEmail() {
    if (CurrentLanguage == "Russian") return "support.ru@tolvarsoftware.com";
    if (CurrentLanguage == "Ukrainian") return "support.ua@tolvarsoftware.com";
    return "support@tolvarsoftware.com";
}
