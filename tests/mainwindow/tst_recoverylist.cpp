// The recovery list in the main window, through its actions: rows chosen in the file list of
// two analysed drives are added; the first drive is analysed again, which drops its entries
// and renumbers those of the second; the list keeps exactly the second drive's rows, naming
// the same files, and Recover saves exactly those files, byte-identical. Also the list's own
// commands: no row twice, deleting rows, clearing, sorting, view styles and their settings.
#include <QtTest>

#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <memory>

#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uRecoveryList.h"
#include "preview/uPreview.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

namespace {
QString NameOf(int f) { return Files.IsWrongNumber(f) ? QString() : QString::fromStdString(Files.List[size_t(f)].FileInfo.strName); }
QStringList Names(const std::vector<int>& files) {
    QStringList out;
    for (int f : files) out << NameOf(f);
    return out;
}
// The file number of the entry at a path on one drive; -1 when none.
int EntryOnDrive(int Drive, const std::string& Path) {
    for (int i = 0; i < Files.Count(); ++i)
        if (Files.List[size_t(i)].FileInfo.aDriveNumber == Drive && PathOf(i) == Path) return i;
    return -1;
}
}  // namespace

class TestRecoveryList : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    std::vector<ManifestLine> manifest16, manifest32;

    std::unique_ptr<TfMain> OpenForm() {
        auto form = mainformtest::NewMainForm();
        InstallRecoveryMaster();
        form->show();
        mainformtest::WaitUntilLoaded(*form);
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        return form;
    }

    int Mount(TfMain& form, const QString& image) {
        const int before = Drives.Count();
        form.RunCommand(QStringLiteral("dsk_file ") + image);
        return Drives.Count() == before + 1 ? Drives.Count() - 1 : -1;
    }

    bool OpenRoot(TfMain& form, int drive) {
        const int root = Folders.GetDriveRootNode(drive);
        if (!root) return false;
        form.SelectNode(root);
        return mainformtest::OpenNode(form, root) && QTest::qWaitFor([&] { return form.SelectedFolder == root; }, 30000);
    }

    // Selects these rows of the file list, as Ctrl+clicks would.
    static void SelectRows(TfMain& form, const std::vector<int>& files) {
        TfrFileList* fl = form.FileListFrame;
        QItemSelectionModel* sel = fl->ListView()->selectionModel();
        sel->clearSelection();
        for (int f : files)
            for (size_t r = 0; r < fl->ShownItems.size(); ++r)
                if (fl->ShownItems[r].FileNumber == f)
                    sel->select(fl->Model()->index(int(r), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        form.CheckActionsEnabled();
    }

    // Recover from the list: Next on the options page, Finish at the end.
    static bool RecoverFromList(TfMain& form, TfrRecoveryList& list, const QString& out) {
        form.CheckActionsEnabled();
        if (!list.actRecover->isEnabled()) return false;
        return RecoverThroughWizard(form, out, [&] { list.actRecover->trigger(); });
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        LoadMasterTexts("English");
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.ADS = false;
        Settings.RecoveryList.IsOn = true;
    }

    void reanalysedDriveLeavesTheListAndTheRestIsRecovered() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        QVERIFY(MakeFatImage(work.path(), "fat16", manifest16));
        QVERIFY(MakeFatImage(work.path(), "fat32", manifest32));
        auto form = OpenForm();
        TfrRecoveryList* list = form->RecoveryListFrame;
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QVERIFY(form->actRecoveryList->isVisible());
        const int a = Mount(*form, work.filePath("fat16.img"));
        const int b = Mount(*form, work.filePath("fat32.img"));
        QVERIFY(a >= 0 && b >= 0);
        QVERIFY(OpenRoot(*form, a));
        QVERIFY(OpenRoot(*form, b));

        // Rows of the first drive's root, then two of the second's: Add to Recovery list.
        QVERIFY(OpenRoot(*form, a));
        const int aReadme = EntryOnDrive(a, "/README.txt");
        QVERIFY(aReadme >= 0);
        SelectRows(*form, {aReadme});
        QVERIFY(form->actAddToRecoveryList->isVisible() && form->actAddToRecoveryList->isEnabled());
        form->actAddToRecoveryList->trigger();
        QVERIFY(OpenRoot(*form, b));
        const int bLong = EntryOnDrive(b, "/Long file name with spaces.txt"), bC = EntryOnDrive(b, "/C.bin");
        QVERIFY(bLong >= 0 && bC >= 0);
        SelectRows(*form, {bLong, bC});
        form->actAddToRecoveryList->trigger();
        // Adding the same rows again adds nothing.
        form->actAddToRecoveryList->trigger();
        QCOMPARE(list->ShownItems.size(), size_t(3));
        QCOMPARE(list->Model()->rowCount(), 3);
        // Sorted by name: folders first (none here), then "C.bin", "Long ...", "README.txt".
        QCOMPARE(Names(list->FileNumbers()), (QStringList{"C.bin", "Long file name with spaces.txt", "README.txt"}));
        const int64_t bLongSize = Files.List[size_t(bLong)].FileInfo.aSize;

        // The first drive is analysed again: its entries go and come back at the end of the
        // list, the second drive's entries move down.
        QVERIFY(OpenRoot(*form, a));
        form->SelectNode(Folders.GetDriveRootNode(a));
        QTRY_VERIFY(form->acttvFoldersReopen->isVisible());
        form->acttvFoldersReopen->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!IsAnalysing && !form->IsAnalyseProgressShowing(), 20000);
        QVERIFY(EntryOnDrive(b, "/C.bin") != bC);  // renumbered
        // Only the second drive's rows stay, and they name the same files.
        const std::vector<int> kept = list->FileNumbers();
        QCOMPARE(Names(kept), (QStringList{"C.bin", "Long file name with spaces.txt"}));
        for (int f : kept) QCOMPARE(Files.List[size_t(f)].FileInfo.aDriveNumber, b);
        QCOMPARE(kept[1], EntryOnDrive(b, "/Long file name with spaces.txt"));
        QCOMPARE(Files.List[size_t(kept[1])].FileInfo.aSize, bLongSize);
        QCOMPARE(RecoveryListFiles(), kept);

        // Recover saves exactly what the list shows, byte-identical.
        const QString out = work.filePath(QStringLiteral("out"));
        QVERIFY(RecoverFromList(*form, *list, out));
        QCOMPARE(Tree(out), (QStringList{"C.bin", "Long file name with spaces.txt"}));
        for (const auto& m : manifest32) {
            if (m.Path != "/C.bin" && m.Path != "/Long file name with spaces.txt") continue;
            QVERIFY2(Contents(out + m.Path) == Contents(m.Source), qPrintable(m.Path));
        }

        // Preview shows the selected row's file in the preview pane, as a file of the list;
        // deleting the row clears that preview.
        TfrPreview* pane = form->frPreview->findChild<TfrPreview*>();
        QVERIFY(pane);
        list->SelectRow(kept[0]);
        QVERIFY(list->actPreview->isVisible() && list->actPreview->isEnabled());
        list->actPreview->trigger();
        QVERIFY(form->blnPreview);
        QVERIFY(pane->IsRecoveryListPreview());
        QCOMPARE(pane->frPreview_main->PreviewedFile.FileIndex, kept[0]);

        // Delete removes the selected row and selects the row now at its place; Clear empties.
        QVERIFY(list->actDelete->isEnabled());
        list->actDelete->trigger();
        QVERIFY(!pane->IsRecoveryListPreview());
        QCOMPARE(list->FileNumbers(), std::vector<int>{kept[1]});
        QCOMPARE(list->SelectedFileNumbers(), std::vector<int>{kept[1]});
        list->actClear->trigger();
        QVERIFY(list->ShownItems.empty());
        form->CheckActionsEnabled();
        QVERIFY(!form->actRecoveryFromList->isEnabled());
        QVERIFY(!list->actRecover->isEnabled());

        // Rows dragged from the file list and dropped on the list are added.
        QVERIFY(OpenRoot(*form, b));
        SelectRows(*form, {kept[0], kept[1]});
        QCOMPARE(form->FileListFrame->SelectedCount(), 2);
        QVERIFY(form->actRecovery->isEnabled());
        QMimeData* mime = form->FileListFrame->Model()->mimeData(form->FileListFrame->ListView()->selectionModel()->selectedIndexes());
        QWidget* target = list->ActiveView()->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        delete mime;
        QCOMPARE(Names(list->FileNumbers()), (QStringList{"C.bin", "Long file name with spaces.txt"}));
        form->FCanAskOnClose = false;
        form->close();
    }

    void sortViewsAndSettings() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        if (manifest32.empty()) QVERIFY(MakeFatImage(work.path(), "fat32", manifest32));
        Drives.Clear();
        Files.List.clear();
        auto form = OpenForm();
        TfrRecoveryList* list = form->RecoveryListFrame;
        const int d = Mount(*form, work.filePath("fat32.img"));
        QVERIFY(d >= 0 && OpenRoot(*form, d));
        std::vector<int> rows;
        for (const TShownItem& it : form->FileListFrame->ShownItems) rows.push_back(it.FileNumber);
        QVERIFY(rows.size() >= 4);
        SelectRows(*form, rows);
        form->actAddToRecoveryList->trigger();
        QCOMPARE(list->ShownItems.size(), rows.size());
        // Folders come first when ascending, files first when descending.
        const auto folderFirst = [&] { return Files.List[size_t(list->FileNumbers().front())].FileInfo.blnFolder; };
        QVERIFY(folderFirst());
        list->actSortDescending->trigger();
        QVERIFY(!folderFirst());
        // The sort button steps to the next key, ascending.
        list->actSortAscending->trigger();
        list->tbtnSort->click();
        QCOMPARE(list->lvSortIndex, 1);
        list->tbtnSort->click();
        QCOMPARE(list->lvSortIndex, 2);
        // Size order among the files.
        int64_t last = -1;
        for (int f : list->FileNumbers()) {
            const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
            if (fi.blnFolder) continue;
            QVERIFY(fi.aSize >= last);
            last = fi.aSize;
        }
        list->tbtnSort->click();
        QCOMPARE(list->lvSortIndex, 0);
        // Details: the stored column widths apply, and changed ones are stored at exit.
        list->actViewDetails->trigger();
        QCOMPARE(list->lvStyle, 1);
        QVERIFY(list->DetailsView()->isVisible());
        list->DetailsView()->header()->resizeSection(0, 177);
        list->actViewTile->trigger();
        QVERIFY(list->ListView()->isVisible());
        QCOMPARE(Settings.RecoveryList.ColumnWidths[0], 177);
        list->tbtnView->click();  // tile -> large icons
        QCOMPARE(list->lvStyle, 0);
        list->actMenu->trigger();
        const bool menu = list->blnMenu;
        form->FCanAskOnClose = false;
        QVERIFY(form->close());
        QCOMPARE(Settings.RecoveryList.ViewStyle, 0);
        QCOMPARE(Settings.RecoveryList.Menu, menu);
        QCOMPARE(Settings.RecoveryList.SortIndex, 0);
    }
};

QTEST_MAIN(TestRecoveryList)
#include "tst_recoverylist.moc"
