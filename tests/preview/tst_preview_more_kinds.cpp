// Pictures and songs the outside decoders read, as a user meets them on a disk: a FAT image
// made at test time holds one file of every kind ImageMagick reads for the previewer (PCX,
// Photoshop, SGI, Photo CD, Targa in its run-length and colour-mapped forms and under all its
// names, Dr. Halo, ZX Spectrum screens, raw fax pages), Wavefront and Softimage pictures for
// OpenImageIO, a Windows metafile for libwmf, an enhanced metafile with text for libemf2svg and librsvg
// (and an old-style metafile under the enhanced one's extension), a MIDI song for FluidSynth
// and a true-colour PNG of 72 million pixels (shrunk by the helper to the pane); Targa in every
// form (uncompressed 8, 24 and 32 bits with and without an image-ID field and a TGA 2.0
// footer, run-length coded, colour-mapped), live and deleted.
// Selecting each row in the file list shows the picture in the pane (the song plays, with
// its length); the thumbnails view gets a thumbnail of each. A large metafile is drawn once,
// at the pane's size, for its preview, thumbnail and details. Damaged files of each decoder,
// and a picture that claims too many pixels, show the icon and the program goes on.
#include <QtTest>

#include <cstring>

#include <QLabel>
#include <QToolBar>

#include <csignal>

#include <unistd.h>

#include "common/uDecodeHelper.h"
#include "common/uSettingVars.h"
#include "engine/e_uFiles.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uSettings.h"
#include "mainwindow/uStartup.h"
#include "preview/HandMadeFiles.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreview.h"
#include "preview/uForeignDecoders.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreviewMultimedia.h"
#include "preview/uPreview_main.h"

using namespace previewtest;

namespace {

bool Save(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Close to the colour (the decoders round, Photo CD goes through YCC).
bool Near(QRgb A, QColor B) {
    return std::abs(qRed(A) - B.red()) < 40 && std::abs(qGreen(A) - B.green()) < 40 && std::abs(qBlue(A) - B.blue()) < 40;
}

// One picture of the disk: its name, its size in the pane, and the colour of its top-left
// and bottom-right corners (invalid: not checked).
struct TKind {
    const char* Name;
    QSize Size;
    QColor TopLeft, BottomRight;
};

const QColor Yellow(255, 255, 0), Navy(0, 0, 128), White(Qt::white), Black(Qt::black), Blue(0, 0, 205);
const QColor Light(200, 200, 200), Dark(30, 30, 30);

// A file of the disk by its name; a deleted one ("ONE24.TGA" for GONE24.TGA) by the end of
// its name.
int KindFile(const char* Name) {
    const int n = FileByName(Name);
    return n >= 0 || std::strncmp(Name, "ONE", 3) != 0 ? n : FileByTail(Name);
}

}  // namespace

class TestPreviewMoreKinds : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;
    std::vector<TKind> kinds;

