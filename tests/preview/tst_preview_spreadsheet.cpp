// Workbooks in the preview pane, as a user meets them. A FAT image holds a package workbook
// zipped here from XML parts (five sheets, the third active, the first empty; shared and
// inline strings, a boolean, a date, fixed and percent formats, and a cell whose text is an
// image tag naming a local server), the same book with its first sheet active, a
// compound-file workbook written by xlwt, that workbook without its summary stream name
// (under "xls" and "xlsx"), an encrypted one, and two hostile packages: shared strings with
// a billion-laughs entity and a sheet that inflates past the entry cap. The user selects
// each in the file list, clicks the sheet tabs and answers the password dialog; the
// thumbnails view and the properties get a picture and the sheet's figures.
// The encryptor of the encrypted workbooks (libgsf and libcrypto); glib before Qt.
#include "OfficeCryptoFixture.h"

#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTcpServer>
#include <QTextBrowser>

#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/PreviewTestSession.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewPasswordDialog.h"
#include "preview/uPreviewSpreadsheet.h"
#include "preview/uPreviewSpreadsheet_Workbook.h"

using namespace previewtest;

namespace {
// Creates the parent directories first, so a part such as xl/worksheets/sheet1.xml can be written
// straight into an empty directory. Returns false when the file cannot be opened or takes fewer
// bytes than given; the file is closed on return, so a process started afterwards reads the whole
// content.
bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

// Only the workbook part has a type of its own here. Worksheets, shared strings and styles fall
// under the plain xml default, so it is their relationship types that say what they are.
const char* kContentTypes =
    "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>"
    "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
    "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
    "<Default Extension='xml' ContentType='application/xml'/>"
    "<Override PartName='/xl/workbook.xml' ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'/>"
    "</Types>";
const char* kRootRels =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument' Target='xl/workbook.xml'/>"
    "</Relationships>";
// A whole attribute, not just the address: it is pasted into the start tag of the worksheet,
// workbook, sst and styleSheet elements.
const char* kSheetNs = "xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'";

// Rows is inserted as markup, so its text must already be escaped. Both markers are filled in one
// call, which means a percent sign and digit inside Rows would not be taken for a marker. Empty
// Rows gives a well-formed sheet with no cells.
QByteArray Sheet(const QString& Rows) {
    return QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><worksheet %1><sheetData>%2</sheetData></worksheet>")
        .arg(QLatin1String(kSheetNs), Rows)
        .toUtf8();
}

// The XML parts of the test book: five sheets, ActiveTab active, Cell3 the text of A3 on
// the third sheet.
QMap<QString, QByteArray> BookParts(int ActiveTab, const QString& Cell3) {
    QMap<QString, QByteArray> p;
    p[QStringLiteral("[Content_Types].xml")] = kContentTypes;
    p[QStringLiteral("_rels/.rels")] = kRootRels;
    QString sheets, rels;
    const QStringList names = {QStringLiteral("Empty"), QStringLiteral("Second"), QStringLiteral("Budget"),
                               QStringLiteral("Fourth"), QStringLiteral("Fifth")};
    // Ties three places together by number: for i = 2 the sheet "Budget" gets sheetId 3 and rId3,
    // and rId3 points to worksheets/sheet3.xml. A sheet added to names also needs its part below.
    // The strings and styles use rId10 and rId11, clear of the sheets' rId1 to rId5.
    for (int i = 0; i < names.size(); ++i) {
        sheets += QStringLiteral("<sheet name='%1' sheetId='%2' r:id='rId%2'/>").arg(names[i]).arg(i + 1);
        rels += QStringLiteral("<Relationship Id='rId%1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet' Target='worksheets/sheet%1.xml'/>")
                    .arg(i + 1);
    }
    rels += QStringLiteral("<Relationship Id='rId10' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings' Target='sharedStrings.xml'/>"
                           "<Relationship Id='rId11' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles' Target='styles.xml'/>");
    // activeTab counts from 0 while the part names count from 1, so ActiveTab 2 opens "Budget",
    // stored in sheet3.xml.
    p[QStringLiteral("xl/workbook.xml")] =
        QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><workbook %1 xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
                       "<bookViews><workbookView activeTab='%2'/></bookViews><sheets>%3</sheets></workbook>")
            .arg(QLatin1String(kSheetNs))
            .arg(ActiveTab)
            .arg(sheets)
            .toUtf8();
    p[QStringLiteral("xl/_rels/workbook.xml.rels")] =
        QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>%1</Relationships>")
            .arg(rels)
            .toUtf8();
    // Cells of type 's' refer to these entries by position from 0: Item, Amount, Rent, then Cell3.
    // "Rent" is split into two formatted runs, so a reader that took just one run would show "Re"
    // or "nt". Cell3 is escaped because it holds a tag: unescaped, it would become markup and
    // break the XML.
    p[QStringLiteral("xl/sharedStrings.xml")] =
        QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><sst %1 count='4' uniqueCount='4'>"
                       "<si><t>Item</t></si><si><t>Amount</t></si><si><r><t>Re</t></r><r><t>nt</t></r></si><si><t>%2</t></si></sst>")
            .arg(QLatin1String(kSheetNs), Cell3.toHtmlEscaped())
            .toUtf8();
    // A cell's s attribute is a position in cellXfs, not a format number: s='1' leads to format 4
    // (two decimals with thousands separators), s='2' to 14 (a date) and s='3' to 164, the percent
    // format defined in numFmts. So 0.25 with s='3' reads 25.0%.
    p[QStringLiteral("xl/styles.xml")] =
        QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><styleSheet %1><numFmts count='1'><numFmt numFmtId='164' formatCode='0.0%'/></numFmts>"
                       "<cellStyleXfs count='1'><xf numFmtId='0'/></cellStyleXfs>"
                       "<cellXfs count='4'><xf numFmtId='0'/><xf numFmtId='4'/><xf numFmtId='14'/><xf numFmtId='164'/></cellXfs></styleSheet>")
            .arg(QLatin1String(kSheetNs))
            .toUtf8();
    p[QStringLiteral("xl/worksheets/sheet1.xml")] = Sheet(QString());
    p[QStringLiteral("xl/worksheets/sheet2.xml")] = Sheet(QStringLiteral("<row r='1'><c r='A1' t='inlineStr'><is><t>Second sheet</t></is></c></row>"));
    // What the tests look for comes from here: 1250.5 shows as 1,250.50, the day number 45292 as
    // 2024-01-01 and the boolean 1 as TRUE. D4 stands alone to stretch the sheet to four rows and
    // four columns, the figures expected in the details; moving it changes them.
    p[QStringLiteral("xl/worksheets/sheet3.xml")] = Sheet(QStringLiteral(
        "<row r='1'><c r='A1' t='s'><v>0</v></c><c r='B1' t='s'><v>1</v></c><c r='C1' t='inlineStr'><is><t>When</t></is></c></row>"
        "<row r='2'><c r='A2' t='s'><v>2</v></c><c r='B2' s='1'><v>1250.5</v></c><c r='C2' s='2'><v>45292</v></c></row>"
        "<row r='3'><c r='A3' t='s'><v>3</v></c><c r='B3' t='b'><v>1</v></c></row>"
        "<row r='4'><c r='D4' s='3'><v>0.25</v></c></row>"));
    p[QStringLiteral("xl/worksheets/sheet4.xml")] = Sheet(QStringLiteral("<row r='1'><c r='A1' t='inlineStr'><is><t>Fourth sheet text</t></is></c></row>"));
    // The sheet has no row 1 and no column A: its single cell gets its place from its reference
    // B2, not from its order in the XML.
    p[QStringLiteral("xl/worksheets/sheet5.xml")] = Sheet(QStringLiteral("<row r='2'><c r='B2' t='inlineStr'><is><t>five</t></is></c></row>"));
    return p;
}

