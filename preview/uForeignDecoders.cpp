#include "preview/uForeignDecoders.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstring>
#include <thread>

#include "decode/foreign/dMidi.h"
#include "decode/foreign/dPictures.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreviewSource.h"

namespace {

const uint8_t* Bytes(const QByteArray& Data) { return reinterpret_cast<const uint8_t*>(Data.constData()); }

// Runs Work on a thread of its own while this thread goes on handling events; Stop turns
// true once Aborted does, and Work is expected to give up then. Returns Work's answer,
// false after an abort.
bool RunAside(const std::function<bool(const std::atomic<bool>& Stop)>& Work, const std::function<bool()>& Aborted) {
    std::atomic<bool> stop{false}, done{false};
    bool result = false;
    std::thread worker([&] {
        result = Work(stop);
        done = true;
    });
    while (!done) {
        if (!stop && Aborted && Aborted()) stop = true;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!done) QThread::msleep(5);
    }
    worker.join();
    return result && !stop;
}

}  // namespace

bool DecodeForeignPictureBytes(const std::string& Ext, const QByteArray& Data, QImage& Picture,
                               const std::function<bool()>& Aborted) {
    const std::string kind = ForeignPictureKind(Ext, Bytes(Data), size_t(Data.size()));
    if (kind.empty()) return false;
    TForeignPicture decoded;
    std::string why;
    if (!DecodeForeignPicture(kind, Bytes(Data), size_t(Data.size()), MaxPicturePixels, decoded, why)) return false;
    if (Aborted && Aborted()) return false;
    QImage image(int(decoded.Width), int(decoded.Height), QImage::Format_ARGB32);
    if (image.isNull()) return false;
    for (uint32_t y = 0; y < decoded.Height; ++y)
        std::memcpy(image.scanLine(int(y)), decoded.Pixels.data() + size_t(y) * decoded.Width, size_t(decoded.Width) * 4);
    Picture = std::move(image);
    return true;
}

std::unique_ptr<TPreviewSource> OpenMediaSource(int FileNumber, const std::function<bool()>& Aborted) {
    auto source = std::make_unique<TPreviewSource>(FileNumber);
    uint8_t head[12] = {};
    if (source->ReadAt(0, head, sizeof head) != int64_t(sizeof head)) return source;
    const bool smf = std::memcmp(head, "MThd", 4) == 0;
    const bool rmid = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
    if (!smf && !rmid) return source;
    if (source->Size() > MaxMidiFileBytes) return nullptr;
    std::vector<uint8_t> song(size_t(source->Size()));
    source->OnCanAbort = Aborted;
    if (source->ReadAt(0, song.data(), int64_t(song.size())) != int64_t(song.size())) return nullptr;
    std::vector<uint8_t> wave;
    const bool ok = RunAside(
        [&](const std::atomic<bool>& Stop) {
            std::string why;
            return RenderMidiToWave(song.data(), song.size(), wave, why, &Stop);
        },
        Aborted);
    if (!ok) return nullptr;
    return std::make_unique<TPreviewSource>(std::move(wave));
}
