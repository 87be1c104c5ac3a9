// The device table: what the engine knows of block devices and image files by path.
//
// Whole disks and volumes come from sysfs (/sys/class/block), labels and file-system types
// from libblkid, mount points from /proc/self/mountinfo, model and serial number from sysfs
// and udev. With a device root set (SetDeviceRoot, which only test programs call), the same
// table is read from a folder of image files described by a manifest (devices.ini, see
// ParseDeviceManifest), so tests run the real enumeration on fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace davensil::platform {

struct DeviceSize {
    uint64_t bytes = 0;        // size of the device or file
    uint32_t sectorSize = 0;   // logical sector size of a block device; 512 for a file
    bool isBlockDevice = false;
};

// Size and sector size of a device node or an image file; false when it cannot be opened.
bool QueryDeviceSize(const std::string& path, DeviceSize& out);
// The same of an open descriptor: a block device's size from the device, a file's from its
// directory entry; false with errno when it cannot be asked.
bool QueryDeviceSizeOf(int fd, DeviceSize& out);

// Reads count bytes at offset, retrying short reads and interruptions; the bytes read
// (fewer at the end of the file or on an error).
size_t PreadAll(int fd, void* buf, size_t count, uint64_t offset);

// Writes count bytes, retrying short writes and interruptions; false when any failed.
bool WriteAll(int fd, const void* buf, size_t count);

// Creates a new, empty file beside target under a short unique temporary name
// (".davensil-" and six characters, whatever the length of target's name), exclusively (it
// never opens or follows anything that already stands there), with the permissions a new
// file gets. Returns its descriptor and sets tempPath; -1 with errno on failure. The
// caller renames it over target once it is complete, or unlinks it.
int CreateTempBeside(const std::string& target, std::string& tempPath);

// One block device of the table: a whole disk or a volume (a partition, a device-mapper or
// md device, a whole-disk file system).
struct BlockDevice {
    std::string kernelName;   // "sdb", "sdb1", "nvme0n1p2", "dm-0"
    std::string node;         // what to open: the device node, or the image file in fixture mode
    bool isDisk = false;      // a whole disk (physical device)
    std::string parent;       // volumes on a disk: the disk's kernel name; empty otherwise
    int partitionNumber = 0;  // sysfs "partition"; 0 for a whole-disk volume
    uint64_t start512 = 0;    // first sector inside the parent, in 512-byte units (sysfs "start")
    uint64_t size512 = 0;     // length in 512-byte units (sysfs "size")
    uint32_t logicalSectorSize = 512;
    bool removable = false;   // the disk (or the volume's disk) has removable media
    bool readable = false;    // the node opens for reading
    // The node is there but this user may not read it (not root, not in the group that owns
    // it): listed as such, nothing is read of it. A volume: its disk's.
    bool denied = false;
    uint32_t major = 0, minor = 0;
    std::string model, serial;                    // disks
    std::string label, fsType, fsVersion, uuid;   // volumes, from libblkid or the manifest
    std::vector<std::string> mountPoints;         // where the volume is mounted, in mount order
    uint64_t cylinders = 0;                       // HDIO_GETGEO, 0 when not supported
    uint32_t heads = 0, sectorsPerTrack = 0;
    // False when the device (a volume: its disk) did not answer everything read of it within
    // kDeviceAnswerBoundMs: a slow or failing disk. Nothing more is read of it; its label,
    // type and partition table are unknown until it answers.
    bool answering = true;
    // What tells the medium in the device from another of the same size (a volume: its
    // disk's), as pMediumIdentity.h composes it: the disk sequence number (a loop device: that
    // number and the device and inode of the file it reads; in fixture mode: the manifest's
    // diskseq, else the file's device and inode), the
    // serial number, a digest of the tables and of what names each volume. Empty parts are
    // unknown.
    std::string medium;
    // Fixture mode: the disk sequence number the manifest gives the device (diskseq=), which
    // then stands for a device that is no loop device (a card reader's).
    std::string diskSeq;
};

// Whether devices answer a read. Each node is opened and its first 4 KiB read on a thread
// of its own; the caller waits for all of them together at most bound milliseconds, calling
// whileWaiting (when given) every few milliseconds, and gets true for each node that
// answered (a read that fails quickly answers too). A node still being asked from an
// earlier call is not asked again and counts as not answering; once such a late answer
// comes, LateAnswersArrived is true once, and the node's next like question is answered with
// what it learned then, without a read.
std::vector<bool> AskDevicesAnswer(const std::vector<std::string>& nodes, int boundMs,
                                   const std::function<void()>& whileWaiting = {});
// Reads count bytes at offset of node on a thread of its own, waiting at most boundMs
// (whileWaiting called meanwhile): the bytes read (fewer at the end or on an error), or -1
// when the node did not answer in time or is still being asked. Such a node counts as not
// answering (AnyDeviceUnanswered) until its read ends (LateAnswersArrived).
int64_t ReadDeviceWithin(const std::string& node, uint64_t offset, void* buf, size_t count, int boundMs,
                         const std::function<void()>& whileWaiting = {});
