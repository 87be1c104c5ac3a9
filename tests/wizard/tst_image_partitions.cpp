// A whole-disk image with a partition table, mounted from the File menu: each of its
// partitions stands in the tree as a drive of its own, opens and analyses from the tree
// like any drive (Enter, a double click, the path box's Go, the tree's menu), its path reads
// right, the drives view counts what it shows, the disk map draws the partitions on the
// image, and the files of each are saved byte-identical.
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>

#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uListViews.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uDiskManager.h"
#include "mainwindow/uDiskManagerDrive.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uRename.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

class TestImagePartitions : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QStringList prompts;
    bool haveTools = false;
    QString disk;

    // Waits for the analysis that opening Node started; false when it did not end.
    bool Opened(TfMain& form, int Node) { return mainformtest::WaitForAnalysis(form, Node) && !FT().Children(Node).empty(); }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        LoadMasterTexts("English");
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v sfdisk && command -v mkfs.fat && command -v mcopy && command -v mmd"));
        if (!haveTools) return;
        // 64 MiB, an MBR with a FAT16 partition at 1 MiB (20 MiB) and a FAT32 one at 24 MiB
        // (36 MiB), a folder and files in each, one file deleted; 3 MiB free between them (too
        // little to list) and 4 MiB at the end (listed as unallocated space).
        disk = work.filePath(QStringLiteral("disk.img"));
        QVERIFY(Sh(d, QStringLiteral(
            "export MTOOLS_SKIP_CHECK=1; truncate -s 64M disk.img && "
            "printf 'label: dos\\nstart=2048, size=40960, type=6\\nstart=49152, size=73728, type=c\\n' | sfdisk -q disk.img && "
            "mkfs.fat -F 16 -n FIRST --offset 2048 disk.img 20480 && "
            "mkfs.fat -F 32 -n SECOND --offset 49152 disk.img 36864 && "
            "head -c 70000 /dev/urandom > one.bin && seq 1 5000 > two.txt && head -c 3000 /dev/urandom > gone.bin && "
            "mmd -i disk.img@@1M ::/ONE && mcopy -i disk.img@@1M one.bin ::/ONE/ONE.BIN && "
            "mmd -i disk.img@@24M ::/TWO && mcopy -i disk.img@@24M two.txt ::/TWO/TWO.TXT && "
            "mcopy -i disk.img@@24M gone.bin ::/TWO/GONE.BIN && mdel -i disk.img@@24M ::/TWO/GONE.BIN")));
    }

    void init() {
        if (!haveTools) QSKIP("sfdisk, mkfs.fat or mtools is missing: no fixture image");
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        Settings.Master_Recovery.Folders = true;
        IsAnalysing = IsRecovering = IsSearching = false;
    }

    void partitionsOpenFromTheTreeAndSave() {
        auto form = OpenMainForm(prompts);
        const int before = Drives.Count();
        form->CheckActionsEnabled();
        QVERIFY(ChooseInFileDialog([&] { form->actMountImage->trigger(); }, {disk}));
        QCOMPARE(Drives.Count(), before + 4);
        const int image = before, p1 = before + 1, p2 = before + 2, gap = before + 3;
        QCOMPARE(Drives.List[size_t(image)].DriveType, dtDiskImage);
        QCOMPARE(QString::fromStdString(Drives.List[size_t(p1)].Caption), QStringLiteral("Partition 1 (disk.img)"));
        QCOMPARE(QString::fromStdString(Drives.List[size_t(p2)].Caption), QStringLiteral("Partition 2 (disk.img)"));
        QCOMPARE(QString::fromStdString(Drives.List[size_t(gap)].Caption), QStringLiteral("Unallocated Space 0 (disk.img)"));
        QCOMPARE(Drives.List[size_t(gap)].FirstSector, int64_t(122880));
        QCOMPARE(Drives.List[size_t(gap)].SectorsCount, int64_t(8192));

        // The group of mounted images shows the image and its partitions, no row without a
        // caption, and its drives view counts what it shows.
        const int group = Folders.GetRootGroupNode(ndMountedPartitions);
        QVERIFY(group);
        QStringList captions;
        for (int c : FT().Children(group)) captions << QString::fromStdString(FT().Text(c));
        captions.sort();
        QCOMPARE(captions, (QStringList{"Partition 1 (disk.img)", "Partition 2 (disk.img)", "Unallocated Space 0 (disk.img)",
                                        "disk.img"}));
        form->SelectNode(group);
        QTRY_COMPARE(form->SelectedFolder, group);
        int shown = 0;
        for (const TShownItem& i : form->FileListFrame->ShownItems)
            if (!Files.IsWrongNumber(i.FileNumber)) ++shown;
        QCOMPARE(shown, 4);
        const std::array<int, 6> counts = CountDriveListGroups(Drives, false);
        QCOMPARE(counts[size_t(DriveListGroupOf(Drives.List[size_t(p1)], false) - 1)], 4);

        // The disk map draws the two partitions and the unallocated space on the image's
        // strip, as the image's volumes.
        TfrDiskManager* map = form->DiskManagerFrame;
        QVERIFY(map);
        TfrDiskManagerDrive* strip = nullptr;
        QTRY_VERIFY((strip = [&]() -> TfrDiskManagerDrive* {
            for (TfrDiskManagerDrive* s : map->PhysicalDrives)
                if (s->PhysicalDriveNumber() == image) return s;
            return nullptr;
        }()) != nullptr);
        QVERIFY(!strip->Lines.empty());
        std::vector<int> cells;
        for (const auto& c : strip->Lines.front().Cells) cells.push_back(c.aDriveNumber);
        QVERIFY(std::count(cells.begin(), cells.end(), p1) == 1 && std::count(cells.begin(), cells.end(), p2) == 1);
        QCOMPARE(std::count(cells.begin(), cells.end(), gap), 1);

        // Partition 1 opens with Enter on its tree node; the path box names it.
        const int n1 = Folders.GetDriveRootNode(p1);
        QVERIFY(n1);
        form->SelectNode(n1);
        QTRY_COMPARE(form->SelectedFolder, n1);
        form->CheckActionsEnabled();
        QVERIFY(form->actExpand->isEnabled());
        form->tvFolders->setFocus();
        QTest::keyClick(form->tvFolders, Qt::Key_Return);
        QVERIFY(Opened(*form, n1));
        QCOMPARE(Drives.List[size_t(p1)].Analysed, aiFull);
        form->SelectNode(n1);
        QTRY_COMPARE(form->SelectedFolder, n1);
        form->CheckActionsEnabled();
        QVERIFY(form->acttvFoldersRecovery->isEnabled());
        QVERIFY(form->actRecovery->isEnabled());
        const int one = Child(n1, "ONE");
        QVERIFY(one);
        form->SelectNode(one);
        QTRY_COMPARE(form->SelectedFolder, one);
        QCOMPARE(form->cbPath->currentText(), QStringLiteral("Partition 1 (disk.img)/ONE"));

        // Partition 2 opens with a double click on its node.
        const int n2 = Folders.GetDriveRootNode(p2);
        QVERIFY(n2);
        const QModelIndex at = form->FolderTreeModel->IndexOfNode(n2);
        form->tvFolders->scrollTo(at);
        const QPoint centre = form->tvFolders->visualRect(at).center();
        QTest::mouseClick(form->tvFolders->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(form->tvFolders->viewport(), Qt::LeftButton, {}, centre);
        QVERIFY(Opened(*form, n2));
        const int two = Child(n2, "TWO");
        QVERIFY(two);
        // The deleted file is listed too.
        form->SelectNode(two);
        QTRY_COMPARE(form->SelectedFolder, two);
        QStringList rows;
        for (const TShownItem& i : form->FileListFrame->ShownItems)
            if (!Files.IsWrongNumber(i.FileNumber)) rows << QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName);
        rows.sort();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).toUpper(), QStringLiteral("TWO.TXT"));

        // Each partition's folder is saved, byte-identical.
        const QString out1 = work.filePath(QStringLiteral("out1"));
        form->SelectNode(one);
        QTRY_COMPARE(form->SelectedFolder, one);
        QVERIFY(RecoverThroughWizard(*form, out1));
        QCOMPARE(Tree(out1).join(QLatin1Char('|')).toUpper(), QStringLiteral("ONE|ONE/ONE.BIN"));
        QVERIFY(Contents(out1 + "/" + Tree(out1).at(1)) == Contents(work.filePath(QStringLiteral("one.bin"))));
        // The deleted file's lost first letter is asked about: skipped.
        TAnswerer skip([](QWidget* w) {
            if (auto* r = qobject_cast<TfRename*>(w)) r->btnSkip->click();
        });
        const QString out2 = work.filePath(QStringLiteral("out2"));
        form->SelectNode(two);
        QTRY_COMPARE(form->SelectedFolder, two);
        QVERIFY(RecoverThroughWizard(*form, out2));
        QVERIFY(Tree(out2).join(QLatin1Char('|')).toUpper().contains(QStringLiteral("TWO/TWO.TXT")));
        for (const QString& f : Tree(out2))
            if (f.toUpper() == QStringLiteral("TWO/TWO.TXT"))
                QVERIFY(Contents(out2 + "/" + f) == Contents(work.filePath(QStringLiteral("two.txt"))));

        // Unmounting the image takes its partitions along.
        form->SelectNode(group);
        QTRY_COMPARE(form->SelectedFolder, group);
        form->FileListFrame->SelectDrive(image);
        form->actUnmountImage->trigger();
        QCOMPARE(Drives.Count(), before);
    }

    void partitionOpensFromThePathBoxAndTheTreeMenu() {
        auto form = OpenMainForm(prompts);
        const int before = Drives.Count();
        form->RunCommand(QStringLiteral("dsk_file ") + disk);
        QCOMPARE(Drives.Count(), before + 4);
        const int p1 = before + 1, p2 = before + 2;

        // Go in the path box on the partition's path opens it.
        const int n1 = Folders.GetDriveRootNode(p1);
        form->SelectNode(n1);
        QTRY_COMPARE(form->SelectedFolder, n1);
        QCOMPARE(form->cbPath->currentText(), QStringLiteral("Partition 1 (disk.img)"));
        form->CheckActionsEnabled();
        QVERIFY(form->actRefresh->isEnabled());
        form->actRefresh->trigger();
        QVERIFY(Opened(*form, n1));
        QVERIFY(Child(n1, "ONE"));

        // The tree's menu on partition 2: Expand opens it.
        const int n2 = Folders.GetDriveRootNode(p2);
        form->SelectNode(n2);
        QTRY_COMPARE(form->SelectedFolder, n2);
        form->CheckActionsEnabled();
        QVERIFY(form->actExpand->isEnabled());
        form->actExpand->trigger();
        QVERIFY(Opened(*form, n2));
        QVERIFY(Child(n2, "TWO"));
        form->SelectNode(Folders.GetRootGroupNode(ndMountedPartitions));
        form->FileListFrame->SelectDrive(before);
        form->actUnmountImage->trigger();
        QCOMPARE(Drives.Count(), before);
    }
};

QTEST_MAIN(TestImagePartitions)
#include "tst_image_partitions.moc"
