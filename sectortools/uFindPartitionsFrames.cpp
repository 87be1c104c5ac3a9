// The two frames of the find-partitions dialog: the options (disk, file systems, range)
// and the results (the found partitions as the search adds them, with its progress).
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uSystemIcons.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uGeneral.h"
#include "sectortools/uDiskSize.h"
#include "sectortools/uFindPartitions.h"
#include "engine/e_uFailures.h"
#include "gui/uTableText.h"

namespace {
QString Spaced(const QString& s) { return QStringLiteral(" %1 ").arg(s); }
}  // namespace

// The item data carries the index in the drive list, because the box position differs from it as
// soon as another kind of drive stands in between: physical drives at indexes 0 and 3 take
// positions 0 and 1, and choosing the second returns 3.
int FillPhysicalDrives(QComboBox* Box, int Selected) {
    // The refill emits no change signals, so a caller has to act on the new choice itself, as
    // PrepareInfo does by calling cbDrivesChange.
    const QSignalBlocker block(Box);
    Box->clear();
    for (int n = 0; n < Drives.Count(); ++n)
        if (Drives.IsPhysical(n)) Box->addItem(QString::fromStdString(Drives.List[size_t(n)].Caption), n);
    // findData gives -1 when Selected is no physical drive in the list; the first item then stands
    // in, and an empty box keeps index -1.
    const int i = Box->findData(Selected);
    Box->setCurrentIndex(i >= 0 ? i : (Box->count() > 0 ? 0 : -1));
    return Box->currentIndex() >= 0 ? Box->currentData().toInt() : -1;
}

int ParentDiskOf(int aDriveNumber) {
    // The range check comes first because both IsPhysical and the List access below take the
    // number as an index. PrepareInfo reads -1 as "there is no volume range to preset".
    if (Drives.IsWrongNumber(aDriveNumber) || Drives.IsPhysical(aDriveNumber)) return -1;
    const std::string& drive = Drives.List[size_t(aDriveNumber)].Drive;
    for (int n = 0; n < Drives.Count(); ++n)
        if (Drives.IsPhysical(n) && Drives.List[size_t(n)].Drive == drive) return n;
    return -1;
}

// ---------------------------------------------------------------------------
// Options

TfrmFindPartitionsOptions::TfrmFindPartitionsOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFindPartitionsOptions"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    gbPhysicalDrive = new QGroupBox(this);
    auto* dv = new QVBoxLayout(gbPhysicalDrive);
    cbDrives = new QComboBox(gbPhysicalDrive);
    cbDrives->setObjectName(QStringLiteral("cbDrives"));
    dv->addWidget(cbDrives);
    v->addWidget(gbPhysicalDrive);
    gbSystem = new QGroupBox(this);
    auto* sv = new QHBoxLayout(gbSystem);
    cbFAT12 = new QCheckBox(QStringLiteral("FAT12"), gbSystem);
    cbFAT16 = new QCheckBox(QStringLiteral("FAT16"), gbSystem);
    cbFAT32 = new QCheckBox(QStringLiteral("FAT32"), gbSystem);
    cbNTFS = new QCheckBox(QStringLiteral("NTFS"), gbSystem);
    cbFAT12->setObjectName(QStringLiteral("cbFAT12"));
    cbFAT16->setObjectName(QStringLiteral("cbFAT16"));
    cbFAT32->setObjectName(QStringLiteral("cbFAT32"));
    cbNTFS->setObjectName(QStringLiteral("cbNTFS"));
    // These two ticks are only a starting state: cbDrivesChange sets FAT12 and FAT16 anew from the
    // disk size but leaves FAT32 and NTFS as the user has them.
    cbFAT32->setChecked(true);
    cbNTFS->setChecked(true);
    for (QCheckBox* b : {cbFAT12, cbFAT16, cbFAT32, cbNTFS}) sv->addWidget(b);
    v->addWidget(gbSystem);
    gbSize = new QGroupBox(this);
    auto* rv = new QVBoxLayout(gbSize);
    frDiskSize = new TfrDiskSize(gbSize);
    rv->addWidget(frDiskSize);
    v->addWidget(gbSize, 1);
    // activated comes only from a choice by the user, not from setCurrentIndex, so code that sets
    // the box must call cbDrivesChange itself.
    connect(cbDrives, qOverload<int>(&QComboBox::activated), this, [this](int) { cbDrivesChange(); });
}

