// The main form's look (the interface colours are gui/uStyle.h), its layout exchange
// with the settings and its panel limits.

#include "gui/uStyle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QTreeView>

#include "gui/uListViews.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uMain.h"
#include "preview/uPreview.h"
#include "mainwindow/uDiskManager.h"
#include "mainwindow/uRecoveryList.h"
#include "mainwindow/uStatusBar.h"

#include "common/uSettingVars.h"

void TfMain::ChangeInterfaceStyle() {
    ChooseInterfaceColors(QApplication::palette());
    // The tile and large-icon views are offered: this system is of the modern family.
    actView[vsTile]->setVisible(true);
    actView[vsLargeIcons]->setVisible(true);
    tvFolders->setRootIsDecorated(IsVista);
    tvFolders->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvFolders->setMouseTracking(IsVista);
    if (InterfaceExtraColors.MainBackground.isValid()) {
        QPalette p = pnMain->palette();
        p.setColor(QPalette::Window, InterfaceExtraColors.MainBackground);
        pnMain->setPalette(p);
    }
    QPalette side = frDiskManager->palette();
    side.setColor(QPalette::Window, PanelColor);
    frDiskManager->setPalette(side);
    frRecoveryList->setPalette(side);
    // Splitter lines in the border colour.
    const QString handle = QStringLiteral("QSplitter::handle { background: %1; }").arg(BorderColor.name());
    pnMain->setStyleSheet(handle);
    frStatusBar->ChangeColors(IsVista && IsVistaColors);
    if (auto* pane = qobject_cast<TfrPreview*>(FPanes[paPreview])) pane->ChangeInterfaceStyle();
    ProcessMessages();
}

void TfMain::ApplyPanelVisibility() {
    // A pane shows when it is wanted and its window exists; the disk map only beside drives.
    const bool map = blnDiskManager && HasPane(paDiskManager) && ViewCategory == vcDrives;
    const bool preview = blnPreview && HasPane(paPreview);
    const bool list = blnRecoveryList && HasPane(paRecoveryList);
    frDiskManager->setVisible(map);
    frPreview->setVisible(preview);
    frRecoveryList->setVisible(list);
    pnRecoveryList->setVisible(list);
    // With neither the preview nor the recovery list, the right panel and its splitter go.
    pnRight->setVisible(preview || list);
    actDiskManager->setChecked(blnDiskManager);
    actPreview->setChecked(blnPreview);
    actRecoveryList->setChecked(blnRecoveryList);
    KeepPanelLimits();
}

namespace {
// Height of the lower pane of a vertical splitter: the wanted height, reduced when the
// space above it would be smaller than Minimum, but never below Minimum.
int LowerPaneHeight(int panelHeight, int wanted, int handle, int minimum) {
    int h = wanted;
    if (panelHeight - h - handle < minimum) h = std::max(panelHeight - handle - minimum, minimum);
    return h;
}
}  // namespace

void TfMain::KeepPanelLimits() {
    if (!pnCenter || !pnMain) return;
    if (frDiskManager->isVisibleTo(pnCenter)) {
        const int total = pnCenter->height();
        const int h = std::min(LowerPaneHeight(total, Settings.DiskManager.Height, pnCenter->handleWidth(), frFileList->minimumHeight()),
                               frDiskManager->maximumHeight());
        pnCenter->setSizes({std::max(total - h - pnCenter->handleWidth(), 0), h});
    }
    if (frPreview->isVisibleTo(pnRightFrames) && pnRecoveryList->isVisibleTo(pnRightFrames)) {
        const int total = pnRightFrames->height();
        const int h = LowerPaneHeight(total, Settings.RecoveryList.Height, pnRightFrames->handleWidth(), frPreview->minimumHeight());
        pnRightFrames->setSizes({std::max(total - h - pnRightFrames->handleWidth(), 0), h});
    }
    // The right panel gives way so that the centre keeps its minimum of 130 pixels.
    if (pnRight->isVisibleTo(pnMain)) {
        QList<int> s = pnMain->sizes();
        if (s.size() == 3) {
            const int room = pnMain->width() - s[0] - 2 * pnMain->handleWidth();
            if (room - s[2] < 130) {
                s[2] = std::max(room - 130, 130);
                s[1] = std::max(room - s[2], 0);
                pnMain->setSizes(s);
            }
        }
    }
}

void TfMain::ApplyPanelWidths() {
    const int tree = Settings.Main.TreeWidth;
    const int right = pnRight->isVisibleTo(pnMain) ? Settings.Main.RightPanelsWidth : 0;
    const int total = std::max(pnMain->width(), tree + right + 130);
    pnMain->setSizes({tree, std::max(total - tree - right - 2 * pnMain->handleWidth(), 130), right});
}

