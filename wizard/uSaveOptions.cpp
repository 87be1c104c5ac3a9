/*
 * Lets the user choose where recovered files are saved and how they are named, and answers whether
 * that destination lies on the drive being read or on FAT. ApplySettings moves values between the
 * widgets and Settings.Master_Recovery; PrepareInfo sets the texts and calls it to fill the page.
 * A change of the path text, whether typed, browsed or loaded, leads to edPathChange, which
 * resolves the text to a mount point and skips the free-space query while that equals
 * LastSelectedDrive. The free functions turn paths and drive numbers into the devices that the
 * destination check compares.
 */
#include "wizard/uSaveOptions.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "platform/pVolumes.h"
#include "engine/e_uFailures.h"

std::string DrivePartOfPath(const std::string& Path) {
    const std::string existing = davensil::platform::NearestExistingPath(Path);
    // Relative text such as "out/files" gets no answer even when an ancestor exists, and
    // edPathChange then empties the free-space label.
    if (existing.empty() || Path.empty() || Path[0] != '/') return {};
    const QStorageInfo info(QString::fromStdString(existing));
    return info.isValid() ? info.rootPath().toStdString() : std::string();
}

bool DeviceOfPath(const std::string& Path, uint64_t& Device) { return davensil::platform::DeviceOfPath(Path, Device); }

bool DeviceOfDrive(int aDriveNumber, uint64_t& Device, bool& IsBlockDevice) {
    // The check must precede the indexing below; on a wrong number Device and IsBlockDevice stay
    // untouched.
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    return davensil::platform::DeviceOfSource(Drives.List[size_t(aDriveNumber)].Drive, Device, IsBlockDevice);
}

bool IsFolderOnDriveDevice(uint64_t FolderDevice, int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    return davensil::platform::FolderDeviceOverwritesSource(FolderDevice, Drives.List[size_t(aDriveNumber)].Drive);
}

void TUnknownSymbolsEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Backspace, Enter, Tab and Escape carry a control character as their text, so they are named
    // here; otherwise the filter below would swallow them. Arrows and similar keys have empty text
    // and pass by the last test.
    if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
        key == Qt::Key_Backtab || key == Qt::Key_Escape || event->text().isEmpty()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString t = event->text().left(1);
    const std::string s = t.toStdString();
    // The size counts UTF-8 bytes, so only single-byte characters are taken: "_" is 1 byte, "é" is
    // 2 and is ignored. setText swaps the old character out, where a normal insertion would be
    // blocked by the maximum length of 1.
    if (IsValidFileName(s) && s != "." && s.size() == 1) setText(t);
    // Ignored characters are accepted too, so that the key press does not travel on to the parent
    // widget.
    event->accept();
}

