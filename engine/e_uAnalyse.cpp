// The analysis drivers: clear a drive's earlier results, run the file-system parser or the
// signature search over it in blocks, report progress and stop on the run flag.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uImages.h"
#include "engine/e_uNTFS.h"
#include "platform/pByteView.h"
#include "platform/pDevices.h"
#include "platform/pReadFaults.h"

TFailureReport AnalyseFailures;

namespace {

void WarnWhenNothingFound() {
    if (Files.FoundCount == 0 && !IsUserAdmin())
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(e_Message, 7));
}

// Bytes the volume of an analysed FAT or NTFS drive claims by its boot sector; -1 when the
// drive's first sector is no boot sector of its system. A FAT32 volume whose first boot
// sector is not the one its reader took (it does not name the sector and cluster sizes read
// with) claims what the copy six sectors on says.
int64_t ClaimedVolumeBytes(int aDriveNumber) {
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    std::vector<uint8_t> boot(size_t(std::max(bps, 512)), 0);
    auto claimed = [&](int64_t at) -> int64_t {
        if (ReadSectors(d.Drive, uint64_t(at), 1, boot.data(), bps, aDriveNumber) == 0) return -1;
        const davensil::ByteView v(boot.data(), boot.size());
        if (v.u8(510) != 0x55 || v.u8(511) != 0xAA) return -1;
        const uint64_t unit = v.u16(11);
        if (unit < 256 || unit > 65536) return -1;
        if (d.DriveSystem == dsFAT32 && at == d.FirstSector &&
            (int64_t(unit) != bps || v.u8(13) != d.FATInfo.SectorsPerCluster))
            return -2;
        uint64_t sectors = 0;
        if (d.DriveSystem == dsNTFS) {
            if (std::memcmp(boot.data() + 3, "NTFS", 4) != 0) return -1;
            sectors = v.u64(40);
        } else {
            sectors = v.u16(19) != 0 ? v.u16(19) : v.u32(32);
        }
        if (sectors == 0 || sectors > (uint64_t(1) << 48) / unit) return -1;
        return int64_t(sectors * unit);
    };
    const int64_t first = claimed(d.FirstSector);
    if (first != -2 && (first >= 0 || d.DriveSystem != dsFAT32)) return first;
    const int64_t copy = claimed(d.FirstSector + 6);
    return copy < 0 ? -1 : copy;
}

// Tells the user when the device or image ends before the volume on it: files whose data
// lies past that end can only be saved incomplete.
void WarnWhenSourceIsShort(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    const TDriveSystem system = Drives.List[size_t(aDriveNumber)].DriveSystem;
    if (!IsFATSystem(system) && system != dsNTFS) return;
    const int64_t claimed = ClaimedVolumeBytes(aDriveNumber);
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t source = SourceBytes(d.Drive);
    if (claimed <= 0 || source < 0) return;
    const int64_t held = std::max<int64_t>(0, source - Drives.FirstByte(aDriveNumber));
    if (held >= claimed) return;
    const std::string name = !d.Caption.empty() ? d.Caption : d.Drive;
    Prompt(TPromptKind::Warning, TPromptButtons::Ok,
           Fmt(Txt(e_Message, 20), name, FormatFileSize(held, true), FormatFileSize(claimed, true)));
}

// Tells the user when the partition entry of a FAT volume gave it more than the whole disk
// holds: the volume was read as its boot sector describes it.
void WarnWhenEntryIsLarger(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    if (!IsFATSystem(d.DriveSystem) || d.FATInfo.EntryBytes <= 0 || d.BytesPerSector <= 0) return;
    const int64_t source = SourceBytes(d.Drive);
    // A volume that runs past the end itself is a copy cut short, said as such.
    if (source < 0 || d.FATInfo.EntryBytes <= source || Drives.FirstByte(aDriveNumber) + d.SectorsCount * d.BytesPerSector > source)
        return;
    const std::string name = !d.Caption.empty() ? d.Caption : d.Drive;
    Prompt(TPromptKind::Warning, TPromptButtons::Ok,
           Fmt(Txt(e_Message, 37), name, FormatFileSize(d.FATInfo.EntryBytes, true), FormatFileSize(source, true),
               FormatFileSize(d.SectorsCount * d.BytesPerSector, true)));
}

std::string DriveName(int aDriveNumber) {
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    return !d.Caption.empty() ? d.Caption : d.Drive;
}

