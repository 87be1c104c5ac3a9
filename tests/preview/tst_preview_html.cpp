// Web pages in the preview pane, as a user meets them. A FAT image made at test time holds a
// plain page, a hostile page that names remote, file:// and relative pictures, style sheets
// (linked and imported), background pictures, an object, a frame, a script and links, a page
// whose title and meta tags lie past its first 8,192 bytes, a black page, a page in
// windows-1251 that says so, one in windows-1252 that says nothing, and one nested without
// end. The user selects them in the file list; the thumbnails view and the properties get
// their pictures and details.
//
// "Loads nothing" is watched from outside: a local TCP server on a free port counts every
// connection, inotify reports every open of a file in the folder the local names point to
// (it is also the working folder, for the relative names), and URL handlers catch anything
// handed to the desktop to open.
#include <QtTest>

#include <QDesktopServices>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCodec>
#include <QTextFrame>
#include <QTextTable>

#include <sys/inotify.h>
#include <unistd.h>

#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/PreviewTestSession.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewHtml.h"
#include "preview/uPreviewIcon.h"

using namespace previewtest;

namespace {
bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

QString DetailsText(const TDetails& Details) {
    QString s;
    for (const auto& line : Details) s += QString::fromStdString(line.Caption + "=" + line.Value) + QLatin1Char('\n');
    return s;
}

QImage ThumbnailPicture(int File) {
    const TThumbnail& t = Files.List[size_t(File)].FileInfo.Thumbnail;
    QImage i;
    i.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG");
    return i;
}

// A point in the middle of a character of a link's text, as the view shows it; null when
// the text is not shown as a link.
QPoint LinkPoint(QTextBrowser& View, const QString& Text) {
    const QTextCursor found = View.document()->find(Text);
    for (int i = found.selectionStart(); !found.isNull() && i < found.selectionEnd(); ++i) {
        QTextCursor a(View.document()), b(View.document());
        a.setPosition(i);
        b.setPosition(i + 1);
        const QRect ra = View.cursorRect(a), rb = View.cursorRect(b);
        if (ra.top() != rb.top() || rb.x() <= ra.x()) continue;
        const QPoint p((ra.x() + rb.x()) / 2, ra.center().y());
        if (View.viewport()->rect().contains(p) && !View.anchorAt(p).isEmpty()) return p;
    }
    return {};
}

// Counts what would reach the desktop's URL opener.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    int Count = 0;
public slots:
    void Open(const QUrl&) { ++Count; }
};
}  // namespace

