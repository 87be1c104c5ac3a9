// The drive list: list management, queries, the folder index, recycle-bin numbers and
// libraries. Enumeration is in e_uDrives_Enum.cpp, partition tables and boot sectors in
// e_uDrives_Tables.cpp.
#include "engine/e_uDrives.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uImageNames.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uHost.h"
#include "common/uSafeFormat.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "platform/pDevices.h"
#include "engine/e_uFailures.h"

// Holds the program's list of disks, volumes, images and found partitions. A drive's number is its
// position in List, so removing a record shifts the later ones, and DeleteOne repairs the numbers
// held in SubDrives, in file records and in the deletions still running. List changes that a read
// on another thread could meet are made under SectorReaderMutex, and the callbacks that tell the
// interface run after it is released. The queries take a number and test it with IsWrongNumber
// before touching List. Byte reads go through ReadDriveData, which turns a position inside a drive
// into 512-byte units of its Drive source.
TDrives Drives;

namespace {

// Indexes that must follow the list while entries are erased (nested cascades).
std::vector<int*>& TrackedNumbers() {
    // A function-local static, shared by all callers, that works as a stack: a nested deletion
    // puts its number on top of those of the deletions that called it.
    static std::vector<int*> t;
    return t;
}

// The stock icon of a drive kind: disks and volumes by their media, found partitions with
// the deleted mark, everything read from a file as a mounted image.
TStockIcon KindIcon(int DriveType) {
    switch (DriveType) {
    case dtRemovableVolume:
    case dtRemovableDisk: return siRemovableDisk;
    case dtFoundOnFixed: return siHardDiskDeleted;
    case dtFoundOnRemovable: return siRemovableDiskDeleted;
    case dtFoundOnImage:
    case dtDiskImage:
    case dtPartitionImage:
    case dtVMware: return siMountedDisk;
    // Fixed disks and volumes, floppies and virtual partitions end here.
    default: return siHardDisk;
    }
}

// Scope guard around one number. The destructor pops the last entry without looking which it is,
// so guards must end in the reverse order of their creation, as local variables do; an exception
// on the way unwinds them in that order too.
struct TrackNumber {
    explicit TrackNumber(int& n) { TrackedNumbers().push_back(&n); }
    ~TrackNumber() { TrackedNumbers().pop_back(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// List management

int TDrives::Add(const TDriveInfo& aDrive, bool CanAddToTreeView) {
    try {
        // A drive without an icon of its own gets the picture of its kind.
        TDriveInfo d = aDrive;
        if (d.DriveIcon <= 0) {
            const int icon = GetStockIconIndex(KindIcon(d.DriveType));
            // A negative index means no stock icon was found; the drive then keeps the value it
            // came with.
            if (icon >= 0) d.DriveIcon = icon;
        }
        {
            // A playback thread may be reading a found file of a listed drive.
            std::lock_guard lock(SectorReaderMutex());
            List.push_back(std::move(d));
        }
    } catch (...) {
        NoteCaughtException("adding drive " + aDrive.Drive);
        return -1;
    }
    const int n = Count() - 1;
    ProcessMessages();
    if (CanAddToTreeView && OnAdded) OnAdded(n);
    return n;
}

// Empties everything at once, without the cascade of DeleteOne and without OnBeforeDeleted or
// OnDeleted, so the caller has to refresh whatever shows the list. The open drive and the file
// system caches are dropped once the lock is released.
void TDrives::Clear() {
    {
        std::lock_guard lock(SectorReaderMutex());
        List.clear();
    }
    VirtualPartitionsCount = 0;
    CloseDrive();
    NTFS.InvalidateCaches();
    FAT.InvalidateCaches();
}

void TDrives::ClearInfo(TDriveInfo& aDrive) { aDrive = TDriveInfo{}; }

// Refuses while a run flag is set or the number is wrong. True says the deletion was started: an
// exception inside it is noted and still gives true.
bool TDrives::Delete(int Number) {
    if (IsAnyRunFlagSet() || IsWrongNumber(Number)) return false;
    try {
        DeleteOne(Number);
    } catch (...) {
        NoteCaughtException("removing drive " + std::to_string(Number));
    }
    return true;
}

// Removes one drive together with the drives that depend on it, calling itself for those first. It
// doesn't check the run flags; the public callers do that before.
void TDrives::DeleteOne(int Number) {
    if (IsWrongNumber(Number)) return;
    // Number is this call's own copy. Once tracked, it is lowered by each nested deletion of an
    // earlier record, so it goes on naming the same drive: if Number is 3 and the cascade removes
    // record 1, Number becomes 2.
    TrackNumber track(Number);
    const bool wasSubDrive = List[size_t(Number)].IsSubDrive;

    // A physical disk takes everything read through it along.
    if (IsPhysical(Number)) {
        const std::string drive = List[size_t(Number)].Drive;
        // Goes downwards so that a removal shifts only records already passed. A nested call may
        // remove several records, which can leave i beyond the end, hence the test against Count
        // before List is read.
        for (int i = Count() - 1; i >= 0; --i) {
            if (i >= Count() || i == Number) continue;
            if (List[size_t(i)].Drive == drive) DeleteOne(i);
        }
    }
    // Sub-drives without sub-drives of their own, highest first.
    {
        // A copy, because each nested deletion edits the SubDrives of the record itself. Taken
        // highest first, the numbers still to come aren't shifted by the removal of a higher one.
        std::vector<int> subs = List[size_t(Number)].SubDrives;
        std::sort(subs.rbegin(), subs.rend());
        for (int s : subs)
            if (s != Number && !IsWrongNumber(s) && !HasSubDrives(s)) DeleteOne(s);
    }
    // Must come before the record is erased, while Number still names this drive; afterwards the
    // same number would mean the next one.
    Files.Clear(Number, true);
    const int32_t kind = List[size_t(Number)].DriveType;
    if (OnDeleteRootGroupNode) {
        // The range test relies on the found kinds standing next to each other in the enumeration,
        // from dtFoundOnFixed to dtFoundOnImage. Found drives report group node -6, mounted images
        // -7.
        if (kind >= dtFoundOnFixed && kind <= dtFoundOnImage) OnDeleteRootGroupNode(-6);
        if (kind == dtDiskImage || kind == dtPartitionImage || kind == dtVMware) OnDeleteRootGroupNode(-7);
    }
    if (OnBeforeDeleted) OnBeforeDeleted(Number);

    {
        // The records a view's read may read change under the lock: the list and the numbers
        // the other records hold.
        std::lock_guard lock(SectorReaderMutex());
        List.erase(List.begin() + Number);
        // Records from Number on have just moved down by one, so the files that store their
        // drive's number get the new position. In each SubDrives the removed number goes and
        // higher ones drop by one: removing 2 turns 1, 2, 4 into 1, 3.
        for (size_t i = 0; i < List.size(); ++i) {
            TDriveInfo& d = List[i];
            if (int(i) >= Number)
                for (TUnknownFirstClusterFile& f : d.NTFSInfo.UnknownFirstClusterFiles) f.aDriveNumber = int32_t(i);
            std::erase(d.SubDrives, Number);
            for (int32_t& s : d.SubDrives)
                if (s > Number) --s;
        }
    }
    // Lowers the numbers of the deletions that called this one. Its own Number is left alone,
    // since OnDeleted below reports the position the record had when it was erased.
    for (int* p : TrackedNumbers())
        if (p != &Number && *p > Number) --*p;
    CloseDrive();
    NTFS.InvalidateCaches();
    FAT.InvalidateCaches();
    // A sub-drive goes without this call; OnBeforeDeleted has been called for it all the same.
    if (!wasSubDrive && OnDeleted) OnDeleted(Number);
}

// Removes the found partitions from the end of the list. IsUpdating stays true during the loop,
// and is cleared after an exception too, before the closing OnDeleted.
void TDrives::ClearFound() {
    if (IsAnyRunFlagSet()) return;
    FoundCount = 0;
    IsUpdating = true;
    int lowest = -1;
    try {
        for (int i = Count() - 1; i >= 0; --i) {
            if (i < Count() && IsFound(i)) {
                DeleteOne(i);
                // The loop runs downwards, so the last value stored is the lowest position
                // removed. It stays -1 if nothing was found, and then no closing OnDeleted is
                // sent.
                lowest = i;
            }
        }
    } catch (...) {
        NoteCaughtException("removing the found partitions");
    }
    IsUpdating = false;
    if (lowest >= 0 && OnDeleted) OnDeleted(lowest);
}

namespace {

// Deletes DriveNumbers from the last to the first, renumbering the earlier ones.
void DeleteSeveral(TDrives& drives, std::vector<int>& numbers, const std::function<void(int)>& before,
                   const std::function<void(int)>& erase) {
    // Works from the back of the vector, whatever order its numbers have. With 7, 2 the drive 2
    // goes first, and the waiting 7 becomes 6 because its record has moved down. A number that has
    // become invalid meanwhile is skipped.
    for (size_t k = numbers.size(); k-- > 0;) {
        const int n = numbers[k];
        if (drives.IsWrongNumber(n)) continue;
        if (before) before(n);
        erase(n);
        for (size_t j = 0; j < k; ++j)
            if (numbers[j] > n) --numbers[j];
    }
}

}  // namespace

// Takes the numbers by value because DeleteSeveral renumbers them in place. False means nothing
// was done: no numbers, a run in progress, or a user who didn't confirm. One drive is asked about
// by its caption, several by a general text.
bool TDrives::CloseVirtuals(std::vector<int> DriveNumbers) {
    if (DriveNumbers.empty() || IsAnyRunFlagSet()) return false;
    std::string text = DriveNumbers.size() == 1
                           ? (IsWrongNumber(DriveNumbers[0]) ? std::string()
                                                             : Fmt(Txt(e_Message, 11), List[size_t(DriveNumbers[0])].Caption))
                           : Txt(e_Message, 12);
    if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, text) != TPromptResult::Ok) return false;
    try {
        DeleteSeveral(*this, DriveNumbers, nullptr, [this](int n) { DeleteOne(n); });
    } catch (...) {
        NoteCaughtException("closing virtual partitions");
    }
    return true;
}

// Asks and deletes as CloseVirtuals does, and also forgets the VMware descriptions of the images
// closed.
bool TDrives::UnmountImages(std::vector<int> DriveNumbers) {
    if (DriveNumbers.empty() || IsAnyRunFlagSet()) return false;
    std::string text = DriveNumbers.size() == 1
                           ? (IsWrongNumber(DriveNumbers[0]) ? std::string()
                                                             : Fmt(Txt(e_Message, 16), List[size_t(DriveNumbers[0])].Caption))
                           : Txt(e_Message, 17);
    if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, text) != TPromptResult::Ok) return false;
    IsUpdating = true;
    try {
        DeleteSeveral(
            *this, DriveNumbers,
            [this](int n) {
                // Done before the deletion because the Drive string that ties a description to its
                // record is read from List[n], which is another drive or none once the record is
                // erased.
                const std::string drive = List[size_t(n)].Drive;
                std::erase_if(VMwares, [&](const TVMwareInfo& v) { return v.Drive == drive; });
            },
            [this](int n) { DeleteOne(n); });
    } catch (...) {
        NoteCaughtException("closing disk images");
    }
    IsUpdating = false;
    // An image left alone with its name is named by its file alone again.
    NameImagesApart(*this);
    // The first element is handled last, so it has been lowered for the earlier removals: with 7,
    // 2 the value passed is 6, the place the drive had when it was erased.
    if (OnDeleted) OnDeleted(DriveNumbers[0]);
    return true;
}

