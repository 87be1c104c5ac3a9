// The folder tree's side of the main form: the tree's groups as drives come, the history's
// rules, a burst of selections answered by one fill, the routing of carved files to the list
// or to the refresh timer (which a later find does not restart), paths of found files
// through folders that name each other, the title, and one order of names in the tree, the
// file list and the wizard's drive list. With images made at test time: F5, a found file's
// location and a found folder beside folders of the same name, drives gone or named anew at
// F5, the keys in the file list right after F5, and a path typed into the path box gone to
// as typed, in any letter case on FAT and NTFS, a file's path to its folder with the file
// chosen.
#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QDirIterator>
#include <QMenu>
#include <QSaveFile>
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
#include "mainwindow/uFind.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uStartup.h"
#include "preview/uPreview.h"
#include "preview/uPreview_main.h"
#include "mainwindow/uStatusBar.h"
#include "fixtures/FixtureImages.h"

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

// The names of the found files the list shows, sorted.
QStringList ShownNames(const TfMain& f) {
    QStringList out;
    for (const TShownItem& i : f.FileListFrame->ShownItems)
        if (!Files.IsWrongNumber(i.FileNumber)) out << QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName);
    out.sort();
    return out;
}

// The device manifest of the folder Devices replaced whole by Text, as a device table
// changes: a read made meanwhile never sees it empty or half written.
bool ReplaceManifest(const QString& Devices, const QByteArray& Text) {
    QSaveFile m(QDir(Devices).filePath(QStringLiteral("devices.ini")));
    return m.open(QIODevice::WriteOnly) && m.write(Text) == Text.size() && m.commit();
}

// Opens Parent as a click on its expander does; its child folder Name, the deleted one or the
// live one (0 when none).
int Namesake(TfMain& f, int Parent, const std::string& Name, bool Deleted) {
    if (!mainformtest::OpenNode(f, Parent)) return 0;
    for (int c : FT().Children(Parent)) {
        const int n = FT().Data(c);
        if (FT().Text(c) == Name && !Files.IsWrongNumber(n) && Files.List[size_t(n)].FileInfo.blnDeleted == Deleted) return c;
    }
    return 0;
}

// Every file below Dir: its name and its bytes.
QMap<QString, QByteArray> FilesBelow(const QString& Dir) {
    QMap<QString, QByteArray> out;
    for (QDirIterator it(Dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) out.insert(QFileInfo(f).fileName(), f.readAll());
    }
    return out;
}

// Finds Text below the shown folder through the find dialog, as a user does: the window
// then shows the search results.
void FindThroughTheDialog(TfMain& f, const QString& Text) {
    mainformtest::TAnswerer answer([&](QWidget* w) {
        if (w != fFind()) return;
        fFind()->cmbText->setEditText(Text);
        fFind()->SetAdvanced(false);
        fFind()->btnFind->click();
    });
    f.CheckActionsEnabled();
    f.actFindFile->trigger();
    QTRY_VERIFY(!IsSearching);
    QCOMPARE(f.ViewCategory, vcSearchResults);
}

// Types Text where the keyboard is, key by key, as a user does: into the list that opened
// under the box while it is open (it hands the keys on), else into the focused control.
void TypeWhereTheKeyboardIs(const QString& Text) {
    for (const QChar c : Text) {
        QWidget* at = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        QVERIFY(at);
        QTest::keyClicks(at, QString(c));
    }
}
void PressWhereTheKeyboardIs(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QWidget* at = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
    QVERIFY(at);
    QTest::keyClick(at, Key, Modifiers);
}