TfrmSaveOptions::TfrmSaveOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmSaveOptions"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 8, 0, 0);
    lblPath = new QLabel(this);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    edPath = new QLineEdit(this);
    edPath->setObjectName(QStringLiteral("edPath"));
    btnPath = new QPushButton(QStringLiteral("..."), this);
    btnPath->setObjectName(QStringLiteral("btnPath"));
    btnPath->setFixedWidth(28);
    // Inside a QDialog, an auto-default button could be pressed by Enter typed in another field,
    // which would open the folder browser.
    btnPath->setAutoDefault(false);
    cbRestoreFolders = new QCheckBox(this);
    cbRestoreFolders->setObjectName(QStringLiteral("cbRestoreFolders"));
    cbRecoveryADS = new QCheckBox(this);
    cbRecoveryADS->setObjectName(QStringLiteral("cbRecoveryADS"));
    cbReplaceSymbols = new QCheckBox(this);
    cbReplaceSymbols->setObjectName(QStringLiteral("cbReplaceSymbols"));
    edUnknownSymbols = new TUnknownSymbolsEdit(this);
    edUnknownSymbols->setObjectName(QStringLiteral("edUnknownSymbols"));
    edUnknownSymbols->setFixedWidth(28);
    // The limit also applies to setText, so a longer value from the settings is cut to its first
    // character.
    edUnknownSymbols->setMaxLength(1);
    lblSpaceRequired = new QLabel(this);
    lblSpaceRequired->setObjectName(QStringLiteral("lblSpaceRequired"));
    lblSpaceAvailable = new QLabel(this);
    lblSpaceAvailable->setObjectName(QStringLiteral("lblSpaceAvailable"));
    grid->addWidget(lblPath, 0, 0, 1, 3);
    grid->addWidget(edPath, 1, 0, 1, 2);
    grid->addWidget(btnPath, 1, 2);
    grid->addWidget(cbRestoreFolders, 2, 0, 1, 3);
    grid->addWidget(cbRecoveryADS, 3, 0, 1, 3);
    grid->addWidget(cbReplaceSymbols, 4, 0);
    grid->addWidget(edUnknownSymbols, 4, 1, Qt::AlignLeft);
    grid->setRowStretch(5, 1);
    grid->addWidget(lblSpaceRequired, 6, 0, 1, 3);
    grid->addWidget(lblSpaceAvailable, 7, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    connect(btnPath, &QPushButton::clicked, this, &TfrmSaveOptions::btnPathClick);
    connect(cbReplaceSymbols, &QCheckBox::toggled, this, &TfrmSaveOptions::cbReplaceSymbolsClick);
    // textChanged fires for setText as well as for typing, but not when the new text equals the
    // old.
    connect(edPath, &QLineEdit::textChanged, this, &TfrmSaveOptions::edPathChange);
    OnGetFreeSize = [](const std::string& MountPoint, int64_t& FreeBytes) {
        const QStorageInfo info(QString::fromStdString(MountPoint));
        // Zero bytes available counts as unknown, so the label is then left empty instead of
        // showing 0.
        if (!info.isValid() || info.bytesAvailable() <= 0) return false;
        FreeBytes = info.bytesAvailable();
        return true;
    };
    OnBrowseFolder = [this](const std::string& Caption, const std::string& Start) {
        return QFileDialog::getExistingDirectory(this, QString::fromStdString(Caption), QString::fromStdString(Start))
            .toStdString();
    };
}

