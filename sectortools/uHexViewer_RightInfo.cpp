// The hex viewer's structure panel: for a physical disk its volumes, for a FAT volume its
// boot sectors, every table copy cell by cell, the data area and the root folder, for an
// NTFS volume its boot sectors and the master file table in runs of adjacent records, for
// a found file its sectors in runs. Rows are computed on demand by a lazy model from the
// lists, so tables with millions of cells list without building rows; choosing a row moves
// the view to its place.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/uBitmap.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "gui/uViewRead.h"
#include "common/uViewWork.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uGeneral.h"
#include "common/uMessagesHold.h"
#include "engine/e_uNTFS.h"
#include "gui/uLaunchers.h"
#include "gui/uStyle.h"
#include "sectortools/uHexView.h"
#include "sectortools/uHexViewer.h"
#include "engine/e_uFailures.h"

namespace {
// Fills and drives the tree beside the hex view. FillRightInfo empties the lists, picks
// RightInfoKind from the shown object and runs one filler. The model reads those same lists
// whenever the view asks, so it has to be reset after they change. RightInfoRowByte turns a row
// into a byte offset, and the commands are enabled by whether it succeeds. The model, the delegate
// and RightInfoRowByte share one numbering of rows, so a change to the order of the top rows must
// be made in all of them.
std::string HT(size_t i, const char* fallback) { return FormText(::HexViewer, i, fallback); }
// Must hold the four text lines the delegate draws, whose tops lie 10, 26, 42 and 58 pixels below
// the row's top.
constexpr int kVolumeRowHeight = 80;
// A colour of the style wins when it is valid; otherwise the widget's own palette supplies it.
// Value does the same.
QColor Caption(const QWidget* w) { return CaptionTextColor.isValid() ? CaptionTextColor : w->palette().color(QPalette::WindowText); }
QColor Value(const QWidget* w) { return ValueTextColor.isValid() ? ValueTextColor : w->palette().color(QPalette::WindowText); }
}  // namespace

// ---------------------------------------------------------------------------
// Grouping (pure)

std::vector<TMFTRecords> GroupMFTRecords(const std::vector<int64_t>& RecordSectors, int64_t RecordLength) {
    // With a record length of 2, the sectors 100, 102, 104, 200 give two runs: records 0 to 2, and
    // record 3.
    std::vector<TMFTRecords> runs;
    for (size_t i = 0; i < RecordSectors.size(); ++i) {
        if (i == 0 || RecordSectors[i] - RecordSectors[i - 1] != RecordLength) runs.emplace_back();
        // The number stored is the index in the whole table, so it goes on counting across runs.
        runs.back().push_back({int64_t(i), RecordSectors[i]});
    }
    return runs;
}

std::vector<TFileStructure> GroupFileSectors(const std::vector<int64_t>& Sectors) {
    // A sector of -1 stands for a hole. The list 10, 11, 12, -1, -1, 40 gives three runs: 3
    // sectors from 10, a hole of 2, and 1 sector at 40, starting at places 0, 3 and 5 of the file.
    std::vector<TFileStructure> runs;
    for (size_t i = 0; i < Sectors.size(); ++i) {
        const int64_t s = Sectors[i];
        if (!runs.empty()) {
            TFileStructure& r = runs.back();
            // A run exists only after the first pass, so i is at least 1 here.
            const int64_t prev = Sectors[i - 1];
            // The test for prev >= 0 keeps sector 0 from joining a hole before it, since -1 + 1 is
            // 0.
            if ((prev >= 0 && s == prev + 1) || (prev == -1 && s == -1)) {
                ++r.Count;
                continue;
            }
        }
        runs.push_back({s, int64_t(i), 1});
    }
    return runs;
}

std::vector<TFileStructure> FATFileRuns(uint32_t FirstCluster, int64_t SectorsPerCluster, int64_t DataFirstSector,
                                        int64_t SectorsWanted, int64_t ClusterBound,
                                        const std::function<uint32_t(uint32_t)>& Next) {
    std::vector<TFileStructure> runs;
    // Also keeps the division below from dividing by zero.
    if (SectorsPerCluster < 1 || SectorsWanted <= 0) return runs;
    int64_t listed = 0, steps = 0;
    uint32_t cluster = FirstCluster, previous = 0;
    // A second limit beside the sector count, so a chain that loops cannot go on for ever. For 10
    // sectors in clusters of 4 it allows 4 steps where 3 are needed.
    const int64_t maxSteps = SectorsWanted / SectorsPerCluster + 2;
    // Data clusters are numbered from 2, so a bound of 100 admits 2 to 101; a bound of 0 or less
    // sets no upper limit. A value outside the range, such as a free cell's 0, ends the walk and
    // keeps the runs found so far.
    while (listed < SectorsWanted && cluster >= 2 && (ClusterBound <= 0 || int64_t(cluster) < ClusterBound + 2) &&
           steps++ < maxSteps) {
        // Cluster 5, with 4 sectors per cluster and data from sector 100, starts at sector 112.
        const int64_t first = (int64_t(cluster) - 2) * SectorsPerCluster + DataFirstSector;
        // The last cluster counts only as far as the file needs it: 10 sectors in clusters of 4
        // are taken as 4, 4 and 2.
        const int64_t take = std::min(SectorsPerCluster, SectorsWanted - listed);
        // A new run starts with count 0, because the next line adds the sectors for new and
        // continued runs alike.
        if (runs.empty() || cluster != previous + 1) runs.push_back({first, listed, 0});
        runs.back().Count += take;
        listed += take;
        previous = cluster;
        // Stops before asking for a successor that is not needed. Without Next only the first
        // cluster is listed.
        if (listed >= SectorsWanted || !Next) break;
        cluster = Next(cluster);
    }
    return runs;
}

