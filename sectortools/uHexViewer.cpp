// The hex viewer window: construction, showing an object, reading for the view, the panel
// actions, window placement, texts and colours. The information pages, the go-to bar, the
// search and the structure panel live in uHexViewer_*.cpp.
#include "sectortools/uHexViewer.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "gui/uBitmap.h"
#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "gui/uQtText.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "common/uSafeFormat.h"
#include "common/uViewWork.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"
#include "gui/uLaunchers.h"
#include "gui/uStyle.h"
#include "sectortools/uHexGoTo.h"
#include "sectortools/uHexView.h"
#include "sectortools/uHexViewerStatusBar.h"


namespace {
QString HexText(size_t i, const char* fallback) { return Q(FormText(::HexViewer, i, fallback)); }

// The desktop's calculator: the first of the usual programs that is installed.
QString FindCalculator() {
    for (const char* name : {"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

constexpr char kHelpTopic[] = "using_hex_editor.htm";
}  // namespace

// The order of building matters. The actions come first because the toolbars and the panel strip
// take them as content, and the settings are applied near the end because they trigger those
// actions, whose handlers work on the panels and the find panel.
TfHexViewer::TfHexViewer(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fHexViewer"));
    setModal(true);
    setMinimumSize(500, 300);
    resize(928, 562);
    move(100, 100);
    // Each opening stays inside the screen's free area, frame and status bar included.
    FitWindowToScreenWhenShown(this);
    if (IsRightToLeft) setLayoutDirection(Qt::RightToLeft);

    CreateActions();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    CreateTopBar();
    root->addWidget(pnMenu);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    CreateInfoPanel();
    body->addWidget(pnInfo);
    body->addWidget(pnInfoShow);
    HexViewer = new THexView(this);
    HexViewer->setFrameShape(QFrame::NoFrame);  // the view's border is taken away
    body->addWidget(HexViewer, 1);
    CreateRightInfoPanel();
    body->addWidget(pnRightInfoShow);
    body->addWidget(pnRightInfo);
    root->addLayout(body, 1);
    frmStatusBar = new TfrmHexViewerStatusBar(this);
    root->addWidget(frmStatusBar);
    // The find panel is a child of the window but belongs to no layout, so it floats over the view
    // and has to be placed by hand, on opening and after each resize.
    frmFind = new TfrmHexViewerFind(this);
    frmFind->OnClose = [this] { HideFindPanel(); };
    frmFind->OnFind = [this] { StartFind(); };

    // Each move or resize restarts this single-shot timer, so the placement is stored once, 300 ms
    // after the last change, and not for each step of a drag.
    tmrSetWindowPos = new QTimer(this);
    tmrSetWindowPos->setInterval(300);
    tmrSetWindowPos->setSingleShot(true);
    connect(tmrSetWindowPos, &QTimer::timeout, this, [this] {
        auto& h = Settings.HexViewer;
        h.Maximize = isMaximized();
        // A maximized, minimized or full-screen window leaves the stored rectangle alone, so the
        // normal size is still there when the window is restored or opened again.
        if (!isMaximized() && !isMinimized() && !isFullScreen()) {
            h.Top = geometry().top();
            h.Left = geometry().left();
            h.Width = width();
            h.Height = height();
        }
    });

    // The list is filled by the view, which also follows its choice, so cmbEncoding must exist by
    // now; CreateTopBar made it.
    HexViewer->FillEncodingsList(cmbEncoding, QStringLiteral("--------------------"));
    connect(HexViewer, &THexView::Scrolled, this, [this] { UpdateStatusSector(); });
    connect(HexViewer, &THexView::SelectionChanged, this,
            [this] { frmStatusBar->ChangeSelection(HexViewer->SelStart(), HexViewer->SelLength()); });
    ApplySettings(true);
    // An index other than 1 or 2 counts as unit 0, and that includes the -1 of a list that has no
    // entries yet.
    GotoUnit = cmbBytes->currentIndex() == 1 ? 1 : cmbBytes->currentIndex() == 2 ? 2 : 0;
    ChangeLanguage();
    ChangeColors(IsVista);
}

TfHexViewer::~TfHexViewer() = default;

// Creates the window's actions and ties them to their handlers. The handlers reach the panels and
// the view through members, so those need not exist while this runs, only when an action is first
// triggered.
void TfHexViewer::CreateActions() {
    auto make = [this](const char* name) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        // Adding the action to the window itself makes its shortcut work there even when no button
        // shows it, as with F3 for actFindNext.
        addAction(a);
        return a;
    };
    actInfo = make("actInfo");
    actInfo->setCheckable(true);
    actInfo->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    actRightInfo = make("actRightInfo");
    actRightInfo->setCheckable(true);
    actRightInfo->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    actRightInfoProperties = make("actRightInfoProperties");
    actRightInfoGotoSector = make("actRightInfoGotoSector");
    actFind = make("actFind");
    actFind->setCheckable(true);
    actFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    actFind->setIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    actFindNext = make("actFindNext");
    actFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    actFindNext->setEnabled(false);
    actCalc = make("actCalc");
    actCalc->setIcon(QIcon::fromTheme(QStringLiteral("accessories-calculator")));
    actHelp = make("actHelp");
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    actHelp->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));
    calculator_ = FindCalculator();
    // Without an installed calculator the action is hidden, and its handler checks the path again
    // before starting anything.
    actCalc->setVisible(!calculator_.isEmpty());
    actHelp->setVisible(HelpTopicExists(kHelpTopic));

