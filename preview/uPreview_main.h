// The previewer host: the frame inside a preview pane that owns one previewer frame per
// kind of file, schedules previews, loads a file's bytes for them in 128 KiB steps with
// progress and abort, shows the previewer that could show the file or else the file's
// large icon, and makes thumbnails and details through the same previewers.
//
// The jobs run on the GUI thread; each 128 KiB read of a found file is made on a thread of
// its own (from a copy of the file's record) while the GUI thread handles events, so a slow
// or failing card never holds the window. A request that arrives while a preview loads only
// records the file and sets the running job's abort flag, which also stops the job's read
// between two of its pieces; the 10 ms timer starts the next run once the running one has
// returned. A running job tests its abort flag after every step, so a new selection stops a
// load within one read, and bytes read for a file the job no longer shows are dropped. Thumbnail and details jobs use their own job record, so a preview can interrupt
// them and they can tell.
//
// Previewers are picked by the file name's extension: the extension lists below name a
// kind, and the kind's frame is made by the factory registered for it. A kind without a
// factory (its previewer is not part of the program yet), a previewer that answers false
// and a name in no list all end in the icon previewer.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/e_uGeneral.h"
#include "preview/uPreviewLink.h"

class QAbstractItemView;
class QKeyEvent;
class QMenu;
class TImageList;
struct TSMWordSummaryInformation;
enum TDecodeStatus : int;  // common/uDecodeHelper.h

enum TPreviewType {
    ptClear, ptImage, ptMultimedia, ptDocument, ptSpreadsheet, ptPDF, ptHtml, ptArchive, ptExe, ptMail, ptContact, ptText
};
inline constexpr int PreviewTypeCount = ptText + 1;

// One preview, thumbnail or details job.
// A thumbnail whose card has been silent this long (no request of it answered while the
// thumbnail's request waits, TCardSilence) is given up: the thumbnail is shown as one that
// could not be made ("Not answering"), and the next ones come.
inline constexpr int64_t kThumbnailRequestBoundMs = 8000;
// The first time a file's thumbnail is asked for, a card silent this long (or longer on a card
// whose answers come slowly, TCardSilence) leaves the file's request to the source: the file
// is asked for again after the others (then with the whole bound above), so that a file the
// card does not answer for holds no later thumbnail back.
inline constexpr int64_t kThumbnailLeaveMs = 2000;

struct TPreviewedFile {
    bool IsPrepearing = false;  // the job is running
    bool CanAbort = false;      // the job is asked to stop
    int FileIndex = -1;
    bool IsRecoveryListPreview = false;
    bool Truncated = false;     // the file is over its kind's limit: nothing was loaded
    int64_t DataStartingByte = 0;
    TByteDynArray Data;
    // A request of the job was not answered by the source in time, or too many are out
    // unanswered: the job asks for nothing more and shows what it has.
    bool Unanswered = false;
    // A read of the job gave way before its end, for whatever reason (left to the source, a
    // stop, commands that kept the engine): what the job holds is not the whole of what it
    // asked for.
    bool Cut = false;
    // How long a thumbnail's card may be silent before the thumbnail is given up.
    int64_t RequestBoundMs = kThumbnailRequestBoundMs;
    // What the job's reads found of the file itself (its entry damaged, its clusters written
    // over by other files), as the user is told it; no message box says it: the pane does.
    std::vector<std::string> Findings;
    // A read of the job delivered bytes of the file.
    bool GotBytes = false;
};

// What a thumbnail or details job asks of a previewer and what it answers.
struct TThumbnailJob {
    std::string FileName;
    bool IsRAW = false;    // the extension is a camera-RAW one
    bool IsAudio = false;  // the extension is an audio one
    int Width = 0, Height = 0;
    QColor bgColor;
    int CharsCount = 256;
    TPreviewReceivedType ReceiveType = rtContent;
    // Answers.
    QImage DestBMP;
    std::string Text;
    bool IsPasswordProtected = false;
    TDetails Details;
};

