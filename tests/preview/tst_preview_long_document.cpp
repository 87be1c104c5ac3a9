// Long documents in the preview pane do not hold the window, nor take it to gigabytes. A FAT
// image holds documents of 999,000 one-letter lines, just inside the readers' line cap (a
// 97 KB docx, an odt, a text file and an RTF file), and documents of one line of many
// megabytes (a text file, an RTF file, a docx); the user selects each in the file list, and
// while it is shown, moved to its end with Ctrl+End and back, key presses sent to the window
// all along are answered: the window never stands still for seconds, as it did while a text
// view laid out every line of the document. The view shows the first part of the text, a
// line under it says how much of how much, the details count the whole, and the window
// stays within its memory (the peak of the test process, a bound and no time).
#include <QtTest>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <functional>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/KeyWatch.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewText.h"

using namespace previewtest;

namespace {

constexpr int kLines = 999000;
// The most the window may hold, in MiB.
constexpr double kMemoryLimit = 400;

// The documents (tests/preview/make_long_documents.py).
const char* kMakeDocuments = DAVENSIL_SOURCE_DIR "/tests/preview/make_long_documents.py";

// The peak of the process's resident memory (VmHWM), in MiB; 0 when unknown.
double PeakMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The value of the details line captioned with entry Caption of s_PreviewDetails.
QString DetailValue(const TDetails& Details, size_t Caption) {
    for (const TDetail& d : Details)
        if (!d.IsGroup && d.Caption == Txt(s_PreviewDetails, Caption)) return QString::fromStdString(d.Value);
    return QString();
}

QString Number(int64_t Value) { return QString::fromStdString(FormatNumber(Value)); }

// Waits until Watch has had Count more key presses answered; false when they did not come
// within a minute (a window that stands still for long stretches answers a few at most).
bool AnsweredMore(TKeyWatch& Watch, int Count) {
    const int target = Watch.Answered.load() + Count;
    QElapsedTimer t;
    t.start();
    while (Watch.Answered.load() < target && t.elapsed() < 60000) QTest::qWait(10);
    return Watch.Answered.load() >= target;
}

}  // namespace

