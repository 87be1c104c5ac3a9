// The guided recovery wizard driven by its buttons from the main window's Master command:
// a FAT32 image carved by the deep analysis with only JPEG files chosen, and an NTFS image
// read by the normal analysis with deleted files of at least 10 KB; the files land in a
// folder byte for byte and the finish frame says what was saved and where. A second run on
// the carved drive offers the results held (the re-analyse page) and walks them. The found
// files' status and dates stand whole in English, Russian and Arabic.
// With DAVENSIL_WIZARD_SHOTS set to a folder, every page shown is saved there as a picture.
#include <QtTest>

#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include "gui/uListViews.h"
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include <pwd.h>
#include <unistd.h>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uMain.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/ClickDrive.h"
#include "gui/uMasterChooseDrive.h"
#include "wizard/uMasterFileOptions.h"
#include "wizard/uMasterFileTypes.h"
#include "gui/uGuiFunctions.h"
#include "gui/uMasterPages.h"
#include "wizard/uMasterResult.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/uSaveOptions.h"
#include "wizard/wizard_fixture.h"
#include "wizard/LanguageScope.h"
#include "gui/uCaptions.h"
#include "support/RunAsAnother.h"
#include "platform/pDevices.h"

#include <QComboBox>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>

using namespace mainformtest;
using namespace wiztest;

