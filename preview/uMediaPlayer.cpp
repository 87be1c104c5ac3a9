/*
 * Plays a media file with three threads that share two queues and a clock under FLock. The
 * playback thread demuxes and decodes into FSound and FPictures, SDL's audio thread empties
 * FSound, and the GUI thread takes pictures and sets the clock. That clock is steady time counted
 * from FClockBase; sound and pictures are matched to it by their time stamps and do not move it. A
 * seek empties the queues and moves the clock at once, and the playback thread repositions the
 * file afterwards. Open starts the playback thread last, and Close joins it before anything it
 * uses is freed.
 */
#include "preview/uMediaPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/uDecodeHelper.h"
#include "engine/e_uReadStop.h"
#include "preview/uPreviewSource.h"
#include "preview/uPreviewSource_AVIO.h"

namespace {
// Decoded sound kept ahead of the clock, and the pictures kept ahead (a hard cap for files
// whose streams are badly interleaved).
constexpr int64_t SoundAheadMicroseconds = 1000 * 1000;
constexpr int64_t SoundStarvingMicroseconds = 100 * 1000;
// Decoding normally pauses at this many pictures; while less than SoundStarvingMicroseconds of
// sound is queued it goes on, up to PicturesCap.
constexpr size_t PicturesAhead = 6;
constexpr size_t PicturesCap = 30;
// Sound further than this from the clock is dropped (behind) or waited for (ahead).
constexpr int64_t SyncToleranceMicroseconds = 150 * 1000;

// The static result is worked out once, on the first call; a failure is kept and not tried again.
bool InitAudio() {
    static const bool ok = [] {
        // The program ends on SIGTERM and SIGINT by its own handlers: SDL must not take them
        // over (it would turn them into quit events that nobody reads).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }();
    return ok;
}
}  // namespace

// Works out the shown size, shrinks it to the box and lets swscale convert and scale in one pass.
// Sws may be replaced by the call, so the caller must keep the pointer it gets back and free it in
// the end.
QImage MediaFrameToImage(AVFrame* Frame, int MaxWidth, int MaxHeight, SwsContext*& Sws) {
    if (!Frame || Frame->width <= 0 || Frame->height <= 0 || MaxWidth <= 0 || MaxHeight <= 0) return QImage();
    int w = Frame->width, h = Frame->height;
    // Pictures with non-square pixels (DVD and broadcast video) are widened or narrowed to
    // their shown proportions; an absurd pixel shape is ignored.
    const AVRational sar = Frame->sample_aspect_ratio;
    // Only the width changes: 720x576 with pixels of 64:45 becomes 1024x576. The product is taken
    // in 64 bits and capped before it goes back to int.
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den && sar.num <= 4 * sar.den && sar.den <= 4 * sar.num)
        w = std::max(1, int(std::min<int64_t>(INT32_MAX, int64_t(w) * sar.num / sar.den)));
    // The side that exceeds its limit by the larger factor decides the scale. 3840x2160 in a
    // 1920x1920 box gives factors 2 and 1.125, so the width becomes 1920 and the height 1080. The
    // lower bound of 1 keeps a very thin picture from shrinking to nothing.
    if (w > MaxWidth || h > MaxHeight) {
        if (double(w) / MaxWidth > double(h) / MaxHeight) {
            h = std::max(1, int(int64_t(h) * MaxWidth / w));
            w = MaxWidth;
        } else {
            w = std::max(1, int(int64_t(w) * MaxHeight / h));
            h = MaxHeight;
        }
    }
    // The context is reused while sizes and format stay the same and is rebuilt when one of them
    // changes, even in mid-stream.
    Sws = sws_getCachedContext(Sws, Frame->width, Frame->height, AVPixelFormat(Frame->format), w, h, AV_PIX_FMT_RGB32,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!Sws) return QImage();
    // Format_RGB32 and AV_PIX_FMT_RGB32 are both defined in the machine's own byte order, so the
    // pixels match without swapping.
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) return QImage();
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(Sws, Frame->data, Frame->linesize, 0, Frame->height, dst, dstStride) <= 0) return QImage();
    return image;
}

