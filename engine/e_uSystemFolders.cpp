/*
 * Maps folder paths to entries of the global drive list, and walks a path down the folders found
 * on one drive. The first route asks the system which block device holds the path and compares it
 * with Drives. The second reads nothing from the disk: it follows cluster numbers through the
 * drive's ParentClusters index into Files. Lookup errors are caught and come back as -1 or false.
 */
#include "engine/e_uSystemFolders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <vector>

#include "common/uHost.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"

namespace fs = std::filesystem;

int DriveNumberOfPath(const std::string& Path) {
    try {
        struct stat st{};
        if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return -1;
        // The kernel name of the device that holds the path (sda2, nvme0n1p3 ...).
        std::string kernelName;
        std::error_code ec;
        // sysfs links each major:minor pair to its device directory, so 8:2 ends in sda2. A path
        // on tmpfs has no such link; the name then stays empty and only the device node comparison
        // below is left.
        const fs::path link = fs::read_symlink(
            "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)), ec);
        if (!ec) kernelName = link.filename().string();
        for (int i = 0; i < Drives.Count(); ++i) {
            const TDriveInfo& d = Drives.List[size_t(i)];
            if (!kernelName.empty() && d.DriveLetter == kernelName) return i;
            struct stat ds{};
            if (!d.Drive.empty() && ::stat(d.Drive.c_str(), &ds) == 0 && S_ISBLK(ds.st_mode) &&
                ds.st_rdev == st.st_dev)
                return i;
        }
    } catch (...) {
        // No drive number: the caller treats the path as on no listed drive.
    }
    return -1;
}

void GetSystemFolder(int Csidl, std::string& Path, std::string& Caption, int& DriveNumber) {
    Path.clear();
    Caption.clear();
    DriveNumber = -1;
    try {
        // Path is filled before the drive is looked up, so a folder on no listed drive still
        // returns its path, with -1.
        Path = GetSystemFolderPath(Csidl);
        DriveNumber = DriveNumberOfPath(Path);
    } catch (...) {
        // No such folder: the caller shows none.
    }
    ProcessMessages();
}

bool FindFolderByPath(int DriveNumber, const std::string& Path, int& FileNumber) {
    FileNumber = -1;
    try {
        if (Drives.IsWrongNumber(DriveNumber)) return false;
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            // "/home/docs/" splits into "", "home", "docs" and ""; the last is dropped below and
            // the first stands for the drive.
            const size_t p = Path.find('/', start);
            parts.push_back(Path.substr(start, p == std::string::npos ? std::string::npos : p - start));
            if (p == std::string::npos) break;
            start = p + 1;
        }
        if (!parts.empty() && parts.back().empty()) parts.pop_back();  // a trailing '/'
        if (parts.size() < 2) return false;
        const TParentClusters& index = Drives.List[size_t(DriveNumber)].ParentClusters;
        int64_t parent = fcRootDir;
        int found = -1;
        for (size_t i = 1; i < parts.size(); ++i) {
            int next = -1;
            for (const auto& pc : index) {
                // The first index entry for the parent cluster is the one searched; the outer
                // break ends the scan there.
                if (pc.Number != parent) continue;
                for (int64_t f : pc.Files) {
                    if (Files.IsWrongNumber(f)) continue;
                    if (Files.List[size_t(f)].FileInfo.strName == parts[i]) {
                        next = static_cast<int>(f);
                        break;
                    }
                }
                break;
            }
            if (next < 0) return false;
            found = next;
            // A folder's first cluster is the key its own children are indexed under, so it
            // becomes the parent for the next component.
            parent = Files.List[size_t(next)].FileInfo.FirstCluster;
        }
        FileNumber = found;
        return found >= 0;
    } catch (...) {
        // The folder is not found: the caller shows none.
        FileNumber = -1;
        return false;
    }
}