// False, after telling the user why, when the drive's device or file cannot be opened; false
// and nothing said when the user left the open to a source that did not answer it.
bool CanOpenDrive(int aDriveNumber) {
    const std::string drive = Drives.List[size_t(aDriveNumber)].Drive;
    int fd = -1;
    try {
        fd = OpenSource(drive);
    } catch (const TRequestLeft&) {
        return false;
    }
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    const std::string why = SystemErrorText(errno);
    NoteFailure("open " + drive, why);
    Prompt(TPromptKind::Error, TPromptButtons::Ok, Fmt(Txt(e_Message, 23), LtrRunText(DriveName(aDriveNumber)), why));
    return false;
}

// Tells the user that not one read of the run delivered anything.
void TellUnreadable(int aDriveNumber, const TFailureReport& failures) {
    const std::string why = failures.Items.empty() ? std::string() : failures.Items[0].Why;
    Prompt(TPromptKind::Error, TPromptButtons::Ok, Fmt(Txt(e_Message, 24), LtrRunText(DriveName(aDriveNumber)), why));
}

// Tells the user once that the drive's source went during its analysis (its card taken
// out): the analysis ended there.
void TellGone(int aDriveNumber) {
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, DriveGoneText(Drives.List[size_t(aDriveNumber)].Drive));
}

// Tells the user how many reads of the run failed and where the first ones were.
void TellFailedReads(int aDriveNumber, const TFailureReport& failures) {
    if (failures.FailedReads <= 0) {
        // Errors the analysis passed over while every read went through are named as well,
        // as the user is told them: without the routine that met them, the drive as the tree
        // names it.
        if (failures.Count > 0) {
            TFailureReport shown = failures;
            for (TFailure& f : shown.Items) f = {std::string(), ShownFailure(f, aDriveNumber)};
            Prompt(TPromptKind::Warning, TPromptButtons::Ok,
                   Fmt(PluralText(Txt(e_Message, 28), failures.Count), failures.Count, LtrRunText(DriveName(aDriveNumber)), shown.Text(5)));
        }
        return;
    }
    Prompt(TPromptKind::Warning, TPromptButtons::Ok,
           Fmt(PluralText(Txt(e_Message, 25), failures.FailedReads), failures.FailedReads, LtrRunText(DriveName(aDriveNumber)),
               FormatFileSize(failures.UnreadPlacesBytes() > 0 ? failures.UnreadPlacesBytes() : failures.UnreadBytes, true),
               ShownPlacesText(failures, 5, "\n")));
}

// Whether more zero sectors can change nothing the carver holds: no start pattern matches
// zeros, and no file is open or the open file's end pattern holds a byte other than zero.
bool ZerosChangeNothing() {
    auto onlyZeros = [](const TPattern& p) {
        return !p.empty() && std::all_of(p.begin(), p.end(), [](int16_t b) { return b == 0 || b == -1; });
    };
    static const bool zeroStarts = std::any_of(Signatures.begin(), Signatures.end(),
                                               [&](const TSignature& s) { return onlyZeros(s.Data); });
    if (zeroStarts) return false;
    const TDeepAnalyseInfo& d = AllFS.DeepAnalyseInfo;
    if (!d.FileOpen) return true;
    if (d.PredNumberSignature < 0 || size_t(d.PredNumberSignature) >= Signatures.size()) return false;
    return !onlyZeros(Signatures[size_t(d.PredNumberSignature)].EndData);
}

}  // namespace

