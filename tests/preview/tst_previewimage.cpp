// Pictures in the preview, as a user meets them: a FAT image holding a JPEG, a PNG with
// transparency (deleted), an LZW TIFF, two fax TIFFs (G3 and G4), a camera RAW photo (a DNG
// written here with libtiff) and a PNG that claims 100000 x 100000 pixels is opened in the
// main window; selecting each row shows the picture in the pane at its size, with the
// rotation commands; the RAW photo shows at half size with full-size details, decoded by
// the decoding helper (one run for its preview, thumbnail and details), turned as the camera
// recorded; a RAW photo cut short, one of other bytes and one the helper crashes on show the
// icon, and a helper hanging over one is ended when the user moves on; the bomb falls back
// to the icon. Pictures larger than the pane, however decoded, give their own size in the
// status bar and the details; pictures the pane does not show (above its limits, damaged) give
// the size their header tells there, or the status bar says it cannot be shown; a photo
// chosen while a thumbnail's helper hangs shows at once. Below: the stream adapters over a found file (end-of-file past
// the end, progress and abort, libarchive, memfd), the decoder table, the header sizes of
// each kind and of headers that do not hold together, and Targa pictures in
// every form of their true colour (image ID field, TGA 2.0 footer, run-length coding, 24
// and 32 bits, either row order) decoded pixel for pixel.
#include <QtTest>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QToolBar>

#include <archive.h>
#include <archive_entry.h>
#include <tiffio.h>

#include <cstring>
#include <tuple>
#include <fcntl.h>
#include <unistd.h>

#include "common/uDecodeHelper.h"
#include "common/uPictureHeader.h"
#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uStatusBar.h"
#include "preview/HandMadeFiles.h"
#include "preview/PreviewTestSession.h"
#include "preview/uForeignDecoders.h"
#include "preview/uPreview.h"
#include "preview/uPreviewFullWindow.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreviewLink.h"
#include "preview/uPreviewSource.h"
#include "preview/uPreviewStreams.h"
#include "preview/uPreview_main.h"
#include "preview/uRAW.h"

namespace {
QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<uint8_t> Counting(int Size) {
    std::vector<uint8_t> v(static_cast<size_t>(Size));
    for (int i = 0; i < Size; ++i) v[size_t(i)] = uint8_t(i * 7 + 3);
    return v;
}

// A camera RAW photo as a DNG: 16-bit samples behind an RGGB colour filter, dark at the
// top left, bright at the bottom right, the camera turned as Orientation says.
bool MakeDng(const QString& Path, int W, int H, int Orientation = ORIENTATION_TOPLEFT) {
    TIFF* t = TIFFOpen(Path.toLocal8Bit().constData(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, H);
    TIFFSetField(t, TIFFTAG_ORIENTATION, Orientation);
    TIFFSetField(t, TIFFTAG_MAKE, "Davensil");
    TIFFSetField(t, TIFFTAG_MODEL, "Test Camera");
    const uint16_t dim[2] = {2, 2};
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, "\x00\x01\x01\x02");
    TIFFSetField(t, TIFFTAG_DNGVERSION, "\x01\x04\x00\x00");
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Davensil Test Camera");
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    std::vector<uint16_t> row(size_t(W), 0);
    bool ok = true;
    for (int y = 0; y < H && ok; ++y) {
        for (int x = 0; x < W; ++x) row[size_t(x)] = uint16_t((int64_t(x + y) * 65535) / (W + H));
        ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// Pictures of nothing but their header, each claiming W x H pixels: no decoder shows one of
// W x H above the program's limits, and a damaged one is made from them.
namespace headeronly {
using namespace handmade;

// 16 bits a channel, with alpha.
QByteArray Png(uint32_t W, uint32_t H) {
    QByteArray ihdr;
    Be32(ihdr, W);
    Be32(ihdr, H);
    ihdr.append("\x10\x06\x00\x00\x00", 5);
    return PngSignature + PngChunk("IHDR", ihdr);
}
QByteArray Gif(int W, int H) {
    QByteArray b("GIF89a");
    Le16(b, W);
    Le16(b, H);
    return b.append("\x00\x00\x00", 3);
}
// A JFIF segment, then the frame: 8 bits, three components.
QByteArray Jpeg(int W, int H) {
    QByteArray b = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffc0001108");
    Be16(b, H);
    Be16(b, W);
    return b + QByteArray::fromHex("03012200021101031101");
}
// The information header of 40 bytes, 24 bits; Height negative: top-down rows.
QByteArray Bmp(int W, int H) {
    QByteArray b("BM");
    for (uint32_t v : {54u, 0u, 54u, 40u, uint32_t(W), uint32_t(H)}) Le32(b, v);
    Le16(b, 1);
    Le16(b, 24);
    for (uint32_t v : {0u, 0u, 2835u, 2835u, 0u, 0u}) Le32(b, v);
    return b;
}
// Big-endian, the directory behind 16 bytes of nothing: width (short), length (long),
// no compression.
QByteArray Tiff(int W, int H) {
    QByteArray b("MM\0*", 4);
    Be32(b, 24);
    b.append(QByteArray(16, '\0'));
    Be16(b, 3);
    for (const auto& [tag, type, value] : {std::tuple<int, int, uint32_t>{256, 3, uint32_t(W) << 16}, {257, 4, uint32_t(H)}, {259, 3, 1u << 16}}) {
        Be16(b, tag);
        Be16(b, type);
        Be32(b, 1);
        Be32(b, value);
    }
    Be32(b, 0);
    return b;
}
// The extended header (VP8X) with its canvas.
QByteArray Webp(int W, int H) {
    QByteArray b("RIFF");
    Le32(b, 22);
    b.append("WEBPVP8X");
    Le32(b, 10);
    Le32(b, 0);
    for (int v : {W - 1, H - 1}) b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)).append(char((v >> 16) & 0xFF));
    return b;
}
// Version 1, three channels of 8 bits, RGB.
QByteArray Psd(int W, int H) {
    QByteArray b("8BPS");
    Be16(b, 1);
    b.append(QByteArray(6, '\0'));
    Be16(b, 3);
    Be32(b, uint32_t(H));
    Be32(b, uint32_t(W));
    Be16(b, 8);
    Be16(b, 3);
    Be32(b, 0);
    return b;
}
// Version 5, run-length coded, three planes of 8 bits.
QByteArray Pcx(int W, int H) {
    QByteArray b("\x0A\x05\x01\x08", 4);
    for (int v : {0, 0, W - 1, H - 1, 72, 72}) Le16(b, v);
    b.append(QByteArray(48, '\0')).append(char(0)).append(char(3));
    Le16(b, W);
    Le16(b, 1);
    return b.append(QByteArray(128 - b.size(), '\0'));
}
// True colour, 24 bits.
QByteArray Tga(int W, int H) {
    QByteArray b("\0\0\x02\0\0\0\0\0", 8);
    for (int v : {0, 0, W, H}) Le16(b, v);
    return b.append(char(24)).append(char(0));
}
// An icon directory of one entry (256 x 256 as a directory says), a PNG of W x H.
QByteArray IcoHoldingPng(int W, int H) {
    const QByteArray png = Png(uint32_t(W), uint32_t(H));
    QByteArray b;
    for (int v : {0, 1, 1}) Le16(b, v);  // reserved, an icon, one entry
    b.append("\0\0\0\0", 4);          // 256 x 256, no palette, reserved
    Le16(b, 1);                          // planes
    Le16(b, 32);                         // bits
    Le32(b, uint32_t(png.size()));
    Le32(b, 22);
    return b + png;
}
}  // namespace headeronly

// Whether a child process of this one runs the decoding helper.
bool HelperChildLeft() {
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.toInt()) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> f = close < 0 ? QList<QByteArray>() : s.mid(close + 2).split(' ');
        if (f.size() > 1 && QString::fromLatin1(f[1]) == self && s.contains("(davensil_decode)")) return true;
    }
    return false;
}

}  // namespace