    // blnInfo holds the state, not the action's check mark: Qt flips the mark on a trigger, and
    // UpdateInfoAction then sets it again from the flag. ApplySettings relies on this handler
    // flipping the flag.
    connect(actInfo, &QAction::triggered, this, [this] {
        HideFindPanel();
        blnInfo = !blnInfo;
        UpdateInfoAction();
    });
    connect(actRightInfo, &QAction::triggered, this, [this] {
        HideFindPanel();
        blnTable = !blnTable;
        UpdateRightInfoAction();
    });
    connect(actFind, &QAction::triggered, this, [this] {
        // The action works as a switch. A second use hides the panel and gives the keys back to
        // the view.
        if (frmFind->isVisible()) {
            frmFind->hide();
            actFind->setChecked(false);
            HexViewer->setFocus();
            return;
        }
        PrepareFindPanel();
        // Puts the panel in the top right corner below the menu bar; raise() is needed because the
        // view is its sibling and could otherwise cover it.
        frmFind->move(width() - frmFind->width(), pnMenu->height());
        frmFind->show();
        frmFind->raise();
        actFind->setChecked(true);
        frmFind->cmbText->setFocus();
        frmFind->cmbText->lineEdit()->selectAll();
    });
    connect(actFindNext, &QAction::triggered, this, &TfHexViewer::FindNext);
    connect(actCalc, &QAction::triggered, this, [this] {
        HideFindPanel();
        if (!calculator_.isEmpty()) QProcess::startDetached(calculator_, {});
    });
    connect(actHelp, &QAction::triggered, this, [this] {
        HideFindPanel();
        ShowHelpTopic(kHelpTopic);
    });
    connect(actRightInfoGotoSector, &QAction::triggered, this, &TfHexViewer::RightInfoGotoSector);
    connect(actRightInfoProperties, &QAction::triggered, this, [this] {
        HideFindPanel();
        // One menu entry serves two kinds of table, chosen by RightInfoKind; with another kind it
        // only hides the find panel.
        if (RightInfoKind == rikVolumes) ShowPartitionProperties();
        else if (RightInfoKind == rikNTFS) ShowMFTRecordProperties();
    });
}

void TfHexViewer::CreateTopBar() {
    pnMenu = new QWidget(this);
    pnMenu->setObjectName(QStringLiteral("pnMenu"));
    pnMenu->setAutoFillBackground(true);
    // Two rows: the go-to bar stands in the first beside the buttons where it fits, else in
    // the second (PlaceGotoBar), so that it is never out of reach.
    auto* rows = new QVBoxLayout(pnMenu);
    rows->setContentsMargins(8, 3, 8, 3);
    rows->setSpacing(3);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // PlaceGotoBar takes the two rows by their position, 0 and 1, and gives up unless there are
    // exactly two items here, so a further row added to this layout would stop it from placing the
    // bar.
    rows->addLayout(row);
    auto* row2 = new QHBoxLayout;
    row2->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(row2);
    lblEncoding = new QLabel(pnMenu);
    cmbEncoding = new QComboBox(pnMenu);
    cmbEncoding->setObjectName(QStringLiteral("cmbEncoding"));
    lblEncoding->setBuddy(cmbEncoding);
    row->addWidget(lblEncoding);
    row->addWidget(cmbEncoding);
    tbMain = new QToolBar(pnMenu);
    tbMain->setIconSize(QSize(16, 16));
    tbMain->setMovable(false);
    tbMain->addActions({actFind, actCalc, actHelp});
    row->addWidget(tbMain);
    pnGoto = new QWidget(pnMenu);
    pnGoto->setObjectName(QStringLiteral("pnGoto"));
    auto* go = new QHBoxLayout(pnGoto);
    go->setContentsMargins(8, 0, 0, 0);
    go->setSpacing(4);
    lblGoto = new QLabel(pnGoto);
    edGoto = new QLineEdit(QStringLiteral("0"), pnGoto);
    edGoto->setObjectName(QStringLiteral("edGoto"));
    edGoto->setFixedWidth(140);
    edGoto->installEventFilter(this);
    lblGoto->setBuddy(edGoto);
    udGoto = new THexUpDown(pnGoto);
    cmbBytes = new QComboBox(pnGoto);
    cmbBytes->setObjectName(QStringLiteral("cmbBytes"));
    cbGotoHexMode = new QCheckBox(pnGoto);
    cbGotoHexMode->setObjectName(QStringLiteral("cbGotoHexMode"));
    go->addWidget(lblGoto);
    auto* edRow = new QHBoxLayout;
    edRow->setSpacing(0);
    edRow->addWidget(edGoto);
    edRow->addWidget(udGoto);
    go->addLayout(edRow);
    go->addWidget(cmbBytes);
    go->addWidget(cbGotoHexMode);
    row->addWidget(pnGoto);
    // The stretch takes the spare width and so keeps the panel buttons at the far edge.
    row->addStretch(1);
    tbPanels = new QToolBar(pnMenu);
    tbPanels->setIconSize(QSize(16, 16));
    tbPanels->setMovable(false);
    tbPanels->addActions({actInfo, actRightInfo});
    row->addWidget(tbPanels);
    // PlaceGotoBar inserts the go-to bar in front of this stretch, which holds it at the row's
    // start.
    row2->addStretch(1);

    // Refilling a list can report index -1 for a moment; it is taken as unit 0 like any index
    // other than 1 and 2.
    connect(cmbBytes, &QComboBox::currentIndexChanged, this, [this](int i) { GotoUnit = i == 1 || i == 2 ? i : 0; });
    connect(edGoto, &QLineEdit::textChanged, this, [this] {
        // CanEditOnChange is cleared while code writes the field, so that its text is not read
        // back into GotoPos. Text that gives no number marks the field and leaves GotoPos at its
        // last good value; a negative number becomes 0.
        if (CanEditOnChange) {
            int64_t v = 0;
            if (GetGotoPosition(v)) {
                GotoPos = v < 0 ? 0 : v;
                SetGotoEditValid(edGoto, true);
            } else {
                SetGotoEditValid(edGoto, false);
            }
        }
        GoToPosition();
    });
    connect(udGoto, &THexUpDown::Step, this, [this](int d) {
        // The arrows step from GotoPos, the last good position, and not from what stands in the
        // field, so they also work while the text is invalid.
        GotoPos = AddGotoStep(GotoPos, d);
        ShowGotoPosition();
    });
    connect(cbGotoHexMode, &QCheckBox::toggled, this, [this] { ShowGotoPosition(); });
}

