/*
 * Runs the recovery wizard's window. InstallRecoveryMaster hooks the shared instance to the main
 * window through Launchers, and ShowRecoveryMaster sets the sender and mode and runs it modally.
 * showEvent then starts over at the welcome page, or at the destination without the full wizard,
 * and SetActivePage works out the buttons, texts and help topic of the page it shows.
 * GetSelectedFiles builds the list of files to recover according to the sender. While FRunning is
 * set the dialog does not close; otherwise FormClose runs before it ends.
 */
#include "wizard/uRecoveryMaster.h"
#include "wizard/uDiscPages.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QPainter>
#include <QLinearGradient>
#include <QIcon>
#include <QImage>

#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "gui/uQtText.h"
#include "common/uFunctions.h"
#include "common/uIniFile.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uFolders.h"
#include "gui/uLaunchers.h"
#include "wizard/uCheckRecoverType.h"
#include "gui/uMasterChooseDrive.h"
#include "wizard/uMasterFileOptions.h"
#include "wizard/uMasterFileTypes.h"
#include "gui/uMasterPages.h"
#include "wizard/uMasterResult.h"
#include "saving/uRecoveryMasterLink.h"
#include "wizard/uRecoveryMasterProgress.h"
#include "wizard/uSaveOptions.h"
#include "wizard/uSaveProgress.h"
#include "engine/e_uFailures.h"

// The FTP destination's pages and flow (wizard/uFtpFlow.cpp).
void InstallFtpDestination(TfRecoveryMaster* w);

TTextTable MasterTexts(1);
TTextTable MasterSaveResult(20);

// False means that no language file was found. A file that fails while being read still gives
// true, so showEvent takes the language as loaded and does not read it again at each opening.
bool LoadMasterTexts(const std::string& languageName) {
    const std::string file = FindLanguageFile(GetAppFolder() + "Language", languageName);
    if (file.empty()) return false;
    try {
        const TIniFile ini(file);
        ReadLanguageSection(ini, MasterTexts, 1, "Master");
        ReadLanguageSection(ini, MasterSaveResult, 20, "MasterSaveResult");
        // The pages' own sections are read with the other windows' texts; read here as well
        // so that the wizard follows a language loaded for it alone.
        ReadLanguageSection(ini, MasterWelcome, 6, "MasterWelcome");
        ReadLanguageSection(ini, MasterResult, 17, "MasterResult");
    } catch (...) {
        // The wizard keeps the texts it has: no data is involved.
    }
    return true;
}

namespace {

// Indexed by page number, so the order must follow the page enumeration. A missing entry at the
// end would still compile and leave a null pointer.
const char* const kHelpTopics[TfRecoveryMaster::PageCount] = {
    "master_introduction.htm", "master_choose_drive.htm", "master_analyse_type.htm", "master_file_types.htm",
    "master_options.htm",      "master_reanalyse.htm",    "master_result.htm",       "rec.htm",
    "rec.htm",                 "rec.htm",                 "rec_hard_disk.htm",       "rec.htm",
    "rec_burn_select_device.htm", "rec_burn_options.htm", "rec_burn_multisession.htm",
    "rec_burn_file_selection.htm", "rec.htm",             "rec_iso_options.htm",     "rec_ftp_rec_options.htm",
    "rec_ftp_file_selection.htm", "rec_ftp_options.htm",  "rec_ftp_client.htm",      "rec.htm"};

// Heading and comment of each page: its language table and the two entries.
struct TPageTexts {
    const TTextTable* Table;
    int Heading;
    int Comment;
};
const TPageTexts kPageTexts[TfRecoveryMaster::PageCount] = {
    {&MasterWelcome, 0, 1},    {&MasterChooseDrive, 0, 1}, {&MasterAnalyseType, 0, 1},
    {&MasterFileTypes, 0, 1},  {&MasterFileOptions, 0, 1}, {&MasterReAnalyse, 0, 1},
    {&MasterResult, 0, 1},     {&MasterRecoverType, 0, 1}, {&MasterFinish, 0, 1},
    {nullptr, 0, 1},           {&MasterSaveOptions, 0, 1}, {&MasterSaveProgress, 0, 1},
    {&MasterSelectDevice, 0, 1}, {&MasterBurnOptions, 0, 1}, {&MasterTrackList, 0, 1},
    {&MasterFileSelection, 0, 1}, {&MasterFinalAction, 0, 2}, {&MasterImageOptions, 0, 1},
    {&MasterFTPRecoveryOptions, 0, 1}, {&MasterFTPFiles, 0, 1}, {&MasterFTPOptions, 0, 1},
    {&MasterFTPClient, 0, 1},  {&MasterFTPFinalAction, 0, 1}};


}  // namespace