using namespace previewtest;

class TestPreviewImage : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;

    bool OpenImage(TfMain& form) {
        return previewtest::OpenImage(form, image, [] { return FileByName("CAMERA.DNG") >= 0; });
    }
    // The image opened with the preview pane shown, as a user sets the window up to look.
    bool OpenImageWithPreview(TfMain& form) {
        if (!OpenImage(form)) return false;
        if (!form.blnPreview) form.actPreview->trigger();
        return true;
    }
    void Select(TfMain& form, int FileNumber) { previewtest::Select(form, FileNumber, 20000); }
    // Does Start with the test build's helper hanging as Hostile says ("KIND:hang"), selects
    // File as soon as a helper runs, and waits until File's preview has ended (Timeout bounds
    // a failure only); false when it did not.
    bool MoveOnWhenAHelperHangs(TfMain& form, const char* Hostile, int File, const std::function<void()>& Start,
                                int Timeout) {
        TfrPreview_main* host = Pane(form)->frPreview_main;
        qputenv("DAVENSIL_DECODE_TEST_HOSTILE", Hostile);
        bool moved = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (moved || !HelperChildLeft()) return;
            moved = true;
            qunsetenv("DAVENSIL_DECODE_TEST_HOSTILE");
            form.FileListFrame->SelectItem(File);
        });
        poll.start();
        Start();
        const bool shown = QTest::qWaitFor(
            [&] {
                return moved && host->PreviewedFile.FileIndex == File && !host->PreviewedFile.IsPrepearing &&
                       !host->tmrPreview.isActive();
            },
            Timeout);
        qunsetenv("DAVENSIL_DECODE_TEST_HOSTILE");
        return shown;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v mdel && command -v tiffcp && "
                                         "command -v convert"));
        if (!haveTools) return;
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QPainter(&photo).fillRect(0, 0, 320, 240, Qt::yellow);
        QVERIFY(photo.save(work.filePath("PHOTO.JPG"), "JPG"));
        QVERIFY(photo.save(work.filePath("photo.png"), "PNG"));
        QImage logo(200, 100, QImage::Format_ARGB32);
        logo.fill(Qt::transparent);
        QPainter(&logo).fillRect(50, 25, 100, 50, Qt::red);
        QVERIFY(logo.save(work.filePath("LOGO.PNG"), "PNG"));
        QVERIFY(MakeDng(work.filePath("CAMERA.DNG"), 640, 480));
        // Taken with the camera turned to the right; a photo cut short, one of other bytes
        // under a camera's name, and two the test's helper crashes or hangs on.
        QVERIFY(MakeDng(work.filePath("SHOT.DNG"), 640, 480, ORIENTATION_RIGHTTOP));
        QVERIFY(MakeDng(work.filePath("CRASH.DNG"), 320, 240));
        QVERIFY(MakeDng(work.filePath("HANG.DNG"), 160, 120));
        {
            const QByteArray whole = ReadAll(work.filePath("SHOT.DNG"));
            QFile cut(work.filePath("CUT.DNG"));
            QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(whole.left(whole.size() / 3)) == whole.size() / 3);
            QFile junk(work.filePath("JUNK.NEF"));
            QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write(QByteArray("II*\0") + QByteArray(70000, '\x5a')) > 0);
        }
        QFile bomb(work.filePath("BOMB.PNG"));
        QVERIFY(bomb.open(QIODevice::WriteOnly));
        bomb.write(handmade::ClaimingPng(100000, 100000));
        bomb.close();
        QVERIFY(Sh(d, QStringLiteral(
                          "convert LOGO.PNG logo.gif && convert photo.png -compress LZW LZW.TIF && tiffinfo LZW.TIF | grep -q LZW && "
                          "convert -size 400x300 xc:white -fill black -draw 'rectangle 50,50 349,249' -monochrome "
                          "-compress Group4 PAGE.TIF && tiffcp -c g3 PAGE.TIF SCAN.FAX && tiffinfo SCAN.FAX | grep -q 'CCITT Group 3' && "
                          "tiffinfo PAGE.TIF | grep -q 'CCITT Group 4'")));
        // Pictures larger than the pane, of each way the program decodes one: in the program
        // (16-bit PNG of exactly 16 million pixels, PGM, WebP), in the helper (PNG above 16
        // million pixels, PCX of an outside decoder), and a sequential JPEG above 16 million
        // pixels scaled while it is decoded.
        QVERIFY(Sh(d, QStringLiteral(
                          "convert -size 4000x4000 -depth 16 xc:'rgb(20%,40%,60%)' -fill white -draw 'rectangle 0,0 99,99' "
                          "BIG16.PNG && convert -size 2600x2100 xc:gray40 BIG.PGM && "
                          "convert -size 3000x2500 xc:teal -quality 50 BIG.WEBP && convert -size 5000x4000 xc:navy HUGE.PNG && "
                          "convert -size 5200x3900 xc:olive -interlace none HUGE.JPG && convert -size 3000x2400 xc:maroon BIG.PCX && "
                          "convert -size 300x200 xc:pink HANG.PCX")));
        image = work.filePath(QStringLiteral("pictures.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("pictures.img"), 64, 32, QStringLiteral("PICTURES"),
                             {"PHOTO.JPG", "LOGO.PNG", "LZW.TIF", "PAGE.TIF", "SCAN.FAX", "CAMERA.DNG", "BOMB.PNG", "SHOT.DNG",
                              "CRASH.DNG", "CUT.DNG", "JUNK.NEF", "HANG.DNG", "BIG16.PNG", "BIG.PGM", "BIG.WEBP", "HUGE.PNG",
                              "HUGE.JPG", "BIG.PCX", "HANG.PCX"},
                             {"LOGO.PNG"}));
    }

    void init() {
        ResetSession();
    }

    // ---- Streams over a found file

    void readsPastTheEndGiveEndOfFile() {
        TPreviewSource source(Counting(5000));
        std::vector<uint8_t> buf(4096, 0xEE);
        QVERIFY(source.Seek(4096));
        QCOMPARE(source.Read(buf.data(), 4096), int64_t(904));
        QCOMPARE(buf[0], uint8_t(4096 * 7 + 3));
        QCOMPARE(source.Read(buf.data(), 4096), int64_t(0));
        QVERIFY(!source.Seek(-1));
        QVERIFY(source.Seek(6000));
        QCOMPARE(source.Read(buf.data(), 10), int64_t(0));

        // Qt's device.
        TPreviewSourceDevice dev(source);
        QCOMPARE(dev.size(), qint64(5000));
        QVERIFY(!dev.seek(-5));
        QVERIFY(dev.seek(4990));
        QCOMPARE(dev.read(100).size(), qsizetype(10));
        QVERIFY(dev.atEnd());
        QVERIFY(dev.seek(7000));
        QVERIFY(dev.read(100).isEmpty());
        QVERIFY(dev.seek(0));
        QCOMPARE(dev.readAll().size(), qsizetype(5000));
        // (LibRaw's stream over a camera photo's bytes is the decoding helper's: tests/common.)
    }

    void progressRisesAndAbortFailsReads() {
        TPreviewSource source(Counting(4000));
        std::vector<double> heard;
        source.OnChangeProgress = [&](double p) { heard.push_back(p); };
        std::vector<uint8_t> buf(1000);
        for (int q = 0; q < 4; ++q) QCOMPARE(source.ReadAt(q * 1000, buf.data(), 1000), int64_t(1000));
        QCOMPARE(heard, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
        TPreviewSource backwards(Counting(4000));
        heard.clear();
        backwards.OnChangeProgress = [&](double p) { heard.push_back(p); };
        for (int q = 3; q >= 0; --q) backwards.ReadAt(q * 1000, buf.data(), 1000);
        QCOMPARE(heard, (std::vector<double>{1.0}));
        bool abort = false;
        backwards.OnCanAbort = [&] { return abort; };
        abort = true;
        QCOMPARE(backwards.ReadAt(0, buf.data(), 10), int64_t(-1));
        // The copy for the decoding helper fails with the read: nothing is kept.
        TPreviewMemFile mem;
        QVERIFY(!mem.Open(backwards, 0));
        QVERIFY(!mem.IsOpen());
        // As does one stopped between its blocks.
        TPreviewSource large(Counting(3 << 20));
        int blocks = 0;
        QVERIFY(!mem.Open(large, 0, [&] { return ++blocks == 2; }));
        QVERIFY(!mem.IsOpen());
        QCOMPARE(blocks, 2);
    }

    void archivesReadThroughTheSource() {
        // A zip made in memory: its reader seeks to the central directory at the end.
        std::vector<uint8_t> zip(64 * 1024);
        size_t used = 0;
        archive* w = archive_write_new();
        archive_write_set_format_zip(w);
        QCOMPARE(archive_write_open_memory(w, zip.data(), zip.size(), &used), ARCHIVE_OK);
        for (const char* name : {"a.txt", "docs/b.txt"}) {
            archive_entry* e = archive_entry_new();
            archive_entry_set_pathname(e, name);
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, 5);
            archive_write_header(w, e);
            archive_write_data(w, "hello", 5);
            archive_entry_free(e);
        }
        archive_write_close(w);
        archive_write_free(w);
        zip.resize(used);

        auto list = [](TPreviewSource& s, QStringList& names) {
            archive* a = archive_read_new();
            archive_read_support_format_zip_seekable(a);
            int r = OpenPreviewArchive(a, s);
            archive_entry* e = nullptr;
            while (r == ARCHIVE_OK && (r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
                names << QString::fromUtf8(archive_entry_pathname(e));
                char text[8] = {};
                if (archive_read_data(a, text, sizeof text) != 5 || std::strcmp(text, "hello") != 0) r = ARCHIVE_FATAL;
            }
            archive_read_free(a);
            return r;
        };
        TPreviewSource source(zip);
        QStringList names;
        QCOMPARE(list(source, names), ARCHIVE_EOF);
        QCOMPARE(names, (QStringList{"a.txt", "docs/b.txt"}));

        TPreviewSource aborted(zip);
        aborted.OnCanAbort = [] { return true; };
        names.clear();
        QVERIFY(list(aborted, names) < ARCHIVE_WARN);
        QVERIFY(names.isEmpty());
    }

    void memFileHoldsTheBytesSealed() {
        TPreviewSource source(Counting(300000));
        TPreviewMemFile mem;
        QVERIFY(!mem.Open(source, 1000));  // above the cap: nothing made
        QVERIFY(!mem.IsOpen());
        QVERIFY(mem.Open(source, 0));
        QCOMPARE(mem.Size(), int64_t(300000));
        const QByteArray bytes = ReadAll(QString::fromStdString(mem.Path()));
        const std::vector<uint8_t> want = Counting(300000);
        QCOMPARE(bytes, QByteArray(reinterpret_cast<const char*>(want.data()), qsizetype(want.size())));
        // Sealed: the library that opens the path cannot change the found bytes.
        const int fd = ::open(mem.Path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            QCOMPARE(::pwrite(fd, "x", 1, 0), ssize_t(-1));
            ::close(fd);
        }
        mem.Close();
        QVERIFY(mem.Path().empty());
    }

    // ---- Decoders

    void decoderTable_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("size");  // invalid: refused
        QTest::newRow("jpeg") << "PHOTO.JPG" << "jpg" << QSize(640, 480);
        QTest::newRow("png with alpha") << "LOGO.PNG" << "png" << QSize(200, 100);
        QTest::newRow("gif with transparency") << "logo.gif" << "gif" << QSize(200, 100);
        QTest::newRow("tiff lzw") << "LZW.TIF" << "tif" << QSize(640, 480);
        QTest::newRow("tiff fax g4") << "PAGE.TIF" << "tif" << QSize(400, 300);
        QTest::newRow("tiff fax g3") << "SCAN.FAX" << "fax" << QSize(400, 300);
        QTest::newRow("tif holding a png") << "photo.png" << "tif" << QSize(640, 480);
        QTest::newRow("bmp holding a png") << "photo.png" << "bmp" << QSize(640, 480);
        QTest::newRow("png bomb") << "BOMB.PNG" << "png" << QSize();
        QTest::newRow("png bomb as pcx") << "BOMB.PNG" << "pcx" << QSize();
        QTest::newRow("empty jpeg") << "" << "jpg" << QSize();
        QTest::newRow("jpeg as wmf: content") << "PHOTO.JPG" << "wmf" << QSize(640, 480);
        QTest::newRow("svg by content") << "svg" << "pcx" << QSize();
        QTest::newRow("ico with a bad directory") << "PHOTO.JPG" << "ico" << QSize();
    }

    void decoderTable() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        QFETCH(QString, file);
        QFETCH(QString, ext);
        QFETCH(QSize, size);
        QByteArray data;
        if (file == "svg") data = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><image href='/etc/hostname'/></svg>";
        else if (!file.isEmpty()) data = ReadAll(work.filePath(file));
        QImage picture;
        const bool ok = DecodePicture(ext.toStdString(), data, picture);
        QCOMPARE(ok, size.isValid());
        if (ok) QCOMPARE(picture.size(), size);
        else QVERIFY(picture.isNull());
        if (file == "LOGO.PNG" || file == "logo.gif") QCOMPARE(picture.pixelColor(5, 5), QColor(Qt::white));  // transparency on white
        if (file == "PAGE.TIF" || file == "SCAN.FAX") {  // black on white, as drawn
            QCOMPARE(picture.pixelColor(10, 10).rgb(), QColor(Qt::white).rgb());
            QCOMPARE(picture.pixelColor(200, 150).rgb(), QColor(Qt::black).rgb());
        }
        if (file == "LZW.TIF") QCOMPARE(picture.pixelColor(10, 10).rgb(), QColor(Qt::yellow).rgb());
    }

    // The size a picture's header tells, for pictures the pane does not show. A header whose
    // fields do not hold together tells none, and no field sends a read outside the file or
    // past the reads' budget.
    void headerSizes_data() {
        using namespace headeronly;
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("size");  // invalid: none told
        const auto with = [](QByteArray b, int At, const QByteArray& Bytes) { return b.replace(At, Bytes.size(), Bytes); };
        const auto flipped = [](QByteArray b, int At) { return b.replace(At, 1, QByteArray(1, char(b[At] ^ 0x5A))); };
        QTest::newRow("png") << Png(5000, 4000) << "png" << QSize(5000, 4000);
        QTest::newRow("png named bmp") << Png(300, 200) << "bmp" << QSize(300, 200);
        QTest::newRow("mng") << Mng(640, 480, {}) << "mng" << QSize(640, 480);
        QTest::newRow("gif") << Gif(5000, 4000) << "gif" << QSize(5000, 4000);
        QTest::newRow("jpeg") << Jpeg(5000, 4000) << "jpg" << QSize(5000, 4000);
        QTest::newRow("jpeg, fill bytes before the frame") << Jpeg(64, 48).insert(20, "\xFF\xFF\xFF") << "jpg" << QSize(64, 48);
        QTest::newRow("bmp") << Bmp(5000, 4000) << "bmp" << QSize(5000, 4000);
        QTest::newRow("bmp top-down") << Bmp(5000, -4000) << "bmp" << QSize(5000, 4000);
        QTest::newRow("tiff") << Tiff(5000, 4000) << "tif" << QSize(5000, 4000);
        QTest::newRow("webp") << Webp(12000, 10000) << "webp" << QSize(12000, 10000);
        QTest::newRow("photoshop") << Psd(5000, 4000) << "psd" << QSize(5000, 4000);
        QTest::newRow("pcx") << Pcx(5000, 4000) << "pcx" << QSize(5000, 4000);
        QTest::newRow("targa") << Tga(5000, 4000) << "tga" << QSize(5000, 4000);
        QTest::newRow("icon holding a png") << IcoHoldingPng(6000, 5000) << "ico" << QSize(6000, 5000);
        QTest::newRow("pgm with a comment") << QByteArray("P5\n# made by hand\n2600 2100\n255\n") << "pgm" << QSize(2600, 2100);
        QTest::newRow("dr halo") << Cut(300, 200, 9) << "cut" << QSize(300, 200);
        QTest::newRow("wavefront") << Rla(300, 200, 0, 0) << "rla" << QSize(300, 200);
        QTest::newRow("softimage") << Softimage(300, 200, 0, 0) << "pic" << QSize(300, 200);
        QTest::newRow("spectrum screen") << SpectrumScreen() << "scr" << QSize(256, 192);
        QTest::newRow("wireless bitmap") << QByteArray("\0\0\x81\x00\x40", 5) << "wbmp" << QSize(128, 64);

        QTest::newRow("empty") << QByteArray() << "png" << QSize();
        QTest::newRow("png, crc wrong") << flipped(Png(5000, 4000), 29) << "png" << QSize();
        QTest::newRow("png of no width") << ClaimingPng(0, 4000) << "png" << QSize();
        QTest::newRow("png of 2^31 pixels a side") << ClaimingPng(0x80000000u, 1) << "png" << QSize();
        QTest::newRow("jpeg cut before its frame") << Jpeg(5000, 4000).left(22) << "jpg" << QSize();
        QTest::newRow("jpeg, a segment past the end") << with(Jpeg(5000, 4000), 4, "\xFF\xF0") << "jpg" << QSize();
        QTest::newRow("jpeg, the scan first") << QByteArray::fromHex("ffd8ffda000c03010002110311003f00") << "jpg" << QSize();
        QTest::newRow("jpeg of fill bytes only") << QByteArray::fromHex("ffd8") + QByteArray(1 << 20, char(0xFF)) << "jpg" << QSize();
        QTest::newRow("jpeg, height left to a later marker") << Jpeg(5000, 0) << "jpg" << QSize();
        QTest::newRow("jpeg, frame length wrong") << with(Jpeg(5000, 4000), 22, QByteArray("\x00\x20", 2)) << "jpg" << QSize();
        QTest::newRow("gif of 0 x 0") << Gif(0, 0) << "gif" << QSize();
        QTest::newRow("bmp of negative width") << Bmp(-5, 4) << "bmp" << QSize();
        QTest::newRow("bmp, header size 7") << with(Bmp(5, 4), 14, "\x07") << "bmp" << QSize();
        QTest::newRow("tiff directory past the end") << with(Tiff(5000, 4000), 4, "\xFF\xFF\xFF\xF0") << "tif" << QSize();
        QTest::newRow("tiff claiming 65535 entries, holding three") << with(Tiff(5000, 4000), 24, "\xFF\xFF") << "tif" << QSize(5000, 4000);
        QTest::newRow("tiff, width as a list") << with(Tiff(5000, 4000), 33, "\x02") << "tif" << QSize();
        QTest::newRow("tiff without its length") << with(Tiff(5000, 4000), 38, "\x01\x02") << "tif" << QSize();
        QTest::newRow("webp over 2^32 pixels") << Webp(16777216, 16777216) << "webp" << QSize();
        QTest::newRow("photoshop of 40000 a side") << Psd(40000, 10) << "psd" << QSize();
        QTest::newRow("pcx, corners swapped") << with(with(Pcx(50, 40), 8, QByteArray("\0\0", 2)), 4, QByteArray("\x10\0", 2)) << "pcx" << QSize();
        QTest::newRow("targa of type 7") << with(Tga(50, 40), 2, "\x07") << "tga" << QSize();
        QTest::newRow("icon, picture past the end") << IcoHoldingPng(64, 64).left(40) << "ico" << QSize();
        QTest::newRow("icon of other bytes") << Jpeg(64, 48) << "ico" << QSize();
        QTest::newRow("pgm of a 20-digit width") << QByteArray("P5 12345678901234567890 10 255\n") << "pgm" << QSize();
        QTest::newRow("text named png") << QByteArray("hello") << "png" << QSize();
    }
    void headerSizes() {
        QFETCH(QByteArray, data);
        QFETCH(QString, ext);
        QFETCH(QSize, size);
        TPictureHeaderSize told;
        const bool ok = PictureSizeFromHeader(ext.toStdString(), reinterpret_cast<const uint8_t*>(data.constData()),
                                              size_t(data.size()), told);
        QCOMPARE(ok, size.isValid());
        if (ok) QCOMPARE(QSize(told.Width, told.Height), size);
        // Through pieces: every read within the file.
        bool outside = false;
        const bool pieces = PictureSizeFromHeader(
            ext.toStdString(), data.size(),
            [&](int64_t Offset, uint8_t* Buffer, size_t Count) {
                if (Offset < 0 || Offset + int64_t(Count) > data.size()) {
                    outside = true;
                    return false;
                }
                std::memcpy(Buffer, data.constData() + Offset, Count);
                return true;
            },
            told);
        QCOMPARE(pieces, ok);
        QVERIFY(!outside);
    }

    // Targa in every true-colour form: each pixel as stored, in its place.
    void targaFormsShowEveryPixel_data() {
        QTest::addColumn<int>("idLength");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<bool>("rle");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("topFirst");
        for (int id : {0, 7})
            for (bool footer : {false, true})
                for (bool rle : {false, true})
                    for (int bits : {24, 32})
                        for (bool top : {false, true})
                            QTest::addRow("id %d%s%s %d bits %s", id, footer ? " footer" : "", rle ? " rle" : "", bits,
                                          top ? "top first" : "bottom first")
                                << id << footer << rle << bits << top;
    }

    void targaFormsShowEveryPixel() {
        QFETCH(int, idLength);
        QFETCH(bool, footer);
        QFETCH(bool, rle);
        QFETCH(int, bits);
        QFETCH(bool, topFirst);
        // 5 x 3 pixels, no two alike; 32-bit pixels with their own alpha.
        const int w = 5, h = 3;
        auto colour = [bits](int X, int Y) {
            return qRgba(40 * X + 10, 60 * Y + 20, 30 * X * Y + 5, bits == 32 ? 100 + 30 * X + 10 * Y : 255);
        };
        QByteArray tga;
        tga.append(char(idLength)).append('\0').append(char(rle ? 10 : 2));
        tga.append(5, '\0');  // no colour map
        for (int v : {0, 0, w, h}) tga.append(char(v & 0xFF)).append(char(v >> 8));
        tga.append(char(bits)).append(char((topFirst ? 0x20 : 0) | (bits == 32 ? 8 : 0)));
        for (int i = 0; i < idLength; ++i) tga.append(char('A' + i));
        for (int r = 0; r < h; ++r) {
            const int y = topFirst ? r : h - 1 - r;
            for (int x = 0; x < w; ++x) {
                // Run-length: a raw packet of one pixel, then the next pixel as a run of one.
                if (rle) tga.append(char(x % 2 ? 0x80 : 0));
                const QRgb c = colour(x, y);
                tga.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
                if (bits == 32) tga.append(char(qAlpha(c)));
            }
        }
        if (footer) {
            // An empty extension area, then the footer that points at it.
            const int extension = int(tga.size());
            tga.append(char(0xEF)).append(char(0x01)).append(493, '\0');
            for (int v : {extension, 0}) tga.append(reinterpret_cast<const char*>(&v), 4);
            tga.append("TRUEVISION-XFILE.", 18);
        }
        for (const bool whole : {false, true}) {
            QImage picture;
            QSize full;
            QVERIFY(DecodePicture("tga", tga, picture, QSize(), {}, whole, &full));
            QCOMPARE(picture.size(), QSize(w, h));
            QCOMPARE(full, QSize(w, h));
            picture = picture.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    QVERIFY2(picture.pixel(x, y) == colour(x, y),
                             qPrintable(QStringLiteral("pixel %1,%2: %3, not %4").arg(x).arg(y).arg(picture.pixel(x, y), 8, 16).arg(colour(x, y), 8, 16)));
        }
    }

    void iconsAndBombsThroughEachReader() {
        // An icon with a sound directory decodes.
        QImage small(32, 32, QImage::Format_ARGB32);
        small.fill(Qt::blue);
        QByteArray ico;
        QBuffer b(&ico);
        b.open(QIODevice::WriteOnly);
        QVERIFY(small.save(&b, "ICO"));
        QImage picture;
        QVERIFY(DecodePicture("ico", ico, picture));
        QCOMPARE(picture.size(), QSize(32, 32));
        // A TIFF that claims 100000 x 100000 pixels is refused without decoding.
        const QString path = work.filePath("bomb.tif");
        TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "w");
        QVERIFY(t);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 100000);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 100000);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
        std::vector<uint8_t> row(100000, 0);
        TIFFWriteScanline(t, row.data(), 0, 0);
        TIFFClose(t);
        QSize size;
        QVERIFY(!DecodePictureSize("tif", ReadAll(path), size));
        QVERIFY(!DecodePicture("tif", ReadAll(path), picture));
        // A camera picture above the limits is refused before it is unpacked.
        QVERIFY(MakeDng(work.filePath("tall.dng"), 2, MaxRAWRows + 2));
        const QByteArray tall = ReadAll(work.filePath("tall.dng"));
        TPreviewSource source(std::vector<uint8_t>(tall.begin(), tall.end()));
        QVERIFY(!LoadRAWToBitmap(source, picture, true));
    }

    // ---- The pane

    void picturesFoundOnADiskPreviewInThePane() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        auto form = OpenMainForm();
        QVERIFY(OpenImageWithPreview(*form));
        TfrPreview* pane = Pane(*form);
        auto* frame = static_cast<TfrPreviewImage*>(pane->frPreview_main->Previewer(ptImage));
        QVERIFY(frame);
        const int logo = FileByName("_OGO.PNG") >= 0 ? FileByName("_OGO.PNG") : FileByName("?OGO.PNG");
        QVERIFY2(logo >= 0, "the deleted PNG was not found");

        const std::pair<int, QSize> pictures[] = {
            {FileByName("PHOTO.JPG"), QSize(640, 480)}, {logo, QSize(200, 100)},
            {FileByName("LZW.TIF"), QSize(640, 480)},   {FileByName("PAGE.TIF"), QSize(400, 300)},
            {FileByName("SCAN.FAX"), QSize(400, 300)},  {FileByName("CAMERA.DNG"), QSize(320, 240)},
        };
        for (const auto& [n, size] : pictures) {
            QVERIFY(n >= 0);
            Select(*form, n);
            const QString name = QString::fromStdString(Files.List[size_t(n)].FileInfo.strName);
            QVERIFY2(frame->isVisible(), qPrintable(name));
            QCOMPARE(pane->frPreview_main->PreviewType(), ptImage);
            QCOMPARE(frame->Picture().size(), size);
            QCOMPARE(pane->GetImage().size(), size);
            QVERIFY(pane->tbImage->isVisible());
            QVERIFY(pane->actRotate90Left->isEnabled());
            // Larger than the pane: shrunk keeping its proportions; else at its own size.
            const bool larger = size.width() > frame->imgMain->width() || size.height() > frame->imgMain->height();
            QCOMPARE(frame->imgMain->Stretch(), larger);
            if (!larger) QCOMPARE(frame->imgMain->PictureRect().size(), size);
        }
        // The camera photo's details give its full size.
        const TDetails raw = GetFileDetails(FileByName("CAMERA.DNG"));
        QVERIFY(raw.size() == 4 && raw[1].Value == "640 x 480");

        // Turning, through the pane's commands.
        Select(*form, FileByName("PHOTO.JPG"));
        const QImage original = frame->Picture();
        QCOMPARE(original.pixelColor(10, 10).rgb() & 0xF0F0F0, QColor(Qt::yellow).rgb() & 0xF0F0F0);
        pane->actRotate90Right->trigger();
        QCOMPARE(frame->Picture().size(), QSize(480, 640));
        pane->actRotate90Right->trigger();
        const QImage twice = frame->Picture();
        pane->actRotate90Left->trigger();
        pane->actRotate90Left->trigger();
        QCOMPARE(frame->Picture(), original);
        pane->actRotate180->trigger();
        QCOMPARE(frame->Picture(), twice);
        QCOMPARE(twice.pixelColor(630, 470).rgb() & 0xF0F0F0, QColor(Qt::yellow).rgb() & 0xF0F0F0);

        // A picture that fits, turned so that it no longer does, is shrunk at once.
        Select(*form, FileByName("PAGE.TIF"));
        frame->resize(474, 374);
        QVERIFY(!frame->imgMain->Stretch());
        pane->actRotate90Left->trigger();
        QVERIFY(frame->imgMain->Stretch());
        QVERIFY(frame->imgMain->PictureRect().height() <= frame->imgMain->height());

        // The bomb is refused: the icon, no picture commands.
        Select(*form, FileByName("BOMB.PNG"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptClear);
        QVERIFY(!frame->isVisible());
        QVERIFY(pane->frPreview_main->frPreviewIcon->isVisible());
        QVERIFY(!pane->tbImage->isVisible());
        OnPrompt = nullptr;
    }

    // A picture larger than the pane shows shrunk into it, and the status bar and the details
    // give the picture's own size, however it was decoded.
    void picturesLargerThanThePaneGiveTheirOwnSize() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        auto form = OpenMainForm();
        QVERIFY(OpenImageWithPreview(*form));
        TfrPreview* pane = Pane(*form);
        auto* frame = static_cast<TfrPreviewImage*>(pane->frPreview_main->Previewer(ptImage));
        const std::pair<const char*, QSize> pictures[] = {
            {"BIG16.PNG", QSize(4000, 4000)}, {"BIG.PGM", QSize(2600, 2100)},  {"BIG.WEBP", QSize(3000, 2500)},
            {"HUGE.PNG", QSize(5000, 4000)},  {"HUGE.JPG", QSize(5200, 3900)}, {"BIG.PCX", QSize(3000, 2400)},
        };
        for (const auto& [name, size] : pictures) {
            const int n = FileByName(name);
            QVERIFY2(n >= 0, name);
            Select(*form, n);
            QVERIFY2(pane->frPreview_main->PreviewType() == ptImage, name);
            const QSize shown = frame->Picture().size();
            QVERIFY2(shown.width() <= ForeignPictureBox && shown.height() <= ForeignPictureBox &&
                         std::max(shown.width(), shown.height()) >= ForeignPictureBox - 1,
                     qPrintable(QStringLiteral("%1: %2 x %3").arg(name).arg(shown.width()).arg(shown.height())));
            const std::string want = std::to_string(size.width()) + " x " + std::to_string(size.height());
            TfrStatusBar* bar = form->frStatusBar;
            QVERIFY(bar->PhotoResolutionPos >= 0);
            QCOMPARE(bar->StatusItems[size_t(bar->PhotoResolutionPos)].sValue, want);
            const TDetails details = GetFileDetails(n);
            QVERIFY2(details.size() == 4, name);
            QCOMPARE(details[1].Value, want);
        }
        OnPrompt = nullptr;
    }

    // Pictures the pane does not show, too large for its limits or damaged: it shows their
    // icon, and the status bar's size row and the details give the size the picture's header
    // tells, or the status bar says that it cannot be shown, never that it is still being
    // read once the preview has ended.
    void picturesThePaneDoesNotShowGiveTheirHeaderSize() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        using namespace headeronly;
        struct TPicture {
            const char* Name;
            QByteArray Data;
            QSize Size;  // invalid: it cannot be shown
        };
        QByteArray badCrc = Png(5000, 4000);
        badCrc[30] = char(badCrc[30] ^ 0x5A);
        const TPicture pictures[] = {
            {"HUGE16.PNG", Png(5000, 4000), QSize(5000, 4000)},  // beyond the size limit, below
            {"HUGE.WEBP", Webp(12000, 10000), QSize(12000, 10000)},
            {"BIG.PSD", Psd(5000, 4000), QSize(5000, 4000)},
            {"BIG.BMP", Bmp(5000, 4000), QSize(5000, 4000)},
            {"BIG.PCX", Pcx(5000, 4000), QSize(5000, 4000)},
            {"BIG.TGA", Tga(5000, 4000), QSize(5000, 4000)},
            {"BIG.TIF", Tiff(5000, 4000), QSize(5000, 4000)},
            {"BIG.JPG", Jpeg(5000, 4000), QSize(5000, 4000)},
            {"CRC.PNG", badCrc, QSize()},
            {"CUT.JPG", Jpeg(5000, 4000).left(22), QSize()},
            {"ZERO.GIF", Gif(0, 0), QSize()},
            {"EMPTY.BMP", QByteArray(), QSize()},
        };
        QStringList names;
        for (const TPicture& p : pictures) {
            QFile f(work.filePath(p.Name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(p.Data) == p.Data.size());
            names << p.Name;
        }
        // Over the preview's 64 MiB for pictures: a body of zeros behind the header.
        QVERIFY(QFile::resize(work.filePath("HUGE16.PNG"), 65 * 1024 * 1024));
        QVERIFY(MakeFatImage(work.path(), QStringLiteral("unshown.img"), 80, 32, QStringLiteral("UNSHOWN"), names));

        auto form = OpenMainForm();
        QVERIFY(previewtest::OpenImage(*form, work.filePath("unshown.img"),
                                       [] { return FileByName("HUGE16.PNG") >= 0 && FileByName("EMPTY.BMP") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        TfrStatusBar* bar = form->frStatusBar;
        const std::string reading = bar->Texts[36], cannot = bar->Texts[41];
        QVERIFY(!cannot.empty() && cannot != reading);
        for (const TPicture& p : pictures) {
            const int n = FileByName(p.Name);
            QVERIFY2(n >= 0, p.Name);
            Select(*form, n);
            QVERIFY2(pane->frPreview_main->PreviewType() == ptClear && pane->frPreview_main->frPreviewIcon->isVisible(), p.Name);
            const std::string size = std::to_string(p.Size.width()) + " x " + std::to_string(p.Size.height());
            QVERIFY(bar->PhotoResolutionPos >= 0 && size_t(bar->PhotoResolutionPos) < bar->StatusItems.size());
            QCOMPARE(bar->StatusItems[size_t(bar->PhotoResolutionPos)].sValue, p.Size.isValid() ? size : cannot);
            const TDetails details = GetFileDetails(n);
            if (p.Size.isValid()) {
                QVERIFY2(details.size() == 4, p.Name);
                QCOMPARE(details[1].Value, size);
            } else {
                QVERIFY2(details.empty(), p.Name);
            }
        }
        OnPrompt = nullptr;
    }

    // A camera photo is decoded by the decoding helper, not in the program: its preview, its
    // thumbnail and its details cost one helper run. It shows turned as the camera recorded,
    // at half size, with its full size in the details; the full window shows it too.
    void rawPhotoIsDecodedByTheHelper() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        auto form = OpenMainForm();
        QVERIFY(OpenImageWithPreview(*form));
        TfrPreview* pane = Pane(*form);
        auto* frame = static_cast<TfrPreviewImage*>(pane->frPreview_main->Previewer(ptImage));
        const int shot = FileByName("SHOT.DNG");
        QVERIFY(shot >= 0);
        const int before = DecodeHelperRuns();
        Select(*form, shot);
        QCOMPARE(DecodeHelperRuns() - before, 1);
        QCOMPARE(pane->frPreview_main->PreviewType(), ptImage);
        const QImage picture = frame->Picture();
        QCOMPARE(picture.size(), QSize(240, 320));
        // Stored dark at the top left: turned to the right, the dark corner is the top right.
        const int w = picture.width(), h = picture.height();
        const int topLeft = qGray(picture.pixel(2, 2)), topRight = qGray(picture.pixel(w - 3, 2));
        const int bottomLeft = qGray(picture.pixel(2, h - 3)), bottomRight = qGray(picture.pixel(w - 3, h - 3));
        QVERIFY2(topRight + 20 < topLeft && topLeft + 20 < bottomLeft && topRight + 20 < bottomRight &&
                     bottomRight + 20 < bottomLeft,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(topLeft).arg(topRight).arg(bottomLeft).arg(bottomRight)));
        const TDetails details = GetFileDetails(shot);
        QVERIFY(details.size() == 4 && details[1].Value == "480 x 640");
        bool aborted = false;
        QVERIFY(pane->GetThumbnail(shot, aborted));
        QCOMPARE(DecodeHelperRuns() - before, 1);

        // The full window shows the photo whole, from a helper of its own.
        QSize full;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfPreviewFullWindow* fw = PreviewFullWindow();
            if (!fw || !fw->isVisible()) return;
            TfrPreview_main* host = fw->frPreview->frPreview_main;
            auto* image = static_cast<TfrPreviewImage*>(host->Previewer(ptImage));
            if (host->PreviewedFile.IsPrepearing || !image->isVisible() || image->Picture().isNull()) return;
            full = image->Picture().size();
            poll.stop();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fw, Qt::Key_Escape);
        });
        poll.start();
        pane->sbtnFullScreen->click();  // modal until Escape
        QCOMPARE(full, QSize(240, 320));
        QCOMPARE(DecodeHelperRuns() - before, 2);
        OnPrompt = nullptr;
    }

    // A camera photo the helper cannot decode (cut short, not a photo, above the limits) or
    // crashes on shows the file's icon; the program lives, no helper is left, and the next
    // photo shows.
    void rawPhotoTheHelperRefusesShowsItsIcon_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("crash");
        QTest::newRow("cut short") << "CUT.DNG" << false;
        QTest::newRow("not a photo") << "JUNK.NEF" << false;
        QTest::newRow("the helper crashes") << "CRASH.DNG" << true;
    }

    void rawPhotoTheHelperRefusesShowsItsIcon() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        QFETCH(QString, file);
        QFETCH(bool, crash);
        auto form = OpenMainForm();
        QVERIFY(OpenImageWithPreview(*form));
        TfrPreview* pane = Pane(*form);
        TfrPreview_main* host = pane->frPreview_main;
        const int n = FileByName(file.toLatin1().constData());
        QVERIFY(n >= 0);
        // The test build of the helper crashes as a decoder taken over by hostile bytes does.
        if (crash) qputenv("DAVENSIL_DECODE_TEST_HOSTILE", "raw:crash");
        const int before = DecodeHelperRuns();
        Select(*form, n);
        qunsetenv("DAVENSIL_DECODE_TEST_HOSTILE");
        QCOMPARE(DecodeHelperRuns() - before, 1);
        QCOMPARE(host->PreviewType(), ptClear);
        QVERIFY(host->frPreviewIcon->isVisible());
        QVERIFY(!pane->tbImage->isVisible());
        bool aborted = false;
        QVERIFY(!pane->GetThumbnail(n, aborted));
        QCOMPARE(DecodeHelperRuns() - before, 1);  // the answer is kept
        QVERIFY(!HelperChildLeft());
        Select(*form, FileByName("CAMERA.DNG"));
        QCOMPARE(host->PreviewType(), ptImage);
        QCOMPARE(pane->GetImage().size(), QSize(320, 240));
        OnPrompt = nullptr;
    }

    // A helper that hangs over a camera photo (the test build's hostile helper) is ended as
    // soon as the user selects another file, while the window answers: the next picture
    // shows and no helper is left.
    void aNewSelectionEndsARawHelper() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        auto form = OpenMainForm();
        QVERIFY(OpenImageWithPreview(*form));
        TfrPreview* pane = Pane(*form);
        TfrPreview_main* host = pane->frPreview_main;
        // Bytes no helper answered before (a kept answer would need none).
        const int raw = FileByName("HANG.DNG"), photo = FileByName("PHOTO.JPG");
        QVERIFY(MoveOnWhenAHelperHangs(*form, "raw:hang", photo, [&] { form->FileListFrame->SelectItem(raw); }, 60000));
        QCOMPARE(host->PreviewType(), ptImage);
        QCOMPARE(pane->GetImage().size(), QSize(640, 480));
        QVERIFY(!HelperChildLeft());
        OnPrompt = nullptr;
    }

    // A thumbnail's helper hangs over a picture (the test build's hostile helper) while the
    // user selects a photo: the photo shows without waiting for that helper, which is ended
    // afterwards.
    void aPictureChosenWhileAThumbnailsHelperHangsShowsAtOnce() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        auto form = OpenMainForm();
        QVERIFY(OpenImageWithPreview(*form));
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const int hanging = FileByName("HANG.PCX"), photo = FileByName("PHOTO.JPG");
        QVERIFY(hanging >= 0 && photo >= 0);
        // The thumbnails' helpers hang; the photo must show well before the hung helper's
        // watchdog (60 s) would end it.
        QVERIFY(MoveOnWhenAHelperHangs(
            *form, "picture:hang", photo, [&] { form->FileListFrame->ChangeViewStyle(vsThumbnails); }, 40000));
        QCOMPARE(host->PreviewType(), ptImage);
        // Shown while the thumbnail's helper may still hang: that one ends once its job is
        // asked again.
        QCOMPARE(Pane(*form)->GetImage().size(), QSize(640, 480));
        QTRY_VERIFY_WITH_TIMEOUT(!HelperChildLeft(), 30000);
        OnPrompt = nullptr;
    }

    void aNewSelectionStopsARawDecoding() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        auto form = OpenMainForm();
        QVERIFY(OpenImageWithPreview(*form));
        TfrPreview* pane = Pane(*form);
        TfrPreview_main* host = pane->frPreview_main;
        const int dng = FileByName("CAMERA.DNG"), photo = FileByName("PHOTO.JPG");
        // The user picks the photo while the camera file is being read.
        TPreviewLink& link = PreviewLink();
        const auto engineRead = link.OnGetFileData;
        bool requested = false;
        int readsAfterRequest = 0;
        link.OnGetFileData = [&](int n, int64_t start, int64_t size) {
            if (n == dng) {
                if (requested) ++readsAfterRequest;
                if (!requested) {
                    requested = true;
                    QMetaObject::invokeMethod(pane, [&] { pane->PreviewFile(photo, false); }, Qt::QueuedConnection);
                }
            }
            return engineRead(n, start, size);
        };
        std::vector<QSize> received;
        const auto shown = host->OnImageReceived;
        host->OnImageReceived = [&](const QImage& i, const QSize& s) {
            received.push_back(i.size());
            if (shown) shown(i, s);
        };
        pane->PreviewFile(dng, false);
        QTRY_VERIFY_WITH_TIMEOUT(requested && host->PreviewedFile.FileIndex == photo && !host->PreviewedFile.IsPrepearing &&
                                     !host->tmrPreview.isActive(),
                                 20000);
        QVERIFY2(readsAfterRequest <= 1, qPrintable(QString::number(readsAfterRequest)));
        QCOMPARE(received, (std::vector<QSize>{QSize(640, 480)}));  // only the photo was shown
        QCOMPARE(pane->GetImage().size(), QSize(640, 480));
        link.ResetToDefaults();
        OnPrompt = nullptr;
    }

    void foundBytesEndAtTheFileEnd() {
        if (!haveTools) QSKIP("mkfs.fat, mtools, tiffcp or convert is missing");
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        const int n = FileByName("PHOTO.JPG");
        const QByteArray want = ReadAll(work.filePath("PHOTO.JPG"));
        // Read beside the window's thread, as the pane's decoders read.
        TPreviewSource source(n);
        QCOMPARE(Beside([&] { return source.Size(); }), int64_t(want.size()));
        QByteArray got(want.size() + 4096, 0);
        QCOMPARE(Beside([&] { return source.ReadAt(0, got.data(), got.size()); }), int64_t(want.size()));
        QCOMPARE(got.left(want.size()), want);
        // The cluster's slack behind the file is never read.
        QCOMPARE(Beside([&] { return source.ReadAt(want.size() - 10, got.data(), 4096); }), int64_t(10));
        QCOMPARE(Beside([&] { return source.ReadAt(want.size() + 100, got.data(), 4096); }), int64_t(0));
        TPreviewSourceDevice dev(source);
        QVERIFY(Beside([&] { return dev.seek(want.size() + 5); }));
        QVERIFY(Beside([&] { return dev.read(16); }).isEmpty());
        QVERIFY(Beside([&] { return dev.seek(0); }));
        // Qt reads the found file itself.
        QCOMPARE(Beside([&] { return QImageReader(&dev).read().size(); }), QSize(640, 480));
        // The copy a camera photo's bytes reach the decoding helper in holds the file, no slack.
        TPreviewMemFile mem;
        QVERIFY(Beside([&] { return mem.Open(source, 0); }));
        QCOMPARE(mem.Size(), int64_t(want.size()));
        QCOMPARE(ReadAll(QString::fromStdString(mem.Path())), want);
        // The thumbnails of a TIFF and a camera photo, through the pane.
        form->FileListFrame->ChangeViewStyle(vsThumbnails);
        const int tif = FileByName("LZW.TIF"), dng = FileByName("CAMERA.DNG");
        QTRY_VERIFY_WITH_TIMEOUT(Files.List[size_t(tif)].FileInfo.Thumbnail.Received &&
                                     Files.List[size_t(dng)].FileInfo.Thumbnail.Received,
                                 30000);
        for (int f : {tif, dng}) {
            const TThumbnail& t = Files.List[size_t(f)].FileInfo.Thumbnail;
            QImage thumb;
            QVERIFY(thumb.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG"));
            QCOMPARE(thumb.size(), QSize(114, 85));
        }
        OnPrompt = nullptr;
    }
};

QTEST_MAIN(TestPreviewImage)
#include "tst_previewimage.moc"
