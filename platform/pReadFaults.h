// Reading devices and image files, with read errors that tests can inject.
//
// Every read of the sector reader goes through OpenForReading and ReadAt. Without faults
// they are plain open(2) and pread(2). With faults set, reads of the named files fail the
// way a bad disk fails them: the open is refused, or a read stops at the first unreadable
// sector and reports EIO; the bytes before that sector are delivered.
//
// How to use it (tests, or by hand on the real program):
//   DAVENSIL_READ_FAULTS="disk.img=open"              the file cannot be opened (EACCES)
//   DAVENSIL_READ_FAULTS="disk.img=all"               every read of the file fails (EIO)
//   DAVENSIL_READ_FAULTS="/tmp/x/disk.img=100-199,4096"  sectors 100 to 199 and 4096 fail
//   DAVENSIL_READ_FAULTS="a.img=all;b.img=0-63"       several files, separated by ';'
//   DAVENSIL_READ_FAULTS="disk.img=whole:100-107"     a read that touches one of the sectors
//                                                     fails whole, delivering nothing (as
//                                                     some devices and FUSE file systems do)
// A pattern with a '/' matches that exact path; one without matches any path whose last
// component it is (so fixture images in a temporary folder are named by their file name).
// Sector numbers count 512-byte units from the start of the file or device, whatever the
// drive's own sector size; ranges are inclusive. The variable is read at the first read;
// a test in the same process sets or replaces the faults with SetReadFaults (an empty
// text removes them) and sees how many reads were failed with InjectedReadFaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace davensil::platform {

// Opens path read-only; -1 with errno set when it cannot be opened (or an injected fault
// refuses it).
int OpenForReading(const std::string& path);

// Reads count bytes at offset from fd, which path opened, retrying short reads and
// interruptions. Returns the bytes read; error gets 0 when all were read or the file ends
// before count, else the errno of the failing read (the bytes before it are delivered).
size_t ReadAt(const std::string& path, int fd, void* buf, size_t count, uint64_t offset, int& error);

// A block device reads through its page cache in whole pages, or in folios of up to 128 KiB
// on newer kernels: one bad sector fails every sector that shares its folio. This reads
// count bytes at offset of the block device at path once more past the cache (O_DIRECT),
// for a sector that failed there. False for anything that is not a block device, for a
// size or offset the device cannot read directly, for a path with injected faults, and
// when the read fails.
bool ReadPastCache(const std::string& path, void* buf, size_t count, uint64_t offset);

// Replaces the injected faults (the format of DAVENSIL_READ_FAULTS); "" removes them all.
// False when the text does not parse (the faults are then removed).
bool SetReadFaults(const std::string& text);
// How many opens and reads an injected fault has refused since the faults were last set.
uint64_t InjectedReadFaults();

}  // namespace davensil::platform
