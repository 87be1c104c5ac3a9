// The disk map panel: header, the scroll box of disk strips, the legend, the selection in
// step with the file list, its height limit, and its binding to the main window.
#include "mainwindow/uDiskManager.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/uControls.h"
#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "engine/e_uFailures.h"
#include "gui/uTableText.h"

namespace {

// A legend picture: a filled triangle with legs of 10 pixels in the bottom-right corner.
QPixmap LegendPicture(const QColor& colour) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(252, 252, 252));
    p.setBrush(colour);
    // The corners are (6,15), (15,6) and (15,15); pixels 6 to 15 make up the 10 of each leg.
    p.drawPolygon(QPolygon({QPoint(16 - 10, 15), QPoint(15, 16 - 10), QPoint(15, 15)}));
    return pm;
}

}  // namespace

TfrDiskManager::TfrDiskManager(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frDiskManagerPanel"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const TPaneHeader header = AddPaneHeader(this, v, [this] {
        // The action arrives only with SetActions; until then the close button does nothing.
        if (FHidePanel) FHidePanel->trigger();
    });
    FHeader = header.Panel;
    lblHeader = header.Caption;
    sbtnClose = header.Close;

    sbMain = new QScrollArea(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setWidgetResizable(true);
    sbMain->setFrameShape(QFrame::NoFrame);
    sbMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(sbMain);
    FStrips = new QVBoxLayout(inner);
    FStrips->setContentsMargins(0, 0, 0, 0);
    FStrips->setSpacing(0);
    // This stretch stays the last item and keeps the strips at the top. UpdateDrives relies on it
    // when it inserts strips at count() - 1.
    FStrips->addStretch(1);
    sbMain->setWidget(inner);
    v->addWidget(sbMain, 1);

    // The legend: the five file-system colours.
    pnLegend = new QWidget(this);
    pnLegend->setObjectName(QStringLiteral("pnLegend"));
    auto* lh = new QHBoxLayout(pnLegend);
    lh->setContentsMargins(6, 2, 6, 2);
    struct {
        const char* Panel;
        int System;
        const char* Caption;
        // Where to keep the label when its caption is translated later. Null marks the file-system
        // names, which ChangeLanguage leaves as they are.
        QLabel** Label;
    } entries[] = {{"pnFAT", dsFAT32, "FAT", nullptr},
                   {"pnNTFS", dsNTFS, "NTFS", nullptr},
                   {"pnLinux", dsLinux, "Linux", nullptr},
                   {"pnOtherOS", dsSolaris, "Other", &lblOtherOS},
                   {"pnDamagedPartition", dsUnknown, "Damaged", &lblDamagedPartition}};
    for (auto& e : entries) {
        auto* pn = new QWidget(pnLegend);
        pn->setObjectName(QLatin1String(e.Panel));
        auto* eh = new QHBoxLayout(pn);
        eh->setContentsMargins(0, 0, 8, 0);
        auto* img = new QLabel(pn);
        img->setPixmap(LegendPicture(DiskMapSystemColor(e.System)));
        eh->addWidget(img);
        auto* lbl = new QLabel(QString::fromLatin1(e.Caption), pn);
        eh->addWidget(lbl);
        if (e.Label) *e.Label = lbl;
        lh->addWidget(pn);
    }
    lh->addStretch(1);
    v->addWidget(pnLegend);
    // Hidden until actLegendExecute applies the legend setting.
    pnLegend->hide();

    actLegend = new QAction(this);
    actLegend->setObjectName(QStringLiteral("actLegend"));
    actLegend->setCheckable(true);
    // The triggered signal does not fire on setChecked, so actLegendExecute can set the check mark
    // itself without being called again.
    connect(actLegend, &QAction::triggered, this, &TfrDiskManager::actLegendExecute);
    pnLegendShow = new QWidget(this);
    pnLegendShow->setObjectName(QStringLiteral("pnLegendShow"));
    auto* sh = new QHBoxLayout(pnLegendShow);
    sh->setContentsMargins(0, 0, 0, 0);
    sbtnMenuShow = SmallButton(pnLegendShow, "sbtnMenuShow");
    sbtnMenuShow->setDefaultAction(actLegend);
    sbtnMenuShow->setToolButtonStyle(Qt::ToolButtonIconOnly);
    sbtnMenuShow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sbtnMenuShow->setFixedHeight(12);
    sh->addWidget(sbtnMenuShow);
    v->addWidget(pnLegendShow);

    // The strips draw their current cell in the focused look while the map has the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The new focus widget is null when the focus leaves the application, which also counts as
        // outside the map.
        const bool in = now && isAncestorOf(now);
        for (TfrDiskManagerDrive* s : PhysicalDrives) s->ChangeFocus(in);
    });
}