// ---------------------------------------------------------------------------
// The model: a row is its parent's row (internal id: parent row + 1, 0 at the top) and its
// index among its siblings.

class THexStructureModel : public QAbstractItemModel {
public:
    // The viewer is also the model's QObject parent, so the model does not outlive the lists it
    // reads.
    explicit THexStructureModel(TfHexViewer* Viewer) : QAbstractItemModel(Viewer), v_(Viewer) {}
    // The model keeps no copy of the lists, so after they change the views must drop their indexes
    // and ask again.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (row < 0 || column < 0 || column >= columnCount(parent) || row >= rowCount(parent)) return {};
        // A child carries its parent's row plus 1: children of top row 2 have the id 3. The tree
        // is two levels deep, so this is enough to find the parent again.
        return createIndex(row, column, quintptr(parent.isValid() ? parent.row() + 1 : 0));
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == 0) return {};
        // The reverse of index(): id 3 leads back to top row 2. Parents are given in column 0, the
        // only column with children.
        return createIndex(int(child.internalId() - 1), 0, quintptr(0));
    }
    int columnCount(const QModelIndex& = {}) const override { return v_->RightInfoKind == rikVolumes ? 1 : 2; }
    int rowCount(const QModelIndex& parent = {}) const override {
        // Qt counts rows in int, so longer lists are cut off at INT_MAX.
        auto cap = [](size_t n) { return int(std::min<size_t>(n, size_t(INT_MAX))); };
        if (parent.column() > 0) return 0;
        const auto& fat = v_->RightInfoFAT;
        const auto& mft = v_->RightInfoMFT;
        if (!parent.isValid()) {
            switch (v_->RightInfoKind) {
            case rikVolumes: return cap(v_->RightInfoPartitions.size());
            // The three extra rows are the boot sectors before the tables, and the data area and
            // the root folder after them. With two copies, row 0 is the boot sectors, 1 and 2 the
            // copies, 3 the data area and 4 the root folder.
            case rikFAT: return cap(fat.FAT.size() + 3);
            // One extra row for the boot sectors, which come before the runs; run r - 1 is
            // therefore at row r.
            case rikNTFS: return cap(mft.MFT.size() + 1);
            case rikFileSectors: return cap(v_->RightInfoFileRuns.size());
            default: return 0;
            }
        }
        // A nonzero id marks a row of the second level, which has no children.
        if (parent.internalId() != 0) return 0;
        const size_t r = size_t(parent.row());
        switch (v_->RightInfoKind) {
        case rikFAT:
            if (r == 0) return cap(fat.BootSectors.size());
            // The data area and the root folder lie past the last copy and so get no children.
            return r <= fat.FAT.size() ? cap(fat.FAT[r - 1].size()) : 0;
        case rikNTFS:
            if (r == 0) return cap(mft.BootSectors.size());
            return r <= mft.MFT.size() ? cap(mft.MFT[r - 1].size()) : 0;
        case rikFileSectors:
            // A hole is one row of its own: its sectors lie nowhere on the drive.
            if (r >= v_->RightInfoFileRuns.size() || v_->RightInfoFileRuns[r].SectorInDrive < 0) return 0;
            return cap(size_t(v_->RightInfoFileRuns[r].Count));
        default: return 0;
        }
    }
    QVariant data(const QModelIndex& i, int role) const override {
        TMessagesHold hold;  // no events handled while the view draws or lays out
        if (!i.isValid()) return {};
        // Only the volume rows, drawn by the delegate, ask for a height of their own; other kinds
        // get the view's default.
        if (role == Qt::SizeHintRole && v_->RightInfoKind == rikVolumes) return QSize(100, kVolumeRowHeight);
        if (role == Qt::DisplayRole) return Q(Text(i));
        if (role == Qt::ForegroundRole) return Colour(i);
        return {};
    }

