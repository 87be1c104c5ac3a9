// UTF-16 <-> UTF-8 for names found on disks (FAT long names, NTFS names) and file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace davensil::platform {

// Appends the UTF-8 form of one code point; a surrogate or a value beyond U+10FFFF is
// written as U+FFFD.
void AppendUtf8(std::string& out, uint32_t codePoint);

// Decodes UTF-16LE code units; unpaired surrogates become U+FFFD. Stops at maxUnits.
std::string Utf16ToUtf8(const uint16_t* units, size_t count);
// Decodes count code units stored little-endian at bytes.
std::string Utf16LEBytesToUtf8(const uint8_t* bytes, size_t count);
// Encodes UTF-8 as UTF-16 code units; invalid bytes become U+FFFD.
std::vector<uint16_t> Utf8ToUtf16(const std::string& utf8);

// The value 0-9 of a decimal digit of any script (Unicode's decimal digits: ASCII,
// Arabic-Indic, Extended Arabic-Indic, Devanagari, fullwidth and the others), -1 for any other
// code point.
int DecimalDigitValue(uint32_t codePoint);

}  // namespace davensil::platform
