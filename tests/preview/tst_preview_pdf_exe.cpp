// PDF files and program files in the preview pane, as a user meets them. A FAT image holds
// a three-page PDF written at test time (QPdfWriter, two A4 pages and a landscape A5 page),
// a small program file built here byte by byte with a version resource and a 48-pixel icon,
// and a program file with a damaged DOS header. The user selects them in the file list and
// pages and zooms through the pane's commands; the thumbnails view and the properties get
// the first page and the PDF's information. The program file's own reader is also driven
// over damaged and hostile headers in memory: it finds less, never reads outside the data.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPdfWriter>
#include <QPainter>
#include <QScrollArea>
#include <QTreeWidget>

#include "common/uExeResources.h"
#include "common/uSettingVars.h"
#include "gui/uFolderTreeModel.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "preview/PreviewTestSession.h"
#include "preview/uPreview.h"
#include "preview/uPreviewExe.h"
#include "preview/uPreviewPasswordDialog.h"
#include "preview/uPreviewPDF.h"
#include "preview/uPreview_main.h"

using namespace previewtest;

namespace {
// Writes the low byte first, as program files and version blocks need whatever the host's byte
// order: 0x14C becomes 4C 01. Bits above the sixteenth are dropped. Both bytes must already exist
// in the array, so callers size it before they write.
void Put16(QByteArray& B, int At, uint32_t V) {
    B[At] = char(V & 0xFF);
    B[At + 1] = char((V >> 8) & 0xFF);
}
// Low half first, which makes the four bytes little-endian: 0x00010000 becomes 00 00 01 00.
void Put32(QByteArray& B, int At, uint32_t V) {
    Put16(B, At, V & 0xFFFF);
    Put16(B, At + 2, V >> 16);
}
// Counts from the start of the array it is given, so a block padded on its own stays aligned only
// if it is later placed on a 4-byte boundary. Five bytes grow to eight; eight, or none, stay as
// they are.
void Pad4(QByteArray& B) {
    while (B.size() % 4) B.append('\0');
}
// The copied size is in bytes, two for each 16-bit unit, and the two zero bytes end the string:
// "2.4" takes 8 bytes.
QByteArray Utf16z(const QString& S) {
    QByteArray b(reinterpret_cast<const char*>(S.utf16()), S.size() * 2);
    b.append(2, '\0');
    return b;
}

// One node of a version block: length, value length, type, key, value, children.
QByteArray VerNode(const QString& Key, const QByteArray& Value, int Type, int ValueLength, const QList<QByteArray>& Children) {
    // Room for the three 16-bit header fields. They are written last because the length is known
    // only when the children are in place.
    QByteArray b(6, '\0');
    b += Utf16z(Key);
    // The value starts on a 4-byte boundary. For VS_VERSION_INFO the header and key take 6 + 32 =
    // 38 bytes, so the value begins at 40.
    Pad4(b);
    b += Value;
    for (const QByteArray& c : Children) {
        // Padding goes before a child, not after it, so the fill between children counts in this
        // node's length and nothing is added behind the last one.
        Pad4(b);
        b += c;
    }
    // The length covers header, key, value and children. The field is 16 bits wide, so a node must
    // stay below 65,536 bytes.
    Put16(b, 0, uint32_t(b.size()));
    // The caller gives this length because its unit depends on the type: characters with the
    // closing zero for text, bytes for binary values.
    Put16(b, 2, uint32_t(ValueLength));
    Put16(b, 4, uint32_t(Type));
    return b;
}

// Builds the tree from the leaves up, since a parent's length needs its finished children: string
// rows, their table, StringFileInfo, then the root. Strings may be empty, which leaves a table
// without rows.
QByteArray VersionBlock(const QList<std::pair<QString, QString>>& Strings, bool WithTranslation = true) {
    QList<QByteArray> rows;
    // Text rows are type 1 and count characters, not bytes: "2.4" has a value length of 4 though
    // it fills 8 bytes.
    for (const auto& [k, v] : Strings) rows << VerNode(k, Utf16z(v), 1, int(v.size() + 1), {});
    // The table's key is the language and code page in hex, and must agree with the 0x0409 and
    // 0x04B0 pair written into Translation below.
    const QByteArray table = VerNode(QStringLiteral("040904b0"), {}, 1, 0, rows);
    // The fixed part holds just its signature and structure version; the other 44 bytes stay zero,
    // so the version numbers exist only as strings.
    QByteArray fixed(52, '\0');
    Put32(fixed, 0, 0xFEEF04BD);
    Put32(fixed, 4, 0x00010000);
    QList<QByteArray> children{VerNode(QStringLiteral("StringFileInfo"), {}, 1, 0, {table})};
    // Without this pair nothing names the string table's language. The "no translation" row relies
    // on that: the version block is found but the company stays empty.
    if (WithTranslation) {
        QByteArray lang(4, '\0');
        Put16(lang, 0, 0x0409);
        Put16(lang, 2, 0x04B0);
        children << VerNode(QStringLiteral("VarFileInfo"), {}, 1, 0, {VerNode(QStringLiteral("Translation"), lang, 0, 4, {})});
    }
    // The root's value is binary, so its type is 0 and its length is in bytes. The value ends at
    // 40 + 52 = 92, where the first child starts without padding.
    return VerNode(QStringLiteral("VS_VERSION_INFO"), fixed, 0, 52, children);
}

// The image of an icon (bitmap header, pixels bottom-up, mask) of one colour.
QByteArray IconImage(int Size, int Bits, QRgb Colour) {
    QByteArray b(40, '\0');
    Put32(b, 0, 40);
    Put32(b, 4, uint32_t(Size));
    // An icon's header counts the colour rows and the mask rows together, so a 48-pixel icon
    // states a height of 96.
    Put32(b, 8, uint32_t(Size * 2));
    Put16(b, 12, 1);
    Put16(b, 14, uint32_t(Bits));
    // Colour is used in the 32-bit form alone, as blue, green, red and a full alpha byte. With
    // fewer bits every pixel is index 0 of the palette. Bottom-up order needs no care here because
    // all rows are alike.
    if (Bits == 32) {
        for (int i = 0; i < Size * Size; ++i) {
            b.append(char(qBlue(Colour)));
            b.append(char(qGreen(Colour)));
            b.append(char(qRed(Colour)));
            b.append(char(0xFF));
        }
    } else {
        // One palette entry for each value a pixel can take: 16 at 4 bits, 256 at 8 bits.
        const int colours = 1 << Bits;
        for (int i = 0; i < colours; ++i) b.append(QByteArray("\x00\x00\xff\x00", 4));  // every entry red
        // No row padding is added, so the row size must already be a multiple of 4 bytes. A
        // 32-pixel icon at 4 bits has 16-byte rows, 512 bytes in all.
        b.append(QByteArray(Size * Size * Bits / 8, '\0'));
    }
    // The mask has one bit a pixel with rows rounded up to 32 bits: 48 pixels need 8 bytes a row,
    // 384 in all.
    b.append(QByteArray(Size * ((Size + 31) / 32) * 4, '\0'));  // the mask: all shown
    return b;
}

// The tests fill this by position inside braces, so a new member belongs at the end; one put in
// between would shift the values of the rows below. Members left out take the defaults.
struct TPeParts {
    QByteArray Version;          // the version block, empty for none
    QList<QByteArray> Icons;     // icon images, in order
    int PadBeforeVersion = 0;    // bytes of resource data before the version block
    int64_t ClaimedSize = -1;    // the section's raw size as written (-1: the real size)
};

// A minimal program file: DOS header, PE header, one ".rsrc" section at 0x400.
QByteArray BuildPe(const TPeParts& Parts) {
    // The headers fill exactly 0x400 bytes and the section is appended right behind them. The raw
    // offset written into the section table below must change together with this size.
    QByteArray pe(0x400, '\0');
    // Byte 8, here 4, is the DOS header's size in 16-byte paragraphs. The damaged-header tests
    // change just this byte to 3.
    const char dos[16] = {'M', 'Z', char(0x90), 0, 3, 0, 0, 0, 4, 0, 0, 0, char(0xFF), char(0xFF), 0, 0};
    std::memcpy(pe.data(), dos, 16);
    // Offset 60 of the DOS header points to the PE header.
    Put32(pe, 60, 0x80);
    std::memcpy(pe.data() + 0x80, "PE\0\0", 4);
    Put16(pe, 0x84, 0x14C);
    Put16(pe, 0x86, 1);      // one section
    // This size decides where the section table starts, so it must match the 0xE0 in the table's
    // offset below.
    Put16(pe, 0x94, 0xE0);   // optional header size
    Put16(pe, 0x98, 0x10B);
    // The section holds bare icon and version data with no resource directory in front, so
    // whatever a test expects to be found has to be recognised from the data itself.
    QByteArray section;
    for (const QByteArray& icon : Parts.Icons) {
        section += QByteArray(16, '\0');
        section += icon;
        Pad4(section);
    }
    section += QByteArray(Parts.PadBeforeVersion, '\0');
    Pad4(section);
    section += Parts.Version;
    // Zero bytes behind the version block; the "strings garbled" row stops 64 bytes before the end
    // to leave them alone.
    section += QByteArray(64, '\0');
    // The 24 bytes are the 4-byte signature and the 20-byte file header: 128 + 24 + 224 = 376, or
    // 0x178.
    const int table = 0x80 + 24 + 0xE0;
    std::memcpy(pe.data() + table, ".rsrc\0\0\0", 8);
    // Only the stated size changes; the data appended stays the same, so a test can claim more
    // than the file holds. A claim of 0 is written as 0, since just negative values stand for the
    // real size.
    Put32(pe, table + 16, Parts.ClaimedSize >= 0 ? uint32_t(Parts.ClaimedSize) : uint32_t(section.size()));
    Put32(pe, table + 20, 0x400);
    return pe + section;
}

// Strings the pane and the reader must give back. The product name has a letter outside ASCII, so
// a reader that dropped the high bytes or took UTF-8 for Latin-1 would show up.
const QList<std::pair<QString, QString>> kStrings = {
    {QStringLiteral("CompanyName"), QStringLiteral("Lintel Works")},
    {QStringLiteral("FileDescription"), QStringLiteral("Sample tool")},
    {QStringLiteral("FileVersion"), QStringLiteral("2.4.1.7")},
    {QStringLiteral("OriginalFilename"), QStringLiteral("sample.exe")},
    {QStringLiteral("ProductName"), QString::fromUtf8("Sample \xc3\x84pp")},
    {QStringLiteral("ProductVersion"), QStringLiteral("2.4")}};

// Runs the reader over bytes in memory, so the header tests need neither an image nor the main
// window. The callback holds a reference to the bytes, which is fine because the reader ends with
// this function.
TExeScan ScanBytes(const QByteArray& Bytes) {
    TExeScan scan;
    TExeResourceReader reader(
        [&Bytes](int64_t Offset, void* Buffer, int64_t Count) -> int64_t {
            // A read at or past the end gives 0 bytes, and this must come first: the subtraction
            // below would otherwise turn negative.
            if (Offset >= Bytes.size()) return 0;
            // A read over the end is cut short: 64 bytes wanted at 990 of 1,000 give 10. The
            // reader has to go by the count returned.
            const int64_t n = std::min<int64_t>(Count, Bytes.size() - Offset);
            std::memcpy(Buffer, Bytes.constData() + Offset, size_t(n));
            return n;
        },
        Bytes.size());
    reader.Read(scan);
    return scan;
}
}  // namespace