    bool OpenImage(TfMain& Form) {
        return previewtest::OpenImage(Form, image, [] { return FileByName("SONG.MID") >= 0; });
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v convert"));
        if (!haveTools) return;
        // The source: navy with a yellow top-left quarter. ImageMagick writes the kinds it
        // can write (Targa marked as stored from its top row, as ImageMagick stores it); the
        // others are made byte by byte.
        QVERIFY(Sh(d, QStringLiteral(
                          "convert -size 64x48 xc:navy -fill yellow -draw 'rectangle 0,0 31,23' -type TrueColor SRC.PNG && "
                          "convert SRC.PNG pcx:A.PCX && convert SRC.PNG pcx:B.PCC && convert SRC.PNG -type TrueColor psd:A.PSD && "
                          "cp A.PSD B.PDD && convert SRC.PNG sgi:A.SGI && cp A.SGI B.RGB && cp A.SGI C.RGBA && "
                          "convert SRC.PNG -colorspace gray sgi:D.BW && convert SRC.PNG -resize 768x512! pcd:A.PCD && "
                          "convert SRC.PNG -orient TopLeft -compress RLE tga:RLE.TGA && "
                          "convert SRC.PNG -orient TopLeft -type palette tga:MAP.TGA && convert SRC.PNG -orient TopLeft tga:A.ICB && "
                          "cp RLE.TGA A.VDA && cp MAP.TGA A.VST && cp RLE.TGA A.WIN && "
                          "convert -size 64x48 xc:white -fill black -draw 'rectangle 0,24 63,47' -monochrome fax:PAGE.G3 && "
                          "cp PAGE.G3 PAGE.FAX")));
        using namespace handmade;
        QVERIFY(Save(work.filePath("HALO.CUT"), Cut(40, 30, 200)));
        QVERIFY(Save(work.filePath("SCREEN.SCR"), SpectrumScreen()));
        QVERIFY(Save(work.filePath("FRAME.RLA"), Rla(64, 48, 0xFFFF00, 0x000080)));
        QVERIFY(Save(work.filePath("FRAME.RPF"), Rla(64, 48, 0xFFFF00, 0x000080)));
        QVERIFY(Save(work.filePath("TALL.RLA"), Rla(16, 48, 0xFFFF00, 0x000080)));
        QVERIFY(Save(work.filePath("RENDER.PIC"), Softimage(64, 48, 0xFFFF00, 0x000080)));
        QVERIFY(Save(work.filePath("DRAWING.WMF"), Wmf(64, 48, 0x800000, 0x00FFFF)));
        QVERIFY(Save(work.filePath("DRAWING.EMF"), Emf(64, 48, 0x800000, 0x00FFFF, QStringLiteral("WW"))));
        QVERIFY(Save(work.filePath("OLDWMF.EMF"), Wmf(64, 48, 0x800000, 0x00FFFF)));
        QVERIFY(Save(work.filePath("SONG.MID"), Midi(8)));
        // A metafile of 6000 x 5000 pixels: shown in the pane at the pane's largest size.
        QVERIFY(Save(work.filePath("POSTER.WMF"), Wmf(6000, 5000, 0x800000, 0x00FFFF)));
        // Targa in every form, with and without an image-ID field, as other programs write
        // it: uncompressed true colour starts 00 00 02 00, which looks like a cursor.
        const struct {
            const char* Name;
            int Bits;
            TTgaForm Form;
            int Id;
            bool Rle;
        } targa[] = {
            {"T24.TGA", 24, TTgaForm::TrueColour, 0, false},     {"T32.TGA", 32, TTgaForm::TrueColour, 0, false},
            {"T24ID.TGA", 24, TTgaForm::TrueColour, 9, false},   {"T32ID.TGA", 32, TTgaForm::TrueColour, 9, false},
            {"G8.TGA", 8, TTgaForm::Grey, 0, false},             {"G8ID.TGA", 8, TTgaForm::Grey, 9, false},
            {"T24RLE.TGA", 24, TTgaForm::TrueColour, 0, true},   {"T32RLE.TGA", 32, TTgaForm::TrueColour, 5, true},
            {"G8RLE.TGA", 8, TTgaForm::Grey, 0, true},           {"M8.TGA", 8, TTgaForm::ColourMapped, 0, false},
            {"M8ID.TGA", 8, TTgaForm::ColourMapped, 9, false},   {"M8RLE.TGA", 8, TTgaForm::ColourMapped, 0, true},
            {"GONE24.TGA", 24, TTgaForm::TrueColour, 0, false},  {"GONE32.TGA", 32, TTgaForm::TrueColour, 0, false},
        };
        for (const auto& t : targa) QVERIFY(Save(work.filePath(t.Name), Tga(64, 48, t.Bits, t.Form, t.Id, t.Rle)));
        // With an image ID field and a TGA 2.0 footer (an empty extension area before it).
        for (const auto& [name, bits] : {std::pair{"T24IDF.TGA", 24}, std::pair{"T32IDF.TGA", 32}}) {
            QByteArray tga = Tga(64, 48, bits, TTgaForm::TrueColour, 9, false);
            const int extension = int(tga.size());
            tga.append(char(0xEF)).append(char(0x01)).append(493, '\0');
            for (int v : {extension, 0}) tga.append(reinterpret_cast<const char*>(&v), 4);
            tga.append("TRUEVISION-XFILE.", 18);
            QVERIFY(Save(work.filePath(QLatin1String(name)), tga));
        }
        // Damaged files of each decoder, and a Photoshop header claiming 60000 x 60000.
        const QByteArray psd = ReadAll(work.filePath("A.PSD"));
        QVERIFY(Save(work.filePath("BAD.PSD"), psd.left(60)));
        QByteArray bomb = psd;
        for (int i : {14, 18}) {  // rows, columns (big-endian)
            bomb[i] = 0;
            bomb[i + 1] = 0;
            bomb[i + 2] = char(0xEA);
            bomb[i + 3] = char(0x60);
        }
        QVERIFY(Save(work.filePath("BOMB.PSD"), bomb));
        QVERIFY(Save(work.filePath("BAD.WMF"), Wmf(64, 48, 0x800000, 0x00FFFF).left(22 + 18) + QByteArray(200, char(0xA5))));
        // A metafile 20000 pixels a side: above the pictures' pixel limit.
        QVERIFY(Save(work.filePath("HUGE.EMF"), Emf(20000, 20000, 0x800000, 0x00FFFF, QStringLiteral("WW"))));
        QVERIFY(Save(work.filePath("BAD.RLA"), Rla(64, 48, 0xFFFF00, 0x000080).left(900)));
        QVERIFY(Save(work.filePath("BAD.PIC"), Softimage(64, 48, 0xFFFF00, 0x000080).left(148)));
        QVERIFY(Save(work.filePath("BAD.EMF"), Emf(64, 48, 0x800000, 0x00FFFF, QStringLiteral("WW")).left(108 + 30) +
                                                   QByteArray(200, char(0xA5))));
        QVERIFY(Save(work.filePath("BAD.MID"), Midi(8).left(22) + QByteArray(300, char(0xF7))));
        // A true-colour picture of 72 million pixels: more than Qt takes by default, within
        // the program's limit.
        QImage big(9000, 8000, QImage::Format_RGB32);
        QVERIFY(!big.isNull());
        big.fill(Qt::darkGreen);
        QVERIFY(big.save(work.filePath("BIG.PNG"), "PNG", 50));
        big = QImage();

        kinds = {
            {"A.PCX", {64, 48}, Yellow, Navy},          {"B.PCC", {64, 48}, Yellow, Navy},
            {"A.PSD", {64, 48}, Yellow, Navy},          {"B.PDD", {64, 48}, Yellow, Navy},
            {"A.SGI", {64, 48}, Yellow, Navy},          {"B.RGB", {64, 48}, Yellow, Navy},
            {"C.RGBA", {64, 48}, Yellow, Navy},         {"D.BW", {64, 48}, QColor(237, 237, 237), QColor(16, 16, 16)},
            {"A.PCD", {768, 512}, Yellow, QColor(0, 0, 178)},  // Photo CD's colour space lifts the navy
            {"RLE.TGA", {64, 48}, Yellow, Navy},
            {"MAP.TGA", {64, 48}, Yellow, Navy},        {"A.ICB", {64, 48}, Yellow, Navy},
            {"A.VDA", {64, 48}, Yellow, Navy},          {"A.VST", {64, 48}, Yellow, Navy},
            {"A.WIN", {64, 48}, Yellow, Navy},          {"HALO.CUT", {40, 30}, QColor(200, 200, 200), QColor(200, 200, 200)},
            {"SCREEN.SCR", {256, 192}, Blue, QColor(205, 205, 0)},
            {"FRAME.RLA", {64, 48}, Yellow, Navy},          {"FRAME.RPF", {64, 48}, Yellow, Navy},
            {"TALL.RLA", {16, 48}, Yellow, Navy},           {"RENDER.PIC", {64, 48}, Yellow, Navy},
            {"DRAWING.WMF", {64, 48}, Yellow, Navy},
            {"DRAWING.EMF", {64, 48}, Yellow, Navy},        {"OLDWMF.EMF", {64, 48}, Yellow, Navy},
            // Raw fax pages carry no width: the decoder takes its default page width.
            {"PAGE.G3", {}, White, QColor()},           {"PAGE.FAX", {}, White, QColor()},
            // Above the pixels the program decodes itself: the helper shrinks it to the pane.
            {"BIG.PNG", {2048, 1820}, QColor(Qt::darkGreen), QColor(Qt::darkGreen)},
            {"T24IDF.TGA", {64, 48}, Yellow, Navy},     {"T32IDF.TGA", {64, 48}, Yellow, Navy},
            {"T24.TGA", {64, 48}, Yellow, Navy},        {"T32.TGA", {64, 48}, Yellow, Navy},
            {"T24ID.TGA", {64, 48}, Yellow, Navy},      {"T32ID.TGA", {64, 48}, Yellow, Navy},
            {"G8.TGA", {64, 48}, Light, Dark},          {"G8ID.TGA", {64, 48}, Light, Dark},
            {"T24RLE.TGA", {64, 48}, Yellow, Navy},     {"T32RLE.TGA", {64, 48}, Yellow, Navy},
            {"G8RLE.TGA", {64, 48}, Light, Dark},       {"M8.TGA", {64, 48}, Yellow, Navy},
            {"M8ID.TGA", {64, 48}, Yellow, Navy},       {"M8RLE.TGA", {64, 48}, Yellow, Navy},
            // Deleted: found by their entries (their first letter lost).
            {"ONE24.TGA", {64, 48}, Yellow, Navy},      {"ONE32.TGA", {64, 48}, Yellow, Navy},
        };
        QStringList files;
        for (const TKind& k : kinds) files << QString::fromLatin1(k.Name).replace(QLatin1String("ONE"), QLatin1String("GONE"));
        files << "SONG.MID" << "POSTER.WMF" << "BAD.PSD" << "BOMB.PSD" << "BAD.WMF" << "BAD.EMF" << "HUGE.EMF" << "BAD.RLA" << "BAD.PIC"
              << "BAD.MID";
        image = work.filePath(QStringLiteral("kinds.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("kinds.img"), 64, 32, QStringLiteral("KINDS"), files,
                             {QStringLiteral("GONE24.TGA"), QStringLiteral("GONE32.TGA")}));
    }

