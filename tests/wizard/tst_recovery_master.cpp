// The recovery data bridge, the wizard window's page states and selection, the busy window,
// the folder options page over a fake bridge where the engine is not needed, and the clash
// rules of saving through the real bridge from a FAT image.
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <stdexcept>

#include "common/e_uLanguage.h"
#include "gui/uWaitCursor.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uViewWork.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "wizard/uRecoveryMaster.h"
#include "saving/uRecoveryMasterLink.h"
#include "wizard/uRecoveryMasterProgress.h"
#include "wizard/uSaveOptions.h"
#include "wizard/uSaveProgress.h"
#include "wizard/wizard_fixture.h"

namespace {

// A found tree served through the bridge's handlers instead of the engine.
struct FakeEntry {
    std::string Name;
    bool Folder = false;
    bool Deleted = false;
    int64_t Size = 0;
    int64_t Cluster = 0;  // a folder's own cluster
    int64_t Parent = 0;
};
struct FakeBridge {
    std::vector<FakeEntry> Entries;
    std::vector<std::string> Written;
    void Install() {
        TRecoveryMasterLink& l = RecoveryMasterLink;
        auto ok = [this](int n) { return n >= 0 && n < int(Entries.size()); };
        l.OnGetIsFileWrongNumber = [ok](int n) { return !ok(n); };
        l.OnGetFileIsFolder = [this, ok](int n) { return ok(n) && Entries[size_t(n)].Folder; };
        l.OnGetFileName = [this, ok](int n) { return ok(n) ? Entries[size_t(n)].Name : std::string(); };
        l.OnGetFileSize = [this, ok](int n) { return ok(n) ? Entries[size_t(n)].Size : 0; };
        l.OnGetFileDeleted = [this, ok](int n) { return ok(n) && Entries[size_t(n)].Deleted; };
        l.OnGetFileDriveNumber = [](int) { return 0; };
        l.OnGetFileFirstCluster = [this, ok](int n) { return ok(n) ? Entries[size_t(n)].Cluster : 0; };
        l.OnGetIsFiltered = [this, ok](int n, bool pd, bool se, bool sd) {
            if (!ok(n)) return false;
            const FakeEntry& e = Entries[size_t(n)];
            if (e.Deleted || pd) return sd;
            return e.Folder ? (se || sd) : se;
        };
        l.OnGetIsFiltered2 = [](bool fd, bool pd, bool se, bool sd) { return (fd || pd) ? sd : se; };
        l.OnGetParentClusters = [this](int, int64_t c) {
            std::vector<int64_t> out;
            for (size_t i = 0; i < Entries.size(); ++i)
                if (Entries[i].Parent == c) out.push_back(int64_t(i));
            return out;
        };
        l.OnRecovery = [this](int n, const std::string& path, bool, const std::string&) {
            Written.push_back(path);
            QFile f(QString::fromStdString(path));
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write(QByteArray::fromStdString("data of " + Entries[size_t(n)].Name));
            return true;
        };
    }
};

void Touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old");
}

}  // namespace

class TestRecoveryMaster : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::function<TPromptResult(const std::string&)> answer;
    QStringList prompts;