// The medium in the device node names, told as EnumerateBlockDevices tells it (medium of
// the disk, or of the disk a partition node lies on; in fixture mode, of the manifest's disk
// or partition image of that file): read on a thread of its own, waiting at most boundMs
// (whileWaiting called meanwhile). False when the device did not answer in time, cannot be
// opened or is no device the table lists.
bool ReadMediumNow(const std::string& node, std::string& medium, int boundMs,
                   const std::function<void()>& whileWaiting = {});
// True when a device answered after its question's wait had ended (then false until the next).
bool LateAnswersArrived();
// True while a device asked has not answered yet.
bool AnyDeviceUnanswered();
// How long the device table waits for the devices it asks (milliseconds).
inline constexpr int kDeviceAnswerBoundMs = 1500;

// Sets the folder the device table is read from instead of the machine's devices; "" reads
// the machine's again. The shipped program never calls it.
void SetDeviceRoot(const std::string& root);
// True when the device root names a folder: the table then reads its manifest.
bool IsFixtureMode();
std::string FixtureRoot();

// Every disk that can hold user data (sd*, nvme*n*, mmcblk*, vd*, xvd*, hd*, loop devices
// with a file attached; ram and zram devices only when they hold a mounted file system)
// followed by every volume, disks in natural name order, volumes grouped by disk in
// partition order, then stand-alone volumes.
// Everything read of a device (its first sector, size, geometry and the file systems of its
// volumes) is read on a thread of its own; devices that do not answer all of it within
// kDeviceAnswerBoundMs are listed with answering false; whileWaiting is called while they
// are waited for.
std::vector<BlockDevice> EnumerateBlockDevices(const std::function<void()>& whileWaiting = {});
// The same over another sysfs block-class folder and mountinfo text (nodes are not opened).
std::vector<BlockDevice> EnumerateSysfsTree(const std::string& sysBlock, const std::string& mountInfoText);

// The manifest of fixture mode, INI-like. One section per device, named by its kernel name:
//   [sdb]                     [sdb1]
//   kind=disk                 kind=volume
//   file=stick.img            parent=sdb        (read through the disk's file)
//   removable=1               start=2048        (512-byte units)
//   model=Fixture Stick       size=20480        (512-byte units)
//   serial=FX-2               label=PHOTOS      (else probed by libblkid)
//   diskseq=7                 (optional: the disk's sequence number, as sysfs gives it; the
//                              device is then told as a card reader's, not by its file)
//   sector_size=512           fstype=vfat       (else probed)
//                             mount=/media/x    (optional; "/" makes it the system volume)
// A volume without parent names its own file= (a partition image). '#' and ';' start comments.
// Paths in file= stay inside root: absolute paths and ".." are refused. The devices come
// back in manifest order, unfinished (EnumerateBlockDevices completes and orders them).
std::vector<BlockDevice> ParseDeviceManifest(const std::string& text, const std::string& root);

// One line of /proc/self/mountinfo.
struct MountEntry {
    uint32_t major = 0, minor = 0;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Label, type ("vfat", "ntfs"...), version ("FAT32") and UUID of the file system at byte
// offset of path (size 0 = to the end); false when libblkid finds none.
bool ProbeFileSystem(const std::string& path, uint64_t offset, uint64_t size, std::string& label,
                     std::string& type, std::string& version, std::string& uuid);

// The same of an open descriptor (nothing is closed).
bool ProbeFileSystemOf(int fd, uint64_t offset, uint64_t size, std::string& label, std::string& type,
                       std::string& version, std::string& uuid);

// Free and total bytes of the file system mounted at mountPoint (statvfs).
bool QueryFreeSpace(const std::string& mountPoint, uint64_t& freeBytes, uint64_t& totalBytes);

// Model and serial number of a disk by kernel name from sysfs and udev (trimmed).
bool QueryDiskIdentity(const std::string& kernelName, std::string& model, std::string& serial);

// Arrival and removal of block devices: a libudev monitor of the block subsystem, or, in
// fixture mode, a watch on the fixture folder (a rewritten manifest counts as an arrival).
// The owner polls Fd() (QSocketNotifier) and calls TakeEvents when it is readable.
class DeviceMonitor {
public:
    DeviceMonitor() = default;
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    bool Start();
    void Stop();
    int Fd() const { return fd_; }
    // Drains what is pending without blocking; true when a device was added or changed.
    bool TakeEvents();
    // True once after TakeEvents met a medium change of a device (a card taken out of or put
    // into a reader, a loop device attached to a file or detached).
    bool TakeMediaChanged() {
        const bool changed = mediaChanged_;
        mediaChanged_ = false;
        return changed;
    }

private:
    bool mediaChanged_ = false;
    void* udev_ = nullptr;
    void* monitor_ = nullptr;
    int fd_ = -1;
    bool inotify_ = false;
};

}  // namespace davensil::platform
