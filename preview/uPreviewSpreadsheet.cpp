/*
 * Shows a workbook as a grid with one tab per sheet, and draws thumbnails from a sheet's HTML.
 * PreviewFile leads to LoadWorkbook, which takes the bytes from the host, opens them on a worker
 * thread, fills the tabs and calls ShowSheet; a later tab change reaches ShowSheet through
 * tsMainClick. The window handles events while a worker runs, so the frame may be destroyed, the
 * job aborted or the workbook replaced meanwhile, and the code checks for this after each wait.
 * GetThumbnail works apart from this, with its own workbook and results held in locals.
 */
#include "preview/uPreviewSpreadsheet.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "common/e_uLanguage.h"
#include "gui/uGuiFunctions.h"
#include "gui/uOffThread.h"
#include "gui/uQtText.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewPasswordDialog.h"
#include "preview/uPreviewSpreadsheet_Workbook.h"
#include "engine/e_uFailures.h"

namespace {
// A sheet whose HTML is no longer than this shows nothing worth a thumbnail.
constexpr int kEmptySheetHtml = 260;

// The password typed for a workbook, kept for the program run and wiped when it ends.
struct TRememberedPassword {
    QString Value;
    void Set(const QString& NewValue) {
        Value.fill(QChar(0));
        Value = NewValue;
    }
    ~TRememberedPassword() { Value.fill(QChar(0)); }
};
// One instance serves the whole process, so a password typed in one frame is also tried on
// workbooks opened in another.
TRememberedPassword SpreadsheetPassword;



// Makes a deep copy, so the caller can free the host's buffer while a worker still reads these
// bytes.
QByteArray ToBytes(const TByteDynArray& Data) {
    return QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
}

// The thumbnail picture of a sheet's HTML: drawn at twice the box, from 7 pixels down, with
// a 12-pixel strip cut off on the left. Touches no widget: it runs off the GUI thread.
QImage RenderSheetThumbnail(const QString& Html, const TThumbnailJob& Job) {
    // A 96x96 box gives a 204x192 canvas; cutting the 12 pixel strip leaves 192x192, exactly twice
    // the box. Sizes below 1 count as 1.
    const int w = 2 * std::max(1, Job.Width) + 12, h = 2 * std::max(1, Job.Height);
    THtmlSandboxDocument doc;
    doc.setHtml(Html.left(SpreadsheetThumbnailHtmlMax));
    doc.setTextWidth(w);
    QImage bmp(w, h, QImage::Format_RGB32);
    bmp.fill(Job.bgColor.isValid() ? Job.bgColor : QColor(Qt::white));
    {
        // The inner block ends the painter before the image is copied. The shift by -7 puts
        // document row 7 on picture row 0.
        QPainter p(&bmp);
        p.translate(0, -7);
        doc.drawContents(&p, QRectF(0, 7, w, h));
    }
    return bmp.copy(12, 0, w - 12, h);
}
}  // namespace

// Goes by the extension alone, not by the content; any other extension, such as ods, gives an
// empty name.
std::string GetSpreadsheetAppName(const std::string& FileName) {
    const std::string e = PreviewExtension(FileName);
    if (e == "xls" || e == "xlt") return "Microsoft Excel 97-2003";
    if (e == "xla" || e == "xlam" || e == "xlsm" || e == "xlsx" || e == "xltm" || e == "xltx") return "Microsoft Excel";
    return std::string();
}

