// A disk that does not answer holds neither the start nor the window: the window is shown
// and handles its events while a device's reads block, the device is listed as not answering
// (neither opening it nor a sector tool reads it) and filled in when it answers; Refresh (F5)
// lists the devices anew, taking in disks attached since the start (a loop device, where the
// machine allows one) and dropping those that went away, while the drives that stay keep
// their entries.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "platform/pDevices.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "support/RunAsAnother.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uMainActions.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uStatusBar.h"
#include "wizard/ClickDrive.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/uMasterFileTypes.h"
#include "wizard/uRecoveryMaster.h"
#include "sectortools/uCreateImage.h"
#include "sectortools/uDiskTools.h"
#include "sectortools/uFindPartitions.h"
#include "sectortools/uHexViewer.h"
#include "preview/KeyWatch.h"
#include "preview/uPreview.h"
#include "preview/uPreview_main.h"
#include "preview/uPreviewText.h"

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

// The device manifest is replaced whole, as a device table changes: a read made meanwhile
// (a found file's read checks its medium there) sees the old list or the new one, never an
// empty or half-written one.
bool WriteManifestFile(const QString& Path, const QByteArray& Bytes) {
    QSaveFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size() && f.commit();
}

// Disk images served by the FUSE file system of the bad-sector tests
// (tests/fixtures/bad_sector_fuse.c), whose chosen sectors answer only after ten minutes:
// such a disk answers its first sectors and blocks further in. The file systems are ended
// and unmounted at the end.
class TSlowDisks {
public:
    explicit TSlowDisks(const QString& Work) : FWork(Work) {
        FProgram = QDir(Work).filePath(QStringLiteral("slowfs"));
        const QString source = QDir(qEnvironmentVariable("DAVENSIL_SOURCE_DIR")).filePath(QStringLiteral("tests/fixtures/bad_sector_fuse.c"));
        Ready = QFile::exists(QStringLiteral("/dev/fuse")) &&
                !QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty() &&
                QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("gcc -O1 -w -o '%1' '%2' $(pkg-config --cflags --libs fuse3) 2>/dev/null").arg(FProgram, source)}) == 0;
    }
    ~TSlowDisks() {
        for (QProcess* p : FServers) {
            p->kill();
            p->waitForFinished(30000);
            delete p;
        }
        for (const QString& m : FMounts) QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), m});
    }
    // Serves Image as MountPoint/disk.img with sectors Bad (as "2048" or "2048-2055") slow.
    bool Serve(const QString& Image, const QString& Bad, const QString& MountPoint) {
        if (!Ready || !QDir().mkpath(MountPoint)) return false;
        auto* p = new QProcess;
        FServers << p;
        p->start(FProgram, {QStringLiteral("--direct"), QStringLiteral("--slow"), QStringLiteral("600000"), Image, Bad, MountPoint,
                            QStringLiteral("-f")});
        if (!p->waitForStarted(30000)) return false;
        FMounts << MountPoint;
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(QDir(MountPoint).filePath(QStringLiteral("disk.img"))) && t.elapsed() < 30000) QTest::qWait(20);
        return QFile::exists(QDir(MountPoint).filePath(QStringLiteral("disk.img")));
    }
    bool Ready = false;

private:
    QString FWork, FProgram;
    QList<QProcess*> FServers;
    QStringList FMounts;
};

// Has the kernel list the partitions of Loop, attached with -P: where it did not scan its
// table (some kernels leave that to the first opener), they are added as partx adds them.
// One already listed stays as it is.
void AddPartitions(const QString& Loop) {
    QProcess::execute(QStringLiteral("partx"), {QStringLiteral("-a"), Loop});
}

// While one lives, the drive list reads the machine's own devices, not the fixture folder;
// the loop device it names is detached at the end.
struct TMachineDevices {
    std::string root = davensil::platform::FixtureRoot();
    QString loop;
    TMachineDevices() { davensil::platform::SetDeviceRoot(""); }
    ~TMachineDevices() {
        if (!loop.isEmpty()) QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
        davensil::platform::SetDeviceRoot(root);
    }
};

// The drive of Path's partition found in its partition table; -1 when none.
int TablePartitionOf(const QString& Path) {
    for (int n = 0; n < Drives.Count(); ++n)
        if (Drives.List[size_t(n)].Drive == Path.toStdString() && Drives.List[size_t(n)].ReceivedType == rtByMBR) return n;
    return -1;
}

// The names of the found files.
QStringList FoundNames() {
    QStringList out;
    for (const TFile& f : Files.List) out << QString::fromStdString(f.FileInfo.strName);
    return out;
}

// True when a found file is named Name (whatever the case it is shown in).
bool Found(const char* Name) { return FoundNames().contains(QLatin1String(Name), Qt::CaseInsensitive); }

// The captions of the drive list.
QStringList Captions() {
    QStringList out;
    for (const TDriveInfo& d : Drives.List) out << QString::fromStdString(d.Caption);
    return out;
}

