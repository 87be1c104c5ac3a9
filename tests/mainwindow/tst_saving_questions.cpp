// The questions a saving asks through the main window, answered as a user would: the rename
// dialog for found names that hold refused characters (deleted FAT names start with "?"),
// the file-exists dialog for clashes, and the beginning-of-file dialog for a deleted FAT32
// file with several candidate first clusters. Recover runs from the main window with the
// default settings.
#include <QtTest>

#include <csignal>

#include <QCheckBox>
#include <QLabel>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "common/uViewWork.h"
#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uGuiFunctions.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uChangeFirstCluster.h"
#include "mainwindow/uFileExists.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uRename.h"
#include "mainwindow/uStartup.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/uSaveProgress.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

class TestSavingQuestions : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    std::vector<ManifestLine> manifest;
    QStringList prompts;
    int outs = 0;
    std::unique_ptr<TfMain> form;

    void OpenForm() {
        if (!form) form = OpenMainForm(prompts);
    }
    int MountAndOpen(const QString& image) { return mainformtest::MountAndOpen(*form, image); }
    // Recover through the main window's command, walking the wizard's saving pages.
    bool Recover(const QString& out) { return RecoverThroughWizard(*form, out); }

    QString NewOut() { return work.filePath(QStringLiteral("out%1").arg(++outs)); }
    TfrmSaveProgress* Progress() { return RecoveryMaster()->frmSaveProgress; }

    void SelectRows(int node, const std::vector<int>& rows) {
        form->SelectNode(node);
        QTRY_COMPARE(form->SelectedFolder, node);
        form->FileListFrame->SelectItem(rows.front());
        QCOMPARE(SelectedListFiles(), rows);
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        LoadMasterTexts("English");
        Settings = TSettings{};  // the defaults: no automatic replacement of refused characters
        QVERIFY(!Settings.Master_Recovery.CanReplaceSymbols);
    }

    void cleanup() { QVERIFY(QApplication::activeModalWidget() == nullptr); }

    // The rename dialog on its own: what it refuses, what it replaces, Skip All.
    void renameDialogChecksTheName() {
        OpenForm();
        TfRename* d = fRename();
        struct Case {
            QString typed;
            bool accepted;
        } cases[] = {{"..", false}, {".", false}, {"a/b", false}, {QString("x") + QChar(1) + "y", false},
                     {"   ", false}, {" fine.txt ", true}};
        for (const Case& c : cases) {
            prompts.clear();
            std::string name = "?EPORT.txt";
            int tries = 0;
            TAnswerer answer([&](QWidget* w) {
                if (w != d) return;
                if (++tries == 1) {
                    // Pasted text bypasses the key filter; the button checks it.
                    d->edNewFileName->setText(c.typed);
                    d->btnRename->click();
                } else {
                    d->btnSkip->click();
                }
            });
            const int r = d->Ask(name, false);
            if (c.accepted) {
                QCOMPARE(r, 1);
                QCOMPARE(QString::fromStdString(name), QString("fine.txt"));
            } else {
                QCOMPARE(r, 7);
                QCOMPARE(tries, 2);  // the dialog stayed open after the refusal
                QCOMPARE(QString::fromStdString(name), QString("?EPORT.txt"));
            }
        }
        // A typed slash or question mark does nothing; a folder gets the folder texts and its
        // refused character selected.
        {
            std::string name = "a:b";
            QString title, selected, typed;
            TAnswerer answer([&](QWidget* w) {
                if (w != d) return;
                title = d->windowTitle();
                selected = d->edNewFileName->selectedText();
                d->edNewFileName->setText("ab");
                d->edNewFileName->setCursorPosition(1);
                QTest::keyClicks(d->edNewFileName, "/?x");
                typed = d->edNewFileName->text();
                d->btnRename->click();
            });
            QCOMPARE(d->Ask(name, true), 1);
            QCOMPARE(title, QString::fromStdString(Txt(s_Rename, 1)));
            QCOMPARE(selected, QString(":"));
            QCOMPARE(typed, QString("axb"));
            QCOMPARE(QString::fromStdString(name), QString("axb"));
        }
        // Replacing with "#" from now on: the options are stored.
        {
            std::string name = "a?b*";
            QString afterSlash;
            TAnswerer answer([&](QWidget* w) {
                if (w != d) return;
                d->cbReplaceSymbols->setChecked(true);
                QTest::keyClick(d->edUnknownSymbols, Qt::Key_Slash);  // refused: keeps its character
                afterSlash = d->edUnknownSymbols->text();
                QTest::keyClicks(d->edUnknownSymbols, "#");
                d->btnRename->click();
            });
            QCOMPARE(d->Ask(name, false), 1);
            QCOMPARE(afterSlash, QString("_"));
            QCOMPARE(QString::fromStdString(name), QString("a#b#"));
            QVERIFY(Settings.Master_Recovery.CanReplaceSymbols);
            QCOMPARE(QString::fromStdString(Settings.Master_Recovery.UnknownSymbols), QString("#"));
        }
        Settings.Master_Recovery.CanReplaceSymbols = false;
        Settings.Master_Recovery.UnknownSymbols.assign(1, '_');
        {
            std::string name = "z|";
            TAnswerer answer([&](QWidget* w) {
                if (w == d) d->btnSkipAll->click();
            });
            QCOMPARE(d->Ask(name, false), 9);
        }
    }

    // Recover of a FAT drive's deleted files with the default settings. Into a folder whose
    // file system takes "?" (ext4, tmpfs), nothing is asked: the found names are kept as they
    // stand. Into a folder on NTFS, which refuses "?", each refused name is asked about; every
    // file ends saved or counted as skipped.
    void recoverDeletedFatFilesAsksEachRefusedName() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        QVERIFY(MakeFatImage(work.path(), "fat16", manifest));
        OpenForm();
        const int root = MountAndOpen(work.filePath("fat16.img"));
        QVERIFY(root);
        // The drive's root in the tree: everything found on it, with its folders.
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        QVERIFY(SelectedListFiles().empty());
        QStringList refused;
        for (const auto& m : manifest)
            if (m.Path.contains('?') && !m.Reused) refused << m.Path.mid(1);
        QVERIFY(!refused.isEmpty());
        const QString kept = NewOut();
        if (OutputNameRule(work.path().toStdString()) == TNameRule::Posix) {
            int questions = 0;
            TAnswerer none([&](QWidget* w) {
                if (w == fRename()) {
                    ++questions;
                    fRename()->btnSkip->click();
                }
            });
            QVERIFY(Recover(kept));
            QCOMPARE(questions, 0);
            QCOMPARE(Progress()->SkippedCount, 0);
            QCOMPARE(Progress()->FailedCount, 0);
            const QStringList tree = Tree(kept);
            for (const QString& r : refused) {
                // Under the drive's folder, as found.
                const bool there = std::any_of(tree.begin(), tree.end(), [&](const QString& p) { return p == r || p.endsWith("/" + r); });
                QVERIFY2(there, qPrintable(r + " | " + tree.join(" | ")));
            }
        }
        TNtfsFolder ntfs(work.path());
        if (!ntfs.Ok()) QSKIP("no NTFS folder can be mounted here (ntfs-3g, /dev/fuse)");
        QStringList asked;
        int renamed = 0, skipped = 0;
        TAnswerer answer([&](QWidget* w) {
            TfRename* d = fRename();
            if (w != d) return;
            asked << d->edOldFileName->text();
            // Every other refused file name is skipped (folders are renamed, so that all
            // below them is asked too); the rest get their "?" replaced.
            if (!d->IsFolder && asked.size() % 2 == 0) {
                ++skipped;
                d->btnSkip->click();
                return;
            }
            ++renamed;
            d->edNewFileName->setText(d->edOldFileName->text().replace('?', 'R'));
            d->btnRename->click();
        });
        const QString out = ntfs.Path() + "/out";
        QVERIFY(Recover(out));
        refused.clear();
        for (const auto& m : manifest) {
            // Entries whose directory slot later writes took over may be gone.
            if (m.Path.contains('?') && !m.Reused) refused << m.Path.section('/', -1);
        }
        QVERIFY(!refused.isEmpty());
        for (const QString& r : refused) QVERIFY2(asked.contains(r), qPrintable(r));
        for (const QString& a : asked) QVERIFY2(a.contains('?'), qPrintable(a));
        QCOMPARE(Progress()->SkippedCount, skipped);
        QCOMPARE(Progress()->FailedCount, 0);
        // What was not skipped was written.
        int written = 0;
        for (const QString& p : Tree(out))
            if (QFileInfo(out + "/" + p).isFile()) ++written;
        QCOMPARE(written, Progress()->SavedCount);
        QVERIFY(Progress()->SavedCount > 0);
        QVERIFY(renamed > 0);
        for (const QString& p : Tree(out)) QVERIFY2(!p.contains('?'), qPrintable(p));
    }

    // A clash answered "rename" (with a typed name) and "skip".
    void clashAnsweredRenameAndSkip() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        OpenForm();
        const int d = Drives.Count() - 1;
        QVERIFY(d >= 0);
        const int root = Folders.GetDriveRootNode(d);
        const int readme = FindEntry("/README.txt");
        QVERIFY(readme >= 0);
        SelectRows(root, {readme});
        const QString out = NewOut();
        QVERIFY(Recover(out));
        QCOMPARE(Tree(out), QStringList{"README.txt"});
        // Again: the dialog proposes the first free name; the user types another one.
        QString proposed, shownName;
        bool replaceOffered = false, stayedOpen = false;
        TAnswerer rename([&](QWidget* w) {
            TfFileExists* f = fFileExists();
            if (w != f) return;
            proposed = f->edNewFileName->text();
            replaceOffered = f->btnReplace->isVisible();
            shownName = f->lblName->text();
            f->edNewFileName->setText("a/b");  // pasted: refused, the dialog stays
            f->btnRename->click();
            stayedOpen = f->isVisible();
            f->edNewFileName->setText("my copy.txt");
            f->btnRename->click();
        });
        QVERIFY(Recover(out));
        QCOMPARE(proposed, QString("README (2).txt"));
        QVERIFY(replaceOffered);
        QVERIFY(stayedOpen);
        QCOMPARE(shownName, QString("README.txt"));
        QCOMPARE(Tree(out), (QStringList{"README.txt", "my copy.txt"}));
        QCOMPARE(Contents(out + "/my copy.txt"), Contents(out + "/README.txt"));
        QCOMPARE(Progress()->SavedCount, 1);
        // And skipped: nothing new, counted as skipped.
        TAnswerer skip([&](QWidget* w) {
            if (w == fFileExists()) fFileExists()->btnSkip->click();
        });
        QVERIFY(Recover(out));
        QCOMPARE(Tree(out), (QStringList{"README.txt", "my copy.txt"}));
        QCOMPARE(Progress()->SkippedCount, 1);
        QCOMPARE(Progress()->SavedCount, 0);
    }

    // A deleted FAT32 file with three candidate first clusters, answered "Save All".
    void threeCandidatesSaveAll() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        const QString img = work.filePath("cand.img");
        const QString src = work.filePath("photo.jpg");
        {
            QFile f(src);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray data("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
            for (int i = 0; data.size() < 3000; ++i) data += char('a' + i % 26);
            f.write(data);
        }
        QProcess p;
        p.start("bash", {"-c", QString("set -e; export MTOOLS_SKIP_CHECK=1; truncate -s 100M '%1'; "
                                       "mkfs.fat -F 32 -s 1 -n CANDS '%1' >/dev/null; "
                                       "mcopy -i '%1' '%2' ::/PHOTO.JPG; mdel -i '%1' ::/PHOTO.JPG")
                                   .arg(img, src)});
        QVERIFY(p.waitForFinished(900000));
        QCOMPARE(p.exitCode(), 0);
        OpenForm();
        // Where the deleted file's data lies, then two more JPEG starts 65,536 and 131,072
        // clusters further on.
        int root = MountAndOpen(img);
        QVERIFY(root);
        int photo = FindEntry("/?HOTO.jpg");
        QVERIFY(photo >= 0);
        const int d = Files.List[size_t(photo)].FileInfo.aDriveNumber;
        const int64_t fc = Files.List[size_t(photo)].FileInfo.FirstCluster;
        const TDriveInfo di = Drives.List[size_t(d)];
        const int64_t clusterBytes = int64_t(di.FATInfo.SectorsPerCluster) * di.BytesPerSector;
        QVERIFY(fc + 131072 <= TFAT::ClusterBound(di));
        auto at = [&](int64_t c) { return int64_t(di.FATInfo.DataFirstSector) * di.BytesPerSector + (c - 2) * clusterBytes; };
        {
            std::fstream f(img.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
            for (int64_t c : {fc + 65536, fc + 131072}) {
                f.seekp(at(c));
                f.write("\xFF\xD8\xFF\xE1second", 10);
            }
        }
        // Analyse again so the candidates are read from the changed image.
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        form->actReopen->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!IsAnalysing && !form->IsAnalyseProgressShowing(), 120000);
        QTRY_VERIFY((photo = FindEntry("/?HOTO.jpg")) >= 0);
        root = Folders.GetDriveRootNode(d);
        SelectRows(root, {photo});
        int shown = 0;
        QStringList lines;
        QString firstText;
        bool saveAllShown = false;
        QWidget* renameOwner = nullptr;
        auto answer = std::make_unique<TAnswerer>([&](QWidget* w) {
            if (w == fRename()) {
                // It comes up over the wizard that saves, which stays in front of the main window.
                renameOwner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
                fRename()->edNewFileName->setText("photo.jpg");
                fRename()->btnRename->click();
            } else if (w == fChangeFirstCluster()) {
                TfChangeFirstCluster* c = fChangeFirstCluster();
                ++shown;
                for (int i = 0; i < c->lbClusters->count(); ++i) lines << c->lbClusters->item(i)->text();
                firstText = c->dgData->item(0, 1)->text();
                saveAllShown = c->btnSaveAll->isVisible();
                c->btnSaveAll->click();
            }
        });
        const QString out = NewOut();
        QVERIFY(Recover(out));
        answer.reset();
        QCOMPARE(shown, 1);
        // The found name "?HOTO.jpg" is asked about only where the folder refuses "?".
        const bool asks = OutputNameRule(out.toStdString()) == TNameRule::Windows;
        QCOMPARE(renameOwner, asks ? static_cast<QWidget*>(RecoveryMaster()) : nullptr);
        const QString base = asks ? "photo" : "?HOTO";
        QCOMPARE(firstText, QString("......JF"));
        QVERIFY(saveAllShown);
        QCOMPARE(lines, (QStringList{QString("%1").arg(fc, 12, 16, QChar('0')).toUpper(),
                                     QString("%1").arg(fc + 65536, 12, 16, QChar('0')).toUpper(),
                                     QString("%1").arg(fc + 131072, 12, 16, QChar('0')).toUpper()}));
        QCOMPARE(Tree(out), (QStringList{base + " (2).jpg", base + " (3).jpg", base + ".jpg"}));
        QCOMPARE(Contents(out + "/" + base + ".jpg").left(11), QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
        QCOMPARE(Contents(out + "/" + base + " (2).jpg").left(10), QByteArray("\xFF\xD8\xFF\xE1second", 10));
        QCOMPARE(Contents(out + "/" + base + " (3).jpg").left(10), QByteArray("\xFF\xD8\xFF\xE1second", 10));

        // Cancel keeps the cluster the file had; the second candidate shows its own bytes.
        TFileInfo info = Files.List[size_t(photo)].FileInfo;
        {
            // The test's own look at the card, not the window's.
            const TUserCommand look;
            FAT.ChangeFileFirstCluster(info);
        }
        QCOMPARE(int(info.FirstClusters.size()), 3);
        const int64_t before = info.FirstCluster;
        bool hidden = false;
        int64_t chosen = 0;
        QString secondText, thirdText;
        int64_t thirdChosen = 0;
        int rows = 0;
        TAnswerer cancel([&](QWidget* w) {
            TfChangeFirstCluster* c = fChangeFirstCluster();
            if (w != c) return;
            hidden = !c->btnSaveAll->isVisible() && !c->cbDontShow->isVisible();
            c->lbClusters->setCurrentRow(1);
            chosen = info.FirstCluster;
            secondText = c->dgData->item(0, 1)->text();
            rows = c->dgData->rowCount();
            // A click that comes while other work of the window waits in its pump of events
            // (a prognosis read beside it) reads that candidate's bytes as its own command.
            bool clicked = false;
            QTimer::singleShot(0, c, [c, &clicked] {
                c->lbClusters->setCurrentRow(2);
                clicked = true;
            });
            while (!clicked) PumpMessages(QEventLoop::WaitForMoreEvents);
            thirdChosen = info.FirstCluster;
            thirdText = c->dgData->item(0, 1)->text();
            c->btnCancel->click();
        });
        QCOMPARE(ShowChangeFirstClusterForm(info, false, true), 2);
        QVERIFY(hidden);
        QCOMPARE(chosen, fc + 65536);  // each choice takes effect at once
        QCOMPARE(secondText, QString("....seco"));
        QCOMPARE(rows, 64);
        QCOMPARE(thirdChosen, fc + 131072);
        QCOMPARE(thirdText, QString("....seco"));
        QCOMPARE(info.FirstCluster, before);  // Cancel puts the old one back
    }

    // SIGTERM while a folder is saved ends the program as closing its window does, and the
    // saving stops there as Stop stops it: the file saved before stays whole, the one in hand
    // is removed and nothing else of the folder is written, no hidden file is left, and the
    // files not saved count skipped. Last: the window is closed afterwards.
    void sigtermDuringASavingStopsItAsStop() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        const QString img = work.filePath("stop.img");
        const QString src = work.filePath("stopsrc");
        QProcess p;
        p.start("bash", {"-c", QString("set -e; export MTOOLS_SKIP_CHECK=1; mkdir -p '%2/PART'; "
                                       "for n in a b c; do head -c 400000 /dev/urandom >'%2/PART/'$n.bin; done; "
                                       "truncate -s 16M '%1'; mkfs.fat -F 16 -n STOP '%1' >/dev/null; "
                                       "mmd -i '%1' ::/PART; mcopy -i '%1' '%2/PART/a.bin' '%2/PART/b.bin' '%2/PART/c.bin' ::/PART/")
                                   .arg(img, src)});
        QVERIFY(p.waitForFinished(900000));
        QCOMPARE(p.exitCode(), 0);
        OpenForm();
        InstallEndSignals();  // as the program does at its start
        const int root = MountAndOpen(img);
        QVERIFY(root);
        const int part = FindEntry("/PART");
        QVERIFY(part >= 0);
        SelectRows(root, {part});
        const QString out = NewOut();
        // The signal comes once a.bin has its name, at the next pump of the saving.
        const std::function<void()> pump = OnProcessMessages;
        bool sent = false;
        OnProcessMessages = [&] {
            if (pump) pump();
            if (!sent && IsRecovering && QFileInfo::exists(out + "/PART/a.bin")) {
                sent = true;
                ::kill(::getpid(), SIGTERM);
            }
        };
        const bool reached = Recover(out);
        OnProcessMessages = pump;
        QVERIFY2(sent, qPrintable(QString("reached %1: ").arg(reached) + Tree(out).join(" | ")));
        QTRY_VERIFY(EndSignalTaken());
        QVERIFY(!IsRecovering);
        QCOMPARE(Tree(out), (QStringList{"PART", "PART/a.bin"}));
        QCOMPARE(Contents(out + "/PART/a.bin"), Contents(src + "/PART/a.bin"));
        QCOMPARE(Progress()->SavedCount, 1);
        QCOMPARE(Progress()->SkippedCount, 2);
        QCOMPARE(Progress()->FailedCount + Progress()->IncompleteCount, 0);
        if (RecoveryMaster()->isVisible()) RecoveryMaster()->reject();
    }
};

QTEST_MAIN(TestSavingQuestions)
#include "tst_saving_questions.moc"