// Zips the parts into Zip with Python's zipfile (deflated); Big adds an entry of that many
// MiB of spaces, written in steps, under the name of the first sheet.
bool ZipParts(const QString& Dir, const QString& Zip, const QMap<QString, QByteArray>& Parts, int BigMiB = 0) {
    // The parts go to a directory of their own below Dir, deleted when the function returns; by
    // then the Python process has ended or the wait has failed.
    QTemporaryDir parts(Dir + QStringLiteral("/parts-XXXXXX"));
    for (auto i = Parts.cbegin(); i != Parts.cend(); ++i)
        if (!WriteFile(parts.filePath(i.key()), i.value())) return false;
    // Each part's path relative to the source directory becomes its entry name, which is why the
    // map's keys are package paths. With big set, the real sheet1.xml is skipped so that the name
    // occurs once. The spaces go out 1 MiB at a time, so Python does not hold the whole entry, and
    // force_zip64 is given because a streamed entry's size is not known when it is opened.
    const QString script = QStringLiteral(
        "import os, sys, zipfile\n"
        "src, dst, big = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
        "with zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for root, dirs, files in os.walk(src):\n"
        "        for f in files:\n"
        "            p = os.path.join(root, f); n = os.path.relpath(p, src)\n"
        "            if big and n == 'xl/worksheets/sheet1.xml': continue\n"
        "            z.write(p, n)\n"
        "    if big:\n"
        "        with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:\n"
        "            for i in range(big): f.write(b' ' * 1048576)\n");
    // The paths travel as arguments instead of being pasted into the script, so they need no
    // quoting. With -c, argv[0] is "-c" itself, hence the script reads from argv[1] on. The exit
    // code is read only once the process has finished.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, parts.path(), Zip, QString::number(BigMiB)});
    return p.waitForFinished(900000) && p.exitCode() == 0;
}

