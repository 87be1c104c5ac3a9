// What the user asks the main window to do ends by saying what went wrong. A disk image
// that cannot be mounted says why; an analysis file handed over by a second start loads
// with its results (not as a raw disk), the partitions of its whole-disk image listed;
// commands handed over while a message box is open wait and are all carried out in turn;
// a link the desktop cannot open shows its address; F1 opens the help; a setting confirmed
// with OK is in the settings file at once.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

#include <optional>

#include "gui/uHelp.h"
#include "common/uFunctions.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uAbout.h"
#include "mainwindow/uEventWaitThread.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uFind.h"
#include "mainwindow/uSettings.h"
#include "platform/pReadFaults.h"

using namespace mainformtest;

namespace {

int DriveOfPath(const QString& Path, int Type) {
    for (int d = 0; d < Drives.Count(); ++d)
        if (QString::fromStdString(Drives.List[size_t(d)].Drive) == Path && Drives.List[size_t(d)].DriveType == Type) return d;
    return -1;
}

// A found file of that name (as FAT keeps it, in either case).
bool HasFile(const char* Name) {
    for (const TFile& f : Files.List)
        if (QString::fromStdString(f.FileInfo.strName).compare(QLatin1String(Name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// True when the drive has its node in the window's folder tree.
bool InTree(TfMain& Form, int Drive) {
    if (Drive < 0) return false;
    const int node = Folders.GetDriveRootNode(Drive);
    return node && Form.FolderTreeModel->IndexOfNode(node).isValid();
}

// A real message box for each of the program's messages (as the program shows them), its
// text kept in Shown.
void AskWithRealBoxes(QStringList& Shown) {
    OnPrompt = [&Shown](TPromptKind, TPromptButtons, const std::string& caption, const std::string& text) {
        Shown << QString::fromStdString(text);
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
        return TPromptResult::Ok;
    };
}

}  // namespace

class TestUserCommands : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    std::string channel;
    bool haveTools = false;

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        channel = CommandChannelPath();
        haveTools = Sh(work.path(), QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v sfdisk"));
    }

    void init() {
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        IsAnalysing = IsRecovering = IsSearching = false;
        Drives.List.clear();
        Files.List.clear();
        QCOMPARE(CommandMailslot.Open(channel), TCommandChannel::TOpenResult::First);
    }

    void cleanup() {
        CommandMailslot.Close();
        OnPrompt = nullptr;
    }

    // File > Mount Image with an image that cannot be mounted, and the same file handed over
    // by a second start ("dsk_file"): the user learns why. QEMU's disks (written by qemu-img
    // here) are known by their headers, whatever the file's name.
    void failedMountShowsItsMessage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("told");
        const auto qemu = [this](const QString& Name, const QString& Create) {
            QByteArray bytes;
            QFile f(work.filePath(Name));
            if (Sh(work.path(), QStringLiteral("command -v qemu-img && rm -f ") + Name + QStringLiteral(" && qemu-img ") + Create) &&
                f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
            return bytes;  // empty when qemu-img is missing
        };
        const QString notRead = QStringLiteral(", a format the program does not read.");
        // A compressed image whose header claims more blocks than the file holds.
        QByteArray damaged("DSK FILE");
        damaged += QByteArray::fromHex("0000000000010000") + QByteArray::fromHex("ffff000000000000");
        damaged.append(QByteArray(1024 - damaged.size(), '\0'));
        QTest::newRow("damaged header") << damaged << QStringLiteral("The disk image image.dsk cannot be opened: block count ");
        QTest::newRow("too small") << QByteArray(100, 'x') << QStringLiteral("The file image.dsk is too small to be a disk image.");
        const QString opened = QStringLiteral("The disk image image.dsk cannot be opened: it is ");
        QTest::newRow("QCOW2") << qemu(QStringLiteral("base.qcow2"), QStringLiteral("create -f qcow2 base.qcow2 64M"))
                               << opened + QStringLiteral("a QCOW2 disk (QEMU)") + notRead;
        QTest::newRow("QCOW2 overlay")
            << qemu(QStringLiteral("overlay.qcow2"), QStringLiteral("create -f qcow2 -b base.qcow2 -F qcow2 overlay.qcow2"))
            << opened + QStringLiteral("a QCOW2 overlay disk (QEMU; it holds only the changes to another disk, its backing file)") +
                   notRead;
        QTest::newRow("QED") << qemu(QStringLiteral("disk.qed"), QStringLiteral("create -f qed disk.qed 64M"))
                             << opened + QStringLiteral("a QED disk (QEMU)") + notRead;
    }
    void failedMountShowsItsMessage() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, told);
        if (bytes.isEmpty()) QSKIP("qemu-img is missing: QEMU's disks cannot be written");
        const QString image = work.filePath(QStringLiteral("image.dsk"));
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(f.write(bytes) == bytes.size());
        }
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int before = Drives.Count();
        QVERIFY(ChooseInFileDialog([&] { form->actMountImage->trigger(); }, {image}));
        QCOMPARE(Drives.Count(), before);
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts[0].startsWith(told), qPrintable(prompts[0]));
        form->RunCommand(QStringLiteral("dsk_file ") + image);
        QCOMPARE(Drives.Count(), before);
        QCOMPARE(prompts.size(), 2);
        QCOMPARE(prompts[1], prompts[0]);
    }

    // Handed a path that is neither a file nor a block device ("dsk_file", as a second start
    // hands it over): the user is told it is no disk image and what it is; nothing is added,
    // and /dev/zero and /dev/urandom are never read.
    void whatIsNoDiskImageIsSaidToBeNone_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << QStringLiteral("a character device");
        QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << QStringLiteral("a character device");
        QTest::newRow("/dev/urandom") << QStringLiteral("/dev/urandom") << QStringLiteral("a character device");
        QTest::newRow("FIFO") << work.filePath(QStringLiteral("pipe.img")) << QStringLiteral("a named pipe");
        QTest::newRow("folder") << work.filePath(QStringLiteral("folder.img")) << QStringLiteral("a folder");
    }
    void whatIsNoDiskImageIsSaidToBeNone() {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        const QByteArray local = QFile::encodeName(work.filePath(QStringLiteral("pipe.img")));
        QVERIFY(QFileInfo::exists(work.filePath(QStringLiteral("pipe.img"))) || ::mkfifo(local.constData(), 0600) == 0);
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("folder.img")));
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int before = Drives.Count();
        form->RunCommand(QStringLiteral("dsk_file ") + path);
        QCOMPARE(Drives.Count(), before);
        QCOMPARE(prompts, QStringList{path + QStringLiteral(" is not a disk image: it is ") + kind +
                                      QStringLiteral(" (neither a file nor a block device).")});
    }

    // File > Mount Image with a disk whose first sector (its table) cannot be read: its
    // volumes are listed, and one message names the sector once and says what the mount did
    // not look for.
    void badFirstSectorIsToldOnce() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or sfdisk is missing");
        const QString disk = work.filePath(QStringLiteral("bad0.img"));
        QVERIFY(Sh(work.path(), QStringLiteral("rm -f bad0.img && truncate -s 64M bad0.img && "
                                               "printf 'label: dos\\nstart=2048, size=32768, type=6\\n"
                                               "start=36864, size=24576, type=6\\n' | sfdisk -q bad0.img && "
                                               "mkfs.fat -F 16 --offset 2048 bad0.img 16384 && "
                                               "mkfs.fat -F 16 --offset 36864 bad0.img 12288")));
        QVERIFY(davensil::platform::SetReadFaults("bad0.img=0"));
        struct NoFaultsAfter {
            ~NoFaultsAfter() { davensil::platform::SetReadFaults(""); }
        } noFaultsAfter;
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QVERIFY(ChooseInFileDialog([&] { form->actMountImage->trigger(); }, {disk}));
        QVERIFY(DriveOfPath(disk, dtDiskImage) >= 0);
        int volumes = 0;
        for (int d = 0; d < Drives.Count(); ++d)
            volumes += QString::fromStdString(Drives.List[size_t(d)].Drive) == disk &&
                       Drives.List[size_t(d)].DriveType == dtPartitionImage && Drives.List[size_t(d)].FirstSector > 0 &&
                       Drives.List[size_t(d)].ReceivedType != rtByUnallocatedSpace;
        QCOMPARE(volumes, 2);
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(prompts[0].count(QStringLiteral("sector 0: ")), 1);
        QVERIFY2(prompts[0].contains(QStringLiteral("not those under 10 MiB")), qPrintable(prompts[0]));
    }

    // An analysis file handed over by a second start loads as File > Load Analysis
    // Information loads it: the files found before are there, and the partition of the
    // whole-disk image stays listed in the tree (loaded over the listed image, and in a
    // fresh start).
    void handedAnalysisFileShowsItsResults() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or sfdisk is missing");
        const QString disk = work.filePath(QStringLiteral("whole.img"));
        const QString dai = work.filePath(QStringLiteral("results.dai"));
        QVERIFY(Sh(work.path(), QStringLiteral("export MTOOLS_SKIP_CHECK=1; rm -f whole.img && truncate -s 32M whole.img && "
                                               "printf 'label: dos\\nstart=2048, type=6\\n' | sfdisk -q whole.img && "
                                               "mkfs.fat -F 16 --offset 2048 -n PART whole.img 30000 && echo hello > NOTE.TXT && "
                                               "mcopy -i whole.img@@1M NOTE.TXT ::/NOTE.TXT")));
        {
            auto form = OpenMainForm();
            form->RunCommand(QStringLiteral("dsk_file ") + disk);
            QVERIFY(DriveOfPath(disk, dtDiskImage) >= 0);
            const int part = DriveOfPath(disk, dtPartitionImage);
            QVERIFY(part >= 0);
            QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(part)));
            QVERIFY(HasFile("NOTE.TXT"));
            QVERIFY(ChooseInFileDialog([&] { form->actSaveAnalysisInfo->trigger(); }, {dai}));
            QVERIFY(QFileInfo(dai).size() > 0);
            // Handed over while the image is still listed: its results come back in place,
            // the partition stays listed in the tree.
            const int drives = Drives.Count();
            form->RunCommand(QStringLiteral("dsk_file ") + dai);
            QCOMPARE(Drives.Count(), drives);
            QVERIFY(HasFile("NOTE.TXT"));
            QVERIFY(InTree(*form, DriveOfPath(disk, dtPartitionImage)));
            QVERIFY(InTree(*form, DriveOfPath(disk, dtDiskImage)));
        }
        Drives.List.clear();
        Files.List.clear();
        // A fresh start of the program: its channel listens for the new window.
        CommandMailslot.Close();
        QCOMPARE(CommandMailslot.Open(channel), TCommandChannel::TOpenResult::First);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QVERIFY(TCommandChannel::Send(channel, "dsk_file " + dai.toStdString()));
        QTRY_VERIFY_WITH_TIMEOUT(HasFile("NOTE.TXT"), 60000);
        QTRY_VERIFY(!prompts.isEmpty());
        // Not a raw disk named after the analysis file.
        for (const TDriveInfo& d : Drives.List) QVERIFY(QString::fromStdString(d.Drive) != dai);
        const int part = DriveOfPath(disk, dtPartitionImage);
        QVERIFY(part >= 0);
        QVERIFY(InTree(*form, part));
        // The account File > Load Analysis Information gives, and nothing else.
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts[0].startsWith(QStringLiteral("The analysis information was loaded.")), qPrintable(prompts[0]));
    }

    // A command handed over shows a message; two more are handed over while it is open: both
    // wait for it and are then carried out, in the order they came.
    void commandsHandedOverDuringAMessageBoxAreAllCarriedOut() {
        const QString a = work.filePath(QStringLiteral("first.img")), b = work.filePath(QStringLiteral("second.img"));
        for (const QString& p : {a, b}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(f.resize(1024 * 1024));
        }
        auto form = OpenMainForm();
        QStringList shown;
        AskWithRealBoxes(shown);
        const int before = Drives.Count();
        int countWhileOpen = -1;
        bool sent = false;
        QElapsedTimer since;
        QTimer step;
        connect(&step, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (!sent) {
                sent = TCommandChannel::Send(channel, "dsk_file " + a.toStdString()) &&
                       TCommandChannel::Send(channel, "dsk_file " + b.toStdString());
                since.start();
                return;
            }
            // Both handed over and waiting while the box is open.
            if (CommandMailslot.PendingCount() < 2) return;
            countWhileOpen = Drives.Count();
            box->accept();
        });
        step.start(20);
        QVERIFY(TCommandChannel::Send(channel, "dsk_file " + work.filePath(QStringLiteral("missing.dsk")).toStdString()));
        QTRY_VERIFY_WITH_TIMEOUT(sent && countWhileOpen >= 0, 60000);
        QCOMPARE(countWhileOpen, before);
        QTRY_COMPARE_WITH_TIMEOUT(Drives.Count(), before + 2, 10000);
        step.stop();
        QCOMPARE(QString::fromStdString(Drives.List[size_t(before)].Drive), a);
        QCOMPARE(QString::fromStdString(Drives.List[size_t(before + 1)].Drive), b);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].contains(QStringLiteral("missing.dsk")));
        QCOMPARE(CommandMailslot.PendingCount(), size_t(0));
    }

    // The desktop's opener starts but cannot open the address (no web browser: status 3):
    // Help > Feedback and the About box's link say so and show the address.
    void linksThatCannotOpenShowTheAddress() {
        std::optional<TFakeOpener> opener(std::in_place, 3);
        QVERIFY(opener->Ready);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const QString support = QString::fromStdString(GetSupportPageUrl());
        form->actFeedback->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 1, 30000);
        QVERIFY2(prompts[0].startsWith(support + QStringLiteral(" could not be opened")) && prompts[0].contains(QStringLiteral("(status 3)")),
                 qPrintable(prompts[0]));
        // The About box's web address, clicked.
        prompts.clear();
        bool clicked = false;
        TAnswerer answer([&](QWidget* w) {
            auto* about = qobject_cast<TfAbout*>(w);
            if (!about) return;
            if (!clicked) {
                clicked = true;
                QTest::mouseClick(about->lblWeb, Qt::LeftButton);
            } else if (!prompts.isEmpty()) {
                about->accept();
            }
        });
        form->actAbout->trigger();
        QCOMPARE(opener->Opened(), (QStringList{support, QString::fromStdString(GetSiteUrl())}));
        opener.reset();
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts[0].startsWith(QString::fromStdString(GetSiteUrl()) + QStringLiteral(" could not be opened")),
                 qPrintable(prompts[0]));
    }

    // F1 opens the help at the topic of the window it was pressed in.
    void f1OpensTheHelp() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or sfdisk is missing");
        QVERIFY(Sh(work.path(), QStringLiteral("rm -f vol.img && truncate -s 8M vol.img && mkfs.fat -n VOL vol.img")));
        auto form = OpenMainForm();
        QVERIFY(MountAndOpen(*form, work.filePath(QStringLiteral("vol.img"))));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form->FileListFrame->ActiveView(), Qt::Key_F1);
        QTRY_VERIFY(HelpWindow()->isVisible());
        QCOMPARE(HelpWindow()->CurrentTopic, QStringLiteral("main_about.htm"));
        HelpWindow()->hide();
        QString topic;
        TAnswerer answer([&](QWidget* w) {
            auto* find = qobject_cast<TfFind*>(w);
            if (!find) return;
            find->activateWindow();
            (void)QTest::qWaitForWindowActive(find);  // the key goes to the dialog either way
            QTest::keyClick(find, Qt::Key_F1);
            topic = HelpWindow()->isVisible() ? HelpWindow()->CurrentTopic : QString();
            find->reject();
        });
        form->CheckActionsEnabled();
        QVERIFY(form->actFindFile->isEnabled());
        form->actFindFile->trigger();
        QCOMPARE(topic, QStringLiteral("using_search.htm"));
        HelpWindow()->hide();
    }

    // Program Settings confirmed with OK is in the settings file at once; when the file
    // cannot be written, the command ends by saying so.
    void settingsConfirmedAreWrittenAtOnce() {
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const QString file = QString::fromStdString(SettingsFileName());
        QFile::remove(file);
        const bool before = Settings.Main.EncryptedInColor;
        TAnswerer answer([&](QWidget* w) {
            auto* s = qobject_cast<TfSettings*>(w);
            if (!s) return;
            s->cbEncryptedInColor->setChecked(!before);
            s->btnOk->click();
        });
        form->actSettings->trigger();
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray text = f.readAll();
        QVERIFY2(text.contains(QByteArray("EncryptedInColor=") + (before ? "0" : "1")), text.constData());
        f.close();
        QVERIFY(prompts.isEmpty());
        // A folder where the file should be: nothing can be written there.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        form->actSettings->trigger();
        QVERIFY(QDir(file).removeRecursively());
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts[0].startsWith(QStringLiteral("Some of what you asked for could not be done:\nProgram Settings: ")),
                 qPrintable(prompts[0]));
    }
};

QTEST_MAIN(TestUserCommands)
#include "tst_user_commands.moc"
