/*
 * Leads the user through partition recovery in a modal dialog with pages for welcome, drive
 * choice, analysis type, progress and finish. Run enters at page 0 for a full run, or at page 2
 * when the caller already has a folder node. PreparePage creates and refreshes a page's frame,
 * then ShowPage switches to it and sets the shared buttons, so PreparePage has to come first. The
 * Next handler stores each page's choice through ValidatePage and runs the analysis itself.
 * FActivePage decides what the buttons, Esc and the close box do. InstallPartRecMaster connects
 * the wizard to the launchers and drive notifications.
 */
#include "sectortools/uPartRecMaster.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "common/gui/uControls.h"
#include "common/gui/uHelp.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uNavigate.h"
#include "sectortools/uPartRecMasterPages.h"
#include "wizard/uMasterChooseDrive.h"
#include "wizard/uMasterPages.h"
#include "engine/e_uFailures.h"

namespace {
// An empty table entry counts as missing, so a caption falls back to the given English text
// instead of being blank.
QString T(const TTextTable& table, size_t i, const char* fallback) {
    const std::string& t = Txt(table, i);
    return t.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(t);
}
std::string S(const TTextTable& table, size_t i, const char* fallback) { return T(table, i, fallback).toStdString(); }
// Indexed by page number: ShowPage copies the entry into HelpPage. A new page needs its entry at
// the same position, since entries left out of the list become null pointers.
const char* const kHelpTopics[TfPartRecMaster::PageCount] = {"master_introduction.htm", "master_choose_drive.htm",
                                                             "master_analyse_type.htm", "main_about.htm",
                                                             "main_about.htm"};
// Shows the wait cursor for a scope. Qt keeps override cursors on a stack, so the flag makes sure
// this object pops its own entry once, even when Restore is called early and the destructor calls
// it again.
struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { Restore(); }
    void Restore() {
        if (on) QApplication::restoreOverrideCursor();
        on = false;
    }
    bool on = true;
};
}  // namespace

// The wizard is created on first use and then reused. QPointer turns null if the dialog is
// destroyed, so the next call builds a new one instead of returning a dangling pointer.
TfPartRecMaster* PartRecMaster() {
    static QPointer<TfPartRecMaster> w;
    if (!w) w = new TfPartRecMaster(nullptr);
    return w;
}

TfPartRecMaster::TfPartRecMaster(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fPartRecMaster"));
    setModal(true);
    resize(600, 422);
    setMinimumSize(600, 400);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const TWizardHeader header = AddWizardHeader(this, root);
    lblHeading = header.Heading;
    lblComments = header.Comments;
    imgLogo = header.Logo;
    imgLogo->setPixmap(QIcon(QStringLiteral(":/mainwindow/master.svg")).pixmap(48, 48));

    auto* body = new QHBoxLayout();
    body->setContentsMargins(12, 8, 12, 11);
    imgWizard = new QLabel(this);
    imgWizard->setFixedSize(140, 285);
    {
        QPixmap band(imgWizard->size());
        QPainter p(&band);
        QLinearGradient g(0, 0, 0, band.height());
        g.setColorAt(0, QColor(0x2f, 0x6f, 0xb5));
        g.setColorAt(1, QColor(0xdd, 0xea, 0xf7));
        p.fillRect(band.rect(), g);
        // Centres the picture across the band: (140 - 96) / 2 leaves 22 pixels on each side.
        p.drawPixmap((band.width() - 96) / 2, 40, QIcon(QStringLiteral(":/mainwindow/master.svg")).pixmap(96, 96));
        // The painter has to let go of the pixmap before the label takes it.
        p.end();
        imgWizard->setPixmap(band);
    }
    body->addWidget(imgWizard, 0, Qt::AlignTop);
    pcMain = new QStackedWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    // The sheets start empty, and PreparePage fills each one when it is first needed. They are
    // added in page order, so a stack index equals the page number that ShowPage passes to
    // setCurrentIndex.
    for (int i = 0; i < PageCount; ++i) {
        Sheets[size_t(i)] = new QWidget(pcMain);
        auto* l = new QVBoxLayout(Sheets[size_t(i)]);
        l->setContentsMargins(0, 0, 0, 0);
        pcMain->addWidget(Sheets[size_t(i)]);
    }
    body->addWidget(pcMain, 1);
    root->addLayout(body, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    root->addWidget(line);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(12, 10, 12, 10);
    auto make = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumWidth(75);
        // Push buttons in a dialog are auto-default unless told otherwise, and would take over
        // Enter when focused. With this off, the default button is the one set explicitly.
        b->setAutoDefault(false);
        return b;
    };
    btnHelp = make("btnHelp");
    btnBack = make("btnBack");
    btnNext = make("btnNext");
    btnClose = make("btnClose");
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addSpacing(24);
    buttons->addWidget(btnClose);
    root->addLayout(buttons);
    btnNext->setDefault(true);
    // F1 and the Help button share this action, so disabling it in ShowPage switches off both.
    // HelpPage is read when the action fires, which gives the topic of the current page.
    actHelp = new QAction(this);
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(actHelp);
    connect(actHelp, &QAction::triggered, this, [this] { ShowHelpTopic(HelpPage); });
    connect(btnHelp, &QPushButton::clicked, actHelp, &QAction::trigger);
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    // Calls the base class directly and so skips the page checks in reject. ShowPage disables this
    // button on the progress and finish pages.
    connect(btnClose, &QPushButton::clicked, this, [this] { QDialog::reject(); });
}

