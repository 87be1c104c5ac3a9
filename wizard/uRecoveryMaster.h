// The recovery wizard: one modal window with a header, a page area and a row of buttons,
// hosting up to 23 page forms (page 9 unused). It runs as the full guided wizard (started by
// the Master command) or saving only (started by Recover in the main window: it opens on the
// destination and saves what the main window had chosen).
#pragma once

#include "gui/uWizardFrame.h"
#include <QPoint>
#include <QPointer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class TfrmSaveOptions;
class TfrmSaveProgress;
class TfrmMasterWelcome;
class TfrmMasterChooseDrive;
class TfrmMasterAnalyseType;
class TfrmMasterFileTypes;
class TfrmMasterFileOptions;
class TfrmMasterReAnalyse;
class TfrmMasterResult;
class TfrmCheckRecoverType;
class TfrmFinish;

// What the main window had chosen when Recover was given, read when the wizard gathers the
// selection (so the numbers are those of the found-file list at that moment).
struct TMainSelection {
    std::vector<int> ListFiles;         // file numbers of the selected file-list items, in list order
    bool IsSearchResults = false;       // the file list shows search results
    int TreeFile = -1;                  // file number of the selected folder-tree node; -1 none
    bool TreeNodeDeleted = false;       // the selected folder-tree node shows the deleted-folder picture
    std::vector<int> RecoveryListFiles; // file numbers of the recovery list, in list order
    bool ShowExisting = true;
    bool ShowDeleted = true;
};

// The wizard's per-window texts (section Master of the per-window language file).
extern TTextTable MasterTexts;  // 1 entry: the wizards' caption
// Loads the wizard's sections of Language/<language>.lng below the program folder.
bool LoadMasterTexts(const std::string& languageName);
// Wizard texts that have no entry in the language files' fixed tables.
extern TTextTable MasterSaveResult;  // 19 entries: what a saving did
// The welcome and result pages' texts are the tables MasterWelcome and MasterResult of the
// per-window language file (common/uFormTexts.h).

// What the wizard asks of the main window, filled when the program registers the wizard.
struct TMasterMainWindow {
    // The main window shows its drive view; with the drives behind its selected items.
    std::function<bool(std::vector<int>& SelectedDrives)> GetDriveView;
    std::function<void()> MountImage;
    std::function<int(int DriveNumber)> FindPartitions;
    std::function<void()> SelectMyComputer;
    std::function<bool(int FileNumber, int DriveNumber, bool IsDeleted, const std::string& Location)> ShowProperties;
    std::function<std::string(int FileNumber)> GetFileLocation;
};

// The wizard's pages, in the order of its page control; the sheet at mpUnused stays empty.
enum TMasterPage : int {
    mpWelcome, mpChooseDrive, mpAnalyseType, mpFileTypes, mpFileOptions, mpReAnalyse, mpResult,
    mpRecoverType, mpFinish, mpUnused, mpSaveOptions, mpSaveProgress,
    // The disc and ISO image destination.
    mpSelectDevice, mpBurnOptions, mpTrackList, mpFileSelection, mpFinalAction, mpImageOptions,
    // The FTP destination.
    mpFTPRecoveryOptions, mpFTPFiles, mpFTPOptions, mpFTPClient, mpFTPFinalAction,
    mpPageCount
};

class TfRecoveryMaster : public TWizardFrame {
    Q_OBJECT
public:
    explicit TfRecoveryMaster(QWidget* parent = nullptr);
    ~TfRecoveryMaster() override;

    static constexpr int PageCount = mpPageCount;

    // Page forms, created on first use.
    QPointer<TfrmMasterWelcome> frmMasterWelcome;
    QPointer<TfrmMasterChooseDrive> frmMasterChooseDrive;
    QPointer<TfrmMasterAnalyseType> frmMasterAnalyseType;
    QPointer<TfrmMasterFileTypes> frmMasterFileTypes;
    QPointer<TfrmMasterFileOptions> frmMasterFileOptions;
    QPointer<TfrmMasterReAnalyse> frmMasterReAnalyse;
    QPointer<TfrmMasterResult> frmMasterResult;
    QPointer<TfrmCheckRecoverType> frmCheckRecoverType;
    QPointer<TfrmFinish> frmFinish;
    QPointer<TfrmSaveOptions> frmSaveOptions;
    QPointer<TfrmSaveProgress> frmSaveProgress;
    // Page forms other modules register (the disc, ISO image and FTP pages 12 to 22): a
    // page whose creator is set takes part in the page flow.
    std::array<std::function<QWidget*(QWidget* Parent)>, PageCount> PageCreators{};
    std::array<QPointer<QWidget>, PageCount> PageForms{};
    // The first step of a destination other than the folder (disc, ISO image, FTP), set by
    // its back end; a destination without one is not offered on page 7.
    std::array<std::function<void()>, 4> OnEnterDestination{};
    // Next, Back and the check before leaving forwards, for the pages other modules register.
    std::array<std::function<void()>, PageCount> OnPageNext{};
    std::array<std::function<void()>, PageCount> OnPageBack{};
    std::array<std::function<bool()>, PageCount> OnCanLeavePage{};
    // The main window's services.
    TMasterMainWindow MainWindow;

