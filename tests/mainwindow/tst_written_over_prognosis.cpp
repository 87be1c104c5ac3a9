// The prognosis of deleted files whose clusters later files took, as the window shows it: a
// FAT32 card where a file in use took the first cluster of a deleted photo and of a deleted
// text (lost), the middle cluster of another photo and the last of another text (poor),
// beside a deleted photo nothing took (good); the same on an NTFS volume whose cluster
// bitmap gives those clusters in use. Files deleted too took clusters of other files: one
// written later the first of a photo (of a text on the NTFS volume: lost) or a middle one of
// a photo (poor); on the NTFS volume one given the same times holds a photo's middle cluster
// as well (poor: which holds it cannot be told). On FAT, where only a deleted file's first
// cluster is known, one written later into a deleted text's first cluster leaves it poor:
// no kind's start tells which of the two holds it (a photo's start does: lost).
// Each shows
// so in the list's prognosis column and in the information panel when it is chosen; the
// prognosis is read beside the window's thread, as it is for every deleted file. The
// preview of one written over says so in the pane, never in a message box: neither a click
// nor the arrow keys over the list raise one. One not saved for it is named by its place on
// the drive.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "engine/e_uFiles.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMainActions.h"
#include "mainwindow/uStatusBar.h"
#include "preview/uPreview.h"
#include "preview/uPreview_main.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/uRecoveryMaster.h"

using namespace mainformtest;

