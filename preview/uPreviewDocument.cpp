#include "preview/uPreviewDocument.h"

#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include <array>

#include <malloc.h>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "gui/uOffThread.h"
#include "gui/uQtText.h"
#include "common/uDecodeHelper.h"
#include "preview/uDocumentReaders.h"
#include "preview/uWordDocument.h"
#include "preview/uPreviewPasswordDialog.h"
#include "engine/e_uFailures.h"

namespace {

// The Word reader in the shape of the other readers: an encrypted document is reported as
// password protected, a text over kMaxDocumentChars as too large, any other failure as damage.
bool ReadWordDocument(const QByteArray& Data, TDocumentContent& Content) {
    TWordDocument doc;
    if (!LoadWordDocument(Data, doc)) {
        Content.IsPasswordProtected = doc.IsPasswordProtected;
        Content.ReaderFailure = doc.ReaderFailure;
        Content.Fault = doc.IsPasswordProtected ? dfEncrypted : dfDamaged;
        return false;
    }
    qsizetype chars = 0;
    for (const QString& line : doc.Text) chars += line.size() + 1;
    if (chars > kMaxDocumentChars) {
        Content.Fault = dfTooLarge;
        return false;
    }
    Content.Text = std::move(doc.Text);
    if (doc.HasSummary) Content.Summary = doc.Summary;
    return true;
}

// One document format: its extension, the first four bytes its files begin with (-1: any
// byte), its reader, whether its summary information goes to the details, and the
// application name the details give it (empty: the summary's own).
struct TDocumentFormat {
    const char* Ext;
    bool Checked;
    std::array<int, 4> Signature;
    TDocumentReader Reader;
    bool UsesSummary;
    const char* AppName;
};

constexpr std::array<int, 4> kZip = {0x50, 0x4B, 0x03, 0x04};
constexpr std::array<int, 4> kOle = {0xD0, 0xCF, 0x11, 0xE0};

const TDocumentFormat kFormats[] = {
    {"docx", true, kZip, ReadDocxDocument, true, ""},
    {"doc", true, kOle, ReadWordDocument, true, ""},
    {"dot", true, kOle, ReadWordDocument, true, ""},
    {"wpd", true, {0xFF, 0x57, 0x50, 0x43}, ReadWordPerfectDocument, false, "WordPerfect Document"},
    {"wri", true, {-1, 0xBE, 0x00, 0x00}, ReadWriteDocument, false, "Windows Write Document"},
    {"pdb", false, {}, ReadPalmDocument, false, "Palm Document"},
    {"odp", true, kZip, ReadOpenDocument, true, "OpenOffice Presentation"},
    {"ods", true, kZip, ReadOpenDocument, true, "OpenOffice Spreadsheet"},
    {"odt", true, kZip, ReadOpenDocument, true, "OpenOffice Document"},
};

const TDocumentFormat* FormatOf(const std::string& Ext) {
    for (const TDocumentFormat& f : kFormats)
        if (Ext == f.Ext) return &f;
    return nullptr;
}

// Twips to pixels at 96 dots per inch.
constexpr double TwipsToPixels(int Twips) { return Twips / 15.0; }

// The base font: Tahoma 13 pixels high (its stand-in where the face is missing).
QFont BaseFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    return f;
}

bool IsBlank(QStringView s) { return s.trimmed().isEmpty(); }

// The characters the details count in a document's lines (line ends not counted).
int64_t DocumentChars(const QStringList& Lines) {
    int64_t n = 0;
    for (const QString& l : Lines) n += CodePoints(l);
    return n;
}

bool IsBlankText(const QStringList& Lines) {
    for (const QString& l : Lines)
        if (!IsBlank(l)) return false;
    return true;
}

// Calls Line for each line of Text split at CR LF, LF and CR; an empty last one too (as
// QString::split gives them) unless EmptyLast is false.
template <typename F>
void ForEachLine(QStringView Text, F&& Line, bool EmptyLast = true) {
    qsizetype from = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        Line(Text.mid(from, i - from));
        if (c == QLatin1Char('\r') && i + 1 < Text.size() && Text[i + 1] == QLatin1Char('\n')) ++i;
        from = i + 1;
    }
    if (EmptyLast || from < Text.size()) Line(Text.mid(from));
}

