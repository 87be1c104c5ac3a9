/*
 * Fills a format text from typed arguments and gives back the raw text when the two do not fit.
 * Parse cuts the text into literal pieces and single specifiers; SafeFormat walks these in order,
 * takes one argument per specifier, checks its type and has snprintf write that one specifier
 * under the C locale. SameFormatSignature puts two texts through the same Parse and compares the
 * kinds of argument they ask for.
 */
#include "common/uSafeFormat.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <optional>
#include <vector>

namespace {

struct Spec {
    std::string flags;  // the whole specifier, "%-5.2f"
    char conv = 0;      // s d i u x X f g e c %
};

// Splits a format string into literal text and specifiers; nullopt on an unknown specifier.
std::optional<std::vector<std::variant<std::string, Spec>>> Parse(const std::string& fmt) {
    std::vector<std::variant<std::string, Spec>> parts;
    std::string lit;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            lit.push_back(fmt[i]);
            continue;
        }
        size_t j = i + 1;
        if (j < fmt.size() && fmt[j] == '%') {
            lit.push_back('%');
            i = j;
            continue;
        }
        while (j < fmt.size() && std::strchr("-+ 0#", fmt[j])) ++j;
        int width = 0;
        while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) width = width * 10 + (fmt[j++] - '0');
        int prec = 0;
        if (j < fmt.size() && fmt[j] == '.') {
            ++j;
            while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) prec = prec * 10 + (fmt[j++] - '0');
        }
        // These limits keep a number inside SafeFormat's 512-byte buffer: the largest double has
        // 309 digits before the point, and a sign, the point and 32 decimals still fit. A text
        // that ends inside a specifier, such as "50%", is refused here as well.
        if (j >= fmt.size() || width > 64 || prec > 32) return std::nullopt;
        const char c = fmt[j];
        if (!std::strchr("sdiuxXfgec", c)) return std::nullopt;
        if (!lit.empty()) parts.emplace_back(std::move(lit));
        lit.clear();
        // With "%-5.2f" at i = 0, j stands on the f at index 5 and six characters are kept; i = j
        // then lets the loop's own step move past the specifier.
        parts.emplace_back(Spec{fmt.substr(i, j - i + 1), c});
        i = j;
    }
    if (!lit.empty()) parts.emplace_back(std::move(lit));
    return parts;
}

// While it lives, this thread's C library writes numbers as the C locale does: a format's
// numbers are the program's own, whatever numeric locale the process has (a shown number gets
// the user's separators once, from FormatNumber or FormatFloatShort, never here).
class TCNumbers {
public:
    // uselocale returns the locale it replaces. FOld keeps it for the destructor, so each early
    // return in SafeFormat restores it too; it stays null when the C locale could not be made, and
    // then nothing is restored.
    TCNumbers() : FOld(C() ? ::uselocale(C()) : nullptr) {}
    ~TCNumbers() {
        if (FOld) ::uselocale(FOld);
    }
    TCNumbers(const TCNumbers&) = delete;
    TCNumbers& operator=(const TCNumbers&) = delete;

private:
    static locale_t C() {
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
        return c;
    }
    locale_t FOld;
};

char Kind(char conv) {
    switch (conv) {
        case 's': return 's';
        case 'f': case 'g': case 'e': return 'f';
        default: return 'd';
    }
}

}  // namespace

std::string SafeFormat(const std::string& fmt, const std::vector<FormatArg>& args) {
    auto parts = Parse(fmt);
    if (!parts) return fmt;
    size_t argIndex = 0;
    std::string out;
    const TCNumbers numbers;
    for (const auto& p : *parts) {
        if (const auto* s = std::get_if<std::string>(&p)) {
            out += *s;
            continue;
        }
        const Spec& spec = std::get<Spec>(p);
        if (argIndex >= args.size()) return fmt;
        const FormatArg& a = args[argIndex++];
        char buf[512];
        const char k = Kind(spec.conv);
        if (k == 's') {
            const auto* str = std::get_if<std::string>(&a);
            if (!str) return fmt;
            // A bare %s goes round the buffer, so a long text is not cut at 511 bytes.
            if (spec.flags == "%s") {
                out += *str;
                continue;
            }
            std::snprintf(buf, sizeof buf, spec.flags.c_str(), str->c_str());
        } else if (k == 'f') {
            double d;
            if (const auto* v = std::get_if<double>(&a)) d = *v;
            else if (const auto* i = std::get_if<int64_t>(&a)) d = double(*i);
            else return fmt;
            std::snprintf(buf, sizeof buf, spec.flags.c_str(), d);
        } else {
            const auto* i = std::get_if<int64_t>(&a);
            if (!i) return fmt;
            std::string f = spec.flags;
            // The argument is passed as a long long, so the length modifier must stand before the
            // conversion letter: "%5d" becomes "%5lld".
            f.insert(f.size() - 1, "ll");
            if (spec.conv == 'c') return fmt;
            std::snprintf(buf, sizeof buf, f.c_str(), static_cast<long long>(*i));
        }
        out += buf;
    }
    // Arguments left over count as a mismatch too: "%d" with two numbers comes back as "%d".
    if (argIndex != args.size()) return fmt;
    return out;
}

// Kinds are compared, not letters: "%s %d" and "%s: %x" both give "sd" and agree, while "%d %s"
// gives "ds" and does not. A text that Parse refuses agrees with nothing, not even itself.
bool SameFormatSignature(const std::string& fmt, const std::string& reference) {
    auto a = Parse(fmt);
    auto b = Parse(reference);
    if (!a || !b) return false;
    std::string ka, kb;
    for (const auto& p : *a)
        if (const auto* s = std::get_if<Spec>(&p)) ka.push_back(Kind(s->conv));
    for (const auto& p : *b)
        if (const auto* s = std::get_if<Spec>(&p)) kb.push_back(Kind(s->conv));
    return ka == kb;
}
