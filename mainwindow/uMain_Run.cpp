// The main form's running life: the first showing, the commands of the single-instance
// channel, device arrival, the window placement and the order of closing.
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

#include "common/e_uLanguage.h"
#include "common/uDecodeHelper.h"
#include "common/uFormTexts.h"
#include "common/uSystemInfo.h"
#include "gui/uCommandReport.h"
#include "gui/uListViews.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSystemInfo.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSignatures.h"
#include "engine/uSaveAnalysisInfo.h"
#include "mainwindow/uEventWaitThread.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "engine/e_uFolders.h"
#include "mainwindow/uSplash.h"
#include "mainwindow/uStatusBar.h"
#include "preview/uPreview.h"
#include "engine/e_uFailures.h"

namespace {
// An analysis-information file, by its name.
bool IsAnalysisFile(const std::string& Path) {
    return QFileInfo(QString::fromStdString(Path)).suffix().compare(QLatin1String("dai"), Qt::CaseInsensitive) == 0;
}
}  // namespace

// ---------------------------------------------------------------------------
// First showing.

void TfMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FShownOnce) {
        FShownOnce = true;
        // After the window is on screen, as the first message the loop handles.
        QTimer::singleShot(0, this, &TfMain::FormShow);
    }
}

void TfMain::FormShow() {
    try {
        // The panel widths of the settings, now that the window has its size.
        ApplyPanelWidths();
        // A language whose files are not there is not shown: the windows would have no texts.
        Settings.Main.Language = ShownLanguage(Settings.Main.Language);
        // The Language menu: one radio item per language of the program, one whose windows'
        // file and common file are both there.
        auto* group = new QActionGroup(miLanguage);
        const QDir dir(QString::fromStdString(CombinePath(GetAppFolder(), "Language")));
        for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name)) {
            const std::string name = f.completeBaseName().toStdString();
            if (!HasLanguageFiles(name)) continue;
            std::string caption;
            int32_t image = -1;
            GetLanguageCaption(name, caption, image);
            QAction* a = miLanguage->addAction(QString::fromStdString(caption.empty() ? name : caption));
            a->setData(QString::fromStdString(name));
            a->setCheckable(true);
            group->addAction(a);
            // Exactly the setting's name: a name differing in case is not the current one.
            if (name == Settings.Main.Language) a->setChecked(true);
            connect(a, &QAction::triggered, this, [this, a] { OnLanguageClick(a); });
            ProcessMessages();
        }
        // The setting's language becomes current: its item is clicked while loading, or,
        // without an item, the language is set by its name.
        QAction* current = group->checkedAction();
        if (current) OnLanguageClick(current);
        else SetLanguage(Settings.Main.Language);

        ChangeInterfaceStyle();
        FitFirstPlacement();
        ProcessMessages();
        FillSystemInfo(SystemInfo);
        ProcessMessages();

        FillDrives();

        // The icons of the types an analysis finds most are cached now, so that the lists
        // of found files need no look-ups for them later.
        for (const auto& type : FullFileTypes) {
            GetFileIconIndex(type.Ext, false, false);
            ProcessMessages();
        }

        FLoading = false;
        // The node selected while the drives were filled shows its contents now.
        if (!HasStartCommand) OntvFoldersChange(false);
        CheckActionsEnabled();
        if (HasStartCommand) {
            AutoplayLetter = StartCommand;
            StartIfInactive(tmrAutoPlay);
        }
        if (CommandMailslot.IsOpen()) {
            QPointer<TfMain> self(this);
            CommandMailslot.Start([self] {
                // Called on the listener thread: hand the signal to the main thread.
                QMetaObject::invokeMethod(qApp, [self] {
                    if (self) self->WMCommandEvent();
                }, Qt::QueuedConnection);
            });
        }
    } catch (...) {
        // Preparing the window: what cannot be set up keeps its default; no data is involved.
    }
    FLoading = false;
    // The splash stays at least a second from the moment it appeared.
    if (fSplash) {
        const qint64 left = SplashMinimumMs - fSplash->ShownFor();
        QPointer<TfSplash> splash(fSplash);
        QTimer::singleShot(std::max<qint64>(left, 0), this, [splash] {
            if (splash) {
                splash->close();
                splash->deleteLater();
            }
            if (fSplash == splash) fSplash = nullptr;
        });
    }
    StartIfInactive(tmrSetFocusOnShow);
}

