// The hex viewer on small screens (800x600, and beside it 640x480, 1024x600 and 800x480):
// with the default settings (960x600 at 100,100) and with a size kept from a larger screen it
// opens inside the free area of the screen it opens on, its whole frame visible, its status
// bar inside the window, and, in every language, its go-to bar in reach (beside the buttons,
// or on a row of its own where they do not fit). The offscreen platform is given screens of
// those sizes. Other tall windows open inside the small screens too. DAVENSIL_SCREENSHOT_DIR,
// when set, gets a picture of each viewer shown.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "gui/uLaunchers.h"
#include "mainwindow/uDeepAnalyseMessage.h"
#include "mainwindow/uProperties.h"
#include "mainwindow/uWhere.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "sectortools/uHexViewer.h"
#include "sectortools/uHexViewerStatusBar.h"

class TestHexViewerSmallScreen : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // What a shown viewer's layout leaves in reach: the status bar and every go-to control
    // lie inside the window and are visible.
    struct TShown {
        QRect frame;
        bool statusInside = false, gotoInside = false;
        QString detail;
    };
    TShown ShowAndLook(int Drive, const QString& Shot) {
        TShown r;
        QTimer::singleShot(0, this, [&] {
            TfHexViewer* v = HexViewerWindow();
            if (QTest::qWaitForWindowExposed(v)) {
                QTest::qWait(0);
                r.frame = v->frameGeometry();
                const QRect inside = v->rect();
                auto within = [&](QWidget* w) {
                    return w && w->isVisible() && inside.contains(QRect(w->mapTo(v, QPoint(0, 0)), w->size()));
                };
                r.statusInside = within(v->frmStatusBar);
                r.gotoInside = within(v->edGoto) && within(v->cmbBytes) && within(v->cbGotoHexMode) && within(v->lblGoto);
                r.detail = QStringLiteral("frame %6,%7 %8x%9, window %1x%2, status bar at %3, go-to box at %4,%5")
                               .arg(v->width()).arg(v->height())
                               .arg(v->frmStatusBar->mapTo(v, QPoint(0, 0)).y())
                               .arg(v->edGoto->mapTo(v, QPoint(0, 0)).x()).arg(v->edGoto->mapTo(v, QPoint(0, 0)).y())
                               .arg(r.frame.x()).arg(r.frame.y()).arg(r.frame.width()).arg(r.frame.height());
                if (!Shot.isEmpty()) v->grab().save(Shot, "PNG");
            }
            v->close();
        });
        ShowHexViewer(Drive, -1, std::string());
        return r;
    }

    int MountSmallImage(const QString& Name) {
        const QString path = dir_.filePath(Name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(1024 * 1024)) return -1;
        f.close();
        return Drives.Mount(path.toStdString()) ? Drives.Count() - 1 : -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("run")));  // the language files are linked into it
        QVERIFY(SetUpMainFormEnvironment(dir_.filePath(QStringLiteral("run")), dir_.path()));
        InstallHexViewer();
        if (QGuiApplication::primaryScreen()->geometry().size() != QSize(800, 600))
            QSKIP("this Qt's offscreen platform takes no screen size");
    }

    void opensInsideTheScreen_data() {
        QTest::addColumn<int>("screen");  // its index in the platform's screens
        QTest::addColumn<QRect>("kept");   // the viewer's kept place and size on that screen
        for (int n = 0; n < 4; ++n) {
            const QString size = n < QGuiApplication::screens().size()
                                     ? QStringLiteral("%1x%2").arg(QGuiApplication::screens()[n]->size().width())
                                           .arg(QGuiApplication::screens()[n]->size().height())
                                     : QStringLiteral("missing %1").arg(n);
            QTest::newRow(qPrintable(size + ", default settings")) << n << QRect(100, 100, 960, 600);
            QTest::newRow(qPrintable(size + ", kept from a large screen")) << n << QRect(50, 40, 1500, 1000);
        }
        // A place on no screen any more: the primary one.
        QTest::newRow("kept beyond every screen") << 0 << QRect(900, 700, 1500, 1000);
    }
    void opensInsideTheScreen() {
        QFETCH(int, screen);
        QFETCH(QRect, kept);
        QVERIFY(screen < QGuiApplication::screens().size());
        const QScreen* on = QGuiApplication::screens()[screen];
        kept.translate(on->geometry().topLeft());
        Settings = TSettings{};
        Settings.HexViewer.Left = kept.left();
        Settings.HexViewer.Top = kept.top();
        Settings.HexViewer.Width = kept.width();
        Settings.HexViewer.Height = kept.height();
        delete HexViewerWindow();  // the next one takes the settings anew
        const int drive = MountSmallImage(QStringLiteral("small-%1.img").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(drive >= 0);
        const TShown shown = ShowAndLook(drive, QString());
        QVERIFY(shown.frame.isValid());
        QVERIFY2(on->availableGeometry().contains(shown.frame), qPrintable(shown.detail));
        QVERIFY2(shown.statusInside, qPrintable(shown.detail));
    }

    // Other windows that open taller than a small screen fit its free area the same way.
    void otherWindowsOpenInsideTheScreen_data() {
        QTest::addColumn<int>("window");  // 0 where are my files, 1 deep analysis, 2 properties
        QTest::addColumn<int>("screen");
        for (int n : {1, 3})
            for (int w : {0, 1, 2}) QTest::newRow(qPrintable(QStringLiteral("window %1 on screen %2").arg(w).arg(n))) << w << n;
    }
    void otherWindowsOpenInsideTheScreen() {
        QFETCH(int, window);
        QFETCH(int, screen);
        QVERIFY(screen < QGuiApplication::screens().size());
        const QScreen* on = QGuiApplication::screens()[screen];
        std::unique_ptr<QDialog> d;
        if (window == 0) d = std::make_unique<TfWhere>();
        else if (window == 1) d = std::make_unique<TfDeepAnalyseMessage>();
        else d = std::make_unique<TfProperties>();
        d->move(on->geometry().topLeft() + QPoint(60, 30));
        const QSize asked = d->size();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        const QRect frame = d->frameGeometry();
        QVERIFY2(on->availableGeometry().contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 (asked %5x%6)").arg(frame.x()).arg(frame.y()).arg(frame.width())
                                .arg(frame.height()).arg(asked.width()).arg(asked.height())));
        d->close();
    }

    // The first opening with the default settings in each language, and again at a width
    // too small for the go-to bar beside the buttons: everything stays in reach.
    void everyLanguageKeepsTheGoToBarAndStatusBarInReach_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");  // 0: the default size
        for (const char* l : {"English", "Russian", "Arabic"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 default").arg(QLatin1String(l)))) << QString::fromLatin1(l) << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1 narrow").arg(QLatin1String(l)))) << QString::fromLatin1(l) << 560;
        }
    }
    void everyLanguageKeepsTheGoToBarAndStatusBarInReach() {
        QFETCH(QString, language);
        QFETCH(int, width);
        Settings = TSettings{};
        if (width > 0) Settings.HexViewer.Width = width;
        QVERIFY(LoadLanguage(language.toStdString()));
        QVERIFY(LoadFormTexts(language.toStdString()));
        IsRightToLeft = IsRightToLeftLanguage(language.toStdString());
        QApplication::setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        delete HexViewerWindow();
        const int drive = MountSmallImage(QStringLiteral("lang-%1-%2.img").arg(language).arg(width));
        QVERIFY(drive >= 0);
        const QString shots = qEnvironmentVariable("DAVENSIL_SCREENSHOT_DIR");
        const TShown shown = ShowAndLook(drive, shots.isEmpty() ? QString()
                                                                : QDir(shots).filePath(QStringLiteral("hexviewer-%1-%2.png")
                                                                                           .arg(language).arg(width ? QStringLiteral("narrow") : QStringLiteral("default"))));
        QVERIFY(shown.frame.isValid());
        QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().contains(shown.frame), qPrintable(shown.detail));
        QVERIFY2(shown.statusInside, qPrintable(shown.detail));
        QVERIFY2(shown.gotoInside, qPrintable(shown.detail));
        delete HexViewerWindow();
        IsRightToLeft = false;
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QVERIFY(LoadLanguage("English"));
        QVERIFY(LoadFormTexts("English"));
    }
};

// The offscreen platform with four small screens side by side, the first (800x600) primary
// (the platform takes its screens in the order of their names).
int main(int argc, char** argv) {
    const QString config = QDir::temp().filePath(QStringLiteral("davensil-800x600-%1.json").arg(QCoreApplication::applicationPid()));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return 2;
        f.write(R"({"screens": [{"name": "a small", "x": 0, "y": 0, "width": 800, "height": 600,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                  {"name": "b vga", "x": 800, "y": 0, "width": 640, "height": 480,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                  {"name": "c netbook", "x": 1440, "y": 0, "width": 1024, "height": 600,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                  {"name": "d wide", "x": 2464, "y": 0, "width": 800, "height": 480,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    int r = 0;
    {
        QApplication app(argc, argv);
        TestHexViewerSmallScreen t;
        r = QTest::qExec(&t, argc, argv);
    }
    QFile::remove(config);
    return r;
}

#include "tst_hexviewer_small_screen.moc"
