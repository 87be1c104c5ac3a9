/*
 * Shows a PDF in the preview pane one rendered page at a time, and makes thumbnails from the first
 * page. A file is read whole into FLocked, and LoadPdf then either opens it or shows the password
 * panel, whose button asks for a password and runs LoadPdf again on the same bytes. Once a
 * document is open, paging and zoom commands change FPage, FFit and FZoom. A page is drawn in a
 * fixed order: ApplyFit works out FZoom for the current page unless the zoom was set by hand, then
 * ShowPage renders at that zoom. Thumbnails use their own document and leave the shown one alone.
 */
#include "preview/uPreviewPDF.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <poppler-qt6.h>

#include <algorithm>

#include "common/e_uLanguage.h"
#include "gui/uQtText.h"
#include "gui/uGuiFunctions.h"
#include "preview/uPreviewPasswordDialog.h"
#include "engine/e_uFailures.h"

namespace {
// Screen pixels per PDF point at 100 %: a 96 dpi screen shows the printed size.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
// The largest page picture rendered, in pixels: larger zooms of large pages render less sharp.
constexpr double kMaxPagePixels = 24.0 * 1024 * 1024;
// The password typed for a PDF, kept for the program run.
QByteArray PdfPassword;


std::unique_ptr<Poppler::Document> LoadDocument(const QByteArray& Bytes) {
    if (Bytes.isEmpty()) return nullptr;
    std::unique_ptr<Poppler::Document> d = Poppler::Document::loadFromData(Bytes);
    if (!d) return nullptr;
    d->setRenderHint(Poppler::Document::Antialiasing);
    d->setRenderHint(Poppler::Document::TextAntialiasing);
    return d;
}

// A page at a resolution, kept under the pixel cap.
QImage RenderPage(const Poppler::Document& Document, int Index, double Dpi) {
    // The pixel count grows with the square of the resolution, so the reduction is a square root.
    // A 612 x 792 point page at 768 dpi would take 55,148,544 pixels against a cap of 25,165,824;
    // the factor is about 0.676 and the page is rendered at about 519 dpi.
    std::unique_ptr<Poppler::Page> page(Document.page(Index));
    if (!page) return QImage();
    const QSizeF points = page->pageSizeF();
    const double pixels = points.width() * points.height() * (Dpi / 72.0) * (Dpi / 72.0);
    if (pixels > kMaxPagePixels) Dpi *= std::sqrt(kMaxPagePixels / pixels);
    return page->renderToImage(Dpi, Dpi);
}
}  // namespace

TfrPreviewPDF::TfrPreviewPDF(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewPDF"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    saView = new QScrollArea(this);
    saView->setObjectName(QStringLiteral("saView"));
    saView->setAlignment(Qt::AlignCenter);
    saView->setBackgroundRole(QPalette::Dark);
    saView->setFrameShape(QFrame::NoFrame);
    imgPage = new QLabel(saView);
    imgPage->setObjectName(QStringLiteral("imgPage"));
    imgPage->setAlignment(Qt::AlignCenter);
    // The scroll area does not resize its widget by default, so ShowPage has to size the label to
    // each picture itself.
    saView->setWidget(imgPage);
    saView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(saView, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (FPopupMenu) FPopupMenu->popup(saView->mapToGlobal(At));
    });
    v->addWidget(saView);
    saView->viewport()->installEventFilter(this);
    pnPassword = new TPreviewPasswordPanel(this, Host->PasswordPicture, true);
    lblPassword = pnPassword->lblPassword;
    btnPassword = pnPassword->btnPassword;
    connect(btnPassword, &QPushButton::clicked, this, [this] { btnPasswordClick(); });
    hide();
}

TfrPreviewPDF::~TfrPreviewPDF() = default;

