// Which medium is in a device: what tells a card, a disk or the file a loop device reads from
// another of the same size, and from what it held when it was listed.
//
// A medium is told in two parts, written "quick#rest":
// - the quick part is told without reading a sector, so it can be asked before each file a
//   saving or a preview reads: the disk sequence number the kernel gives a device at each
//   media change (sysfs "diskseq"), for a loop device that number and the file it reads
//   (device and inode), for an image file its device and inode, never a file's size or
//   times, which every write changes;
// - the rest: the disk's serial number and loop file name, the partition tables, and what names
//   each volume (serial number, label and geometry of FAT, exFAT and NTFS; the type, UUID and
//   label of other file systems), never what a system changes while it mounts or writes a
//   volume (free counts, mount counts, times, log positions, dirty marks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace davensil::platform {

// The quick part of an open device or image file (st: its fstat): a loop device's file, a
// block device's disk sequence number, a file's identity; "" when none can be told.
std::string QuickIdentityOf(int fd, const struct stat& st);
// The quick part told by a disk sequence number read from a manifest or sysfs ("" for none).
std::string DiskSeqQuickIdentity(const std::string& seq);

// What tells the medium in an open device or image file from another, read of it (at most a
// few dozen sectors): the first sector when it holds a table, the GUID header, the extended
// boot records, and what names each volume the tables list, or the device's own volume.
// first holds the device's first bytes (at least 512 when it could be read).
std::string SectorsIdentity(int fd, const std::vector<uint8_t>& first, uint32_t sectorSize);

// What names the volume that starts at byte offset of fd (size bytes; 0: to the end), its
// first sector being s (n bytes): never a counter of the file system.
std::string VolumeIdentity(int fd, uint64_t offset, uint64_t size, const uint8_t* s, size_t n);

// A medium's identity from its parts.
std::string ComposeMedium(const std::string& quick, const std::string& serial, const std::string& loopFile,
                          const std::string& sectors);
// The quick part of a medium's identity.
std::string QuickPartOf(const std::string& medium);

// The quick part of the medium now in the device node names (a disk, or a partition node:
// its disk's), told as ComposeMedium was given it when the device was listed; in fixture
// mode, of the manifest's disk or partition image of that file. Reads no sector. False when
// it cannot be told (no such device, not listed, or nothing tells it).
bool QuickMediumNow(const std::string& node, std::string& quick);

}  // namespace davensil::platform
