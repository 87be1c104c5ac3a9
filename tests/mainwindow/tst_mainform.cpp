// The main form: it opens with the drives in its tree, carries out the commands of the
// single-instance channel, re-reads the drives once after device arrivals, asks before it
// closes and leaves no engine slot bound when it is gone.
#include <QtTest>

#include <QTreeView>

#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "common/gui/uListViews.h"
#include "mainwindow/uEventWaitThread.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uSplash.h"
#include "mainwindow/uStartup.h"

namespace {
TDriveInfo MakeDrive(int type, const char* name) {
    TDriveInfo d;
    d.DriveType = type;
    d.Caption = name;
    d.DriveLetter = name;
    d.Drive = std::string("/dev/") + name;
    d.BytesPerSector = 512;
    d.SectorsCount = 4096;
    return d;
}

QStringList TreeCaptions(QTreeView* tree) {
    QStringList out;
    QAbstractItemModel* m = tree->model();
    for (int g = 0; g < m->rowCount(); ++g) {
        const QModelIndex gi = m->index(g, 0);
        for (int r = 0; r < m->rowCount(gi); ++r) out << m->index(r, 0, gi).data().toString();
    }
    return out;
}
}  // namespace

class TestMainForm : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    std::string channel;

    std::unique_ptr<TfMain> OpenForm() {
        auto form = std::make_unique<TfMain>();
        form->show();
        QElapsedTimer t;
        t.start();
        while (form->FLoading && t.elapsed() < 5000) QTest::qWait(10);
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        return form;
    }

