#include "preview/uPreviewSource.h"

#include <algorithm>
#include <cstring>

#include "common/uMessagesHold.h"
#include "engine/e_uEngineLock.h"
#include "preview/uPreviewLink.h"

namespace {
constexpr int64_t WindowBytes = 256 * 1024;
}

TPreviewSource::TPreviewSource(int FileNumber) : FFileNumber(FileNumber) {
    const TPreviewLink& link = PreviewLink();
    if (!link.IsFileWrongNumber(FileNumber) && !link.GetFileIsFolder(FileNumber))
        FSize = std::max<int64_t>(0, link.GetFileSize(FileNumber));
    FReader = link.FileDataReader(FileNumber);
}

TPreviewSource::TPreviewSource(std::vector<uint8_t> Bytes)
    : FSize(int64_t(Bytes.size())), FInMemory(true), FWindow(std::move(Bytes)), FWindowStart(0) {}

TPreviewSource::TPreviewSource(std::string Bytes) : FSize(int64_t(Bytes.size())), FInMemory(true), FHeld(std::move(Bytes)) {}

bool TPreviewSource::FillWindow(int64_t Offset) {
    const int64_t start = Offset - Offset % WindowBytes;
    const int64_t want = std::min(WindowBytes, FSize - start);
    // An outside library is half way through its work here: the read handles no events, so
    // that nothing can re-enter the library (or paint) before the bytes are back.
    TMessagesHold hold;
    if (!FReader) return false;
    TByteDynArray data;
    try {
        data = FReader(start, want);
    } catch (const TReadAbandoned&) {
        // A view's read left to the card: the library gets a failed read (nothing may unwind
        // through it). Every later request of the read fails at once the same way, and the
        // work that runs it ends as one that gave nothing.
        return false;
    }
    if (data.empty()) return false;
    if (int64_t(data.size()) > want) data.resize(size_t(want));
    FWindow = std::move(data);
    FWindowStart = start;
    return true;
}

int64_t TPreviewSource::ReadAt(int64_t Offset, void* Buffer, int64_t Count) {
    if (Offset < 0 || Count < 0) return -1;
    if (Count == 0) return 0;
    if (OnCanAbort && OnCanAbort()) return -1;
    if (Offset >= FSize) return 0;
    Count = std::min(Count, FSize - Offset);
    const int64_t done = ReadWindowed(Offset, Buffer, Count);
    if (done > 0 && OnChangeProgress && FSize > 0) {
        const double p = double(Offset + done) / double(FSize);
        if (p > FLastProgress) {
            FLastProgress = p;
            OnChangeProgress(p);
        }
    }
    return done;
}

int64_t TPreviewSource::ReadWindowed(int64_t Offset, void* Buffer, int64_t Count) {
    auto* out = static_cast<uint8_t*>(Buffer);
    if (!FHeld.empty()) {
        // ReadAt keeps the range within the bytes.
        std::memcpy(out, FHeld.data() + Offset, size_t(Count));
        return Count;
    }
    int64_t done = 0;
    while (done < Count) {
        const int64_t at = Offset + done;
        const bool inWindow = FWindowStart >= 0 && at >= FWindowStart && at < FWindowStart + int64_t(FWindow.size());
        if (!inWindow) {
            if (FInMemory || !FillWindow(at)) return done > 0 ? done : -1;
            if (at >= FWindowStart + int64_t(FWindow.size())) return done > 0 ? done : -1;
        }
        const int64_t from = at - FWindowStart;
        const int64_t n = std::min(Count - done, int64_t(FWindow.size()) - from);
        std::memcpy(out + done, FWindow.data() + from, size_t(n));
        done += n;
    }
    return done;
}

int64_t TPreviewSource::Read(void* Buffer, int64_t Count) {
    const int64_t n = ReadAt(FPosition, Buffer, Count);
    if (n > 0) FPosition += n;
    return n;
}

bool TPreviewSource::Seek(int64_t Offset) {
    if (Offset < 0) return false;
    FPosition = Offset;
    return true;
}
