// Long documents in the preview pane do not hold the window, nor take it to gigabytes. A FAT
// image holds documents of 999,000 one-letter lines, just inside the readers' line cap (a
// 97 KB docx, an odt, a text file and an RTF file), and documents of one line of many
// megabytes (a text file, an RTF file, a docx); the user selects each in the file list, and
// while it is shown, moved to its end with Ctrl+End and back, key presses sent to the window
// all along are answered: the window never stands still for seconds, as it did while a text
// view laid out every line of the document. The view shows the first part of the text, a
// line under it says how much of how much, the details count the whole, and the window
// stays within its memory (the peak of the test process, a bound and no time).
//
// Big files of the kinds found by the megabyte (tests/preview/make_big_previews.py) are held
// to the same rule: texts over the text files' preview size (a log, a CSV, UTF-16, RTF), a web
// page of a 100,000-row table and mails with long plain and HTML bodies show their first part
// with the line saying how much, get their thumbnails, and let their text go once the user
// moves on; a document too long to be read shows its icon with a line saying so.
//
// Mails of tens of megabytes (make_big_previews.py --mails) are read where they lie: showing
// one, its thumbnail and its details take the window's memory up by less than the file's size,
// whatever its body's encoding, and its attachments save their own bytes. Web pages over the
// preview size, and a page of one text of megabytes, show their first part with the line.
#include <QtTest>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <functional>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/KeyWatch.h"
#include "preview/PreviewTestSession.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewHtml.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewMail.h"
#include "preview/uPreviewText.h"

using namespace previewtest;