void TfMain::ScrollChosenIntoView() {
    if (tvFolders && tvFolders->currentIndex().isValid()) tvFolders->scrollTo(tvFolders->currentIndex());
    if (FileListFrame)
        if (QAbstractItemView* v = FileListFrame->ActiveView(); v && v->currentIndex().isValid())
            v->scrollTo(v->currentIndex());
}

void TfMain::tmrSetFocusOnShowTimer() {
    tmrSetFocusOnShow.stop();
    KeepPanelLimits();
    if (FileListFrame) FileListFrame->ActiveView()->setFocus();
    // What was chosen while the window took its size (a start command's image) is scrolled
    // into view once the layout is known.
    QTimer::singleShot(0, this, [this] { ScrollChosenIntoView(); });
    // The wizard opens at start when asked, unless a command waits or is carried out.
    if (Settings.Master.ShowOnStartup && AutoplayLetter.isEmpty() && !tmrAutoPlay.isActive() && !IsAnalysing) {
        ShowMaster();
        CheckWhereBar(true);
    }
}

// ---------------------------------------------------------------------------
// The single-instance channel.

void TfMain::WMCommandEvent() {
    RestoreMainWindow();
    // The message waits in the channel's queue until its turn comes.
    StartIfInactive(tmrAutoPlay);
}

QString TfMain::ReadMailslot() {
    std::optional<std::string> m = CommandMailslot.ReadMailslot();
    return m ? QString::fromStdString(*m) : QString();
}

void TfMain::RestoreMainWindow() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TfMain::tmrAutoPlayTimer() {
    // Handed-over commands are carried out one at a time, in the order they came. While an
    // analysis or a recovery runs, while an earlier command is still being carried out (its
    // message box open) and while another dialog is open (the recovery wizard excepted: the
    // commands know what to do while it is shown), the next one waits in the queue.
    if (FCommandRunning || IsAnalysing || IsRecovering) return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this && !IsMasterShowing()) return;
    // This start's own argument goes first.
    if (AutoplayLetter.isEmpty()) {
        if (CommandMailslot.PendingCount() == 0) {
            tmrAutoPlay.stop();
            return;
        }
        AutoplayLetter = ReadMailslot();
    }
    tmrAutoPlay.stop();
    FCommandRunning = true;
    RunUserCommand("command " + AutoplayLetter.toStdString(), [this] { RunCommand(AutoplayLetter); });
    FCommandRunning = false;
    AutoplayLetter.clear();
    QTimer::singleShot(0, this, [this] { ScrollChosenIntoView(); });
    ProcessMessages();
    // Messages that arrived while this one ran.
    if (CommandMailslot.PendingCount() > 0) StartIfInactive(tmrAutoPlay);
}

void TfMain::RunCommand(const QString& command) {
    const TAutoplayCommand c = ParseAutoplayCommand(command.toStdString());
    if (c.Kind == TAutoplayCommand::acMount) MountImageCommand(c.Argument);
    else if (c.Kind == TAutoplayCommand::acDrive && !IsMasterShowing()) SelectDriveCommand(c.Argument);
}

void TfMain::MountImageCommand(const std::string& path) {
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Message, 21), LtrRunText(path)));
        return;
    }
    // An analysis file loads as File > Load Analysis Information loads it.
    if (IsAnalysisFile(path)) {
        SaveAnalysisInfo.Load(path, false);
        CheckActionsEnabled();
        return;
    }
    MountImageFile(path);
}