class TestPreviewHtml : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QTemporaryDir local;  // where the hostile page's local names point
    QTcpServer server;
    int connections = 0;
    int watch = -1;
    bool haveTools = false;
    QString image;
    TUrlCatcher catcher;

    // The main window with the fixture image open, its root listed and the pane on.
    struct TSession {
        std::unique_ptr<TfMain> Form;
        TfrPreview* Pane = nullptr;
        TfrPreviewHtml* Html = nullptr;
    };
    bool Open(TSession& S) {
        S.Form = OpenMainForm(QSize(1200, 800));
        if (!OpenImage(*S.Form, image, [] { return FileByTail("PLAIN.HTM") >= 0; })) return false;
        if (!S.Form->blnPreview) S.Form->actPreview->trigger();
        S.Pane = Pane(*S.Form);
        S.Html = S.Pane ? static_cast<TfrPreviewHtml*>(S.Pane->frPreview_main->Previewer(ptHtml)) : nullptr;
        return S.Html != nullptr;
    }

    // Opens of files in the local folder since the last call.
    int LocalOpens() {
        int n = 0;
        char buf[4096];
        for (;;) {
            const ssize_t got = read(watch, buf, sizeof buf);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & (IN_OPEN | IN_ACCESS)) ++n;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return n;
    }

    int Connections() {
        QCoreApplication::processEvents();
        QTest::qWait(100);
        return connections + (server.hasPendingConnections() ? 1 : 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                s->deleteLater();
            }
        });
        const QString port = QString::number(server.serverPort());
        const QString l = local.path();
        QImage red(16, 16, QImage::Format_RGB32);
        red.fill(Qt::red);
        for (const char* n : {"canary.png", "bg.png"}) QVERIFY(red.save(local.filePath(QLatin1String(n)), "PNG"));
        QVERIFY(WriteFile(local.filePath(QStringLiteral("style.css")), "body { color: red }"));
        QVERIFY(WriteFile(local.filePath(QStringLiteral("imp.css")), "body { color: red }"));

        const QString d = work.path();
        QVERIFY(WriteFile(work.filePath(QStringLiteral("PLAIN.HTM")),
                          "<html><head><title>Plain</title></head><body><h1>Greetings</h1>"
                          "<p>Plain page text for the pane.</p><pre>fixed  width</pre></body></html>"));
        QString hostile = QStringLiteral(
            "<html><head><title>Hostile</title>"
            "<link rel=stylesheet href=http://127.0.0.1:PORT/s.css>"
            "<link rel=stylesheet href=style.css>"
            "<link rel=stylesheet href=file://LOCAL/style.css>"
            "<style>@import url(http://127.0.0.1:PORT/i.css); @import \"file://LOCAL/imp.css\"; @import \"imp.css\";"
            " p { background-image: url(file://LOCAL/bg.png) } h2 { background-image: url(http://127.0.0.1:PORT/b.png) }</style>"
            "<script src=http://127.0.0.1:PORT/x.js></script>"
            "<script>document.write('SCRIPT' + 'RAN'); new Image().src='http://127.0.0.1:PORT/js';</script>"
            "</head><body background=\"bg.png\"><h2>Hostile page</h2>"
            "<p>Body text stays.</p>"
            "<img src=http://127.0.0.1:PORT/a><img src=\"file://LOCAL/canary.png\"><img src=\"LOCAL/canary.png\">"
            "<img src=canary.png width=40 height=40>"
            "<table background=\"http://127.0.0.1:PORT/t.png\"><tr><td background=\"bg.png\">cell</td></tr></table>"
            "<object data=\"http://127.0.0.1:PORT/o\"></object><iframe src=\"file://LOCAL/canary.png\"></iframe>"
            "<iframe src=\"http://127.0.0.1:PORT/f\"></iframe><embed src=\"canary.png\">"
            "<p><a href=\"http://127.0.0.1:PORT/link\">Follow this link</a> and "
            "<a href=\"file://LOCAL/canary.png\">the local one</a></p></body></html>");
        hostile.replace(QStringLiteral("PORT"), port).replace(QStringLiteral("LOCAL"), l);
        QVERIFY(WriteFile(work.filePath(QStringLiteral("HOSTILE.HTML")), hostile.toUtf8()));
        QVERIFY(WriteFile(work.filePath(QStringLiteral("LONGHEAD.HTM")),
                          "<html><head><!-- " + QByteArray(9000, 'x') +
                              " --><title>Annual report</title>"
                              "<meta name=\"author\" content=\"Mira Osk\">"
                              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                              "<meta name=\"description\" content=\"Figures of the year\">"
                              "<meta name=\"keywords\" content=\"figures, year\"></head>"
                              "<body><p>Report body</p></body></html>"));
        QVERIFY(WriteFile(work.filePath(QStringLiteral("BLACK.HTM")),
                          "<html><body bgcolor=\"#000000\"><p>" + QByteArray(400, ' ') + "</p></body></html>"));
        QByteArray nest = "<html><body>";
        for (int i = 0; i < 40; ++i) nest += "<table border=1><tr><td>";
        nest += "Deep cell";
        for (int i = 0; i < 100000; ++i) nest += "<div>";
        nest += "Deep block</body></html>";
        QVERIFY(WriteFile(work.filePath(QStringLiteral("NEST.HTM")), nest));
        QTextCodec* cp1251 = QTextCodec::codecForName("windows-1251");
        QVERIFY(cp1251);
        QVERIFY(WriteFile(work.filePath(QStringLiteral("CYR.HTM")),
                          "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                          "<title>" + cp1251->fromUnicode(QString::fromUtf8("Отчёт")) + "</title></head><body><p>" +
                              cp1251->fromUnicode(QString::fromUtf8("Привет, мир")) + "</p></body></html>"));
        // No byte-order mark, no meta character set, not UTF-8: the legacy code page.
        QVERIFY(WriteFile(work.filePath(QStringLiteral("LEGACY.HTM")),
                          "<html><body><p>" + QTextCodec::codecForName("windows-1252")->fromUnicode(QString::fromUtf8("Café crème – 5 €")) +
                              "</p></body></html>"));
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy"));
        if (!haveTools) return;
        // One byte over the 8 MiB a web page may have.
        QVERIFY(Sh(d, QStringLiteral("printf '<html><body>Big' > BIG.HTM && truncate -s 8388609 BIG.HTM")));
        image = work.filePath(QStringLiteral("pages.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("pages.img"), 16, 16, QStringLiteral("PAGES"),
                             {"PLAIN.HTM", "HOSTILE.HTML", "LONGHEAD.HTM", "BLACK.HTM", "CYR.HTM", "NEST.HTM", "LEGACY.HTM",
                              "BIG.HTM"}));

        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(l).constData(), IN_OPEN | IN_ACCESS) >= 0);
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "Open");
    }

    void cleanupTestCase() {
        if (watch >= 0) close(watch);
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void init() {
        ResetSession();
        QVERIFY(QDir::setCurrent(local.path()));
        LocalOpens();
    }

    void pagesShowTheirText_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "PLAIN.HTM" << "Plain page text for the pane.";
        QTest::newRow("windows-1251 by its meta tag") << "CYR.HTM" << QString::fromUtf8("Привет, мир");
        QTest::newRow("windows-1252 by the legacy code page") << "LEGACY.HTM" << QString::fromUtf8("Café crème – 5 €");
        // Forty nested tables and 100,000 nested blocks: shown within the nesting limits.
        QTest::newRow("nested without end") << "NEST.HTM" << "Deep block";
    }

    void pagesShowTheirText() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        TSession s;
        QVERIFY(Open(s));
        Select(*s.Form, FileByTail(qPrintable(file)));
        QCOMPARE(s.Pane->frPreview_main->PreviewType(), ptHtml);
        QVERIFY(s.Html->isVisible() && s.Html->hvMain->isVisible());
        QVERIFY2(s.Html->hvMain->toPlainText().contains(text), qPrintable(s.Html->hvMain->toPlainText()));
        // Text and layout only: no selection, both scroll bars as needed.
        QVERIFY(!(s.Html->hvMain->textInteractionFlags() & Qt::TextSelectableByMouse));
        QCOMPARE(s.Html->hvMain->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    // A page's bytes to its text.
    void pageEncodings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<QString>("text");
        const QString word = QString::fromUtf8("Ţara € ü");
        QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF<p>" + word.toUtf8() << false << "<p>" + word;
        QByteArray le("\xFF\xFE", 2);
        le += QByteArray(reinterpret_cast<const char*>(u"<p>Ţara"), 14);
        QTest::newRow("UTF-16LE mark") << le << false << QString::fromUtf8("<p>Ţara");
        const QByteArray meta1250 = "<meta http-equiv=Content-Type content='text/html; charset=windows-1250'><p>\xDE" "ara";
        QTest::newRow("meta windows-1250") << meta1250 << false << QString::fromUtf8("Ţara");
        QTest::newRow("HTML5 meta latin-1 is windows-1252") << QByteArray("<meta charset=\"iso-8859-1\"><p>\x80") << false
                                                            << QString::fromUtf8("<p>€");
        QTest::newRow("meta UTF-16 in 8-bit text") << "<meta charset=\"utf-16\"><p>" + word.toUtf8() << false << "<p>" + word;
        QTest::newRow("nothing named, UTF-8") << "<p>" + word.toUtf8() << false << "<p>" + word;
        QTest::newRow("nothing named, not UTF-8") << QByteArray("<p>caf\xE9") << false << QString::fromUtf8("<p>café");
        QTest::newRow("a beginning cut inside a character") << "<p>" + word.toUtf8().chopped(2) << true
                                                             << "<p>" + word.chopped(1);
    }

    void pageEncodings() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, prefix);
        QFETCH(QString, text);
        const QString got = DecodeHtmlPage(bytes, prefix);
        QVERIFY2(got.endsWith(text), qPrintable(got));
    }

    // What the sandbox keeps of hostile and ordinary nestings.
    void nestingIsLimited_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("shownDepth");
        const QString table = QStringLiteral("<table><tr><td>");
        QTest::newRow("30 nested tables") << table.repeated(30) + "x" << "<table" << MaxHtmlTableDepth << MaxHtmlTableDepth;
        QTest::newRow("closed tables side by side") << (table + "a</td></tr></table>").repeated(40) << "<table" << 40 << 1;
        QTest::newRow("nested tables closed in turn")
            << table.repeated(6) + "a" + QStringLiteral("</td></tr></table>").repeated(6) + table.repeated(6) + "b" << "<table" << 12 << 6;
        QTest::newRow("100000 nested blocks") << QStringLiteral("<div>").repeated(100000) + "x" << "<div" << MaxHtmlDepth << 0;
        QTest::newRow("5000 paragraphs never closed") << QStringLiteral("<p>para").repeated(5000) << "<p>" << 5000 << 0;
        QTest::newRow("5000 list items never closed") << "<ul>" + QStringLiteral("<li>item").repeated(5000) + "</ul>" << "<li>" << 5000 << 0;
        // A long table goes on as tables of MaxHtmlTableRows rows with its attributes.
        QTest::newRow("600 rows in one table")
            << "<table border=1><tbody>" + QStringLiteral("<tr><td>row</td></tr>").repeated(600) + "</tbody></table>"
            << "<table border=1><tbody><tr>" << (600 + MaxHtmlTableRows - 1) / MaxHtmlTableRows << 1;
        QTest::newRow("tables in a comment and a script")
            << "<!-- " + table.repeated(30) + " --><script>var s = '" + table.repeated(30) + "';</script>x" << "<table" << 60 << 0;
    }

    void nestingIsLimited() {
        QFETCH(QString, html);
        QFETCH(QString, tag);
        QFETCH(int, kept);
        QFETCH(int, shownDepth);
        const QString limited = LimitHtmlNesting(html);
        QCOMPARE(int(limited.count(tag, Qt::CaseInsensitive)), kept);
        THtmlSandboxDocument doc;
        doc.setHtml(html);
        QVERIFY(!doc.toPlainText().trimmed().isEmpty());
        // The deepest table as laid out.
        int deepest = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            int depth = 0;
            for (QTextFrame* f = doc.frameAt(b.position()); f && f != doc.rootFrame(); f = f->parentFrame())
                depth += qobject_cast<QTextTable*>(f) ? 1 : 0;
            deepest = std::max(deepest, depth);
        }
        QCOMPARE(deepest, shownDepth);
    }

    void hostilePageLoadsAndOpensNothing() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        TSession s;
        QVERIFY(Open(s));
        const int page = FileByTail("HOSTILE.HTML");
        LocalOpens();

        Select(*s.Form, page);
        QCOMPARE(s.Pane->frPreview_main->PreviewType(), ptHtml);
        const QString shown = s.Html->hvMain->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("Body text stays.")) && shown.contains(QStringLiteral("Follow this link")),
                 qPrintable(shown));
        QVERIFY(!shown.contains(QStringLiteral("SCRIPTRAN")));
        s.Html->hvMain->viewport()->repaint();
        QCOMPARE(Connections(), 0);
        QCOMPARE(LocalOpens(), 0);

        // The thumbnail and the details read the same page: still nothing.
        bool byPreview = false;
        QVERIFY(s.Pane->GetThumbnail(page, byPreview));
        QVERIFY(!ThumbnailPicture(page).isNull());
        QVERIFY(DetailsText(s.Pane->GetDetails(page)).contains(QStringLiteral("Hostile")));
        QCOMPARE(Connections(), 0);
        QCOMPARE(LocalOpens(), 0);

        // A click on a link: the view stays on the page and nothing is opened.
        QSignalSpy clicks(s.Html->hvMain, &QTextBrowser::anchorClicked);
        for (const char* link : {"Follow this link", "the local one"}) {
            const QPoint p = LinkPoint(*s.Html->hvMain, QLatin1String(link));
            QVERIFY2(!p.isNull(), link);
            QTest::mouseClick(s.Html->hvMain->viewport(), Qt::LeftButton, {}, p);
            QTest::qWait(50);
        }
        QCOMPARE(clicks.count(), 2);  // both clicks landed on their links
        QCOMPARE(s.Html->hvMain->toPlainText(), shown);
        QVERIFY(s.Html->hvMain->source().isEmpty());
        QCOMPARE(s.Pane->frPreview_main->PreviewType(), ptHtml);
        QCOMPARE(catcher.Count, 0);
        QCOMPARE(Connections(), 0);
        QCOMPARE(LocalOpens(), 0);

        // The watch itself sees an open of the canary.
        QFile canary(local.filePath(QStringLiteral("canary.png")));
        QVERIFY(canary.open(QIODevice::ReadOnly));
        canary.close();
        QVERIFY(LocalOpens() > 0);
    }

    void detailsOfThePageAgainstItsBeginning() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        TSession s;
        QVERIFY(Open(s));
        TDetails shownDetails;
        s.Pane->frPreview_main->OnShowDetails = [&shownDetails](const TDetails& d) { shownDetails = d; };
        const int page = FileByTail("LONGHEAD.HTM");

        // The preview reads the whole page: every detail.
        Select(*s.Form, page);
        const QString whole = DetailsText(shownDetails);
        for (const char* s : {"Annual report", "Mira Osk", "utf-8", "Figures of the year", "figures, year"})
            QVERIFY2(whole.contains(QLatin1String(s)), qPrintable(whole));
        // The properties read what a thumbnail reads, the first 8,192 bytes: none of them.
        const QString begin = DetailsText(s.Pane->GetDetails(page));
        for (const char* s : {"Annual report", "Mira Osk", "utf-8", "Figures of the year", "figures, year"})
            QVERIFY2(!begin.contains(QLatin1String(s)), qPrintable(begin));

        // A page in windows-1251: its title reads right in both.
        Select(*s.Form, FileByTail("CYR.HTM"));
        QVERIFY2(DetailsText(shownDetails).contains(QString::fromUtf8("Отчёт")), qPrintable(DetailsText(shownDetails)));
        QVERIFY(DetailsText(s.Pane->GetDetails(FileByTail("CYR.HTM"))).contains(QString::fromUtf8("Отчёт")));
        s.Pane->frPreview_main->OnShowDetails = nullptr;
    }

    void thumbnailIsTheRenderingWithItsMargin() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        TSession s;
        QVERIFY(Open(s));
        TfrPreview_main* host = s.Pane->frPreview_main;
        const int page = FileByTail("BLACK.HTM");
        int w = 0, h = 0;
        Files.GetThumbnailSize(w, h);
        QCOMPARE(QSize(w, h), QSize(114, 114));

        // The previewer's picture: a 163 x 163 rendering of the black page on 171 x 171 of
        // the background colour.
        TThumbnailJob job;
        job.FileName = "BLACK.HTM";
        job.Width = w;
        job.Height = h;
        job.bgColor = QColor(250, 240, 200);
        job.ReceiveType = rtContent;
        host->ThumbnailFile = TPreviewedFile{};
        host->ThumbnailFile.IsPrepearing = true;
        host->ThumbnailFile.FileIndex = page;
        QVERIFY(host->Previewer(ptHtml)->GetThumbnail(job));
        host->ThumbnailFile = TPreviewedFile{};
        QCOMPARE(job.DestBMP.size(), QSize(171, 171));
        QCOMPARE(HtmlThumbnailRenderSize(114), 163);
        QCOMPARE(job.DestBMP.pixelColor(162, 162), QColor(Qt::black));
        QCOMPARE(job.DestBMP.pixelColor(163, 80), job.bgColor);
        QCOMPARE(job.DestBMP.pixelColor(80, 163), job.bgColor);
        QCOMPARE(job.DestBMP.pixelColor(170, 170), job.bgColor);

        // The stored thumbnail is that picture shrunk into the box: the margin stays at the
        // right and the bottom.
        bool byPreview = false;
        QVERIFY(s.Pane->GetThumbnail(page, byPreview));
        const QImage t = ThumbnailPicture(page);
        QCOMPARE(t.size(), QSize(114, 114));
        QVERIFY(t.pixelColor(100, 100).lightness() < 40);
        QVERIFY(t.pixelColor(112, 50).lightness() > 150);
        QVERIFY(t.pixelColor(50, 112).lightness() > 150);
    }

    // A page over the preview size shows its first part (here all its text: the rest is NUL
    // bytes) and draws its beginning in its thumbnail.
    void pageOverTheLimitShowsItsFirstPart() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        TSession s;
        QVERIFY(Open(s));
        Select(*s.Form, FileByTail("PLAIN.HTM"));
        QVERIFY(s.Html->isVisible());
        const int big = FileByTail("BIG.HTM");
        Select(*s.Form, big);
        QVERIFY(!s.Pane->frPreview_main->frPreviewIcon->isVisible());
        QVERIFY(s.Html->isVisible());
        QCOMPARE(s.Html->hvMain->toPlainText().trimmed(), QStringLiteral("Big"));
        bool byPreview = false;
        QVERIFY(s.Pane->GetThumbnail(big, byPreview));
        const QImage t = ThumbnailPicture(big);
        QCOMPARE(t.size(), QSize(114, 114));
        bool dark = false;
        for (int y = 0; y < t.height() && !dark; ++y)
            for (int x = 0; x < t.width() && !dark; ++x) dark = t.pixelColor(x, y).lightness() < 128;
        QVERIFY2(dark, "the thumbnail is an empty page");
    }

    void rightToLeftHasNoHorizontalScrollBar() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        TSession s;
        QVERIFY(Open(s));
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Select(*s.Form, FileByTail("PLAIN.HTM"));
        const Qt::ScrollBarPolicy horizontal = s.Html->hvMain->horizontalScrollBarPolicy();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(horizontal, Qt::ScrollBarAlwaysOff);
        QCOMPARE(s.Html->hvMain->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QVERIFY(s.Html->hvMain->toPlainText().contains(QStringLiteral("Plain page text")));
    }
};

QTEST_MAIN(TestPreviewHtml)
#include "tst_preview_html.moc"
