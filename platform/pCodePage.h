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

}  // namespace davensil::platform
