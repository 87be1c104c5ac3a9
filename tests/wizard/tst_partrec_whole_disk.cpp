// Partition-recovery mode as a user meets it: the main window started in that mode, a whole
// disk image with four volumes (FAT16, NTFS, FAT32, FAT16) mounted through the program's own
// command, the wizard walked through its pages with their default settings (the full
// analysis by NTFS, FAT and file contents). Every volume the scan found is a sub-drive listed
// under the disk; each opens without the wizard coming back, and a file of each shows in the
// preview and is saved byte-identical.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTextEdit>
#include <QDir>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"
#include "gui/uMasterChooseDrive.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "wizard/uPartRecMaster.h"
#include "wizard/uPartRecMasterPages.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/wizard_fixture.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreviewText.h"

using namespace mainformtest;
using namespace wiztest;
using previewtest::Pane;
using previewtest::Select;

class TestPartRecWholeDisk : public QObject {
    Q_OBJECT
    QTemporaryDir runtime_;
    QTemporaryDir work_;
    QStringList prompts_;
    int outs_ = 0;

    // Makes the four-volume disk in its own folder; with Wipe its partition table is gone.
    QString MakeDisk(const QString& Name, bool Wipe) {
        const QString dir = work_.filePath(Name);
        QDir().mkpath(dir);
        const std::string cmd = "bash " + fixtures::Quote(fixtures::ScriptPath("make_four_volumes_disk.sh")) + " " +
                                fixtures::Quote(dir.toStdString()) + (Wipe ? " wipe" : "");
        if (testsupport::Run(cmd + " >/dev/null 2>&1") != 0) return {};
        return dir;
    }

    QString NewOut() { return work_.filePath(QStringLiteral("out%1").arg(++outs_)); }

