// Failures reach the user through the main window. A drive that cannot be read never
// passes for analysed: opening a disk image whose reads fail (failed at the platform layer:
// the tests run as root) tells the user that it cannot be opened, or that not one sector
// could be read, and leaves it unanalysed; reads that fail on part of it are counted and
// named at the end of the analysis. A language switch that fails halfway is undone as a
// whole. A device plugged in while files are recovered joins the list only afterwards.
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uEngineLock.h"
#include "mainwindow/uDeepAnalyseMessage.h"
#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "platform/pReadFaults.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uReadStop.h"
#include "wizard/uSaveProgress.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMainActions.h"
#include "preview/uPreview.h"
#include "preview/uPreview_main.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewText.h"
#include <QDirIterator>
#include <QLineEdit>
#include <QMenu>
#include <QThread>
#include <QMenuBar>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace mainformtest;

namespace {

// The found file of that name (case aside), -1 when there is none.
int FileNamed(const char* name) {
    for (int i = 0; i < Files.Count(); ++i)
        if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The sectors of the card image Card that hold the file Text (stored in one run); false
// when its start is not found at a sector's start.
bool SectorsOf(const QString& Card, const QString& Text, int64_t& From, int64_t& To) {
    QFile image(Card), text(Text);
    if (!image.open(QIODevice::ReadOnly) || !text.open(QIODevice::ReadOnly)) return false;
    const qsizetype at = image.readAll().indexOf(text.read(4096));
    if (at <= 0 || at % 512 != 0) return false;
    From = at / 512;
    To = From + (text.size() + 511) / 512 - 1;
    return true;
}

int CarvedFiles(int drive) {
    int n = 0;
    for (const TFile& f : Files.List)
        if (f.FileInfo.aDriveNumber == drive && f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder) ++n;
    return n;
}
// The card image Card mounted, its root shown in details view with the preview pane on;
// false (the test failing with a message when the analysis did not end) when a step failed.
// Every request the read-fault hook meets is held until Release (for 300 s at the most);
// Held counts those held now. One test at a time arms it.
struct THeldRequests {
    static void Arm() {
        {
            std::lock_guard l(m);
            held = 0;
            released = false;
        }
        davensil::platform::SetInjectedFaultHook(+[] {
            std::unique_lock lock(m);
            ++held;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(300), [] { return released; });
            --held;
        });
    }
    static int Held() {
        std::lock_guard l(m);
        return held;
    }
    static void Release() {
        {
            std::lock_guard l(m);
            released = true;
        }
        cv.notify_all();
    }

private:
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline int held = 0;
    static inline bool released = false;
};
bool OpenCardWithPane(TfMain& Form, const QString& Card) {
    const int root = MountAndOpen(Form, Card);
    if (!root) return false;
    Form.SelectNode(root);
    if (!QTest::qWaitFor([&] { return Form.SelectedFolder == root; })) return false;
    Form.actView[vsDetails]->trigger();
    if (!Form.blnPreview) Form.actPreview->trigger();
    return true;
}
}  // namespace