// Renames the listed drives in two passes: drives that a new enumeration also yields take its
// texts, then names composed by the program are built again by MadeName. Records keep their
// positions and their other data.
void TDrives::UpdateLanguage() {
    if (List.empty()) return;
    try {
        TDrives fresh;
        fresh.Fill();
        for (size_t i = 0; i < List.size(); ++i) {
            TDriveInfo& d = List[i];
            for (const TDriveInfo& f : fresh.List) {
                // Numbers can differ between the two lists, so a drive is recognised by source,
                // letter and kind together; the first match is taken.
                if (f.Drive == d.Drive && f.DriveLetter == d.DriveLetter && f.DriveType == d.DriveType) {
                    d.VolumeName = f.VolumeName;
                    d.Caption = f.Caption;
                    if (OnPartRecDriveCaptionChanged) OnPartRecDriveCaptionChanged(int(i), d.Caption);
                    break;
                }
            }
        }
        fresh.Clear();
        // The names the program made: the images' partitions and areas, virtual partitions,
        // found partitions. A view's read on another thread reads the records under the
        // engine lock, so each is written under it; the tree is told after.
        std::vector<int> renamed;
        {
            std::lock_guard lock(SectorReaderMutex());
            for (size_t i = 0; i < List.size(); ++i) {
                TDriveInfo& d = List[i];
                // An empty name means this caption wasn't made by the program, or its image isn't
                // listed; it stays as it is.
                const std::string name = MadeName(d);
                if (name.empty() || name == d.Caption) continue;
                // Must precede the change of Caption: a volume name equal to the old caption was
                // that same made name and follows it, while a label of its own is kept.
                if (d.VolumeName == d.Caption) d.VolumeName = name;
                d.Caption = name;
                renamed.push_back(int(i));
            }
        }
        // The callbacks run without the lock, and each number is tested again in case an earlier
        // callback changed the list.
        if (OnPartRecDriveCaptionChanged)
            for (int i : renamed)
                if (!IsWrongNumber(i)) OnPartRecDriveCaptionChanged(i, List[size_t(i)].Caption);
    } catch (...) {
        // Captions only: a drive that cannot be renamed keeps its caption in the old language.
    }
}

