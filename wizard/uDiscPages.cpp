/*
 * Four disc pages of a wizard are built here: choosing a drive, setting burn options, choosing
 * where on the disc to write, and naming an image file. Constructors create the widgets mostly
 * without captions; the PrepareInfo methods fill in the translated texts and the current data, so
 * they must run before a page is useful. User choices stay in the widgets and are read back
 * through small getters, while the naming options travel to and from the global Settings through
 * ApplySettings. The pages report to their owner through optional callbacks such as
 * OnSetButtonNextEnabled, which are tested before each call. Drive work goes through
 * DiscBackend(), and drive detection runs on a worker thread while the page keeps processing
 * events.
 */
#include "wizard/uDiscPages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <thread>

#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "gui/uCommandReport.h"
#include "gui/uQtText.h"
#include "gui/uWaitCursor.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"
#include "wizard/uSaveOptions.h"
#include "engine/e_uFailures.h"

namespace {

// Indexed directly by disc type, so the order is part of the meaning: type 5 gives "DVD-R" and
// type 13 gives "DVD+R". Slot 14 is blank and must stay, or every later name would shift by one.
// The size 23 is repeated in the range checks of DiscTypeText and DiscTypeImageIndex.
const char* const kMediaTexts[23] = {"",
                                     "CD-ROM",
                                     "CD-R",
                                     "CD-RW",
                                     "DVD-ROM",
                                     "DVD-R",
                                     "DVD-RAM",
                                     "DVD-RW RO (Restricted Overwrite)",
                                     "DVD-RW SR (Sequential Recording)",
                                     "DVD+RW",
                                     "DD (Double Density) CD-ROM",
                                     "DD (Double Density) CD-R",
                                     "DD (Double Density) CD-RW",
                                     "DVD+R",
                                     "",
                                     "DVD+R DL (Double Layer)",
                                     "BD-ROM (Blu-Ray ROM)",
                                     "DVD-R DL (Dual Layer)",
                                     "BD-R (Blu-Ray Disc Recorable)",
                                     "BD-RE (Blu-Ray Disc Recorable Erasable)",
                                     "HD-DVD ROM",
                                     "HD-DVD Recordable",
                                     "HD-DVD ReWritable"};
// Runs parallel to kMediaTexts, one image number per disc type. Types may share an image: 7 and 8,
// the two DVD-RW modes, both give 9.
const int kMediaImages[23] = {0, 2, 3, 4, 5, 7, 6, 9, 9, 10, 2, 3, 4, 8, 1, 8, 11, 7, 12, 13, 15, 14, 14};

// The three file-system choices of both option pages.
void FillFileSystems(QComboBox* c) {
    // The positions matter, because IsJoliet tests for index 0 and IsLevel2 for index 1. Index 2
    // makes both false, which is how Level 1 is expressed.
    c->addItems({QStringLiteral("ISO 9660 + Joliet"), QStringLiteral("ISO9660 (Level 2)"),
                 QStringLiteral("ISO9660 (Level 1)")});
    c->setCurrentIndex(0);
}

// The 16-character limit applies to typing here and is repeated in SetDiscLabel, so both have to
// change together.
QLineEdit* NewLabelEdit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("edDiscLabel"));
    e->setMaxLength(16);
    return e;
}

// Holds the single replacement character for unwanted symbols in names. It starts disabled and
// then follows the state of the given check box.
TUnknownSymbolsEdit* NewSymbolsEdit(QWidget* parent, QCheckBox* box) {
    auto* e = new TUnknownSymbolsEdit(parent);
    e->setObjectName(QStringLiteral("edUnknownSymbols"));
    e->setFixedWidth(28);
    e->setMaxLength(1);
    e->setText(QStringLiteral("_"));
    e->setEnabled(false);
    // The edit is the context object of the connection, so the lambda is dropped when the edit is
    // destroyed. Focus moves only while the page is visible; otherwise loading settings into a
    // hidden page would request focus for this field.
    QObject::connect(box, &QCheckBox::toggled, e, [parent, box, e] {
        e->setEnabled(box->isChecked());
        if (parent->isVisible() && e->isEnabled()) e->setFocus();
    });
    return e;
}

// The naming options of both option pages: towards the page or back into the settings.
void ApplyNamingSettings(bool ToForm, bool UseFolders, QCheckBox* folders, QCheckBox* replace,
                         TUnknownSymbolsEdit* symbols) {
    auto& s = Settings.Master_Recovery;
    // With UseFolders false the folder box is hidden and Settings keeps its old Folders value in
    // both directions, so a page that doesn't offer the option can't overwrite it.
    if (ToForm) {
        folders->setVisible(UseFolders);
        if (UseFolders) folders->setChecked(s.Folders);
        replace->setChecked(s.CanReplaceSymbols);
        // Set explicitly because toggled fires only on a change: if the box already had the stored
        // state, the connected lambda would not run.
        symbols->setEnabled(replace->isChecked());
        symbols->setText(Q(s.UnknownSymbols));
    } else {
        if (UseFolders) s.Folders = folders->isChecked();
        s.CanReplaceSymbols = replace->isChecked();
        s.UnknownSymbols = symbols->text().toStdString();
    }
}

}  // namespace