// The commands the pane passes through to the shown previewer, and its queries.
enum TPreviewCommand {
    pcRotateLeft, pcRotate180, pcRotateRight,
    pcPlay, pcStop, pcRew, pcFwd, pcShowVolume,
    pcPDFGoPage, pcPDFFirstPage, pcPDFPrevPage, pcPDFNextPage, pcPDFLastPage,
    pcPDFSetZoom, pcPDFZoomOut, pcPDFZoomIn, pcPDFZoomFitWidth, pcPDFZoomFitPage,
    pcArchiveChangeViewStyle, pcArchiveSetNextViewStyle,
    pcMailSaveAttach, pcMailSaveAllAttach,
    pcContactSetHeadersHeight
};
enum TPreviewQuery {
    pqCanSeekEnabled, pqCanShowMenuButtons, pqCurrentPage, pqCurrentZoom, pqContactHeadersHeight
};

class QLabel;
class TfrPreview_main;

// The contract of every previewer frame: its parent is the host, it starts hidden and only
// the host changes its visibility; it reaches the file only through the host's jobs or the
// preview link; every operation catches its own failures.
class TPreviewerFrame : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewerFrame(TfrPreview_main* Host);
    TfrPreview_main* Host() const { return FHost; }

    // Shows the host's PreviewedFile; FileName serves for its extension. True when there
    // is something to show. Loads with PrefillPreviewedFile and tests CanPreviewAbort after
    // every step that lets events be handled.
    virtual bool PreviewFile(const std::string& FileName, bool IsRAW) = 0;
    // False for a frame that only makes thumbnails and details so far.
    virtual bool CanPreview() const { return true; }
    // Works on the host's ThumbnailFile with PrefillThumbnailFile and CanThumbnailAbort.
    virtual bool GetThumbnail(TThumbnailJob&) { return false; }
    virtual void ClearPreview() {}
    // A key or mouse event of the application while this previewer has the focus.
    virtual void AppMessage(QEvent*, bool&) {}
    virtual bool IsFocused() const { return false; }
    virtual void SetFocusToShowed() {}
    virtual void ChangeInterfaceStyle(const QColor&) {}
    virtual void AddPopup(QMenu*) {}
    virtual bool IsPlaying() const { return false; }
    virtual void BeforeFullScreen() {}
    virtual bool Command(TPreviewCommand, int = 0) { return false; }
    virtual int Query(TPreviewQuery) { return 0; }

private:
    TfrPreview_main* FHost;
};

using TPreviewerFactory = std::function<TPreviewerFrame*(TfrPreview_main* Host)>;
// The key press Ctrl+A among the events the host passes to a previewer's AppMessage.
bool IsSelectAllKey(const QEvent* Msg);
// Makes Factory the previewer of a kind for every host created afterwards.
void RegisterPreviewer(TPreviewType Kind, TPreviewerFactory Factory);

class TfrPreviewIcon;

// The kind of a file name by the extension lists; ptClear when in none. IsRAW and IsAudio
// tell the camera-RAW and audio lists apart within their kinds.
TPreviewType PreviewTypeOfName(const std::string& FileName, bool* IsRAW = nullptr, bool* IsAudio = nullptr);
// The text after the last dot, lower-cased; empty when the name has none.
std::string PreviewExtension(const std::string& FileName);
// The largest file a prefill loads for a name (0: no limit).
int64_t GetMaxPreviewSize(const std::string& FileName);
// A found file that stands beside its mail index ("<name>.msf" in its found folder, as a
// mail program keeps a folder of mail) is a mailbox whatever its name ("amazon.de",
// "2024.Q4"). Asked of the found-file list only: no device is read.
bool IsBesideMailIndex(int FileIndex);
// The kind of found file FileIndex named FileName: a mailbox beside its index, else by the
// name (PreviewTypeOfName).
TPreviewType PreviewTypeOfFile(int FileIndex, const std::string& FileName, bool* IsRAW = nullptr, bool* IsAudio = nullptr);
// The largest found file a prefill loads for it (GetMaxPreviewSize, a mailbox's beside its index).
int64_t GetMaxPreviewSizeOfFile(int FileIndex, const std::string& FileName);
// The name of the kind of found file FileIndex: a mailbox beside its index is named as a
// mailbox (as a file named ".mbox" is), any other file by its name (TFiles::GetType).
std::string PreviewFileTypeName(int FileIndex);

