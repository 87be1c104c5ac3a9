// Audio and video in the preview pane, as a user meets them: a FAT image holds an MP4 clip
// (a test picture with a tone), a deleted MP3 tone and the clip again as MKV, all made by
// ffmpeg at test time. The engine finds them, the user selects them in the file list and
// plays, pauses, steps, stops and plays to the end through the pane's commands; the
// thumbnails view gets a video frame and the audio picture. The FFmpeg reader over a found
// file is driven as FFmpeg drives it: the end reads as end-of-file, never stray bytes.
#include <QtTest>

#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <atomic>

extern "C" {
#include <libavformat/avformat.h>
}

#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreview.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewMultimedia.h"
#include "preview/uPreviewSource.h"
#include "preview/uPreviewSource_AVIO.h"
#include "preview/uPreview_main.h"

using namespace previewtest;

namespace {
// Distinct colours of a picture (a blank or single-colour frame has one or two).
int Colours(const QImage& Image) {
    QSet<QRgb> seen;
    for (int y = 0; y < Image.height(); y += 2)
        for (int x = 0; x < Image.width(); x += 2) seen.insert(Image.pixel(x, y) & 0xF0F0F0);
    return int(seen.size());
}
}  // namespace

class TestPreviewMultimedia : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;
    QByteArray clipBytes;

    bool OpenImage(TfMain& form) {
        return previewtest::OpenImage(form, image, [] { return FileByTail("CLIP.MP4") >= 0; });
    }

    static TfrPreviewMultimedia* Media(TfMain& form) {
        return static_cast<TfrPreviewMultimedia*>(Pane(form)->frPreview_main->Previewer(ptMultimedia));
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v mdel && command -v ffmpeg"));
        if (!haveTools) return;
        // Tiny media: a 2-second 160 x 120 clip at 10 pictures a second with a tone, a
        // 3-second MP3 tone, and the clip again in a Matroska box.
        QVERIFY(Sh(d, QStringLiteral(
                          "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=10:duration=2 "
                          "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -c:v mpeg4 -q:v 5 -c:a aac -b:a 32k "
                          "-shortest -movflags +faststart CLIP.MP4 && "
                          "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=660:sample_rate=22050:duration=3 -ac 1 -b:a 32k TONE.MP3 && "
                          "ffmpeg -nostdin -v error -i CLIP.MP4 -c copy CLIP.MKV && "
                          "head -c $(( $(stat -c %s CLIP.MP4) / 2 )) CLIP.MP4 > CUT.MP4 && "
                          "yes 'no pictures here' | head -c 20000 > NOISE.AVI")));
        QFile clip(work.filePath("CLIP.MP4"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        clipBytes = clip.readAll();
        image = work.filePath(QStringLiteral("media.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("media.img"), 40, 32, QStringLiteral("MEDIA"),
                             {"CLIP.MP4", "TONE.MP3", "CLIP.MKV", "CUT.MP4", "NOISE.AVI"}, {"TONE.MP3"}));
    }

    void init() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or ffmpeg is missing: no fixture image");
        ResetSession();
    }

    void videoPlaysPausesStepsAndStops() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        TfrPreviewMultimedia* media = Media(*form);
        QVERIFY(media);

        // Selecting the clip opens it paused, with its first picture, size and duration.
        Select(*form, FileByTail("CLIP.MP4"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptMultimedia);
        QVERIFY(media->isVisible());
        QVERIFY(pane->pnMultimedia->isVisible());
        QCOMPARE(media->ffPlayer.VideoSize(), QSize(160, 120));
        QVERIFY(std::llabs(media->ffPlayer.Duration() - 2000000) < 150000);
        QCOMPARE(pane->lblMultimediaInfo->text(), QStringLiteral("00:00 / 00:02"));
        QVERIFY(!media->IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!media->pnVideo->Picture().isNull(), 30000);
        QVERIFY(Colours(media->pnVideo->Picture()) > 8);
        QCOMPARE(pane->actMultimediaPlay->text(), QStringLiteral("Play"));

        // Play with the mouse over the picture: the clock runs, the play command becomes
        // pause, and the seek bar slides in and shows the played part.
        QCursor::setPos(media->pnVideo->mapToGlobal(media->pnVideo->rect().center()));
        pane->actMultimediaPlay->trigger();
        QVERIFY(media->IsPlaying());
        QCOMPARE(pane->actMultimediaPlay->text(), QStringLiteral("Pause"));
        QVERIFY(media->tbSeek->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(media->ffPlayer.Position() > 300000, 30000);
        QTRY_VERIFY(media->tbSeek->isVisible() && media->tbSeek->height() == media->intSeekHeight);
        QVERIFY(media->tbSeek->Played() > 0);

        // Pause holds the clock.
        pane->actMultimediaPlay->trigger();
        QVERIFY(!media->IsPlaying());
        const int64_t held = media->ffPlayer.Position();
        QTest::qWait(200);
        QCOMPARE(media->ffPlayer.Position(), held);

        // Back a tenth from the start stays at 0; forward a tenth moves 0.2 s on and resumes.
        pane->actMultimediaStop->trigger();
        QCOMPARE(media->ffPlayer.Position(), int64_t(0));
        QCOMPARE(pane->lblMultimediaInfo->text(), QStringLiteral("00:00 / 00:02"));
        QVERIFY(!media->tbSeek->isEnabled());
        QCOMPARE(media->tbSeek->Played(), 0);
        QTRY_VERIFY(!media->tbSeek->isVisible());  // slid out
        QVERIFY(!pane->actMultimediaStop->isEnabled());
        pane->actMultimediaPlay->trigger();
        pane->actMultimediaPlay->trigger();  // paused just after the start
        const int64_t before = media->ffPlayer.Position();
        QVERIFY(before < 200000);
        pane->actMultimediaFwd->trigger();
        const int64_t stepped = media->ffPlayer.Position();
        QVERIFY2(stepped >= before + 150000 && stepped <= before + 300000, qPrintable(QString::number(stepped - before)));
        QTRY_VERIFY_WITH_TIMEOUT(media->IsPlaying(), 30000);  // resumed 50 ms after the move
        pane->actMultimediaRew->trigger();
        QVERIFY(media->ffPlayer.Position() < stepped);
        QTRY_VERIFY_WITH_TIMEOUT(media->IsPlaying(), 30000);

        // Played to the end: rewound to the start, seeking off, the stop reported.
        QTRY_VERIFY_WITH_TIMEOUT(!media->IsPlaying() && !media->tbSeek->isEnabled(), 60000);
        QCOMPARE(media->ffPlayer.Position(), int64_t(0));
        QCOMPARE(pane->lblMultimediaInfo->text(), QStringLiteral("00:00 / 00:02"));
        QVERIFY(!media->tbSeek->isEnabled());
        QCOMPARE(pane->actMultimediaPlay->text(), QStringLiteral("Play"));

        // The volume panel: the top is full volume, the bottom silence; mute toggles.
        pane->actMultimediaVolume->trigger();
        QVERIFY(media->pnVolume->isVisible());
        media->tbVolume->setValue(media->tbVolume->maximum());
        QCOMPARE(media->ffPlayer.Volume(), 0);
        media->btnMute->click();
        QVERIFY(pane->MultimediaMute);
        media->tbVolume->setValue(0);
        QCOMPARE(media->ffPlayer.Volume(), 128);
        QVERIFY(!pane->MultimediaMute);
        QCOMPARE(pane->MultimediaVolume, 1.0);
        pane->actMultimediaVolume->trigger();
        QVERIFY(!media->pnVolume->isVisible());

        // The keyboard: space plays while the picture has the focus.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        media->SetFocusToShowed();
        QTRY_VERIFY(media->IsFocused());
        QTest::keyClick(media->pnVideo, Qt::Key_Space);
        QVERIFY(media->IsPlaying());
        QTest::keyClick(media->pnVideo, Qt::Key_Space);
        QVERIFY(!media->IsPlaying());

        // A Matroska file plays but never seeks.
        Select(*form, FileByTail("CLIP.MKV"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptMultimedia);
        QCOMPARE(pane->frPreview_main->PassQuery(ptMultimedia, pqCanSeekEnabled), 0);
        pane->actMultimediaPlay->trigger();
        QVERIFY(media->IsPlaying());
        QVERIFY(!pane->actMultimediaFwd->isEnabled());

        // Another file while playing: the player stops and lets the file go.
        Select(*form, FileByTail("CLIP.MP4"));
        QVERIFY(!media->IsPlaying());
        form->actPreview->trigger();
        QVERIFY(!media->ffPlayer.IsOpen());
        OnPrompt = nullptr;
    }

    void deletedSoundPlaysToItsEnd() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        TfrPreviewMultimedia* media = Media(*form);
        const int tone = FileByTail("ONE.MP3");
        QVERIFY2(tone >= 0, "the deleted tone was not found");
        QVERIFY(Files.List[size_t(tone)].FileInfo.blnDeleted);
        Select(*form, tone);
        QCOMPARE(pane->frPreview_main->PreviewType(), ptMultimedia);
        QVERIFY(!media->ffPlayer.HasVideo());
        QVERIFY(media->ffPlayer.HasAudio());
        QVERIFY(media->ffPlayer.HasAudioOutput());  // SDL's dummy driver takes the sound
        QCOMPARE(pane->lblMultimediaInfo->text(), QStringLiteral("00:00 / 00:03"));
        pane->actMultimediaPlay->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(pane->lblMultimediaInfo->text(), QStringLiteral("00:01 / 00:03"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!media->IsPlaying() && !media->tbSeek->isEnabled(), 60000);
        QCOMPARE(media->ffPlayer.Position(), int64_t(0));
        QCOMPARE(pane->lblMultimediaInfo->text(), QStringLiteral("00:00 / 00:03"));
        OnPrompt = nullptr;
    }

    // Damaged found files: bytes that hold no media show the icon; a clip cut in half (its
    // header still claims two seconds) plays what it holds and stops where the bytes end.
    void damagedFilesShowTheIconOrStopWhereTheyEnd() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        TfrPreviewMultimedia* media = Media(*form);
        Select(*form, FileByTail("NOISE.AVI"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptClear);
        QVERIFY(pane->frPreview_main->frPreviewIcon->isVisible());
        QVERIFY(!media->isVisible());

        Select(*form, FileByTail("CUT.MP4"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptMultimedia);
        QCOMPARE(pane->lblMultimediaInfo->text(), QStringLiteral("00:00 / 00:02"));
        // The clip's clock, watched while it plays: it stops where the bytes end (about 1 s
        // in), never running on to the two seconds the header claims.
        int64_t reached = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] { reached = std::max(reached, media->ffPlayer.Position()); });
        watch.start(5);
        pane->actMultimediaPlay->trigger();
        QVERIFY(media->IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!media->IsPlaying() && !media->tbSeek->isEnabled(), 60000);
        watch.stop();
        QVERIFY2(reached > 0 && reached < 1500000, qPrintable(QString::number(reached)));
        QCOMPARE(media->ffPlayer.Position(), int64_t(0));
        OnPrompt = nullptr;
    }

    void thumbnailsShowAFrameOrTheAudioPicture() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreview* pane = Pane(*form);
        const int clip = FileByTail("CLIP.MP4"), tone = FileByTail("ONE.MP3");
        bool byPreview = false;
        QVERIFY(pane->GetThumbnail(clip, byPreview));
        QVERIFY(pane->GetThumbnail(tone, byPreview));
        auto load = [](int n) {
            const TThumbnail& t = Files.List[size_t(n)].FileInfo.Thumbnail;
            QImage i;
            i.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG");
            return i;
        };
        const QImage frame = load(clip), sound = load(tone);
        QCOMPARE(frame.size(), QSize(114, 85));  // 160 x 120 into the 114-pixel box
        QVERIFY2(Colours(frame) > 8, "the video thumbnail is blank");
        QVERIFY(!sound.isNull());
        QVERIFY(Colours(sound) > 2);
        OnPrompt = nullptr;
    }

    // FFmpeg's reader over the found clip: size, seeks from each origin, the end of the file.
    void readerGivesEndOfFileAtTheEnd() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        const int clip = FileByTail("CLIP.MP4");
        const int64_t size = clipBytes.size();
        std::atomic<bool> abort{false};
        TPreviewAVIO io(std::make_unique<TPreviewSource>(clip));
        io.OnCanAbort = [&] { return abort.load(); };
        QCOMPARE(Beside([&] { return TPreviewAVIO::Seek(&io, 0, AVSEEK_SIZE); }), size);
        QCOMPARE(Beside([&] { return TPreviewAVIO::Seek(&io, -128, SEEK_END | AVSEEK_FORCE); }), size - 128);
        QByteArray buf(4096, '\0');
        QCOMPARE(Beside([&] { return TPreviewAVIO::Read(&io, reinterpret_cast<uint8_t*>(buf.data()), 4096); }), 128);
        QCOMPARE(buf.left(128), clipBytes.right(128));
        QCOMPARE(Beside([&] { return TPreviewAVIO::Read(&io, reinterpret_cast<uint8_t*>(buf.data()), 4096); }), AVERROR_EOF);
        QCOMPARE(Beside([&] { return TPreviewAVIO::Seek(&io, size + 100000, SEEK_SET); }), size + 100000);
        QCOMPARE(Beside([&] { return TPreviewAVIO::Read(&io, reinterpret_cast<uint8_t*>(buf.data()), 4096); }), AVERROR_EOF);
        QVERIFY(Beside([&] { return TPreviewAVIO::Seek(&io, -(size + 200000), SEEK_CUR); }) < 0);  // before the start
        QVERIFY(Beside([&] { return TPreviewAVIO::Seek(&io, -1, SEEK_SET); }) < 0);
        QCOMPARE(Beside([&] { return TPreviewAVIO::Seek(&io, 100, SEEK_SET); }), int64_t(100));
        QCOMPARE(Beside([&] { return TPreviewAVIO::Read(&io, reinterpret_cast<uint8_t*>(buf.data()), 16); }), 16);
        QCOMPARE(buf.left(16), clipBytes.mid(100, 16));
        abort = true;
        QCOMPARE(Beside([&] { return TPreviewAVIO::Read(&io, reinterpret_cast<uint8_t*>(buf.data()), 16); }), AVERROR_EXIT);
        QCOMPARE(Beside([&] { return TPreviewAVIO::Seek(&io, 0, SEEK_SET); }), int64_t(AVERROR_EXIT));

        // Bytes in memory: a seek back 128 from the end of 1,000 bytes lands on 872.
        TPreviewAVIO mem(std::make_unique<TPreviewSource>(std::vector<uint8_t>(1000, 7)));
        QCOMPARE(Beside([&] { return TPreviewAVIO::Seek(&mem, -128, SEEK_END); }), int64_t(872));
        OnPrompt = nullptr;
    }

    void playTimeText() {
        const std::pair<int, const char*> cases[] = {{307, "05:07"}, {3723, "01:02:03"}, {65, "01:05"}, {0, "00:00"}, {-5, "00:00"}};
        for (const auto& [s, text] : cases) QCOMPARE(TfrPreviewMultimedia::FormatPlayTime(s), QString::fromLatin1(text));
    }
};

QTEST_MAIN(TestPreviewMultimedia)
#include "tst_preview_multimedia.moc"