private:
    std::string Text(const QModelIndex& i) const {
        const bool top = i.internalId() == 0;
        // r is the top row the index belongs to and j its row within its own level; for a top row
        // the two are equal.
        const size_t r = size_t(top ? i.row() : i.internalId() - 1), j = size_t(i.row());
        const int c = i.column();
        const auto sector = [](int64_t s) { return Fmt(HT(73, "Sector %s"), FormatNumber(s)); };
        switch (v_->RightInfoKind) {
        case rikVolumes:
            return j < v_->RightInfoPartitions.size() && !Drives.IsWrongNumber(v_->RightInfoPartitions[j])
                       ? Drives.List[size_t(v_->RightInfoPartitions[j])].Caption
                       : std::string();
        case rikFAT: {
            const auto& fat = v_->RightInfoFAT;
            const size_t K = fat.FAT.size();
            if (top) {
                if (r == 0) return c ? std::string() : HT(52, "Boot sectors");
                // Copy r is entry r - 1 of the list, because the boot sectors take row 0.
                if (r <= K) return c ? "[" + Fmt(PluralText(HT(61, "%s cells"), int64_t(fat.FAT[r - 1].size())), FormatNumber(int64_t(fat.FAT[r - 1].size()))) + "]"
                                     : Fmt(HT(58, "FAT copy %s"), std::to_string(r));
                if (r == K + 1) return c ? sector(fat.DataArea) : HT(55, "Data area");
                // Only row K + 2 is left here.
                return c ? sector(fat.RootDir) : HT(56, "Root folder");
            }
            if (r == 0) return c ? sector(j < fat.BootSectors.size() ? fat.BootSectors[j] : 0)
                                 : (j == 0 ? HT(53, "Boot sector") : HT(54, "Boot sector copy"));
            if (r > K || j >= fat.FAT[r - 1].size()) return {};
            // Row 0 is cluster 2, as FillFATStructure removes the two reserved cells from each
            // table.
            if (!c) return std::to_string(j + 2);
            const uint32_t cell = fat.FAT[r - 1][j];
            const int drive = v_->HexViewerInfo.DriveNumber;
            // Free, bad and end marks are sorted out first; any other value is the number of the
            // next cluster in the chain.
            if (cell == 0) return "[" + HT(62, "free") + "]";
            if (FAT.IsClusterBad(drive, cell)) return "[" + HT(63, "bad") + "]";
            if (FAT.IsClusterEOF(drive, cell)) return "[" + HT(64, "end") + "]";
            return std::to_string(cell);
        }
        case rikNTFS: {
            const auto& mft = v_->RightInfoMFT;
            if (top) {
                if (r == 0) return c ? std::string() : HT(52, "Boot sectors");
                if (!c) return HT(57, "Master file table");
                // Runs are numbered from 0, and a table in a single run gets no number.
                return mft.MFT.size() > 1 ? "[" + Fmt(HT(59, "Run %s"), std::to_string(r - 1)) + "]" : std::string();
            }
            if (r == 0) return c ? sector(j < mft.BootSectors.size() ? mft.BootSectors[j] : 0)
                                 : (j == 0 ? HT(53, "Boot sector") : HT(54, "Boot sector copy"));
            if (r > mft.MFT.size() || j >= mft.MFT[r - 1].size()) return {};
            // The first column counts within the run; the record's number in the whole table is in
            // MFTNumber.
            return c ? sector(mft.MFT[r - 1][j].SectorNumber) : std::to_string(j);
        }
        case rikFileSectors: {
            if (r >= v_->RightInfoFileRuns.size()) return {};
            const TFileStructure& run = v_->RightInfoFileRuns[r];
            if (top && !c) return Fmt(HT(59, "Run %s"), std::to_string(r));
            // Must come before the general count below, since a hole has a count too but no place
            // on the drive.
            if (top && run.SectorInDrive < 0)
                return "[" + Fmt(PluralText(HT(81, "hole of %s sectors (not on the disk)"), run.Count), FormatNumber(run.Count)) + "]";
            if (top) return "[" + Fmt(PluralText(HT(60, "%s sectors"), run.Count), FormatNumber(run.Count)) + "]";
            if (run.SectorInDrive < 0) return {};
            // The sectors of a run adjoin, so row j of a run that starts at 500 is sector 500 + j.
            return c ? sector(run.SectorInDrive + int64_t(j)) : std::to_string(j);
        }
        default: return {};
        }
    }
    QVariant Colour(const QModelIndex& i) const {
        if (i.column() == 0) return Value(v_);
        // The id is unsigned and at least 1 here, so the test for id - 1 >= 1 leaves out the
        // children of the boot sectors.
        if (v_->RightInfoKind == rikFAT && i.internalId() != 0 && i.internalId() - 1 >= 1 &&
            i.internalId() - 1 <= v_->RightInfoFAT.FAT.size()) {
            // Id 2 belongs to top row 1, the first copy, which is entry 0: hence minus 2.
            const auto& table = v_->RightInfoFAT.FAT[i.internalId() - 2];
            if (size_t(i.row()) >= table.size()) return {};
            const uint32_t cell = table[size_t(i.row())];
            const int drive = v_->HexViewerInfo.DriveNumber;
            if (cell && FAT.IsClusterBad(drive, cell)) return QColor(Qt::red);
            // Free cells and chain ends get a shifted shade of the caption colour, so that they
            // differ from the links between clusters.
            if (cell == 0 || FAT.IsClusterEOF(drive, cell)) return DarkenColor(Caption(v_), -30);
        }
        return Caption(v_);
    }
    TfHexViewer* v_;
};

