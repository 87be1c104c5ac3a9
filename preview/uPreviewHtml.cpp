#include "gui/uGuiFunctions.h"
#include "preview/uPreviewHtml.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextCodec>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/uOffThread.h"
#include "common/uDecodeHelper.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewDetails.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewText.h"
#include "engine/e_uFailures.h"

namespace {
// A thumbnail reads and renders no more than the beginning of a page.
constexpr int kThumbnailBytes = 8192;
// The margin of background colour right of and below a thumbnail's rendering.
constexpr int kThumbnailMargin = 8;


// The page's default fonts: Arial 11 for text, Courier New for preformatted text (their
// stand-ins where the faces are missing).
void SetPageFonts(QTextDocument& Document) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(11);
    f.setStyleHint(QFont::SansSerif);
    Document.setDefaultFont(f);
    Document.setDefaultStyleSheet(QStringLiteral("pre, code, tt, kbd, samp { font-family: 'Courier New', monospace; }"));
}

QByteArray Bytes(const TByteDynArray& Data, size_t Limit) {
    return QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(std::min(Data.size(), Limit)));
}

std::string Utf8(const QString& S) { return S.toStdString(); }

// A page over the preview size is read this much at a time.
constexpr int64_t kPagePiece = 1024 * 1024;

// The characters of a page read in pieces, counted as DecodeHtmlPage would decode the whole:
// in the character set its first piece names, else as plain text.
class TPageCounter {
public:
    void Add(const QByteArray& Piece, bool Last) {
        if (!FStarted) {
            FStarted = true;
            if (QTextCodec* codec = QTextCodec::codecForHtml(Piece, nullptr)) {
                const int mib = codec->mibEnum();
                if (mib == 4 || mib == 3) codec = QTextCodec::codecForName("windows-1252");
                if (mib >= 1013 && mib <= 1019 && !QTextCodec::codecForUtfText(Piece, nullptr)) codec = QTextCodec::codecForName("UTF-8");
                FDecoder.reset(codec->makeDecoder());
            }
        }
        const QString text = FDecoder ? FDecoder->toUnicode(Piece)
                                      : FPlain.Decode(reinterpret_cast<const uint8_t*>(Piece.constData()), size_t(Piece.size()), Last);
        FChars += CodePoints(text) - text.count(QChar(0));
    }
    int64_t Chars() const { return FChars; }

private:
    bool FStarted = false;
    std::unique_ptr<QTextDecoder> FDecoder;
    TPlainTextPieces FPlain;
    int64_t FChars = 0;
};
}  // namespace

int HtmlThumbnailRenderSize(int BoxSide) {
    // Halves round to even.
    return std::max(1, int(std::nearbyint(BoxSide * 1.5)) - kThumbnailMargin);
}

