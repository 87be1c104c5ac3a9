/*
 * Shows plain text and RTF files in a read-only view and supplies the text and details for their
 * thumbnails. PreviewFile gets the bytes from the host and hands a truncated file over to
 * PreviewLongText, which reads it in pieces. Both build a QTextDocument on a worker thread, pass
 * it to the GUI thread and end in ShowLaidOutText. TPlainTextPieces and TRtfCounter carry state
 * from one piece to the next, so pieces must come in file order. The frame can go away or a new
 * selection can arrive while the host or a worker is busy, which is why the methods keep asking
 * the QPointer and the host's abort state.
 */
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

// The empty document a text is laid into, in the base font, keeping no undo steps.
std::unique_ptr<QTextDocument> NewTextDocument() {
    // The document belongs to the thread that calls this and has no parent; Qt refuses to move an
    // object with a parent to another thread.
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(BaseFont());
    return doc;
}

// Whether the bytes hold nothing but blanks and control characters.
QString TrimmedText(const QString& s) {
    int a = 0, b = int(s.size());
    while (a < b && (s[a].isSpace() || s[a].category() == QChar::Other_Control)) ++a;
    while (b > a && (s[b - 1].isSpace() || s[b - 1].category() == QChar::Other_Control)) --b;
    // Gives the text without the blanks and control characters at both ends; a text of nothing
    // else comes out empty, which GetThumbnail uses as its test.
    return s.mid(a, b - a);
}

// How much of the bytes must be UTF-8 for the text to be read as such: a prefix leaves out
// a sequence cut at its end.
size_t Utf8CheckedLength(const uint8_t* d, size_t n, bool Prefix) {
    if (!Prefix) return n;
    size_t k = n;
    // A cut UTF-8 sequence shows at most three of its bytes, so three steps back are enough. For
    // 10 bytes ending in E2 82, the step to index 9 finds a continuation byte and the step to
    // index 8 finds the lead byte, so 8 is returned. An ASCII byte ends the search, as nothing is
    // cut there.
    for (int back = 0; back < 3 && k > 0; ++back) {
        --k;
        if ((d[k] & 0xC0) == 0xC0) return k;
        if ((d[k] & 0x80) == 0) break;
    }
    return n;
}

// A text over the host's preview size is read in pieces of this many bytes.
constexpr int64_t kLongTextPiece = 1024 * 1024;

// Only ASCII letters form a control word's name, whatever the locale.
bool IsRtfLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

QString TPlainTextPieces::Decode(const uint8_t* d, size_t n, bool Last) {
    size_t skip = 0;
    // The first piece settles the encoding for all later ones: a byte order mark decides first,
    // then the UTF-8 check, and what fails both is read in a code page. A later piece with invalid
    // UTF-8 does not change the choice.
    if (FKind == pkUnknown) {
        using C = QStringConverter;
        const auto unicode = [this](C::Encoding Encoding) {
            // The mark is skipped by hand through skip, so the decoder is told to treat a further
            // U+FEFF as ordinary text.
            FDecoder = QStringDecoder(Encoding, C::Flag::ConvertInitialBom);
            FKind = pkUnicode;
        };
        if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
            unicode(C::Utf8);
            skip = 3;
        } else if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
            unicode(C::Utf16LE);
            skip = 2;
        } else if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
            unicode(C::Utf16BE);
            skip = 2;
        } else if (IsValidUtf8(d, Utf8CheckedLength(d, n, !Last))) {
            unicode(C::Utf8);
        } else {
            FKind = pkCodePage;
            // Both are single-byte code pages, so a piece can be decoded by itself wherever it was
            // cut.
            FCodePage = IsRussianOrUkrainian() ? 1251 : 1252;
        }
    }
    QString text;
    if (FKind == pkUnicode) {
        // The decoder keeps an unfinished sequence until the next call, so a character split
        // between two pieces still comes out whole.
        text = FDecoder.decode(QByteArrayView(d + skip, qsizetype(n - skip)));
    } else if (n > 0) {
        const std::string u = CodePageToUtf8(d, n, FCodePage);
        text = QString::fromUtf8(u.data(), qsizetype(u.size()));
    }
    text.remove(QChar(0));
    return text;
}