// Calls Line for each line of a document's lines as their text joined by LF splits them (a
// line ending in CR makes one line end with the LF after it).
template <typename F>
void ForEachDocumentLine(const QStringList& Lines, F&& Line) {
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        QStringView l(Lines[i]);
        if (i + 1 < Lines.size() && l.endsWith(QLatin1Char('\r'))) l.chop(1);
        ForEachLine(l, Line);
    }
}

bool IsPictureReference(QStringView Line) {
    return Line.startsWith(QLatin1String("Pictures/")) && Line.size() >= 4 && Line[Line.size() - 4] == QLatin1Char('.');
}

// The part shown of a document's lines cleaned, or of the lines as they are where their
// cleaned text would be blank.
TShownText ShownDocumentText(const QStringList& Lines) {
    TShownText shown;
    if (CleanDocumentLines(Lines, shown)) return shown;
    TShownText raw;
    ForEachDocumentLine(Lines, [&](QStringView s) { raw.AddLine(s); });
    return raw;
}

// The page: an 8-pixel frame with rounded corners around the text, drawn on the window
// colour.
class TDocumentPage : public QWidget {
public:
    explicit TDocumentPage(QWidget* Parent) : QWidget(Parent) {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect()).adjusted(1.5, 1.5, -2.5, -2.5);
        // A soft shadow to the right and below, then the sheet with its edge.
        QPainterPath shadow;
        shadow.addRoundedRect(outer.translated(1.5, 1.5), 6, 6);
        p.fillPath(shadow, QColor(0, 0, 0, 40));
        QPainterPath sheet;
        sheet.addRoundedRect(outer, 6, 6);
        p.fillPath(sheet, palette().color(QPalette::Base));
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.drawPath(sheet);
    }
};
}  // namespace

bool IsWrongDocumentSignature(const QByteArray& Data, const std::string& Ext) {
    const TDocumentFormat* f = FormatOf(Ext);
    if (!f || !f->Checked || Data.size() <= 3) return false;
    for (int i = 0; i < 4; ++i)
        if (f->Signature[size_t(i)] >= 0 && uint8_t(Data[i]) != f->Signature[size_t(i)]) return true;
    return false;
}

int64_t CodePoints(QStringView Text) {
    int64_t n = Text.size();
    for (qsizetype i = 0; i + 1 < Text.size(); ++i)
        if (Text[i].isHighSurrogate() && Text[i + 1].isLowSurrogate()) --n;
    return n;
}

void TShownText::AddLine(QStringView Line) {
    ++FAmount.Lines;
    FAmount.Chars += CodePoints(Line);
    if (FFull || FAmount.ShownLines >= kMaxShownLines || FText.size() >= kMaxShownChars) {
        FFull = true;
        return;
    }
    qsizetype n = std::min<qsizetype>(Line.size(), kMaxShownChars - FText.size());
    if (n < Line.size() && n > 0 && Line[n - 1].isHighSurrogate()) --n;
    QStringView part = Line.left(n);
    FAmount.LastLineInPart = n < Line.size();
    FFull = FAmount.LastLineInPart;
    if (FAmount.ShownLines > 0) FText += QLatin1Char('\n');
    ++FAmount.ShownLines;
    FAmount.ShownChars += CodePoints(part);
    // A long line in pieces, each broken after a blank in its last quarter where there is one.
    while (part.size() > kShownPieceChars) {
        qsizetype end = kShownPieceChars;
        for (qsizetype k = end - 1; k > kShownPieceChars * 3 / 4; --k)
            if (part[k].isSpace()) {
                end = k + 1;
                break;
            }
        if (part[end - 1].isHighSurrogate()) --end;
        FText += part.left(end);
        FText += QLatin1Char('\n');
        part = part.mid(end);
    }
    FText += part;
}

void TShownText::AddText(QStringView Text) {
    ForEachLine(Text, [this](QStringView Line) { AddLine(Line); }, false);
}

void TShownText::AddPiece(QStringView Piece) {
    if (!FHigh.isNull()) {
        const QChar pair[2] = {FHigh, Piece.isEmpty() ? QChar() : Piece[0]};
        FHigh = QChar();
        const bool paired = pair[1].isLowSurrogate();
        AddWholePiece(QStringView(pair, paired ? 2 : 1));
        if (paired) Piece = Piece.mid(1);
    }
    if (!Piece.isEmpty() && Piece.back().isHighSurrogate()) {
        FHigh = Piece.back();
        Piece.chop(1);
    }
    AddWholePiece(Piece);
}

