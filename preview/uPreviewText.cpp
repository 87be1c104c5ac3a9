#include "gui/uGuiFunctions.h"
#include "preview/uPreviewText.h"

#include <QApplication>
#include <QHideEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include "common/uFunctions.h"
#include "gui/uOffThread.h"
#include "common/uRtfReader.h"
#include "preview/uPreviewDocument.h"
#include "preview/uPreviewDetails.h"
#include "platform/pCodePage.h"
#include "engine/e_uFailures.h"

using davensil::platform::CodePageToUtf8;
using davensil::platform::IsValidUtf8;

namespace {

// The base font: Tahoma 13 pixels high (its stand-in where the face is missing).
QFont BaseFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    return f;
}

// Whether the bytes hold nothing but blanks and control characters.
QString TrimmedText(const QString& s) {
    int a = 0, b = int(s.size());
    while (a < b && (s[a].isSpace() || s[a].category() == QChar::Other_Control)) ++a;
    while (b > a && (s[b - 1].isSpace() || s[b - 1].category() == QChar::Other_Control)) --b;
    return s.mid(a, b - a);
}
}  // namespace

QString DecodePlainText(const uint8_t* d, size_t n, bool Truncated) {
    QString text;
    if (!d || n == 0) return text;
    if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(d + 3), qsizetype(n - 3));
    } else if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
        QByteArray b(reinterpret_cast<const char*>(d + 2), qsizetype((n - 2) & ~size_t(1)));
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    } else if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
        std::u16string u;
        u.reserve((n - 2) / 2);
        for (size_t i = 2; i + 1 < n; i += 2) u.push_back(char16_t((d[i] << 8) | d[i + 1]));
        text = QString::fromStdU16String(u);
    } else {
        size_t check = n;
        if (Truncated) {
            // Leave out a sequence cut at the end of a prefix.
            size_t k = n;
            for (int back = 0; back < 3 && k > 0; ++back) {
                --k;
                if ((d[k] & 0xC0) == 0xC0) {
                    check = k;
                    break;
                }
                if ((d[k] & 0x80) == 0) break;
            }
        }
        if (IsValidUtf8(d, check)) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(d), qsizetype(check));
        } else {
            const std::string u = CodePageToUtf8(d, n, IsRussianOrUkrainian() ? 1251 : 1252);
            text = QString::fromUtf8(u.data(), qsizetype(u.size()));
        }
    }
    text.remove(QChar(0));
    return text;
}

