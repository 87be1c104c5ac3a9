// The run page of the disc and ISO destinations (page 16) and the page flow that leads to it:
// from the destination page the disc path runs burner (12), burn options (13), the track of
// an earlier session (14, only for a disc that holds data), the file tree (15) and the run
// (16); the ISO path runs image options (17), the file tree (15) and the run (16). Erasing a
// rewritable disc runs from page 12 on page 16 and comes back to page 12.
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/uViewWork.h"
#include "common/e_uLanguage.h"
#include "gui/uCommandReport.h"
#include "gui/uQtText.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/uDiscFileSelection.h"
#include "wizard/uDiscPages.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/uRecoveryMasterProgress.h"
#include "wizard/uSaveProgress.h"
#include "engine/e_uFailures.h"

// ---------------------------------------------------------------------------
// Page 16

namespace {

// Rows of the run's log as tall as their messages wrapped at the width of their column (a
// tree view measures rows as one line whatever its word wrap).
class TLogRowDelegate : public QStyledItemDelegate {
public:
    // The view is also the delegate's parent, so the delegate dies with it and FView stays valid
    // for as long as it is used.
    explicit TLogRowDelegate(QTreeView* View) : QStyledItemDelegate(View), FView(View) {}
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QStyleOptionViewItem o(Option);
        // The base class wraps the text at the width of this rectangle, so it gets the real column
        // width. The minimum of 1 keeps the rectangle from being empty while a column has no width
        // yet.
        o.rect = QRect(0, 0, std::max(1, FView->columnWidth(Index.column())), std::max(1, o.rect.height()));
        return QStyledItemDelegate::sizeHint(o, Index);
    }

private:
    QTreeView* FView;
};

}  // namespace

// Builds the widgets without their translated texts; PrepareInfo sets those before each run.
TfrmFinalAction::TfrmFinalAction(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFinalAction"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 4, 0, 0);
    lblProgressCaption = new QLabel(this);
    lblProcentValue = new QLabel(QStringLiteral("0%"), this);
    lblProcentValue->setObjectName(QStringLiteral("lblProcentValue"));
    lblProcentValue->setAlignment(Qt::AlignCenter);
    pbWrite = new QProgressBar(this);
    pbWrite->setObjectName(QStringLiteral("pbWrite"));
    pbWrite->setRange(0, 100);
    pbWrite->setTextVisible(false);
    auto* lblLog = new QLabel(this);
    // No member holds this label: PrepareInfo finds it by this object name and uses the result
    // unchecked, so the name must stay the same in both places.
    lblLog->setObjectName(QStringLiteral("lblBurningLog"));
    lvLog = new QTreeWidget(this);
    lvLog->setObjectName(QStringLiteral("lvLog"));
    lvLog->setRootIsDecorated(false);
    lvLog->setColumnCount(2);
    // A message is read whole: the message column takes the list's width beside the time,
    // and a message longer than it wraps onto as many lines as it needs.
    lvLog->setWordWrap(true);
    lvLog->setItemDelegate(new TLogRowDelegate(lvLog));
    lvLog->setTextElideMode(Qt::ElideNone);
    lvLog->header()->setStretchLastSection(false);
    lvLog->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvLog->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The rows take their heights anew at the column's new width.
    connect(lvLog->header(), &QHeaderView::sectionResized, lvLog, [this](int Column) {
        // Wrapping depends on the message column, so a change of the time column alone needs no
        // new layout.
        if (Column == 0) lvLog->doItemsLayout();
    });
    cbAutoClose = new QCheckBox(this);
    cbAutoClose->setObjectName(QStringLiteral("cbAutoClose"));
    lay->addWidget(lblProgressCaption);
    lay->addWidget(lblProcentValue);
    lay->addWidget(pbWrite);
    lay->addWidget(lblLog);
    lay->addWidget(lvLog, 1);
    lay->addWidget(cbAutoClose);
    // Stored at the moment of the click, so a tick made while the run is going still counts when
    // RunFromTree looks at the setting afterwards.
    connect(cbAutoClose, &QCheckBox::toggled, this, [](bool on) { Settings.Master.AutoClose = on; });
}