    void init() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or ImageMagick's convert is missing: no fixture image");
        ResetSession();
    }

    // First of all: no other test has decoded the metafile yet.
    void aPictureIsDecodedOnceForPreviewThumbnailAndDetails() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        auto* frame = static_cast<TfrPreviewImage*>(pane->frPreview_main->Previewer(ptImage));
        const int n = FileByName("POSTER.WMF");
        QVERIFY(n >= 0);
        const int before = DecodeHelperRuns();
        Select(*form, n, 60000);
        QCOMPARE(pane->frPreview_main->PreviewType(), ptImage);
        // Drawn at the size the pane can show, not the metafile's 30 million pixels.
        QCOMPARE(frame->Picture().size(), QSize(2048, 1706));
        QVERIFY(Near(frame->Picture().pixel(5, 5), Yellow));
        bool byPreview = false;
        pane->GetThumbnail(n, byPreview);
        QTRY_VERIFY_WITH_TIMEOUT(Files.List[size_t(n)].FileInfo.Thumbnail.Received, 60000);
        QVERIFY(!Files.List[size_t(n)].FileInfo.Thumbnail.Image.empty());
        const TDetails details = GetFileDetails(n);
        QVERIFY(details.size() == 4 && details[1].Value == "6000 x 5000");
        QCOMPARE(DecodeHelperRuns() - before, 1);
        OnPrompt = nullptr;
    }

    void everyKindShowsInThePaneAndGetsAThumbnail() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        auto* frame = static_cast<TfrPreviewImage*>(pane->frPreview_main->Previewer(ptImage));
        for (const TKind& k : kinds) {
            const int n = KindFile(k.Name);
            QVERIFY2(n >= 0, k.Name);
            Select(*form, n, 30000);
            QVERIFY2(pane->frPreview_main->PreviewType() == ptImage, k.Name);
            QVERIFY2(frame->isVisible(), k.Name);
            const QImage shown = frame->Picture();
            if (k.Size.isValid()) QCOMPARE(shown.size(), k.Size);
            // A raw fax page 48 rows tall at the decoder's page width, shrunk to the pane's
            // largest size when that width is larger.
            else QVERIFY2(shown.width() >= 64 && shown.width() <= ForeignPictureBox && shown.height() <= 48 &&
                              shown.height() >= 48 * shown.width() / 4096, k.Name);
            QVERIFY2(Near(shown.pixel(2, 2), k.TopLeft), k.Name);
            if (k.BottomRight.isValid()) QVERIFY2(Near(shown.pixel(shown.width() - 3, shown.height() - 3), k.BottomRight), k.Name);
            QVERIFY(pane->tbImage->isVisible());
        }
        // The fax page: white above, black below, as drawn.
        Select(*form, FileByName("PAGE.G3"));
        QVERIFY(Near(frame->Picture().pixel(10, frame->Picture().height() - 3), Black));
        // The enhanced metafile's white text, in its lower right quarter.
        Select(*form, FileByName("DRAWING.EMF"));
        const QImage drawing = frame->Picture();
        int white = 0;
        for (int y = 24; y < 48; ++y)
            for (int x = 32; x < 64; ++x) white += Near(drawing.pixel(x, y), White) ? 1 : 0;
        QVERIFY2(white >= 20, qPrintable(QString::number(white)));

        // The thumbnails view: a picture for each, the song's sound picture too.
        form->FileListFrame->ChangeViewStyle(vsThumbnails);
        std::vector<int> all;
        for (const TKind& k : kinds) all.push_back(KindFile(k.Name));
        all.push_back(FileByName("SONG.MID"));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(all.begin(), all.end(), [](int n) { return Files.List[size_t(n)].FileInfo.Thumbnail.Received; }),
                                 120000);
        for (int n : all) {
            const TThumbnail& t = Files.List[size_t(n)].FileInfo.Thumbnail;
            QImage thumb;
            QVERIFY2(thumb.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG"),
                     Files.List[size_t(n)].FileInfo.strName.c_str());
        }
        // The details give the picture's size.
        const TDetails big = GetFileDetails(FileByName("BIG.PNG"));
        QVERIFY(big.size() == 4 && big[1].Value == "9000 x 8000");
        OnPrompt = nullptr;
    }

    void songPlaysWithItsLength() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        auto* media = static_cast<TfrPreviewMultimedia*>(pane->frPreview_main->Previewer(ptMultimedia));
        Select(*form, FileByName("SONG.MID"), 30000);
        QCOMPARE(pane->frPreview_main->PreviewType(), ptMultimedia);
        QVERIFY(media->ffPlayer.HasAudio());
        QVERIFY(!media->ffPlayer.HasVideo());
        // Eight half-second notes, and the last one dying away.
        const int64_t length = media->ffPlayer.Duration();
        QVERIFY2(length >= 4000000 && length <= 6100000, qPrintable(QString::number(length)));
        const QString total = QStringLiteral(" / 00:0%1").arg(length / 1000000);
        QCOMPARE(pane->lblMultimediaInfo->text(), QStringLiteral("00:00") + total);
        pane->actMultimediaPlay->trigger();
        QVERIFY(media->IsPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(pane->lblMultimediaInfo->text(), QStringLiteral("00:01") + total, 30000);
        pane->actMultimediaStop->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!media->IsPlaying(), 30000);
        OnPrompt = nullptr;
    }

    // After a song played (the media library's sound output opened and closed), SIGTERM
    // still ends the program as closing its window does: the setting confirmed with OK
    // before, and the tool bar switched after it, are in the settings file.
    void sigtermAfterASongSavesTheSettings() {
        InstallEndSignals();  // as the program does at its start
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        auto* media = static_cast<TfrPreviewMultimedia*>(pane->frPreview_main->Previewer(ptMultimedia));
        Select(*form, FileByName("SONG.MID"), 30000);
        pane->actMultimediaPlay->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(media->IsPlaying(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(media->ffPlayer.Position() > 0, 30000);
        pane->actMultimediaStop->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!media->IsPlaying(), 30000);
        const bool colour = !Settings.Main.EncryptedInColor;
        mainformtest::TAnswerer answer([&](QWidget* w) {
            if (auto* s = qobject_cast<TfSettings*>(w)) {
                s->cbEncryptedInColor->setChecked(colour);
                s->btnOk->click();
            }
        });
        form->actSettings->trigger();
        form->actImageBar->trigger();
        const bool bar = form->actImageBar->isChecked();
        QVERIFY(::kill(::getpid(), SIGTERM) == 0);
        QTRY_VERIFY(EndSignalTaken());
        const QString file = QString::fromStdString(SettingsFileName());
        QTRY_VERIFY2(ReadAll(file).contains(QByteArray("\nImageBar=") + (bar ? "1" : "0")), ReadAll(file).constData());
        QVERIFY(ReadAll(file).contains(QByteArray("EncryptedInColor=") + (colour ? "1" : "0")));
        OnPrompt = nullptr;
    }

    void damagedFilesShowTheIcon() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        for (const char* name : {"BAD.PSD", "BOMB.PSD", "BAD.WMF", "BAD.EMF", "HUGE.EMF", "BAD.RLA", "BAD.PIC", "BAD.MID"}) {
            const int n = FileByName(name);
            QVERIFY2(n >= 0, name);
            Select(*form, n, 30000);
            QVERIFY2(pane->frPreview_main->PreviewType() == ptClear, name);
            QVERIFY2(pane->frPreview_main->frPreviewIcon->isVisible(), name);
            bool byPreview = false;
            pane->GetThumbnail(n, byPreview);
            QVERIFY2(Files.List[size_t(n)].FileInfo.Thumbnail.Image.empty(), name);
        }
        // The program goes on: a good picture still shows.
        Select(*form, FileByName("A.PSD"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptImage);
        OnPrompt = nullptr;
    }
};

QTEST_MAIN(TestPreviewMoreKinds)
#include "tst_preview_more_kinds.moc"
