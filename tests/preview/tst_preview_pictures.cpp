// Pictures decoded in the program, pixel by pixel, as the pane and the thumbnails get them:
// half-transparent PNG pictures of 16 and 8 bits a channel shrunk into a thumbnail's box
// keep their colour on white (Qt's own scaling of 16-bit pictures weighed the alpha twice
// and gave a far too light red), and run-length coded bitmaps that end early or jump over
// pixels show the pixels they never reach blank (white), never leftover memory. The kinds Qt
// reads whose extensions were missing are previewed by name.
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include "common/uDecodeHelper.h"
#include "common/uPictureKinds.h"
#include "preview/HandMadeFiles.h"
#include "preview/uForeignDecoders.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreview_main.h"

namespace {

// A picture saved as PNG (16 bits a channel for a 64-bit format).
QByteArray Png(const QImage& Picture) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    return Picture.save(&b, "PNG") ? out : QByteArray();
}

void Le16(QByteArray& Out, int V) { Out.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); }
void Le32(QByteArray& Out, uint32_t V) {
    for (int i = 0; i < 4; ++i) Out.append(char((V >> (8 * i)) & 0xFF));
}

// The palette of the test bitmaps: no entry is white or near it.
QRgb PaletteColour(int Index) { return qRgb(Index / 2, 255 - Index, Index); }

// A run-length coded bitmap (RLE8 with 8 bits, RLE4 with 4) of W x H pixels over the coded
// pixel bytes Codes, bottom row first as stored.
QByteArray RleBitmap(int W, int H, int Bits, const QByteArray& Codes) {
    const int colours = 1 << Bits;
    const uint32_t offset = 14 + 40 + uint32_t(colours) * 4;
    QByteArray bmp("BM");
    Le32(bmp, offset + uint32_t(Codes.size()));
    Le32(bmp, 0);
    Le32(bmp, offset);
    Le32(bmp, 40);
    Le32(bmp, uint32_t(W));
    Le32(bmp, uint32_t(H));
    Le16(bmp, 1);
    Le16(bmp, Bits);
    Le32(bmp, Bits == 8 ? 1 : 2);  // BI_RLE8 / BI_RLE4
    Le32(bmp, uint32_t(Codes.size()));
    Le32(bmp, 2835);
    Le32(bmp, 2835);
    Le32(bmp, uint32_t(colours));
    Le32(bmp, 0);
    for (int i = 0; i < colours; ++i) {
        const QRgb c = PaletteColour(Bits == 8 ? i : i * 16);
        bmp.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    }
    bmp.append(Codes);
    return bmp;
}

// A picture saved by Qt's writer of Format.
QByteArray Saved(const QImage& Picture, const char* Format, int Quality = -1) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    return Picture.save(&b, Format, Quality) ? out : QByteArray();
}

// The chunks of a PNG, without its signature (the body of an MNG).
QByteArray PngChunks(const QImage& Picture) { return Png(Picture).mid(8); }

QByteArray Codes(std::initializer_list<int> Bytes) {
    QByteArray out;
    for (int b : Bytes) out.append(char(b));
    return out;
}

}  // namespace

class TestPreviewPictures : public QObject {
    Q_OBJECT

private slots:
    // ---- Half-transparent PNG pictures on white