    // Fields.
    int ActivePage() const { return FActivePage; }
    bool IsCDClosed() const { return FCDClosed; }
    int MasterResultBackPage = mpFileOptions;
    TRecoverySender RecoverySender = rsFiles;
    bool FullMaster = false;
    std::function<void(int DriveNumber)> OnDriveAdded;
    std::function<void(int DriveNumber)> OnDriveDeleted;
    std::function<void(int64_t FileNumber)> OnFileAdded;

    // The main window's choice; unset gives an empty selection.
    std::function<TMainSelection()> OnGetMainSelection;
    // Asks whether the disk is in a floppy drive (with messages); unset answers true.
    std::function<bool(int DriveNumber)> OnIsDiskIn;
    // The result page's checked rows (full wizard).
    std::function<TSelectedFiles()> OnGetMasterResults;
    // What closing the wizard must end, per destination (a connection, a device), set by its
    // back end.
    std::array<std::function<void()>, 4> OnCloseDestination{};

    // Routines.
    void SetActivePage(int n);
    void UpdatePageTexts();
    using TWizardFrame::SetNextCaption;
    void SetNextCaption(const std::string& Text, bool WithArrow);
    void SetNextAsCancel(QPushButton* Button, bool AsCancel);
    void DockPage(QWidget* Form, QWidget* Sheet);
    void ShowLogo();
    void ShowMasterWarning(const std::string& Text);
    QPoint GetCenter() const;
    void GetSelectedFiles(TSelectedFiles& SelectedFiles, bool& RecoveryExisting, bool& RecoveryDeleted);
    static std::string DefaultDiscLabel(const QDate& Date, const QLocale& Locale);
    void SetNextEnabled(bool Enabled);
    bool IsActivePage(QWidget* Page) const;

    // True while an analysis or a saving runs inside the Next click.
    bool IsRunning() const { return FRunning; }
    // A run of a registered page inside the Next click: meanwhile Next is the stop button
    // (it clears IsRecovering) and closing waits. EndPageRun answers whether the window was
    // asked to close during the run (it then closes).
    void BeginPageRun();
    bool EndPageRun();
    // Whether a destination can be chosen (its back end is present).
    bool IsDestinationAvailable(int RecoverType) const;
    // The found-file list was renumbered: the result page follows.
    void FilesRenumbered(const std::vector<int>& oldToNew);

public slots:
    void btnNextClick();
    void btnBackClick();
    void btnCloseClick();
    void reject() override;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Asks whether to stop the run; true when the answer was to stop it (the run's flag is
    // dropped). While the question is open the run reads nothing, on the library's threads
    // of an image or a burn either.
    bool AskStopRun();

private:
    QWidget* EnsurePage(int n);
    TfrmSaveOptions* EnsureSaveOptions();
    TfrmSaveProgress* EnsureSaveProgress();
    // Prepares page n for an entry forwards.
    void PreparePage(int n);
    // The checks before page n may be left forwards; false keeps the page.
    bool CanLeavePage(int n);
    // Next on the guided pages 0 to 7.
    void NextFromPage(int n);
    // The analysis or the walk of the result page, with Next as the stop button.
    void RunResult(bool ReAnalyse, int BackPage);
    // Page 7 shows the destination chosen; saving only opens there or on the folder page.
    void ShowDestination();
    // Folder destination: prepare page 11, dry run, prepare and show page 10.
    void StartFolderDestination();
    // Leaving page 10 forwards: the warnings, the settings, the real run, the finish page.
    void RunFolderSaving();
    void FormClose();

    int FActivePage = -1;
    bool FCDClosed = true;
    bool FRunning = false;
    bool FClosePending = false;
    bool FNextEnabled = true;
    bool FAnalysisRun = false;  // the run on the stack is the result page's
    // What tells the drive chosen on the drive page in this showing of the wizard from every
    // other (empty: none chosen yet): the page chooses it again whenever it is prepared, also
    // when the drive list was read anew meanwhile.
    std::string FChosenDrive;
};

// The one wizard window, created on first use.
TfRecoveryMaster* RecoveryMaster();

// Shows the wizard modally for a sender: the Recover commands of the main window pass their
// sender and FullMaster false (saving only; the caller sets and clears IsRecovering around
// it), the Master command rsMaster and true. Centred on Parent when given.
void ShowRecoveryMaster(TRecoverySender Sender, bool FullMaster, QWidget* Parent);

// Registers the wizard with the main window: its launcher, the selection it reads from the
// main form's file list and folder tree, and the drive and file events passed on to it.
void InstallRecoveryMaster();