// NameText is the index of the text in the e_Drives table and selects which of the stored numbers
// fill it. The name can thus be built again in another language from NameNumber, NameStart and
// NameSize, without taking the old caption apart.
std::string TDrives::MadeName(const TDriveInfo& D) const {
    switch (D.NameText) {
    case 16:  // "Partition 1 (card.img)"
    case 32:  // "Unallocated Space 0 (card.img)"
        for (const TDriveInfo& e : List)
            if (e.Drive == D.Drive && (e.DriveType == dtDiskImage || e.DriveType == dtVMware))
                return Fmt("%s (%s)", Fmt(Txt(e_Drives, size_t(D.NameText)), D.NameNumber), e.Caption);
        return {};
    case 19:  // "Virtual Partition 0"
        return Fmt(Txt(e_Drives, 19), D.NameNumber);
    case 24:  // "Partition 1 (start 1.00 MB, size 15.0 MB)"
        return Fmt(Txt(e_Drives, 24), D.NameNumber, FormatFileSize(D.NameStart), FormatFileSize(D.NameSize));
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------
// Queries by kind

#define DRIVE_KIND_QUERY(name, expr)                           \
    bool TDrives::name(int n) const {                          \
        if (IsWrongNumber(n)) return false;                    \
        const TDriveInfo& d = List[size_t(n)];                 \
        const int32_t t = d.DriveType;                         \
        (void)t;                                               \
        return (expr);                                         \
    }

// Every query made by this macro answers false for a wrong number. IsPhysical takes in whole-disk
// images and VMware disks but not partition images, so those count as parents of the drives
// sharing their Drive string. IsDeleted leaves out partitions found on images, which IsFound
// includes, and IsReally leaves out sub-drives and everything read from a file.
DRIVE_KIND_QUERY(IsFloppy, t == dtFloppy && (d.DriveLetter == "A" || d.DriveLetter == "B"))
DRIVE_KIND_QUERY(IsVolume, t == dtFloppy || t == dtFixedVolume || t == dtRemovableVolume || t == dtVirtualPartition)
DRIVE_KIND_QUERY(IsPhysical, t == dtFixedDisk || t == dtRemovableDisk || t == dtDiskImage || t == dtVMware)
DRIVE_KIND_QUERY(IsRemovable, t == dtRemovableVolume)
DRIVE_KIND_QUERY(IsFound, t == dtFoundOnFixed || t == dtFoundOnRemovable || t == dtFoundOnImage)
DRIVE_KIND_QUERY(IsDeleted, t == dtFoundOnFixed || t == dtFoundOnRemovable)
DRIVE_KIND_QUERY(IsMounted, t == dtDiskImage || t == dtPartitionImage || t == dtVMware)
DRIVE_KIND_QUERY(IsVirtual, t == dtVirtualPartition)
DRIVE_KIND_QUERY(IsVMware, t == dtVMware)
DRIVE_KIND_QUERY(IsReally, (t == dtFloppy || t == dtFixedVolume || t == dtRemovableVolume || t == dtFixedDisk ||
                            t == dtRemovableDisk) &&
                               !d.IsSubDrive)
DRIVE_KIND_QUERY(IsSubDrive, d.IsSubDrive)
DRIVE_KIND_QUERY(HasSubDrives, !d.SubDrives.empty())
DRIVE_KIND_QUERY(CanBeAnalysed, IsFATSystem(d.DriveSystem) ||
                                    d.DriveSystem == dsNTFS)
#undef DRIVE_KIND_QUERY

bool TDrives::IsParentDriveForSubDrive(int ParentDrive, int SubDrive) const {
    // Looks one level deep: a sub-drive of a sub-drive isn't matched.
    if (IsWrongNumber(ParentDrive) || IsWrongNumber(SubDrive)) return false;
    const auto& s = List[size_t(ParentDrive)].SubDrives;
    return std::find(s.begin(), s.end(), SubDrive) != s.end();
}

// Not symmetric when IncludeSubDrives is set: the first drive may be a sub-drive of the second,
// but not the other way round.
bool TDrives::IsTheSameDrive(int aDriveNumber1, int aDriveNumber2, bool IncludeSubDrives) const {
    if (IsWrongNumber(aDriveNumber1) || IsWrongNumber(aDriveNumber2)) return false;
    return aDriveNumber1 == aDriveNumber2 || (IncludeSubDrives && IsParentDriveForSubDrive(aDriveNumber2, aDriveNumber1));
}

// True for a wrong number as well. A drive counts as filled once it has an indexed folder or a
// file whose first cluster is unknown.
bool TDrives::IsEmpty(int n) const {
    if (IsWrongNumber(n)) return true;
    const TDriveInfo& d = List[size_t(n)];
    return d.ParentClusters.empty() && d.NTFSInfo.UnknownFirstClusterFiles.empty();
}

// ---------------------------------------------------------------------------
// Information about one drive

int64_t TDrives::GetSize(int aDriveNumber, bool CanGetFloppy) {
    if (IsWrongNumber(aDriveNumber)) return 0;
    try {
        int64_t s = KnownSize(aDriveNumber);
        if (s > 0) return s;
        const bool floppy = IsFloppy(aDriveNumber);
        if (floppy && !CanGetFloppy) return 0;
        GetInfo(aDriveNumber, true, false, false);
        s = KnownSize(aDriveNumber);
        if (s <= 0 && floppy) {
            davensil::platform::DeviceSize ds;
            if (QuerySourceSize(List[size_t(aDriveNumber)].Drive, ds)) s = int64_t(ds.bytes);
        }
        return s > 0 ? s : 0;
    } catch (...) {
        NoteCaughtException("size of drive " + std::to_string(aDriveNumber));
        return 0;
    }
}

int64_t TDrives::KnownSize(int aDriveNumber) const {
    if (IsWrongNumber(aDriveNumber)) return 0;
    // Not even the system is asked: opening a device that does not answer holds the caller.
    const TDriveInfo& d = List[size_t(aDriveNumber)];
    const int64_t s = d.SectorsCount * int64_t(d.BytesPerSector);
    return s > 0 ? s : 0;
}

// The answer is kept in aFreeSize. A result of 0 isn't taken as known, so the next call asks the
// system again.
int64_t TDrives::GetFreeSize(int aDriveNumber, bool CanGetFloppy) {
    if (IsWrongNumber(aDriveNumber) || !IsReally(aDriveNumber) || IsSubDrive(aDriveNumber)) return 0;
    TDriveInfo& d = List[size_t(aDriveNumber)];
    if (d.aFreeSize > 0) return d.aFreeSize;
    if (IsFloppy(aDriveNumber) && !CanGetFloppy) return 0;
    if (d.MountPoint.empty()) return 0;
    int64_t size = 0;
    GetFreeSize(d.MountPoint, size);
    d.aFreeSize = size > 0 ? size : 0;
    return d.aFreeSize;
}

// False if the query fails or reports no free bytes, and aSize then keeps its old value. Totals
// beyond the signed range are cut to INT64_MAX, as the plain conversion would turn them negative.
bool TDrives::GetFreeSize(const std::string& sDrive, int64_t& aSize) {
    uint64_t freeBytes = 0, total = 0;
    if (!davensil::platform::QueryFreeSpace(sDrive, freeBytes, total) || freeBytes == 0) return false;
    aSize = int64_t(std::min<uint64_t>(freeBytes, uint64_t(INT64_MAX)));
    return true;
}

// The result may be shorter than asked: the request is cut to kMaxDriveDataSize before memory is
// reserved, then to the bytes ReadDriveData delivered, for instance at the end of the drive. Bad
// arguments and exceptions give an empty vector.
std::vector<uint8_t> TDrives::GetDriveData(int aDriveNumber, int64_t iStart, int64_t iSize) {
    try {
        if (IsWrongNumber(aDriveNumber) || iSize <= 0 || iStart < 0) return {};
        std::vector<uint8_t> out(size_t(std::min(iSize, kMaxDriveDataSize)));
        out.resize(size_t(std::max<int64_t>(0, ReadDriveData(aDriveNumber, iStart, int64_t(out.size()), out.data()))));
        return out;
    } catch (...) {
        NoteCaughtException("data of drive " + std::to_string(aDriveNumber));
        return {};
    }
}

// Returns the number of bytes placed in Buffer, which is less than iSize at the end of the drive
// or above kMaxDriveDataSize. Units that couldn't be read still count; they show only as ones in
// Unreadable. That array, if given, must hold the full iSize asked for, since it is zeroed before
// the size is cut.
int64_t TDrives::ReadDriveData(int aDriveNumber, int64_t iStart, int64_t iSize, uint8_t* Buffer, uint8_t* Unreadable) {
    if (IsWrongNumber(aDriveNumber) || iSize <= 0 || iStart < 0 || !Buffer) return 0;
    if (Unreadable) std::memset(Unreadable, 0, size_t(iSize));
    try {
        const int64_t driveSize = GetSize(aDriveNumber, false);
        // A drive of unknown size reports 0 and so reads nothing. Floppies aren't probed for it
        // here.
        if (iStart >= driveSize) return 0;
        iSize = std::min({iSize, driveSize - iStart, kMaxDriveDataSize});
        const TDriveInfo& d = List[size_t(aDriveNumber)];
        const int64_t bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
        // Byte offset inside Drive, whatever the drive's sector size; read in 512-byte units.
        const int64_t offset = d.FirstSector * bps + iStart;
        // With FirstSector 10, 4096-byte sectors and iStart 700 the offset is 41660: unit 81
        // begins at 41472, which leaves 188 bytes to skip.
        const int64_t firstUnit = offset / 512;
        const int64_t skip = offset % 512;
        // Marks the bytes of the units a read could not read.
        auto markUnread = [&](const TSectorRead& read) {
            if (!Unreadable) return;
            for (const TSectorRange& r : read.Unreadable) {
                const int64_t from = std::max<int64_t>(int64_t(r.First) * 512 - offset, 0);
                const int64_t to = std::min<int64_t>((int64_t(r.Last) + 1) * 512 - offset, iSize);
                if (to > from) std::memset(Unreadable + from, 1, size_t(to - from));
            }
        };
        // A short range that starts or ends inside a unit (the hex search's overlapping
        // blocks) is read in one read of whole units into a piece kept for the next, and copied
        // out; a long one as below, where the two extra reads cost nothing beside the copy.
        constexpr int64_t kPieceUnits = 2048;  // 1 MiB
        if (skip != 0 || iSize % 512 != 0) {
            // Counts the units touched, rounded up: skip 188 and 1000 bytes give 1699 / 512 = 3,
            // the units 81 to 83.
            const int64_t units = (skip + iSize + 511) / 512;
            if (units <= kPieceUnits) {
                // One per thread, so simultaneous readers don't overwrite each other's piece, and
                // its memory is used again by later calls on the same thread.
                static thread_local std::vector<uint8_t> piece;
                piece.resize(size_t(units * 512));
                markUnread(ReadSectorRange(d.Drive, uint64_t(firstUnit), int(units), piece.data(), 512, aDriveNumber));
                std::memcpy(Buffer, piece.data() + skip, size_t(iSize));
                return iSize;
            }
        }
        // Whole units that fit the buffer go straight into it; a start or an end inside a
        // unit goes through a unit-sized piece of its own.
        int64_t done = 0;
        uint8_t unit[512];
        if (skip != 0) {
            markUnread(ReadSectorRange(d.Drive, uint64_t(firstUnit), 1, unit, 512, aDriveNumber));
            done = std::min<int64_t>(iSize, 512 - skip);
            std::memcpy(Buffer, unit + skip, size_t(done));
        }
        // From here offset + done is a multiple of 512, because the first piece ended on a unit
        // boundary: 41660 + 324 is 41984, unit 82. A request with both ends on boundaries comes
        // straight here with done at 0.
        const int64_t whole = (iSize - done) / 512;
        if (whole > 0) {
            markUnread(ReadSectorRange(d.Drive, uint64_t((offset + done) / 512), int(whole), Buffer + done, 512, aDriveNumber));
            done += whole * 512;
        }
        // Fewer than 512 bytes remain, and Buffer may end right after them, so the last unit is
        // read aside and just its beginning copied.
        if (done < iSize) {
            markUnread(ReadSectorRange(d.Drive, uint64_t((offset + done) / 512), 1, unit, 512, aDriveNumber));
            std::memcpy(Buffer + done, unit, size_t(iSize - done));
        }
        return iSize;
    } catch (...) {
        NoteCaughtException("data of drive " + std::to_string(aDriveNumber));
        return 0;
    }
}

// True means the drive can't be used and the user has already been told, so the caller stops
// without a message of its own. Missing access is tested first because its message carries a hint
// on what can be done.
bool TDrives::RefusedAsNotAnswering(int aDriveNumber) const {
    if (IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = List[size_t(aDriveNumber)];
    if (d.NoAccess) {
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Drives, 39), d.Caption) + "\n\n" + NoAccessHint(aDriveNumber));
        return true;
    }
    if (!d.NotAnswering) return false;
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Drives, 35), d.Caption));
    return true;
}