namespace {
// The 80-pixel rows of a disk's volumes: icon, caption, size and file system, drive type
// with the system and boot marks, and the first sector.
class TVolumeRowDelegate : public QStyledItemDelegate {
public:
    TVolumeRowDelegate(TfHexViewer* v) : QStyledItemDelegate(v), v_(v) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        TMessagesHold hold;  // no events handled while the view draws or lays out
        // The delegate stays set on the tree for every kind, so the other kinds must go to the
        // standard painting.
        if (v_->RightInfoKind != rikVolumes) return QStyledItemDelegate::paint(p, o, i);
        // The row's background and selection only: the caption is drawn below, once.
        QStyleOptionViewItem base = o;
        // Fills in the text from the model, so the text, icon and feature flags can be cleared
        // only after it.
        initStyleOption(&base, i);
        base.text.clear();
        base.icon = QIcon();
        base.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        const QWidget* w = base.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &base, p, w);
        const size_t row = size_t(i.row());
        // A row without a valid drive keeps just the background drawn above.
        if (row >= v_->RightInfoPartitions.size()) return;
        const int n = v_->RightInfoPartitions[row];
        if (Drives.IsWrongNumber(n)) return;
        const TDriveInfo& d = Drives.List[size_t(n)];
        const QRect r = o.rect;
        const QFontMetrics fm(o.font);
        // The string comes in by value because FitTextToWidth shortens it in place; widths are
        // measured in the row's own font.
        auto fit = [&](std::string s, int width) {
            FitTextToWidth(s, width, [&](const std::string& t) { return fm.horizontalAdvance(Q(t)); }, false);
            return Q(s);
        };
        if (TImageList* list = ImageList(16)) p->drawPixmap(r.left() + 10, r.top() + 6, list->Picture(d.DriveIcon));
        p->setPen(Value(v_));
        // The text starts after the 16-pixel icon at 10, and the 40 pixels taken off leave 10 free
        // at the right. drawText wants the baseline, hence the ascent.
        p->drawText(r.left() + 30, r.top() + 10 + fm.ascent(), fit(d.Caption, r.width() - 40));
        p->setPen(o.palette.color(QPalette::Disabled, QPalette::Text));
        std::string size = FormatFileSize(Drives.GetSize(n, false));
        const std::string system = Drives.GetSystemNameBySystem(n, false);
        if (!system.empty()) size = Fmt("%s [%s]", size, system);
        std::string type = Drives.GetDriveTypeCaption(n);
        // The marks are appended one after the other, so a drive that has both reads "type,
        // system, boot".
        if (d.IsSystem) type = Fmt("%s, %s", type, HT(50, "system"));
        if (d.IsBoot) type = Fmt("%s, %s", type, HT(51, "boot"));
        const std::string& first = Txt(s_Goto, 8);
        const std::string firstText = Fmt(first.empty() ? std::string("Sector %s") : first, FormatNumber(d.FirstSector));
        int y = 26;
        for (const std::string& line : {size, type, firstText}) {
            p->drawText(r.left() + 10, r.top() + y + fm.ascent(), fit(line, r.width() - 20));
            y += 16;
        }
    }

private:
    TfHexViewer* v_;
};
}  // namespace

// ---------------------------------------------------------------------------
// The panel

void TfHexViewer::CreateRightInfoPanel() {
    // The actions put into the menu and on the button must exist before this runs. The other
    // routines of the panel use its widgets without testing them, so it has to run before those.
    pnRightInfo = new QWidget(this);
    pnRightInfo->setObjectName(QStringLiteral("pnRightInfo"));
    pnRightInfo->setFixedWidth(224);
    auto* l = new QVBoxLayout(pnRightInfo);
    l->setContentsMargins(6, 8, 6, 6);
    lblRightInfo = new QLabel(pnRightInfo);
    lblRightInfo->setObjectName(QStringLiteral("lblRightInfo"));
    lblRightInfo->setWordWrap(true);
    QFont f = lblRightInfo->font();
    f.setBold(true);
    lblRightInfo->setFont(f);
    l->addWidget(lblRightInfo);
    vstRightInfo = new QTreeView(pnRightInfo);
    vstRightInfo->setObjectName(QStringLiteral("vstRightInfo"));
    vstRightInfo->setHeaderHidden(true);
    vstRightInfo->setSelectionMode(QAbstractItemView::SingleSelection);
    vstRightInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    vstRightInfo->setLayoutDirection(Qt::LeftToRight);
    RightInfoModel = new THexStructureModel(this);
    vstRightInfo->setModel(RightInfoModel);
    vstRightInfo->setItemDelegate(new TVolumeRowDelegate(this));
    // Brings the tree's key presses to eventFilter, which hands them to RightInfoKey.
    vstRightInfo->installEventFilter(this);
    vstRightInfo->viewport()->installEventFilter(this);  // its resizes fit the last column
    vstRightInfo->hide();
    l->addWidget(vstRightInfo, 1);
    l->addStretch(0);

    pmRightInfo = new QMenu(this);
    pmRightInfo->addAction(actRightInfoGotoSector);
    pmRightInfo->addSeparator();
    pmRightInfo->addAction(actRightInfoProperties);

    pnRightInfoShow = new QWidget(this);
    pnRightInfoShow->setFixedWidth(7);
    auto* sl = new QVBoxLayout(pnRightInfoShow);
    sl->setContentsMargins(0, 0, 0, 0);
    sbtnRightInfoShow = new QToolButton(pnRightInfoShow);
    sbtnRightInfoShow->setObjectName(QStringLiteral("sbtnRightInfoShow"));
    sbtnRightInfoShow->setAutoRaise(true);
    sbtnRightInfoShow->setFixedWidth(7);
    sbtnRightInfoShow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The narrow button takes its state, hint and trigger from actRightInfo, so
    // UpdateRightInfoAction has to set only the action.
    sbtnRightInfoShow->setDefaultAction(actRightInfo);
    sl->addWidget(sbtnRightInfoShow);

    // Connected after setModel, which gives the tree a new selection model. The commands are
    // updated first, because their enabled state then decides whether the view moves.
    connect(vstRightInfo->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        UpdateRightInfoCommands();
        if (actRightInfoGotoSector->isEnabled()) RightInfoGotoSector();
    });
    connect(vstRightInfo, &QTreeView::expanded, this, [this] { FitLastColumn(); });
    connect(vstRightInfo, &QTreeView::collapsed, this, [this] { FitLastColumn(); });
    connect(vstRightInfo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex i = vstRightInfo->indexAt(pos);
        // Makes the clicked row current before the menu opens, so its commands act on that row;
        // this also moves the view there. A click below the rows keeps the current row.
        if (i.isValid()) vstRightInfo->setCurrentIndex(i);
        if (actRightInfoGotoSector->isEnabled() || actRightInfoProperties->isVisible())
            pmRightInfo->popup(vstRightInfo->viewport()->mapToGlobal(pos));
    });
}