// Presses Key where the keyboard is in the window, as a user does.
void PressKey(TfMain& f, Qt::Key Key) {
    f.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == &f, 20000);
    QWidget* at = QApplication::focusWidget();
    QTest::keyClick(at ? at : &f, Key);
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

    // A path typed into the path box that is the start of a folder visited before: Enter goes
    // to the path as typed, not to the visited folder. The visited one is offered in a list
    // under the box, and chosen there (Down, Enter) it is gone to.
    void enterGoesToThePathTyped() {
        QTemporaryDir work;
        const QString dir = work.filePath(QStringLiteral("namesakes"));
        if (fixtures::MakeNamesakesImage(dir.toStdString(), "fat") != 0) QSKIP("mtools or mkfs.fat is missing");
        auto form = mainformtest::OpenMainForm();
        const int root = mainformtest::MountAndOpen(*form, QDir(dir).filePath(QStringLiteral("namesakes-fat.img")));
        QVERIFY(root);
        const int a = Namesake(*form, root, "A", false);
        QVERIFY(a);
        const int photos = Namesake(*form, a, "Photos", false);
        QVERIFY(photos);
        const int shots = Namesake(*form, photos, "Shots", false);
        QVERIFY(shots);
        // Shots visited, then the image's root.
        form->SelectNode(shots);
        QTRY_COMPARE(form->SelectedFolder, shots);
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        const QString typed = QString::fromStdString(GetNodePath(a, false));
        const QString visited = QString::fromStdString(GetNodePath(shots, false));
        QVERIFY(visited.startsWith(typed + QLatin1Char('/')));
        // The box is clicked, its text replaced by the typed path, and Enter pressed.
        form->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == form.get(), 20000);
        QTest::mouseClick(form->cbPath->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(form->cbPath->lineEdit()->hasFocus());
        PressWhereTheKeyboardIs(Qt::Key_A, Qt::ControlModifier);
        TypeWhereTheKeyboardIs(typed);
        PressWhereTheKeyboardIs(Qt::Key_Return);
        QTRY_COMPARE(form->SelectedFolder, a);
        QCOMPARE(form->cbPath->currentText(), typed);
        QVERIFY(!QApplication::activePopupWidget());
        // Typed again: the visited folder is offered in the list, and chosen there.
        QTest::mouseClick(form->cbPath->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(form->cbPath->lineEdit()->hasFocus());
        PressWhereTheKeyboardIs(Qt::Key_A, Qt::ControlModifier);
        TypeWhereTheKeyboardIs(typed + QLatin1Char('/'));
        QTRY_VERIFY(QApplication::activePopupWidget() && QApplication::activePopupWidget() == form->cbPath->completer()->popup());
        QAbstractItemView* offered = form->cbPath->completer()->popup();
        QStringList items;
        for (int r = 0; r < offered->model()->rowCount(); ++r) items << offered->model()->index(r, 0).data().toString();
        QVERIFY2(items.contains(visited), qPrintable(items.join(QLatin1String(" | "))));
        QCOMPARE(form->cbPath->currentText(), typed + QLatin1Char('/'));
        while (offered->currentIndex().data().toString() != visited) {
            const QModelIndex before = offered->currentIndex();
            PressWhereTheKeyboardIs(Qt::Key_Down);
            QVERIFY(offered->currentIndex() != before);
        }
        PressWhereTheKeyboardIs(Qt::Key_Return);
        QTRY_COMPARE(form->SelectedFolder, shots);
        QCOMPARE(form->cbPath->currentText(), visited);
        form->FCanAskOnClose = false;
        form->close();
    }

    // A path typed into the path box as FAT and NTFS take it: a name in another letter case
    // leads where the name in its own case does (those volumes ignore case), and a file's
    // path shows its folder with the file chosen there. A name the folder does not hold is
    // said not to be found.
    void typedPathsGoWhereTheVolumeTakesThem_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");   // below the volume's root
        QTest::addColumn<QString>("folder");  // the folder gone to, in its own case ("" when none)
        QTest::addColumn<QString>("file");    // the file chosen there
        QTest::newRow("FAT folder") << "fat" << "a/photos" << "A/Photos" << "";
        QTest::newRow("FAT folder below") << "fat" << "A/PHOTOS/shots/" << "A/Photos/Shots" << "";
        QTest::newRow("FAT file") << "fat" << "Photos/Lr2.txt" << "Photos" << "Lr2.txt";
        QTest::newRow("FAT file in another case") << "fat" << "photos/LR1.TXT" << "Photos" << "Lr1.txt";
        QTest::newRow("FAT file below") << "fat" << "a/photos/shots/la1.txt" << "A/Photos/Shots" << "La1.txt";
        QTest::newRow("FAT no such file") << "fat" << "Photos/Nothing.txt" << "" << "";
        QTest::newRow("NTFS folder") << "ntfs" << "b/PHOTOS" << "B/Photos" << "";
        QTest::newRow("NTFS file in another case") << "ntfs" << "b/photos/lb2.TXT" << "B/Photos" << "Lb2.txt";
        QTest::newRow("NTFS no such file") << "ntfs" << "b/photos/Nothing.txt" << "" << "";
    }
    void typedPathsGoWhereTheVolumeTakesThem() {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QTemporaryDir work;
        const QString dir = work.filePath(QStringLiteral("namesakes"));
        if (fixtures::MakeNamesakesImage(dir.toStdString(), kind.toStdString()) != 0)
            QSKIP("the namesakes image cannot be made here (mtools, mkfs.fat, mkntfs or FUSE is missing)");
        QStringList prompts;
        auto form = mainformtest::OpenMainForm(prompts);
        const int root = mainformtest::MountAndOpen(*form, QDir(dir).filePath(QStringLiteral("namesakes-%1.img").arg(kind)));
        QVERIFY(root);
        const QString rootPath = QString::fromStdString(GetNodePath(root, false));
        // Where the path in its own case leads: the live folder of each name (the first of
        // its namesakes on these volumes).
        int expected = 0;
        if (!folder.isEmpty()) {
            expected = root;
            for (const QString& name : folder.split(QLatin1Char('/'))) {
                expected = Namesake(*form, expected, name.toStdString(), false);
                QVERIFY2(expected, qPrintable(name));
            }
        }
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        form->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == form.get(), 20000);
        QTest::mouseClick(form->cbPath->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(form->cbPath->lineEdit()->hasFocus());
        PressWhereTheKeyboardIs(Qt::Key_A, Qt::ControlModifier);
        const QString path = rootPath + QLatin1Char('/') + typed;
        TypeWhereTheKeyboardIs(path);
        PressWhereTheKeyboardIs(Qt::Key_Return);
        if (!expected) {
            QTRY_COMPARE(prompts, QStringList{QStringLiteral("The path \"%1\" was not found.").arg(path)});
            QCOMPARE(form->SelectedFolder, root);
        } else {
            QTRY_COMPARE(form->SelectedFolder, expected);
            QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('|'))));
            if (!file.isEmpty()) {
                const auto chosen = [&] {
                    const int n = form->FileListFrame->GetSelected();
                    return Files.IsWrongNumber(n) ? QString() : QString::fromStdString(Files.List[size_t(n)].FileInfo.strName);
                };
                QTRY_COMPARE(chosen(), file);
                const TFileInfo& shown = Files.List[size_t(FT().Data(expected))].FileInfo;
                QCOMPARE(Files.List[size_t(form->FileListFrame->GetSelected())].ParentCluster, shown.FirstCluster);
            }
        }
        form->FCanAskOnClose = false;
        form->close();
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
    // F5 shows again the very folder chosen, also beside a folder of the same name (a folder
    // deleted and made anew): the list shows that folder's own files, the path box its path,
    // and a recovery of it saves its own files. A found file's location and a found folder,
    // opened from the search results, are that file's folder and that folder too.
    void refreshKeepsTheChosenFolderBesideItsNamesake() {
        QTemporaryDir work;
        const QString dir = work.filePath(QStringLiteral("namesakes"));
        QStringList kinds;
        for (const char* kind : {"ntfs", "fat"})
            if (fixtures::MakeNamesakesImage(dir.toStdString(), kind) == 0) kinds << QLatin1String(kind);
        if (!kinds.contains(QStringLiteral("fat"))) QSKIP("mtools or mkfs.fat is missing");
        auto form = mainformtest::OpenMainForm();
        QMap<QString, int> roots;
        for (const QString& k : kinds) {
            roots[k] = mainformtest::MountAndOpen(*form, QDir(dir).filePath(QStringLiteral("namesakes-%1.img").arg(k)));
            QVERIFY2(roots[k], qPrintable(k));
        }
        const QStringList rootFiles{QStringLiteral("Dr1.txt"), QStringLiteral("Dr2.txt"), QStringLiteral("Dr3.txt"),
                                    QStringLiteral("Dr4.txt"), QStringLiteral("Dr5.txt")};
        const struct {
            const char* Name;
            const char* Kind;
            std::vector<std::pair<std::string, bool>> Path;  // names, deleted or not
            QStringList Files;
        } rows[] = {
            {"NTFS, the live folder after its deleted namesake", "ntfs", {{"Photos", false}}, {"Lr1.txt", "Lr2.txt"}},
            {"NTFS, the live folder before its deleted namesake", "ntfs", {{"B", false}, {"Photos", false}}, {"Lb1.txt", "Lb2.txt"}},
            {"NTFS, the deleted folder before its live namesake", "ntfs", {{"Photos", true}}, rootFiles},
            {"NTFS, the deleted folder after its live namesake", "ntfs", {{"B", false}, {"Photos", true}}, {"Db1.txt", "Db2.txt"}},
            {"NTFS, a folder below the live namesake", "ntfs", {{"A", false}, {"Photos", false}, {"Shots", false}}, {"La1.txt"}},
            {"NTFS, a folder below the deleted namesake", "ntfs", {{"A", false}, {"Photos", true}, {"Shots", true}}, {"Da1.txt", "Da2.txt"}},
            {"FAT, the live folder before its deleted namesake", "fat", {{"Photos", false}}, {"Lr1.txt", "Lr2.txt"}},
            {"FAT, the deleted folder after its live namesake", "fat", {{"Photos", true}}, rootFiles},
            {"FAT, a folder below the live namesake", "fat", {{"A", false}, {"Photos", false}, {"Shots", false}}, {"La1.txt"}},
            {"FAT, a folder below the deleted namesake", "fat", {{"A", false}, {"Photos", true}, {"Shots", true}}, {"Da1.txt", "Da2.txt"}},
        };
        // Finds Text below the root of Kind's volume.
        const auto find = [&](const QString& Kind, const QString& Text) {
            form->SelectNode(roots[Kind]);
            QTRY_COMPARE(form->SelectedFolder, roots[Kind]);
            FindThroughTheDialog(*form, Text);
        };
        int done = 0;
        for (const auto& row : rows) {
            if (!kinds.contains(QLatin1String(row.Kind))) continue;
            int node = roots[QLatin1String(row.Kind)];
            for (const auto& [name, deleted] : row.Path) {
                node = Namesake(*form, node, name, deleted);
                QVERIFY2(node, row.Name);
            }
            form->SelectNode(node);
            QTRY_COMPARE(form->SelectedFolder, node);
            QCOMPARE(ShownNames(*form), row.Files);
            const QString path = QString::fromStdString(GetNodePath(node, false));
            QCOMPARE(form->cbPath->currentText(), path);
            // The list has the keyboard, as after a click in it.
            form->FileListFrame->ActiveView()->setFocus();
            PressKey(*form, Qt::Key_F5);
            QVERIFY2(form->SelectedNode() == node && form->SelectedFolder == node, row.Name);
            QVERIFY2(ShownNames(*form) == row.Files, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(row.Name), ShownNames(*form).join(QLatin1Char(' ')))));
            QCOMPARE(form->cbPath->currentText(), path);
            // The folder chosen in the tree is recovered: its own files, byte for byte.
            const QString out = work.filePath(QStringLiteral("out%1").arg(done));
            QVERIFY2(mainformtest::RecoverThroughWizard(*form, out, [&] { form->acttvFoldersRecovery->trigger(); }), row.Name);
            const QMap<QString, QByteArray> saved = FilesBelow(out);
            QVERIFY2(saved.keys() == row.Files, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(row.Name), QStringList(saved.keys()).join(QLatin1Char(' ')))));
            for (const QString& f : row.Files) {
                QFile source(QDir(dir).filePath(QStringLiteral("src/") + f));
                QVERIFY(source.open(QIODevice::ReadOnly));
                QVERIFY2(saved.value(f) == source.readAll(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(row.Name), f)));
            }
            // The folder's first file found, and its location gone to: this folder, the file
            // chosen in it.
            find(QLatin1String(row.Kind), row.Files.first());
            int found = -1;
            for (const TShownItem& i : form->FileListFrame->ShownItems)
                if (Files.List[size_t(i.FileNumber)].FileInfo.strName == row.Files.first().toStdString()) found = i.FileNumber;
            QVERIFY2(found >= 0, row.Name);
            form->FileListFrame->SelectItem(found);
            form->CheckActionsEnabled();
            form->actFoundFileLocation->trigger();
            QVERIFY2(form->SelectedNode() == node && form->SelectedFolder == node, row.Name);
            QCOMPARE(ShownNames(*form), row.Files);
            QCOMPARE(form->SelectedRow(), found);
            QCOMPARE(form->cbPath->currentText(), path);
            ++done;
        }
        QVERIFY(done > 0);
        // Each folder named Shots found, opened from the results: that very folder.
        for (const QString& k : kinds) {
            find(k, QStringLiteral("Shots"));
            std::vector<int> shots;
            for (const TShownItem& i : form->FileListFrame->ShownItems) shots.push_back(i.FileNumber);
            QCOMPARE(int(shots.size()), 2);
            for (int n : shots) {
                if (form->ViewCategory != vcSearchResults) find(k, QStringLiteral("Shots"));
                form->FileListFrame->SelectItem(n);
                form->CheckActionsEnabled();
                form->actOpen->trigger();
                QTRY_VERIFY2(form->NodeData(form->SelectedFolder) == n, qPrintable(k));
            }
        }
        form->FCanAskOnClose = false;
        form->close();
    }

    // Drives that F5 no longer finds go, and the path box and the information panel then
    // describe what the window shows, never a folder or a file of a drive that went: the
    // shown card went (My Computer is shown, as when a drive goes); another card listed
    // before it went (the folder and the chosen file stay, their numbers moved); the shown
    // disk is named anew, the one before it gone (the path box gives the new name).
    void refreshAfterADriveWent() {
        QTemporaryDir work;
        const QString dir = work.filePath(QStringLiteral("namesakes"));
        if (fixtures::MakeNamesakesImage(dir.toStdString(), "fat") != 0) QSKIP("mtools or mkfs.fat is missing");
        const QString devices = QDir(runtime.path()).filePath(QStringLiteral("devices"));
        const auto manifest = [devices](const QByteArray& Text) { return ReplaceManifest(devices, Text); };
        struct TEmpty {
            std::function<bool(const QByteArray&)> Write;
            ~TEmpty() { Write({}); }
        } empty{manifest};
        for (const char* card : {"first.img", "second.img"}) {
            QFile::remove(QDir(devices).filePath(QLatin1String(card)));
            QVERIFY(QFile::copy(QDir(dir).filePath(QStringLiteral("namesakes-fat.img")), QDir(devices).filePath(QLatin1String(card))));
        }
        const QByteArray first = "[sdw]\nkind=disk\nfile=first.img\nremovable=1\n";
        const QByteArray second = "[sdx]\nkind=disk\nfile=second.img\nremovable=1\n";
        const auto driveOf = [&](const char* Card, bool Volume) {
            for (int d = 0; d < Drives.Count(); ++d)
                if (Drives.List[size_t(d)].Drive == QDir(devices).filePath(QLatin1String(Card)).toStdString() &&
                    (Volume ? Drives.IsVolume(d) : Drives.IsPhysical(d)))
                    return d;
            return -1;
        };
        enum TShown { PhotosOfTheSecond, TheSecondDisk };
        const struct {
            const char* Name;
            TShown Shown;
            bool ShownCardGoes;
        } rows[] = {{"the shown card goes", PhotosOfTheSecond, true},
                    {"a card listed before the shown one goes", PhotosOfTheSecond, false},
                    {"the shown disk is named anew", TheSecondDisk, false}};
        for (const auto& row : rows) {
            QVERIFY(manifest(first + second));
            // Each row starts as each test function does.
            init();
            QStringList prompts;
            auto form = mainformtest::OpenMainForm(prompts);
            // The first card is analysed first: its files come first in the list of found files.
            for (const char* card : {"first.img", "second.img"}) {
                QVERIFY2(driveOf(card, true) >= 0, card);
                QVERIFY(mainformtest::OpenNode(*form, Folders.GetDriveRootNode(driveOf(card, true))));
            }
            std::string file = "Lr1.txt";
            int chosen = 0;
            if (row.Shown == PhotosOfTheSecond) {
                chosen = Namesake(*form, Folders.GetDriveRootNode(driveOf("second.img", true)), "Photos", false);
            } else {
                chosen = Folders.GetDriveRootNode(driveOf("second.img", false));
                file = FT().Text(chosen);
            }
            QVERIFY(chosen);
            form->SelectNode(chosen);
            QTRY_COMPARE(form->SelectedFolder, chosen);
            const auto describes = [&](const std::string& Text) {
                return !form->frStatusBar->StatusItems.empty() && form->frStatusBar->StatusItems[0].sCaption == Text;
            };
            if (row.Shown == PhotosOfTheSecond) {
                int n = -1;
                for (const TShownItem& i : form->FileListFrame->ShownItems)
                    if (Files.List[size_t(i.FileNumber)].FileInfo.strName == file) n = i.FileNumber;
                QVERIFY(n >= 0);
                form->FileListFrame->SelectItem(n);
            }
            form->FileListFrame->ActiveView()->setFocus();
            QTRY_VERIFY(describes(file));
            // The pane has read the chosen file before a card is taken out: a card pulled
            // while a found file of it is read fails that read, which is not this test's matter.
            if (auto* pane = form->frPreview->findChild<TfrPreview*>()) QTRY_VERIFY(!pane->frPreview_main->IsPreviewBusy());
            const QString path = form->cbPath->currentText();
            QVERIFY(manifest(row.ShownCardGoes ? first : second));
            prompts.clear();
            {
                // F5 opens nothing; a question asked all the same is declined.
                mainformtest::TAnswerer decline([](QWidget* w) {
                    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                });
                PressKey(*form, Qt::Key_F5);
            }
            QVERIFY2(driveOf(row.ShownCardGoes ? "second.img" : "first.img", true) < 0, row.Name);
            const int shown = form->SelectedNode();
            QVERIFY2(shown && shown == form->SelectedFolder, row.Name);
            QCOMPARE(form->cbPath->currentText(), QString::fromStdString(GetNodePath(shown, false)));
            QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('|'))));
            if (row.ShownCardGoes) {
                // Where a drive that goes leaves the window.
                QCOMPARE(shown, Folders.GetRootGroupNode(ndMyComputer));
                QCOMPARE(form->ViewCategory, vcDrives);
                QTRY_VERIFY(describes(FT().Text(shown)));
                for (const TStatusItem& it : form->frStatusBar->StatusItems) QVERIFY(it.sCaption != file);
            } else if (row.Shown == PhotosOfTheSecond) {
                QCOMPARE(shown, chosen);
                QCOMPARE(form->cbPath->currentText(), path);
                QCOMPARE(ShownNames(*form), (QStringList{QStringLiteral("Lr1.txt"), QStringLiteral("Lr2.txt")}));
                const int n = form->SelectedRow();
                QVERIFY(!Files.IsWrongNumber(n));
                QCOMPARE(Files.List[size_t(n)].FileInfo.strName, file);
                QTRY_VERIFY(describes(file));
            } else {
                QCOMPARE(shown, chosen);
                QVERIFY2(form->cbPath->currentText() != path, qPrintable(path));
                QTRY_VERIFY(describes(FT().Text(shown)));
            }
            form->FCanAskOnClose = false;
            form->close();
        }
    }
    // The pane shows a file of the list only: going from a previewed file to a drive that
    // could not be read, or to a search that found nothing, leaves it empty; going back and
    // choosing the file again previews it again.
    void thePaneLetsGoOfAFileNoLongerListed() {
        QTemporaryDir work;
        const QString dir = work.filePath(QStringLiteral("namesakes"));
        if (fixtures::MakeNamesakesImage(dir.toStdString(), "fat") != 0) QSKIP("mtools or mkfs.fat is missing");
        // A disk image that holds no file system: opening its area reads nothing that can be shown.
        const QString blank = work.filePath(QStringLiteral("blank.img"));
        {
            QFile f(blank);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(4 << 20));
        }
        QStringList prompts;
        auto form = mainformtest::OpenMainForm(prompts);
        const int root = mainformtest::MountAndOpen(*form, QDir(dir).filePath(QStringLiteral("namesakes-fat.img")));
        QVERIFY(root);
        // Its unallocated area is opened: a disk's deep analysis is not asked for here.
        form->OnAskDeepAnalyse = [] { return false; };
        QVERIFY(mainformtest::MountImage(*form, blank));
        int unread = 0;
        for (int d = 0; d < Drives.Count(); ++d)
            if (Drives.List[size_t(d)].Drive == blank.toStdString() && !Drives.IsPhysical(d)) unread = Folders.GetDriveRootNode(d);
        QVERIFY(unread);
        const int photos = Namesake(*form, root, "Photos", false);
        QVERIFY(photos);
        auto* pane = form->frPreview->findChild<TfrPreview*>();
        QVERIFY(pane);
        enum TGo { ToAnUnreadDrive, ToASearchThatFindsNothing };
        const struct {
            const char* Name;
            TGo Go;
        } rows[] = {{"a drive that could not be read", ToAnUnreadDrive}, {"a search that found nothing", ToASearchThatFindsNothing}};
        for (const auto& row : rows) {
            form->SelectNode(photos);
            QTRY_COMPARE(form->SelectedFolder, photos);
            int file = -1;
            for (const TShownItem& i : form->FileListFrame->ShownItems)
                if (Files.List[size_t(i.FileNumber)].FileInfo.strName == "Lr1.txt") file = i.FileNumber;
            QVERIFY2(file >= 0, row.Name);
            form->FileListFrame->SelectItem(file);
            QTRY_COMPARE(pane->frPreview_main->PreviewedFile.FileIndex, file);
            QTRY_VERIFY(!pane->frPreview_main->IsPreviewBusy());
            prompts.clear();
            if (row.Go == ToAnUnreadDrive) {
                form->SelectNode(unread);
                QTRY_COMPARE(form->SelectedFolder, unread);
                form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(unread));
                QTRY_VERIFY(!prompts.isEmpty());  // it says why
                QVERIFY(mainformtest::RunQueuedCalls());
            } else {
                FindThroughTheDialog(*form, QStringLiteral("nothing-of-this-name"));
                if (QTest::currentTestFailed()) return;
                QCOMPARE(prompts.size(), 1);  // nothing found, it says
            }
            QStringList listed;
            for (const TShownItem& i : form->FileListFrame->ShownItems)
                if (!Files.IsWrongNumber(i.FileNumber)) listed << QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName);
            QVERIFY2(!listed.contains(QStringLiteral("Lr1.txt")) && form->FileListFrame->SelectedCount() == 0,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(row.Name), listed.join(QLatin1Char('|')))));
            QTRY_VERIFY2(pane->frPreview_main->PreviewedFile.FileIndex < 0, row.Name);
            // Back with a click on the folder in the tree: the file chosen again is previewed again.
            const QModelIndex at = form->FolderTreeModel->IndexOfNode(photos);
            form->tvFolders->scrollTo(at);
            QTest::mouseClick(form->tvFolders->viewport(), Qt::LeftButton, {}, form->tvFolders->visualRect(at).center());
            QTRY_COMPARE(form->SelectedFolder, photos);
            QTRY_COMPARE(form->ViewCategory, vcFiles);
            form->FileListFrame->SelectItem(file);
            QTRY_COMPARE(pane->frPreview_main->PreviewedFile.FileIndex, file);
        }
        form->FCanAskOnClose = false;
        form->close();
    }

    // After F5 the keyboard is where it was, in the file list, and the arrow keys move its
    // current row there and then: in the details and the list views of a folder, and in the
    // drives list with a card that answers at once.
    void keysMoveTheListRightAfterRefresh() {
        QTemporaryDir work;
        const QString dir = work.filePath(QStringLiteral("namesakes"));
        if (fixtures::MakeNamesakesImage(dir.toStdString(), "fat") != 0) QSKIP("mtools or mkfs.fat is missing");
        const QString devices = QDir(runtime.path()).filePath(QStringLiteral("devices"));
        const QString card = QDir(devices).filePath(QStringLiteral("keys.img"));
        QFile::remove(card);
        QVERIFY(QFile::copy(QDir(dir).filePath(QStringLiteral("namesakes-fat.img")), card));
        const auto manifest = [devices](const QByteArray& Text) { return ReplaceManifest(devices, Text); };
        struct TEmpty {
            std::function<bool(const QByteArray&)> Write;
            ~TEmpty() { Write({}); }
        } empty{manifest};
        QVERIFY(manifest("[sdv]\nkind=disk\nfile=keys.img\nremovable=1\nmodel=Fast Card\n"));
        auto form = mainformtest::OpenMainForm();
        int volume = -1;
        for (int d = 0; d < Drives.Count(); ++d)
            if (Drives.List[size_t(d)].Drive == card.toStdString() && Drives.IsVolume(d)) volume = d;
        QVERIFY(volume >= 0);
        QVERIFY(mainformtest::OpenNode(*form, Folders.GetDriveRootNode(volume)));
        const int photos = Namesake(*form, Folders.GetDriveRootNode(volume), "Photos", false);
        QVERIFY(photos);
        form->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == form.get());
        const struct {
            const char* Name;
            int Node;
            int Style;
        } rows[] = {{"a folder in details", photos, vsDetails},
                    {"a folder as a list", photos, vsList},
                    {"the drives in details", Folders.GetRootGroupNode(ndMyComputer), vsDetails}};
        for (const auto& row : rows) {
            form->SelectNode(row.Node);
            QTRY_COMPARE(form->SelectedFolder, row.Node);
            form->actView[row.Style]->trigger();
            QAbstractItemView* view = form->FileListFrame->ActiveView();
            // The first row of a file or a drive chosen with a click: the list has the keyboard.
            int first = 0;
            while (first < int(form->FileListFrame->ShownItems.size()) &&
                   Files.IsWrongNumber(form->FileListFrame->ShownItems[size_t(first)].FileNumber))
                ++first;
            QVERIFY2(first + 1 < view->model()->rowCount(), row.Name);
            const QModelIndex firstAt = view->model()->index(first, 0);
            view->scrollTo(firstAt);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(firstAt).center());
            QTRY_COMPARE(view->currentIndex().row(), first);
            QCOMPARE(QApplication::focusWidget(), view);
            PressKey(*form, Qt::Key_F5);
            QVERIFY2(QApplication::focusWidget() == form->FileListFrame->ActiveView(), row.Name);
            view = form->FileListFrame->ActiveView();
            const int before = view->currentIndex().row();
            QVERIFY2(before >= 0, row.Name);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QVERIFY2(view->currentIndex().row() > before, row.Name);
        }
        form->FCanAskOnClose = false;
        form->close();
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