std::string TDrives::NoAccessHint(int aDriveNumber) const {
    if (IsWrongNumber(aDriveNumber) || !List[size_t(aDriveNumber)].NoAccess) return std::string();
    // Root refused is refused by the system itself (a container, a security policy): being
    // root or joining a group gives no more.
    return Txt(e_Drives, ::geteuid() == 0 ? 40 : 38);
}

std::string TDrives::GetDriveTypeCaption(int aDriveNumber) const {
    if (IsWrongNumber(aDriveNumber)) return {};
    // An area that no partition takes is unallocated space, whatever it lies on.
    // A device that did not answer when listed says so first.
    if (List[size_t(aDriveNumber)].NotAnswering) return Txt(e_Drives, 34);
    if (List[size_t(aDriveNumber)].NoAccess) return Txt(e_Drives, 37);
    if (List[size_t(aDriveNumber)].ReceivedType == rtByUnallocatedSpace) return Txt(e_Drives, 33);
    // Reached when none of the states above applies. Found partitions share the caption of the
    // volume or image partition they resemble, and VMware disks fall to the default.
    switch (List[size_t(aDriveNumber)].DriveType) {
        case dtFloppy: return Txt(e_Drives, 5);
        case dtFixedVolume: case dtFoundOnFixed: return Txt(e_Drives, 6);
        case dtRemovableVolume: case dtFoundOnRemovable: return Txt(e_Drives, 7);
        case dtFoundOnImage: case dtPartitionImage: return Txt(e_Drives, 8);
        case dtFixedDisk: return Txt(e_Drives, 9);
        case dtRemovableDisk: return Txt(e_Drives, 10);
        case dtDiskImage: return Txt(e_Drives, 11);
        case dtVirtualPartition: return Txt(e_Drives, 13);
        default: return Txt(e_Drives, 12);
    }
}