// Returns the bytes of the preview or thumbnail job, or an empty array when the job has moved on
// to another file, the read failed, was cut short or was aborted, or this frame was destroyed
// meanwhile. Callers take empty as "nothing to show".
QByteArray TfrPreviewPDF::ReadFile(int FileNumber, const std::string& FileName, bool ForThumbnail) {
    QPointer<TfrPreviewPDF> self(this);
    TfrPreview_main* host = Host();
    // Read whole by the job, beside the window's thread (a file over the limit is not read).
    TPreviewedFile& job = ForThumbnail ? host->ThumbnailFile : host->PreviewedFile;
    if (job.FileIndex != FileNumber || FileName.empty()) return QByteArray();
    const bool read = ForThumbnail ? host->PrefillThumbnailFile(0, 0, false) : host->PrefillPreviewedFile(0, 0, false);
    if (!self || !read || job.Truncated || job.Data.empty()) return QByteArray();
    if (ForThumbnail ? host->CanThumbnailAbort() : host->CanPreviewAbort()) return QByteArray();
    // The array takes its own copy, so the job's buffer can be released at once and a large file
    // is not held twice.
    QByteArray bytes(reinterpret_cast<const char*>(job.Data.data()), qsizetype(job.Data.size()));
    job.Data = TByteDynArray();
    return bytes;
}

// Makes one "key=value" text per filled-in property. simplified() turns line breaks and runs of
// blanks into single spaces, so a value stays on one line, and a value of blanks only is left out.
std::vector<std::string> TfrPreviewPDF::InfoItems(const Poppler::Document& Document) const {
    std::vector<std::string> items;
    for (const QString& key : Document.infoKeys()) {
        const QString value = Document.info(key).simplified();
        if (!value.isEmpty()) items.push_back((key + QLatin1Char('=') + value).toStdString());
    }
    return items;
}

bool TfrPreviewPDF::PreviewFile(const std::string& FileName, bool) {
    QPointer<TfrPreviewPDF> self(this);
    ClearPreview();
    try {
        FLocked = ReadFile(Host()->PreviewedFile.FileIndex, FileName, false);
        if (!self || FLocked.isEmpty() || Host()->CanPreviewAbort()) return false;
        lblPassword->setText(PM(34));
        btnPassword->setText(PM(37));
        return LoadPdf();
    } catch (...) {
        NoteCaughtException("preview of PDF " + FileName);
        if (self) ClearPreview();
        return false;
    }
}

// Opens the bytes in FLocked. True also means that the password panel is showing: FLocked then
// stays filled for the next try. The remembered password is tried first, so one typed for an
// earlier file can open this one without asking.
bool TfrPreviewPDF::LoadPdf() {
    std::unique_ptr<Poppler::Document> document = LoadDocument(FLocked);
    if (!document) return false;
    if (document->isLocked()) {
        // poppler's unlock answers true while the document stays locked.
        if (PdfPassword.isEmpty() || document->unlock(PdfPassword, PdfPassword)) {
            // Without a remembered password this is the first request; with one, that password has
            // just failed, and the other text is shown.
            lblPassword->setText(PM(PdfPassword.isEmpty() ? 34 : 38));
            ShowPasswordPanel(true);
            return true;
        }
    }
    if (document->numPages() <= 0) return false;
    // Has to be read before the panel is hidden on the next line. ClearPreview hides the panel for
    // every new file, so this is true only when the document was opened from the panel.
    const bool wasLocked = !pnPassword->isHidden();
    ShowPasswordPanel(false);
    FBytes = std::move(FLocked);
    FLocked.clear();
    FDocument = std::move(document);
    FPage = 0;
    FFit = fitWidth;
    ApplyFit();
    ShowPage();
    ReportNavigation();
    if (wasLocked) Host()->AnnounceType();  // the pane now offers paging and zoom
    Host()->GetPDFDetails(InfoItems(*FDocument), true);
    return true;
}

void TfrPreviewPDF::ShowPasswordPanel(bool Value) {
    saView->setVisible(!Value);
    pnPassword->ShowPanel(Value);
}

// FLocked is tested after the dialog because the preview may have been cleared while it was open;
// there is then nothing left to unlock.
void TfrPreviewPDF::btnPasswordClick() {
    QPointer<TfrPreviewPDF> self(this);
    QString typed;
    const bool ok = AskPreviewPassword(this, typed);
    if (!self || !ok || FLocked.isEmpty()) return;
    PdfPassword = typed.toUtf8();
    LoadPdf();
}

