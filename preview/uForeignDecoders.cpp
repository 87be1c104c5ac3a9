#include "preview/uForeignDecoders.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>

#include "common/uDecodeHelper.h"
#include "common/uMidiLimits.h"
#include "common/uPictureKinds.h"
#include "common/uViewWork.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreviewSource.h"
#include "preview/uPreviewStreams.h"

namespace {

const uint8_t* Bytes(const QByteArray& Data) { return reinterpret_cast<const uint8_t*>(Data.constData()); }

// The limits of a helper that answers Request: ImageMagick holds a picture in 16 bits a
// channel while it decodes, LibRaw a camera photo's samples and its picture at 16 bits a
// channel; a song of the longest length is a WAV file of some 200 MB.
TDecodeLimits ForeignLimits(const std::string& Request, const std::vector<std::string>& Args) {
    TDecodeLimits limits;
    limits.MemoryBytes = 2048ull << 20;
    limits.CpuSeconds = 60;
    limits.WallMilliseconds = 60000;
    limits.MaxAnswerBytes = uint64_t(std::max<int64_t>(MaxPicturePixels * 4, int64_t(MaxMidiSeconds) * MidiSampleRate * 4)) + 1024;
    // A picture's answer holds no more than the box asked for (Args: kind, pixel limit, box;
    // for a camera photo: half size, pixel limit, box), and never more than the full window's
    // pixels: a helper that answers more (a hostile one may send a picture of 100 million
    // pixels for a pane of 2048 x 2048, or for the full window) is stopped before the program
    // holds its answer.
    if (Request.rfind("picture", 0) == 0 || Request == "raw") {
        uint64_t pixels = uint64_t(MaxPixelsDecodedInProgram);
        if (Request == "raw" && Args.size() >= 2)
            pixels = std::min<uint64_t>(pixels, std::max<uint64_t>(1, std::strtoull(Args[1].c_str(), nullptr, 10)));
        if (Args.size() >= 4) {
            const uint64_t w = std::strtoull(Args[2].c_str(), nullptr, 10), h = std::strtoull(Args[3].c_str(), nullptr, 10);
            if (w > 0 && h > 0 && w <= 65535 && h <= 65535) pixels = std::min(pixels, w * h);
        }
        limits.MaxAnswerBytes = pixels * 4 + 65536;
    }
    // Pango (enhanced metafiles' text) and OpenImageIO start threads of their own.
    limits.Threads = Request == "picture-threads";
    return limits;
}

// Whether a helper's answer is no longer wanted; on the GUI thread events are handled
// meanwhile.
std::function<bool()> ForeignShouldStop(const std::function<bool()>& Aborted) {
    const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    return [gui, Aborted] {
        if (gui) {
            const TViewWorkPaused theirs;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return (Aborted && Aborted()) || IsWorkCancelled();
    };
}

// The one place the outside decoders are called: Request over the bytes. They run in the
// decoding helper process, under its limits (decode/foreign/dDecodeForeign.cpp); on the GUI
// thread events are handled while it works, and Aborted (or a cancelled off-thread job)
// stops it.
TDecodeAnswer RunForeignDecoder(const std::string& Request, const std::vector<std::string>& Args, const uint8_t* Data,
                                size_t Size, const std::function<bool()>& Aborted) {
    return RunDecodeHelper(Request, Data, Size, Args, ForeignLimits(Request, Args), ForeignShouldStop(Aborted));
}

// The payload of the first frame tagged Tag of a finished answer; false when there is none.
bool TakeFrame(TDecodeAnswer& Answer, uint32_t Tag, std::string& Payload) {
    if (Answer.Status != dsOk) return false;
    for (decodeproto::TFrame& f : Answer.Frames)
        if (f.Tag == Tag) {
            Payload = std::move(f.Payload);
            return true;
        }
    return false;
}

// Pictures the helper answered, and its failures, by their bytes and the size asked for: the
// thumbnail, the size, the details and the preview of one file cost one helper. A few
// answers are kept, within a budget of pixels.
struct TDecodedPicture {
    size_t Key = 0;
    size_t Length = 0;  // of the bytes
    bool Whole = false;
    bool Ok = false;
    QImage Picture;
    QSize Full;
};
constexpr size_t kKeptPictures = 8;
// The box a whole picture of unknown size is shrunk into for the full window: the most
// pixels the program holds of one picture.
constexpr int kWholePictureBox = 4000;
static_assert(int64_t(kWholePictureBox) * kWholePictureBox <= MaxPixelsDecodedInProgram);
constexpr int64_t kKeptPixels = int64_t(3) * ForeignPictureBox * ForeignPictureBox;

struct TDecodedPictures {
    std::mutex Lock;
    std::deque<TDecodedPicture> Answers;  // the latest first

    const TDecodedPicture* Find(size_t Key, size_t Length, bool Whole) {
        for (const TDecodedPicture& a : Answers)
            if (a.Key == Key && a.Length == Length && (a.Whole == Whole || !a.Ok)) return &a;
        return nullptr;
    }
    void Keep(TDecodedPicture Answer) {
        Answers.push_front(std::move(Answer));
        int64_t pixels = 0;
        size_t n = 0;
        for (; n < Answers.size() && n < kKeptPictures; ++n) {
            pixels += int64_t(Answers[n].Picture.width()) * Answers[n].Picture.height();
            if (n > 0 && pixels > kKeptPixels) break;
        }
        Answers.resize(n);
    }
};
TDecodedPictures& DecodedPictures() {
    static TDecodedPictures kept;
    return kept;
}

// The picture of an "IMAG" payload (u32 width, u32 height, the pixels), over the payload's
// own bytes: nothing is copied.
QImage PictureOfPayload(std::string&& Payload) {
    if (Payload.size() < 8) return QImage();
    uint32_t w = 0, h = 0;
    std::memcpy(&w, Payload.data(), 4);
    std::memcpy(&h, Payload.data() + 4, 4);
    if (w < 1 || h < 1 || int64_t(w) > MaxPicturePixels / int64_t(h) || Payload.size() != 8 + size_t(w) * h * 4) return QImage();
    auto* held = new std::string(std::move(Payload));
    return QImage(reinterpret_cast<uchar*>(held->data() + 8), int(w), int(h), qsizetype(w) * 4, QImage::Format_ARGB32,
                  [](void* P) { delete static_cast<std::string*>(P); }, held);
}

// The song of the found file FileNumber: 1 with its bytes in Song, 0 when it is no song, -1
// when it cannot be read or is over the songs' size limit.
int ReadMidiSong(TPreviewSource& Source, std::vector<uint8_t>& Song) {
    uint8_t head[12] = {};
    if (Source.ReadAt(0, head, sizeof head) != int64_t(sizeof head)) return 0;
    const bool smf = std::memcmp(head, "MThd", 4) == 0;
    const bool rmid = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
    if (!smf && !rmid) return 0;
    if (Source.Size() > MaxMidiFileBytes) return -1;
    Song.resize(size_t(Source.Size()));
    if (Source.ReadAt(0, Song.data(), int64_t(Song.size())) != int64_t(Song.size())) return -1;
    return 1;
}

}  // namespace

bool DecodeForeignPictureBytes(const std::string& Ext, const QByteArray& Data, QImage& Picture,
                               const std::function<bool()>& Aborted, bool Whole, QSize* FullSize) {
    return DecodePictureInHelper(ForeignPictureKind(Ext, Bytes(Data), size_t(Data.size())), Data, Picture, Aborted, Whole,
                                 FullSize);
}

namespace {

// A picture the helper answers, through the kept pictures: Run asks the helper when no answer
// for Key (the bytes and the request), Length bytes and Whole is kept.
bool PictureOfHelper(size_t Key, size_t Length, bool Whole, const std::function<TDecodeAnswer()>& Run, QImage& Picture,
                     const std::function<bool()>& Aborted, QSize* FullSize) {
    TDecodedPictures& kept = DecodedPictures();
    {
        std::lock_guard<std::mutex> hold(kept.Lock);
        if (const TDecodedPicture* known = kept.Find(Key, Length, Whole)) {
            if (!known->Ok) return false;
            Picture = known->Picture;
            if (FullSize) *FullSize = known->Full;
            return true;
        }
    }
    TDecodeAnswer answer = Run();
    // A stopped decoding is no answer: the next call decodes again.
    if (answer.Status == dsStopped || answer.Status == dsNoHelper || (Aborted && Aborted())) return false;
    TDecodedPicture result;
    result.Key = Key;
    result.Length = Length;
    result.Whole = Whole;
    std::string pixels, size;
    if (TakeFrame(answer, decodeproto::Tag("IMAG"), pixels)) result.Picture = PictureOfPayload(std::move(pixels));
    result.Full = result.Picture.size();
    if (!result.Picture.isNull() && TakeFrame(answer, decodeproto::Tag("SIZE"), size) && size.size() == 8) {
        uint32_t w = 0, h = 0;
        std::memcpy(&w, size.data(), 4);
        std::memcpy(&h, size.data() + 4, 4);
        if (w >= uint32_t(result.Picture.width()) && h >= uint32_t(result.Picture.height()) && h > 0 &&
            int64_t(w) <= MaxPicturePixels / int64_t(h))
            result.Full = QSize(int(w), int(h));
    }
    result.Ok = !result.Picture.isNull();
    // A whole picture (up to the pixel limit) is not kept: the full window holds it alone.
    if (!(Whole && result.Ok)) {
        std::lock_guard<std::mutex> hold(kept.Lock);
        kept.Keep(result);
    }
    if (!result.Ok) return false;
    Picture = std::move(result.Picture);
    if (FullSize) *FullSize = result.Full;
    return true;
}

}  // namespace

bool DecodePictureInHelper(const std::string& Kind, const QByteArray& Data, QImage& Picture,
                           const std::function<bool()>& Aborted, bool Whole, QSize* FullSize, const QSize& WholeBox) {
    const std::string& kind = Kind;
    if (kind.empty() || Data.isEmpty()) return false;
    const size_t key = std::hash<std::string_view>()(std::string_view(Data.constData(), size_t(Data.size()))) * 1000003u ^
                       std::hash<std::string>()(kind);
    const std::string request = PictureKindStartsThreads(kind) ? "picture-threads" : "picture";
    std::vector<std::string> args{kind, std::to_string(MaxPicturePixels)};
    if (!Whole) {
        args.push_back(std::to_string(ForeignPictureBox));
        args.push_back(std::to_string(ForeignPictureBox));
    } else {
        const bool given = WholeBox.width() > 0 && WholeBox.height() > 0;
        args.push_back(std::to_string(given ? WholeBox.width() : kWholePictureBox));
        args.push_back(std::to_string(given ? WholeBox.height() : kWholePictureBox));
    }
    return PictureOfHelper(key, size_t(Data.size()), Whole,
                           [&] { return RunForeignDecoder(request, args, Bytes(Data), size_t(Data.size()), Aborted); },
                           Picture, Aborted, FullSize);
}

bool DecodeRawInHelper(const TPreviewMemFile& File, bool HalfSize, QImage& Picture, const std::function<bool()>& Aborted,
                       bool Whole, QSize* FullSize) {
    if (!File.IsOpen() || File.Size() <= 0) return false;
    const std::vector<std::string> args =
        Whole ? std::vector<std::string>{HalfSize ? "1" : "0", std::to_string(MaxPixelsDecodedInProgram)}
              : std::vector<std::string>{HalfSize ? "1" : "0", std::to_string(MaxPixelsDecodedInProgram),
                                         std::to_string(ForeignPictureBox), std::to_string(ForeignPictureBox)};
    const size_t key = (File.BytesKey() * 1000003u ^ std::hash<std::string>()("raw")) * 1000003u ^ size_t(HalfSize);
    return PictureOfHelper(key, size_t(File.Size()), Whole,
                           [&] {
                               return RunDecodeHelperOnMemoryFile("raw", File.Fd(), File.BytesKey(), args,
                                                                  ForeignLimits("raw", args), ForeignShouldStop(Aborted));
                           },
                           Picture, Aborted, FullSize);
}

int MidiSongSound(TPreviewSource& Source, const std::function<bool()>& Aborted, std::unique_ptr<TPreviewSource>& Sound) {
    Sound.reset();
    std::vector<uint8_t> song;
    const std::function<bool()> outer = Source.OnCanAbort;
    Source.OnCanAbort = Aborted;
    const int midi = ReadMidiSong(Source, song);
    Source.OnCanAbort = outer;
    if (midi <= 0) return midi;
    TDecodeAnswer answer = RunForeignDecoder("midi", {}, song.data(), song.size(), Aborted);
    std::string wave;
    if (!TakeFrame(answer, decodeproto::Tag("WAVE"), wave) || wave.compare(0, 4, "RIFF") != 0) return -1;
    Sound = std::make_unique<TPreviewSource>(std::move(wave));
    return 1;
}

bool IsMidiSource(TPreviewSource& Source) {
    uint8_t head[12] = {};
    if (Source.ReadAt(0, head, sizeof head) != int64_t(sizeof head)) return false;
    return std::memcmp(head, "MThd", 4) == 0 || (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0);
}

bool MidiSongLength(TPreviewSource& Source, const std::function<bool()>& Aborted, int64_t& Microseconds) {
    const std::function<bool()> outer = Source.OnCanAbort;
    Source.OnCanAbort = Aborted;
    std::vector<uint8_t> song;
    const int midi = ReadMidiSong(Source, song);
    Source.OnCanAbort = outer;
    if (midi != 1) return false;
    TDecodeAnswer answer = RunForeignDecoder("midi", {"length"}, song.data(), song.size(), Aborted);
    std::string length;
    if (!TakeFrame(answer, decodeproto::Tag("LENG"), length) || length.size() != 8) return false;
    uint64_t ms = 0;
    std::memcpy(&ms, length.data(), 8);
    Microseconds = int64_t(std::min<uint64_t>(ms, uint64_t(MaxMidiSeconds) * 1000)) * 1000;
    return !(Aborted && Aborted());
}
