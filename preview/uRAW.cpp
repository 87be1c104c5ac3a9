#include "preview/uRAW.h"

#include <libraw/libraw.h>

#include <cstdio>
#include <cstring>
#include <memory>

// ---------------------------------------------------------------------------
// The datastream

int TPreviewRawStream::read(void* Buffer, size_t Size, size_t Count) {
    if (Size == 0 || Count == 0) return 0;
    if (Count > size_t(INT64_MAX) / Size) return 0;
    const int64_t n = FSource.ReadAt(FPosition, Buffer, int64_t(Size * Count));
    if (n < 0) {
        FFailed = true;
        return 0;
    }
    FPosition += n;
    return int((uint64_t(n) + Size - 1) / Size);
}

int TPreviewRawStream::seek(INT64 Offset, int Whence) {
    INT64 to = Offset;
    if (Whence == SEEK_CUR) to = FPosition + Offset;
    else if (Whence == SEEK_END) to = FSource.Size() + Offset;
    else if (Whence != SEEK_SET) return -1;
    if (to < 0) return -1;
    FPosition = to;
    return 0;
}

int TPreviewRawStream::get_char() {
    unsigned char c = 0;
    return read(&c, 1, 1) == 1 ? int(c) : -1;
}

char* TPreviewRawStream::gets(char* Buffer, int Size) {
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

int TPreviewRawStream::scanf_one(const char* Format, void* Value) {
    // One number from at most 24 characters at the position, as LibRaw's memory stream does.
    char text[25] = {};
    const int64_t got = FSource.ReadAt(FPosition, text, 24);
    if (got < 0) {
        FFailed = true;
        return 0;
    }
    if (got == 0) return -1;
    const int result = std::sscanf(text, Format, Value);
    if (result > 0) {
        int64_t skip = 0;
        while (skip < got) {
            ++skip;
            const char c = skip < got ? text[skip] : 0;
            if (c == 0 || c == ' ' || c == '\t' || c == '\n' || skip > 24) break;
        }
        FPosition += skip;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

struct TRawProgress {
    const std::function<bool()>* Pump = nullptr;
};

int RawProgress(void* Data, LibRaw_progress, int, int) {
    const auto* p = static_cast<TRawProgress*>(Data);
    return p->Pump && *p->Pump && (*p->Pump)() ? 1 : 0;
}

void RawDataError(void*, const char*, int) {}

}  // namespace

bool LoadRAWToBitmap(TPreviewSource& Source, QImage& Bitmap, bool HalfSize, QSize* FullSize,
                     const std::function<bool()>& Pump) {
    Bitmap = QImage();
    libraw_processed_image_t* image = nullptr;
    try {
        TPreviewRawStream stream(Source);
        auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
        TRawProgress progress{&Pump};
        raw->set_progress_handler(RawProgress, &progress);
        raw->set_dataerror_handler(RawDataError, nullptr);
        libraw_output_params_t& p = raw->imgdata.params;
        p.gamm[0] = 0.6;  // power 0.6 with a linear toe of slope 4.5 near black
        p.gamm[1] = 4.5;
        p.bright = 1.0f;
        p.user_qual = 1;
        p.use_camera_wb = 1;
        p.half_size = HalfSize ? 1 : 0;
        p.max_raw_memory_mb = 1024;
        if (raw->open_datastream(&stream) != LIBRAW_SUCCESS || stream.Failed()) return false;
        const libraw_image_sizes_t& s = raw->imgdata.sizes;
        // Refuse a picture above the limits before anything is unpacked.
        if (s.width < 1 || s.height < 1 || s.height > MaxRAWRows || s.raw_height > MaxRAWRows ||
            int64_t(s.width) * s.height > MaxRAWPixels || int64_t(s.raw_width) * s.raw_height > MaxRAWPixels)
            return false;
        if (FullSize) *FullSize = (s.flip & 4) ? QSize(s.height, s.width) : QSize(s.width, s.height);
        if (raw->unpack() != LIBRAW_SUCCESS || stream.Failed()) return false;
        if (raw->dcraw_process() != LIBRAW_SUCCESS || stream.Failed()) return false;
        int error = 0;
        image = raw->dcraw_make_mem_image(&error);
        if (!image || error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 ||
            image->bits != 8 || image->width < 1 || image->height < 1 ||
            uint64_t(image->width) * image->height * 3 > image->data_size) {
            LibRaw::dcraw_clear_mem(image);
            return false;
        }
        QImage out(image->width, image->height, QImage::Format_RGB888);
        if (out.isNull()) {
            LibRaw::dcraw_clear_mem(image);
            return false;
        }
        const size_t row = size_t(image->width) * 3;
        for (int y = 0; y < image->height; ++y) std::memcpy(out.scanLine(y), image->data + size_t(y) * row, row);
        LibRaw::dcraw_clear_mem(image);
        image = nullptr;
        if (Pump && Pump()) return false;
        Bitmap = std::move(out);
        return true;
    } catch (...) {
        // A RAW picture that cannot be decoded is not shown: the file shows its icon instead.
        if (image) LibRaw::dcraw_clear_mem(image);
        Bitmap = QImage();
        return false;
    }
}