void TShownText::AddWholePiece(QStringView Piece) {
    qsizetype from = 0;
    if (FAfterCR && !Piece.isEmpty()) {
        FAfterCR = false;
        if (Piece[0] == QLatin1Char('\n')) from = 1;
    }
    const auto keep = [this](QStringView Part) {
        if (Part.isEmpty()) return;
        FOpenBegun = true;
        // Held: what the line may still show, and a character more, so that AddLine sees it cut.
        const qsizetype room = IsFull() ? 0 : std::max<qsizetype>(0, kMaxShownChars - FText.size() - FOpen.size() + 2);
        qsizetype n = std::min(room, Part.size());
        if (n > 0 && n < Part.size() && Part[n - 1].isHighSurrogate()) --n;
        FOpen += Part.left(n);
        FOpenRest += CodePoints(Part.mid(n));
    };
    for (qsizetype i = from; i < Piece.size(); ++i) {
        const QChar c = Piece[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        keep(Piece.mid(from, i - from));
        EndOpenLine();
        if (c == QLatin1Char('\r')) {
            if (i + 1 == Piece.size()) FAfterCR = true;
            else if (Piece[i + 1] == QLatin1Char('\n')) ++i;
        }
        from = i + 1;
    }
    keep(Piece.mid(from));
}

void TShownText::EndOpenLine() {
    AddLine(FOpen);
    FAmount.Chars += FOpenRest;
    FOpen.clear();
    FOpenRest = 0;
    FOpenBegun = false;
}

void TShownText::Finish() {
    if (!FHigh.isNull()) {
        const QChar high = FHigh;
        FHigh = QChar();
        AddWholePiece(QStringView(&high, 1));
    }
    if (FOpenBegun) EndOpenLine();
    FOpen.squeeze();
    FAfterCR = false;
}

QString ShownAmountText(const TShownAmount& A) {
    if (!A.IsCut()) return QString();
    if (A.LastLineInPart)
        return Q(Fmt(PM(64, "characters 1-%s of %s shown").toStdString(), FormatNumber(A.ShownChars), FormatNumber(A.Chars)));
    return Q(Fmt(PM(63, "lines 1-%s of %s shown").toStdString(), FormatNumber(A.ShownLines), FormatNumber(A.Lines)));
}

QLabel* MakeShownAmountLabel(QWidget* Parent, const char* Name) {
    auto* label = new QLabel(Parent);
    label->setObjectName(QLatin1String(Name));
    label->setContentsMargins(6, 3, 6, 3);
    // The whole line stays readable in a narrow pane: it wraps between its words.
    label->setWordWrap(true);
    label->hide();
    return label;
}

void ShowShownAmount(QLabel* Label, const TShownAmount& Amount) {
    const QString text = ShownAmountText(Amount);
    Label->setText(text);
    Label->setVisible(!text.isEmpty());
}

bool CleanDocumentLines(const QStringList& Lines, TShownText& Shown) {
    // Forward, as the walk of CleanDocumentText backwards gives it: picture references go;
    // of a run of blank lines the last one is kept, and only between lines of text.
    bool text = false, blank = false;
    QString lastBlank;
    ForEachDocumentLine(Lines, [&](QStringView line) {
        if (IsPictureReference(line)) return;
        if (IsBlank(line)) {
            if (!text) return;
            blank = true;
            lastBlank = line.toString();
            return;
        }
        if (blank) Shown.AddLine(lastBlank);
        blank = false;
        text = true;
        Shown.AddLine(line);
    });
    return text;
}

void CleanDocumentText(QString& Text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = Text.split(breaks);
    bool flag = true;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1String("Pictures/")) && line.size() >= 4 && line[line.size() - 4] == QLatin1Char('.')) {
            lines.removeAt(i);
        } else if (!IsBlank(line)) {
            flag = false;
        } else if (flag) {
            lines.removeAt(i);
        } else {
            flag = true;
        }
    }
    if (!lines.isEmpty() && IsBlank(lines.first())) lines.removeFirst();
    const QString result = lines.join(QLatin1Char('\n'));
    if (!IsBlank(result)) Text = result;
}