// Sets the page up for a drive. A volume is replaced by the disk it lies on, and its own extent
// becomes the preset range; for a physical drive the range stays as SetDiskSize leaves it.
void TfrmFindPartitionsOptions::PrepareInfo(int DriveNumber) {
    gbPhysicalDrive->setTitle(Spaced(T(s_FindPartitions, 3, "Physical Disk")));
    gbSystem->setTitle(Spaced(T(s_FindPartitions, 2, "File Systems")));
    gbSize->setTitle(Spaced(T(s_FindPartitions, 1, "Search Range")));
    FDriveNumber = DriveNumber;
    const int parent = ParentDiskOf(DriveNumber);
    if (parent >= 0) FDriveNumber = parent;
    if (!Drives.IsWrongNumber(DriveNumber)) Drives.GetInfo(DriveNumber, false, false, false);
    FillPhysicalDrives(cbDrives, FDriveNumber);
    frDiskSize->PrepareInfo(parent < 0);
    // Reads the drive number back from the box and hands the disk size to frDiskSize. It runs
    // before the volume's range is set below, so that the range is the last thing written.
    cbDrivesChange();
    if (parent >= 0 && !Drives.IsWrongNumber(DriveNumber)) {
        const TDriveInfo& d = Drives.List[size_t(DriveNumber)];
        // The range counts sectors of 512 bytes, while the drive list counts in the volume's own
        // sectors. With 4096 bytes per sector the factor is 8, so first sector 256 becomes 2048; a
        // size of 512 or less, 0 included, gives factor 1.
        const int64_t per512 = d.BytesPerSector > 512 ? d.BytesPerSector / 512 : 1;
        frDiskSize->SetFirstSector(d.FirstSector * per512);
        frDiskSize->SetSectorsCount(d.SectorsCount * per512);
    }
}

// Takes the box as the truth: when PrepareInfo was given a number that is not in the box, the
// first disk shown replaces it here. Without any disk the number is -1, the size 0 and the file
// system boxes are disabled.
void TfrmFindPartitionsOptions::cbDrivesChange() {
    FDriveNumber = cbDrives->currentIndex() >= 0 ? cbDrives->currentData().toInt() : -1;
    aDiskSize = Drives.IsWrongNumber(FDriveNumber) ? 0 : Drives.GetSize(FDriveNumber, false);
    if (aDiskSize > 0) {
        // The limit is 2 GiB inclusive: 2147483648 bytes give exactly 2.0 and tick both boxes, one
        // sector more clears them. Each change of disk overwrites what the user ticked here,
        // whereas a size of 0 leaves the ticks alone.
        const bool small = double(aDiskSize) / double(int64_t(1) << 30) <= 2.0;
        cbFAT16->setChecked(small);
        cbFAT12->setChecked(small);
    }
    for (QCheckBox* b : {cbFAT12, cbFAT16, cbFAT32, cbNTFS}) b->setEnabled(aDiskSize > 0);
    frDiskSize->SetDiskSize(aDiskSize);
    // Called last, so that the listener finds the drive number, the size and the boxes already
    // updated.
    if (OnDriveChange) OnDriveChange();
}

// Builds a bit set in which each ds constant is a bit position, not a mask: with FAT32 and NTFS
// ticked the result is (1 << dsFAT32) | (1 << dsNTFS). With nothing ticked it is 0.
TDriveSystems TfrmFindPartitionsOptions::DriveSystems() const {
    TDriveSystems s = 0;
    if (cbFAT12->isChecked()) s |= 1u << dsFAT12;
    if (cbFAT16->isChecked()) s |= 1u << dsFAT16;
    if (cbFAT32->isChecked()) s |= 1u << dsFAT32;
    if (cbNTFS->isChecked()) s |= 1u << dsNTFS;
    return s;
}