// Adds a caption above a value and returns the row, so that a caller can put more into it. The
// page must already have a QVBoxLayout, since the cast is not checked. The object names are how
// the labels are found later, and the tags 1 and 2 tell ChangeColors which colour each one takes.
QWidget* TfHexViewer::AddInfoRow(QWidget* Page, const char* CaptionName, const char* ValueName) {
    auto* row = new QWidget(Page);
    auto* l = new QVBoxLayout(row);
    l->setContentsMargins(10, 2, 8, 2);
    l->setSpacing(0);
    auto* caption = new QLabel(row);
    caption->setObjectName(QString::fromLatin1(CaptionName));
    caption->setProperty("tag", 1);
    auto* value = new QLabel(row);
    value->setObjectName(QString::fromLatin1(ValueName));
    value->setProperty("tag", 2);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setMinimumWidth(10);
    // The panel has a fixed width, so the label's own width is ignored: a long path or name is cut
    // off instead of pushing the layout wider.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(caption);
    l->addWidget(value);
    static_cast<QVBoxLayout*>(Page->layout())->addWidget(row);
    return row;
}

// Finds captions as well as values, and searches through nested widgets, so the rows inside
// pnVolumePhysicalDisk are reached too. A name must be unique in the whole panel. The result is
// null before the panel exists or for an unknown name, so callers check it.
QLabel* TfHexViewer::InfoValue(const char* Name) const {
    return pnInfo ? pnInfo->findChild<QLabel*>(QString::fromLatin1(Name)) : nullptr;
}

// Builds one page each for a file, a volume and a physical disk in the same layout, all hidden at
// the end, and the narrow strip that opens and closes the panel.
void TfHexViewer::CreateInfoPanel() {
    pnInfo = new QWidget(this);
    pnInfo->setObjectName(QStringLiteral("pnInfo"));
    pnInfo->setFixedWidth(242);
    pnInfo->setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(pnInfo);
    stack->setContentsMargins(0, 0, 0, 0);
    // Builds a page with its heading and hands it back through the member passed by reference. The
    // heading's labels are named from the prefix: "lblFile" gives lblFileIcon, lblFileName and
    // lblFileType.
    auto page = [this, stack](QWidget*& w, const char* name, const char* prefix) {
        w = new QWidget(pnInfo);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 8, 0, 8);
        l->setSpacing(2);
        auto* head = new QWidget(w);
        auto* hl = new QHBoxLayout(head);
        hl->setContentsMargins(10, 0, 8, 6);
        // The icon label gets no tag, which makes ChangeColors pass it over.
        auto* icon = new QLabel(head);
        icon->setObjectName(QString::fromLatin1(prefix) + QStringLiteral("Icon"));
        icon->setFixedSize(48, 48);
        auto* names = new QVBoxLayout;
        auto* name2 = new QLabel(head);
        name2->setObjectName(QString::fromLatin1(prefix) + QStringLiteral("Name"));
        name2->setProperty("tag", 2);
        name2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QFont f = name2->font();
        f.setBold(true);
        name2->setFont(f);
        auto* type = new QLabel(head);
        type->setObjectName(QString::fromLatin1(prefix) + QStringLiteral("Type"));
        type->setProperty("tag", 1);
        type->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(name2);
        names->addWidget(type);
        hl->addWidget(icon);
        hl->addLayout(names, 1);
        l->addWidget(head);
        stack->addWidget(w);
    };
    page(pnFile, "pnFile", "lblFile");
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // braces after it follow that type.
    for (auto [c, v] : {std::pair{"lblFileStatusCaption", "lblFileStatus"}, {"lblFileLocationCaption", "lblFileLocation"},
                        {"lblFileSizeCaption", "lblFileSize"}, {"lblFileSizeOnDiskCaption", "lblFileSizeOnDisk"},
                        {"lblFileCreatedCaption", "lblFileCreated"}, {"lblFileModifiedCaption", "lblFileModified"},
                        {"lblFileAccessedCaption", "lblFileAccessed"}, {"lblFileAttributesCaption", "lblFileAttributes"}})
        AddInfoRow(pnFile, c, v);
    // The stretch at the end keeps the rows together at the top when the panel is taller than they
    // are.
    static_cast<QVBoxLayout*>(pnFile->layout())->addStretch(1);

    page(pnVolume, "pnVolume", "lblVolume");
    AddInfoRow(pnVolume, "lblVolumeLabelCaption", "lblVolumeLabel");
    AddInfoRow(pnVolume, "lblVolumeSystemCaption", "lblVolumeSystem");
    // The used space needs a picture and a text, so the row is made like the others for its
    // caption, its plain value label is hidden, and two labels of its own are added to the same
    // layout.
    QWidget* used = AddInfoRow(pnVolume, "lblVolumeUsedCaption", "lblVolumeUsedDummy");
    used->findChild<QLabel*>(QStringLiteral("lblVolumeUsedDummy"))->hide();
    imgVolumeSizeUsed = new QLabel(used);
    imgVolumeSizeUsed->setObjectName(QStringLiteral("imgVolumeSizeUsed"));
    lblVolumeSizeUsed = new QLabel(used);
    lblVolumeSizeUsed->setObjectName(QStringLiteral("lblVolumeSizeUsed"));
    lblVolumeSizeUsed->setProperty("tag", 2);
    used->layout()->addWidget(imgVolumeSizeUsed);
    used->layout()->addWidget(lblVolumeSizeUsed);
    for (auto [c, v] : {std::pair{"lblVolumeFreeCaption", "lblVolumeFree"}, {"lblVolumeTotalCaption", "lblVolumeTotal"},
                        {"lblVolumeFirstSectorCaption", "lblVolumeFirstSector"},
                        {"lblVolumeSectorsCaption", "lblVolumeSectors"}, {"lblVolumeBpsCaption", "lblVolumeBps"},
                        {"lblVolumeSpcCaption", "lblVolumeSpc"}, {"lblVolumeClusterCaption", "lblVolumeCluster"}})
        AddInfoRow(pnVolume, c, v);
    // The disk's rows sit in a widget of their own, so they can be shown or hidden as one block
    // within the volume page.
    pnVolumePhysicalDisk = new QWidget(pnVolume);
    pnVolumePhysicalDisk->setObjectName(QStringLiteral("pnVolumePhysicalDisk"));
    auto* pl = new QVBoxLayout(pnVolumePhysicalDisk);
    pl->setContentsMargins(0, 6, 0, 0);
    pl->setSpacing(2);
    static_cast<QVBoxLayout*>(pnVolume->layout())->addWidget(pnVolumePhysicalDisk);
    AddInfoRow(pnVolumePhysicalDisk, "lblVolumeDiskCaption", "lblVolumeDisk");
    AddInfoRow(pnVolumePhysicalDisk, "lblVolumeDiskTotalCaption", "lblVolumeDiskTotal");
    AddInfoRow(pnVolumePhysicalDisk, "lblVolumeDiskSectorsCaption", "lblVolumeDiskSectors");
    static_cast<QVBoxLayout*>(pnVolume->layout())->addStretch(1);

    page(pnPhysical, "pnPhysical", "lblPhysical");
    for (auto [c, v] : {std::pair{"lblPhysicalLabelCaption", "lblPhysicalLabel"},
                        {"lblPhysicalSerialCaption", "lblPhysicalSerial"}, {"lblPhysicalTotalCaption", "lblPhysicalTotal"},
                        {"lblPhysicalSectorsCaption", "lblPhysicalSectors"}, {"lblPhysicalBpsCaption", "lblPhysicalBps"}})
        AddInfoRow(pnPhysical, c, v);
    static_cast<QVBoxLayout*>(pnPhysical->layout())->addStretch(1);
    // The pages share one vertical layout and would stand one below another if more than one were
    // visible.
    pnFile->hide();
    pnVolume->hide();
    pnPhysical->hide();

    // The strip is a sibling of the panel, not its child, so it stays in reach when the panel is
    // hidden.
    pnInfoShow = new QWidget(this);
    pnInfoShow->setFixedWidth(7);
    auto* sl = new QVBoxLayout(pnInfoShow);
    sl->setContentsMargins(0, 0, 0, 0);
    sbtnInfoShow = new QToolButton(pnInfoShow);
    sbtnInfoShow->setObjectName(QStringLiteral("sbtnInfoShow"));
    sbtnInfoShow->setAutoRaise(true);
    sbtnInfoShow->setFixedWidth(7);
    sbtnInfoShow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // As the button's default action, actInfo shares its check mark and tooltip with the button,
    // and a click runs the same handler as the toolbar.
    sbtnInfoShow->setDefaultAction(actInfo);
    sbtnInfoShow->setToolButtonStyle(Qt::ToolButtonIconOnly);
    sl->addWidget(sbtnInfoShow);
}