// The guarded pointer turns null when the window is destroyed, and the next call makes a new one,
// so callers should ask again instead of keeping the pointer.
TfRecoveryMaster* RecoveryMaster() {
    static QPointer<TfRecoveryMaster> instance;
    if (!instance) instance = new TfRecoveryMaster(nullptr);
    return instance;
}

void ShowRecoveryMaster(TRecoverySender Sender, bool FullMaster, QWidget* Parent) {
    TfRecoveryMaster* w = RecoveryMaster();
    // A second request while the wizard is open is dropped, so its sender and mode cannot change
    // under it. Both are set before exec because showEvent and GetSelectedFiles read them.
    if (!w || w->isVisible()) return;
    w->RecoverySender = Sender;
    w->FullMaster = FullMaster;
    if (Parent) {
        const QPoint c = Parent->geometry().center();
        w->move(c.x() - w->width() / 2, c.y() - w->height() / 2);
    }
    // The result page holds file numbers: while the wizard shows, it hears of renumbering.
    struct TListen {
        // Holds a copy of the handler that was there before, taken before the assignment below
        // replaces it, and puts it back when the function is left, by an exception as well.
        std::function<void(const std::vector<int>&)> previous;
        ~TListen() { Files.OnRenumbered = previous; }
    } listen{Files.OnRenumbered};
    QPointer<TfRecoveryMaster> guard(w);
    Files.OnRenumbered = [guard, previous = listen.previous](const std::vector<int>& oldToNew) {
        // The earlier handler runs first, then the wizard. The guarded pointer covers the case
        // that the window is destroyed while this handler is still installed.
        if (previous) previous(oldToNew);
        if (guard) guard->FilesRenumbered(oldToNew);
    };
    w->exec();
}

