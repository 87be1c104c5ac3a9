// The hint window's placement, size and gradient, the Vista font rule and the search
// indicator's circle.
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QtTest>

#include "gui/uHint.h"
#include "gui/uSearchImage.h"

// Checks hint placement, sizing, gradient painting and font choice by calling free functions with
// fixed numbers, then shows a real hint window and runs the search indicator. QtTest calls each
// private slot in turn, and the placement slot once per row of its _data partner. Two globals
// carry state between steps: IsVistaHint picks the hint style, and SearchImageAngle keeps the
// circle's angle across stops, so checks on it are relative to a value read beforehand.
class TestHint : public QObject {
    Q_OBJECT
private slots:
    // An axis that would overflow is moved back to the far edge minus the hint's size,
    // independently of the other: x 950 becomes 1000 - 120 = 880 while y stays 100.
    void placementInsideWorkArea_data() {
        QTest::addColumn<QPoint>("proposed");
        QTest::addColumn<QPoint>("expected");
        const QRect work(0, 0, 1000, 700);
        Q_UNUSED(work);
        QTest::newRow("fits") << QPoint(100, 100) << QPoint(100, 100);
        QTest::newRow("bottom right corner") << QPoint(990, 690) << QPoint(1000 - 120, 700 - 30);
        QTest::newRow("right edge only") << QPoint(950, 100) << QPoint(880, 100);
        QTest::newRow("bottom edge only") << QPoint(10, 699) << QPoint(10, 670);
    }
    void placementInsideWorkArea() {
        QFETCH(QPoint, proposed);
        QFETCH(QPoint, expected);
        // Must match the 120 and 30 subtracted in the expected positions of the data rows.
        const QSize size(120, 30);
        QCOMPARE(HintWindowPosition(QRect(proposed, QSize(1, 1)), size, QRect(0, 0, 1000, 700)), expected);
    }

    void windowSizeByStyle() {
        QCOMPARE(HintWindowSize(QSize(100, 14), false), QSize(110, 20));
        QCOMPARE(HintWindowSize(QSize(100, 14), true), QSize(116, 24));
    }

    // Row k gets top + ceil(k * (bottom - top) / h): the last row is near the bottom colour,
    // not on it, and the rectangle's own top is where it starts.
    void gradientRows() {
        QImage img(20, 40, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        // Over 20 rows red climbs by 200, so 10 a row: row 19 of the rectangle, at y 29, has red
        // 190 and blue 10.
        FillGradientRect(p, QRect(0, 10, 20, 20), QColor(0, 100, 200), QColor(200, 100, 0));
        p.end();
        QCOMPARE(img.pixelColor(5, 9), QColor(Qt::black));
        QCOMPARE(img.pixelColor(5, 10), QColor(0, 100, 200));
        QCOMPARE(img.pixelColor(5, 11), QColor(10, 100, 190));
        QCOMPARE(img.pixelColor(5, 29), QColor(190, 100, 10));
        QCOMPARE(img.pixelColor(5, 30), QColor(Qt::black));
    }

    void vistaFont() {
        QFont f("DejaVu Sans", 9);
        SetVistaFont(f);
        if (QFontDatabase::hasFamily("Segoe UI")) {
            QCOMPARE(f.family(), QString("Segoe UI"));
            QCOMPARE(f.pointSize(), 10);
        } else {
            QCOMPARE(f.family(), QString("Tahoma"));
            QCOMPARE(f.pointSize(), 9);
        }
        // A font that is already Segoe UI keeps its size, so a repeated call does not enlarge it
        // again.
        QFont s("Segoe UI", 9);
        SetVistaFont(s);
        QCOMPARE(s.pointSize(), 9);
    }

    void hintWindowPaintsBothStyles() {
        for (bool vista : {false, true}) {
            IsVistaHint = vista;
            TMyHintWindow w;
            w.ActivateHint(QRect(50, 50, 1, 1), "Some hint text");
            QVERIFY(w.isVisible());
            QVERIFY(!w.Bitmap().isNull());
            QCOMPARE(w.Bitmap().size(), w.size());
            QCOMPARE(w.HintText(), QString("Some hint text"));
            w.hide();
        }
        // The flag is global and would otherwise leave later tests in the Vista style.
        IsVistaHint = false;
    }

    // Starting the search twice continues the circle where it stopped.
    void searchCircleContinues() {
        TfrmSearchImage s;
        QCOMPARE(s.size(), QSize(60, 48));
        const double a0 = SearchImageAngle;
        s.StartSearch(0, -1);
        QVERIFY(s.IsMoving());
        // StartSearch itself takes the first step of 0.15, before any MoveStep.
        QCOMPARE(SearchImageAngle, a0 + 0.15);
        s.MoveStep();
        s.StopSearch();
        QVERIFY(!s.IsMoving());
        const double stopped = SearchImageAngle;
        s.StartSearch(0, -1);
        QCOMPARE(SearchImageAngle, stopped + 0.15);
        QCOMPARE(s.imgSearch->pos(), SearchImagePosition(SearchImageAngle));
        // About 42 ticks make a turn; every position is on the circle of radius 8.
        for (int i = 0; i < 42; ++i) {
            // Subtracting the centre (8, 8) leaves the radius vector; whole-pixel coordinates are
            // why the distance may differ from 8 by less than 1.
            const QPoint p = SearchImagePosition(3.85 + i * 0.15) - QPoint(8, 8);
            QVERIFY(std::abs(std::hypot(p.x(), p.y()) - 8.0) < 1.0);
        }
        s.StopSearch();
    }
};

QTEST_MAIN(TestHint)
#include "tst_hint.moc"