    void transparentPngKeepsItsColourShrunk_data() {
        QTest::addColumn<bool>("sixteen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("alpha");  // of 65535
        QTest::addColumn<QSize>("box");  // invalid: the pane's picture, not shrunk
        for (const bool sixteen : {true, false})
            for (const QSize size : {QSize(400, 400), QSize(1000, 60), QSize(90, 700)})
                for (const int alpha : {0x8000, 0x4000, 0xC000}) {
                    const char* bits = sixteen ? "16-bit" : "8-bit";
                    QTest::addRow("%s %dx%d alpha %04x thumbnail", bits, size.width(), size.height(), alpha)
                        << sixteen << size << alpha << QSize(114, 114);
                    if (size.width() == 400)
                        QTest::addRow("%s %dx%d alpha %04x pane", bits, size.width(), size.height(), alpha)
                            << sixteen << size << alpha << QSize();
                }
    }

    void transparentPngKeepsItsColourShrunk() {
        QFETCH(bool, sixteen);
        QFETCH(QSize, size);
        QFETCH(int, alpha);
        QFETCH(QSize, box);
        QImage picture(size, sixteen ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
        picture.fill(QColor::fromRgba64(0xFFFF, 0, 0, quint16(alpha)));
        const QByteArray png = Png(picture);
        QVERIFY(!png.isEmpty());
        {
            // The file is what it is meant to be: Qt reads it back at 16 bits a channel.
            QByteArray copy(png);
            QBuffer b(&copy);
            b.open(QIODevice::ReadOnly);
            QImageReader r(&b, "png");
            QCOMPARE(r.imageFormat() == QImage::Format_RGBA64, sixteen);
        }
        QImage shown;
        QSize full;
        QVERIFY(DecodePicture("png", png, shown, box, {}, false, &full));
        QCOMPARE(full, size);
        if (box.isValid()) {
            QVERIFY(shown.width() <= box.width() && shown.height() <= box.height());
            QVERIFY(shown.width() == box.width() || shown.height() == box.height());
        } else {
            QCOMPARE(shown.size(), size);
        }
        // Red over white: the white shows through where the red lets it.
        const double a = alpha / 65535.0;
        const int expected = int(std::lround(255.0 * (1.0 - a)));
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        const QString got = QStringLiteral("(%1,%2,%3) where (255,%4,%4) is right")
                                .arg(centre.red())
                                .arg(centre.green())
                                .arg(centre.blue())
                                .arg(expected);
        QVERIFY2(centre.red() >= 253, qPrintable(got));
        QVERIFY2(std::abs(centre.green() - expected) <= 2 && std::abs(centre.blue() - expected) <= 2, qPrintable(got));
    }

    // ---- Run-length coded bitmaps

    void runLengthBitmapShowsUnwrittenPixelsBlank_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("codes");
        // The pixels written, as "x,y=index" from the top row: every other one is blank.
        QTest::addColumn<QStringList>("written");
        QTest::newRow("rle8 ends at once") << 16 << 8 << 8 << Codes({0, 1}) << QStringList();
        QTest::newRow("rle8 ends at once, large") << 300 << 200 << 8 << Codes({0, 1}) << QStringList();
        QTest::newRow("rle8 ends at once, one row") << 640 << 1 << 8 << Codes({0, 1}) << QStringList();
        QTest::newRow("rle8 one run, end of line, end") << 16 << 8 << 8 << Codes({4, 5, 0, 0, 0, 1})
                                                        << QStringList{"0,7=5", "1,7=5", "2,7=5", "3,7=5"};
        QTest::newRow("rle8 jump over pixels") << 16 << 4 << 8 << Codes({2, 7, 0, 2, 3, 0, 2, 9, 0, 1})
                                               << QStringList{"0,3=7", "1,3=7", "5,3=9", "6,3=9"};
        QTest::newRow("rle8 ends without its end code") << 16 << 4 << 8 << Codes({3, 200})
                                                        << QStringList{"0,3=200", "1,3=200", "2,3=200"};
        QTest::newRow("rle4 ends at once") << 16 << 8 << 4 << Codes({0, 1}) << QStringList();
        QTest::newRow("rle4 one run, end") << 20 << 6 << 4 << Codes({4, 0x35, 0, 1})
                                           << QStringList{"0,5=3", "1,5=5", "2,5=3", "3,5=5"};
    }

    void runLengthBitmapShowsUnwrittenPixelsBlank() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bits);
        QFETCH(QByteArray, codes);
        QFETCH(QStringList, written);
        const QByteArray bmp = RleBitmap(width, height, bits, codes);
        QHash<QPoint, QRgb> expected;
        for (const QString& w : written) {
            const QStringList p = w.split(QRegularExpression("[,=]"));
            const int index = p[2].toInt();
            expected.insert(QPoint(p[0].toInt(), p[1].toInt()), PaletteColour(bits == 8 ? index : index * 16));
        }
        for (const char* ext : {"bmp", "dib"}) {
            QImage shown;
            // Shown blank where nothing was written, or not at all (the file's icon).
            if (!DecodePicture(ext, bmp, shown)) {
                QVERIFY2(expected.isEmpty(), "a bitmap with pixels was not shown");
                continue;
            }
            QCOMPARE(shown.size(), QSize(width, height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const QRgb want = expected.value(QPoint(x, y), qRgb(255, 255, 255));
                    const QRgb got = shown.pixel(x, y);
                    if ((got & 0xFFFFFF) != (want & 0xFFFFFF))
                        QFAIL(qPrintable(QStringLiteral("%1: pixel %2,%3 is %4, not %5")
                                             .arg(ext)
                                             .arg(x)
                                             .arg(y)
                                             .arg(got & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                             .arg(want & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
                }
        }
    }

    void wholeRunLengthBitmapIsExact() {
        // Every pixel written: each shows its own palette colour.
        const int w = 12, h = 5;
        QByteArray codes;
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x) codes.append(char(1)).append(char(10 * row + x));
            codes.append(char(0)).append(char(0));
        }
        codes.append(char(0)).append(char(1));
        QImage shown;
        QVERIFY(DecodePicture("bmp", RleBitmap(w, h, 8, codes), shown));
        QCOMPARE(shown.size(), QSize(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) QCOMPARE(shown.pixel(x, y) & 0xFFFFFF, PaletteColour(10 * (h - 1 - y) + x) & 0xFFFFFF);
    }

    // ---- The kinds Qt reads, by their extensions

    void kindsQtReadsArePreviewed_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("format");  // Qt's writer of the test file; empty: none
        QTest::newRow("webp") << "webp" << QByteArray("webp");
        QTest::newRow("xpm") << "xpm" << QByteArray("xpm");
        QTest::newRow("xbm") << "xbm" << QByteArray("xbm");
        QTest::newRow("wbmp") << "wbmp" << QByteArray("wbmp");
        QTest::newRow("icns") << "icns" << QByteArray("icns");
        QTest::newRow("cur") << "cur" << QByteArray("cur");
        QTest::newRow("mng") << "mng" << QByteArray();
    }

    void kindsQtReadsArePreviewed() {
        QFETCH(QString, ext);
        QFETCH(QByteArray, format);
        QCOMPARE(PreviewTypeOfName("FOUND." + ext.toUpper().toStdString()), ptImage);
        if (format.isEmpty()) return;  // Qt has no writer of it: the name is enough here
        if (!QImageReader::supportedImageFormats().contains(format) && format != "cur")
            QSKIP(qPrintable("Qt's " + format + " plug-in is not installed"));
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::black);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 16; ++x) picture.setPixel(x, y, qRgb(255, 255, 255));
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        const QImage written = ext == "cur" || ext == "icns" ? picture.convertToFormat(QImage::Format_ARGB32) : picture;
        if (!written.save(&b, format.constData())) QSKIP(qPrintable("Qt cannot write " + format));
        b.close();
        QImage shown;
        QSize full;
        QVERIFY(DecodePicture(ext.toStdString(), bytes, shown, QSize(), {}, false, &full));
        QVERIFY2(full.width() >= 32 && full.height() >= 32, qPrintable(QStringLiteral("%1x%2").arg(full.width()).arg(full.height())));
        QVERIFY(!shown.isNull());
    }

