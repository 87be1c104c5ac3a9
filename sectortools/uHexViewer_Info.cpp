// The hex viewer's information panel: a file page, a volume page and a physical-disk page,
// one of them shown for the object.
#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include "gui/uBitmap.h"
#include "gui/uControls.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "gui/uViewRead.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "gui/uLaunchers.h"
#include "sectortools/uHexViewer.h"
#include "sectortools/uHexViewerSearch.h"
#include "engine/e_uFailures.h"


namespace {

// A value label: the text, and the text as its hint when it does not fit.
void SetValue(QLabel* l, const std::string& text) {
    // A null label is skipped, so callers can pass the result of a lookup by name straight on.
    if (!l) return;
    l->setText(Q(text));
    // The hint of an earlier text must not outlive it; the next call decides whether the new text
    // needs one.
    l->setToolTip(QString());
    SetLabelHintIfCut(l);
}

// A byte count shown as a size, with the exact count and the bytes word as its hint.
void SetSize(QLabel* l, int64_t bytes) {
    if (!l) return;
    l->setText(Q(FormatFileSize(bytes)));
    // The word comes from the language texts; an empty entry falls back to "bytes".
    const std::string& word = Txt(e_General, 0);
    l->setToolTip(Q(Fmt("%s %s", FormatNumber(bytes), word.empty() ? std::string("bytes") : word)));
}

QPixmap Icon48(int index) {
    TImageList* list = ImageList(48);
    // Without a 48-pixel list the picture is empty, which clears the label's old icon.
    return list ? list->Picture(index) : QPixmap();
}
}  // namespace

// Hides all three pages first, and each filler shows its page only as its last step. A wrong drive
// number, or an exception halfway through, therefore leaves no half-filled page on screen. A file
// object gets the file page whatever kind of drive it lies on.
void TfHexViewer::ShowInfo() {
    pnFile->hide();
    pnVolume->hide();
    pnPhysical->hide();
    const int n = HexViewerInfo.DriveNumber;
    if (Drives.IsWrongNumber(n)) return;
    try {
        if (HexViewerInfo.HexViewerObject == hvoFile) ShowFileInfo();
        else if (Drives.IsPhysical(n)) ShowPhysicalInfo();
        else ShowVolumeInfo();
    } catch (...) {
        NoteCaughtException("information panel");
    }
}

void TfHexViewer::ShowFileInfo() {
    const TFile& f = HexViewerInfo.aFile;
    const TFileInfo& fi = f.FileInfo;
    const TDriveInfo& d = Drives.List[size_t(HexViewerInfo.DriveNumber)];
    const int icon = GetFileIconIndex(fi.strName, fi.blnFolder, fi.blnDeleted);
    // The search gets the same image index as the page, so both show the same icon.
    HexViewerSearch()->SearchImage = icon;
    InfoValue("lblFileIcon")->setPixmap(Icon48(icon));
    SetValue(InfoValue("lblFileName"), fi.strName);
    SetValue(InfoValue("lblFileType"), Files.GetType(fi.strName));
    SetValue(InfoValue("lblFileStatus"), Txt(e_Files, fi.blnDeleted ? 1 : 0));
    SetValue(InfoValue("lblFileLocation"), Launchers.FullFilePath ? Launchers.FullFilePath(f) : std::string());
    SetSize(InfoValue("lblFileSize"), fi.aSize);
    // Counted beside the window's thread (an NTFS file's record is read for it).
    QPointer<TfHexViewer> self(this);
    // The window may be destroyed during this call, so the test goes through the guarded pointer,
    // and it also turns true when closing was asked for.
    const int64_t onDisk = SizeOnDiskBeside(f, [self] { return !self || self->CloseAskedWhileLoading(); });
    // Must come before any further use of members or of f, fi and d: f and fi refer into this
    // object.
    if (!self) return;
    // A negative result means no size is known. The label and its hint are then emptied, so the
    // figures of a file shown earlier do not stay.
    if (onDisk >= 0) {
        SetSize(InfoValue("lblFileSizeOnDisk"), onDisk);
    } else {
        InfoValue("lblFileSizeOnDisk")->clear();
        InfoValue("lblFileSizeOnDisk")->setToolTip(QString());
    }
    SetValue(InfoValue("lblFileCreated"), FormatFileDate("c", fi.TimeStamp.dtCreated));
    SetValue(InfoValue("lblFileModified"), FormatFileDate("c", fi.TimeStamp.dtModified));
    const bool fat = IsFATSystem(d.DriveSystem);
    // FAT keeps only a date for the last access, so no time is shown there; NTFS gets date and
    // time, and other systems an empty value.
    SetValue(InfoValue("lblFileAccessed"), fat ? FormatFileDate("ddddd", fi.TimeStamp.dtAccessed)
                                           : d.DriveSystem == dsNTFS ? FormatFileDate("c", fi.TimeStamp.dtAccessed)
                                                                     : std::string());
    SetValue(InfoValue("lblFileAttributes"), TFiles::GetProperties(f));
    pnFile->show();
}