bool TfrPreviewPDF::GetThumbnail(TThumbnailJob& Job) {
    try {
        const QByteArray bytes = ReadFile(Host()->ThumbnailFile.FileIndex, Job.FileName, true);
        if (bytes.isEmpty()) return false;
        std::unique_ptr<Poppler::Document> document = LoadDocument(bytes);
        if (!document) return false;
        // A locked file counts as a success without a picture, and the remembered password is not
        // tried here.
        if (document->isLocked()) {
            Job.IsPasswordProtected = true;
            return true;
        }
        // Details and picture are asked for separately: a request for details alone ends before
        // any page is rendered.
        if (Job.ReceiveType & rtDetails) Job.Details = Host()->GetPDFDetails(InfoItems(*document), false);
        if (!(Job.ReceiveType & rtContent)) return true;
        if (document->numPages() <= 0) return false;
        // At 72 dpi a point becomes one pixel, so a 612 x 792 point page gives a picture of that
        // size.
        Job.DestBMP = RenderPage(*document, 0, 72.0);
        return !Job.DestBMP.isNull();
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

void TfrPreviewPDF::ClearPreview() {
    ShowPasswordPanel(false);
    FLocked.clear();
    imgPage->clear();
    imgPage->resize(0, 0);
    // The document is dropped before the bytes it was loaded from.
    FDocument.reset();
    FBytes.clear();
    FPage = 0;
}

bool TfrPreviewPDF::IsFocused() const { return saView->hasFocus(); }
void TfrPreviewPDF::SetFocusToShowed() { saView->setFocus(); }
void TfrPreviewPDF::AddPopup(QMenu* PopupMenu) { FPopupMenu = PopupMenu; }

int TfrPreviewPDF::PageCount() const { return FDocument ? FDocument->numPages() : 0; }
int TfrPreviewPDF::GetCurrentPage() const { return FDocument ? FPage + 1 : 0; }

QSize TfrPreviewPDF::ShownPageSize() const { return imgPage->pixmap().size(); }

// Takes a page number counted from 1, while FPage counts from 0. Numbers out of range stop at the
// ends: with 12 pages, 0 gives the first and 13 the last, so the previous and next commands need
// no checks of their own.
void TfrPreviewPDF::GoPage(int PageNumber) {
    if (!FDocument) return;
    FPage = std::clamp(PageNumber <= 0 ? 0 : PageNumber - 1, 0, PageCount() - 1);
    // Pages can differ in size, so a fitted zoom is worked out anew for each page.
    ApplyFit();
    ShowPage();
    saView->verticalScrollBar()->setValue(0);
    ReportNavigation();
}

// A zoom set here ends the fitting: later page turns and resizes keep it until a fit command is
// given.
void TfrPreviewPDF::SetZoom(int NewZoom) {
    if (!FDocument) return;
    FFit = fitNone;
    FZoom = std::clamp(NewZoom, PdfZoomSteps[0], PdfZoomSteps[std::size(PdfZoomSteps) - 1]);
    ShowPage();
}

// Takes the first step above the current zoom, which relies on PdfZoomSteps ascending. A fitted
// zoom may lie between steps: with steps of 75 and 100 around it, 87 goes to 100 here and to 75 in
// ZoomOut. At the last step the zoom stays.
void TfrPreviewPDF::ZoomIn() {
    int next = PdfZoomSteps[std::size(PdfZoomSteps) - 1];
    for (int step : PdfZoomSteps)
        if (step > FZoom) {
            next = step;
            break;
        }
    SetZoom(next);
}

void TfrPreviewPDF::ZoomOut() {
    int next = PdfZoomSteps[0];
    for (size_t i = std::size(PdfZoomSteps); i-- > 0;)
        if (PdfZoomSteps[i] < FZoom) {
            next = PdfZoomSteps[i];
            break;
        }
    SetZoom(next);
}

void TfrPreviewPDF::ZoomFitWidth() {
    FFit = fitWidth;
    ApplyFit();
    ShowPage();
}

void TfrPreviewPDF::ZoomFitPage() {
    FFit = fitPage;
    ApplyFit();
    ShowPage();
}

// Sets only FZoom; the caller renders. For a 595 x 842 point page and 800 x 600 pixels of room,
// the width gives 100.8 and the height 53.4, so fitting the width yields 100 and fitting the page
// 53, within the range of the steps.
void TfrPreviewPDF::ApplyFit() {
    if (!FDocument || FFit == fitNone) return;
    std::unique_ptr<Poppler::Page> page(FDocument->page(FPage));
    if (!page) return;
    const QSizeF points = page->pageSizeF();
    if (points.width() <= 0 || points.height() <= 0) return;
    // Room for a vertical scroll bar is held back whether or not the bar is showing.
    const QSize room = saView->viewport()->size() - QSize(saView->verticalScrollBar()->sizeHint().width() + 4, 4);
    double zoom = 100.0 * room.width() / (points.width() * kPixelsPerPoint);
    if (FFit == fitPage) zoom = std::min(zoom, 100.0 * room.height() / (points.height() * kPixelsPerPoint));
    FZoom = std::clamp(int(zoom), PdfZoomSteps[0], PdfZoomSteps[std::size(PdfZoomSteps) - 1]);
}

void TfrPreviewPDF::ShowPage() {
    if (!FDocument) return;
    // Comes to 96 dpi at 100 % and 144 dpi at 150 %, before RenderPage applies its cap.
    const QImage picture = RenderPage(*FDocument, FPage, 72.0 * kPixelsPerPoint * FZoom / 100.0);
    imgPage->setPixmap(QPixmap::fromImage(picture));
    imgPage->resize(picture.size());
    ReportZoom();
}

void TfrPreviewPDF::ReportNavigation() {
    const int page = GetCurrentPage(), count = PageCount();
    // On page 1 of 3 the four flags are false, false, true, true; a single-page document gives
    // four times false.
    if (Host()->OnPDFSetNavigate) Host()->OnPDFSetNavigate(page != 1, page > 1, count > page, count != page, page, count);
}

void TfrPreviewPDF::ReportZoom() {
    if (FZoom > 0 && Host()->OnPDFSetZoom) Host()->OnPDFSetZoom(FZoom);
}

bool TfrPreviewPDF::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == saView->viewport() && Event->type() == QEvent::Resize && FDocument && FFit != fitNone) {
        const int before = FZoom;
        ApplyFit();
        // Rendering is costly, so a resize that leaves the whole-number zoom unchanged does not
        // redraw the page.
        if (FZoom != before) ShowPage();
    }
    return TPreviewerFrame::eventFilter(Watched, Event);
}