void TfrDiskManager::SetActions(const std::vector<QAction*>& StripMenu, QAction* Open, QAction* CloseVirtual,
                                QAction* Unmount, QAction* HidePanel) {
    // The actions are only remembered here and passed to each strip as it is created, so this must
    // run before UpdateDrives.
    FStripMenu = StripMenu;
    FOpen = Open;
    FCloseVirtual = CloseVirtual;
    FUnmount = Unmount;
    FHidePanel = HidePanel;
}

// Rebuilds the map from Drives: the old strips go, one new strip is made for each physical drive,
// then widths, selection and height limit are brought up to date. An exception ends the rebuild
// and is noted.
void TfrDiskManager::UpdateDrives(int CanSelectNumber) {
    try {
        // A strip may be the one whose key or menu led here: free them once it returned.
        for (auto it = PhysicalDrives.rbegin(); it != PhysicalDrives.rend(); ++it) {
            (*it)->hide();
            // Deletion is deferred, so the old strip has to leave the layout now or it would still
            // be managed there beside the new ones.
            FStrips->removeWidget(*it);
            (*it)->deleteLater();
        }
        PhysicalDrives.clear();
        FMaxHeight = 0;
        FMountedDrivesCount = 0;
        for (int n = 0; n < Drives.Count(); ++n) {
            // Here n is the index in Drives, while index below counts strips. With physical drives
            // at 0 and 3 the strips get tags 0 and 1 but drive numbers 0 and 3.
            if (!Drives.IsPhysical(n)) continue;
            auto* strip = new TfrDiskManagerDrive(sbMain->widget());
            const int index = int(PhysicalDrives.size());
            strip->setObjectName(QStringLiteral("frDiskManagementDrive%1").arg(index));
            strip->setProperty("Tag", index);
            strip->SetActions(FStripMenu, FOpen, FCloseVirtual, FUnmount);
            // Mounted images have their own count, raised before use, so the first is number 1
            // wherever it stands in Drives.
            if (Drives.IsMounted(n))
                strip->SetPhysicalDriveName(QString::fromStdString(
                    SafeFormat(FormText(DiskManager, 3, "Disk image %d"), {int64_t(++FMountedDrivesCount)})));
            else
                strip->SetPhysicalDriveName(QString::fromStdString(
                    SafeFormat(FormText(DiskManager, 2, "Disk %s"),
                               {LtrRunText(Drives.List[size_t(n)].Drive)})));
            strip->SetPhysicalDriveNumber(n);
            // The strip passes itself as the sender, which is what makes SelectDrive report the
            // choice to the outside.
            strip->OnVolumeNumberChanged = [this](TfrDiskManagerDrive* s, int d) { SelectDrive(s, d); };
            strip->OnMouseWeel = [this](TfrDiskManagerDrive*, int direction) {
                QScrollBar* bar = sbMain->verticalScrollBar();
                // The scroll bar clamps the value to its range; a positive direction scrolls down.
                bar->setValue(bar->value() + direction * bar->singleStep());
            };
            strip->OnSelectNextPhysicalDrive = [this](TfrDiskManagerDrive* s, bool isNext, bool first) {
                SelectNext(s, isNext, first);
            };
            FStrips->insertWidget(FStrips->count() - 1, strip);
            PhysicalDrives.push_back(strip);
            // Adds up the full height of the strips, from which GetMaxHeight derives the limit of
            // the panel.
            FMaxHeight += strip->height();
        }
        // Every strip's disk cell as wide as the widest needs for its texts, so that the
        // strips keep one line where their volumes begin.
        int diskCell = TfrDiskManagerDrive::DiskColumnWidth;
        // Two passes are needed because the widest text is known only once all strips exist.
        // DiskColumnWidth is the least width used.
        for (const TfrDiskManagerDrive* strip : PhysicalDrives) diskCell = std::max(diskCell, strip->DiskCellTextWidth());
        for (TfrDiskManagerDrive* strip : PhysicalDrives) strip->SetDiskCellWidth(diskCell);
        // The header is counted once, after the strips; the legend is left to GetMaxHeight because
        // it can be toggled without a rebuild.
        FMaxHeight += FHeader->sizeHint().height();
        sbMain->verticalScrollBar()->setValue(0);
        // The panel itself is the sender, not a strip, so the selection after a rebuild is not
        // reported to the file list.
        SelectDrive(this, CanSelectNumber);
        Resize();
    } catch (...) {
        NoteCaughtException("disk map");
    }
}