void InstallRecoveryMaster() {
    Launchers.RecoveryMaster = ShowRecoveryMaster;
    Launchers.CanShowFullMaster = [] { return true; };
    TfRecoveryMaster* w = RecoveryMaster();
    InstallDiscDestinations(w);
    // Gathers the main window's state at the time of the call. A launcher may be unset; its part
    // of the selection then stays at the default, and the tree file becomes -1, which
    // GetSelectedFiles takes as none.
    w->OnGetMainSelection = [] {
        TMainSelection s;
        const TLaunchers& l = Launchers;
        if (l.SelectedListFiles) s.ListFiles = l.SelectedListFiles();
        s.IsSearchResults = l.ViewCategory && l.ViewCategory() == vcSearchResults;
        s.TreeFile = l.SelectedTreeFile ? l.SelectedTreeFile() : -1;
        if (l.RecoveryListFiles) s.RecoveryListFiles = l.RecoveryListFiles();
        s.TreeNodeDeleted = l.SelectedTreeNodeDeleted && l.SelectedTreeNodeDeleted();
        if (l.ShowFlags) l.ShowFlags(s.ShowExisting, s.ShowDeleted);
        return s;
    };
    w->OnIsDiskIn = [](int DriveNumber) { return Drives.IsDiskIn(DriveNumber, true); };
    TMasterMainWindow& m = w->MainWindow;
    // False tells that the main window does not show the drives, and leaves the list alone. True
    // with an empty list means that the drive view is shown but nothing usable is selected.
    m.GetDriveView = [](std::vector<int>& drives) {
        if (!Launchers.ViewCategory || Launchers.ViewCategory() != vcDrives) return false;
        drives.clear();
        for (const int n : Launchers.SelectedListFiles ? Launchers.SelectedListFiles() : std::vector<int>())
            if (!Files.IsWrongNumber(n)) drives.push_back(Files.List[size_t(n)].FileInfo.aDriveNumber);
        return true;
    };
    m.MountImage = [] {
        if (Launchers.RunMainCommand) Launchers.RunMainCommand("actMountImage");
    };
    m.FindPartitions = [](int DriveNumber) { return ShowFindPartitions(DriveNumber); };
    m.SelectMyComputer = [] {
        if (Launchers.SelectMyComputer) Launchers.SelectMyComputer(-1);
    };
    m.ShowProperties = [](int FileNumber, int DriveNumber, bool IsDeleted, const std::string& Location) {
        return Launchers.Properties && Launchers.Properties(FileNumber, DriveNumber, IsDeleted, Location);
    };
    m.GetFileLocation = [](int FileNumber) {
        return Files.IsWrongNumber(FileNumber) || !Launchers.FullFilePath ? std::string()
                                                                           : Launchers.FullFilePath(Files.List[size_t(FileNumber)]);
    };
    // These handlers ask RecoveryMaster() at each call instead of capturing w, so they reach the
    // instance that exists then. FormClose clears OnDriveAdded and OnDriveDeleted, so drive
    // changes after closing go nowhere.
    Launchers.WizardDriveAdded = [](int n) {
        if (RecoveryMaster()->OnDriveAdded) RecoveryMaster()->OnDriveAdded(n);
    };
    Launchers.WizardDriveDeleted = [](int n) {
        if (RecoveryMaster()->OnDriveDeleted) RecoveryMaster()->OnDriveDeleted(n);
    };
    Launchers.WizardFileAdded = [](int n) {
        if (RecoveryMaster()->OnFileAdded) RecoveryMaster()->OnFileAdded(n);
    };
}

TfRecoveryMaster::TfRecoveryMaster(QWidget* parent)
    : TWizardFrame(parent, PageCount, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint) {
    setObjectName(QStringLiteral("fRecoveryMaster"));
    setWindowTitle(QStringLiteral("Recovery Master"));
    resize(594, 422);
    if (IsRightToLeft) setLayoutDirection(Qt::RightToLeft);

    connect(btnNext, &QPushButton::clicked, this, &TfRecoveryMaster::btnNextClick);
    connect(btnBack, &QPushButton::clicked, this, &TfRecoveryMaster::btnBackClick);
    connect(btnClose, &QPushButton::clicked, this, &TfRecoveryMaster::btnCloseClick);

    FCDClosed = true;
    InstallFtpDestination(this);
    RecoveryMasterLink.OnGetSelectedFiles = [this](TSelectedFiles& s, bool& e, bool& d) { GetSelectedFiles(s, e, d); };
}

TfRecoveryMaster::~TfRecoveryMaster() {
    RecoveryMasterLink.OnGetSelectedFiles = nullptr;
    if (frmSaveProgress) OnSaveBytesProgress = nullptr;
}

// ---------------------------------------------------------------------------
// Pages

void TfRecoveryMaster::DockPage(QWidget* Form, QWidget* Sheet) {
    // A page that already sits in the sheet is left as it is. Being the sheet's child is not
    // enough for that: it must be in the layout too.
    if (!Form || !Sheet || (Form->parentWidget() == Sheet && Sheet->layout()->indexOf(Form) >= 0)) return;
    Form->setParent(Sheet);
    Sheet->layout()->addWidget(Form);
    // setParent hides a widget, so it has to be shown again.
    Form->show();
}

// ---------------------------------------------------------------------------
// Buttons and texts

void TfRecoveryMaster::SetNextCaption(const std::string& Text, bool WithArrow) {
    TWizardFrame::SetNextCaption(Q(Text), WithArrow);
}

