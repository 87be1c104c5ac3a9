// The thumbnail of a mail file: a band with the sender, recipients and subject of one
// message (the file's single message, the last record of a base, the last piece of a
// mailbox) above the first lines of its text. An HTML body is turned into plain text by the
// sandboxed document: no browser runs and nothing is fetched.
#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPalette>

#include "common/e_uLanguage.h"
#include "gui/uBitmap.h"
#include "gui/uGuiFunctions.h"
#include "gui/uQtText.h"
#include "gui/uOffThread.h"
#include "gui/uViewRead.h"
#include "common/uDecodeHelper.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewHtml.h"
#include "preview/uPreviewMail.h"

namespace {


struct TAborted {};

// The characters of a body a thumbnail lays out at most (some dozen short lines show), and
// the characters of an HTML body read for them.
constexpr qsizetype kThumbnailBodyChars = 4096;
constexpr size_t kThumbnailHtmlBytes = 256 * 1024;
// The bytes of a single message a thumbnail reads at most.
constexpr int64_t kThumbnailMessageBytes = 4LL * 1024 * 1024;

// The beginning of a body as its thumbnail shows it, trimmed: an HTML body as plain text.
QString ThumbnailBody(const std::string& Body, bool IsHtml) {
    // A prefix of a UTF-8 text, never ending within a sequence.
    const auto head = [&Body](size_t Bytes) {
        size_t n = std::min(Body.size(), Bytes);
        if (n < Body.size())
            while (n > 0 && (uint8_t(Body[n]) & 0xC0) == 0x80) --n;
        return QString::fromUtf8(Body.data(), qsizetype(n));
    };
    if (!IsHtml) return head(size_t(kThumbnailBodyChars) * 4).trimmed().left(kThumbnailBodyChars);
    TShownAmount amount;
    return HtmlToPlainText(ShownHtmlPart(head(kThumbnailHtmlBytes), amount)).trimmed().left(kThumbnailBodyChars);
}

}  // namespace

bool TfrPreviewMail::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewMail> self(this);
    try {
        if (!(Job.ReceiveType & rtContent)) return false;
        TfrPreview_main* host = Host();
        if (host->CanThumbnailAbort()) return false;
        const TFileType type = FileTypeOfFile(host->ThumbnailFile.FileIndex, Job.FileName);
        if (type == ftUnknown) return false;
        TMailSource file;
        if (!FileSource(host, host->ThumbnailFile, Job.FileName, file)) return false;
        if (!self || host->CanThumbnailAbort()) return false;
        // Read beside the window's thread: a walk ends once the thumbnail is given up.
        const TMailPump pump = [] {
            if (IsWorkCancelled()) throw TAborted();
        };
        // Only the headers and the beginning of a single message's text are drawn: a large
        // one is read no further than its first part.
        if (type == ftSingleMail) file = file.Slice(0, kThumbnailMessageBytes);
        file = file.Detached();
        struct TRead {
            TMail Mail;
            bool Ok = false;
        };
        auto read = std::make_shared<TRead>();
        int textWidth = 350;
        bool unanswered = false;
        const bool ran = RunMailWork(
            [read, file, type, pump] {
                TMail& mail = read->Mail;
                bool ok = false;
                switch (type) {
                case ftSingleMail: ok = TPreviewMailSingle::GetThumbnail(file, mail, kThumbnailHtmlBytes); break;
                case ftTheBatTBN: ok = TPreviewMailTBN::GetThumbnail(file, mail); break;
                case ftTheBatTBB: ok = TPreviewMailTBB::GetThumbnail(file, mail, kThumbnailHtmlBytes, pump); break;
                case ftThunderbird: ok = TPreviewMailThunderbird::GetThumbnail(file, mail, kThumbnailHtmlBytes, pump); break;
                default: break;
                }
                read->Ok = ok;
            },
            [self, host] { return !self || host->CanThumbnailAbort(); },
            // A card silent that long gives the thumbnail up, as the pane's read of a
            // thumbnail does.
            host->ThumbnailFile.RequestBoundMs, &unanswered, DriveSource(PreviewLink().GetFileDriveNumber(host->ThumbnailFile.FileIndex)));
        if (unanswered && self && host->ThumbnailFile.FileIndex >= 0) host->ThumbnailFile.Unanswered = true;
        if (!read->Ok || !ran || !self || host->CanThumbnailAbort()) return false;
        TMail mail = std::move(read->Mail);
        if (type == ftTheBatTBN) {
            mail.Text.Body = PM(53, "This mail base holds only the headers of the messages, not their text.").toStdString();
            mail.Text.IsHtml = false;
            textWidth = Job.Width - 8;
        }

        const int w = std::max(1, Job.Width), h = std::max(1, Job.Height);
        QImage bmp(w, h, QImage::Format_RGB32);
        bmp.fill(Job.bgColor);
        QPainter p(&bmp);
        QFont font = QApplication::font();
        font.setPointSize(7);
        p.setFont(font);
        const QFontMetrics fm(font);
        const QString captions[3] = {PM(46, "From:"), PM(47, "To:"), PM(48, "Subject:")};
        const QString values[3] = {Q(mail.Header.sFrom), Q(mail.Header.sTo), Q(mail.Header.sTheme)};
        const int th = fm.height();
        const int band = 3 * th + 15;
        p.fillRect(0, 0, w, band, FromColorRef(GetDarkWindowColor()));
        int cw = 0;
        for (const QString& c : captions) cw = std::max(cw, fm.horizontalAdvance(c));
        p.setPen(QApplication::palette().color(QPalette::WindowText));
        const int rows[3] = {4, th + 7, 2 * th + 10};
        for (int i = 0; i < 3; ++i) {
            const QRect caption(QPoint(4, rows[i]), QPoint(cw + 12, band));
            const QRect value(QPoint(cw + 16, rows[i]), QPoint(w - 4, band));
            CanvasDrawText(p, captions[i], IsRightToLeft ? value : caption, Qt::AlignRight | Qt::AlignTop, Qt::AlignLeft | Qt::AlignTop);
            CanvasDrawText(p, values[i], IsRightToLeft ? caption : value, Qt::AlignLeft | Qt::AlignTop, Qt::AlignRight | Qt::AlignTop);
        }
        // The beginning of the body is all the picture shows: only that is laid out.
        const QString body = ThumbnailBody(mail.Text.Body, mail.Text.IsHtml);
        const int bodyHeight = h - band - 8;
        if (bodyHeight > 0 && textWidth > 0) {
            QImage text(textWidth, bodyHeight, QImage::Format_RGB32);
            text.fill(Job.bgColor);
            QPainter tp(&text);
            tp.setFont(font);
            tp.setPen(DarkenColor(QApplication::palette().color(QPalette::WindowText), -30));
            CanvasDrawText(tp, body, text.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap);
            tp.end();
            p.drawImage(4, band + 4, text, 0, 0, std::min(textWidth, w - 8), bodyHeight);
        }
        p.end();
        Job.DestBMP = bmp;
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}