TfrPreviewSpreadsheet::TfrPreviewSpreadsheet(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewSpreadsheet"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    pnDocument = new QWidget(this);
    pnDocument->setObjectName(QStringLiteral("pnDocument"));
    auto* d = new QVBoxLayout(pnDocument);
    d->setContentsMargins(0, 0, 0, 0);
    d->setSpacing(0);
    hvMain = new TSheetView(pnDocument);
    hvMain->setObjectName(QStringLiteral("hvMain"));
    hvMain->setFrameShape(QFrame::NoFrame);
    hvMain->setFocusPolicy(Qt::StrongFocus);
    d->addWidget(hvMain, 1);
    lblRowsShown = MakeShownAmountLabel(pnDocument, "lblRowsShown");
    d->addWidget(lblRowsShown);
    tsMain = new QTabBar(pnDocument);
    tsMain->setObjectName(QStringLiteral("tsMain"));
    tsMain->setShape(QTabBar::RoundedSouth);
    tsMain->setExpanding(false);
    tsMain->setUsesScrollButtons(true);
    tsMain->setDrawBase(true);
    // currentChanged also fires when code adds, removes or selects tabs, so the places that refill
    // the bar block its signals.
    connect(tsMain, &QTabBar::currentChanged, this, [this] { tsMainClick(); });
    d->addWidget(tsMain);
    tsMain->hide();
    v->addWidget(pnDocument);

    // The panel is a child of the frame and not of pnDocument, so it stays visible when
    // ShowPasswordPanel hides the document.
    pnPassword = new TPreviewPasswordPanel(this, Host->PasswordPicture, true);
    imgPassword = pnPassword->imgPassword;
    lblPassword = pnPassword->lblPassword;
    btnPassword = pnPassword->btnPassword;
    connect(btnPassword, &QPushButton::clicked, this, [this] { btnPasswordClick(); });
    hide();
}

TfrPreviewSpreadsheet::~TfrPreviewSpreadsheet() = default;

void TfrPreviewSpreadsheet::ShowPasswordPanel(bool Value) {
    pnDocument->setVisible(!Value);
    pnPassword->ShowPanel(Value);
}

// True means that something is on show, which may be the password panel instead of a sheet. The
// panel's texts are set again each time because an earlier file may have left the wrong-password
// text there.
bool TfrPreviewSpreadsheet::PreviewFile(const std::string& FileName, bool) {
    try {
        if (Host()->CanPreviewAbort()) return false;
        hvMain->hide();
        tsMain->hide();
        lblRowsShown->hide();
        IsPreviewPasswordProtected = false;
        ShowPasswordPanel(false);
        lblPassword->setText(PM(34));
        btnPassword->setText(PM(37));
        FFileName = FileName;
        return LoadWorkbook();
    } catch (...) {
        NoteCaughtException("preview of workbook " + FileName);
        return false;
    }
}