void TfrmFinalAction::PrepareInfo() {
    lblProgressCaption->setText(Q(Txt(MasterFinalAction, 5)));
    findChild<QLabel*>(QStringLiteral("lblBurningLog"))->setText(Q(Txt(MasterFinalAction, 6)));
    lvLog->setHeaderLabels({Q(Txt(MasterFinalAction, 7)), Q(Txt(MasterFinalAction, 8))});
    cbAutoClose->setText(Q(Txt(MasterFinalAction, 9)));
    // Without the blocker, setChecked would fire toggled and write the setting back while the page
    // is just being filled.
    const QSignalBlocker block(cbAutoClose);
    cbAutoClose->setChecked(Settings.Master.AutoClose);
    lvLog->clear();
    SetProgress(0);
    FinalSuccess = false;
}

void TfrmFinalAction::SetProgress(int Percent) {
    // QProgressBar ignores values outside its range, so an unclamped 101 would leave the bar
    // behind while the label showed 101%.
    Percent = std::clamp(Percent, 0, 100);
    pbWrite->setValue(Percent);
    lblProcentValue->setText(QStringLiteral("%1%").arg(Percent));
}

// Adds one row to the log. It also runs as the backend's log callback during DoActions, so it must
// stay on the window's thread.
void TfrmFinalAction::ActionEvent(const std::string& Message, TDiscLogKind Kind) {
    auto* row = new QTreeWidgetItem(lvLog, {Q(SanitizeUtf8(Message)), QTime::currentTime().toString()});
    const QStyle::StandardPixmap icon = Kind == TDiscLogKind::Error     ? QStyle::SP_MessageBoxCritical
                                        : Kind == TDiscLogKind::Warning ? QStyle::SP_MessageBoxWarning
                                                                        : QStyle::SP_MessageBoxInformation;
    row->setIcon(0, style()->standardIcon(icon));
    // Keeps the kind with the row as a number, since the icon cannot be asked for it later.
    row->setData(0, Qt::UserRole, int(Kind));
    lvLog->scrollToItem(row);
    // The run occupies the window's thread, so events are handled here. The click that stops the
    // run can arrive inside this call.
    ProcessMessages();
}

// Carries out the session's action and returns when it is over; the outcome is left in
// FinalSuccess, Stopped and Account. IsRecovering must be true on entry, because the monitor takes
// false as a request to stop.
void TfrmFinalAction::DoActions(const TDiscSession& Session, const TDiscNode& Tree) {
    FinalSuccess = false;
    Stopped = false;
    // Counts from an earlier run on this page must not mix with the new ones, as the check after
    // the run relies on a zero sum.
    Account = TSaveAccount();
    SetProgress(0);
    TDiscRunMonitor m;
    m.Account = &Account;
    m.OnProgress = [this](int p) { SetProgress(p); };
    m.OnLog = [this](const std::string& text, TDiscLogKind kind) { ActionEvent(text, kind); };
    m.IsCancelled = [] { return !IsRecovering; };
    m.Pump = [] { ProcessMessages(); };
    try {
        TDiscBackend& b = DiscBackend();
        // The device or image the program analyses is never written.
        const std::string target = Session.Action == TDiscAction::WriteImage ? Session.ImageFile
                                   : Session.Device.DeviceName.rfind("stdio:", 0) == 0
                                       ? Session.Device.DeviceName.substr(6)
                                       : Session.Device.DeviceName;
        // The check needs the plain path, so "stdio:/dev/sr0" is looked up as "/dev/sr0". The
        // device and image pages check too, but EraseDisc comes here without having done so.
        const bool refused = IsSourceOfSomeDrive(target);
        if (refused) ActionEvent(Fmt(Txt(MasterImageOptions, 11), LtrRunText(target)), TDiscLogKind::Error);
        // A refused target becomes None: the backend is not called and FinalSuccess stays false.
        switch (refused ? TDiscAction::None : Session.Action) {
            case TDiscAction::BurnDisc: {
                TDiscImageOptions o = Session.Options;
                // -1 means that no earlier session is carried over; otherwise the start block of
                // the chosen track tells the backend which session to import. Session is const,
                // hence the copy of the options.
                o.ImportTrackStart = Session.IsNewSession ? -1 : int(Session.Track.StartBlock);
                FinalSuccess = b.Burn(Session.Device, Tree, o, m);
                break;
            }
            case TDiscAction::WriteImage:
                FinalSuccess = b.WriteImage(Session.ImageFile, Tree, Session.Options, m);
                break;
            case TDiscAction::Erase:
                FinalSuccess = b.Erase(Session.Device, m);
                break;
            case TDiscAction::None:
                break;
        }
    } catch (const std::exception& e) {
        ActionEvent(e.what(), TDiscLogKind::Error);
        FinalSuccess = false;
    } catch (...) {
        NoteCaughtException("disc or image run");
        // The run's log names the error that ended it.
        ActionEvent(CaughtExceptionText(), TDiscLogKind::Error);
        FinalSuccess = false;
    }
    // The flag was true at the start, so finding it false here means that the run was stopped. It
    // has to be read before the counting below, which depends on it.
    Stopped = !IsRecovering;
    // A run that was refused or broke off before it reached the files has saved none of
    // them: each is counted failed, by name, as every run counts them.
    const TSaveAccount& a = Account;
    // A zero sum means that the backend counted no file at all. A refused run with 3 files gives
    // Failed = 3, a stopped one Skipped = 3. An erase has no files to count.
    if (!FinalSuccess && Session.Action != TDiscAction::Erase && a.Saved + a.Incomplete + a.Skipped + a.Failed == 0) {
        for (const std::string& f : DiscTreeFiles(Tree)) Account.Add(Stopped ? TSaveOutcome::Skipped : TSaveOutcome::Failed, f);
        if (!Account.FailedNames.empty() || Account.Skipped > 0) LogAccount(m, Account, std::string());
    }
}

