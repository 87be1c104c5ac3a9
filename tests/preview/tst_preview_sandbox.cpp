// Previews that cannot hold or kill the window. A FAT image holds a large workbook (50,000
// rows of 10 cells), a large document (40,000 paragraphs), a long text (7 MB), a web page
// with a table of 60,000 rows, a small text file, an .xls workbook whose formula cells store
// their last results, a Word document with a damaged compound file, and the .xls files on
// which fuzzing made FreeXL crash or exhaust memory (tests/fixtures/xls-hostile). The user
// selects them in the file list: a key pressed while a large file previews is answered at
// once, and selecting another file stops the run; a damaged or hostile file shows its icon
// (with a details line when its reader died), the program lives and no decoding helper is
// left behind.
#include <QtTest>

#include <QDirIterator>
#include <QListView>
#include <QTextBrowser>
#include <QTextEdit>

#include <signal.h>
#include <unistd.h>

#include <functional>

#include "common/e_uLanguage.h"
#include "common/uDecodeHelper.h"
#include "gui/uQtText.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/KeyWatch.h"
#include "preview/PreviewTestSession.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewHtml.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewSpreadsheet.h"
#include "preview/uPreviewText.h"
#include <QLabel>

using namespace previewtest;

namespace {

// The fixtures (tests/preview/make_sandbox_fixtures.py): the big workbook and document, the
// note and the formula workbook.
const char* kMakeFixtures = DAVENSIL_SOURCE_DIR "/tests/preview/make_sandbox_fixtures.py";

// The processes whose parent is this one.
QStringList ChildProcesses() {
    QStringList children;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.toInt()) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> f = s.mid(close + 2).split(' ');
        if (f.size() > 1 && QString::fromLatin1(f[1]) == self) children << pid + QStringLiteral(" ") + QString::fromLatin1(s.left(close + 1));
    }
    return children;
}

// Whether a decoding helper of Kind runs as a child of this process.
bool HelperRunning(const char* Kind) {
    for (const QString& child : ChildProcesses()) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(child.section(u' ', 0, 0)));
        if (!cmd.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> args = cmd.readAll().split('\0');
        if (args.size() > 1 && args[1] == Kind) return true;
    }
    return false;
}

// The longest time between two ticks of a 10-millisecond timer: how long the event loop stood.
class TLoopGap : public QObject {
public:
    TLoopGap() {
        FClock.start();
        connect(&FTimer, &QTimer::timeout, this, [this] {
            const qint64 now = FClock.elapsed();
            MaxGap = std::max(MaxGap, now - FLast);
            FLast = now;
        });
        FTimer.start(10);
    }
    qint64 MaxGap = 0;

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
};
}  // namespace