// As a cancel button Next is no longer the dialog's default; reject() sends Esc to it during a
// run.
void TfRecoveryMaster::SetNextAsCancel(QPushButton* Button, bool AsCancel) {
    if (!Button) return;
    Button->setDefault(!AsCancel);
    Button->setProperty("isCancelButton", AsCancel);
}

void TfRecoveryMaster::SetNextEnabled(bool Enabled) {
    FNextEnabled = Enabled;
    btnNext->setEnabled(Enabled);
}

bool TfRecoveryMaster::IsActivePage(QWidget* Page) const {
    // The null test comes first because the pointers compared with below may be null themselves,
    // and a null Page would then count as active.
    if (!Page) return false;
    // The destination page counts as active on any page past the result, not just while it is in
    // front.
    if (Page == frmCheckRecoverType || Page == PageForms[mpRecoverType]) return FActivePage > mpResult;
    if (Page == PageForms[mpFTPClient]) return FActivePage == mpFTPClient;
    return false;
}

// Starts with all buttons on and lets the switch change only what a page needs differently. A
// number out of range or mpUnused does not change the page, but the buttons and texts of the
// current one are still set again.
void TfRecoveryMaster::SetActivePage(int n) {
    SetNextAsCancel(btnNext, false);
    bool backVisible = true, backEnabled = true, nextEnabled = true, closeEnabled = true, side = false;
    std::string caption = Txt(e_Controls, 18);
    bool arrow = true;
    HelpPage = "rec.htm";
    bool closeNow = false;
    try {
        if (n >= 0 && n < PageCount && n != mpUnused) {
            EnsurePage(n);
            pcMain->setCurrentIndex(n);
            FActivePage = pcMain->currentIndex();
            HelpPage = kHelpTopics[n];
        }
        switch (FActivePage) {
            case mpWelcome:
                backVisible = false;
                side = true;
                break;
            case mpChooseDrive:
                nextEnabled = frmMasterChooseDrive && frmMasterChooseDrive->IsSelected();
                side = true;
                break;
            case mpAnalyseType:
            case mpFileTypes:
            case mpFileOptions:
            case mpReAnalyse:
                side = true;
                break;
            case mpRecoverType:
                backVisible = FullMaster;
                side = true;
                break;
            case mpFinish:
                // With automatic closing the page is left at once; otherwise Close is off and Next
                // takes over with its own caption and no arrow.
                if (Settings.Master.AutoClose) {
                    closeNow = true;
                } else {
                    closeEnabled = false;
                    caption = Txt(e_Controls, 19);
                    arrow = false;
                }
                break;
            case mpSaveOptions:
                caption = Txt(e_Controls, 21);
                // Back leads to the destination page; saving only shows it when there is a
                // choice to make.
                backVisible = FullMaster || IsDestinationAvailable(rtBurnToCD_DVD) ||
                              IsDestinationAvailable(rtCreateISO) || IsDestinationAvailable(rtUploadFTP);
                break;
            case mpSaveProgress:
            case mpFinalAction:
            case mpFTPFinalAction:
                backEnabled = false;
                closeEnabled = false;
                caption = Txt(e_Controls, 1);
                arrow = false;
                SetNextAsCancel(btnNext, true);
                break;
            case mpFileSelection:
                caption = Txt(e_Controls, 22);
                break;
            case mpFTPClient:
                caption = Txt(e_Controls, 23);
                break;
            default:
                break;
        }
    } catch (...) {
        NoteCaughtException("wizard page " + std::to_string(n));
    }
    // The finish frame fills the whole page area.
    pnMain->layout()->setContentsMargins(FActivePage == mpFinish ? QMargins() : QMargins(12, 8, 12, 11));
    FNextEnabled = nextEnabled;
    ApplyPageState({backVisible, backEnabled, nextEnabled, closeEnabled, side, Q(caption), arrow});
    UpdatePageTexts();
    // Put off until control is back in the event loop, so that the caller of SetActivePage
    // finishes its work first. accept() does nothing if FRunning is still set by then.
    if (closeNow) QTimer::singleShot(0, this, [this] { accept(); });
}