// Presses F5 on the window as a user does; the milliseconds it held the window.
qint64 PressRefresh(TfMain& Form) {
    // The window has the keyboard, as when the user works in it (a progress window that
    // came and went may have taken it).
    Form.activateWindow();
    QElapsedTimer active;
    active.start();
    while (QApplication::activeWindow() != &Form && active.elapsed() < 20000) QTest::qWait(10);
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
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")),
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
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")), "[sdd]\nkind=disk\nfile=one.img\nmodel=First Disk\n"));
        auto form = OpenMainForm();
        const int first = DiskOf(Dev(QStringLiteral("one.img")));
        QVERIFY(first >= 0);
        QVERIFY(AnyOf(Dev(QStringLiteral("two.img"))) < 0);
        QVERIFY(WriteFile(Dev(QStringLiteral("two.img")), QByteArray(4 << 20, '\0')));
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")),
                          "[sdd]\nkind=disk\nfile=one.img\nmodel=First Disk\n"
                          "[sde]\nkind=disk\nfile=two.img\nmodel=Second Disk\n"));
        PressRefresh(*form);
        QVERIFY(DiskOf(Dev(QStringLiteral("two.img"))) >= 0);
        QCOMPARE(DiskOf(Dev(QStringLiteral("one.img"))), first);
        QVERIFY(TreeCaptionsContain(*form, QStringLiteral("Second Disk")));
        // The first disk goes away.
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")), "[sde]\nkind=disk\nfile=two.img\nmodel=Second Disk\n"));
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
        TMachineDevices restore;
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

    // Disks whose first sectors answer and which block further in: at a volume's boot sector
    // (read to learn its label), at a partition's boot sector found in the partition table,
    // at an extended boot record; each is listed as not answering with all that is read
    // through it, at the start and on F5, while the window answers the keyboard, and a disk
    // beside them is listed and numbered as usual (partitions and free areas from 1).
    void disksThatBlockFurtherInAreNotAnswering() {
        TSlowDisks slow(work.path());
        if (!slow.Ready) QSKIP("no FUSE here (gcc, fuse3, /dev/fuse or fusermount3 missing)");
        const QString dir = work.filePath(QStringLiteral("blocking"));
        QVERIFY(QDir().mkpath(dir));
        // 16 MiB disks: a FAT12 partition of 4 MiB at sector 2048, or an extended partition
        // there holding a logical one.
        QVERIFY(Sh(dir, QStringLiteral("truncate -s 16M part.img ext.img good.img && "
                                       "printf 'label: dos\\nstart=2048, size=8192, type=1\\n' | sfdisk -q part.img && "
                                       "printf 'label: dos\\nstart=2048, size=8192, type=1\\n' | sfdisk -q good.img && "
                                       "printf 'label: dos\\nstart=2048, size=16384, type=5\\nstart=4096, size=4096, type=1\\n' | sfdisk -q ext.img && "
                                       "mkfs.fat -F 12 --offset 2048 -n CARD good.img 4096")));
        QVERIFY(QFile::copy(QDir(dir).filePath(QStringLiteral("good.img")), Dev(QStringLiteral("good.img"))));
        QVERIFY(slow.Serve(QDir(dir).filePath(QStringLiteral("part.img")), QStringLiteral("2048"), Dev(QStringLiteral("labelled"))));
        QVERIFY(slow.Serve(QDir(dir).filePath(QStringLiteral("part.img")), QStringLiteral("2048"), Dev(QStringLiteral("tabled"))));
        QVERIFY(slow.Serve(QDir(dir).filePath(QStringLiteral("ext.img")), QStringLiteral("2048"), Dev(QStringLiteral("extended"))));
        const QString labelled = Dev(QStringLiteral("labelled/disk.img")), tabled = Dev(QStringLiteral("tabled/disk.img")),
                      extended = Dev(QStringLiteral("extended/disk.img")), card = Dev(QStringLiteral("good.img"));
        const QByteArray two = "[sdf]\nkind=disk\nfile=labelled/disk.img\nmodel=Labelled Disk\n"
                               "[sdf1]\nkind=volume\nparent=sdf\npartition=1\nstart=2048\nsize=8192\n"
                               "[sdg]\nkind=disk\nfile=tabled/disk.img\nmodel=Tabled Disk\n"
                               "[sdh]\nkind=disk\nfile=good.img\nremovable=1\n";
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")), two));
        // Every drive read through a disk is not answering.
        const auto silent = [](const QString& Path) {
            int n = 0;
            for (const TDriveInfo& d : Drives.List) {
                if (d.Drive != Path.toStdString()) continue;
                if (!d.NotAnswering) return false;
                ++n;
            }
            return n > 0;
        };

        InstallRecoveryMaster();
        auto form = mainformtest::NewMainForm();
        {
            // Keys that come while a disk is being waited for.
            previewtest::TKeyWatch keys(form.get(), [&] { return form->FLoading && davensil::platform::AnyDeviceUnanswered(); });
            form->show();
            QVERIFY(WaitUntilLoaded(*form));
            keys.Stop();
            QVERIFY2(keys.AnsweredWhileBusy > 0, "the window answered no key while it listed the drives");
        }
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        for (const QString& path : {labelled, tabled}) {
            QVERIFY2(DiskOf(path) >= 0, qPrintable(path));
            QCOMPARE(Drives.GetDriveTypeCaption(DiskOf(path)), std::string("Not answering"));
            QVERIFY2(silent(path), qPrintable(path));
        }
        const int good = DiskOf(card);
        QVERIFY(good >= 0);
        QVERIFY(!Drives.List[size_t(good)].NotAnswering);
        QVERIFY2(Captions().contains(QStringLiteral("Removable Partition 1 (CARD)")), qPrintable(Captions().join(QLatin1Char('|'))));
        QVERIFY2(Captions().contains(QStringLiteral("Unallocated Space 1 (Disk 3)")), qPrintable(Captions().join(QLatin1Char('|'))));

        // A third one comes; F5 lists it without holding the window.
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")), two + "[sdi]\nkind=disk\nfile=extended/disk.img\nmodel=Extended Disk\n"));
        {
            previewtest::TKeyWatch keys(form.get(), [&] { return form->IsRefreshing; });
            // The watch is typing before F5 comes.
            QTRY_VERIFY(keys.Answered.load() > 0);
            PressRefresh(*form);
            keys.Stop();
            QVERIFY2(keys.AnsweredWhileBusy > 0, "the window answered no key while F5 listed the drives");
        }
        QVERIFY(DiskOf(extended) >= 0);
        QCOMPARE(Drives.GetDriveTypeCaption(DiskOf(extended)), std::string("Not answering"));
        QVERIFY(silent(extended));
        QVERIFY(silent(labelled) && silent(tabled));
        QVERIFY(!Drives.List[size_t(DiskOf(card))].NotAnswering);
        form->FCanAskOnClose = false;
        form->close();
    }

    // F5 names the drives as a fresh start does: with a disk gone, the next takes its number
    // (no two disks of one name); and a disk whose medium was swapped for another of the same
    // size is another drive: what was found on the old medium is dropped.
    void refreshNamesAsAFreshStartAndDropsASwappedMedium() {
        const QString dir = work.filePath(QStringLiteral("swap"));
        QVERIFY(QDir().mkpath(dir));
        // 16 MiB disks with a FAT12 partition of 4 MiB at sector 2048 holding one file; "new"
        // differs from "old" in its disk identifier and its file only.
        const auto disk = [&](const QString& Name, const QString& Id, const QString& File) {
            return Sh(dir, QStringLiteral("truncate -s 16M %1 && printf 'label: dos\\nlabel-id: %2\\nstart=2048, size=8192, type=1\\n' | sfdisk -q %1 && "
                                          "mkfs.fat -F 12 --offset 2048 %1 4096 && echo data > %3 && mcopy -i %1@@1M %3 ::")
                                   .arg(Name, Id, File));
        };
        if (QStandardPaths::findExecutable(QStringLiteral("mcopy")).isEmpty()) QSKIP("mtools is missing");
        QVERIFY(disk(QStringLiteral("a.img"), QStringLiteral("0x0a0a0a0a"), QStringLiteral("A.TXT")));
        QVERIFY(disk(QStringLiteral("old.img"), QStringLiteral("0x11111111"), QStringLiteral("OLD.TXT")));
        QVERIFY(disk(QStringLiteral("new.img"), QStringLiteral("0x22222222"), QStringLiteral("NEW.TXT")));
        QVERIFY(disk(QStringLiteral("c.img"), QStringLiteral("0x0c0c0c0c"), QStringLiteral("C.TXT")));
        for (const char* name : {"a.img", "old.img", "c.img"})
            QVERIFY(QFile::copy(QDir(dir).filePath(QLatin1String(name)), Dev(QStringLiteral("sw-") + QLatin1String(name))));
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")), "[sdj]\nkind=disk\nfile=sw-a.img\n[sdk]\nkind=disk\nfile=sw-old.img\nserial=SAME\n"));
        auto form = OpenMainForm();
        QCOMPARE(Captions().filter(QStringLiteral("Disk 2 (")).size(), 1);
        QVERIFY2(Captions().contains(QStringLiteral("Partition 1")) && Captions().contains(QStringLiteral("Partition 2")),
                 qPrintable(Captions().join(QLatin1Char('|'))));

        // The partition of the second disk is analysed: OLD.TXT is found.
        const QString old = Dev(QStringLiteral("sw-old.img"));
        QVERIFY(TablePartitionOf(old) >= 0);
        QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(TablePartitionOf(old))));
        QVERIFY2(Found("OLD.TXT"), qPrintable(FoundNames().join(QLatin1Char('|')) + QLatin1Char('/') + Captions().join(QLatin1Char('|'))));
        QVERIFY(Drives.List[size_t(TablePartitionOf(old))].Analysed != aiNone);

        // The medium is swapped for another of the same size, and a third disk comes.
        // Written over the old one in place: the same file, of the same size, with the same serial.
        {
            QFile fresh(QDir(dir).filePath(QStringLiteral("new.img")));
            QVERIFY(fresh.open(QIODevice::ReadOnly));
            QVERIFY(WriteFile(old, fresh.readAll()));
        }
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")),
                          "[sdj]\nkind=disk\nfile=sw-a.img\n[sdk]\nkind=disk\nfile=sw-old.img\nserial=SAME\n[sdl]\nkind=disk\nfile=sw-c.img\n"));
        PressRefresh(*form);
        QTRY_VERIFY_WITH_TIMEOUT(TablePartitionOf(old) >= 0 && Drives.List[size_t(TablePartitionOf(old))].Analysed == aiNone, 30000);
        QVERIFY(!Found("OLD.TXT"));
        QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(TablePartitionOf(old))));
        QVERIFY(Found("NEW.TXT"));

        // The first disk goes: the others are named as a fresh start names them.
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")), "[sdk]\nkind=disk\nfile=sw-old.img\nserial=SAME\n[sdl]\nkind=disk\nfile=sw-c.img\n"));
        PressRefresh(*form);
        QTRY_COMPARE_WITH_TIMEOUT(AnyOf(Dev(QStringLiteral("sw-a.img"))), -1, 30000);
        const QStringList after = Captions();
        QStringList fresh;
        {
            TDrives start;
            start.Fill();
            for (const TDriveInfo& d : start.List) fresh << QString::fromStdString(d.Caption);
        }
        form->FCanAskOnClose = false;
        form->close();
        QCOMPARE(QSet<QString>(after.begin(), after.end()), QSet<QString>(fresh.begin(), fresh.end()));
        QCOMPARE(after.filter(QStringLiteral("Disk 1 (")).size(), 1);
        QCOMPARE(after.filter(QStringLiteral("Disk 2 (")).size(), 1);
        QVERIFY2(after.filter(QRegularExpression(QStringLiteral("^(Partition|Unallocated Space) 0"))).isEmpty(), qPrintable(after.join(QLatin1Char('|'))));
    }

    // The machine's own devices: a loop device read by an analysis and detached leaves the
    // list at the first F5 (the program lets go of it), and one attached to another image of
    // the same size is another drive: what the analysis found on the first is dropped.
    void refreshDropsADetachedOrReattachedLoopDevice() {
        if (QStandardPaths::findExecutable(QStringLiteral("losetup"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty() &&
            QStandardPaths::findExecutable(QStringLiteral("losetup")).isEmpty())
            QSKIP("losetup is missing");
        if (QStandardPaths::findExecutable(QStringLiteral("mcopy")).isEmpty()) QSKIP("mtools is missing");
        TMachineDevices restore;
        const QString dir = work.filePath(QStringLiteral("loops"));
        QVERIFY(QDir().mkpath(dir));
        // Two 16 MiB disks alike but for their identifier and the file on their FAT12 partition.
        for (const auto& [name, id, file] : {std::tuple{"a.img", "0x0a0a0a0a", "A.TXT"}, std::tuple{"b.img", "0x0b0b0b0b", "B.TXT"}})
            QVERIFY(Sh(dir, QStringLiteral("truncate -s 16M %1 && printf 'label: dos\\nlabel-id: %2\\nstart=2048, size=8192, type=1\\n' | sfdisk -q %1 && "
                                           "mkfs.fat -F 12 --offset 2048 %1 4096 && echo data > %3 && mcopy -i %1@@1M %3 ::")
                                .arg(QLatin1String(name), QLatin1String(id), QLatin1String(file))));
        const QString a = QDir(dir).filePath(QStringLiteral("a.img")), b = QDir(dir).filePath(QStringLiteral("b.img"));
        auto form = OpenMainForm();
        const auto attach = [&](const QStringList& Args) {
            // What it prints; "failed" when it fails. A device named again is attached once
            // its number is free: another program may have taken it for a while after it was
            // let go.
            QString printed = QStringLiteral("failed");
            (void)QTest::qWaitFor(
                [&] {
                    QProcess losetup;
                    losetup.start(QStringLiteral("losetup"), Args);
                    if (losetup.waitForFinished(60000) && losetup.exitCode() == 0) {
                        printed = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
                        return true;
                    }
                    return !Args.value(0).startsWith(QStringLiteral("/dev/loop"));
                },
                60000);
            return printed;
        };
        const auto sizeOf = [](const QString& Loop) {
            QFile f(QStringLiteral("/sys/class/block/%1/size").arg(Loop.mid(5)));
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
        };
        restore.loop = attach({QStringLiteral("-f"), QStringLiteral("--show"), a});
        if (!restore.loop.startsWith(QStringLiteral("/dev/loop"))) QSKIP("this machine does not let a loop device be attached");
        const QString loop = restore.loop;
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(loop) > 0, 30000);
        const auto partitionOf = [&] { return TablePartitionOf(loop); };
        const auto analyse = [&](const char* File) {
            PressRefresh(*form);
            QVERIFY2(partitionOf() >= 0, qPrintable(Captions().join(QLatin1Char('|'))));
            QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(partitionOf())));
            QVERIFY(Found(File));
        };

        // Read, detached: gone at the first F5.
        analyse("A.TXT");
        if (QTest::currentTestFailed()) return;
        QCOMPARE(QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}), 0);
        PressRefresh(*form);
        QTRY_VERIFY2_WITH_TIMEOUT(AnyOf(loop) < 0, qPrintable(Captions().join(QLatin1Char('|')) + QStringLiteral(" type %1").arg(AnyOf(loop) >= 0 ? Drives.List[size_t(AnyOf(loop))].DriveType : -1)), 30000);
        QVERIFY(!Found("A.TXT"));
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(loop) == 0, 30000);

        // Read, then detached and attached to the other image at once: another drive.
        QCOMPARE(attach({loop, a}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(loop) > 0, 30000);
        analyse("A.TXT");
        if (QTest::currentTestFailed()) return;
        PressRefresh(*form);  // the program lets go of the device between two listings
        QVERIFY(Found("A.TXT"));
        QCOMPARE(QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(loop) == 0, 30000);
        QVERIFY(attach({loop, b}).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(loop) > 0, 30000);
        PressRefresh(*form);
        QTRY_VERIFY_WITH_TIMEOUT(partitionOf() >= 0 && Drives.List[size_t(partitionOf())].Analysed == aiNone, 30000);
        QVERIFY(!Found("A.TXT"));
        QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(partitionOf())));
        QVERIFY(Found("B.TXT"));
        form->FCanAskOnClose = false;
        form->close();
    }

    // The machine's own devices: a loop disk (attached with -P, as a user attaches a card
    // image) whose volume was analysed is detached and F5 pressed: the window shows My
    // Computer (the list, the path box and the information panel), never the drive that
    // stood next to the one that went, and F5 again analyses nothing. Shown when it went: the
    // analysed volume, a folder of it, the disk itself. A second disk stands beside it, so
    // that a drive follows the one that goes, whatever else the machine has attached.
    void refreshAfterAnAnalysedLoopDiskWentShowsTheComputer_data() {
        QTest::addColumn<int>("shown");
        QTest::newRow("the analysed volume") << 0;
        QTest::newRow("a folder of it") << 1;
        QTest::newRow("the disk") << 2;
    }

    void refreshAfterAnAnalysedLoopDiskWentShowsTheComputer() {
        QFETCH(int, shown);
        for (const char* tool : {"losetup", "sfdisk", "mkfs.fat", "mcopy", "mmd"})
            if (QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")}).isEmpty())
                QSKIP(qPrintable(QLatin1String(tool) + QStringLiteral(" is missing")));
        TMachineDevices restore;
        const QString dir = work.filePath(QStringLiteral("went%1").arg(++FCards));
        QVERIFY(QDir().mkpath(dir));
        // Two 16 MiB disks, each with a FAT12 partition at sector 2048 holding DIR/IN.TXT.
        for (const char* name : {"a.img", "b.img"})
            QVERIFY(Sh(dir, QStringLiteral("truncate -s 16M %1 && printf 'label: dos\\nstart=2048, size=8192, type=1\\n' | sfdisk -q %1 && "
                                           "mkfs.fat -F 12 --offset 2048 %1 4096 >/dev/null && echo data > IN.TXT && mmd -i %1@@1M ::DIR && mcopy -i %1@@1M IN.TXT ::DIR")
                                .arg(QLatin1String(name))));
        // Every device attached here is detached at the end, on every way out; one detached
        // by the test leaves the list (its number may be another program's by then).
        struct TLoops {
            QStringList loops;
            ~TLoops() {
                for (const QString& l : loops) QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), l});
            }
        } attached;
        for (const char* name : {"a.img", "b.img"}) {
            QProcess losetup;
            losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-P"), QDir(dir).filePath(QLatin1String(name))});
            const QString loop = losetup.waitForFinished(60000) && losetup.exitCode() == 0 ? QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed() : QString();
            if (!loop.startsWith(QStringLiteral("/dev/loop"))) QSKIP("this machine does not let a loop device be attached");
            attached.loops << loop;
            AddPartitions(loop);
        }
        for (const QString& loop : attached.loops) QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(loop + QStringLiteral("p1")), 30000);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        int asked = 0;
        form->OnAskDeepAnalyse = [&asked] {
            ++asked;
            return false;
        };
        const auto volumeOf = [](const QString& Loop) {
            for (int n = 0; n < Drives.Count(); ++n)
                if (Drives.List[size_t(n)].Drive == Loop.toStdString() && !Drives.IsPhysical(n) && Drives.List[size_t(n)].FirstSector == 2048) return n;
            return -1;
        };
        // The node shown of Loop's disk, as the row asks.
        const auto shownOf = [&](const QString& Loop) {
            if (shown == 2) return Folders.GetDriveRootNode(DiskOf(Loop));
            const int root = Folders.GetDriveRootNode(volumeOf(Loop));
            return shown == 1 && root ? Child(root, "DIR") : root;
        };
        for (const QString& loop : attached.loops) QTRY_VERIFY_WITH_TIMEOUT(volumeOf(loop) >= 0 && DiskOf(loop) >= 0, 30000);
        // The disk that goes is the one whose node has a node after it.
        const auto hasNext = [&](const QString& Loop) {
            const int node = Folders.GetDriveRootNode(shown == 2 ? DiskOf(Loop) : volumeOf(Loop));
            const std::vector<int> siblings = FT().Children(FT().Parent(node));
            return !siblings.empty() && siblings.back() != node;
        };
        const QString goes = hasNext(attached.loops[0]) ? attached.loops[0] : attached.loops[1];
        QVERIFY(hasNext(goes));
        QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(volumeOf(goes))));
        QVERIFY(Found("IN.TXT"));
        const int node = shownOf(goes);
        QVERIFY(node);
        form->SelectNode(node);
        QTRY_COMPARE(form->SelectedFolder, node);
        form->FileListFrame->ActiveView()->setFocus();

        QCOMPARE(QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), goes}), 0);
        attached.loops.removeAll(goes);
        prompts.clear();
        for (int press = 1; press <= 2; ++press) {
            const QString at = QStringLiteral("F5 %1").arg(press);
            PressRefresh(*form);
            QVERIFY(RunQueuedCalls());
            if (press == 1) QTRY_VERIFY_WITH_TIMEOUT(AnyOf(goes) < 0, 30000);
            const int computer = Folders.GetRootGroupNode(ndMyComputer);
            QVERIFY2(form->SelectedNode() == computer && form->SelectedFolder == computer,
                     qPrintable(at + QStringLiteral(": ") + QString::fromStdString(FT().Text(form->SelectedNode()))));
            QCOMPARE(form->ViewCategory, vcDrives);
            QCOMPARE(form->cbPath->currentText(), QString::fromStdString(GetNodePath(computer, false)));
            QTRY_VERIFY2(!form->frStatusBar->StatusItems.empty() && form->frStatusBar->StatusItems[0].sCaption == FT().Text(computer), qPrintable(at));
            // Nothing analysed, nothing asked.
            for (const TDriveInfo& d : Drives.List)
                QVERIFY2(d.Analysed == aiNone && d.DeepAnalysed == aiNone, qPrintable(at + QStringLiteral(": ") + QString::fromStdString(d.Caption)));
            QVERIFY2(!Found("IN.TXT"), qPrintable(at));
            QCOMPARE(asked, 0);
            QVERIFY2(prompts.isEmpty(), qPrintable(at + QStringLiteral(": ") + prompts.join(QLatin1Char('|'))));
        }
        form->FCanAskOnClose = false;
        form->close();
    }

    // The machine's own devices: a card swapped for another of the same size whose first
    // sector is the same (one camera's layout, no disk signature), shown here by a loop
    // device, is another medium: F5 drops what was found on the old one, and a plain F5
    // keeps it. The variants: another volume serial behind a file attached anew under the
    // same name; the same serial with other files in a file attached anew (another inode);
    // the same file detached and attached again (a card taken out and put back: the kernel
    // gives the device a new disk sequence number); the same file written in place (same
    // inode and sequence number, new times: writes to the medium, not another medium);
    // nothing changed.
    void refreshDropsTheAnalysisOfAChangedMediumOnly() {
        QString loop, skip;
        const QString dir = LoopCards(loop, skip);
        if (!skip.isEmpty()) QSKIP(qPrintable(skip));
        QVERIFY(!loop.isEmpty());
        TMachineDevices restore;
        restore.loop = loop;
        auto form = OpenMainForm();
        enum TChange { OtherSerial, OtherInode, AttachedAgain, RewrittenInPlace, Unchanged };
        const struct {
            const char* Name;
            TChange Change;
        } rows[] = {{"another volume serial", OtherSerial},
                    {"the same serial, another file", OtherInode},
                    {"the same file attached again", AttachedAgain},
                    {"the same file written in place", RewrittenInPlace},
                    {"nothing changed", Unchanged}};
        for (const auto& row : rows) {
            // Each row starts from the first card, analysed.
            PressRefresh(*form);  // the program lets go of the device between two listings
            QVERIFY2(Reattach(dir, loop, QStringLiteral("one.img")), row.Name);
            PressRefresh(*form);
            QTRY_VERIFY_WITH_TIMEOUT(TablePartitionOf(loop) >= 0, 30000);
            QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(TablePartitionOf(loop))));
            QVERIFY2(Found("OLD.TXT"), row.Name);
            PressRefresh(*form);  // the program lets go of the device between two listings
            switch (row.Change) {
                case OtherSerial: QVERIFY(Reattach(dir, loop, QStringLiteral("serial.img"))); break;
                case OtherInode: QVERIFY(Reattach(dir, loop, QStringLiteral("files.img"))); break;
                case AttachedAgain: QVERIFY(Reattach(dir, loop, QString())); break;
                case RewrittenInPlace: QVERIFY(Rewrite(dir, loop, QStringLiteral("files.img"))); break;
                case Unchanged: break;
            }
            PressRefresh(*form);
            QTRY_VERIFY_WITH_TIMEOUT(TablePartitionOf(loop) >= 0, 30000);
            const int part = TablePartitionOf(loop);
            if (row.Change == Unchanged || row.Change == RewrittenInPlace) {
                QVERIFY2(Drives.List[size_t(part)].Analysed != aiNone, row.Name);
                QVERIFY2(Found("OLD.TXT"), row.Name);
            } else {
                QVERIFY2(Drives.List[size_t(part)].Analysed == aiNone, row.Name);
                QVERIFY2(!Found("OLD.TXT"), row.Name);
            }
        }
        form->FCanAskOnClose = false;
        form->close();
    }

    // A card swapped without F5 (the loop device attached to another file under the same
    // number, no event of it): a saving of what
    // was found on the old card writes none of the new card's bytes under the old names (the
    // file fails, the swap named as its cause) and the old analysis is dropped after it; the
    // wizard does not offer the results found before, which it does while the card stays.
    void aSwapWithoutRefreshIsNeitherSavedNorReused() {
        QString loop, skip;
        const QString dir = LoopCards(loop, skip);
        if (!skip.isEmpty()) QSKIP(qPrintable(skip));
        QVERIFY(!loop.isEmpty());
        TMachineDevices restore;
        restore.loop = loop;
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const auto analyseOne = [&] {
            PressRefresh(*form);  // the program lets go of the device between two listings
            QVERIFY(Reattach(dir, loop, QStringLiteral("one.img")));
            PressRefresh(*form);
            QTRY_VERIFY_WITH_TIMEOUT(TablePartitionOf(loop) >= 0, 30000);
            QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(TablePartitionOf(loop))));
            QVERIFY(Found("OLD.TXT"));
            PressRefresh(*form);  // the program lets go of the device between two listings
        };
        const QString medium = QString::fromStdString(Txt(e_Drives, 36)).section(QLatin1Char('%'), 0, 0);
        QVERIFY(!medium.isEmpty());

        // The saving: OLD.TXT, chosen in the list, after a swap to a card whose OLD.TXT holds
        // other bytes in the same place.
        analyseOne();
        if (QTest::currentTestFailed()) return;
        const int root = Folders.GetDriveRootNode(TablePartitionOf(loop));
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        int old = -1;
        for (int i = 0; i < Files.Count(); ++i)
            if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String("OLD.TXT"), Qt::CaseInsensitive) == 0)
                old = i;
        QVERIFY(old >= 0);
        form->FileListFrame->SelectItem(old);
        QVERIFY(Reattach(dir, loop, QStringLiteral("swapped.img")));
        const QString out = work.filePath(QStringLiteral("swap-out"));
        prompts.clear();
        QVERIFY(RecoverThroughWizard(*form, out));
        const QString summary = RecoveryMaster()->frmFinish->lblResult->text() + QLatin1Char('\n') +
                                RecoveryMaster()->frmFinish->memFailed->toPlainText();
        // Nothing written: no file holds the new card's bytes under the old name.
        QVERIFY2(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty(), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("could not be saved: 1")), qPrintable(summary));
        // The swap is said as the cause, under its own heading.
        const QString changed = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 15), 1), int64_t(1), std::string()));
        QVERIFY2(prompts.join(QLatin1Char('|')).contains(changed), qPrintable(prompts.join(QLatin1Char('|'))));
        // Dropped once the saving is over.
        QTRY_VERIFY_WITH_TIMEOUT(TablePartitionOf(loop) >= 0 && Drives.List[size_t(TablePartitionOf(loop))].Analysed == aiNone, 30000);
        QVERIFY(!Found("OLD.TXT"));

        // The wizard on the analysed partition: the results found before are offered while
        // the card stays; after a swap they are not, the swap is said and the drive is
        // chosen again from the drives listed anew.
        for (const bool swap : {false, true}) {
            analyseOne();
            if (QTest::currentTestFailed()) return;
            if (swap) QVERIFY(Reattach(dir, loop, QStringLiteral("swapped.img")));
            const int drive = TablePartitionOf(loop);
            prompts.clear();
            int after = -1;
            std::function<void()> walk = [&] {
                TfRecoveryMaster* w = RecoveryMaster();
                if (!w->isVisible() || w->IsRunning() || !w->btnNext->isEnabled()) {
                    QTimer::singleShot(10, walk);
                    return;
                }
                switch (w->ActivePage()) {
                    case mpChooseDrive: ClickDrive(w->frmMasterChooseDrive, drive); break;
                    case mpFileTypes: w->frmMasterFileTypes->rbFileTypes->click(); break;
                    default: break;
                }
                const int page = w->ActivePage();
                w->btnNext->click();
                if (page == mpFileOptions) {
                    after = w->ActivePage();
                    w->btnClose->click();
                    return;
                }
                QTimer::singleShot(10, walk);
            };
            QTimer::singleShot(0, walk);
            form->CheckActionsEnabled();
            QVERIFY(form->actMaster->isEnabled());
            form->actMaster->trigger();
            if (!swap) {
                QCOMPARE(after, int(mpReAnalyse));
                QVERIFY2(!prompts.join(QLatin1Char('|')).contains(medium), qPrintable(prompts.join(QLatin1Char('|'))));
            } else {
                QCOMPARE(after, int(mpChooseDrive));
                QVERIFY2(prompts.join(QLatin1Char('|')).contains(medium), qPrintable(prompts.join(QLatin1Char('|'))));
                QTRY_VERIFY_WITH_TIMEOUT(TablePartitionOf(loop) >= 0 && Drives.List[size_t(TablePartitionOf(loop))].Analysed == aiNone, 30000);
            }
        }
        form->FCanAskOnClose = false;
        form->close();
    }

    // The path box names a drive as the tree does, and so does the message that a path
    // typed there was not found, in every language of the program.
    void pathsNameDrivesAsTheTreeDoes() {
        QString loop, skip;
        const QString dir = LoopCards(loop, skip);
        if (!skip.isEmpty()) QSKIP(qPrintable(skip));
        QVERIFY(!loop.isEmpty());
        TMachineDevices restore;
        restore.loop = loop;
        const QString kernel = loop.mid(5);
        const std::string before = Settings.Main.Language;
        QSet<QString> messages;
        for (const char* language : {"English", "Arabic", "Russian"}) {
            Settings.Main.Language = language;
            QStringList prompts;
            auto form = OpenMainForm(prompts);
            QTRY_VERIFY_WITH_TIMEOUT(TablePartitionOf(loop) >= 0, 30000);
            const int root = Folders.GetDriveRootNode(TablePartitionOf(loop));
            QVERIFY(OpenNode(*form, root));
            form->SelectNode(root);
            QTRY_COMPARE(form->SelectedFolder, root);
            const QString name = QString::fromStdString(FT().Text(root));
            QTRY_COMPARE(form->cbPath->currentText(), name);
            // A folder that is not there, typed below the drive.
            const QString typed = name + QStringLiteral("/MISSING");
            form->cbPath->setFocus();
            form->cbPath->setEditText(typed);
            QTest::keyClick(form->cbPath, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!prompts.isEmpty(), 30000);
            // The language's own text, naming the path as it was typed.
            QCOMPARE(prompts.join(QLatin1Char('|')),
                     QString::fromStdString(Fmt(FormText(Message, 3, "The path \"%s\" was not found."), typed.toStdString())));
            messages << prompts.join(QLatin1Char('|'));
            // Nothing else shows the kernel's name of the device: the path box, its items and
            // the hints of Back and Forward.
            QVERIFY2(!form->cbPath->currentText().contains(kernel), qPrintable(form->cbPath->currentText()));
            for (int i = 0; i < form->cbPath->count(); ++i) QVERIFY2(!form->cbPath->itemText(i).contains(kernel), qPrintable(form->cbPath->itemText(i)));
            QVERIFY2(!form->actNavigateBack->toolTip().contains(kernel), qPrintable(form->actNavigateBack->toolTip()));
            form->FCanAskOnClose = false;
            form->close();
        }
        Settings.Main.Language = before;
        QCOMPARE(messages.size(), 3);
    }


    // A card reader's card is told by the disk sequence number the kernel gives the disk at
    // each media change, whatever its sectors say: two cards written from one image (same
    // table, volume serial and label), or one card taken out and put back (it may have been
    // written meanwhile), are another medium, and F5 drops what was found on the old one. The
    // reader is a fixture disk whose manifest gives its sequence number, as sysfs does.
    void aNewDiskSequenceNumberIsAnotherMedium() {
        const QString dir = SequenceCards();
        if (dir.isEmpty()) return;
        const QString card = Dev(QStringLiteral("seq-card.img"));
        int seq = 100;
        QVERIFY(PutCard(dir, QStringLiteral("old.img"), card, ++seq));
        auto form = OpenMainForm();
        enum TChange { PutBack, OtherCard, Unchanged };
        const struct {
            const char* Name;
            TChange Change;
        } rows[] = {{"the same card taken out and put back", PutBack},
                    {"another card written from the same image", OtherCard},
                    {"nothing changed", Unchanged}};
        for (const auto& row : rows) {
            // Each row starts from the old card, analysed.
            QVERIFY2(PutCard(dir, QStringLiteral("old.img"), card, ++seq), row.Name);
            PressRefresh(*form);
            QTRY_VERIFY_WITH_TIMEOUT(CardPartition(card) >= 0, 30000);
            QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(CardPartition(card))));
            QVERIFY2(Found("IMG_0001.TXT"), row.Name);
            switch (row.Change) {
                case PutBack: QVERIFY(SetCardSequence(card, ++seq)); break;
                case OtherCard: QVERIFY(SwapCardInPlace(dir, QStringLiteral("new.img"), card, ++seq)); break;
                case Unchanged: break;
            }
            PressRefresh(*form);
            QTRY_VERIFY_WITH_TIMEOUT(CardPartition(card) >= 0, 30000);
            const int part = CardPartition(card);
            if (row.Change == Unchanged) {
                QVERIFY2(Drives.List[size_t(part)].Analysed != aiNone, row.Name);
                QVERIFY2(Found("IMG_0001.TXT"), row.Name);
            } else {
                QTRY_VERIFY2_WITH_TIMEOUT(CardPartition(card) >= 0 && Drives.List[size_t(CardPartition(card))].Analysed == aiNone, row.Name, 30000);
                QVERIFY2(!Found("IMG_0001.TXT"), row.Name);
            }
        }
        form->FCanAskOnClose = false;
        form->close();
    }

    // A card swapped for another written from the same image while its seven files are saved:
    // the files read before the swap are saved with their own bytes, every file after it
    // fails with the swap said as its cause (under a heading that says so, the drive named as
    // the tree names it, no routine of the program, no device path), and none holds the new
    // card's bytes.
    void aCardSwappedWhileSavingFailsTheFilesAfterIt() {
        const QString dir = SequenceCards();
        if (dir.isEmpty()) return;
        const QString card = Dev(QStringLiteral("seq-card.img"));
        QVERIFY(PutCard(dir, QStringLiteral("old.img"), card, 201));
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QTRY_VERIFY_WITH_TIMEOUT(CardPartition(card) >= 0, 30000);
        const int root = Folders.GetDriveRootNode(CardPartition(card));
        QVERIFY(OpenNode(*form, root));
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        const QString caption = QString::fromStdString(Drives.List[size_t(CardPartition(card))].Caption);
        // The seven files, chosen as a user does (Ctrl and a click on each).
        QAbstractItemView* view = form->FileListFrame->ActiveView();
        view->setFocus();
        QAbstractItemModel* model = view->model();
        bool firstPick = true;
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            const QModelIndex i = model->index(r, 0, view->rootIndex());
            if (!i.data().toString().startsWith(QLatin1String("IMG_"), Qt::CaseInsensitive)) continue;
            view->scrollTo(i);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, firstPick ? Qt::NoModifier : Qt::ControlModifier, view->visualRect(i).center());
            firstPick = false;
        }
        QTRY_COMPARE(view->selectionModel()->selectedRows().size(), 7);
        // The card is swapped as soon as the first file stands in the output folder.
        const QString out = work.filePath(QStringLiteral("seq-out"));
        const auto saved = [&] {
            QStringList names;
            QDirIterator it(out, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) names << it.next();
            return names;
        };
        bool swapped = false;
        QTimer poll;
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, [&] {
            if (swapped || saved().isEmpty()) return;
            swapped = true;
            QVERIFY(SwapCardInPlace(dir, QStringLiteral("new.img"), card, 202));
        });
        poll.start();
        prompts.clear();
        QVERIFY(RecoverThroughWizard(*form, out));
        poll.stop();
        QVERIFY(swapped);
        const QString summary = RecoveryMaster()->frmFinish->lblResult->text() + QLatin1Char('\n') +
                                RecoveryMaster()->frmFinish->memFailed->toPlainText();
        // Each file saved holds its own bytes; those after the swap are not there.
        const QStringList files = saved();
        for (const QString& f : files) {
            QFile got(f), own(QDir(dir).filePath(QStringLiteral("f-old.img/") + QFileInfo(f).fileName().toUpper()));
            QVERIFY2(got.open(QIODevice::ReadOnly) && own.open(QIODevice::ReadOnly), qPrintable(f));
            QVERIFY2(got.readAll() == own.readAll(), qPrintable(f + QLatin1Char('\n') + summary));
        }
        const int failed = 7 - int(files.size());
        QVERIFY2(!files.isEmpty() && failed >= 1, qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("Files saved: %1").arg(files.size())), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("could not be saved: %1").arg(failed)), qPrintable(summary));
        // Said as it is: the medium changed, under its own heading, the drive named as the tree
        // names it; no routine of the program, no path of the device.
        const QString all = prompts.join(QLatin1Char('|'));
        const QString heading = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 15), failed), int64_t(failed), std::string()));
        const QString sectors = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 11), failed), int64_t(failed), std::string()));
        QVERIFY2(std::any_of(prompts.begin(), prompts.end(), [&](const QString& p) { return p.startsWith(heading); }), qPrintable(all));
        QVERIFY2(!std::any_of(prompts.begin(), prompts.end(), [&](const QString& p) { return p.startsWith(sectors); }), qPrintable(all));
        QVERIFY2(all.contains(caption), qPrintable(caption + QLatin1Char('\n') + all));
        for (const QString& never : {QStringLiteral("ReadFileData"), QStringLiteral("ReadSectors"), card})
            QVERIFY2(!all.contains(never) && !summary.contains(never), qPrintable(all + QLatin1Char('\n') + summary));
        // Each file that failed is named as the user chose it, by the card and its path there:
        // not by a path in the output folder (as if that could not be read), and the swap is
        // said once, by the heading.
        const QString told = *std::find_if(prompts.begin(), prompts.end(), [&](const QString& p) { return p.startsWith(heading); });
        for (int i = 1; i <= 7; ++i) {
            const QString name = QStringLiteral("IMG_000%1.TXT").arg(i);
            if (std::any_of(files.begin(), files.end(), [&](const QString& f) { return QFileInfo(f).fileName().compare(name, Qt::CaseInsensitive) == 0; }))
                continue;
            QVERIFY2(told.contains(caption + QStringLiteral(": /") + name, Qt::CaseInsensitive), qPrintable(name + QLatin1Char('\n') + told));
        }
        QVERIFY2(!told.contains(out), qPrintable(told));
        const QString medium = QString::fromStdString(Txt(e_Drives, 36)).section(QLatin1Char('%'), 0, 0);
        QVERIFY2(!told.contains(medium), qPrintable(told));
        form->FCanAskOnClose = false;
        form->close();
    }

    // A card swapped under the preview pane: the next file shown is never the new card's text
    // under the old card's name, and the swap is said in one sentence.
    void aCardSwappedUnderThePaneShowsNoneOfItsBytes() {
        const QString dir = SequenceCards();
        if (dir.isEmpty()) return;
        const QString card = Dev(QStringLiteral("seq-card.img"));
        QVERIFY(PutCard(dir, QStringLiteral("old.img"), card, 301));
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QTRY_VERIFY_WITH_TIMEOUT(CardPartition(card) >= 0, 30000);
        const int root = Folders.GetDriveRootNode(CardPartition(card));
        QVERIFY(OpenNode(*form, root));
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        form->actView[vsDetails]->trigger();
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = form->frPreview->findChild<TfrPreview*>();
        QVERIFY(pane);
        TfrPreview_main* host = pane->frPreview_main;
        const auto fileNamed = [](const char* Name) {
            for (int i = 0; i < Files.Count(); ++i)
                if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String(Name), Qt::CaseInsensitive) == 0) return i;
            return -1;
        };
        const auto shownText = [&] {
            auto* text = host->PreviewType() == ptText ? qobject_cast<TfrPreviewText*>(host->Previewer(ptText)) : nullptr;
            return text ? text->reMain->toPlainText() : QString();
        };
        const int first = fileNamed("IMG_0001.TXT"), second = fileNamed("IMG_0002.TXT");
        QVERIFY(first >= 0 && second >= 0);
        form->FileListFrame->SelectItem(first);
        QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == first && !host->IsPreviewBusy(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(shownText().startsWith(QStringLiteral("Old card, picture 1.")), 30000);
        QVERIFY(SwapCardInPlace(dir, QStringLiteral("new.img"), card, 302));
        form->FileListFrame->SelectItem(second);
        QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == second && !host->IsPreviewBusy(), 30000);
        QVERIFY2(!shownText().contains(QStringLiteral("NEW CARD")), qPrintable(shownText().left(80)));
        // The user hears of the swap in one sentence that names the card, said once.
        const QString medium = QString::fromStdString(MediumChangedText(CardPartition(card)));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.join(QLatin1Char('|')).contains(medium), 30000);
        const QString all = prompts.join(QLatin1Char('|'));
        QCOMPARE(all.count(medium), 1);
        QVERIFY2(!all.contains(QLatin1String(kMediumChangedWhere)), qPrintable(all));
        form->FCanAskOnClose = false;
        form->close();
    }

    // Volumes mounted and written beside the analysed one on the same disk change nothing:
    // what names a volume stays (serial number, label, geometry; another kind's UUID), what a
    // mount writes (free counts, mount counts, times, log positions, dirty marks) is no part
    // of it. The FAT volume at sector 2048 (KEPT.TXT) is analysed; the other is made, mounted, written and
    // unmounted through a loop device of its own over the disk image.
    void volumesWrittenBesideTheAnalysedOneChangeNothing_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"xfs", "ext4", "btrfs", "ntfs", "fat32"}) QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void volumesWrittenBesideTheAnalysedOneChangeNothing() {
        QFETCH(QString, kind);
        const QString mkfs = kind == QLatin1String("ntfs") ? QStringLiteral("mkntfs") : kind == QLatin1String("fat32") ? QStringLiteral("mkfs.fat") : QStringLiteral("mkfs.") + kind;
        for (const QString& tool : {mkfs, QStringLiteral("losetup"), QStringLiteral("mcopy"), QStringLiteral("sfdisk")})
            if (QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")}).isEmpty())
                QSKIP(qPrintable(tool + QStringLiteral(" is missing")));
        const QString name = QStringLiteral("mnt-%1.img").arg(kind), disk = Dev(name);
        const QString mnt = work.filePath(QStringLiteral("mnt-") + kind);
        QVERIFY(QDir().mkpath(mnt));
        // 2048: FAT12 of 4 MiB holding KEPT.TXT; 16384: the other volume, 320 MiB (sparse).
        QVERIFY(Sh(devices, QStringLiteral("rm -f %1 && truncate -s 330M %1 && printf 'label: dos\\nlabel-id: 0x5eed5eed\\nstart=2048, size=8192, type=1\\nstart=16384, size=655360, type=83\\n' | sfdisk -q %1 && "
                                           "mkfs.fat -F 12 -i 11111111 --offset 2048 %1 4096 >/dev/null && printf 'the analysed volume' > KEPT.TXT && mcopy -i %1@@1M KEPT.TXT :: && rm KEPT.TXT")
                                .arg(name)));
        struct TLoop {
            QString loop, mnt;
            bool mounted = false;
            ~TLoop() {
                if (mounted) QProcess::execute(QStringLiteral("umount"), {mnt});
                if (!loop.isEmpty()) QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
            }
        } other{{}, mnt};
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-o"), QString::number(16384 * 512),
                                                  QStringLiteral("--sizelimit"), QString::number(655360LL * 512), disk});
        const QString loop = losetup.waitForFinished(60000) && losetup.exitCode() == 0 ? QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed() : QString();
        if (!loop.startsWith(QStringLiteral("/dev/loop"))) QSKIP("this machine does not let a loop device be attached");
        other.loop = loop;
        const QString make = kind == QLatin1String("ntfs") ? QStringLiteral("mkntfs -Q -F %1").arg(loop)
                             : kind == QLatin1String("fat32") ? QStringLiteral("mkfs.fat -F 32 -i 22222222 %1").arg(loop)
                             : kind == QLatin1String("xfs")   ? QStringLiteral("mkfs.xfs -q -f %1").arg(loop)
                             : kind == QLatin1String("btrfs") ? QStringLiteral("mkfs.btrfs -q -f %1").arg(loop)
                                                              : QStringLiteral("mkfs.ext4 -q -F %1").arg(loop);
        QVERIFY(Sh(devices, make + QStringLiteral(" >/dev/null 2>&1"), 120));
        // Mounted before the analysis, written after it: the kernel (or ntfs-3g) where this
        // machine mounts the kind; FAT, which it may not mount here, through mtools with the
        // dirty mark and the free count a mount writes.
        if (kind != QLatin1String("fat32")) {
            const QString mount = kind == QLatin1String("ntfs") ? QStringLiteral("ntfs-3g %1 %2").arg(loop, mnt)
                                                                : QStringLiteral("mount -t %1 %2 %3").arg(kind, loop, mnt);
            if (!Sh(devices, mount + QStringLiteral(" 2>/dev/null")))
                QSKIP(qPrintable(QStringLiteral("this machine does not mount %1").arg(kind)));
            other.mounted = true;
        }
        const auto volumeStart = [&] {
            QFile f(disk);
            return f.open(QIODevice::ReadOnly) && f.seek(16384LL * 512) ? f.read(128 * 1024) : QByteArray();
        };
        const QByteArray before = volumeStart();
        QVERIFY(WriteManifestFile(Dev(QStringLiteral("devices.ini")), QStringLiteral("[sdn]\nkind=disk\nfile=%1\nremovable=1\nserial=READER-2\ndiskseq=7\n").arg(name).toUtf8()));
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const auto fatPart = [&] {
            for (int n = 0; n < Drives.Count(); ++n)
                if (Drives.List[size_t(n)].Drive == disk.toStdString() && Drives.List[size_t(n)].ReceivedType == rtByMBR &&
                    Drives.List[size_t(n)].FirstSector == 2048)
                    return n;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(fatPart() >= 0, 30000);
        QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(fatPart())));
        QVERIFY(Found("KEPT.TXT"));
        // Written, and unmounted (the superblock is written back then).
        if (kind == QLatin1String("fat32")) {
            QVERIFY(Sh(devices, QStringLiteral("head -c 300000 /dev/urandom > written.bin && mcopy -i %1 written.bin :: && rm written.bin && "
                                               "printf '\\001' | dd of=%1 bs=1 seek=65 conv=notrunc status=none && blockdev --flushbufs %1")
                                    .arg(loop)));
        } else {
            QVERIFY(Sh(mnt, QStringLiteral("head -c 3000000 /dev/urandom > written.bin && mkdir more && echo x > more/y && sync"), 120));
            QVERIFY(QProcess::execute(QStringLiteral("umount"), {mnt}) == 0);
            other.mounted = false;
        }
        // A mount that rewrites the start of its volume shows the fault where there was one.
        if (kind == QLatin1String("xfs") || kind == QLatin1String("fat32")) QVERIFY2(volumeStart() != before, qPrintable(kind));
        PressRefresh(*form);
        QTRY_VERIFY_WITH_TIMEOUT(fatPart() >= 0, 30000);
        QVERIFY2(Drives.List[size_t(fatPart())].Analysed != aiNone, qPrintable(kind));
        QVERIFY2(Found("KEPT.TXT"), qPrintable(kind));
        // And a saving of the analysed volume's file saves it.
        const int root = Folders.GetDriveRootNode(fatPart());
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        int old = -1;
        for (int i = 0; i < Files.Count(); ++i)
            if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String("KEPT.TXT"), Qt::CaseInsensitive) == 0) old = i;
        QVERIFY(old >= 0);
        form->FileListFrame->SelectItem(old);
        const QString out = work.filePath(QStringLiteral("mnt-out-") + kind);
        QVERIFY(RecoverThroughWizard(*form, out));
        QFile saved(QDir(out).filePath(QStringLiteral("KEPT.txt")));
        QVERIFY2(saved.open(QIODevice::ReadOnly) && saved.readAll() == "the analysed volume", qPrintable(prompts.join(QLatin1Char('|'))));
        const QString medium = QString::fromStdString(Txt(e_Drives, 36)).section(QLatin1Char('%'), 0, 0);
        QVERIFY(!medium.isEmpty());
        QVERIFY2(!prompts.join(QLatin1Char('|')).contains(medium), qPrintable(prompts.join(QLatin1Char('|'))));
        form->FCanAskOnClose = false;
        form->close();
        QFile::remove(disk);
    }

    // A disk image with FAT32, ext4, XFS and btrfs partitions attached as a partitioned loop
    // device (losetup -P), as a user attaches one: the FAT32 volume is analysed, the others
    // are mounted, written and unmounted. A write through the device is a write to the
    // medium, not another medium: F5 keeps the analysis, and its file is saved whole, also
    // while more is written beside it without F5.
    void aLoopDiskWrittenBesideTheAnalysedVolumeKeepsIt_data() {
        QTest::addColumn<QStringList>("written");
        QTest::newRow("ext4") << QStringList{QStringLiteral("ext4")};
        QTest::newRow("xfs") << QStringList{QStringLiteral("xfs")};
        QTest::newRow("btrfs") << QStringList{QStringLiteral("btrfs")};
        QTest::newRow("all three") << QStringList{QStringLiteral("btrfs"), QStringLiteral("xfs"), QStringLiteral("ext4")};
    }

    void aLoopDiskWrittenBesideTheAnalysedVolumeKeepsIt() {
        QFETCH(QStringList, written);
        for (const char* tool : {"losetup", "sfdisk", "mkfs.fat", "mcopy", "mkfs.ext4", "mkfs.xfs", "mkfs.btrfs", "mount"})
            if (QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")}).isEmpty())
                QSKIP(qPrintable(QLatin1String(tool) + QStringLiteral(" is missing")));
        TMachineDevices restore;
        const QString dir = work.filePath(QStringLiteral("loopdisk%1").arg(++FCards));
        QVERIFY(QDir().mkpath(dir));
        // 1.1 GiB, sparse: FAT32 of 64 MiB at sector 2048 holding KEPT.TXT, ext4 of 64 MiB,
        // XFS of 320 MiB, btrfs of 640 MiB.
        QVERIFY(Sh(dir, QStringLiteral("truncate -s 1126M disk.img && printf 'label: dos\\nlabel-id: 0x10adf00d\\nstart=2048, size=131072, type=c\\n"
                                       "start=133120, size=131072, type=83\\nstart=264192, size=655360, type=83\\nstart=919552, size=1310720, type=83\\n' | sfdisk -q disk.img && "
                                       "mkfs.fat -F 32 -s 1 -i 33333333 --offset 2048 disk.img 65536 >/dev/null && seq 1 60000 > KEPT.TXT && mcopy -i disk.img@@1M KEPT.TXT ::")));
        struct TDisk {
            QString loop;
            QStringList mounted;
            ~TDisk() {
                for (const QString& m : mounted) QProcess::execute(QStringLiteral("umount"), {m});
                if (!loop.isEmpty()) QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
            }
        } disk;
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-P"), QDir(dir).filePath(QStringLiteral("disk.img"))});
        disk.loop = losetup.waitForFinished(60000) && losetup.exitCode() == 0 ? QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed() : QString();
        if (!disk.loop.startsWith(QStringLiteral("/dev/loop"))) QSKIP("this machine does not let a loop device be attached");
        const QString loop = disk.loop;
        const QMap<QString, QString> partition{{QStringLiteral("ext4"), loop + QStringLiteral("p2")},
                                               {QStringLiteral("xfs"), loop + QStringLiteral("p3")},
                                               {QStringLiteral("btrfs"), loop + QStringLiteral("p4")}};
        AddPartitions(loop);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(loop + QStringLiteral("p4")), 30000);
        QVERIFY(Sh(dir, QStringLiteral("mkfs.ext4 -q -F %1 && mkfs.xfs -q -f %2 && mkfs.btrfs -q -f %3 >/dev/null")
                            .arg(partition[QStringLiteral("ext4")], partition[QStringLiteral("xfs")], partition[QStringLiteral("btrfs")]),
                   120));
        // Mounts Kind's volume, writes Megabytes of it, and unmounts it unless Stay.
        const auto writeTo = [&](const QString& Kind, int Megabytes, bool Stay) {
            const QString mnt = QDir(dir).filePath(QStringLiteral("mnt-") + Kind);
            if (!QDir().mkpath(mnt) || !Sh(dir, QStringLiteral("mount -t %1 %2 %3").arg(Kind, partition[Kind], mnt))) return false;
            disk.mounted << mnt;
            if (!Sh(mnt, QStringLiteral("head -c %1 /dev/urandom > w$$.bin && mkdir -p more && echo x > more/y$$ && sync").arg(Megabytes * 1000000), 120)) return false;
            if (Stay) return true;
            disk.mounted.removeAll(mnt);
            return QProcess::execute(QStringLiteral("umount"), {mnt}) == 0;
        };
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const auto fatPart = [&] {
            for (int n = 0; n < Drives.Count(); ++n)
                if (Drives.List[size_t(n)].Drive == loop.toStdString() && !Drives.IsPhysical(n) && Drives.List[size_t(n)].FirstSector == 2048)
                    return n;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(fatPart() >= 0, 30000);
        QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(fatPart())));
        QVERIFY(Found("KEPT.TXT"));
        // Mounted, written and unmounted beside it, then F5.
        for (const QString& kind : written) QVERIFY2(writeTo(kind, 3, false), qPrintable(kind));
        PressRefresh(*form);
        QTRY_VERIFY_WITH_TIMEOUT(fatPart() >= 0, 30000);
        QVERIFY(Drives.List[size_t(fatPart())].Analysed != aiNone);
        QVERIFY(Found("KEPT.TXT"));
        // 10 MB more written beside it without F5, the volume still mounted: the file is saved.
        QVERIFY(writeTo(written.first(), 10, true));
        const int root = Folders.GetDriveRootNode(fatPart());
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        int kept = -1;
        for (int i = 0; i < Files.Count(); ++i)
            if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String("KEPT.TXT"), Qt::CaseInsensitive) == 0) kept = i;
        QVERIFY(kept >= 0);
        form->FileListFrame->SelectItem(kept);
        const QString out = QDir(dir).filePath(QStringLiteral("out"));
        prompts.clear();
        QVERIFY(RecoverThroughWizard(*form, out));
        QFile saved(QDir(out).filePath(QStringLiteral("KEPT.txt"))), original(QDir(dir).filePath(QStringLiteral("KEPT.TXT")));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QVERIFY2(saved.open(QIODevice::ReadOnly) && saved.readAll() == original.readAll(), qPrintable(prompts.join(QLatin1Char('|'))));
        const QString medium = QString::fromStdString(Txt(e_Drives, 36)).section(QLatin1Char('%'), 0, 0);
        QVERIFY(!medium.isEmpty());
        QVERIFY2(!prompts.join(QLatin1Char('|')).contains(medium), qPrintable(prompts.join(QLatin1Char('|'))));
        QVERIFY(Drives.List[size_t(fatPart())].Analysed != aiNone);
        form->FCanAskOnClose = false;
        form->close();
    }

    // Started as an ordinary user (not root, not in the group "disk") while loop devices
    // this user may not read are attached (nodes root:disk 0660, as a system makes them): a
    // partitioned one and a card without a table. The window is run by the test below, as
    // nobody.
    void disksAnOrdinaryUserMayNotReadAreListedAsSuch() {
        if (!testsupport::CanRunAsAnother({"losetup", "setpriv", "sfdisk", "mkfs.fat"})) return;
        const struct passwd* nobody = ::getpwnam("nobody");
        const struct group* diskGroup = ::getgrnam("disk");
        if (!nobody || !diskGroup) QSKIP("no user nobody or no group disk here");
        // What the ordinary user's run writes (its settings, its temporary files) is its own.
        QTemporaryDir home(QStringLiteral("/tmp/davensil-user-XXXXXX"));
        QVERIFY(home.isValid());
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        const QString dir = work.filePath(QStringLiteral("unreadable%1").arg(++FCards));
        QVERIFY(QDir().mkpath(dir));
        // The partitioned disk: FAT12 at sector 2048, and ext4 (where it can be made) after it
        // for the user's Desktop.
        QVERIFY(Sh(dir, QStringLiteral("truncate -s 16M part.img && printf 'label: dos\\nstart=2048, size=8192, type=1\\nstart=10240, size=8192, type=83\\n' | sfdisk -q part.img && "
                                       "mkfs.fat -F 12 --offset 2048 part.img 4096 >/dev/null && truncate -s 8M card.img && mkfs.fat -F 12 card.img >/dev/null && "
                                       "{ ! command -v mkfs.ext4 >/dev/null || mkfs.ext4 -q -F -E offset=5242880 part.img 4M >/dev/null 2>&1 || true; }")));
        struct TLoops {
            QStringList loops;
            ~TLoops() {
                for (const QString& l : loops) QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), l});
            }
        } attached;
        QStringList nodes;
        for (const QString& image : {QStringLiteral("part.img"), QStringLiteral("card.img")}) {
            QProcess losetup;
            losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-P"), QDir(dir).filePath(image)});
            const QString loop = losetup.waitForFinished(60000) && losetup.exitCode() == 0 ? QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed() : QString();
            if (!loop.startsWith(QStringLiteral("/dev/loop"))) QSKIP("this machine does not let a loop device be attached");
            attached.loops << loop;
            nodes << loop;
        }
        AddPartitions(attached.loops[0]);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(attached.loops[0] + QStringLiteral("p1")) && QFile::exists(attached.loops[0] + QStringLiteral("p2")), 30000);
        nodes << attached.loops[0] + QStringLiteral("p1") << attached.loops[0] + QStringLiteral("p2");
        for (const QString& node : nodes) {
            const QByteArray n = QFile::encodeName(node);
            QVERIFY(::chown(n.constData(), 0, diskGroup->gr_gid) == 0 && ::chmod(n.constData(), 0660) == 0);
        }
        // The user's Desktop (a library folder) on the partitioned disk's second volume,
        // mounted by the system for the user: where the machine cannot, there is none.
        struct TMount {
            QString at;
            ~TMount() {
                if (!at.isEmpty()) QProcess::execute(QStringLiteral("umount"), {at});
            }
        } desktop;
        const QString desktopPath = QDir(home.path()).filePath(QStringLiteral("Desktop"));
        QVERIFY(QDir().mkpath(desktopPath));
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), QStringLiteral("-o"), QStringLiteral("ro"),
                                                        attached.loops[0] + QStringLiteral("p2"), desktopPath}) == 0)
            desktop.at = desktopPath;
        testsupport::RunThisTestAs({QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")},
                      QStringLiteral("theWindowOfAnOrdinaryUser"), home.path(),
                      {{QStringLiteral("DAVENSIL_TEST_UNREADABLE"), attached.loops.join(QLatin1Char(' '))},
                       {QStringLiteral("DAVENSIL_TEST_LIBRARY"), desktop.at}});
    }

    // Run as an ordinary user by the test above, with the loop devices it attached in
    // DAVENSIL_TEST_UNREADABLE (the partitioned disk first, the card without a table next)
    // and the Desktop folder it mounted from the first in DAVENSIL_TEST_LIBRARY; skipped
    // otherwise. In each language: no failure is shown at the start or at F5; the disks and
    // their volumes are listed as not readable by this user, each with its size (the card
    // as a disk alone: nothing tells what its sectors hold), their hint saying how to get
    // access, in the large icons too, and no image is offered of them; opening one says so
    // once, naming neither a routine nor a device path, and F5 after it says nothing more,
    // also with the Desktop folder on such a disk shown.
    void theWindowOfAnOrdinaryUser() {
        const QStringList loops = qEnvironmentVariable("DAVENSIL_TEST_UNREADABLE").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (loops.isEmpty()) QSKIP("run as an ordinary user by disksAnOrdinaryUserMayNotReadAreListedAsSuch");
        QVERIFY(::geteuid() != 0);
        TMachineDevices restore;
        const auto noPlaces = [](const QString& Text) {
            return !Text.contains(QLatin1String("/dev/")) && !Text.contains(QLatin1String("/sys/")) && !Text.contains(QLatin1String("::")) &&
                   !Text.contains(QLatin1String("ReadSectors")) && !Text.contains(QLatin1String("open "));
        };
        for (const char* language : {"English", "Russian", "Arabic"}) {
            QStringList prompts;
            auto form = StartInLanguage(language, prompts);
            if (QTest::currentTestFailed()) return;
            QCOMPARE(QString::fromStdString(CurrentLanguage), QLatin1String(language));
            QVERIFY2(prompts.isEmpty(), qPrintable(QLatin1String(language) + QLatin1String(" start: ") + prompts.join(QLatin1Char('|'))));
            PressRefresh(*form);
            QTRY_VERIFY_WITH_TIMEOUT(!form->FLoading && DiskOf(loops[0]) >= 0 && DiskOf(loops[1]) >= 0, 30000);
            QVERIFY(RunQueuedCalls());
            QVERIFY2(prompts.isEmpty(), qPrintable(QLatin1String(language) + QLatin1String(" F5: ") + prompts.join(QLatin1Char('|'))));
            // Each drive read through them: the disks, the partitioned one's volume.
            const QString notReadable = QString::fromStdString(Txt(e_Drives, 37)), access = QString::fromStdString(Txt(e_Drives, 38));
            QVERIFY(!notReadable.isEmpty() && !access.isEmpty());
            int volume = -1;
            for (const QString& loop : loops) {
                int listed = 0;
                for (int n = 0; n < Drives.Count(); ++n) {
                    if (Drives.List[size_t(n)].Drive != loop.toStdString()) continue;
                    ++listed;
                    if (!Drives.IsPhysical(n) && Drives.List[size_t(n)].FirstSector == 2048) volume = n;
                    const QString caption = QString::fromStdString(Drives.List[size_t(n)].Caption);
                    QCOMPARE(QString::fromStdString(Drives.GetDriveTypeCaption(n)), notReadable);
                    const int node = Folders.GetDriveRootNode(n);
                    if (node <= 0) continue;
                    const QString hint = form->FolderTreeModel->data(form->FolderTreeModel->IndexOfNode(node), Qt::ToolTipRole).toString();
                    QVERIFY2(hint.contains(notReadable) && hint.contains(access) && noPlaces(hint), qPrintable(caption + QLatin1String(": ") + hint));
                }
                QVERIFY2(listed > 0, qPrintable(loop));
            }
            QVERIFY(volume >= 0);
            // Each with its size; the card without a table is the disk alone.
            for (int n = 0; n < Drives.Count(); ++n) {
                const std::string& drive = Drives.List[size_t(n)].Drive;
                if (drive != loops[0].toStdString() && drive != loops[1].toStdString()) continue;
                QVERIFY2(Drives.GetSize(n, false) > 0, Drives.List[size_t(n)].Caption.c_str());
                if (drive == loops[1].toStdString()) QVERIFY2(Drives.IsPhysical(n), Drives.List[size_t(n)].Caption.c_str());
            }
            const int card = DiskOf(loops[1]);
            QCOMPARE(Drives.GetSize(card, false), int64_t(8 << 20));
            // The disks' list: no image of such a disk is offered, and the large icons show
            // it greyed, its hint saying what it is.
            form->SelectNode(Folders.GetRootGroupNode(ndPhysicalDrives));
            QTRY_COMPARE(form->ViewCategory, vcDrives);
            form->actView[vsLargeIcons]->trigger();
            form->FileListFrame->SelectDrive(card);
            QTRY_COMPARE(form->SelectedRow(), FT().Data(Folders.GetDriveRootNode(card)));
            form->CheckActionsEnabled();
            QVERIFY(!form->actCreateImage->isEnabled());
            {
                QAbstractItemView* view = form->FileListFrame->ActiveView();
                QModelIndex row;
                for (int r = 0; r < view->model()->rowCount(); ++r)
                    if (view->model()->index(r, 0).data(TFileListModel::DriveNumberRole).toInt() == card) row = view->model()->index(r, 0);
                QVERIFY(row.isValid());
                QVERIFY(row.data(TFileListModel::UnreadableRole).toBool());
                QCOMPARE(row.data(Qt::ForegroundRole).value<QBrush>().color(), QApplication::palette().color(QPalette::Disabled, QPalette::Text));
                bool unchanged = false;
                form->FileListFrame->OnShowHint(QPoint(-1, -1), unchanged);  // forgets the last row hinted
                const QString hint = form->FileListFrame->OnShowHint(view->visualRect(row).center(), unchanged);
                QVERIFY2(hint.contains(notReadable) && hint.contains(access) && noPlaces(hint), qPrintable(hint));
            }
            form->actView[vsDetails]->trigger();
            // Opened: said once; F5 after it says nothing more.
            const auto openSaysOnce = [&](int Node) {
                form->SelectNode(Node);
                QTRY_COMPARE(form->SelectedFolder, Node);
                form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(Node));
                QTRY_VERIFY_WITH_TIMEOUT(!prompts.isEmpty(), 30000);
                QVERIFY(RunQueuedCalls());
                QCOMPARE(prompts.size(), 1);
            };
            const int node = Folders.GetDriveRootNode(volume);
            QVERIFY(node > 0);
            openSaysOnce(node);
            if (QTest::currentTestFailed()) return;
            QVERIFY2(prompts[0].contains(QString::fromStdString(Drives.List[size_t(volume)].Caption)) && prompts[0].contains(access) && noPlaces(prompts[0]),
                     qPrintable(prompts[0]));
            QVERIFY(Drives.List[size_t(volume)].Analysed == aiNone);
            const auto refreshSaysNothingMore = [&](const char* Shown) {
                for (int press = 0; press < 2; ++press) {
                    PressRefresh(*form);
                    QVERIFY(RunQueuedCalls());
                }
                QVERIFY2(prompts.size() == 1, qPrintable(QLatin1String(language) + QLatin1Char(' ') + QLatin1String(Shown) + QLatin1String(" F5: ") + prompts.join(QLatin1Char('|'))));
            };
            refreshSaysNothingMore("volume");
            if (!qEnvironmentVariable("DAVENSIL_TEST_LIBRARY").isEmpty()) {
                const int desktop = Folders.sfDesktop.TN;
                QVERIFY(desktop > 0);
                QVERIFY(!Drives.IsWrongNumber(Folders.sfDesktop.DriveNumber) && Drives.List[size_t(Folders.sfDesktop.DriveNumber)].NoAccess);
                prompts.clear();
                openSaysOnce(desktop);
                if (QTest::currentTestFailed()) return;
                refreshSaysNothingMore("Desktop");
            }
            form->FCanAskOnClose = false;
            form->close();
        }
        Settings.Main.Language = "English";
        LoadLanguage("English");
    }

    // Root refused a disk by the system itself (a container, a security policy; here a
    // window run as root without the right to pass over a device's rights, its card's node
    // mode 000): the disk is listed as not readable, and its hint and the message when it is
    // opened say what fits root (the system refuses it), not "run the program as root". An
    // ordinary user's hint is the one theWindowOfAnOrdinaryUser checks.
    void aDiskRootIsRefusedIsHintedForRoot() {
        if (!testsupport::CanRunAsAnother({"losetup", "setpriv", "mkfs.fat"})) return;
        const QString dir = work.filePath(QStringLiteral("refused%1").arg(++FCards));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(Sh(dir, QStringLiteral("truncate -s 8M card.img && mkfs.fat -F 12 card.img >/dev/null")));
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), QDir(dir).filePath(QStringLiteral("card.img"))});
        const QString loop = losetup.waitForFinished(60000) && losetup.exitCode() == 0 ? QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed() : QString();
        if (!loop.startsWith(QStringLiteral("/dev/loop"))) QSKIP("this machine does not let a loop device be attached");
        struct TLoop {
            QString node;
            ~TLoop() { QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), node}); }
        } attached{loop};
        QVERIFY(::chmod(QFile::encodeName(loop).constData(), 0) == 0);
        QTemporaryDir home(QStringLiteral("/tmp/davensil-root-XXXXXX"));
        QVERIFY(home.isValid());
        const QString without = QStringLiteral("-dac_override,-dac_read_search");
        testsupport::RunThisTestAs({QStringLiteral("--bounding-set=") + without, QStringLiteral("--inh-caps=") + without}, QStringLiteral("theWindowOfARefusedRoot"),
                      home.path(), {{QStringLiteral("DAVENSIL_TEST_REFUSED"), loop}});
    }

    // Run by the test above as root without those rights; skipped otherwise.
    void theWindowOfARefusedRoot() {
        const QString loop = qEnvironmentVariable("DAVENSIL_TEST_REFUSED");
        if (loop.isEmpty()) QSKIP("run as a refused root by aDiskRootIsRefusedIsHintedForRoot");
        QVERIFY(::geteuid() == 0);
        QVERIFY(::access(QFile::encodeName(loop).constData(), R_OK) != 0);
        TMachineDevices restore;
        for (const char* language : {"English", "Arabic"}) {
            QStringList prompts;
            auto form = StartInLanguage(language, prompts);
            if (QTest::currentTestFailed()) return;
            const QString forRoot = QString::fromStdString(Txt(e_Drives, 40)), forUser = QString::fromStdString(Txt(e_Drives, 38));
            QVERIFY(!forRoot.isEmpty() && !forUser.isEmpty());
            const int disk = DiskOf(loop);
            QVERIFY(disk >= 0);
            QCOMPARE(QString::fromStdString(Drives.GetDriveTypeCaption(disk)), QString::fromStdString(Txt(e_Drives, 37)));
            const int node = Folders.GetDriveRootNode(disk);
            QVERIFY(node > 0);
            const QString hint = form->FolderTreeModel->data(form->FolderTreeModel->IndexOfNode(node), Qt::ToolTipRole).toString();
            QVERIFY2(hint.contains(forRoot) && !hint.contains(forUser), qPrintable(hint));
            // Opened: the message says the same.
            form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(node));
            QTRY_VERIFY_WITH_TIMEOUT(!prompts.isEmpty(), 30000);
            QVERIFY(RunQueuedCalls());
            QVERIFY2(prompts.join(QLatin1Char('|')).contains(forRoot) && !prompts.join(QLatin1Char('|')).contains(forUser), qPrintable(prompts.join(QLatin1Char('|'))));
            form->FCanAskOnClose = false;
            form->close();
        }
        Settings.Main.Language = "English";
        LoadLanguage("English");
    }