// The two special states are tested before the table is used and give translated texts. Any other
// value outside 1 to 22 gives an empty string, so 0 and 23 both show nothing.
std::string DiscTypeText(int t) {
    if (t == DISC_TYPE_UNKNOWN) return Txt(MasterSelectDevice, 8);
    if (t == DISC_TYPE_NO_MEDIA) return Txt(MasterSelectDevice, 7);
    return t > 0 && t < 23 ? kMediaTexts[t] : "";
}

// Out-of-range types, negative ones included, fall back to image 0, so the special disc states can
// be passed in without a prior check.
int DiscTypeImageIndex(int t) { return t >= 0 && t < 23 ? kMediaImages[t] : 0; }

// True for the DVD types 4 to 9 and for 13 and 15, the DVD+R kinds. Type 17, DVD-R DL, is not
// among them. TfrmBurnOptions::PrepareInfo uses the result to lock the multisession box in its
// checked state.
bool IsMultisessionFixed(int t) { return (t >= 4 && t <= 9) || t == 13 || t == 15; }

// ---------------------------------------------------------------------------
// Page 12

TfrmSelectDevice::TfrmSelectDevice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmSelectDevice"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 4, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The actions start without text; PrepareInfo supplies it, so calling that again also renews
    // the captions.
    actRefresh = bar->addAction(QString(), this, &TfrmSelectDevice::actRefreshExecute);
    actEject = bar->addAction(QString(), this, &TfrmSelectDevice::actEjectExecute);
    actErase = bar->addAction(QString(), this, &TfrmSelectDevice::actEraseExecute);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actEject->setObjectName(QStringLiteral("actEject"));
    actErase->setObjectName(QStringLiteral("actErase"));
    lay->addWidget(bar);
    lvDevices = new QTreeWidget(this);
    lvDevices->setObjectName(QStringLiteral("lvDevices"));
    lvDevices->setRootIsDecorated(false);
    lvDevices->setColumnCount(4);
    lvDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDevices->setContextMenuPolicy(Qt::CustomContextMenu);
    lvDevices->header()->setStretchLastSection(false);
    lvDevices->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvDevices->setColumnWidth(1, 80);
    lvDevices->setColumnWidth(2, 80);
    lvDevices->setColumnWidth(3, 140);
    lay->addWidget(lvDevices);
    // This label is a child of the viewport and lies over the empty list instead of taking a place
    // in the layout. Its geometry is therefore set by hand, and PrepareInfo fits the width again.
    stNowDevices = new QLabel(lvDevices->viewport());
    stNowDevices->setObjectName(QStringLiteral("stNowDevices"));
    stNowDevices->setAlignment(Qt::AlignCenter);
    stNowDevices->setGeometry(8, 30, 400, 24);
    stNowDevices->hide();
    connect(lvDevices, &QTreeWidget::itemSelectionChanged, this, [this] { EnableControls(); });
    // The menu reuses the toolbar's actions, so the enabled states set by EnableControls hold in
    // both places. The position arrives in viewport coordinates and has to be mapped from there.
    connect(lvDevices, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        menu.addAction(actRefresh);
        menu.addAction(actEject);
        menu.addSeparator();
        menu.addAction(actErase);
        menu.exec(lvDevices->viewport()->mapToGlobal(p));
    });
}

