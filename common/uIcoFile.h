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

// The pixels of the largest picture an ICO or CUR file starting at Data[0] really holds, read
// from each picture's own header (a PNG's IHDR, a bitmap's info header: its height counts
// the colour and mask rows, half each), never from the directory, whose sizes a found file
// may make small: a decoder allocates what the picture's header says. Entries outside Data
// or with no readable header count 0 (a decoder reads nothing there). 64-bit: no product
// wraps around.
uint64_t GetIcoLargestImagePixels(std::span<const uint8_t> Data);