int64_t SourceBytes(const std::string& drive) {
    for (const TVMwareInfo& vm : Drives.VMwares) {
        if (vm.Drive != drive) continue;
        int64_t end = 0;
        for (const TVMwareFile& f : vm.Files) end = std::max(end, f.StartingSector + f.SectorsCount);
        return end * kImageSectorSize;
    }
    // What the header of a compressed image says: read beside the window's thread (unknown
    // when the user left the read to a source that did not answer it).
    struct THeader {
        std::mutex M;
        uint8_t Bytes[kDskHeaderSize] = {};
        size_t Got = 0;
    };
    try {
        for (const TDriveInfo& d : Drives.List) {
            if (d.Drive != drive || !d.DiskImage.Compressed || d.DiskImage.Table.empty()) continue;
            const int64_t fileSize = d.DiskImage.CompressedFileSize;
            auto h = std::make_shared<THeader>();
            CallBeside(drive, [h, drive] {
                std::lock_guard l(h->M);
                const int fd = ::open(drive.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return;
                h->Got = davensil::platform::PreadAll(fd, h->Bytes, sizeof h->Bytes, 0);
                ::close(fd);
            });
            std::lock_guard l(h->M);
            int64_t length = 0, blocks = 0;
            std::string why;
            if (h->Got != sizeof h->Bytes || !ParseImageHeader(h->Bytes, fileSize, length, blocks, why)) return -1;
            return length;
        }
    } catch (const TRequestLeft&) {
        return -1;
    }
    davensil::platform::DeviceSize size;
    return QuerySourceSize(drive, size) ? int64_t(size.bytes) : -1;
}

void AnalyseDrive(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    TFailureReport& failures = AnalyseFailures;
    failures.Clear();
    TFailureScope scope(failures);
    TBadSectorMemory badSectors;
    try {
        if (Drives.IsFloppy(aDriveNumber) && !Drives.IsDiskIn(aDriveNumber, true)) return;
        if (Drives.RefusedAsNotAnswering(aDriveNumber)) return;
        // A drive that cannot be opened says so, not that its file system is unknown.
        if (!CanOpenDrive(aDriveNumber)) return;
        if (!IsPartRecFullAnalyse() && !Drives.CanBeAnalysed(aDriveNumber)) {
            Drives.List[size_t(aDriveNumber)].Analysed = aiFull;
            // An empty or GPT table, or an exFAT volume, is named, with what finds its volumes
            // or files.
            const std::string why = Drives.NoFileSystemText(aDriveNumber, Txt(s_FindPartitions, 0), Txt(e_Message, 36), false);
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(e_Message, 0) + (why.empty() ? "" : "\n\n" + why));
            return;
        }
    } catch (...) {
        NoteCaughtException("analysis");
        return;
    }
    if (OnAnalysingStatusChanged) OnAnalysingStatusChanged(aDriveNumber, true);
    // Stopped by the user: whatever step it was in, the analysis asks the drive nothing more.
    // (Its run flag is set by now when the program runs it; a caller that sets none has none
    // to stop.)
    const bool running = IsAnalysing;
    bool stopped = false, gone = false;
    try {
        const TRunWork work(IsAnalysing);
        // A source that went ends the work as a stop does.
        const std::shared_ptr<void> went(nullptr, [&](void*) { gone = work.SourceWent(); });
        if (Drives.IsVMware(aDriveNumber)) FillVMwareStructure(aDriveNumber);
        Drives.PartRecDeleteSubdrives(aDriveNumber);
        Files.Clear(aDriveNumber, false);
        if (IsPartRecFullAnalyse()) {
            PartRecAnalyseDrive(aDriveNumber);
        } else {
            Files.DoBeforeAnalyse(aDriveNumber);
            const TDriveSystem system = Drives.List[size_t(aDriveNumber)].DriveSystem;
            if (IsFATSystem(system)) {
                FAT.AnalyseSystem(aDriveNumber);
            } else if (system == dsNTFS) {
                NTFS.AnalyseSystem(aDriveNumber);
            }
            Files.DoAfterAnalyse(aDriveNumber);
            // What a whole analysis tells of the volume, a stopped one does not know.
            stopped = running && !IsAnalysing;
            if (!stopped) {
                WarnWhenSourceIsShort(aDriveNumber);
                WarnWhenEntryIsLarger(aDriveNumber);
                // The volumes beside it on its disk that are not read are named with it.
                if (const std::vector<std::string> unread = Drives.UnreadVolumesBeside(aDriveNumber, Txt(e_Message, 36));
                    !unread.empty()) {
                    std::string text;
                    for (const std::string& t : unread) text += (text.empty() ? "" : "\n") + t;
                    Prompt(TPromptKind::Warning, TPromptButtons::Ok, text);
                }
            }
        }
    } catch (...) {
        NoteCaughtException("analysis");
    }
    stopped = stopped || (running && !IsAnalysing);
    if (gone && !Drives.IsWrongNumber(aDriveNumber)) {
        // Its source went meanwhile: the drive was not analysed (what was found until then
        // goes), and opening it again analyses it. That is said once, not as its sectors.
        Files.Clear(aDriveNumber, false);
        if (OnAnalysingStatusChanged) OnAnalysingStatusChanged(aDriveNumber, false);
        if (OnAnalyseProgress) OnAnalyseProgress(0);
        TellGone(aDriveNumber);
        return;
    }
    const bool unreadable = failures.AllReadsFailed();
    // Nothing was read, so nothing was analysed: the drive is not shown as analysed.
    if (unreadable && !Drives.IsWrongNumber(aDriveNumber))
        Drives.List[size_t(aDriveNumber)].Analysed = Drives.List[size_t(aDriveNumber)].DeepAnalysed = aiNone;
    // A stopped analysis leaves the drive with what it found so far, marked as stopped.
    if (!unreadable && !Drives.IsWrongNumber(aDriveNumber))
        Drives.List[size_t(aDriveNumber)].AnalyseStopped = stopped && Drives.List[size_t(aDriveNumber)].Analysed != aiFull;
    // That nothing was found, a stopped analysis does not know.
    if (!unreadable && !stopped) WarnWhenNothingFound();
    if (OnAnalysingStatusChanged) OnAnalysingStatusChanged(aDriveNumber, false);
    if (OnAnalyseProgress) OnAnalyseProgress(0);
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    if (unreadable) {
        TellUnreadable(aDriveNumber, failures);
    } else if (!stopped || failures.FailedReads > 0) {
        // What the parsers made of a stopped analysis's last steps (whose reads the stop left
        // unread) is no error of the volume: only reads that failed are told then.
        TellFailedReads(aDriveNumber, failures);
    }
}