class TfrPreview_main : public QWidget {
    Q_OBJECT
public:
    explicit TfrPreview_main(QWidget* Parent);
    ~TfrPreview_main() override;

    // ---- Used by the pane
    void PreviewFile(int FileIndex, bool IsRecoveryListPreview);
    void ClearPreview();
    void AbortThumbnail();
    void AbortThumbnailByPreview();
    bool GetThumbnail(int FileIndex, bool& IsAborting, bool& AbortedByPreview, int CharsCount, int LowQuality,
                      int HighQuality);
    TDetails GetDetails(int FileIndex);
    bool IsThumbnailBlocked();
    // Thumbnails given up because their card did not answer ("Not answering") are asked for
    // again: each once its card answers again (a request of that device answered with bytes
    // since, and none of its requests still out), and all of them at a refresh (F5). The
    // cell says "Not answering" until the next attempt ends; OnThumbnailsAgain starts it.
    void AskUnansweredThumbnailsAgain();
    void AppMessage(QEvent* Msg, bool& Handled);
    void BeforeFullScreen();
    void SetFocusToShowed();
    void ChangeInterfaceStyle(const QColor& aPanelColor);
    void AddPopupMenu(QMenu* pmImage, QMenu* pmMultimedia, QMenu* pmPDF, QMenu* pmArchive, QMenu* pmMail);
    // The name is one the image previewer shows (camera RAW not included).
    bool IsFilePreviewedImage(const std::string& aFileName) const;
    // The picture the image previewer shows; null when none.
    QImage GetImage() const;
    // The 48-pixel icon of a name drawn onto a picture at (iLeft, iTop).
    void Draw48Icon(const std::string& FileName, int iLeft, int iTop, QImage& DestBMP) const;
    // Pass-through commands to the previewer of a kind; a query whose previewer fails answers 0.
    bool PassCommand(TPreviewType Kind, TPreviewCommand Command, int Arg = 0);
    int PassQuery(TPreviewType Kind, TPreviewQuery Query);
    TPreviewType PreviewType() const { return FPreviewType; }
    // A preview is scheduled or running. Previews parse on a thread of their own while this
    // thread handles events, so a caller without an event loop of its own (a driver, a
    // test) waits for a run with WaitForPreview, which handles events meanwhile.
    bool IsPreviewBusy() const { return PreviewedFile.IsPrepearing || tmrPreview.isActive(); }
    // Handles events until no preview is scheduled or running, TimeoutMs at most; true when
    // it finished. OnPreviewFinish tells the same to an event-driven caller.
    bool WaitForPreview(int TimeoutMs);