std::string TDrives::GetSystemNameBySystem(int aDriveNumber, bool CanGetUnknown) const {
    if (IsWrongNumber(aDriveNumber)) return {};
    // Indexed by the value of TDriveSystem, so the order must follow that enumeration; a system
    // added there without a name here is reported as unknown.
    static const char* const names[] = {"",        "FAT12",   "FAT16",  "FAT32",  "NTFS", "Linux", "Solaris",
                                        "FreeBSD", "OpenBSD", "MacOSX", "NetBSD", "BSDI", "EFI",   "VMware"};
    const TDriveSystem s = List[size_t(aDriveNumber)].DriveSystem;
    if (s == dsUnknown || size_t(s) >= std::size(names)) return CanGetUnknown ? Txt(s_Properties, 4) : std::string();
    return names[s];
}

std::string TDrives::GetVolumeName(int aDriveNumber) const {
    if (IsWrongNumber(aDriveNumber)) return {};
    const TDriveInfo& d = List[size_t(aDriveNumber)];
    return d.VolumeName.empty() ? d.Caption : d.VolumeName;
}

std::string TDrives::GetVolumeName(const std::string& Drive) {
    std::string label, type, version, uuid;
    davensil::platform::ProbeFileSystem(Drive, 0, 0, label, type, version, uuid);
    return label;
}

