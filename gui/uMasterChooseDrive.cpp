#include "gui/uMasterChooseDrive.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "common/e_uLanguage.h"
#include "gui/uGuiFunctions.h"
#include "gui/uListViews.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"

namespace {

constexpr int kDriveRole = TDriveListModel::DriveNumberRole;
constexpr int kGroupRole = TDriveListModel::IsGroupRole;

// The page's group of a drive (1 to 5).
int PageGroupOf(int n) {
    if (Drives.IsVolume(n) && !Drives.IsFloppy(n) && !Drives.IsRemovable(n)) return 1;
    if (Drives.IsFloppy(n) || Drives.IsRemovable(n)) return 2;
    if (Drives.IsFound(n)) return 4;
    if (Drives.IsMounted(n)) return 5;
    return 3;
}

// Whether the page may choose a drive by itself: one that can be read, neither a device
// this user may not read nor one that did not answer (its analysis could only say so).
bool CanPreselect(int n) {
    if (Drives.IsWrongNumber(n)) return false;
    const TDriveInfo& d = Drives.List[size_t(n)];
    return !d.NoAccess && !d.NotAnswering;
}

// The group identifiers of the shared drive-list headers, by the page's group.
constexpr int kHeaderGroup[6] = {0, dgHardDiskVolumes, dgRemovableVolumes, dgPhysicalDisks, dgFoundPartitions,
                                 dgMountedImages};

}  // namespace

int TfrmMasterChooseDrive::DriveRank(int aDriveNumber) {
    static constexpr int kRank[6] = {0, 5, 4, 3, 2, 1};
    return kRank[PageGroupOf(aDriveNumber)];
}

bool TfrmMasterChooseDrive::DriveLess(int a, int b) {
    if (Drives.IsWrongNumber(a) || Drives.IsWrongNumber(b)) return false;
    const int ra = DriveRank(a), rb = DriveRank(b);
    if (ra != rb) return ra < rb;
    return CompareDriveNames(Drives, a, b) < 0;
}

TfrmMasterChooseDrive::TfrmMasterChooseDrive(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMasterChooseDrive"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    lvMain = new TDriveListView(this);
    lvMain->setObjectName(QStringLiteral("lvMain"));
    lvMain->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvMain->setSortingEnabled(false);
    lvMain->setIconSize(QSize(16, 16));
    DriveModel = new QStandardItemModel(0, 3, this);
    lvMain->setModel(DriveModel);
    lvMain->header()->setSectionsClickable(false);
    lvMain->viewport()->installEventFilter(this);
    v->addWidget(lvMain, 1);
    pnButtons = new QWidget(this);
    pnButtons->setObjectName(QStringLiteral("pnButtons"));
    auto* h = new QHBoxLayout(pnButtons);
    h->setContentsMargins(0, 6, 0, 0);
    btnMountImage = new QPushButton(pnButtons);
    btnMountImage->setObjectName(QStringLiteral("btnMountImage"));
    btnFindPartition = new QPushButton(pnButtons);
    btnFindPartition->setObjectName(QStringLiteral("btnFindPartition"));
    for (QPushButton* b : {btnMountImage, btnFindPartition}) b->setAutoDefault(false);
    h->addWidget(btnMountImage);
    h->addWidget(btnFindPartition);
    h->addStretch(1);
    v->addWidget(pnButtons);
    connect(btnMountImage, &QPushButton::clicked, this, &TfrmMasterChooseDrive::btnMountImageClick);
    connect(btnFindPartition, &QPushButton::clicked, this, &TfrmMasterChooseDrive::btnFindPartitionClick);
    connect(lvMain->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (OnSelectionChanged) OnSelectionChanged(IsSelected());
    });
    connect(lvMain, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.data(kGroupRole).toBool()) return;
        if (!lvMain->selectionModel()->isRowSelected(index.row(), index.parent())) return;
        if (OnDoubleClick) OnDoubleClick();
    });
    ApplyTexts();
}

namespace {
// The designed widths of Name, Type and Size.
constexpr std::array<int, 3> kColumnWidths{165, 120, 70};
}  // namespace

