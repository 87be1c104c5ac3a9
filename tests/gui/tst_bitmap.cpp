// Drawing and bitmap routines: mirroring, turns, cover scaling, the used-space bar and the
// right-to-left rule (no pixel mirroring: Qt's mirrored layout does that part).
#include <QPainter>
#include <QtTest>

#include "common/e_uLanguage.h"
#include "gui/uBitmap.h"
#include "gui/uSystemIcons.h"

namespace {

// Exercises the image routines on small pictures made in memory and checks them by reading single
// pixels back, so no reference images are needed. Pattern fills an image with colours that betray
// a wrong turn, and SamePixels compares a result with a copy kept from before the call. InkColumns
// reduces a drawing to the span of its dark columns, enough to tell placement at the left from
// placement at the right. The drawing direction is the global IsRightToLeft, shared by the tests
// and put back after each one. A painter has to end before its image is examined.
QImage Pattern(int w, int h, QImage::Format f) {
    QImage img(w, h, f);
    if (f == QImage::Format_Mono) {
        // In an indexed format setPixel takes a palette index, not a colour. At (0, 0) the formula
        // gives 0, below 3, hence index 1, white; at (1, 0) it gives 3, hence index 0, black.
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, uint((x * 3 + y * 5) % 7 < 3));
    } else if (f == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 16; ++i) table << qRgb(i * 16, 255 - i * 16, i * 7);
        // setPixel refuses an index outside the colour table, so the 16 entries go in first. Along
        // a row x * 7 goes through all 16 indexes before one repeats.
        img.setColorTable(table);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, uint((x * 7 + y * 3) % 16));
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixelColor(x, y, QColor((x * 40) % 256, (y * 60) % 256, (x * y * 13) % 256));
    }
    return img;
}

// Compares colours, not stored bytes: pixel() resolves palette indexes, so two images of different
// formats can be equal here. A test that cares about the format has to check it separately, as
// turns() does.
bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

// Leftmost and rightmost columns with a dark pixel.
QPair<int, int> InkColumns(const QImage& img) {
    // Without a dark pixel these starting values are returned as they are: a blank image 16 wide
    // gives {16, -1}, which no real span can equal.
    int lo = img.width(), hi = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

}  // namespace