TDriveSystem TDrives::GetSystem(const std::string& Drive) {
    std::string label, type, version, uuid;
    if (!davensil::platform::ProbeFileSystem(Drive, 0, 0, label, type, version, uuid)) return dsUnknown;
    return SystemByFsType(type, version);
}

// FAT types with a version other than FAT32 or FAT12, an empty one included, are taken as FAT16.
TDriveSystem TDrives::SystemByFsType(const std::string& Type, const std::string& Version) {
    if (Type == "ntfs" || Type == "ntfs3") return dsNTFS;
    if (Type == "vfat" || Type == "msdos") {
        if (Version == "FAT32") return dsFAT32;
        if (Version == "FAT12") return dsFAT12;
        return dsFAT16;
    }
    return dsUnknown;
}

int TDrives::GetAnalysedCount() const {
    return int(std::count_if(List.begin(), List.end(), [](const TDriveInfo& d) { return d.Analysed != aiNone; }));
}

// Reports whether a medium is present. Without CanShowMessages the device is asked once; with it
// the user may insert a medium and confirm, up to 100 times.
bool TDrives::IsDiskIn(int aDriveNumber, bool CanShowMessages) {
    if (IsWrongNumber(aDriveNumber)) return false;
    // Only drives with removable media can be without a medium; the others are not touched.
    const int32_t t = List[size_t(aDriveNumber)].DriveType;
    if (t != dtFloppy && t != dtRemovableVolume && t != dtRemovableDisk) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        davensil::platform::DeviceSize ds;
        bool left = false;
        if (QuerySourceSize(List[size_t(aDriveNumber)].Drive, ds, &left) && ds.bytes > 0) return true;
        // (A question the user left to a drive that did not answer it asks nothing more.)
        if (left || !CanShowMessages) return false;
        // The drive as the tree names it.
        const std::string text = Fmt(Txt(e_Message, 1), List[size_t(aDriveNumber)].Caption);
        if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, text) != TPromptResult::Ok) return false;
        // The list may have changed while the question was open, so the number is tested again
        // before the next round reads List.
        if (IsWrongNumber(aDriveNumber)) return false;
    }
    return false;
}