// Drives PDF and program files from a FAT image through the pane, and the program file reader from
// memory. initTestCase writes the files and the image once; the pane tests share that image, open
// their own main form and skip themselves when haveTools is false, while the reader's rows need no
// outside tools and run regardless.
class TestPreviewPdfExe : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;

    // The call is qualified because this member hides the function of the same name. The condition
    // holds once DOC.PDF is in the file list, so the tests can look files up by name afterwards.
    bool OpenImage(TfMain& form) {
        return previewtest::OpenImage(form, image, [] { return FileByTail("DOC.PDF") >= 0; });
    }


private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        {
            // The block ends the painter first and the writer after it, which completes the PDF on
            // disk before qpdf and the image builder read it.
            QPdfWriter pdf(work.filePath(QStringLiteral("DOC.PDF")));
            pdf.setTitle(QStringLiteral("Quarterly figures"));
            pdf.setCreator(QStringLiteral("Ledger"));
            pdf.setPageSize(QPageSize(QPageSize::A4));
            // At 72 dots an inch one painter unit is one point, so the drawing coordinates compare
            // directly with an A4 page of 595 x 842.
            pdf.setResolution(72);
            QPainter p(&pdf);
            p.fillRect(QRect(50, 50, 200, 200), Qt::blue);
            p.drawText(60, 300, QStringLiteral("Page one"));
            pdf.newPage();
            p.drawText(60, 300, QStringLiteral("Page two"));
            // Size and orientation apply from the next newPage, so they are set before it: page
            // two stays A4 and page three becomes landscape A5.
            pdf.setPageSize(QPageSize(QPageSize::A5));
            pdf.setPageOrientation(QPageLayout::Landscape);
            pdf.newPage();
            p.drawText(60, 100, QStringLiteral("Page three"));
        }
        QFile exe(work.filePath(QStringLiteral("APP.EXE")));
        QVERIFY(exe.open(QIODevice::WriteOnly));
        // The larger icon comes second, so taking the first one found would fail the 48-pixel
        // check.
        exe.write(BuildPe({VersionBlock(kStrings), {IconImage(32, 4, qRgb(0, 0, 255)), IconImage(48, 32, qRgb(255, 0, 0))}}));
        exe.close();
        QByteArray bad = BuildPe({VersionBlock(kStrings), {IconImage(48, 32, qRgb(255, 0, 0))}});
        // The rest of the file stays whole, version strings and red icon included; the pane must
        // show none of them.
        bad[8] = 3;  // not a DOS header of a program file
        QFile badFile(work.filePath(QStringLiteral("BADHDR.EXE")));
        QVERIFY(badFile.open(QIODevice::WriteOnly));
        badFile.write(bad);
        badFile.close();
        // All three tools are needed: two for the image and qpdf for the locked PDF. If one is
        // missing the flag stays false and no image is made.
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v qpdf"));
        if (!haveTools) return;
        // The first word is the user password, which the password test types; the second is the
        // owner password. LOCK.PDF must exist before the image is built from the list below.
        QVERIFY(Sh(d, QStringLiteral("qpdf --encrypt secret owner 256 -- DOC.PDF LOCK.PDF")));
        image = work.filePath(QStringLiteral("docs.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("docs.img"), 8, 12, QStringLiteral("DOCS"),
                             {"DOC.PDF", "LOCK.PDF", "APP.EXE", "BADHDR.EXE"}));
    }

    // Qt Test calls this before every test function and every data row. The check for the tools is
    // left to the pane tests, since a skip here would drop the reader's rows too.
    void init() {
        ResetSession();
    }

    void pdfPagesAndZoomsThroughThePane() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or qpdf is missing: no fixture image");
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        auto* pdf = static_cast<TfrPreviewPDF*>(pane->frPreview_main->Previewer(ptPDF));
        QVERIFY(pdf);

        Select(*form, FileByTail("DOC.PDF"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptPDF);
        QVERIFY(pdf->isVisible());
        QVERIFY(pane->pnPDF->isVisible());
        QCOMPARE(pane->lblPDFPages->text(), QStringLiteral("1 / 3"));
        QVERIFY(!pane->actPDFFirstPage->isEnabled() && !pane->actPDFPrevPage->isEnabled());
        QVERIFY(pane->actPDFNextPage->isEnabled() && pane->actPDFLastPage->isEnabled());
        // Opened fitted to the width: the page fills the view's width, portrait A4 shape.
        QTRY_VERIFY2(pdf->ShownPageSize().width() > pdf->saView->viewport()->width() * 3 / 4 &&
                         pdf->ShownPageSize().width() <= pdf->saView->viewport()->width(),
                     qPrintable(QStringLiteral("%1 in %2").arg(pdf->ShownPageSize().width()).arg(pdf->saView->viewport()->width())));
        QSize shown = pdf->ShownPageSize();
        // Compares the shape without dividing: height / width should be 842 / 595. The slack of
        // 1,684 allows for rounding to whole pixels, a little under 3 in height. A page 600 wide
        // and 849 high differs by 45.
        QVERIFY(std::abs(shown.height() * 595 - shown.width() * 842) < 842 * 2);

        // A set zoom of 100 % shows A4 at its printed size on a 96 dpi screen.
        pane->frPreview_main->PassCommand(ptPDF, pcPDFSetZoom, 100);
        QCOMPARE(pane->lblPDFZoom->text(), QStringLiteral("100%"));
        // 595 points at 96 dpi are 595 x 96 / 72 = 793 pixels; at 125 % that becomes 992.
        QVERIFY(std::abs(pdf->ShownPageSize().width() - 793) <= 2);
        pane->actPDFZoomIn->trigger();
        QCOMPARE(pane->lblPDFZoom->text(), QStringLiteral("125%"));
        QVERIFY(std::abs(pdf->ShownPageSize().width() - 992) <= 2);
        pane->actPDFZoomOut->trigger();
        // Two steps down from 125 %: first 100, then 75.
        pane->actPDFZoomOut->trigger();
        QCOMPARE(pane->lblPDFZoom->text(), QStringLiteral("75%"));
        QCOMPARE(pane->frPreview_main->PassQuery(ptPDF, pqCurrentZoom), 75);
        // Values outside the range are brought to its ends, 5 to 10 % and 1,000 to 800 %, and a
        // further step at either end changes nothing.
        pane->frPreview_main->PassCommand(ptPDF, pcPDFSetZoom, 5);
        QCOMPARE(pane->lblPDFZoom->text(), QStringLiteral("10%"));
        pane->actPDFZoomOut->trigger();
        QCOMPARE(pane->lblPDFZoom->text(), QStringLiteral("10%"));
        pane->frPreview_main->PassCommand(ptPDF, pcPDFSetZoom, 1000);
        QCOMPARE(pane->lblPDFZoom->text(), QStringLiteral("800%"));
        pane->actPDFZoomIn->trigger();
        QCOMPARE(pane->lblPDFZoom->text(), QStringLiteral("800%"));
        pane->frPreview_main->PassCommand(ptPDF, pcPDFSetZoom, 90);
        // From a value between the steps, zooming in goes to the next step: 90 becomes 100, not
        // 115.
        pane->actPDFZoomIn->trigger();
        QCOMPARE(pane->lblPDFZoom->text(), QStringLiteral("100%"));

        // Paging: next, last (the landscape A5 page), previous, first, a typed page 0.
        pane->actPDFNextPage->trigger();
        QCOMPARE(pane->lblPDFPages->text(), QStringLiteral("2 / 3"));
        QVERIFY(pane->actPDFFirstPage->isEnabled() && pane->actPDFNextPage->isEnabled());
        pane->actPDFLastPage->trigger();
        QCOMPARE(pane->lblPDFPages->text(), QStringLiteral("3 / 3"));
        QVERIFY(!pane->actPDFNextPage->isEnabled() && !pane->actPDFLastPage->isEnabled());
        shown = pdf->ShownPageSize();
        // The zoom is still 100 % from the steps above, so A5 on its side, 595 x 420 points, comes
        // to about 793 x 559 pixels.
        QVERIFY2(std::abs(shown.width() - 793) <= 2 && std::abs(shown.height() - 559) <= 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
        // Fit page: the whole landscape page inside the view.
        pane->actPDFZoomPage->trigger();
        shown = pdf->ShownPageSize();
        QVERIFY(shown.width() <= pdf->saView->viewport()->width() && shown.height() <= pdf->saView->viewport()->height());
        // The fitted percentage depends on the size of the view, so the label is compared with the
        // previewer's own figure instead of a fixed number.
        QCOMPARE(pane->lblPDFZoom->text(), QString::number(pdf->GetCurrentZoom()) + QLatin1Char('%'));
        pane->actPDFPrevPage->trigger();
        QCOMPARE(pane->lblPDFPages->text(), QStringLiteral("2 / 3"));
        // A page number below the first is brought up to page 1, and the query counts pages from 1
        // as the label does.
        pane->frPreview_main->PassCommand(ptPDF, pcPDFGoPage, 0);
        QCOMPARE(pane->lblPDFPages->text(), QStringLiteral("1 / 3"));
        QCOMPARE(pane->frPreview_main->PassQuery(ptPDF, pqCurrentPage), 1);

        // Another kind hides the PDF tools.
        Select(*form, FileByTail("APP.EXE"));
        QVERIFY(!pane->pnPDF->isVisible());
        OnPrompt = nullptr;
    }

    void lockedPdfAsksForItsPassword() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or qpdf is missing: no fixture image");
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        auto* pdf = static_cast<TfrPreviewPDF*>(pane->frPreview_main->Previewer(ptPDF));
        const int lock = FileByTail("LOCK.PDF");

        // Its thumbnail is the padlock picture, stored like any other.
        bool byPreview = false;
        // Runs before the file is selected and before a password is given, so making the thumbnail
        // must work without one.
        QVERIFY(pane->GetThumbnail(lock, byPreview));
        QVERIFY(!Files.List[size_t(lock)].FileInfo.Thumbnail.Image.get().empty());

        Select(*form, lock);
        QCOMPARE(pane->frPreview_main->PreviewType(), ptPDF);
        QVERIFY(pdf->pnPassword->isVisible());
        QVERIFY(!pdf->saView->isVisible());
        bool padlock = false;
        for (const QLabel* l : pdf->pnPassword->findChildren<QLabel*>()) padlock |= !l->pixmap().isNull();
        QVERIFY(padlock);
        QVERIFY(!pane->pnPDF->isVisible());
        QCOMPARE(pdf->lblPassword->text(), QStringLiteral("This file is protected with a password."));
        QCOMPARE(pdf->btnPassword->text(), QStringLiteral("Enter Password..."));

        // Must be called before the button is clicked: the click does not return until the
        // password dialog has closed, so the typing has to come from a timer that fires inside the
        // dialog's own event loop. The text is captured by value because this call is over by
        // then.
        auto answer = [](const QString& Text) {
            QTimer::singleShot(50, [Text] {
                // The dialog belongs to the previewer and is not handed out, so it is looked up
                // among the open top-level windows.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<TfPreviewPasswordDialog*>(w); d && d->isVisible()) {
                        // OK waits for the first character typed.
                        QVERIFY(!d->btnOk->isEnabled());
                        QTest::keyClicks(d->edPassword, Text);
                        QVERIFY(d->btnOk->isEnabled());
                        QCOMPARE(d->windowTitle(), QStringLiteral("Password"));
                        QTest::keyClick(d->edPassword, Qt::Key_Return);
                    }
            });
        };
        // The wrong password goes first, to show that the panel stays up with a new message and
        // that the same button can ask again.
        answer(QStringLiteral("guess"));
        pdf->btnPassword->click();
        QCOMPARE(pdf->lblPassword->text(), QStringLiteral("The password is wrong. Try again."));
        QVERIFY(pdf->pnPassword->isVisible());
        answer(QStringLiteral("secret"));
        pdf->btnPassword->click();
        QVERIFY(!pdf->pnPassword->isVisible());
        QVERIFY(pdf->saView->isVisible());
        QVERIFY(pane->pnPDF->isVisible());
        QCOMPARE(pane->lblPDFPages->text(), QStringLiteral("1 / 3"));
        OnPrompt = nullptr;
    }

    void pdfThumbnailAndDetails() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or qpdf is missing: no fixture image");
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(OpenImage(*form));
        TfrPreview* pane = Pane(*form);
        const int doc = FileByTail("DOC.PDF");
        bool byPreview = false;
        QVERIFY(pane->GetThumbnail(doc, byPreview));
        const TThumbnail& t = Files.List[size_t(doc)].FileInfo.Thumbnail;
        QImage i;
        i.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG");
        // The long side fills the box: 842 becomes 114, and the width follows as 114 x 595 / 842,
        // about 80.
        QCOMPARE(i.height(), 114);  // the A4 page into the 114-pixel box
        QVERIFY(std::abs(i.width() - 114 * 595 / 842) <= 1);
        // The blue square near the top left of page one.
        const QColor c = i.pixelColor(i.width() * 150 / 595, i.height() * 150 / 842);
        // Limits instead of an exact colour, because scaling and JPEG change the pixel values a
        // little.
        QVERIFY2(c.blue() > 180 && c.red() < 80, qPrintable(c.name()));

        const TDetails details = pane->GetDetails(doc);
        bool title = false, creator = false;
        for (const auto& line : details) {
            // Caption and value are searched as one text, so the test does not depend on the
            // captions or on the order of the lines.
            const QString s = QString::fromStdString(line.Caption + "=" + line.Value);
            title |= s.contains(QStringLiteral("Quarterly figures"));
            creator |= s.contains(QStringLiteral("Ledger"));
        }
        QVERIFY(title && creator);
        OnPrompt = nullptr;
    }

    void programFileShowsVersionAndIcon() {
        if (!haveTools) QSKIP("mkfs.fat, mtools or qpdf is missing: no fixture image");
        auto form = OpenMainForm(QSize(1200, 800));
        QVERIFY(OpenImage(*form));
        if (!form->blnPreview) form->actPreview->trigger();
        TfrPreview* pane = Pane(*form);
        auto* exe = static_cast<TfrPreviewExe*>(pane->frPreview_main->Previewer(ptExe));
        QVERIFY(exe);

        Select(*form, FileByTail("APP.EXE"));
        QCOMPARE(pane->frPreview_main->PreviewType(), ptExe);
        QVERIFY(exe->isVisible());
        QCOMPARE(exe->lblName->text().toUpper(), QStringLiteral("APP.EXE"));
        QCOMPARE(exe->lvMain->topLevelItemCount(), 12);
        QCOMPARE(exe->lvMain->headerItem()->text(0), QStringLiteral("Property"));
        // Looks the row up at each call, so it stays valid after another selection has filled the
        // list anew; a kept item pointer might not.
        auto row = [exe](int i) { return exe->lvMain->topLevelItem(i); };
        QCOMPARE(row(0)->text(0), QStringLiteral("Company"));
        QCOMPARE(row(0)->text(1), QStringLiteral("Lintel Works"));
        QCOMPARE(row(2)->text(1), QStringLiteral("2.4.1.7"));
        QCOMPARE(row(6)->text(1), QStringLiteral("sample.exe"));
        QCOMPARE(row(7)->text(1), QString::fromUtf8("Sample \xc3\x84pp"));
        // No string was written for this row: it is still listed, with an empty value.
        QCOMPARE(row(9)->text(1), QString());
        // The 48-pixel red icon wins over the 32-pixel blue one.
        const QImage icon = exe->imgIcon->pixmap().toImage();
        QCOMPARE(icon.size(), QSize(48, 48));
        QCOMPARE(icon.pixelColor(24, 24).name(), QStringLiteral("#ff0000"));

        // A damaged DOS header: the system icon, name and type, twelve empty values.
        Select(*form, FileByTail("BADHDR.EXE"));
        QCOMPARE(exe->lblName->text().toUpper(), QStringLiteral("BADHDR.EXE"));
        QCOMPARE(exe->lvMain->topLevelItemCount(), 12);
        for (int i = 0; i < 12; ++i) QVERIFY(row(i)->text(1).isEmpty());
        // BADHDR.EXE does contain the red 48-pixel icon, so a red centre would mean that the
        // reader went on past the bad header.
        QVERIFY(exe->imgIcon->pixmap().toImage().pixelColor(24, 24).name() != QStringLiteral("#ff0000"));

        // The thumbnail: the icon on the dark band, then version rows.
        bool byPreview = false;
        const int app = FileByTail("APP.EXE");
        QVERIFY(pane->GetThumbnail(app, byPreview));
        const TThumbnail& t = Files.List[size_t(app)].FileInfo.Thumbnail;
        QImage i;
        i.loadFromData(reinterpret_cast<const uchar*>(t.Image.get().data()), int(t.Image.get().size()), "JPG");
        QCOMPARE(i.size(), QSize(114, 114));
        const QColor c = i.pixelColor(18, 18);
        QVERIFY2(c.red() > 200 && c.green() < 60, qPrintable(c.name()));
        OnPrompt = nullptr;
    }

    // The reader over damaged, hostile and unusual program files.
    void readerIsBoundedByTheData_data() {
        // The column names and types must match the QFETCH lines of the test below. An icon size
        // and depth of 0 stand for no icon found.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("company");
        QTest::addColumn<int>("iconSize");
        QTest::addColumn<int>("iconDepth");
        const QByteArray good = BuildPe({VersionBlock(kStrings), {IconImage(48, 32, qRgb(255, 0, 0))}});
        const QString company = QStringLiteral("Lintel Works");
        QTest::newRow("whole") << good << true << company << 48 << 2;
        // Damaged rows start again from the whole file, so each shows the effect of its own change
        // alone.
        QByteArray b = good;
        b[8] = 3;
        QTest::newRow("dos header 3 paragraphs") << b << false << QString() << 0 << 0;
        b = good;
        // Far past the end as an unsigned offset; read as a signed 32-bit number it would be -256,
        // before the start.
        Put32(b, 60, 0xFFFFFF00);
        QTest::newRow("pe header far past the end") << b << false << QString() << 0 << 0;
        b = good;
        Put16(b, 0x86, 0);
        QTest::newRow("no sections") << b << false << QString() << 0 << 0;
        b = good;
        // The table would need 65,535 x 40 bytes, far more than the file has. The one real entry
        // comes first and must still be used.
        Put16(b, 0x86, 0xFFFF);
        QTest::newRow("section count past the data") << b << true << company << 48 << 2;
        b = good;
        Put32(b, 0x80 + 24 + 0xE0 + 20, 0x7FFFFFF0);
        QTest::newRow("section past the end") << b << false << QString() << 0 << 0;
        // 0x150 lies before the section table at 0x178, so the file ends inside the optional
        // header.
        QTest::newRow("truncated in the headers") << good.left(0x150) << false << QString() << 0 << 0;
        b = good;
        // Finds the root node by the start of its UTF-16 key, then steps back over the three
        // header fields to its length word. The explicit 7 is needed because the pattern contains
        // zero bytes.
        const int at = int(b.indexOf(QByteArray("V\0S\0_\0V", 7))) - 6;
        // The stated length now runs past the end of the file. The block still counts as found,
        // but without strings, and the icon is not affected.
        Put16(b, at, 0xFFFF);
        QTest::newRow("version block past the end") << b << true << QString() << 48 << 2;
        b = good;
        // The first child starts 92 bytes into the block. Filling from 96 keeps its length and
        // value length and ruins everything from its type on.
        for (int i = at + 0x60; i < b.size() - 64; ++i) b[i] = char(0xFF);
        QTest::newRow("version strings garbled") << b << true << QString() << 48 << 2;
        // The section claims 3,276,800 bytes while only about 70,000 more follow it. The strings
        // must still be found; the icon is expected to be left out.
        TPeParts past{VersionBlock(kStrings), {IconImage(32, 32, qRgb(255, 0, 0))}, 0, 50 * 65536};
        QTest::newRow("section runs past the file: strings, no icon") << BuildPe(past) + QByteArray(70000, '\0') << true << company << 0 << 0;
        // The version block starts 65,336 bytes into the section, 200 before the 65,536 mark, and
        // is longer than that, so it lies across the mark.
        TPeParts straddle{VersionBlock(kStrings), {}, 65536 - 200, -1};
        QTest::newRow("version block across a window") << BuildPe(straddle) << true << company << 0 << 0;
        // Equal sizes, so the depth decides. The 32-bit icon is in the middle, where neither the
        // first nor the last one found would be right.
        TPeParts small{VersionBlock(kStrings),
                       {IconImage(32, 4, qRgb(0, 0, 255)), IconImage(32, 32, qRgb(0, 255, 0)), IconImage(32, 8, qRgb(255, 0, 0))},
                       0, -1};
        QTest::newRow("32-pixel icons only: the 32-bit one") << BuildPe(small) << true << company << 32 << 2;
        TPeParts noTranslation{VersionBlock(kStrings, false), {}, 0, -1};
        QTest::newRow("no translation") << BuildPe(noTranslation) << true << QString() << 0 << 0;
        QList<std::pair<QString, QString>> big = kStrings;
        // 2,400 characters are 4,800 bytes, which takes the block past 5,000 together with the
        // other strings.
        big << std::pair{QStringLiteral("Comments"), QString(2400, QLatin1Char('c'))};
        QTest::newRow("version block of 5000 bytes") << BuildPe({VersionBlock(big), {}, 0, -1}) << true << company << 0 << 0;
    }

    void readerIsBoundedByTheData() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, version);
        QFETCH(QString, company);
        QFETCH(int, iconSize);
        QFETCH(int, iconDepth);
        const TExeScan scan = ScanBytes(bytes);
        QCOMPARE(scan.VersionFound, version);
        QCOMPARE(QString::fromStdString(scan.Strings[0]), company);
        // The choice is an index into the scan's icons, negative when there is none; the two
        // comparisons below turn that into the 0 used in the rows.
        const int best = TExeResourceReader::ChooseBestIcon(scan.Icons);
        QCOMPARE(best < 0 ? 0 : scan.Icons[size_t(best)].Size, iconSize);
        QCOMPARE(best < 0 ? 0 : scan.Icons[size_t(best)].Depth, iconDepth);
        if (best >= 0) {
            const std::vector<uint8_t>& f = scan.Icons[size_t(best)].IconFile;
            // The size and depth could be right while the data is not, so the chosen icon must
            // also load as a complete ICO file.
            QVERIFY(!QImage::fromData(f.data(), int(f.size()), "ICO").isNull());
        }
    }
};

QTEST_MAIN(TestPreviewPdfExe)
#include "tst_preview_pdf_exe.moc"