namespace {

using Action = std::function<void(TfRecoveryMaster*)>;
struct Step {
    int Page;
    Action Act;
    bool WaitForNext = true;  // the step waits until Next is enabled
};

// Every file below root with its bytes.
std::multiset<QByteArray> ContentsBelow(const QString& root) {
    std::multiset<QByteArray> out;
    for (const QString& rel : Tree(root))
        if (QFileInfo(root + "/" + rel).isFile()) out.insert(Contents(root + "/" + rel));
    return out;
}

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(900000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class TestMasterFlow : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QStringList prompts;
    QString shots;
    std::set<int> shotPages;

    std::unique_ptr<TfMain> OpenForm() { return OpenMainForm(prompts); }

    int Mount(TfMain& form, const QString& image) {
        const int before = Drives.Count();
        form.RunCommand(QStringLiteral("dsk_file ") + image);
        return Drives.Count() == before + 1 ? Drives.Count() - 1 : -1;
    }

    void Shot(TfRecoveryMaster* w, bool force) {
        if (shots.isEmpty() || !w->isVisible()) return;
        const int page = w->ActivePage();
        if (!force && shotPages.count(page)) return;
        shotPages.insert(page);
        QApplication::processEvents();
        w->grab().save(QDir(shots).filePath(QStringLiteral("page-%1.png").arg(page, 2, 10, QChar('0'))));
    }

    // Opens the wizard by the Master command and carries out the steps, each when its page
    // shows with Next enabled and no run on the stack. True when every step ran.
    bool Walk(TfMain& form, const std::vector<Step>& steps) {
        size_t next = 0;
        bool acting = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(15);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfRecoveryMaster* w = RecoveryMaster();
            if (!w->isVisible()) return;
            Shot(w, false);
            if (clock.elapsed() > 120000) {
                w->btnClose->click();
                return;
            }
            if (acting || next >= steps.size() || w->IsRunning()) return;
            if (w->ActivePage() != steps[next].Page) return;
            if (steps[next].WaitForNext && !w->btnNext->isEnabled()) return;
            acting = true;
            const Step s = steps[next++];
            // The step runs from its own event, so that this poll goes on during the runs.
            QTimer::singleShot(0, this, [&, s, w] {
                s.Act(w);
                Shot(w, true);
                acting = false;
            });
        });
        poll.start();
        form.CheckActionsEnabled();
        if (!form.actMaster->isEnabled()) return false;
        form.actMaster->trigger();
        poll.stop();
        return next == steps.size();
    }

    // Next on the folder page; the saving page is pictured while it works.
    void SaveWithShot(TfRecoveryMaster* w) {
        const auto previous = OnSaveBytesProgress;
        OnSaveBytesProgress = [this, w, previous](int64_t bytes) {
            if (previous) previous(bytes);
            Shot(w, false);
        };
        w->btnNext->click();
        OnSaveBytesProgress = previous;
    }

    static Action Next() {
        return [](TfRecoveryMaster* w) { w->btnNext->click(); };
    }
    // The filter page: every file (the filters an earlier run chose are taken off), then Next.
    static Action EveryFile() {
        return [](TfRecoveryMaster* w) {
            TfrmMasterFileOptions* o = w->frmMasterFileOptions;
            for (QCheckBox* b : {o->cbDeletedOnly, o->cbSize})
                if (b->isChecked()) b->click();
            w->btnNext->click();
        };
    }
    // The drive page: Drive clicked, then Next.
    static Action ChooseDrive(int Drive) {
        return [Drive](TfRecoveryMaster* w) {
            ClickDrive(w->frmMasterChooseDrive, Drive);
            w->btnNext->click();
        };
    }

    // The wizard walked to the found files of Drive (its normal analysis, every file), where
    // AtResults acts. True when every step ran.
    bool WalkToResults(TfMain& form, int Drive, const Action& AtResults) {
        return Walk(form, {{0, Next()}, {1, ChooseDrive(Drive), false}, {2, Next()}, {3, Next()}, {4, EveryFile()}, {6, AtResults}});
    }

    // The ordinary user's part of the test above, with its device tables in Devices.
    void DrivePageOfAnOrdinaryUser(const QString& devices) {
        QVERIFY(::geteuid() != 0);
        for (const bool readable : {true, false}) {
            davensil::platform::SetDeviceRoot(QDir(devices).filePath(readable ? "both" : "alone").toStdString());
            auto form = OpenForm();
            QCOMPARE(int(form->ViewCategory), int(vcDrives));
            // The disk this user may not read is listed as such, and its volume comes first.
            int unreadable = -1, wanted = -1;
            for (int n = 0; n < Drives.Count(); ++n) {
                if (!Drives.IsVolume(n) || Drives.IsFloppy(n)) continue;
                const TDriveInfo& d = Drives.List[size_t(n)];
                if (d.NoAccess && unreadable < 0 && wanted < 0) unreadable = n;
                if (!d.NoAccess && wanted < 0) wanted = n;
            }
            QVERIFY2(unreadable >= 0, "the unreadable disk's volume is not the first volume");
            QCOMPARE(wanted >= 0, readable);
            QCOMPARE(QString::fromStdString(Drives.GetDriveTypeCaption(unreadable)), QString::fromStdString(Txt(e_Drives, 37)));
            int preselected = -2;
            bool nextWaits = false, analysisOffered = false;
            const bool walked = Walk(*form, {
                {0, Next()},
                {1, [&](TfRecoveryMaster* w) {
                     TfrmMasterChooseDrive* page = w->frmMasterChooseDrive;
                     preselected = page->IsSelected() ? page->DriveNumber() : -1;
                     nextWaits = !w->btnNext->isEnabled();
                     // Enter takes no drive that is not chosen.
                     QTest::keyClick(w, Qt::Key_Return);
                     if (w->ActivePage() == mpChooseDrive) w->btnNext->click();
                     if (w->ActivePage() == mpChooseDrive) w->btnClose->click();
                 }, false},
                {2, [&](TfRecoveryMaster* w) {
                     analysisOffered = w->frmMasterAnalyseType->rbNormal->isEnabled();
                     w->btnClose->click();
                 }},
            });
            if (readable) {
                QCOMPARE(preselected, wanted);
                QVERIFY(!nextWaits);
                QVERIFY(walked);
                QVERIFY(analysisOffered);
            } else {
                QCOMPARE(preselected, -1);
                QVERIFY(nextWaits);
                QVERIFY(!walked);
            }
            QVERIFY2(prompts.filter(QString::fromStdString(Drives.List[size_t(unreadable)].Caption)).isEmpty(),
                     qPrintable(prompts.join('|')));
            form->FCanAskOnClose = false;
            form->close();
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        QVERIFY(LoadMasterTexts("English"));
        shots = qEnvironmentVariable("DAVENSIL_WIZARD_SHOTS");
        if (!shots.isEmpty()) QDir().mkpath(shots);
        Settings.Master.AutoClose = false;
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.CanReplaceSymbols = true;
        Settings.Master_Recovery.UnknownSymbols.assign(1, '_');
    }

    void masterCommandIsOffered() {
        auto form = OpenForm();
        form->CheckActionsEnabled();
        QVERIFY(form->actMaster->isEnabled());
    }

    void wizardOpensAtStartWhenAsked() {
        // Asked by the welcome page's box: the wizard opens when the main window has shown.
        Settings.Master.ShowOnStartup = true;
        bool opened = false, boxTicked = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfRecoveryMaster* w = RecoveryMaster();
            if (!w->isVisible() || w->ActivePage() != mpWelcome) return;
            opened = true;
            // Unticking the box stores the setting at once, also when the wizard is closed.
            boxTicked = w->frmMasterWelcome->cbShowOnStartup->isChecked();
            w->frmMasterWelcome->cbShowOnStartup->click();
            w->btnClose->click();
        });
        poll.start();
        {
            auto form = OpenForm();
            QTRY_VERIFY_WITH_TIMEOUT(opened, 10000);
        }
        poll.stop();
        QVERIFY(boxTicked);
        QVERIFY(!Settings.Master.ShowOnStartup);
        QVERIFY(!RecoveryMaster()->isVisible());
    }

    void deepAnalysisOfFat32RestrictedToJpeg() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        // A FAT32 volume with three JPEG pictures (one deleted), a PNG picture and a text.
        const QString src = work.filePath("jpeg-src");
        QDir().mkpath(src);
        QRandomGenerator random(7);
        QStringList jpegs;
        for (int i = 0; i < 3; ++i) {
            QImage picture(160 + 40 * i, 120, QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, random.generate() | 0xff000000u);
            const QString path = QDir(src).filePath(QStringLiteral("photo%1.jpg").arg(i));
            QVERIFY(picture.save(path, "JPEG", 90));
            jpegs << path;
        }
        QImage png(64, 64, QImage::Format_RGB32);
        png.fill(Qt::darkCyan);
        QVERIFY(png.save(QDir(src).filePath("chart.png"), "PNG"));
        QFile text(QDir(src).filePath("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(3000, 'n'));
        text.close();
        const QString img = work.filePath("photos.img");
        QVERIFY(Run("truncate", {"-s", "34M", img}));
        QVERIFY(Run("mkfs.fat", {"-F", "32", "-s", "1", "-n", "PHOTOS", img}));
        qputenv("MTOOLS_SKIP_CHECK", "1");
        for (const QString& f : QDir(src).entryList(QDir::Files))
            QVERIFY(Run("mcopy", {"-i", img, QDir(src).filePath(f), "::/" + f.toUpper()}));
        QVERIFY(Run("mdel", {"-i", img, "::/PHOTO1.JPG"}));

        auto form = OpenForm();
        const int drive = Mount(*form, img);
        QVERIFY(drive >= 0);
        const QString out = work.filePath("jpeg-out");
        int rows = -1;
        bool onlyJpeg = true;
        QString summary;
        const bool walked = Walk(*form, {
            {0, Next()},
            {1, [drive](TfRecoveryMaster* w) {
                 ClickDrive(w->frmMasterChooseDrive, drive);
                 QCOMPARE(w->frmMasterChooseDrive->DriveNumber(), drive);
                 QVERIFY(w->btnNext->isEnabled());
                 w->btnNext->click();
             }, false},
            {2, [](TfRecoveryMaster* w) {
                 // A volume: the normal analysis is recommended; the deep one is chosen.
                 QVERIFY(w->frmMasterAnalyseType->rbNormal->isChecked());
                 w->frmMasterAnalyseType->rbDeep->click();
                 w->btnNext->click();
             }},
            {3, [](TfRecoveryMaster* w) {
                 TfrmMasterFileTypes* p = w->frmMasterFileTypes;
                 QVERIFY(p->rbMask->isHidden());
                 p->rbFileTypes->click();
                 p->btnClearSelection->click();
                 // Next with no type ticked is refused.
                 w->btnNext->click();
                 QCOMPARE(w->ActivePage(), int(mpFileTypes));
                 QStandardItem* jpeg = nullptr;
                 for (int g = 0; g < p->FileTypesModel->rowCount(); ++g)
                     for (int t = 0; t < p->FileTypesModel->item(g)->rowCount(); ++t)
                         if (p->FileTypesModel->item(g)->child(t)->text().contains("JPEG")) jpeg = p->FileTypesModel->item(g)->child(t);
                 QVERIFY(jpeg);
                 p->tvFileTypes->expandAll();
                 p->FileTypesModel->setData(jpeg->index(), Qt::Checked, Qt::CheckStateRole);
                 QCOMPARE(jpeg->parent()->checkState(), Qt::Checked);
                 w->btnNext->click();
             }},
            {4, Next()},
            {6, [&](TfRecoveryMaster* w) {
                 TfrmMasterResult* r = w->frmMasterResult;
                 rows = r->Model->rowCount();
                 for (int i = 0; i < rows; ++i)
                     onlyJpeg = onlyJpeg && r->Model->Row(i).Name.size() > 4 &&
                                QString::fromStdString(r->Model->Row(i).Name).endsWith(".jpg", Qt::CaseInsensitive);
                 w->btnNext->click();
             }},
            {7, [](TfRecoveryMaster* w) {
                 QVERIFY(w->frmCheckRecoverType->rbSave->isChecked());
                 // The disc and ISO image destinations are offered beside the folder.
                 QVERIFY(!w->frmCheckRecoverType->rbBurn->isHidden());
                 QVERIFY(!w->frmCheckRecoverType->rbCreateISO->isHidden());
                 w->btnNext->click();
             }},
            {10, [&](TfRecoveryMaster* w) {
                 w->frmSaveOptions->edPath->setText(out);
                 SaveWithShot(w);
             }},
            {8, [&](TfRecoveryMaster* w) {
                 summary = w->frmFinish->lblResult->text();
                 w->btnNext->click();
             }},
        });
        QVERIFY(walked);
        QCOMPARE(rows, 3);
        QVERIFY(onlyJpeg);
        std::multiset<QByteArray> expected;
        for (const QString& j : jpegs) expected.insert(Contents(j));
        QVERIFY(ContentsBelow(out) == expected);
        QVERIFY2(summary.contains("Files saved: 3"), qPrintable(summary));
        QVERIFY2(summary.contains("Files that could not be saved: 0"), qPrintable(summary));
        QVERIFY2(summary.contains(out), qPrintable(summary));
        QVERIFY(!IsRecovering && !IsAnalysing);

        // Again on the same drive: the results held are offered and walked, not analysed.
        int walkedRows = -1;
        const bool again = Walk(*form, {
            {0, Next()},
            {1, ChooseDrive(drive), false},
            {2, [](TfRecoveryMaster* w) {
                 w->frmMasterAnalyseType->rbDeep->click();
                 w->btnNext->click();
             }},
            {3, [](TfRecoveryMaster* w) {
                 w->frmMasterFileTypes->rbFileTypes->click();
                 w->btnNext->click();
             }},
            {4, Next()},
            {5, [](TfRecoveryMaster* w) {
                 QVERIFY(!w->frmMasterReAnalyse->rbReAnalyse->isChecked());
                 w->btnNext->click();
             }},
            {6, [&](TfRecoveryMaster* w) {
                 walkedRows = w->frmMasterResult->Model->rowCount();
                 // Nothing ticked: Next is refused.
                 w->frmMasterResult->btnClearSelection->click();
                 w->btnNext->click();
                 QCOMPARE(w->ActivePage(), int(mpResult));
                 w->btnBack->click();
                 QCOMPARE(w->ActivePage(), int(mpReAnalyse));
                 w->btnClose->click();
             }},
        });
        QVERIFY(again);
        // The walk lists every carved file of the drive (all types were left ticked).
        QVERIFY(walkedRows >= 4);
    }

    // A stopped analysis says so on the found-files page, and Back offers the drive for a
    // new analysis, recommended, saying that the last one was stopped: on a drive analysed
    // for the first time (Back to the filter page, then Next) and on one analysed to its end
    // before and analysed again (Back to the re-analyse page).
    void aStoppedAnalysisIsSaidAndOfferedAgain_data() {
        QTest::addColumn<bool>("before");
        QTest::newRow("analysed for the first time") << false;
        QTest::newRow("analysed to its end before") << true;
    }
    void aStoppedAnalysisIsSaidAndOfferedAgain() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        QFETCH(bool, before);
        const QString img = work.filePath(QStringLiteral("stopped-%1.img").arg(int(before)));
        QFile::remove(img);
        QVERIFY(Run("truncate", {"-s", "64M", img}));
        QVERIFY(Run("mkfs.fat", {"-F", "32", "-n", "STOPPED", img}));
        auto form = OpenForm();
        const int drive = Mount(*form, img);
        QVERIFY(drive >= 0);
        const Action deep = [](TfRecoveryMaster* w) {
            w->frmMasterAnalyseType->rbDeep->click();
            w->btnNext->click();
        };
        const Action anyType = [](TfRecoveryMaster* w) {
            w->frmMasterFileTypes->rbAllFiles->click();
            w->btnNext->click();
        };
        if (before)
            QVERIFY(Walk(*form, {{0, Next()}, {1, ChooseDrive(drive), false}, {2, deep}, {3, anyType}, {4, EveryFile()},
                                 {6, [](TfRecoveryMaster* w) { w->btnClose->click(); }}}));
        // Stop, the button the run makes of Next, once the run is under way.
        bool stopPressed = false;
        QTimer stop;
        stop.setInterval(5);
        connect(&stop, &QTimer::timeout, this, [&] {
            TfRecoveryMaster* w = RecoveryMaster();
            QProgressBar* progress = w->frmMasterResult->pgAnalyse;
            if (stopPressed || !w->isVisible() || !w->IsRunning() || w->ActivePage() != mpResult || !progress->isVisible() ||
                progress->value() <= 0)
                return;
            stopPressed = true;
            w->btnNext->click();
        });
        stop.start();
        QString stoppedText, message, recommended;
        bool stoppedShown = false, againChosen = false;
        std::vector<Step> steps{{0, Next()}, {1, ChooseDrive(drive), false}, {2, deep}, {3, anyType}, {4, EveryFile()}};
        if (before)
            steps.push_back({5, [](TfRecoveryMaster* w) {
                                 // The results held are recommended; analysing again is chosen.
                                 QVERIFY(w->frmMasterReAnalyse->rbNotAnalyse->isChecked());
                                 w->frmMasterReAnalyse->rbReAnalyse->click();
                                 w->btnNext->click();
                             }});
        steps.push_back({6, [&](TfRecoveryMaster* w) {
                             stoppedShown = w->frmMasterResult->lblStopped->isVisible();
                             stoppedText = w->frmMasterResult->lblStopped->text();
                             w->btnBack->click();
                         }});
        if (!before) steps.push_back({4, Next()});
        steps.push_back({5, [&](TfRecoveryMaster* w) {
                             message = w->frmMasterReAnalyse->lblMessage->text();
                             againChosen = w->frmMasterReAnalyse->rbReAnalyse->isChecked();
                             recommended = w->frmMasterReAnalyse->rbReAnalyse->text();
                             w->btnClose->click();
                         }});
        const bool walked = Walk(*form, steps);
        stop.stop();
        QVERIFY(stopPressed);
        QVERIFY(walked);
        QVERIFY2(stoppedShown && stoppedText == QString::fromStdString(Txt(MasterResult, 16)), qPrintable(stoppedText));
        QVERIFY2(message.startsWith(QStringLiteral("The analysis of the drive")) && message.contains(QStringLiteral("was stopped")),
                 qPrintable(message));
        QVERIFY(againChosen);
        QCOMPARE(recommended, QString::fromStdString(Fmt(Txt(MasterReAnalyse, 5), Txt(MasterReAnalyse, 3))));
        form->FCanAskOnClose = false;
        form->close();
    }

    void normalAnalysisOfNtfsDeletedLargerThan10KB() {
        if (!HaveNtfsFixtureTools()) QSKIP("NTFS fixture tools missing");
        const QString img = work.filePath("ntfs.img");
        const QString src = work.filePath("ntfs-src");
        const int made = fixtures::MakeNtfsImage(img.toStdString(), src.toStdString());
        if (made != 0) QSKIP("NTFS fixture could not be made");
        auto form = OpenForm();
        const int drive = Mount(*form, img);
        QVERIFY(drive >= 0);
        const QString out = work.filePath("ntfs-out");
        QStringList names;
        QString summary;
        const bool walked = Walk(*form, {
            {0, Next()},
            {1, ChooseDrive(drive), false},
            {2, Next()},
            {3, [](TfRecoveryMaster* w) {
                 QVERIFY(w->frmMasterFileTypes->rbAllFiles->isChecked());
                 w->btnNext->click();
             }},
            {4, [](TfRecoveryMaster* w) {
                 TfrmMasterFileOptions* o = w->frmMasterFileOptions;
                 o->cbDeletedOnly->click();
                 o->cbSize->click();
                 o->rbtnSpecifySize->click();
                 QVERIFY(o->edSize->isEnabled());
                 o->cmbAtLeast->setCurrentIndex(0);
                 o->edSize->clear();
                 QTest::keyClicks(o->edSize, "1x0");  // letters are not taken
                 QCOMPARE(o->edSize->text(), QStringLiteral("10"));
                 w->btnNext->click();
             }},
            {6, [&](TfRecoveryMaster* w) {
                 TfrmMasterResult* r = w->frmMasterResult;
                 for (int i = 0; i < r->Model->rowCount(); ++i) names << QString::fromStdString(r->Model->Row(i).Name);
                 w->btnNext->click();
             }},
            {7, Next()},
            {10, [&](TfRecoveryMaster* w) {
                 w->frmSaveOptions->edPath->setText(out);
                 w->btnNext->click();
             }},
            {8, [&](TfRecoveryMaster* w) {
                 summary = w->frmFinish->lblResult->text();
                 w->btnNext->click();
             }},
        });
        QVERIFY(walked);
        names.sort();
        QCOMPARE(names, (QStringList{"old.bin", "photo.bin"}));
        const std::multiset<QByteArray> expected{Contents(src + "/photo.bin"), Contents(src + "/old.bin")};
        QVERIFY(ContentsBelow(out) == expected);
        QVERIFY2(summary.contains("Files saved: 2"), qPrintable(summary));
        // The image lies on the output's file system, but saving beside it cannot harm it.
        QVERIFY(!prompts.join("|").contains(QString::fromStdString(Txt(e_Message, 2))));
    }

    // A camera card's whole image with one partition: the partition chosen and read by the
    // normal analysis, then Back to the welcome page and on again. The drive page still has
    // the partition chosen, the normal analysis is offered for it, and the files come back
    // with their names and folders.
    void backToWelcomeKeepsThePartitionAndItsNormalAnalysis() {
        if (!HaveFatTools() || (QStandardPaths::findExecutable("sfdisk").isEmpty() &&
                                QStandardPaths::findExecutable("sfdisk", {"/usr/sbin", "/sbin"}).isEmpty()))
            QSKIP("sfdisk, mkfs.fat or mtools missing");
        QVERIFY(Sh(work.path(), QStringLiteral(
            "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1; rm -f card.img && truncate -s 20M card.img && "
            "printf 'label: dos\\nstart=2048, size=36864, type=6\\n' | sfdisk -q card.img && "
            "mkfs.fat -F 16 -n CARD --offset 2048 card.img 18432 >/dev/null && mmd -i card.img@@1M ::/DCIM ::/DCIM/100CARD && "
            "for i in 1 2 3 4 5; do head -c $((20000 + i * 3000)) /dev/urandom > IMG_000$i.JPG && "
            "mcopy -i card.img@@1M IMG_000$i.JPG ::/DCIM/100CARD/; done && mdel -i card.img@@1M ::/DCIM/100CARD/IMG_0005.JPG")));
        auto form = OpenForm();
        const int before = Drives.Count();
        form->RunCommand(QStringLiteral("dsk_file ") + work.filePath("card.img"));
        int partition = -1;
        for (int d = before; d < Drives.Count(); ++d)
            if (Drives.List[size_t(d)].Caption == "Partition 1 (card.img)") partition = d;
        QVERIFY(partition >= 0);

        const auto names = [](TfRecoveryMaster* w) {
            QStringList out;
            TfrmMasterResult* r = w->frmMasterResult;
            for (int i = 0; i < r->Model->rowCount(); ++i)
                out << QString::fromStdString(PathOf(int(r->Model->Row(i).FileIndex)));
            out.sort();
            return out;
        };
        // The partition's volume: the normal analysis offered and recommended.
        const auto normalOffered = [partition](TfRecoveryMaster* w) {
            QCOMPARE(w->frmMasterChooseDrive->DriveNumber(), partition);
            QVERIFY(w->frmMasterAnalyseType->rbNormal->isEnabled());
            QVERIFY(w->frmMasterAnalyseType->rbNormal->isChecked());
            w->btnNext->click();
        };
        QStringList first, again;
        int drivePageChoice = -1;
        const bool walked = Walk(*form, {
            {0, Next()},
            {1, ChooseDrive(partition), false},
            {2, normalOffered},
            {3, Next()},
            {4, EveryFile()},
            {6, [&](TfRecoveryMaster* w) {
                 first = names(w);
                 // Back, page by page, to the welcome page.
                 for (int page : {int(mpFileOptions), int(mpFileTypes), int(mpAnalyseType), int(mpChooseDrive), int(mpWelcome)}) {
                     w->btnBack->click();
                     QCOMPARE(w->ActivePage(), page);
                 }
             }},
            {0, Next()},
            {1, [&](TfRecoveryMaster* w) {
                 drivePageChoice = w->frmMasterChooseDrive->IsSelected() ? w->frmMasterChooseDrive->DriveNumber() : -1;
                 // Another drive chosen: the walk ends here.
                 if (drivePageChoice != partition) w->btnClose->click();
                 else w->btnNext->click();
             }, false},
            {2, normalOffered},
            {3, Next()},
            {4, Next()},
            // The partition's results are held: they are offered, and walked.
            {5, Next()},
            {6, [&](TfRecoveryMaster* w) {
                 again = names(w);
                 w->btnClose->click();
             }},
        });
        QCOMPARE(drivePageChoice, partition);
        QVERIFY(walked);
        // Five pictures in their folder, under their names (the deleted one's first letter lost).
        QVERIFY2(first.filter("/DCIM/100CARD/", Qt::CaseInsensitive).size() == 5, qPrintable(first.join('|')));
        for (const char* name : {"/IMG_0001.JPG", "/IMG_0004.JPG", "MG_0005.JPG"})
            QVERIFY2(first.filter(name, Qt::CaseInsensitive).size() == 1, qPrintable(first.join('|')));
        QCOMPARE(again, first);
    }

    // Mount Image on the drive page, with a whole-disk image that has a partition table, its
    // file dialog answered as a user does: the page chooses what a recovery reads, the
    // partition (the last of the table when it holds several; never the free space after
    // it), not the whole disk. The normal analysis is offered for it, and the files found are
    // its own, by name and folder, the deleted one among them: nothing carved.
    void mountImageOnTheDrivePageChoosesItsPartition_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("layout");  // sfdisk's script
        QTest::addColumn<QString>("fill");    // the volumes and their files
        QTest::addColumn<QString>("chosen");  // the caption of the drive chosen
        QTest::addColumn<QStringList>("files");
        QTest::newRow("one partition")
            << "card.img" << "start=2048, size=36864, type=6"
            << "mkfs.fat -F 16 -n CARD --offset 2048 card.img 18432 >/dev/null && mmd -i card.img@@1M ::/DCIM ::/DCIM/100CARD && "
               "for i in 1 2 3; do head -c $((20000 + i * 3000)) /dev/urandom > IMG_000$i.JPG && "
               "mcopy -i card.img@@1M IMG_000$i.JPG ::/DCIM/100CARD/; done && mdel -i card.img@@1M ::/DCIM/100CARD/IMG_0003.JPG"
            << "Partition 1 (card.img)"
            << QStringList{"/DCIM/100CARD/IMG_0001.JPG", "/DCIM/100CARD/IMG_0002.JPG", "MG_0003.JPG (deleted)"};
        // Two partitions, and 4 MiB free after the second, listed as unallocated space.
        QTest::newRow("two partitions and free space after them")
            << "disk.img" << "start=2048, size=40960, type=6\\nstart=49152, size=73728, type=c"
            << "mkfs.fat -F 16 -n FIRST --offset 2048 disk.img 20480 >/dev/null && "
               "mkfs.fat -F 32 -n SECOND --offset 49152 disk.img 36864 >/dev/null && "
               "head -c 70000 /dev/urandom > one.bin && seq 1 5000 > two.txt && head -c 3000 /dev/urandom > gone.bin && "
               "mmd -i disk.img@@1M ::/ONE && mcopy -i disk.img@@1M one.bin ::/ONE/ONE.BIN && "
               "mmd -i disk.img@@24M ::/TWO && mcopy -i disk.img@@24M two.txt ::/TWO/TWO.TXT && "
               "mcopy -i disk.img@@24M gone.bin ::/TWO/GONE.BIN && mdel -i disk.img@@24M ::/TWO/GONE.BIN"
            << "Partition 2 (disk.img)" << QStringList{"/TWO/TWO.TXT", "ONE.BIN (deleted)"};
    }
    void mountImageOnTheDrivePageChoosesItsPartition() {
        QFETCH(QString, image);
        QFETCH(QString, layout);
        QFETCH(QString, fill);
        QFETCH(QString, chosen);
        QFETCH(QStringList, files);
        if (!HaveFatTools() || (QStandardPaths::findExecutable("sfdisk").isEmpty() &&
                                QStandardPaths::findExecutable("sfdisk", {"/usr/sbin", "/sbin"}).isEmpty()))
            QSKIP("sfdisk, mkfs.fat or mtools missing");
        const QString dir = work.filePath(QStringLiteral("mount-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(Sh(dir, QStringLiteral("export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1; truncate -s 64M %1 && "
                                       "printf 'label: dos\\n%2\\n' | sfdisk -q %1 && %3")
                            .arg(image, layout, fill)));
        auto form = OpenForm();
        bool answered = false, normalOffered = false;
        int choice = -1;
        QStringList found;
        const bool walked = Walk(*form, {
            {0, Next()},
            {1, [&](TfRecoveryMaster* w) {
                 TfrmMasterChooseDrive* page = w->frmMasterChooseDrive;
                 answered = ChooseInFileDialog([page] { page->btnMountImage->click(); }, {QDir(dir).filePath(image)});
                 choice = page->IsSelected() ? page->DriveNumber() : -1;
                 w->btnNext->click();
             }, false},
            {2, [&](TfRecoveryMaster* w) {
                 normalOffered = w->frmMasterAnalyseType->rbNormal->isEnabled() && w->frmMasterAnalyseType->rbNormal->isChecked();
                 w->btnNext->click();
             }},
            {3, Next()},
            {4, EveryFile()},
            {6, [&](TfRecoveryMaster* w) {
                 TfrmMasterResult* r = w->frmMasterResult;
                 for (int i = 0; i < r->Model->rowCount(); ++i) {
                     const TResultRow& row = r->Model->Row(i);
                     found << QString::fromStdString(PathOf(int(row.FileIndex))) + (row.Deleted ? " (deleted)" : "");
                 }
                 w->btnClose->click();
             }},
        });
        QVERIFY(answered);
        QVERIFY(!Drives.IsWrongNumber(choice));
        QCOMPARE(QString::fromStdString(Drives.List[size_t(choice)].Caption), chosen);
        QVERIFY(walked);
        QVERIFY(normalOffered);
        QVERIFY2(found.size() == files.size(), qPrintable(found.join('|')));
        for (const QString& f : files)
            QVERIFY2(std::count_if(found.begin(), found.end(), [&](const QString& n) { return n.endsWith(f, Qt::CaseInsensitive); }) == 1,
                     qPrintable(f + ": " + found.join('|')));
    }

    // Started as an ordinary user (not root, not in the group "disk") with a fixed disk it
    // may not read listed first, as a system's own disk is ("Local Disk (vda)", its node
    // root's alone), and a disk it may read: the wizard opened from Computer preselects the
    // readable disk's volume, and Next leads to its analysis. With only the unreadable disk,
    // no drive is preselected and Next waits for a choice. Run as root, the test makes the
    // disks and runs itself as nobody, which opens the window (DrivePageOfAnOrdinaryUser).
    void wizardFromComputerOfAnOrdinaryUser() {
        if (const QString devices = qEnvironmentVariable("DAVENSIL_TEST_USER_DEVICES"); !devices.isEmpty())
            return DrivePageOfAnOrdinaryUser(devices);
        if (!testsupport::CanRunAsAnother({"setpriv", "sfdisk", "mkfs.fat"})) return;
        const struct passwd* nobody = ::getpwnam("nobody");
        if (!nobody) QSKIP("no user nobody here");
        QTemporaryDir home(QStringLiteral("/tmp/davensil-user-XXXXXX"));
        QVERIFY(home.isValid());
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        // Two device tables: the unreadable disk and the readable one, the unreadable one alone.
        const QString devices = home.filePath(QStringLiteral("devices"));
        QVERIFY(Sh(home.path(), QStringLiteral(
            "export PATH=$PATH:/usr/sbin:/sbin; mkdir -p devices/both devices/alone && cd devices && "
            "truncate -s 16M vda.img && printf 'label: dos\\nstart=2048, size=14336, type=1\\n' | sfdisk -q vda.img && "
            "mkfs.fat -F 12 --offset 2048 -n SYSTEM vda.img 7168 >/dev/null && cp vda.img sdb.img && "
            "chmod 0600 vda.img && chmod 0644 sdb.img && chmod 0755 . both alone && "
            "ln -s ../vda.img both/vda.img && ln -s ../sdb.img both/sdb.img && ln -s ../vda.img alone/vda.img && "
            "printf '[vda]\\nkind=disk\\nfile=vda.img\\nmodel=Virtual Disk\\n\\n[vda1]\\nkind=volume\\nparent=vda\\npartition=1\\n"
            "start=2048\\nsize=14336\\n\\n' > alone/devices.ini && cp alone/devices.ini both/devices.ini && "
            "printf '[sdb]\\nkind=disk\\nfile=sdb.img\\nmodel=Data Disk\\n\\n[sdb1]\\nkind=volume\\nparent=sdb\\npartition=1\\n"
            "start=2048\\nsize=14336\\n' >> both/devices.ini")));
        testsupport::RunThisTestAs({QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")},
                                   QStringLiteral("wizardFromComputerOfAnOrdinaryUser"), home.path(),
                                   {{QStringLiteral("DAVENSIL_TEST_USER_DEVICES"), devices}});
    }

    // The found files' status ("Deleted file", "Удалённый файл") and dates stand whole in
    // their columns in every language: the columns are as wide as their texts need.
    void foundFilesShowTheirStatusWhole_data() {
        QTest::addColumn<QString>("language");
        for (const char* l : {"English", "Russian", "Arabic"}) QTest::newRow(l) << QString::fromLatin1(l);
    }
    void foundFilesShowTheirStatusWhole() {
        QFETCH(QString, language);
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        const QString img = work.filePath(QStringLiteral("status-%1.img").arg(language));
        QVERIFY(Sh(work.path(), QStringLiteral("export MTOOLS_SKIP_CHECK=1; rm -f '%1' && truncate -s 8M '%1' && mkfs.fat '%1' >/dev/null && "
                                               "seq 1 3000 > kept.txt && seq 1 4000 > gone.txt && mcopy -i '%1' kept.txt ::/KEPT.TXT && "
                                               "mcopy -i '%1' gone.txt ::/GONE.TXT && mdel -i '%1' ::/GONE.TXT")
                                    .arg(img)));
        auto form = OpenForm();
        const int drive = Mount(*form, img);
        QVERIFY(drive >= 0);
        TLanguageScope scope(language.toStdString());
        QVERIFY(scope.Loaded);
        QStringList statuses, cut;
        const bool walked = WalkToResults(*form, drive, [&](TfRecoveryMaster* w) {
            TfrmMasterResult* r = w->frmMasterResult;
            QVERIFY(QTest::qWaitFor([r] { return r->Model->rowCount() >= 2; }, 20000));
            QApplication::processEvents();
            const QHeaderView* header = r->vstFiles->header();
            for (int i = 0; i < r->Model->rowCount(); ++i)
                for (const int c : {int(TMasterResultModel::colStatus), int(TMasterResultModel::colModified),
                                    int(TMasterResultModel::colCreated)}) {
                    const QString text = r->Model->index(i, c).data().toString();
                    if (c == TMasterResultModel::colStatus) statuses << text;
                    if (CellTextWidth(r->vstFiles, text) > header->sectionSize(c))
                        cut << QStringLiteral("\"%1\" in %2 px").arg(text).arg(header->sectionSize(c));
                }
            w->reject();
        });
        QVERIFY(walked);
        QVERIFY2(statuses.contains(QString::fromStdString(Txt(e_Files, 0))) && statuses.contains(QString::fromStdString(Txt(e_Files, 1))),
                 qPrintable(statuses.join('|')));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }

    // The found-files list sorts names as the main file list does: by the interface
    // language's collation, without regard to letter case ("Éclair" among the e's, "Ёжик"
    // among the Е's), and Russian puts the Cyrillic names first; the sort menu's Ascending
    // sorts anew in the language now shown.
    void foundFilesSortByTheLanguage() {
        const QString img = work.filePath("names.img");
        QCOMPARE(fixtures::MakeNamesImage(img.toStdString()), 0);
        auto form = OpenForm();
        const int drive = Mount(*form, img);
        QVERIFY(drive >= 0);
        const auto shown = [](TfrmMasterResult* r) {
            QStringList names;
            for (int i = 0; i < r->Model->rowCount(); ++i) {
                const QString n = r->Model->data(r->Model->index(i, 0), Qt::DisplayRole).toString();
                if (n.endsWith(".txt") && !n.startsWith(QString::fromUtf8("\xE6\xBC\xA2"))) names << n;
            }
            return names;
        };
        QStringList english, russian;
        const bool walked = WalkToResults(*form, drive, [&](TfRecoveryMaster* w) {
            TfrmMasterResult* r = w->frmMasterResult;
            QVERIFY(QTest::qWaitFor([r] { return r->Model->rowCount() >= 11; }, 20000));
            english = shown(r);
            ApplyLanguageLocale("Russian");
            r->actAscending->trigger();
            russian = shown(r);
            ApplyLanguageLocale("English");
            w->reject();
        });
        QVERIFY(walked);
        const auto list = [](const std::vector<std::string>& v) {
            QStringList out;
            for (const std::string& s : v) out << QString::fromStdString(s);
            return out;
        };
        QCOMPARE(english, list(fixtures::NamesInEnglishOrder()));
        QCOMPARE(russian, list(fixtures::NamesInRussianOrder()));
    }
};

QTEST_MAIN(TestMasterFlow)
#include "tst_master_flow.moc"