void TfrmMasterChooseDrive::ApplyTexts() {
    btnMountImage->setText(Q(FormText(Main, 16, "Mount Image")));
    btnFindPartition->setText(Q(FormText(Main, 17, "Find Partitions")));
    DriveModel->setHorizontalHeaderLabels({Q(Txt(e_Files, 11)), Q(Txt(e_Files, 12)), Q(Txt(e_Files, 13))});
    for (int c = 0; c < 3; ++c) lvMain->header()->resizeSection(c, kColumnWidths[size_t(c)]);
}

void TfrmMasterChooseDrive::FitColumns() {
    try {
        // A name, a type ("Not readable by this user") or a size longer than its column is
        // given the room the list has to spare; the columns keep their designed widths when
        // it has none.
        QHeaderView* header = lvMain->header();
        std::vector<int> want(3, 0);
        int room = lvMain->viewport()->width();
        for (int c = 0; c < 3; ++c) {
            const int need = std::max(static_cast<const QAbstractItemView*>(lvMain)->sizeHintForColumn(c), header->sectionSizeHint(c));
            want[size_t(c)] = std::max(0, need - kColumnWidths[size_t(c)]);
            room -= kColumnWidths[size_t(c)];
        }
        const std::vector<int> extra = ShareRoom(want, room);
        for (int c = 0; c < 3; ++c) header->resizeSection(c, kColumnWidths[size_t(c)] + extra[size_t(c)]);
        // The list asks for the width its columns need (up to twice their designed widths),
        // so that the wizard grows to show them where the screen has room.
        const int designed = kColumnWidths[0] + kColumnWidths[1] + kColumnWidths[2];
        const int needed = designed + want[0] + want[1] + want[2];
        const int edges = 2 * lvMain->frameWidth() + lvMain->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lvMain);
        lvMain->setMinimumWidth(std::min(needed, 2 * designed) + edges);
    } catch (...) {
        // Column widths only: the list keeps the ones it has.
    }
}

bool TfrmMasterChooseDrive::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == lvMain->viewport() && Event->type() == QEvent::Resize) FitColumns();
    return QWidget::eventFilter(Watched, Event);
}

void TfrmMasterChooseDrive::FillList() {
    try {
        DriveModel->removeRows(0, DriveModel->rowCount());
        std::vector<int> order;
        for (int n = 0; n < Drives.Count(); ++n) order.push_back(n);
        std::stable_sort(order.begin(), order.end(), DriveLess);
        // Groups in identifier order, each with its rows in list order.
        const std::array<int, 6> counts = CountDriveListGroups(Drives, true);
        for (int group = 1; group <= 5; ++group) {
            QList<QList<QStandardItem*>> rows;
            for (int n : order) {
                if (PageGroupOf(n) != group) continue;
                const TDriveInfo& d = Drives.List[size_t(n)];
                auto* name = new QStandardItem(IconOfIndex(d.DriveIcon), Q(d.Caption));
                name->setData(n, kDriveRole);
                // Images of the same name in different folders are told apart by their path.
                if (Drives.IsMounted(n)) name->setToolTip(Q(d.Drive));
                auto* type = new QStandardItem(Q(Drives.GetDriveTypeCaption(n)));
                const int64_t size = Drives.KnownSize(n);
                auto* sizeItem = new QStandardItem(size > 0 ? Q(FormatFileSize(size)) : QString());
                sizeItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                for (QStandardItem* i : {name, type, sizeItem}) {
                    i->setData(n, kDriveRole);
                    i->setEditable(false);
                }
                rows.push_back({name, type, sizeItem});
            }
            if (rows.isEmpty()) continue;
            const int header = kHeaderGroup[group];
            auto* g = new QStandardItem(Q(DriveListGroupHeader(header, counts[size_t(header - 1)])));
            g->setData(true, kGroupRole);
            g->setFlags(Qt::ItemIsEnabled);
            for (auto& r : rows) g->appendRow(r);
            QList<QStandardItem*> groupRow{g};
            for (int c = 1; c < 3; ++c) {
                auto* filler = new QStandardItem;
                filler->setData(true, kGroupRole);
                filler->setFlags(Qt::ItemIsEnabled);
                groupRow.push_back(filler);
            }
            DriveModel->appendRow(groupRow);
        }
        lvMain->CreateDriveListGroups();
        FitColumns();
    } catch (...) {
        NoteCaughtException("list of drives");
    }
}

