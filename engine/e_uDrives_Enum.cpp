// Filling the drive list from the machine's devices: volumes the kernel knows, partitions
// found only in the partition tables, unallocated areas, physical disks and libraries.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <optional>

#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uMediumCheck.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSectorReader.h"
#include "engine/e_uSectorReader_Job.h"
#include "common/uHost.h"
#include "common/uMessagesHold.h"
#include "platform/pDevices.h"
#include "platform/pMediumIdentity.h"
#include "engine/e_uFailures.h"

namespace {

using davensil::platform::BlockDevice;

constexpr int kMaxUnallocatedSteps = 1025;

std::string LibraryPath(int number) {
    if (TDrives::OnGetLibraryPath) return TDrives::OnGetLibraryPath(number);
    switch (number) {
        case -1: return GetSystemFolderPath(CSIDL_DESKTOP);
        case -2: return GetSystemFolderPath(CSIDL_PERSONAL);
        case -3: return GetSystemFolderPath(CSIDL_MYMUSIC);
        case -4: return GetSystemFolderPath(CSIDL_MYPICTURES);
        case -5: return GetSystemFolderPath(CSIDL_MYVIDEO);
        default: return {};
    }
}

bool IsFolder(const std::string& p) {
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when the device stopped answering while the drives are listed.
bool FellSilent(const std::string& drive) {
    const TListingReads* listing = TListingReads::For(drive);
    return listing && listing->Silent(drive);
}

int64_t Units(uint64_t size512, uint32_t sectorSize) {
    const uint64_t ss = sectorSize >= 512 ? sectorSize : 512;
    return int64_t(size512 / (ss / 512));
}

}  // namespace

void TDrives::GetVolumes() {
    PhysicalDrives.clear();
    KernelVolumes.clear();
    Volumes.clear();
    std::vector<BlockDevice> devices;
    try {
        // A device that does not answer at once is waited for a bounded time, with the
        // window's events handled meanwhile.
        devices = davensil::platform::EnumerateBlockDevices([] { ProcessMessages(); });
    } catch (...) {
        NoteCaughtException("listing the block devices");
        return;
    }
    std::map<std::string, int> diskNumber;
    for (const BlockDevice& dev : devices)
        if (dev.isDisk) diskNumber.emplace(dev.kernelName, int(diskNumber.size()));
    std::vector<bool> wholeDiskVolume(diskNumber.size(), false);
    for (const BlockDevice& dev : devices) {
        if (dev.isDisk) continue;
        TKernelVolume k;
        k.KernelName = dev.kernelName;
        k.Node = dev.node;
        k.Label = dev.label;
        k.FsType = dev.fsType;
        k.FsVersion = dev.fsVersion;
        k.MountPoints = dev.mountPoints;
        const auto it = diskNumber.find(dev.parent);
        k.DiskNumber = it == diskNumber.end() ? -1 : it->second;
        k.PartitionIndex = dev.partitionNumber - 1;
        k.Start512 = dev.start512;
        k.Size512 = dev.size512;
        k.SectorSize = dev.logicalSectorSize;
        k.Removable = dev.removable;
        k.NotAnswering = !dev.answering;
        k.NoAccess = dev.denied;
        k.Medium = dev.medium;
        if (k.DiskNumber >= 0 && dev.partitionNumber == 0 && dev.start512 == 0) wholeDiskVolume[size_t(k.DiskNumber)] = true;
        KernelVolumes.push_back(std::move(k));
    }
    for (const BlockDevice& dev : devices) {
        if (!dev.isDisk) continue;
        const auto number = diskNumber.find(dev.kernelName);
        if (number == diskNumber.end() || number->second != int(PhysicalDrives.size())) continue;  // a repeated name
        try {
            TVolumeInfo v;
            v.PhysicalDriveNumber = int32_t(PhysicalDrives.size());
            v.Drive = dev.node;
            v.KernelName = dev.kernelName;
            v.Model = dev.model;
            v.Serial = dev.serial;
            v.Readable = dev.readable;
            v.NotAnswering = !dev.answering;
            v.NoAccess = dev.denied;
            v.Medium = dev.medium;
            TDiskGeometry& g = v.DiskGeometry;
            g.BytesPerSector = int32_t(dev.logicalSectorSize);
            g.SectorCount = Units(dev.size512, dev.logicalSectorSize);
            g.Cylinders = int64_t(dev.cylinders);
            g.TracksPerCylinder = int32_t(dev.heads);
            g.SectorsPerTrack = int32_t(dev.sectorsPerTrack);
            g.MediaType = dev.removable ? kMediaRemovable : kMediaFixed;
            // Read on its own thread while the drives are listed (TListingReads).
            if (dev.readable && dev.answering)
                if (TListingReads* listing = TListingReads::Innermost()) listing->Serve(v.Drive);
            // A disk whose first sector is a file system's boot sector has no partition table.
            if (dev.readable && dev.answering && !wholeDiskVolume[size_t(v.PhysicalDriveNumber)])
                ReadPartitionTable(v.Drive, v, g.BytesPerSector);
            if (FellSilent(v.Drive)) v.NotAnswering = true;
            PhysicalDrives.push_back(std::move(v));
        } catch (...) {
            NoteCaughtException("listing disk " + dev.node);
            PhysicalDrives.emplace_back();
            PhysicalDrives.back().PhysicalDriveNumber = int32_t(PhysicalDrives.size() - 1);
        }
        ProcessMessages();
    }
    for (const TVolumeInfo& v : PhysicalDrives) {
        if (v.NotAnswering) continue;  // its table is not known
        FillPartitions(v, v.PhysicalDriveNumber, v.DiskGeometry.MediaType, Volumes);
        ProcessMessages();
    }
}

bool TDrives::GetVolumeDiskNumber(const std::string& Drive, int& DiskNumber, int& PartitionIndex) const {
    DiskNumber = 0;
    PartitionIndex = -1;
    for (const TKernelVolume& k : KernelVolumes) {
        if (k.KernelName == Drive || k.Node == Drive) {
            if (k.DiskNumber < 0) return false;
            DiskNumber = k.DiskNumber;
            PartitionIndex = k.PartitionIndex;
            return true;
        }
    }
    return false;
}

void TDrives::FillLogicalDrives(bool CanAddToTreeView) {
    for (const TKernelVolume& k : KernelVolumes) {
        try {
            TDriveInfo d;
            ClearInfo(d);
            d.Drive = k.Node;
            d.DriveLetter = k.KernelName;
            d.ReceivedType = rtBySystem;
            d.MountPoint = k.MountPoints.empty() ? std::string() : k.MountPoints.front();
            d.DriveType = k.Removable ? dtRemovableVolume : dtFixedVolume;
            d.VolumeName = k.Label;
            std::string caption = k.Label.empty() ? Txt(e_Drives, k.Removable ? 7 : 6) : k.Label;
            d.Caption = Fmt("%s (%s)", caption, k.KernelName);
            d.NotAnswering = k.NotAnswering;
            d.NoAccess = k.NoAccess;
            d.Medium = k.Medium;
            d.DriveSystem = SystemByFsType(k.FsType, k.FsVersion);
            for (const std::string& m : k.MountPoints) {
                if (m == "/") d.IsSystem = true;
                if (m == "/boot") d.IsBoot = true;
            }
            d.BytesPerSector = int32_t(k.SectorSize >= 512 ? k.SectorSize : 512);
            d.SectorsCount = Units(k.Size512, k.SectorSize);
            if (k.DiskNumber >= 0 && size_t(k.DiskNumber) < PhysicalDrives.size()) {
                // Read through the disk, at the kernel's start (512-byte units in sysfs).
                const TVolumeInfo& disk = PhysicalDrives[size_t(k.DiskNumber)];
                d.Drive = disk.Drive;
                d.NoAccess = d.NoAccess || disk.NoAccess;
                d.ReceivedType = rtBySystemAndMBR;
                d.FirstSector = Units(k.Start512, k.SectorSize);
                for (const TPartInfo& p : Volumes) {
                    if (p.DriveNumber != k.DiskNumber || int64_t(p.RelativeSector) != d.FirstSector) continue;
                    if (p.IsBoot) d.IsBoot = true;
                    if (d.DriveSystem == dsUnknown) d.DriveSystem = GetSystemByPartitionType(uint8_t(p.SystemIndicator));
                    break;
                }
            }
            d.DefaultSystem = d.DriveSystem;
            d.DefaultFirstSector = d.FirstSector;
            d.DefaultSectorsCount = d.SectorsCount;
            d.DefaultBytesPerSector = d.BytesPerSector;
            Add(d, CanAddToTreeView);
        } catch (...) {
            NoteCaughtException("listing volume " + k.Node);
        }
        ProcessMessages();
    }
}

void TDrives::FillMBRPartitions(bool CanAddToTreeView) {
    // Numbered from 1, as the partitions of disk images are.
    int fixedNumber = 1, removableNumber = 1;
    for (const TPartInfo& p : Volumes) {
        try {
            if (p.DriveNumber < 0 || size_t(p.DriveNumber) >= PhysicalDrives.size()) continue;
            const TVolumeInfo& disk = PhysicalDrives[size_t(p.DriveNumber)];
            bool listed = false;
            for (const TDriveInfo& e : List) {
                if (e.Drive == disk.Drive && e.FirstSector == int64_t(p.RelativeSector) &&
                    e.SectorsCount == int64_t(p.SectorCount)) {
                    listed = true;
                    break;
                }
            }
            if (listed) continue;
            TDriveInfo d;
            ClearInfo(d);
            d.Drive = disk.Drive;
            d.Medium = disk.Medium;
            d.NotAnswering = FellSilent(disk.Drive);
            d.NoAccess = disk.NoAccess;
            d.DriveLetter = disk.KernelName + ":" + std::to_string(p.VolumeNumber + 1);
            d.IsBoot = p.IsBoot;
            if (p.MediaType == kMediaRemovable) {
                d.DriveType = dtRemovableVolume;
                d.Caption = Fmt(Txt(e_Drives, 17), removableNumber++);
            } else {
                d.DriveType = dtFixedVolume;
                d.Caption = Fmt(Txt(e_Drives, 16), fixedNumber++);
            }
            d.ReceivedType = rtByMBR;
            d.DriveSystem = d.DefaultSystem = GetSystemByPartitionType(uint8_t(p.SystemIndicator));
            d.FirstSector = d.DefaultFirstSector = int64_t(p.RelativeSector);
            d.SectorsCount = d.DefaultSectorsCount = int64_t(p.SectorCount);
            const int n = Add(d, CanAddToTreeView);
            if (n >= 0) {
                GetInfo(n, true, false, false);
                if (!IsWrongNumber(n) && !List[size_t(n)].VolumeName.empty())
                    List[size_t(n)].Caption = Fmt("%s (%s)", List[size_t(n)].Caption, List[size_t(n)].VolumeName);
            }
        } catch (...) {
            NoteCaughtException("listing a partition of disk " + std::to_string(p.DriveNumber));
        }
        ProcessMessages();
    }
}

void TDrives::FillUnallocatedSpaces(bool CanAddToTreeView) {
    const int listed = Count();
    for (const TVolumeInfo& disk : PhysicalDrives) {
        if (disk.NotAnswering || FellSilent(disk.Drive)) continue;  // its partitions are not known yet
        try {
            // A disk this user may not read is known by the partitions the system lists on
            // it only: with none listed, nothing tells free space from a file system taking
            // the whole disk, and the disk alone is listed.
            if (disk.NoAccess && std::none_of(List.begin(), List.begin() + listed, [&](const TDriveInfo& e) {
                    return e.Drive == disk.Drive && e.DriveType != dtFixedDisk && e.DriveType != dtRemovableDisk;
                }))
                continue;
            const int64_t total = disk.DiskGeometry.SectorCount;
            const int64_t bps = disk.DiskGeometry.BytesPerSector > 0 ? disk.DiskGeometry.BytesPerSector : 512;
            int k = 0;
            int64_t p = 0, b = total;
            for (int step = 0; step < kMaxUnallocatedSteps && p < total; ++step) {
                bool ended = false;
                for (int i = 0; i < listed && i < Count(); ++i) {
                    const TDriveInfo& e = List[size_t(i)];
                    if (e.Drive != disk.Drive || IsPhysical(i)) continue;
                    if (e.FirstSector <= p && p < e.FirstSector + e.SectorsCount) {
                        p = e.FirstSector + e.SectorsCount;
                        b = total;
                        ended = true;
                        break;
                    }
                    if (e.FirstSector > p && e.FirstSector < b) {
                        b = e.FirstSector;
                        ended = true;
                        break;
                    }
                }
                if (ended) continue;
                if ((b - p) * bps >= kMinUnallocatedBytes) {
                    TDriveInfo d;
                    ClearInfo(d);
                    d.Drive = disk.Drive;
                    d.Medium = disk.Medium;
                    d.NoAccess = disk.NoAccess;
                    d.DriveLetter = disk.KernelName + ":free" + std::to_string(k);
                    d.DriveType = disk.DiskGeometry.MediaType == kMediaRemovable ? dtRemovableVolume : dtFixedVolume;
                    // Areas and disks counted from 1, as the disks' own names are.
                    d.Caption = Fmt(Txt(e_Drives, 23), k + 1, disk.PhysicalDriveNumber + 1);
                    ++k;
                    d.ReceivedType = rtByUnallocatedSpace;
                    d.FirstSector = d.DefaultFirstSector = p;
                    d.SectorsCount = d.DefaultSectorsCount = b - p;
                    // Nothing of it is read (GetInfo gives no sector size): its size is the disk's units.
                    if (d.NoAccess) d.BytesPerSector = d.DefaultBytesPerSector = int32_t(bps);
                    const int n = Add(d, CanAddToTreeView);
                    if (n >= 0) GetInfo(n, true, false, false);
                }
                p = b;
                b = total;
            }
        } catch (...) {
            NoteCaughtException("listing the unallocated space of disk " + disk.Drive);
        }
        ProcessMessages();
    }
}

void TDrives::FillVolumes(bool CanAddToTreeView) {
    FillLogicalDrives(CanAddToTreeView);
    FillMBRPartitions(CanAddToTreeView);
    FillUnallocatedSpaces(CanAddToTreeView);
}

void TDrives::FillPhysicalDrives(bool CanAddToTreeView) {
    int anonymous = 1;
    for (const TVolumeInfo& disk : PhysicalDrives) {
        try {
            TDriveInfo d;
            ClearInfo(d);
            d.DiskGeometry = disk.DiskGeometry;
            d.BytesPerSector = disk.DiskGeometry.BytesPerSector;
            d.DefaultBytesPerSector = d.BytesPerSector;
            d.SectorsCount = d.DefaultSectorsCount = disk.DiskGeometry.SectorCount;
            if (!disk.Model.empty()) {
                d.VolumeName = d.Caption = disk.Model;
            } else {
                d.VolumeName = Fmt(Txt(e_Drives, 18), anonymous++);
                d.Caption = d.VolumeName + " (" + FormatFileSize(int64_t(d.BytesPerSector) * d.SectorsCount) + ")";
            }
            d.Serial = disk.Serial;
            d.NotAnswering = disk.NotAnswering || FellSilent(disk.Drive);
            d.NoAccess = disk.NoAccess;
            d.Medium = disk.Medium;
            d.Drive = disk.Drive;
            d.DriveLetter = disk.KernelName;
            d.DriveType = disk.DiskGeometry.MediaType == kMediaRemovable ? dtRemovableDisk : dtFixedDisk;
            Add(d, CanAddToTreeView);
        } catch (...) {
            NoteCaughtException("listing disk " + disk.Drive);
        }
        ProcessMessages();
    }
}

void TDrives::FillLibraries() {
    Libraries.clear();
    for (int number = -1; number >= -5; --number) {
        try {
            const std::string path = LibraryPath(number);
            if (!IsFolder(path) || GetDriveNumberByPath(path) < 0) continue;
            TDriveLibrary l;
            l.Number = number;
            l.IconIndex = GetFileIconIndex(path, true, false);
            l.strPath = path;
            Libraries.push_back(l);
        } catch (...) {
            NoteCaughtException("listing library " + std::to_string(number));
        }
    }
}

void TDrives::MarkSilent() {
    for (TVolumeInfo& v : PhysicalDrives)
        if (FellSilent(v.Drive)) v.NotAnswering = true;
    for (TDriveInfo& d : List)
        if (FellSilent(d.Drive)) d.NotAnswering = true;
}

void TDrives::Fill() {
    Clear();
    {
        TListingReads listing;
        GetVolumes();
        ProcessMessages();
        FillLogicalDrives(false);
        FillMBRPartitions(false);
        FillUnallocatedSpaces(false);
        FillPhysicalDrives(false);
        MarkSilent();
    }
    FillLibraries();
    for (int i = 0; i < Count(); ++i)
        if (OnAdded) OnAdded(i);
}

void TDrives::DeviceInserted() {
    try {
        TDrives fresh;
        ProcessMessages();
        {
            TListingReads listing;
            if (OnBeforeFill) OnBeforeFill(fresh);
            else fresh.GetVolumes();
            ProcessMessages();
            fresh.FillVolumes(true);
            fresh.FillPhysicalDrives(true);
            fresh.MarkSilent();
        }
        int freshReal = 0, real = 0;
        for (int i = 0; i < fresh.Count(); ++i) freshReal += fresh.IsReally(i);
        for (int i = 0; i < Count(); ++i) real += IsReally(i);
        if (freshReal > real) {
            for (const TDriveInfo& f : fresh.List) {
                bool known = false;
                for (const TDriveInfo& e : List)
                    if (e.Drive == f.Drive && e.DriveLetter == f.DriveLetter && e.DriveType == f.DriveType) {
                        known = true;
                        break;
                    }
                if (!known) Add(f, true);
            }
        }
        fresh.Clear();
    } catch (...) {
        NoteCaughtException("listing an inserted device");
    }
}

bool TDrives::Rescan() {
    if (IsAnyRunFlagSet()) return false;
    // Events are handled while slow devices are waited for: a second refresh then waits.
    static bool running = false;
    if (running) return false;
    running = true;
    bool done = false;
    try {
        TDrives fresh;
        // A loop device detached while this program read it goes only once its last reader
        // lets it go: the reader's handle is not kept across the listing.
        CloseReadHandle();
        std::optional<TListingReads> listing(std::in_place);
        if (OnBeforeFill) OnBeforeFill(fresh);
        else fresh.GetVolumes();
        if (!IsAnyRunFlagSet()) {
            fresh.FillVolumes(false);
            fresh.FillPhysicalDrives(false);
            fresh.MarkSilent();
            listing.reset();
            // The same device entry: what reads it, its name and kind; while both answer, its
            // place and size as listed too, and the medium in the device (a card swapped for
            // another of the same size, a loop device attached to another file, is another
            // drive: what was found on the old one is not the new one's).
            auto same = [](const TDriveInfo& e, const TDriveInfo& f) {
                if (e.Drive != f.Drive || e.DriveLetter != f.DriveLetter || e.DriveType != f.DriveType) return false;
                return e.NotAnswering || f.NotAnswering ||
                       (e.DefaultFirstSector == f.DefaultFirstSector && e.DefaultSectorsCount == f.DefaultSectorsCount &&
                        e.Medium == f.Medium);
            };
            auto freshOf = [&](const TDriveInfo& e) -> const TDriveInfo* {
                for (const TDriveInfo& f : fresh.List)
                    if (same(e, f)) return &f;
                return nullptr;
            };
            // Gone: removed with what was read through them, highest first.
            for (int i = Count() - 1; i >= 0; --i) {
                if (i >= Count() || !IsReally(i) || freshOf(List[size_t(i)])) continue;
                Delete(i);
            }
            // Staying: named as a fresh listing names them (numbers follow the devices there
            // are now); a device that answers now is filled in where it stands; one that no
            // longer answers keeps what was found on it. A view's read on another thread
            // reads the records (what it reads, the medium it was listed with) under the
            // engine lock: each record is written under it too, and the tree is told after.
            for (int i = 0; i < Count(); ++i) {
                if (!IsReally(i)) continue;
                TDriveInfo& e = List[size_t(i)];
                const TDriveInfo* f = freshOf(e);
                if (!f) continue;
                bool renamed = false;
                std::unique_lock lock(SectorReaderMutex());
                if (e.NotAnswering != f->NotAnswering) {
                    if (e.NotAnswering && e.Analysed == aiNone && e.DeepAnalysed == aiNone && e.ParentClusters.empty() &&
                        e.SubDrives.empty()) {
                        const int32_t icon = e.DriveIcon;
                        e = *f;
                        e.DriveIcon = icon;
                    } else {
                        e.NotAnswering = f->NotAnswering;
                        if (!f->NotAnswering) e.Medium = f->Medium;
                    }
                    renamed = true;
                }
                if (e.Caption != f->Caption && !f->NotAnswering) {
                    e.Caption = f->Caption;
                    e.VolumeName = f->VolumeName;
                    renamed = true;
                }
                const std::string caption = e.Caption;
                lock.unlock();
                if (renamed && OnPartRecDriveCaptionChanged) OnPartRecDriveCaptionChanged(i, caption);
            }
            // New: added as an arrival adds them.
            for (const TDriveInfo& f : fresh.List) {
                bool known = false;
                for (int i = 0; i < Count() && !known; ++i) known = IsReally(i) && same(List[size_t(i)], f);
                if (!known) Add(f, true);
            }
            done = true;
        }
        fresh.Clear();
    } catch (...) {
        NoteCaughtException("listing the devices anew");
    }
    running = false;
    return done;
}

// ---------------------------------------------------------------------------
// The medium in a drive's device

std::string TDrives::CurrentMedium(int Number, const std::function<void()>& WhileWaiting) const {
    if (IsWrongNumber(Number) || List[size_t(Number)].Medium.empty()) return {};
    std::string medium;
    if (!davensil::platform::ReadMediumNow(List[size_t(Number)].Drive, medium, davensil::platform::kDeviceAnswerBoundMs,
                                          WhileWaiting))
        return {};
    return medium;
}

TDrives::TMediumState MediumStateOf(const std::string& Drive, const std::string& Listed, bool Quick,
                                    const std::function<void()>& WhileWaiting) {
    // Nothing was told when it was listed (an image file): nothing tells it now either, and
    // the device is not asked.
    if (Listed.empty()) return TDrives::TMediumState::Unknown;
    // What tells a medium without reading a sector (the disk sequence number, a loop
    // device's file) answers first: a device slow to give its sectors is still known swapped.
    const std::string quickListed = davensil::platform::QuickPartOf(Listed);
    if (!quickListed.empty()) {
        std::string now;
        if (davensil::platform::QuickMediumNow(Drive, now)) {
            if (now != quickListed) return TDrives::TMediumState::Changed;
            if (Quick) return TDrives::TMediumState::Same;
        }
    }
    if (Quick) return TDrives::TMediumState::Unknown;
    std::string now;
    if (!davensil::platform::ReadMediumNow(Drive, now, davensil::platform::kDeviceAnswerBoundMs, WhileWaiting) ||
        now.empty())
        return TDrives::TMediumState::Unknown;
    return now == Listed ? TDrives::TMediumState::Same : TDrives::TMediumState::Changed;
}

TDrives::TMediumState TDrives::MediumNow(int Number, const std::function<void()>& WhileWaiting) const {
    if (IsWrongNumber(Number)) return TMediumState::Unknown;
    return MediumStateOf(List[size_t(Number)].Drive, List[size_t(Number)].Medium, false, WhileWaiting);
}

TDrives::TMediumState TDrives::QuickMediumNow(int Number) const {
    if (IsWrongNumber(Number)) return TMediumState::Unknown;
    return MediumStateOf(List[size_t(Number)].Drive, List[size_t(Number)].Medium, true);
}

namespace {

// What the savings going on found: per drive string and medium it was listed with, whether
// that medium is still in the device. Savings on the disc writer's threads read it too.
struct TMediumWatches {
    std::mutex M;
    int Live = 0;
    std::map<std::pair<std::string, std::string>, bool> Verdicts;
    bool ChangeFound = false;
};
TMediumWatches& Watches() {
    static TMediumWatches w;
    return w;
}

}  // namespace

TMediumWatch::TMediumWatch() {
    TMediumWatches& w = Watches();
    std::lock_guard lock(w.M);
    if (w.Live++ == 0) {
        w.Verdicts.clear();
        w.ChangeFound = false;
    }
}

TMediumWatch::~TMediumWatch() {
    bool fire = false;
    {
        TMediumWatches& w = Watches();
        std::lock_guard lock(w.M);
        if (--w.Live == 0) {
            fire = w.ChangeFound;
            w.Verdicts.clear();
            w.ChangeFound = false;
        }
    }
    if (fire && TDrives::OnMediumChangeFound && std::this_thread::get_id() == sectorreader::EngineThread) {
        try {
            TDrives::OnMediumChangeFound();
        } catch (...) {
            // The drives are listed anew at the next Refresh instead.
        }
    }
}

bool TMediumWatch::MediumStillIn(int Number) {
    TMediumWatches& w = Watches();
    {
        std::lock_guard lock(w.M);
        if (w.Live == 0) return true;
    }
    // The drive's record is copied under the engine lock (the window's lists and a refresh
    // change the drives meanwhile); the device is asked outside it, on the copies: asking
    // may wait for the device.
    std::pair<std::string, std::string> key;
    {
        std::lock_guard lock(SectorReaderMutex());
        if (Drives.IsWrongNumber(Number) || Drives.List[size_t(Number)].Medium.empty()) return true;
        key = {Drives.List[size_t(Number)].Drive, Drives.List[size_t(Number)].Medium};
    }
    {
        std::lock_guard lock(w.M);
        if (w.Live == 0) return true;
        const auto it = w.Verdicts.find(key);
        if (it != w.Verdicts.end()) return it->second;
    }
    // Asked on the engine's thread, its messages are handled while the device is read.
    const bool engine = std::this_thread::get_id() == sectorreader::EngineThread && !MessagesHeld() &&
                        TEngineLock::HeldByThisThread() == 0;
    const TDrives::TMediumState state =
        MediumStateOf(key.first, key.second, false, engine ? std::function<void()>(ProcessMessages) : nullptr);
    const bool still = state != TDrives::TMediumState::Changed;
    std::lock_guard lock(w.M);
    if (w.Live == 0) return still;
    w.Verdicts[key] = still;
    if (!still) w.ChangeFound = true;
    return still;
}

bool IsMediumChange(const TFailure& Failure) { return Failure.Where == kMediumChangedWhere; }

bool IsWrittenOver(const TFailure& Failure) {
    const std::string_view where(Failure.Where), mark(kWrittenOverWhere);
    return where.substr(0, mark.size()) == mark && (where.size() == mark.size() || where[mark.size()] == ' ');
}

std::string GoneDriveOf(const TFailure& Failure) {
    static const std::string kRead = "ReadSectors ";
    if (Failure.Where.size() <= kRead.size() || Failure.Where.compare(0, kRead.size(), kRead) != 0) return {};
    for (const int error : kSourceGoneErrors) {
        const std::string cause = ": " + SystemErrorText(error);
        const std::string& why = Failure.Why;
        if (why.size() >= cause.size() && why.compare(why.size() - cause.size(), cause.size(), cause) == 0)
            return Failure.Where.substr(kRead.size());
    }
    return {};
}

std::string DriveGoneText(const std::string& Drive) {
    std::string name = Drive;
    for (const TDriveInfo& d : Drives.List)
        if (d.Drive == Drive) {
            name = d.Caption;
            break;
        }
    const std::string& text = Txt(e_Drives, 41);
    return Fmt(text.empty() ? "The drive %s is gone (its card was taken out, or its image file removed): its files "
                              "cannot be read until it is back."
                            : text,
               LtrRunText(name));
}

const TFailure* ReadFailureCause(const TFailureReport& Report) {
    for (const TFailure& f : Report.Items)
        if (IsMediumChange(f)) return &f;
    return Report.Items.empty() ? nullptr : &Report.Items[0];
}

std::string ShownFailure(const TFailure& Failure, int DriveNumber) {
    if (IsMediumChange(Failure)) return Failure.Why;
    std::string where = Failure.Where;
    // The routine goes; what it read or wrote stays when it is no file (which is named beside).
    static const char* const kRoutines[] = {"ReadSectors", "ReadFileData", "SaveFile", "NTFS file data", "FAT", "NTFS", "open",
                                           kWrittenOverWhere};
    for (const char* routine : kRoutines) {
        const size_t n = std::strlen(routine);
        if (where.compare(0, n, routine) != 0 || (where.size() > n && where[n] != ' ')) continue;
        const bool aFile = std::strcmp(routine, "ReadFileData") == 0 || std::strcmp(routine, "SaveFile") == 0;
        where = aFile || where.size() <= n ? std::string() : where.substr(n + 1);
        break;
    }
    // A device is named as the tree names the drive read through it.
    if (!where.empty() && !Drives.IsWrongNumber(DriveNumber) && where == Drives.List[size_t(DriveNumber)].Drive)
        where = Drives.List[size_t(DriveNumber)].Caption;
    else
        for (const TDriveInfo& d : Drives.List)
            if (!where.empty() && where == d.Drive) {
                where = d.Caption;
                break;
            }
    // Said in the interface language: the sector words (the cause was worded so when it was
    // noted); the drive's name keeps its own order in a right-to-left sentence.
    const std::string why = ShownReadWhy(Failure.Why);
    return where.empty() ? why : LtrRunText(where) + ": " + why;
}

void TMediumWatch::NoteChangeFound() {
    TMediumWatches& w = Watches();
    std::lock_guard lock(w.M);
    if (w.Live > 0) w.ChangeFound = true;
}

std::string MediumChangedText(int Number) {
    const std::string name = Drives.IsWrongNumber(Number) ? std::string() : Drives.List[size_t(Number)].Caption;
    const std::string& text = Txt(e_Drives, 36);
    return Fmt(text.empty() ? "The medium in the drive %s was changed after it was listed: what was found on the old "
                              "medium is dropped. Analyse the drive again."
                            : text,
               name);
}