namespace {

constexpr int kLines = 999000;
// The most the window may hold, in MiB.
constexpr double kMemoryLimit = 400;

// The documents (tests/preview/make_long_documents.py).
const char* kMakeDocuments = DAVENSIL_SOURCE_DIR "/tests/preview/make_long_documents.py";
// The big files (tests/preview/make_big_previews.py), with the lines (characters of a web page)
// of each as the script prints them.
const char* kMakeBigFiles = DAVENSIL_SOURCE_DIR "/tests/preview/make_big_previews.py";

// The peak of the process's resident memory (VmHWM), in MiB; 0 when unknown.
double PeakMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The resident memory now (VmRSS), in MiB, once the peak was brought down to it: the peak
// then tells how much more the process took meanwhile.
double ResetPeakMiB() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return -1;
    clear.close();
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The bytes of attachment Index of the mail of many attachments (make_big_previews.py).
QByteArray AttachmentBytes(int Index, qsizetype Size) {
    QByteArray block(65536, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i) block[i] = char((i * 7 + Index * 13 + (i >> 8)) & 0xFF);
    QByteArray r;
    while (r.size() < Size) r += block;
    return r.left(Size);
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
    QTemporaryDir bigWork;
    QString bigImage;
    QMap<QString, qint64> bigCounts;
    QTemporaryDir mailWork;
    QString mailImage;
    static constexpr int kMailMiB = 24;

    bool MakeMailImage() {
        if (!mailImage.isEmpty()) return true;
        const QString d = mailWork.path();
        if (!Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v python3"))) return false;
        if (!Sh(d, QStringLiteral("python3 %1 --mails . %2").arg(QLatin1String(kMakeBigFiles)).arg(kMailMiB))) return false;
        if (!MakeFatImage(d, QStringLiteral("mails.img"), 16 * kMailMiB, 32, QStringLiteral("MAILS"),
                          {"PLAIN.EML", "CR.EML", "PAGE.EML", "B64.EML", "QP.EML", "ATTACH.EML", "INBOX", "LINE.HTM", "NODE.HTM", "BREAKS.HTM", "ATTR.HTM"}))
            return false;
        mailImage = mailWork.filePath(QStringLiteral("mails.img"));
        // The files are in the image: only their sizes are kept.
        return Sh(d, QStringLiteral("for f in *.EML INBOX *.HTM; do stat -c %s $f > $f.size && rm $f; done"));
    }
    qint64 MailFileSize(const QString& Name) {
        QFile f(mailWork.filePath(Name + QStringLiteral(".size")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }

    // Answers the next save dialog with Folder and the name proposed, then the report after it.
    void AnswerSaveDialog(const QString& Folder, QString& Report) {
        auto* t = new QTimer(this);
        t->setInterval(30);
        connect(t, &QTimer::timeout, this, [=, &Report] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
                auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                const QString name = edit ? edit->text() : QString();
                dlg->setDirectory(Folder);
                dlg->selectFile(name);
                QMetaObject::invokeMethod(dlg, "accept");
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                Report = box->text();
                box->accept();
                t->deleteLater();
            }
        });
        t->start();
    }

    // The view a kind shows its text in, the line under it, and its document.
    struct TShownView {
        QWidget* View = nullptr;
        QLabel* Line = nullptr;
        const QTextDocument* Document = nullptr;
    };
    static TShownView ShownView(TfrPreview_main* Host, int Kind) {
        switch (Kind) {
        case ptText: {
            auto* f = static_cast<TfrPreviewText*>(Host->Previewer(ptText));
            return {f->reMain, f->lblLinesShown, f->reMain->document()};
        }
        case ptHtml: {
            auto* f = static_cast<TfrPreviewHtml*>(Host->Previewer(ptHtml));
            return {f->hvMain, f->lblLinesShown, f->hvMain->document()};
        }
        default: {
            auto* f = static_cast<TfrPreviewMail*>(Host->Previewer(ptMail));
            if (f->hvMain->isVisible()) return {f->hvMain, f->lblLinesShown, f->hvMain->document()};
            return {f->reMain, f->lblLinesShown, f->reMain->document()};
        }
        }
    }

    bool MakeBigImage() {
        if (!bigImage.isEmpty()) return true;
        const QString d = bigWork.path();
        if (!Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v python3"))) return false;
        QProcess make;
        make.setWorkingDirectory(d);
        make.start(QStringLiteral("python3"), {QLatin1String(kMakeBigFiles), QStringLiteral(".")});
        if (!make.waitForFinished(300000) || make.exitCode() != 0) return false;
        for (const QByteArray& line : make.readAllStandardOutput().split('\n'))
            if (line.contains('=')) bigCounts[QString::fromLatin1(line.split('=')[0])] = line.split('=')[1].toLongLong();
        if (!MakeFatImage(d, QStringLiteral("big.img"), 90, 16, QStringLiteral("BIG"),
                          {"BIG.LOG", "BIG.CSV", "WIDE.TXT", "BIG.RTF", "TABLE.HTM", "PLAIN.EML", "PAGE.EML", "SMALL.EML",
                           "TOOLONG.DOCX", "NOTE.BIN"}))
            return false;
        bigImage = bigWork.filePath(QStringLiteral("big.img"));
        return true;
    }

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

    // A big file shows its first part and says how much of how much, the window answering;
    // it gets its thumbnail; moving on to another file lets the text go.
    void aBigFileShowsItsFirstPart_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("first");  // the beginning of the text shown
        QTest::addColumn<bool>("inLines");   // said in lines (else in characters)
        QTest::newRow("log over 8 MiB") << QStringLiteral("BIG.LOG") << int(ptText) << QStringLiteral("0000000 abcdefghij") << true;
        QTest::newRow("csv, CR LF") << QStringLiteral("BIG.CSV") << int(ptText) << QStringLiteral("\"0000000 abcdefghi") << true;
        QTest::newRow("utf-16") << QStringLiteral("WIDE.TXT") << int(ptText) << QStringLiteral("Строка 0000000 abc") << true;
        QTest::newRow("rtf") << QStringLiteral("BIG.RTF") << int(ptText) << QStringLiteral("p0000000 rtf") << true;
        QTest::newRow("web page of a long table") << QStringLiteral("TABLE.HTM") << int(ptHtml) << QStringLiteral("0000000") << false;
        QTest::newRow("mail, plain body") << QStringLiteral("PLAIN.EML") << int(ptMail) << QStringLiteral("0000000 abcdefghij") << true;
        QTest::newRow("mail, HTML body") << QStringLiteral("PAGE.EML") << int(ptMail) << QStringLiteral("0000000") << false;
    }

    void aBigFileShowsItsFirstPart() {
        if (!MakeBigImage()) QSKIP("mkfs.fat, mtools or python3 is missing: no fixture image");
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, first);
        QFETCH(bool, inLines);
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(previewtest::OpenImage(*form, bigImage, [] { return FileByName("NOTE.BIN") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const int file = FileByName(name.toLatin1().constData());
        QVERIFY(file >= 0);

        TKeyWatch keys(form->FileListFrame->ActiveView(), {}, 5);
        Select(*form, file, 300000);
        QCOMPARE(int(host->PreviewType()), kind);
        const TShownView shown = ShownView(host, kind);
        QVERIFY(shown.View->isVisible());
        QVERIFY2(AnsweredMore(keys, 20), "the window stopped answering after the file was shown");
        // The first part, bounded, and the line saying how much of how much.
        const QTextDocument* doc = shown.Document;
        QVERIFY2(doc->toPlainText().trimmed().startsWith(first), qPrintable(doc->firstBlock().text()));
        QVERIFY(doc->characterCount() <= kMaxShownChars + kMaxShownLines);
        QVERIFY(shown.Line->isVisible());
        const qint64 count = bigCounts.value(name);
        QVERIFY(count > 0);
        if (inLines) {
            QCOMPARE(doc->blockCount(), int(kMaxShownLines));
            QCOMPARE(shown.Line->text(), QStringLiteral("lines 1-%1 of %2 shown").arg(Number(kMaxShownLines), Number(count)));
        } else {
            // A page: its elements up to the bound, its characters counted.
            QVERIFY(doc->blockCount() <= kMaxShownHtmlElements);
            QVERIFY2(shown.Line->text().startsWith(QStringLiteral("characters 1-")), qPrintable(shown.Line->text()));
            if (kind == ptHtml)
                QVERIFY2(shown.Line->text().endsWith(QStringLiteral(" of %1 shown").arg(Number(count))), qPrintable(shown.Line->text()));
        }
        // Its thumbnail, from its beginning.
        bool aborted = false;
        if (!Files.List[size_t(file)].FileInfo.Thumbnail.Received) QVERIFY(Pane(*form)->GetThumbnail(file, aborted));
        const TThumbnail& thumbnail = Files.List[size_t(file)].FileInfo.Thumbnail;
        QVERIFY(!thumbnail.Image.empty() || !thumbnail.Text.empty());
        if (kind == ptText) QVERIFY(QString::fromStdString(thumbnail.Text).startsWith(first));
        keys.Stop();
        QVERIFY2(PeakMiB() < kMemoryLimit, qPrintable(QStringLiteral("%1 MiB at the peak").arg(PeakMiB())));
        // Moving on lets the text go.
        Select(*form, FileByName("NOTE.BIN"));
        QVERIFY(!shown.View->isVisible());
        QVERIFY(ShownView(host, kind).Document->isEmpty());
        QVERIFY(shown.Line->isHidden());
    }

    // A mail far over what the window holds shows its headers and the first part of its body
    // (saying how much, when it is long), whatever the body's encoding, and gets its thumbnail
    // and details, while the window's memory grows by less than the file; so does a mailbox of
    // many messages. A web page over the preview size, one whose first tag holds an attribute
    // of the whole size, and one of a single text of megabytes show their first part with the
    // line and draw their beginning in their thumbnail.
    void aHugeMailOrPageIsReadInPieces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("first");  // the beginning of the text shown
        QTest::addColumn<QString>("line");   // the beginning of the line under it; empty: none
        const QString lines = QStringLiteral("lines 1-%1 of ").arg(Number(kMaxShownLines));
        const QString chars = QStringLiteral("characters 1-");
        QTest::newRow("mail, plain body in 8 bits") << QStringLiteral("PLAIN.EML") << int(ptMail) << QStringLiteral("0000000 abcdefghij") << lines;
        QTest::newRow("mail, lines ended by CR alone")
            << QStringLiteral("CR.EML") << int(ptMail) << QStringLiteral("0000000 abcdefghij") << lines;
        QTest::newRow("mail, HTML body") << QStringLiteral("PAGE.EML") << int(ptMail) << QStringLiteral("0000000") << chars;
        QTest::newRow("mail, base64 body") << QStringLiteral("B64.EML") << int(ptMail) << QStringLiteral("0000000 abcdefghij") << lines;
        QTest::newRow("mail, quoted-printable HTML body")
            << QStringLiteral("QP.EML") << int(ptMail) << QStringLiteral("=0000000 abcdefghij") << chars;
        QTest::newRow("mail, 40 attachments") << QStringLiteral("ATTACH.EML") << int(ptMail) << QStringLiteral("The files are attached.")
                                              << QString();
        QTest::newRow("mailbox") << QStringLiteral("INBOX") << int(ptMail) << QStringLiteral(">0000000 abcdefghij") << QString();
        QTest::newRow("page of one line") << QStringLiteral("LINE.HTM") << int(ptHtml) << QStringLiteral("word word") << chars;
        QTest::newRow("page of one text") << QStringLiteral("NODE.HTM") << int(ptHtml) << QStringLiteral("word word") << chars;
        QTest::newRow("page of lines broken by <br>") << QStringLiteral("BREAKS.HTM") << int(ptHtml) << QStringLiteral("0000000 abcdefghij") << chars;
        QTest::newRow("page of one attribute") << QStringLiteral("ATTR.HTM") << int(ptHtml) << QString() << chars;
    }

    void aHugeMailOrPageIsReadInPieces() {
        if (!MakeMailImage()) QSKIP("mkfs.fat, mtools or python3 is missing: no fixture image");
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, first);
        QFETCH(QString, line);
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(previewtest::OpenImage(*form, mailImage, [] { return FileByName("ATTR.HTM") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const int file = FileByName(name.toLatin1().constData());
        QVERIFY(file >= 0);
        const double fileMiB = double(MailFileSize(name)) / (1024.0 * 1024.0);
        QVERIFY(fileMiB > 5);

        const double before = ResetPeakMiB();
        if (before < 0) QSKIP("the peak memory of the process cannot be reset here");
        TKeyWatch keys(form->FileListFrame->ActiveView(), {}, 5);
        Select(*form, file, 300000);
        QCOMPARE(int(host->PreviewType()), kind);
        const TShownView shown = ShownView(host, kind);
        QVERIFY(shown.View->isVisible());
        QVERIFY2(AnsweredMore(keys, 20), "the window stopped answering after the file was shown");
        const QTextDocument* doc = shown.Document;
        QVERIFY2(doc->toPlainText().trimmed().startsWith(first), qPrintable(doc->toPlainText().left(80)));
        QVERIFY(doc->characterCount() <= kMaxShownChars + kMaxShownLines);
        // No paragraph is laid out whole however long the page's or the body's text runs, its
        // lines broken or not.
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) QVERIFY2(b.length() <= kMaxShownHtmlRun + 1, qPrintable(QString::number(b.length())));
        if (line.isEmpty()) {
            QVERIFY(shown.Line->isHidden());
        } else {
            QVERIFY(shown.Line->isVisible());
            QVERIFY2(shown.Line->text().startsWith(line), qPrintable(shown.Line->text()));
        }
        if (kind == ptMail) {
            auto* mail = static_cast<TfrPreviewMail*>(host->Previewer(ptMail));
            QCOMPARE(mail->edFrom->text(), QStringLiteral("ann@example.com"));
            QCOMPARE(mail->lvAttach->count(), name == QLatin1String("ATTACH.EML") ? 40 : 0);
            if (name == QLatin1String("INBOX")) QCOMPARE(mail->lvHeaders->topLevelItemCount(), kMailMiB);
        }
        // Its thumbnail, drawn from its beginning, and its details.
        bool aborted = false;
        if (!Files.List[size_t(file)].FileInfo.Thumbnail.Received) QVERIFY(Pane(*form)->GetThumbnail(file, aborted));
        const TThumbnail& thumbnail = Files.List[size_t(file)].FileInfo.Thumbnail;
        QVERIFY(!thumbnail.Image.empty());
        const QImage picture = QImage::fromData(QByteArray::fromStdString(thumbnail.Image));
        QVERIFY(!picture.isNull());
        if (!first.isEmpty()) {
            // Text is drawn: some pixel is dark.
            bool dark = false;
            for (int y = 0; y < picture.height() && !dark; ++y)
                for (int x = 0; x < picture.width() && !dark; ++x) dark = qGray(picture.pixel(x, y)) < 128;
            QVERIFY2(dark, "the thumbnail is an empty page");
        }
        Pane(*form)->GetDetails(file);
        keys.Stop();
        const double grown = PeakMiB() - before;
        qInfo("%s: %.0f MiB, the window's memory grew by %.0f MiB at most", qPrintable(name), fileMiB, grown);
        // A mail is never held: the window takes no more than the file's size over what the
        // first part a view shows costs whatever the file (its layout, some tens of MiB). A
        // reader that holds the mail takes several times its size. A page is read up to the
        // preview size, a bound of its own.
        constexpr double kShownPartMiB = 40;
        if (kind == ptMail)
            QVERIFY2(grown < fileMiB + kShownPartMiB,
                     qPrintable(QStringLiteral("%1 MiB more for a file of %2 MiB").arg(grown).arg(fileMiB)));
        // The attachments listed save their own bytes, decoded from where they lie.
        if (name == QLatin1String("ATTACH.EML")) {
            auto* mail = static_cast<TfrPreviewMail*>(host->Previewer(ptMail));
            const qsizetype each = qsizetype(kMailMiB) * 1024 * 1024 / 40;
            for (const int n : {0, 39}) {
                QTemporaryDir out;
                mail->lvAttach->setCurrentRow(n);
                QString report;
                AnswerSaveDialog(out.path(), report);
                Pane(*form)->actMailSaveAttach->trigger();
                QTRY_VERIFY_WITH_TIMEOUT(!report.isEmpty(), 60000);
                QFile saved(QDir(out.path()).filePath(QStringLiteral("part%1.bin").arg(n, 3, 10, QLatin1Char('0'))));
                QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(report));
                QVERIFY(saved.readAll() == AttachmentBytes(n, each));
            }
        }
        // Moving on lets it go.
        const int other = FileByName(kind == ptHtml ? "PLAIN.EML" : "LINE.HTM");
        Select(*form, other, 300000);
        QVERIFY(ShownView(host, kind).Document->isEmpty() || !shown.View->isVisible());
    }

    // A mail whose long body is still being made when the user moves on to another mail
    // never shows under the other's name: the pane shows the mail selected last.
    void aMailSelectedMeanwhileShowsItsOwnBody() {
        if (!MakeBigImage()) QSKIP("mkfs.fat, mtools or python3 is missing: no fixture image");
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(previewtest::OpenImage(*form, bigImage, [] { return FileByName("NOTE.BIN") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const int big = FileByName("PLAIN.EML"), small = FileByName("SMALL.EML");
        QVERIFY(big >= 0 && small >= 0);
        auto* mail = static_cast<TfrPreviewMail*>(host->Previewer(ptMail));
        // The user moves on once the big mail's headers show, while its body is being made.
        bool moved = false;
        QTimer watch;
        watch.setInterval(1);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (moved || host->PreviewedFile.FileIndex != big || mail->edSubject->text() != QLatin1String("Plain body")) return;
            moved = true;
            form->FileListFrame->SelectItem(small);
        });
        watch.start();
        form->FileListFrame->SelectItem(big);
        QTRY_VERIFY_WITH_TIMEOUT(moved, 120000);
        watch.stop();
        Select(*form, small);
        QCOMPARE(int(host->PreviewType()), int(ptMail));
        QCOMPARE(mail->edSubject->text(), QStringLiteral("Small one"));
        QCOMPARE(mail->reMain->toPlainText(), QStringLiteral("The small body."));
        QVERIFY(mail->lblLinesShown->isHidden());
    }

    // A document longer than its reader takes shows its icon and a line saying it is too large.
    void aDocumentTooLargeSaysSo() {
        if (!MakeBigImage()) QSKIP("mkfs.fat, mtools or python3 is missing: no fixture image");
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(previewtest::OpenImage(*form, bigImage, [] { return FileByName("NOTE.BIN") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        Select(*form, FileByName("TOOLONG.DOCX"), 300000);
        QCOMPARE(int(host->PreviewType()), int(ptClear));
        QVERIFY(host->frPreviewIcon->isVisible());
        QVERIFY(host->frPreviewIcon->lblNote->isVisible());
        QCOMPARE(host->frPreviewIcon->lblNote->text(), QStringLiteral("This document is too large to be shown."));
        // Another file shown by its icon says nothing of the kind.
        Select(*form, FileByName("NOTE.BIN"));
        QVERIFY(host->frPreviewIcon->isVisible());
        QVERIFY(host->frPreviewIcon->lblNote->isHidden());
    }
};

QTEST_MAIN(TestPreviewLongDocument)
#include "tst_preview_long_document.moc"