private slots:
    void initTestCase() {
        // The channel of this run lives in a private runtime folder of its own.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        channel = CommandChannelPath();
        QVERIFY(QString::fromStdString(channel).startsWith(runtime.path()));
        QFile::link(QDir(qEnvironmentVariable("DAVENSIL_SOURCE_DIR")).filePath(QStringLiteral("Language")),
                    runtime.filePath(QStringLiteral("Language")));
        qputenv("DAVENSIL_APP_DIR", runtime.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", runtime.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    void init() {
        Drives.List.clear();
        Drives.List = {MakeDrive(dtFixedVolume, "sda1"), MakeDrive(dtFixedVolume, "sda2"), MakeDrive(dtFixedDisk, "sda")};
        IsAnalysing = IsRecovering = false;
        QCOMPARE(CommandMailslot.Open(channel), TCommandChannel::TOpenResult::First);
    }
    void cleanup() { CommandMailslot.Close(); }

    void opensWithTheDrivesInItsTree() {
        auto form = OpenForm();
        QCOMPARE(TreeCaptions(form->tvFolders), (QStringList{"sda1", "sda2", "sda"}));
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("frPreview")));
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("frRecoveryList")));
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("frDiskManager")));
        // A drive added later reaches the tree through the drive list's event.
        Drives.Add(MakeDrive(dtRemovableVolume, "sdb1"));
        QVERIFY(TreeCaptions(form->tvFolders).contains(QStringLiteral("sdb1")));
        QVERIFY(OnProcessMessages);
        QVERIFY(OnAnalyseProgress);
    }

    void channelCommandSelectsADrive() {
        auto form = OpenForm();
        QVERIFY(TCommandChannel::Send(channel, "drive_sda2"));
        QTRY_COMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("sda2"));
        QCOMPARE(form->AutoplayLetter, QString());
        // A one-character name takes the last drive whose name begins with it; an unknown
        // name or the bare prefix does nothing.
        form->RunCommand(QStringLiteral("drive_x"));
        form->RunCommand(QStringLiteral("drive_"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("sda2"));
        form->RunCommand(QStringLiteral("DRIVE_s"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("sda"));
    }

    void secondStartMountsAnImageInTheFirst() {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../davensil"));
        if (!QFileInfo(program).isExecutable()) QSKIP("the program was not built");
        const QString image = runtime.filePath(QStringLiteral("card.img"));
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(4 * 1024 * 1024));
        }
        auto form = OpenForm();
        const int before = Drives.Count();
        QProcess second;
        second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        second.start(program, {QStringLiteral("dsk_file ") + image});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(Drives.Count(), before + 1);
        QCOMPARE(QString::fromStdString(Drives.List.back().Drive), image);
        QTRY_VERIFY(TreeCaptions(form->tvFolders).contains(QStringLiteral("card.img")));
        // A second start without an argument only brings the first to the front.
        second.start(program, {});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        QTest::qWait(300);
        QCOMPARE(Drives.Count(), before + 1);
    }

    void commandsDuringAnAnalysisWait() {
        auto form = OpenForm();
        IsAnalysing = true;
        QVERIFY(TCommandChannel::Send(channel, "drive_sda1"));
        QTRY_COMPARE(CommandMailslot.PendingCount(), size_t(1));
        QTest::qWait(300);
        QVERIFY(!form->tvFolders->currentIndex().isValid());
        QCOMPARE(CommandMailslot.PendingCount(), size_t(1));  // kept for a later signal
        IsAnalysing = false;
        QVERIFY(TCommandChannel::Send(channel, "drive_sda2"));
        // Each signal reads the oldest waiting message; both are carried out in turn.
        QTRY_COMPARE(CommandMailslot.PendingCount(), size_t(0));
        QTRY_COMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("sda2"));
    }

    void deviceArrivalsReadTheDrivesOnce() {
        auto form = OpenForm();
        IsAnalysing = true;
        form->DeviceArrived();
        form->DeviceArrived();
        QTest::qWait(250);
        form->DeviceArrived();
        QCOMPARE(form->DeviceRefreshCount, 0);
        QTest::qWait(300);
        QCOMPARE(form->DeviceRefreshCount, 0);  // waits for the analysis
        IsAnalysing = false;
        QTRY_COMPARE_WITH_TIMEOUT(form->DeviceRefreshCount, 1, 3000);
        QTest::qWait(1300);
        QCOMPARE(form->DeviceRefreshCount, 1);
    }

    void closingAsksAndUnbinds() {
        auto form = OpenForm();
        int asked = 0;
        OnPrompt = [&](TPromptKind kind, TPromptButtons buttons, const std::string&, const std::string&) {
            ++asked;
            [&] {
                QCOMPARE(int(kind), int(TPromptKind::Question));
                QCOMPARE(int(buttons), int(TPromptButtons::OkCancel));
            }();
            return asked == 1 ? TPromptResult::Cancel : TPromptResult::Ok;
        };
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(CommandMailslot.IsOpen());
        IsAnalysing = true;
        QVERIFY(form->close());
        QCOMPARE(asked, 2);
        QVERIFY(!IsAnalysing);
        QVERIFY(!CommandMailslot.IsOpen());  // the channel is closed with the form
        form.reset();
        QVERIFY(!Drives.OnAdded);
        QVERIFY(!Drives.OnDeleted);
        QVERIFY(!Drives.OnBeforeDeleted);
        QVERIFY(!Drives.OnBeforeFill);
        QVERIFY(!Drives.OnShowMounted);
        QVERIFY(!OnAnalyseProgress);
        QVERIFY(!OnAnalysingStatusChanged);
        QVERIFY(!OnProcessMessages);
        // The engine may go on without a form.
        Drives.Add(MakeDrive(dtFixedVolume, "sdc1"));
        ProcessMessages();
    }

    void splashStaysAtLeastASecond() {
        fSplash = new TfSplash();
        fSplash->ShowNow();
        QElapsedTimer shown;
        shown.start();
        QPointer<TfSplash> splash(fSplash);
        auto form = OpenForm();
        QVERIFY(splash);  // the form is up long before a second has passed
        QTRY_VERIFY_WITH_TIMEOUT(!splash, 5000);
        QVERIFY(shown.elapsed() >= SplashMinimumMs);
        QVERIFY(!fSplash);
    }

    void arabicTurnsTheLayoutBeforeTheFirstForm() {
        ApplyReadingDirection("Arabic");
        QVERIFY(IsRightToLeft);
        {
            TfMain form;
            QCOMPARE(form.layoutDirection(), Qt::RightToLeft);
            QCOMPARE(form.tvFolders->layoutDirection(), Qt::RightToLeft);
            OnPrompt = nullptr;
        }
        ApplyReadingDirection("English");
        QVERIFY(!IsRightToLeft);
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
    }

    void closingWithoutTheQuestion() {
        auto form = OpenForm();
        int asked = 0;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string&) {
            ++asked;
            return TPromptResult::Cancel;
        };
        form->FCanAskOnClose = false;
        QVERIFY(form->close());
        QCOMPARE(asked, 0);
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