// Called at the start of each Run, so a language change takes effect the next time the wizard
// opens. The caption of Next depends on the page and is left to ShowPage.
void TfPartRecMaster::ChangeLanguage() {
    setWindowTitle(T(Master, 0, "Recovery Master"));
    btnHelp->setText(T(e_Controls, 2, "Help"));
    btnClose->setText(T(e_Controls, 11, "Close"));
    const QString back = T(e_Controls, 17, "Back");
    btnBack->setText(IsRightToLeft ? back + QStringLiteral(" >") : QStringLiteral("< ") + back);
}

// Blocks in exec until the dialog closes. The result is true once an analysis has been started,
// even if it was then cancelled or failed, and false if the user left before that.
bool TfPartRecMaster::Run(bool Full, int Node) {
    FullMaster = Full;
    SelectedNode = Node;
    MasterResult = false;
    try {
        SetRightToLeftParams(this);
        ChangeLanguage();
        if (FullMaster) {
            PreparePage(0);
            ShowPage(0);
        } else {
            // The drive stays -1 when the node is not in the tree or its data is not a valid file
            // number. The number is checked before it is used as an index into Files.List.
            FDriveNumber = -1;
            if (Folders.FolderTreeView && Folders.FolderTreeView->Exists(Node)) {
                const int n = Folders.FolderTreeView->Data(Node);
                if (!Files.IsWrongNumber(n)) FDriveNumber = Files.List[size_t(n)].FileInfo.aDriveNumber;
            }
            PreparePage(2);
            ShowPage(2);
        }
        if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->setFocus();
        exec();
    } catch (...) {
        NoteCaughtException("partition recovery wizard");
    }
    // Dropping the hooks stops drive notifications from reaching the wizard after it has closed.
    // Preparing page 1 sets them again.
    OnDriveAdded = nullptr;
    OnDriveDeleted = nullptr;
    return MasterResult;
}

