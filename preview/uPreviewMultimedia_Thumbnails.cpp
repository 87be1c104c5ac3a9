// Thumbnails of audio and video files. A sound file gets the audio picture with its
// duration; a video file a frame near its start, decoded straight at the thumbnail box. The
// file is read through the thumbnail job's own adapter, which stops at the job's abort flag.
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "common/uDecodeHelper.h"
#include "preview/uForeignDecoders.h"
#include "preview/uPreviewMultimedia.h"
#include "preview/uPreviewSource.h"
#include "preview/uPreviewSource_AVIO.h"

namespace {
// A frame grab decodes at most this many frames looking for its time stamp: a file with
// broken time stamps cannot make it decode everything.
constexpr int MaxGrabFrames = 300;

// The audio picture of sound thumbnails: 114 x 100, a note on a disc.
QImage AudioPicture() {
    QImage image(114, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0xb4, 0xd0));
    p.drawEllipse(QRectF(22, 15, 70, 70));
    p.setBrush(QColor(0x3c, 0x5a, 0x80));
    p.drawEllipse(QRectF(36, 56, 18, 13));
    p.drawEllipse(QRectF(62, 50, 18, 13));
    p.drawRect(QRectF(50, 28, 4, 34));
    p.drawRect(QRectF(76, 22, 4, 34));
    QPainterPath beam;
    beam.moveTo(50, 28);
    beam.lineTo(80, 22);
    beam.lineTo(80, 30);
    beam.lineTo(50, 36);
    beam.closeSubpath();
    p.drawPath(beam);
    return image;
}

struct TDecoder {
    AVCodecContext* Codec = nullptr;
    ~TDecoder() { avcodec_free_context(&Codec); }
};

// Seeks to Target (microseconds) and decodes until a picture at or after it (at once for 0),
// drawing it to fit Width x Height. False when no picture decodes.
bool GrabFrame(AVFormatContext* Format, int Stream, int64_t Target, int Width, int Height, QImage& Dest,
               const std::function<bool()>& Aborted) {
    const AVStream* st = Format->streams[Stream];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) return false;
    TDecoder d;
    d.Codec = avcodec_alloc_context3(decoder);
    if (!d.Codec) return false;
    d.Codec->max_pixels = MaxDecodedPixels;
    if (avcodec_parameters_to_context(d.Codec, st->codecpar) < 0 || avcodec_open2(d.Codec, decoder, nullptr) < 0) return false;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t ts = av_rescale_q(Target, AV_TIME_BASE_Q, st->time_base) + start;
    if (Target > 0 && av_seek_frame(Format, Stream, ts, 0) < 0 && av_seek_frame(Format, Stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(Format, Stream, ts, AVSEEK_FLAG_ANY) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    bool done = false, ended = false;
    int frames = 0;
    QImage last;
    while (!done && frames < MaxGrabFrames && packet && frame && !Aborted()) {
        int r = 0;
        if (!ended) {
            r = av_read_frame(Format, packet);
            if (r < 0) {
                ended = true;
                avcodec_send_packet(d.Codec, nullptr);
            } else if (packet->stream_index != Stream) {
                av_packet_unref(packet);
                continue;
            } else {
                avcodec_send_packet(d.Codec, packet);
                av_packet_unref(packet);
            }
        }
        bool got = false;
        while (!done && avcodec_receive_frame(d.Codec, frame) == 0) {
            got = true;
            ++frames;
            const int64_t pts = frame->best_effort_timestamp;
            const bool reached = Target == 0 || pts == AV_NOPTS_VALUE || pts >= ts;
            // Only the picture kept is converted; a frame before the target is kept in case
            // the file ends first.
            if (reached || ended || frames % 10 == 0) last = MediaFrameToImage(frame, Width, Height, sws);
            av_frame_unref(frame);
            done = reached && !last.isNull();
        }
        if (ended && !got) break;
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (last.isNull()) return false;
    Dest = std::move(last);
    return true;
}
}  // namespace

bool TfrPreviewMultimedia::GetThumbnail(TThumbnailJob& Job) {
    TfrPreview_main* host = Host();
    QPointer<TfrPreviewMultimedia> self(this);
    try {
        if (Job.ReceiveType & rtDetails) return false;
        const auto drawAudio = [&Job](int64_t Duration) {
            const int seconds = int(std::max<int64_t>(0, Duration) / 1000000);
            const int w = std::max(1, Job.Width), h = std::max(1, Job.Height);
            Job.DestBMP = QImage(w, h, QImage::Format_RGB32);
            Job.DestBMP.fill(Job.bgColor);
            QPainter p(&Job.DestBMP);
            p.drawImage(0, (h - 100) / 2, AudioPicture());
            p.setPen(QColor(0x71, 0x71, 0x71));
            const QFontMetrics fm(p.font());
            p.drawText(10, h / 2 + 36 + fm.ascent(), FormatPlayTime(seconds));
            // Qt draws pictures unmirrored under right-to-left layout: nothing to undo here.
        };
        // The file is read beside the window's thread (the host's WorkBeside): the work
        // measures what the thumbnail shows or grabs its frame, the sound's picture is drawn
        // here.
        const TPreviewSource found(host->ThumbnailFile.FileIndex);
        const bool audio = Job.IsAudio;
        const int width = std::max(1, Job.Width), height = std::max(1, Job.Height);
        bool midi = false, result = false, sound = false;  // sound: an audio stream was found
        int64_t duration = 0;
        QImage frame;
        const auto cancelled = [] { return IsWorkCancelled(); };
        const bool ran = host->WorkBeside(host->ThumbnailFile, [&] {
            midi = result = sound = false;
            duration = 0;
            frame = QImage();
            auto source = std::make_unique<TPreviewSource>(found);
            // A MIDI song's thumbnail needs only its length, which is measured, not played:
            // the song is never made into sound for it.
            if (IsMidiSource(*source)) {
                midi = true;
                int64_t length = 0;
                result = MidiSongLength(*source, cancelled, length);
                duration = length;
                return;
            }
            TPreviewAVIO input(std::move(source));
            input.OnCanAbort = cancelled;
            AVFormatContext* format = input.OpenInput();
            if (!format) return;
            result = true;
            if (audio) {
                const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
                if (stream >= 0) {
                    sound = true;
                    const AVStream* st = format->streams[stream];
                    duration = st->duration > 0 ? av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q) : format->duration;
                }
            } else {
                int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
                if (video >= 0 && (format->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)) video = -1;
                if (video >= 0) {
                    const AVStream* st = format->streams[video];
                    const int64_t length = st->duration > 0 ? av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q)
                                                            : std::max<int64_t>(0, format->duration);
                    // A point near the start: a hundredth of the way in.
                    result = GrabFrame(format, video, length / 100, width, height, frame, cancelled);
                }
            }
            avformat_close_input(&format);
        });
        if (!self || !ran || host->CanThumbnailAbort()) return false;
        if (midi) {
            if (!result) return false;
            if (audio) drawAudio(duration);
            return true;
        }
        if (sound) drawAudio(duration);
        else if (!frame.isNull()) Job.DestBMP = std::move(frame);
        return result && !host->CanThumbnailAbort();
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}
