/*
 * Lets the user pick a physical disk and a sector range and adds that range to the drive list as a
 * virtual partition. Run fills the reused dialog, blocks in exec and returns the new drive number,
 * or a negative one when none was made. A change of disk goes through cbDrivesChange, which gives
 * the size frame its new limit; a change of range goes to UpdateCreateEnabled. btnCreateClick
 * converts the range to the disk's own sectors and leaves the result in CreatedDriveNumber for
 * Run.
 */
#include "sectortools/uCreateVirtualPartition.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "common/uViewWork.h"
#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "sectortools/uDiskSize.h"
#include "sectortools/uDiskTools.h"
#include "sectortools/uFindPartitions.h"
#include "engine/e_uFailures.h"
#include "gui/uTableText.h"

namespace {
constexpr char kHelpTopic[] = "main_about.htm";
}  // namespace

TfCreateVirtualPartition* CreateVirtualPartitionDialog() {
    // One parentless dialog serves all calls; QPointer turns null if it is destroyed, and a new
    // one is then made.
    static QPointer<TfCreateVirtualPartition> w;
    if (!w) w = new TfCreateVirtualPartition(nullptr);
    return w;
}

TfCreateVirtualPartition::TfCreateVirtualPartition(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fCreateVirtualPartition"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    gbPhysicalDrive = new QGroupBox(this);
    auto* dv = new QVBoxLayout(gbPhysicalDrive);
    cbDrives = new QComboBox(gbPhysicalDrive);
    cbDrives->setObjectName(QStringLiteral("cbDrives"));
    dv->addWidget(cbDrives);
    v->addWidget(gbPhysicalDrive);
    gbSize = new QGroupBox(this);
    auto* sv = new QVBoxLayout(gbSize);
    frDiskSize = new TfrDiskSize(gbSize);
    sv->addWidget(frDiskSize);
    v->addWidget(gbSize, 1);
    const TDiskToolButtons row = AddDiskToolButtons(this, v, kHelpTopic, "btnCreate", "btnCancel");
    btnHelp = row.Help;
    actHelp = row.HelpAction;
    btnCreate = row.Action;
    btnCancel = row.Close;

    connect(btnCreate, &QPushButton::clicked, this, [this] { btnCreateClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // activated is emitted for the user's choice and not for changes made in code, so Run has to
    // call cbDrivesChange itself after filling the list.
    connect(cbDrives, qOverload<int>(&QComboBox::activated), this, [this](int) { cbDrivesChange(); });
    // An empty range makes no partition.
    frDiskSize->OnChanged = [this] { UpdateCreateEnabled(); };
    ChangeLanguage();
    resize(380, 300);
}

void TfCreateVirtualPartition::ChangeLanguage() {
    setWindowTitle(T(s_CreateVirtual, 0, "Create Virtual Partition"));
    gbPhysicalDrive->setTitle(QStringLiteral(" %1 ").arg(T(s_CreateVirtual, 1, "Physical Disk")));
    gbSize->setTitle(QStringLiteral(" %1 ").arg(T(s_CreateVirtual, 2, "Size")));
    btnCreate->setText(T(e_Controls, 13, "Create"));
    btnCancel->setText(T(e_Controls, 11, "Close"));
    btnHelp->setText(T(e_Controls, 2, "Help"));
    actHelp->setText(btnHelp->text());
    frDiskSize->ApplyLanguage();
}

int TfCreateVirtualPartition::Run(int DriveNumber) {
    CreatedDriveNumber = -1;
    const int given = DriveNumber;
    aDriveNumber = DriveNumber;
    try {
        SetRightToLeftParams(this);
        ChangeLanguage();
        const int parent = ParentDiskOf(given);
        // A partition cannot be the base here, so its parent disk is selected instead, while the
        // number given is kept to preset the range further down.
        if (parent >= 0) aDriveNumber = parent;
        if (!Drives.IsWrongNumber(aDriveNumber)) Drives.GetInfo(aDriveNumber, false, false, false);
        FillPhysicalDrives(cbDrives, aDriveNumber);
        frDiskSize->PrepareInfo(false);
        cbDrivesChange();
        if (parent >= 0) {
            const TDriveInfo& d = Drives.List[size_t(given)];
            // The drive list counts in the drive's own sectors, the frame in sectors of 512 bytes.
            // With 4096 bytes per sector the factor is 8, so first sector 256 is shown as 2048.
            // Sizes of 512 or less, including an unset 0, use 1.
            const int64_t per512 = d.BytesPerSector > 512 ? d.BytesPerSector / 512 : 1;
            // Set after cbDrivesChange, so that the frame already has the size of the parent disk
            // this range lies on.
            frDiskSize->SetFirstSector(d.FirstSector * per512);
            frDiskSize->SetSectorsCount(d.SectorsCount * per512);
        }
        cbDrives->setFocus();
    } catch (...) {
        NoteCaughtException("virtual partition dialog");
        return -1;
    }
    // Accepted alone does not mean success: the dialog also accepts after a refusal, and
    // CreatedDriveNumber is then negative.
    return exec() == QDialog::Accepted ? CreatedDriveNumber : -1;
}

void TfCreateVirtualPartition::UpdateCreateEnabled() {
    btnCreate->setEnabled(frDiskSize->DiskSize() > 0 && frDiskSize->GetSectorsCount() > 0);
}

void TfCreateVirtualPartition::cbDrivesChange() {
    // Each list entry carries its drive number as data, because its position in the box need not
    // match the drive list. An empty list gives -1, then size 0, which keeps Create disabled.
    FSelectedDriveNumber = cbDrives->currentIndex() >= 0 ? cbDrives->currentData().toInt() : -1;
    frDiskSize->SetDiskSize(Drives.IsWrongNumber(FSelectedDriveNumber) ? 0 : Drives.GetSize(FSelectedDriveNumber, false));
    UpdateCreateEnabled();
}

void TfCreateVirtualPartition::btnCreateClick() {
    // Disabled before messages are processed, so a second click waiting in the queue cannot create
    // the partition twice.
    btnCreate->setEnabled(false);
    ProcessMessages();
    try {
        // The partition the user asked for: its boot sector is read here, at that word.
        const TUserCommand command;
        // The frame counts 512-byte sectors; the drive list counts the disk's own.
        int64_t per = 1;
        if (!Drives.IsWrongNumber(FSelectedDriveNumber) && Drives.List[size_t(FSelectedDriveNumber)].BytesPerSector > 512)
            per = Drives.List[size_t(FSelectedDriveNumber)].BytesPerSector / 512;
        // The reverse of the conversion in Run: with 4096-byte sectors, 2048 in the frame becomes
        // 256. The division is whole, so a start or count that is not a multiple of the factor is
        // rounded down.
        CreatedDriveNumber = Drives.CreateVirtual(FSelectedDriveNumber, frDiskSize->GetFirstSector() / per,
                                                  frDiskSize->GetSectorsCount() / per);
    } catch (...) {
        NoteCaughtException("creating a virtual partition");
        return;
    }
    // The drive list refused the range: say so; the dialog still closes and hands back -1.
    if (CreatedDriveNumber < 0)
        Prompt(TPromptKind::Warning, TPromptButtons::Ok,
               T(s_CreateVirtual, 3, "The virtual partition could not be created.").toStdString());
    accept();
}
