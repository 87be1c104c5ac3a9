// The hex viewer on a screen of 800x600 pixels: with the default settings (960x600 at
// 100,100) and with a size kept from a larger screen it opens inside the screen's free area,
// its whole frame visible. The offscreen platform is given a screen of that size.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "gui/uLaunchers.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "sectortools/uHexViewer.h"

class TestHexViewerSmallScreen : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // The viewer's frame while it is shown from the launcher for Drive.
    QRect ShownFrame(int Drive) {
        QRect frame;
        QTimer::singleShot(0, this, [&] {
            TfHexViewer* v = HexViewerWindow();
            if (QTest::qWaitForWindowExposed(v)) frame = v->frameGeometry();
            v->close();
        });
        ShowHexViewer(Drive, -1, std::string());
        return frame;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(SetUpMainFormEnvironment(dir_.filePath(QStringLiteral("run")), dir_.path()));
        InstallHexViewer();
        if (QGuiApplication::primaryScreen()->geometry().size() != QSize(800, 600))
            QSKIP("this Qt's offscreen platform takes no screen size");
    }

    void opensInsideTheScreen_data() {
        QTest::addColumn<QRect>("kept");  // the viewer's kept place and size
        QTest::newRow("default settings") << QRect(100, 100, 960, 600);
        QTest::newRow("kept from a large screen") << QRect(900, 700, 1500, 1000);
    }
    void opensInsideTheScreen() {
        QFETCH(QRect, kept);
        Settings = TSettings{};
        Settings.HexViewer.Left = kept.left();
        Settings.HexViewer.Top = kept.top();
        Settings.HexViewer.Width = kept.width();
        Settings.HexViewer.Height = kept.height();
        delete HexViewerWindow();  // the next one takes the settings anew
        const QString path = dir_.filePath(QStringLiteral("small-%1.img").arg(QTest::currentDataTag()).replace(' ', '-'));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(1024 * 1024));
        f.close();
        QVERIFY(Drives.Mount(path.toStdString()));
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = ShownFrame(Drives.Count() - 1);
        QVERIFY(frame.isValid());
        QVERIFY2(work.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                     .arg(frame.width()).arg(frame.height())));
    }
};

// The offscreen platform with one screen of 800x600 pixels.
int main(int argc, char** argv) {
    const QString config = QDir::temp().filePath(QStringLiteral("davensil-800x600-%1.json").arg(QCoreApplication::applicationPid()));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return 2;
        f.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800, "height": 600,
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