// Brings the panel, the check mark, the tooltip and the arrow in line with blnInfo. It changes no
// state itself, so ChangeLanguage can call it to renew the tooltip.
void TfHexViewer::UpdateInfoAction() {
    pnInfo->setVisible(blnInfo);
    actInfo->setChecked(blnInfo);
    actInfo->setToolTip(HexText(blnInfo ? 3 : 2, blnInfo ? "Hide the information panel" : "Show the information panel"));
    // The strip shows the way the panel would move.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // An open panel gives a left arrow from left to right (true != false) and a right arrow from
    // right to left (true != true); a closed one gives the opposite in each case.
    sbtnInfoShow->setArrowType(blnInfo != rtl ? Qt::LeftArrow : Qt::RightArrow);
}

// With ToForm the settings go to the window, otherwise only the two panel flags go back. The size
// and position are left out of the second way because the placement timer stores them.
void TfHexViewer::ApplySettings(bool ToForm) {
    auto& h = Settings.HexViewer;
    if (ToForm) {
        // The stored size is raised to the window's minimum of 500 by 300, so a missing or tiny
        // value still gives a usable window. The rectangle is set before maximizing, which makes
        // it the size that restoring returns to.
        setGeometry(h.Left, h.Top, std::max(500, int(h.Width)), std::max(300, int(h.Height)));
        // A size kept from a larger screen, or the default, never reaches past this one.
        FitWindowToScreen(this);
        if (h.Maximize) setWindowState(windowState() | Qt::WindowMaximized);
        else setWindowState(windowState() & ~Qt::WindowMaximized);
        // The flag is set to the opposite of the wish because triggering the action flips it: for
        // a stored true it becomes false here and true in the handler, which also updates the
        // panel and its button.
        blnInfo = !h.InfoIsOn;
        actInfo->trigger();
        blnTable = !h.GotoIsOn;
        actRightInfo->trigger();
        return;
    }
    h.InfoIsOn = blnInfo;
    h.GotoIsOn = blnTable;
}

// Runs on each scroll. When the top row has no data the sector shown before stays, while the read
// errors are worked out again for the new lines in view.
void TfHexViewer::UpdateStatusSector() {
    int64_t sector = 0;
    if (HexViewer->GetCurrentSector(0, sector)) frmStatusBar->ChangeSector(sector, FSectorsCount);
    ShowReadErrors();
}

