#include "preview/uPreviewSource_AVIO.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <mutex>

#include "engine/e_uGeneral.h"
#include "engine/e_uFailures.h"

namespace {
constexpr int BufferBytes = 64 * 1024;
}

TPreviewAVIO::TPreviewAVIO(std::unique_ptr<TPreviewSource> Source) : FSource(std::move(Source)) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(BufferBytes));
    if (!buffer) return;
    FContext = avio_alloc_context(buffer, BufferBytes, 0, this, &TPreviewAVIO::Read, nullptr, &TPreviewAVIO::Seek);
    if (!FContext) av_free(buffer);
    else FContext->seekable = AVIO_SEEKABLE_NORMAL;
}

TPreviewAVIO::~TPreviewAVIO() {
    if (!FContext) return;
    // The demuxer may have replaced the buffer: free the one the context holds now.
    av_freep(&FContext->buffer);
    avio_context_free(&FContext);
}

bool TPreviewAVIO::Aborted() const {
    try {
        return OnCanAbort && OnCanAbort();
    } catch (...) {
        // A stop question that fails stops the reading: nothing is shown as read that was not.
        return true;
    }
}

int TPreviewAVIO::Read(void* Opaque, uint8_t* Buffer, int Count) {
    auto* self = static_cast<TPreviewAVIO*>(Opaque);
    if (!self || !Buffer || Count < 0) return AVERROR(EINVAL);
    if (self->Aborted()) return AVERROR_EXIT;
    if (Count == 0) return 0;
    int64_t n;
    try {
        std::lock_guard lock(SectorReaderMutex());
        n = self->FSource->Read(Buffer, Count);
    } catch (...) {
        NoteCaughtException("media data");
        n = -1;
    }
    if (n < 0) return AVERROR(EIO);
    if (n == 0) return AVERROR_EOF;
    if (self->OnRead) {
        try {
            self->OnRead(self->FSource->Tell(), self->FSource->Size());
        } catch (...) {
            // Progress display only: the reading goes on.
        }
    }
    return int(n);
}

int64_t TPreviewAVIO::Seek(void* Opaque, int64_t Offset, int Whence) {
    auto* self = static_cast<TPreviewAVIO*>(Opaque);
    if (!self) return AVERROR(EINVAL);
    if (self->Aborted()) return AVERROR_EXIT;
    TPreviewSource& s = *self->FSource;
    if (Whence & AVSEEK_SIZE) return s.Size();
    Whence &= ~AVSEEK_FORCE;
    int64_t base;
    switch (Whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = s.Tell(); break;
    case SEEK_END: base = s.Size(); break;
    default: return AVERROR(EINVAL);
    }
    // Found offsets are untrusted: no overflow, no position before the start.
    if ((Offset > 0 && base > INT64_MAX - Offset) || base + Offset < 0) return AVERROR(EINVAL);
    const int64_t position = base + Offset;
    if (!s.Seek(position)) return AVERROR(EINVAL);
    return position;
}

int TPreviewAVIO::Interrupt(void* Opaque) {
    auto* self = static_cast<TPreviewAVIO*>(Opaque);
    return self && self->Aborted() ? 1 : 0;
}

AVFormatContext* TPreviewAVIO::OpenInput() {
    if (!FContext || FSource->Size() <= 0 || Aborted()) return nullptr;
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return nullptr;
    fmt->pb = FContext;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->interrupt_callback.callback = &TPreviewAVIO::Interrupt;
    fmt->interrupt_callback.opaque = this;
    // The demuxer reads only what it needs; a found file's header is not trusted to be small.
    fmt->probesize = 5 * 1000 * 1000;
    fmt->max_analyze_duration = 5 * AV_TIME_BASE;
    if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) < 0) return nullptr;  // frees fmt
    if (avformat_find_stream_info(fmt, nullptr) < 0 || Aborted()) {
        avformat_close_input(&fmt);
        return nullptr;
    }
    return fmt;
}
