// The folder tree's side of the main form without images: the tree's groups as drives come,
// the history's rules, a burst of selections answered by one fill, the routing of carved
// files to the list or to the refresh timer (which a later find does not restart), paths
// of found files through folders that name each other, the title, and one order of names in
// the tree, the file list and the wizard's drive list.
#include <QtTest>

#include <QComboBox>
#include <QMenu>
#include <QTreeView>

#include "mainwindow/MainFormTestEnvironment.h"
#include "common/e_uLanguage.h"
#include "gui/uListViews.h"
#include "gui/uMasterChooseDrive.h"
#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uStartup.h"

namespace {
TDriveInfo MakeDrive(int type, const char* name) {
    TDriveInfo d;
    d.DriveType = type;
    d.Caption = std::string("Label (") + name + ")";
    d.DriveLetter = name;
    d.Drive = std::string("/nonexistent/") + name;
    d.BytesPerSector = 512;
    d.SectorsCount = 4096;
    d.DriveSystem = dsFAT32;
    return d;
}
TFolderTree& FT() { return *Folders.FolderTreeView; }

// A folder entry on a drive under ParentCluster, shown as a node under Parent.
int AddFolder(int drive, int64_t cluster, int64_t parentCluster, const char* name, int parentNode, int* fileNumber = nullptr) {
    TFileInfo fi;
    TFiles::ClearInfo(fi, drive);
    fi.FirstCluster = cluster;
    fi.strName = name;
    const int n = Files.Add(fi, parentCluster, false);
    if (fileNumber) *fileNumber = n;
    if (!parentNode) return 0;
    Folders.Add(parentNode, n);
    return Folders.List.back().TN;
}
}  // namespace