// Fetches the bytes through the host on each call, since the previous call emptied the host's
// buffer; this lets btnPasswordClick simply call it again. Callers must clear
// IsPreviewPasswordProtected first, because it is only ever set here.
bool TfrPreviewSpreadsheet::LoadWorkbook() {
    QPointer<TfrPreviewSpreadsheet> self(this);
    TfrPreview_main* host = Host();
    FWorkbook.reset();
    if (!host->PrefillPreviewedFile(0, 0, false) || !self || host->PreviewedFile.Truncated) return false;
    TByteDynArray& data = host->PreviewedFile.Data;
    if (IsWrongXlsData(data.data(), data.size(), PreviewExtension(FFileName))) return false;
    const QByteArray bytes = ToBytes(data);
    // The copy above is now the only one needed, so the host's memory is released before parsing
    // starts.
    data.clear();
    data.shrink_to_fit();
    PumpMessages();
    if (!self || host->CanPreviewAbort() || bytes.isEmpty()) return false;

    // The workbook is read on a thread of its own (a compound file in the helper process),
    // the window answering meanwhile; a new selection stops it.
    const QString password = SpreadsheetPassword.Value;
    // Set only if OpenWorkbook asks for a password, which tells a locked workbook from an
    // unreadable one. The worker writes these locals, and they are read after RunOffGuiThread
    // returns.
    bool asked = false;
    TDecodeStatus failure = dsOk;
    std::shared_ptr<TWorkbook> book;
    const bool ran = RunOffGuiThread(
        [&] {
            book = OpenWorkbook(bytes, [&asked, &password] {
                asked = true;
                return password;
            }, &failure);
        },
        [self, host] { return !self || host->CanPreviewAbort(); });
    if (!self || !ran || host->CanPreviewAbort()) return false;
    if (asked) IsPreviewPasswordProtected = true;
    // A workbook that did not open and never asked for a password fails the preview. One that
    // asked shows the panel and counts as success.
    if (!book) {
        if (failure != dsOk) host->GetReaderFailedDetails(failure, true);
        if (!IsPreviewPasswordProtected) return false;
        // Text 38 is for a remembered password that was tried and did not open the file, 34 for
        // when there was none to try.
        lblPassword->setText(PM(!password.isEmpty() ? 38 : 34));
        ShowPasswordPanel(true);
        return true;
    }
    ShowPasswordPanel(false);
    if (book->SheetCount() <= 0) return false;
    FWorkbook = std::move(book);
    {
        // Without the blocker, each change to the tabs could start ShowSheet on a half-filled bar.
        const QSignalBlocker quiet(tsMain);
        while (tsMain->count() > 0) tsMain->removeTab(tsMain->count() - 1);
        for (int i = 0; i < FWorkbook->SheetCount(); ++i)
            tsMain->addTab(isRightToLeft() ? QStringLiteral("      ") : FWorkbook->SheetName(i));
        const int active = FWorkbook->ActiveSheet();
        // An active index outside the tabs falls back to the first sheet.
        tsMain->setCurrentIndex(active >= 0 && active < tsMain->count() ? active : 0);
    }
    // A workbook whose sheet on show cannot be read (damaged, over a cap) is not shown.
    if (!ShowSheet()) {
        // ShowSheet also returns false when the frame was destroyed during the read, so members
        // may be touched only after this test.
        if (self) FWorkbook.reset();
        return false;
    }
    PumpMessages();
    if (!self) return false;
    tsMain->show();
    // ClearPreview does nothing while this flag is true, so it is lowered once there is a sheet to
    // clear.
    IsWorkbookClear = false;
    return true;
}

// Sheet is handed back next to the HTML because the caller needs its row and column counts for the
// details. Html is empty when the sheet cannot be read.
bool TfrPreviewSpreadsheet::ExportSheet(TWorkbook& Book, int SheetIndex, int MaxChars, TSheetData& Sheet, QString& Html) {
    Html.clear();
    if (!Book.ReadSheet(SheetIndex, Sheet)) return false;
    Html = ExportSheetToHtml(Sheet, MaxChars);
    return true;
}

// Called from a Qt signal, so exceptions are caught here and do not unwind through Qt.
void TfrPreviewSpreadsheet::tsMainClick() {
    try {
        ShowSheet();
    } catch (...) {
        NoteCaughtException("sheet of the workbook");
    }
}