// Meant for runs without FinalSuccess, the one case in which RunFromTree calls it. Counts that
// show a loss or a stop get the same heading as a saving into a folder.
std::string TfrmFinalAction::ResultHeading() const {
    TSaveSummary s;
    s.Saved = Account.Saved;
    s.Skipped = Account.Skipped;
    s.Incomplete = Account.Incomplete;
    s.Failed = Account.Failed;
    s.Stopped = Stopped;
    // A run that failed before any file was counted never reads as a success.
    if (s.Failed == 0 && s.Incomplete == 0 && !s.Stopped) return Txt(MasterSaveResult, 6);
    return TfrmFinish::ResultHeading(s);
}

// ---------------------------------------------------------------------------
// The flow

namespace {

// Controller of the disc and ISO paths, one per wizard and owned by it. The CanLeave methods check
// a page and copy its choices into S, the Prepare methods fill the next page from S, and Run hands
// S to page 16. InstallDiscDestinations connects them to the wizard's buttons.
class TDiscFlow : public QObject {
public:
    TDiscFlow(TfRecoveryMaster* w) : QObject(w), W(w) {}

    TfRecoveryMaster* W;
    // Gathered page by page and emptied when a destination is entered. Later pages branch on
    // S.Action, so it must be set before they are shown.
    TDiscSession S;
    // Kept here for the device page, which reads and changes it through its callbacks.
    bool CDClosed = true;
    // True when the chosen disc already holds data. It decides whether the track page belongs to
    // the path, both forwards and on Back.
    bool HaveMultisession = false;

    template <class T>
    T* Page(int n) {
        // Pages are made on first use and then kept, so their contents last between visits. The
        // result is null when no creator is registered or the page is of another type.
        if (!W->PageForms[size_t(n)] && W->PageCreators[size_t(n)]) {
            W->PageForms[size_t(n)] = W->PageCreators[size_t(n)](W->Sheets[size_t(n)]);
            W->DockPage(W->PageForms[size_t(n)], W->Sheets[size_t(n)]);
        }
        return qobject_cast<T*>(W->PageForms[size_t(n)].data());
    }
    TfrmSelectDevice* SelectDevicePage() { return Page<TfrmSelectDevice>(mpSelectDevice); }
    TfrmBurnOptions* BurnOptionsPage() { return Page<TfrmBurnOptions>(mpBurnOptions); }
    TfrmTrackList* TrackListPage() { return Page<TfrmTrackList>(mpTrackList); }
    TfrmFileSelection* FileSelectionPage() { return Page<TfrmFileSelection>(mpFileSelection); }
    TfrmFinalAction* FinalActionPage() { return Page<TfrmFinalAction>(mpFinalAction); }
    TfrmImageOptions* ImageOptionsPage() { return Page<TfrmImageOptions>(mpImageOptions); }

    void Warn(const std::string& text) { W->ShowMasterWarning(text); }

