/*
 * Finds the device and file system behind a path with stat and statfs, and follows block devices
 * through the kernel's /sys/dev/block tree. Questions about a folder go first to its nearest
 * existing ancestor; the overwrite check then compares device numbers rather than path text. No
 * state is kept between calls, and failure comes back as false or an empty string.
 */
#include "platform/pVolumes.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>

namespace davensil::platform {

std::string NearestExistingPath(const std::string& Path) {
    if (Path.empty() || Path[0] != '/') return {};
    std::string p = Path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // If even "/" cannot be examined, p stays "/" from then on, so this bound is what ends the
    // loop.
    for (int guard = 0; guard < 4096 && !p.empty(); ++guard) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) return p;
        const size_t slash = p.find_last_of('/');
        if (slash == std::string::npos) return {};
        // Drops the last component: "/a/b" becomes "/a", then "/", where cutting at slash 0 would
        // give an empty string.
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
    return {};
}

bool DeviceOfPath(const std::string& Path, uint64_t& Device) {
    const std::string existing = NearestExistingPath(Path);
    struct stat st;
    if (existing.empty() || ::stat(existing.c_str(), &st) != 0) return false;
    Device = st.st_dev;
    return true;
}

bool DeviceOfSource(const std::string& Source, uint64_t& Device, bool& IsBlockDevice) {
    struct stat st;
    if (Source.empty() || ::stat(Source.c_str(), &st) != 0) return false;
    IsBlockDevice = S_ISBLK(st.st_mode);
    Device = IsBlockDevice ? st.st_rdev : st.st_dev;
    return true;
}

bool ParentDiskOf(uint64_t Device, uint64_t& Parent) {
    const std::string sys = "/sys/dev/block/" + std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
    struct stat st;
    if (::stat((sys + "/partition").c_str(), &st) != 0) return false;
    // The sysfs entry is a link into the disk's own directory, so ".." is the disk: for 8:1 its
    // dev file reads "8:0".
    std::ifstream f(sys + "/../dev");
    unsigned maj = 0, min = 0;
    char colon = 0;
    if (!(f >> maj >> colon >> min) || colon != ':') return false;
    Parent = makedev(maj, min);
    return true;
}

std::string LoopBackingFile(uint64_t Device) {
    uint64_t disk = Device;
    for (int step = 0; step < 2; ++step) {
        const std::string sys = "/sys/dev/block/" + std::to_string(major(disk)) + ":" + std::to_string(minor(disk));
        std::ifstream f(sys + "/loop/backing_file");
        std::string path;
        if (f && std::getline(f, path)) {
            // A file removed while the device stands on it is named with " (deleted)".
            if (path.empty() || path[0] != '/' || path.ends_with(" (deleted)")) return {};
            return path;
        }
        // The second pass looks at the parent disk, since backing_file belongs to the whole loop
        // device and not its partitions.
        if (step > 0 || !ParentDiskOf(Device, disk)) break;
    }
    return {};
}

bool FolderDeviceOverwritesSource(uint64_t FolderDevice, const std::string& Source) {
    uint64_t device = 0;
    bool isBlock = false;
    if (!DeviceOfSource(Source, device, isBlock) || !isBlock) return false;
    if (device == FolderDevice) return true;
    uint64_t parent = 0;
    // With the folder on 8:1, source 8:0 matches but its sibling 8:2 does not.
    return ParentDiskOf(FolderDevice, parent) && parent == device;
}

bool IsPathOnFat(const std::string& Path) {
    const std::string existing = NearestExistingPath(Path);
    if (existing.empty()) return false;
    struct statfs fs;
    if (::statfs(existing.c_str(), &fs) != 0) return false;
    return fs.f_type == 0x4d44;  // the kernel's FAT file systems (MSDOS_SUPER_MAGIC)
}

}  // namespace davensil::platform