// True means the command belongs to this previewer, even when it changed nothing, for example when
// no document is open.
bool TfrPreviewPDF::Command(TPreviewCommand Command, int Arg) {
    try {
        switch (Command) {
        case pcPDFGoPage: GoPage(Arg); return true;
        case pcPDFFirstPage: GoPage(1); return true;
        case pcPDFPrevPage: GoPage(GetCurrentPage() - 1); return true;
        case pcPDFNextPage: GoPage(GetCurrentPage() + 1); return true;
        case pcPDFLastPage: GoPage(PageCount()); return true;
        case pcPDFSetZoom: SetZoom(Arg); return true;
        case pcPDFZoomIn: ZoomIn(); return true;
        case pcPDFZoomOut: ZoomOut(); return true;
        case pcPDFZoomFitWidth: ZoomFitWidth(); return true;
        case pcPDFZoomFitPage: ZoomFitPage(); return true;
        default: return false;
        }
    } catch (...) {
        // A page command only: the shown page stays.
        return false;
    }
}

int TfrPreviewPDF::Query(TPreviewQuery Query) {
    switch (Query) {
    case pqCanShowMenuButtons: return FDocument ? 1 : 0;
    case pqCurrentPage: return GetCurrentPage();
    case pqCurrentZoom: return GetCurrentZoom();
    default: return 0;
    }
}