    // ---- Used by the previewers
    bool PrefillPreviewedFile(int64_t iStart, int64_t iSize, bool ForHex);
    bool PrefillThumbnailFile(int64_t iStart, int64_t iSize, bool ForHex);
    // Runs Work, which reads the file of Job (PreviewedFile or ThumbnailFile) through a
    // source of its own taken on this thread (a TPreviewSource, the link's FileDataReader),
    // beside the window's thread as the job's own reads are (ReadBeside): the window answers
    // meanwhile, a command takes the engine lock at once and the read is left to the card,
    // and so is one the job no longer wants. Work touches no widget and nothing of the host:
    // it writes only what the caller reads after this returns, and reads no more once
    // IsWorkCancelled answers true. Work that gave way to a command while the job still
    // wants it runs again from its start. True when Work ran to its end for Job's file,
    // untold; false when the job moved on or gave up (the caller drops what Work made).
    // Progress, when given, is the share of the work done that Work sets: the preview's
    // progress follows it.
    bool WorkBeside(TPreviewedFile& Job, const std::function<void()>& Work, const std::atomic<double>* Progress = nullptr);
    bool CanPreviewAbort() const { return PreviewedFile.CanAbort; }
    bool CanThumbnailAbort() const { return ThumbnailFile.CanAbort; }
    void ChangeProgress(double NewProgress) { rProgress = NewProgress; }
    std::string GetFileType(const std::string& FileName, bool IsFolder) const;
    // Details callbacks: with CanCall false they only build the list; with CanCall true they
    // build it and fire OnShowDetails, and do nothing while that event is unset.
    TDetails GetImageDetails(int iWidth, int iHeight, bool CanCall);
    TDetails GetDocumentDetails(const TSMWordSummaryInformation* anInfo, const std::vector<std::string>& Strings,
                                const std::string& AppName, bool CanCall);
    TDetails GetSpreadsheetDetails(const std::string& AppName, int SheetCount, const std::string& SheetName, int RowCount,
                                   int ColCount, bool CanCall);
    TDetails GetPDFDetails(const std::vector<std::string>& Strings, bool CanCall);
    TDetails GetHTMLDetails(const std::string& Title, const std::string& Source, bool CanCall);
    TDetails GetTextDetails(const std::string& FileName, const std::string& Text, bool CanCall);
    // The file's reader failed in the decoding helper (crash, limit or timeout).
    TDetails GetReaderFailedDetails(TDecodeStatus Failure, bool CanCall);
    // Details built beforehand off the GUI thread (TPreviewDetails), as the callbacks above.
    TDetails ShowBuiltDetails(TDetails Details, bool CanCall);
    // The previewer frame of a kind; null when the kind has none.
    TPreviewerFrame* Previewer(TPreviewType Kind) const;
    // Fires OnTypeChanged with the current type (a previewer whose commands changed).
    void AnnounceType();
    // A line the icon previewer shows under the icon of file IconNoteFile: a previewer that
    // refuses a file says why (a document too large to be shown) before it answers false.
    int IconNoteFile = -1;
    QString IconNote;
    // Under what the pane shows: what the reads of the file shown found of it (Findings).
    QLabel* lblFindings = nullptr;

    // ---- State
    TfrPreviewIcon* frPreviewIcon = nullptr;
    QColor PanelColor;
    TPreviewType FPreviewType = ptClear;
    int ProgressCount = 0;
    bool ThumbnailAbortedByPreview = false;
    TPreviewedFile PreviewedFile;
    TPreviewedFile ThumbnailFile;
    double rProgress = 0;
    bool IsFullScreen = false;
    QTimer tmrPreview, tmrProgress;
    QImage PasswordPicture;  // the 48 x 48 padlock of password-protected thumbnails

