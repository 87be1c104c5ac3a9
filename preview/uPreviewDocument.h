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
    // Lays out only the lines in sight: a document of a million short lines (within the
    // readers' caps) shows as fast as a short one, and the window answers all along.
    QPlainTextEdit* reMain = nullptr;
    TPreviewPasswordPanel* pnPassword = nullptr;
    QLabel* lblPassword = nullptr;
    QLabel* imgPassword = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Shows a text made by MakeDocumentText.
    bool ShowDocumentText(std::unique_ptr<QTextDocument> Text);
    void ShowPasswordPanel(bool Value);
};

// True when Data holds more than three bytes and they do not begin as the format of Ext
// must; false for "pdb", for three bytes or fewer and for extensions of no document format.
bool IsWrongDocumentSignature(const QByteArray& Data, const std::string& Ext);
// The text of a document's lines as the previewer shows it (cleaned, on its page with the
// base font and margins), made off the GUI thread and handed to Owner, the GUI thread.
std::unique_ptr<QTextDocument> MakeDocumentText(const QStringList& Lines, QThread* Owner);
// Gives Document, once it holds its text, the layout of a QPlainTextEdit: the lines in sight
// only, whatever their number (a QTextEdit lays out every block of its document, a million
// short lines for many minutes on the GUI thread). On any thread; a document filled block by
// block after this would lay out each block as it comes.
void LayOutLineByLine(QTextDocument& Document);
// Shows Document (laid out by LayOutLineByLine) in View, which takes it; a document given
// before is deleted.
void SetLineByLineDocument(QPlainTextEdit* View, std::unique_ptr<QTextDocument> Document);
// Removes stored-picture reference lines ("Pictures/name.ext"), shrinks runs of blank lines
// to one and drops blank lines at the start and the end; a text that would end up blank is
// left as it was.
void CleanDocumentText(QString& Text);