// Volumes and their disk are tied by an equal Drive string; the first physical entry with it wins.
// ParentDriveNumber is left unchanged when there is none.
bool TDrives::GetParentPhysicalDriveNumber(int VolumeNumber, int& ParentDriveNumber) const {
    if (IsWrongNumber(VolumeNumber)) return false;
    const std::string& drive = List[size_t(VolumeNumber)].Drive;
    for (int i = 0; i < Count(); ++i) {
        if (IsPhysical(i) && List[size_t(i)].Drive == drive) {
            ParentDriveNumber = i;
            return true;
        }
    }
    return false;
}

std::vector<int> TDrives::GetPhysicalDriveVolumes(int PhysicalDriveNumber, bool CanGetSubDrives) const {
    std::vector<int> out;
    if (!IsPhysical(PhysicalDriveNumber)) return out;
    const std::string& drive = List[size_t(PhysicalDriveNumber)].Drive;
    for (int i = 0; i < Count(); ++i) {
        if (IsPhysical(i) || IsFloppy(i)) continue;
        if (List[size_t(i)].IsSubDrive && !CanGetSubDrives) continue;
        if (List[size_t(i)].Drive == drive) out.push_back(i);
    }
    return out;
}

// The longest mount point that contains the path wins, and -1 means none does.
int TDrives::GetDriveNumberByPath(const std::string& Path) const {
    int best = -1;
    size_t bestLen = 0;
    for (int i = 0; i < Count(); ++i) {
        const std::string& m = List[size_t(i)].MountPoint;
        if (m.empty() || Path.compare(0, m.size(), m) != 0) continue;
        // A matching beginning isn't enough: with "/" and "/media/a" mounted, "/media/ab/x" begins
        // with "/media/a" but goes on with b, so it belongs to "/". The root is a case of its own
        // because its slash is already part of the match.
        const bool boundary = m == "/" || Path.size() == m.size() || Path[m.size()] == '/';
        if (boundary && (best < 0 || m.size() > bestLen)) {
            best = i;
            bestLen = m.size();
        }
    }
    return best;
}