// Creates the page's frame the first time and refreshes it on every call, without switching to it.
// ShowPage reads the frame's state for pages 1 and 2, for instance whether a drive is selected.
void TfPartRecMaster::PreparePage(int n) {
    QWidget* sheet = Sheets[size_t(n)];
    auto dock = [sheet](QWidget* w) {
        sheet->layout()->addWidget(w);
        w->show();
    };
    switch (n) {
        case 0:
            if (!frmMasterWelcome) dock(frmMasterWelcome = new TfrmMasterWelcome(sheet));
            frmMasterWelcome->PrepareInfo();
            break;
        case 1:
            if (!frmMasterChooseDrive) {
                dock(frmMasterChooseDrive = new TfrmMasterChooseDrive(sheet));
                // Next is shared by all pages, so a change reported while another page is showing
                // must not touch it. The same check guards the options page below.
                frmMasterChooseDrive->OnSelectionChanged = [this](bool selected) {
                    if (FActivePage == 1) btnNext->setEnabled(selected);
                };
                // A double click goes through the Next button, so the drive is validated and
                // stored just as with a normal click.
                frmMasterChooseDrive->OnDoubleClick = [this] {
                    if (FActivePage == 1 && btnNext->isEnabled()) btnNext->click();
                };
                frmMasterChooseDrive->OnMountImage = [this] {
                    if (OnMountImage) OnMountImage();
                };
                // The outer hook is looked up at call time, so it may be set after this frame is
                // created. Without one the answer is -1.
                frmMasterChooseDrive->OnFindPartitions = [this](int d) { return OnFindPartitions ? OnFindPartitions(d) : -1; };
            }
            frmMasterChooseDrive->PrepareInfo();
            OnDriveAdded = [this](int d) {
                if (frmMasterChooseDrive) frmMasterChooseDrive->OnDriveAdded(d);
            };
            OnDriveDeleted = [this](int d) {
                if (frmMasterChooseDrive) frmMasterChooseDrive->OnDriveDeleted(d);
            };
            break;
        case 2:
            if (!frmMasterAnalyseType) {
                dock(frmMasterAnalyseType = new TfrmPartRecMasterAnalyseType(sheet));
                frmMasterAnalyseType->OnOptionsChanged = [this](bool canGoOn) {
                    if (FActivePage == 2) btnNext->setEnabled(canGoOn);
                };
            }
            frmMasterAnalyseType->PrepareInfo(FDriveNumber);
            break;
        case 3:
            if (!frmMasterProgress) dock(frmMasterProgress = new TfrmPartRecMasterProgress(sheet));
            frmMasterProgress->PrepareInfo(FDriveNumber);
            break;
        case 4:
            if (!frmMasterFinish) dock(frmMasterFinish = new TfrmPartRecMasterFinish(sheet));
            frmMasterFinish->PrepareInfo();
            break;
        default:
            break;
    }
}

// Ignores page numbers outside 0 to PageCount - 1. The switch collects the button states in
// locals, which are applied together after it. FActivePage has to be set before SetComment, which
// picks its texts by it.
void TfPartRecMaster::ShowPage(int n) {
    if (n < 0 || n >= PageCount) return;
    btnNext->setDefault(true);
    bool backVisible = true, backEnabled = true, nextEnabled = true, closeEnabled = true, picture = false;
    QString next = T(e_Controls, 18, "Next");
    bool arrow = true;
    pcMain->setCurrentIndex(n);
    FActivePage = n;
    HelpPage = kHelpTopics[n];
    switch (n) {
        case 0:
            backVisible = false;
            picture = true;
            break;
        case 1:
            nextEnabled = frmMasterChooseDrive && frmMasterChooseDrive->IsSelected();
            picture = true;
            break;
        case 2:
            // A run started from a node begins on this page, so it has no drive page to go back
            // to.
            backVisible = FullMaster;
            nextEnabled = !frmMasterAnalyseType || frmMasterAnalyseType->CanGoOn();
            break;
        // During the analysis Next serves as Cancel. It loses its default state so that a stray
        // Enter does not press it.
        case 3:
            backEnabled = false;
            closeEnabled = false;
            next = T(e_Controls, 1, "Cancel");
            arrow = false;
            btnNext->setDefault(false);
            break;
        case 4:
            // With automatic closing the dialog is accepted here and the finish page's buttons and
            // texts are never set up. The next Run sets them through its own ShowPage call.
            if (Settings.Master.AutoClose) {
                accept();
                return;
            }
            backEnabled = FullMaster;
            // Disabling Close also blocks Esc and the close box, because reject and closeEvent
            // both check this button. That leaves Finish, or Back in a full run.
            closeEnabled = false;
            next = T(e_Controls, 19, "Finish");
            arrow = false;
            break;
        default:
            break;
    }
    btnBack->setVisible(backVisible);
    btnBack->setEnabled(backEnabled);
    btnNext->setEnabled(nextEnabled);
    btnClose->setEnabled(closeEnabled);
    imgWizard->setVisible(picture);
    // The arrow points in the reading direction: "Next >" from left to right, "< Next" from right
    // to left. Cancel and Finish have none.
    if (arrow) next = IsRightToLeft ? QStringLiteral("< ") + next : next + QStringLiteral(" >");
    btnNext->setText(next);
    actHelp->setEnabled(HelpTopicExists(HelpPage));
    btnHelp->setVisible(actHelp->isEnabled());
    SetComment();
}

