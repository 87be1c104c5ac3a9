/*
 * Runs the partition recovery wizard, a modal dialog that is kept and reused between runs. A full
 * run starts at the welcome page and lets the user choose a drive; a short run starts at the
 * analysis type for the drive of a given tree node. PreparePage creates and fills a page, ShowPage
 * then makes it active and sets the buttons, and btnNextClick moves on according to FActivePage.
 * The analysis runs inside that click handler, so a press of Next meanwhile, which then means
 * Cancel, is handled while the first call is still under way. FDriveNumber and SelectedNode carry
 * the choice from page to page.
 */
#include "wizard/uPartRecMaster.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPushButton>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "gui/uWaitCursor.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "common/uViewWork.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "gui/uLaunchers.h"
#include "wizard/uPartRecMasterPages.h"
#include "gui/uMasterChooseDrive.h"
#include "gui/uMasterPages.h"
#include "engine/e_uFailures.h"
#include "gui/uTableText.h"

namespace {
std::string S(const TTextTable& table, size_t i, const char* fallback) { return T(table, i, fallback).toStdString(); }
// Indexed by page number in ShowPage, so the order must follow the page constants.
const char* const kHelpTopics[TfPartRecMaster::PageCount] = {"master_introduction.htm", "master_choose_drive.htm",
                                                             "master_analyse_type.htm", "main_about.htm",
                                                             "main_about.htm"};
}  // namespace

TfPartRecMaster* PartRecMaster() {
    // QPointer turns null when the dialog is destroyed, so a later call builds a new one instead
    // of returning a dangling pointer.
    static QPointer<TfPartRecMaster> w;
    if (!w) w = new TfPartRecMaster(nullptr);
    return w;
}

TfPartRecMaster::TfPartRecMaster(QWidget* parent)
    : TWizardFrame(parent, PageCount, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fPartRecMaster"));
    resize(600, 422);
    HelpPage = "main_about.htm";
    imgLogo->setPixmap(QIcon(QStringLiteral(":/mainwindow/master.svg")).pixmap(48, 48));
    DrawWizardPicture();
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    // Goes past the class's own reject(), whose test for an enabled Close button is already met
    // when that button is clicked.
    connect(btnClose, &QPushButton::clicked, this, [this] { QDialog::reject(); });
}

// Called at the start of each run, because the dialog outlives a run and the language may have
// changed since the last one.
void TfPartRecMaster::ChangeLanguage() {
    setWindowTitle(T(Master, 0, "Recovery Master"));
    SetButtonTexts();
}

// Returns true once an analysis has been started, even if it was then cancelled or failed. Closing
// the wizard before that gives false.
bool TfPartRecMaster::Run(bool Full, int Node) {
    FullMaster = Full;
    SelectedNode = Node;
    MasterResult = false;
    try {
        SetRightToLeftParams(this);
        ChangeLanguage();
        if (FullMaster) {
            PreparePage(ppWelcome);
            ShowPage(ppWelcome);
        } else {
            // Stays -1 when the node does not exist or its data is no valid file number, so that
            // no drive of an earlier run is carried over.
            FDriveNumber = -1;
            if (Folders.FolderTreeView && Folders.FolderTreeView->Exists(Node)) {
                const int n = Folders.FolderTreeView->Data(Node);
                if (!Files.IsWrongNumber(n)) FDriveNumber = Files.List[size_t(n)].FileInfo.aDriveNumber;
            }
            PreparePage(ppAnalyseType);
            ShowPage(ppAnalyseType);
        }
        if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->setFocus();
        // Blocks until the dialog is closed; all page changes happen inside this call.
        exec();
    } catch (...) {
        NoteCaughtException("partition recovery wizard");
    }
    // Stands after the catch so that the drive hooks are dropped on every way out. Otherwise
    // drives added or removed later would still reach the page of a closed wizard.
    OnDriveAdded = nullptr;
    OnDriveDeleted = nullptr;
    return MasterResult;
}

