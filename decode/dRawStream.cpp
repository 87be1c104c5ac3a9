/*
 * Serves reads, seeks and line or number parsing from one block of bytes in memory, with a single
 * shared position. Copies go through ReadAt, which cuts a request to the bytes left. The stream
 * does not own the bytes, so they must outlive it.
 */
#include "decode/dRawStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

INT64 TRawMemoryStream::ReadAt(INT64 Offset, void* Buffer, INT64 Count) const {
    if (Offset < 0 || Count <= 0 || Offset >= FSize) return 0;
    const INT64 n = std::min(Count, FSize - Offset);
    std::memcpy(Buffer, FData + Offset, size_t(n));
    return n;
}

int TRawMemoryStream::read(void* Buffer, size_t Size, size_t Count) {
    if (Size == 0 || Count == 0) return 0;
    if (Count > size_t(INT64_MAX) / Size) return 0;
    const INT64 n = ReadAt(FPosition, Buffer, INT64(Size * Count));
    FPosition += n;
    // A partial last item counts as a whole one: with 10 bytes left, three items of 4 return 3 and
    // move the position by 10.
    return int((uint64_t(n) + Size - 1) / Size);
}

int TRawMemoryStream::seek(INT64 Offset, int Whence) {
    INT64 to = Offset;
    if (Whence == SEEK_CUR) to = FPosition + Offset;
    else if (Whence == SEEK_END) to = FSize + Offset;
    else if (Whence != SEEK_SET) return -1;
    if (to < 0) return -1;
    FPosition = to;
    return 0;
}

int TRawMemoryStream::get_char() {
    unsigned char c = 0;
    return read(&c, 1, 1) == 1 ? int(c) : -1;
}

char* TRawMemoryStream::gets(char* Buffer, int Size) {
    if (!Buffer || Size < 1) return nullptr;
    int n = 0;
    while (n < Size - 1) {
        const int c = get_char();
        if (c < 0) break;
        Buffer[n++] = char(c);
        if (c == '\n') break;
    }
    Buffer[n] = 0;
    return n > 0 ? Buffer : nullptr;
}

int TRawMemoryStream::scanf_one(const char* Format, void* Value) {
    // One number from at most 24 characters at the position, as LibRaw's memory stream does.
    char text[25] = {};
    const INT64 got = ReadAt(FPosition, text, 24);
    if (got == 0) return -1;
    const int result = std::sscanf(text, Format, Value);
    if (result > 0) {
        INT64 skip = 0;
        // The first character is passed unchecked, so a separator before the number does not stop
        // the skip: " 34" moves 3, "12 34" moves 2 and rests on the space.
        while (skip < got) {
            ++skip;
            const char c = skip < got ? text[skip] : 0;
            if (c == 0 || c == ' ' || c == '\t' || c == '\n' || skip > 24) break;
        }
        FPosition += skip;
    }
    return result;
}
