// Partition-recovery mode through the window on disks made at test time with mkfs.fat
// (--offset, and -h on a volume copied in) at several places, sizes and cluster sizes, alone
// or beside NTFS and FAT32 volumes, with the partition table kept or wiped. The wizard's full
// analysis (its default settings) counts exactly the volumes on the disk; each is a sub-drive
// under the disk listing its own files; and Recovery, after a click on a sub-drive in the
// tree and then on the disk, saves the files of every volume, byte-identical. In normal mode,
// Recovery after going up in the tree saves the folder shown, not only the one just left.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"
#include "gui/uMasterChooseDrive.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "wizard/uPartRecMaster.h"
#include "wizard/uPartRecMasterPages.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

class TestPartRecVolumes : public QObject {
    Q_OBJECT
    QTemporaryDir runtime_;
    QTemporaryDir work_;
    QStringList prompts_;
    int disks_ = 0;

    // Walks the partition-recovery wizard from the Master command with its default settings,
    // the image mounted from its drive page; the finish page's drive counter.
    QString RunWizard(TfMain& form, const QString& dir) {
        int step = 0;
        QString drivesText;
        bool dialogAnswered = false;
        TAnswerer answer([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || dialogAnswered) return;
            dialogAnswered = true;
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            d->setDirectory(dir);
            name->setText(QStringLiteral("disk.img"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfPartRecMaster* w = PartRecMaster();
            if (!w->isVisible() || QApplication::activeModalWidget() != w) return;
            if (step == 0 && w->FActivePage == ppWelcome) {
                step = 1;
                w->btnNext->click();
            } else if (step == 1 && w->FActivePage == ppChooseDrive) {
                step = 2;
                w->frmMasterChooseDrive->btnMountImage->click();
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
            } else if (step == 2 && w->FActivePage == ppAnalyseType) {
                step = 3;
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
            } else if (step == 3 && w->FActivePage == ppFinish) {
                step = 4;
                drivesText = w->frmMasterFinish->lblDrivesFound->text();
                w->btnNext->click();
            }
        });
        poll.start();
        form.CheckActionsEnabled();
        if (!form.actMaster->isEnabled()) return QStringLiteral("Master disabled");
        form.actMaster->trigger();
        if (!dialogAnswered) return QStringLiteral("no file dialog");
        return step == 4 ? drivesText : QStringLiteral("wizard stopped at step %1").arg(step);
    }

    // Clicks a node of the folder tree and waits until the file list shows it.
    static void ClickNode(TfMain& form, int node) {
        const QModelIndex at = form.FolderTreeModel->IndexOfNode(node);
        form.tvFolders->scrollTo(at);
        QTest::mouseClick(form.tvFolders->viewport(), Qt::LeftButton, {}, form.tvFolders->visualRect(at).center());
        QTRY_COMPARE(form.SelectedFolder, node);
        QTRY_VERIFY(!IsAnalysing && !form.IsAnalyseProgressShowing());
    }

    // The names of the file list's rows.
    static QStringList ShownNames(TfMain& form) {
        QStringList names;
        for (const TShownItem& i : form.FileListFrame->ShownItems)
            if (!Files.IsWrongNumber(i.FileNumber)) names << QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName);
        return names;
    }