class TestFailuresShown : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QString raw, fat32, card;
    bool haveTools = false;

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        // A raw disk image without a file system, holding a JPEG (sector 64) and a PNG
        // picture (sector 1024): a deep analysis carves both.
        raw = work.filePath(QStringLiteral("disk.dd"));
        QVERIFY(mainformtest::WriteCarvablePicturesImage(raw));
        haveTools = Sh(work.path(), QStringLiteral("command -v mkfs.fat && command -v mcopy"));
        if (haveTools) {
            fat32 = work.filePath(QStringLiteral("vol.img"));
            QVERIFY(Sh(work.path(), QStringLiteral("export MTOOLS_SKIP_CHECK=1; truncate -s 64M vol.img && "
                                                   "mkfs.fat -F 32 -n VOL vol.img && echo hello > A.TXT && "
                                                   "head -c 8000000 /dev/urandom > BIG.BIN && "
                                                   "mcopy -i vol.img A.TXT ::/A.TXT && mcopy -i vol.img BIG.BIN ::/BIG.BIN")));
            // A memory card: two small notes, a long text of 300 KB and a last note.
            card = work.filePath(QStringLiteral("card.img"));
            QVERIFY(Sh(work.path(), QStringLiteral(
                "export MTOOLS_SKIP_CHECK=1; mkdir -p card && cd card && truncate -s 8M ../card.img && "
                "mkfs.fat -n CARD ../card.img && printf 'first note\\n' > A.TXT && printf 'second note\\n' > B.TXT && "
                "{ printf '{\\\\rtf1 '; seq -f 'line %06g of a long letter\\\\par' 1 12000; printf '}'; } > SLOW.RTF && "
                "printf 'Tail of the card\\n' > TAIL.TXT && "
                "for f in A.TXT B.TXT SLOW.RTF TAIL.TXT; do mcopy -i ../card.img $f ::/$f || exit 1; done")));
        }
    }

    void init() {
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        IsAnalysing = IsRecovering = IsSearching = false;
        Drives.List.clear();
        Files.List.clear();
        davensil::platform::SetReadFaults("");
    }

    void cleanup() { davensil::platform::SetReadFaults(""); }

    // The deep analysis of a disk image started as a user starts it: its node expanded and
    // the deep-analysis prompt confirmed with OK.
    void deepAnalysisTellsWhatCouldNotBeRead_data() {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QString>("told");         // what the message shown at the end says
        QTest::addColumn<bool>("analysed");       // the drive is marked as deep-analysed
        QTest::addColumn<int>("carved");
        QTest::newRow("the disk cannot be opened") << QStringLiteral("disk.dd=open")
                                                   << QStringLiteral("cannot be opened for reading (") << false << 0;
        QTest::newRow("every read fails") << QStringLiteral("disk.dd=all") << QStringLiteral("Not one sector of ")
                                          << false << 0;
        // The block of 256 sectors that holds the picture cannot be read: one read failed.
        QTest::newRow("the sectors of one picture fail")
            << QStringLiteral("disk.dd=1024-1031") << QStringLiteral("1 read of ") << true << 1;
    }

    void deepAnalysisTellsWhatCouldNotBeRead() {
        QFETCH(QString, faults);
        QFETCH(QString, told);
        QFETCH(bool, analysed);
        QFETCH(int, carved);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int root = MountImage(*form, raw);
        QVERIFY(root);
        const int drive = Drives.Count() - 1;
        QVERIFY(Drives.IsPhysical(drive));
        // The image was listed; now the system will not let it be read.
        QVERIFY(davensil::platform::SetReadFaults(faults.toStdString()));
        bool confirmed = false;
        TAnswerer answer([&](QWidget* w) {
            if (auto* d = qobject_cast<TfDeepAnalyseMessage*>(w)) {
                confirmed = true;
                d->btnOk->click();
            }
        });
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(root));
        QTRY_VERIFY_WITH_TIMEOUT(confirmed && !IsAnalysing && !form->IsAnalyseProgressShowing(), 120000);
        QTRY_VERIFY(std::any_of(prompts.begin(), prompts.end(), [&](const QString& p) { return p.contains(told); }));
        QVERIFY(davensil::platform::InjectedReadFaults() > 0);
        QString shown;
        for (const QString& p : prompts)
            if (p.contains(told) && p.contains(QStringLiteral("disk.dd"))) shown = p;
        QVERIFY2(!shown.isEmpty(), qPrintable(prompts.join(QStringLiteral(" | "))));
        QCOMPARE(Drives.List[size_t(drive)].DeepAnalysed == aiFull, analysed);
        QCOMPARE(CarvedFiles(drive), carved);
        if (analysed) {
            // The failed run is named by its sectors.
            QVERIFY2(shown.contains(QStringLiteral("sectors 1024-")), qPrintable(shown));
        } else {
            // No run is left going, and the drive offers to be analysed again.
            QCOMPARE(Drives.List[size_t(drive)].DeepAnalysed, aiNone);
            QVERIFY(!IsAnalysing);
            // The disk, or its signature-search folder when the run made one, offers the
            // analysis again.
            bool offered = Folders.NodeCanBeAnalysed(root);
            for (int c : Folders.FolderTreeView->Children(root)) offered = offered || Folders.NodeCanBeAnalysed(c);
            QVERIFY(offered);
            QCOMPARE(AnalyseFailures.Count > 0, true);
        }
    }

    // A FAT volume whose every read fails after it was listed: the analysis says so and the
    // volume is not marked as analysed.
    void analysisOfAnUnreadableVolumeIsNotDone() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int root = MountImage(*form, fat32);
        QVERIFY(root);
        const int drive = Drives.Count() - 1;
        QCOMPARE(Drives.List[size_t(drive)].DriveSystem, dsFAT32);
        QVERIFY(davensil::platform::SetReadFaults("vol.img=all"));
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(root));
        QTRY_VERIFY_WITH_TIMEOUT(!prompts.isEmpty() && !IsAnalysing && !form->IsAnalyseProgressShowing(), 20000);
        QVERIFY2(prompts.last().contains(QStringLiteral("Not one sector of")), qPrintable(prompts.join(QStringLiteral(" | "))));
        QVERIFY(Drives.List[size_t(drive)].Analysed != aiFull);
        QCOMPARE(Files.FoundCount, 0);
        // The drive stays one to open: its node offers the analysis again.
        QVERIFY(Folders.NodeCanBeAnalysed(root));
        // Readable again, the same node analyses and finds the file.
        davensil::platform::SetReadFaults("");
        prompts.clear();
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        QVERIFY(Folders.NodeCanBeAnalysed(root));
        form->acttvFoldersReopenExecute();
        QTRY_VERIFY_WITH_TIMEOUT(!IsAnalysing && !form->IsAnalyseProgressShowing(), 20000);
        QVERIFY2(Drives.List[size_t(drive)].Analysed == aiFull,
                 qPrintable(QString::fromStdString(AnalyseFailures.Text()) + prompts.join(QStringLiteral(" | "))));
        QVERIFY(Files.FoundCount > 0);
    }

    // The program's own re-labelling runs in the new language, then an error stops the
    // switch: every text, the menu and the setting are those of the language before.
    void aLanguageSwitchThatFailsIsUndone() {
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QCOMPARE(QString::fromStdString(CurrentLanguage), QStringLiteral("English"));
        QMenu* file = form->menuBar()->findChild<QMenu*>(QStringLiteral("miFile"));
        QVERIFY(file);
        const QString fileTitle = file->title();
        const std::string stopText = Txt(e_Message, 4);
        QAction *russian = nullptr, *english = nullptr;
        for (QAction* a : form->miLanguage->actions()) {
            if (a->data().toString() == QStringLiteral("Russian")) russian = a;
            if (a->data().toString() == QStringLiteral("English")) english = a;
        }
        QVERIFY(russian && english);
        const auto relabel = OnChangeAllLanguages;
        bool relabelled = false;
        OnChangeAllLanguages = [&] {
            relabel();
            if (CurrentLanguage != "Russian") return;
            relabelled = file->title() != fileTitle;  // the window was half switched
            throw std::runtime_error("the window went away");
        };
        russian->trigger();
        QVERIFY(relabelled);
        QVERIFY2(!prompts.isEmpty() && prompts.last().contains(QStringLiteral("Russian")) &&
                     prompts.last().contains(QStringLiteral("the window went away")),
                 qPrintable(prompts.join(QStringLiteral(" | "))));
        QCOMPARE(QString::fromStdString(CurrentLanguage), QStringLiteral("English"));
        QCOMPARE(QString::fromStdString(Settings.Main.Language), QStringLiteral("English"));
        QCOMPARE(file->title(), fileTitle);
        QCOMPARE(Txt(e_Message, 4), stopText);
        QVERIFY(english->isChecked());
        QVERIFY(!russian->isChecked());
        // The same switch without the error goes through, and back.
        OnChangeAllLanguages = relabel;
        russian->trigger();
        QCOMPARE(QString::fromStdString(CurrentLanguage), QStringLiteral("Russian"));
        QVERIFY(file->title() != fileTitle);
        english->trigger();
        QCOMPARE(file->title(), fileTitle);
    }

    // Stop pressed while a file's read meets a run of slowly failing sectors (a dying disk)
    // is handled during that read: the question is asked while the read is under way, the
    // read waits while it is open, and answered, the read ends there: not one more failed
    // request (the bad sector is never asked for alone), and the stopped file is not saved.
    // A table: the run in the file's first chunk and in its middle, and a run that begins
    // far into its chunk.
    void stopIsSeenDuringAFilesReadOnADyingDisk_data() {
        QTest::addColumn<int>("into");  // the run's first sector, counted from the file's
        QTest::newRow("first chunk") << 16;
        QTest::newRow("middle") << 8192 + 16;
        QTest::newRow("far into a chunk") << 4096 + 200;
    }

    void stopIsSeenDuringAFilesReadOnADyingDisk() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        QFETCH(int, into);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int root = MountAndOpen(*form, fat32);
        QVERIFY(root);
        QFile image(fat32), big(work.filePath(QStringLiteral("BIG.BIN")));
        QVERIFY(image.open(QIODevice::ReadOnly) && big.open(QIODevice::ReadOnly));
        const qsizetype at = image.readAll().indexOf(big.read(4096));
        QVERIFY(at > 0 && at % 512 == 0);
        // A read that touches the run fails whole, each failure after 200 ms.
        const int64_t first = at / 512 + into;
        QVERIFY(davensil::platform::SetReadFaults(Fmt("vol.img=slow:200:whole:%d-%d", first, first + 63)));
        // The read's first failure: the user, waiting, presses Stop; the read goes on once the
        // question is up (or, when nothing handles the press meanwhile, after a long while).
        static std::mutex m;
        static std::condition_variable cv;
        static bool armed, asked, askedDuringRead;
        armed = true;
        asked = askedDuringRead = false;
        davensil::platform::SetInjectedFaultHook(+[] {
            std::unique_lock lock(m);
            if (!armed) return;
            armed = false;
            QMetaObject::invokeMethod(
                qApp, [] { QTest::mouseClick(RecoveryMaster()->btnNext, Qt::LeftButton); }, Qt::QueuedConnection);
            askedDuringRead = cv.wait_for(lock, std::chrono::seconds(30), [] { return asked; });
        });
        const QString stopQuestion = QString::fromStdString(Txt(e_Message, 4));
        uint64_t requestsParked = 0, requestsAnswered = 0;
        bool parked = false;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts << QString::fromStdString(text);
            if (prompts.last() == stopQuestion) {
                {
                    std::lock_guard lock(m);
                    asked = true;
                }
                cv.notify_all();
                // The read waits while the question is open.
                parked = QTest::qWaitFor([] { return ReadsWaitingInPause() > 0; }, 60000);
                requestsParked = davensil::platform::ReadRequests();
                QCoreApplication::processEvents();
                requestsAnswered = davensil::platform::ReadRequests();
            }
            return TPromptResult::Ok;
        };
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        const QString out = work.filePath(QStringLiteral("stopped-%1").arg(into));
        const bool finished = RecoverThroughWizard(*form, out, [&] { form->acttvFoldersRecovery->trigger(); });
        davensil::platform::SetInjectedFaultHook(nullptr);
        QVERIFY(finished);
        QVERIFY2(prompts.contains(stopQuestion), qPrintable(prompts.join(" | ")));
        QVERIFY2(askedDuringRead, "Stop was not handled while the file was read");
        QVERIFY(parked);
        QCOMPARE(requestsAnswered, requestsParked);
        QCOMPARE(davensil::platform::InjectedReadFaults(), uint64_t(1));
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QVERIFY(page);
        QVERIFY(page->SkippedCount >= 1);
        QVERIFY(page->SavedCount <= 1);
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/BIG.BIN")));
    }

    // A device plugged in while a recovery saves a file of 8 MB waits for the recovery: the
    // drive records the saving reads stay where they are, the file is saved whole, and the
    // device is listed once the recovery is over.
    void aDeviceAddedDuringARecoveryWaits() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        auto form = OpenMainForm();
        const int root = MountAndOpen(*form, fat32);
        QVERIFY(root);
        const int drivesBefore = Drives.Count();
        QVERIFY(Sh(work.path(), QStringLiteral("truncate -s 4M devices/stick.img")));
        QFile manifest(work.filePath(QStringLiteral("devices/devices.ini")));
        int arrivals = 0, refreshesWhileSaving = -1, refreshesAfterWait = -1, drivesAfterWait = -1;
        bool busy = false;
        // The ticks of the held arrival's check: each finds the drive list held and waits on.
        int heldChecks = 0;
        QObject::connect(&form->tmrDeviceInserted, &QTimer::timeout, [&] { ++heldChecks; });
        QTimer plug;
        QObject::connect(&plug, &QTimer::timeout, [&] {
            if (!IsRecovering || busy || arrivals > 0) return;
            busy = true;
            QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
            manifest.write("[sdx]\nkind=disk\nfile=stick.img\nremovable=1\nmodel=Late Stick\n");
            manifest.close();
            refreshesWhileSaving = form->DeviceRefreshCount;
            ++arrivals;
            const int checksBefore = heldChecks;
            form->DeviceArrived();
            // The saving goes on handling messages (its file is read chunk by chunk): the
            // arrival is looked at and found held, twice, and no reading of the drives waits
            // (a refresh that did not wait for the saving would be pending or done by then).
            QVERIFY(QTest::qWaitFor([&] { return heldChecks >= checksBefore + 2 || !IsRecovering; }, 60000));
            QVERIFY(!form->tmrDeviceInserted2.isActive() || !IsRecovering);
            refreshesAfterWait = form->DeviceRefreshCount;
            drivesAfterWait = Drives.Count();
            busy = false;
        });
        plug.start(1);
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        const QString out = work.filePath(QStringLiteral("recovered"));
        QVERIFY(RecoverThroughWizard(*form, out, [&] { form->acttvFoldersRecovery->trigger(); }));
        plug.stop();
        QVERIFY2(arrivals > 0, "no device arrived while the recovery ran");
        QCOMPARE(refreshesAfterWait, refreshesWhileSaving);
        QCOMPARE(drivesAfterWait, drivesBefore);
        QString savedPath;
        for (QDirIterator it(out, QDirIterator::Subdirectories); it.hasNext();) {
            const QString p = it.next();
            if (QFileInfo(p).fileName().compare(QStringLiteral("BIG.BIN"), Qt::CaseInsensitive) == 0) savedPath = p;
        }
        QFile saved(savedPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QFile source(work.filePath(QStringLiteral("BIG.BIN")));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == source.readAll());
        // Afterwards the device is taken in.
        QTRY_VERIFY_WITH_TIMEOUT(Drives.Count() > drivesBefore, 30000);
        QVERIFY(form->DeviceRefreshCount > refreshesWhileSaving);
    }

    // A found file on a card whose reads fail slowly, or hang until released, is read for the
    // preview pane or for a thumbnail: the window answers keys while the read is under way
    // (the list's current row moves, the path box takes what is typed), and moving on
    // (another file chosen, the window closed) abandons the read: a read told to stop asks
    // the card for nothing more beyond the request in flight, and what it read is never shown
    // under another file's name. Slow: the request held while the user acts returns as soon
    // as the read is abandoned. Hanging: it returns only later, once the window has answered
    // more keys with the request still out.
    void aSlowCardsReadLeavesTheWindowFree_data() {
        QTest::addColumn<bool>("thumbnails");  // read for a thumbnail, else for the preview pane
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("close");       // moving on is closing the window
        QTest::newRow("pane, slow") << false << false << false;
        QTest::newRow("pane, hanging") << false << true << false;
        QTest::newRow("pane, hanging, window closed") << false << true << true;
        QTest::newRow("thumbnails, slow") << true << false << false;
        QTest::newRow("thumbnails, hanging") << true << true << false;
    }

    void aSlowCardsReadLeavesTheWindowFree() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        QFETCH(bool, thumbnails);
        QFETCH(bool, hang);
        QFETCH(bool, close);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QVERIFY(OpenCardWithPane(*form, card));
        TfrFileList* fl = form->FileListFrame;
        TfrPreview* pane = form->frPreview->findChild<TfrPreview*>();
        QVERIFY(pane);
        TfrPreview_main* host = pane->frPreview_main;
        const auto rowOf = [&](int file) {
            for (size_t r = 0; r < fl->ShownItems.size(); ++r)
                if (fl->ShownItems[r].FileNumber == file) return int(r);
            return -1;
        };
        const int first = FileNamed("A.TXT"), slow = FileNamed("SLOW.RTF"), tail = FileNamed("TAIL.TXT");
        QVERIFY(first >= 0 && slow >= 0 && tail >= 0);
        // The rows by name: the long text is followed by the last note.
        QCOMPARE(rowOf(tail), rowOf(slow) + 1);
        QCOMPARE(rowOf(tail), int(fl->ShownItems.size()) - 1);
        // Every request that touches the long text fails, each after 20 ms.
        int64_t from = 0, to = 0;
        QVERIFY(SectorsOf(card, work.filePath(QStringLiteral("card/SLOW.RTF")), from, to));
        if (thumbnails) {
            // The first note is shown; the thumbnails are made next, the long text's too.
            fl->SelectItem(first);
            QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == first && !host->IsPreviewBusy(), 30000);
        }
        QVERIFY(davensil::platform::SetReadFaults(Fmt("card.img=slow:20:whole:%d-%d", from, to)));

        // The first failed request of the long text posts the user's keys to the window and
        // is held until the window has moved on (and, hanging, until it is released).
        static std::mutex m;
        static std::condition_variable cv;
        static bool armed, keysHandled, released, onWindowThread, handledDuringRead, requestOut;
        static int askedAfterStop;
        static std::function<void()> pressKeys;
        armed = true;
        keysHandled = released = onWindowThread = handledDuringRead = requestOut = false;
        askedAfterStop = 0;
        int rowAfterKey = -1;
        QString typed, typedWhileHung;
        bool movedOn = false, stillReadingWhenMovedOn = false;
        uint64_t failedWhenMovedOn = 0;
        pressKeys = [&] {
            QAbstractItemView* v = fl->ActiveView();
            QTest::keyClick(v, thumbnails ? Qt::Key_End : Qt::Key_Down);
            rowAfterKey = v->currentIndex().row();
            QTest::keyClicks(form->cbPath->lineEdit(), QStringLiteral("zz"));
            typed = form->cbPath->currentText();
        };
        davensil::platform::SetInjectedFaultHook(+[] {
            std::unique_lock lock(m);
            if (QThread::currentThread() == qApp->thread()) {
                onWindowThread = true;
                return;
            }
            // A request made by a read that was told to stop beforehand.
            if (ThreadReadsStopped()) ++askedAfterStop;
            if (!armed) return;
            armed = false;
            requestOut = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    pressKeys();
                    {
                        std::lock_guard l(m);
                        keysHandled = true;
                    }
                    cv.notify_all();
                },
                Qt::QueuedConnection);
            handledDuringRead = cv.wait_for(lock, std::chrono::seconds(30), [] { return keysHandled; });
            cv.wait_for(lock, std::chrono::seconds(60), [] { return released; });
            requestOut = false;
        });
        // Moving on: the row the key chose is previewed (its preview gives up the thumbnail),
        // or the window is closed. A hanging request is released once the path box took more.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!keysHandled || released) return;
            if (!movedOn) {
                if (close) form->close();
                else if (host->PreviewedFile.FileIndex != tail || (thumbnails && !host->ThumbnailFile.CanAbort)) return;
                movedOn = true;
                failedWhenMovedOn = davensil::platform::InjectedReadFaults();
                {
                    // The held request is still out: the read was under way when the user moved on.
                    std::lock_guard l(m);
                    stillReadingWhenMovedOn = requestOut;
                }
                if (hang) return;  // one more tick with the request out
            }
            if (hang) {
                QTest::keyClicks(form->cbPath->lineEdit(), QStringLiteral("yy"));
                typedWhileHung = form->cbPath->currentText();
            }
            {
                std::lock_guard l(m);
                released = true;
            }
            cv.notify_all();
        });
        watch.start(10);

        if (thumbnails)
            form->actView[vsThumbnails]->trigger();
        else
            fl->SelectItem(slow);
        QTRY_VERIFY_WITH_TIMEOUT(released || onWindowThread, 120000);
        QVERIFY2(!onWindowThread, "the found file was read on the window's thread");
        QVERIFY(handledDuringRead);
        QVERIFY(stillReadingWhenMovedOn);
        // The keys did what they do.
        QCOMPARE(rowAfterKey, rowOf(tail));
        QVERIFY2(typed.endsWith(QStringLiteral("zz")), qPrintable(typed));
        if (hang) QVERIFY2(typedWhileHung.endsWith(QStringLiteral("zzyy")), qPrintable(typedWhileHung));
        if (close) {
            QTRY_VERIFY_WITH_TIMEOUT(!host->IsPreviewBusy(), 60000);
            QVERIFY(!form->isVisible());
            QCOMPARE(host->PreviewType(), ptClear);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == tail && !host->IsPreviewBusy(), 60000);
            // The pane shows the last note, never the long text under its name.
            QCOMPARE(host->PreviewType(), ptText);
            auto* shown = qobject_cast<TfrPreviewText*>(host->Previewer(ptText));
            QVERIFY(shown);
            QVERIFY2(shown->reMain->toPlainText().startsWith(QStringLiteral("Tail of the card")),
                     qPrintable(shown->reMain->toPlainText().left(80)));
        }
        if (thumbnails) {
            // The thumbnails job asks for the long text again later, as a job of its own.
            QTRY_VERIFY_WITH_TIMEOUT(Files.List[size_t(slow)].FileInfo.Thumbnail.Received, 60000);
            form->actView[vsDetails]->trigger();
        }
        davensil::platform::SetInjectedFaultHook(nullptr);
        watch.stop();
        pressKeys = nullptr;
        // Nothing was asked for the abandoned read beyond the request in flight (a hanging
        // one was under way before the read was abandoned).
        QVERIFY2(askedAfterStop <= (hang ? 0 : 1), qPrintable(QString::number(askedAfterStop)));
        if (!thumbnails) {
            // Counted at the card: the failed requests since moving on (the last note reads whole).
            const uint64_t since = davensil::platform::InjectedReadFaults() - failedWhenMovedOn;
            QVERIFY2(since <= (hang ? 0 : 1), qPrintable(QString::number(since)));
        }
    }
    // While a request of a found file's preview or thumbnail hangs on the card (the first
    // failed request of the long text is held until released), the window answers every
    // command at once, each seen done while the request is still out: F5 lists the drives
    // anew there and then, the View menu opens, Recovery opens the wizard, the next file
    // (on readable sectors) is previewed; in Thumbnails view the thumbnail that does not
    // come is given up and shown as such while the others come. Nothing of the held file is
    // shown under another's name.
    void aHungReadHoldsNoCommand_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("thumbnails");  // the held read is a thumbnail's, else the pane's
        QTest::newRow("F5") << QStringLiteral("F5") << false;
        QTest::newRow("View menu") << QStringLiteral("menu") << false;
        QTest::newRow("Recovery") << QStringLiteral("recovery") << false;
        QTest::newRow("next file") << QStringLiteral("next") << false;
        QTest::newRow("thumbnails, the others come") << QStringLiteral("others") << true;
        QTest::newRow("thumbnails, next file") << QStringLiteral("next") << true;
    }

    void aHungReadHoldsNoCommand() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        QFETCH(QString, action);
        QFETCH(bool, thumbnails);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QVERIFY(OpenCardWithPane(*form, card));
        TfrFileList* fl = form->FileListFrame;
        TfrPreview* pane = form->frPreview->findChild<TfrPreview*>();
        QVERIFY(pane);
        TfrPreview_main* host = pane->frPreview_main;
        const int first = FileNamed("A.TXT"), second = FileNamed("B.TXT"), slow = FileNamed("SLOW.RTF"),
                  tail = FileNamed("TAIL.TXT");
        QVERIFY(first >= 0 && second >= 0 && slow >= 0 && tail >= 0);
        int64_t from = 0, to = 0;
        QVERIFY(SectorsOf(card, work.filePath(QStringLiteral("card/SLOW.RTF")), from, to));
        if (thumbnails) {
            fl->SelectItem(first);
            QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == first && !host->IsPreviewBusy(), 30000);
        }
        QVERIFY(davensil::platform::SetReadFaults(Fmt("card.img=slow:20:whole:%d-%d", from, to)));

        static std::mutex m;
        static std::condition_variable cv;
        static bool armed, out, released, onWindowThread;
        armed = true;
        out = released = onWindowThread = false;
        const auto stillOut = [] {
            std::lock_guard l(m);
            return out && !released;
        };
        davensil::platform::SetInjectedFaultHook(+[] {
            std::unique_lock lock(m);
            if (QThread::currentThread() == qApp->thread()) {
                onWindowThread = true;
                return;
            }
            if (!armed) return;
            armed = false;
            out = true;
            cv.wait_for(lock, std::chrono::seconds(120), [] { return released; });
            out = false;
        });
        const auto release = [] {
            {
                std::lock_guard l(m);
                released = true;
            }
            cv.notify_all();
        };

        // The command, given once the request is out; its effect, looked for while it is.
        bool acted = false, seenWhileOut = false;
        QString shownText;
        QMenu* viewMenu = nullptr;
        for (QAction* a : form->menuBar()->actions())
            if (a->menu() && a->menu()->actions().contains(form->actView[vsDetails])) viewMenu = a->menu();
        for (QAction* a : form->menuBar()->actions())
            if (!viewMenu && a->menu())
                for (QAction* sub : a->menu()->actions())
                    if (sub->menu() && sub->menu()->actions().contains(form->actView[vsDetails])) viewMenu = a->menu();
        QVERIFY(viewMenu);
        bool refreshed = false;
        const auto act = [&] {
            if (action == QLatin1String("F5")) {
                QTest::keyClick(fl->ActiveView(), Qt::Key_F5);
                // The drives were listed anew there and then, not put off until the read ends.
                refreshed = !form->tmrDevicesAnswer.isActive();
            } else if (action == QLatin1String("menu")) {
                form->menuBar()->setActiveAction(viewMenu->menuAction());
            } else if (action == QLatin1String("recovery")) {
                // The wizard is modal: its window is looked at by the watch meanwhile.
                QTimer::singleShot(0, form.get(), [&form] { form->actRecovery->trigger(); });
            } else if (action == QLatin1String("next")) {
                fl->SelectItem(tail);
            }
        };
        const auto done = [&] {
            if (action == QLatin1String("F5")) return refreshed;
            if (action == QLatin1String("menu")) return viewMenu->isVisible();
            if (action == QLatin1String("recovery")) return RecoveryMaster() && RecoveryMaster()->isVisible();
            if (action == QLatin1String("next")) {
                if (host->PreviewedFile.FileIndex != tail || host->IsPreviewBusy() || host->PreviewType() != ptText) return false;
                auto* shown = qobject_cast<TfrPreviewText*>(host->Previewer(ptText));
                shownText = shown ? shown->reMain->toPlainText().left(80) : QString();
                return true;
            }
            // Thumbnails: the held one is given up, the others come.
            const auto& t = [](int f) -> const TThumbnail& { return Files.List[size_t(f)].FileInfo.Thumbnail; };
            if (!t(slow).Received || !t(tail).Received || !t(second).Received) return false;
            shownText = QString::fromStdString(t(tail).Text).left(80);
            return true;
        };
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (released || !stillOut()) return;
            if (!acted) {
                acted = true;
                act();
            }
            if (!done()) return;
            seenWhileOut = stillOut();
            if (action == QLatin1String("menu")) viewMenu->close();
            if (action == QLatin1String("recovery")) RecoveryMaster()->close();
            release();
        });
        watch.start(10);
        if (thumbnails)
            form->actView[vsThumbnails]->trigger();
        else
            fl->SelectItem(slow);
        QTRY_VERIFY_WITH_TIMEOUT(released || onWindowThread, 120000);
        watch.stop();
        release();
        davensil::platform::SetInjectedFaultHook(nullptr);
        QVERIFY2(!onWindowThread, "the found file was read on the window's thread");
        QVERIFY2(seenWhileOut, "the command was done only once the card answered");
        if (action == QLatin1String("next") || action == QLatin1String("others")) {
            // The last note is shown as its own, never the held text under its name.
            QVERIFY2(shownText.startsWith(QStringLiteral("Tail of the card")), qPrintable(shownText));
        }
        if (action == QLatin1String("others")) {
            // The thumbnail the card did not give is one that could not be made.
            QVERIFY(Files.List[size_t(slow)].FileInfo.Thumbnail.Broken);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!RecoveryMaster() || !RecoveryMaster()->isVisible(), 30000);
        if (thumbnails) form->actView[vsDetails]->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!host->IsPreviewBusy(), 60000);
    }
    // A card with as many requests of views out as a device may have (its reads hang: each
    // file left while its request hung keeps one out) is asked for nothing more: its files'
    // panes say that the card is not answering, and nothing more is said (no message), while
    // a text file of a healthy image, kept on another file system, previews as usual; once
    // the card answers its files preview again.
    void aCardAtItsBoundSaysSo() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        QTemporaryDir elsewhere(QStringLiteral("/dev/shm/davensil-healthy-XXXXXX"));
        if (!elsewhere.isValid()) QSKIP("/dev/shm is not usable here");
        const QString healthy = elsewhere.filePath(QStringLiteral("healthy.img"));
        QVERIFY(Sh(elsewhere.path(), QStringLiteral("export MTOOLS_SKIP_CHECK=1; truncate -s 4M healthy.img && "
                                                    "mkfs.fat -n HEALTHY healthy.img && printf 'healthy text\\n' > HEALTHY.TXT && "
                                                    "mcopy -i healthy.img HEALTHY.TXT ::/HEALTHY.TXT")));
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int healthyRoot = MountAndOpen(*form, healthy);
        QVERIFY(healthyRoot);
        QVERIFY(OpenCardWithPane(*form, card));
        const int cardRoot = form->SelectedFolder;
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        int64_t from = 0, to = 0;
        QVERIFY(SectorsOf(card, work.filePath(QStringLiteral("card/SLOW.RTF")), from, to));
        QVERIFY(davensil::platform::SetReadFaults(Fmt("card.img=slow:20:whole:%d-%d", from, to)));
        // Every request of the long letter is held until released.
        THeldRequests::Arm();
        const auto heldNow = &THeldRequests::Held;
        const auto textShown = [&](const char* name) {
            if (host->PreviewedFile.FileIndex != FileNamed(name) || host->IsPreviewBusy() || host->PreviewType() != ptText)
                return QString();
            auto* shown = qobject_cast<TfrPreviewText*>(host->Previewer(ptText));
            return shown ? shown->reMain->toPlainText().left(80) : QString();
        };
        const QString notAnswering = QString::fromStdString(Txt(Preview, 4));
        QVERIFY(!notAnswering.isEmpty());
        const auto saysNotAnswering = [&](const char* name) {
            return host->PreviewedFile.FileIndex == FileNamed(name) && !host->IsPreviewBusy() &&
                   host->frPreviewIcon->lblNote->isVisible() && host->frPreviewIcon->lblNote->text() == notAnswering;
        };
        // Each look at the long letter leaves one request out, until the card is at its bound.
        // (The next file is chosen from a timer: the held read's wait handles the events.)
        for (int i = 1; i <= kMaxHungReads; ++i) {
            bool moved = false;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (moved || heldNow() != i) return;
                moved = true;
                fl->SelectItem(FileNamed("TAIL.TXT"));
            });
            watch.start(10);
            fl->SelectItem(FileNamed("SLOW.RTF"));
            QTRY_VERIFY_WITH_TIMEOUT(moved && !host->IsPreviewBusy() && host->PreviewedFile.FileIndex == FileNamed("TAIL.TXT"), 120000);
        }
        QCOMPARE(RequestsOutOn(card.toStdString()), kMaxHungReads);
        fl->SelectItem(FileNamed("A.TXT"));
        QTRY_VERIFY_WITH_TIMEOUT(saysNotAnswering("A.TXT"), 60000);
        fl->SelectItem(FileNamed("SLOW.RTF"));
        QTRY_VERIFY_WITH_TIMEOUT(saysNotAnswering("SLOW.RTF"), 60000);
        QCOMPARE(heldNow(), kMaxHungReads);
        // A read left to the card, or not made at its bound, is no failure: nothing was said
        // beyond the pane's note.
        QVERIFY(RunQueuedCalls());
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
        // The healthy image previews as usual meanwhile.
        form->SelectNode(healthyRoot);
        QTRY_VERIFY_WITH_TIMEOUT(form->SelectedFolder == healthyRoot, 30000);
        fl->SelectItem(FileNamed("HEALTHY.TXT"));
        QTRY_VERIFY_WITH_TIMEOUT(textShown("HEALTHY.TXT").startsWith(QStringLiteral("healthy text")), 60000);
        // The card answers: nothing is out any more, and its files preview again.
        davensil::platform::SetReadFaults("");
        THeldRequests::Release();
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 60000);
        davensil::platform::SetInjectedFaultHook(nullptr);
        form->SelectNode(cardRoot);
        QTRY_VERIFY_WITH_TIMEOUT(form->SelectedFolder == cardRoot, 30000);
        fl->SelectItem(FileNamed("A.TXT"));
        QTRY_VERIFY_WITH_TIMEOUT(textShown("A.TXT").startsWith(QStringLiteral("first note")), 60000);
    }
    // Run by script_hung_card_cycles.sh: a card on a FUSE file system (DAVENSIL_HUNG_CARD)
    // whose requests of one stretch (the MFT record of a file, its data, or a FAT file's data)
    // hang in the kernel once armed (DAVENSIL_HUNG_RELEASE.armed) until released (the file
    // DAVENSIL_HUNG_RELEASE). Cycle after cycle the file whose read hangs is clicked, then
    // another file is clicked or F5 pressed while the request is out (the window answers: the
    // other file previews), and the card is released (its bytes arrive after the read was
    // abandoned); then a third file is clicked: it shows its own text, never the held
    // file's. The read the user left raises no message. A healthy image previews meanwhile.
    // Threads and memory come back to where they were. The script runs it under
    // AddressSanitizer as well.
    void hungCardLeavesNothingBehind() {
        const QString hungCard = qEnvironmentVariable("DAVENSIL_HUNG_CARD");
        if (hungCard.isEmpty()) QSKIP("run by script_hung_card_cycles.sh");
        const QString release = qEnvironmentVariable("DAVENSIL_HUNG_RELEASE");
        const QString healthy = qEnvironmentVariable("DAVENSIL_HUNG_HEALTHY");
        const QByteArray hung = qgetenv("DAVENSIL_HUNG_FILE"), other = qgetenv("DAVENSIL_HUNG_OTHER"),
                         third = qgetenv("DAVENSIL_HUNG_THIRD");
        const QString otherText = qEnvironmentVariable("DAVENSIL_HUNG_OTHER_TEXT"),
                      thirdText = qEnvironmentVariable("DAVENSIL_HUNG_THIRD_TEXT");
        const bool f5 = qEnvironmentVariable("DAVENSIL_HUNG_ACTION") == QLatin1String("F5");
        const int cycles = qEnvironmentVariableIntValue("DAVENSIL_HUNG_CYCLES");
        QVERIFY(!release.isEmpty() && !healthy.isEmpty() && cycles > 0);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int healthyRoot = MountAndOpen(*form, healthy);
        QVERIFY(healthyRoot);
        QVERIFY(OpenCardWithPane(*form, hungCard));
        const int cardRoot = form->SelectedFolder;
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        const auto textShown = [&](const char* name) {
            if (host->PreviewedFile.FileIndex != FileNamed(name) || host->IsPreviewBusy() || host->PreviewType() != ptText)
                return QString();
            auto* shown = qobject_cast<TfrPreviewText*>(host->Previewer(ptText));
            return shown ? shown->reMain->toPlainText().left(80) : QString();
        };
        const auto show = [&](int root, const char* name, const QString& text) {
            if (form->SelectedFolder != root) {
                form->SelectNode(root);
                if (!QTest::qWaitFor([&] { return form->SelectedFolder == root; }, 60000)) return false;
            }
            fl->SelectItem(FileNamed(name));
            return QTest::qWaitFor([&] { return textShown(name).startsWith(text); }, 60000);
        };
        const auto threads = [] { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); };
        const auto rssKiB = [] {
            QFile status(QStringLiteral("/proc/self/status"));
            if (!status.open(QIODevice::ReadOnly)) return qint64(-1);
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
            return qint64(-1);
        };
        // Where the window stands once every kind of file was shown once.
        QVERIFY(show(healthyRoot, "HEALTHY.TXT", QStringLiteral("healthy text")));
        QVERIFY(show(cardRoot, other.constData(), otherText));
        QVERIFY(show(cardRoot, third.constData(), thirdText));
        const int threadsBefore = threads();
        const qint64 rssBefore = rssKiB();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            QFile::remove(release);
            QFile::remove(release + QStringLiteral(".held"));
            QVERIFY(QFile(release + QStringLiteral(".armed")).open(QIODevice::WriteOnly));
            // The user acts once the request is held (from a timer: the held read's wait
            // handles the events).
            bool acted = false;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (acted || !QFile::exists(release + QStringLiteral(".held"))) return;
                acted = true;
                if (f5) QTest::keyClick(fl->ActiveView(), Qt::Key_F5);
                fl->SelectItem(FileNamed(other.constData()));
            });
            watch.start(10);
            fl->SelectItem(FileNamed(hung.constData()));
            QTRY_VERIFY_WITH_TIMEOUT(acted && !host->IsPreviewBusy(), 120000);
            watch.stop();
            // The window answers while the card holds the request: another file previews.
            QVERIFY2(show(cardRoot, other.constData(), otherText), qPrintable(QString::number(cycle)));
            // The read the user left is no failure: nothing is said of it.
            QVERIFY(RunQueuedCalls());
            QVERIFY2(prompts.isEmpty(), qPrintable(QString::number(cycle) + QLatin1Char(' ') + prompts.join(QLatin1Char('\n'))));
            if (cycle == 0 || cycle + 1 == cycles) {
                QVERIFY(show(healthyRoot, "HEALTHY.TXT", QStringLiteral("healthy text")));
                form->SelectNode(cardRoot);
                QTRY_VERIFY_WITH_TIMEOUT(form->SelectedFolder == cardRoot, 60000);
            }
            QVERIFY2(!QFile::exists(release), "the card was released before the window answered");
            // The card answers the abandoned request: its bytes go nowhere.
            QFile::remove(release + QStringLiteral(".armed"));
            QVERIFY(QFile(release).open(QIODevice::WriteOnly));
            QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 60000);
            QVERIFY2(show(cardRoot, third.constData(), thirdText), qPrintable(textShown(third.constData())));
        }
        // No thread and no memory is left behind by the abandoned reads (the bounds are wide:
        // only what stays per cycle would pass them).
        QTRY_VERIFY2_WITH_TIMEOUT(threads() <= threadsBefore + 4,
                                  qPrintable(QStringLiteral("%1 threads, %2 before").arg(threads()).arg(threadsBefore)), 60000);
        const qint64 rssAfter = rssKiB();
        QVERIFY2(rssAfter <= rssBefore + 96 * 1024,
                 qPrintable(QStringLiteral("RSS %1 KiB, %2 KiB before").arg(rssAfter).arg(rssBefore)));
    }
    // A card taken out while a read of it is out (its image file removed: the next requests
    // find no such file): F5 lists the drives anew, and the reads that fail because the card
    // went are said in the interface's words, once, naming the drive; never as the sector
    // reader's note ("ReadSectors <path>: sectors ...: No such file or directory").
    void aCardPulledWhileAReadIsOutIsSaidGone() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        const QString pulled = work.filePath(QStringLiteral("pulled.img"));
        QFile::remove(pulled);
        QVERIFY(QFile::copy(card, pulled));
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        QVERIFY(OpenCardWithPane(*form, pulled));
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        int64_t from = 0, to = 0;
        QVERIFY(SectorsOf(pulled, work.filePath(QStringLiteral("card/SLOW.RTF")), from, to));
        QVERIFY(davensil::platform::SetReadFaults(Fmt("pulled.img=slow:20:whole:%d-%d", from, to)));
        // The long letter's request is held until released.
        THeldRequests::Arm();
        const auto release = &THeldRequests::Release;
        // Once the read is out the card is taken out and F5 pressed, each as an event of its
        // own (the held read's wait handles the events); then the card lets the read go.
        bool pulledOut = false, refreshed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (pulledOut || THeldRequests::Held() == 0) return;
            pulledOut = QFile::remove(pulled);
            QTimer::singleShot(0, fl, [&] {
                QTest::keyClick(fl->ActiveView(), Qt::Key_F5);
                refreshed = true;
                release();
            });
        });
        watch.start(10);
        fl->SelectItem(FileNamed("SLOW.RTF"));
        const bool went = QTest::qWaitFor([&] { return refreshed && !host->IsPreviewBusy() && HungReads() == 0; }, 60000);
        watch.stop();
        release();
        QVERIFY2(went && pulledOut, "the card was not taken out while its read was out");
        // The next file of the card, if the card is still listed.
        if (FileNamed("B.TXT") >= 0) {
            fl->SelectItem(FileNamed("B.TXT"));
            QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == FileNamed("B.TXT"), 60000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!host->IsPreviewBusy() && HungReads() == 0, 60000);
        QVERIFY(RunQueuedCalls());
        davensil::platform::SetInjectedFaultHook(nullptr);
        // The sentence that says a drive went (after the drive's name).
        const QString gone = QString::fromStdString(Txt(e_Drives, 41)).section(QStringLiteral("%s"), 1);
        QVERIFY(gone.size() > 10);
        QVERIFY2(prompts.join(QLatin1Char('\n')).contains(gone), qPrintable(prompts.join(QLatin1Char('\n'))));
        for (const QString& p : prompts) {
            QVERIFY2(!p.contains(QStringLiteral("ReadSectors")) && !p.contains(QStringLiteral("No such file")), qPrintable(p));
            QVERIFY2(p.count(gone) <= 1, qPrintable(p));
        }
    }
    // Closing the window while a preview's request hangs on the card closes as closing always
    // does, at once: the window goes, the settings are saved, and nothing waits for the
    // card. Run by itself from script_close_while_a_card_hangs.sh, the card is a FUSE file
    // system whose requests of the long text hang until released (DAVENSIL_HANGING_CARD, armed
    // by the file DAVENSIL_HANGING_CARD_ARM once the card is analysed, its held request shown
    // by the file DAVENSIL_HANGING_CARD_HELD), and the script checks that
    // the program then ends while the request still hangs; otherwise the request is held in
    // the fault layer and released at the end.
    void closingWhileACardHangs() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        const QString fuseCard = qEnvironmentVariable("DAVENSIL_HANGING_CARD");
        const QString fuseHeld = qEnvironmentVariable("DAVENSIL_HANGING_CARD_HELD");
        const bool onFuse = !fuseCard.isEmpty() && !fuseHeld.isEmpty();
        auto form = OpenMainForm();
        QVERIFY(OpenCardWithPane(*form, onFuse ? fuseCard : card));
        const int slow = FileNamed("SLOW.RTF");
        QVERIFY(slow >= 0);
        if (onFuse) {
            // From now on the card hangs the long text's requests.
            QFile arm(qEnvironmentVariable("DAVENSIL_HANGING_CARD_ARM"));
            QVERIFY(arm.open(QIODevice::WriteOnly));
        }
        static std::mutex m;
        static std::condition_variable cv;
        static bool armed, out, released;
        armed = true;
        out = released = false;
        if (!onFuse) {
            int64_t from = 0, to = 0;
            QVERIFY(SectorsOf(card, work.filePath(QStringLiteral("card/SLOW.RTF")), from, to));
            QVERIFY(davensil::platform::SetReadFaults(Fmt("card.img=slow:20:whole:%d-%d", from, to)));
            davensil::platform::SetInjectedFaultHook(+[] {
                std::unique_lock lock(m);
                if (QThread::currentThread() == qApp->thread() || !armed) return;
                armed = false;
                out = true;
                cv.wait_for(lock, std::chrono::seconds(120), [] { return released; });
                out = false;
            });
        }
        const auto held = [&] {
            if (onFuse) return QFile::exists(fuseHeld);
            std::lock_guard l(m);
            return out && !released;
        };
        const QString settings = QString::fromStdString(SettingsFileName());
        QFile::remove(settings);
        bool closed = false, closedWhileHeld = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (closed || !held()) return;
            closed = true;
            form->close();
            closedWhileHeld = held() && !form->isVisible();
        });
        watch.start(10);
        form->FileListFrame->SelectItem(slow);
        QTRY_VERIFY_WITH_TIMEOUT(closed, 120000);
        // Closing returned at once: the preview let go of the read the card still holds.
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible() && !form->frPreview->findChild<TfrPreview*>()->frPreview_main->IsPreviewBusy(), 30000);
        const bool stillHeld = held();
        watch.stop();
        {
            std::lock_guard l(m);
            released = true;
        }
        cv.notify_all();
        davensil::platform::SetInjectedFaultHook(nullptr);
        QVERIFY(closedWhileHeld);
        QVERIFY2(stillHeld, "the card answered before the preview let go of its read");
        QVERIFY2(QFileInfo(settings).size() > 0, "the settings were not saved");
    }
};

QTEST_MAIN(TestFailuresShown)
#include "tst_failures_shown.moc"