void DeepAnalyseDrive(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    TFailureReport& failures = AnalyseFailures;
    failures.Clear();
    TFailureScope scope(failures);
    TBadSectorMemory badSectors;
    try {
        // Stopped by the user, the carving asks the drive nothing more.
        const TRunWork work(IsAnalysing);
        Files.ClearDeep(aDriveNumber);
        // A drive the system will not let us open is said so at once: the run would only
        // read nothing from its first sector to its last.
        if (!CanOpenDrive(aDriveNumber)) return;
        if (!AllFS.DoBeforeDeepAnalyse(aDriveNumber)) return;
        PartRecAnalyseInfo.FullAnalyse = false;
        // Carving counts 512-byte sectors from the drive's first byte, whatever the drive's
        // own sector size, so carved files are addressed the same way on every drive.
        const TDriveInfo drive = Drives.List[size_t(aDriveNumber)];
        const int64_t firstByte = Drives.FirstByte(aDriveNumber);
        const int64_t bps = drive.BytesPerSector > 0 ? drive.BytesPerSector : 512;
        const int64_t sectors = drive.SectorsCount * bps / 512;
        constexpr int64_t kBlock = 256;
        std::vector<uint8_t> buffer(size_t(kBlock) * 512);
        bool stopped = false;
        int64_t last = -1;
        bool zeroBlockSeen = false;  // the block just examined was one a VMware disk holds in no file
        for (int64_t k = 0; k * kBlock < sectors; ++k) {
            const int64_t n = std::min<int64_t>(kBlock, sectors - k * kBlock);
            // A stretch a VMware disk holds in no file reads as zeros. The carver sees its
            // first block, which ends or cuts an open file as zeros do; the blocks after
            // it, alike, are passed over unread when zeros can change nothing more.
            const int64_t zeroBlocks =
                Drives.KnownZeroSectors(drive.Drive, firstByte / 512 + k * kBlock, sectors - k * kBlock) / kBlock;
            if (zeroBlocks > 0 && zeroBlockSeen && ZerosChangeNothing()) {
                k += zeroBlocks - 1;
                last = (k + 1) * kBlock - 1;
                if (OnAnalyseProgress) OnAnalyseProgress(double((k + 1) * kBlock) / double(sectors));
                ProcessMessages();
                if (!IsAnalysing) {
                    stopped = true;
                    break;
                }
                continue;
            }
            zeroBlockSeen = zeroBlocks > 0;
            ReadSectors(drive.Drive, uint64_t(firstByte / 512 + k * kBlock), int(n), buffer.data(), 512, aDriveNumber);
            // The carver examines every sector of the block, then lets events be handled once.
            if (!AllFS.DeepAnalyseBlock(std::span<const uint8_t>(buffer.data(), size_t(n) * 512), k * kBlock)) {
                stopped = true;
                break;
            }
            last = k * kBlock + n - 1;
            if (OnAnalyseProgress) OnAnalyseProgress(double(k * kBlock) / double(sectors));
        }
        if (work.SourceWent()) {
            // Its source went meanwhile: nothing was searched to its end, and opening the
            // results again searches the drive again. That is said once, not as its sectors.
            Files.ClearDeep(aDriveNumber);
            if (OnAnalyseProgress) OnAnalyseProgress(0);
            TellGone(aDriveNumber);
            return;
        }
        if (!stopped) AllFS.DoAfterDeepAnalyse(aDriveNumber, last);
        if (OnAnalyseProgress) OnAnalyseProgress(0);
        if (failures.AllReadsFailed()) {
            // Nothing was read, so nothing was searched: the drive is not shown as analysed.
            Drives.List[size_t(aDriveNumber)].DeepAnalysed = aiNone;
            TellUnreadable(aDriveNumber, failures);
            return;
        }
        if (!stopped) WarnWhenNothingFound();
        if (!stopped && IsAnalysing) Drives.List[size_t(aDriveNumber)].DeepAnalysed = aiFull;
        TellFailedReads(aDriveNumber, failures);
    } catch (...) {
        NoteCaughtException("deep analysis");
        if (OnAnalyseProgress) OnAnalyseProgress(0);
    }
}
