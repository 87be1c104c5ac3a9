/*
 * Lets the user save a drive, or a range of its sectors, as a .dsk image and tells how it went.
 * Run fills the reused dialog through FormShow and blocks in exec. Path edits go to edPathChange,
 * range and compression changes to UpdateSpaceRequired, and both decide whether Save is enabled.
 * btnSaveClick checks target and space, then calls Drives.Save between SetSaving(true) and
 * SetSaving(false). The shared Drives object carries the state: CanSave is set for a save and
 * cleared to stop it, and OnSaveProgressChanged feeds the bar.
 */
#include "sectortools/uCreateImage.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "common/e_uLanguage.h"
#include "common/uViewWork.h"
#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uImages.h"
#include "sectortools/uDiskSize.h"
#include "sectortools/uDiskTools.h"
#include "engine/e_uFailures.h"
#include "gui/uTableText.h"

namespace {
std::string S(const TTextTable& table, size_t i, const char* fallback) { return T(table, i, fallback).toStdString(); }
constexpr char kHelpTopic[] = "using_disk_images.htm";

// Keeps the trailing slash, so FolderPart(p) + NamePart(p) gives p again: "/mnt/a.dsk" splits into
// "/mnt/" and "a.dsk". Without a slash the folder is empty and the whole text is the name.
std::string FolderPart(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}
std::string NamePart(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}
// The nearest folder of an absolute path that exists; empty for a relative path.
std::string ExistingFolderOf(const std::string& Path) {
    if (Path.empty() || Path[0] != '/') return {};
    std::string f = FolderPart(Path);
    // Climbs one folder per turn until stat finds a directory. For "/mnt/new/a.dsk" where "new"
    // does not exist it tries "/mnt/new/", drops the slash and cuts back to "/mnt/". The result
    // ends in a slash, and the root is returned untested when nothing below it exists.
    while (f.size() > 1) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return f;
        if (f.back() == '/') f.pop_back();
        f = FolderPart(f);
    }
    return "/";
}
}  // namespace

std::string DiskImagePathOf(const std::string& Chosen) {
    const std::string name = NamePart(Chosen);
    // The dot is searched in the name alone, so "/a.b/disk" becomes "/a.b/disk.dsk". Only the last
    // extension goes: "disk.tar.gz" gives "disk.tar.dsk". A dot in first place starts a hidden
    // name, not an extension, so ".disk" becomes ".disk.dsk".
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) return FolderPart(Chosen) + name.substr(0, dot) + ".dsk";
    return Chosen + ".dsk";
}

std::string DiskImageNameOf(const std::string& Caption) {
    std::string out;
    // Works byte by byte, which leaves UTF-8 text whole, since the bytes of its multi-byte
    // characters never equal an ASCII one. strchr also finds the terminator, so a zero byte is
    // dropped too. A caption made of forbidden characters alone gives an empty name.
    for (char c : Caption)
        if (!std::strchr("\\/:*?\"<>|", c)) out += c;
    return out;
}