// A workbook written by xlwt, with a summary stream entry added to its directory as a real
// workbook has one (xlwt writes none); Encrypt marks it encrypted (a FILEPASS record in the
// place of its WRITEACCESS record).
bool WriteXls(const QString& Path, bool Encrypt) {
    // Directory entries are 128 bytes long, so the one after Workbook starts at w + 128. The new
    // entry is 64 bytes of name, 16 of length, type, colour and links, 36 zeros and 12 for start
    // and size: exactly 128, so the file keeps its length. It is an empty stream, and the
    // workbook's right-sibling link at 0x48 is set to 2, the new entry's index, to make it
    // reachable. The encryption mark changes just the record number of a 112-byte record, so the
    // following records stay in place.
    const QString script = QStringLiteral(
        "import struct, sys, xlwt\n"
        "wb = xlwt.Workbook()\n"
        "s = wb.add_sheet('Prices')\n"
        "s.write(0, 0, 'Item'); s.write(0, 1, 'Cost'); s.write(1, 0, 'Lamp'); s.write(1, 1, 12.5)\n"
        "s.write(2, 0, 'Desk'); s.write(2, 1, 240)\n"
        "wb.add_sheet('Notes').write(3, 2, 'far away')\n"
        "wb.save(sys.argv[1])\n"
        "d = bytearray(open(sys.argv[1], 'rb').read())\n"
        "w = d.find('Workbook'.encode('utf-16-le'))\n"
        "e = w + 128\n"  // the first unused directory entry, after the root and the workbook
        "name = '\\x05DocumentSummaryInformation\\x00'.encode('utf-16-le')\n"
        "d[e:e + 128] = name.ljust(64, b'\\0') + struct.pack('<H2B3l', len(name), 2, 1, -1, -1, -1) + bytes(36) + struct.pack('<lLL', -2, 0, 0)\n"
        "d[w + 0x48:w + 0x4C] = struct.pack('<l', 2)\n"
        "if sys.argv[2] == '1':\n"
        "    i = d.find(bytes([0x5C, 0, 112, 0])); d[i:i + 2] = bytes([0x2F, 0])\n"
        "open(sys.argv[1], 'wb').write(d)\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, Path, QString::number(int(Encrypt))});
    return p.waitForFinished(900000) && p.exitCode() == 0;
}

// One "Caption=Value" line for each detail. Tests search for "=5\n", which matches a complete
// value (neither 15 nor 50) and does not depend on the caption's wording.
QString DetailsText(const TDetails& Details) {
    QString s;
    for (const TDetail& d : Details) s += QString::fromStdString(d.Caption + "=" + d.Value) + QLatin1Char('\n');
    return s;
}

// Answers the next password dialog: checks that OK waits for a character, types Text, OK.
void AnswerPassword(const QString& Text, bool* Checked) {
    // Call this before the click that opens the dialog: the click returns only after the dialog
    // has been answered, so the timer has to be waiting already and fires inside the dialog's own
    // event loop. It looks once, 50 ms later. Checked is written from the timer and must still
    // exist then.
    QTimer::singleShot(50, [Text, Checked] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfPreviewPasswordDialog*>(w); d && d->isVisible()) {
                *Checked = !d->btnOk->isEnabled();
                // The state of OK was taken with the field still empty; the line after the typing
                // adds that OK is now enabled and that the field hides its characters. Both must
                // hold for Checked to end up true.
                QTest::keyClicks(d->edPassword, Text);
                *Checked = *Checked && d->btnOk->isEnabled() && d->edPassword->echoMode() == QLineEdit::Password;
                QTest::keyClick(d->edPassword, Qt::Key_Return);
            }
    });
}
}  // namespace

