#include "preview/uPreviewDocument.h"

#include <QApplication>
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

#include "common/e_uLanguage.h"
#include "gui/uOffThread.h"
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

bool IsBlank(const QString& s) { return s.trimmed().isEmpty(); }

// The text for the details, which count its characters: the lines run together in pieces
// of some 64 KiB of UTF-8 (line ends are not counted), not one string a line.
std::vector<std::string> Utf8Lines(const QStringList& Lines) {
    std::vector<std::string> r;
    std::string piece;
    for (const QString& l : Lines) {
        piece += l.toStdString();
        if (piece.size() >= 65536) {
            r.push_back(std::move(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) r.push_back(std::move(piece));
    return r;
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
    Document->setParent(View);
    View->setDocument(Document.release());
    if (given) old->deleteLater();
}

std::unique_ptr<QTextDocument> MakeDocumentText(const QStringList& Lines, QThread* Owner) {
    QString text = Lines.join(QLatin1Char('\n'));
    CleanDocumentText(text);
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(BaseFont());
    QTextOption option = doc->defaultTextOption();
    option.setTabStopDistance(40);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    // The page's margin around the text.
    doc->setDocumentMargin(TwipsToPixels(120));
    doc->setPlainText(text);
    LayOutLineByLine(*doc);
    if (Owner) doc->moveToThread(Owner);
    return doc;
}

bool TfrPreviewDocument::ShowDocumentText(std::unique_ptr<QTextDocument> Text) {
    try {
        SetLineByLineDocument(reMain, std::move(Text));
        reMain->moveCursor(QTextCursor::Start);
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
            const std::string ext = PreviewExtension(FileName);
            const TDocumentFormat* format = FormatOf(ext);
            const TByteDynArray& data = host->PreviewedFile.Data;
            if (!format || !format->Reader || data.empty()) return false;
            const QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
            if (IsWrongDocumentSignature(bytes, ext)) return false;
            if (host->CanPreviewAbort()) return false;
            // Read on a thread of its own, the window answering; a new selection stops it.
            // The text to show is made there too, as a document of its own.
            TDocumentContent content;
            bool read = false;
            std::vector<std::string> lines;
            std::unique_ptr<QTextDocument> text;
            QThread* gui = thread();
            const bool ran = RunOffGuiThread(
                [&] {
                    read = format->Reader(bytes, content);
                    if (!read) return;
                    lines = Utf8Lines(content.Text);
                    if (!IsBlank(content.Text.join(QLatin1Char('\n'))) && !IsWorkCancelled())
                        text = MakeDocumentText(content.Text, gui);
                },
                [self, host] { return !self || host->CanPreviewAbort(); });
            if (!self || !ran || host->CanPreviewAbort()) return false;
            if (!read) {
                if (content.ReaderFailure != dsOk) host->GetReaderFailedDetails(content.ReaderFailure, true);
                if (!content.IsPasswordProtected) return false;
                reMain->clear();
                ShowPasswordPanel(true);
                return true;
            }
            host->GetDocumentDetails(format->UsesSummary ? &content.Summary : nullptr, lines, format->AppName, true);
            if (!self || !text) return false;
            return ShowDocumentText(std::move(text));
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
        std::vector<std::string> lines;
        QString text;
        const TPreviewReceivedType want = Job.ReceiveType;
        const int chars = Job.CharsCount;
        const bool ran = RunOffGuiThread(
            [&] {
                read = format->Reader(bytes, content);
                if (!read) return;
                if (want & rtDetails) lines = Utf8Lines(content.Text);
                if (want & rtContent) {
                    text = content.Text.join(QLatin1Char('\n')).trimmed();
                    content.Text.clear();
                    CleanDocumentText(text);
                    if (!IsBlank(text)) text = text.left(chars).trimmed();
                }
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
            Job.Details = host->GetDocumentDetails(format->UsesSummary ? &content.Summary : nullptr, lines,
                                                   format->AppName, false);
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
        reMain->clear();
    } catch (...) {
        // Clearing the preview: what it showed goes either way.
    }
}

void TfrPreviewDocument::AppMessage(QEvent* Msg, bool&) {
    if (IsSelectAllKey(Msg)) reMain->selectAll();
}

bool TfrPreviewDocument::IsFocused() const { return reMain->hasFocus(); }

void TfrPreviewDocument::SetFocusToShowed() {
    if (reMain->isVisible()) reMain->setFocus();
}