class TestPreviewLongDocument : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QString image;
    bool ready = false;

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        if (!Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v python3"))) return;
        QVERIFY(Sh(d, QStringLiteral("python3 %1 . %2").arg(QLatin1String(kMakeDocuments)).arg(kLines)));
        // A file the pane shows by its icon, to move on to.
        QVERIFY(Sh(d, QStringLiteral("printf 'data' > NOTE.BIN")));
        image = work.filePath(QStringLiteral("long.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("long.img"), 40, 16, QStringLiteral("LONG"),
                             {"LONG.DOCX", "LONG.ODT", "LONG.TXT", "LONG.RTF", "LINE.TXT", "LINE.RTF", "LINE.DOCX", "NOTE.BIN",
                              "SHORT.TXT", "SHORT.DOCX"}));
        ready = true;
    }

    void init() { ResetSession(); }

    void windowAnswersWhileALongDocumentIsShown_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("chars");  // of the whole text, line ends not counted
        QTest::addColumn<qint64>("lines");  // of the whole text; 0: the details give none
        // Lines of "a" (the last one "z").
        QTest::newRow("docx") << QStringLiteral("LONG.DOCX") << int(ptDocument) << qint64(kLines) << qint64(0);
        QTest::newRow("odt") << QStringLiteral("LONG.ODT") << int(ptDocument) << qint64(kLines) << qint64(0);
        QTest::newRow("txt") << QStringLiteral("LONG.TXT") << int(ptText) << qint64(kLines) << qint64(kLines);
        QTest::newRow("rtf") << QStringLiteral("LONG.RTF") << int(ptText) << qint64(kLines) << qint64(kLines);
        // One line of words of ten characters and "END".
        QTest::newRow("txt one line") << QStringLiteral("LINE.TXT") << int(ptText) << qint64(7 * 1024 * 1024 / 10 * 10 + 3)
                                      << qint64(1);
        QTest::newRow("rtf one line") << QStringLiteral("LINE.RTF") << int(ptText) << qint64(6 * 1024 * 1024 / 10 * 10 + 3)
                                      << qint64(1);
        QTest::newRow("docx one line") << QStringLiteral("LINE.DOCX") << int(ptDocument) << qint64(20000003) << qint64(0);
    }

    void windowAnswersWhileALongDocumentIsShown() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3 is missing: no fixture image");
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(qint64, chars);
        QFETCH(qint64, lines);
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(previewtest::OpenImage(*form, image, [] { return FileByName("LINE.DOCX") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const int file = FileByName(name.toLatin1().constData());
        QVERIFY(file >= 0);

        TKeyWatch keys(form->FileListFrame->ActiveView(), {}, 5);
        Select(*form, file, 300000);
        QCOMPARE(int(host->PreviewType()), kind);
        QPlainTextEdit* view = kind == ptDocument ? static_cast<TfrPreviewDocument*>(host->Previewer(ptDocument))->reMain
                                                  : static_cast<TfrPreviewText*>(host->Previewer(ptText))->reMain;
        QLabel* shown = kind == ptDocument ? static_cast<TfrPreviewDocument*>(host->Previewer(ptDocument))->lblLinesShown
                                           : static_cast<TfrPreviewText*>(host->Previewer(ptText))->lblLinesShown;
        QVERIFY(view->isVisible());
        // Shown, the document is laid out while the window goes on answering.
        QVERIFY2(AnsweredMore(keys, 50), "the window stopped answering after the document was shown");
        // The first part of the text, and a line saying how much of how much.
        const QTextDocument* doc = view->document();
        QVERIFY(shown->isVisible());
        if (name.startsWith(QLatin1String("LINE"))) {
            // Characters, each block's end not counted.
            QVERIFY2(doc->characterCount() - doc->blockCount() <= kMaxShownChars, qPrintable(QString::number(doc->characterCount())));
            QVERIFY(doc->firstBlock().text().startsWith(QStringLiteral("abcdefghi abcdefghi ")));
            for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) QVERIFY(b.length() <= kShownPieceChars + 1);
            QVERIFY2(shown->text().startsWith(QStringLiteral("characters 1-")) &&
                         shown->text().endsWith(QStringLiteral(" of %1 shown").arg(Number(chars))),
                     qPrintable(shown->text()));
        } else {
            QCOMPARE(doc->blockCount(), int(kMaxShownLines));
            QCOMPARE(doc->firstBlock().text(), QStringLiteral("a"));
            QCOMPARE(doc->lastBlock().text(), QStringLiteral("a"));
            QCOMPARE(shown->text(), QStringLiteral("lines 1-%1 of %2 shown").arg(Number(kMaxShownLines), Number(kLines)));
        }
        // The details count the whole text (those of a text file, the 4096 bytes read for its
        // thumbnail).
        if (!name.endsWith(QLatin1String(".TXT"))) {
            const TDetails details = Pane(*form)->GetDetails(file);
            QCOMPARE(DetailValue(details, 13), Number(chars));
            if (lines > 0) QCOMPARE(DetailValue(details, 12), Number(lines));
        }

        // The end of what is shown, as Ctrl+End takes the user there, and back to its start.
        view->setFocus();
        QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier));
        QVERIFY2(AnsweredMore(keys, 50), "the window stopped answering at the document's end");
        QTRY_VERIFY_WITH_TIMEOUT(view->textCursor().atEnd(), 60000);
        QVERIFY(view->verticalScrollBar()->value() > 0);
        QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier));
        QVERIFY2(AnsweredMore(keys, 50), "the window stopped answering back at the document's start");
        QTRY_COMPARE_WITH_TIMEOUT(view->textCursor().position(), 0, 60000);
        keys.Stop();
        qInfo("%s: %d key presses answered, within %lld ms at most; peak memory %.0f MiB", qPrintable(name),
              keys.Answered.load(), keys.MaxDelay.load(), PeakMiB());
        // No long stretch without an answer: a text view that lays out every line holds the
        // window for many minutes; the bound leaves a machine busy to the full its seconds.
        QVERIFY2(keys.MaxDelay.load() < 20000, qPrintable(name));
        // The window, this test with it, within its memory all along.
        QVERIFY2(PeakMiB() < kMemoryLimit, qPrintable(QStringLiteral("%1 MiB at the peak").arg(PeakMiB())));
        // Moving on to a file shown otherwise lets the text go.
        const int note = FileByName("NOTE.BIN");
        QVERIFY(note >= 0);
        Select(*form, note);
        QVERIFY(!view->isVisible());
        QVERIFY(view->document()->isEmpty());
        QVERIFY(shown->isHidden());
    }

    // A text of one line, made on the reading thread, shows whole in the window, which goes
    // on answering.
    void aTextOfOneLineShowsWhole_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("txt") << QStringLiteral("SHORT.TXT") << int(ptText);
        QTest::newRow("docx") << QStringLiteral("SHORT.DOCX") << int(ptDocument);
    }

    void aTextOfOneLineShowsWhole() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3 is missing: no fixture image");
        QFETCH(QString, name);
        QFETCH(int, kind);
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(previewtest::OpenImage(*form, image, [] { return FileByName("SHORT.DOCX") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        TKeyWatch keys(form->FileListFrame->ActiveView(), {}, 5);
        Select(*form, FileByName(name.toLatin1().constData()));
        QCOMPARE(int(host->PreviewType()), kind);
        QPlainTextEdit* view = kind == ptDocument ? static_cast<TfrPreviewDocument*>(host->Previewer(ptDocument))->reMain
                                                  : static_cast<TfrPreviewText*>(host->Previewer(ptText))->reMain;
        QVERIFY(AnsweredMore(keys, 20));
        QCOMPARE(view->toPlainText(), QStringLiteral("one short line"));
        QVERIFY(view->cursorRect().isValid());
    }
};

QTEST_MAIN(TestPreviewLongDocument)
#include "tst_preview_long_document.moc"
