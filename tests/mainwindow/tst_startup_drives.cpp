// A disk that does not answer holds neither the start nor the window: the window is shown
// and handles its events while a device's reads block, the device is listed as not answering
// (neither opening it nor a sector tool reads it) and filled in when it answers; Refresh (F5)
// lists the devices anew, taking in disks attached since the start (a loop device, where the
// machine allows one) and dropping those that went away, while the drives that stay keep
// their entries.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/e_uLanguage.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uMainActions.h"
#include "sectortools/uCreateImage.h"
#include "sectortools/uDiskTools.h"
#include "sectortools/uFindPartitions.h"
#include "sectortools/uHexViewer.h"

namespace {

using namespace mainformtest;

// The entry of the drive list that reads Path as a whole disk; -1 when none.
int DiskOf(const QString& Path) {
    for (int n = 0; n < Drives.Count(); ++n)
        if (Drives.IsPhysical(n) && Drives.List[size_t(n)].Drive == Path.toStdString()) return n;
    return -1;
}

// Any entry that reads Path; -1 when none.
int AnyOf(const QString& Path) {
    for (int n = 0; n < Drives.Count(); ++n)
        if (Drives.List[size_t(n)].Drive == Path.toStdString()) return n;
    return -1;
}

bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

// Presses F5 on the window as a user does; the milliseconds it held the window.
qint64 PressRefresh(TfMain& Form) {
    QElapsedTimer t;
    t.start();
    QTest::keyClick(&Form, Qt::Key_F5);
    return t.elapsed();
}

}  // namespace

class TestStartupDrives : public QObject {
    Q_OBJECT

    QTemporaryDir runtime, work;
    QString devices;

    QString Dev(const QString& Name) const { return QDir(devices).filePath(Name); }

private slots:
    void initTestCase() {
        QVERIFY(runtime.isValid() && work.isValid());
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        devices = work.filePath(QStringLiteral("devices"));
        Settings.Master.ShowOnStartup = false;
        // The sector tools, as the program installs them.
        InstallDiskTools();
        InstallHexViewer();
    }