void TfPartRecMaster::SetComment() {
    std::string heading, comment;
    switch (FActivePage) {
        case 0:
            heading = S(MasterWelcome, 0, "Welcome");
            comment = Fmt(S(MasterWelcome, 1, "This wizard leads you through the recovery step by step."), Txt(e_Controls, 18));
            break;
        case 1:
            heading = S(MasterChooseDrive, 0, "Choose a Drive");
            comment = S(MasterChooseDrive, 1, "Choose the drive that held the lost files.");
            break;
        case 2:
            heading = S(MasterAnalyseType, 0, "Analysis Type");
            comment = S(MasterAnalyseType, 1, "Choose how the drive should be analysed.");
            break;
        case 3:
            heading = S(MasterProgress, 0, "Analysing");
            comment = S(MasterProgress, 1, "Please wait while the drive is analysed.");
            break;
        case 4:
            heading = S(MasterAnalyseFinish, 0, "Analysis Finished");
            // Arguments are filled in order, Finish first and Back second, so a translation has to
            // name them in that order. A run started from a node has Back disabled, hence the
            // shorter text.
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

// Checks the current page and also stores its choice: the drive and its node from page 1, the
// analysis options from page 2. Other pages pass unchanged. On false the wizard stays where it is.
bool TfPartRecMaster::ValidatePage() {
    if (FActivePage == 1) {
        if (!frmMasterChooseDrive || !frmMasterChooseDrive->IsSelected()) {
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, S(MasterChooseDrive, 2, "Choose a drive in the list first."));
            if (frmMasterChooseDrive) frmMasterChooseDrive->setFocus();
            return false;
        }
        FDriveNumber = frmMasterChooseDrive->DriveNumber();
        // The node of the drive's root folder; a drive without one keeps the previous node.
        if (const int node = Folders.GetDriveRootNode(FDriveNumber)) SelectedNode = node;
    } else if (FActivePage == 2 && frmMasterAnalyseType) {
        PartRecAnalyseInfo = frmMasterAnalyseType->GetPartRecAnalyseInfo();
    }
    btnNext->setDefault(true);
    return true;
}

// Moves forward from the current page. The call for page 2 does not return until the analysis has
// ended, so a click on Cancel meanwhile arrives as a second, nested call that sees page 3.
void TfPartRecMaster::btnNextClick() {
    // The progress page has nothing to validate, and ValidatePage would make Cancel the default
    // button again.
    if (FActivePage != 3 && !ValidatePage()) return;
    try {
        TWaitCursor wait;
        switch (FActivePage) {
            case 0:
                PreparePage(1);
                ShowPage(1);
                break;
            case 1:
                PreparePage(2);
                ShowPage(2);
                if (frmMasterAnalyseType) frmMasterAnalyseType->PrepareInfo(FDriveNumber);
                break;
            case 2: {
                PreparePage(3);
                ShowPage(3);
                // Lets the progress page be painted before the long analysis begins.
                ProcessMessages();
                // Cancel has to be usable during the analysis, so the wait cursor goes now and not
                // at the end of the scope.
                wait.Restore();
                MasterResult = true;
                if (FullMaster) {
                    if (OnSelectMyComputer) OnSelectMyComputer();
                }
                // Keeps closeEvent from closing the window while the analysis is on the stack. The
                // inner try makes sure the flag is cleared and the finish page follows even when
                // the analysis throws.
                FRunning = true;
                try {
                    Folders.AnalyseNode(SelectedNode, false);
                } catch (...) {
                    NoteCaughtException("partition recovery analysis");
                }
                FRunning = false;
                if (frmMasterProgress) frmMasterProgress->CloseInfo();
                ProcessMessages();
                PreparePage(4);
                ShowPage(4);
                break;
            }
            case 3:
                // The progress time stands still while the question is open, and goes on if the
                // user decides not to stop.
                if (frmMasterProgress) frmMasterProgress->TimePause();
                wait.Restore();
                if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) == TPromptResult::Ok) {
                    // No page change here: the outer call for page 2 is still waiting in
                    // AnalyseNode and moves on to the finish page once that returns.
                    IsAnalysing = false;
                    ProcessMessages();
                } else if (frmMasterProgress) {
                    frmMasterProgress->TimeContinue();
                }
                break;
            case 4:
                accept();
                break;
            default:
                break;
        }
    } catch (...) {
        NoteCaughtException("partition recovery wizard");
    }
}

