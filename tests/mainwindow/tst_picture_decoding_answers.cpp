// The main window keeps answering keys while pictures of 16 million pixels are decoded: a
// FAT image (made here with ImageMagick's convert and mtools) holds five half-transparent
// red PNG pictures of 4000 x 4000 pixels at 16 bits a channel, one of them deleted. The file
// list shows thumbnails and the pane previews the selected picture, as a user sets them up.
// Meanwhile key presses are posted to the file list without pause: the longest wait of one
// is the window's freeze, which must stay well under the seconds a decoding takes. A key
// that moves the selection during the first preview is answered, and the pane ends with the
// picture it moved to. Every thumbnail shows the red on white at its true strength, and the
// program stays within 400 MiB all along.
#include <QtTest>

#include <QAbstractItemView>
#include <QBuffer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>


#include <sys/resource.h>

#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/KeyWatch.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreview.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreview_main.h"

using namespace previewtest;

namespace {

double PeakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

}  // namespace

class TestPictureDecodingAnswers : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;
    const QStringList names{"BIG1.PNG", "BIG2.PNG", "BIG3.PNG", "BIG4.PNG", "BIG5.PNG"};

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v convert && command -v mkfs.fat && command -v mcopy && command -v mdel"));
        if (!haveTools) return;
        // Made by another program: this one's peak is the window's own. Five files of the
        // same picture, each a little different at its corner.
        QString cmd = QStringLiteral("convert -size 4000x4000 xc:'rgba(255,0,0,0.5)' -depth 16 PNG64:BIG1.PNG");
        for (int i = 2; i <= 5; ++i)
            cmd += QStringLiteral(" && convert -size 4000x4000 xc:'rgba(255,0,0,0.5)' -fill 'rgba(0,0,255,0.5)' "
                                  "-draw 'point %1,0' -depth 16 PNG64:BIG%1.PNG")
                       .arg(i);
        QVERIFY(Sh(d, cmd));
        image = work.filePath(QStringLiteral("big.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("big.img"), 32, 16, QStringLiteral("BIG"), names, {"BIG5.PNG"}));
    }

    void keysAreAnsweredWhileLargePicturesDecode() {
        if (!haveTools) QSKIP("convert, mkfs.fat or mtools is missing");
        ResetSession();
        auto form = OpenMainForm(QSize(1000, 700));
        QVERIFY(OpenImage(*form, image, [] { return FileByTail("IG5.PNG") >= 0 && FileByName("BIG4.PNG") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        QVERIFY(form->blnPreview);
        TfrPreview* pane = Pane(*form);
        TfrFileList* fl = form->FileListFrame;
        form->actView[vsThumbnails]->trigger();
        QCOMPARE(fl->ViewStyle, vsThumbnails);
        std::vector<int> pictures;
        for (int i = 1; i <= 5; ++i) pictures.push_back(FileByTail(qPrintable(QStringLiteral("IG%1.PNG").arg(i))));
        for (int f : pictures) QVERIFY(f >= 0);

        // Keys posted to the list one after another, as fast as the window takes them. The
        // first picture is previewed (and the thumbnails are made around it); the key Right,
        // pressed while that preview runs, moves on to the next picture. The posting runs
        // from the window's own events, as a user's typing reaches it.
        QAbstractItemView* view = fl->ActiveView();
        const int first = pictures[0];
        bool rightPressed = false;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            const TPreviewedFile& shown = pane->frPreview_main->PreviewedFile;
            if (!rightPressed && shown.FileIndex == first && shown.IsPrepearing) {
                rightPressed = true;
                QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
            }
        });
        presser.start(10);
        TKeyWatch watch(view, {}, 10);
        fl->SelectItem(first);
        QTRY_VERIFY_WITH_TIMEOUT(rightPressed && fl->GetSelected() != first, 300000);
        const int second = fl->GetSelected();
        QVERIFY(std::find(pictures.begin(), pictures.end(), second) != pictures.end());

        // Both jobs end: the pane shows the second picture, shrunk into its box, and every
        // picture has its thumbnail.
        const auto allThumbnails = [&] {
            for (int f : pictures)
                if (!Files.List[size_t(f)].FileInfo.Thumbnail.Received) return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(pane->frPreview_main->PreviewedFile.FileIndex == second && !pane->frPreview_main->IsPreviewBusy() &&
                                     !pane->GetImage().isNull() && allThumbnails() && !fl->IsThumbnailsCreating,
                                 600000);
        presser.stop();
        watch.Stop();

        qInfo("%d keys answered, the longest waited %lld ms; peak memory %.1f MiB", watch.Answered.load(), watch.MaxDelay.load(),
              PeakMiB());
        QVERIFY2(watch.Answered > 20, qPrintable(QString::number(watch.Answered.load())));
        // No freeze of seconds (one of these pictures takes seconds to decode; on the window's
        // thread a key waited that long): two seconds at most, on any machine.
        QVERIFY2(watch.MaxDelay < 2 * 1000, qPrintable(QStringLiteral("a key waited %1 ms").arg(watch.MaxDelay.load())));

        const QImage shown = pane->GetImage();
        QVERIFY(shown.width() <= 2048 && shown.height() <= 2048);
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        QVERIFY2(centre.red() >= 250 && std::abs(centre.green() - 128) <= 3 && std::abs(centre.blue() - 128) <= 3,
                 qPrintable(centre.name()));
        for (int f : pictures) {
            const TThumbnail& t = Files.List[size_t(f)].FileInfo.Thumbnail;
            QVERIFY2(!t.Image.empty(), Files.List[size_t(f)].FileInfo.strName.c_str());
            const std::string jpeg = t.Image.get();
            QImage thumb;
            QVERIFY(thumb.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), int(jpeg.size()), "JPG"));
            QVERIFY(thumb.width() >= 100 && thumb.height() >= 100);
            const QColor c = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
            // Half-covering red on white; too light (255,191,191) when the alpha was weighed twice.
            QVERIFY2(c.red() >= 240 && std::abs(c.green() - 128) <= 12 && std::abs(c.blue() - 128) <= 12,
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromStdString(Files.List[size_t(f)].FileInfo.strName), c.name())));
        }
        QVERIFY2(PeakMiB() < 400.0, qPrintable(QStringLiteral("peak memory %1 MiB").arg(PeakMiB())));
        OnPrompt = nullptr;
    }
};

QTEST_MAIN(TestPictureDecodingAnswers)
#include "tst_picture_decoding_answers.moc"
