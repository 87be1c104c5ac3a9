// Camera RAW photos: LibRaw reads the found file through its datastream interface over a
// TPreviewSource (never through a file on disk) and decodes it with the preview's settings:
// gamma 0.6 (with a linear toe near black), brightness 1, VNG interpolation, the white balance the
// camera recorded, and half size when asked for.
#pragma once

#include <libraw/libraw_datastream.h>

#include <QImage>
#include <QSize>

#include <functional>

#include "preview/uPreviewSource.h"

// LibRaw's view of a found file. A seek before the start fails; a seek past the end is
// allowed and then reads as end-of-file. Companion files (".thm" and the like) do not exist.
class TPreviewRawStream : public LibRaw_abstract_datastream {
public:
    explicit TPreviewRawStream(TPreviewSource& Source) : FSource(Source) {}
    int valid() override { return 1; }
    int read(void* Buffer, size_t Size, size_t Count) override;
    int seek(INT64 Offset, int Whence) override;
    INT64 tell() override { return FPosition; }
    INT64 size() override { return FSource.Size(); }
    int get_char() override;
    char* gets(char* Buffer, int Size) override;
    int scanf_one(const char* Format, void* Value) override;
    int eof() override { return FPosition >= FSource.Size(); }
    void* make_jas_stream() override { return nullptr; }
    // A read failed (the engine could not read or the job was aborted).
    bool Failed() const { return FFailed; }

private:
    TPreviewSource& FSource;
    INT64 FPosition = 0;
    bool FFailed = false;
};

// The largest camera picture decoded, in pixels of the full sensor picture, and the most rows
// (taller pictures are refused before anything is unpacked).
inline constexpr int64_t MaxRAWPixels = int64_t(120) * 1000 * 1000;
inline constexpr int MaxRAWRows = 50000;

// Decodes the camera RAW photo in Source into Bitmap (24-bit RGB, turned as the camera
// recorded), at half width and height with HalfSize. FullSize receives the picture's full
// dimensions (also turned). Pump is called between LibRaw's steps and answers true to stop.
// False for a file LibRaw does not know, a damaged one, one above the limits, or a stop.
bool LoadRAWToBitmap(TPreviewSource& Source, QImage& Bitmap, bool HalfSize, QSize* FullSize = nullptr,
                     const std::function<bool()>& Pump = {});