void TfrmMasterChooseDrive::PrepareInfo() {
    try {
        ApplyTexts();
        FillList();
        int chosen = Drives.Current;
        std::vector<int> viewDrives;
        if (OnGetDriveView && OnGetDriveView(viewDrives)) {
            if (viewDrives.size() == 1) {
                chosen = viewDrives[0];
            } else {
                chosen = Drives.Current;
                for (int n = 0; n < Drives.Count(); ++n)
                    if (Drives.IsVolume(n) && !Drives.IsFloppy(n) && CanPreselect(n)) {
                        chosen = n;
                        break;
                    }
            }
        }
        // A drive that cannot be read is not chosen for the user: none is then.
        if (CanPreselect(chosen)) SetDriveNumber(chosen);
    } catch (...) {
        NoteCaughtException("list of drives");
    }
}

int TfrmMasterChooseDrive::DriveNumber() const {
    const QModelIndexList rows = lvMain->selectionModel()->selectedRows();
    if (rows.isEmpty()) return 0;
    const QVariant v = rows.first().data(kDriveRole);
    if (!v.isValid() || Drives.IsWrongNumber(v.toInt())) return 0;
    return v.toInt();
}

void TfrmMasterChooseDrive::SetDriveNumber(int Value) {
    for (int g = 0; g < DriveModel->rowCount(); ++g) {
        QStandardItem* group = DriveModel->item(g);
        for (int r = 0; r < group->rowCount(); ++r) {
            if (group->child(r)->data(kDriveRole).toInt() != Value) continue;
            const QModelIndex i = group->child(r)->index();
            lvMain->selectionModel()->setCurrentIndex(
                i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            lvMain->scrollTo(i);
            lvMain->setFocus();
            return;
        }
    }
}

bool TfrmMasterChooseDrive::IsSelected() const { return lvMain->selectionModel()->hasSelection(); }

void TfrmMasterChooseDrive::OnDriveAdded(int) {
    FillList();
    if (OnSelectionChanged) OnSelectionChanged(IsSelected());
}

void TfrmMasterChooseDrive::OnDriveDeleted(int) {
    FillList();
    if (OnSelectionChanged) OnSelectionChanged(IsSelected());
}

int TfrmMasterChooseDrive::MountedChoice(int First) const {
    // The image is the first drive the command adds: a whole disk's partitions and then its
    // unallocated areas follow it. Its volumes are what a recovery reads; a search for lost
    // partitions reads the whole disk.
    if (MountChoosesWholeImage || Drives.IsWrongNumber(First)) return First;
    int chosen = First;
    for (int d = First + 1; d < Drives.Count(); ++d) {
        const TDriveInfo& e = Drives.List[size_t(d)];
        if (e.Drive == Drives.List[size_t(First)].Drive && e.DriveType == dtPartitionImage && e.FirstSector > 0 &&
            e.ReceivedType != rtByUnallocatedSpace)
            chosen = d;
    }
    return chosen;
}

void TfrmMasterChooseDrive::btnMountImageClick() {
    try {
        const int before = Drives.Count();
        if (OnMountImage) OnMountImage();
        if (Drives.Count() > before) SetDriveNumber(MountedChoice(before));
    } catch (...) {
        NoteCaughtException("opening a disk image");
    }
}

void TfrmMasterChooseDrive::btnFindPartitionClick() {
    try {
        const int found = OnFindPartitions ? OnFindPartitions(DriveNumber()) : -1;
        if (!Drives.IsWrongNumber(found)) SetDriveNumber(found);
    } catch (...) {
        NoteCaughtException("finding partitions");
    }
}