QString LoadRtfDocument(const uint8_t* Data, size_t Size, QTextDocument& Document, const QFont& Base,
                        TShownAmount* Amount) {
    TRtfDocument rtf;
    ReadRtf(Data, Size, rtf, 64u << 20, size_t(kMaxShownLines));
    Document.clear();
    Document.setDefaultFont(Base);
    QTextCursor c(&Document);
    // What is laid out, as the reader counts the whole text: characters, line ends, the
    // characters of the last line; and the length of the document and of its last block.
    int64_t chars = 0, breaks = 0, lineChars = 0;
    qsizetype laid = 0, blockChars = 0;
    bool cut = false, atLineEnd = false;  // within a paragraph, or at one's end
    for (size_t i = 0; i < rtf.Paragraphs.size() && !cut; ++i) {
        const TRtfParagraph& p = rtf.Paragraphs[i];
        if (laid >= kMaxShownChars) {
            atLineEnd = true;
            break;
        }
        QTextBlockFormat bf;
        switch (p.Alignment) {
        case raCenter: bf.setAlignment(Qt::AlignHCenter); break;
        case raRight: bf.setAlignment(Qt::AlignRight); break;
        case raJustify: bf.setAlignment(Qt::AlignJustify); break;
        default: bf.setAlignment(Qt::AlignLeft); break;
        }
        // Twips to pixels at 96 dots per inch: 15 twips a pixel.
        bf.setLeftMargin(p.LeftIndent / 15.0);
        bf.setTextIndent(p.FirstIndent / 15.0);
        if (i == 0) {
            c.setBlockFormat(bf);
        } else {
            c.insertBlock(bf);
            ++laid;
            ++breaks;
            lineChars = 0;
        }
        blockChars = 0;
        for (const TRtfRun& r : p.Runs) {
            QTextCharFormat f;
            f.setFont(Base);
            if (!r.Format.FontName.empty()) f.setFontFamilies({QString::fromStdString(r.Format.FontName)});
            if (r.Format.HalfPoints > 0) f.setFontPointSize(r.Format.HalfPoints / 2.0);
            f.setFontWeight(r.Format.Bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(r.Format.Italic);
            f.setFontUnderline(r.Format.Underline);
            f.setFontStrikeOut(r.Format.Strike);
            if (r.Format.Raise > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            else if (r.Format.Raise < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            if (r.Format.Color >= 0) f.setForeground(QColor::fromRgb(QRgb(r.Format.Color)));
            if (r.Format.Background >= 0) f.setBackground(QColor::fromRgb(QRgb(r.Format.Background)));
            QString text = QString::fromUtf8(r.Text.data(), qsizetype(r.Text.size()));
            if (text.size() > kMaxShownChars - laid) {
                qsizetype n = kMaxShownChars - laid;
                if (n > 0 && text[n - 1].isHighSurrogate()) --n;
                text.truncate(n);
                cut = true;
            }
            for (const QChar ch : text) {
                if (ch.isLowSurrogate()) continue;
                if (ch == QChar::LineSeparator) {
                    ++breaks;
                    lineChars = 0;
                } else {
                    ++chars;
                    ++lineChars;
                }
            }
            // A long paragraph in blocks of kShownPieceChars at most.
            QStringView rest(text);
            while (blockChars + rest.size() > kShownPieceChars) {
                qsizetype n = kShownPieceChars - blockChars;
                if (n > 0 && rest[n - 1].isHighSurrogate()) --n;
                c.insertText(rest.left(n).toString(), f);
                c.insertBlock(bf);
                laid += n + 1;
                blockChars = 0;
                rest = rest.mid(n);
            }
            c.insertText(rest.toString(), f);
            laid += rest.size();
            blockChars += rest.size();
            if (cut) break;
        }
    }
    if (Amount) {
        Amount->Lines = rtf.TextLines;
        Amount->Chars = rtf.TextChars;
        const bool whole = !cut && !atLineEnd && rtf.ParagraphsLeftOut == 0;
        Amount->ShownLines = whole ? rtf.TextLines : breaks + (lineChars > 0 ? 1 : 0);
        Amount->ShownChars = whole ? rtf.TextChars : chars;
        Amount->LastLineInPart = cut;
    }
    return Document.toPlainText();
}

TfrPreviewText::TfrPreviewText(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewText"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    reMain = new QPlainTextEdit(this);
    reMain->setObjectName(QStringLiteral("reMain"));
    reMain->setReadOnly(true);
    reMain->setFrameShape(QFrame::NoFrame);
    reMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reMain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reMain->setFont(BaseFont());
    reMain->viewport()->installEventFilter(this);
    l->addWidget(reMain);
    lblLinesShown = MakeShownAmountLabel(this, "lblLinesShown");
    l->addWidget(lblLinesShown);
}

bool TfrPreviewText::eventFilter(QObject* Watched, QEvent* Event) {
    // The text does not scroll under the wheel while a selection is being dragged.
    if (Watched == reMain->viewport() && Event->type() == QEvent::Wheel && (QApplication::mouseButtons() & Qt::LeftButton))
        return true;
    return TPreviewerFrame::eventFilter(Watched, Event);
}

bool TfrPreviewText::PreviewFile(const std::string& FileName, bool) {
    QPointer<TfrPreviewText> self(this);
    try {
        TfrPreview_main* host = Host();
        reMain->clear();
        lblLinesShown->hide();
        if (!host->PrefillPreviewedFile(0, 0, false)) return false;
        if (!self || host->CanPreviewAbort()) return false;
        const TByteDynArray data = host->PreviewedFile.Data;
        PumpMessages();
        if (!self || host->CanPreviewAbort()) return false;
        // Decoded and laid into a document on a thread of its own, the window answering; a
        // new selection stops it. The document holds the part of a long text a view shows
        // (TShownText), and the view lays out only the lines in sight (an RTF file's fonts
        // and styles show; its alignment and indents do not). The details count the whole.
        const bool rtf = PreviewExtension(FileName) == "rtf";
        std::unique_ptr<QTextDocument> doc;
        TDetails details;
        TShownAmount amount;
        QThread* gui = thread();
        const bool ran = RunOffGuiThread(
            [&] {
                doc = std::make_unique<QTextDocument>();
                doc->setUndoRedoEnabled(false);
                doc->setDefaultFont(BaseFont());
                if (!rtf) {
                    // A text shown whole goes in as it is.
                    QString text = DecodePlainText(data.data(), data.size());
                    TShownText shown;
                    shown.AddText(text);
                    amount = shown.Amount();
                    if (amount.IsCut()) text = shown.TakeText();
                    doc->setPlainText(text);
                } else {
                    LoadRtfDocument(data.data(), data.size(), *doc, BaseFont(), &amount);
                }
                details = TPreviewDetails().GetTextDetails(FileName, amount.Chars, amount.Lines);
                LayOutLineByLine(*doc);
                doc->moveToThread(gui);
            },
            [self, host] { return !self || host->CanPreviewAbort(); });
        if (!self || !ran || !doc || host->CanPreviewAbort()) return false;
        SetLineByLineDocument(reMain, std::move(doc));
        reMain->moveCursor(QTextCursor::Start);
        ShowShownAmount(lblLinesShown, amount);
        host->ShowBuiltDetails(std::move(details), true);
        return true;
    } catch (...) {
        NoteCaughtException("preview of text " + FileName);
        return false;
    }
}

bool TfrPreviewText::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewText> self(this);
    try {
        TfrPreview_main* host = Host();
        const bool rtf = PreviewExtension(Job.FileName) == "rtf";
        if (!rtf) {
            if (!host->PrefillThumbnailFile(0, 4096, false)) return false;
        } else {
            if (!host->PrefillThumbnailFile(0, 0, false)) return false;
            const TByteDynArray& d = host->ThumbnailFile.Data;
            if (d.size() > 4 && (d.size() < 5 || std::string(reinterpret_cast<const char*>(d.data()), 5) != "{\\rtf"))
                return false;
        }
        if (!self || host->CanThumbnailAbort()) return false;
        const TByteDynArray data = host->ThumbnailFile.Data;
        const bool prefix = !rtf && PreviewLink().GetFileSize(host->ThumbnailFile.FileIndex) > int64_t(data.size());
        PumpMessages();
        if (!self || host->CanThumbnailAbort()) return false;
        QString text;
        TShownAmount amount;
        if (!rtf) {
            text = DecodePlainText(data.data(), data.size(), prefix);
        } else {
            // A whole RTF file is read on a thread of its own, the window answering; the
            // part a view would show is laid out, the whole text counted.
            const bool ran = RunOffGuiThread(
                [&] {
                    QTextDocument doc;
                    text = LoadRtfDocument(data.data(), data.size(), doc, BaseFont(), &amount);
                },
                [self, host] { return !self || host->CanThumbnailAbort(); });
            if (!self || !ran || host->CanThumbnailAbort()) return false;
        }
        if (TrimmedText(text).isEmpty()) return false;
        if (Job.ReceiveType & rtDetails)
            Job.Details = rtf ? host->ShowBuiltDetails(TPreviewDetails().GetTextDetails(Job.FileName, amount.Chars, amount.Lines), false)
                              : host->GetTextDetails(Job.FileName, text.toStdString(), false);
        if (Job.ReceiveType & rtContent) Job.Text = TrimmedText(text.left(Job.CharsCount)).toStdString();
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

void TfrPreviewText::ClearPreview() {
    try {
        ClearLineByLineView(reMain);
        lblLinesShown->hide();
    } catch (...) {
        // Clearing the preview: what it showed goes either way.
    }
}

void TfrPreviewText::hideEvent(QHideEvent* Event) {
    if (!Event->spontaneous() && isHidden()) ClearPreview();
    TPreviewerFrame::hideEvent(Event);
}

void TfrPreviewText::AppMessage(QEvent* Msg, bool&) {
    if (IsSelectAllKey(Msg)) reMain->selectAll();
}

bool TfrPreviewText::IsFocused() const { return reMain->hasFocus(); }

void TfrPreviewText::SetFocusToShowed() {
    if (reMain->isVisible()) reMain->setFocus();
}