void TfRecoveryMaster::UpdatePageTexts() {
    try {
        const std::string caption = Txt(MasterTexts, 0);
        if (!caption.empty()) setWindowTitle(Q(caption));
        SetButtonTexts();
        // showEvent sets FActivePage to -1 first, so on that call only the title and the button
        // texts are set.
        if (FActivePage < 0 || FActivePage >= PageCount) return;
        const TPageTexts& t = kPageTexts[FActivePage];
        std::string heading, comment;
        if (t.Table) {
            heading = Txt(*t.Table, size_t(t.Heading));
            comment = Txt(*t.Table, size_t(t.Comment));
        }
        // The finish comment has two control texts filled in. Entry 19 is also the caption
        // SetActivePage gives Next on that page, so the two places have to use the same entry.
        if (FActivePage == mpFinish) comment = Fmt(comment, Txt(e_Controls, 19), Txt(e_Controls, 17));
        lblHeading->setText(Q(heading));
        lblComments->setText(Q(comment));
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

void TfRecoveryMaster::ShowLogo() {
    // The emblem on the header's white, so that the destination page can fade it pixel by pixel.
    QImage logo(48, 48, QImage::Format_RGB32);
    logo.fill(Qt::white);
    QPainter p(&logo);
    QIcon(QStringLiteral(":/mainwindow/master.svg")).paint(&p, logo.rect());
    p.end();
    imgLogo->setPixmap(QPixmap::fromImage(logo));
}

void TfRecoveryMaster::ShowMasterWarning(const std::string& Text) {
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, Text);
}

QPoint TfRecoveryMaster::GetCenter() const { return QPoint(x() + width() / 2, y() + height() / 2); }

std::string TfRecoveryMaster::DefaultDiscLabel(const QDate& Date, const QLocale& Locale) {
    std::string label = Locale.toString(Date, QStringLiteral("dd MMM yyyy")).toStdString();
    // The position counts from 1 and 0 means that none is left, so a result of 3 erases index 2.
    // The limit bounds the loop at 256 removals.
    for (int guard = 0; guard < 256; ++guard) {
        const int pos = InvalidFileNameCharPos(label);
        if (pos == 0) break;
        label.erase(size_t(pos - 1), 1);
    }
    label = Trim(label);
    // The length is counted on the QString, so the cut cannot fall inside a UTF-8 sequence. It can
    // leave a space at the end, hence the second Trim: 16 characters ending in one blank become
    // 15.
    if (QString::fromStdString(label).size() > 16) label = Trim(QString::fromStdString(label).left(16).toStdString());
    return label;
}

// ---------------------------------------------------------------------------
// The selection

void TfRecoveryMaster::GetSelectedFiles(TSelectedFiles& SelectedFiles, bool& RecoveryExisting,
                                        bool& RecoveryDeleted) {
    // Emptied first, so that a sender that finds nothing does not leave an earlier selection
    // behind.
    SelectedFiles.clear();
    try {
        const TMainSelection sel = OnGetMainSelection ? OnGetMainSelection() : TMainSelection();
        const TRecoveryMasterLink& link = RecoveryMasterLink;
        switch (RecoverySender) {
            case rsFiles: {
                RecoveryExisting = sel.ShowExisting;
                RecoveryDeleted = sel.ShowDeleted;
                // Search results need not lie in the folder selected in the tree, so the node's
                // deleted state is applied only outside them.
                const bool parentDeleted = !sel.IsSearchResults && sel.TreeNodeDeleted;
                for (const int n : sel.ListFiles) {
                    if (link.IsFileWrongNumber(n)) continue;
                    // IsFiltered is true for files that pass the filter. Folders are taken without
                    // that test.
                    if (!link.GetFileIsFolder(n) && !link.IsFiltered(n, parentDeleted, sel.ShowExisting, sel.ShowDeleted))
                        continue;
                    // A file that is not deleted itself counts as deleted when its folder is: with
                    // parentDeleted, file 7 becomes {7, true}.
                    SelectedFiles.push_back({n, link.GetFileDeleted(n) || parentDeleted});
                }
                break;
            }
            case rsFolders: {
                RecoveryExisting = sel.ShowExisting;
                RecoveryDeleted = sel.ShowDeleted;
                if (!Drives.IsWrongNumber(Drives.Current) && Drives.List[size_t(Drives.Current)].DriveType == dtFloppy &&
                    OnIsDiskIn && !OnIsDiskIn(Drives.Current))
                    break;
                if (sel.TreeFile >= 0 && !link.IsFileWrongNumber(sel.TreeFile))
                    SelectedFiles.push_back({sel.TreeFile, sel.TreeNodeDeleted});
                break;
            }
            case rsRecoveryList:
                RecoveryExisting = true;
                RecoveryDeleted = true;
                for (const int n : sel.RecoveryListFiles)
                    if (!link.IsFileWrongNumber(n)) SelectedFiles.push_back({n, link.GetFileDeleted(n)});
                break;
            case rsMaster:
                RecoveryExisting = true;
                RecoveryDeleted = true;
                if (OnGetMasterResults) SelectedFiles = OnGetMasterResults();
                break;
        }
    } catch (...) {
        NoteCaughtException("the chosen files");
    }
}

void TfRecoveryMaster::btnCloseClick() {
    if (FRunning) return;
    reject();
}

void TfRecoveryMaster::reject() {
    if (FRunning) {
        // Esc presses Next, the cancel button of a run.
        btnNextClick();
        return;
    }
    FormClose();
    QDialog::reject();
}

void TfRecoveryMaster::accept() {
    if (FRunning) return;
    FormClose();
    QDialog::accept();
}

void TfRecoveryMaster::closeEvent(QCloseEvent* event) {
    if (FRunning) {
        // The window stays open in either case. If the user agrees to stop, only the wish to close
        // is noted, since AskStopRun clears a flag and does not wait for the run to end.
        event->ignore();
        if (AskStopRun()) FClosePending = true;
        return;
    }
    // QDialog::closeEvent calls reject() on a visible window, so FormClose can run twice for one
    // closing and its steps must bear being repeated.
    FormClose();
    QDialog::closeEvent(event);
}

bool TfRecoveryMaster::AskStopRun() {
    TReadPause pause;
    if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) != TPromptResult::Ok) return false;
    // Only the flag of the run in progress is cleared, so stopping an analysis leaves IsRecovering
    // as it was.
    if (FAnalysisRun) IsAnalysing = false;
    else IsRecovering = false;
    pause.Stop();
    return true;
}