QString ShownHtmlPart(QStringView Html, TShownAmount& Amount, bool LineEndsAreElements) {
    qsizetype end = std::min<qsizetype>(Html.size(), kMaxShownChars);
    // Elements below MaxHtmlDepth open ones lose their tags (LimitHtmlNesting): they are not
    // counted. Void elements and those closed by "/>" hold none.
    static const QStringList kVoid = {QStringLiteral("area"),  QStringLiteral("base"),  QStringLiteral("br"),
                                      QStringLiteral("col"),   QStringLiteral("embed"), QStringLiteral("hr"),
                                      QStringLiteral("img"),   QStringLiteral("input"), QStringLiteral("link"),
                                      QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
                                      QStringLiteral("track"), QStringLiteral("wbr")};
    // Tags that begin a paragraph of their own. A <br> (and a mail body's line end, which
    // becomes one) only breaks a line inside its paragraph: Qt lays that out whole all the same.
    static const QStringList kBlock = {
        QStringLiteral("address"), QStringLiteral("blockquote"), QStringLiteral("body"),
        QStringLiteral("center"),  QStringLiteral("dd"),         QStringLiteral("div"),  QStringLiteral("dl"),
        QStringLiteral("dt"),      QStringLiteral("h1"),         QStringLiteral("h2"),   QStringLiteral("h3"),
        QStringLiteral("h4"),      QStringLiteral("h5"),         QStringLiteral("h6"),   QStringLiteral("hr"),
        QStringLiteral("html"),    QStringLiteral("li"),         QStringLiteral("ol"),   QStringLiteral("p"),
        QStringLiteral("pre"),     QStringLiteral("table"),      QStringLiteral("td"),   QStringLiteral("th"),
        QStringLiteral("tr"),      QStringLiteral("ul")};
    int elements = 0, depth = 0;
    qsizetype run = 0;  // characters since a paragraph began
    for (qsizetype i = 0; i + 1 < end; ++i) {
        bool element = LineEndsAreElements && Html[i] == QLatin1Char('\r') && Html[i + 1] == QLatin1Char('\n');
        bool block = false;
        if (Html[i] == QLatin1Char('<')) {
            qsizetype k = i + 1 + (Html[i + 1] == QLatin1Char('/'));
            const qsizetype from = k;
            while (k < end && k - from <= 10 && Html[k].isLetterOrNumber()) ++k;
            block = kBlock.contains(Html.mid(from, k - from).toString().toLower());
        }
        if (block) {
            run = 0;
        } else if (++run > kMaxShownHtmlRun) {
            end = i;
            break;
        }
        if (Html[i] == QLatin1Char('<') && Html[i + 1] == QLatin1Char('/')) {
            depth = std::max(0, depth - 1);
        } else if (Html[i] == QLatin1Char('<') && Html[i + 1].isLetter()) {
            qsizetype k = i + 1;
            while (k < end && k - i <= 16 && Html[k].isLetterOrNumber()) ++k;
            const QString name = Html.mid(i + 1, k - i - 1).toString().toLower();
            // The tag's end, looked for a little way only: a tag never closed costs no search to the end.
            const qsizetype close = Html.mid(k, std::min<qsizetype>(4096, Html.size() - k)).indexOf(QLatin1Char('>'));
            const bool holds = !kVoid.contains(name) && !(close > 0 && Html[k + close - 1] == QLatin1Char('/'));
            element = depth < MaxHtmlDepth;
            if (holds) ++depth;
        }
        if (element && ++elements > kMaxShownHtmlElements) {
            end = i;
            break;
        }
    }
    if (end > 0 && end < Html.size() && Html[end - 1].isHighSurrogate()) --end;
    Amount = TShownAmount();
    Amount.Lines = Amount.ShownLines = 1;
    Amount.Chars = CodePoints(Html);
    Amount.ShownChars = end < Html.size() ? CodePoints(Html.left(end)) : Amount.Chars;
    Amount.LastLineInPart = Amount.ShownChars < Amount.Chars;
    return Html.left(end).toString();
}

QString DecodeHtmlPage(const QByteArray& Bytes, bool Truncated) {
    QTextCodec* codec = QTextCodec::codecForHtml(Bytes, nullptr);
    const int mib = codec ? codec->mibEnum() : 0;
    // Pages that say Latin-1 or ASCII mean the Windows superset, as browsers read them.
    if (mib == 4 || mib == 3) codec = QTextCodec::codecForName("windows-1252");
    // A meta tag naming UTF-16 or UTF-32 stands in 8-bit text: only a byte-order mark means it.
    if (mib >= 1013 && mib <= 1019 && !QTextCodec::codecForUtfText(Bytes, nullptr)) codec = QTextCodec::codecForName("UTF-8");
    QString text = codec ? codec->toUnicode(Bytes)
                         : DecodePlainText(reinterpret_cast<const uint8_t*>(Bytes.constData()), size_t(Bytes.size()), Truncated);
    text.remove(QChar(0));
    return text;
}