    // ---- Measured by the pictures they hold

    void iconsAndAnimationsAreMeasuredByTheirPictures_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");  // invalid: refused, the file shows its icon
        QImage small(64, 48, QImage::Format_ARGB32);
        small.fill(QColor(20, 120, 220));
        using namespace handmade;
        QTest::newRow("mng within") << "mng" << Mng(64, 48, PngChunks(small)) << QSize(64, 48);
        QTest::newRow("mng frame 5600x5600") << "mng" << Mng(5600, 5600, PngChunks(small)) << QSize();
        QTest::newRow("mng frame 16001x1000") << "mng" << Mng(16001, 1000, PngChunks(small)) << QSize();
        QTest::newRow("mng object 5600x5600") << "mng" << Mng(64, 48, ClaimingPng(5600, 5600).mid(8)) << QSize();
        QTest::newRow("mng second object 4100x4100")
            << "mng" << Mng(64, 48, PngChunks(small) + ClaimingPng(4100, 4100).mid(8)) << QSize();
        QTest::newRow("mng magnified 100 times") << "mng" << Mng(64, 48, Magnifying(100) + PngChunks(small)) << QSize();
        QTest::newRow("mng under another name") << "bmp" << Mng(5600, 5600, PngChunks(small)) << QSize();
        QTest::newRow("icns within") << "icns" << Icns({{"ic07", Png(small)}}) << QSize(64, 48);
        QTest::newRow("icns png 5600x5600") << "icns" << Icns({{"ic10", ClaimingPng(5600, 5600)}}) << QSize();
        QTest::newRow("icns second png 4100x4100")
            << "icns" << Icns({{"ic07", Png(small)}, {"ic10", ClaimingPng(4100, 4100)}}) << QSize();
        QTest::newRow("icns png under a small type") << "icns" << Icns({{"icp4", ClaimingPng(8000, 2001)}}) << QSize();
    }

    void iconsAndAnimationsAreMeasuredByTheirPictures() {
        QFETCH(QString, ext);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QByteArray format = bytes.startsWith("icns") ? "icns" : "mng";
        if (!QImageReader::supportedImageFormats().contains(format)) QSKIP(qPrintable("Qt's " + format + " plug-in is not installed"));
        for (const QSize& box : {QSize(ForeignPictureBox, ForeignPictureBox), QSize(114, 114), QSize()}) {
            QImage shown;
            QSize full;
            const bool ok = DecodePicture(ext.toStdString(), bytes, shown, box, {}, !box.isValid(), &full);
            QCOMPARE(ok, size.isValid());
            if (ok) QCOMPARE(full, size);
        }
        QSize measured;
        QCOMPARE(DecodePictureSize(ext.toStdString(), bytes, measured), size.isValid());
    }

    // Semi-transparent pictures of ICNS and MNG show on white, as PNG ones do, in the pane and
    // in the thumbnail's box.
    void semiTransparentIconsAndAnimationsShowOnWhite_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QSize>("box");
        for (const char* ext : {"png", "icns", "mng"})
            for (const int alpha : {128, 64, 192})
                for (const QSize& box : {QSize(114, 114), QSize()})
                    QTest::addRow("%s alpha %d %s", ext, alpha, box.isValid() ? "thumbnail" : "pane") << ext << alpha << box;
    }

    void semiTransparentIconsAndAnimationsShowOnWhite() {
        QFETCH(QString, ext);
        QFETCH(int, alpha);
        QFETCH(QSize, box);
        QImage picture(256, 256, QImage::Format_ARGB32);
        picture.fill(QColor(127, 64, 31, alpha));
        QByteArray bytes = ext == "mng" ? handmade::Mng(256, 256, PngChunks(picture)) : Saved(picture, ext == "icns" ? "icns" : "png");
        if (bytes.isEmpty()) QSKIP(qPrintable("Qt cannot write " + ext));
        const QByteArray format = ext.toLatin1();
        if (!QImageReader::supportedImageFormats().contains(format)) QSKIP(qPrintable("Qt's " + format + " plug-in is not installed"));
        QImage shown;
        QVERIFY(DecodePicture(ext.toStdString(), bytes, shown, box));
        QVERIFY(!shown.hasAlphaChannel());
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        const double a = alpha / 255.0;
        const QColor want(int(std::lround(127 * a + 255 * (1 - a))), int(std::lround(64 * a + 255 * (1 - a))),
                          int(std::lround(31 * a + 255 * (1 - a))));
        QVERIFY2(std::abs(centre.red() - want.red()) <= 3 && std::abs(centre.green() - want.green()) <= 3 &&
                     std::abs(centre.blue() - want.blue()) <= 3,
                 qPrintable(QStringLiteral("(%1,%2,%3) where (%4,%5,%6) is white compositing")
                                .arg(centre.red()).arg(centre.green()).arg(centre.blue())
                                .arg(want.red()).arg(want.green()).arg(want.blue())));
    }

    // ---- The full window's pixels

    // A picture of the outside decoders larger than the full window holds comes to it shrunk
    // within 16 million pixels, with its own size; a helper that answers more (taken over by
    // hostile bytes: the test build's "huge" answer of 25 million pixels) is refused, for the
    // full window as for the pane.
    void fullWindowTakesNoMoreThanItsPixels() {
        if (DecodeHelperPath().empty()) QSKIP("the helper program davensil_decode is not built");
        QTemporaryDir dir;
        const QString psd = dir.filePath(QStringLiteral("large.psd"));
        if (QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("5000x4000"),
                                                         QStringLiteral("xc:navy"), QStringLiteral("-compress"),
                                                         QStringLiteral("RLE"), psd}) != 0)
            QSKIP("ImageMagick's convert is not installed");
        QFile f(psd);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QImage shown;
        QSize full;
        QVERIFY(DecodePicture("psd", bytes, shown, QSize(), {}, true, &full));
        QCOMPARE(full, QSize(5000, 4000));
        QVERIFY(int64_t(shown.width()) * shown.height() <= MaxPixelsDecodedInProgram);
        QVERIFY(shown.width() >= 3900);  // shrunk no more than the full window needs

        qputenv("DAVENSIL_DECODE_TEST_HOSTILE", "picture:huge");
        for (const bool whole : {true, false}) {
            // Bytes of their own, so that no kept answer serves them.
            const QByteArray other = bytes + QByteArray(whole ? 16 : 32, '\0');
            const int before = DecodeHelperRuns();
            QImage hostile;
            QVERIFY2(!DecodePicture("psd", other, hostile, QSize(), {}, whole, nullptr), whole ? "full window" : "pane");
            QVERIFY(hostile.isNull());
            QCOMPARE(DecodeHelperRuns() - before, 1);
        }
        qunsetenv("DAVENSIL_DECODE_TEST_HOSTILE");
    }

    void svgIsNotPreviewed() {
        // Qt's SVG reader loads the local files an image element names: an SVG shows its icon.
        QCOMPARE(PreviewTypeOfName("DRAWING.SVG"), ptClear);
    }
};

QTEST_MAIN(TestPreviewPictures)
#include "tst_preview_pictures.moc"