    // Walks the partition-recovery wizard from the Master command with its default settings:
    // on the drive page OnDrivePage acts as the user does (Next then takes its choice). The
    // finish page's drive counter.
    QString RunWizard(TfMain& form, const std::function<void(TfPartRecMaster*)>& OnDrivePage) {
        int step = 0;
        QString drivesText;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfPartRecMaster* w = PartRecMaster();
            if (!w->isVisible() || QApplication::activeModalWidget() != w) return;
            if (step == 0 && w->FActivePage == ppWelcome) {
                step = 1;
                w->btnNext->click();
            } else if (step == 1 && w->FActivePage == ppChooseDrive) {
                step = 2;
                OnDrivePage(w);
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
            } else if (step == 2 && w->FActivePage == ppAnalyseType) {
                step = 3;
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
            } else if (step == 3 && w->FActivePage == ppFinish) {
                step = 4;
                drivesText = w->frmMasterFinish->lblDrivesFound->text();
                w->btnNext->click();
            }
        });
        poll.start();
        form.CheckActionsEnabled();
        if (!form.actMaster->isEnabled()) return QStringLiteral("Master disabled");
        form.actMaster->trigger();
        return step == 4 ? drivesText : QStringLiteral("wizard stopped at step %1").arg(step);
    }

    // Notes whether the partition-recovery wizard comes up, and closes it when it does.
    struct WizardWatch {
        bool shown = false;
        QTimer timer;
        WizardWatch() {
            QObject::connect(&timer, &QTimer::timeout, [this] {
                TfPartRecMaster* w = PartRecMaster();
                if (!w->isVisible()) return;
                shown = true;
                if (w->btnClose->isEnabled()) w->btnClose->click();
            });
            timer.start(20);
        }
    };

    // The names of the file list's rows.
    static QStringList ShownNames(TfMain& form) {
        QStringList names;
        for (const TShownItem& i : form.FileListFrame->ShownItems)
            if (!Files.IsWrongNumber(i.FileNumber)) names << QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName);
        return names;
    }

    // The root entry of a drive; -1 when none.
    static int RootEntry(int drive) {
        for (int f = 0; f < Files.Count(); ++f)
            if (Files.List[size_t(f)].FileInfo.aDriveNumber == drive && TFiles::IsRootDir(Files.List[size_t(f)].FileInfo))
                return f;
        return -1;
    }

    // A found entry of a drive by name, not deleted; -1 when none.
    static int Entry(int drive, const char* name) {
        for (int f = 0; f < Files.Count(); ++f) {
            const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
            if (fi.aDriveNumber == drive && !fi.blnDeleted && !fi.aDeepAnalyse &&
                QString::fromStdString(fi.strName).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return f;
        }
        return -1;
    }

    // Clicks a node of the folder tree and waits until the file list shows it.
    static void ClickNode(TfMain& form, int node) {
        const QModelIndex at = form.FolderTreeModel->IndexOfNode(node);
        form.tvFolders->scrollTo(at);
        QTest::mouseClick(form.tvFolders->viewport(), Qt::LeftButton, {}, form.tvFolders->visualRect(at).center());
        QTRY_COMPARE(form.SelectedFolder, node);
        QTRY_VERIFY(!IsAnalysing && !form.IsAnalyseProgressShowing());
    }

    static QString NameOf(int file) { return QString::fromStdString(Files.List[size_t(file)].FileInfo.strName); }

    // Opens a row of the file list as a user does: selected, then Enter.
    static void Activate(TfMain& form, int file) {
        form.FileListFrame->SelectItem(file);
        QAbstractItemView* view = form.FileListFrame->ActiveView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!IsAnalysing && !form.IsAnalyseProgressShowing());
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime_.path(), work_.path()));
        QVERIFY(LoadMasterTexts("English"));
        Settings.Master.AutoClose = false;
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.ADS = false;
    }

    void subDrivesOpenPreviewAndSave_data() {
        QTest::addColumn<bool>("wipe");
        QTest::newRow("partition table kept") << false;
        QTest::newRow("partition table wiped") << true;
    }
    void subDrivesOpenPreviewAndSave() {
        QFETCH(bool, wipe);
        // Each case starts as the program does, with no drive listed.
        Drives.Clear();
        Files.List.clear();
        if (!fixtures::HaveLostPartitionTools()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const QString dir = MakeDisk(wipe ? "wiped" : "kept", wipe);
        QVERIFY(!dir.isEmpty());
        Settings.Preview.IsOn = true;
        auto form = OpenMainForm(prompts_);
        InstallPartRecMaster();
        PartRecMode = true;
        if (!form->blnPreview) form->actPreview->trigger();

        // The image is mounted from the wizard's drive page, as a user starting in this
        // mode does, and the image itself is then the chosen drive.
        const int disk = Drives.Count();
        int chosen = -1;
        bool dialogAnswered = false;
        TAnswerer answer([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || dialogAnswered) return;
            dialogAnswered = true;
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            d->setDirectory(dir);
            name->setText(QStringLiteral("disk.img"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        const QString counted = RunWizard(*form, [&](TfPartRecMaster* w) {
            w->frmMasterChooseDrive->btnMountImage->click();
            chosen = w->frmMasterChooseDrive->DriveNumber();
        });
        QVERIFY(dialogAnswered);
        QCOMPARE(chosen, disk);
        QCOMPARE(QString::fromStdString(Drives.List[size_t(disk)].Drive), dir + "/disk.img");
        QVERIFY2(PartRecAnalyseInfo.FullAnalyse && PartRecAnalyseInfo.Has(atFAT) && PartRecAnalyseInfo.Has(atNTFS) &&
                     PartRecAnalyseInfo.Has(atDeep),
                 "the default settings of a whole disk");
        QCOMPARE(counted, QStringLiteral("Drives found: 4"));

        // The four volumes are the disk's sub-drives, each with its file system.
        std::map<std::string, int> subs;  // volume label -> sub-drive
        std::vector<TDriveSystem> systems;
        for (int n = 0; n < Drives.Count(); ++n)
            if (Drives.IsSubDrive(n) && Drives.IsParentDriveForSubDrive(disk, n)) {
                subs[Drives.List[size_t(n)].VolumeName] = n;
                systems.push_back(Drives.List[size_t(n)].DriveSystem);
            }
        std::sort(systems.begin(), systems.end());
        QCOMPARE(systems, (std::vector<TDriveSystem>{dsFAT16, dsFAT16, dsFAT32, dsNTFS}));
        QCOMPARE(int(subs.size()), 4);

        // A click on the disk in the folder tree lists them in the file list, and a click on
        // each in the tree shows its root folder; the wizard does not come back.
        const int diskNode = Folders.GetDriveRootNode(disk);
        QVERIFY(diskNode);
        WizardWatch watch;
        for (const auto& [label, n] : subs) {
            const int node = Folders.GetDriveRootNode(n);
            QVERIFY2(node && FT().Parent(node) == diskNode, label.c_str());
            ClickNode(*form, node);
            QVERIFY2(!watch.shown, label.c_str());
            QCOMPARE(CurrentViewCategory, vcFiles);
            QVERIFY2(ShownNames(*form).contains(QStringLiteral("DOCS"), Qt::CaseInsensitive) ||
                         ShownNames(*form).contains(QStringLiteral("intwo.txt")),
                     qPrintable(ShownNames(*form).join('|')));
        }
        ClickNode(*form, diskNode);
        QVERIFY(!watch.shown);
        QCOMPARE(CurrentViewCategory, vcSubDrives);
        QStringList listed = ShownNames(*form);
        for (const auto& [label, n] : subs)
            QVERIFY2(listed.contains(QString::fromStdString(Drives.List[size_t(n)].Caption)), qPrintable(listed.join('|')));

        struct Volume {
            const char* label;
            const char* bin;     // in the root
            const char* folder;  // the folder of the text, "" for the root
            const char* text;
            const char* source;  // the text's source beside the image
            const char* binSource;
        };
        const Volume volumes[] = {{"VOLONE", "ONE.BIN", "DOCS", "INONE.TXT", "inone.txt", "one.bin"},
                                  {"VOLTWO", "two.bin", "", "intwo.txt", "intwo.txt", "two.bin"},
                                  {"VOLTHREE", "THREE.BIN", "DOCS", "INTHREE.TXT", "inthree.txt", "three.bin"},
                                  {"VOLFOUR", "FOUR.BIN", "DOCS", "INFOUR.TXT", "infour.txt", "four.bin"}};
        for (const Volume& v : volumes) {
            QVERIFY2(subs.count(v.label), v.label);
            const int sub = subs[v.label];
            // The sub-drive's row in the disk's listing opens with Enter, without the wizard.
            form->SelectNode(diskNode);
            QTRY_COMPARE(form->SelectedFolder, diskNode);
            const int subRoot = RootEntry(sub);
            QVERIFY(subRoot >= 0);
            Activate(*form, subRoot);
            QVERIFY2(!watch.shown, v.label);
            QTRY_VERIFY2(ShownNames(*form).contains(QLatin1String(v.bin), Qt::CaseInsensitive), qPrintable(ShownNames(*form).join('|')));
            // The binary file saved from the list is the one written to the volume.
            const int bin = Entry(sub, v.bin);
            QVERIFY2(bin >= 0, v.bin);
            form->FileListFrame->SelectItem(bin);
            const QString out = NewOut();
            QVERIFY2(RecoverThroughWizard(*form, out), v.label);
            QVERIFY2(Contents(out + "/" + NameOf(bin)) == Contents(dir + "/" + v.binSource), v.bin);
            // The text, in its folder, shows in the preview pane and is saved too.
            if (*v.folder) {
                const int folder = Entry(sub, v.folder);
                QVERIFY2(folder >= 0, v.folder);
                Activate(*form, folder);
                QVERIFY(!watch.shown);
                QTRY_VERIFY(ShownNames(*form).contains(QLatin1String(v.text), Qt::CaseInsensitive));
            }
            const int text = Entry(sub, v.text);
            QVERIFY2(text >= 0, v.text);
            Select(*form, text);
            TfrPreviewText* frame = static_cast<TfrPreviewText*>(Pane(*form)->frPreview_main->Previewer(ptText));
            QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptText);
            QVERIFY2(frame->reMain->toPlainText().startsWith(QString::fromUtf8(Contents(dir + "/" + v.source)).left(40)),
                     qPrintable(frame->reMain->toPlainText().left(80)));
            const QString outText = NewOut();
            QVERIFY2(RecoverThroughWizard(*form, outText), v.text);
            QVERIFY2(Contents(outText + "/" + NameOf(text)) == Contents(dir + "/" + v.source), v.text);
        }
        QVERIFY(!watch.shown);
        form.reset();
        PartRecMode = false;
    }
};

QTEST_MAIN(TestPartRecWholeDisk)
#include "tst_partrec_whole_disk.moc"
