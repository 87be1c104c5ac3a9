// Large workbooks in the preview pane, as a user meets them: a FAT image holds a package
// workbook of 50,000 rows and one of 60,000 rows of 20 cells, more cells than the sheet view
// keeps, and twins (package and compound file) of exactly as many cells as it keeps.
// Selecting the first in the file list shows every row down to its last; the second shows
// its whole rows within the budget and says below the sheet, readable in the pane's width,
// how many of its rows are shown; the twins show every row. The thumbnail and the details
// of a compound-file workbook cost one run of the decoding helper.
#include <QtTest>

#include <QLabel>
#include <QScrollBar>

#include "common/uDecodeHelper.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreviewSpreadsheet.h"
#include "preview/uPreviewSpreadsheet_Workbook.h"

using namespace previewtest;

namespace {

// Writes a one-sheet package workbook: Rows rows of Cols numbers (row r, column c holds
// r * 100 + c), the last row's first cell the text "last row".
const char* kMakeBook = R"(
import sys, zipfile
path, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
ns = "xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'"
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def col(c):
    s = ''
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s
names = [col(c) for c in range(cols)]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', "<?xml version='1.0'?><Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
               "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
               "<Default Extension='xml' ContentType='application/xml'/></Types>")
    z.writestr('_rels/.rels', "<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
               "<Relationship Id='rId1' Type='" + rel + "/officeDocument' Target='xl/workbook.xml'/></Relationships>")
    z.writestr('xl/workbook.xml', "<?xml version='1.0'?><workbook " + ns + " xmlns:r='" + rel + "'><sheets>"
               "<sheet name='Data' sheetId='1' r:id='rId1'/></sheets></workbook>")
    z.writestr('xl/_rels/workbook.xml.rels', "<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
               "<Relationship Id='rId1' Type='" + rel + "/worksheet' Target='worksheets/sheet1.xml'/></Relationships>")
    with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:
        f.write(("<?xml version='1.0'?><worksheet " + ns + "><sheetData>").encode())
        for r in range(rows):
            cells = []
            for c in range(cols):
                if r == rows - 1 and c == 0:
                    cells.append("<c r='A%d' t='inlineStr'><is><t>last row</t></is></c>" % (r + 1))
                else:
                    cells.append("<c r='%s%d'><v>%d</v></c>" % (names[c], r + 1, r * 100 + c))
            f.write(("<row r='%d'>%s</row>" % (r + 1, ''.join(cells))).encode())
        f.write(b'</sheetData></worksheet>')
)";

// The same workbook written by xlwt as a compound file, with a formatted empty cell below the
// last row (the sheet's used range then reaches one row further, as spreadsheet programs
// often leave it) and a summary stream entry added to its directory as a real workbook has
// one (xlwt writes none).
const char* kMakeXls = R"(
import struct, sys, xlwt
path, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wb = xlwt.Workbook()
s = wb.add_sheet('Data')
for r in range(rows):
    row = s.row(r)
    for c in range(cols):
        row.write(c, 'last row' if (r == rows - 1 and c == 0) else r * 100 + c)
    if r % 1000 == 999: s.flush_row_data()
s.write(rows, 0, None, xlwt.easyxf('font: bold on'))
wb.save(path)
d = bytearray(open(path, 'rb').read())
w = d.find('Workbook'.encode('utf-16-le'))
e = w + 128
name = '\x05DocumentSummaryInformation\x00'.encode('utf-16-le')
d[e:e + 128] = name.ljust(64, b'\0') + struct.pack('<H2B3l', len(name), 2, 1, -1, -1, -1) + bytes(36) + struct.pack('<lLL', -2, 0, 0)
d[w + 0x48:w + 0x4C] = struct.pack('<l', 2)
open(path, 'wb').write(d)
)";

}  // namespace