// Counts the known unreadable sectors within the lines in view and names the first. It reads only
// what ReadViewerData has noted, and does no reading of its own.
void TfHexViewer::ShowReadErrors() {
    const int bps = std::max(1, HexViewer->BytesPerSector());
    const int64_t first = THexLayout::FirstByteOfLine(HexViewer->TopLine()) / bps;
    const int64_t last = THexLayout::FirstByteOfLine(HexViewer->TopLine() + HexViewer->VisibleLines()) / bps;
    // The map is ordered by sector, so the search jumps to the first noted sector at or after the
    // top one and the loop stops at the first one beyond the view.
    auto at = UnreadableSectors.lower_bound(first);
    int64_t count = 0;
    for (auto it = at; it != UnreadableSectors.end() && it->first <= last; ++it) ++count;
    // Bytes in view still being read (a found file's, beside the window's thread) are said
    // apart from those that could not be read.
    const QString reading = HexViewer->NotReadYetInView()
                                ? Q(FormText(::HexViewer, 82, "Reading: the bytes shown as \u00B7\u00B7 have not come yet."))
                                : QString();
    // With no failed sector in view the text is the reading note, or empty, which replaces a
    // message left from an earlier position.
    if (count == 0) {
        frmStatusBar->ShowReadError(reading, true);
        return;
    }
    const std::string sector = FormatFloatShort(double(at->first), 15, 0, true);
    // One sector and several have separate texts with different arguments, two and three, so a
    // translation must keep the arguments of its own entry.
    const QString failed =
        count == 1 ? Q(Fmt(FormText(::HexViewer, 78, "Sector %s could not be read: %s"), sector, at->second))
                   : Q(Fmt(PluralText(FormText(::HexViewer, 79, "%d sectors in view could not be read; the first, sector %s: %s"), count),
                           count, sector, at->second));
    frmStatusBar->ShowReadError(reading.isEmpty() ? failed : failed + QStringLiteral("  ") + reading);
}

// Fills the window from HexViewerInfo, which must be set before. A wrong drive number or a folder
// returns before anything is changed. After that the order is: drive information, go-to field,
// sector size, old errors, the new reader, then the status bar and panels.
void TfHexViewer::LoadObject() {
    const THexViewerInfo& info = HexViewerInfo;
    if (Drives.IsWrongNumber(info.DriveNumber)) return;
    if (info.HexViewerObject == hvoFile && info.aFile.FileInfo.blnFolder) return;
    // Opening the view of a found file reads nothing here: its bytes, record and runs are
    // read beside the window's thread (a drive's view reads it here, at the user's command).
    const TViewWork view(info.HexViewerObject == hvoFile);
    const TUserCommand command(info.HexViewerObject != hvoFile);
    try {
        // A found file's drive was read when it was analysed: its information is not read again
        // here, on the window's thread (a whole drive is read here at the user's command).
        Drives.GetInfo(info.DriveNumber, true, info.HexViewerObject != hvoFile, false);
        // The number is checked again after GetInfo, right before it is used as an index into
        // Drives.List.
        if (Drives.IsWrongNumber(info.DriveNumber)) return;
        GotoPos = 0;
        // The field is reset with its handler's parsing switched off, so the written text does not
        // count as the user's input.
        CanEditOnChange = false;
        edGoto->setText(QStringLiteral("0"));
        CanEditOnChange = true;
        ShowGotoPosition();
        const TDriveInfo& d = Drives.List[size_t(info.DriveNumber)];
        // A drive whose sector size is unknown is shown with 512 bytes a sector; the sector counts
        // below divide by this value, so it must not be 0.
        const int bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
        // Set before OpenBuf, because opening can draw at once and the reader divides positions by
        // the view's sector size.
        HexViewer->SetBytesPerSector(bps);
        // The noted sectors are numbers within the object shown before and would be reported for
        // the new one if they stayed.
        UnreadableSectors.clear();
        frmStatusBar->ShowReadError({});
        // The reader captures only the window and looks at HexViewerInfo on each call, so that
        // member must not change while the view is showing its object.
        auto reader = [this](uint8_t* b, uint32_t n, int64_t pos, uint32_t& got, uint8_t* unread) {
            return ReadViewerData(b, n, pos, got, unread);
        };
        // Drops the reads of the previous file first, so a drive opened next has none and a new
        // file cannot be served from the old one's.
        FFileReads.reset();
        if (info.HexViewerObject == hvoFile) {
            const int64_t size = std::max<int64_t>(0, info.aFile.FileInfo.aSize);
            // The file's bytes are read beside the window's thread; the view draws them as
            // they come.
            FFileReads = std::make_unique<THexFileReads>(info.aFile, -1, [this] {
                HexViewer->Cache().Invalidate();
                HexViewer->viewport()->update();
                QMetaObject::invokeMethod(this, [this] { ShowReadErrors(); }, Qt::QueuedConnection);
            });
            // FFileReads is made before this call because the first drawing may already ask for
            // bytes, and without it ReadViewerData would read the file on the window's thread.
            HexViewer->OpenBuf(size, reader);
            // A last sector that is only partly filled counts as a whole one: 1000 bytes at 512
            // give 1 + 1 = 2, and 1024 bytes give 2 + 0 = 2.
            FSectorsCount = size / bps + (size % bps ? 1 : 0);
        } else {
            HexViewer->OpenBuf(Drives.GetSize(info.DriveNumber, true), reader);
            FSectorsCount = d.SectorsCount;
        }
        frmStatusBar->ChangeSector(0, FSectorsCount);
        frmStatusBar->ChangeSelection(0, 0);
        ShowInfo();
        FillRightInfo();
        if (HexViewer->isVisible()) HexViewer->setFocus();
    } catch (...) {
        // The view keeps the object it showed before; nothing was read for the new one.
    }
}

