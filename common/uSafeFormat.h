// The one formatter of language texts. A language text is a format string with %s, %d,
// %u, %x, %.Nf, %f, %g and %% (with optional flags and width); the arguments are checked
// against it in count and type. When they do not fit, or a specifier is unknown, the raw
// text comes back unchanged. Language text never reaches printf directly.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

using FormatArg = std::variant<int64_t, double, std::string>;

struct FormatArgs {
    FormatArgs() = default;
    template <typename... T>
    FormatArgs(T&&... a) : items{ToArg(std::forward<T>(a))...} {}
    std::vector<FormatArg> items;

private:
    static FormatArg ToArg(const char* s) { return std::string(s ? s : ""); }
    static FormatArg ToArg(const std::string& s) { return s; }
    static FormatArg ToArg(std::string&& s) { return std::move(s); }
    static FormatArg ToArg(double d) { return d; }
    static FormatArg ToArg(float d) { return double(d); }
    template <typename I, typename = std::enable_if_t<std::is_integral_v<std::decay_t<I>>>>
    static FormatArg ToArg(I i) { return int64_t(i); }
};

// SafeFormat("%s (%d)%s", {"name", 2, ".txt"}) == "name (2).txt"
std::string SafeFormat(const std::string& fmt, const std::vector<FormatArg>& args);

template <typename... T>
std::string Fmt(const std::string& fmt, T&&... args) {
    return SafeFormat(fmt, FormatArgs(std::forward<T>(args)...).items);
}

// True when fmt takes exactly the argument kinds of reference (used to check translations).
bool SameFormatSignature(const std::string& fmt, const std::string& reference);