TMediaPlayer::TMediaPlayer() = default;
// An Open still waiting in Beside holds its own reference to this flag, so it can read it after
// the player is gone and leave without touching a member.
TMediaPlayer::~TMediaPlayer() {
    *FAlive = false;
    Close();
}

// Steady time, so that setting the system clock does not make playback jump.
int64_t TMediaPlayer::WallClock() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// On every failure Codec is null again, so the caller can judge by the pointer as well as by the
// result. A negative Stream is what av_find_best_stream answers when it finds none.
bool TMediaPlayer::OpenDecoder(AVFormatContext* Format, int Stream, AVCodecContext*& Codec) {
    Codec = nullptr;
    if (Stream < 0) return false;
    const AVCodecParameters* par = Format->streams[Stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return false;
    Codec = avcodec_alloc_context3(decoder);
    if (!Codec) return false;
    // Must be set before the decoder is opened and fed: it makes the decoder refuse larger
    // pictures instead of allocating them.
    Codec->max_pixels = MaxDecodedPixels;
    // Two decoding threads keep HD pictures in time; more would delay the first pictures by
    // one frame each and compete with the rest of the program.
    Codec->thread_count = 2;
    if (avcodec_parameters_to_context(Codec, par) < 0 || avcodec_open2(Codec, decoder, nullptr) < 0) {
        avcodec_free_context(&Codec);
        return false;
    }
    return true;
}

bool TMediaPlayer::Open(std::unique_ptr<TPreviewSource> Source, std::function<bool()> CanAbort,
                        std::function<void(int64_t Position, int64_t Size)> OnRead, const TOpenBeside& Beside) {
    Close();
    if (!Source) return false;
    FQuit = false;
    // The container and its decoders are opened from the file's first bytes into what the
    // opening owns: beside the calling thread the player may be closed meanwhile, and it
    // takes them only once they are open.
    struct TOpening {
        // The format reads through Input, so it has to be closed first: the destructor's body runs
        // before the members are destroyed, which gives that order on every early return.
        std::unique_ptr<TPreviewAVIO> Input;
        AVFormatContext* Format = nullptr;
        int VideoStream = -1, AudioStream = -1;
        AVCodecContext *Video = nullptr, *Audio = nullptr;
        ~TOpening() {
            avcodec_free_context(&Video);
            avcodec_free_context(&Audio);
            if (Format) avformat_close_input(&Format);
        }
    } o;
    o.Input = std::make_unique<TPreviewAVIO>(std::move(Source));
    o.Input->OnRead = std::move(OnRead);
    // Captures only the local opening and calls a static method, never the player, because with
    // Beside it may still be running when the player is destroyed.
    const auto openInput = [&o] {
        o.Format = o.Input->OpenInput();
        if (!o.Format) return;
        o.VideoStream = av_find_best_stream(o.Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // A cover picture of a sound file is no video.
        if (o.VideoStream >= 0 && (o.Format->streams[o.VideoStream]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            o.VideoStream = -1;
        // The video stream is passed as the related one, so that a file with several programs
        // gives sound that belongs to its picture.
        o.AudioStream = av_find_best_stream(o.Format, AVMEDIA_TYPE_AUDIO, -1, o.VideoStream, nullptr, 0);
        if (!OpenDecoder(o.Format, o.VideoStream, o.Video)) o.VideoStream = -1;
        if (!OpenDecoder(o.Format, o.AudioStream, o.Audio)) o.AudioStream = -1;
    };
    if (Beside) {
        // FQuit is not asked here, since it is a member of a player that may no longer exist.
        o.Input->OnCanAbort = [] { return IsWorkCancelled(); };
        // Events are handled meanwhile: the player may be gone when the opening comes back.
        const std::shared_ptr<bool> alive = FAlive;
        // The order matters: the flag is tested before any member is used. CanAbort is asked here,
        // back on the calling thread.
        if (!Beside(openInput) || !*alive || (CanAbort && CanAbort())) return false;
        // Something else may have been opened in this player while events were handled; it is
        // closed before the new file moves in. Close sets FQuit, which is why it is cleared again
        // below.
        Close();
    } else {
        o.Input->OnCanAbort = [this, CanAbort] { return FQuit.load() || (CanAbort && CanAbort()); };
        openInput();
    }
    if (!o.Format || (!o.Video && !o.Audio)) return false;
    FQuit = false;
    FInput = std::move(o.Input);
    // Exchanging with null leaves the opening's destructor nothing to free.
    FFormat = std::exchange(o.Format, nullptr);
    FVideo = std::exchange(o.Video, nullptr);
    FAudio = std::exchange(o.Audio, nullptr);
    FVideoStream = o.VideoStream;
    FAudioStream = o.AudioStream;
    if (FVideo) FVideoSize = QSize(FVideo->width, FVideo->height);
    FDuration = FFormat->duration > 0 ? FFormat->duration : 0;
    if (FDuration == 0) {
        // Without a duration in the container the longer of the two chosen streams counts: 900000
        // ticks of 1/90000 second give 10000000 microseconds.
        for (int s : {FVideoStream, FAudioStream})
            if (s >= 0 && FFormat->streams[s]->duration > 0)
                FDuration = std::max(FDuration, av_rescale_q(FFormat->streams[s]->duration, FFormat->streams[s]->time_base, AV_TIME_BASE_Q));
    }
    if (FAudio && !OpenAudioOutput()) {
        // No sound out: the file still plays, silently, on the wall clock.
        swr_free(&FSwr);
    }
    // From here on only the playback thread reads, and only the player's own stop ends it.
    FInput->OnCanAbort = [this] { return FQuit.load(); };
    // The caller's callbacks were meant for the opening and must not be called from the playback
    // thread.
    FInput->OnRead = nullptr;
    FPlaying = false;
    FClockBase = 0;
    FClockStart = 0;
    // Started last, because the thread reads the format, the decoders and the output settings
    // without a lock.
    FThread = std::thread([this] { Run(); });
    return true;
}

// Opens the device, which SDL leaves paused until Play, and a resampler from the decoder's format
// to the device's. On failure the device is closed again, but FSwr may be left allocated for the
// caller to free.
bool TMediaPlayer::OpenAudioOutput() {
    if (!InitAudio()) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = std::clamp(FAudio->sample_rate, 8000, 192000);
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(std::clamp(FAudio->ch_layout.nb_channels, 1, 2));
    // 1024 sample frames are about 21 ms at 48 kHz, well below the sync tolerance.
    want.samples = 1024;
    want.callback = &TMediaPlayer::AudioCallback;
    want.userdata = this;
    // Only the rate may differ from what was asked; SDL converts the rest itself, so 16-bit
    // samples can be relied on everywhere else.
    FAudioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (FAudioDevice == 0) return false;
    FOutRate = have.freq;
    FOutChannels = have.channels;
    AVChannelLayout out{}, in{};
    av_channel_layout_default(&out, FOutChannels);
    // A layout that is unspecified or invalid is replaced by the usual one for its channel count,
    // since the resampler needs a definite layout.
    if (FAudio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&FAudio->ch_layout) == 0)
        av_channel_layout_default(&in, std::max(1, FAudio->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&in, &FAudio->ch_layout);
    const int r = swr_alloc_set_opts2(&FSwr, &out, AV_SAMPLE_FMT_S16, FOutRate, &in, FAudio->sample_fmt, FAudio->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (r < 0 || !FSwr || swr_init(FSwr) < 0) {
        SDL_CloseAudioDevice(FAudioDevice);
        FAudioDevice = 0;
        return false;
    }
    return true;
}

// Also works on a player that is not open, as Open relies on. The order is the point: stop the
// thread, close the device so that no callback runs, then free what both used.
void TMediaPlayer::Close() {
    FQuit = true;
    FWake.notify_all();
    FSeekDone.notify_all();
    // Joined without FLock held, because Run and the audio callback both take it; holding it here
    // would deadlock.
    if (FThread.joinable()) FThread.join();
    if (FAudioDevice) {
        SDL_CloseAudioDevice(FAudioDevice);
        FAudioDevice = 0;
    }
    swr_free(&FSwr);
    // Unlike the other free calls here this one takes the pointer by value, so FSws is cleared by
    // hand.
    sws_freeContext(FSws);
    FSws = nullptr;
    avcodec_free_context(&FVideo);
    avcodec_free_context(&FAudio);
    if (FFormat) avformat_close_input(&FFormat);
    FInput.reset();
    FVideoStream = FAudioStream = -1;
    FVideoSize = QSize();
    FDuration = 0;
    FPlaying = false;
    FNextPicturePts = FNextSoundPts = 0;
    std::lock_guard l(FLock);
    ClearQueues();
    FSeekRequested = false;
    FSeekSerial = FSeekDoneSerial = 0;
    FDemuxEnded = false;
    FClockBase = FClockStart = 0;
    FMaxPts = 0;
    FDropBefore = FLastShownPts = -1;
}

// ---------------------------------------------------------------------------
// The clock and the controls (GUI thread)

int64_t TMediaPlayer::PositionLocked() const {
    // The caller holds FLock. FClockStart of 0 means paused, and the base alone is the position.
    // With a base of 2000000 and a start 500000 microseconds ago the position is 2500000.
    int64_t p = FClockStart ? FClockBase + (WallClock() - FClockStart) : FClockBase;
    if (FDuration > 0) p = std::min(p, FDuration);
    return std::max<int64_t>(0, p);
}

int64_t TMediaPlayer::Position() const {
    std::lock_guard l(FLock);
    return PositionLocked();
}

void TMediaPlayer::Play() {
    if (!IsOpen()) return;
    {
        std::lock_guard l(FLock);
        if (!FPlaying) {
            // At least 1, because 0 stands for paused. FClockBase still holds the place where
            // playback stopped.
            FClockStart = std::max<int64_t>(1, WallClock());
            FPlaying = true;
        }
    }
    // Called without FLock, which the device's callback takes in FillAudio.
    if (FAudioDevice) SDL_PauseAudioDevice(FAudioDevice, 0);
    FWake.notify_all();
}

void TMediaPlayer::Pause() {
    if (FAudioDevice) SDL_PauseAudioDevice(FAudioDevice, 1);
    std::lock_guard l(FLock);
    if (FPlaying) {
        // The position must be taken while FClockStart is still set; afterwards it would fall back
        // to the old base.
        FClockBase = PositionLocked();
        FClockStart = 0;
        FPlaying = false;
    }
}

// Records the request and moves the clock at once, so Position answers the new place before the
// file has been repositioned. Several quick seeks collapse into the last one.
void TMediaPlayer::Seek(int64_t Target, bool Wait) {
    if (!IsOpen()) return;
    std::unique_lock l(FLock);
    Target = std::max<int64_t>(0, FDuration > 0 ? std::min(Target, FDuration) : Target);
    FSeekRequested = true;
    FSeekTarget = Target;
    // The serial lets Run notice a newer request that came while it was carrying out this one.
    const uint64_t serial = ++FSeekSerial;
    ClearQueues();
    FDemuxEnded = false;
    FClockBase = Target;
    if (FClockStart) FClockStart = std::max<int64_t>(1, WallClock());
    // The file is repositioned at or before Target, often at an earlier key frame; what is decoded
    // on the way there must be dropped.
    FDropBefore = Target;
    FLastShownPts = -1;
    FWake.notify_all();
    // The wait releases FLock, so the playback thread can finish the seek. A later seek's serial
    // satisfies it too, and Close ends it through FQuit.
    if (Wait) FSeekDone.wait_for(l, std::chrono::seconds(2), [&] { return FSeekDoneSerial >= serial || FQuit.load(); });
}

bool TMediaPlayer::Ended() const {
    if (!IsOpen()) return false;
    std::lock_guard l(FLock);
    // The clock has passed the last sound or picture the file really holds (a header may
    // claim a longer duration than the bytes found).
    const int64_t end = FDuration > 0 ? std::min(FMaxPts, FDuration) : FMaxPts;
    // The clock is capped at FDuration, so the end has to be capped as well or it might never be
    // reached. If the header claims 60 seconds and the decoded data stops at 42, the file ends at
    // 42.
    return FDemuxEnded && !FSeekRequested && FPictures.empty() && PositionLocked() >= end;
}

bool TMediaPlayer::TakeFrame(QImage& Frame) {
    std::lock_guard l(FLock);
    if (FPictures.empty()) return false;
    const int64_t clock = PositionLocked();
    bool found = false;
    // Late pictures are skipped, not shown in a row: with pictures at 0, 40, 80 and 120 ms and the
    // clock at 100, the one at 80 is given and 120 stays queued.
    while (!FPictures.empty() && FPictures.front().Pts <= clock) {
        Frame = std::move(FPictures.front().Image);
        FLastShownPts = FPictures.front().Pts;
        FPictures.pop_front();
        found = true;
    }
    // Opened or moved while paused: the first picture stands for the place.
    if (!found && FLastShownPts < 0) {
        // The queue is not empty here, as the loop took nothing. The picture stays queued and is
        // given again when its time comes; setting FLastShownPts keeps it from being given on
        // every poll until then.
        Frame = FPictures.front().Image;
        FLastShownPts = FPictures.front().Pts;
        found = true;
    }
    if (found) FWake.notify_all();
    return found;
}

// The caller holds FLock. FSoundBytes counts the unplayed bytes in FSound and has to be reset with
// it.
void TMediaPlayer::ClearQueues() {
    FSound.clear();
    FSoundBytes = 0;
    FPictures.clear();
}

// ---------------------------------------------------------------------------
// The playback thread

bool TMediaPlayer::QueuesFull() {
    // Called with FLock held. Queued sound is measured as time: at 48000 Hz stereo a second is
    // 192000 bytes, so 96000 bytes are 500000 microseconds.
    const int64_t bytesPerSecond = int64_t(FOutRate) * FOutChannels * 2;
    const int64_t sound = bytesPerSecond > 0 ? int64_t(FSoundBytes) * 1000000 / bytesPerSecond : 0;
    const bool soundOut = FAudioDevice != 0;
    if (FPictures.size() >= PicturesCap) return true;
    // Silent sound-only files queue nothing, so the distance between the decoded time and the
    // clock holds decoding back; otherwise the whole file would be decoded at once.
    if (!soundOut && FAudio && !FVideo && FNextSoundPts - PositionLocked() >= SoundAheadMicroseconds) return true;
    if (soundOut && sound >= SoundAheadMicroseconds) return true;
    // Enough pictures, but with sound about to run out decoding goes on, since the next sound
    // packets may lie behind more video.
    if (FVideo && FPictures.size() >= PicturesAhead) return !soundOut || sound >= SoundStarvingMicroseconds;
    return false;
}

// Converts to microseconds from the file's start; DoSeek adds the same start back. A stamp of
// 180000 in 1/90000 second is 2000000, and with a start time of 1400000 the result is 600000.
int64_t TMediaPlayer::FramePts(AVFrame* Frame, int Stream) const {
    const int64_t ts = Frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    const int64_t start = FFormat->start_time != AV_NOPTS_VALUE ? FFormat->start_time : 0;
    return av_rescale_q(ts, FFormat->streams[Stream]->time_base, AV_TIME_BASE_Q) - start;
}

void TMediaPlayer::QueuePicture(AVFrame* Frame) {
    int64_t pts = FramePts(Frame, FVideoStream);
    if (pts == AV_NOPTS_VALUE) pts = FNextPicturePts;
    const AVRational rate = FFormat->streams[FVideoStream]->avg_frame_rate;
    // One frame's length: 40000 microseconds at 25 frames a second, and the same when the rate is
    // unknown.
    const int64_t step = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q) : 40000;
    FNextPicturePts = pts + std::max<int64_t>(1, step);
    {
        std::lock_guard l(FLock);
        // Tested before the costly conversion. After a seek to 1000000 at 25 frames a second, the
        // picture at 960000 ends exactly there and is dropped; one at 980000 still covers the
        // target and is kept.
        if (FSeekRequested || (FDropBefore >= 0 && FNextPicturePts <= FDropBefore)) return;
    }
    QImage image = MediaFrameToImage(Frame, 1920, 1920, FSws);
    if (image.isNull()) return;
    std::lock_guard l(FLock);
    // Asked again because the conversion ran without the lock: a seek may have emptied the queue
    // meanwhile, and a picture of the old place must not enter it.
    if (FSeekRequested) return;
    FPictures.push_back({std::move(image), pts});
    FMaxPts = std::max(FMaxPts, FNextPicturePts);
}

void TMediaPlayer::QueueSound(AVFrame* Frame) {
    int64_t pts = FramePts(Frame, FAudioStream);
    if (pts == AV_NOPTS_VALUE) pts = FNextSoundPts;
    if (!FSwr || FOutChannels <= 0) {
        // Played silently: only the time the sound takes counts.
        FNextSoundPts = pts + int64_t(Frame->nb_samples) * 1000000 / std::max(1, Frame->sample_rate);
        std::lock_guard l(FLock);
        if (!FSeekRequested) FMaxPts = std::max(FMaxPts, FNextSoundPts);
        return;
    }
    // An upper bound that includes samples the resampler still holds; the buffer is cut to the
    // real count after the conversion.
    const int room = swr_get_out_samples(FSwr, Frame->nb_samples);
    if (room <= 0) return;
    std::vector<uint8_t> bytes(size_t(room) * size_t(FOutChannels) * 2);
    uint8_t* out = bytes.data();
    const int n = swr_convert(FSwr, &out, room, const_cast<const uint8_t**>(Frame->extended_data), Frame->nb_samples);
    if (n <= 0) return;
    bytes.resize(size_t(n) * size_t(FOutChannels) * 2);
    // Counted in output samples at the device's rate: 1024 of them at 48000 Hz last 21333
    // microseconds.
    const int64_t length = int64_t(n) * 1000000 / std::max(1, FOutRate);
    FNextSoundPts = pts + length;
    std::lock_guard l(FLock);
    if (FSeekRequested || (FDropBefore >= 0 && pts + length <= FDropBefore)) return;
    FSoundBytes += bytes.size();
    FSound.push_back({std::move(bytes), pts, 0});
    FMaxPts = std::max(FMaxPts, pts + length);
}

bool TMediaPlayer::DecodePacket(AVCodecContext* Codec, AVPacket* Packet, bool Audio) {
    // A null packet tells the decoder to give out the frames it still holds. Its error is ignored,
    // because the decoder may already have been drained.
    if (avcodec_send_packet(Codec, Packet) < 0 && Packet) return false;
    AVFrame* frame = av_frame_alloc();
    if (!frame) return false;
    // Every frame that is ready is taken, so the decoder has room for the next packet.
    while (!FQuit && avcodec_receive_frame(Codec, frame) == 0) {
        if (Audio) QueueSound(frame);
        else QueuePicture(frame);
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    return true;
}

void TMediaPlayer::DoSeek(int64_t Target) {
    const int64_t start = FFormat->start_time != AV_NOPTS_VALUE ? FFormat->start_time : 0;
    const int64_t ts = Target + start;
    // Target is passed as the upper limit, so the new place is at or before it; the older call is
    // tried when this one fails.
    if (avformat_seek_file(FFormat, -1, INT64_MIN, ts, ts, 0) < 0) av_seek_frame(FFormat, -1, ts, AVSEEK_FLAG_BACKWARD);
    // Flushing discards frames of the old place and also ends the drained state after the end of
    // the file, in which a decoder takes no more packets.
    if (FVideo) avcodec_flush_buffers(FVideo);
    if (FAudio) avcodec_flush_buffers(FAudio);
    // Initialising again drops the samples the resampler had kept from before the seek.
    if (FSwr) swr_init(FSwr);
    FNextPicturePts = FNextSoundPts = Target;
}

void TMediaPlayer::Run() {
    // Closing the player stops a read of the found file this thread is making: a failing
    // disk never holds the close.
    const TReadStopBinding stopBinding(&FQuit);
    AVPacket* packet = av_packet_alloc();
    if (!packet) return;
    while (!FQuit) {
        {
            std::unique_lock l(FLock);
            if (FSeekRequested) {
                const int64_t target = FSeekTarget;
                const uint64_t serial = FSeekSerial;
                l.unlock();
                // Done without the lock, so that the GUI and audio threads are not held up by a
                // slow read.
                DoSeek(target);
                l.lock();
                // If another seek came meanwhile, the request stays set and the next turn carries
                // out the newer target.
                if (serial == FSeekSerial) {
                    FSeekRequested = false;
                    ClearQueues();
                    FDemuxEnded = false;
                    FMaxPts = 0;
                }
                FSeekDoneSerial = std::max(FSeekDoneSerial, serial);
                FSeekDone.notify_all();
                continue;
            }
            // Idle while paused with full queues or after the end. The short time limit covers a
            // wake-up that was missed, such as the one from Close, which is sent without the lock.
            if (FDemuxEnded || QueuesFull()) {
                FWake.wait_for(l, std::chrono::milliseconds(10));
                continue;
            }
        }
        const int r = av_read_frame(FFormat, packet);
        if (r < 0) {
            if (FQuit) break;
            // The end of the file, or bytes that cannot be read: play out what was decoded.
            if (FVideo) DecodePacket(FVideo, nullptr, false);
            if (FAudio) DecodePacket(FAudio, nullptr, true);
            std::lock_guard l(FLock);
            // A seek requested during the drain takes precedence: reading then goes on from its
            // target.
            if (!FSeekRequested) FDemuxEnded = true;
            continue;
        }
        if (packet->stream_index == FVideoStream && FVideo) DecodePacket(FVideo, packet, false);
        else if (packet->stream_index == FAudioStream && FAudio) DecodePacket(FAudio, packet, true);
        // Each packet read holds a reference that must be given back, also for packets of streams
        // that are not played.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}

// ---------------------------------------------------------------------------
// SDL's audio thread

void TMediaPlayer::AudioCallback(void* User, uint8_t* Stream, int Len) {
    // Silence first: FillAudio mixes onto the buffer and may leave part or all of it untouched.
    SDL_memset(Stream, 0, size_t(Len));
    if (auto* self = static_cast<TMediaPlayer*>(User)) self->FillAudio(Stream, Len);
}

void TMediaPlayer::FillAudio(uint8_t* Stream, int Len) {
    if (!FPlaying || Len <= 0) return;
    const int volume = FMute ? 0 : FVolume.load() * SDL_MIX_MAXVOLUME / 128;
    const int64_t bytesPerSecond = int64_t(FOutRate) * FOutChannels * 2;
    if (bytesPerSecond <= 0) return;
    std::lock_guard l(FLock);
    const int64_t clock = PositionLocked();
    int done = 0;
    while (done < Len && !FSound.empty()) {
        TSound& s = FSound.front();
        // The time of the next unplayed byte: a block at 1000000 with 96000 bytes used, at 192000
        // bytes a second, goes on at 1500000.
        const int64_t at = s.Pts + int64_t(s.Used) * 1000000 / bytesPerSecond;
        const int64_t end = s.Pts + int64_t(s.Bytes.size()) * 1000000 / bytesPerSecond;
        if (end < clock - SyncToleranceMicroseconds || s.Used >= s.Bytes.size()) {
            // Only the unplayed rest is subtracted, as the used bytes were taken off when they
            // were played.
            FSoundBytes -= s.Bytes.size() - s.Used;
            FSound.pop_front();
            continue;
        }
        // The next sound is still too early, so the rest of the buffer stays silent until the
        // clock comes near it.
        if (at > clock + SyncToleranceMicroseconds) break;
        const size_t n = std::min(size_t(Len - done), s.Bytes.size() - s.Used);
        // Muted sound is skipped here but still used up below, so it is in step when the sound
        // comes back.
        if (volume > 0) SDL_MixAudioFormat(Stream + done, s.Bytes.data() + s.Used, AUDIO_S16SYS, Uint32(n), volume);
        s.Used += n;
        FSoundBytes -= n;
        done += int(n);
        if (s.Used >= s.Bytes.size()) FSound.pop_front();
    }
    FWake.notify_all();
}