void TfRecoveryMaster::FormClose() {
    // Each handler has its own try, so that one failing does not keep the rest, or the resets
    // below, from running.
    for (const auto& close : OnCloseDestination)
        if (close) try {
                close();
            } catch (...) {
                // Closing the window: it goes either way.
            }
    OnDriveAdded = nullptr;
    OnDriveDeleted = nullptr;
    if (FullMaster) IsRecovering = false;
}

void TfRecoveryMaster::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    try {
        // The wizard's own texts follow the interface language.
        static std::string loadedLanguage;
        const std::string language = CurrentLanguage.empty() ? Settings.Main.Language : CurrentLanguage;
        // A language is remembered only after its file was found, so a missing one is looked for
        // again at the next opening. The variable is static and thus shared by all instances.
        if (language != loadedLanguage && LoadMasterTexts(language)) loadedLanguage = language;
        FActivePage = -1;
        FChosenDrive.clear();
        UpdatePageTexts();
        DrawWizardPicture();
        if (FullMaster) {
            ShowLogo();
            PreparePage(mpWelcome);
            SetActivePage(mpWelcome);
        } else {
            ShowDestination();
        }
        RecoveryMasterProgress()->OnGetParentCenter = [this](QPoint& c) { c = GetCenter(); };
        if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->setFocus();
    } catch (...) {
        NoteCaughtException("recovery wizard");
    }
}