void TfHexViewer::ShowPhysicalInfo() {
    const int n = HexViewerInfo.DriveNumber;
    const TDriveInfo& d = Drives.List[size_t(n)];
    HexViewerSearch()->SearchImage = d.DriveIcon;
    InfoValue("lblPhysicalIcon")->setPixmap(Icon48(d.DriveIcon));
    SetValue(InfoValue("lblPhysicalName"), Fmt(FormText(::HexViewer, 42, "Physical disk %s"), d.Drive));
    SetValue(InfoValue("lblPhysicalType"), Drives.GetDriveTypeCaption(n));
    SetValue(InfoValue("lblPhysicalLabel"), Drives.GetVolumeName(n));
    SetValue(InfoValue("lblPhysicalSerial"), d.Serial.empty() ? FormText(::HexViewer, 31, "Unknown") : d.Serial);
    SetSize(InfoValue("lblPhysicalTotal"), Drives.GetSize(n, false));
    SetValue(InfoValue("lblPhysicalSectors"), FormatNumber(d.SectorsCount));
    SetValue(InfoValue("lblPhysicalBps"), std::to_string(d.BytesPerSector));
    pnPhysical->show();
}

void TfHexViewer::ShowVolumeInfo() {
    const int n = HexViewerInfo.DriveNumber;
    const TDriveInfo& d = Drives.List[size_t(n)];
    HexViewerSearch()->SearchImage = d.DriveIcon;
    InfoValue("lblVolumeIcon")->setPixmap(Icon48(d.DriveIcon));
    SetValue(InfoValue("lblVolumeName"), d.Caption);
    SetValue(InfoValue("lblVolumeType"), Drives.GetDriveTypeCaption(n));
    SetValue(InfoValue("lblVolumeLabel"), Drives.GetVolumeName(n));
    SetValue(InfoValue("lblVolumeSystem"), Drives.GetSystemNameBySystem(n, true));
    const int64_t total = Drives.GetSize(n, true);
    const int64_t free = Drives.GetFreeSize(n, false);
    SetSize(InfoValue("lblVolumeTotal"), total);
    // The bar needs both figures and a free size no larger than the total. With total 100 and free
    // 120 the free size is still written, but the label takes the bar's place; with free 0 the
    // text is "Unknown" and there is no bar either.
    const bool bar = total > 0 && free > 0 && total >= free;
    if (free > 0) SetSize(InfoValue("lblVolumeFree"), free);
    else SetValue(InfoValue("lblVolumeFree"), FormText(::HexViewer, 31, "Unknown"));
    if (bar) ShowUsageBar(imgVolumeSizeUsed, 200, total, free);
    imgVolumeSizeUsed->setVisible(bar);
    lblVolumeSizeUsed->setVisible(!bar);
    SetValue(InfoValue("lblVolumeFirstSector"), FormatNumber(d.FirstSector));
    SetValue(InfoValue("lblVolumeSectors"), FormatNumber(d.SectorsCount));
    SetValue(InfoValue("lblVolumeBps"), std::to_string(d.BytesPerSector));
    // Stays 0 for systems other than FAT and NTFS, so the cluster size below is 0 too. With 8
    // sectors of 512 bytes it is 4,096.
    int64_t spc = 0;
    if (IsFATSystem(d.DriveSystem)) spc = d.FATInfo.SectorsPerCluster;
    else if (d.DriveSystem == dsNTFS) spc = d.NTFSInfo.SectorsPerCluster;
    SetValue(InfoValue("lblVolumeSpc"), std::to_string(spc));
    SetValue(InfoValue("lblVolumeCluster"), FormatNumber(spc * d.BytesPerSector));
    int parent = -1;
    // The parent is used only when the lookup succeeds and its number is valid; otherwise the
    // disk's part of the page is hidden, as it may still be visible from an earlier volume.
    if (Drives.GetParentPhysicalDriveNumber(n, parent) && !Drives.IsWrongNumber(parent)) {
        const TDriveInfo& p = Drives.List[size_t(parent)];
        SetValue(InfoValue("lblVolumeDisk"), p.Caption);
        SetSize(InfoValue("lblVolumeDiskTotal"), Drives.GetSize(parent, false));
        SetValue(InfoValue("lblVolumeDiskSectors"), FormatNumber(p.SectorsCount));
        pnVolumePhysicalDisk->show();
    } else {
        pnVolumePhysicalDisk->hide();
    }
    pnVolume->show();
}