void TRtfCounter::Char() {
    // Inside a skipped group nothing counts, and the fallback counter is left alone too.
    if (FSkipDepth >= 0) return;
    if (FSkipFallback > 0) {
        --FSkipFallback;
        return;
    }
    ++FChars;
    ++FLineChars;
}

void TRtfCounter::Word() {
    static const char* const kDestinations[] = {"fonttbl", "colortbl", "stylesheet", "info",    "pict",   "listtable",
                                                "listoverridetable", "header", "footer", "headerl", "headerr", "headerf",
                                                "footerl", "footerr", "footerf", "object", "themedata", "datastore",
                                                "xmlnstbl", "rsidtbl", "generator", "fldinst", "latentstyles"};
    static const char* const kChars[] = {"tab",    "cell",   "emdash",    "endash",    "bullet",  "lquote",
                                         "rquote", "ldblquote", "rdblquote", "emspace", "enspace", "qmspace"};
    const int64_t param = FNegative ? -FParam : FParam;
    // Tested before the check for a skipped group, because pictures hold binary data as well: a
    // brace among those bytes would otherwise upset the depth.
    if (FWord == "bin") {
        if (param > 0) {
            FBinary = param;
            FState = rsBinary;
        }
        return;
    }
    if (FWord == "uc") {
        FFallback = std::clamp<int64_t>(param, 0, 16);
        return;
    }
    if (FSkipDepth >= 0) return;
    for (const char* w : kDestinations)
        if (FWord == w) {
            // Remembers the depth of the group to leave out; the brace that closes this same depth
            // ends the skipping. In {\fonttbl{\f0 Arial;}} opened to depth 2, the inner brace
            // closes depth 3 and changes nothing, while the outer one closes depth 2 and counting
            // resumes.
            FSkipDepth = FDepth;
            return;
        }
    if (FWord == "par" || FWord == "row" || FWord == "page" || FWord == "sect" || FWord == "line") {
        ++FBreaks;
        FLineChars = 0;
        // A line end also cancels what is left of a fallback, so the next line is counted from its
        // first character.
        FSkipFallback = 0;
        return;
    }
    if (FWord == "u") {
        FSkipFallback = 0;
        Char();
        FSkipFallback = FFallback;
        return;
    }
    for (const char* w : kChars)
        if (FWord == w) {
            Char();
            return;
        }
}

// Walks the bytes as a state machine whose whole state lives in members, so a control word, a hex
// escape or binary data may be cut anywhere between two calls. A control word is acted on only
// when the byte after it arrives.
void TRtfCounter::Add(const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = d[i];
        switch (FState) {
        case rsBinary:
            // Binary bytes are only counted down, never looked at, as braces and backslashes mean
            // nothing in them.
            if (--FBinary <= 0) FState = rsText;
            break;
        case rsText:
            if (c == '\\') {
                FState = rsEscape;
            } else if (c == '{') {
                ++FDepth;
            } else if (c == '}') {
                if (FSkipDepth == FDepth) FSkipDepth = -1;
                // The depth stops at 0, so surplus closing braces cannot make it negative; a
                // negative FSkipDepth means that nothing is skipped.
                if (FDepth > 0) --FDepth;
            } else if (c != '\r' && c != '\n' && c != 0) {
                // Line ends in the source are no part of the text in RTF; only control words and
                // an escaped line end break lines.
                Char();
            }
            break;
        case rsEscape:
            FState = rsText;
            if (IsRtfLetter(c)) {
                FWord.assign(1, char(c));
                FParam = 0;
                FNegative = false;
                FState = rsWord;
            } else if (c == '\'') {
                FState = rsHex1;
            } else if (c == '*') {
                // The mark \* says that a reader may ignore a group it does not know. The whole
                // group is left out, unless an outer one is being skipped already, whose depth
                // must be kept.
                if (FSkipDepth < 0) FSkipDepth = FDepth;
            } else if (c == '\r' || c == '\n') {
                // A backslash before a line end means the same as \par.
                FWord = "par";
                Word();
            } else if (c == '\\' || c == '{' || c == '}' || c == '~' || c == '_') {
                Char();
            }
            break;
        case rsWord:
        case rsParam:
            if (FState == rsWord && IsRtfLetter(c)) {
                // Letters beyond 32 are dropped. No name compared in Word() is that long, so a
                // shortened word cannot match by accident.
                if (FWord.size() < 32) FWord += char(c);
            } else if (FState == rsWord && c == '-') {
                FNegative = true;
                FState = rsParam;
            } else if (c >= '0' && c <= '9') {
                FState = rsParam;
                // Digits stop being added once the value reaches 100000000, so it stays below
                // 1000000000 and cannot overflow.
                if (FParam < 100000000) FParam = FParam * 10 + (c - '0');
            } else {
                // Set before Word(), which may change the state to rsBinary.
                FState = rsText;
                Word();
                // A blank ends the word and is part of it; anything else is read anew.
                if (c != ' ') {
                    // Steps back so that the loop meets this byte again as text. At i = 0, when
                    // the word ended with the previous piece, the unsigned index wraps round and
                    // ++i brings it back to 0. After \bin the byte is already the first of the
                    // binary data, so it is taken off the count instead.
                    if (FState == rsText) --i;
                    else if (FState == rsBinary && --FBinary <= 0) FState = rsText;
                }
            }
            break;
        // The two hex digits pass unread, since their value does not matter to a count: \'e9 is
        // one character.
        case rsHex1: FState = rsHex2; break;
        case rsHex2:
            FState = rsText;
            Char();
            break;
        }
    }
}

