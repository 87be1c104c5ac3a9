// The player behind the multimedia previewer: FFmpeg demuxes and decodes a found file read
// through a TPreviewAVIO, SDL2 plays its sound, and the picture due at the playing clock is
// handed to the widget that shows it. The file opens paused.
//
// One playback thread demuxes and decodes ahead into two short queues (sound and pictures);
// SDL's audio thread takes the sound and advances the clock. Without a sound stream, or when
// no audio device opens, the clock runs on the wall clock instead, so a file plays silently
// rather than not at all. The GUI thread polls: TakeFrame for the picture due, Position,
// and Ended once the whole file has been played. Seeks are requests the playback thread
// carries out; a seek may wait for that with a bound, never for the GUI thread.
#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TPreviewSource;
class TPreviewAVIO;
struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

class TMediaPlayer {
public:
    TMediaPlayer();
    ~TMediaPlayer();
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    // Opens a found file paused. CanAbort is asked on the calling thread while the file
    // opens; OnRead reports each read of the opening (position, size). False when the bytes
    // hold no stream FFmpeg can decode, or the open was aborted.
    // Beside, when given, runs the opening's reads on a thread of its own (a view's read
    // beside the window's thread: TfrPreview_main::WorkBeside) and answers whether they ran
    // to their end; OnRead is then called on that thread, and the reads stop once
    // IsWorkCancelled answers true.
    using TOpenBeside = std::function<bool(const std::function<void()>& Work)>;
    bool Open(std::unique_ptr<TPreviewSource> Source, std::function<bool()> CanAbort,
              std::function<void(int64_t Position, int64_t Size)> OnRead, const TOpenBeside& Beside = {});
    // Stops the playback thread and closes everything (also done by the destructor).
    void Close();
    bool IsOpen() const { return FFormat != nullptr; }

    int64_t Duration() const { return FDuration; }  // microseconds; 0 when unknown
    bool HasVideo() const { return FVideo != nullptr; }
    bool HasAudio() const { return FAudio != nullptr; }
    QSize VideoSize() const { return FVideoSize; }
    // Sound goes to an audio device (false: the file plays silently on the wall clock).
    bool HasAudioOutput() const { return FAudioDevice != 0; }

    void Play();
    void Pause();
    bool IsPlaying() const { return FPlaying; }
    // The playing clock in microseconds from the file's start.
    int64_t Position() const;
    // Moves to Target microseconds (clamped to the file); with Wait, returns once the
    // playback thread has done it or after two seconds.
    void Seek(int64_t Target, bool Wait);
    // The whole file has been played (demuxed, decoded and heard or shown).
    bool Ended() const;
    // The newest picture whose time has come; false when there is none newer than the last.
    bool TakeFrame(QImage& Frame);

    // 0 (silent) to 128 (full), as SDL mixes.
    void SetVolume(int Volume) { FVolume = Volume < 0 ? 0 : Volume > 128 ? 128 : Volume; }
    int Volume() const { return FVolume; }
    void SetMute(bool Mute) { FMute = Mute; }
    bool Mute() const { return FMute; }

private:
    struct TSound {
        std::vector<uint8_t> Bytes;
        int64_t Pts = 0;  // microseconds of the first sample
        size_t Used = 0;
    };
    struct TPicture {
        QImage Image;
        int64_t Pts = 0;
    };

    static bool OpenDecoder(AVFormatContext* Format, int Stream, AVCodecContext*& Codec);
    bool OpenAudioOutput();
    void Run();
    bool DecodePacket(AVCodecContext* Codec, AVPacket* Packet, bool Audio);
    void QueueSound(AVFrame* Frame);
    void QueuePicture(AVFrame* Frame);
    void DoSeek(int64_t Target);
    bool QueuesFull();
    void ClearQueues();
    int64_t FramePts(AVFrame* Frame, int Stream) const;
    static void AudioCallback(void* User, uint8_t* Stream, int Len);
    void FillAudio(uint8_t* Stream, int Len);
    int64_t WallClock() const;
    int64_t PositionLocked() const;

    std::unique_ptr<TPreviewAVIO> FInput;
    AVFormatContext* FFormat = nullptr;
    AVCodecContext* FVideo = nullptr;
    AVCodecContext* FAudio = nullptr;
    int FVideoStream = -1, FAudioStream = -1;
    SwsContext* FSws = nullptr;
    SwrContext* FSwr = nullptr;
    QSize FVideoSize, FPictureSize;
    int64_t FDuration = 0;
    uint32_t FAudioDevice = 0;
    int FOutRate = 0, FOutChannels = 0;

    std::thread FThread;
    mutable std::mutex FLock;
    std::condition_variable FWake, FSeekDone;
    std::atomic<bool> FQuit{false};
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);  // false once the player is destroyed
    std::atomic<bool> FPlaying{false};
    std::atomic<int> FVolume{128};
    std::atomic<bool> FMute{false};

    // Guarded by FLock.
    std::deque<TSound> FSound;
    size_t FSoundBytes = 0;
    std::deque<TPicture> FPictures;
    bool FSeekRequested = false;
    int64_t FSeekTarget = 0;
    uint64_t FSeekSerial = 0, FSeekDoneSerial = 0;
    int64_t FDropBefore = -1;  // after a seek: frames earlier than this are not kept
    bool FDemuxEnded = false;
    int64_t FAudioClock = 0;   // microseconds of the next sample to be heard
    int64_t FClockBase = 0;    // the wall clock: position at FClockStart
    int64_t FClockStart = 0;   // steady time (microseconds) when playing started; 0 while paused
    int64_t FLastShownPts = -1;
    int64_t FMaxPts = 0;       // the end of the latest sound or picture decoded
    // The playback thread's own: where the next picture or sound follows when a frame has
    // no time stamp.
    int64_t FNextPicturePts = 0, FNextSoundPts = 0;
};

// The largest picture a decoder of a found file is allowed to make (an 8K frame twice over).
inline constexpr int64_t MaxDecodedPixels = int64_t(8192) * 8192;

// A decoded picture as a QImage that fits MaxWidth x MaxHeight (never enlarged); Sws is the
// caller's conversion cache. Null for an empty frame or one that cannot be converted.
QImage MediaFrameToImage(AVFrame* Frame, int MaxWidth, int MaxHeight, SwsContext*& Sws);
