// Where an icon file (ICO) that starts inside a byte array ends. Used by signature carving
// and the preview to cut an icon out of raw data; plain C++ so that the engine can use it.
#pragma once

#include <cstdint>
#include <span>

// True when an ICO file starts at Position: at least 12 bytes from there, an image count
// that is not 0, the first entry's reserved byte 0 or 255 and its planes below 2, every
// directory entry inside Data, and images stored back to back right behind the directory.
// Size is then the last entry's offset plus its image size (64-bit sums: a crafted
// directory cannot wrap around).
bool GetIcoFileSize(std::span<const uint8_t> Data, int64_t& Size, int64_t Position);