class TestPreviewSpreadsheetRows : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    bool haveXlwt = false;
    QString image;

    std::unique_ptr<TfMain> OpenBooks() {
        auto form = OpenMainForm(QSize(1200, 800));
        if (!previewtest::OpenImage(*form, image, [] { return FileByTail("ROWS.XLSX") >= 0; })) return nullptr;
        if (!form->blnPreview) form->actPreview->trigger();
        return form;
    }
    static TfrPreviewSpreadsheet* Sheets(TfMain& Form) {
        return static_cast<TfrPreviewSpreadsheet*>(Pane(Form)->frPreview_main->Previewer(ptSpreadsheet));
    }
    // The sheet view scrolled to its end: the number of the last row on screen (from 1).
    static int LastRowOnScreen(TSheetView* View) {
        View->scrollToBottom();
        QCoreApplication::processEvents();
        return View->rowAt(View->viewport()->height() - 2) + 1;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && test -x /usr/bin/python3"));
        if (!haveTools) return;
        haveXlwt = Sh(d, QStringLiteral("/usr/bin/python3 -c 'import xlwt'"));
        QStringList files = {"ROWS.XLSX", "HUGE.XLSX", "FULL.XLSX"};
        if (haveXlwt) files << "FULL.XLS";
        for (const QString& name : files) {
            // FULL: 50,000 rows of 20 cells, exactly the cells the sheet view keeps.
            const int rows = name.startsWith(QLatin1String("HUGE")) ? 60000 : 50000;
            const int cols = name.startsWith(QLatin1String("ROWS")) ? 4 : 20;
            QProcess p;
            p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(name.endsWith(QLatin1String(".XLS")) ? kMakeXls : kMakeBook),
                                                         work.filePath(name), QString::number(rows), QString::number(cols)});
            QVERIFY(p.waitForFinished(900000) && p.exitCode() == 0);
        }
        image = work.filePath(QStringLiteral("rows.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("rows.img"), 64, 16, QStringLiteral("ROWS"), files));
    }

    void init() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or /usr/bin/python3 is missing: no fixture image");
        ResetSession();
    }

    void everyRowOfALargeSheetIsShown() {
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreviewSpreadsheet* sheets = Sheets(*form);
        Select(*form, FileByTail("ROWS.XLSX"), 60000);
        QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptSpreadsheet);
        TSheetView* view = sheets->hvMain;
        QCOMPARE(view->model()->rowCount(), 50000);
        QCOMPARE(view->model()->columnCount(), 4);
        QCOMPARE(LastRowOnScreen(view), 50000);
        QCOMPARE(view->model()->index(49999, 0).data().toString(), QStringLiteral("last row"));
        QCOMPARE(view->model()->index(49999, 3).data().toString(), QStringLiteral("4999903"));
        QCOMPARE(view->model()->headerData(49999, Qt::Vertical).toString(), QStringLiteral("50000"));
        // Nothing is missing, so nothing says so.
        QVERIFY(!sheets->lblRowsShown->isVisible());
        OnPrompt = nullptr;
    }

    void aSheetOverTheBudgetSaysHowMuchIsShown() {
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreviewSpreadsheet* sheets = Sheets(*form);
        TDetails shown;
        auto keep = Pane(*form)->frPreview_main->OnShowDetails;
        Pane(*form)->frPreview_main->OnShowDetails = [&shown, keep](const TDetails& D) {
            shown = D;
            if (keep) keep(D);
        };
        Select(*form, FileByTail("HUGE.XLSX"), 120000);
        QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptSpreadsheet);
        TSheetView* view = sheets->hvMain;
        // 20 cells a row: the budget holds 50,000 whole rows.
        const int rows = WorkbookMaxCells / 20;
        QCOMPARE(view->model()->rowCount(), rows);
        QCOMPARE(LastRowOnScreen(view), rows);
        QCOMPARE(view->model()->index(rows - 1, 19).data().toString(), QString::number((rows - 1) * 100 + 19));
        QVERIFY(sheets->lblRowsShown->isVisible());
        QCOMPARE(sheets->lblRowsShown->text(), QStringLiteral("rows 1-50,000 of 60,000 shown"));
        // The whole line can be read in the pane's width: wrapped where it must, never cut.
        QLabel* line = sheets->lblRowsShown;
        QTRY_VERIFY([line] {
            const QRect room = line->contentsRect();
            const QRect need = line->fontMetrics().boundingRect(room, Qt::TextWordWrap, line->text());
            return need.width() <= room.width() && need.height() <= room.height();
        }());
        // The details give the sheet's own size.
        bool rowCount = false;
        for (const TDetail& d : shown) rowCount = rowCount || d.Value == "60,000";
        QVERIFY(rowCount);
        // Another workbook that fits shows no such line.
        Select(*form, FileByTail("ROWS.XLSX"), 60000);
        QVERIFY(!sheets->lblRowsShown->isVisible());
        OnPrompt = nullptr;
    }

    // The file list asks for the thumbnail, the properties for the details: one run of the
    // decoding helper reads the compound file for both.
    void thumbnailAndDetailsReadTheWorkbookOnce() {
        if (!haveXlwt) QSKIP("python3-xlwt is missing: no compound-file workbook");
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreview* pane = Pane(*form);
        const int xls = FileByTail("FULL.XLS");
        QVERIFY(xls >= 0);
        const int before = DecodeHelperRuns();
        bool byPreview = false;
        pane->GetThumbnail(xls, byPreview);
        QTRY_VERIFY_WITH_TIMEOUT(Files.List[size_t(xls)].FileInfo.Thumbnail.Received, 60000);
        QVERIFY(!Files.List[size_t(xls)].FileInfo.Thumbnail.Image.empty());
        bool rowCount = false;
        for (const TDetail& d : pane->GetDetails(xls)) rowCount = rowCount || d.Value == "50,000";
        QVERIFY(rowCount);
        QCOMPARE(DecodeHelperRuns() - before, 1);
        OnPrompt = nullptr;
    }

    // A sheet of exactly the cells the view keeps is whole, in either format.
    void twinsOfExactlyTheBudgetShowEveryRow() {
        if (!haveXlwt) QSKIP("python3-xlwt is missing: no compound-file workbook");
        auto form = OpenBooks();
        QVERIFY(form);
        TfrPreviewSpreadsheet* sheets = Sheets(*form);
        for (const char* name : {"FULL.XLSX", "FULL.XLS"}) {
            Select(*form, FileByTail(name), 60000);
            QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptSpreadsheet);
            TSheetView* view = sheets->hvMain;
            QCOMPARE(view->model()->rowCount(), 50000);
            QCOMPARE(LastRowOnScreen(view), 50000);
            QCOMPARE(view->model()->index(49999, 0).data().toString(), QStringLiteral("last row"));
            QCOMPARE(view->model()->index(49999, 19).data().toString(), QStringLiteral("4999919"));
            QVERIFY2(!sheets->lblRowsShown->isVisible(), name);
        }
        OnPrompt = nullptr;
    }
};

QTEST_MAIN(TestPreviewSpreadsheetRows)
#include "tst_preview_spreadsheet_rows.moc"
