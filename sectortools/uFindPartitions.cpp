/*
 * Runs the search for lost partitions as a modal dialog with three states: options, search and
 * results. One button moves through them as Find, Stop Search and Back, and SetFrame keeps the
 * state, the visible page and the caption in step. The search runs inside the click handler while
 * messages are still processed, so a second click or a close can arrive before the first handler
 * returns; code after the search therefore checks the state again. Run returns the number reported
 * by the results page, or -1.
 */
#include "sectortools/uFindPartitions.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "common/uViewWork.h"
#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uImages.h"
#include "sectortools/uDiskSize.h"
#include "sectortools/uDiskTools.h"
#include "gui/uTableText.h"

namespace {
constexpr char kHelpTopic[] = "using_find_partitions.htm";
}  // namespace

TfFindPartitions* FindPartitionsDialog() {
    // The dialog has no parent and is reused between calls; QPointer turns null if it is deleted,
    // and the next call then creates a new one.
    static QPointer<TfFindPartitions> w;
    if (!w) w = new TfFindPartitions(nullptr);
    return w;
}

TfFindPartitions::TfFindPartitions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fFindPartitions"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    pnFrames = new QStackedWidget(this);
    pnFrames->setObjectName(QStringLiteral("pnFrames"));
    frmFindPartitionsOptions = new TfrmFindPartitionsOptions(pnFrames);
    frmFindPartitionsResults = new TfrmFindPartitionsResults(pnFrames);
    pnFrames->addWidget(frmFindPartitionsOptions);
    pnFrames->addWidget(frmFindPartitionsResults);
    v->addWidget(pnFrames, 1);
    const TDiskToolButtons row = AddDiskToolButtons(this, v, kHelpTopic, "btnFind", "btnClose");
    btnHelp = row.Help;
    actHelp = row.HelpAction;
    btnFind = row.Action;
    btnClose = row.Close;

    connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    frmFindPartitionsOptions->OnDriveChange = [this] { UpdateFindEnabled(); };
    // The number is stored before done, and done must pass Accepted, because Run resets the number
    // to -1 for any other result.
    frmFindPartitionsResults->OnLastFoundDriveNumberChange = [this](int n) {
        LastFoundDriveNumber = n;
        SetFrame(frOptions);
        done(QDialog::Accepted);
    };
    ChangeLanguage();
    resize(380, 380);
}

void TfFindPartitions::ChangeLanguage() {
    setWindowTitle(T(s_FindPartitions, 0, "Find Partitions"));
    lngFind = T(e_Controls, 15, "Find").toStdString();
    lngStopSearch = T(e_Controls, 16, "Stop Search").toStdString();
    lngBack = T(e_Controls, 17, "Back").toStdString();
    // Chosen by the current state, so a language change during a search or on the results keeps
    // the right caption.
    btnFind->setText(QString::fromStdString(FFrame == frOptions ? lngFind : FFrame == frSearch ? lngStopSearch : lngBack));
    btnClose->setText(T(e_Controls, 11, "Close"));
    btnHelp->setText(T(e_Controls, 2, "Help"));
    actHelp->setText(btnHelp->text());
    frmFindPartitionsResults->ChangeLanguage();
}

// Needs the captions of the current language, so Run calls it after ChangeLanguage. It only ever
// widens the dialog; a narrower language later leaves the width as it is.
void TfFindPartitions::FitToColumns() {
    // The captions of some languages are wider than the first size: grow so that every column
    // (the size last of all) shows, within the screen.
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    int want = frmFindPartitionsResults->ListWidthNeeded() + m.left() + m.right();
    if (const QScreen* s = screen()) want = std::min(want, s->availableGeometry().width());
    if (want > width()) resize(want, height());
}

void TfFindPartitions::UpdateFindEnabled() {
    const int n = frmFindPartitionsOptions->DriveNumber();
    // Outside the options the button means Stop or Back and has to stay usable whatever the drive;
    // on the options it needs a valid drive with a size above 0.
    btnFind->setEnabled(FFrame != frOptions || (!Drives.IsWrongNumber(n) && frmFindPartitionsOptions->aDiskSize > 0));
}

int TfFindPartitions::Run(int DriveNumber) {
    aDriveNumber = DriveNumber;
    LastFoundDriveNumber = -1;
    try {
        SetRightToLeftParams(this);
        ChangeLanguage();
        FitToColumns();
        SetFrame(frOptions);
        frmFindPartitionsOptions->PrepareInfo(aDriveNumber);
        frmFindPartitionsResults->ChangeLanguage();
        // Repeated after PrepareInfo, because the call inside SetFrame still judged the drive of
        // the previous run.
        UpdateFindEnabled();
        if (btnFind->isEnabled()) btnFind->setFocus();
        if (exec() != QDialog::Accepted) LastFoundDriveNumber = -1;
    } catch (...) {
        // A failure at any step ends as if nothing was found, with the dialog back on the options
        // for the next run.
        NoteCaughtException("find partitions");
        SetFrame(frOptions);
        LastFoundDriveNumber = -1;
    }
    return LastFoundDriveNumber;
}