bool IsRefusedImageTarget(const std::string& Path, int aDriveNumber) {
    struct stat src {};
    // When the drive number is wrong or stat cannot resolve the drive's path, the identity test
    // below is left out and the kind of file alone decides.
    const bool haveSource = !Drives.IsWrongNumber(aDriveNumber) &&
                            ::stat(Drives.List[size_t(aDriveNumber)].Drive.c_str(), &src) == 0;
    for (const std::string& p : {Path, ImageFileName(Path)}) {
        struct stat st {};
        // stat follows links, so a link is judged by what it leads to. A name that stat cannot
        // resolve is passed over, which is the normal case for a new image.
        if (p.empty() || ::stat(p.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) return true;
        // Device and inode together identify a file, so another spelling of the path or a hard
        // link to the drive's image file is recognised as well.
        if (haveSource && st.st_dev == src.st_dev && st.st_ino == src.st_ino) return true;
    }
    return false;
}

TfCreateImage* CreateImageDialog() {
    // The dialog has no parent and is kept between uses. QPointer turns null if it is destroyed,
    // and the next call then makes a new one.
    static QPointer<TfCreateImage> w;
    if (!w) w = new TfCreateImage(nullptr);
    return w;
}

TfCreateImage::TfCreateImage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fCreateImage"));
    setModal(true);
    resize(374, 468);
    auto* v = new QVBoxLayout(this);

    gbDestination = new QGroupBox(this);
    auto* dv = new QVBoxLayout(gbDestination);
    auto* pathRow = new QHBoxLayout();
    edPath = new QLineEdit(gbDestination);
    edPath->setObjectName(QStringLiteral("edPath"));
    btnPath = new QPushButton(QStringLiteral("..."), gbDestination);
    btnPath->setObjectName(QStringLiteral("btnPath"));
    btnPath->setFixedWidth(32);
    pathRow->addWidget(edPath, 1);
    pathRow->addWidget(btnPath);
    dv->addLayout(pathRow);
    cbCompressData = new QCheckBox(gbDestination);
    cbCompressData->setObjectName(QStringLiteral("cbCompressData"));
    cbCompressData->setEnabled(IsNT);
    dv->addWidget(cbCompressData);
    lblSpaceRequired = new QLabel(gbDestination);
    lblSpaceRequired->setObjectName(QStringLiteral("lblSpaceRequired"));
    lblSpaceAvailable = new QLabel(gbDestination);
    lblSpaceAvailable->setObjectName(QStringLiteral("lblSpaceAvailable"));
    dv->addWidget(lblSpaceRequired);
    dv->addWidget(lblSpaceAvailable);
    v->addWidget(gbDestination);

    gbSize = new QGroupBox(this);
    auto* sv = new QVBoxLayout(gbSize);
    frDiskSize = new TfrDiskSize(gbSize);
    sv->addWidget(frDiskSize);
    v->addWidget(gbSize, 1);

    pnProgress = new QWidget(this);
    pnProgress->setObjectName(QStringLiteral("pnProgress"));
    auto* pv = new QHBoxLayout(pnProgress);
    pv->setContentsMargins(0, 0, 0, 0);
    pbMain = new QProgressBar(pnProgress);
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setRange(0, 100);
    pbMain->setTextVisible(false);
    lblProgress = new QLabel(QStringLiteral("0%"), pnProgress);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setMinimumWidth(40);
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pv->addWidget(pbMain, 1);
    pv->addWidget(lblProgress);
    pnProgress->hide();
    v->addWidget(pnProgress);

    const TDiskToolButtons row = AddDiskToolButtons(this, v, kHelpTopic, "btnSave", "btnClose", false);
    btnHelp = row.Help;
    actHelp = row.HelpAction;
    btnSave = row.Action;
    btnClose = row.Close;

    connect(btnPath, &QPushButton::clicked, this, [this] { btnPathClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    // textChanged is emitted for setText as well as for typing, so a path set by FormShow or
    // btnPathClick passes through edPathChange too.
    connect(edPath, &QLineEdit::textChanged, this, [this] { edPathChange(); });
    connect(cbCompressData, &QCheckBox::clicked, this, [this] { UpdateSpaceRequired(); });
    frDiskSize->OnChanged = [this] { UpdateSpaceRequired(); };
    ChangeLanguage();
}

void TfCreateImage::ChangeLanguage() {
    btnSave->setText(T(e_Controls, 3, "Save"));
    btnClose->setText(T(e_Controls, IsSaving() ? 12 : 11, IsSaving() ? "Stop" : "Close"));
    btnHelp->setText(T(e_Controls, 2, "Help"));
    actHelp->setText(btnHelp->text());
    gbDestination->setTitle(QStringLiteral(" %1 ").arg(T(s_CreateImage, 1, "Destination")));
    cbCompressData->setText(T(s_CreateImage, 2, "Compress data"));
    gbSize->setTitle(QStringLiteral(" %1 ").arg(T(s_CreateImage, 6, "Size")));
    frDiskSize->ApplyLanguage();
}

// CanSave belongs to the shared drive list, so the progress row, shown by this dialog's SetSaving,
// must agree. isVisibleTo asks whether the row itself is hidden and does not depend on the dialog
// being on screen.
bool TfCreateImage::IsSaving() const { return Drives.CanSave && pnProgress->isVisibleTo(this); }

bool TfCreateImage::Run(int DriveNumber) {
    aDriveNumber = DriveNumber;
    // The dialog object is reused, so the result of an earlier run must be cleared. A successful
    // save sets it and leaves the dialog open; a later failure in the same run does not take it
    // back.
    FCreated = false;
    if (!FormShow()) return false;
    exec();
    return FCreated;
}

void TfCreateImage::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    SetRightToLeftParams(this);
}

bool TfCreateImage::FormShow() {
    try {
        if (Drives.IsWrongNumber(aDriveNumber)) return false;
        ChangeLanguage();
        const std::string caption = Drives.List[size_t(aDriveNumber)].Caption;
        setWindowTitle(QString::fromStdString(Fmt(S(s_CreateImage, 0, "Create Disk Image of %s"), caption)));
        // Puts the controls of the reused dialog back into their idle state before they are
        // filled.
        SetSaving(false);
        std::string folder = OnGetMountImageCreate ? OnGetMountImageCreate() : std::string();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        // With no remembered folder the path is a bare name such as "Disk.dsk". HasDrivePart is
        // then false, and Save stays disabled until an absolute path is entered.
        edPath->setText(QString::fromStdString(FolderPart(folder) + DiskImageNameOf(caption) + ".dsk"));
        Drives.GetInfo(aDriveNumber, true, false, false);
        frDiskSize->PrepareInfo(true);
        frDiskSize->SetDiskSize(Drives.GetSize(aDriveNumber, false));
        UpdateSpaceRequired();
        // Called directly because setText emits nothing when the reused dialog already holds the
        // same path. It comes after UpdateSpaceRequired because it reads SpaceRequired.
        edPathChange();
        return true;
    } catch (...) {
        NoteCaughtException("disk image dialog");
        return false;
    }
}

bool TfCreateImage::HasDrivePart() const {
    // ExistingFolderOf falls back to the root, so this holds for each absolute path and fails for
    // an empty or relative one.
    return !ExistingFolderOf(Trim(edPath->text().toStdString())).empty();
}

void TfCreateImage::UpdateSpaceRequired() {
    // The size frame counts sectors of 512 bytes whatever the drive's own sector size: 2048
    // sectors give 1048576 bytes. For a compressed image the figure is an upper bound, hence the
    // "up to" text.
    SpaceRequired = frDiskSize->GetSectorsCount() * 512;
    const bool packed = cbCompressData->isChecked();
    lblSpaceRequired->setText(QString::fromStdString(Fmt(
        packed ? S(s_CreateImage, 4, "Space required: up to %s") : S(s_CreateImage, 3, "Space required: %s"),
        FormatFileSize(SpaceRequired))));
    btnSave->setEnabled(!IsSaving() && SpaceRequired > 0 && HasDrivePart());
}

void TfCreateImage::edPathChange() {
    const std::string path = Trim(edPath->text().toStdString());
    const std::string drive = ExistingFolderOf(path);
    btnSave->setEnabled(!IsSaving() && !drive.empty() && SpaceRequired > 0);
    if (path.empty() || drive.empty()) {
        LastSelectedDrive.clear();
        lblSpaceAvailable->clear();
        return;
    }
    // Free space is asked for when the existing folder changes, not for each letter typed in the
    // name. The branches that have no figure clear LastSelectedDrive, so the next edit asks again.
    if (drive == LastSelectedDrive) return;
    int64_t free = 0;
    if (TDrives::GetFreeSize(drive, free)) {
        LastSelectedDrive = drive;
        SpaceAvailable = free;
        lblSpaceAvailable->setText(
            QString::fromStdString(Fmt(S(s_CreateImage, 5, "Space available: %s"), FormatFileSize(free))));
    } else {
        LastSelectedDrive.clear();
        SpaceAvailable = 0;
        lblSpaceAvailable->clear();
    }
}

void TfCreateImage::btnPathClick() {
    const QString filter = QString::fromStdString(Fmt("%s (DSK)", S(s_CreateImage, 7, "Disk images"))) + QStringLiteral(" (*.dsk)");
    // The file dialog's own overwrite question is turned off because the image writer asks it;
    // otherwise the user would answer twice.
    const QString chosen = QFileDialog::getSaveFileName(this, QString(), edPath->text().trimmed(), filter, nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return;
    edPath->setText(QString::fromStdString(DiskImagePathOf(chosen.toStdString())));
}

void TfCreateImage::btnSaveClick() {
    const std::string path = Trim(edPath->text().toStdString());
    // IsSaving is tested here as well as through the button, because messages are processed during
    // a save and this handler could be entered again.
    if (path.empty() || !HasDrivePart() || IsSaving()) return;
    // Never onto the drive being read, a device or anything that is not a plain file.
    if (IsRefusedImageTarget(path, aDriveNumber)) {
        Prompt(TPromptKind::Warning, TPromptButtons::Ok,
               S(s_CreateImage, 13, "The image cannot be written onto the disk it is made of, onto a device or onto "
                                    "anything but a file. Choose a file in another folder."));
        return;
    }
    UpdateSpaceRequired();  // the range as it stands now
    const bool packed = cbCompressData->isChecked();
    const std::string noSpace = S(s_CreateImage, 8, "There is not enough free space for the image in this folder.") +
                                "\r\n" + S(s_CreateImage, 9, "Choose another folder or turn on compression.");
    // A compressed image's size is not known beforehand, so only a plain one is refused here; for
    // the other, the same text appears if the writer reports NoSpace. SpaceAvailable of 0 means
    // unknown and also lets the save go on.
    if (!packed && SpaceAvailable > 0 && SpaceRequired > SpaceAvailable) {
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, noSpace);
        return;
    }
    if (OnSetMountImageCreate) OnSetMountImageCreate(FolderPart(path));
    SetSaving(true);
    try {
        // The image the user asked for, read here with its progress.
        const TUserCommand command;
        // The writer asks before it replaces an existing file, and replaces it only once the
        // new image is complete.
        const TDrives::TImageSaveResult r =
            Drives.Save(aDriveNumber, frDiskSize->GetFirstSector(), frDiskSize->GetSectorsCount(), path, packed);
        using St = TDrives::TImageSaveStatus;
        switch (r.Status) {
            case St::Saved: {
                // Lets the bar be drawn full before the message box blocks the dialog.
                SetProgress(1);
                ProcessMessages();
                FCreated = true;
                std::string text = Fmt(S(s_CreateImage, 12, "The disk image %s was created."), LtrRunText(NamePart(r.FileName)));
                // An image with unreadable sectors still counts as created, but the count is added
                // to the text and the message becomes a warning.
                if (r.UnreadableSectors > 0)
                    text += "\r\n" + Fmt(PluralText(S(s_CreateImage, 15, "%s sectors could not be read and were saved as zeros."),
                                                    r.UnreadableSectors),
                                         FormatNumber(r.UnreadableSectors));
                Prompt(r.UnreadableSectors > 0 ? TPromptKind::Warning : TPromptKind::Information, TPromptButtons::Ok,
                       text);
                break;
            }
            // The user ended these two cases by their own answer, so no message follows.
            case St::Stopped:
            case St::Declined:
                break;
            case St::TargetIsSource:
                Prompt(TPromptKind::Warning, TPromptButtons::Ok,
                       S(s_CreateImage, 13, "The image cannot be written onto the disk it is made of."));
                break;
            case St::NoSpace:
                Prompt(TPromptKind::Warning, TPromptButtons::Ok, noSpace);
                break;
            default: {
                const std::string why = r.Error ? SystemErrorText(r.Error) : Drives.ImageError;
                Prompt(TPromptKind::Error, TPromptButtons::Ok,
                       Fmt(S(s_CreateImage, 14, "The disk image %s could not be written: %s"), LtrRunText(r.FileName), why));
                break;
            }
        }
    } catch (...) {
        // The image was not written: the user is told why, never left to think it was.
        NoteCaughtException("saving a disk image");
        Prompt(TPromptKind::Error, TPromptButtons::Ok,
               Fmt(S(s_CreateImage, 14, "The disk image %s could not be written: %s"), LtrRunText(edPath->text().toStdString()),
                   CaughtExceptionText()));
    }
    // Reached after each status and after a caught exception, so the controls come back in all
    // these cases. Repeating SetSaving(false) after a stop does no harm.
    SetProgress(0);
    SetSaving(false);
}

void TfCreateImage::SetSaving(bool Value) {
    // Set before anything else, since Drives.Save is called after this and IsSaving reads the
    // flag.
    Drives.CanSave = Value;
    for (QWidget* w : std::initializer_list<QWidget*>{edPath, btnPath, lblSpaceRequired, lblSpaceAvailable, gbSize})
        w->setEnabled(!Value);
    frDiskSize->SetEnabled(!Value);
    cbCompressData->setEnabled(!Value && IsNT);
    if (Value) {
        // The callback is stored in the shared drive list and not in the dialog, so it holds a
        // QPointer and does nothing if the dialog has been destroyed.
        QPointer<TfCreateImage> self(this);
        Drives.OnSaveProgressChanged = [self](double x) {
            if (self) self->SetProgress(x);
        };
    } else {
        Drives.OnSaveProgressChanged = nullptr;
    }
    pnProgress->setVisible(Value);
    btnClose->setText(T(e_Controls, Value ? 12 : 11, Value ? "Stop" : "Close"));
    btnSave->setEnabled(!Value && SpaceRequired > 0 && HasDrivePart());
    ProcessMessages();
}

void TfCreateImage::SetProgress(double x) {
    // Written as a negated comparison so that NaN also becomes 0, as negative values do. The
    // conversions below cut off fractions: 0.426 gives position 42 and "42%". Widgets are touched
    // only when their value changes, which spares redrawing on frequent reports.
    if (!(x > 0)) x = 0;
    if (x > 1) x = 1;
    const int pos = int(pbMain->maximum() * x);
    if (pbMain->value() != pos) pbMain->setValue(pos);
    const QString text = QStringLiteral("%1%").arg(int(x * 100));
    if (lblProgress->text() != text) lblProgress->setText(text);
}

void TfCreateImage::btnCloseClick() {
    // During a save this button means Stop: a confirmed question clears CanSave, and the dialog
    // stays open while btnSaveClick waits for Drives.Save to return. Closing takes another click.
    if (Drives.CanSave) {
        if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) == TPromptResult::Ok)
            SetSaving(false);
        return;
    }
    QDialog::reject();
}

// Qt calls reject for the Escape key, so Escape asks the same question as the button.
// btnCloseClick names QDialog::reject explicitly; a plain reject() there would come back here
// without end.
void TfCreateImage::reject() { btnCloseClick(); }

void TfCreateImage::closeEvent(QCloseEvent* e) {
    // Must come before the base call, because QDialog::closeEvent calls reject on a visible
    // dialog. With CanSave already cleared, btnCloseClick closes at once, so the window's close
    // button stops a save without the question.
    SetSaving(false);
    QDialog::closeEvent(e);
}