// Reads the stretch in one go and only after a failure goes through it sector by sector. A failed
// read still returns true with the full count, its bytes zeroed and marked in Unreadable; false
// means only that the size was 0 or the buffer null. A caller who passes no mask cannot tell such
// zeros from data.
bool TfHexViewer::ReadViewerData(uint8_t* Buffer, uint32_t Size, int64_t Position, uint32_t& ReadCount,
                                 uint8_t* Unreadable) {
    ReadCount = 0;
    if (Size == 0 || !Buffer) return false;
    const THexViewerInfo& info = HexViewerInfo;
    const int64_t bps = std::max(1, HexViewer->BytesPerSector());
    bool noted = false;
    // A found file is read beside the window's thread while it is only viewed (a search reads
    // it here, as it reads a drive): a stretch not read yet shows as unreadable until it comes.
    const bool beside = info.HexViewerObject == hvoFile && FFileReads && !IsSearching;
    const TViewWork view(beside);
    bool waiting = false;  // a stretch is being read: the status bar says so
    // Each unreadable byte's sector of the view is kept with why.
    auto noteUnread = [&](const uint8_t* mask, int64_t from, int64_t count, const std::string& why) {
        for (int64_t i = 0; i < count; ++i) {
            if (!mask[i]) continue;
            const int64_t sector = (from + i) / bps;
            // emplace keeps the first reason noted for a sector and reports whether the sector is
            // new, so noted stays false when only known bad sectors are met again.
            noted = UnreadableSectors.emplace(sector, why).second || noted;
            // Jumps to the last byte of the sector and lets ++i step over it. With from 1000 and
            // 512-byte sectors, byte 0 lies in sector 1, i becomes 1024 - 1000 - 1 = 23, and the
            // loop goes on at 24, which is position 1024.
            i = (sector + 1) * bps - from - 1;  // the rest of this sector is the same sector
        }
    };
    // Reads one stretch into Out; false with Why when a read of it failed (its bytes from
    // the failure on are zeros then, and no data).
    auto readStretch = [&](int64_t pos, uint32_t n, uint8_t* out, std::string& why) {
        TFailureReport failures;
        {
            // Failures noted within this block are gathered in the local report. The block closes
            // before the report is judged, so the scope does not outlast the read it watches.
            TFailureScope scope(failures);
            try {
                if (info.HexViewerObject == hvoFile) {
                    TFileReadStatus status;
                    std::vector<uint8_t> data;
                    if (beside) {
                        TFailureReport read;
                        // False means the bytes have not come yet. That is no failure: the stretch
                        // is zeroed, marked as being read and reported as done, since a retry
                        // sector by sector would find nothing more. The repaint after their
                        // arrival asks again.
                        if (!FFileReads->Get(pos, n, data, status, read)) {
                            std::memset(out, 0, n);
                            if (Unreadable) std::memset(Unreadable + (pos - Position), kHexNotReadYet, n);
                            waiting = true;
                            return true;
                        }
                        // The failures were gathered in a report of their own, so they are noted
                        // again here; this way they reach the same check as those of a direct
                        // read.
                        for (const TFailure& f : read.Items) NoteFailure(f.Where, f.Why);
                    } else {
                        data = ReadFileData(info.aFile, -1, pos, n, &status);
                    }
                    if (status.Failed) NoteFailure("ReadFileData", status.Why);
                    if (data.size() < n) data.resize(n, 0);  // past the end of the data: zeros
                    std::memcpy(out, data.data(), n);
                } else {
                    // The sector tool the user opened on a drive reads it here, as it is shown.
                    const TUserCommand command;
                    // A drive's bytes go straight into the view's buffer; past the end, zeros.
                    // The sector reader reads round the sectors that fail and names them:
                    // exactly their bytes are marked.
                    uint8_t* mask = Unreadable ? Unreadable + (pos - Position) : nullptr;
                    // A negative result counts as nothing read, so the whole stretch is then
                    // filled with zeros.
                    const int64_t got = std::max<int64_t>(0, Drives.ReadDriveData(info.DriveNumber, pos, n, out, mask));
                    if (got < int64_t(n)) std::memset(out + got, 0, size_t(n - uint32_t(got)));
                    if (!failures.Unread.empty() && mask) {
                        // Only the bytes up to got are looked at. The sectors marked among them
                        // are all noted with the first failure's reason.
                        noteUnread(mask, pos, got, failures.Unread.front().Why);
                        return true;  // marked: nothing to read again
                    }
                }
            } catch (...) {
                // Whatever part was written before the exception is wiped, and the exception is
                // turned into a noted failure, so the stretch is reported as failed and the
                // drawing goes on.
                std::memset(out, 0, n);
                NoteCaughtException("hex view");
            }
        }
        if (failures.Empty()) return true;
        why = failures.Items[0].Why;
        return false;
    };
    std::string why;
    // The first read runs in either case; the second pass is made only when there is a mask to put
    // its findings in.
    if (!readStretch(Position, Size, Buffer, why) && Unreadable) {
        // Sector by sector, so that exactly the sectors that fail show as unreadable.
        for (int64_t at = Position; at < Position + int64_t(Size);) {
            // Each piece ends at the next sector border or at the end of the request. Position
            // 1000 with 600 bytes and 512-byte sectors gives 1000 to 1024, 1024 to 1536 and 1536
            // to 1600.
            const int64_t end = std::min<int64_t>(Position + int64_t(Size), (at / bps + 1) * bps);
            if (!readStretch(at, uint32_t(end - at), Buffer + (at - Position), why)) {
                std::memset(Unreadable + (at - Position), 1, size_t(end - at));
                noted = UnreadableSectors.emplace(at / bps, why).second || noted;
            }
            at = end;
        }
    }
    // The status bar is told after the drawing that read this.
    if (noted || waiting) QMetaObject::invokeMethod(this, [this] { ShowReadErrors(); }, Qt::QueuedConnection);
    ReadCount = Size;
    return true;
}

// Loads the object once the base class has handled the show event. While FLoading is set, done()
// only remembers a wish to close, so the dialog is not ended in the middle of LoadObject.
void TfHexViewer::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    ChangeLanguage();
    ChangeColors(IsVista);
    FLoading = true;
    FCloseAsked = false;
    // The window may be destroyed during LoadObject; the guarded pointer is checked before any
    // member is touched again.
    QPointer<TfHexViewer> self(this);
    LoadObject();
    if (!self) return;
    FLoading = false;
    // Asked to close meanwhile: closed once the window's loop runs.
    if (FCloseAsked) QTimer::singleShot(0, this, [this, r = FCloseResult] { QDialog::done(r); });
}