void TfrmSelectDevice::PrepareInfo() {
    // The wait loop below processes events, which could lead back into this method. The flag turns
    // such a nested call away before it can clear the list or start a second worker.
    if (FScanning) return;
    try {
        actRefresh->setText(Q(Txt(MasterSelectDevice, 2)));
        actEject->setText(Q(Txt(MasterSelectDevice, 3)));
        actErase->setText(Q(Txt(MasterSelectDevice, 4)));
        lvDevices->setHeaderLabels({Q(Txt(MasterSelectDevice, 5)), Q(Txt(MasterSelectDevice, 6)),
                                    Q(Txt(MasterSelectDevice, 9)), Q(Txt(MasterSelectDevice, 19))});
        stNowDevices->setText(Q(Txt(MasterSelectDevice, 12)));
        stNowDevices->setGeometry(8, 30, std::max(100, lvDevices->viewport()->width() - 16), 24);
        // Remembers the drive by name, since row numbers may change between scans. After a refresh
        // the list is already empty, so the name saved by actRefreshExecute is used instead.
        const std::string noted = IsDeviceSelected() ? SelectedDevice().DeviceName : FNotedDevice;
        FScanning = true;
        setEnabled(false);
        lvDevices->clear();
        FDevices.clear();
        stNowDevices->hide();
        // The search runs off the GUI thread; the wizard stays painted meanwhile.
        std::atomic<bool> done{false};
        std::vector<TDiscDevice> found;
        std::string failure;
        // The lambda captures locals by reference, so the thread must be joined before they go out
        // of scope. Exceptions are caught inside it because one that escaped a std::thread would
        // end the program.
        std::thread worker([&] {
            try {
                found = DiscBackend().FindDevices();
            } catch (...) {
                // Told on the window's thread below.
                failure = CaughtExceptionText();
            }
            // Set last and on both paths: the waiting loop ends only on this flag, and by then
            // either the drives or the failure text has been written.
            done = true;
        });
        // Each round handles pending events for up to about 20 ms and then sleeps 20 ms, which
        // keeps the window painting without using a whole core. The page itself is disabled
        // meanwhile.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        worker.join();
        if (!failure.empty()) {
            // An empty list says why it is empty.
            TFailureReport failed;
            failed.Add("finding disc drives", failure);
            TellCommandFailures(failed);
        }
        for (const TDiscDevice& d : found) {
            // Drives that can't write are dropped unless FAllowReaders is set. Row indexes refer
            // to FDevices, not to found: if the second of three drives is dropped, the third gets
            // index 1.
            if (!FAllowReaders && !d.CanWriteCDR) continue;
            FDevices.push_back(d);
            auto* row = new QTreeWidgetItem(lvDevices);
            row->setText(0, Q(Fmt("%s (%s %s)", d.DeviceName, Trim(d.Product), Trim(d.Vendor))));
            row->setText(1, Q(DiscTypeText(d.DiscType)));
            row->setData(0, Qt::UserRole, int(FDevices.size() - 1));
            row->setIcon(0, style()->standardIcon(d.DiscType == DISC_TYPE_NO_MEDIA ? QStyle::SP_DriveCDIcon
                                                                                   : QStyle::SP_DriveDVDIcon));
            // Free space and label are filled in only when a medium is present; without one the
            // two columns stay blank.
            if (d.DiscType != DISC_TYPE_NO_MEDIA) {
                row->setText(2, Q(FormatFileSize(d.DiscSize.FreeOnDisc)));
                row->setText(3, Q(d.DiscLabel));
            }
        }
        QTreeWidgetItem* pick = nullptr;
        // Row i matches FDevices[i] because both were filled in the same pass. Sorting the rows
        // would break this lookup. If the remembered drive is gone, the first row is chosen below.
        for (int i = 0; i < lvDevices->topLevelItemCount() && !noted.empty(); ++i)
            if (FDevices[size_t(i)].DeviceName == noted) pick = lvDevices->topLevelItem(i);
        if (!pick && lvDevices->topLevelItemCount() > 0) pick = lvDevices->topLevelItem(0);
        if (pick) lvDevices->setCurrentItem(pick);
        stNowDevices->setVisible(lvDevices->topLevelItemCount() == 0);
    } catch (...) {
        NoteCaughtException("finding disc drives");
    }
    // Placed after the try block so that a failed scan also unlocks the page. EnableControls comes
    // last to bring the buttons in line with the final selection.
    FScanning = false;
    setEnabled(true);
    EnableControls();
}

// Checks the stored index against FDevices as well as the selection, because selection signals can
// arrive while the list and the vector are being cleared one after the other.
bool TfrmSelectDevice::IsDeviceSelected() const {
    const auto sel = lvDevices->selectedItems();
    if (sel.size() != 1) return false;
    const int i = sel[0]->data(0, Qt::UserRole).toInt();
    return i >= 0 && i < int(FDevices.size());
}

// Returns a default-constructed device when nothing is selected, so callers that need a real drive
// must ask IsDeviceSelected first.
TDiscDevice TfrmSelectDevice::SelectedDevice() const {
    if (!IsDeviceSelected()) return {};
    return FDevices[size_t(lvDevices->selectedItems()[0]->data(0, Qt::UserRole).toInt())];
}

std::string TfrmSelectDevice::SelectedMediaText() const {
    return IsDeviceSelected() ? lvDevices->selectedItems()[0]->text(1).toStdString() : std::string();
}

// Next and eject need a selected drive; erase also needs an erasable medium. Call this after
// anything that changes the selection or the list.
void TfrmSelectDevice::EnableControls() {
    const bool selected = IsDeviceSelected();
    if (OnSetButtonNextEnabled) OnSetButtonNextEnabled(selected);
    actEject->setEnabled(selected);
    actErase->setEnabled(selected && IsDiscTypeErasable(SelectedDevice().DiscType));
}

