// LibRaw's view of a camera RAW photo's bytes, as the decoding helper holds them (mapped from
// its standard input). A seek before the start fails; a seek past the end is allowed and then
// reads as end-of-file. Companion files (".thm" and the like) do not exist.
#pragma once

#include <libraw/libraw_datastream.h>

#include <cstddef>
#include <cstdint>

class TRawMemoryStream : public LibRaw_abstract_datastream {
public:
    TRawMemoryStream(const uint8_t* Data, size_t Size) : FData(Data), FSize(INT64(Size)) {}
    int valid() override { return 1; }
    int read(void* Buffer, size_t Size, size_t Count) override;
    int seek(INT64 Offset, int Whence) override;
    INT64 tell() override { return FPosition; }
    INT64 size() override { return FSize; }
    int get_char() override;
    char* gets(char* Buffer, int Size) override;
    int scanf_one(const char* Format, void* Value) override;
    int eof() override { return FPosition >= FSize; }
    void* make_jas_stream() override { return nullptr; }

private:
    // Up to Count bytes from Offset; the number copied (0 at or past the end).
    INT64 ReadAt(INT64 Offset, void* Buffer, INT64 Count) const;

    const uint8_t* FData;
    INT64 FSize;
    INT64 FPosition = 0;
};