// Creates the page's widget on first use and refreshes its contents on each call. It has to run
// before ShowPage, which reads the selection and options of the page to set Next.
void TfPartRecMaster::PreparePage(int n) {
    QWidget* sheet = Sheets[size_t(n)];
    auto dock = [sheet](QWidget* w) {
        sheet->layout()->addWidget(w);
        // Qt keeps a child hidden when it is added to a parent that is already visible, so it must
        // be shown explicitly.
        w->show();
    };
    switch (n) {
        case ppWelcome:
            if (!frmMasterWelcome) dock(frmMasterWelcome = new TfrmMasterWelcome(sheet));
            frmMasterWelcome->PrepareInfo();
            break;
        case ppChooseDrive:
            if (!frmMasterChooseDrive) {
                dock(frmMasterChooseDrive = new TfrmMasterChooseDrive(sheet));
                // Lost partitions are searched for on the whole disk.
                frmMasterChooseDrive->MountChoosesWholeImage = true;
                frmMasterChooseDrive->OnSelectionChanged = [this](bool selected) {
                    // A page can report while another one is active, for instance while it is
                    // being filled before ShowPage. Without this test it would switch the Next
                    // button of the wrong page.
                    if (FActivePage == ppChooseDrive) btnNext->setEnabled(selected);
                };
                frmMasterChooseDrive->OnDoubleClick = [this] {
                    // Goes through the button, so a double click takes the same path, validation
                    // included, as a press of Next.
                    if (FActivePage == ppChooseDrive && btnNext->isEnabled()) btnNext->click();
                };
                frmMasterChooseDrive->OnMountImage = [this] {
                    if (OnMountImage) OnMountImage();
                };
                // The wizard's own hook is looked up at the time of the call, so it may be set
                // after the page is created; without one the answer is -1.
                frmMasterChooseDrive->OnFindPartitions = [this](int d) { return OnFindPartitions ? OnFindPartitions(d) : -1; };
            }
            frmMasterChooseDrive->PrepareInfo();
            // Set each time the page is prepared, since Run clears both hooks at its end.
            OnDriveAdded = [this](int d) {
                if (frmMasterChooseDrive) frmMasterChooseDrive->OnDriveAdded(d);
            };
            OnDriveDeleted = [this](int d) {
                if (frmMasterChooseDrive) frmMasterChooseDrive->OnDriveDeleted(d);
            };
            break;
        case ppAnalyseType:
            if (!frmMasterAnalyseType) {
                dock(frmMasterAnalyseType = new TfrmPartRecMasterAnalyseType(sheet));
                frmMasterAnalyseType->OnOptionsChanged = [this](bool canGoOn) {
                    if (FActivePage == ppAnalyseType) btnNext->setEnabled(canGoOn);
                };
            }
            frmMasterAnalyseType->PrepareInfo(FDriveNumber);
            break;
        case ppProgress:
            if (!frmMasterProgress) dock(frmMasterProgress = new TfrmPartRecMasterProgress(sheet));
            frmMasterProgress->PrepareInfo(FDriveNumber);
            break;
        case ppFinish:
            if (!frmMasterFinish) dock(frmMasterFinish = new TfrmPartRecMasterFinish(sheet));
            frmMasterFinish->PrepareInfo();
            break;
        default:
            break;
    }
}

// Starts from the default button state and changes only what differs on the page. FActivePage is
// set early because SetComment and the pages' callbacks depend on it.
void TfPartRecMaster::ShowPage(int n) {
    if (n < 0 || n >= PageCount) return;
    btnNext->setDefault(true);
    TPageState state;
    state.Next = T(e_Controls, 18, "Next");
    pcMain->setCurrentIndex(n);
    FActivePage = n;
    HelpPage = kHelpTopics[n];
    switch (n) {
        case ppWelcome:
            state.BackVisible = false;
            state.Picture = true;
            break;
        case ppChooseDrive:
            // Asked afresh here, as selection reports that came before the page was active were
            // ignored.
            state.NextEnabled = frmMasterChooseDrive && frmMasterChooseDrive->IsSelected();
            state.Picture = true;
            break;
        case ppAnalyseType:
            // A short run begins on this page, so there is nothing to go back to.
            state.BackVisible = FullMaster;
            state.NextEnabled = !frmMasterAnalyseType || frmMasterAnalyseType->CanGoOn();
            break;
        case ppProgress:
            state.BackEnabled = false;
            state.CloseEnabled = false;
            state.Next = T(e_Controls, 1, "Cancel");
            state.Arrow = false;
            // Takes back the setDefault(true) from above, because Next is the cancel button here.
            btnNext->setDefault(false);
            break;
        case ppFinish:
            // Closes the dialog in place of showing the finish page, and returns before the
            // buttons and texts are set.
            if (Settings.Master.AutoClose) {
                accept();
                return;
            }
            // Back leads from here to the choice of a drive, which only a full run offers.
            state.BackEnabled = FullMaster;
            state.CloseEnabled = false;
            state.Next = T(e_Controls, 19, "Finish");
            state.Arrow = false;
            break;
        default:
            break;
    }
    ApplyPageState(state);
    actHelp->setEnabled(HelpTopicExists(HelpPage));
    btnHelp->setVisible(actHelp->isEnabled());
    SetComment();
}

