// FFmpeg's reader over a found file: an AVIOContext whose read and seek callbacks are served
// by a TPreviewSource at 64-bit positions, in whatever pieces the demuxer asks for. Nothing
// is loaded beforehand. The end of the file reads as AVERROR_EOF (never stray bytes), a seek
// may ask for the size (AVSEEK_SIZE), a negative position is refused, and once the abort
// question answers true every read and seek answers AVERROR_EXIT.
//
// Each read takes the engine's sector lock, so the demuxer may run on a playback thread;
// one thread reads through one adapter at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "preview/uPreviewSource.h"

struct AVIOContext;
struct AVFormatContext;

class TPreviewAVIO {
public:
    explicit TPreviewAVIO(std::unique_ptr<TPreviewSource> Source);
    ~TPreviewAVIO();
    TPreviewAVIO(const TPreviewAVIO&) = delete;
    TPreviewAVIO& operator=(const TPreviewAVIO&) = delete;

    // Null when FFmpeg could not allocate the context.
    AVIOContext* Context() const { return FContext; }
    TPreviewSource& Source() { return *FSource; }

    // True stops every read and seek (and the demuxer's blocking calls through Interrupt).
    std::function<bool()> OnCanAbort;
    // After every read: the position reached and the file's size (loading progress).
    std::function<void(int64_t Position, int64_t Size)> OnRead;

    // The callbacks FFmpeg calls (public for the tests, which drive them as FFmpeg does).
    static int Read(void* Opaque, uint8_t* Buffer, int Count);
    static int64_t Seek(void* Opaque, int64_t Offset, int Whence);
    // The interrupt callback of a format context opened over this adapter.
    static int Interrupt(void* Opaque);

    // Opens a demuxer over the adapter (custom I/O, the interrupt callback set); null when
    // the bytes are no media FFmpeg recognises or the open was aborted. Close with
    // avformat_close_input.
    AVFormatContext* OpenInput();

private:
    bool Aborted() const;

    std::unique_ptr<TPreviewSource> FSource;
    AVIOContext* FContext = nullptr;
};