    // A disk whose reads block (a FIFO nobody writes to stands for it) beside one that reads:
    // the window is done loading, lists both, handles events and F5, and refuses to read the
    // silent disk; once it answers it is filled in where it stands.
    void theWindowAnswersWhileADiskDoesNot() {
        const QString stuck = Dev(QStringLiteral("stuck.img")), held = Dev(QStringLiteral("held.fifo"));
        QVERIFY(::mkfifo(stuck.toLocal8Bit().constData(), 0600) == 0);
        QVERIFY(::link(stuck.toLocal8Bit().constData(), held.toLocal8Bit().constData()) == 0);
        QVERIFY(WriteFile(Dev(QStringLiteral("card.img")), QByteArray(4 << 20, '\0')));
        QVERIFY(WriteFile(Dev(QStringLiteral("devices.ini")),
                          "[sdb]\nkind=disk\nfile=stuck.img\nmodel=Stuck Disk\n"
                          "[sdc]\nkind=disk\nfile=card.img\nremovable=1\nmodel=Good Card\n"));
        // Whatever happens below, the reader blocked on the FIFO is let go at the end.
        struct Release {
            QString fifo;
            ~Release() {
                const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        } release{held};

        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QVERIFY(!form->FLoading);
        QVERIFY(form->isVisible());
        const int silent = DiskOf(stuck), card = DiskOf(Dev(QStringLiteral("card.img")));
        QVERIFY2(silent >= 0, "the disk that does not answer is listed");
        QVERIFY(card >= 0);
        QVERIFY(Drives.List[size_t(silent)].NotAnswering);
        QCOMPARE(Drives.GetDriveTypeCaption(silent), std::string("Not answering"));
        QVERIFY(!Drives.List[size_t(card)].NotAnswering);
        QCOMPARE(Drives.GetDriveTypeCaption(card), std::string("Removable Physical Disk"));
        QVERIFY(Folders.GetDriveRootNode(silent));

        // The window handles its events: a timer comes round, F5 lists the drives again
        // without waiting on the silent disk (a freeze bound of many seconds, not a timing).
        bool ticked = false;
        QTimer::singleShot(10, form.get(), [&] { ticked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ticked, 20000);
        QVERIFY(PressRefresh(*form) < 20000);
        QCOMPARE(DiskOf(stuck), silent);
        QCOMPARE(DiskOf(Dev(QStringLiteral("card.img"))), card);
        QVERIFY(Drives.List[size_t(silent)].NotAnswering);

        // Opening it says that it does not answer instead of waiting on it.
        form->SelectNode(Folders.GetDriveRootNode(silent));
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(Folders.GetDriveRootNode(silent)));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.join(QLatin1Char('\n')).contains(QStringLiteral("does not answer")), 20000);
        QVERIFY(!IsAnalysing);

        // The sector tools say the same and open nothing that would read it: the hex viewer
        // from the tree, and Find Partitions and Create Image on its row among the physical
        // drives. A tool that opened all the same is closed here, so that the test goes on.
        // A modal tool is closed from a timer while it runs; a tool window left open is found
        // at the end.
        QStringList opened;
        const auto closeTools = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && (qobject_cast<TfHexViewer*>(w) || qobject_cast<TfFindPartitions*>(w) ||
                                       qobject_cast<TfCreateImage*>(w))) {
                    opened << QString::fromLatin1(w->metaObject()->className());
                    w->close();
                }
        };
        QTimer closer;
        connect(&closer, &QTimer::timeout, closeTools);
        closer.start(20);
        const auto refused = [&](QAction* Action, const char* Tool) {
            prompts.clear();
            QVERIFY2(Action->isEnabled(), Tool);
            Action->trigger();
            QTRY_VERIFY2_WITH_TIMEOUT(prompts.join(QLatin1Char('\n')).contains(QStringLiteral("does not answer")), Tool,
                                      20000);
        };
        form->SelectNode(Folders.GetDriveRootNode(silent));
        QTRY_COMPARE(form->SelectedFolder, Folders.GetDriveRootNode(silent));
        refused(form->acttvFoldersHexViewer, "hex viewer");
        form->SelectNode(Folders.GetRootGroupNode(ndPhysicalDrives));
        QTRY_COMPARE(form->ViewCategory, vcDrives);
        form->FileListFrame->SelectDrive(silent);
        QTRY_COMPARE(form->SelectedRow(), FT().Data(Folders.GetDriveRootNode(silent)));
        refused(form->actFindPartitions, "find partitions");
        refused(form->actCreateImage, "create image");
        closer.stop();
        closeTools();
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(' '))));

        // The disk answers: its file becomes a disk image that reads, and the reader waiting
        // on the FIFO is let go. The entry is filled in where it stands, with its size.
        QVERIFY(WriteFile(Dev(QStringLiteral("late.img")), QByteArray(6 << 20, '\0')));
        QVERIFY(::rename(Dev(QStringLiteral("late.img")).toLocal8Bit().constData(), stuck.toLocal8Bit().constData()) == 0);
        const int fd = ::open(held.toLocal8Bit().constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(!Drives.List[size_t(silent)].NotAnswering, 30000);
        QCOMPARE(DiskOf(stuck), silent);
        QCOMPARE(DiskOf(Dev(QStringLiteral("card.img"))), card);
        QCOMPARE(Drives.GetDriveTypeCaption(silent), std::string("Physical Disk"));
        QCOMPARE(Drives.List[size_t(silent)].SectorsCount, int64_t(6 << 20) / 512);
        form->FCanAskOnClose = false;
        form->close();
    }

    // F5 takes in a disk added to the device table since the start and drops one removed
    // from it, at once (a device arrival waits a second; F5 does not), and the drives that
    // stay keep their entries.
    void refreshListsAddedAndDropsRemovedDevices() {
        QVERIFY(WriteFile(Dev(QStringLiteral("one.img")), QByteArray(4 << 20, '\0')));
        QVERIFY(WriteFile(Dev(QStringLiteral("devices.ini")), "[sdd]\nkind=disk\nfile=one.img\nmodel=First Disk\n"));
        auto form = OpenMainForm();
        const int first = DiskOf(Dev(QStringLiteral("one.img")));
        QVERIFY(first >= 0);
        QVERIFY(AnyOf(Dev(QStringLiteral("two.img"))) < 0);
        QVERIFY(WriteFile(Dev(QStringLiteral("two.img")), QByteArray(4 << 20, '\0')));
        QVERIFY(WriteFile(Dev(QStringLiteral("devices.ini")),
                          "[sdd]\nkind=disk\nfile=one.img\nmodel=First Disk\n"
                          "[sde]\nkind=disk\nfile=two.img\nmodel=Second Disk\n"));
        PressRefresh(*form);
        QVERIFY(DiskOf(Dev(QStringLiteral("two.img"))) >= 0);
        QCOMPARE(DiskOf(Dev(QStringLiteral("one.img"))), first);
        QVERIFY(TreeCaptionsContain(*form, QStringLiteral("Second Disk")));
        // The first disk goes away.
        QVERIFY(WriteFile(Dev(QStringLiteral("devices.ini")), "[sde]\nkind=disk\nfile=two.img\nmodel=Second Disk\n"));
        PressRefresh(*form);
        QCOMPARE(AnyOf(Dev(QStringLiteral("one.img"))), -1);
        QVERIFY(DiskOf(Dev(QStringLiteral("two.img"))) >= 0);
        QVERIFY(!TreeCaptionsContain(*form, QStringLiteral("First Disk")));
        form->FCanAskOnClose = false;
        form->close();
    }

    // The machine's own devices: a loop device attached after the start is listed after F5
    // and leaves the list after it is detached and F5 is pressed again.
    void refreshListsALoopDeviceAttachedAfterTheStart() {
        if (QStandardPaths::findExecutable(QStringLiteral("losetup"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty() &&
            QStandardPaths::findExecutable(QStringLiteral("losetup")).isEmpty())
            QSKIP("losetup is missing");
        const QByteArray root = qgetenv("DAVENSIL_DEVICE_ROOT");
        qunsetenv("DAVENSIL_DEVICE_ROOT");
        struct Restore {
            QByteArray root;
            QString loop;
            ~Restore() {
                if (!loop.isEmpty()) QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
                qputenv("DAVENSIL_DEVICE_ROOT", root);
            }
        } restore{root, {}};
        const QString image = work.filePath(QStringLiteral("loop.img"));
        QVERIFY(WriteFile(image, QByteArray(8 << 20, '\0')));
        auto form = OpenMainForm();
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
        if (!losetup.waitForFinished(60000) || losetup.exitCode() != 0)
            QSKIP("this machine does not let a loop device be attached");
        restore.loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        QVERIFY(restore.loop.startsWith(QStringLiteral("/dev/loop")));
        // The kernel shows the device's size a moment after losetup ends.
        const QString sizeFile = QStringLiteral("/sys/class/block/%1/size").arg(restore.loop.mid(5));
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            QFile f(sizeFile);
            return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toLongLong() > 0;
        }(), 30000);
        PressRefresh(*form);
        const int loop = DiskOf(restore.loop);
        QVERIFY2(loop >= 0, qPrintable(restore.loop));
        QCOMPARE(Drives.List[size_t(loop)].SectorsCount, int64_t(8 << 20) / 512);
        QCOMPARE(QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), restore.loop}), 0);
        const QString gone = restore.loop;
        restore.loop.clear();
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            QFile f(QStringLiteral("/sys/class/block/%1/size").arg(gone.mid(5)));
            return !f.open(QIODevice::ReadOnly) || f.readAll().trimmed().toLongLong() == 0;
        }(), 30000);
        PressRefresh(*form);
        QCOMPARE(AnyOf(gone), -1);
        form->FCanAskOnClose = false;
        form->close();
    }

private:
    static bool TreeCaptionsContain(TfMain& Form, const QString& Caption) {
        QAbstractItemModel* m = Form.tvFolders->model();
        std::function<bool(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < m->rowCount(parent); ++r) {
                const QModelIndex i = m->index(r, 0, parent);
                if (i.data().toString().contains(Caption) || walk(i)) return true;
            }
            return false;
        };
        return walk(QModelIndex());
    }
};

QTEST_MAIN(TestStartupDrives)
#include "tst_startup_drives.moc"