// While an object is loading, the result is kept for showEvent to finish with; if asked more than
// once, the last result counts.
void TfHexViewer::done(int r) {
    if (!FLoading) {
        QDialog::done(r);
        return;
    }
    FCloseAsked = true;
    FCloseResult = r;
}

void TfHexViewer::closeEvent(QCloseEvent* e) {
    HideFindPanel();
    EmptyRightInfo();
    // Keeps which panels are open for the next opening; it writes no size or position.
    ApplySettings(false);
    QDialog::closeEvent(e);
}

void TfHexViewer::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    HideFindPanel();
    PlaceGotoBar();
    // The panel has to follow the right edge by hand. The null checks let this run while the
    // window's parts are not all built.
    if (frmFind) frmFind->move(width() - frmFind->width(), pnMenu ? pnMenu->height() : 0);
    // Sizes set before the window is shown, as ApplySettings does, are not the user's and do not
    // start the storing.
    if (isVisible()) tmrSetWindowPos->start();
}

// Moves the go-to bar between the two rows to suit the window's width and the current texts, so it
// is called after a resize and after a change of language.
void TfHexViewer::PlaceGotoBar() {
    if (!pnGoto || !tbPanels || !pnMenu) return;
    auto* rows = qobject_cast<QVBoxLayout*>(pnMenu->layout());
    auto* row = rows && rows->count() == 2 ? qobject_cast<QHBoxLayout*>(rows->itemAt(0)->layout()) : nullptr;
    auto* row2 = rows && rows->count() == 2 ? qobject_cast<QHBoxLayout*>(rows->itemAt(1)->layout()) : nullptr;
    if (!row || !row2) return;
    // Beside the encoding and the buttons while all of it fits the width, else on a row of its own.
    const int spacing = std::max(0, row->spacing());
    // The 16 is the layout's left and right margin of 8 each. If the five width hints add up to
    // 720 and the spacing is 6, the first row needs 16 + 720 + 30 + 24 = 790 pixels: a window 928
    // wide keeps the bar there, one 500 wide moves it down.
    const int needed = 16 + lblEncoding->sizeHint().width() + cmbEncoding->sizeHint().width() +
                       tbMain->sizeHint().width() + pnGoto->sizeHint().width() + tbPanels->sizeHint().width() +
                       5 * spacing + 24;
    const bool beside = width() >= needed;
    const bool isBeside = row->indexOf(pnGoto) >= 0;
    // The layouts are touched only when the bar changes rows or is in neither of them, so the many
    // events of a resize do not rebuild the rows each time.
    if (beside != isBeside || (!isBeside && row2->indexOf(pnGoto) < 0)) {
        row->removeWidget(pnGoto);
        row2->removeWidget(pnGoto);
        // First row: after the main buttons (before the stretch); second row: at its start.
        if (beside) row->insertWidget(row->indexOf(tbMain) + 1, pnGoto);
        else row2->insertWidget(0, pnGoto);
    }
    pnGoto->setVisible(true);
    pnMenu->updateGeometry();
}

void TfHexViewer::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    if (isVisible()) tmrSetWindowPos->start();
}

// Sets the texts again from the language tables and may be called repeatedly; showEvent does so at
// each opening. The second argument of HexText is the text used when the table has none.
void TfHexViewer::ChangeLanguage() {
    setWindowTitle(HexText(0, "Hex Viewer"));
    lblEncoding->setText(HexText(1, "Encoding:"));
    actFind->setToolTip(HexText(4, "Find"));
    actFind->setText(HexText(4, "Find"));
    actCalc->setToolTip(HexText(5, "Calculator"));
    actCalc->setText(HexText(5, "Calculator"));
    actHelp->setToolTip(HexText(6, "Help"));
    actHelp->setText(HexText(6, "Help"));
    actRightInfoProperties->setText(HexText(77, "Properties"));
    UpdateInfoAction();
    UpdateRightInfoAction();
    struct TCaption {
        const char* Name;
        size_t Entry;
        const char* Fallback;
    };
    static const TCaption captions[] = {
        {"lblPhysicalLabelCaption", 11, "Label:"},        {"lblPhysicalSerialCaption", 12, "Serial number:"},
        {"lblPhysicalTotalCaption", 13, "Total size:"},   {"lblPhysicalSectorsCaption", 14, "Sectors count:"},
        {"lblPhysicalBpsCaption", 15, "Bytes per sector:"}, {"lblVolumeLabelCaption", 11, "Label:"},
        {"lblVolumeSystemCaption", 16, "File system:"},   {"lblVolumeUsedCaption", 17, "Used space:"},
        {"lblVolumeFreeCaption", 18, "Free space:"},      {"lblVolumeTotalCaption", 13, "Total size:"},
        {"lblVolumeFirstSectorCaption", 19, "First sector:"}, {"lblVolumeSectorsCaption", 14, "Sectors count:"},
        {"lblVolumeBpsCaption", 15, "Bytes per sector:"}, {"lblVolumeSpcCaption", 20, "Sectors per cluster:"},
        {"lblVolumeClusterCaption", 21, "Cluster size:"}, {"lblVolumeDiskCaption", 22, "Physical disk:"},
        {"lblVolumeDiskTotalCaption", 13, "Total size:"}, {"lblVolumeDiskSectorsCaption", 14, "Sectors count:"},
        {"lblFileStatusCaption", 23, "Status:"},          {"lblFileLocationCaption", 24, "Location:"},
        {"lblFileSizeCaption", 25, "Size:"},              {"lblFileSizeOnDiskCaption", 26, "Size on disk:"},
        {"lblFileCreatedCaption", 27, "Created:"},        {"lblFileModifiedCaption", 28, "Modified:"},
        {"lblFileAccessedCaption", 29, "Accessed:"},      {"lblFileAttributesCaption", 30, "Attributes:"},
    };
    // Captions are found by object name, so a row renamed in CreateInfoPanel must be renamed in
    // this table too; a name that is not found is passed over silently.
    for (const TCaption& c : captions)
        if (QLabel* l = InfoValue(c.Name)) l->setText(HexText(c.Entry, c.Fallback));
    lblVolumeSizeUsed->setText(HexText(31, "Unknown"));
    // These texts come from the go-to table, not the viewer's own, and an empty entry there gives
    // way to the English fallback.
    auto gotoText = [](size_t i, const char* fallback) {
        const std::string& t = Txt(s_Goto, i);
        return Q(t.empty() ? std::string(fallback) : t);
    };
    HexViewer->lngByte = gotoText(7, "Byte");
    HexViewer->lngSector = gotoText(8, "Sector %s");
    HexViewer->lngFromStart = gotoText(9, "from the start");
    lblGoto->setText(gotoText(0, "Go To"));
    FillGotoUnits(cmbBytes);
    cbGotoHexMode->setText(gotoText(6, "Hex mode"));
    frmFind->ChangeLanguage();
    frmStatusBar->ChangeLanguage();
    // The texts' widths decide where the go-to bar fits.
    PlaceGotoBar();
}

