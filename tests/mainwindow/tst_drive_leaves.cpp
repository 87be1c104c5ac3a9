// A drive that leaves the window, or whose medium is another than the one listed: after
// Unmount Image (a disk image's partition, the image itself, a VMware disk's partition and the
// disk itself, each with the partition shown before) every part of the window shows one place
// that exists (the tree's current item, the path box, the list, the information panel, the
// disk map, the wizard's drive page opened after), as a fresh choice of that place shows it;
// and a disk whose file was replaced under its device name (a loop device attached to another
// image) is noticed when its partition is opened, as Refresh (F5) notices it: the drive is
// listed anew under the new medium's name and the user is told, never the new medium's files
// under the old name.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include <cstdio>

#include "common/e_uLanguage.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "gui/uMasterChooseDrive.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uDiskManager.h"
#include "mainwindow/uDiskManagerDrive.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uStatusBar.h"
#include "wizard/uRecoveryMaster.h"

using namespace mainformtest;

namespace {

// The first partition listed on Drive; -1 when none.
int PartitionOn(const std::string& Drive) {
    for (int d : DrivesOn(Drive))
        if (Drives.List[size_t(d)].FirstSector > 0 && !Drives.IsPhysical(d) &&
            Drives.List[size_t(d)].ReceivedType != rtByUnallocatedSpace)
            return d;
    return -1;
}

QStringList Captions() {
    QStringList out;
    for (const TDriveInfo& d : Drives.List) out << QString::fromStdString(d.Caption);
    return out;
}

// The drive preselected on the wizard's drive page (Master, Next); -1 when none. The wizard
// is closed again.
int WizardChoice(TfMain& Form) {
    int chosen = -2;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfRecoveryMaster* w = RecoveryMaster();
        if (!w || !w->isVisible() || chosen != -2) return;
        if (w->ActivePage() == mpWelcome) {
            w->btnNext->click();
        } else if (w->ActivePage() == mpChooseDrive) {
            chosen = w->frmMasterChooseDrive->IsSelected() ? w->frmMasterChooseDrive->DriveNumber() : -1;
            QTimer::singleShot(0, w->btnClose, &QPushButton::click);
        }
    });
    poll.start();
    Form.CheckActionsEnabled();
    Form.actMaster->trigger();
    poll.stop();
    return chosen;
}

// What every part of the window shows.
struct TWindowState {
    int Node = 0;
    QString NodeText, Path;
    int Category = -1;
    std::vector<int> Rows, Selected;
    QStringList Panel;
    std::vector<std::pair<int, int>> Map;  // each disk of the map: its drive, its chosen box
    int Wizard = -2;

    QString Describe() const {
        QStringList rows;
        for (int r : Rows) rows << QString::number(r);
        QStringList map;
        for (const auto& [disk, box] : Map) map << QStringLiteral("%1/%2").arg(disk).arg(box);
        return QStringLiteral("node %1 '%2', path '%3', category %4, rows [%5] chosen %6, panel [%7], map [%8], wizard %9")
            .arg(Node)
            .arg(NodeText, Path)
            .arg(Category)
            .arg(rows.join(QLatin1Char(' ')))
            .arg(Selected.empty() ? -1 : Selected.front())
            .arg(Panel.join(QStringLiteral(" | ")), map.join(QLatin1Char(' ')))
            .arg(Wizard);
    }
    bool operator==(const TWindowState&) const = default;
};

TWindowState StateOf(TfMain& Form) {
    TWindowState s;
    s.Node = Form.SelectedNode();
    s.NodeText = s.Node ? QString::fromStdString(FT().Text(s.Node)) : QString();
    s.Path = Form.cbPath->currentText();
    s.Category = int(Form.ViewCategory);
    for (const TShownItem& i : Form.FileListFrame->ShownItems) s.Rows.push_back(i.FileNumber);
    s.Selected = Form.FileListFrame->SelectedFileNumbers();
    for (const TStatusItem& i : Form.frStatusBar->StatusItems)
        s.Panel << QString::fromStdString(i.sCaption) + QLatin1Char('=') + QString::fromStdString(i.sValue);
    if (Form.DiskManagerFrame)
        for (TfrDiskManagerDrive* d : Form.DiskManagerFrame->PhysicalDrives)
            s.Map.emplace_back(d->PhysicalDriveNumber(), d->SelectedVolume());
    s.Wizard = WizardChoice(Form);
    return s;
}