void TfrDiskManager::SelectDrive(QObject* Sender, int aDriveNumber) {
    FSelectedDrive = aDriveNumber;
    // Every strip is given the number, not only the one that accepts it. A strip that returns true
    // is scrolled into view.
    for (size_t i = 0; i < PhysicalDrives.size(); ++i)
        if (PhysicalDrives[i]->SetVolumeNumber(aDriveNumber, true)) {
            // For the first strip the view goes right to the top instead of just far enough to
            // show it.
            if (i == 0) sbMain->verticalScrollBar()->setValue(0);
            else sbMain->ensureWidgetVisible(PhysicalDrives[i], 0, 0);
        }
    // Only a strip as sender is reported. The file list calls with a null sender, for which the
    // cast gives null, so a selection cannot bounce between the map and the list.
    if (qobject_cast<TfrDiskManagerDrive*>(Sender) && OnDriveNumberChanged) OnDriveNumberChanged(aDriveNumber);
}

void TfrDiskManager::SelectNext(TfrDiskManagerDrive* Sender, bool IsNext, bool SelectFirstCell) {
    const auto it = std::find(PhysicalDrives.begin(), PhysicalDrives.end(), Sender);
    // A strip that is no longer in the list, such as one replaced by UpdateDrives but not yet
    // deleted, is ignored.
    if (it == PhysicalDrives.end()) return;
    const size_t i = size_t(it - PhysicalDrives.begin());
    // Moves to the neighbouring strip without wrapping round: with three strips, going on from the
    // last or back from the first does nothing.
    if (IsNext && i + 1 < PhysicalDrives.size()) PhysicalDrives[i + 1]->SelectSell(true, SelectFirstCell);
    else if (!IsNext && i > 0) PhysicalDrives[i - 1]->SelectSell(false, SelectFirstCell);
}

int TfrDiskManager::GetMaxHeight() const {
    // For example, two strips of 60 and a header of 20 make FMaxHeight 140; a legend button row of
    // 12 brings the limit to 152, and an open legend of 20 to 172.
    int h = FMaxHeight + pnLegendShow->sizeHint().height() + sbMain->contentsMargins().top() +
            sbMain->contentsMargins().bottom();
    // Asks whether the legend would show if this panel were visible, so the result is also right
    // while the panel is hidden.
    if (pnLegend->isVisibleTo(this)) h += pnLegend->sizeHint().height();
    return h;
}

void TfrDiskManager::Resize() {
    // The splitter never lets the panel grow beyond what its strips need.
    const int max = GetMaxHeight();
    // Before the first UpdateDrives no strip has been measured, and a limit taken then would
    // squeeze the panel to its legend rows.
    if (FMaxHeight == 0 || max == 0) return;
    setMaximumHeight(max);
    QWidget* holder = parentWidget();
    if (!holder) return;
    // The splitter sizes the holder, not this panel, so the holder needs the same limit.
    holder->setMaximumHeight(max);
    if (holder->height() > max) SetPanelHeight(max);
}

void TfrDiskManager::SetPanelHeight(int Height) {
    // The space the map gives up or takes goes to or comes from the pane above it.
    QWidget* holder = parentWidget();
    auto* splitter = holder ? qobject_cast<QSplitter*>(holder->parentWidget()) : nullptr;
    if (!splitter || !holder->isVisibleTo(splitter)) return;
    const int at = splitter->indexOf(holder);
    QList<int> sizes = splitter->sizes();
    // An index of -1 means the holder is not in the splitter, and 0 means there is no pane above
    // to trade space with.
    if (at <= 0 || at >= sizes.size()) return;
    // The two panes share a fixed sum. With 300 above, 100 for the map and 150 asked for, the map
    // gets 150 and the pane above keeps 250; asking for 500 gives the map 400 at most.
    const int h = std::min(Height, sizes[at - 1] + sizes[at]);
    // Must precede the next assignment, as it still needs the old height of the map.
    sizes[at - 1] += sizes[at] - h;
    sizes[at] = h;
    splitter->setSizes(sizes);
}

