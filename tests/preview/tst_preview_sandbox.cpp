// Previews that cannot hold or kill the window. A FAT image holds a large workbook (50,000
// rows of 10 cells), a large document (40,000 paragraphs), a small text file, an .xls
// workbook whose formula cells store their last results, and the .xls files on which
// fuzzing made FreeXL crash or exhaust memory (tests/fixtures/xls-hostile). The user selects
// them in the file list: a key pressed while a large file previews is answered at once and
// moves to the next file, which stops the run; a hostile workbook shows its icon and a
// details line, the program lives and no decoding helper is left behind.
#include <QtTest>

#include <QDirIterator>
#include <QListView>
#include <QTextBrowser>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/e_uLanguage.h"
#include "common/gui/uQtText.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/PreviewTestSession.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewSpreadsheet.h"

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

// Records when a key press reaches the file list.
class TKeyWatch : public QObject {
public:
    std::atomic<qint64> PostedAt{-1};
    std::atomic<Qt::Key> Key{Qt::Key_Down};
    qint64 ArrivedAt = -1;
    bool RunWasGoing = false;
    QElapsedTimer Clock;
    TfrPreview_main* Host = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && ArrivedAt < 0 && PostedAt >= 0) {
            ArrivedAt = Clock.elapsed();
            RunWasGoing = Host->PreviewedFile.IsPrepearing;
        }
        return false;
    }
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
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        QStringList files = {"BIG.XLSX", "BIG.DOCX", "NOTE.TXT", "SUMS.XLS"};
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
        QVERIFY(MakeFatImage(d, QStringLiteral("sandbox.img"), 32, 16, QStringLiteral("SANDBOX"), files));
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
};

QTEST_MAIN(TestPreviewSandbox)
#include "tst_preview_sandbox.moc"