TfrPreviewDocument::TfrPreviewDocument(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewDocument"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);

    pnDocument = new TDocumentPage(this);
    pnDocument->setObjectName(QStringLiteral("pnDocument"));
    auto* page = new QVBoxLayout(pnDocument);
    page->setContentsMargins(8, 8, 8, 8);
    reMain = new QPlainTextEdit(pnDocument);
    reMain->setObjectName(QStringLiteral("reMain"));
    reMain->setReadOnly(true);
    reMain->setFrameShape(QFrame::NoFrame);
    reMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reMain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reMain->setFont(BaseFont());
    reMain->setTabStopDistance(40);
    reMain->viewport()->installEventFilter(this);
    page->addWidget(reMain);
    lblLinesShown = MakeShownAmountLabel(pnDocument, "lblLinesShown");
    page->addWidget(lblLinesShown);
    l->addWidget(pnDocument);

    pnPassword = new TPreviewPasswordPanel(this, Host->PasswordPicture, false);
    imgPassword = pnPassword->imgPassword;
    lblPassword = pnPassword->lblPassword;
    hide();
}

bool TfrPreviewDocument::eventFilter(QObject* Watched, QEvent* Event) {
    // The text does not scroll under the wheel while a selection is being dragged.
    if (Watched == reMain->viewport() && Event->type() == QEvent::Wheel && (QApplication::mouseButtons() & Qt::LeftButton))
        return true;
    return TPreviewerFrame::eventFilter(Watched, Event);
}

void TfrPreviewDocument::ShowPasswordPanel(bool Value) {
    lblPassword->setText(QString::fromStdString(Txt(s_PreviewMain, 34)));
    pnDocument->setVisible(!Value);
    pnPassword->ShowPanel(Value);
}

void LayOutLineByLine(QTextDocument& Document) { Document.setDocumentLayout(new QPlainTextDocumentLayout(&Document)); }

void SetLineByLineDocument(QPlainTextEdit* View, std::unique_ptr<QTextDocument> Document) {
    // The view deletes the document it made for itself; one given here before goes here.
    QTextDocument* old = View->document();
    const bool given = old->parent() == View;
    // A document of one block had it laid out where it was filled, with the fonts of that
    // thread, which are gone with it: laid out again here.
    if (Document->blockCount() == 1) Document->markContentsDirty(0, Document->characterCount());
    Document->setParent(View);
    View->setDocument(Document.release());
    if (given) old->deleteLater();
    GiveBackFreeMemory();
}

void ClearLineByLineView(QPlainTextEdit* View) {
    View->clear();
    GiveBackFreeMemory();
}

void GiveBackFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::unique_ptr<QTextDocument> MakeDocumentText(const QStringList& Lines, QThread* Owner, TShownAmount* Amount) {
    TShownText shown = ShownDocumentText(Lines);
    if (Amount) *Amount = shown.Amount();
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(BaseFont());
    QTextOption option = doc->defaultTextOption();
    option.setTabStopDistance(40);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    // The page's margin around the text.
    doc->setDocumentMargin(TwipsToPixels(120));
    doc->setPlainText(shown.TakeText());
    LayOutLineByLine(*doc);
    if (Owner) doc->moveToThread(Owner);
    return doc;
}

bool TfrPreviewDocument::ShowDocumentText(std::unique_ptr<QTextDocument> Text, const TShownAmount& Amount) {
    try {
        SetLineByLineDocument(reMain, std::move(Text));
        reMain->moveCursor(QTextCursor::Start);
        ShowShownAmount(lblLinesShown, Amount);
        return true;
    } catch (...) {
        NoteCaughtException("document text");
        return false;
    }
}

