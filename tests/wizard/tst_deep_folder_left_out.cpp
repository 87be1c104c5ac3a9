// Every analysed drive's root holds the folder for the results of a deep analysis; while it
// is empty it goes nowhere, however it is chosen along with other rows: every row of a
// drive's root (Ctrl+A) then Recover to a folder, into an ISO image or to the FTP pages, and
// the same rows through the recovery list.
#include <QAbstractItemView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uRecoveryList.h"
#include "wizard/uCheckRecoverType.h"
#include "saving/uDiscBackend.h"
#include "wizard/uDiscFileSelection.h"
#include "wizard/uDiscPages.h"
#include "wizard/uFtpFiles.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

// Recovers from one mounted FAT32 image through the real main window and wizard, and checks that
// the folder called "Deep Analysis" reaches none of the destinations. initTestCase builds the
// image, opens the window and leaves the drive's tree node in root_; the cases then share that
// window and node, each making its own selection. WalkWizard answers the wizard's pages from a
// timer while the Recover command runs, and ToFolder builds on it for saving to a folder. The
// cases that choose every row also look for README.txt, so that an empty result cannot pass for a
// folder left out.
class TestDeepFolderLeftOut : public QObject {
    Q_OBJECT
    QTemporaryDir runtime_;
    QTemporaryDir work_;
    std::vector<ManifestLine> manifest_;
    QStringList prompts_;
    std::unique_ptr<TfMain> form_;
    int root_ = 0;
    int outs_ = 0;

    // The counter keeps the cases' output apart: the first call with "folder" gives "1-folder",
    // the next with "alone" gives "2-alone". Only the path is made up here; nothing is created on
    // disk.
    QString NewOut(const QString& Name) { return work_.filePath(QStringLiteral("%1-%2").arg(++outs_).arg(Name)); }

    static bool IsDeepFolder(int n) {
        // The number is checked first because it indexes Files.List, and the data of a tree node
        // need not be a file's number.
        return !Files.IsWrongNumber(n) && Files.List[size_t(n)].FileInfo.FirstCluster == fcDeepAnalyse;
    }

    // Every row of the drive's root chosen with Ctrl+A, the empty deep-analysis folder among
    // them.
    bool SelectAllOfRoot() {
        form_->SelectNode(root_);
        // The list must show the root before the key is sent, or Ctrl+A would choose the rows of
        // the folder shown before.
        if (!QTest::qWaitFor([this] { return form_->SelectedFolder == root_; }, 5000)) return false;
        QAbstractItemView* view = form_->FileListFrame->ActiveView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        const std::vector<int> rows = form_->FileListFrame->SelectedFileNumbers();
        // More than two rows, one of them the deep-analysis folder: without it among them, the
        // later checks that it was left out would prove nothing.
        return rows.size() > 2 && std::any_of(rows.begin(), rows.end(), IsDeepFolder);
    }