void TfrmSelectDevice::actRefreshExecute() {
    if (FScanning) return;
    // The name has to be saved before the list is cleared, since it comes from the selected row.
    // PrepareInfo uses it to select the same drive again.
    if (IsDeviceSelected()) FNotedDevice = SelectedDevice().DeviceName;
    lvDevices->clear();
    FDevices.clear();
    // When the owner has set this callback, the scan is left to it; otherwise the page scans
    // directly.
    if (OnShowDevicesScanning) OnShowDevicesScanning();
    else PrepareInfo();
}

// The tray state is kept by the owner, not read from the drive. If it reports closed as true,
// SetTray gets true and the owner is then told false, so the next call goes the other way. An
// exception from SetTray leaves the stored state unchanged.
void TfrmSelectDevice::actEjectExecute() {
    if (!IsDeviceSelected() || !OnGetCDClosed) return;
    TWaitCursor wait;
    const std::string name = SelectedDevice().DeviceName;
    const bool closed = OnGetCDClosed();
    DiscBackend().SetTray(name, closed);
    if (OnSetCDClosed) OnSetCDClosed(!closed);
}

// Repeats the test behind the action's enabled state, then asks for confirmation. The erasing
// itself is done by the owner through OnEraseCD, and only after OK.
void TfrmSelectDevice::actEraseExecute() {
    if (!IsDeviceSelected() || !IsDiscTypeErasable(SelectedDevice().DiscType)) return;
    if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel,
               Txt(MasterSelectDevice, 13) + "\n" + Txt(MasterSelectDevice, 14)) == TPromptResult::Ok &&
        OnEraseCD)
        OnEraseCD();
}

// ---------------------------------------------------------------------------
// Page 13

TfrmBurnOptions::TfrmBurnOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmBurnOptions"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 4, 0, 0);
    auto* gDisc = new QGroupBox(this);
    gDisc->setObjectName(QStringLiteral("gbDisc"));
    auto* gl = new QGridLayout(gDisc);
    // This label has no object name and no member; PrepareInfo recognises it by its empty name and
    // text. The speed label in the burn group works the same way.
    gl->addWidget(new QLabel(gDisc), 0, 0);
    edDiscLabel = NewLabelEdit(gDisc);
    lblDiscLabelMax = new QLabel(gDisc);
    gl->addWidget(edDiscLabel, 0, 1);
    gl->addWidget(lblDiscLabelMax, 0, 2);
    auto* gDevice = new QGroupBox(this);
    gDevice->setObjectName(QStringLiteral("gbDevice"));
    auto* dl = new QGridLayout(gDevice);
    imgBurner = new QLabel(gDevice);
    lblBurner = new QLabel(gDevice);
    lblBurner->setObjectName(QStringLiteral("lblBurner"));
    lblMedia = new QLabel(gDevice);
    lblMedia->setObjectName(QStringLiteral("lblMedia"));
    sbtnChangeDevice = new QPushButton(gDevice);
    sbtnChangeDevice->setFlat(true);
    sbtnChangeDevice->setAutoDefault(false);
    dl->addWidget(imgBurner, 0, 0, 2, 1);
    dl->addWidget(lblBurner, 0, 1);
    dl->addWidget(lblMedia, 1, 1);
    dl->addWidget(sbtnChangeDevice, 0, 2);
    dl->setColumnStretch(1, 1);
    auto* gBurn = new QGroupBox(this);
    gBurn->setObjectName(QStringLiteral("gbBurn"));
    auto* bl = new QGridLayout(gBurn);
    cmbSpeed = new QComboBox(gBurn);
    cmbSpeed->setObjectName(QStringLiteral("cmbSpeed"));
    cbFileSystem = new QComboBox(gBurn);
    cbFileSystem->setObjectName(QStringLiteral("cbFileSystem"));
    FillFileSystems(cbFileSystem);
    lblFileSystem = new QLabel(gBurn);
    cbMultiSession = new QCheckBox(gBurn);
    cbMultiSession->setObjectName(QStringLiteral("cbMultiSession"));
    cbMultiSession->setChecked(true);
    cbRestoreFolders = new QCheckBox(gBurn);
    cbRestoreFolders->setObjectName(QStringLiteral("cbRestoreFolders"));
    cbRestoreFolders->setChecked(true);
    cbReplaceSymbols = new QCheckBox(gBurn);
    cbReplaceSymbols->setObjectName(QStringLiteral("cbReplaceSymbols"));
    edUnknownSymbols = NewSymbolsEdit(this, cbReplaceSymbols);
    bl->addWidget(new QLabel(gBurn), 0, 0);
    bl->addWidget(cmbSpeed, 0, 1);
    bl->addWidget(lblFileSystem, 1, 0);
    bl->addWidget(cbFileSystem, 1, 1);
    bl->addWidget(cbMultiSession, 2, 0, 1, 3);
    bl->addWidget(cbRestoreFolders, 3, 0, 1, 3);
    bl->addWidget(cbReplaceSymbols, 4, 0, 1, 2);
    bl->addWidget(edUnknownSymbols, 4, 2);
    bl->setColumnStretch(1, 1);
    lay->addWidget(gDisc);
    lay->addWidget(gDevice);
    lay->addWidget(gBurn);
    lay->addStretch(1);
    connect(sbtnChangeDevice, &QPushButton::clicked, this, [this] {
        if (OnShowDevicesScanning) OnShowDevicesScanning();
    });
}

