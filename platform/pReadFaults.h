// Reading devices and image files, with read errors that tests can inject.
//
// Every read of the sector reader goes through OpenForReading and ReadAt. Without faults
// they are plain open(2) and pread(2). With faults set (SetReadFaults, called by a test, or
// by the test build of the command-line tool, davensil_cli_faults, from the environment
// variable DAVENSIL_READ_FAULTS; the shipped program and tool take no such variable),
// reads of the named files fail the way a bad disk fails them: the open is refused, or a
// read stops at the first unreadable sector and reports EIO; the bytes before that sector
// are delivered.
//
// The text of the faults:
//   "disk.img=open"              the file cannot be opened (EACCES)
//   "disk.img=all"               every read of the file fails (EIO)
//   "/tmp/x/disk.img=100-199,4096"  sectors 100 to 199 and 4096 fail
//   "a.img=all;b.img=0-63"       several files, separated by ';'
//   "disk.img=whole:100-107"     a read that touches one of the sectors fails whole,
//                                delivering nothing (as some devices and FUSE file
//                                systems do)
//   "disk.img=max:8"             a read of more than 8 sectors fails whole, though every
//                                sector reads (as some readers and network files do);
//                                combines with sectors: "max:8,100-107"
//   "disk.img=once:100,5000"     each range fails the first read that touches it and
//                                reads from then on (a failure in passing, as a weak disk
//                                gives now and then)
//   "disk.img=slow:50:100-107"   each failed read takes 50 ms first, as a dying disk
//                                answers ("slow:MS:" goes before "whole:", which goes
//                                before "once:" and the rest)
// A pattern with a '/' matches that exact path; one without matches any path whose last
// component it is (so fixture images in a temporary folder are named by their file name).
// Sector numbers count 512-byte units from the start of the file or device, whatever the
// drive's own sector size; ranges are inclusive. SetReadFaults sets or replaces the faults
// (an empty text removes them); InjectedReadFaults tells how many reads were failed and
// ReadRequests how many were made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace davensil::platform {

// Opens path read-only, never waiting for a FIFO's writer; -1 with errno set when it cannot
// be opened (or an injected fault refuses it).
int OpenForReading(const std::string& path);

// Reads count bytes at offset from fd, which path opened, retrying short reads and
// interruptions. Returns the bytes read; error gets 0 when all were read or the file ends
// before count, else the errno of the failing read (the bytes before it are delivered).
size_t ReadAt(const std::string& path, int fd, void* buf, size_t count, uint64_t offset, int& error);

// Reads count bytes at offset from fd, which path opened, only when the system holds them in
// its page cache already: true with all of them in buf; false, with nothing to be relied on in
// buf, when any would have to come from the device (or the file's system cannot tell without
// asking it, as FUSE and network files, or faults are set): the device is never waited for.
bool ReadAtIfCached(const std::string& path, int fd, void* buf, size_t count, uint64_t offset);

// A block device reads through its page cache in whole pages, or in folios of up to 128 KiB
// on newer kernels: one bad sector fails every sector that shares its folio. The sector
// reader reads such a device past the cache once a read of it failed.
// Opens path for reads past the page cache (O_DIRECT): only a block device without injected
// faults; -1 otherwise. The caller closes it.
int OpenPastCache(const std::string& path);
// Reads as ReadAt does through a descriptor of OpenPastCache, in whole 512-byte units from an
// aligned buffer of its own: count and offset must be multiples of 512 (else error EINVAL).
size_t ReadAtPastCache(int fd, void* buf, size_t count, uint64_t offset, int& error);

// Replaces the injected faults (the text above); "" removes them all. False when the text
// does not parse (the faults are then removed).
bool SetReadFaults(const std::string& text);
// How many opens and reads an injected fault has refused since the faults were last set.
uint64_t InjectedReadFaults();
// How many reads (ReadAt and ReadAtPastCache, failed or not) were made since then.
uint64_t ReadRequests();
// Called (on the reading thread) after each read an injected fault failed; tests use it to
// act while a run reads a failing source. Empty: nothing is called.
void SetInjectedFaultHook(void (*Hook)());

// The clock the sector reader times its requests by, in seconds. Without faults it is the
// steady clock. While faults are set, each reading thread has a clock of its own that moves
// only by what its requests cost as the faults tell: a tenth of a millisecond for each
// request that reads from the file (ReadAt, ReadAtPastCache; nothing for one an injected
// fault fails before it reads a byte), and for a failed one besides the time "slow:MS:"
// gives. So what the reader decides by what failures cost is the same on a busy machine as
// on an idle one.
double ReadClock();

// A request made on one thread for another (the window's thread hands its requests to a
// reader thread beside it): what the request costs on the simulated clock and the hooks its
// injected faults would call are kept in a TReadOnBehalf instead, and the asking thread takes
// them over once the answer is there, as if it had made the request itself.
struct TReadOnBehalf {
    uint64_t SimulatedNs = 0;
    int Hooks = 0;
};
// On the reading thread: from now on its costs and hooks go into Into (nullptr: its own again).
void ReadOnBehalf(TReadOnBehalf* Into);
// On the asking thread: its clock moves on by the request's costs, and the hook is called as
// often as the request's faults called for it.
void TakeOverRead(const TReadOnBehalf& Done);

}  // namespace davensil::platform