// The first start, with no placement stored: the window takes a share of the screen's free
// area (room for the disk map's legend and all four of the information panel's field
// panels), no less than its layout asks nor than 800x600, within that area, centred on it.
// FitFirstPlacement widens it further once the language is known.
QRect TfMain::FirstPlacement(const QRect& Area) const {
    constexpr double kShare = 0.85;
    QSize size(int(Area.width() * kShare), int(Area.height() * kShare));
    size = size.expandedTo(sizeHint()).expandedTo(kLeastFirstSize).boundedTo(Area.size());
    QRect g(QPoint(0, 0), size);
    g.moveCenter(Area.center());
    return g;
}

// Once the first start's language is set, the window grows to what its panels need in it:
// the tree, the Details columns of a folder's files and the panels on the right (within
// the screen's free area, centred on it again). A window that opened maximised keeps the
// grown placement for Restore, and the settings keep it.
void TfMain::FitFirstPlacement() {
    if (!FFirstPlacement) return;
    FFirstPlacement = false;
    QScreen* screen = this->screen();
    if (!screen || isFullScreen() || !FileListFrame) return;
    const QRect area = screen->availableGeometry();
    const int right = pnRight->isVisibleTo(pnMain) ? Settings.Main.RightPanelsWidth + pnMain->handleWidth() : 0;
    const int need = width() - pnMain->width() + Settings.Main.TreeWidth + pnMain->handleWidth() + right +
                     FileListFrame->FilesDetailsWidth() + kFileListMargins;
    const bool maximized = isMaximized();
    QRect g = maximized ? QRect(Settings.Main.Left, Settings.Main.Top, Settings.Main.Width, Settings.Main.Height) : geometry();
    if (need <= g.width()) return;
    g.setWidth(std::min(need, area.width()));
    g.moveLeft(area.left() + (area.width() - g.width()) / 2);
    if (maximized) {
        KeepNormalPlacement(g);
        FRestorePlacement = g;
        return;
    }
    setGeometry(g);
    ApplyPanelWidths();
}

void TfMain::KeepNormalPlacement(const QRect& G) {
    Settings.Main.Left = G.left();
    Settings.Main.Top = G.top();
    Settings.Main.Width = G.width();
    Settings.Main.Height = G.height();
    Settings.Main.Placed = true;
}

void TfMain::ApplySettings(bool toForm) {
    try {
        if (toForm) {
            // A placement stored on a screen that is gone is pulled back onto the desktop.
            QRect g(Settings.Main.Left, Settings.Main.Top, Settings.Main.Width, Settings.Main.Height);
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableVirtualGeometry();
                FFirstPlacement = !Settings.Main.Placed || g.width() <= 0 || g.height() <= 0;
                if (FFirstPlacement) {
                    // The first placement is the window's normal one from now on, also when
                    // it opens maximised and is closed so: Restore, then and at the next
                    // start, gives it back.
                    g = FirstPlacement(screen->availableGeometry());
                    KeepNormalPlacement(g);
                } else if (!area.intersects(g)) g.moveTopLeft(area.topLeft());
            } else if (g.width() <= 0 || g.height() <= 0) {
                g.setSize(kLeastFirstSize);
            }
            setGeometry(g.adjusted(0, 0, 0, 0));
            if (Settings.Main.Maximize) setWindowState(windowState() | Qt::WindowMaximized);
            else setWindowState(windowState() & ~Qt::WindowMaximized);

            actImageBar->setChecked(!Settings.Main.ImageBar);
            actImageBar->trigger();
            actCommunityBar->setChecked(!Settings.Main.CommunityBar);
            actCommunityBar->trigger();

            ApplyPanelWidths();

            blnDiskManager = !Settings.DiskManager.IsOn;
            actDiskManager->trigger();
            blnPreview = !Settings.Preview.IsOn;
            actPreview->trigger();
            blnRecoveryList = !Settings.RecoveryList.IsOn;
            actRecoveryList->trigger();
            ProcessMessages();
        } else {
            const QList<int> s = pnMain->sizes();
            if (s.size() == 3) {
                if (s[0] > 0) Settings.Main.TreeWidth = s[0];
                if (pnRight->isVisible() && s[2] > 0) Settings.Main.RightPanelsWidth = s[2];
            }
            Settings.Main.ImageBar = actImageBar->isChecked();
            Settings.Main.CommunityBar = actCommunityBar->isChecked();
            Settings.DiskManager.IsOn = blnDiskManager;
            Settings.Preview.IsOn = blnPreview;
            Settings.RecoveryList.IsOn = blnRecoveryList;
            if (RecoveryListFrame) RecoveryListFrame->ApplySettings(false);
            if (DiskManagerFrame) Settings.DiskManager.Legend = DiskManagerFrame->blnLegend;
            if (frDiskManager->isVisible()) Settings.DiskManager.Height = frDiskManager->height();
            if (pnRecoveryList->isVisible() && frPreview->isVisible()) Settings.RecoveryList.Height = pnRecoveryList->height();
            // The placement as it is now, when the timer that stores it has not run yet.
            Settings.Main.Maximize = isMaximized();
            if (windowState() == Qt::WindowNoState && isVisible()) KeepNormalPlacement(geometry());
        }
    } catch (...) {
        // Window placement and colours only: nothing read or saved depends on them.
    }
}