void TfrmBurnOptions::ApplySettings(bool ToForm, bool UseRestoreFolders) {
    ApplyNamingSettings(ToForm, UseRestoreFolders, cbRestoreFolders, cbReplaceSymbols, edUnknownSymbols);
}

void TfrmBurnOptions::PrepareInfo(const TDiscDevice& Burner) {
    try {
        auto groups = findChildren<QGroupBox*>();
        for (QGroupBox* g : groups) {
            const int entry = g->objectName() == "gbDisc" ? 2 : g->objectName() == "gbDevice" ? 6 : 8;
            g->setTitle(Q(" " + Txt(MasterBurnOptions, size_t(entry)) + " "));
            // Gives the anonymous labels their captions: text 3 in the disc group, text 9 in the
            // burn group. Named labels are skipped by their names, while imgBurner and
            // lblFileSystem have none and are excluded explicitly.
            auto labels = g->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            for (QLabel* l : labels)
                if (l->objectName().isEmpty() && l->text().isEmpty() && l != imgBurner && l != lblFileSystem)
                    l->setText(Q(Txt(MasterBurnOptions, entry == 2 ? 3 : 9)));
        }
        // Must follow the loop: this label has no object name either, so on the first pass the
        // loop gives it text 3, which is replaced here.
        lblDiscLabelMax->setText(Q(Txt(MasterBurnOptions, 5)));
        sbtnChangeDevice->setText(Q(Txt(MasterBurnOptions, 7)));
        lblFileSystem->setText(Q(Txt(MasterBurnOptions, 11)));
        cbMultiSession->setText(Q(Txt(MasterBurnOptions, 12)));
        cbRestoreFolders->setText(Q(Txt(MasterBurnOptions, 14)));
        cbReplaceSymbols->setText(Q(Txt(MasterBurnOptions, 15)));
        int current = 0;
        // GetSpeeds also reports the current speed through its second argument. FSpeeds and the
        // combo box must keep the same order, because GetSpeed uses the combo index to look up the
        // vector.
        FSpeeds = DiscBackend().GetSpeeds(Burner, current);
        FSpeeds.push_back({0, 0});  // the drive's maximum
        cmbSpeed->clear();
        for (const TBurnSpeed& s : FSpeeds)
            cmbSpeed->addItem(s.SpeedInSize == 0 ? Q(Txt(MasterBurnOptions, 10))
                                                 : Q(Fmt("%.1fx (%d kB/s)", s.SpeedInPoint,
                                                         int64_t(s.SpeedInSize))));
        // Starts at the appended maximum entry and moves to the drive's current speed if it is
        // listed. With three real speeds the vector has four entries, so pick starts at 3 and the
        // loop tests only 0 to 2.
        int pick = int(FSpeeds.size()) - 1;
        for (size_t i = 0; i + 1 < FSpeeds.size(); ++i)
            if (current > 0 && FSpeeds[i].SpeedInSize == current) pick = int(i);
        cmbSpeed->setCurrentIndex(pick);
        // Checked first, then possibly disabled, so that types with a fixed setting report true
        // from GetMultisession. For other types an earlier choice is also reset to checked.
        cbMultiSession->setChecked(true);
        cbMultiSession->setEnabled(!IsMultisessionFixed(Burner.DiscType));
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

void TfrmBurnOptions::SetDiscLabel(const std::string& Label) { edDiscLabel->setText(Q(Label).left(16)); }
void TfrmBurnOptions::SetFileSystemEnabled(bool Enabled) {
    cbFileSystem->setEnabled(Enabled);
    lblFileSystem->setEnabled(Enabled);
}
void TfrmBurnOptions::SetFileSystemItemIndex(int Index) {
    // An index outside the list is ignored and the present choice stays, so neither Joliet nor
    // Level 2 can be lost through an unsuitable value such as -1.
    if (Index >= 0 && Index < cbFileSystem->count()) cbFileSystem->setCurrentIndex(Index);
}
std::string TfrmBurnOptions::GetDiscLabel() const { return edDiscLabel->text().trimmed().toStdString(); }
// 0 stands for the drive's maximum, from the appended entry, and is also the answer when no speed
// is selected.
int TfrmBurnOptions::GetSpeed() const {
    const int i = cmbSpeed->currentIndex();
    return i >= 0 && i < int(FSpeeds.size()) ? FSpeeds[size_t(i)].SpeedInSize : 0;
}
bool TfrmBurnOptions::IsJoliet() const { return cbFileSystem->currentIndex() == 0; }
bool TfrmBurnOptions::IsLevel2() const { return cbFileSystem->currentIndex() == 1; }
bool TfrmBurnOptions::GetMultisession() const { return cbMultiSession->isChecked(); }

// ---------------------------------------------------------------------------
// Page 14

TfrmTrackList::TfrmTrackList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmTrackList"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 4, 0, 0);
    tvTracks = new QTreeWidget(this);
    tvTracks->setObjectName(QStringLiteral("tvTracks"));
    tvTracks->setHeaderHidden(true);
    tvTracks->setIndentation(22);
    tvTracks->setRootIsDecorated(false);
    // The filter lets eventFilter handle the arrow keys before the tree does, so that heading rows
    // can be skipped.
    tvTracks->installEventFilter(this);
    lay->addWidget(tvTracks);
    connect(tvTracks, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem*) { tvTracksChange(now); });
}