void TfrDiskManager::Repaint() {
    Resize();
    for (TfrDiskManagerDrive* s : PhysicalDrives) s->Repaint();
}

void TfrDiskManager::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (TfrDiskManagerDrive* s : PhysicalDrives) s->Repaint();
}

void TfrDiskManager::actLegendExecute() {
    // Flips the state instead of taking one, so a caller wanting a certain state must first set
    // the opposite, as InstallDiskManager does.
    blnLegend = !blnLegend;
    // Measured before the legend changes, because GetMaxHeight depends on whether it is shown.
    const bool atMax = parentWidget() && parentWidget()->height() >= GetMaxHeight();
    pnLegendShow->hide();
    pnLegend->setVisible(blnLegend);
    pnLegendShow->show();
    actLegend->setChecked(blnLegend);
    actLegend->setToolTip(T(DiskManager, blnLegend ? 1 : 0, blnLegend ? "Hide the legend" : "Show the legend"));
    sbtnMenuShow->setIcon(style()->standardIcon(blnLegend ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
    Resize();
    // A map that was at full height grows by the legend so that its strips stay in view. A lower
    // height, chosen by the user, is kept.
    if (blnLegend && atMax) SetPanelHeight(GetMaxHeight());
}

// Covers the header and the legend only; the strip names are built in UpdateDrives.
void TfrDiskManager::ChangeLanguage() {
    lblHeader->setText(T(Menu, 75, "Disk Manager"));
    sbtnClose->setToolTip(T(Menu, 77, "Hide the disk map"));
    actLegend->setToolTip(T(DiskManager, blnLegend ? 1 : 0, blnLegend ? "Hide the legend" : "Show the legend"));
    lblOtherOS->setText(T(DiskManager, 6, "Other systems"));
    lblDamagedPartition->setText(T(DiskManager, 7, "Damaged partition"));
}

// ---------------------------------------------------------------------------
// In the main window

void InstallDiskManager(TfMain* Form) {
    if (!Form || !Form->FileListFrame) return;
    auto* frame = new TfrDiskManager(Form->frDiskManager);
    Form->DiskManagerFrame = frame;
    // The callbacks stored in the file list can outlive the panel, so they hold a guarded pointer
    // and check it before use.
    QPointer<TfrDiskManager> map(frame);
    TfrFileList* fl = Form->FileListFrame;
    frame->SetActions({Form->actOpen, Form->actReopen, nullptr, Form->actFindPartitions, Form->actCreateVirtualPartition,
                       Form->actCloseVirtualPartition, nullptr, Form->actCreateImage, Form->actMountImage,
                       Form->actUnmountImage, nullptr, Form->actHexViewer, nullptr, Form->actProperties},
                      Form->actOpen, Form->actCloseVirtualPartition, Form->actUnmountImage, Form->actDiskManager);
    // A click in the map selects the drive in the file list; the file list's selection
    // selects the drive's cell in the map without a report back.
    frame->OnDriveNumberChanged = [fl](int d) { fl->SelectDrive(d); };
    fl->OnDiskMapSelectDrive = [map](int d) {
        if (map) map->SelectDrive(nullptr, d);
    };
    fl->OnDiskMapUpdateDrives = [map] {
        if (map) map->UpdateDrives(-1);
    };
    // Set to the opposite of the saved setting because the call below flips it: a saved true
    // becomes false here and true again there.
    frame->blnLegend = !Settings.DiskManager.Legend;
    frame->actLegendExecute();
    frame->ChangeLanguage();
    Form->SetPane(TfMain::paDiskManager, frame);
    QObject::connect(Form->actDiskManager, &QAction::triggered, frame, [map] {
        // The action also triggers when the panel is being hidden; redrawing is needed only when
        // it is on view.
        if (map && map->isVisible()) map->Repaint();
    });
    // Comes last, when the actions and callbacks that the new strips depend on are in place.
    frame->UpdateDrives(-1);
}