private:
    // The cards of the sequence-number tests in a folder of their own: old.img and new.img,
    // 16 MiB disks written from one image (the same table, volume serial 11111111 and no
    // label) with the same seven files IMG_0001.TXT to IMG_0007.TXT of the same sizes in
    // the same places, "Old card, picture N." lines on one and "NEW CARD, PICTURE N." on the
    // other; each file's bytes stand in f-old.img and f-new.img. Empty when the tools are
    // missing (the test is skipped) or a step failed (it fails).
    QString SequenceCards() {
        if (QStandardPaths::findExecutable(QStringLiteral("mcopy")).isEmpty()) {
            QTest::qSkip("mtools is missing", __FILE__, __LINE__);
            return {};
        }
        const QString dir = work.filePath(QStringLiteral("seqcards%1").arg(++FCards));
        const auto card = [&](const char* Name, const char* Line) {
            return Sh(dir, QStringLiteral("rm -rf f-%1 && mkdir f-%1 && truncate -s 16M %1 && printf 'label: dos\\nlabel-id: 0\\nstart=2048, size=8192, type=1\\n' | sfdisk -q %1 && "
                                          "mkfs.fat -F 12 -i 11111111 --offset 2048 %1 4096 >/dev/null && "
                                          "for i in 1 2 3 4 5 6 7; do n=0; while [ $n -lt 100 ]; do printf '%2 %s.\\n' $i; n=$((n+1)); done > f-%1/IMG_000$i.TXT; done && "
                                          "mcopy -i %1@@1M f-%1/IMG_000*.TXT ::")
                                   .arg(QLatin1String(Name), QLatin1String(Line)));
        };
        if (!QDir().mkpath(dir) || !card("old.img", "Old card, picture") || !card("new.img", "NEW CARD, PICTURE")) {
            QTest::qFail("the cards could not be made", __FILE__, __LINE__);
            return {};
        }
        // What tells the cards apart lies in their files only.
        QFile a(QDir(dir).filePath(QStringLiteral("old.img"))), b(QDir(dir).filePath(QStringLiteral("new.img")));
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.read(2048 * 512 + 512) != b.read(2048 * 512 + 512)) {
            QTest::qFail("the cards' tables or boot sectors differ", __FILE__, __LINE__);
            return {};
        }
        return dir;
    }

    // The reader Card's manifest, with disk sequence number Seq.
    bool SetCardSequence(const QString& Card, int Seq) {
        return WriteManifestFile(Dev(QStringLiteral("devices.ini")),
                         QStringLiteral("[sdm]\nkind=disk\nfile=%1\nremovable=1\nserial=READER-1\ndiskseq=%2\n").arg(QFileInfo(Card).fileName()).arg(Seq).toUtf8());
    }

    // Puts a copy of Image into the reader Card (a new file) with sequence number Seq.
    bool PutCard(const QString& Dir, const QString& Image, const QString& Card, int Seq) {
        QFile::remove(Card);
        return QFile::copy(QDir(Dir).filePath(Image), Card) && SetCardSequence(Card, Seq);
    }

    // Writes Image over Card in place, as a card swapped in the reader, which gives the disk
    // sequence number Seq.
    bool SwapCardInPlace(const QString& Dir, const QString& Image, const QString& Card, int Seq) {
        QFile from(QDir(Dir).filePath(Image)), to(Card);
        if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::ReadWrite)) return false;
        const QByteArray bytes = from.readAll();
        if (to.write(bytes) != bytes.size()) return false;
        to.close();
        return SetCardSequence(Card, Seq);
    }

    // The partition of the reader Card found in its table; -1 when none.
    static int CardPartition(const QString& Card) { return TablePartitionOf(Card); }

    // Makes the cards of the swap tests in a folder of their own and attaches card.img (a
    // copy of one.img) to a free loop device; the folder, and the device in Loop (empty when
    // a step failed, or when the machine does not allow it: Skip says why). Every card is a 16 MiB
    // disk with the same table (identifier 0) and a FAT12 volume of 4 MiB at sector 2048:
    // one.img: volume serial 11111111, OLD.TXT; serial.img: serial 22222222, NEW.TXT;
    // files.img: serial 11111111, NEW.TXT; swapped.img: serial 11111111, OLD.TXT of the same
    // length with other bytes.
    QString LoopCards(QString& Loop, QString& Skip) {
        Loop.clear();
        Skip.clear();
        if (QStandardPaths::findExecutable(QStringLiteral("losetup"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty() &&
            QStandardPaths::findExecutable(QStringLiteral("losetup")).isEmpty()) {
            Skip = QStringLiteral("losetup is missing");
            return {};
        }
        if (QStandardPaths::findExecutable(QStringLiteral("mcopy")).isEmpty()) {
            Skip = QStringLiteral("mtools is missing");
            return {};
        }
        const QString dir = work.filePath(QStringLiteral("cards%1").arg(++FCards));
        if (!QDir().mkpath(dir)) return {};
        const auto card = [&](const char* Name, const char* Serial, const char* File, const char* Text) {
            return Sh(dir, QStringLiteral("truncate -s 16M %1 && printf 'label: dos\\nlabel-id: 0\\nstart=2048, size=8192, type=1\\n' | sfdisk -q %1 && "
                                          "mkfs.fat -F 12 -i %2 --offset 2048 %1 4096 && printf '%4' > %3 && mcopy -i %1@@1M %3 ::")
                                   .arg(QLatin1String(Name), QLatin1String(Serial), QLatin1String(File), QLatin1String(Text)));
        };
        if (!card("one.img", "11111111", "OLD.TXT", "the old card bytes") || !card("serial.img", "22222222", "NEW.TXT", "the new card") ||
            !card("files.img", "11111111", "NEW.TXT", "the new card") || !card("swapped.img", "11111111", "OLD.TXT", "THE NEW CARD BYTES") ||
            !QFile::copy(QDir(dir).filePath(QStringLiteral("one.img")), QDir(dir).filePath(QStringLiteral("card.img")))) {
            QTest::qFail("the cards could not be made", __FILE__, __LINE__);
            return {};
        }
        // One table, one first sector: only what lies further in tells the cards apart.
        QFile a(QDir(dir).filePath(QStringLiteral("one.img"))), b(QDir(dir).filePath(QStringLiteral("serial.img")));
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.read(512) != b.read(512)) {
            QTest::qFail("the cards' first sectors differ", __FILE__, __LINE__);
            return {};
        }
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), QDir(dir).filePath(QStringLiteral("card.img"))});
        const QString loop = losetup.waitForFinished(60000) && losetup.exitCode() == 0 ? QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed() : QString();
        if (!loop.startsWith(QStringLiteral("/dev/loop"))) {
            Skip = QStringLiteral("this machine does not let a loop device be attached");
            return {};
        }
        Loop = loop;
        return dir;
    }

    // Puts the card Image into the reader: card.img becomes a copy of it (a new file under
    // the same name) and Loop is attached to it anew; with no Image, Loop is detached and
    // attached again to card.img as it is. False when a step failed.
    bool Reattach(const QString& Dir, const QString& Loop, const QString& Image) {
        const auto sizeOf = [&] {
            QFile f(QStringLiteral("/sys/class/block/%1/size").arg(Loop.mid(5)));
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
        };
        // The new card is made first (the device reads the old file until it lets it go), so
        // the device is free only for the moment the kernel takes to detach it. Another
        // program may attach a loop device of its own meanwhile and take that number for a
        // while: the card is put in again once the number is free.
        const QString card = QDir(Dir).filePath(QStringLiteral("card.img")), next = QDir(Dir).filePath(QStringLiteral("next.img"));
        QFile::remove(next);
        if (!Image.isEmpty() &&
            (!QFile::copy(QDir(Dir).filePath(Image), next) || ::rename(QFile::encodeName(next).constData(), QFile::encodeName(card).constData()) != 0))
            return false;
        if (QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), Loop}) != 0) return false;
        if (!QTest::qWaitFor([&] { return sizeOf() == 0; }, 30000)) return false;
        if (!QTest::qWaitFor([&] { return QProcess::execute(QStringLiteral("losetup"), {Loop, card}) == 0; }, 60000)) return false;
        return QTest::qWaitFor([&] { return sizeOf() > 0; }, 30000);
    }

    // Writes the card Image over card.img in place while Loop reads it (as a reader's card
    // swapped under a program that holds no event of it), and drops what the device's cache
    // holds of the old one. False when a step failed.
    bool Rewrite(const QString& Dir, const QString& Loop, const QString& Image) {
        return Sh(Dir, QStringLiteral("dd if=%1 of=card.img bs=1M conv=notrunc status=none && blockdev --flushbufs %2").arg(Image, Loop));
    }

    // The window started in Language (a switch to Arabic takes a restart) as the program
    // opens it, done loading and with the calls queued at its start run; the texts of its
    // questions, from the start on, gathered in Prompts. The test fails when it does not load.
    static std::unique_ptr<TfMain> StartInLanguage(const char* Language, QStringList& Prompts) {
        Settings.Main.Language = Language;
        LoadLanguage(Language);
        const auto gather = [&Prompts](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            Prompts << QString::fromStdString(text);
            return TPromptResult::Ok;
        };
        OnPrompt = gather;
        auto form = NewMainForm();
        InstallRecoveryMaster();
        OnPrompt = gather;
        form->show();
        if (WaitUntilLoaded(*form) && !RunQueuedCalls()) QTest::qFail("the calls queued at the start did not run", __FILE__, __LINE__);
        return form;
    }

    int FCards = 0;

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