// Only one run reads sheets at a time. A call made during that run just leaves a request and
// returns true, and the running loop picks it up.
bool TfrPreviewSpreadsheet::ShowSheet() {
    if (FSheetBusy) {
        // A tab chosen while a sheet is read: the running read stops and reads this one.
        FSheetAgain = true;
        return true;
    }
    QPointer<TfrPreviewSpreadsheet> self(this);
    TfrPreview_main* host = Host();
    FSheetBusy = true;
    bool shown = false;
    // If tab 2 is chosen while sheet 0 is read, the nested call sets FSheetAgain, the stop
    // question below answers true, and the next round reads currentIndex again, now 2. Several
    // quick changes thus end in one read of the last tab chosen.
    for (;;) {
        FSheetAgain = false;
        // This reference keeps the workbook alive for the worker even if ClearPreview or
        // LoadWorkbook resets FWorkbook meanwhile.
        const std::shared_ptr<TWorkbook> book = FWorkbook;
        if (!book) break;
        const int index = tsMain->currentIndex();
        hvMain->clear();
        lblRowsShown->hide();
        // Read and laid out on a thread of its own: the window answers meanwhile, whatever
        // the sheet's size. The grid holds the whole sheet, or the whole rows of a sheet cut
        // at the cell budget.
        TSheetData sheet;
        std::shared_ptr<const TSheetGrid> grid;
        bool read = false;
        int rowCount = 0, colCount = 0, rowsShown = 0;
        const bool ran = RunOffGuiThread(
            [&] {
                read = book->ReadSheet(index, sheet);
                if (!read) return;
                // The counts are taken now because the sheet is moved into the grid below and
                // cannot be relied on afterwards.
                rowCount = sheet.RowCount;
                colCount = sheet.ColCount;
                rowsShown = SheetRowsShown(sheet);
                // A cancelled read skips the costly layout and leaves the grid null, which the
                // check after the wait treats as nothing to show.
                if (!IsWorkCancelled()) grid = MakeSheetGrid(std::move(sheet), rowsShown, colCount);
            },
            [self, host] { return !self || host->CanPreviewAbort() || self->FSheetAgain; });
        if (!self) return false;
        // Tested before the failure check, because a read stopped for another tab is a reason to
        // start again, not to give up.
        if (FSheetAgain) continue;
        // A different FWorkbook means the file was changed or cleared during the read, so this
        // grid belongs to something no longer on show.
        if (!ran || !read || !grid || FWorkbook != book) break;
        // Scroll bars first: a change after the grid is set would lay it out again.
        hvMain->setHorizontalScrollBarPolicy(isRightToLeft() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        hvMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        hvMain->show();
        hvMain->SetGrid(grid);
        // A sheet larger than the budget says how much of it is shown.
        if (rowsShown < rowCount) {
            lblRowsShown->setText(Q(Fmt(PM(62, "rows 1-%s of %s shown").toStdString(), FormatNumber(rowsShown),
                                        FormatNumber(rowCount))));
            lblRowsShown->show();
        }
        host->GetSpreadsheetDetails(GetSpreadsheetAppName(PreviewLink().GetFileName(host->PreviewedFile.FileIndex)),
                                    book->SheetCount(), book->SheetName(index).toStdString(), rowCount, colCount, true);
        shown = true;
        break;
    }
    if (self) FSheetBusy = false;
    return shown;
}

// The dialog runs its own event loop, so the frame may be gone when it closes.
void TfrPreviewSpreadsheet::btnPasswordClick() {
    QPointer<TfrPreviewSpreadsheet> self(this);
    QString typed;
    const bool ok = AskPreviewPassword(this, typed);
    if (!self || !ok) return;
    // Must come before the reload, because LoadWorkbook takes the password from here.
    SpreadsheetPassword.Set(typed);
    typed.fill(QChar(0));
    // While the host has this flag set nothing is reloaded; the stored password is still there for
    // the next load.
    if (Host()->PreviewedFile.IsPrepearing) return;
    try {
        IsPreviewPasswordProtected = false;
        LoadWorkbook();
    } catch (...) {
        NoteCaughtException("workbook with a password");
    }
}

// Returns true with a picture, details or both, as ReceiveType asks, or true with only the
// password flags set for a locked workbook. Any other failure or an abort returns false.
bool TfrPreviewSpreadsheet::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewSpreadsheet> self(this);
    TfrPreview_main* host = Host();
    try {
        if (!host->PrefillThumbnailFile(0, 0, false) || !self || host->ThumbnailFile.Truncated) return false;
        TByteDynArray& data = host->ThumbnailFile.Data;
        if (IsWrongXlsData(data.data(), data.size(), PreviewExtension(Job.FileName))) return false;
        IsThumbnailPasswordProtected = false;
        const QByteArray bytes = ToBytes(data);
        host->ThumbnailFile.Data.clear();
        host->ThumbnailFile.Data.shrink_to_fit();
        PumpMessages();
        if (!self || host->CanThumbnailAbort()) return false;
        // Read, exported and drawn on a thread of its own; the answers land in these.
        bool result = false, locked = false;
        TDecodeStatus failure = dsOk;
        int sheetCount = 0, shown = 0;
        QString sheetName;
        TSheetData sheet;
        // The worker reads this copy, so it does not touch the caller's Job, which is filled in
        // only after the wait.
        const TThumbnailJob ask = Job;
        QImage picture;
        const bool ran = RunOffGuiThread(
            [&] {
                // Thumbnails never offer the remembered password.
                std::unique_ptr<TWorkbook> book = OpenWorkbook(bytes, [&locked] {
                    locked = true;
                    return QString();
                }, &failure);
                if (!book) {
                    // A locked workbook is a valid answer, not a failure; the code after the wait
                    // turns it into the password flags.
                    result = locked;
                    return;
                }
                sheetCount = book->SheetCount();
                if (sheetCount <= 0) return;
                shown = book->ActiveSheet();
                QString html;
                if (!ExportSheet(*book, shown, SpreadsheetThumbnailHtmlMax, sheet, html)) return;
                // Looks for a sheet with content when the active one is nearly empty. With HTML
                // lengths of 200, 900 and 180 and sheet 2 active, 180 starts the search, sheet 0
                // is taken but 200 is still too short, and sheet 1 ends it. If all are short, the
                // last one read is kept.
                for (int i = 0; html.size() <= kEmptySheetHtml && i < sheetCount && !IsWorkCancelled(); ++i) {
                    TSheetData other;
                    QString otherHtml;
                    // The active sheet was exported already, and a sheet that cannot be read is
                    // passed over without failing the thumbnail.
                    if (i == book->ActiveSheet() || !ExportSheet(*book, i, SpreadsheetThumbnailHtmlMax, other, otherHtml))
                        continue;
                    shown = i;
                    sheet = std::move(other);
                    html = std::move(otherHtml);
                }
                sheetName = book->SheetName(shown);
                // Drawing is skipped when only details are wanted. The export above is still
                // needed, as it supplies the counts and settles which sheet is named.
                if (ask.ReceiveType & rtContent) picture = RenderSheetThumbnail(html, ask);
                result = true;
            },
            [self, host] { return !self || host->CanThumbnailAbort(); });
        if (!self || !ran || host->CanThumbnailAbort()) return false;
        if (locked && result) {
            IsThumbnailPasswordProtected = true;
            Job.IsPasswordProtected = true;
            return true;
        }
        if (!result) {
            // The job still fails, but a caller that asked for details learns why the file could
            // not be read.
            if (failure != dsOk && (Job.ReceiveType & rtDetails)) Job.Details = host->GetReaderFailedDetails(failure, false);
            return false;
        }
        if (Job.ReceiveType & rtDetails)
            Job.Details = host->GetSpreadsheetDetails(GetSpreadsheetAppName(Job.FileName), sheetCount,
                                                      sheetName.toStdString(), sheet.RowCount, sheet.ColCount, false);
        if (Job.ReceiveType & rtContent) Job.DestBMP = picture;
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

// Drops only the frame's own reference. A ShowSheet still waiting holds another and finds
// afterwards that FWorkbook no longer matches.
void TfrPreviewSpreadsheet::ClearPreview() {
    if (IsWorkbookClear) return;
    FWorkbook.reset();
    hvMain->clear();
    lblRowsShown->hide();
    {
        // Removing the current tab emits currentChanged, which would call ShowSheet in the middle
        // of clearing.
        const QSignalBlocker quiet(tsMain);
        while (tsMain->count() > 0) tsMain->removeTab(tsMain->count() - 1);
    }
    IsWorkbookClear = true;
}

// Only the grid counts: focus on the tab bar or on the password button gives false.
bool TfrPreviewSpreadsheet::IsFocused() const { return hvMain->hasFocus(); }
void TfrPreviewSpreadsheet::SetFocusToShowed() { hvMain->setFocus(); }