void TfHexViewer::EmptyRightInfo() {
    // Goes first: with rikNone the model reports no rows, so the view cannot ask for entries of
    // lists that are being cleared.
    RightInfoKind = rikNone;
    vstRightInfo->hide();
    RightInfoPartitions.clear();
    RightInfoFileRuns.clear();
    RightInfoFAT = {};
    RightInfoMFT = {};
    RightInfoModel->Reset();
}

// Picks the kind, lets its filler load the lists and then brings the model and the commands up to
// date. EmptyRightInfo hides the tree and only a filler shows it again. A failure is noted, and
// the steps after the catch still run, so the panel matches whatever was stored by then.
void TfHexViewer::FillRightInfo() {
    EmptyRightInfo();
    const int n = HexViewerInfo.DriveNumber;
    try {
        if (!Drives.IsWrongNumber(n)) {
            const TDriveSystem system = Drives.List[size_t(n)].DriveSystem;
            // A file comes first, whatever its drive is; a physical disk comes before the file
            // systems.
            if (HexViewerInfo.HexViewerObject == hvoFile) RightInfoKind = rikFileSectors;
            else if (Drives.IsPhysical(n)) RightInfoKind = rikVolumes;
            else if (IsFATSystem(system)) RightInfoKind = rikFAT;
            else if (system == dsNTFS) RightInfoKind = rikNTFS;
            if (RightInfoKind) PrepareRightInfoColumns();
            switch (RightInfoKind) {
            case rikVolumes: FillDiskPartitions(); break;
            case rikFAT: FillFATStructure(); break;
            case rikNTFS: FillMFTStructure(); break;
            case rikFileSectors: FillFileStructure(); break;
            default: break;
            }
        }
    } catch (...) {
        NoteCaughtException("structure of the volume");
    }
    // The number of columns depends on the kind as well, so the reset is needed even when the
    // lists stayed empty. FitLastColumn comes after it, when the columns are those of the new
    // kind.
    RightInfoModel->Reset();
    UpdateRightInfoAction();
    UpdateRightInfoCommands();
    FitLastColumn();
}

void TfHexViewer::UpdateRightInfoAction() {
    const bool any = RightInfoKind != rikNone;
    actRightInfo->setVisible(any);
    if (tbPanels) tbPanels->setMinimumWidth(tbPanels->sizeHint().width());  // room for the button that came
    // The panel needs a structure and the user's switch; the strip with the button needs only a
    // structure, so a panel that was switched off can be brought back.
    pnRightInfo->setVisible(any && blnTable);
    pnRightInfoShow->setVisible(any);
    actRightInfo->setChecked(blnTable);
    // Text numbers for the hint: these two serve FAT and NTFS, and the next lines replace them for
    // a disk's volumes and for a file.
    size_t shown = 35, hidden = 34;
    if (RightInfoKind == rikVolumes) shown = 33, hidden = 32;
    if (RightInfoKind == rikFileSectors) shown = 37, hidden = 36;
    actRightInfo->setToolTip(Q(HT(blnTable ? shown : hidden, blnTable ? "Hide the structure panel" : "Show the structure panel")));
    if (RightInfoKind == rikVolumes) actRightInfoGotoSector->setText(Q(HT(38, "Go to Volume")));
    if (RightInfoKind == rikFileSectors) actRightInfoGotoSector->setText(Q(HT(39, "Go to Sector")));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The arrow points to where the panel will go. Open in a left-to-right layout it points right
    // and closed it points left; a right-to-left layout swaps the two.
    sbtnRightInfoShow->setArrowType(blnTable != rtl ? Qt::RightArrow : Qt::LeftArrow);
}

