// Where a folder lies, for the checks made before restored files are written: the device
// that holds a path (its nearest existing ancestor, since the output folder is often made
// only when saving starts), whether a drive's source can be overwritten by files written
// there, and whether the folder's file system is FAT (no file of 4 GiB or more).
#pragma once

#include <cstdint>
#include <string>

namespace davensil::platform {

// The nearest existing ancestor of Path (Path itself when it exists); empty when none or
// when Path is not absolute.
std::string NearestExistingPath(const std::string& Path);

// The device (st_dev) of the file system that holds Path; false when no ancestor exists.
bool DeviceOfPath(const std::string& Path, uint64_t& Device);

// What a drive reads: the device number of a block-device node (st_rdev), or, for an image
// file, the device that holds the file (st_dev). False when Source cannot be examined.
bool DeviceOfSource(const std::string& Source, uint64_t& Device, bool& IsBlockDevice);

// The whole disk a partition's device belongs to; false when Device is no partition.
bool ParentDiskOf(uint64_t Device, uint64_t& Parent);

// The file a loop device stands on (Device, a block device's number, is the loop device or
// one of its partitions), as the kernel names it; empty when Device is no loop device or
// its file is gone.
std::string LoopBackingFile(uint64_t Device);

// True when writing files into a folder on FolderDevice may overwrite what Source holds:
// Source is a block device that is that device or the whole disk it is a partition of. An
// image file is never overwritten by files saved beside it (it keeps its own blocks).
bool FolderDeviceOverwritesSource(uint64_t FolderDevice, const std::string& Source);

// The file system holding Path (its nearest existing ancestor) is FAT ("msdos"/"vfat").
bool IsPathOnFat(const std::string& Path);

}  // namespace davensil::platform