void TfPartRecMaster::SetComment() {
    std::string heading, comment;
    switch (FActivePage) {
        case ppWelcome:
            heading = S(MasterWelcome, 0, "Welcome");
            comment = Fmt(S(MasterWelcome, 1, "This wizard leads you through the recovery step by step."), Txt(e_Controls, 18));
            break;
        case ppChooseDrive:
            heading = S(MasterChooseDrive, 0, "Choose a Drive");
            comment = S(MasterChooseDrive, 1, "Choose the drive that held the lost files.");
            break;
        case ppAnalyseType:
            heading = S(MasterAnalyseType, 0, "Analysis Type");
            comment = S(MasterAnalyseType, 1, "Choose how the drive should be analysed.");
            break;
        case ppProgress:
            heading = S(MasterProgress, 0, "Analysing");
            comment = S(MasterProgress, 1, "Please wait while the drive is analysed.");
            break;
        case ppFinish:
            heading = S(MasterAnalyseFinish, 0, "Analysis Finished");
            // The captions fill the placeholders in order: first the button that closes, then the
            // one that leads to another drive. A short run gets the text without the second, as
            // its Back button is disabled.
            comment = FullMaster ? Fmt(S(MasterAnalyseFinish, 1, "Press %s to close the wizard or %s to analyse another drive."),
                                       Txt(e_Controls, 19), Txt(e_Controls, 17))
                                 : Fmt(S(MasterAnalyseFinish, 2, "Press %s to close the wizard."), Txt(e_Controls, 19));
            break;
        default:
            break;
    }
    lblHeading->setText(QString::fromStdString(heading));
    lblComments->setText(QString::fromStdString(comment));
}

// Checks the active page and also takes over its choice, so it must run before the next page is
// prepared. False keeps the wizard where it is.
bool TfPartRecMaster::ValidatePage() {
    if (FActivePage == ppChooseDrive) {
        if (!frmMasterChooseDrive || !frmMasterChooseDrive->IsSelected()) {
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, S(MasterChooseDrive, 2, "Choose a drive in the list first."));
            if (frmMasterChooseDrive) frmMasterChooseDrive->setFocus();
            return false;
        }
        FDriveNumber = frmMasterChooseDrive->DriveNumber();
        // The node of the drive's root folder; a drive without one keeps the previous node.
        if (const int node = Folders.GetDriveRootNode(FDriveNumber)) SelectedNode = node;
    } else if (FActivePage == ppAnalyseType && frmMasterAnalyseType) {
        // Stored before btnNextClick starts the analysis on the next page.
        PartRecAnalyseInfo = frmMasterAnalyseType->GetPartRecAnalyseInfo();
    }
    btnNext->setDefault(true);
    return true;
}

