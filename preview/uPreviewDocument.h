// The document previewer: the plain text of a found word-processor document on a page-like
// panel, text thumbnails of such documents, and their summary information as details.
//
// The reader is chosen by the file name's extension from one table that also holds the
// first four bytes the format must begin with, whether its summary information is used and
// the application name passed to the details. Data that does not begin with its format's
// bytes is refused before any parsing. A reader that reports a password-protected document
// makes the frame show its password panel (and the thumbnail the host's padlock); such a
// document is never opened.
#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

#include "preview/uPreview_main.h"

class QLabel;
class QTextDocument;
class QThread;
class TPreviewPasswordPanel;

// How much of a long text the text and document views show: its first kMaxShownLines
// lines, kMaxShownChars characters at most. A view lays out every line it shows when it is
// given them (some hundreds of bytes a line, held as long as it shows them), and a line in
// sight as a whole: a line longer than kShownPieceChars shows in pieces of at most that
// many characters, broken after a blank where one is near. The rest is counted, not held.
inline constexpr int64_t kMaxShownLines = 50000;
inline constexpr int64_t kMaxShownChars = 4LL * 1024 * 1024;
inline constexpr qsizetype kShownPieceChars = 4096;

// How much of a text is shown: lines and characters (line ends not counted) of the whole
// text and of the part shown (its last line perhaps in part).
struct TShownAmount {
    int64_t Lines = 0, ShownLines = 0;
    int64_t Chars = 0, ShownChars = 0;
    bool LastLineInPart = false;
    bool IsCut() const { return ShownLines < Lines || ShownChars < Chars; }
};

// The line under a view that shows only a part ("lines 1-N of M shown", or in characters
// when the part ends within a line); empty when the whole text is shown.
QString ShownAmountText(const TShownAmount& Amount);
// A label, hidden, for the line of ShownAmountText (or of a sheet's rows) under a view.
QLabel* MakeShownAmountLabel(QWidget* Parent, const char* Name);
// Shows Label with the line of Amount, or hides it when the whole text is shown.
void ShowShownAmount(QLabel* Label, const TShownAmount& Amount);

// The part of a text a view shows, made line by line; every line is counted.
class TShownText {
public:
    // The next line, without its end.
    void AddLine(QStringView Line);
    // Text whose lines end in CR LF, LF or CR; an empty last line is none.
    void AddText(QStringView Text);
    // A text in pieces as it is read, a line (or its CR LF) running on from one piece into
    // the next; Finish ends the last line (an empty one is none). Of a line only what can
    // still be shown is held: the rest is counted.
    void AddPiece(QStringView Piece);
    void Finish();
    // Nothing more will be shown: what follows is only counted.
    bool IsFull() const { return FFull || FAmount.ShownLines >= kMaxShownLines || FText.size() >= kMaxShownChars; }
    const TShownAmount& Amount() const { return FAmount; }
    // The lines shown, ended by LF (long ones in pieces), for QTextDocument::setPlainText.
    QString TakeText() { return std::move(FText); }

private:
    QString FText;
    TShownAmount FAmount;
    bool FFull = false;  // a line was left out, or shown in part: none follows
    // The line AddPiece has begun: what of it can be shown, the code points of the rest,
    // whether it has begun, and whether the last piece ended in CR.
    QString FOpen;
    int64_t FOpenRest = 0;
    bool FOpenBegun = false, FAfterCR = false;
    QChar FHigh;  // a piece's last character, a high surrogate: its pair may begin the next
    void AddWholePiece(QStringView Piece);
    void EndOpenLine();
};

class TfrPreviewDocument : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewDocument(TfrPreview_main* Host);
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    void AppMessage(QEvent* Msg, bool& Handled) override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;

    QWidget* pnDocument = nullptr;  // the page around reMain
    // Lays out only the lines in sight, of the part of a long document it shows (TShownText).
    QPlainTextEdit* reMain = nullptr;
    QLabel* lblLinesShown = nullptr;  // under the page: how much of a longer text is shown
    TPreviewPasswordPanel* pnPassword = nullptr;
    QLabel* lblPassword = nullptr;
    QLabel* imgPassword = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Hidden by the host (another file shown): the text is let go. A hidden window around
    // the pane keeps it.
    void hideEvent(QHideEvent* Event) override;

private:
    // Shows a text made by MakeDocumentText.
    bool ShowDocumentText(std::unique_ptr<QTextDocument> Text, const TShownAmount& Amount);
    void ShowPasswordPanel(bool Value);
};

// True when Data holds more than three bytes and they do not begin as the format of Ext
// must; false for "pdb", for three bytes or fewer and for extensions of no document format.
bool IsWrongDocumentSignature(const QByteArray& Data, const std::string& Ext);
// The number of characters (code points) of Text.
int64_t CodePoints(QStringView Text);

// The text of a document's lines as the previewer shows it (cleaned, on its page with the
// base font and margins; the part TShownText shows), made off the GUI thread and handed to
// Owner, the GUI thread. Amount tells how much of the cleaned text it holds.
std::unique_ptr<QTextDocument> MakeDocumentText(const QStringList& Lines, QThread* Owner, TShownAmount* Amount = nullptr);
// Lines cleaned as CleanDocumentText cleans their text, one at a time, into Shown; false
// when the cleaned text is blank (CleanDocumentText then leaves the text as it was).
bool CleanDocumentLines(const QStringList& Lines, TShownText& Shown);
// Gives Document, once it holds its text, the layout of a QPlainTextEdit: the lines in sight
// only, whatever their number (a QTextEdit lays out every block of its document, a million
// short lines for many minutes on the GUI thread). On any thread; a document filled block by
// block after this would lay out each block as it comes.
void LayOutLineByLine(QTextDocument& Document);
// Shows Document (laid out by LayOutLineByLine) in View, which takes it; a document given
// before is deleted.
void SetLineByLineDocument(QPlainTextEdit* View, std::unique_ptr<QTextDocument> Document);
// Empties View and hands the memory freed back to the system: a long text's reading leaves
// much of it free in the heaps of the threads.
void ClearLineByLineView(QPlainTextEdit* View);
// Hands memory the heaps hold free back to the system.
void GiveBackFreeMemory();
// Removes stored-picture reference lines ("Pictures/name.ext"), shrinks runs of blank lines
// to one and drops blank lines at the start and the end; a text that would end up blank is
// left as it was.
void CleanDocumentText(QString& Text);