// Drives the workbook preview through the real main window. initTestCase runs once and builds one
// disk image, which the tests share; each test that needs it opens its own window on it through
// OpenBooks, selects files and inspects the previewer that Sheets returns. Tests whose tools are
// absent skip themselves by the two flags, while the HTML export test needs neither window nor
// image.
class TestPreviewSpreadsheet : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    // Holds the workbooks and the disk image, apart from the runtime directory. The password test
    // searches the runtime directory, so fixtures must not be written there.
    QTemporaryDir work;
    // A local server that the image tag in cell A3 points to. A preview that loaded the picture
    // would connect here and raise canaryHits.
    QTcpServer canary;
    int canaryHits = 0;
    bool haveTools = false;
    // Set only after haveTools has proved true, so a true value implies that the image exists and
    // contains the .xls files.
    bool haveXlwt = false;
    QString image;
    // Contains the server's port, so it can be built only once the server listens, and it must be
    // ready before the first call of BookParts.
    QString imgTag;

    // Returns null when the image does not open with BOOK.XLSX in its list, so callers check the
    // result first. The preview action is triggered only if the pane is off, which leaves it on in
    // either case.
    std::unique_ptr<TfMain> OpenBooks() {
        auto form = OpenMainForm(QSize(1200, 800));
        if (!previewtest::OpenImage(*form, image, [] { return FileByTail("BOOK.XLSX") >= 0; })) return nullptr;
        if (!form->blnPreview) form->actPreview->trigger();
        return form;
    }
    // The cast is unchecked: it relies on the previewer registered for ptSpreadsheet being of this
    // class.
    static TfrPreviewSpreadsheet* Sheets(TfMain& Form) {
        return static_cast<TfrPreviewSpreadsheet*>(Pane(Form)->frPreview_main->Previewer(ptSpreadsheet));
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        // Port 0 lets the system choose a free port, so test runs on one machine do not collide.
        QVERIFY(canary.listen(QHostAddress::LocalHost, 0));
        connect(&canary, &QTcpServer::newConnection, this, [this] { ++canaryHits; });
        imgTag = QStringLiteral("<img src=http://127.0.0.1:%1/x>").arg(canary.serverPort());
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && test -x /usr/bin/python3"));
        // Without the tools image stays empty and setup still succeeds; the tests that need the
        // image then skip with a reason instead of failing.
        if (!haveTools) return;
        QStringList files = {"BOOK.XLSX", "FIRST.XLSX", "LAUGHS.XLSX", "INFLATE.XLSX"};
        QVERIFY(ZipParts(d, work.filePath(QStringLiteral("BOOK.XLSX")), BookParts(2, imgTag)));
        QVERIFY(ZipParts(d, work.filePath(QStringLiteral("FIRST.XLSX")), BookParts(0, imgTag)));
        QMap<QString, QByteArray> laughs = BookParts(2, imgTag);
        QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">";
        // Each entity is ten references to the one before: a is 10 characters, b 100, c 1,000, and
        // so on to j with 10 to the power of 10, ten billion characters from a few hundred bytes
        // of XML.
        for (char e = 'b'; e <= 'j'; ++e)
            dtd += QStringLiteral("<!ENTITY %1 \"%2\">").arg(QChar(e)).arg(QString(QStringLiteral("&%1;").arg(QChar(e - 1))).repeated(10)).toUtf8();
        // Only the shared strings are replaced; the other parts are those of BOOK.XLSX, which
        // opens, so a refusal comes from this part.
        laughs[QStringLiteral("xl/sharedStrings.xml")] = dtd + "]><sst " + kSheetNs + "><si><t>&j;</t></si></sst>";
        QVERIFY(ZipParts(d, work.filePath(QStringLiteral("LAUGHS.XLSX")), laughs));
        // 130 steps of 1 MiB make 136,314,880 bytes in sheet1.xml, though spaces deflate to a tiny
        // fraction of that. Tab 0 is active here, so the oversized sheet is the very one the
        // preview would show.
        QVERIFY(ZipParts(d, work.filePath(QStringLiteral("INFLATE.XLSX")), BookParts(0, imgTag), 130));
        // Encrypted packages: the book and the first-sheet book under one password, the book
        // under another.
        for (const auto& [from, to, password] : {std::tuple{"BOOK.XLSX", "LOCK.XLSX", u"secret"},
                                                 std::tuple{"FIRST.XLSX", "LOCK2.XLSX", u"secret"},
                                                 std::tuple{"BOOK.XLSX", "LOCK3.XLSX", u"other"}}) {
            QFile zip(work.filePath(QLatin1String(from)));
            QVERIFY(zip.open(QIODevice::ReadOnly));
            const QByteArray z = zip.readAll();
            // The length is passed along because a zip archive contains zero bytes, at which a
            // string built from the pointer alone would end.
            const std::string ole = officefixture::EncryptedOfficeFile(std::string(z.constData(), size_t(z.size())), password);
            QVERIFY(WriteFile(work.filePath(QLatin1String(to)), QByteArray(ole.data(), qsizetype(ole.size()))));
            files << QLatin1String(to);
        }
        haveXlwt = Sh(d, QStringLiteral("/usr/bin/python3 -c 'import xlwt'"));
        if (haveXlwt) {
            QVERIFY(WriteXls(work.filePath(QStringLiteral("BOOK.XLS")), false));
            QVERIFY(WriteXls(work.filePath(QStringLiteral("LOCK.XLS")), true));
            QFile f(work.filePath(QStringLiteral("BOOK.XLS")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray bytes = f.readAll();
            // The explicit 32 is needed because the literal is full of zero bytes. It covers 16
            // two-byte characters, from the leading control character to the "y" of Summary; the
            // last zero is the literal's own terminator.
            const QByteArray name = QByteArray("\x05\0D\0o\0c\0u\0m\0e\0n\0t\0S\0u\0m\0m\0a\0r\0y", 32);
            const qsizetype at = bytes.indexOf(name);
            QVERIFY(at > 0);
            // Offset 2 skips the two-byte control character and lands on the low byte of "D". One
            // byte changes and the length stays, so the compound file's layout is untouched.
            bytes[at + 2] = 'X';  // "XocumentSummaryInformation": the stream name is gone
            QVERIFY(WriteFile(work.filePath(QStringLiteral("NOSUM.XLS")), bytes));
            // The same bytes under both names, so a difference in how they preview can come only
            // from the extension.
            QVERIFY(WriteFile(work.filePath(QStringLiteral("NOSUM2.XLSX")), bytes));
            files << "BOOK.XLS" << "LOCK.XLS" << "NOSUM.XLS" << "NOSUM2.XLSX";
        }
        image = work.filePath(QStringLiteral("books.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("books.img"), 8, 12, QStringLiteral("BOOKS"), files));
    }

    void init() { ResetSession(); }

    void packageOpensAtItsActiveSheet() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or /usr/bin/python3 is missing: no fixture image");
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreview* pane = Pane(*form);
        TfrPreviewSpreadsheet* sheets = Sheets(*form);
        QVERIFY(sheets);
        TDetails shown;
        auto keep = pane->frPreview_main->OnShowDetails;
        // Records the details on their way through and still calls the handler that was there, so
        // the pane goes on behaving as it does for a user.
        pane->frPreview_main->OnShowDetails = [&shown, keep](const TDetails& D) {
            shown = D;
            if (keep) keep(D);
        };

        Select(*form, FileByTail("BOOK.XLSX"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptSpreadsheet);
        QVERIFY(sheets->isVisible());
        QVERIFY(sheets->tsMain->isVisible());
        QVERIFY(!sheets->pnPassword->isVisible());
        QCOMPARE(sheets->tsMain->count(), 5);
        QCOMPARE(sheets->tsMain->tabText(0), QStringLiteral("Empty"));
        QCOMPARE(sheets->tsMain->tabText(2), QStringLiteral("Budget"));
        QCOMPARE(sheets->tsMain->currentIndex(), 2);
        const QString text = sheets->hvMain->toPlainText();
        for (const char* s : {"Item", "Amount", "When", "Rent", "1,250.50", "2024-01-01", "TRUE", "25.0%"})
            QVERIFY2(text.contains(QLatin1String(s)), s);
        // Grid headings: column letters and row numbers.
        QVERIFY(text.contains(QLatin1String("D")) && text.contains(QLatin1String("4")));
        // The image tag is a cell's text, shown as typed; nothing is fetched.
        QVERIFY(text.contains(imgTag));
        // The wait keeps the event loop running, so a connection made late by the preview would
        // still be accepted and counted.
        QTest::qWait(300);
        QCOMPARE(canaryHits, 0);
        QVERIFY(!canary.hasPendingConnections());
        // The details of the shown sheet.
        QString details = DetailsText(shown);
        QVERIFY2(details.contains(QLatin1String("=Budget\n")) && details.contains(QLatin1String("=Microsoft Excel\n")),
                 qPrintable(details));
        QVERIFY2(details.contains(QLatin1String("=5\n")) && details.contains(QLatin1String("=4\n")), qPrintable(details));

        // Clicking a tab shows its sheet.
        QTest::mouseClick(sheets->tsMain, Qt::LeftButton, {}, sheets->tsMain->tabRect(3).center());
        QCOMPARE(sheets->tsMain->currentIndex(), 3);
        QVERIFY(sheets->hvMain->toPlainText().contains(QLatin1String("Fourth sheet text")));
        QVERIFY(!sheets->hvMain->toPlainText().contains(QLatin1String("Rent")));
        QVERIFY(DetailsText(shown).contains(QLatin1String("=Fourth\n")));
        QTest::mouseClick(sheets->tsMain, Qt::LeftButton, {}, sheets->tsMain->tabRect(0).center());
        QCOMPARE(sheets->tsMain->currentIndex(), 0);
        // The first sheet has no cells, so not even headings or text of the sheet shown before may
        // remain.
        QVERIFY(sheets->hvMain->toPlainText().trimmed().isEmpty());
        OnPrompt = nullptr;
    }

    void rightToLeftTabsAreBlank() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or /usr/bin/python3 is missing: no fixture image");
        // Set before the window is created, so the window is built right to left; it is destroyed
        // again before the direction is put back for the tests that follow.
        qApp->setLayoutDirection(Qt::RightToLeft);
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreviewSpreadsheet* sheets = Sheets(*form);
        Select(*form, FileByTail("BOOK.XLSX"));
        QCOMPARE(sheets->tsMain->count(), 5);
        // The labels are six spaces, yet the count and the current tab checked around this line
        // stay those of the book.
        for (int i = 0; i < 5; ++i) QCOMPARE(sheets->tsMain->tabText(i), QStringLiteral("      "));
        QCOMPARE(sheets->tsMain->currentIndex(), 2);
        QCOMPARE(sheets->hvMain->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        form.reset();
        qApp->setLayoutDirection(Qt::LeftToRight);
        OnPrompt = nullptr;
    }

    void thumbnailsAndDetails() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or /usr/bin/python3 is missing: no fixture image");
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreview* pane = Pane(*form);
        for (const char* name : {"BOOK.XLSX", "FIRST.XLSX"}) {
            const int book = FileByTail(name);
            bool byPreview = false;
            QVERIFY(pane->GetThumbnail(book, byPreview));
            const TThumbnail& t = Files.List[size_t(book)].FileInfo.Thumbnail;
            QImage i;
            QVERIFY(i.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG"));
            QCOMPARE(i.size(), QSize(114, 114));
            // Grid lines and text: not one flat colour.
            int dark = 0;
            // Counts pixels darker than 160 of 255 among the 114 x 114 = 12,996. An evenly white
            // picture gives 0, so more than 30 means that something was drawn, without tying the
            // test to a font.
            for (int y = 0; y < i.height(); ++y)
                for (int x = 0; x < i.width(); ++x) dark += qGray(i.pixel(x, y)) < 160;
            QVERIFY2(dark > 30, name);
        }
        // The active sheet has content: its figures; the first sheet active and empty: the
        // first sheet with content stands in.
        QString details = DetailsText(pane->GetDetails(FileByTail("BOOK.XLSX")));
        QVERIFY2(details.contains(QLatin1String("=Budget\n")) && details.contains(QLatin1String("=4\n")), qPrintable(details));
        details = DetailsText(pane->GetDetails(FileByTail("FIRST.XLSX")));
        QVERIFY2(details.contains(QLatin1String("=Second\n")) && details.contains(QLatin1String("=1\n")), qPrintable(details));
        if (haveXlwt) {
            details = DetailsText(pane->GetDetails(FileByTail("BOOK.XLS")));
            // "Prices" fills rows 0 to 2 and columns 0 and 1, which gives the 3 and the 2.
            QVERIFY2(details.contains(QLatin1String("=Microsoft Excel 97-2003\n")) && details.contains(QLatin1String("=Prices\n")) &&
                         details.contains(QLatin1String("=3\n")) && details.contains(QLatin1String("=2\n")),
                     qPrintable(details));
        }
        OnPrompt = nullptr;
    }

    void compoundFileWorkbook() {
        if (!haveTools || !haveXlwt) QSKIP("/usr/bin/python3 has no xlwt: no compound-file workbook");
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreview* pane = Pane(*form);
        TfrPreviewSpreadsheet* sheets = Sheets(*form);
        Select(*form, FileByTail("BOOK.XLS"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptSpreadsheet);
        QCOMPARE(sheets->tsMain->count(), 2);
        QCOMPARE(sheets->tsMain->tabText(0), QStringLiteral("Prices"));
        QCOMPARE(sheets->tsMain->tabText(1), QStringLiteral("Notes"));
        QCOMPARE(sheets->tsMain->currentIndex(), 0);
        QString text = sheets->hvMain->toPlainText();
        for (const char* s : {"Item", "Cost", "Lamp", "12.5", "Desk", "240"}) QVERIFY2(text.contains(QLatin1String(s)), s);
        QTest::mouseClick(sheets->tsMain, Qt::LeftButton, {}, sheets->tsMain->tabRect(1).center());
        QVERIFY(sheets->hvMain->toPlainText().contains(QLatin1String("far away")));

        // Without the summary stream's name an "xls" file is not handed to the reader; the
        // same bytes under another workbook extension are.
        Select(*form, FileByTail("NOSUM.XLS"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptClear);
        QVERIFY(!sheets->isVisible());
        Select(*form, FileByTail("NOSUM2.XLSX"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptSpreadsheet);
        QVERIFY(sheets->hvMain->toPlainText().contains(QLatin1String("Lamp")));
        OnPrompt = nullptr;
    }

    void encryptedWorkbookAsksForItsPassword() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or /usr/bin/python3 is missing: no fixture image");
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreview* pane = Pane(*form);
        TfrPreviewSpreadsheet* sheets = Sheets(*form);
        const int lock = FileByTail("LOCK.XLSX");

        // Its thumbnail is the padlock picture.
        bool byPreview = false;
        QVERIFY(pane->GetThumbnail(lock, byPreview));
        QVERIFY(!Files.List[size_t(lock)].FileInfo.Thumbnail.Image.get().empty());

        Select(*form, lock);
        QCOMPARE(pane->frPreview_main->PreviewType(), ptSpreadsheet);
        QVERIFY(sheets->pnPassword->isVisible());
        QVERIFY(!sheets->tsMain->isVisible() && !sheets->hvMain->isVisible());
        QCOMPARE(sheets->lblPassword->text(), QStringLiteral("This file is protected with a password."));
        QCOMPARE(sheets->btnPassword->text(), QStringLiteral("Enter Password..."));
        // The panel sits in the middle, a third of the way down.
        const QRect r = sheets->pnPassword->geometry();
        // One pixel of tolerance absorbs integer division. For the height, a panel of 100 in a
        // frame of 700 belongs at (700 - 100) / 3 = 200.
        QVERIFY(std::abs(r.center().x() - sheets->width() / 2) <= 1);
        QVERIFY(std::abs(r.top() - (sheets->height() - r.height()) / 3) <= 1);

        // A wrong password keeps the panel; the right one shows the sheets.
        bool checked = false;
        // The order matters: the answer is scheduled first, then the click opens the dialog and
        // returns once it is closed, so the checks below see the outcome.
        AnswerPassword(QStringLiteral("guess"), &checked);
        sheets->btnPassword->click();
        QVERIFY(checked);
        QCOMPARE(sheets->lblPassword->text(), QStringLiteral("The password is wrong. Try again."));
        QVERIFY(sheets->pnPassword->isVisible());
        AnswerPassword(QStringLiteral("secret"), &checked);
        sheets->btnPassword->click();
        QVERIFY(checked);
        QVERIFY(!sheets->pnPassword->isVisible());
        QVERIFY(sheets->tsMain->isVisible() && sheets->hvMain->isVisible());
        QCOMPARE(sheets->tsMain->count(), 5);
        QCOMPARE(sheets->tsMain->currentIndex(), 2);
        QVERIFY(sheets->hvMain->toPlainText().contains(QLatin1String("1,250.50")));

        // The remembered password opens another workbook locked with it at once; one locked
        // with another password shows the panel saying it did not fit.
        Select(*form, FileByTail("LOCK2.XLSX"));
        QVERIFY(!sheets->pnPassword->isVisible());
        // LOCK2 was made from the book whose first tab is active. Index 0 in place of the 2 seen
        // before shows that the new file was really opened and not the old one left standing.
        QCOMPARE(sheets->tsMain->currentIndex(), 0);
        Select(*form, FileByTail("LOCK3.XLSX"));
        QVERIFY(sheets->pnPassword->isVisible());
        QCOMPARE(sheets->lblPassword->text(), QStringLiteral("The password is wrong. Try again."));
        // An encrypted compound-file workbook is detected, but its password is not tried.
        if (haveXlwt) {
            Select(*form, FileByTail("LOCK.XLS"));
            QVERIFY(sheets->pnPassword->isVisible());
            // The panel already says the password is wrong, before any dialog: a password is
            // remembered from the steps above and does not open this file.
            QCOMPARE(sheets->lblPassword->text(), QStringLiteral("The password is wrong. Try again."));
            AnswerPassword(QStringLiteral("secret"), &checked);
            sheets->btnPassword->click();
            QVERIFY(sheets->pnPassword->isVisible());
        }
        // The password lives in memory only: no file the program wrote holds it.
        form.reset();
        // The window was destroyed just before, so whatever it writes on closing is on disk when
        // the search begins. The wrong guess is looked for as well as the right password.
        QDirIterator it(runtime.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            const QByteArray b = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            QVERIFY(!b.contains("guess") && !b.contains("secret"));
        }
        OnPrompt = nullptr;
    }

    // The HTML of a sheet: an empty sheet stays under the thumbnail's 260 characters, one
    // value passes them, and a sheet far larger than a cap is cut at whole rows.
    void exportKeepsToItsCaps() {
        TSheetData sheet;
        QVERIFY(ExportSheetToHtml(sheet, SpreadsheetThumbnailHtmlMax).size() <= 260);
        sheet.RowCount = sheet.ColCount = 1;
        sheet.Cells.push_back({0, 0, QStringLiteral("x"), false});
        QVERIFY(ExportSheetToHtml(sheet, SpreadsheetThumbnailHtmlMax).size() > 260);
        sheet = TSheetData{};
        sheet.RowCount = 40000;
        sheet.ColCount = 12;
        // Fills columns 0, 3, 6 and 9 of 12, so 160,000 cells with gaps between them. The text
        // holds the characters that HTML must escape.
        for (int r = 0; r < sheet.RowCount; ++r)
            for (int c = 0; c < sheet.ColCount; c += 3) sheet.Cells.push_back({r, c, QStringLiteral("a<b&c"), c == 0});
        for (int cap : {SpreadsheetThumbnailHtmlMax, SpreadsheetPreviewHtmlMax}) {
            const QString html = ExportSheetToHtml(sheet, cap);
            // The cap includes the closing tags. As the cut falls between rows, the result may
            // stop short of the cap, but by less than 1,000 characters, which is room enough for a
            // row of this sheet.
            QVERIFY(html.size() <= cap && html.size() > cap - 1000);
            QVERIFY(html.endsWith(QLatin1String("</tr></table></body></html>")));
            QVERIFY(html.contains(QLatin1String("a&lt;b&amp;c")) && !html.contains(QLatin1String("a<b")));
        }
        // Columns count from 0, and the letters have no zero digit: after Z (25) comes AA (26).
        // For 16383, taking off the 26 + 676 shorter names leaves 15681 = 23 x 676 + 5 x 26 + 3,
        // that is X, F, D.
        QCOMPARE(SheetColumnName(0), QStringLiteral("A"));
        QCOMPARE(SheetColumnName(25), QStringLiteral("Z"));
        QCOMPARE(SheetColumnName(26), QStringLiteral("AA"));
        QCOMPARE(SheetColumnName(16383), QStringLiteral("XFD"));
    }

    void hostilePackagesAreRefused() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or /usr/bin/python3 is missing: no fixture image");
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreview* pane = Pane(*form);
        for (const char* name : {"LAUGHS.XLSX", "INFLATE.XLSX"}) {
            QElapsedTimer t;
            t.start();
            Select(*form, FileByTail(name));
            QVERIFY2(pane->frPreview_main->PreviewType() == ptClear, name);
            QVERIFY2(t.elapsed() < 30000, name);  // not inflated: a bomb would take minutes
            bool byPreview = false;
            // The return value is not examined; what counts is that no picture was stored for the
            // file.
            pane->GetThumbnail(FileByTail(name), byPreview);
            QVERIFY(Files.List[size_t(FileByTail(name))].FileInfo.Thumbnail.Image.get().empty());
        }
        OnPrompt = nullptr;
    }
};

// Supplies main with the application object that the widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPreviewSpreadsheet)
#include "tst_preview_spreadsheet.moc"