// The machine's own disk with a volume: the window has a Computer to show.
const QByteArray kSystemDisk = "[sda]\nkind=disk\nfile=system.img\nmodel=Fixture Disk\n\n"
                               "[sda1]\nkind=volume\nparent=sda\npartition=1\nstart=2048\nsize=16384\nmount=/\n\n";

bool WriteManifest(const QString& Path, const QByteArray& Bytes) {
    QSaveFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size() && f.commit();
}

}  // namespace

class TestDriveLeaves : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QStringList prompts;

    QString Devices() const { return work.filePath(QStringLiteral("devices")); }

    // A 14 MiB disk image at Path: one FAT16 partition labelled Label (sector 2048, 8 MiB)
    // holding the folder Folder with A.TXT, the rest unallocated.
    bool MakeCard(const QString& Path, const QString& Label, const QString& Folder) {
        return Sh(work.path(), QStringLiteral("export MTOOLS_SKIP_CHECK=1; rm -f part.img '%1' && truncate -s 8M part.img && "
                                              "mkfs.fat -F 16 -s 2 -n %2 part.img && echo %3 > A.TXT && "
                                              "mmd -i part.img ::/%3 && mcopy -i part.img A.TXT ::/%3/A.TXT && "
                                              "truncate -s 14M '%1' && printf 'label: dos\\nstart=2048, size=16384, type=6\\n' | "
                                              "sfdisk -q --no-reread --no-tell-kernel '%1' && "
                                              "dd if=part.img of='%1' bs=512 seek=2048 conv=notrunc status=none")
                                   .arg(Path, Label, Folder));
    }

    QString Dev(const QString& Name) const { return QDir(Devices()).filePath(Name); }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        haveTools = fixtures::HaveTools({"sfdisk", "mkfs.fat", "mmd", "mcopy", "qemu-img"});
        if (!haveTools) return;
        QVERIFY(MakeCard(work.filePath(QStringLiteral("card.img")), QStringLiteral("CARD"), QStringLiteral("DOCS")));
        QVERIFY(MakeCard(work.filePath(QStringLiteral("old.img")), QStringLiteral("OLDCARD"), QStringLiteral("OLDDIR")));
        QVERIFY(MakeCard(work.filePath(QStringLiteral("new.img")), QStringLiteral("NEWCARD"), QStringLiteral("NEWDIR")));
        QVERIFY(Sh(work.path(), QStringLiteral("qemu-img convert -f raw -O vmdk card.img card.vmdk")));
        QVERIFY(QFile::copy(work.filePath(QStringLiteral("card.img")), QDir(Devices()).filePath(QStringLiteral("system.img"))));
        QVERIFY(WriteManifest(Dev(QStringLiteral("devices.ini")), kSystemDisk));
    }

    void init() {
        if (!haveTools) QSKIP("sfdisk, mkfs.fat, mtools or qemu-img is missing: no fixture image");
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        IsAnalysing = IsRecovering = IsSearching = false;
    }

    void unmountLeavesOnePlaceThatExists_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("whole");  // the whole disk unmounted, chosen in the tree, else the partition shown
        QTest::newRow("a disk image's partition") << QStringLiteral("card.img") << false;
        QTest::newRow("a disk image, its partition shown") << QStringLiteral("card.img") << true;
        QTest::newRow("a VMware disk's partition") << QStringLiteral("card.vmdk") << false;
        QTest::newRow("a VMware disk, its partition shown") << QStringLiteral("card.vmdk") << true;
    }

    void unmountLeavesOnePlaceThatExists() {
        QFETCH(QString, image);
        QFETCH(bool, whole);
        auto form = OpenMainForm(prompts);
        const std::string file = work.filePath(image).toStdString();
        const int imageNode = MountImage(*form, work.filePath(image));
        QVERIFY(imageNode);
        const int partition = PartitionOn(file);
        QVERIFY2(partition >= 0, qPrintable(Captions().join(QLatin1Char('|'))));
        const QString partitionCaption = QString::fromStdString(Drives.List[size_t(partition)].Caption);

        // The partition opened and shown, as a user opens it.
        const int shown = Folders.GetDriveRootNode(partition);
        QVERIFY(OpenNode(*form, shown));
        QVERIFY(Child(shown, "DOCS"));
        form->SelectNode(shown);
        QTRY_COMPARE(form->SelectedFolder, shown);
        QCOMPARE(form->cbPath->currentText(), partitionCaption);
        QTRY_COMPARE(Drives.Current, partition);
        if (whole) {
            // The disk chosen in the tree.
            form->SelectNode(imageNode);
            QTRY_COMPARE(form->SelectedFolder, imageNode);
        }
        const std::string gone = whole ? Drives.List[size_t(DrivesOn(file).front())].Caption : partitionCaption.toStdString();
        form->CheckActionsEnabled();
        QVERIFY(form->actUnmountImage->isEnabled());
        prompts.clear();
        form->actUnmountImage->trigger();
        QCOMPARE(prompts.size(), 1);
        QTRY_VERIFY(whole ? DrivesOn(file).empty() : PartitionOn(file) < 0);
        QVERIFY(RunQueuedCalls());

        // Every part shows Computer, the place a drive that goes leaves.
        const TWindowState after = StateOf(*form);
        QVERIFY2(after.Node == Folders.GetRootGroupNode(ndMyComputer), qPrintable(after.Describe()));
        QCOMPARE(after.Path, QString::fromStdString(GetNodePath(after.Node, false)));
        QCOMPARE(form->SelectedFolder, after.Node);
        QCOMPARE(after.Category, int(vcDrives));
        for (const QString& p : after.Panel) QVERIFY2(!p.contains(QString::fromStdString(gone)), qPrintable(after.Describe()));
        QSet<int> disks;
        for (int d = 0; d < Drives.Count(); ++d)
            if (Drives.IsPhysical(d)) disks << d;
        QSet<int> mapped;
        for (const auto& [disk, box] : after.Map) mapped << disk;
        QCOMPARE(mapped, disks);
        for (int d = 0; d < Drives.Count(); ++d) QVERIFY2(Drives.List[size_t(d)].Caption != gone, gone.c_str());
        // The current drive went: no drive the user did not choose (the one that took its
        // number) stands as the current one.
        QCOMPARE(Drives.Current, -1);
        // The wizard preselects no part of the image the user left.
        QVERIFY2(after.Wizard == -1 || (!Drives.IsWrongNumber(after.Wizard) && Drives.List[size_t(after.Wizard)].Drive != file),
                 qPrintable(after.Describe()));

        // A fresh choice of the same place shows the same.
        form->SelectNode(Folders.GetRootGroupNode(ndLibrary));
        QTRY_COMPARE(form->SelectedFolder, Folders.GetRootGroupNode(ndLibrary));
        form->SelectNode(after.Node);
        QTRY_COMPARE(form->SelectedFolder, after.Node);
        QVERIFY(RunQueuedCalls());
        const TWindowState fresh = StateOf(*form);
        QVERIFY2(fresh == after, qPrintable(after.Describe() + QStringLiteral("\n    fresh: ") + fresh.Describe()));
        form->FCanAskOnClose = false;
        form->close();
    }

    // A disk listed with one medium and holding another when its partition is opened (the file
    // behind its device name replaced, as a loop device attached to another image; a card
    // reader given another card): the new medium is noticed as Refresh (F5) notices it.
    void aChangedMediumIsNoticedWhenItsDriveIsOpened_data() {
        QTest::addColumn<QByteArray>("device");  // the disk's section of the device manifest
        QTest::addColumn<bool>("inPlace");       // the new card written over the old file, else a new file put in its place
        QTest::addColumn<QByteArray>("after");   // the section once the new medium is in, when it changes
        const QByteArray volume = "[sdb1]\nkind=volume\nparent=sdb\npartition=1\nstart=2048\nsize=16384\n";
        QTest::newRow("a loop device attached to another image, its volume")
            << "[sdb]\nkind=disk\nfile=stick.img\n\n" + volume << false << QByteArray();
        QTest::newRow("a loop device attached to another image, a partition of its table")
            << QByteArray("[sdb]\nkind=disk\nfile=stick.img\n") << false << QByteArray();
        QTest::newRow("a card reader given another card")
            << "[sdb]\nkind=disk\nfile=stick.img\nremovable=1\nserial=READER\ndiskseq=7\n\n" + volume << true
            << "[sdb]\nkind=disk\nfile=stick.img\nremovable=1\nserial=READER\ndiskseq=8\n\n" + volume;
    }

    void aChangedMediumIsNoticedWhenItsDriveIsOpened() {
        QFETCH(QByteArray, device);
        QFETCH(bool, inPlace);
        QFETCH(QByteArray, after);
        const QString stick = Dev(QStringLiteral("stick.img"));
        QFile::remove(stick);
        QVERIFY(QFile::copy(work.filePath(QStringLiteral("old.img")), stick));
        QVERIFY(WriteManifest(Dev(QStringLiteral("devices.ini")), kSystemDisk + device));
        struct TRestore {
            QString Manifest;
            ~TRestore() { WriteManifest(Manifest, kSystemDisk); }
        } restore{Dev(QStringLiteral("devices.ini"))};
        auto form = OpenMainForm(prompts);
        const int listed = PartitionOn(stick.toStdString());
        QVERIFY2(listed >= 0, qPrintable(Captions().join(QLatin1Char('|'))));
        const QString oldCaption = QString::fromStdString(Drives.List[size_t(listed)].Caption);

        // The new medium comes in behind the device's name.
        if (inPlace) {
            QFile from(work.filePath(QStringLiteral("new.img")));
            QFile to(stick);
            QVERIFY(from.open(QIODevice::ReadOnly) && to.open(QIODevice::ReadWrite));
            QCOMPARE(to.write(from.readAll()), from.size());
        } else {
            const QString fresh = Dev(QStringLiteral("stick.new"));
            QVERIFY(QFile::copy(work.filePath(QStringLiteral("new.img")), fresh));
            QVERIFY(std::rename(fresh.toLocal8Bit().constData(), stick.toLocal8Bit().constData()) == 0);
        }
        if (!after.isEmpty()) QVERIFY(WriteManifest(Dev(QStringLiteral("devices.ini")), kSystemDisk + after));
        // What a fresh listing names the partition now.
        QString freshCaption;
        {
            TDrives now;
            now.Fill();
            for (const TDriveInfo& d : now.List)
                if (d.Drive == stick.toStdString() && d.FirstSector == Drives.List[size_t(listed)].FirstSector &&
                    d.DriveType == Drives.List[size_t(listed)].DriveType)
                    freshCaption = QString::fromStdString(d.Caption);
        }
        QVERIFY(!freshCaption.isEmpty());

        // The partition opened as a user opens it: the user is told, and the drive is listed
        // anew as Refresh lists it, its old medium's name gone.
        prompts.clear();
        const int oldNode = Folders.GetDriveRootNode(listed);
        QVERIFY(OpenNode(*form, oldNode));
        // Never the new medium's folders under the old medium's name.
        if (freshCaption != oldCaption && FT().Exists(oldNode) && FT().Text(oldNode) == oldCaption.toStdString())
            QVERIFY(!Child(oldNode, "NEWDIR"));
        QVERIFY2(prompts.size() == 1 && prompts[0].contains(oldCaption), qPrintable(prompts.join(QLatin1Char('|'))));
        QTRY_VERIFY(!IsAnalysing);
        const int now = PartitionOn(stick.toStdString());
        QVERIFY(now >= 0);
        QCOMPARE(QString::fromStdString(Drives.List[size_t(now)].Caption), freshCaption);
        QVERIFY(Drives.List[size_t(now)].Analysed == aiNone);
        if (freshCaption != oldCaption) QVERIFY2(!Captions().contains(oldCaption), qPrintable(Captions().join(QLatin1Char('|'))));
        // Opened then: the new medium's folders under its own name.
        const int node = Folders.GetDriveRootNode(now);
        QVERIFY(OpenNode(*form, node));
        QVERIFY(Child(node, "NEWDIR"));
        QVERIFY(!Child(node, "OLDDIR"));
        QCOMPARE(QString::fromStdString(FT().Text(node)), freshCaption);
        form->FCanAskOnClose = false;
        form->close();
    }
};

QTEST_MAIN(TestDriveLeaves)
#include "tst_drive_leaves.moc"