class TestBitmap : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after each test function, even one that a failed QCOMPARE left early, so a
    // right-to-left setting cannot leak into the next test.
    void cleanup() { IsRightToLeft = false; }

    void mirroring() {
        // The copy shares its pixels with the original until one of them is written to; Qt then
        // detaches them, so "before" keeps the old picture.
        QImage one = Pattern(1, 5, QImage::Format_RGB32), before = one;
        MirrorBitmap(one, true);
        QVERIFY(SamePixels(one, before));
        QImage row(3, 1, QImage::Format_RGB32);
        row.setPixel(0, 0, qRgb(255, 0, 0));
        row.setPixel(1, 0, qRgb(0, 255, 0));
        row.setPixel(2, 0, qRgb(0, 0, 255));
        MirrorBitmap(row, true);
        QCOMPARE(row.pixel(0, 0), qRgb(0, 0, 255));
        QCOMPARE(row.pixel(1, 0), qRgb(0, 255, 0));
        QCOMPARE(row.pixel(2, 0), qRgb(255, 0, 0));
        // A single row has nothing to swap from top to bottom, so with false it must come back
        // unchanged, where true would reverse its four pixels.
        QImage flat = Pattern(4, 1, QImage::Format_RGB32), flatBefore = flat;
        MirrorBitmap(flat, false);
        QVERIFY(SamePixels(flat, flatBefore));
    }

    // The widths vary how a row fills its bytes and padding. QImage aligns rows to 4 bytes: at 24
    // bits, width 5 takes 15 bytes padded to 16, and width 8 takes exactly 24. At 1 bit, widths 5
    // and 7 leave part of a byte unused and 8 fills it.
    void turns_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        for (auto [f, name] : {std::pair{QImage::Format_Mono, "1 bit"}, {QImage::Format_Indexed8, "8 bit"},
                               {QImage::Format_RGB888, "24 bit"}, {QImage::Format_ARGB32, "32 bit"}})
            for (int w : {5, 7, 8})
                QTest::addRow("%s width %d", name, w) << int(f) << w;
    }
    void turns() {
        QFETCH(int, format);
        QFETCH(int, width);
        const QImage start = Pattern(width, 3, QImage::Format(format));
        QImage img = start;
        RotateBitmapLeft(img);
        QCOMPARE(img.size(), QSize(3, width));
        QCOMPARE(img.format(), start.format());
        // Left: (x, y) -> (y, w-1-x).
        QCOMPARE(img.pixel(2, width - 1 - 1), start.pixel(1, 2));
        RotateBitmapRight(img);
        QVERIFY(SamePixels(img, start));
        // The image is back at its start here, so this is a net single turn to the right: with
        // height 3, (1, 2) lands on (0, 1).
        RotateBitmapRight(img);
        QCOMPARE(img.pixel(3 - 1 - 2, 1), start.pixel(1, 2));  // right: (x, y) -> (h-1-y, x)
    }

    void coverScaling() {
        QImage g(200, 100, QImage::Format_RGB32);
        g.fill(Qt::red);
        // The temporary painter is destroyed at the end of this statement, so the green square is
        // complete before g is scaled.
        QPainter(&g).fillRect(50, 0, 100, 100, Qt::green);
        QImage target;
        // To cover 100 x 100 the larger of the ratios 100/200 and 100/100 counts, so the scale is
        // 1 and 50 columns are cut from each side. Source columns 50 to 149 remain, all green;
        // fitting the whole picture in would let red show.
        FitGraphicToBitmap(target, g, 100, 100);
        QCOMPARE(target.size(), QSize(100, 100));
        for (int x : {0, 50, 99})
            for (int y : {0, 99}) QCOMPARE(QColor(target.pixel(x, y)), QColor(Qt::green));
    }

    void usageBar() {
        QImage bar;
        QString hint;
        // The last two arguments are the total and the free space: 100 - 5 used out of 100 gives
        // "95%".
        DrawUsageBar(bar, 100, hint, 100, 5);
        QCOMPARE(hint, QString("95%"));
        QCOMPARE(bar.size(), QSize(100, 13));
        QColor c = bar.pixelColor(1, 7);  // row 7 of the full palette: 0x0E0EEB, red
        QVERIFY(c.red() > 200 && c.blue() < 60);
        DrawUsageBar(bar, 100, hint, 100, 10);
        QCOMPARE(hint, QString("90%"));
        c = bar.pixelColor(1, 7);  // 0xB27A00: blue
        QVERIFY(c.blue() > 150 && c.red() < 60);
        QCOMPARE(bar.pixelColor(0, 0).alpha(), 0);  // transparent corners
        QCOMPARE(bar.pixelColor(99, 12).alpha(), 0);
        // Used part only: the right end stays background at 90 %.
        QCOMPARE(bar.pixelColor(95, 6), QColor(0xFB, 0xFB, 0xFB));
        // A total of zero has no percentage. The hint still holds "90%" from the call before, so
        // the routine must clear it, and the bar is drawn as plain background.
        DrawUsageBar(bar, 100, hint, 0, 0);
        QCOMPARE(hint, QString());
        QCOMPARE(bar.pixelColor(50, 6), QColor(0xFB, 0xFB, 0xFB));
        // A width of 4 is too small for a bar, and the image passed in stays null.
        QImage untouched;
        DrawUsageBar(untouched, 4, hint, 100, 5);
        QVERIFY(untouched.isNull());
    }

    void maskAndShadow() {
        QImage img(6, 2, QImage::Format_RGB32);
        img.fill(Qt::white);
        img.setPixelColor(2, 0, Qt::black);
        img.setPixelColor(3, 0, Qt::black);
        MaskBitmapBackground(img);
        // The key differs from white by at most 2 in a channel, so only an exact comparison shows
        // that a background pixel was really replaced.
        const QColor key(0xFD, 0xFE, 0xFF);
        QCOMPARE(img.pixelColor(0, 0), key);
        QCOMPARE(img.pixelColor(1, 0), key);
        QCOMPARE(img.pixelColor(2, 0), QColor(Qt::black));
        QCOMPARE(img.pixelColor(4, 0), key);
        QCOMPARE(img.pixelColor(5, 1), key);

        const QImage plate = DrawImageShadow(QSize(400, 200), QSize(100, 100), QColor(200, 200, 200), true);
        // 400 x 200 scaled into a 100 x 100 box is 100 x 50, and the plate is 7 larger each way:
        // 107 x 57.
        QCOMPARE(plate.size(), QSize(107, 57));
        QVERIFY(DrawImageShadow(QSize(40, 20), QSize(100, 100), Qt::gray, false).isNull());
        // The middle is one flat colour: the pixel above the inner rectangle's corner.
        QCOMPARE(plate.pixel(50, 30), plate.pixel(7, 6));
        QCOMPARE(plate.pixel(7, 20), plate.pixel(7, 6));
    }

    void rightToLeftDrawsWithoutMirroring() {
        QImage canvas(200, 30, QImage::Format_RGB32);
        const QFont font("DejaVu Sans", 10);
        const auto draw = [&](bool rtl) {
            // The direction has to be set before the text is drawn, and the canvas wiped so that
            // no ink of the previous run is counted.
            IsRightToLeft = rtl;
            canvas.fill(Qt::white);
            QPainter p(&canvas);
            p.setFont(font);
            p.setPen(Qt::black);
            CanvasTextRect(p, QRect(0, 0, 200, 30), "Abc", true);
        };
        draw(false);
        const auto ltr = InkColumns(canvas);
        QVERIFY(ltr.first < 20);
        draw(true);
        const auto rtl = InkColumns(canvas);
        QVERIFY(rtl.second > 180);  // placed from the right edge
        QCOMPARE(rtl.second - rtl.first, ltr.second - ltr.first);  // and not mirrored

        // An asymmetric icon keeps its orientation right to left.
        TImageList list(16);
        QPixmap arrow(16, 16);
        arrow.fill(Qt::white);
        // Black fills columns 0 to 3 only; a mirrored icon would show its ink in columns 12 to 15
        // instead.
        QPainter(&arrow).fillRect(0, 0, 4, 16, Qt::black);
        list.Add(arrow);
        IsRightToLeft = true;
        QImage target(16, 16, QImage::Format_RGB32);
        target.fill(Qt::white);
        {
            // The inner block ends the painter before InkColumns reads the target.
            QPainter p(&target);
            CanvasDrawImageListIcon(p, 0, 0, list, 0);
        }
        QCOMPARE(InkColumns(target), (QPair<int, int>(0, 3)));
        QPixmap picture;
        GetImageListPicture(list, 0, picture, Qt::white);
        QCOMPARE(InkColumns(picture.toImage()), (QPair<int, int>(0, 3)));
    }

    void colours() {
        QCOMPARE(DarkenColor(QColor(100, 100, 100), 10), QColor(74, 74, 74));  // 25.6 -> 26
        // A negative percentage lightens by the same 26 steps: 250 + 26 stops at 255, 0 becomes 26
        // and 128 becomes 154.
        QCOMPARE(DarkenColor(QColor(250, 0, 128), -10), QColor(255, 26, 154));
        QCOMPARE(DarkenColor(QColor(10, 10, 10), 0.5), QColor(9, 9, 9));  // 1.28 -> 1
        QVERIFY(PaintCoolBarBackground(7, Qt::gray).isNull());
        QCOMPARE(PaintCoolBarBackground(24, QColor(100, 120, 140)).size(), QSize(1, 24));
        QVERIFY(!PaintCoolBarBackground(8, QColor(100, 120, 140)).isNull());
    }
};

// The generated main creates the application object before the tests run; pixmaps and fonts need
// it.
QTEST_MAIN(TestBitmap)
#include "tst_bitmap.moc"
