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

    void svgIsNotPreviewed() {
        // Qt's SVG reader loads the local files an image element names: an SVG shows its icon.
        QCOMPARE(PreviewTypeOfName("DRAWING.SVG"), ptClear);
    }
};

QTEST_MAIN(TestPreviewPictures)
#include "tst_preview_pictures.moc"
