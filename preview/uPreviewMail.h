// The mail previewer: single messages ("eml", "mbs", "msg"), the header bases ("tbn") and
// message bases ("tbb") of the first mail program, and mailboxes (files without an
// extension, or named "mbox"). A file of up to kHeldMailBytes is kept in memory; a larger one is read where
// it lies, a window at a time, and only its messages' places are kept: a body is decoded
// from its place when its message is shown (the first part a view shows of a long one), an
// attachment when it is saved or shown as a picture. The kind's reader lists its messages,
// newest in the file first; the chosen message shows its header fields, its text (plain,
// or HTML through the sandbox, whose images come from the message's attachments only) and
// its attachments, which save one by one through a save dialog, or all at once into a
// folder asked for once.
//
// Saving: the name a found message gives an attachment is hostile. The dialog proposes
// only its last path component, repaired to a valid file name; the chosen name passes the
// program's one output-name check and must stay inside the chosen folder. Every save ends
// with a report of what was saved where, what held nothing and what failed.
#pragma once

#include <QPointer>

#include <map>
#include <memory>
#include <string>

#include "preview/uPreviewMailGeneral.h"
#include "preview/uPreview_main.h"

class QHideEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSplitter;
class QStatusBar;
class QTextDocument;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class THtmlSandbox;
struct TShownAmount;

class TfrPreviewMail : public TPreviewerFrame {
    Q_OBJECT
public:
    enum TFileType { ftUnknown, ftSingleMail, ftTheBatTBN, ftTheBatTBB, ftThunderbird };

    explicit TfrPreviewMail(TfrPreview_main* Host);
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    void AppMessage(QEvent* Msg, bool& Handled) override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;
    void AddPopup(QMenu* PopupMenu) override;
    bool Command(TPreviewCommand Command, int Arg = 0) override;

    void SaveAttach();
    void SaveAllAttach();

    // The kind of a file name; ftUnknown for a name that is not a mail file.
    static TFileType FileTypeOfName(const std::string& FileName);
    // The kind of found file FileIndex named FileName: a mailbox when it stands beside its
    // mail index (IsBesideMailIndex), else by its name.
    static TFileType FileTypeOfFile(int FileIndex, const std::string& FileName);
    // The name the save dialog proposes for an attachment name: its last path component,
    // every refused character replaced.
    static std::string ProposedAttachName(const std::string& Name);
    // The HTML body prepared for the view (trimmed, CR LF as <br>, at most two in a row).
    static QString PrepareHtml(const std::string& Body);
    static QString PrepareHtml(QString Body);
    // The document of a message body as the frame shows it, made on any thread: the part a
    // view shows of a long one (TShownText, or ShownHtmlPart for HTML), Amount telling how
    // much of the whole it is. An HTML body gives a THtmlSandboxDocument.
    static std::unique_ptr<QTextDocument> MakeBody(const std::string& Body, bool Html, TShownAmount& Amount);
    // The same from a message's bytes, its body decoded from its place a piece at a time.
    static std::unique_ptr<QTextDocument> MakeBody(const TMailSource& Message, const TMailText& Text, TShownAmount& Amount);
    // The bytes of the file a preview or thumbnail job of the host works on: read whole for
    // a file of up to kHeldMailBytes, else read where they lie. False when nothing is to be
    // read (over the kind's limit, an abort, a failed read).
    static bool FileSource(TfrPreview_main* Host, TPreviewedFile& Job, const std::string& FileName, TMailSource& Source);
    static constexpr int64_t kHeldMailBytes = 16LL * 1024 * 1024;
    // Runs Work, which reads a mail source, on a thread of its own while the window answers
    // (RunOffGuiThread), its reads of the found file bound to stop once Abort answers true;
    // on this thread when it may not wait for another (it holds the engine lock or holds
    // messages). True when Work ran to its end unstopped. Its reads are a view's reads
    // (TAbandonableRead): a command abandons one whose request is out, and once Abort answers
    // true a request out is left to the card and this returns at once. Work may outlive the
    // call then: it keeps what it writes in state of its own (a shared_ptr it holds), never in
    // the caller's frame. RequestBoundMs > 0 gives the work up once the card of Drive has been
    // silent that long (TCardSilence; Unanswered, when given, tells whether it was, or whether
    // the card was at its bound and asked nothing: the work then comes back false as well).
    static bool RunMailWork(std::function<void()> Work, const std::function<bool()>& Abort, int64_t RequestBoundMs = 0,
                            bool* Unanswered = nullptr, const std::string& Drive = {});