// Derives the colours from the current palette, so it has to run again after the palette changes.
// The view's colours are plain members, and the panels and labels take theirs through their own
// palettes.
void TfHexViewer::ChangeColors(bool VistaStyle) {
    const QPalette pal = palette();
    const QColor window = pal.color(QPalette::Base);
    if (VistaStyle && IsVistaColors) {
        HexViewer->TextColorBackOffset =
            DarkenColor(StyleBlendColors(pal.color(QPalette::Button), GradientInactiveCaptionColor(), 70), -4.5);
        HexViewer->TextColorLines = DarkenColor(GradientInactiveCaptionColor(), 4);
    } else {
        HexViewer->TextColorBackOffset = DarkenColor(window, 3);
        HexViewer->TextColorLines = DarkenColor(window, 10);
    }
    HexViewer->TextColorHex = HexViewer->TextColorHex2 = DarkenColor(pal.color(QPalette::Text), -30);
    if (VistaStyle) {
        QPalette mp = pnMenu->palette();
        // The background is a painted image put into the palette as a brush, so it is made for the
        // bar's present height hint, but at least 30 pixels high.
        mp.setBrush(QPalette::Window, QBrush(PaintCoolBarBackground(std::max(30, pnMenu->sizeHint().height()),
                                                                     GradientInactiveCaptionColor())));
        pnMenu->setPalette(mp);
    }
    // A colour that is not set is invalid, and the palette's own colour then stands in for it.
    const QColor panel = PanelColor.isValid() ? PanelColor : pal.color(QPalette::Window);
    const QColor caption = CaptionTextColor.isValid() ? CaptionTextColor : pal.color(QPalette::WindowText);
    const QColor value = ValueTextColor.isValid() ? ValueTextColor : pal.color(QPalette::WindowText);
    for (QWidget* w : {pnInfo, pnRightInfo, pnInfoShow, pnRightInfoShow}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, panel);
        w->setPalette(p);
        // Without this a child widget lets its parent's background through, and the colour just
        // set would not be seen.
        w->setAutoFillBackground(true);
    }
    for (QLabel* l : pnInfo->findChildren<QLabel*>()) {
        // A label without the property gives 0 and keeps its colours; 1 is a caption and any other
        // number a value.
        const int tag = l->property("tag").toInt();
        if (!tag) continue;
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, tag == 1 ? caption : value);
        l->setPalette(p);
    }
    // This label is set apart because the loop above goes only through pnInfo.
    QPalette rp = lblRightInfo->palette();
    rp.setColor(QPalette::WindowText, value);
    lblRightInfo->setPalette(rp);
    frmStatusBar->ChangeColors(VistaStyle);
    // Assigning the colour members does not redraw anything, so the repaint is asked for here.
    HexViewer->viewport()->update();
}

// Creates the window on the first call and returns the same one afterwards. The guarded pointer
// turns null if the window is destroyed, and the next call then makes a new one.
TfHexViewer* HexViewerWindow() {
    static QPointer<TfHexViewer> instance;
    if (!instance) instance = new TfHexViewer(nullptr);
    return instance;
}

// Shows one object at a time and returns only when the dialog is closed. A call while it is open
// is ignored, which also keeps HexViewerInfo from changing under the reader.
void ShowHexViewer(const THexViewerInfo& Info) {
    TfHexViewer* w = HexViewerWindow();
    if (!w || w->isVisible()) return;
    // Set before exec(), because showing the window runs LoadObject, which takes everything from
    // this member.
    w->HexViewerInfo = Info;
    w->exec();
}

// Connects the viewer with the rest of the program through Launchers. It creates the window at
// once, so it needs a running QApplication.
void InstallHexViewer() {
    // An MFT record's Properties: the properties dialog given the record itself.
    HexViewerWindow()->OnShowFileRecordProperties = [](int DriveNumber, const TFile& aFile, bool IsFileDeleted,
                                                       const std::string& Location) {
        // The launcher is looked up when it is called, so it may be set after this; while it is
        // not set the answer is false.
        return Launchers.FileRecordProperties &&
               Launchers.FileRecordProperties(DriveNumber, aFile, IsFileDeleted, Location);
    };
    Launchers.HexViewer = [](int DriveNumber, int FileNumber, const std::string& Location) {
        THexViewerInfo info;
        info.DriveNumber = DriveNumber;
        info.Location = Location;
        // A negative file number asks for the drive itself. Otherwise the number is checked before
        // it is used as an index, and a wrong one opens nothing.
        if (FileNumber >= 0) {
            if (Files.IsWrongNumber(FileNumber)) return;
            info.HexViewerObject = hvoFile;
            info.aFile = Files.List[size_t(FileNumber)];
            info.aFile.FileInfo.Thumbnail = {};
        }
        ShowHexViewer(info);
    };
}