int64_t TfrmFindPartitionsOptions::FirstSector() const { return frDiskSize->GetFirstSector(); }
int64_t TfrmFindPartitionsOptions::SectorsCount() const { return frDiskSize->GetSectorsCount(); }

// ---------------------------------------------------------------------------
// Results

TfrmFindPartitionsResults::TfrmFindPartitionsResults(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFindPartitionsResults"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    lvPartitions = new QTreeWidget(this);
    lvPartitions->setObjectName(QStringLiteral("lvPartitions"));
    lvPartitions->setColumnCount(4);
    lvPartitions->setRootIsDecorated(false);
    lvPartitions->setUniformRowHeights(true);
    lvPartitions->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPartitions->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPartitions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPartitions->setColumnWidth(0, 120);
    lvPartitions->setColumnWidth(1, 80);
    lvPartitions->setColumnWidth(2, 70);
    lvPartitions->setColumnWidth(3, 70);
    // The key press goes to the list, not to this page, so the page has to watch the list to catch
    // Enter.
    lvPartitions->installEventFilter(this);
    v->addWidget(lvPartitions, 1);
    pnProgress = new QWidget(this);
    auto* pv = new QHBoxLayout(pnProgress);
    pv->setContentsMargins(0, 0, 0, 0);
    pgMain = new QProgressBar(pnProgress);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    pgMain->setRange(0, 100);
    pgMain->setTextVisible(false);
    lblProgress = new QLabel(QStringLiteral("0%"), pnProgress);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setMinimumWidth(40);
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pv->addWidget(pgMain, 1);
    pv->addWidget(lblProgress);
    pnProgress->hide();
    v->addWidget(pnProgress);
    lblReadFailures = new QLabel(this);
    lblReadFailures->setObjectName(QStringLiteral("lblReadFailures"));
    lblReadFailures->setWordWrap(true);
    lblReadFailures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblReadFailures->setStyleSheet(QStringLiteral("color: #c00000"));
    lblReadFailures->hide();
    v->addWidget(lblReadFailures);
    connect(lvPartitions, &QTreeWidget::itemDoubleClicked, this, [this] { ChooseSelected(); });
    // Must stay behind the creation of lvPartitions, whose header it fills and measures.
    ChangeLanguage();
}

void TfrmFindPartitionsResults::ChangeLanguage() {
    // The text is a format with one %d, which AddFoundDrive fills with a number; a translation has
    // to keep that placeholder.
    lngFoundName = T(s_FindPartitions, 4, "Partition %d").toStdString();
    // The captions go in before the widths are worked out, since sectionSizeHint measures the
    // caption that is set at that moment.
    lvPartitions->setHeaderLabels({T(s_FindPartitions, 5, "Name"), T(s_FindPartitions, 6, "File System"),
                                   T(s_FindPartitions, 7, "Start"), T(s_FindPartitions, 8, "Size")});
    lvPartitions->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    lvPartitions->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    // Each column at least as wide as its caption in the language shown ("Файловая система").
    static constexpr int kWidths[] = {120, 80, 70, 70};
    // A caption that needs 135 pixels widens the second column from 80 to 135, a shorter one
    // leaves it at 80. Widths the user dragged are overwritten.
    for (int c = 0; c < 4; ++c)
        lvPartitions->setColumnWidth(c, std::max(kWidths[c], lvPartitions->header()->sectionSizeHint(c)));
}

int TfrmFindPartitionsResults::ListWidthNeeded() const {
    // The scroll bar is counted even while it is hidden, so that its appearance during a search
    // does not cover part of the last column.
    int w = 2 * lvPartitions->frameWidth() + lvPartitions->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < lvPartitions->columnCount(); ++c) w += lvPartitions->columnWidth(c);
    return w;
}