    // Runs Start (a Recover command) and answers each page of the wizard with OnPage until
    // it answers true; false when the wizard did not come or OnPage never finished.
    static bool WalkWizard(const std::function<void()>& Start, const std::function<bool(TfRecoveryMaster*)>& OnPage) {
        bool done = false;
        QTimer poll;
        // The pages are answered from timer ticks because Start returns only after the wizard has
        // been dealt with. A tick does nothing while the wizard is hidden or another modal window
        // stands over it, and nothing more once OnPage has answered true.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TfRecoveryMaster* w = RecoveryMaster();
            if (done || !w->isVisible() || QApplication::activeModalWidget() != w) return;
            done = OnPage(w);
        });
        poll.start(20);
        Start();
        return done;
    }

    // Start, then the folder destination Out chosen on the wizard's pages.
    static bool ToFolder(const std::function<void()>& Start, const QString& Out) {
        // The folder is handed over through the settings before Start; the page handler below only
        // presses Next on the save options and types no path.
        Settings.Master_Recovery.Path = Out.toStdString();
        return WalkWizard(Start, [](TfRecoveryMaster* w) {
            switch (w->ActivePage()) {
                case mpRecoverType:
                    w->frmCheckRecoverType->rbSave->click();
                    w->btnNext->click();
                    break;
                case mpSaveOptions:
                    w->btnNext->click();
                    break;
                // Each tick answers the page then showing, so the walk goes recover type, save
                // options, finish over several ticks. Only the finish page ends it.
                case mpFinish:
                    w->btnNext->click();
                    return true;
                default:
                    break;
            }
            // A finished walk is not enough: no saving may still be running, or the caller would
            // read a half-written folder.
            return false;
        }) && !IsRecovering;
    }

    // Gives null when page n is of another type than T; the callers use the result directly, so T
    // and n must match.
    template <class T>
    static T* Page(TfRecoveryMaster* w, int n) { return qobject_cast<T*>(w->PageForms[size_t(n)].data()); }

    // The texts of a tree's rows, at every depth.
    static QStringList Rows(QTreeWidget* tree) {
        QStringList out;
        // A std::function, so that the lambda can call itself by name. A row is listed before its
        // children, and the invisible root itself is not listed.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            for (int i = 0; i < item->childCount(); ++i) {
                out << item->child(i)->text(0);
                walk(item->child(i));
            }
        };
        walk(tree->invisibleRootItem());
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime_.path(), work_.path()));
        QVERIFY(LoadMasterTexts("English"));
        SetDiscDriveScan(false);
        Settings.Master_Recovery.Folders = true;
        // With replacement on, a name such as "a/b:c" becomes "a_b_c" without a rename question,
        // which WalkWizard has no answer for.
        Settings.Master_Recovery.CanReplaceSymbols = true;
        Settings.Master_Recovery.UnknownSymbols.assign(1, '_');
        Settings.Master_Recovery.ADS = false;
        Settings.RecoveryList.IsOn = true;
        // A skip in initTestCase skips every case of the program, since they all need the image.
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        QVERIFY(MakeFatImage(work_.path(), "fat32", manifest_));
        form_ = OpenMainForm(prompts_);
        root_ = MountAndOpen(*form_, work_.filePath("fat32.img"));
        QVERIFY(root_);
        // The analysed root holds the empty folder for a deep analysis's results.
        bool deepListed = false;
        // The precondition of every case: if the root did not hold the folder, its absence from
        // the output would mean nothing.
        for (int64_t k : Drives.GetParentClusters(Drives.Current, fcRootDir))
            deepListed = deepListed || IsDeepFolder(int(k));
        QVERIFY(deepListed);
    }

    // Closes the window while the temporary folder with the mounted image still exists.
    void cleanupTestCase() { form_.reset(); }

    void toAFolder() {
        QVERIFY(SelectAllOfRoot());
        const QString out = NewOut("folder");
        // The actions' state is brought up to date for the new selection first: triggering a
        // disabled action does nothing, and the wizard would never come.
        form_->CheckActionsEnabled();
        QVERIFY(ToFolder([this] { form_->actRecovery->trigger(); }, out));
        const QStringList tree = Tree(out);
        QVERIFY2(tree.filter(QStringLiteral("Deep Analysis")).isEmpty(), qPrintable(tree.join('\n')));
        QVERIFY2(tree.contains(QStringLiteral("README.txt")), qPrintable(tree.join('\n')));
    }

    // Chosen alone, in the folder tree: nothing is written.
    void aloneInTheTree() {
        int deepNode = 0;
        // The tree's children are node numbers; FT().Data turns one into the file number that
        // IsDeepFolder expects.
        for (int c : FT().Children(root_))
            if (IsDeepFolder(FT().Data(c))) deepNode = c;
        QVERIFY(deepNode);
        form_->SelectNode(deepNode);
        QTRY_COMPARE(form_->SelectedFolder, deepNode);
        const QString out = NewOut("alone");
        form_->CheckActionsEnabled();
        // Both outcomes are accepted: a disabled Recover command, or a wizard walked to its end.
        // Either way the output must stay empty.
        if (form_->actRecovery->isEnabled()) QVERIFY(ToFolder([this] { form_->actRecovery->trigger(); }, out));
        QVERIFY(Tree(out).isEmpty());
    }

    void intoAnIsoImage() {
        if (QStandardPaths::findExecutable("xorriso").isEmpty()) QSKIP("xorriso missing");
        QVERIFY(SelectAllOfRoot());
        const QString iso = NewOut("image.iso");
        QStringList offered;
        bool ran = false;
        form_->CheckActionsEnabled();
        QVERIFY(WalkWizard([this] { form_->actRecovery->trigger(); }, [&](TfRecoveryMaster* w) {
            switch (w->ActivePage()) {
                case mpRecoverType:
                    w->frmCheckRecoverType->rbCreateISO->click();
                    w->btnNext->click();
                    break;
                case mpImageOptions:
                    Page<TfrmImageOptions>(w, mpImageOptions)->edPath->setText(iso);
                    w->btnNext->click();
                    break;
                case mpFileSelection:
                    // The rows are read before Next is pressed, while the page still shows what
                    // would go into the image.
                    offered = Rows(Page<TfrmFileSelection>(w, mpFileSelection)->vstFiles);
                    w->btnNext->click();
                    break;
                case mpFinalAction:
                    // The result is taken before the click, which may close the wizard. If it
                    // stays open, reject closes it so that Start can return.
                    ran = Page<TfrmFinalAction>(w, mpFinalAction)->FinalSuccess;
                    w->btnNext->click();
                    if (w->isVisible()) w->reject();
                    return true;
                default:
                    break;
            }
            return false;
        }));
        QVERIFY2(ran, qPrintable(prompts_.join('\n')));
        QVERIFY2(offered.filter(QStringLiteral("Deep Analysis")).isEmpty(), qPrintable(offered.join('\n')));
        QVERIFY2(offered.contains(QStringLiteral("README.txt")), qPrintable(offered.join('\n')));
        const QString out = NewOut("extracted");
        QProcess x;
        // xorriso carries out its commands in order: extraction to disk has to be allowed with
        // -osirrox and the image loaded with -indev before -extract copies its whole tree to out.
        x.start("xorriso", {"-abort_on", "NEVER", "-joliet", "on", "-osirrox", "on", "-indev", iso, "-extract", "/", out});
        QVERIFY(x.waitForFinished(60000) && x.exitCode() == 0);
        const QStringList tree = Tree(out);
        QVERIFY2(tree.filter(QStringLiteral("Deep Analysis")).isEmpty(), qPrintable(tree.join('\n')));
        QVERIFY2(tree.contains(QStringLiteral("README.txt")), qPrintable(tree.join('\n')));
    }

    void onTheFtpFilesPage() {
        QVERIFY(SelectAllOfRoot());
        QStringList offered;
        form_->CheckActionsEnabled();
        QVERIFY(WalkWizard([this] { form_->actRecovery->trigger(); }, [&](TfRecoveryMaster* w) {
            switch (w->ActivePage()) {
                case mpRecoverType:
                    w->frmCheckRecoverType->rbFTPUpload->click();
                    w->btnNext->click();
                    break;
                case mpFTPRecoveryOptions:
                    w->btnNext->click();
                    break;
                case mpFTPFiles:
                    offered = Rows(Page<TfrmFTPFiles>(w, mpFTPFiles)->vstFiles);
                    // The walk ends at the file list, which is all this case needs, so nothing is
                    // uploaded.
                    w->reject();
                    return true;
                default:
                    break;
            }
            return false;
        }));
        QVERIFY(!IsRecovering);
        QVERIFY2(offered.filter(QStringLiteral("Deep Analysis")).isEmpty(), qPrintable(offered.join('\n')));
        QVERIFY2(offered.contains(QStringLiteral("README.txt")), qPrintable(offered.join('\n')));
    }

    void throughTheRecoveryList() {
        QVERIFY(SelectAllOfRoot());
        TfrRecoveryList* list = form_->RecoveryListFrame;
        QVERIFY(list);
        form_->CheckActionsEnabled();
        QVERIFY(form_->actAddToRecoveryList->isEnabled());
        form_->actAddToRecoveryList->trigger();
        QVERIFY(!list->FileNumbers().empty());
        // Checked again because the recovery list has just been filled, and its own Recover
        // command is the one triggered next.
        form_->CheckActionsEnabled();
        QVERIFY(list->actRecover->isEnabled());
        const QString out = NewOut("from-list");
        QVERIFY(ToFolder([&] { list->actRecover->trigger(); }, out));
        const QStringList tree = Tree(out);
        QVERIFY2(tree.filter(QStringLiteral("Deep Analysis")).isEmpty(), qPrintable(tree.join('\n')));
        QVERIFY2(tree.contains(QStringLiteral("README.txt")), qPrintable(tree.join('\n')));
    }
};

// Runs the private slots in the order they are declared, initTestCase first and cleanupTestCase
// last; the helpers stand outside that section so that they are not taken for cases.
QTEST_MAIN(TestDeepFolderLeftOut)
#include "tst_deep_folder_left_out.moc"