void TfrmTrackList::PrepareInfo(const TDiscDevice& Burner) {
    // Signals stay blocked during the rebuild, so tvTracksChange can't run on half-built contents.
    // The Next button is therefore updated by hand at the end.
    const QSignalBlocker block(tvTracks);
    tvTracks->clear();
    FTrackList.clear();
    // Clearing the tree deleted its items, so the old pointer must not be kept.
    SelectedNode = nullptr;
    auto* top = new QTreeWidgetItem(tvTracks, {Q(CurrentDevice)});
    // The number in UserRole tells the rows apart: negative for headings that can't be chosen
    // (-1000 for the drive, minus the session number for a session), 0 for a new session, and 1 or
    // more for a track's position in FTrackList. The scheme needs session numbers above 0.
    top->setData(0, Qt::UserRole, -1000);
    top->setIcon(0, style()->standardIcon(QStyle::SP_DriveCDIcon));
    top->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
    auto* fresh = new QTreeWidgetItem(top, {Q(Txt(MasterTrackList, 3))});
    fresh->setData(0, Qt::UserRole, 0);
    fresh->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    // The new-session row is the fallback choice. If no tracks can be read, it remains selected
    // and the page is still usable.
    SelectedNode = fresh;
    std::string error;
    std::vector<TDiscTrack> tracks;
    try {
        // Reads into a local vector and copies only on success, so a failed or aborted read leaves
        // FTrackList empty, not partly filled.
        if (DiscBackend().ReadTracks(Burner, tracks, error)) FTrackList = tracks;
    } catch (...) {
        NoteCaughtException("tracks of the disc");
    }
    for (size_t i = 0; i < FTrackList.size(); ++i) {
        const TDiscTrack& t = FTrackList[i];
        QTreeWidgetItem* session = nullptr;
        // Looks for an existing heading of this session. For session 2 it searches for -2 and
        // creates the row if none is found, so tracks of one session share a heading even when
        // they aren't adjacent in the list.
        for (int k = 0; k < top->childCount(); ++k)
            if (top->child(k)->data(0, Qt::UserRole).toInt() == -t.SessionNumber) session = top->child(k);
        if (!session) {
            session = new QTreeWidgetItem(top, {Q(Fmt(Txt(MasterTrackList, 4), int64_t(t.SessionNumber)))});
            session->setData(0, Qt::UserRole, -t.SessionNumber);
            session->setIcon(0, style()->standardIcon(QStyle::SP_DriveCDIcon));
            session->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
        }
        auto* node = new QTreeWidgetItem(
            session, {Q(Fmt(Txt(MasterTrackList, 5), int64_t(t.TrackNumber), Txt(MasterTrackList, 6), FormatFileSize(t.Bytes)))});
        // Position plus one, not the disc's own track number: the first list entry gets 1, which
        // keeps it apart from the 0 of the new-session row.
        node->setData(0, Qt::UserRole, int(i + 1));
        node->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
        // Overwritten for each track, so the last one read ends up as the default choice.
        SelectedNode = node;
    }
    tvTracks->expandAll();
    tvTracks->setCurrentItem(SelectedNode);
    tvTracks->scrollToItem(SelectedNode);
    if (OnSetButtonNextEnabled) OnSetButtonNextEnabled(IsTrackSelected());
}

// Keeps the current row on something that can be chosen. A heading sends the tree back to
// SelectedNode, while any other row becomes the new SelectedNode. Signals are blocked for the step
// back, or this method would be called again from within itself.
void TfrmTrackList::tvTracksChange(QTreeWidgetItem* Node) {
    if (!Node || Node->data(0, Qt::UserRole).toInt() < 0) {
        if (SelectedNode && Node != SelectedNode) {
            const QSignalBlocker block(tvTracks);
            tvTracks->setCurrentItem(SelectedNode);
        }
    } else {
        SelectedNode = Node;
    }
    if (OnSetButtonNextEnabled) OnSetButtonNextEnabled(IsTrackSelected());
}