    // Every file below Root by its name (upper case); a name met twice maps to "".
    static std::map<QString, QString> FilesBelow(const QString& Root) {
        std::map<QString, QString> out;
        QDirIterator it(Root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString key = QFileInfo(path).fileName().toUpper();
            out[key] = out.count(key) ? QString() : path;
        }
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime_.path(), work_.path()));
        QVERIFY(LoadMasterTexts("English"));
        Settings.Master.AutoClose = false;
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.ADS = false;
    }

    void everyVolumeFoundListedAndSaved_data() {
        QTest::addColumn<int>("sectors");
        QTest::addColumn<bool>("table");
        QTest::addColumn<QStringList>("volumes");  // make_volumes_disk.sh's volume arguments
        const QStringList four = {"fat16:2048:40960", "ntfs:55296:77824", "fat32:133120:77824", "fat16:210944:32768:0:hidden"};
        QTest::newRow("four volumes, table kept") << 262144 << true << four;
        QTest::newRow("four volumes, table wiped") << 262144 << false << four;
        QTest::newRow("FAT16 of 16 MiB, files in its root") << 131072 << false << QStringList{"fat16:2048:32768:0:offset:root"};
        QTest::newRow("FAT16 of 20 MiB, 4 sectors a cluster") << 131072 << false << QStringList{"fat16:2048:40960:4"};
        QTest::newRow("FAT16 of 16 MiB, 2 sectors a cluster, made with -h, table kept")
            << 131072 << true << QStringList{"fat16:4096:32768:2:hidden:root"};
        QTest::newRow("FAT16 of 4096-byte sectors before FAT12 of 512-byte sectors, table wiped")
            << 131072 << false << QStringList{"fat16:2048:40960:1:offset:deleted:4096", "fat12:43008:24576:8"};
    }
    void everyVolumeFoundListedAndSaved() {
        QFETCH(int, sectors);
        QFETCH(bool, table);
        QFETCH(QStringList, volumes);
        Drives.Clear();
        Files.List.clear();
        if (!fixtures::HaveLostPartitionTools()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const QString dir = work_.filePath(QStringLiteral("disk%1").arg(++disks_));
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(testsupport::Run("bash " + fixtures::Quote(fixtures::ScriptPath("make_volumes_disk.sh")) + " " +
                                  fixtures::Quote(dir.toStdString()) + " " + std::to_string(sectors) +
                                  (table ? " table " : " none ") + volumes.join(' ').toStdString() + " >/dev/null 2>&1"),
                 0);

        auto form = OpenMainForm(prompts_);
        InstallPartRecMaster();
        PartRecMode = true;
        const int disk = Drives.Count();
        const QString counted = RunWizard(*form, dir);
        QCOMPARE(QString::fromStdString(Drives.List[size_t(disk)].Drive), dir + "/disk.img");
        QCOMPARE(counted, QStringLiteral("Drives found: %1").arg(volumes.size()));

        // One sub-drive a volume, under the disk, at the volume's start (in 512-byte sectors:
        // a volume counts in its own).
        std::vector<int64_t> starts, want;
        for (const QString& v : volumes) want.push_back(v.section(':', 1, 1).toLongLong());
        std::vector<int> subs;
        for (int n = 0; n < Drives.Count(); ++n)
            if (Drives.IsSubDrive(n) && Drives.IsParentDriveForSubDrive(disk, n)) {
                subs.push_back(n);
                starts.push_back(Drives.List[size_t(n)].FirstSector * Units512Of(Drives.List[size_t(n)]));
            }
        std::sort(starts.begin(), starts.end());
        QCOMPARE(starts, want);

        // Each lists its root files when clicked in the tree.
        const int diskNode = Folders.GetDriveRootNode(disk);
        QVERIFY(diskNode);
        for (int s : subs) {
            const int node = Folders.GetDriveRootNode(s);
            QVERIFY(node && FT().Parent(node) == diskNode);
            ClickNode(*form, node);
            const QString volume = QString::fromStdString(Drives.List[size_t(s)].VolumeName);  // VOLn
            QVERIFY2(ShownNames(*form).contains("NOTE" + volume.mid(3) + ".TXT", Qt::CaseInsensitive),
                     qPrintable(volume + ": " + ShownNames(*form).join('|')));
        }

        // A sub-drive clicked, then the disk: the disk is what is chosen, and Recovery saves
        // every volume's files.
        ClickNode(*form, Folders.GetDriveRootNode(subs.front()));
        ClickNode(*form, diskNode);
        QCOMPARE(form->cbPath->currentText().toStdString(), GetNodePath(diskNode, false));
        const QString out = work_.filePath(QStringLiteral("out%1").arg(disks_));
        QVERIFY(RecoverThroughWizard(*form, out));
        const std::map<QString, QString> saved = FilesBelow(out);
        int compared = 0;
        for (int v = 1; v <= volumes.size(); ++v) {
            const QString src = dir + QStringLiteral("/v%1").arg(v);
            for (const QFileInfo& f : QDir(src).entryInfoList(QDir::Files)) {
                const auto it = saved.find(f.fileName().toUpper());
                QVERIFY2(it != saved.end() && !it->second.isEmpty(), qPrintable(f.fileName()));
                QVERIFY2(Contents(it->second) == Contents(f.filePath()), qPrintable(f.fileName()));
                ++compared;
            }
        }
        QVERIFY(compared >= 2 * volumes.size());
        form.reset();
        PartRecMode = false;
    }

    // Normal mode: going up from a folder in the tree leaves that folder highlighted in the
    // list, and Recovery then saves the folder the tree shows, all of it; once the user
    // presses the highlighted row in the list, that row alone is what Recovery saves.
    void recoveryAfterGoingUpSavesTheFolderShown() {
        Drives.Clear();
        Files.List.clear();
        PartRecMode = false;
        if (!fixtures::HaveLostPartitionTools()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const QString dir = work_.filePath(QStringLiteral("normal"));
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(testsupport::Run("bash " + fixtures::Quote(fixtures::ScriptPath("make_volumes_disk.sh")) + " " +
                                  fixtures::Quote(dir.toStdString()) + " 131072 table fat16:2048:32768 >/dev/null 2>&1"),
                 0);
        auto form = OpenMainForm(prompts_);
        QVERIFY(MountImage(*form, dir + "/disk.img"));
        int part = -1;
        for (int n = 0; n < Drives.Count(); ++n)
            if (Drives.List[size_t(n)].DriveType == dtPartitionImage && Drives.List[size_t(n)].FirstSector == 2048 &&
                Drives.List[size_t(n)].ReceivedType != rtByUnallocatedSpace)
                part = n;
        QVERIFY(part >= 0);
        const int root = Folders.GetDriveRootNode(part);
        QVERIFY(OpenNode(*form, root));
        const int docs = Child(root, "DOCS");
        QVERIFY(docs);
        ClickNode(*form, docs);
        ClickNode(*form, root);
        // The folder just left stands highlighted.
        QCOMPARE(form->FileListFrame->GetSelected(), FT().Data(docs));

        const QString all = work_.filePath(QStringLiteral("normal_all"));
        QVERIFY(RecoverThroughWizard(*form, all));
        std::map<QString, QString> saved = FilesBelow(all);
        for (const char* name : {"FILE1.BIN", "NOTE1.TXT", "IN1.TXT", "DEEP1.TXT"}) {
            QVERIFY2(saved.count(name) && !saved[name].isEmpty(), name);
            const QString source = QDir(dir + "/v1").filePath(name);
            QVERIFY2(Contents(saved[name]) == Contents(source), name);
        }

        // The highlighted row pressed in the list: it is the user's choice now.
        QAbstractItemView* view = form->FileListFrame->ActiveView();
        int row = -1;
        for (size_t r = 0; r < form->FileListFrame->ShownItems.size(); ++r)
            if (form->FileListFrame->ShownItems[r].FileNumber == FT().Data(docs)) row = int(r);
        QVERIFY(row >= 0);
        const QModelIndex at = view->model()->index(row, 0);
        view->scrollTo(at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
        QTRY_COMPARE(form->FileListFrame->GetSelected(), FT().Data(docs));
        const QString one = work_.filePath(QStringLiteral("normal_docs"));
        QVERIFY(RecoverThroughWizard(*form, one));
        saved = FilesBelow(one);
        QVERIFY(saved.count("IN1.TXT") && saved.count("DEEP1.TXT"));
        QVERIFY(!saved.count("FILE1.BIN") && !saved.count("NOTE1.TXT"));
        form.reset();
    }
};

QTEST_MAIN(TestPartRecVolumes)
#include "tst_partrec_volumes.moc"