// Brackets a search: true empties the page and attaches it to the drive list's callbacks, false
// detaches it. The rows are cleared only at the start, so they remain as the results afterwards.
void TfrmFindPartitionsResults::ChangeSearchingStatus(bool Status) {
    Drives.CanSearch = Status;
    if (Status) {
        lvPartitions->clear();
        ShowReadFailures({});
        pgMain->setValue(0);
        lblProgress->setText(QStringLiteral("0%"));
        // The callbacks are stored in Drives, not in this page. The guarded pointer turns null
        // when the page is destroyed, and a call that still arrives then does nothing.
        QPointer<TfrmFindPartitionsResults> self(this);
        Drives.OnFound = [self](int n) {
            if (self) self->AddFoundDrive(n);
        };
        Drives.OnFindProgressChanged = [self](double p) {
            if (self) self->SetProgress(p);
        };
    } else {
        Drives.OnFound = nullptr;
        Drives.OnFindProgressChanged = nullptr;
    }
    pnProgress->setVisible(Status);
    ProcessMessages();
}

// Runs as the OnFound callback in the middle of a search, so an exception is noted and goes no
// further: one row is lost, not the search.
void TfrmFindPartitionsResults::AddFoundDrive(int aDriveNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber)) return;
        // A drive number reported twice keeps its first row.
        for (int i = 0; i < lvPartitions->topLevelItemCount(); ++i)
            if (lvPartitions->topLevelItem(i)->data(0, Qt::UserRole).toInt() == aDriveNumber) return;
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        // The || binds tighter than the ?:, so a found partition gets a numbered name even if it
        // has a caption. With FoundCount at 3 the English name is "Partition 3".
        const std::string name =
            Drives.IsFound(aDriveNumber) || d.Caption.empty() ? Fmt(lngFoundName, Drives.FoundCount) : d.Caption;
        // Scales the start to 512-byte units, which the Start column turns into bytes: sector 256
        // of 4096 bytes gives 256 * 8 * 512 = 1048576.
        const int64_t per512 = d.BytesPerSector > 512 ? d.BytesPerSector / 512 : 1;
        auto* item = new QTreeWidgetItem(
            QStringList{QString::fromStdString(name), QString::fromStdString(Drives.GetSystemNameBySystem(aDriveNumber, true)),
                        QString::fromStdString(FormatFileSize(d.FirstSector * per512 * 512)),
                        QString::fromStdString(FormatFileSize(Drives.GetSize(aDriveNumber, false)))});
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setIcon(0, IconOfIndex(d.DriveIcon));
        // The row's link to the drive list; the duplicate check above and ChooseSelected both read
        // it.
        item->setData(0, Qt::UserRole, aDriveNumber);
        lvPartitions->addTopLevelItem(item);
        lvPartitions->scrollToItem(item);
    } catch (...) {
        NoteCaughtException("listing found partition " + std::to_string(aDriveNumber));
    }
}

void TfrmFindPartitionsResults::SetProgress(double p) {
    // Written as a negation so that NaN also becomes 0; p < 0 would let it through to the integer
    // conversions below.
    if (!(p > 0)) p = 0;
    if (p > 1) p = 1;
    // Both conversions cut off the fraction, so 0.999 shows 99% and only 1 shows 100%. Steps such
    // as 0.421 to 0.428 stay at 42 and touch neither widget.
    const int pos = int(pgMain->maximum() * p);
    if (pgMain->value() != pos) pgMain->setValue(pos);
    const QString text = QStringLiteral("%1%").arg(int(p * 100));
    if (lblProgress->text() != text) lblProgress->setText(text);
}

void TfrmFindPartitionsResults::ShowReadFailures(const std::string& Text) {
    lblReadFailures->setText(QString::fromStdString(Text));
    lblReadFailures->setVisible(!Text.empty());
}

// Shared end of a double click and of Enter. The search flag is cleared first, and the row is
// fetched only after ProcessMessages, so no item pointer is held while other handlers may change
// the list.
void TfrmFindPartitionsResults::ChooseSelected() {
    Drives.CanSearch = false;
    ProcessMessages();
    QTreeWidgetItem* item = lvPartitions->currentItem();
    // A current item need not be selected, for example after Ctrl+click has deselected it; such a
    // row is not chosen.
    if (item && item->isSelected() && OnLastFoundDriveNumberChange)
        OnLastFoundDriveNumberChange(item->data(0, Qt::UserRole).toInt());
}

bool TfrmFindPartitionsResults::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == lvPartitions && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ChooseSelected();
            // The key counts as handled, so it does not travel on to the dialog and press its
            // default button.
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}
