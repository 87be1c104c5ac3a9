// Trimming texts at both ends. Each reader keeps the whitespace rule its input was read with,
// so the rules are named rather than merged into one.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace davensil {

// Cuts from both ends every byte that Cut(byte) accepts.
template <class TCut>
std::string TrimBy(std::string_view s, TCut Cut) {
    size_t b = 0, e = s.size();
    while (b < e && Cut(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && Cut(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// The space and every control character below it (tabs, line ends, NUL...).
inline std::string TrimControls(std::string_view s) {
    return TrimBy(s, [](unsigned char c) { return c <= ' '; });
}

// What the C library calls space: space, tab, line feed, vertical tab, form feed, return.
inline std::string TrimSpace(std::string_view s) {
    return TrimBy(s, [](unsigned char c) { return std::isspace(c) != 0; });
}

// Space, tab and the line ends (CR, LF): lines of text files and typed values.
inline std::string TrimLineSpace(std::string_view s) {
    return TrimBy(s, [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Space, tab, return, vertical tab and form feed: the blanks inside one line of an INI file,
// where a line feed never remains.
inline std::string TrimLineBlanks(std::string_view s) {
    return TrimBy(s, [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; });
}

// Space and tab only.
inline std::string TrimBlanks(std::string_view s) {
    return TrimBy(s, [](unsigned char c) { return c == ' ' || c == '\t'; });
}

// Cuts the bytes named in Chars from the end only (fixed-width fields padded with spaces or NULs).
inline std::string TrimRightOf(std::string_view s, std::string_view Chars) {
    while (!s.empty() && Chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace davensil