    void ShowDevicesScanning() {
        W->SetActivePage(mpSelectDevice);
        TfrmSelectDevice* p = SelectDevicePage();
        // Run again after an erase as well, since what the list says about the disc is out of date
        // by then.
        RunBusy(Txt(MasterSelectDevice, 11), [p] { p->PrepareInfo(); });
    }

    // An image is made only of files that fit into the free space of its folder: Create is
    // offered while they do (a disc too small is refused with a warning on Burn).
    void EnableCreate() {
        TfrmFileSelection* p = FileSelectionPage();
        // The page reports changes at any time, also while another page is shown or a disc is
        // being prepared; Next must not be touched then.
        if (W->ActivePage() == mpFileSelection && S.Action == TDiscAction::WriteImage && p)
            W->SetNextEnabled(!p->IsDiskSizeExceed());
    }

    void Show(int n) {
        // The switch comes first, so that nothing it does to the heading, the comments or the Next
        // caption can undo the image texts set below.
        W->SetActivePage(n);
        if (n == mpFileSelection && S.Action == TDiscAction::WriteImage) {
            W->lblHeading->setText(Q(Txt(MasterFileSelection, 2)));
            W->lblComments->setText(Q(Txt(MasterFileSelection, 3)));
            W->SetNextCaption(Txt(e_Controls, 13), true);
            EnableCreate();
        }
        if (n == mpFinalAction && S.Action == TDiscAction::WriteImage)
            W->lblHeading->setText(Q(Txt(MasterFinalAction, 1)));
    }

    void EnterIso() {
        TfrmImageOptions* p = ImageOptionsPage();
        // Drops a disc chosen earlier too, so its free space does not reach the file page of an
        // image.
        S = TDiscSession();
        S.Action = TDiscAction::WriteImage;
        p->ApplySettings(true, !W->FullMaster);
        p->PrepareInfo();
        Show(mpImageOptions);
        p->edPath->setFocus();
    }

    // Checks run from the plainest cause to the most specific, each with its own message. S.Device
    // is written after all of them have passed.
    bool CanLeaveSelectDevice() {
        TfrmSelectDevice* p = SelectDevicePage();
        if (!p->IsDeviceSelected()) {
            Warn(Txt(MasterSelectDevice, 15));
            return false;
        }
        TDiscDevice d = p->SelectedDevice();
        if (d.DiscType == DISC_TYPE_NO_MEDIA) {
            Warn(Txt(MasterSelectDevice, 16));
            return false;
        }
        // The disc may not have been read yet. The list is scanned once more and the selection
        // taken anew; if the details are still not valid, the test below refuses the disc.
        if (!d.DiscInfoValid) {
            p->PrepareInfo();
            if (p->IsDeviceSelected()) d = p->SelectedDevice();
        }
        const std::string node = d.DeviceName.rfind("stdio:", 0) == 0 ? d.DeviceName.substr(6) : d.DeviceName;
        const TDiscSizeInfo& z = d.DiscSize;
        // Four zero sizes mean that the medium gave no measurements. A device that is itself the
        // source of an opened drive is refused as well.
        if (!d.DiscInfoValid || !IsDiscTypeWritable(d.DiscType) || !d.NextWritableAddressValid ||
            (z.FreeOnDisc == 0 && z.TotalDiscSize == 0 && z.OccupDiscSize == 0 && z.TotalFreeSectors == 0) ||
            IsSourceOfSomeDrive(node)) {
            Warn(Txt(MasterSelectDevice, 17));
            return false;
        }
        S.Device = d;
        return true;
    }

