// The text previewer: plain text of the host's text list and RTF, shown read-only, with
// text thumbnails (the first characters) and text details (name, characters, lines).
//
// Plain text: a byte-order mark selects UTF-8 or UTF-16; otherwise text that is well-formed
// UTF-8 (the system's own encoding here) is read as such, and anything else in the legacy
// Windows code page (1251 under a Russian or Ukrainian interface, else 1252). RTF goes
// through our own reader (common/uRtfReader), laid out with its fonts, sizes, styles,
// colours, alignment and indents. A thumbnail or details job decodes into a document of its
// own, so it never disturbs the text shown.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringDecoder>

#include "preview/uPreview_main.h"

class QLabel;
class QTextDocument;
struct TShownAmount;

class TfrPreviewText : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewText(TfrPreview_main* Host);
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    void AppMessage(QEvent* Msg, bool& Handled) override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;

    QPlainTextEdit* reMain = nullptr;  // lays out the lines in sight only (uPreviewDocument.h)
    QLabel* lblLinesShown = nullptr;   // under the text: how much of a longer text is shown

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Hidden by the host (another file shown): the text is let go. A hidden window around
    // the pane keeps it.
    void hideEvent(QHideEvent* Event) override;

private:
    // A text over the host's preview size: its first part is shown, the whole read piece by
    // piece to be counted, never held whole.
    bool PreviewLongText(const std::string& FileName, bool Rtf);
    // A text laid out aside shown in the pane, from its start, with how much of it is shown
    // and its details.
    void ShowLaidOutText(std::unique_ptr<QTextDocument> Doc, const TShownAmount& Amount, TDetails Details);
};

// A long plain text decoded piece by piece as DecodePlainText decodes a whole one; the
// first piece decides the encoding (by its byte-order mark, or whether it is UTF-8).
class TPlainTextPieces {
public:
    // The text of the next piece; Last: no piece follows.
    QString Decode(const uint8_t* Data, size_t Size, bool Last);

private:
    enum TKind { pkUnknown, pkUnicode, pkCodePage };
    TKind FKind = pkUnknown;
    QStringDecoder FDecoder;
    int FCodePage = 1252;
};

// The lines and characters of an RTF file's body text, counted piece by piece as it is read
// (paragraph and line breaks, text, escaped and Unicode characters; font, colour and style
// tables, pictures and other destinations left out): the size of a text too long to be read
// whole.
class TRtfCounter {
public:
    void Add(const uint8_t* Data, size_t Size);
    int64_t Lines() const { return FBreaks + (FLineChars > 0 ? 1 : 0); }
    int64_t Chars() const { return FChars; }

private:
    void Word();
    void Char();
    enum TState { rsText, rsEscape, rsWord, rsParam, rsHex1, rsHex2, rsBinary };
    TState FState = rsText;
    std::string FWord;
    int64_t FParam = 0, FBinary = 0;
    bool FNegative = false;
    int64_t FDepth = 0, FSkipDepth = -1;    // the group whose text is not the body's
    int64_t FFallback = 1, FSkipFallback = 0;  // the characters after \u that stand in for it
    int64_t FBreaks = 0, FChars = 0, FLineChars = 0;
};

// The text of a plain-text file's bytes (see above). Truncated: the bytes are a prefix, so
// a multi-byte sequence cut at the end does not make the text "not UTF-8".
QString DecodePlainText(const uint8_t* Data, size_t Size, bool Truncated = false);
// Lays an RTF file's bytes out into Document (emptied first) on the given base font, the
// part a view shows of a long text (TShownText, uPreviewDocument.h); returns the plain text
// of that part. Amount tells how much of the whole text it is.
QString LoadRtfDocument(const uint8_t* Data, size_t Size, QTextDocument& Document, const QFont& BaseFont,
                        TShownAmount* Amount = nullptr);