class TestPreviewSandbox : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QString image;
    QStringList hostile;
    bool ready = false;

    std::unique_ptr<TfMain> OpenFixture() {
        auto form = OpenMainForm(QSize(1200, 800));
        if (!previewtest::OpenImage(*form, image, [] { return FileByTail("NOTE.TXT") >= 0; })) return nullptr;
        if (!form->blnPreview) form->actPreview->trigger();
        return form;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        if (!Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && /usr/bin/python3 -c 'import xlwt'"))) return;
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QLatin1String(kMakeFixtures), d});
        QVERIFY(p.waitForFinished(900000));
        QCOMPARE(p.exitCode(), 0);
        QStringList files = {"BIG.XLSX", "BIG.DOCX", "BIG.TXT", "BIG.HTM", "NOTE.TXT", "SUMS.XLS", "BROKEN.DOC"};
        QDirIterator it(QStringLiteral(DAVENSIL_SOURCE_DIR "/tests/fixtures/xls-hostile"), {QStringLiteral("*.xls")});
        while (it.hasNext()) {
            const QString from = it.next();
            const QString name = QFileInfo(from).fileName().toUpper();
            QVERIFY(QFile::copy(from, work.filePath(name)));
            hostile << name;
        }
        hostile.sort();
        QVERIFY2(!hostile.isEmpty(), "no hostile workbooks in tests/fixtures/xls-hostile");
        files << hostile;
        image = work.filePath(QStringLiteral("sandbox.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("sandbox.img"), 48, 16, QStringLiteral("SANDBOX"), files));
        ready = true;
    }

    void init() { ResetSession(); }

    // Left alone, the large files are shown (the runs above were stopped, not failed).
    void largeFilesShowWhenLeftAlone() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3-xlwt is missing: no fixture image");
        auto form = OpenFixture();
        QVERIFY(form);
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        for (const auto& [name, kind] : {std::pair{"BIG.XLSX", ptSpreadsheet}, std::pair{"BIG.DOCX", ptDocument}}) {
            QElapsedTimer t;
            t.start();
            Select(*form, FileByName(name), 60000);
            qInfo("%s previewed in %lld ms", name, t.elapsed());
            QCOMPARE(host->PreviewType(), kind);
        }
    }

    // While a large workbook, document, text or web page previews, the window answers a key
    // within a fraction of a second; left alone, the preview shows the file. Selecting another
    // file while it runs stops it: the other file shows and the large one never appears.
    void windowAnswersDuringLargePreviews() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3-xlwt is missing: no fixture image");
        auto form = OpenFixture();
        QVERIFY(form);
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        auto* sheets = static_cast<TfrPreviewSpreadsheet*>(host->Previewer(ptSpreadsheet));
        auto* document = static_cast<TfrPreviewDocument*>(host->Previewer(ptDocument));
        QWidget* list = form->FileListFrame->ActiveView();
        auto* text = static_cast<TfrPreviewText*>(host->Previewer(ptText));
        auto* page = static_cast<TfrPreviewHtml*>(host->Previewer(ptHtml));
        std::vector<TPreviewType> shownTypes;
        const auto keep = host->OnTypeChanged;
        host->OnTypeChanged = [&shownTypes, keep](TPreviewType T) {
            shownTypes.push_back(T);
            if (keep) keep(T);
        };
        struct TCase {
            const char* Name;
            TPreviewType Kind;
            const char* Other;  // the file selected instead, of another kind
        };
        for (const auto& [name, kind, other] : {TCase{"BIG.XLSX", ptSpreadsheet, "NOTE.TXT"}, TCase{"BIG.DOCX", ptDocument, "NOTE.TXT"},
                                                TCase{"BIG.HTM", ptHtml, "NOTE.TXT"}, TCase{"BIG.TXT", ptText, "SUMS.XLS"}}) {
            const int big = FileByName(name), note = FileByName(other);
            QVERIFY(big >= 0 && note >= 0);
            Select(*form, note);

            // Left alone: the window answers all along, and the file shows.
            {
                TLoopGap gap;
                TKeyWatch keys(list, [host, big] { return host->PreviewedFile.FileIndex == big && host->PreviewedFile.IsPrepearing; });
                QElapsedTimer t;
                t.start();
                form->FileListFrame->SelectItem(big);
                QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == big && !host->PreviewedFile.IsPrepearing &&
                                             !host->tmrPreview.isActive(),
                                         120000);
                keys.Stop();
                qInfo("%s: shown in %lld ms; %d key presses (%d while the file was read), answered within %lld ms at "
                      "most; the event loop stood %lld ms at most",
                      name, t.elapsed(), keys.Answered.load(), keys.AnsweredWhileBusy, keys.MaxDelay.load(), gap.MaxGap);
                // The window went on answering while the large file was read: a run that read it
                // without letting the window's events through would hold every key press until
                // it ended. How fast it answers is the machine's affair (the preview benchmarks
                // time it).
                QVERIFY2(keys.AnsweredWhileBusy >= 2, name);
                // Nor did it stand still for seconds between two of its steps.
                QVERIFY2(keys.MaxDelay < 10000, name);
                QCOMPARE(host->PreviewType(), kind);
            }
            switch (kind) {
                case ptSpreadsheet: {
                    // The cells of the first rows, under their letters and beside their numbers.
                    const QAbstractItemModel* cells = sheets->hvMain->model();
                    QVERIFY(cells->rowCount() > 1000);
                    QCOMPARE(cells->columnCount(), 10);
                    QCOMPARE(cells->index(0, 0).data().toString(), QStringLiteral("10.25"));
                    QCOMPARE(cells->index(999, 9).data().toString(), QStringLiteral("10009.25"));
                    QCOMPARE(cells->headerData(9, Qt::Horizontal).toString(), QStringLiteral("J"));
                    QCOMPARE(cells->headerData(999, Qt::Vertical).toString(), QStringLiteral("1000"));
                    break;
                }
                case ptDocument: {
                    const QString shown = document->reMain->toPlainText();
                    QVERIFY(shown.startsWith(QLatin1String("Paragraph 0 of a long report")));
                    QVERIFY(shown.contains(QLatin1String("Paragraph 39999 of a long report")));
                    break;
                }
                case ptHtml: {
                    // The table's first rows, in order, and a line saying how much of the page is
                    // shown: a page that long is laid out only up to its first part.
                    const QString shown = page->hvMain->toPlainText();
                    const qsizetype first = shown.indexOf(QLatin1String("Row 0\n")), second = shown.indexOf(QLatin1String("Row 1\n"));
                    QVERIFY(first >= 0 && second > first);
                    QVERIFY(!shown.contains(QLatin1String("Row 59999\n")));
                    const qsizetype rows = shown.count(QLatin1String("cell text"));
                    QVERIFY2(rows > 1000 && rows < 60000, qPrintable(QString::number(rows)));
                    QVERIFY(shown.contains(QStringLiteral("Row %1\n").arg(rows - 1)));
                    QVERIFY(!page->lblLinesShown->isHidden());
                    QVERIFY2(page->lblLinesShown->text().startsWith(QLatin1String("characters 1-")) &&
                                 page->lblLinesShown->text().endsWith(QLatin1String(" shown")),
                             qPrintable(page->lblLinesShown->text()));
                    break;
                }
                default: {
                    // Its first 50,000 lines, and a line saying so.
                    const QString shown = text->reMain->toPlainText();
                    QVERIFY(shown.startsWith(QLatin1String("Line 0 of a long log file")));
                    QVERIFY(shown.contains(QLatin1String("Line 49999 of a long log file")));
                    QVERIFY(!shown.contains(QLatin1String("Line 50000 of a long log file")));
                    QCOMPARE(text->lblLinesShown->text(), QStringLiteral("lines 1-50,000 of 120,000 shown"));
                    break;
                }
            }

            // Moved on while it runs: the run stops, the other file shows, the large one never.
            // The user clicks the other file as soon as the run has begun; the list's pause of
            // 300 ms after a click is cut short, so that the click reaches the preview while the
            // run goes on, however fast this machine reads the file.
            Select(*form, note);
            QTimer* listPause = form->FileListFrame->tmrOnChanged;
            const int pause = listPause->interval();
            bool switched = false, noteStarted = false, movedWhileRunning = false, bigFinished = false;
            const auto started = host->OnPreviewStart;
            const auto finished = host->OnPreviewFinish;
            // The run that began with the large file ends under the file chosen meanwhile.
            bool bigRunning = false;
            host->OnPreviewFinish = [&, finished](int File) {
                if (bigRunning) bigFinished = true;
                bigRunning = false;
                if (finished) finished(File);
            };
            host->OnPreviewStart = [&, started](int File) {
                if (started) started(File);
                if (File == note) noteStarted = true;
                if (File != big) return;
                bigRunning = true;
                QTimer::singleShot(0, form.get(), [&] {
                    form->FileListFrame->SelectItem(note);
                    listPause->start(0);
                    switched = true;
                });
            };
            // The preview learns of the new file while the run of the large one still goes.
            const auto change = form->FileListFrame->OnChangePreview;
            form->FileListFrame->OnChangePreview = [&, change] {
                if (switched && form->FileListFrame->GetSelected() == note)
                    movedWhileRunning = host->PreviewedFile.FileIndex == big && host->PreviewedFile.IsPrepearing;
                if (change) change();
            };
            shownTypes.clear();
            QElapsedTimer t;
            t.start();
            form->FileListFrame->SelectItem(big);
            QTRY_VERIFY_WITH_TIMEOUT(noteStarted && host->PreviewedFile.FileIndex == note && !host->PreviewedFile.IsPrepearing &&
                                         !host->tmrPreview.isActive(),
                                     60000);
            // The large file's run has ended (stopped) by the time the other file shows.
            QTRY_VERIFY_WITH_TIMEOUT(bigFinished, 60000);
            form->FileListFrame->OnChangePreview = change;
            host->OnPreviewStart = started;
            host->OnPreviewFinish = finished;
            listPause->setInterval(pause);
            QVERIFY(movedWhileRunning);
            qInfo("%s: the next file shown %lld ms after the selection moved", name, t.elapsed());
            QVERIFY(host->PreviewType() != ptClear && host->PreviewType() != kind);
            QCOMPARE(host->PreviewedFile.FileIndex, note);
            QVERIFY2(std::find(shownTypes.begin(), shownTypes.end(), kind) == shownTypes.end(), name);
            QVERIFY(!host->Previewer(kind)->isVisible());
        }
        host->OnTypeChanged = keep;
    }

    // The stored results of formula cells show, as the package and OpenDocument copies of the
    // same sheet show them.
    void xlsFormulaCellsShowTheirStoredResults() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3-xlwt is missing: no fixture image");
        auto form = OpenFixture();
        QVERIFY(form);
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        Select(*form, FileByName("SUMS.XLS"));
        QCOMPARE(host->PreviewType(), ptSpreadsheet);
        auto* sheets = static_cast<TfrPreviewSpreadsheet*>(host->Previewer(ptSpreadsheet));
        const QString text = sheets->hvMain->toPlainText();
        for (const char* v : {"1.5", "3", "4.5", "11.25", "3.5"}) QVERIFY2(text.contains(QLatin1String(v)), v);
        QVERIFY(ChildProcesses().isEmpty());
    }

    // A Word document whose compound file is damaged (opened by libgsf in the decoding
    // helper) shows its icon, its thumbnail is marked broken, and no helper is left.
    void damagedCompoundFileShowsIconAndLeavesNoHelper() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3-xlwt is missing: no fixture image");
        auto form = OpenFixture();
        QVERIFY(form);
        TfrPreview* pane = Pane(*form);
        const int file = FileByName("BROKEN.DOC");
        QVERIFY(file >= 0);
        Select(*form, file, 60000);
        QVERIFY(pane->frPreview_main->PreviewType() == ptClear && pane->frPreview_main->frPreviewIcon->isVisible());
        bool aborted = false;
        QVERIFY(!pane->GetThumbnail(file, aborted));
        QVERIFY(Files.List[size_t(file)].FileInfo.Thumbnail.Received && Files.List[size_t(file)].FileInfo.Thumbnail.Broken);
        QVERIFY2(ChildProcesses().isEmpty(), qPrintable(ChildProcesses().join(u',')));
        Select(*form, FileByName("NOTE.TXT"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptText);
    }

    // Every workbook on which fuzzing made FreeXL crash, read out of bounds or take gigabytes
    // shows its icon in the pane, its thumbnail is marked broken, the program goes on
    // previewing, and no helper process is left; the one that kills FreeXL outright
    // ("crash-...") also gets a details line saying the reader failed.
    void hostileXlsShowsIconAndLeavesNoHelper() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3-xlwt is missing: no fixture image");
        auto form = OpenFixture();
        QVERIFY(form);
        TfrPreview* pane = Pane(*form);
        TfrPreview_main* host = pane->frPreview_main;
        for (const QString& name : hostile) {
            const int file = FileByName(name.toLatin1().constData());
            QVERIFY2(file >= 0, qPrintable(name));
            Select(*form, file, 60000);
            QVERIFY2(host->PreviewType() == ptClear && host->frPreviewIcon->isVisible(), qPrintable(name));
            QVERIFY2(ChildProcesses().isEmpty(), qPrintable(name + QStringLiteral(": ") + ChildProcesses().join(u',')));
            bool aborted = false;
            QVERIFY2(!pane->GetThumbnail(file, aborted), qPrintable(name));
            QVERIFY(Files.List[size_t(file)].FileInfo.Thumbnail.Received && Files.List[size_t(file)].FileInfo.Thumbnail.Broken);
            // A workbook that kills the reader says so in the details; one it refuses has none.
            const TDetails details = pane->GetDetails(file);
            if (name.startsWith(QLatin1String("CRASH-"))) {
                QVERIFY2(details.size() == 2, qPrintable(name + QStringLiteral(": no details line")));
                QCOMPARE(QString::fromStdString(details[0].Caption), Q(Txt(s_PreviewDetails, 29)));
                QCOMPARE(QString::fromStdString(details[1].Value), Q(Txt(s_PreviewDetails, 31)));
            }
            QVERIFY(ChildProcesses().isEmpty());
        }
        // The program lives and previews on.
        Select(*form, FileByName("SUMS.XLS"));
        QCOMPARE(host->PreviewType(), ptSpreadsheet);
    }

    // A decoding helper of a preview that hangs (the helper's "hang" kind, waiting for events
    // as the previewers' helpers do on the window's thread) is ended as soon as the user
    // selects another file, not at its watchdog, and no helper is left.
    void hungHelperEndsWhenThePreviewMovesOn() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3-xlwt is missing: no fixture image");
        auto form = OpenFixture();
        QVERIFY(form);
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const int note = FileByName("NOTE.TXT"), sums = FileByName("SUMS.XLS");
        Select(*form, sums);
        TDecodeAnswer answer;
        bool ran = false;
        host->OnPreviewStart = [&](int File) {
            if (File != note || ran) return;
            ran = true;
            TDecodeLimits limits;
            limits.WallMilliseconds = 120000;  // only a failure of the test waits for it
            bool moved = false;
            answer = RunDecodeHelper("hang", "moves on", 8, {}, limits, [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                if (!moved && HelperRunning("hang")) {
                    moved = true;
                    form->FileListFrame->SelectItem(sums);
                }
                return IsWorkCancelled();
            });
        };
        form->FileListFrame->SelectItem(note);
        QTRY_VERIFY_WITH_TIMEOUT(answer.Status == dsStopped, 60000);
        host->OnPreviewStart = nullptr;
        QVERIFY(!HelperRunning("hang"));
        QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == sums && !host->PreviewedFile.IsPrepearing &&
                                     !host->tmrPreview.isActive(),
                                 60000);
        QCOMPARE(host->PreviewType(), ptSpreadsheet);
        QTRY_VERIFY2(ChildProcesses().isEmpty(), qPrintable(ChildProcesses().join(u',')));
    }

    // Closing the window while a helper hangs, with a caller that never gives up on its own,
    // ends the helper at once: the closing waits for no watchdog and leaves no helper.
    void hungHelperEndsWhenTheWindowCloses() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3-xlwt is missing: no fixture image");
        auto form = OpenFixture();
        QVERIFY(form);
        form->FCanAskOnClose = false;
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const int note = FileByName("NOTE.TXT"), sums = FileByName("SUMS.XLS");
        Select(*form, sums);
        TDecodeAnswer answer;
        bool ran = false, closed = false;
        host->OnPreviewStart = [&](int File) {
            if (File != note || ran) return;
            ran = true;
            TDecodeLimits limits;
            limits.WallMilliseconds = 120000;  // only a failure of the test waits for it
            answer = RunDecodeHelper("hang", "closing", 7, {}, limits, [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                if (!closed && HelperRunning("hang")) closed = form->close();
                return false;
            });
        };
        form->FileListFrame->SelectItem(note);
        QTRY_VERIFY_WITH_TIMEOUT(answer.Status == dsStopped, 60000);
        QVERIFY(closed);
        QVERIFY(!HelperRunning("hang"));
        QTRY_VERIFY2(ChildProcesses().isEmpty(), qPrintable(ChildProcesses().join(u',')));
    }
};

QTEST_MAIN(TestPreviewSandbox)
#include "tst_preview_sandbox.moc"