TfrPreviewHtml::TfrPreviewHtml(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewHtml"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    hvMain = new THtmlSandbox(this);
    hvMain->setObjectName(QStringLiteral("hvMain"));
    hvMain->setFrameShape(QFrame::NoFrame);
    hvMain->setBackgroundRole(QPalette::Base);
    hvMain->setUndoRedoEnabled(false);
    // Links answer clicks (to be refused); text is not selectable.
    hvMain->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    SetPageFonts(*hvMain->document());
    connect(hvMain, &QTextBrowser::anchorClicked, this, &TfrPreviewHtml::hvMainHotSpotClick);
    l->addWidget(hvMain);
    lblLinesShown = MakeShownAmountLabel(this, "lblLinesShown");
    l->addWidget(lblLinesShown);
    hvThumbnail = new THtmlSandboxDocument(this);
    hvThumbnail->setObjectName(QStringLiteral("hvThumbnail"));
    hvThumbnail->setUndoRedoEnabled(false);
    SetPageFonts(*hvThumbnail);
    hide();
}

void TfrPreviewHtml::hvMainHotSpotClick(const QUrl&) {
    // Handled: the view follows nothing by itself and nothing else is asked to open it.
}

bool TfrPreviewHtml::PreviewFile(const std::string& FileName, bool) {
    QPointer<TfrPreviewHtml> self(this);
    bool result = false;
    try {
        TfrPreview_main* host = Host();
        const int file = host->PreviewedFile.FileIndex;
        const int64_t size = PreviewLink().GetFileSize(file);
        const int64_t limit = GetMaxPreviewSize(FileName);
        // A page over the preview size shows its first part, read a piece at a time: the
        // rest is read only to be counted.
        const bool cut = limit > 0 && size > limit;
        QByteArray page;
        int64_t chars = -1;
        bool read = false;
        if (!cut) {
            read = host->PrefillPreviewedFile(0, 0, false) && self && !host->PreviewedFile.Truncated && !host->CanPreviewAbort();
            if (read) page = Bytes(host->PreviewedFile.Data, host->PreviewedFile.Data.size());
        } else {
            TPageCounter counter;
            for (int64_t at = 0; at < size;) {
                const int64_t want = std::min(kPagePiece, size - at);
                if (!host->PrefillPreviewedFile(at, want, true) || !self || host->CanPreviewAbort()) break;
                QByteArray piece = Bytes(host->PreviewedFile.Data, size_t(want));
                host->PreviewedFile.Data = TByteDynArray();
                if (piece.isEmpty()) break;
                at += piece.size();
                if (page.size() < limit) page += piece.left(qsizetype(limit - page.size()));
                counter.Add(piece, at >= size);
            }
            read = self && !host->CanPreviewAbort() && !page.isEmpty();
            chars = counter.Chars();
        }
        if (read) {
            if (self) host->PreviewedFile.Data = TByteDynArray();
            PumpMessages();
            if (self && !host->CanPreviewAbort()) {
                // Decoded and parsed on a thread of its own, the window answering; a new
                // selection stops it. The page comes back as a document for the view.
                // The view is given the first part of a long page; the details are of the whole.
                QString source;
                std::unique_ptr<THtmlSandboxDocument> doc;
                TDetails details;
                TShownAmount amount;
                QThread* gui = thread();
                const bool ran = RunOffGuiThread(
                    [&] {
                        source = DecodeHtmlPage(page, cut);
                        if (IsWorkCancelled()) return;
                        doc = std::make_unique<THtmlSandboxDocument>();
                        doc->setUndoRedoEnabled(false);
                        SetPageFonts(*doc);
                        doc->setHtml(ShownHtmlPart(source, amount));
                        // Of a page read in part, the count is of the whole.
                        if (chars > amount.Chars) {
                            amount.Chars = chars;
                            amount.LastLineInPart = amount.ShownChars < amount.Chars;
                        }
                        details = TPreviewDetails().GetHTMLDetails(Utf8(doc->metaInformation(QTextDocument::DocumentTitle)),
                                                                   Utf8(source));
                        source = QString();
                        doc->moveToThread(gui);
                    },
                    [self, host] { return !self || host->CanPreviewAbort(); });
                if (self && ran && doc && !host->CanPreviewAbort()) {
                    // Under right-to-left layout the page has no horizontal scroll bar.
                    hvMain->setHorizontalScrollBarPolicy(isRightToLeft() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
                    hvMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                    SetViewDocument(hvMain, std::move(doc));
                    ShowShownAmount(lblLinesShown, amount);
                    GiveBackFreeMemory();
                    result = true;
                    host->ShowBuiltDetails(std::move(details), true);
                }
            }
        }
    } catch (...) {
        NoteCaughtException("preview of page");
        result = false;
    }
    if (!result && self) ClearPreview();
    return result;
}

bool TfrPreviewHtml::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewHtml> self(this);
    bool result = false;
    try {
        TfrPreview_main* host = Host();
        if (!host->PrefillThumbnailFile(0, kThumbnailBytes, false) || !self) return false;
        // A page over the preview size is drawn from its beginning all the same.
        if (host->ThumbnailFile.Truncated && (!host->PrefillThumbnailFile(0, kThumbnailBytes, true) || !self)) return false;
        const QByteArray page = Bytes(host->ThumbnailFile.Data, kThumbnailBytes);
        const bool prefix = PreviewLink().GetFileSize(host->ThumbnailFile.FileIndex) > int64_t(page.size());
        PumpMessages();
        if (!self || host->CanThumbnailAbort()) return false;
        hvThumbnail->clear();
        SetPageFonts(*hvThumbnail);
        const QString source = DecodeHtmlPage(page, prefix);
        hvThumbnail->setHtml(source);
        if (Job.ReceiveType & rtDetails)
            Job.Details = host->GetHTMLDetails(Utf8(hvThumbnail->metaInformation(QTextDocument::DocumentTitle)), Utf8(source),
                                               false);
        if (Job.ReceiveType & rtContent) {
            const int w = HtmlThumbnailRenderSize(Job.Width), h = HtmlThumbnailRenderSize(Job.Height);
            // The page is laid out as wide as this frame shows it (the host's width while
            // the frame is hidden), never narrower than the rendering.
            const int frameWidth = isVisible() ? width() : host->width();
            hvThumbnail->setTextWidth(std::max(w, frameWidth));
            QImage rendering(w, h, QImage::Format_RGB32);
            rendering.fill(Job.bgColor);
            {
                QPainter p(&rendering);
                QAbstractTextDocumentLayout::PaintContext ctx;
                ctx.clip = QRectF(0, 0, w, h);
                ctx.palette = palette();
                hvThumbnail->documentLayout()->draw(&p, ctx);
            }
            Job.DestBMP = QImage(w + kThumbnailMargin, h + kThumbnailMargin, QImage::Format_RGB32);
            Job.DestBMP.fill(Job.bgColor);
            QPainter p(&Job.DestBMP);
            p.drawImage(0, 0, rendering);
            // Qt draws pictures unmirrored under right-to-left layout: nothing to undo here.
        }
        result = true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        result = false;
    }
    if (self) hvThumbnail->clear();
    return result;
}

void TfrPreviewHtml::ClearPreview() {
    try {
        hvMain->clear();
        lblLinesShown->hide();
        GiveBackFreeMemory();
    } catch (...) {
        // Clearing the preview: what it showed goes either way.
    }
}

void TfrPreviewHtml::hideEvent(QHideEvent* Event) {
    if (!Event->spontaneous() && isHidden()) ClearPreview();
    TPreviewerFrame::hideEvent(Event);
}

bool TfrPreviewHtml::IsFocused() const { return hvMain->hasFocus(); }

void TfrPreviewHtml::SetFocusToShowed() {
    if (hvMain->isVisible()) hvMain->setFocus();
}