    // Controls (names as the frame declares them).
    QSplitter* spText = nullptr;
    QTreeWidget* lvHeaders = nullptr;
    QWidget* pnText = nullptr;
    QWidget* pnTextHeaders = nullptr;
    QLabel *lblFrom = nullptr, *lblTo = nullptr, *lblSubject = nullptr;
    QLineEdit *edFrom = nullptr, *edTo = nullptr, *edSubject = nullptr;
    QToolButton* sbtnAttach = nullptr;
    QLabel* lblNoText = nullptr;
    QSplitter* spAttach = nullptr;
    QListWidget* lvAttach = nullptr;
    // A plain body: lays out only the lines in sight, of the part of a long body it shows
    // (TShownText, uPreviewDocument.h).
    QPlainTextEdit* reMain = nullptr;
    THtmlSandbox* hvMain = nullptr;
    QLabel* lblLinesShown = nullptr;  // under the body: how much of a longer body is shown
    QStatusBar* sbMain = nullptr;
    QLabel* lblStatus = nullptr;

    // State.
    TMailSource FSource;  // the file's bytes
    TMails Mails;
    TFileType FShownType = ftUnknown;
    int FShownMail = -1;
    bool HeadersUpdating = false;
    int FHtmlImageNumber = 0;  // the image sources the page asked for, each counted once
    std::map<QString, int> FHtmlImageSources;  // the number of each source asked for
    // Counts the messages shown and cleared: a body made off the window's thread is shown
    // only while its message is still the one being shown.
    int FShowSerial = 0;
    // The pictures of the shown HTML body of a file read where it lies, by attachment
    // number, read with the body (FPicturesRead): the page takes them from here.
    std::map<int, std::string> FPictures;
    bool FPicturesRead = false;
    bool FPreviewing = false;  // PreviewFile is at work

protected:
    // Hidden by the host (another file shown): the file and its message are let go. A
    // hidden window around the pane keeps them.
    void hideEvent(QHideEvent* Event) override;

private:
    // The parts of the frame, built by the constructor in this order.
    void CreateHeaderList();
    void CreateTextHeaders(QVBoxLayout* tv);
    void CreateAttachmentsAndBodies(QVBoxLayout* tv);
    void CreateStatusBar(QVBoxLayout* v);
    void ApplyTexts();
    void FillHeaders();
    void ClearMessageView();
    void ShowMail(int Index);
    void SetStatus(int Position);
    void HeadersChanged();
    // The bytes of the shown message (a slice of a store).
    TMailSource ShownMessage() const;
    // Attachment Number's decoded bytes; empty when there is none or it holds over Limit bytes.
    std::string AttachBytes(int Number, int64_t Limit) const;
    // The decoded bytes of a part of the shown message (an attachment, Number its index, or
    // an unnamed picture, Number -1); empty when it holds over Limit bytes.
    std::string PartBytes(int Number, const TMailAttachName& Name, int64_t Limit) const;
    static std::string ReadPartBytes(const TMailSource& Message, int Number, const TMailAttachName& Name, int64_t Limit);
    // The key in FPictures of unnamed picture Index (attachments are keyed by their index).
    static int PictureKey(int Index) { return -1 - Index; }
    QByteArray HtmlImage(const QString& Source);
    // Saves attachment Number; false when there is none or the dialog was cancelled.
    bool SaveAttachNumber(int Number, QStringList& Report, bool& Failed);
    // Saves attachment Number as the file Path (chosen and checked); false when there is none.
    bool SaveAttachTo(int Number, const std::string& Path, QStringList& Report, bool& Failed);
    void ShowSaveReport(const QStringList& Report, bool Failed);
    void ReadMails(TFileType Type, const TMailSource& File, TMails& Result, const std::function<bool()>& Abort);

    QPointer<QMenu> FPopup;
};
