// OEM code pages of FAT short names, decoded straight to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace davensil::platform {

// The UTF-8 form of one byte of code page 437.
std::string Cp437ToUtf8(uint8_t c);
// A whole OEM string (code page 437).
std::string OemToUtf8(const uint8_t* data, size_t size);

// Text in a Windows code page (1252, 1251, 932 ...) to UTF-8 through iconv; a byte that does
// not decode becomes U+FFFD. A code page iconv does not know is read as 1252.
std::string CodePageToUtf8(const uint8_t* data, size_t size, int CodePage);
// Text in the character set iconv knows as Charset ("KOI8-R", "ISO-8859-2" ...) to UTF-8 in
// Out; a byte that does not decode becomes U+FFFD. False (Out empty) when iconv does not
// know the set.
bool CharsetToUtf8(const uint8_t* data, size_t size, const std::string& Charset, std::string& Out);
// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(const uint8_t* data, size_t size);
// The length of the well-formed UTF-8 sequence at Data (at most Size bytes there, Size > 0):
// 1 to 4; 0 when the bytes there begin one that Size cuts short; -1 when they begin none.
int Utf8SequenceAt(const uint8_t* Data, size_t Size);
// The Windows code page of an RTF font character set (\fcharset); 0 for "the document's".
int CharsetToCodePage(int Charset);

}  // namespace davensil::platform