// Gives the place of a row in the data the hex view shows. False, with Offset untouched, means the
// row has no place of its own, such as a heading.
bool TfHexViewer::RightInfoRowByte(const QModelIndex& Index, int64_t& Offset) const {
    if (!Index.isValid() || Drives.IsWrongNumber(HexViewerInfo.DriveNumber)) return false;
    const int bps = HexViewer->BytesPerSector();
    const bool top = Index.internalId() == 0;
    const size_t r = size_t(top ? Index.row() : Index.internalId() - 1), j = size_t(Index.row());
    switch (RightInfoKind) {
    case rikVolumes: {
        if (j >= RightInfoPartitions.size() || Drives.IsWrongNumber(RightInfoPartitions[j])) return false;
        Offset = Drives.FirstByte(RightInfoPartitions[j]);
        return true;
    }
    case rikFAT: {
        const size_t K = RightInfoFAT.FAT.size();
        if (top) {
            // Of the top rows only the data area and the root folder have a place; the headings of
            // the boot sectors and the copies have none.
            if (r == K + 1) Offset = RightInfoFAT.DataArea * bps;
            else if (r == K + 2) Offset = RightInfoFAT.RootDir * bps;
            else return false;
            return true;
        }
        if (r == 0) {
            if (j >= RightInfoFAT.BootSectors.size()) return false;
            Offset = RightInfoFAT.BootSectors[j] * bps;
            return true;
        }
        const TDriveInfo& d = Drives.List[size_t(HexViewerInfo.DriveNumber)];
        // Row j is cluster j + 2, so j already counts from the start of the data area. Row 3 with
        // 4 sectors per cluster, data from sector 100 and 512 bytes per sector gives 112 * 512 =
        // 57,344. Which copy the row is in makes no difference.
        Offset = (int64_t(j) * d.FATInfo.SectorsPerCluster + d.FATInfo.DataFirstSector) * bps;
        return true;
    }
    case rikNTFS: {
        if (top) return false;
        if (r == 0) {
            if (j >= RightInfoMFT.BootSectors.size()) return false;
            Offset = RightInfoMFT.BootSectors[j] * bps;
            return true;
        }
        if (r > RightInfoMFT.MFT.size() || j >= RightInfoMFT.MFT[r - 1].size()) return false;
        Offset = RightInfoMFT.MFT[r - 1][j].SectorNumber * bps;
        return true;
    }
    case rikFileSectors: {
        if (top || r >= RightInfoFileRuns.size()) return false;
        // Counts from the start of the file, not of the drive: row 1 of a run that begins at file
        // sector 3 is file sector 4, byte 2,048 with 512-byte sectors.
        Offset = (RightInfoFileRuns[r].SectorInFile + int64_t(j)) * bps;
        return true;
    }
    default: return false;
    }
}

void TfHexViewer::UpdateRightInfoCommands() {
    const QModelIndex i = vstRightInfo->currentIndex();
    int64_t offset = 0;
    // Whether the row has a place decides the go-to command; the offset itself is not used here.
    const bool go = RightInfoRowByte(i, offset);
    actRightInfoGotoSector->setEnabled(go);
    bool props = false;
    if (RightInfoKind == rikVolumes) {
        props = go;
    } else if (RightInfoKind == rikNTFS && i.isValid() && i.internalId() > 1 && OnShowFileRecordProperties) {
        props = true;
        // Reads the record from the disk whenever the current row changes, and leaves the result
        // in RightInfoMFTFile for the properties command. A record that cannot be read leaves the
        // command visible but disabled.
        actRightInfoProperties->setEnabled(CanShowMFTRecordProperties());
    }
    if (RightInfoKind == rikVolumes) actRightInfoProperties->setEnabled(props);
    actRightInfoProperties->setVisible(props);
    if (RightInfoKind == rikFAT && i.isValid())
        actRightInfoGotoSector->setText(Q(i.internalId() > 1 ? HT(40, "Go to Cluster") : HT(39, "Go to Sector")));
    if (RightInfoKind == rikNTFS && i.isValid())
        actRightInfoGotoSector->setText(Q(i.internalId() > 1 ? HT(41, "Go to Record") : HT(39, "Go to Sector")));
}

void TfHexViewer::RightInfoGotoSector() {
    HideFindPanel();
    int64_t offset = 0;
    // The row is looked up again, as the call may come from a key or the menu and not only from a
    // change of the current row.
    if (!RightInfoRowByte(vstRightInfo->currentIndex(), offset)) return;
    HexViewer->GoToByte(offset);
}

void TfHexViewer::PrepareRightInfoColumns() {
    // Lets the tree measure one row and use its height for the rest, which keeps tables with
    // millions of rows quick.
    vstRightInfo->setUniformRowHeights(true);
    vstRightInfo->header()->setStretchLastSection(true);
}

void TfHexViewer::FitLastColumn() {
    if (RightInfoKind == rikNone || RightInfoKind == rikVolumes) return;
    // The second column keeps its width; the first takes the rest of the viewport (which
    // already leaves out a shown scroll bar), the last stretching over what remains.
    const int w = vstRightInfo->viewport()->width();
    // A viewport of 200 gives the first column 82; below 178 it stays at 60 and the second column
    // gets less.
    vstRightInfo->setColumnWidth(0, std::max(60, w - 118));
}

// Inserts the drive so that the list stays sorted by first sector: with volumes at 63 and 2,048,
// one at 1,000 goes between them. The strict comparison keeps volumes with the same start in the
// order they were added.
void TfHexViewer::AddPartitionDriveNumber(int32_t DriveNumber) {
    const int64_t first = Drives.List[size_t(DriveNumber)].FirstSector;
    size_t at = RightInfoPartitions.size();
    while (at > 0 && Drives.List[size_t(RightInfoPartitions[at - 1])].FirstSector > first) --at;
    RightInfoPartitions.insert(RightInfoPartitions.begin() + ptrdiff_t(at), DriveNumber);
}

void TfHexViewer::FillDiskPartitions() {
    RightInfoPartitions.clear();
    const std::string& disk = Drives.List[size_t(HexViewerInfo.DriveNumber)].Drive;
    // A volume belongs to the disk when its Drive text is the same; the disk's own entry and
    // sub-drives are left out.
    for (int i = 0; i < Drives.Count(); ++i)
        if (Drives.List[size_t(i)].Drive == disk && !Drives.IsPhysical(i) && !Drives.IsSubDrive(i)) AddPartitionDriveNumber(i);
    // The tree stays hidden here, so the message stands alone.
    if (RightInfoPartitions.empty()) {
        lblRightInfo->setText(Q(HT(44, "No volumes were found on this disk.")));
        return;
    }
    lblRightInfo->setText(Q(HT(43, "Volumes")));
    vstRightInfo->show();
}