class TestWrittenOverPrognosis : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false, haveNtfsTools = false;
    QString card, ntfsCard;

    // The main window (its questions gathered in Prompts) with the card Image mounted,
    // opened and its root folder shown in the Details view; null when a step did not come
    // about.
    static std::unique_ptr<TfMain> OpenInDetails(QStringList& Prompts, const QString& Image) {
        auto form = OpenMainForm(Prompts);
        const int root = MountAndOpen(*form, Image);
        if (!root) return nullptr;
        form->SelectNode(root);
        if (!QTest::qWaitFor([&] { return form->SelectedFolder == root; }, 30000)) return nullptr;
        form->actView[vsDetails]->trigger();
        return form;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString fixtures = QString::fromStdString(testsupport::SourceDir()) + QStringLiteral("/tests/fixtures");
        haveTools = Sh(work.path(), QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v mdel && command -v python3"));
        if (!haveTools) return;
        card = work.filePath(QStringLiteral("card.img"));
        // Seven clusters of 512 bytes each; a photo begins with a JPEG start.
        const QString take = QStringLiteral("python3 '%1/fat_take_clusters.py' card.img take ").arg(fixtures);
        QVERIFY(Sh(work.path(),
                   QStringLiteral("export MTOOLS_SKIP_CHECK=1; truncate -s 40M card.img && mkfs.fat -F 32 -s 1 card.img && "
                                  "for n in WHOLE FIRST MID DLOST DMID; do { printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; "
                                  "head -c 3300 /dev/urandom; } > $n.JPG; done && "
                                  "for n in HEAD LAST DTXT; do head -c 3311 /dev/urandom | base64 > $n.TXT; done && "
                                  "echo keep > KEEP.TXT && "
                                  "mcopy -i card.img KEEP.TXT WHOLE.JPG FIRST.JPG MID.JPG HEAD.TXT LAST.TXT DLOST.JPG DMID.JPG DTXT.TXT ::/ && "
                                  "mdel -i card.img ::/WHOLE.JPG ::/FIRST.JPG ::/MID.JPG ::/HEAD.TXT ::/LAST.TXT ::/DLOST.JPG ::/DMID.JPG "
                                  "::/DTXT.TXT && ") +
                       take + QStringLiteral("'?IRST.JPG' 0 1 && ") + take + QStringLiteral("'?ID.JPG' 3 1 && ") + take +
                       QStringLiteral("'?EAD.TXT' 0 2 && ") + take + QStringLiteral("'?AST.TXT' last 1 && ") + take +
                       QStringLiteral("'?LOST.JPG' 0 1 deleted later && ") + take +
                       QStringLiteral("'?MID.JPG' 3 1 deleted later && ") + take + QStringLiteral("'?TXT.TXT' 0 1 deleted later")));
        // The NTFS volume: the same files, 8 clusters of 4 KiB each. dlost.txt, dmid.jpg and
        // dsame.jpg lie first; later1.bin to later3.bin, made empty before them (their
        // records stay their own), are written after the photos are deleted: later1.bin
        // takes the two clusters the volume gives first, dlost.txt's first ones; later2.bin
        // and later3.bin, while the bitmap holds the clusters before, the fourth of dmid.jpg
        // and of dsame.jpg. Written into files that stand, they keep their times: later1.bin
        // and later2.bin are given times long after the photos', later3.bin dsame.jpg's.
        // Then all three are deleted.
        haveNtfsTools = Sh(work.path(), QStringLiteral("command -v mkntfs && command -v ntfscp && command -v istat && command -v fls && "
                                                       "pkg-config --exists libntfs-3g && command -v gcc"));
        if (!haveNtfsTools) return;
        ntfsCard = work.filePath(QStringLiteral("ntfs.img"));
        const QString takeNtfs = QStringLiteral("bash '%1/ntfs_take_cluster.sh' ntfs.img ").arg(fixtures);
        QVERIFY(Sh(work.path(),
                   QStringLiteral("gcc -O1 -w -o ntfsedit '%1/ntfsedit.c' $(pkg-config --cflags --libs libntfs-3g) && "
                                  "truncate -s 64M ntfs.img && mkntfs -F -Q -q -c 4096 ntfs.img && "
                                  "for n in whole first mid dmid dsame; do { printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; "
                                  "head -c 30000 /dev/urandom; } > $n.jpg; done && "
                                  "for n in head last dlost; do head -c 24000 /dev/urandom | base64 | head -c 30000 > $n.txt; done && "
                                  ": > empty && head -c 8192 /dev/urandom > later1.bin && "
                                  "head -c 4096 /dev/urandom > later2.bin && cp later2.bin later3.bin && "
                                  "for n in later1.bin later2.bin later3.bin; do ntfscp -q ntfs.img empty $n; done && "
                                  "for n in dlost.txt dmid.jpg dsame.jpg whole.jpg first.jpg mid.jpg head.txt last.txt; do "
                                  "ntfscp -q ntfs.img $n $n; done && ./ntfsedit ntfs.img settime /dsame.jpg 1700000000 && "
                                  "for n in dlost.txt dmid.jpg dsame.jpg whole.jpg first.jpg mid.jpg head.txt last.txt; do "
                                  "./ntfsedit ntfs.img rm /$n; done && "
                                  "ntfscp -q ntfs.img later1.bin later1.bin && ")
                           .arg(fixtures) +
                       takeNtfs + QStringLiteral("dlost.txt 2 6 hold && ") + takeNtfs + QStringLiteral("dmid.jpg 0 3 hold && ") +
                       QStringLiteral("ntfscp -q ntfs.img later2.bin later2.bin && ") + takeNtfs +
                       QStringLiteral("dmid.jpg 4 4 hold && ") + takeNtfs + QStringLiteral("dsame.jpg 0 3 hold && ") +
                       QStringLiteral("ntfscp -q ntfs.img later3.bin later3.bin && ./ntfsedit ntfs.img settime /later3.bin 1700000000 && ") +
                       takeNtfs + QStringLiteral("dlost.txt 2 6 free && ") + takeNtfs + QStringLiteral("dmid.jpg 0 3 free && ") +
                       takeNtfs + QStringLiteral("dmid.jpg 4 4 free && ") + takeNtfs + QStringLiteral("dsame.jpg 0 3 free && ") +
                       QStringLiteral("./ntfsedit ntfs.img settime /later1.bin 4000000000 && "
                                      "./ntfsedit ntfs.img settime /later2.bin 4000000000 && "
                                      "for n in later1.bin later2.bin later3.bin; do ./ntfsedit ntfs.img rm /$n; done && ") +
                       takeNtfs +
                       QStringLiteral("first.jpg 0 && ") + takeNtfs + QStringLiteral("mid.jpg 3 && ") + takeNtfs +
                       QStringLiteral("head.txt 0 && ") + takeNtfs + QStringLiteral("last.txt last"),
                   120));
    }

    void init() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or python3 is missing");
    }

    void theListAndThePanelTellWhatWasTaken_data() {
        QTest::addColumn<bool>("ntfs");
        QTest::addRow("FAT32") << false;
        QTest::addRow("NTFS") << true;
    }

    void theListAndThePanelTellWhatWasTaken() {
        QFETCH(bool, ntfs);
        if (ntfs && !haveNtfsTools) QSKIP("mkntfs, ntfscp, Sleuth Kit or libntfs-3g is missing");
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int root = MountAndOpen(*form, ntfs ? ntfsCard : card);
        QVERIFY(root);
        form->actView[vsDetails]->trigger();
        form->SelectNode(root);
        QTRY_VERIFY(form->SelectedFolder == root);
        TfrFileList* fl = form->FileListFrame;
        TfrStatusBar* panel = form->frStatusBar;
        const auto fileNamed = [](const QString& name) {
            for (int i = 0; i < Files.Count(); ++i)
                if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(name, Qt::CaseInsensitive) == 0 &&
                    Files.List[size_t(i)].FileInfo.blnDeleted)
                    return i;
            return -1;
        };
        const auto rowOf = [fl](int f) {
            for (size_t r = 0; r < fl->ShownItems.size(); ++r)
                if (fl->ShownItems[r].FileNumber == f) return int(r);
            return -1;
        };
        const QString lost = QString::fromStdString(Txt(e_Files, 4));
        const QString poor = QString::fromStdString(Txt(e_Files, 2));
        const QString good = QString::fromStdString(Txt(e_Files, 3));
        const struct {
            const char* Fat;
            const char* Ntfs;
            QString Prognosis;
        } rows[] = {{"?HOLE.JPG", "whole.jpg", good},
                    {"?IRST.JPG", "first.jpg", lost},
                    {"?ID.JPG", "mid.jpg", poor},
                    {"?EAD.TXT", "head.txt", lost},
                    {"?AST.TXT", "last.txt", poor},
                    {"?LOST.JPG", "dlost.txt", lost},
                    {"?MID.JPG", "dmid.jpg", poor},
                    {"?TXT.TXT", nullptr, poor},
                    {nullptr, "dsame.jpg", poor}};
        for (const auto& row : rows) {
            if (!(ntfs ? row.Ntfs : row.Fat)) continue;
            const QString name = QString::fromLatin1(ntfs ? row.Ntfs : row.Fat);
            const int file = fileNamed(name);
            QVERIFY2(file >= 0, qPrintable(name));
            QTRY_VERIFY(rowOf(file) >= 0);
            // The list's column, once the read beside the window's thread came.
            QTRY_COMPARE_WITH_TIMEOUT(fl->Model()->data(fl->Model()->index(rowOf(file), fcolPrognosis)).toString(),
                                      row.Prognosis, 60000);
            // The information panel of the file chosen.
            fl->SelectItem(file);
            const auto panelPrognosis = [&] {
                const std::string caption = Txt(panel->Texts, 25);
                if (panel->StatusItems.empty() ||
                    panel->StatusItems[0].sCaption != Files.List[size_t(file)].FileInfo.strName)
                    return QStringLiteral("-");
                for (const TStatusItem& i : panel->StatusItems)
                    if (i.sCaption == caption) return QString::fromStdString(i.sValue);
                return QStringLiteral("-");
            };
            QTRY_COMPARE_WITH_TIMEOUT(panelPrognosis(), row.Prognosis, 60000);
        }
        // What the preview found of a file written over is no message; nothing failed.
        QVERIFY(RunQueuedCalls());
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // A click on a deleted file that later files wrote over, and the arrow keys over the
    // whole list, raise no box: the preview pane says, under what it shows, what took the
    // file (and that nothing of it can be saved when its first cluster is another's), the
    // drive unnamed; the chance column gives its prognosis.
    void aViewOfAWrittenOverFileRaisesNoBox_data() {
        QTest::addColumn<bool>("ntfs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("taker");   // named in the pane
        QTest::addColumn<bool>("nothing");    // nothing of it came: nothing can be saved
        QTest::addColumn<int>("prognosis");   // e_Files text of the chance column
        QTest::addRow("FAT32, its first cluster in use") << false << "?IRST.JPG" << "NEW.DAT" << true << 4;
        QTest::addRow("FAT32, a later cluster in use") << false << "?ID.JPG" << "NEW.DAT" << false << 2;
        QTest::addRow("FAT32, its first cluster a later deleted file's") << false << "?LOST.JPG" << "?EW.DAT" << true << 4;
        QTest::addRow("NTFS, its first cluster in use") << true << "first.jpg" << "in use" << false << 4;
    }

    void aViewOfAWrittenOverFileRaisesNoBox() {
        QFETCH(bool, ntfs);
        QFETCH(QString, name);
        QFETCH(QString, taker);
        QFETCH(bool, nothing);
        QFETCH(int, prognosis);
        if (ntfs && !haveNtfsTools) QSKIP("mkntfs, ntfscp, Sleuth Kit or libntfs-3g is missing");
        const QString image = ntfs ? ntfsCard : card;
        QStringList prompts;
        auto form = OpenInDetails(prompts, image);
        QVERIFY(form);
        if (!form->blnPreview) form->actPreview->trigger();
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        QAbstractItemView* view = fl->ActiveView();
        // Any window that takes the keys from the list while the test runs.
        QString modal;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget(); w && modal.isEmpty()) modal = w->metaObject()->className();
        });
        watch.start(5);
        const auto fileAt = [fl](int row) {
            return row >= 0 && size_t(row) < fl->ShownItems.size() ? fl->ShownItems[size_t(row)].FileNumber : -1;
        };
        // The row's file shown in the pane (a folder is shown by none).
        const auto previewed = [&](int row) {
            const int f = fileAt(row);
            return f >= 0 && (Files.List[size_t(f)].FileInfo.blnFolder ||
                              (host->PreviewedFile.FileIndex == f && !host->IsPreviewBusy()));
        };
        int row = -1;
        for (size_t r = 0; r < fl->ShownItems.size(); ++r)
            if (Files.List[size_t(fl->ShownItems[r].FileNumber)].FileInfo.blnDeleted &&
                QString::fromStdString(Files.List[size_t(fl->ShownItems[r].FileNumber)].FileInfo.strName).compare(name, Qt::CaseInsensitive) == 0)
                row = int(r);
        QVERIFY2(row >= 0, qPrintable(name));
        // A click on its row.
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QTRY_VERIFY_WITH_TIMEOUT(previewed(row), 60000);
        QVERIFY(RunQueuedCalls());
        const QString said = host->lblFindings->text();
        QVERIFY2(host->lblFindings->isVisible() && said.contains(taker, Qt::CaseInsensitive) && said.contains(QLatin1String("written over")),
                 qPrintable(said));
        const QString none = QString::fromStdString(Txt(Preview, 5));
        QVERIFY(!none.isEmpty());
        QCOMPARE(said.startsWith(none), nothing);
        for (const QString& inner : {image, QStringLiteral("FAT "), QStringLiteral("NTFS ")})
            QVERIFY2(!said.contains(inner), qPrintable(said));
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->data(view->model()->index(row, fcolPrognosis)).toString(),
                                  QString::fromStdString(Txt(e_Files, size_t(prognosis))), 60000);
        // The arrow keys down the list to its end and back up to its top: each lands in the
        // list and shows its file.
        const int rows = int(fl->ShownItems.size());
        for (const auto& [key, step, last] : {std::tuple{Qt::Key_Down, 1, rows - 1}, std::tuple{Qt::Key_Up, -1, 0}})
            for (int at = view->currentIndex().row(); at != last; at += step) {
                QTest::keyClick(view, key);
                QCOMPARE(view->currentIndex().row(), at + step);
                QTRY_VERIFY_WITH_TIMEOUT(previewed(at + step), 60000);
                QVERIFY(RunQueuedCalls());
                QVERIFY2(modal.isEmpty() && prompts.isEmpty(), qPrintable(modal + prompts.join(QLatin1Char('\n'))));
            }
        watch.stop();
        QVERIFY2(modal.isEmpty(), qPrintable(modal));
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // A file whose first cluster another file holds is not saved, and the saving names it by
    // its place on the drive, never by a path in the output folder that was not written;
    // no text names the routine that read it or the image it lies in.
    void aFileNotSavedIsNamedByItsPlaceOnTheDrive() {
        QStringList prompts;
        auto form = OpenInDetails(prompts, card);
        QVERIFY(form);
        int file = -1;
        for (int i = 0; i < Files.Count(); ++i)
            if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String("?IRST.JPG"), Qt::CaseInsensitive) == 0 &&
                Files.List[size_t(i)].FileInfo.blnDeleted)
                file = i;
        QVERIFY(file >= 0);
        form->FileListFrame->SelectItem(file);
        const QString out = work.filePath(QStringLiteral("saved"));
        QVERIFY(RecoverThroughWizard(*form, out));
        const QString place = QString::fromStdString(Drives.List[size_t(Files.List[size_t(file)].FileInfo.aDriveNumber)].Caption +
                                                     ": /" + Files.List[size_t(file)].FileInfo.strName);
        QCOMPARE(RecoveryMaster()->frmFinish->memFailed->toPlainText(), place);
        QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
        QVERIFY2(prompts.join(QLatin1Char('\n')).contains(place), qPrintable(prompts.join(QLatin1Char('\n'))));
        for (const QString& p : prompts)
            for (const QString& inner : {out + QLatin1Char('/'), card, QStringLiteral("FAT ")}) QVERIFY2(!p.contains(inner), qPrintable(p));
    }
};

QTEST_MAIN(TestWrittenOverPrognosis)
#include "tst_written_over_prognosis.moc"