bool TfrPreviewDocument::PreviewFile(const std::string& FileName, bool) {
    QPointer<TfrPreviewDocument> self(this);
    bool result = false;
    try {
        ShowPasswordPanel(false);
        result = [&] {
            TfrPreview_main* host = Host();
            if (!host->PrefillPreviewedFile(0, 0, false)) return false;
            if (!self || host->CanPreviewAbort()) return false;
            const auto tooLarge = [host] {
                // The icon shows, and says why.
                host->IconNoteFile = host->PreviewedFile.FileIndex;
                host->IconNote = PM(65, "This document is too large to be shown.");
            };
            const std::string ext = PreviewExtension(FileName);
            const TDocumentFormat* format = FormatOf(ext);
            if (format && host->PreviewedFile.Truncated) tooLarge();
            const TByteDynArray& data = host->PreviewedFile.Data;
            if (!format || !format->Reader || data.empty()) return false;
            const QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
            if (IsWrongDocumentSignature(bytes, ext)) return false;
            if (host->CanPreviewAbort()) return false;
            // Read on a thread of its own, the window answering; a new selection stops it.
            // The text to show is made there too, as a document of its own.
            // The details and the part of the text shown are made there as well; the lines
            // read go with the thread.
            TDocumentContent content;
            bool read = false;
            TDetails details;
            std::unique_ptr<QTextDocument> text;
            TShownAmount amount;
            QThread* gui = thread();
            const bool ran = RunOffGuiThread(
                [&] {
                    read = format->Reader(bytes, content);
                    if (!read) return;
                    details = TPreviewDetails().GetDocumentDetails(format->UsesSummary ? &content.Summary : nullptr,
                                                                   DocumentChars(content.Text), format->AppName);
                    if (!IsBlankText(content.Text) && !IsWorkCancelled()) text = MakeDocumentText(content.Text, gui, &amount);
                    content.Text = QStringList();
                },
                [self, host] { return !self || host->CanPreviewAbort(); });
            if (!self || !ran || host->CanPreviewAbort()) return false;
            if (!read) {
                if (content.ReaderFailure != dsOk) host->GetReaderFailedDetails(content.ReaderFailure, true);
                if (content.Fault == dfTooLarge) tooLarge();
                if (!content.IsPasswordProtected) return false;
                ClearLineByLineView(reMain);
                lblLinesShown->hide();
                ShowPasswordPanel(true);
                return true;
            }
            host->ShowBuiltDetails(std::move(details), true);
            if (!self || !text) return false;
            return ShowDocumentText(std::move(text), amount);
        }();
    } catch (...) {
        NoteCaughtException("preview of document " + FileName);
        result = false;
    }
    if (!result && self) ClearPreview();
    return result;
}

bool TfrPreviewDocument::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewDocument> self(this);
    try {
        TfrPreview_main* host = Host();
        if (!host->PrefillThumbnailFile(0, 0, false)) return false;
        if (!self || host->CanThumbnailAbort()) return false;
        const std::string ext = PreviewExtension(Job.FileName);
        const TDocumentFormat* format = FormatOf(ext);
        const TByteDynArray& data = host->ThumbnailFile.Data;
        if (!format || !format->Reader || data.empty()) return false;
        const QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
        if (IsWrongDocumentSignature(bytes, ext)) return false;
        // Read and cut on a thread of its own; the answers land in these.
        TDocumentContent content;
        bool read = false;
        int64_t documentChars = 0;
        QString text;
        const TPreviewReceivedType want = Job.ReceiveType;
        const int chars = Job.CharsCount;
        const bool ran = RunOffGuiThread(
            [&] {
                read = format->Reader(bytes, content);
                if (!read) return;
                if (want & rtDetails) documentChars = DocumentChars(content.Text);
                if (want & rtContent) {
                    text = ShownDocumentText(content.Text).TakeText().trimmed();
                    if (!IsBlank(text)) text = text.left(chars).trimmed();
                }
                content.Text = QStringList();
            },
            [self, host] { return !self || host->CanThumbnailAbort(); });
        if (!self || !ran || host->CanThumbnailAbort()) return false;
        if (!read) {
            if (content.ReaderFailure != dsOk && (Job.ReceiveType & rtDetails))
                Job.Details = host->GetReaderFailedDetails(content.ReaderFailure, false);
            if (!content.IsPasswordProtected) return false;
            Job.IsPasswordProtected = true;
            return true;
        }
        if (Job.ReceiveType & rtDetails)
            Job.Details = host->ShowBuiltDetails(
                TPreviewDetails().GetDocumentDetails(format->UsesSummary ? &content.Summary : nullptr, documentChars,
                                                     format->AppName),
                false);
        if (Job.ReceiveType & rtContent) {
            if (IsBlank(text)) return false;
            Job.Text = text.toStdString();
        }
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

void TfrPreviewDocument::ClearPreview() {
    try {
        ClearLineByLineView(reMain);
        lblLinesShown->hide();
    } catch (...) {
        // Clearing the preview: what it showed goes either way.
    }
}

void TfrPreviewDocument::hideEvent(QHideEvent* Event) {
    if (!Event->spontaneous() && isHidden()) ClearPreview();
    TPreviewerFrame::hideEvent(Event);
}

void TfrPreviewDocument::AppMessage(QEvent* Msg, bool&) {
    if (IsSelectAllKey(Msg)) reMain->selectAll();
}

bool TfrPreviewDocument::IsFocused() const { return reMain->hasFocus(); }

void TfrPreviewDocument::SetFocusToShowed() {
    if (reMain->isVisible()) reMain->setFocus();
}