void TfHexViewer::FillFATStructure() {
    lblRightInfo->setText(Q(HT(45, "Structure")));
    TDriveInfo& d = Drives.List[size_t(HexViewerInfo.DriveNumber)];
    // FAT32 keeps a copy of its boot sector, by convention in sector 6; for the other FAT systems
    // only sector 0 is listed.
    RightInfoFAT.BootSectors = d.DriveSystem == dsFAT32 ? std::vector<int64_t>{0, 6} : std::vector<int64_t>{0};
    RightInfoFAT.DataArea = d.FATInfo.DataFirstSector;
    RightInfoFAT.RootDir = d.FATInfo.RootDirFirstSector;
    // No more than 16 copies are loaded, whatever count the drive information holds.
    for (int n = 0; n < d.FATInfo.FATCount && n < 16; ++n) {
        std::vector<uint32_t> table;
        FAT.FillTable(d, table, n);
        // The first two cells are reserved and describe no cluster. With them gone row j is
        // cluster j + 2, which both the model and RightInfoRowByte count on.
        if (table.size() > 2) table.erase(table.begin(), table.begin() + 2);
        RightInfoFAT.FAT.push_back(std::move(table));
    }
    vstRightInfo->show();
}

void TfHexViewer::FillMFTStructure() {
    lblRightInfo->setText(Q(HT(45, "Structure")));
    const TDriveInfo& d = Drives.List[size_t(HexViewerInfo.DriveNumber)];
    // NTFS keeps a copy of the boot sector at the end of the volume. With a sector count of 0 the
    // position stays at 0 instead of going negative.
    RightInfoMFT.BootSectors = {0, std::max<int64_t>(0, d.SectorsCount - 1)};
    const int bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    // Records of 1,024 bytes take 2 sectors of 512; on sectors of 4,096 the division gives 0 and
    // is raised to 1.
    const int64_t recordSectors = std::max<int64_t>(1, d.NTFSInfo.MFTRecordSize / bps);
    RightInfoMFT.MFT = GroupMFTRecords(d.NTFSInfo.MFTStructure, recordSectors);
    vstRightInfo->show();
}

void TfHexViewer::FillFileStructure() {
    RightInfoFileRuns.clear();
    const TFileInfo& fi = HexViewerInfo.aFile.FileInfo;
    const TDriveSystem system = Drives.List[size_t(HexViewerInfo.DriveNumber)].DriveSystem;
    if (fi.aSize > 0) {
        // The deep-analysis mark is tested before the file system, since such a file is listed as
        // one run without a chain or a record.
        if (fi.aDeepAnalyse) FillDeepFileStructure();
        else if (IsFATSystem(system)) FillFATFileStructure();
        else if (system == dsNTFS) FillNTFSFileStructure();
    }
    if (!RightInfoFileRuns.empty()) {
        lblRightInfo->setText(Q(HT(46, "Sectors of the file")));
        vstRightInfo->show();
    } else {
        // Reached with no runs: an empty file, an unsupported file system, a failed read or a
        // compressed file. Only the last has a text of its own.
        lblRightInfo->setText(Q(fi.Atributes.blnCompressed ? HT(48, "The file is compressed: its sectors cannot be listed.")
                                                           : HT(47, "The file has no sectors of its own.")));
    }
}

void TfHexViewer::FillDeepFileStructure() {
    const TFileInfo& fi = HexViewerInfo.aFile.FileInfo;
    // Rounds up to whole sectors of 512 bytes: 1,300 bytes take 3.
    const int64_t n = (fi.aSize + 511) / 512;
    // FirstCluster serves as a sector number here, and the file is taken to lie in one piece from
    // there.
    if (n > 0) RightInfoFileRuns.push_back({fi.FirstCluster, 0, n});
}

void TfHexViewer::FillFATFileStructure() {
    const int drive = HexViewerInfo.DriveNumber;
    TFileInfo fi = HexViewerInfo.aFile.FileInfo;
    // May change the first cluster, so it works on a copy and HexViewerInfo keeps its value.
    FAT.ChangeFileFirstCluster(fi);
    const TDriveInfo& d = Drives.List[size_t(drive)];
    const int bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    const int64_t wanted = (fi.aSize + bps - 1) / bps;
    // Checked before the cast below, which would cut a larger number down to 32 bits.
    if (fi.FirstCluster < 2 || fi.FirstCluster > int64_t(UINT32_MAX)) return;
    RightInfoFileRuns = FATFileRuns(uint32_t(fi.FirstCluster), d.FATInfo.SectorsPerCluster, d.FATInfo.DataFirstSector,
                                    wanted, TFAT::ClusterBound(d),
                                    // No events are handled during the walk: it runs while the
                                    // window is being shown, and the walk is bounded.
                                    [drive](uint32_t c) { return FAT.GetNextRecoveryCluster(drive, c); });
}