bool TfrmTrackList::eventFilter(QObject* o, QEvent* e) {
    if (o == tvTracks && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            QTreeWidgetItem* it = tvTracks->currentItem();
            // Walks in the key's direction until it meets a row that can be chosen. Going up from
            // the first track of session 2 passes the heading with -2 and lands on the last track
            // of session 1.
            for (it = it ? (key == Qt::Key_Up ? tvTracks->itemAbove(it) : tvTracks->itemBelow(it)) : nullptr; it;
                 it = key == Qt::Key_Up ? tvTracks->itemAbove(it) : tvTracks->itemBelow(it))
                if (it->data(0, Qt::UserRole).toInt() >= 0) {
                    tvTracks->setCurrentItem(it);
                    return true;
                }
            // With no row left to choose, the key is still consumed; the tree's own handling could
            // otherwise move onto a heading.
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Also true for the new-session row, whose value is 0, so the Next button is available there too.
bool TfrmTrackList::IsTrackSelected() const {
    const QTreeWidgetItem* c = tvTracks->currentItem();
    return c && c->data(0, Qt::UserRole).toInt() >= 0;
}

// Also true when no row is current, because TrackNum returns -1 then as well. Use IsTrackSelected
// to tell the two cases apart.
bool TfrmTrackList::IsNewSession() const { return TrackNum() < 0; }

// Returns the 1-based position in FTrackList, so position 3 means FTrackList[2]. The new-session
// row, headings and a missing selection all give -1.
int TfrmTrackList::TrackNum() const {
    const QTreeWidgetItem* c = tvTracks->currentItem();
    const int d = c ? c->data(0, Qt::UserRole).toInt() : -1;
    return d > 0 ? d : -1;
}

// ---------------------------------------------------------------------------
// Page 17

TfrmImageOptions::TfrmImageOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmImageOptions"));
    auto* g = new QGridLayout(this);
    g->setContentsMargins(0, 8, 0, 0);
    edPath = new QLineEdit(this);
    edPath->setObjectName(QStringLiteral("edPath"));
    btnPath = new QPushButton(QStringLiteral("..."), this);
    btnPath->setObjectName(QStringLiteral("btnPath"));
    btnPath->setFixedWidth(28);
    btnPath->setAutoDefault(false);
    edDiscLabel = NewLabelEdit(this);
    lblDiscLabelMax = new QLabel(this);
    cbFileSystem = new QComboBox(this);
    cbFileSystem->setObjectName(QStringLiteral("cbFileSystem"));
    FillFileSystems(cbFileSystem);
    cbRestoreFolders = new QCheckBox(this);
    cbRestoreFolders->setObjectName(QStringLiteral("cbRestoreFolders"));
    cbRestoreFolders->setChecked(true);
    cbReplaceSymbols = new QCheckBox(this);
    cbReplaceSymbols->setObjectName(QStringLiteral("cbReplaceSymbols"));
    edUnknownSymbols = NewSymbolsEdit(this, cbReplaceSymbols);
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(this);
        // The names lbl0 to lbl2 are the only link to these labels; the layout code below and
        // PrepareInfo find them by name.
        l->setObjectName(QStringLiteral("lbl%1").arg(i));
    }
    auto label = [this](int i) { return findChild<QLabel*>(QStringLiteral("lbl%1").arg(i)); };
    g->addWidget(label(0), 0, 0, 1, 3);
    g->addWidget(edPath, 1, 0, 1, 2);
    g->addWidget(btnPath, 1, 2);
    g->addWidget(label(1), 2, 0);
    g->addWidget(edDiscLabel, 2, 1);
    g->addWidget(lblDiscLabelMax, 2, 2);
    g->addWidget(label(2), 3, 0);
    g->addWidget(cbFileSystem, 3, 1);
    g->addWidget(cbRestoreFolders, 4, 0, 1, 3);
    g->addWidget(cbReplaceSymbols, 5, 0, 1, 2);
    g->addWidget(edUnknownSymbols, 5, 2);
    g->setRowStretch(6, 1);
    g->setColumnStretch(1, 1);
    connect(btnPath, &QPushButton::clicked, this, &TfrmImageOptions::btnPathClick);
    connect(edPath, &QLineEdit::textChanged, this, &TfrmImageOptions::edPathChange);
    // A default handler that the owner may replace. It returns the chosen path, or an empty string
    // on cancel, which btnPathClick takes as no change. A name typed without an extension gets
    // "iso".
    OnBrowseFile = [this](const std::string& Start) {
        QFileDialog dlg(this, Q(Txt(MasterImageOptions, 12)), Q(Start));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("iso"));
        dlg.setNameFilter(Q(Fmt("%s (*.iso)", Txt(MasterImageOptions, 10))));
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
                   ? dlg.selectedFiles().first().toStdString()
                   : std::string();
    };
}