// Page 0 was prepared when the full run began, so showing it is enough. From the options or finish
// page the wizard returns to the drive page, which is prepared again so that its list is
// refreshed.
void TfPartRecMaster::btnBackClick() {
    if (FActivePage == 1) ShowPage(0);
    else if (FActivePage == 2 || FActivePage == 4) {
        PreparePage(1);
        ShowPage(1);
    }
}

void TfPartRecMaster::reject() {
    // While the analysis runs Next is the cancel button: Esc asks whether to stop.
    if (FActivePage == 3) {
        if (btnNext->isEnabled()) btnNextClick();
        return;
    }
    if (btnClose->isEnabled()) QDialog::reject();
}

// QDialog's own handler closes a visible dialog through reject, so the page rules there apply as
// well. Ignoring the event keeps the window open.
void TfPartRecMaster::closeEvent(QCloseEvent* e) {
    if (FRunning || !btnClose->isEnabled()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Meant to be called once: a second call would wrap the drive hooks again, and each drive change
// would then reach the wizard twice.
void InstallPartRecMaster() {
    TfPartRecMaster* w = PartRecMaster();
    w->OnMountImage = [] { RunMainCommand("actMountImage"); };
    w->OnFindPartitions = [](int DriveNumber) { return ShowFindPartitions(DriveNumber); };
    w->OnSelectMyComputer = [] { SelectMyComputer(-1); };
    Launchers.PartRecMaster = [](int Node) { return PartRecMaster()->Run(false, Node); };
    Launchers.FullPartRecMaster = [] {
        TfPartRecMaster* m = PartRecMaster();
        // Gives the node of the drive chosen in the wizard, or 0 when no analysis was started.
        return m->Run(true, 0) ? m->SelectedNode : 0;
    };
    // The main window tells both wizards of drives added and removed; each listens while shown.
    auto chain = [](std::function<void(int)> previous, std::function<void(int)> TfPartRecMaster::*slot) {
        // The earlier hook is copied, so it still runs first. The wizard's own hook is passed as a
        // member pointer and read at call time, because page 1 sets it and Run clears it long
        // after this installation.
        return [previous, slot](int n) {
            if (previous) previous(n);
            TfPartRecMaster* m = PartRecMaster();
            if (m->*slot) (m->*slot)(n);
        };
    };
    Launchers.WizardDriveAdded = chain(Launchers.WizardDriveAdded, &TfPartRecMaster::OnDriveAdded);
    Launchers.WizardDriveDeleted = chain(Launchers.WizardDriveDeleted, &TfPartRecMaster::OnDriveDeleted);
}