void TfrmSaveOptions::PrepareInfo(bool UseRestoreFolders, int64_t SpaceRequired) {
    try {
        lblPath->setText(QString::fromStdString(Txt(MasterSaveOptions, 2)));
        cbRestoreFolders->setText(QString::fromStdString(Txt(MasterSaveOptions, 4)));
        cbRecoveryADS->setText(QString::fromStdString(Txt(MasterSaveOptions, 5)));
        cbReplaceSymbols->setText(QString::fromStdString(Txt(MasterSaveOptions, 6)));
        lblSpaceRequired->setText(
            QString::fromStdString(Fmt(Txt(MasterSaveOptions, 9), FormatFileSize(SpaceRequired, false))));
        cbRestoreFolders->setVisible(UseRestoreFolders);
        // The free space is told again, in the language of this run of the wizard: by the
        // path's change, or here when the path stayed as it was.
        LastSelectedDrive.clear();
        ApplySettings(true);
        // Still empty here means that the load above ended without a successful query; after a
        // successful one nothing is asked twice.
        if (LastSelectedDrive.empty()) edPathChange();
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

void TfrmSaveOptions::ApplySettings(bool ToForm) {
    try {
        auto& s = Settings.Master_Recovery;
        if (ToForm) {
            QString path = QString::fromStdString(s.Path);
            // A blank stored path becomes a folder under the home directory, named by the language
            // texts. Only the field is filled; nothing is created on disk here.
            if (path.trimmed().isEmpty())
                path = QString::fromStdString(IncludeBackslash(
                    CombinePath(QDir::homePath().toStdString(), Txt(MasterSaveOptions, 8))));
            edPath->setText(path);
            // Needed when the field already held this text, since setText then sends no signal. If
            // the signal did come and its query succeeded, this call returns early on the
            // unchanged mount point.
            edPathChange();
            cbRestoreFolders->setChecked(s.Folders);
            cbRecoveryADS->setChecked(s.ADS);
            cbReplaceSymbols->setChecked(s.CanReplaceSymbols);
            // toggled is sent only on a change, so the enabled state of the character field is
            // brought in line by hand.
            cbReplaceSymbolsClick();
            edUnknownSymbols->setText(QString::fromStdString(s.UnknownSymbols));
        } else {
            s.Path = edPath->text().trimmed().toStdString();
            // isVisibleTo(this) ignores whether the page itself is on screen and tells only
            // whether PrepareInfo hid the box. A hidden box leaves the stored choice as it was.
            if (cbRestoreFolders->isVisibleTo(this)) s.Folders = cbRestoreFolders->isChecked();
            s.ADS = cbRecoveryADS->isChecked();
            s.CanReplaceSymbols = cbReplaceSymbols->isChecked();
            s.UnknownSymbols = edUnknownSymbols->text().toStdString();
        }
    } catch (...) {
        // Settings in the page only: a value that cannot be shown keeps its default.
    }
}

void TfrmSaveOptions::btnPathClick() {
    try {
        if (!OnBrowseFolder) return;
        const std::string chosen =
            OnBrowseFolder(Txt(MasterSaveOptions, 7), edPath->text().trimmed().toStdString());
        // Setting the text is enough to refresh the free space, through the textChanged
        // connection.
        if (!chosen.empty()) edPath->setText(QString::fromStdString(chosen));
    } catch (...) {
        // Choosing a folder: the path stays as typed.
    }
}

void TfrmSaveOptions::cbReplaceSymbolsClick() {
    edUnknownSymbols->setEnabled(cbReplaceSymbols->isChecked());
    // ApplySettings also comes through here, possibly before the page is shown; a focus request
    // made then would take effect once the page appears.
    if (isVisible() && edUnknownSymbols->isEnabled()) edUnknownSymbols->setFocus();
}

void TfrmSaveOptions::edPathChange() {
    try {
        const std::string text = edPath->text().trimmed().toStdString();
        const std::string drive = text.empty() ? std::string() : DrivePartOfPath(text);
        if (drive.empty()) {
            LastSelectedDrive.clear();
            lblSpaceAvailable->clear();
            return;
        }
        // This runs at each keystroke: going from "/home/u/o" to "/home/u/ou" normally stays on
        // one mount point, so the volume is not asked again.
        if (drive == LastSelectedDrive) return;
        int64_t freeBytes = 0;
        ++FreeSizeQueries;
        if (OnGetFreeSize && OnGetFreeSize(drive, freeBytes)) {
            // Remembered only after a successful query, so a volume that gave no answer is asked
            // again at the next change.
            LastSelectedDrive = drive;
            lblSpaceAvailable->setText(
                QString::fromStdString(Fmt(Txt(MasterSaveOptions, 10), FormatFileSize(freeBytes, false))));
        } else {
            LastSelectedDrive.clear();
            lblSpaceAvailable->clear();
        }
    } catch (...) {
        // The free space shown only: it is left empty, never wrong.
        LastSelectedDrive.clear();
        lblSpaceAvailable->clear();
    }
}

bool TfrmSaveOptions::IsCurrentDriveForRecovery() const {
    try {
        // Asked whatever the number of drives: a folder on another file system can always
        // be chosen, and saving onto the device being read may overwrite what is recovered.
        if (Drives.IsWrongNumber(Drives.Current)) return false;
        uint64_t folderDevice = 0;
        const std::string path = edPath->text().trimmed().toStdString();
        if (path.empty() || !DeviceOfPath(path, folderDevice)) return false;
        return IsFolderOnDriveDevice(folderDevice, Drives.Current);
    } catch (...) {
        // Unlike the catches above, this one leaves a note: false also means "another device", and
        // the caller could not tell a failed check from that answer.
        NoteCaughtException("checking the destination folder");
        return false;
    }
}

bool TfrmSaveOptions::IsDriveFAT() const {
    try {
        // As in IsCurrentDriveForRecovery, the path is read from the field and not from the
        // settings, so an edit not yet stored by ApplySettings(false) counts.
        return davensil::platform::IsPathOnFat(edPath->text().trimmed().toStdString());
    } catch (...) {
        NoteCaughtException("checking the destination's file system");
        return false;
    }
}