    // ---- Events (each fired only when set)
    std::function<bool()> OnGetIsFullWindowShowing;
    std::function<void(bool Value)> OnSetChangeFirstClusterVisible;
    std::function<void(int Status)> OnStatusChanged;  // 0 busy, 1 finished
    std::function<void(TPreviewType PreviewType)> OnTypeChanged;
    std::function<void(double Progress)> OnProgressChanged;
    std::function<void(int FileIndex)> OnPreviewStart;
    std::function<void(int FileIndex)> OnPreviewFinish;
    std::function<void(const TDetails& Details)> OnShowDetails;
    std::function<bool(QImage& Picture, const QColor& bgColor, bool IsRecoveryListPreview)> OnGetIcon;
    // The picture shown, and its own size (the pane shows a large one shrunk). When a
    // picture's preview ends without one, a null picture and the size the picture's header
    // tells (invalid when it tells none).
    std::function<void(const QImage& anImage, const QSize& FullSize)> OnImageReceived;
    std::function<void(int& Width, int& Height)> OnImageGetDimensions;
    std::function<void(const QString& Text)> OnMultimediaTimeChanged;
    std::function<void(bool Paused)> OnMultimediaPaused;
    std::function<void(bool Stopped)> OnMultimediaStopped;
    std::function<QWidget*()> OnMultimediaGetVolumeButton;
    std::function<void(bool Mute, double Volume)> OnMultimediaVolumeChanged;
    std::function<void(bool CanFirst, bool CanPrev, bool CanNext, bool CanLast, int Page, int PageCount)> OnPDFSetNavigate;
    std::function<void(int Zoom)> OnPDFSetZoom;
    std::function<void(TImageList*& Images16, TImageList*& Images32, TImageList*& Images48)> OnArchiveGetImages;
    std::function<int(const std::string& FileName, bool IsFolder)> OnArchiveGetSystemIcon;
    std::function<int()> OnArchiveGetFolderIcon;
    std::function<std::string(int64_t Size)> OnArchiveGetSizeInKb;
    std::function<void(int ViewStyle)> OnArchiveViewStyleChanged;
    std::function<void(int Count, bool HasSize, int64_t Size)> OnArchiveInfoChanged;
    // A key going down in the archive list; setting Key to 0 takes it from the list.
    std::function<void(QAbstractItemView* ListView, int ViewStyle, int& Key, Qt::KeyboardModifiers Shift)> OnArchiveKeyPress;
    // Thumbnails that were given up are to be asked for again (AskUnansweredThumbnailsAgain).
    std::function<void()> OnThumbnailsAgain;
    std::function<void(bool Enabled)> OnMailSaveAttachEnabled;
    std::function<void(int Count)> OnContactSetCount;

private:
    void tmrPreviewTimer();
    void tmrProgressTimer();
    void RunPreview();
    void ShowPreviewFrame(QWidget* Frame);
    bool IsShownFrameFocused() const;
    bool PrefillFile(bool ForHex, TPreviewedFile& Job, int64_t iStart, int64_t iSize);
    // A read of a job's file made beside the window's thread (ReadBeside), and its stop.
    struct TRunningRead;
    // Runs Read (one request of File's bytes for Job) on a thread of its own while this
    // thread handles events. The read is told to stop, and ends between two of its pieces,
    // once the job no longer wants it (asked to stop, moved on to another file, the host
    // gone) or the window's thread waits for the engine lock. True when it ran to its end
    // untold.
    bool ReadBeside(TPreviewedFile& Job, int File, const std::function<void()>& Read,
                    const std::atomic<double>* Progress = nullptr);
    // What a read of File for Job noted where no report listened: what it found of the
    // file itself goes to the job's Findings (File still the job's), the rest where this
    // thread's unheard notes go.
    void TakeNotes(TPreviewedFile& Job, int File, const TFailureReport& Noted);
    // The pane's line of findings for the file it shows.
    void ShowFindings(bool Shown);
    // Tells every read beside this thread whose job no longer wants it to stop.
    void StopUnwantedReads();
    bool GetThumbnailByType(TThumbnailJob& Job, int& Quality, int LowQuality, int HighQuality);
    void DrawPasswordThumbnail(const std::string& FileName, int iWidth, int iHeight, const QColor& bgColor,
                               QImage& DestBMP) const;
    TDetails Fire(TDetails Details, bool CanCall);

    std::array<TPreviewerFrame*, PreviewTypeCount> FFrames{};
    TPreviewerFrame* FShown = nullptr;
    bool FDestroying = false;
    std::vector<TRunningRead*> FReads;  // reads beside this thread, innermost last
    // Files whose thumbnail was left to the source once (kThumbnailLeaveMs): the next time
    // they are asked for, a request that is not answered in time gives them up.
    std::set<int> FLeftThumbnails;
    // Files whose thumbnail says "Not answering": the drive string of each, and how many
    // requests its device had answered when it was given up (AnswersFrom).
    struct TUnansweredThumbnail {
        std::string Drive;
        uint64_t Answers = 0;
    };
    std::map<int, TUnansweredThumbnail> FUnansweredThumbnails;
    // The card of a thumbnail given up with Answers answered answers again (WhenCardAnswers).
    void ThumbnailCardAnswered(int FileIndex, uint64_t Answers);
    bool FThumbnailsAgainDue = false;
    // Marks the record of FileIndex to be asked for again (its text stays until then).
    static void UnreceiveThumbnail(int FileIndex);

public:
    // A picture shrunk into the box (never enlarged) and encoded as JPEG; false when there
    // is no picture or it cannot be encoded.
    static bool SaveThumbnailToJPEG(const QImage& Bitmap, std::string& Jpeg, int iWidth, int iHeight, int Quality);
};