void TfHexViewer::FillNTFSFileStructure() {
    // Leaves the runs empty, which makes FillFileStructure show its text for compressed files.
    if (HexViewerInfo.aFile.FileInfo.Atributes.blnCompressed) return;
    // The file's runs come from its record, read beside the window's thread as a view reads.
    auto file = std::make_shared<const TFile>(HexViewerInfo.aFile);
    // The file and the result are shared with the reading job, so they stay valid for it even if
    // the window is destroyed in the meantime.
    auto sectors = std::make_shared<std::vector<int64_t>>();
    QPointer<TfHexViewer> self(this);
    const TViewWork view;
    const bool read = RunViewRead([file, sectors] { *sectors = NTFS.GetFileSectors(*file); }, [self] { return !self || self->CloseAskedWhileLoading(); });
    // The window is tested first, since the next line writes to a member. A read that was broken
    // off lists nothing.
    if (!self || !read) return;
    RightInfoFileRuns = GroupFileSectors(*sectors);
}

bool TfHexViewer::CanShowMFTRecordProperties() {
    const QModelIndex i = vstRightInfo->currentIndex();
    const int n = HexViewerInfo.DriveNumber;
    // Ids 0 and 1 are the top rows and the boot sectors; only children of a run are records.
    if (RightInfoKind != rikNTFS || !i.isValid() || i.internalId() < 2 || Drives.IsWrongNumber(n)) return false;
    const size_t r = size_t(i.internalId() - 1), j = size_t(i.row());
    if (r > RightInfoMFT.MFT.size() || j >= RightInfoMFT.MFT[r - 1].size()) return false;
    const TMFTRecord rec = RightInfoMFT.MFT[r - 1][j];
    try {
        const TDriveInfo& d = Drives.List[size_t(n)];
        const int bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
        // Keeps a damaged record size from asking for an empty or huge buffer.
        const int size = std::clamp(d.NTFSInfo.MFTRecordSize, 256, 64 * 1024);
        // Rounds up to whole sectors: 1,024 bytes are 2 sectors of 512, or 1 of 4,096.
        const int count = std::max(1, (size + bps - 1) / bps);
        std::vector<uint8_t> buf(size_t(count) * size_t(bps));
        // The record's sector counts from the start of the volume, so the volume's first sector is
        // added for the read. Anything short of the full length counts as a failure.
        if (ReadSectors(d.Drive, uint64_t(d.FirstSector + rec.SectorNumber), count, buf.data(), bps, n) != buf.size())
            return false;
        bool haveMain = false;
        std::string volume;
        // Starts from an empty entry, so nothing of the record read before is left in the new one.
        RightInfoMFTFile = TFile{};
        return NTFS.AnalyseMFTRecord(buf, 0, n, false, RightInfoMFTFile, haveMain, volume, rec.MFTNumber, -1);
    } catch (...) {
        NoteCaughtException("MFT record properties");
        return false;
    }
}

void TfHexViewer::ShowMFTRecordProperties() {
    if (!actRightInfoProperties->isVisible() || !actRightInfoProperties->isEnabled() || !OnShowFileRecordProperties) return;
    // A copy, because a change of the current row during the call would refill RightInfoMFTFile.
    const TFile f = RightInfoMFTFile;
    OnShowFileRecordProperties(HexViewerInfo.DriveNumber, f, f.FileInfo.blnDeleted,
                               Fmt(HT(49, "MFT record %s"), std::to_string(f.FileInfo.FirstCluster)));
}

void TfHexViewer::ShowPartitionProperties() {
    const QModelIndex i = vstRightInfo->currentIndex();
    if (!i.isValid() || size_t(i.row()) >= RightInfoPartitions.size()) return;
    // The number is taken out now, as FillRightInfo clears the list it comes from.
    const int drive = RightInfoPartitions[size_t(i.row())];
    if (Drives.IsWrongNumber(drive)) return;
    {
        // A drive's properties are read at the user's asking, as from the main window.
        const TUserCommand command;
        // Without a launcher, or when it returns false, the list stays as it is.
        if (!Launchers.DriveProperties || !Launchers.DriveProperties(drive)) return;
    }
    // Builds the list anew from the drive information as it stands after the dialog.
    FillRightInfo();
    // Looks for the drive by number, because its row may have moved; if it is gone, no row is
    // selected.
    const auto it = std::find(RightInfoPartitions.begin(), RightInfoPartitions.end(), drive);
    if (it != RightInfoPartitions.end()) {
        vstRightInfo->setCurrentIndex(RightInfoModel->index(int(it - RightInfoPartitions.begin()), 0));
        UpdateRightInfoCommands();
        vstRightInfo->setFocus();
    }
}

// Returns true for keys it uses up, which eventFilter then keeps from the tree.
bool TfHexViewer::RightInfoKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Alt+Enter opens the properties when that command is visible; a disabled action ignores
        // the trigger. Otherwise Enter goes to the row's place.
        if ((e->modifiers() & Qt::AltModifier) && actRightInfoProperties->isVisible()) actRightInfoProperties->trigger();
        else if (actRightInfoGotoSector->isEnabled()) RightInfoGotoSector();
        return true;
    }
    if (e->key() == Qt::Key_Menu) {
        const QModelIndex i = vstRightInfo->currentIndex();
        if (i.isValid() && (actRightInfoGotoSector->isEnabled() || actRightInfoProperties->isVisible())) {
            const QRect r = vstRightInfo->visualRect(i);
            // The menu opens inside the current row, half a row height in from its top left
            // corner, as the key gives no mouse position.
            pmRightInfo->popup(vstRightInfo->viewport()->mapToGlobal(r.topLeft() + QPoint(r.height() / 2, r.height() / 2)));
        }
        // The key is used up even when there is no command to offer.
        return true;
    }
    return false;
}