void TfPartRecMaster::btnNextClick() {
    // The progress page is left out because ValidatePage would make its cancel button the default
    // again.
    if (FActivePage != ppProgress && !ValidatePage()) return;
    try {
        TWaitCursor wait;
        switch (FActivePage) {
            case ppWelcome:
                PreparePage(ppChooseDrive);
                ShowPage(ppChooseDrive);
                break;
            case ppChooseDrive:
                PreparePage(ppAnalyseType);
                ShowPage(ppAnalyseType);
                // Filled a second time now that the page is active, since reports through
                // OnOptionsChanged are ignored before that.
                if (frmMasterAnalyseType) frmMasterAnalyseType->PrepareInfo(FDriveNumber);
                break;
            case ppAnalyseType: {
                PreparePage(ppProgress);
                ShowPage(ppProgress);
                // Lets the progress page appear before the analysis takes over this call.
                ProcessMessages();
                // The wait cursor must not last through the analysis, during which the user can
                // still press Cancel.
                wait.Restore();
                // Set before the analysis, so a cancelled or failed one also counts as a run.
                MasterResult = true;
                if (FullMaster) {
                    if (OnSelectMyComputer) OnSelectMyComputer();
                }
                // Blocks closeEvent while AnalyseNode is at work. The inner catch makes sure that
                // the flag is reset and the finish page is reached even after an exception.
                FRunning = true;
                try {
                    // The analysis the user asked for on this page, shown by its progress page.
                    const TUserCommand command;
                    Folders.AnalyseNode(SelectedNode, false);
                } catch (...) {
                    NoteCaughtException("partition recovery analysis");
                }
                FRunning = false;
                if (frmMasterProgress) frmMasterProgress->CloseInfo();
                ProcessMessages();
                PreparePage(ppFinish);
                ShowPage(ppFinish);
                break;
            }
            case ppProgress:
                // The page's clock stands still while the question is open and goes on only if the
                // user declines to stop.
                if (frmMasterProgress) frmMasterProgress->TimePause();
                wait.Restore();
                if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) == TPromptResult::Ok) {
                    // Only signals the stop. The outer call of this method, still waiting in
                    // AnalyseNode, moves on to the finish page, so no page is changed here.
                    IsAnalysing = false;
                    ProcessMessages();
                } else if (frmMasterProgress) {
                    frmMasterProgress->TimeContinue();
                }
                break;
            case ppFinish:
                accept();
                break;
            default:
                break;
        }
    } catch (...) {
        NoteCaughtException("partition recovery wizard");
    }
}

void TfPartRecMaster::btnBackClick() {
    // The welcome page needs no preparing, as a full run has already passed through it.
    if (FActivePage == ppChooseDrive) ShowPage(ppWelcome);
    else if (FActivePage == ppAnalyseType || FActivePage == ppFinish) {
        // Prepared again so that the drive list is fresh, also when coming back after an analysis.
        PreparePage(ppChooseDrive);
        ShowPage(ppChooseDrive);
    }
}

// Qt calls this for Esc. On the finish page Close is disabled, so Esc does nothing there and the
// user leaves with Finish.
void TfPartRecMaster::reject() {
    // While the analysis runs Next is the cancel button: Esc asks whether to stop.
    if (FActivePage == ppProgress) {
        if (btnNext->isEnabled()) btnNextClick();
        return;
    }
    if (btnClose->isEnabled()) QDialog::reject();
}

// Handles the title bar's close button, which stays clickable when the Close button is disabled.
// The base class ends in reject(), which tests btnClose again.
void TfPartRecMaster::closeEvent(QCloseEvent* e) {
    if (FRunning || !btnClose->isEnabled()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Creates the dialog and ties it to the main window's launchers. It should run once: a second call
// would chain the drive notices again, and each would then arrive twice.
void InstallPartRecMaster() {
    TfPartRecMaster* w = PartRecMaster();
    w->OnMountImage = [] {
        if (Launchers.RunMainCommand) Launchers.RunMainCommand("actMountImage");
    };
    w->OnFindPartitions = [](int DriveNumber) { return ShowFindPartitions(DriveNumber); };
    w->OnSelectMyComputer = [] {
        if (Launchers.SelectMyComputer) Launchers.SelectMyComputer(-1);
    };
    Launchers.PartRecMaster = [](int Node) { return PartRecMaster()->Run(false, Node); };
    Launchers.FullPartRecMaster = [] {
        TfPartRecMaster* m = PartRecMaster();
        // Gives the node that was analysed, or 0 when no analysis was started.
        return m->Run(true, 0) ? m->SelectedNode : 0;
    };
    // The main window tells both wizards of drives added and removed; each listens while shown.
    auto chain = [](std::function<void(int)> previous, std::function<void(int)> TfPartRecMaster::*slot) {
        // The earlier handler is captured by value and called first, so installing this wizard
        // does not cut off a listener already there. The slot is tested on each call, because it
        // is empty except while a run has set it.
        return [previous, slot](int n) {
            if (previous) previous(n);
            TfPartRecMaster* m = PartRecMaster();
            if (m->*slot) (m->*slot)(n);
        };
    };
    Launchers.WizardDriveAdded = chain(Launchers.WizardDriveAdded, &TfPartRecMaster::OnDriveAdded);
    Launchers.WizardDriveDeleted = chain(Launchers.WizardDriveDeleted, &TfPartRecMaster::OnDriveDeleted);
}
