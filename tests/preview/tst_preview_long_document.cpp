// Long documents in the preview pane do not hold the window. A FAT image holds documents of
// 999,000 one-letter lines, just inside the readers' line cap (a 97 KB docx, an odt, a text
// file and an RTF file); the user selects each in the file list, and while it is shown, moved
// to its end with Ctrl+End and back, key presses sent to the window all along are answered:
// the window never stands still for seconds, as it did while a text view laid out every line
// of the document. Every line is there to see.
#include <QtTest>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <functional>

#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/KeyWatch.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewText.h"

using namespace previewtest;

namespace {

constexpr int kLines = 999000;

// Writes the documents into Dir: LONG.DOCX, LONG.ODT, LONG.TXT and LONG.RTF, each of kLines
// lines holding "a" (the last one "z").
const char* kMakeDocuments = R"PY(
import sys, zipfile
d, n = sys.argv[1], int(sys.argv[2])
W = "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'"
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument'
with zipfile.ZipFile(d + '/LONG.DOCX', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr('[Content_Types].xml', "<?xml version='1.0'?><Types xmlns='http://schemas.openxmlformats.org/"
               "package/2006/content-types'><Default Extension='xml' ContentType='application/xml'/></Types>")
    z.writestr('_rels/.rels', "<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/"
               "package/2006/relationships'><Relationship Id='rId1' Type='" + R + "' Target='word/document.xml'/>"
               "</Relationships>")
    z.writestr('word/document.xml', "<?xml version='1.0'?><w:document " + W + "><w:body>" +
               "<w:p><w:r><w:t>a</w:t></w:r></w:p>" * (n - 1) + "<w:p><w:r><w:t>z</w:t></w:r></w:p></w:body></w:document>")
T = 'urn:oasis:names:tc:opendocument:xmlns:'
with zipfile.ZipFile(d + '/LONG.ODT', 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')
    z.writestr('content.xml', "<?xml version='1.0'?><office:document-content xmlns:office='" + T + "office:1.0' "
               "xmlns:text='" + T + "text:1.0'><office:body><office:text>" + "<text:p>a</text:p>" * (n - 1) +
               "<text:p>z</text:p></office:text></office:body></office:document-content>")
with open(d + '/LONG.TXT', 'w') as f:
    f.write('a\n' * (n - 1) + 'z')
with open(d + '/LONG.RTF', 'w') as f:
    f.write('{\\rtf1\\ansi ' + 'a\\par ' * (n - 1) + 'z}')
)PY";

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
        QFile script(work.filePath(QStringLiteral("make.py")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(kMakeDocuments);
        script.close();
        QVERIFY(Sh(d, QStringLiteral("python3 make.py . %1").arg(kLines)));
        image = work.filePath(QStringLiteral("long.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("long.img"), 32, 16, QStringLiteral("LONG"),
                             {"LONG.DOCX", "LONG.ODT", "LONG.TXT", "LONG.RTF"}));
        ready = true;
    }

    void init() { ResetSession(); }

    void windowAnswersWhileALongDocumentIsShown_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("docx") << QStringLiteral("LONG.DOCX") << int(ptDocument);
        QTest::newRow("odt") << QStringLiteral("LONG.ODT") << int(ptDocument);
        QTest::newRow("txt") << QStringLiteral("LONG.TXT") << int(ptText);
        QTest::newRow("rtf") << QStringLiteral("LONG.RTF") << int(ptText);
    }

    void windowAnswersWhileALongDocumentIsShown() {
        if (!ready) QSKIP("mkfs.fat, mtools or python3 is missing: no fixture image");
        QFETCH(QString, name);
        QFETCH(int, kind);
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(previewtest::OpenImage(*form, image, [] { return FileByName("LONG.RTF") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const int file = FileByName(name.toLatin1().constData());
        QVERIFY(file >= 0);

        TKeyWatch keys(form->FileListFrame->ActiveView(), {}, 5);
        Select(*form, file, 300000);
        QCOMPARE(int(host->PreviewType()), kind);
        QPlainTextEdit* view = kind == ptDocument ? static_cast<TfrPreviewDocument*>(host->Previewer(ptDocument))->reMain
                                                  : static_cast<TfrPreviewText*>(host->Previewer(ptText))->reMain;
        QVERIFY(view->isVisible());
        // Shown, the document is laid out while the window goes on answering.
        QVERIFY2(AnsweredMore(keys, 50), "the window stopped answering after the document was shown");
        QCOMPARE(view->document()->blockCount(), kLines);
        QCOMPARE(view->document()->firstBlock().text(), QStringLiteral("a"));
        QCOMPARE(view->document()->lastBlock().text(), QStringLiteral("z"));

        // Its end, as Ctrl+End takes the user there, and back to its start.
        view->setFocus();
        QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier));
        QVERIFY2(AnsweredMore(keys, 50), "the window stopped answering at the document's end");
        QTRY_COMPARE_WITH_TIMEOUT(view->textCursor().block().text(), QStringLiteral("z"), 60000);
        QVERIFY(view->verticalScrollBar()->value() > 0);
        QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier));
        QVERIFY2(AnsweredMore(keys, 50), "the window stopped answering back at the document's start");
        QTRY_COMPARE_WITH_TIMEOUT(view->textCursor().position(), 0, 60000);
        keys.Stop();
        qInfo("%s: %d key presses answered, within %lld ms at most", qPrintable(name), keys.Answered.load(),
              keys.MaxDelay.load());
        // No long stretch without an answer: a text view that lays out every line holds the
        // window for many minutes; the bound leaves a machine busy to the full its seconds.
        QVERIFY2(keys.MaxDelay.load() < 20000, qPrintable(name));
    }
};

QTEST_MAIN(TestPreviewLongDocument)
#include "tst_preview_long_document.moc"