private slots:
    void initTestCase() {
        setenv("DAVENSIL_APP_DIR", wiztest::SourceDir().c_str(), 1);
        QVERIFY(LoadLanguage("English"));
        QVERIFY(LoadMasterTexts("English"));
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts << QString::fromStdString(text);
            return answer ? answer(text) : TPromptResult::Ok;
        };
        QVERIFY(tmp.isValid());
    }

    void init() {
        answer = nullptr;
        prompts.clear();
        OnShowFileExists = nullptr;
        FileExistsRenameResult = rrSkip;
        RecoveryMasterLink.ResetToDefaults();
        Files.List.clear();
        Drives.Clear();
        Drives.Current = -1;
    }

    // ---------------------------------------------------------------- the bridge
    void bridgeNeutralResultsForWrongNumbersUnsetAndFailingHandlers() {
        TFileInfo f;
        f.strName = "a.txt";
        f.aSize = 5;
        f.aDriveNumber = 3;
        f.FirstCluster = 77;
        Files.List.push_back(TFile{fcRootDir, f});
        TRecoveryMasterLink& l = RecoveryMasterLink;
        QCOMPARE(QString::fromStdString(l.GetFileName(0)), QString("a.txt"));
        QCOMPARE(l.GetFileDriveNumber(0), 3);
        for (int wrong : {-1, 1, 1000}) {
            QVERIFY(l.IsFileWrongNumber(wrong));
            QVERIFY(l.GetFileName(wrong).empty());
            QCOMPARE(l.GetFileSize(wrong), int64_t(0));
            QCOMPARE(l.GetFileFirstCluster(wrong), int64_t(0));
            QCOMPARE(l.GetFileDriveNumber(wrong), 0);
            QVERIFY(l.GetFileData(wrong, 0, 100).empty());
            QVERIFY(!l.Recovery(wrong, tmp.filePath("never").toStdString()));
            QVERIFY(!l.IsFiltered(wrong, false, true, true));
        }
        QVERIFY(!QFile::exists(tmp.filePath("never")));
        QVERIFY(l.IsFiltered(false, true, false, true));
        QVERIFY(!l.IsFiltered(false, true, true, false));
        QVERIFY(l.GetFilePath(0).empty());
        // Unset and failing handlers give the neutral results too.
        l.OnGetFileName = nullptr;
        l.OnGetFileSize = [](int) -> int64_t { throw std::runtime_error("x"); };
        QVERIFY(l.GetFileName(0).empty());
        QCOMPARE(l.GetFileSize(0), int64_t(0));
        // A reader that hands back more than asked is cut to the size asked.
        l.OnGetFileData = [](int, int64_t, int64_t) { return std::vector<uint8_t>(4096, 1); };
        QCOMPARE(l.GetFileData(0, 0, 100).size(), size_t(100));
        // The selection handler: unset leaves the arguments alone; reset keeps a bound one.
        TfRecoveryMaster* w = RecoveryMaster();
        QVERIFY(l.OnGetSelectedFiles);
        auto saved = l.OnGetSelectedFiles;
        l.OnGetSelectedFiles = nullptr;
        TSelectedFiles sel{{5, true}};
        bool e = false, d = true;
        l.GetSelectedFiles(sel, e, d);
        QCOMPARE(sel.size(), size_t(1));
        QVERIFY(!e && d);
        l.OnGetSelectedFiles = saved;
        l.ResetToDefaults();
        QVERIFY(l.OnGetSelectedFiles);
        QCOMPARE(l.GetFileSize(0), int64_t(5));
        QVERIFY(w);
    }

    // ---------------------------------------------------------------- the window
    void pageStatesByMode_data() {
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("backVisible");
        QTest::addColumn<bool>("backEnabled");
        QTest::addColumn<bool>("closeEnabled");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("nextDefault");
        QTest::addColumn<bool>("side");
        QTest::addColumn<QString>("help");
        QTest::newRow("welcome") << true << int(mpWelcome) << false << true << true << "Next >" << true << true << "master_introduction.htm";
        QTest::newRow("result") << true << int(mpResult) << true << true << true << "Next >" << true << false << "master_result.htm";
        QTest::newRow("destination full") << true << int(mpRecoverType) << true << true << true << "Next >" << true << true << "rec.htm";
        QTest::newRow("destination saving") << false << int(mpRecoverType) << false << true << true << "Next >" << true << true << "rec.htm";
        QTest::newRow("finish") << false << int(mpFinish) << true << true << false << "Finish" << true << false << "rec.htm";
        QTest::newRow("options") << true << int(mpSaveOptions) << true << true << true << "Recover >" << true << false << "rec_hard_disk.htm";
        QTest::newRow("saving") << false << int(mpSaveProgress) << true << false << false << "Cancel" << false << false << "rec.htm";
        QTest::newRow("upload") << false << int(mpFTPFinalAction) << true << false << false << "Cancel" << false << false << "rec.htm";
        QTest::newRow("ftp client") << false << int(mpFTPClient) << true << true << true << "Upload >" << true << false << "rec_ftp_client.htm";
    }
    void pageStatesByMode() {
        QFETCH(bool, full);
        QFETCH(int, page);
        TfRecoveryMaster* w = RecoveryMaster();
        w->FullMaster = full;
        Settings.Master.AutoClose = false;
        w->SetActivePage(page);
        QCOMPARE(w->ActivePage(), page);
        QTEST(w->btnBack->isVisibleTo(w), "backVisible");
        QTEST(w->btnBack->isEnabled(), "backEnabled");
        QTEST(w->btnClose->isEnabled(), "closeEnabled");
        QTEST(w->btnNext->text(), "next");
        QTEST(w->btnNext->isDefault(), "nextDefault");
        QTEST(w->imgWizard->isVisibleTo(w), "side");
        QTEST(QString::fromStdString(w->HelpPage), "help");
    }

    void pageNineIsNeverShownAndAutoCloseEndsAtTheFinishPage() {
        TfRecoveryMaster* w = RecoveryMaster();
        w->SetActivePage(mpSaveOptions);
        w->SetActivePage(mpUnused);
        QCOMPARE(w->ActivePage(), int(mpSaveOptions));
        Settings.Master.AutoClose = true;
        w->show();
        w->SetActivePage(mpFinish);
        QTRY_VERIFY(!w->isVisible());
        Settings.Master.AutoClose = false;
        QCOMPARE(QString::fromStdString(TfRecoveryMaster::DefaultDiscLabel(QDate(2024, 3, 5), QLocale(QLocale::English))),
                 QString("05 Mar 2024"));
    }

    void selectionFromTheMainWindow() {
        FakeBridge fake;
        fake.Entries = {{"Deleted folder", true, true, 0, 10, fcRootDir},
                        {"gone.txt", false, true, 5, 0, fcRootDir},
                        {"kept.txt", false, false, 5, 0, fcRootDir},
                        {"also.txt", false, false, 5, 0, fcRootDir}};
        fake.Install();
        TfRecoveryMaster* w = RecoveryMaster();
        TMainSelection sel;
        sel.ListFiles = {0, 1, 2, 3, 99};
        sel.ShowExisting = true;
        sel.ShowDeleted = false;
        w->OnGetMainSelection = [&sel] { return sel; };
        TSelectedFiles out;
        bool e = false, d = true;
        w->RecoverySender = rsFiles;
        w->GetSelectedFiles(out, e, d);
        QVERIFY(e && !d);
        QCOMPARE(out.size(), size_t(3));  // the folder without a filter test, the existing files
        QCOMPARE(out[0].FileIndex, 0);
        QVERIFY(out[0].blnDeleted);
        QCOMPARE(out[1].FileIndex, 2);
        QCOMPARE(out[2].FileIndex, 3);
        // The folder tree: a floppy without a disk chooses nothing after the question.
        TDriveInfo floppy;
        floppy.DriveType = dtFloppy;
        floppy.DriveLetter = "fd0";
        Drives.Add(floppy, false);
        Drives.Current = 0;
        int asked = 0;
        w->OnIsDiskIn = [&](int) { ++asked; return false; };
        sel.TreeFile = 0;
        w->RecoverySender = rsFolders;
        w->GetSelectedFiles(out, e, d);
        QCOMPARE(asked, 1);
        QVERIFY(out.empty());
        w->OnIsDiskIn = nullptr;
        w->GetSelectedFiles(out, e, d);
        QCOMPARE(out.size(), size_t(1));
        // The recovery list: both flags, every valid number in order.
        sel.RecoveryListFiles = {3, 1, -4};
        w->RecoverySender = rsRecoveryList;
        e = d = false;
        w->GetSelectedFiles(out, e, d);
        QVERIFY(e && d);
        QCOMPARE(out.size(), size_t(2));
        QCOMPARE(out[0].FileIndex, 3);
        QVERIFY(out[1].blnDeleted);
        w->OnGetMainSelection = nullptr;
    }

    // ---------------------------------------------------------------- saving rules
    // Saved through the real bridge and the wizard's folder back end, from a FAT image whose
    // folders hold files of the same names, chosen together in the recovery list.
    void clashesAndAllAnswers() {
        if (!wiztest::HaveFatTools()) QSKIP("mkfs.fat and mtools are not installed");
        const QString work = tmp.filePath("clash-src");
        QVERIFY(QDir().mkpath(work));
        const QString image = work + "/clash.img";
        auto run = [&](const QString& program, const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(work);
            p.start(program, args);
            return p.waitForFinished(900000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // Each file holds its own path, so that what was saved tells where it came from.
        const QStringList files = {"A/name.txt", "B/name.txt", "A/data", "B/data", "C/name.txt/inner"};
        for (const QString& f : files) {
            QFile src(work + "/" + QString(f).replace('/', '_'));
            QVERIFY(src.open(QIODevice::WriteOnly));
            src.write("found " + f.toUtf8());
        }
        QVERIFY(run("mkfs.fat", {"-C", image, "2048"}));
        QVERIFY(run("mmd", {"-i", image, "::A", "::B", "::C", "::C/name.txt"}));
        for (const QString& f : files) QVERIFY(run("mcopy", {"-i", image, QString(f).replace('/', '_'), "::" + f}));
        wiztest::MountAndAnalyse(image.toStdString());
        RecoveryMasterLink.ResetToDefaults();
        QMap<QString, int> found;
        for (const QString& f : files + QStringList{"C/name.txt"}) {
            found[f] = wiztest::FindEntry("/" + f.toStdString());
            QVERIFY2(found[f] >= 0, qPrintable(f));
        }

        const QString out = tmp.filePath("clash");
        QDir().mkpath(out);
        Touch(out + "/name.txt");
        Touch(out + "/name (2).txt");
        Touch(out + "/data");
        QCOMPARE(QString::fromStdString(FirstFreeName(out.toStdString(), "name.txt")), QString("name (3).txt"));
        QCOMPARE(QString::fromStdString(FirstFreeName(out.toStdString(), "data")), QString("data (2)"));

        TfRecoveryMaster* w = RecoveryMaster();
        w->RecoverySender = rsRecoveryList;
        TMainSelection sel;
        sel.RecoveryListFiles = {found["A/name.txt"], found["A/data"], found["B/name.txt"], found["B/data"]};
        w->OnGetMainSelection = [&sel] { return sel; };
        Settings.Master_Recovery.Path = out.toStdString();
        TfrmSaveProgress page;
        // Rename all: asked once, every later clash takes the next counter name.
        QStringList proposed;
        OnShowFileExists = [&](const std::string&, const std::string&, const std::string& p, bool, std::string&) {
            proposed << QString::fromStdString(p);
            return rrRenameAll;
        };
        IsRecovering = true;
        page.PrepareInfo();
        {
            // Stands for the saving the user started from the wizard.
            const TUserCommand command;
            page.Recovery(false);
        }
        QCOMPARE(proposed, QStringList{"name (3).txt"});
        QCOMPARE(wiztest::Tree(out), (QStringList{"data", "data (2)", "data (3)", "name (2).txt", "name (3).txt",
                                                  "name (4).txt", "name.txt"}));
        // The files kept what they were (the existing ones untouched), in the order chosen.
        QCOMPARE(wiztest::Contents(out + "/name.txt"), QByteArray("old"));
        QCOMPARE(wiztest::Contents(out + "/name (2).txt"), QByteArray("old"));
        QCOMPARE(wiztest::Contents(out + "/data"), QByteArray("old"));
        QCOMPARE(wiztest::Contents(out + "/name (3).txt"), QByteArray("found A/name.txt"));
        QCOMPARE(wiztest::Contents(out + "/name (4).txt"), QByteArray("found B/name.txt"));
        QCOMPARE(wiztest::Contents(out + "/data (2)"), QByteArray("found A/data"));
        QCOMPARE(wiztest::Contents(out + "/data (3)"), QByteArray("found B/data"));
        // (Replace all, and that a new saving forgets an "all" answer, are tested through the
        // real dialog and the real saving in tst_recover_from_main.)
        // A found folder of the same name as an existing file is not written into that file:
        // it takes the first free folder name (a folder's name has no extension).
        sel.RecoveryListFiles = {found["C/name.txt"]};
        page.PrepareInfo();
        {
            // Stands for the saving the user started from the wizard.
            const TUserCommand command;
            page.Recovery(false);
        }
        QCOMPARE(wiztest::Contents(out + "/name.txt (2)/inner"), QByteArray("found C/name.txt/inner"));
        IsRecovering = false;
        OnShowFileExists = nullptr;
        w->OnGetMainSelection = nullptr;
        Drives.Clear();
        Files.List.clear();
    }

    void dryRunCountsBytesAndTheFat32Limit() {
        FakeBridge fake;
        fake.Entries = {{"F", true, false, 0, 7, 1}, {"a", false, false, 4294967295LL, 0, 7},
                        {"b", false, false, 10, 0, 7}};
        fake.Install();
        TfRecoveryMaster* w = RecoveryMaster();
        w->RecoverySender = rsRecoveryList;
        TMainSelection sel;
        sel.RecoveryListFiles = {0};
        w->OnGetMainSelection = [&sel] { return sel; };
        Settings.Master_Recovery.Path = tmp.filePath("dry").toStdString();
        IsRecovering = true;
        TfrmSaveProgress page;
        page.PrepareInfo();
        page.PrepareRecovery(false);
        QCOMPARE(page.RecoverySize, int64_t(4294967305LL));
        QVERIFY(!page.IsLargerThanFAT);
        QVERIFY(!QFileInfo::exists(tmp.filePath("dry")));
        fake.Entries[1].Size = 4294967296LL;
        page.PrepareRecovery(false);
        QVERIFY(page.IsLargerThanFAT);
        // Progress: only changes of the bar rewrite it; above the counted total stays 100 %.
        page.RecoverySize = 200;
        page.SetRecoveryProgress(100);
        QCOMPARE(page.pbMain->value(), 50);
        QCOMPARE(page.lblProgress->text(), QString("50%"));
        page.SetRecoveryProgress(500);
        QCOMPARE(page.pbMain->value(), 100);
        IsRecovering = false;
        w->OnGetMainSelection = nullptr;
    }

    // ---------------------------------------------------------------- folder options
    void folderOptionsPage() {
        TfrmSaveOptions page;
        QStringList asked;
        page.OnGetFreeSize = [&](const std::string& mount, int64_t& free) {
            asked << QString::fromStdString(mount);
            free = 2048;
            return true;
        };
        Settings.Master_Recovery.Path = "";
        Settings.Master_Recovery.Folders = true;
        page.PrepareInfo(true, 1536);
        QCOMPARE(page.edPath->text(), QDir::homePath() + "/Recovered Files/");
        QCOMPARE(page.lblSpaceRequired->text(), QString("Space required: 1.5 KB"));
        QCOMPARE(page.lblSpaceAvailable->text(), QString("Space available: 2 KB"));
        page.edPath->setText(tmp.filePath("a"));
        page.edPath->setText(tmp.filePath("b/c"));
        QStringList once = asked;
        once.removeDuplicates();
        QCOMPARE(once.size(), asked.size());  // typing within one volume asks no more
        page.edPath->setText("relative/path");
        QVERIFY(page.lblSpaceAvailable->text().isEmpty());
        QVERIFY(page.LastSelectedDrive.empty());
        // The replacement character: refused characters are ignored, a letter replaces the text.
        page.cbReplaceSymbols->setChecked(true);
        QVERIFY(page.edUnknownSymbols->isEnabled());
        page.edUnknownSymbols->setText("_");
        QTest::keyClick(page.edUnknownSymbols, Qt::Key_Question, Qt::ShiftModifier);
        QCOMPARE(page.edUnknownSymbols->text(), QString("_"));
        QTest::keyClicks(page.edUnknownSymbols, "xy");
        QCOMPARE(page.edUnknownSymbols->text(), QString("y"));
        QTest::keyClick(page.edUnknownSymbols, Qt::Key_Backspace);
        QCOMPARE(page.edUnknownSymbols->text(), QString());
        // In the full wizard the folder-tree box is hidden and the stored value stays.
        page.PrepareInfo(false, 0);
        page.cbRestoreFolders->setChecked(false);
        page.ApplySettings(false);
        QVERIFY(Settings.Master_Recovery.Folders);
    }

    void sameDeviceDecidedByDevicesNotNames() {
        // An image file drive: saving beside the image never overwrites it.
        const QString image = tmp.filePath("disk.img");
        Touch(image);
        TDriveInfo d;
        d.Drive = image.toStdString();
        d.DriveType = dtPartitionImage;
        Drives.Add(d, false);
        Drives.Current = 0;
        TfrmSaveOptions page;
        page.edPath->setText(tmp.filePath("not/yet/made"));
        QVERIFY(!page.IsCurrentDriveForRecovery());
        // A drive read from the device node of the folder's file system: the same drive.
        QTemporaryDir nodes;
        if (wiztest::MakeBlockNodeOf(tmp.path(), nodes.filePath("disk"))) {
            Drives.List[0].Drive = nodes.filePath("disk").toStdString();
            QVERIFY(page.IsCurrentDriveForRecovery());
            // A folder on another file system is not.
            page.edPath->setText(QStringLiteral("/proc/self"));
            QVERIFY(!page.IsCurrentDriveForRecovery());
        }
        const QString other = QStringLiteral("/proc/self");
        page.edPath->setText(other);
        QVERIFY(!page.IsCurrentDriveForRecovery());
        // A drive read from elsewhere.
        Drives.List[0].Drive = "/dev/null";
        page.edPath->setText(tmp.path());
        QVERIFY(!page.IsCurrentDriveForRecovery());
        Drives.Current = -1;
        QVERIFY(!page.IsCurrentDriveForRecovery());
    }

    // ---------------------------------------------------------------- busy window
    void busyWindowRunsTheWorkAndCloses() {
        TfRecoveryMasterProgress* b = RecoveryMasterProgress();
        int runs = 0;
        b->lblComments->setText("Working");
        b->RunCode = [&] { ++runs; };
        QCOMPARE(b->exec(), int(QDialog::Accepted));
        QCOMPARE(runs, 1);
        // Closing reset it for the next caller.
        QVERIFY(b->lblComments->text().isEmpty());
        QVERIFY(!b->RunCode);
        // No work: closes at once with Cancel.
        QCOMPARE(b->exec(), int(QDialog::Rejected));
        // Auto close off: stays open after the work until a caller writes true.
        bool openAfterWork = false;
        b->RunCode = [&] { b->SetAutoClose(false); };
        QTimer::singleShot(100, [&] {
            openAfterWork = b->isVisible();
            b->SetAutoClose(true);
        });
        QCOMPARE(b->exec(), int(QDialog::Accepted));
        QVERIFY(openAfterWork);
        // Without Cancel the window is 82 high and Esc does nothing.
        b->btnCancel->setVisible(false);
        int height = 0;
        b->RunCode = [&] {
            height = b->height();
            QTest::keyClick(b, Qt::Key_Escape);
        };
        QCOMPARE(b->exec(), int(QDialog::Accepted));
        QCOMPARE(height, 82);
        QVERIFY(b->btnCancel->isVisibleTo(b));
    }

    void busyWindowCancel() {
        TfRecoveryMasterProgress* b = RecoveryMasterProgress();
        bool stopped = false;
        int loops = 0;
        // First answer Cancel (the work goes on), then OK (StopCode runs, result Cancel).
        answer = [&](const std::string&) { return prompts.size() == 1 ? TPromptResult::Cancel : TPromptResult::Ok; };
        b->StopCode = [&] { stopped = true; };
        b->RunCode = [&] {
            while (!stopped && loops < 200) {
                ++loops;
                if (loops == 5 || loops == 10) b->btnCancel->click();
                QCoreApplication::processEvents();
            }
        };
        QCOMPARE(b->exec(), int(QDialog::Rejected));
        QCOMPARE(prompts.size(), 2);
        QVERIFY(stopped);
        QCOMPARE(loops, 10);
        QVERIFY(b->AutoClose());
    }

    void busyWorkNestedInBusyWorkRunsAtOnce() {
        int inner = 0;
        QString textInside;
        const bool done = RunBusy("Outer", [&] {
            textInside = RecoveryMasterProgress()->lblComments->text();
            RunBusy("Inner", [&] { ++inner; });
        });
        QVERIFY(done);
        QCOMPARE(inner, 1);
        QCOMPARE(textInside, QString("Outer"));
        QVERIFY(!RecoveryMasterProgress()->isVisible());
    }

    // A command that waits under the wait cursor and then shows the busy window: the window
    // shows the arrow, and the wait cursor stays its caller's to take back.
    void busyWindowShowsTheArrowAndLeavesTheCallersCursor() {
        QVERIFY(!QGuiApplication::overrideCursor());
        {
            TWaitCursor wait;
            Qt::CursorShape inside = Qt::BlankCursor;
            QVERIFY(RunBusy("Working", [&] {
                inside = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor;
            }));
            QCOMPARE(inside, Qt::ArrowCursor);
            QVERIFY(QGuiApplication::overrideCursor());
        }
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TestRecoveryMaster)
#include "tst_recovery_master.moc"
