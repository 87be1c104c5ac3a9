// Recover from the main window: on an analysed FAT32 image and an NTFS image, the Recover
// command on a folder-tree folder or on file-list rows opens the wizard in saving mode, and
// the chosen files land in the folder with their folders, byte-identical, with their times.
// A row chosen with keys counts as one chosen with the mouse.
#include <QtTest>

#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QTreeView>
#include <functional>
#include <map>
#include <memory>

#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "common/e_uDateTime.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileExists.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/uSaveOptions.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

class TestRecoverFromMain : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    std::vector<ManifestLine> manifest;
    QStringList prompts;
    int outs = 0;

    std::unique_ptr<TfMain> OpenForm() { return OpenMainForm(prompts); }

    QString NewOut() { return work.filePath(QStringLiteral("out%1").arg(++outs)); }

    // The window on the FAT32 image (made once) showing its DOCS folder; Root and Docs get
    // their tree nodes. None when a step fails.
    std::unique_ptr<TfMain> ShowFat32Docs(int& Root, int& Docs) {
        Root = Docs = 0;
        if (!QFileInfo::exists(work.filePath("fat32.img")) && !MakeFatImage(work.path(), "fat32", manifest)) return nullptr;
        auto form = OpenForm();
        Root = MountImage(*form, work.filePath("fat32.img"));
        if (!Root || !OpenNode(*form, Root)) return nullptr;
        Docs = Child(Root, "DOCS");
        if (!Docs) return nullptr;
        form->SelectNode(Docs);
        if (!QTest::qWaitFor([&] { return form->SelectedFolder == Docs; })) return nullptr;
        return form;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        LoadMasterTexts("English");
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.CanReplaceSymbols = true;
        Settings.Master_Recovery.UnknownSymbols.assign(1, '_');
        Settings.Master_Recovery.ADS = false;
    }

    void recoverOnFat32FolderAndRows() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        QVERIFY(MakeFatImage(work.path(), "fat32", manifest));
        auto form = OpenForm();
        const int root = MountImage(*form, work.filePath("fat32.img"));
        QVERIFY(root);
        QVERIFY(OpenNode(*form, root));
        const int docs = Child(root, "DOCS");
        QVERIFY(docs);
        form->SelectNode(docs);
        QTRY_COMPARE(form->SelectedFolder, docs);

        // The tree's folder (no row selected): the folder with everything below it.
        prompts.clear();
        const QString out = NewOut();
        QVERIFY(RecoverThroughWizard(*form, out));
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file.dat",
                                         "DOCS/NESTED/gone deep.jpg", "DOCS/Report 2024 final.bin"}));
        // The image lies on the output's file system, but saving beside an image file cannot
        // overwrite it: no same-drive warning.
        QVERIFY(!prompts.join("|").contains(QString::fromStdString(Txt(e_Message, 2))));
        for (const auto& m : manifest) {
            if (m.Folder || m.Source == "-" || !m.Path.startsWith("/DOCS/")) continue;
            const QString written = out + m.Path;
            QVERIFY2(Contents(written) == Contents(m.Source), qPrintable(m.Path));
            QCOMPARE(MTimeOf(written), m.MTime);
        }

        // Rows of the file list: the drive's root listing, two files chosen.
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        const int readme = FindEntry("/README.txt"), longName = FindEntry("/Long file name with spaces.txt");
        QVERIFY(readme >= 0 && longName >= 0);
        form->FileListFrame->SelectItem(readme);
        QCOMPARE(SelectedListFiles(), std::vector<int>{readme});
        const QString out2 = NewOut();
        QVERIFY(RecoverThroughWizard(*form, out2));
        QCOMPARE(Tree(out2), QStringList{"README.txt"});
        QVERIFY(Contents(out2 + "/README.txt") == Contents(work.path() + "/src-fat32/R"));
        // Three rows picked with the mouse, Ctrl held for the second and the third: exactly
        // those three are saved.
        const int third = FindEntry("/C.bin");
        QVERIFY(third >= 0);
        form->actView[vsDetails]->trigger();
        QTreeView* view = form->FileListFrame->DetailsView();
        QStringList names;
        int picked = 0;
        for (int file : {readme, longName, third}) {
            int row = -1;
            for (size_t r = 0; r < form->FileListFrame->ShownItems.size(); ++r)
                if (form->FileListFrame->ShownItems[r].FileNumber == file) row = int(r);
            QVERIFY(row >= 0);
            const QModelIndex at = form->FileListFrame->Model()->index(row, 0);
            view->scrollTo(at);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, picked++ ? Qt::ControlModifier : Qt::NoModifier,
                              view->visualRect(at).center());
            names << QString::fromStdString(Files.List[size_t(file)].FileInfo.strName);
        }
        QCOMPARE(form->FileListFrame->SelectedCount(), 3);
        names.sort();
        const QString out3 = NewOut();
        QVERIFY(RecoverThroughWizard(*form, out3));
        QCOMPARE(Tree(out3), names);
        // Enter on the same three rows saves the same three, in each view style.
        for (int style : {vsDetails, vsLargeIcons}) {
            form->actView[style]->trigger();
            QAbstractItemView* active = form->FileListFrame->ActiveView();
            active->setFocus();
            QCOMPARE(form->FileListFrame->SelectedCount(), 3);
            const QString byEnter = NewOut();
            QVERIFY(RecoverThroughWizard(*form, byEnter, [&] { QTest::keyClick(active, Qt::Key_Return); }));
            QCOMPARE(Tree(byEnter), names);
        }
        form->FileListFrame->SelectItem(readme);

        // Again into the same folder: the clash is asked about, and the proposed counter
        // name is taken.
        QString proposed;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            TfFileExists* d = fFileExists();
            if (!d->isVisible()) return;
            proposed = d->edNewFileName->text();
            d->btnRename->click();
        });
        answer.start(10);
        QVERIFY(RecoverThroughWizard(*form, out2));
        answer.stop();
        QCOMPARE(proposed, QString("README (2).txt"));
        QCOMPARE(Tree(out2), (QStringList{"README (2).txt", "README.txt"}));
        QVERIFY(Contents(out2 + "/README (2).txt") == Contents(work.path() + "/src-fat32/R"));
    }

    // The file-exists dialog's "all" answers through the real saving: the DOCS folder saved
    // again over itself. Replace all is asked once and every clash of that saving then takes
    // the found bytes; rename all is asked once and every later clash gets the next counter
    // name, leaving the existing files as they are.
    void allAnswersOfTheFileExistsDialog() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        int root = 0, docs = 0;
        auto form = ShowFat32Docs(root, docs);
        QVERIFY(form);
        const QStringList saved{"DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file.dat", "DOCS/NESTED/gone deep.jpg",
                                "DOCS/Report 2024 final.bin"};
        const QString out = NewOut();
        QVERIFY(RecoverThroughWizard(*form, out));
        QCOMPARE(Tree(out), saved);
        const QStringList files{"DOCS/NESTED/deep file.dat", "DOCS/NESTED/gone deep.jpg", "DOCS/Report 2024 final.bin"};
        std::map<QString, QByteArray> found;
        for (const QString& f : files) {
            found[f] = Contents(out + "/" + f);
            QVERIFY(!found[f].isEmpty());
            QFile old(out + "/" + f);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("old");
        }

        int asked = 0;
        QPushButton* TfFileExists::*button = &TfFileExists::btnReplaceAll;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            TfFileExists* d = fFileExists();
            if (!d->isVisible()) return;
            ++asked;
            (d->*button)->click();
        });
        answer.start(10);
        QVERIFY(RecoverThroughWizard(*form, out));
        QCOMPARE(asked, 1);
        QCOMPARE(Tree(out), saved);
        for (const QString& f : files) QVERIFY2(Contents(out + "/" + f) == found[f], qPrintable(f));

        asked = 0;
        button = &TfFileExists::btnRenameAll;
        QVERIFY(RecoverThroughWizard(*form, out));
        answer.stop();
        QCOMPARE(asked, 1);
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file (2).dat",
                                         "DOCS/NESTED/deep file.dat", "DOCS/NESTED/gone deep (2).jpg",
                                         "DOCS/NESTED/gone deep.jpg", "DOCS/Report 2024 final (2).bin",
                                         "DOCS/Report 2024 final.bin"}));
        for (const QString& f : files) {
            QVERIFY2(Contents(out + "/" + f) == found[f], qPrintable(f));
            const QString renamed = QString(f).replace(QRegularExpression(QStringLiteral("(\\.[a-z]+)$")), " (2)\\1");
            QVERIFY2(Contents(out + "/" + renamed) == found[f], qPrintable(renamed));
        }
    }

    // Going up with Backspace leaves the folder just left highlighted in the list; Down and
    // Up (Right and Left where the items stand side by side) back onto it choose it, as a
    // press does: Recovery then saves that folder alone, in every view style.
    void recoveryAfterAKeyboardChoiceSavesTheRowChosen_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("away");
        QTest::addColumn<int>("back");
        QTest::newRow("details, Down and Up") << int(vsDetails) << int(Qt::Key_Down) << int(Qt::Key_Up);
        QTest::newRow("list, Down and Up") << int(vsList) << int(Qt::Key_Down) << int(Qt::Key_Up);
        QTest::newRow("large icons, Down and Up") << int(vsLargeIcons) << int(Qt::Key_Down) << int(Qt::Key_Up);
        QTest::newRow("icons, Right and Left") << int(vsIcons) << int(Qt::Key_Right) << int(Qt::Key_Left);
        QTest::newRow("tiles, Down and Up") << int(vsTile) << int(Qt::Key_Down) << int(Qt::Key_Up);
        QTest::newRow("thumbnails, Right and Left") << int(vsThumbnails) << int(Qt::Key_Right) << int(Qt::Key_Left);
    }
    void recoveryAfterAKeyboardChoiceSavesTheRowChosen() {
        QFETCH(int, style);
        QFETCH(int, away);
        QFETCH(int, back);
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        int root = 0, docs = 0;
        auto form = ShowFat32Docs(root, docs);
        QVERIFY(form);
        form->actView[style]->trigger();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QAbstractItemView* view = form->FileListFrame->ActiveView();
        view->setFocus();

        // Up with Backspace: the root shows, DOCS highlighted; Recovery would save the root.
        QTest::keyClick(view, Qt::Key_Backspace);
        QTRY_COMPARE(form->SelectedFolder, root);
        QTRY_COMPARE(form->FileListFrame->GetSelected(), FT().Data(docs));
        QVERIFY(form->FileListFrame->ShownItems.size() >= 3);
        QTest::keyClick(view, Qt::Key(away));
        QTRY_VERIFY(form->FileListFrame->GetSelected() != FT().Data(docs));
        QTest::keyClick(view, Qt::Key(back));
        QTRY_COMPARE(form->FileListFrame->GetSelected(), FT().Data(docs));
        QCOMPARE(form->FileListFrame->SelectedCount(), 1);

        const QString out = NewOut();
        QVERIFY(RecoverThroughWizard(*form, out));
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file.dat",
                                         "DOCS/NESTED/gone deep.jpg", "DOCS/Report 2024 final.bin"}));
    }

    void recoverOnNtfsFolder() {
        if (!HaveNtfsFixtureTools()) QSKIP("NTFS fixture tools missing");
        const QString img = work.filePath("ntfs.img");
        const int made = fixtures::MakeNtfsImage(img.toStdString());
        QVERIFY(made != 124);  // it finished within two minutes
        if (made != 0) QSKIP("NTFS fixture could not be made");
        auto form = OpenForm();
        const int root = MountImage(*form, img);
        QVERIFY(root);
        QVERIFY(OpenNode(*form, root));
        const int docs = Child(root, "DOCS");
        QVERIFY(docs);
        form->SelectNode(docs);
        QTRY_COMPARE(form->SelectedFolder, docs);
        const QString out = NewOut();
        QVERIFY(RecoverThroughWizard(*form, out));
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/readme.txt"}));
        QByteArray lines;
        for (int i = 1; i <= 400; ++i) lines += "line " + QByteArray::number(i) + "\n";
        QCOMPARE(Contents(out + "/DOCS/readme.txt"), lines);
        int readme = -1;
        for (int i = 0; i < Files.Count(); ++i)
            if (Files.List[size_t(i)].FileInfo.strName == "readme.txt") readme = i;
        QVERIFY(readme >= 0);
        const double modified = Files.List[size_t(readme)].FileInfo.TimeStamp.dtModified;
        QVERIFY(modified != 0);
        QCOMPARE(MTimeOf(out + "/DOCS/readme.txt"), int64_t(std::floor(LocalDateTimeToUnix(modified))));
    }
};

QTEST_MAIN(TestRecoverFromMain)
#include "tst_recover_from_main.moc"