    void PrepareBurnOptions() {
        TfrmBurnOptions* p = BurnOptionsPage();
        p->ApplySettings(true, !W->FullMaster);
        // Going back and choosing another disc must not keep the old track, so a new session is
        // assumed until the track page says otherwise.
        S.IsNewSession = true;
        S.TrackNum = -1;
        // Free space equal to the total means a blank disc. With 300 of 700 MB free the two
        // differ, and the disc counts as holding data.
        if (S.Device.DiscSize.FreeOnDisc == S.Device.DiscSize.TotalDiscSize) {
            HaveMultisession = false;
            p->SetFileSystemEnabled(true);
        } else {
            HaveMultisession = true;
            TDiscFileSystem fs;
            std::string error;
            // Preselects what the disc already uses: index 0 for Joliet, 1 for plain ISO 9660. If
            // the file system cannot be read or includes UDF, the selection stays as it is.
            if (DiscBackend().GetFileSystem(S.Device, fs, error) && fs.ISO9660 && !fs.UDF)
                p->SetFileSystemItemIndex(fs.Joliet ? 0 : 1);
            // Locked on a disc with data, whether or not its file system was recognised.
            p->SetFileSystemEnabled(false);
        }
        p->HaveMultisession = HaveMultisession;
        p->SetDiscLabel(!S.Device.DiscLabel.empty() ? S.Device.DiscLabel
                                                    : TfRecoveryMaster::DefaultDiscLabel(QDate::currentDate(), QLocale()));
        TfrmSelectDevice* devices = SelectDevicePage();
        // selectedItems()[0] needs a selected row, hence the check.
        if (devices->IsDeviceSelected()) {
            p->lblBurner->setText(devices->lvDevices->selectedItems()[0]->text(0));
            p->lblMedia->setText(Q(devices->SelectedMediaText()));
        }
        p->PrepareInfo(S.Device);
    }

    bool CanLeaveBurnOptions() {
        TfrmBurnOptions* p = BurnOptionsPage();
        if (p->GetDiscLabel().empty()) {
            Warn(Txt(MasterBurnOptions, 16));
            p->edDiscLabel->setFocus();
            return false;
        }
        S.Options.Label = p->GetDiscLabel();
        S.Options.Joliet = p->IsJoliet();
        S.Options.Level2 = p->IsLevel2();
        S.Options.MultiSession = p->GetMultisession();
        S.Options.SpeedInSize = p->GetSpeed();
        S.Options.EjectAfter = true;
        // Set here because the disc path starts from an empty session; the file page and Run both
        // branch on it.
        S.Action = TDiscAction::BurnDisc;
        p->ApplySettings(false, !W->FullMaster);
        return true;
    }

    void PrepareTrackList() {
        TfrmTrackList* p = TrackListPage();
        p->CurrentDevice = Fmt(Txt(MasterTrackList, 2), SelectDevicePage()->SelectedMediaText());
        p->PrepareInfo(S.Device);
    }

    bool CanLeaveTrackList() {
        TfrmTrackList* p = TrackListPage();
        S.IsNewSession = p->IsNewSession();
        S.TrackNum = p->TrackNum();
        // Track numbers count from 1, so track 2 is Tracks()[1]. A number outside the list falls
        // back to a new session, and a stale S.Track is not used.
        if (!S.IsNewSession && S.TrackNum >= 1 && S.TrackNum <= int(p->Tracks().size()))
            S.Track = p->Tracks()[size_t(S.TrackNum - 1)];
        else S.IsNewSession = true;
        return true;
    }