class TestNavigation : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;

    std::unique_ptr<TfMain> OpenForm() {
        auto form = mainformtest::NewMainForm();
        form->show();
        mainformtest::WaitUntilLoaded(*form);
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        return form;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), runtime.path()));
    }
    void init() {
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        IsAnalysing = IsRecovering = IsSearching = false;
        Drives.List.clear();
        Files.List.clear();
    }

    void drivesBecomeNodesUnderTheirGroups() {
        auto form = OpenForm();
        QCOMPARE(FT().ChildCount(0), 0);
        const int vol = Drives.Add(MakeDrive(dtFixedVolume, "sdz1"));
        // The first drive also makes the Desktop and the Library with its four folders, expanded.
        const int lib = Folders.GetRootGroupNode(ndLibrary);
        QVERIFY(lib);
        QCOMPARE(FT().ChildCount(lib), 4);
        QVERIFY(FT().Get(lib)->Expanded);
        QCOMPARE(FT().Text(FT().Children(0)[0]), Txt(e_General, 9));
        const int myComputer = Folders.GetRootGroupNode(ndMyComputer);
        QVERIFY(myComputer);
        QCOMPARE(FT().Parent(Folders.GetDriveRootNode(vol)), myComputer);
        const int img = Drives.Add(MakeDrive(dtPartitionImage, "card.img"));
        QVERIFY(Folders.GetRootGroupNode(ndMountedPartitions));
        QCOMPARE(FT().Parent(Folders.GetDriveRootNode(img)), Folders.GetRootGroupNode(ndMountedPartitions));
        const int disk = Drives.Add(MakeDrive(dtFixedDisk, "sdz"));
        QCOMPARE(FT().Parent(Folders.GetDriveRootNode(disk)), Folders.GetRootGroupNode(ndPhysicalDrives));
        // Volumes sort by their names, those without one last.
        TDriveInfo noName = MakeDrive(dtFixedVolume, "");
        noName.Caption = "Aaa";
        const int unnamed = Drives.Add(noName);
        const int early = Drives.Add(MakeDrive(dtFixedVolume, "sda1"));
        const std::vector<int> kids = FT().Children(myComputer);
        QCOMPARE(kids.size(), size_t(3));
        QCOMPARE(kids[0], Folders.GetDriveRootNode(early));
        QCOMPARE(kids[2], Folders.GetDriveRootNode(unnamed));
        // A drive's root is named as the tree names it, a volume as an image.
        QCOMPARE(GetNodePath(Folders.GetDriveRootNode(vol), false), std::string("Label (sdz1)"));
        QCOMPARE(GetNodePath(Folders.GetDriveRootNode(img), false), std::string("Label (card.img)"));
        // Opening a library folder on no drive of the list ends quietly.
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(Folders.sfMyDocuments.TN));
        QTest::qWait(100);
        QVERIFY(!IsAnalysing);
        QVERIFY(!form->IsAnalyseProgressShowing());
        // A drive leaving the list takes its node, history entries and path-box items along,
        // and the form forgets it as the shown folder.
        const int root = Folders.GetDriveRootNode(vol);
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        QVERIFY(Drives.Delete(vol));
        QVERIFY(!FT().Exists(root));
        QVERIFY(form->SelectedFolder != root);
        for (int n : NavigateHistory.aHistory) QVERIFY(n != root);
        for (int i = 0; i < form->cbPath->count(); ++i) QVERIFY(form->cbPath->itemData(i).toInt() != root);
    }

    // Russian sorts its own letters before Latin ones: the drive tree and the wizard's drive
    // list put "disk.img" where the main list does, not first.
    void namesSortAlikeInTheTreeTheListAndTheWizard() {
        Settings.Main.Language = "Russian";
        ApplyReadingDirection(Settings.Main.Language);
        struct TBack {
            ~TBack() {
                Settings.Main.Language = "English";
                ApplyReadingDirection("English");
                LoadLanguage("English");
            }
        } back;
        auto form = OpenForm();
        QCOMPARE(QString::fromStdString(CurrentLanguage), QStringLiteral("Russian"));
        QStringList names{QStringLiteral("disk.img"), QString::fromUtf8("Фото.img"), QString::fromUtf8("архив.img"),
                          QStringLiteral("Zeta.img"), QString::fromUtf8("ёлка.img")};
        for (const QString& n : names) {
            TDriveInfo d = MakeDrive(dtPartitionImage, "");
            d.Caption = n.toStdString();
            d.Drive = "/nonexistent/" + d.Caption;
            Drives.Add(d);
        }
        const int group = Folders.GetRootGroupNode(ndMountedPartitions);
        QVERIFY(group);
        QStringList tree;
        for (int kid : FT().Children(group)) tree << QString::fromStdString(FT().Text(kid));
        QCOMPARE(tree.size(), names.size());
        // The main list of the group's drives.
        form->SelectNode(group);
        QTRY_COMPARE(form->SelectedFolder, group);
        QAbstractItemModel* m = form->FileListFrame->DetailsView()->model();
        QStringList list;
        QTRY_VERIFY_WITH_TIMEOUT((list.clear(), [&] {
            for (int r = 0; r < m->rowCount(); ++r) {
                const QString t = m->index(r, 0).data().toString();
                if (names.contains(t)) list << t;
            }
            return list.size() == names.size();
        }()), 30000);
        // The wizard's list of drives.
        TfrmMasterChooseDrive page;
        page.PrepareInfo();
        QStringList wizard;
        std::function<void(const QModelIndex&)> gather = [&](const QModelIndex& parent) {
            QAbstractItemModel* w = page.lvMain->model();
            for (int r = 0; r < w->rowCount(parent); ++r) {
                const QModelIndex i = w->index(r, 0, parent);
                if (names.contains(i.data().toString())) wizard << i.data().toString();
                gather(i);
            }
        };
        gather({});
        QCOMPARE(tree, list);
        QCOMPARE(wizard, list);
        // And that order is the language's: its own letters first.
        QCOMPARE(list.first(), QString::fromUtf8("архив.img"));
        QCOMPARE(list.last(), QStringLiteral("Zeta.img"));
    }

    void theKeyboardStepsOverSpacerLines() {
        auto form = OpenForm();
        Drives.Add(MakeDrive(dtFixedVolume, "sdz1"));
        const int desktop = Folders.sfDesktop.TN;
        const int library = Folders.GetRootGroupNode(ndLibrary);
        QVERIFY(desktop && library);
        form->tvFolders->collapseAll();
        form->tvFolders->setFocus();
        form->SelectNode(desktop);
        QTRY_COMPARE(form->SelectedFolder, desktop);
        // Below the Desktop lies a spacer line, then the Library.
        QTest::keyClick(form->tvFolders, Qt::Key_Down);
        QTRY_COMPARE(form->SelectedNode(), library);
        QTest::keyClick(form->tvFolders, Qt::Key_Up);
        QTRY_COMPARE(form->SelectedNode(), desktop);
    }

    void historyKeepsTenAndCutsAfterTheCurrentEntry() {
        auto form = OpenForm();
        const int d = Drives.Add(MakeDrive(dtFixedVolume, "sdz1"));
        const int root = Folders.GetDriveRootNode(d);
        Folders.DeleteNil(root);
        std::vector<int> nodes;
        for (int i = 0; i < 11; ++i)
            nodes.push_back(AddFolder(d, 100 + i, fcRootDir, qPrintable(QStringLiteral("F%1").arg(i)), root));
        ClearNavigateHistory();
        for (int n : nodes) {
            form->SelectNode(n);
            QTRY_COMPARE(form->SelectedFolder, n);
        }
        QCOMPARE(NavigateHistory.aHistory.size(), size_t(10));
        QCOMPARE(NavigateHistory.aHistory.front(), nodes[1]);
        QCOMPARE(NavigateHistory.aHistory.back(), nodes[10]);
        // The menus hold one item per entry, the current one checked.
        int items = 0;
        for (QAction* a : form->pmNavigate->actions()) items += a->property("historyItem").toBool();
        QCOMPARE(items, 10);
        // A, B, C, Back twice, then D: A, D with D current.
        ClearNavigateHistory();
        for (int i : {0, 1, 2}) {
            form->SelectNode(nodes[size_t(i)]);
            QTRY_COMPARE(form->SelectedFolder, nodes[size_t(i)]);
        }
        form->actNavigateBack->trigger();
        form->actNavigateBack->trigger();
        QTRY_COMPARE(form->SelectedNode(), nodes[0]);
        QVERIFY(!form->actNavigateBack->isEnabled());
        QVERIFY(form->actNavigateForward->isEnabled());
        form->SelectNode(nodes[3]);
        QTRY_COMPARE(form->SelectedFolder, nodes[3]);
        QCOMPARE(NavigateHistory.aHistory, (std::vector<int>{nodes[0], nodes[3]}));
        QCOMPARE(NavigateHistory.aCurrentNumber, 1);
        QVERIFY(!form->actNavigateForward->isEnabled());
        // The path box holds one item per node, and an earlier folder reuses its item.
        const int count = form->cbPath->count();
        form->SelectNode(nodes[0]);
        QTRY_COMPARE(form->SelectedFolder, nodes[0]);
        QCOMPARE(form->cbPath->count(), count);
        QCOMPARE(form->cbPath->currentText(), QStringLiteral("Label (sdz1)/F0"));
    }

    void aBurstOfSelectionsIsAnsweredByOneFillForTheLast() {
        auto form = OpenForm();
        const int d = Drives.Add(MakeDrive(dtFixedVolume, "sdz1"));
        const int root = Folders.GetDriveRootNode(d);
        Folders.DeleteNil(root);
        std::vector<int> nodes;
        for (int i = 0; i < 4; ++i) nodes.push_back(AddFolder(d, 200 + i, fcRootDir, qPrintable(QStringLiteral("B%1").arg(i)), root));
        // Three more selections arrive while the first fill lets events through.
        const int before = form->FillCount;
        QTimer::singleShot(0, form.get(), [&] {
            for (size_t i = 1; i < nodes.size(); ++i) {
                form->SelectNode(nodes[i]);
                ProcessMessages();
            }
        });
        form->SelectNode(nodes[0]);
        QTRY_COMPARE(form->SelectedFolder, nodes.back());
        QTest::qWait(200);
        QVERIFY(form->FillCount - before <= 2);
        QCOMPARE(form->SelectedFolder, nodes.back());
    }

    void carvedFilesGoToTheListOrStartTheRefreshOnce() {
        auto form = OpenForm();
        const int d = Drives.Add(MakeDrive(dtFixedVolume, "sdz1"));
        const int root = Folders.GetDriveRootNode(d);
        Folders.DeleteNil(root);
        int deepFile = -1, otherFile = -1;
        TFileInfo deep;
        TFiles::ClearInfo(deep, d);
        deep.FirstCluster = fcDeepAnalyse;
        deep.aDeepAnalyse = true;
        deep.strName = "results";
        deepFile = Files.Add(deep, fcRootDir, false);
        const int deepNode = Folders.NodeOfFile(deepFile) ? Folders.NodeOfFile(deepFile) : (Folders.Add(root, deepFile), Folders.List.back().TN);
        const int other = AddFolder(d, fcSignatureFolderBase - 3, fcDeepAnalyse, "JPG", deepNode, &otherFile);
        const auto listed = [&](int n) {
            for (const TShownItem& i : form->FileListFrame->ShownItems)
                if (i.FileNumber == n) return true;
            return false;
        };
        auto carve = [&](int64_t parent) {
            TFileInfo fi;
            TFiles::ClearInfo(fi, d);
            fi.blnFolder = false;
            fi.aDeepAnalyse = true;
            fi.FirstCluster = 5000 + int64_t(Files.Count());
            fi.strName = "carved.jpg";
            return Files.Add(fi, parent, false);
        };
        // The results folder shown: a file found directly in it joins the list at once.
        form->SelectNode(deepNode);
        QTRY_COMPARE(form->SelectedFolder, deepNode);
        const int a = carve(fcDeepAnalyse);
        QVERIFY(listed(a));
        QVERIFY(!form->tmrContentAnalyseRefresh.isActive());
        // Another folder of the drive shown: the first find starts the 10-second refresh and
        // a later one does not restart it.
        form->SelectNode(other);
        QTRY_COMPARE(form->SelectedFolder, other);
        const int b = carve(fcSignatureFolderBase - 3);
        QVERIFY(form->tmrContentAnalyseRefresh.isActive());
        // Once some of the 10 seconds have run, a restart would show.
        QTRY_VERIFY(form->tmrContentAnalyseRefresh.remainingTime() < form->tmrContentAnalyseRefresh.interval());
        const int left = form->tmrContentAnalyseRefresh.remainingTime();
        const int c = carve(fcSignatureFolderBase - 3);
        QVERIFY(form->tmrContentAnalyseRefresh.remainingTime() <= left);
        QVERIFY(!listed(b) && !listed(c));
        // A new fill lists them and stops the timer; a find elsewhere changes nothing.
        RefreshFileList(-1);
        QVERIFY(listed(b) && listed(c));
        QVERIFY(!form->tmrContentAnalyseRefresh.isActive());
        const int e = carve(fcDeepAnalyse);
        QVERIFY(!form->tmrContentAnalyseRefresh.isActive());
        QVERIFY(!listed(e));
    }

    void filePathsEndAtFoldersThatNameEachOther() {
        auto form = OpenForm();
        const int d = Drives.Add(MakeDrive(dtFixedVolume, "sdz1"));
        int docs = -1;
        AddFolder(d, 300, fcRootDir, "DOCS", 0, &docs);
        TFile inDocs;
        inDocs.ParentCluster = 300;
        inDocs.FileInfo.aDriveNumber = d;
        inDocs.FileInfo.strName = "A.TXT";
        QCOMPARE(GetFullFilePath(inDocs), std::string("Label (sdz1)/DOCS"));
        TFile inRoot = inDocs;
        inRoot.ParentCluster = fcRootDir;
        QCOMPARE(GetFullFilePath(inRoot), std::string("Label (sdz1)"));
        AddFolder(d, 401, 402, "X", 0);
        AddFolder(d, 402, 401, "Y", 0);
        TFile looped = inDocs;
        looped.ParentCluster = 401;
        QCOMPARE(GetFullFilePath(looped), std::string());
    }

    void folderHintsListNamesUpToTheirLimits() {
        auto form = OpenForm();
        const int d = Drives.Add(MakeDrive(dtFixedVolume, "sdz1"));
        int parent = -1;
        AddFolder(d, 600, fcRootDir, "PARENT", 0, &parent);
        for (int i = 0; i < 12; ++i) AddFolder(d, 700 + i, 600, qPrintable(QStringLiteral("FOLDER%1").arg(i, 4, 10, QLatin1Char('0'))), 0);
        for (int i = 0; i < 12; ++i) {
            TFileInfo fi;
            TFiles::ClearInfo(fi, d);
            fi.blnFolder = false;
            fi.FirstCluster = 800 + i;
            fi.aSize = 2048;
            fi.strName = QStringLiteral("FILE%1.TXT").arg(i, 2, 10, QLatin1Char('0')).toStdString();
            Files.Add(fi, 600, false);
        }
        const QStringList lines = QString::fromStdString(GetItemHint(parent, false, true, false)).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QLatin1String("Folders (12): FOLDER0000, FOLDER0001")));
        QVERIFY(lines[0].endsWith(QLatin1String("...")));
        QVERIFY(lines[0].size() > 80 && lines[0].size() <= 80 + 3 + 12);
        QVERIFY(lines[1].startsWith(QLatin1String("Files (12): FILE00.TXT")));
        QVERIFY(lines[1].endsWith(QLatin1String("...")));
        QVERIFY(lines[1].size() > 60 && lines[1].size() <= 60 + 3 + 12);
        // A file: its type and size, the prognosis line only when asked.
        const int file = Files.Count() - 1;
        const QString hint = QString::fromStdString(GetItemHint(file, true, true, false));
        QVERIFY(hint.contains(QLatin1String("2 KB")));
        QVERIFY(hint.contains(QLatin1String("Label (sdz1)/PARENT")));
        QVERIFY(hint.endsWith(QString::fromStdString(Txt(e_Files, 0))));
        QVERIFY(GetItemHint(-5, true, true, true).empty());
    }

    void titleShowsThePercentOnlyLeftToRight() {
        auto form = OpenForm();
        UpdateMainTitle(42);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tolvar Davensil 3.9 - Analysis 42%"));
        UpdateMainTitle(0);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tolvar Davensil 3.9"));
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        UpdateMainTitle(42);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tolvar Davensil 3.9"));
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
