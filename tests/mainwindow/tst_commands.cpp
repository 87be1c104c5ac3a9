// The main form on real images: opening a FAT32 image's drive analyses it under the
// analysis-progress window, the tree shows its folders (the deleted one too), back and
// forward return to the same nodes, a typed path is found and selected, the find walk lists
// what was found, Cancel stops an analysis of a 1 GiB image within one block, and a deep
// analysis of a raw image files the carved files under the signature-search folder by type.
#include <QtTest>
#include <algorithm>
#include <QStandardPaths>
#include <QMenu>
#include <QMenuBar>
#include <QContextMenuEvent>
#include <QToolButton>

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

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
#include "mainwindow/uAnalyseProgress.h"
#include "mainwindow/uEventWaitThread.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uStatusBar.h"
#include "sectortools/uDiskTools.h"
#include "sectortools/uFindPartitions.h"

using namespace mainformtest;

namespace {

int LastDrive() { return Drives.Count() - 1; }
}  // namespace

class TestCommands : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString fat32, big, raw;
    std::vector<std::string> prompts;

    std::unique_ptr<TfMain> OpenForm() {
        auto form = mainformtest::NewMainForm();
        form->show();
        mainformtest::WaitUntilLoaded(*form);
        prompts.clear();
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts.push_back(text);
            return TPromptResult::Ok;
        };
        return form;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));

        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mmd && command -v mcopy && command -v mdeltree"));
        if (!haveTools) return;
        // A FAT32 volume with nested folders, files and a deleted folder with a file in it.
        fat32 = work.filePath(QStringLiteral("fat32.img"));
        QVERIFY(Sh(d, QStringLiteral(
            "export MTOOLS_SKIP_CHECK=1; truncate -s 64M fat32.img && mkfs.fat -F 32 -n FIXTURE fat32.img && "
            "echo hello > a.txt && echo world > b.txt && "
            "mmd -i fat32.img ::/DOCS ::/DOCS/SUB ::/GONE ::/KEEP && "
            "mcopy -i fat32.img a.txt ::/DOCS/A.TXT && mcopy -i fat32.img b.txt ::/DOCS/SUB/B.TXT && "
            "mcopy -i fat32.img a.txt ::/GONE/C.TXT && mcopy -i fat32.img b.txt ::/KEEP/D.TXT && "
            "mdeltree -i fat32.img ::/GONE")));
        // A sparse 1 GiB FAT32 volume.
        big = work.filePath(QStringLiteral("big.img"));
        QVERIFY(Sh(d, QStringLiteral("truncate -s 1G big.img && mkfs.fat -F 32 -n BIG big.img")));
        // A raw image without any file system, holding a JPEG and a PNG picture.
        raw = work.filePath(QStringLiteral("raw.dd"));
        QVERIFY(mainformtest::WriteCarvablePicturesImage(raw));
    }

    void init() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture images");
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        IsAnalysing = IsRecovering = IsSearching = false;
        Drives.List.clear();
        Files.List.clear();
    }

    void openingAnImageAnalysesItAndTheTreeNavigates() {
        auto form = OpenForm();
        int windowShown = 0;
        AnalyseProgressWindow()->OnRunAnalyse = [&](int d) {
            windowShown += AnalyseProgressWindow()->isVisible();
            AnalyseDrive(d);
        };
        const int root = MountImage(*form, fat32);
        QVERIFY(root);
        QVERIFY(Folders.NodeCanBeAnalysed(root));
        QVERIFY(OpenNode(*form, root));
        AnalyseProgressWindow()->OnRunAnalyse = nullptr;
        QCOMPARE(windowShown, 1);
        QCOMPARE(Drives.List[size_t(LastDrive())].Analysed, aiFull);
        QVERIFY(form->tvFolders->isExpanded(form->FolderTreeModel->IndexOfNode(root)));

        const int docs = Child(root, "DOCS"), keep = Child(root, "KEEP");
        QVERIFY(docs && keep);
        int gone = 0;
        for (int c : FT().Children(root)) {
            const int n = FT().Data(c);
            if (!Files.IsWrongNumber(n) && Files.List[size_t(n)].FileInfo.blnDeleted && Files.List[size_t(n)].FileInfo.blnFolder)
                gone = c;
        }
        QVERIFY2(gone, "the deleted folder is in the tree");
        const int sub = Child(docs, "SUB");
        QVERIFY(sub);

        // Visiting docs, sub, keep; back twice and forward once return to the same nodes.
        for (int n : {docs, sub, keep}) {
            form->SelectNode(n);
            QTRY_COMPARE(form->SelectedFolder, n);
        }
        form->actNavigateBack->trigger();
        QTRY_COMPARE(form->SelectedNode(), sub);
        form->actNavigateBack->trigger();
        QTRY_COMPARE(form->SelectedNode(), docs);
        QVERIFY(!form->actNavigateBack->isEnabled() || NavigateHistory.aCurrentNumber > 0);
        form->actNavigateForward->trigger();
        QTRY_COMPARE(form->SelectedNode(), sub);
        // Back and forward recorded nothing new.
        const auto history = NavigateHistory.aHistory;
        QVERIFY(history.size() >= 3);
        QCOMPARE(history[history.size() - 1], keep);
        QCOMPARE(history[history.size() - 2], sub);
        QCOMPARE(history[history.size() - 3], docs);
        // Up goes to the parent, whose list shows the folder that was left selected.
        form->actNavigateUp->trigger();
        QTRY_COMPARE(form->SelectedNode(), docs);
        QTRY_COMPARE(form->FileListFrame->GetSelected(), FT().Data(sub));
        QCOMPARE(form->FileListFrame->ShownItems.size(), size_t(2));  // SUB and A.TXT
        // The information panel describes the selection.
        QVERIFY(!form->frStatusBar->StatusItems.empty());

        // The path box shows the selected folder's path and takes a typed one.
        const std::string rootPath = GetNodePath(root, false);
        QCOMPARE(QString::fromStdString(GetNodePath(sub, false)), QString::fromStdString(rootPath + "/DOCS/SUB"));
        QCOMPARE(form->cbPath->currentText().toStdString(), rootPath + "/DOCS");
        form->SelectNode(keep);
        QTRY_COMPARE(form->SelectedFolder, keep);
        form->cbPath->setFocus();
        form->cbPath->setEditText(QString::fromStdString(rootPath + "/DOCS/SUB"));
        QTest::keyClick(form->cbPath->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(form->SelectedNode(), sub);
        QCOMPARE(form->cbPath->currentText().toStdString(), rootPath + "/DOCS/SUB");
        // FAT's names ignore letter case, and so does a path to them; a missing one is
        // reported with the typed text.
        form->SelectNode(keep);
        QTRY_COMPARE(form->SelectedFolder, keep);
        prompts.clear();
        GoToPath(rootPath + "/docs/SUB");
        QCOMPARE(form->SelectedNode(), sub);
        QVERIFY(prompts.empty());
        GoToPath(rootPath + "/DOCS/NONE");
        QCOMPARE(form->SelectedNode(), sub);
        QCOMPARE(prompts.size(), size_t(1));
        QVERIFY(prompts[0].find(rootPath + "/DOCS/NONE") != std::string::npos);
    }

    void findWalksEveryFoundFolderOnce() {
        auto form = OpenForm();
        const int root = MountImage(*form, fat32);
        QVERIFY(root);
        QVERIFY(OpenNode(*form, root));
        // The rows the search lists, by name.
        const auto listedNames = [&] {
            std::vector<std::string> out;
            for (const TShownItem& i : form->FileListFrame->ShownItems) out.push_back(Files.List[size_t(i.FileNumber)].FileInfo.strName);
            return out;
        };
        std::vector<std::string> rows;
        form->OnShowFindDialog = [] { return true; };
        form->OnIsFileFind = [](const TFileInfo& fi) {
            return !fi.blnFolder && QString::fromStdString(fi.strName).endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
        };
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        form->CheckActionsEnabled();
        QVERIFY(form->actFindFile->isEnabled());
        form->actFindFile->trigger();
        QVERIFY(!IsSearching);
        QCOMPARE(form->ViewCategory, vcSearchResults);
        rows = listedNames();
        QCOMPARE(int(rows.size()), form->FindRows);
        // Every text file below the folder, one level down and two levels down.
        QVERIFY2(rows.size() >= 3, qPrintable(QString::number(rows.size())));
        const auto pos = [&](const std::string& tail) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (QString::fromStdString(rows[i]).endsWith(QString::fromStdString(tail), Qt::CaseInsensitive)) return int(i);
            return -1;
        };
        QVERIFY(pos("B.TXT") >= 0 && pos("A.TXT") >= 0);
        QVERIFY(pos(".TXT") >= 0);
        // A search that finds nothing says so with the search text.
        form->OnIsFileFind = [](const TFileInfo&) { return false; };
        form->OnGetFindText = [] { return std::string("  nothing*.xyz "); };
        prompts.clear();
        rows.clear();
        form->actFindFile->trigger();
        QCOMPARE(form->FindRows, 0);
        QCOMPARE(prompts.size(), size_t(1));
        QVERIFY(prompts[0].find("\"nothing*.xyz\"") != std::string::npos);
        // A walk over folders that name each other as parent ends, each entry listed once.
        TFileInfo a, b;
        TFiles::ClearInfo(a, LastDrive());
        TFiles::ClearInfo(b, LastDrive());
        a.FirstCluster = 900001;
        a.strName = "LOOPA";
        b.FirstCluster = 900002;
        b.strName = "LOOPB";
        const int na = Files.Add(a, 900002, false);
        const int nb = Files.Add(b, 900001, false);
        QVERIFY(na >= 0 && nb >= 0);
        rows.clear();
        form->OnIsFileFind = [](const TFileInfo& fi) { return fi.strName.rfind("LOOP", 0) == 0; };
        const int node = Folders.NodeOfFile(na) ? Folders.NodeOfFile(na) : 0;
        if (node) form->SelectNode(node);
        else {
            // Start the walk at the loop itself through a node made for it.
            const int n = FT().AddChild(root, "LOOPA", -1, na);
            form->SelectNode(n);
        }
        QTRY_VERIFY(form->SelectedNode() != 0);
        QCOMPARE(form->FindFiles(), 2);
        QCOMPARE(listedNames().size(), size_t(2));
    }

    void cancelStopsTheAnalysisOfABigImage() {
        auto form = OpenForm();
        const int root = MountImage(*form, big);
        QVERIFY(root);
        const int drive = LastDrive();
        // Cancel is pressed at the first moment the running analysis lets events through.
        int pumpsAfterCancel = 0;
        bool cancelled = false;
        AnalyseProgressWindow()->OnRunAnalyse = [&](int d) {
            QTimer::singleShot(0, AnalyseProgressWindow(), [&] {
                AnalyseProgressWindow()->btnCancel->click();
                cancelled = true;
            });
            // Pumps after the cancel and before the driver reports the end: the parser stops
            // at its next test of the flag (at most the rest of the block it was in), and
            // the found-file list's closing step lets events through once.
            bool ended = false;
            const auto pump = OnProcessMessages;
            const auto status = OnAnalysingStatusChanged;
            OnProcessMessages = [&, pump] {
                if (cancelled && !ended) ++pumpsAfterCancel;
                pump();
            };
            OnAnalysingStatusChanged = [&, status](int n, bool on) {
                if (!on) ended = true;
                status(n, on);
            };
            AnalyseDrive(d);
            OnProcessMessages = pump;
            OnAnalysingStatusChanged = status;
        };
        QVERIFY(OpenNode(*form, root));
        AnalyseProgressWindow()->OnRunAnalyse = nullptr;
        QVERIFY(cancelled);
        QVERIFY(!IsAnalysing);
        QVERIFY(!form->IsAnalyseProgressShowing());
        QVERIFY2(pumpsAfterCancel <= 2, qPrintable(QString::number(pumpsAfterCancel)));
        QCOMPARE(Drives.List[size_t(drive)].Analysed, aiPartial);
        // The tree stays usable: another node is selected and filled, and the drive can be
        // opened again.
        form->SelectNode(Folders.GetRootGroupNode(ndMountedPartitions));
        QTRY_COMPARE(form->SelectedFolder, Folders.GetRootGroupNode(ndMountedPartitions));
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        form->acttvFoldersReopenExecute();
        QTRY_VERIFY(!IsAnalysing && !form->IsAnalyseProgressShowing());
        QCOMPARE(Drives.List[size_t(drive)].Analysed, aiFull);
    }

    void deepAnalysisFilesCarvedFilesByType() {
        auto form = OpenForm();
        int asked = 0;
        form->OnAskDeepAnalyse = [&] { return ++asked, true; };
        const int root = MountImage(*form, raw);
        QVERIFY(root);
        const int drive = LastDrive();
        QVERIFY(Drives.IsPhysical(drive));
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(root));
        QTRY_VERIFY_WITH_TIMEOUT(asked == 1 && !IsAnalysing, 120000);
        QTRY_COMPARE(Drives.List[size_t(drive)].DeepAnalysed, aiFull);
        // The results folder holds one folder per type, each with its carved file.
        int results = 0;
        for (const TFolder& f : Folders.List)
            if (!Files.IsWrongNumber(f.Id) && Files.IsDeepAnalyse(f.Id) && Files.List[size_t(f.Id)].FileInfo.aDriveNumber == drive)
                results = f.TN;
        QVERIFY(results);
        QStringList types;
        for (int c : FT().Children(results)) types << QString::fromStdString(FT().Text(c));
        QVERIFY2(types.size() >= 2, qPrintable(types.join(QLatin1Char('|'))));
        int carved = 0;
        for (const TFile& f : Files.List)
            if (f.FileInfo.aDriveNumber == drive && f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder) {
                QVERIFY(f.ParentCluster <= fcSignatureFolderBase);
                ++carved;
            }
        QCOMPARE(carved, 2);
    }

    void stopAsksMountTakesSeveralAndAnalysisFilesRoundTrip() {
        auto form = OpenForm();
        // Stop asks first; Cancel leaves the analysis running.
        IsAnalysing = true;
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Cancel; };
        form->actStopAnalyseExecute();
        QVERIFY(IsAnalysing);
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        form->actStopAnalyseExecute();
        QVERIFY(!IsAnalysing);

        // Mounting takes every chosen file in turn.
        QVERIFY(QFile::copy(fat32, work.filePath(QStringLiteral("copy.img"))));
        const int before = Drives.Count();
        form->CheckActionsEnabled();
        QVERIFY(form->actMountImage->isEnabled());
        QVERIFY(ChooseInFileDialog([&] { form->actMountImage->trigger(); },
                                   {fat32, work.filePath(QStringLiteral("copy.img"))}));
        QCOMPARE(Drives.Count(), before + 2);
        QVERIFY(Folders.GetDriveRootNode(before) && Folders.GetDriveRootNode(before + 1));

        // After an analysis the analysis file is saved with the proposed extension and loads.
        const int root = Folders.GetDriveRootNode(before);
        QVERIFY(OpenNode(*form, root));
        form->CheckActionsEnabled();
        QVERIFY(form->actSaveAnalysisInfo->isEnabled());
        const QString dai = work.filePath(QStringLiteral("result"));
        QString proposed;
        // What the tree and the list show of the drive's root before the save.
        const auto shown = [&] {
            QStringList out;
            const int r = Folders.GetDriveRootNode(before);
            for (int c : FT().Children(r)) out << QStringLiteral("node ") + QString::fromStdString(FT().Text(c));
            form->SelectNode(r);
            RefreshFileList(-1);
            for (const TShownItem& i : form->FileListFrame->ShownItems)
                out << QStringLiteral("row ") + QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName);
            out.sort();
            return out;
        };
        const QStringList beforeSave = shown();
        QVERIFY(beforeSave.contains(QStringLiteral("node DOCS")) && beforeSave.contains(QStringLiteral("row DOCS")));
        QVERIFY(ChooseInFileDialog([&] { form->actSaveAnalysisInfo->trigger(); }, {dai}, &proposed));
        QVERIFY2(proposed.endsWith(QLatin1String(".dai")), qPrintable(proposed));
        QVERIFY(QFileInfo(dai + QStringLiteral(".dai")).size() > 0);
        QVERIFY(ChooseInFileDialog([&] { form->actLoadAnalysisInfo->trigger(); }, {dai + QStringLiteral(".dai")}));
        QVERIFY(!IsAnalysing);
        QVERIFY(form->actSaveAnalysisInfo->isEnabled());
        // The loaded results stand in the tree and the list as they did.
        QCOMPARE(shown().join(QLatin1Char('|')), beforeSave.join(QLatin1Char('|')));

        // Unmounting in the drives view: nothing without a selected row, else the mounted
        // images among the selected rows, in one call.
        form->SelectNode(Folders.GetRootGroupNode(ndMountedPartitions));
        QTRY_COMPARE(form->ViewCategory, vcDrives);
        form->FileListFrame->ActiveView()->clearSelection();
        form->actUnmountImage->trigger();
        QCOMPARE(Drives.Count(), before + 2);
        form->FileListFrame->SelectDrive(before);
        form->FileListFrame->ActiveView()->selectAll();
        QCOMPARE(form->FileListFrame->SelectedCount(), 2);
        form->actUnmountImage->trigger();
        QCOMPARE(Drives.Count(), before);
        QVERIFY(!Folders.GetDriveRootNode(before));
        // The group of mounted images has gone from the tree with its last image.
        QVERIFY(!Folders.GetRootGroupNode(ndMountedPartitions));
    }

    void viewStylesSortKeysAndFiltersFromTheMenus() {
        auto form = OpenForm();
        const int root = MountImage(*form, fat32);
        QVERIFY(root);
        QVERIFY(OpenNode(*form, root));
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        TfrFileList* fl = form->FileListFrame;
        const auto names = [&] {
            QStringList out;
            for (const TShownItem& i : fl->ShownItems) out << QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName);
            return out;
        };
        const QStringList all = names();
        QVERIFY(all.contains(QStringLiteral("DOCS")) && all.contains(QStringLiteral("KEEP")) && all.contains(QStringLiteral("?ONE")));
        QMenu* view = form->menuBar()->findChild<QMenu*>(QStringLiteral("miView"));
        QMenu* sort = form->menuBar()->findChild<QMenu*>(QStringLiteral("miSort"));
        QVERIFY(view && sort);
        // Every style of the View menu shows the list in that style.
        for (int style : {vsLargeIcons, vsIcons, vsList, vsDetails, vsTile, vsThumbnails}) {
            QAction* a = form->actView[style];
            QVERIFY(view->actions().contains(a) && a->isVisible() && a->isEnabled());
            a->trigger();
            QCOMPARE(fl->ViewStyle, style);
            QVERIFY(a->isChecked());
            QCOMPARE(fl->ActiveView() == fl->DetailsView(), style == vsDetails);
        }
        // The view button steps on to the next style.
        form->findChild<QToolButton*>(QStringLiteral("tbtnView"))->click();
        QCOMPARE(fl->ViewStyle, vsLargeIcons);
        // Every sort key of the found files orders the rows as the list's own sort does; the
        // drives' keys are hidden here.
        QVERIFY(!form->actSortBy[sbFreeSize]->isVisible() && !form->actSortBy[sbFileSystem]->isVisible());
        for (int key : {sbName, sbType, sbSize, sbPrognosis, sbModified, sbCreated}) {
            QAction* a = form->actSortBy[key];
            QVERIFY(sort->actions().contains(a) && a->isVisible());
            a->trigger();
            QCOMPARE(fl->FilesSortIndex, key);
            QVERIFY(a->isChecked());
            TShownItems expected = fl->ShownItems;
            SortFileRows(expected, key, fl->FilesSortRevers, false);
            for (size_t i = 0; i < expected.size(); ++i) QCOMPARE(fl->ShownItems[i].FileNumber, expected[i].FileNumber);
        }
        form->actSortBy[sbName]->trigger();
        form->actSortAscending->trigger();
        const QStringList ascending = names();
        QCOMPARE(ascending.indexOf(QStringLiteral("DOCS")) < ascending.indexOf(QStringLiteral("KEEP")), true);
        form->actSortDescending->trigger();
        QCOMPARE(fl->FilesSortRevers, -1);
        QStringList reversed = ascending;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(names(), reversed);
        form->actSortAscending->trigger();

        // Show deleted off: the deleted folder leaves the list, the filter button shows
        // pressed; pressing it brings both kinds back with the selected row kept.
        // (An existing row: the deleted folder's row leaves with the filter.)
        const int docsRow = int(names().indexOf(QStringLiteral("DOCS")));
        QVERIFY(docsRow >= 0);
        fl->SelectItem(fl->ShownItems[size_t(docsRow)].FileNumber);
        const int kept = fl->GetSelected();
        QVERIFY(kept >= 0);
        QToolButton* filter = form->findChild<QToolButton*>(QStringLiteral("tbtnFilter"));
        form->actShowDeleted->trigger();
        QVERIFY(!form->ShowDeleted && !form->actShowDeleted->isChecked());
        QVERIFY(!names().contains(QStringLiteral("?ONE")) && names().contains(QStringLiteral("DOCS")));
        QCOMPARE(names().size(), all.size() - 1);
        QVERIFY(filter->isChecked());
        QCOMPARE(fl->GetSelected(), kept);
        filter->click();
        QVERIFY(form->ShowExisting && form->ShowDeleted && !filter->isChecked());
        QCOMPARE(names(), ascending);

        // The drives view: its own keys show, the file keys hide, the free size sorts.
        form->SelectNode(Folders.GetRootGroupNode(ndMountedPartitions));
        QTRY_COMPARE(form->ViewCategory, vcDrives);
        QVERIFY(form->actSortBy[sbFreeSize]->isVisible() && !form->actSortBy[sbPrognosis]->isVisible());
        QVERIFY(!form->actView[vsList]->isVisible() && !form->actView[vsThumbnails]->isVisible());
        form->actSortBy[sbFreeSize]->trigger();
        QCOMPARE(fl->FilesSortIndex, 3);
        QVERIFY(form->actSortBy[sbFreeSize]->isChecked());
        form->actSortBy[sbName]->trigger();
    }

    void wholeDiskImageListsItsPartitions() {
        if (QStandardPaths::findExecutable(QStringLiteral("sfdisk")).isEmpty() &&
            !QFileInfo::exists(QStringLiteral("/usr/sbin/sfdisk")) && !QFileInfo::exists(QStringLiteral("/sbin/sfdisk")))
            QSKIP("sfdisk missing");
        const QString d = work.path();
        QVERIFY(Sh(d, QStringLiteral(
            "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1; truncate -s 40M mbr.img && "
            "printf 'label: dos\nstart=2048, size=32768, type=6\nstart=34816, size=40960, type=6\n' | sfdisk -q mbr.img && "
            "mkfs.fat -F 16 --offset 2048 -n ONE mbr.img 16384 && mkfs.fat -F 16 --offset 34816 -n TWO mbr.img 20480 && "
            "echo one > one.txt && echo two > two.txt && "
            "mcopy -i mbr.img@@1M one.txt ::/ONE.TXT && mcopy -i mbr.img@@$((34816*512)) two.txt ::/TWO.TXT")));
        auto form = OpenForm();
        const int before = Drives.Count();
        QVERIFY(ChooseInFileDialog([&] { form->actMountImage->trigger(); }, {work.filePath(QStringLiteral("mbr.img"))}));
        QCOMPARE(Drives.Count() > before, true);
        // Both partitions are listed beside the disk as drives of their own and open to
        // their files.
        QTRY_COMPARE(Drives.Count() >= before + 3, true);
        QStringList found;
        for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
            bool seen = false;
            for (int d = before + 1; d < Drives.Count(); ++d) {
                const int root = Folders.GetDriveRootNode(d);
                QVERIFY(root);
                QVERIFY(OpenNode(*form, root));
                for (int i = 0; i < Files.Count(); ++i)
                    if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                        seen = true;
            }
            if (seen) found << QString::fromLatin1(name);
        }
        QCOMPARE(found, (QStringList{"ONE.TXT", "TWO.TXT"}));
    }

    // A whole-disk image beside the machine's own disk: its unallocated gaps of 4 MiB and
    // more are listed as drives of their own (the disk map takes them from the same list),
    // and Find Partitions from the drive list's menu on one of its partitions starts on the
    // image, over that partition's range.
    void diskImageGapsAreListedAndFindPartitionsStartsOnTheImage() {
        if (QStandardPaths::findExecutable(QStringLiteral("sfdisk")).isEmpty() &&
            !QFileInfo::exists(QStringLiteral("/usr/sbin/sfdisk")) && !QFileInfo::exists(QStringLiteral("/sbin/sfdisk")))
            QSKIP("sfdisk missing");
        const QString d = work.path();
        // 1 MiB before the first partition (too small to list), 23 MiB between the two and
        // 7 MiB after the second.
        QVERIFY(Sh(d, QStringLiteral(
            "export PATH=$PATH:/usr/sbin:/sbin; truncate -s $((137216 * 512)) gaps.img && "
            "printf 'label: dos\nstart=2048, size=32768, type=6\nstart=81920, size=40960, type=6\n' | sfdisk -q gaps.img && "
            "mkfs.fat -F 16 --offset 2048 -n ONE gaps.img 16384 && mkfs.fat -F 16 --offset 81920 -n TWO gaps.img 20480 && "
            "truncate -s 64M devices/own.img")));
        QFile manifest(work.filePath(QStringLiteral("devices/devices.ini")));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write("[sda]\nkind=disk\nfile=own.img\nmodel=Own Disk\n");
        manifest.close();
        struct TRestore {
            QFile& m;
            ~TRestore() { m.open(QIODevice::WriteOnly | QIODevice::Truncate); m.close(); }
        } restore{manifest};
        InstallDiskTools();
        auto form = OpenForm();
        int own = -1;
        for (int i = 0; i < Drives.Count(); ++i)
            if (Drives.IsPhysical(i)) own = i;
        QVERIFY2(own >= 0, "the machine's own disk is listed");
        const int before = Drives.Count();
        QVERIFY(ChooseInFileDialog([&] { form->actMountImage->trigger(); }, {work.filePath(QStringLiteral("gaps.img"))}));
        QTRY_VERIFY(Drives.Count() >= before + 3);
        const int image = before;
        QCOMPARE(Drives.List[size_t(image)].DriveType, dtDiskImage);
        // The image itself is the chosen row, not the last area listed under it.
        const int imageRow = FT().Data(Folders.GetDriveRootNode(image));
        QTRY_COMPARE(form->SelectedRow(), imageRow);
        QCOMPARE(form->FileListFrame->SelectedFileNumbers(), std::vector<int>{imageRow});

        std::vector<std::pair<int64_t, int64_t>> gaps, parts;
        int second = -1;
        for (int n : Drives.GetPhysicalDriveVolumes(image, false)) {
            const TDriveInfo& v = Drives.List[size_t(n)];
            if (v.ReceivedType == rtByUnallocatedSpace) {
                gaps.emplace_back(v.FirstSector, v.SectorsCount);
                QVERIFY2(QString::fromStdString(v.Caption).startsWith(QLatin1String("Unallocated Space ")), v.Caption.c_str());
                // Typed as what it is, not as a partition image.
                QCOMPARE(Drives.GetDriveTypeCaption(n), std::string("Unallocated Space"));
            } else {
                parts.emplace_back(v.FirstSector, v.SectorsCount);
                QCOMPARE(Drives.GetDriveTypeCaption(n), std::string("Partition Image"));
                if (v.FirstSector == 81920) second = n;
            }
        }
        QCOMPARE(parts, (std::vector<std::pair<int64_t, int64_t>>{{2048, 32768}, {81920, 40960}}));
        QCOMPARE(gaps, (std::vector<std::pair<int64_t, int64_t>>{{34816, 47104}, {122880, 14336}}));
        QVERIFY(second >= 0);

        // The machine's disk chosen in the tree, then a group of drives, and in its list the
        // second partition's row.
        form->SelectNode(Folders.GetDriveRootNode(own));
        QTRY_COMPARE(Drives.Current, own);
        int group = FT().Parent(Folders.GetDriveRootNode(second));
        while (group && FT().Data(group) >= 0) group = FT().Parent(group);
        QVERIFY(group);
        form->SelectNode(group);
        QTRY_COMPARE(form->SelectedFolder, group);
        const int row = FT().Data(Folders.GetDriveRootNode(second));
        // The gaps are rows of the list too.
        int gapRows = 0;
        for (const TShownItem& i : form->FileListFrame->ShownItems) {
            const int drive = Files.IsWrongNumber(i.FileNumber) ? -1 : Files.List[size_t(i.FileNumber)].FileInfo.aDriveNumber;
            if (!Drives.IsWrongNumber(drive) && Drives.List[size_t(drive)].ReceivedType == rtByUnallocatedSpace &&
                Drives.List[size_t(drive)].Drive == Drives.List[size_t(image)].Drive)
                ++gapRows;
        }
        QCOMPARE(gapRows, 2);
        QTRY_VERIFY((form->FileListFrame->SelectItem(row), form->SelectedRow() == row));
        QCOMPARE(Drives.Current, own);  // the tree's drive is another

        // Its menu, opened over the row as a right click does.
        QAbstractItemView* view = form->FileListFrame->ActiveView();
        QModelIndex at;
        for (int r = 0; r < view->model()->rowCount() && !at.isValid(); ++r)
            if (view->selectionModel()->isRowSelected(r, {})) at = view->model()->index(r, 0);
        QVERIFY(at.isValid());
        view->scrollTo(at);
        const QPoint pos = view->visualRect(at).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(view->viewport(), &click);
        QMenu* menu = form->FileListFrame->DiscsMenu();
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(form->SelectedRow(), row);
        QAction* find = nullptr;
        for (QAction* a : menu->actions())
            if (a == form->actFindPartitions) find = a;
        QVERIFY(find && find->isVisible() && find->isEnabled());

        int offered = -2, choices = 0;
        int64_t first = -1, count = -1;
        TAnswerer answer([&](QWidget* w) {
            auto* dialog = qobject_cast<TfFindPartitions*>(w);
            if (!dialog || offered != -2) return;
            TfrmFindPartitionsOptions* o = dialog->frmFindPartitionsOptions;
            offered = o->DriveNumber();
            choices = o->cbDrives->count();
            first = o->FirstSector();
            count = o->SectorsCount();
            static_cast<QDialog*>(dialog)->reject();
        });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(find).center());
        QTRY_VERIFY(offered != -2);
        QCOMPARE(choices, 2);  // the machine's disk and the image
        QCOMPARE(offered, image);
        QCOMPARE(first, int64_t(81920));
        QCOMPARE(count, int64_t(40960));

        // The same image mounted by the command ("dsk_file"): again the image is chosen.
        QVERIFY(QFile::copy(work.filePath(QStringLiteral("gaps.img")), work.filePath(QStringLiteral("gaps2.img"))));
        const int secondImage = Drives.Count();
        form->RunCommand(QStringLiteral("dsk_file ") + work.filePath(QStringLiteral("gaps2.img")));
        QCOMPARE(Drives.List[size_t(secondImage)].DriveType, dtDiskImage);
        QVERIFY(Drives.Count() >= secondImage + 5);
        const int secondRow = FT().Data(Folders.GetDriveRootNode(secondImage));
        QTRY_COMPARE(form->SelectedRow(), secondRow);
        QCOMPARE(form->FileListFrame->SelectedFileNumbers(), std::vector<int>{secondRow});
    }

    void recoveryHandsTheSenderToTheWizard() {
        auto form = OpenForm();
        const int root = MountImage(*form, fat32);
        QVERIFY(OpenNode(*form, root));
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        std::vector<TRecoverySender> senders;
        bool recoveringInside = false;
        Launchers.RecoveryMaster = [&](TRecoverySender s, bool full, QWidget*) {
            QVERIFY(!full);
            senders.push_back(s);
            recoveringInside = IsRecovering;
            OnAnalyseProgress = nullptr;  // the wizard takes the slot over
        };
        form->CheckActionsEnabled();
        QVERIFY(form->actRecovery->isEnabled());
        form->FileListFrame->ActiveView()->clearSelection();
        form->actRecovery->trigger();  // no row selected: the tree's folder
        QVERIFY(!form->FileListFrame->ShownItems.empty());
        form->FileListFrame->SelectItem(form->FileListFrame->ShownItems.front().FileNumber);
        form->actRecovery->trigger();
        QCOMPARE(senders, (std::vector<TRecoverySender>{rsFolders, rsFiles}));
        QVERIFY(recoveringInside);
        QVERIFY(!IsRecovering);
        QVERIFY(OnAnalyseProgress);  // back with the information panel
        QCOMPARE(SelectedTreeFile(), FT().Data(root));
        Launchers.RecoveryMaster = nullptr;
        form->CheckActionsEnabled();
        QVERIFY(!form->actRecovery->isVisible());
    }

    void cancellingTheDeepPromptLeavesTheNodeUnopened() {
        auto form = OpenForm();
        form->OnAskDeepAnalyse = [] { return false; };
        const int root = MountImage(*form, raw);
        QVERIFY(root);
        form->Analyse(FT().Data(root), false, true, false, root);
        QVERIFY(Folders.NodeCanBeAnalysed(root));
        QCOMPARE(Drives.List[size_t(LastDrive())].DeepAnalysed, aiNone);
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