int64_t TDrives::FirstByte(int aDriveNumber) const {
    if (IsWrongNumber(aDriveNumber)) return 0;
    const TDriveInfo& d = List[size_t(aDriveNumber)];
    return d.FirstSector * (d.BytesPerSector > 0 ? d.BytesPerSector : 512);
}

// Tells how many sectors of the given size the source holds from the start of d. The result is -1
// if the size of the source can't be learned, and 0 if the drive begins beyond its end.
int64_t TDrives::HeldSectors(const TDriveInfo& d, int BytesPerSector) const {
    if (BytesPerSector <= 0 || d.Drive.empty()) return -1;
    int64_t bytes = -1;
    for (const TVMwareInfo& vm : VMwares) {
        if (vm.Drive != d.Drive) continue;
        int64_t end = 0;
        // The furthest end of the VMware files, in 512-byte sectors, so their order in the list
        // doesn't matter.
        for (const TVMwareFile& f : vm.Files) end = std::max(end, f.StartingSector + f.SectorsCount);
        bytes = end * 512;
        break;
    }
    if (bytes < 0) {
        // A compressed image (or a drive carved out of one) holds what its blocks decompress to.
        const TDiskImage* image = d.DiskImage.Compressed ? &d.DiskImage : nullptr;
        for (size_t i = 0; !image && i < List.size(); ++i)
            if (List[i].Drive == d.Drive && List[i].DiskImage.Compressed) image = &List[i].DiskImage;
        // Each table entry stands for 65536 decompressed bytes: 16 entries make 1 MiB.
        if (image) bytes = int64_t(image->Table.size()) * 65536;
    }
    if (bytes < 0) {
        davensil::platform::DeviceSize ds;
        if (!QuerySourceSize(d.Drive, ds)) return -1;
        bytes = int64_t(std::min<uint64_t>(ds.bytes, uint64_t(INT64_MAX)));
    }
    const int64_t unit = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    const int64_t first = d.FirstSector > 0 ? d.FirstSector : 0;
    // Compared by division, so a damaged, huge first sector can't overflow the product below. For
    // 1048576 bytes and 512-byte units the limit is 2048: a start at 3000 gives 0, a start at 1024
    // leaves 524288 bytes, or 128 sectors of 4096. An incomplete last sector isn't counted.
    if (first > bytes / unit) return 0;
    return (bytes - first * unit) / BytesPerSector;
}

// ---------------------------------------------------------------------------
// Folder index

bool TDrives::FindParentCluster(const TParentClusters& Index, int64_t Number, size_t& Position) {
    // Binary search, so Index must be sorted by Number in ascending order. On a miss Position is
    // where the number would have to be inserted to keep that order: among 5, 9, 12 the number 9
    // gives position 1 and true, 10 gives position 2 and false.
    const auto it = std::lower_bound(Index.begin(), Index.end(), Number,
                                     [](const TParentClusterInfo& e, int64_t n) { return e.Number < n; });
    Position = size_t(it - Index.begin());
    return it != Index.end() && it->Number == Number;
}

// ---------------------------------------------------------------------------
// Libraries

TDriveLibrary TDrives::GetLibrary(int aDriveNumber) const {
    // An unknown number gives a default library, which GetLibraryDrive recognises by its empty
    // path.
    for (const TDriveLibrary& l : Libraries)
        if (l.Number == aDriveNumber) return l;
    return {};
}

std::string TDrives::GetLibraryName(int aDriveNumber) {
    // Libraries use negative numbers, which keeps them apart from positions in the drive list.
    switch (aDriveNumber) {
        case -1: return Txt(e_General, 9);
        case -2: return Txt(e_General, 11);
        case -3: return Txt(e_General, 13);
        case -4: return Txt(e_General, 12);
        case -5: return Txt(e_General, 14);
        default: return {};
    }
}

std::string TDrives::GetLibraryType(int aDriveNumber) { return Txt(e_Drives, aDriveNumber == -1 ? 31 : 30); }

// Returns 0, the first drive, also when the library has no path or no mount point contains it, so
// 0 alone doesn't prove a match.
int TDrives::GetLibraryDrive(int aDriveNumber) const {
    const TDriveLibrary l = GetLibrary(aDriveNumber);
    if (l.strPath.empty()) return 0;
    const int n = GetDriveNumberByPath(l.strPath);
    return n < 0 ? 0 : n;
}