    void PrepareAndShowFileSelection() {
        TfrmFileSelection* p = FileSelectionPage();
        // An answer given during an earlier saving must not decide about equal names in this tree.
        FileExistsRenameResult = rrSkip;
        const bool burn = S.Action == TDiscAction::BurnDisc;
        // The page's fields are set before PrepareInfo, so that it finds the new target and
        // options and not those of the last visit.
        p->IsBurn = burn;
        p->FTargetFileName = S.ImageFile;
        p->FVolumeLabel = S.Options.Label;
        p->FImageOptions = S.Options;
        p->PrepareInfo(S.Device.DiscSize.FreeOnDisc);
        p->ClearTree();
        // Shown while the tree is still empty, because reading the session and listing the files
        // can take long.
        Show(mpFileSelection);
        QTreeWidgetItem* parent = nullptr;
        if (burn && HaveMultisession && !S.IsNewSession) {
            // The earlier session is read on a worker thread under the busy window.
            TDiscNode imported;
            std::string error;
            bool ok = false;
            // The waiting loop handles events while the worker reads S. Disabling the page keeps
            // clicks from changing it meanwhile.
            p->setEnabled(false);
            RunBusy(Fmt(Txt(MasterFileSelection, 10), std::string("Tolvar Davensil")), [&] {
                // The one variable both threads touch at the same time. The others are read after
                // join, so they need no lock.
                std::atomic<bool> done{false};
                std::thread worker([&] {
                    // An exception that left the thread function would end the program, so it is
                    // turned into a text here.
                    try {
                        ok = DiscBackend().ImportTrack(S.Device, S.Track, S.Options.Joliet, imported, error);
                    } catch (...) {
                        // Told on the window's thread below.
                        ok = false;
                        error = CaughtExceptionText();
                    }
                    // Must be set after a failure too, or the loop below would wait forever.
                    done = true;
                });
                while (!done) {
                    ProcessMessages();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                // A std::thread destroyed without join ends the program.
                worker.join();
            });
            p->setEnabled(true);
            if (ok) {
                p->ImportTrack(imported);
            } else {
                // The earlier session's files cannot be carried: the user learns why now.
                TFailureReport failed;
                failed.Add("importing the chosen session", error.empty() ? std::string("the disc could not be read") : error);
                TellCommandFailures(failed);
            }
            // Added after a failed import as well. The new files go below this node; without it
            // parent is null and AddFilesToList gets no node to put them under.
            parent = p->AddCurerntSessionRootNode(Txt(MasterFileSelection, 4));
        }
        // The cancel handler below clears IsRecovering to stop the listing. The old value is put
        // back, so that a cancelled listing does not change the state of the wizard.
        const bool was = IsRecovering;
        RunBusy(Txt(MasterProgress, 9), [&] { p->AddFilesToList(parent, W->FullMaster); },
                [] {
                    IsRecovering = false;
                    ProcessMessages();
                });
        IsRecovering = was;
    }

    bool CanLeaveFileSelection() {
        TfrmFileSelection* p = FileSelectionPage();
        // Brings the sizes up to date first, as the checks below depend on them.
        p->UpdateInformation();
        if (!p->ExistSelection()) {
            Warn(Txt(MasterFileSelection, 11));
            return false;
        }
        // Too little space is a warning for a disc; for an image it just turns Create off, in the
        // branch below.
        if (p->IsBurn && p->IsDiskSizeExceed()) {
            Warn(Txt(MasterFileSelection, 12) + " " + Txt(MasterFileSelection, 13));
            return false;
        }
        // An image that does not fit is not begun: Create is off, and the page says by how much.
        if (p->IsDiskSizeExceed()) {
            EnableCreate();
            return false;
        }
        return true;
    }

    // Page 16 runs the session's action inside the Next click; Next stops it meanwhile.
    bool Run() {
        TfrmFinalAction* p = FinalActionPage();
        // Copied out of the file page before the run starts, so the run does not depend on the
        // tree widget while events are handled. An erase gets an empty tree.
        const TDiscNode tree = S.Action == TDiscAction::Erase ? TDiscNode() : FileSelectionPage()->AddNodesToBurner();
        S.Options.SkippedCount = S.Action == TDiscAction::Erase ? 0 : FileSelectionPage()->SkippedCount();
        p->PrepareInfo();
        W->BeginPageRun();
        Show(mpFinalAction);
        if (S.Action == TDiscAction::Erase) W->lblComments->setText(Q(Txt(MasterFinalAction, 3)));
        ProcessMessages();
        {
            // The user's saving, with its progress on this page.
            const TUserCommand command;
            p->DoActions(S, tree);
        }
        // Pairs with BeginPageRun. DoActions catches what the backend throws, so this point is
        // reached after a failed run too. True means that the window is to close, and callers must
        // then leave the pages alone.
        const bool closing = W->EndPageRun();
        ProcessMessages();
        return !closing;
    }

    void RunFromTree() {
        if (!Run()) return;
        // Closes by itself after a success only; otherwise the log has to stay in view.
        if (Settings.Master.AutoClose && FinalActionPage()->FinalSuccess) {
            W->accept();
            return;
        }
        W->lblComments->setText(Q(Fmt(Txt(MasterFinalAction, 4), Txt(e_Controls, 19), Txt(e_Controls, 17))));
        // A run that did not bring every file whole says so in its heading, as the end of a
        // saving into a folder does.
        if (!FinalActionPage()->FinalSuccess) W->lblHeading->setText(Q(FinalActionPage()->ResultHeading()));
        W->btnBack->setEnabled(true);
        W->btnClose->setEnabled(true);
        // During the run this button stopped it. From here on it is an ordinary Next, and a click
        // accepts the wizard.
        W->SetNextAsCancel(W->btnNext, false);
        W->SetNextCaption(Txt(e_Controls, 19), false);
        W->SetNextEnabled(true);
    }

    void EraseDisc() {
        TfrmSelectDevice* p = SelectDevicePage();
        if (!p->IsDeviceSelected()) return;
        // Run takes its action from S, so Erase is put there for the one run. The old value is
        // restored even when the window is closing.
        const TDiscAction before = S.Action;
        S.Device = p->SelectedDevice();
        S.Action = TDiscAction::Erase;
        const bool open = Run();
        S.Action = before;
        if (!open) return;
        ShowDevicesScanning();
    }

    bool CanLeaveImageOptions() {
        TfrmImageOptions* p = ImageOptionsPage();
        // Called directly, so that a path typed just before Next is taken into account.
        p->edPathChange();
        const std::string file = p->FileName();
        if (file.empty()) {
            Warn(Txt(MasterImageOptions, 13));
            p->edPath->setFocus();
            return false;
        }
        // A path that does not exist yet is probed for whether it can be created. An existing one
        // must be a file and not the source of an opened drive, and it needs consent to be
        // overwritten unless the page has already asked.
        if (!QFileInfo::exists(Q(file))) {
            if (int error = 0; !ProbeNewFile(file, &error)) {
                Warn(ImageCannotBeCreatedText(file, error));
                p->edPath->setFocus();
                return false;
            }
        } else if (QFileInfo(Q(file)).isDir() || IsSourceOfSomeDrive(file)) {
            Warn(Fmt(Txt(MasterImageOptions, 11), LtrRunText(file)));
            p->edPath->setFocus();
            return false;
        } else if (!p->OverwritePrompted &&
                   Prompt(TPromptKind::Warning, TPromptButtons::OkCancel,
                          Fmt(Txt(MasterImageOptions, 14), LtrRunText(file)) + "\n" + Txt(MasterImageOptions, 15)) !=
                       TPromptResult::Ok) {
            p->edPath->setFocus();
            return false;
        }
        if (p->GetDiscLabel().empty()) {
            Warn(Txt(MasterImageOptions, 16));
            p->edDiscLabel->setFocus();
            return false;
        }
        // Starts from defaults, so that the speed or multisession choice of an earlier disc does
        // not reach the image.
        S.Options = TDiscImageOptions();
        S.Options.Label = p->GetDiscLabel();
        S.Options.Joliet = p->IsJoliet();
        S.Options.Level2 = p->IsLevel2();
        S.Action = TDiscAction::WriteImage;
        S.ImageFile = file;
        // May be left over from a disc visited before; an image has no earlier session.
        HaveMultisession = false;
        p->ApplySettings(false, !W->FullMaster);
        return true;
    }

    void BackTo(int n) {
        W->SetActivePage(n);
        // This page can show facts that changed meanwhile, so it is refreshed on return.
        if (n == mpRecoverType && W->frmCheckRecoverType) W->frmCheckRecoverType->ShowInfo();
    }
};

}  // namespace

void InstallDiscDestinations(TfRecoveryMaster* W) {
    // A filled slot means that the destinations are installed already. A second call would make
    // another flow and replace handlers that existing pages still refer to.
    if (!W || W->OnEnterDestination[rtBurnToCD_DVD]) return;
    // The wizard owns the flow, so the handlers stored in the wizard can hold the bare pointer.
    auto* f = new TDiscFlow(W);
    W->PageCreators[mpSelectDevice] = [f](QWidget* parent) -> QWidget* {
        auto* p = new TfrmSelectDevice(parent);
        p->FAllowReaders = false;
        p->OnShowDevicesScanning = [f] { f->ShowDevicesScanning(); };
        p->OnGetCDClosed = [f] { return f->CDClosed; };
        p->OnSetCDClosed = [f](bool c) { f->CDClosed = c; };
        p->OnSetButtonNextEnabled = [f](bool on) {
            // Next is shared by all pages, so a late report from this page must not switch it
            // while another one is shown.
            if (f->W->ActivePage() == mpSelectDevice) f->W->SetNextEnabled(on);
        };
        p->OnEraseCD = [f] { f->EraseDisc(); };
        return p;
    };
    W->PageCreators[mpBurnOptions] = [f](QWidget* parent) -> QWidget* {
        auto* p = new TfrmBurnOptions(parent);
        p->OnShowDevicesScanning = [f] { f->ShowDevicesScanning(); };
        return p;
    };
    W->PageCreators[mpTrackList] = [f](QWidget* parent) -> QWidget* {
        auto* p = new TfrmTrackList(parent);
        p->OnSetButtonNextEnabled = [f](bool on) {
            if (f->W->ActivePage() == mpTrackList) f->W->SetNextEnabled(on);
        };
        return p;
    };
    W->PageCreators[mpFileSelection] = [f](QWidget* parent) -> QWidget* {
        auto* p = new TfrmFileSelection(parent);
        // Looks into S at the time of the call, because the device can change after the page was
        // made.
        p->OnGetBurnDriveName = [f] { return f->S.Device.DeviceName; };
        p->OnInformationChanged = [f] { f->EnableCreate(); };
        return p;
    };
    W->PageCreators[mpFinalAction] = [](QWidget* parent) -> QWidget* { return new TfrmFinalAction(parent); };
    W->PageCreators[mpImageOptions] = [](QWidget* parent) -> QWidget* {
        auto* p = new TfrmImageOptions(parent);
        // Set when the page is created and not on each visit, so the flow itself does not put the
        // default back over a label typed later.
        p->edDiscLabel->setText(Q(TfRecoveryMaster::DefaultDiscLabel(QDate::currentDate(), QLocale())));
        return p;
    };
    W->OnEnterDestination[rtBurnToCD_DVD] = [f] {
        // A device, track or action from an earlier path must not be carried into this one.
        f->S = TDiscSession();
        f->ShowDevicesScanning();
    };
    W->OnEnterDestination[rtCreateISO] = [f] { f->EnterIso(); };

    W->OnCanLeavePage[mpSelectDevice] = [f] { return f->CanLeaveSelectDevice(); };
    W->OnCanLeavePage[mpBurnOptions] = [f] { return f->CanLeaveBurnOptions(); };
    W->OnCanLeavePage[mpTrackList] = [f] { return f->CanLeaveTrackList(); };
    W->OnCanLeavePage[mpFileSelection] = [f] { return f->CanLeaveFileSelection(); };
    W->OnCanLeavePage[mpFinalAction] = [f] {
        // The tree is dropped once the run page is left; PrepareAndShowFileSelection builds it
        // anew on the next pass.
        if (f->FileSelectionPage()) f->FileSelectionPage()->ClearTree();
        return true;
    };
    W->OnCanLeavePage[mpImageOptions] = [f] { return f->CanLeaveImageOptions(); };

    W->OnPageNext[mpSelectDevice] = [f] {
        // Filled before it is shown, from the S.Device that CanLeaveSelectDevice has stored.
        f->PrepareBurnOptions();
        f->Show(mpBurnOptions);
    };
    W->OnPageNext[mpBurnOptions] = [f] {
        // A blank disc has no tracks to choose from and goes straight to the files.
        if (f->HaveMultisession) {
            f->PrepareTrackList();
            f->Show(mpTrackList);
        } else {
            f->PrepareAndShowFileSelection();
        }
    };
    W->OnPageNext[mpTrackList] = [f] { f->PrepareAndShowFileSelection(); };
    W->OnPageNext[mpFileSelection] = [f] { f->RunFromTree(); };
    W->OnPageNext[mpFinalAction] = [f] { f->W->accept(); };
    W->OnPageNext[mpImageOptions] = [f] { f->PrepareAndShowFileSelection(); };

    W->OnPageBack[mpSelectDevice] = [f] { f->BackTo(mpRecoverType); };
    W->OnPageBack[mpImageOptions] = [f] { f->BackTo(mpRecoverType); };
    W->OnPageBack[mpBurnOptions] = [f] { f->BackTo(mpSelectDevice); };
    W->OnPageBack[mpTrackList] = [f] { f->BackTo(mpBurnOptions); };
    W->OnPageBack[mpFileSelection] = [f] {
        // Retraces the way in: an image came from page 17, a disc with data from 14, a blank disc
        // from 13.
        f->BackTo(f->S.Action == TDiscAction::WriteImage ? mpImageOptions
                  : f->HaveMultisession                     ? mpTrackList
                                                            : mpBurnOptions);
    };
    // Back from a finished run leads to the start of the wizard and not to the file page, whose
    // tree is cleared when this page is left.
    W->OnPageBack[mpFinalAction] = [f] { f->BackTo(f->W->FullMaster ? mpChooseDrive : mpRecoverType); };
}