void TfrmImageOptions::ApplySettings(bool ToForm, bool UseFolderStructure) {
    // Setting the text fires textChanged when it differs, so edPathChange then updates FFileName
    // too.
    if (ToForm) edPath->setText(Q(Trim(Settings.Master_ISO.File)));
    else Settings.Master_ISO.File = edPath->text().trimmed().toStdString();
    ApplyNamingSettings(ToForm, UseFolderStructure, cbRestoreFolders, cbReplaceSymbols, edUnknownSymbols);
}

void TfrmImageOptions::PrepareInfo() {
    findChild<QLabel*>(QStringLiteral("lbl0"))->setText(Q(Txt(MasterImageOptions, 2)));
    findChild<QLabel*>(QStringLiteral("lbl1"))->setText(Q(Txt(MasterImageOptions, 3)));
    findChild<QLabel*>(QStringLiteral("lbl2"))->setText(Q(Txt(MasterImageOptions, 6)));
    lblDiscLabelMax->setText(Q(Txt(MasterImageOptions, 5)));
    cbRestoreFolders->setText(Q(Txt(MasterImageOptions, 8)));
    cbReplaceSymbols->setText(Q(Txt(MasterImageOptions, 9)));
    // Any earlier consent to overwrite is dropped when the page is prepared. The direct call after
    // it recomputes FFileName even if the text hasn't changed.
    OverwritePrompted = false;
    edPathChange();
}

std::string TfrmImageOptions::GetDiscLabel() const { return edDiscLabel->text().trimmed().toStdString(); }
bool TfrmImageOptions::IsJoliet() const { return cbFileSystem->currentIndex() == 0; }
bool TfrmImageOptions::IsLevel2() const { return cbFileSystem->currentIndex() == 1; }

void TfrmImageOptions::edPathChange() {
    const QString t = edPath->text().trimmed();
    // A relative name is resolved against the current directory and cleaned: with /data as that
    // directory, "a/../x.iso" becomes "/data/x.iso". Empty input stays empty; resolving it would
    // give the directory itself.
    FFileName = t.isEmpty() ? std::string() : QDir::cleanPath(QDir::current().absoluteFilePath(t)).toStdString();
    // The save dialog's consent covers the file chosen there, not a name typed afterwards.
    if (FFileName != FPromptedFile) OverwritePrompted = false;
}

// Tests whether a file can be created by creating it and removing it again. It is meant for names
// not yet in use: O_EXCL makes an existing file fail the test, so its contents are never opened or
// truncated.
bool ProbeNewFile(const std::string& File, int* Error) {
    const int fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // errno is read right after open, before another call can change it. On success the caller
    // gets 0.
    if (Error) *Error = fd < 0 ? errno : 0;
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(File.c_str());
    return true;
}

// Prefers the cause worded for destinations and falls back to the general one. If neither gives a
// text, or the message with a cause has no translation, the plain message 11 with just the file
// name is used.
std::string ImageCannotBeCreatedText(const std::string& File, int Error) {
    std::string cause = DestinationCauseText(Error);
    if (cause.empty()) cause = CauseText(Error);
    const std::string& withCause = Txt(MasterImageOptions, 17);
    return cause.empty() || withCause.empty() ? Fmt(Txt(MasterImageOptions, 11), LtrRunText(File))
                                              : Fmt(withCause, LtrRunText(File), cause);
}

void TfrmImageOptions::btnPathClick() {
    try {
        if (!OnBrowseFile) return;
        const std::string chosen = OnBrowseFile(FFileName);
        if (chosen.empty()) return;
        OverwritePrompted = false;
        // An existing file counts as agreed to in the save dialog and isn't probed, since
        // ProbeNewFile would reject it. A new name is probed at once, and on failure the method
        // returns before the path field is touched.
        if (QFileInfo::exists(Q(chosen))) {
            OverwritePrompted = true;
        } else if (int error = 0; !ProbeNewFile(chosen, &error)) {
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, ImageCannotBeCreatedText(chosen, error));
            return;
        }
        // setText below runs edPathChange, which may clear the flag, so its value is kept here and
        // put back afterwards.
        const bool prompted = OverwritePrompted;
        // Must be set before setText, because edPathChange compares the new path with it. Later
        // typing of a different name no longer matches and withdraws the consent.
        FPromptedFile = QDir::cleanPath(Q(chosen)).toStdString();
        edPath->setText(Q(chosen));
        OverwritePrompted = prompted;
    } catch (...) {
        // Choosing a file: the path stays as typed.
    }
}