void TfMain::SelectDriveCommand(const std::string& name) {
    // A kernel name, a device path or a mount point; one character alone is compared with
    // the first character of the drive's name. A volume of that name comes before a disk
    // of it, and the first drive listed wins.
    const QString wanted = QString::fromStdString(name);
    if (wanted.isEmpty()) return;
    int found = -1;
    for (int pass = 0; pass < 2 && found < 0; ++pass)
        for (int n = 0; n < Drives.Count() && found < 0; ++n) {
            if ((pass == 0) != Drives.IsVolume(n)) continue;
            const TDriveInfo& d = Drives.List[size_t(n)];
            const QString letter = QString::fromStdString(d.DriveLetter);
            // A device path names the device of that kernel name, or the drive that reads the
            // whole of that device or image from its start: never a partition or a free
            // space read through it.
            const bool whole = QString::fromStdString(d.Drive) == wanted && d.FirstSector == 0 &&
                               d.ReceivedType != rtByUnallocatedSpace;
            const QString devNode = letter.isEmpty() ? QString() : QStringLiteral("/dev/") + letter;
            const bool match = wanted.size() == 1 && wanted != QLatin1String("/")
                                   ? !letter.isEmpty() && letter.at(0) == wanted.at(0)
                                   : (letter == wanted || (!devNode.isEmpty() && devNode == wanted) ||
                                      whole || (!d.MountPoint.empty() && QString::fromStdString(d.MountPoint) == wanted));
            if (match) found = n;
        }
    if (found < 0) {
        Prompt(TPromptKind::Information, TPromptButtons::Ok, Fmt(Txt(e_Opening, 14), name));
        return;
    }
    const int node = Folders.GetDriveRootNode(found);
    if (!node) return;
    SelectNode(node);
    ProcessMessages();
    if (SelectedNode() == node) Analyse(NodeData(node), false, false, false, node);
}

// ---------------------------------------------------------------------------
// Device arrival.

// A new device waits while an analysis, a recovery or a file read runs: they hold drive
// records across message handling, and a growing list would move them away.
void TfMain::DeviceArrived() {
    if (DriveListChangesHeld()) StartIfInactive(tmrDeviceInserted);
    else StartIfInactive(tmrDeviceInserted2);
}

void TfMain::tmrDeviceInsertedTimer() {
    if (DriveListChangesHeld()) return;
    tmrDeviceInserted.stop();
    StartIfInactive(tmrDeviceInserted2);
}

void TfMain::tmrDeviceInserted2Timer() {
    tmrDeviceInserted2.stop();
    if (DriveListChangesHeld()) {
        StartIfInactive(tmrDeviceInserted);
        return;
    }
    ++DeviceRefreshCount;
    Drives.IsUpdating = true;
    Drives.DeviceInserted();
    Drives.IsUpdating = false;
    RefreshDriveViews();
}

// ---------------------------------------------------------------------------
// Closing.

void TfMain::closeEvent(QCloseEvent* event) {
    if (FClosed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    FClosed = true;
    event->accept();
}

void TfMain::EndOnSignal() {
    if (!FClosed) {
        FormClose();
        FClosed = true;
    }
    QCoreApplication::exit(0);
}

bool TfMain::FormCloseQuery() {
    if (frStatusBar) frStatusBar->TimePause();
    if (FCanAskOnClose) {
        const TPromptResult r = Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 18));
        if (r != TPromptResult::Ok) {
            if (frStatusBar) frStatusBar->TimeContinue();
            return false;
        }
    }
    return true;
}

void TfMain::FormClose() {
    // A decoding helper still at work (a hung one would hold the closing until its
    // watchdog) is ended at once: nothing will show its answer.
    StopDecodeHelpers();
    try {
        // A preview still reading a found file (a failing card answers slowly) lets go of it
        // between two pieces: nothing will show it.
        if (TfrPreview* pane = MainPreviewPane()) pane->ClearPreview();
        if (IsAnalysing) {
            if (OnAnalysingStatusChanged) OnAnalysingStatusChanged(Drives.Current, false);
            IsAnalysing = false;
        }
        IsRecovering = false;
        IsSearching = false;
        if (FileListFrame) {
            FileListFrame->AbortThumbnails();
            FileListFrame->StoreViewSettings();
        }
        CommandMailslot.Close();
        ApplySettings(false);
        SaveSettings();
    } catch (...) {
        // Closing down: the window goes either way and nothing is left to report to.
    }
}

// ---------------------------------------------------------------------------
// Window placement.

void TfMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isVisible()) StartIfInactive(tmrSetWindowPos);
}

void TfMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible()) StartIfInactive(tmrSetWindowPos);
    KeepPanelLimits();
}

void TfMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Restored from the maximised first start: the placement fitted for the language.
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowNoState && FRestorePlacement.isValid()) {
        const QRect g = FRestorePlacement;
        FRestorePlacement = QRect();
        setGeometry(g);
        ApplyPanelWidths();
    }
}

void TfMain::tmrSetWindowPosTimer() {
    tmrSetWindowPos.stop();
    Settings.Main.Maximize = isMaximized();
    if (windowState() == Qt::WindowNoState) KeepNormalPlacement(geometry());
}
