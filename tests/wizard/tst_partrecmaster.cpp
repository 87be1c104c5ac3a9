// The partition-recovery wizard as a user meets it in partition-recovery mode: the Master
// command opens it; on a disk image whose table was wiped the full analysis (FAT and NTFS)
// finds the lost partitions as sub-drives, and the finish page counts them. Below the
// window: the analysis-type rules and the elapsed and remaining times with a pause.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <fstream>
#include <memory>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "gui/uListViews.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "wizard/uPartRecMaster.h"
#include "wizard/uPartRecMasterPages.h"
#include "wizard/ClickDrive.h"
#include "gui/uMasterChooseDrive.h"
#include "wizard/uRecoveryMaster.h"
#include "mainwindow/MainFormTestSession.h"

// Drives the partition-recovery wizard without a person at the screen, and checks the time
// arithmetic behind its progress page. One disk image is prepared before the tests run, and its
// path is the shared state: an empty path makes the full analysis test skip. That test opens the
// wizard with a command that blocks until the wizard closes, so a polling timer, started
// beforehand, presses the buttons as each page appears and notes what it saw. The checks follow
// once the command returns. A second run on the same disk then relies on the drives and folder
// nodes the first one left behind.
class TestPartRecMaster : public QObject {
    Q_OBJECT
    QTemporaryDir runtime_;
    QTemporaryDir work_;
    QStringList prompts_;
    QString disk_;

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime_.path(), work_.path()));
        QVERIFY(LoadMasterTexts("English"));
        Settings.Master.AutoClose = false;
        if (!fixtures::HaveLostPartitionTools()) return;
        if (fixtures::MakeLostPartitionsDisk(work_.path().toStdString()) != 0) return;
        disk_ = work_.filePath(QStringLiteral("disk.img"));
        // Opening for both reading and writing keeps the rest of the image; opening for writing
        // alone would truncate it. Only the first 512 bytes, the sector with the partition table,
        // are then overwritten.
        std::fstream f(disk_.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(512, '\0');
        f.write(zeros.data(), 512);
    }

    void timesAndEstimate_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0:00:00");
        QTest::newRow("an hour and a bit") << qint64(3725) << QStringLiteral("1:02:05");
        // 86461 seconds is one day and 61 seconds; the day is dropped, not shown as 24 hours,
        // which leaves 0:01:01.
        QTest::newRow("hours restart after a day") << qint64(86400 + 61) << QStringLiteral("0:01:01");
    }
    void timesAndEstimate() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(PartRecTimeText(seconds)), text);
        // A quarter done in 100 seconds means 400 in total, so 300 remain. A zero fraction gives 0
        // instead of a division by zero.
        QCOMPARE(PartRecRemainingSeconds(100, 0.25), int64_t(300));
        QCOMPARE(PartRecRemainingSeconds(100, 0), int64_t(0));
    }

    void progressPageEstimatesAndPauses() {
        TfrmPartRecMasterProgress page;
        QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
        // The page reads its time through this function, and the lambda holds a reference, so
        // moving the local variable forward moves the page's clock without any waiting.
        page.Now = [&] { return now; };
        page.PrepareInfo(-1);
        const QString initial = page.lblTimeRemaining->text();
        now = now.addSecs(100);
        page.SetAnalyseProgress(0.004);
        page.UpdateTimes();
        // Below half a percent the estimate keeps its first text.
        QCOMPARE(page.lblTimeRemaining->text(), initial);
        QVERIFY(page.lblTimeElapsed->text().contains(QStringLiteral("0:01:40")));
        // Half done after 100 seconds leaves another 100, so the remaining time reads 0:01:40, the
        // same as the elapsed time.
        page.SetAnalyseProgress(0.5);
        QCOMPARE(page.pbMain->value(), 50);
        page.UpdateTimes();
        QVERIFY(page.lblTimeRemaining->text().contains(QStringLiteral("0:01:40")));
        // A pause of an hour does not count.
        page.TimePause();
        now = now.addSecs(3600);
        page.TimeContinue();
        page.UpdateTimes();
        QVERIFY2(page.lblTimeElapsed->text().contains(QStringLiteral("0:01:40")), qPrintable(page.lblTimeElapsed->text()));
        // A fraction that is not a number must be stored as 0.
        page.SetAnalyseProgress(std::nan(""));
        QCOMPARE(page.FAnalysePosition, 0.0);
        page.CloseInfo();
        QCOMPARE(page.pbMain->value(), 100);
        // The progress hook is global while the page is local to this test, so it is cleared
        // before the page goes out of scope.
        OnAnalyseProgress = nullptr;
    }

    void fullAnalysisFindsTheLostPartitions() {
        if (disk_.isEmpty()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        auto form = mainformtest::NewMainForm();
        InstallRecoveryMaster();
        InstallPartRecMaster();
        PartRecMode = true;
        form->show();
        mainformtest::WaitUntilLoaded(*form);
        QElapsedTimer t;
        // Prompts are answered with Ok at once, because a real message box would wait for a click.
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts_ << QString::fromStdString(text);
            return TPromptResult::Ok;
        };
        const int before = Drives.Count();
        form->RunCommand(QStringLiteral("dsk_file ") + disk_);
        // The wiped disk is added, with its unallocated space after it.
        QVERIFY(Drives.Count() > before);
        // New drives go to the end of the list, so the count taken before mounting is the index of
        // the disk.
        const int disk = before;
        QVERIFY(Drives.IsPhysical(disk));

        // Walk the wizard: each step when its page shows.
        int step = 0;
        // Each flag starts at the value that fails its check below, so a page that was never
        // reached cannot pass unnoticed.
        bool fastDisabled = false, attention = false, nextWithNone = true, finishShown = false;
        QString drivesText;
        QTimer poll;
        poll.setInterval(20);
        auto walk = connect(&poll, &QTimer::timeout, this, [&] {
            TfPartRecMaster* w = PartRecMaster();
            if (!w->isVisible()) return;
            // After four minutes the walk takes no further steps and clears the global analysis
            // flag.
            if (t.elapsed() > 240000) {
                IsAnalysing = false;
                return;
            }
            if (step == 0 && w->FActivePage == ppWelcome) {
                step = 1;
                w->btnNext->click();
            } else if (step == 1 && w->FActivePage == ppChooseDrive) {
                step = 2;
                ClickDrive(w->frmMasterChooseDrive, disk);
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
            } else if (step == 2 && w->FActivePage == ppAnalyseType) {
                step = 3;
                auto* type = w->frmMasterAnalyseType.data();
                fastDisabled = !type->rbFast->isEnabled() && type->rbFull->isChecked();
                attention = type->lblAttention->isVisibleTo(type);
                // Boxes are clicked, not set, so that their click handlers run as they would for a
                // user. With all three off, the state of Next is recorded; NTFS and FAT are then
                // ticked again, and the third stays off.
                for (QCheckBox* b : {type->cbNTFS, type->cbFAT, type->cbDeep})
                    if (b->isChecked()) b->click();
                nextWithNone = w->btnNext->isEnabled();
                type->cbNTFS->click();
                type->cbFAT->click();
                // The click is queued so that this slot returns first. Qt does not deliver a timer
                // again while its own slot is running, so a long analysis started directly from
                // here would stop the polling that has to notice the finish page.
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
            } else if (step == 3 && w->FActivePage == ppFinish) {
                step = 4;
                finishShown = true;
                drivesText = w->frmMasterFinish->lblDrivesFound->text();
                w->btnNext->click();
            }
        });
        poll.start();
        t.restart();
        form->CheckActionsEnabled();
        QVERIFY(form->actMaster->isEnabled());
        form->actMaster->trigger();
        poll.stop();
        // The timer is used again below with another slot. If this one stayed connected, its
        // four-minute limit, still counted from the first run, could clear the analysis flag
        // during the second.
        disconnect(walk);

        QVERIFY(fastDisabled);
        QVERIFY(attention);
        QVERIFY(!nextWithNone);
        QVERIFY(finishShown);
        QVERIFY(PartRecAnalyseInfo.FullAnalyse);
        QVERIFY(PartRecAnalyseInfo.Has(atFAT) && PartRecAnalyseInfo.Has(atNTFS) && !PartRecAnalyseInfo.Has(atDeep));
        QVERIFY(PartRecMaster()->MasterResult);
        // The three lost partitions became sub-drives of the disk, each with its file system.
        std::vector<TDriveSystem> systems;
        for (int n = 0; n < Drives.Count(); ++n)
            if (Drives.IsSubDrive(n) && Drives.IsParentDriveForSubDrive(disk, n))
                systems.push_back(Drives.List[size_t(n)].DriveSystem);
        // Sorting makes the comparison independent of the order in which the volumes were found;
        // the expected list is in ascending enum order.
        std::sort(systems.begin(), systems.end());
        QCOMPARE(systems, (std::vector<TDriveSystem>{dsFAT16, dsFAT32, dsNTFS}));
        QVERIFY2(drivesText.contains(QStringLiteral("3")), qPrintable(drivesText));
        QVERIFY(Files.FoundCount > Folders.FoundCount);
        // The status bar has its progress slot back.
        QVERIFY(bool(OnAnalyseProgress));

        // Reopen on the disk's node: the wizard opens on the analysis type, without Back.
        const int node = Folders.GetDriveRootNode(disk);
        QVERIFY(node != 0);
        form->SelectNode(node);
        bool startedOnType = false, backHidden = false, done = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            TfPartRecMaster* w = PartRecMaster();
            if (!w->isVisible() || done) return;
            // The flag keeps later ticks from queueing Next twice while this page is still
            // showing.
            if (w->FActivePage == ppAnalyseType && !startedOnType) {
                startedOnType = true;
                backHidden = !w->btnBack->isVisible();
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
            } else if (w->FActivePage == ppFinish) {
                done = true;
                w->btnNext->click();
            }
        });
        poll.start();
        form->CheckActionsEnabled();
        QVERIFY(form->acttvFoldersReopen->isVisible());
        form->acttvFoldersReopen->trigger();
        poll.stop();
        QVERIFY(startedOnType);
        QVERIFY(backHidden);
        QVERIFY(done);
        QVERIFY(!PartRecMaster()->FullMaster);
        QVERIFY(PartRecMaster()->MasterResult);
        // The window is destroyed before the global mode is switched off, so it does not see the
        // mode change while it exists.
        form.reset();
        PartRecMode = false;
    }
};

QTEST_MAIN(TestPartRecMaster)
#include "tst_partrecmaster.moc"