QString DecodePlainText(const uint8_t* d, size_t n, bool Truncated) {
    QString text;
    if (!d || n == 0) return text;
    if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(d + 3), qsizetype(n - 3));
    } else if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
        // An odd last byte is dropped, and the copy gives the 16-bit units memory of their own, as
        // d + 2 need not be aligned for them.
        QByteArray b(reinterpret_cast<const char*>(d + 2), qsizetype((n - 2) & ~size_t(1)));
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    } else if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
        std::u16string u;
        u.reserve((n - 2) / 2);
        // The high byte comes first: 04 10 gives U+0410. The condition i + 1 < n leaves out an odd
        // last byte.
        for (size_t i = 2; i + 1 < n; i += 2) u.push_back(char16_t((d[i] << 8) | d[i + 1]));
        text = QString::fromStdU16String(u);
    } else {
        const size_t check = Utf8CheckedLength(d, n, Truncated);
        if (IsValidUtf8(d, check)) {
            // Only the checked bytes are decoded, so a sequence cut at the end does not show as a
            // replacement character.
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
        // Here the limit falls between two paragraphs, so the last line shown is complete and
        // LastLineInPart stays false.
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
        // A cleared document still has one empty block. The first paragraph uses it, as inserting
        // another would leave an empty line at the top.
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
            // Sizes come in half points: 24 gives 12 points. Zero keeps the size of the base font.
            if (r.Format.HalfPoints > 0) f.setFontPointSize(r.Format.HalfPoints / 2.0);
            f.setFontWeight(r.Format.Bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(r.Format.Italic);
            f.setFontUnderline(r.Format.Underline);
            f.setFontStrikeOut(r.Format.Strike);
            if (r.Format.Raise > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            else if (r.Format.Raise < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            // A negative colour means that none was set, so the view's own colour stays.
            if (r.Format.Color >= 0) f.setForeground(QColor::fromRgb(QRgb(r.Format.Color)));
            if (r.Format.Background >= 0) f.setBackground(QColor::fromRgb(QRgb(r.Format.Background)));
            QString text = QString::fromUtf8(r.Text.data(), qsizetype(r.Text.size()));
            if (text.size() > kMaxShownChars - laid) {
                qsizetype n = kMaxShownChars - laid;
                // A surrogate pair is never split: when the cut would fall behind its first half,
                // that half goes too.
                if (n > 0 && text[n - 1].isHighSurrogate()) --n;
                text.truncate(n);
                cut = true;
            }
            for (const QChar ch : text) {
                // A surrogate pair counts as one character, through its first half.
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
            // If kShownPieceChars were 1000, a run of 2500 characters would become blocks of 1000,
            // 1000 and 500, and laid would grow by 2502 with the two block ends. These ends are
            // not added to breaks, since the text itself has no line end there.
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
        // A document laid out whole takes the reader's counts, so shown and total agree exactly.
        // Otherwise the counts made above are used: two breaks and a started third line give 3
        // lines.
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
    // Wheel events go to the viewport, not to the text edit itself, so the filter has to sit
    // there.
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
        if (host->PreviewedFile.Truncated) return PreviewLongText(FileName, PreviewExtension(FileName) == "rtf");
        // Held as an object of its own instead of a reference into the host, whose PreviewedFile
        // may change while messages are handled or the thread runs.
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
        // Read here, on the GUI thread, as the target for the document made on the other thread.
        QThread* gui = thread();
        // The work uses the locals of this method by reference, so it relies on RunOffGuiThread
        // not returning while the work still runs.
        const bool ran = RunOffGuiThread(
            [&] {
                doc = NewTextDocument();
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
                // Qt lets an object be moved only from the thread it belongs to, so this has to be
                // the last step here and cannot be done after the return.
                doc->moveToThread(gui);
            },
            [self, host] { return !self || host->CanPreviewAbort(); });
        if (!self || !ran || !doc || host->CanPreviewAbort()) return false;
        ShowLaidOutText(std::move(doc), amount, std::move(details));
        return true;
    } catch (...) {
        NoteCaughtException("preview of text " + FileName);
        return false;
    }
}

bool TfrPreviewText::PreviewLongText(const std::string& FileName, bool Rtf) {
    QPointer<TfrPreviewText> self(this);
    TfrPreview_main* host = Host();
    const auto abort = [self, host] { return !self || host->CanPreviewAbort(); };
    const int64_t size = PreviewLink().GetFileSize(host->PreviewedFile.FileIndex);
    // RTF cannot be read from the middle: its first part is laid out from the bytes of the
    // preview size, and the whole only counted.
    const int64_t head = Rtf ? GetMaxPreviewSize(FileName) : 0;
    // These live outside the loop because they collect over all pieces: text goes through decoder
    // into shown, while RTF goes through counter and its first bytes into rtfHead.
    TPlainTextPieces decoder;
    TShownText shown;
    TRtfCounter counter;
    TByteDynArray rtfHead;
    for (int64_t at = 0; at < size;) {
        // A file of 2.5 MiB is asked for as 1, 1 and 0.5 MiB.
        const int64_t want = std::min(kLongTextPiece, size - at);
        // The host's read of a range, whatever the size of the file.
        if (!host->PrefillPreviewedFile(at, want, true) || abort()) break;
        TByteDynArray piece = std::move(host->PreviewedFile.Data);
        // A moved-from array has no promised content, so the host gets a definitely empty one.
        host->PreviewedFile.Data = TByteDynArray();
        // Surplus bytes are dropped, so at cannot pass size.
        if (piece.size() > size_t(want)) piece.resize(size_t(want));
        at += int64_t(piece.size());
        const bool last = at >= size;
        const bool ran = RunOffGuiThread(
            [&] {
                if (!Rtf) {
                    shown.AddPiece(decoder.Decode(piece.data(), piece.size(), last));
                    return;
                }
                counter.Add(piece.data(), piece.size());
                // Only the first head bytes are kept, while the counter has seen the entire piece:
                // with a head of 2.5 MiB the third piece adds just its first half.
                if (int64_t(rtfHead.size()) < head)
                    rtfHead.insert(rtfHead.end(), piece.begin(), piece.begin() + std::min<int64_t>(int64_t(piece.size()), head - int64_t(rtfHead.size())));
            },
            abort);
        if (!ran) break;
    }
    // The loop also ends on a failed read, which is no reason to give up; only an abort or a
    // deleted frame is.
    if (abort()) return false;
    // A file that could be read only in part shows and counts what was read.
    std::unique_ptr<QTextDocument> doc;
    TShownAmount amount;
    QThread* gui = thread();
    const bool ran = RunOffGuiThread(
        [&] {
            doc = NewTextDocument();
            if (!Rtf) {
                shown.Finish();
                amount = shown.Amount();
                doc->setPlainText(shown.TakeText());
            } else {
                LoadRtfDocument(rtfHead.data(), rtfHead.size(), *doc, BaseFont(), &amount);
                rtfHead = TByteDynArray();
                // The first part's own count knows only the bytes it was read from.
                amount.Lines = std::max(amount.ShownLines, counter.Lines());
                amount.Chars = std::max(amount.ShownChars, counter.Chars());
            }
            LayOutLineByLine(*doc);
            doc->moveToThread(gui);
        },
        abort);
    if (!ran || !doc || abort()) return false;
    ShowLaidOutText(std::move(doc), amount, TPreviewDetails().GetTextDetails(FileName, amount.Chars, amount.Lines));
    return true;
}

// Touches widgets, so it must run on the GUI thread, with a document already moved there. The view
// gets its document before the cursor is moved, because the cursor belongs to the document in
// view.
void TfrPreviewText::ShowLaidOutText(std::unique_ptr<QTextDocument> Doc, const TShownAmount& Amount, TDetails Details) {
    SetLineByLineDocument(reMain, std::move(Doc));
    reMain->moveCursor(QTextCursor::Start);
    ShowShownAmount(lblLinesShown, Amount);
    Host()->ShowBuiltDetails(std::move(Details), true);
}

bool TfrPreviewText::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewText> self(this);
    try {
        TfrPreview_main* host = Host();
        const bool rtf = PreviewExtension(Job.FileName) == "rtf";
        if (!rtf) {
            if (!host->PrefillThumbnailFile(0, 4096, false)) return false;
            // A text over the preview size: its first bytes are read as a range.
            if (host->ThumbnailFile.Truncated && (!self || !host->PrefillThumbnailFile(0, 4096, true))) return false;
        } else {
            if (!host->PrefillThumbnailFile(0, 0, false)) return false;
            // An RTF file over the preview size: its first part, from the bytes of that size.
            if (host->ThumbnailFile.Truncated &&
                (!self || !host->PrefillThumbnailFile(0, GetMaxPreviewSize(Job.FileName), true)))
                return false;
            const TByteDynArray& d = host->ThumbnailFile.Data;
            if (d.size() > 4 && (d.size() < 5 || std::string(reinterpret_cast<const char*>(d.data()), 5) != "{\\rtf"))
                return false;
        }
        if (!self || host->CanThumbnailAbort()) return false;
        const TByteDynArray data = host->ThumbnailFile.Data;
        // When the file has more bytes than were read, the last character may be cut, and
        // DecodePlainText has to allow for that in its UTF-8 check.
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
                    // This document never leaves the worker: it is made and destroyed there, and
                    // only its plain text and the counts come back.
                    QTextDocument doc;
                    text = LoadRtfDocument(data.data(), data.size(), doc, BaseFont(), &amount);
                },
                [self, host] { return !self || host->CanThumbnailAbort(); });
            if (!self || !ran || host->CanThumbnailAbort()) return false;
        }
        // A text of nothing but blanks gives no thumbnail.
        if (TrimmedText(text).isEmpty()) return false;
        if (Job.ReceiveType & rtDetails)
            Job.Details = rtf ? host->ShowBuiltDetails(TPreviewDetails().GetTextDetails(Job.FileName, amount.Chars, amount.Lines), false)
                              : host->GetTextDetails(Job.FileName, text.toStdString(), false);
        // Cut first and trimmed afterwards, so the result may be shorter: with a CharsCount of 100
        // and 10 leading blanks, at most 90 characters remain.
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
    // A spontaneous event comes from the window system, as when the window is minimised, and
    // isHidden() is false when only a parent was hidden. In both cases the text stays, ready for
    // when the frame is seen again.
    if (!Event->spontaneous() && isHidden()) ClearPreview();
    TPreviewerFrame::hideEvent(Event);
}

void TfrPreviewText::AppMessage(QEvent* Msg, bool&) {
    // The call goes straight to reMain, with no check here of where the focus is.
    if (IsSelectAllKey(Msg)) reMain->selectAll();
}

bool TfrPreviewText::IsFocused() const { return reMain->hasFocus(); }

void TfrPreviewText::SetFocusToShowed() {
    if (reMain->isVisible()) reMain->setFocus();
}
