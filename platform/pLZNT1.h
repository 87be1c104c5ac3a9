// LZNT1, the compression of NTFS compressed files and of compressed disk images.
// A stream is a run of chunks of at most 4,096 bytes of output, each behind a 16-bit header:
// bit 15 set = compressed, bits 12-14 = 3, bits 0-11 = stored chunk size (without header) - 1.
// A zero header ends the stream. A compressed chunk is groups of one flag byte and eight tokens:
// a clear bit is a literal byte, a set bit a 16-bit (offset, length) pair whose split between
// offset and length bits depends on how far into the chunk the output is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace davensil::lznt1 {

constexpr size_t kChunkSize = 4096;

// Compresses size bytes. Chunks that do not shrink are stored raw.
std::vector<uint8_t> Compress(const uint8_t* src, size_t size);

// Decompresses into dst (capacity dstCapacity). Returns the number of bytes produced, or -1
// when the input is malformed (a chunk header without the signature 3 in bits 12-14, a
// back-reference before the chunk start, a chunk header larger than the input). Output never
// exceeds dstCapacity; a chunk that decompresses to fewer than 4,096 bytes and is followed by
// another chunk is padded with zeros, as NTFS does. Consumed, when given, gets the number of
// input bytes the stream's chunks take (where it ends: at a zero header, at the end of the
// input, or where the output was full).
int64_t Decompress(const uint8_t* src, size_t size, uint8_t* dst, size_t dstCapacity, size_t* Consumed = nullptr);

}  // namespace davensil::lznt1