// The search and the results share one page, which ChangeSearchingStatus tells apart. Pending
// messages are processed at the end so that the new state is drawn before a long search begins; a
// click may be handled there, so FFrame can differ from Frame on return.
void TfFindPartitions::SetFrame(TFindPartitionFrame Frame) {
    FFrame = Frame;
    pnFrames->setCurrentWidget(Frame == frOptions ? static_cast<QWidget*>(frmFindPartitionsOptions)
                                                  : static_cast<QWidget*>(frmFindPartitionsResults));
    btnFind->setText(QString::fromStdString(Frame == frOptions ? lngFind : Frame == frSearch ? lngStopSearch : lngBack));
    frmFindPartitionsResults->ChangeSearchingStatus(Frame == frSearch);
    UpdateFindEnabled();
    ProcessMessages();
}

void TfFindPartitions::btnFindClick() {
    switch (FFrame) {
        case frOptions: {
            TfrmFindPartitionsOptions* o = frmFindPartitionsOptions;
            int disk = o->DriveNumber();
            if (Drives.IsWrongNumber(disk)) return;
            // Deleting the found partitions of an earlier search may move the disk's number.
            const std::string drive = Drives.List[size_t(disk)].Drive;
            const int32_t type = Drives.List[size_t(disk)].DriveType;
            const std::string searched = !Drives.List[size_t(disk)].Caption.empty() ? Drives.List[size_t(disk)].Caption : drive;
            Drives.ClearFound();
            // Looks the drive up again by name and type. If a found partition stood at 2 and the
            // disk at 5, the disk is now at 4. With no match the number stays -1 and the search is
            // skipped.
            disk = -1;
            for (int n = 0; n < Drives.Count() && disk < 0; ++n)
                if (Drives.List[size_t(n)].Drive == drive && Drives.List[size_t(n)].DriveType == type) disk = n;
            // Range and file systems are read before SetFrame, which processes messages and could
            // let the options change.
            const int64_t first = o->FirstSector(), count = o->SectorsCount();
            const TDriveSystems systems = o->DriveSystems();
            SetFrame(frSearch);
            // Every place the search could not read is noted here and shown with the results.
            TFailureReport unread;
            {
                // The try block lies inside this scope, so an exception from the search is noted
                // while failures are still being collected; the scope closes before the report is
                // read.
                TFailureScope scope(unread);
                try {
                    // The search the user started, shown by its progress frame.
                    const TUserCommand command;
                    if (disk >= 0) {
                        if (Drives.IsVMware(disk)) FillVMwareStructure(disk);
                        Drives.Find(disk, first, count, systems);
                    }
                } catch (...) {
                    NoteCaughtException("partition search");
                }
            }
            // A search that found no lost partition says so, before what it could not read:
            // that it found nothing, or only partitions the disk's table lists already.
            std::string said = TDrives::SearchFailuresText(unread);
            bool any = false;
            // ClearFound removed the results of earlier searches, so a found entry here comes from
            // this one.
            for (int n = 0; n < Drives.Count() && !any; ++n) any = Drives.IsFound(n);
            if (!any) {
                // Rows in the list without a found drive mean partitions the disk's table already
                // has, which calls for a different message than an empty list.
                const bool listed = frmFindPartitionsResults->lvPartitions->topLevelItemCount() > 0;
                said = Fmt(listed ? Txt(s_FindPartitions, 10) : Txt(e_Message, 35), searched) + (said.empty() ? "" : "\n" + said);
            }
            frmFindPartitionsResults->ShowReadFailures(said);
            // The dialog may have been closed while the search ran: it is back on the options.
            if (isVisible() && FFrame == frSearch) {
                SetFrame(frResults);
                btnClose->setFocus();
            }
            break;
        }
        case frSearch:
            // This click arrives while the handler that started the search is still running
            // further down the stack; it only changes the state, and that handler finishes the
            // report.
            SetFrame(frResults);
            break;
        case frResults:
            SetFrame(frOptions);
            break;
    }
}

void TfFindPartitions::btnCloseClick() {
    // Asks only while a search is running; any answer but OK leaves the dialog and the search as
    // they are.
    if (FFrame == frSearch &&
        Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) != TPromptResult::Ok)
        return;
    // Leaving the search state before done tells the search handler, when it resumes, not to
    // switch to the results.
    SetFrame(frOptions);
    done(QDialog::Rejected);
}

// Escape reaches QDialog through reject, so it gets the same question and the same reset as the
// Close button.
void TfFindPartitions::reject() { btnCloseClick(); }

void TfFindPartitions::closeEvent(QCloseEvent* e) {
    // QDialog's closeEvent calls reject on a visible dialog and so ends in btnCloseClick; with the
    // state already back on the options, no question is asked on this path.
    SetFrame(frOptions);
    QDialog::closeEvent(e);
}
