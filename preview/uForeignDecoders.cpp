#include "preview/uForeignDecoders.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstring>

#include "common/uDecodeHelper.h"
#include "decode/foreign/dMidi.h"
#include "decode/foreign/dPictureKinds.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreviewSource.h"

namespace {

const uint8_t* Bytes(const QByteArray& Data) { return reinterpret_cast<const uint8_t*>(Data.constData()); }

// The one place the outside decoders are called: Request over the bytes, answered with the
// payload of the answer tagged Tag. They run in the decoding helper process, under its
// limits (decode/foreign/dDecodeForeign.cpp); on the GUI thread events are handled while it
// works, and Aborted (or a cancelled off-thread job) stops it.
bool RunForeignDecoder(const std::string& Request, const std::vector<std::string>& Args, const uint8_t* Data, size_t Size,
                       uint32_t Tag, std::string& Payload, const std::function<bool()>& Aborted) {
    // ImageMagick holds a picture in 16 bits a channel while it decodes; a song of the
    // longest length is a WAV file of some 200 MB.
    TDecodeLimits limits;
    limits.MemoryBytes = 2048ull << 20;
    limits.CpuSeconds = 60;
    limits.WallMilliseconds = 60000;
    limits.MaxAnswerBytes = uint64_t(std::max<int64_t>(MaxPicturePixels * 4, int64_t(MaxMidiSeconds) * MidiSampleRate * 4)) + 1024;
    // Pango (enhanced metafiles' text) and OpenImageIO start threads of their own.
    limits.Threads = Request == "picture-threads";
    const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    TDecodeAnswer answer = RunDecodeHelper(Request, Data, Size, Args, limits, [gui, Aborted] {
        if (gui) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return (Aborted && Aborted()) || IsWorkCancelled();
    });
    if (answer.Status != dsOk) return false;
    for (decodeproto::TFrame& f : answer.Frames)
        if (f.Tag == Tag) {
            Payload = std::move(f.Payload);
            return true;
        }
    return false;
}

}  // namespace

bool DecodeForeignPictureBytes(const std::string& Ext, const QByteArray& Data, QImage& Picture,
                               const std::function<bool()>& Aborted) {
    const std::string kind = ForeignPictureKind(Ext, Bytes(Data), size_t(Data.size()));
    if (kind.empty()) return false;
    std::string answer;
    const std::string request = PictureKindStartsThreads(kind) ? "picture-threads" : "picture";
    if (!RunForeignDecoder(request, {kind, std::to_string(MaxPicturePixels)}, Bytes(Data), size_t(Data.size()),
                           decodeproto::Tag("IMAG"), answer, Aborted) ||
        answer.size() < 8)
        return false;
    uint32_t w = 0, h = 0;
    std::memcpy(&w, answer.data(), 4);
    std::memcpy(&h, answer.data() + 4, 4);
    if (w < 1 || h < 1 || int64_t(w) > MaxPicturePixels / int64_t(h) || answer.size() != 8 + size_t(w) * h * 4) return false;
    if (Aborted && Aborted()) return false;
    QImage image(int(w), int(h), QImage::Format_ARGB32);
    if (image.isNull()) return false;
    for (uint32_t y = 0; y < h; ++y) std::memcpy(image.scanLine(int(y)), answer.data() + 8 + size_t(y) * w * 4, size_t(w) * 4);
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
    std::string wave;
    if (!RunForeignDecoder("midi", {}, song.data(), song.size(), decodeproto::Tag("WAVE"), wave, Aborted) || wave.compare(0, 4, "RIFF") != 0)
        return nullptr;
    return std::make_unique<TPreviewSource>(std::vector<uint8_t>(wave.begin(), wave.end()));
}
