// The sector reader: every byte the engine takes from a device, a disk image or a VMware
// disk, the engine lock it reads under, its memory of what a command found unreadable, and
// its caches (the open handle, the decoded blocks of compressed images, the handle past a
// block device's page cache).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "engine/e_uEngineLock.h"
#include "engine/e_uFailures.h"

// Every byte the engine takes from a device, an image or a VMware disk
// passes through ReadSectors. Drive strings are paths: a device node or an image file.
struct TReadSectorInfo {
    std::string LastDrive;           // the drive string whose handle is open; empty when none
    bool IsMountedCpmpressed = false;  // the open drive is a compressed disk image
    int hFile = -1;                  // the open descriptor; -1 when none
};
extern TReadSectorInfo ReadSectorInfo;

// The engine lock every read is made under, and the lending of it to a view's read, are in
// engine/e_uEngineLock.h.
struct TVMwareInfo;

// Reads Count sectors of BytesPerSector bytes from sector Sector (relative to the device
// or file the drive string opens) into Buffer, which holds Count * BytesPerSector bytes.
// DriveNumber names the drive-list entry whose disk-image record applies (-1 =
// Drives.Current); when that entry reads another file, the record of the listed compressed
// image with this drive string applies, so a partition found inside a compressed image, a
// virtual partition or a sub-drive of one reads through the image's block table whatever
// drive is current.
//
// What a read answers (TSectorRead):
// - Bytes: the number of bytes of Buffer that hold the source's data: every sector that
//   read, the retries below included, up to where the source ends (sectors past its end
//   are zeros and no failure). 0 when not one sector read, and for a VMware read of
//   unallocated grains only (zeros).
// - Unreadable: the sectors inside the read that it could not read, merged into runs: they
//   are zeros in Buffer and not counted in Bytes. Bytes equals Count * BytesPerSector
//   exactly when every sector read.
// - Available: how many bytes from the start of Buffer hold the source's data without a
//   gap (read, or an unallocated grain inside a VMware disk): up to the first sector
//   Unreadable lists, or the end of the source.
//
// A read that fails is read again in pieces, so that every sector that reads reaches
// Buffer and only the sectors that truly fail are zeros, noted (NoteFailure and
// NoteUnreadable, merged into runs) and listed. How the failure is looked for depends on
// what failures cost on the source, which the reader times: where a failed request takes
// much longer than a good one (a dying disk that retries), the sectors from where the
// failure began are read one at a time until one fails, so that each bad sector costs at
// most one failed request besides the one that met it; where failures are about as quick
// as reads (card readers, FUSE, network files), the failed stretch is halved until the bad
// sector is found, so that no bad sector costs hundreds of single reads. The sector where
// a failed request stopped delivering is read alone first: when it reads, the request
// failed in passing, and the rest is asked for whole. What follows a bad sector is read in
// pieces that double. A block device is read past its page cache once it failed (the
// cache fails every sector of a page round a bad one). A source that refuses large
// requests though each sector reads is asked for smaller ones once the command saw the
// same size refused three times in a row with every sector readable (failures in passing
// are no refusal), and as large requests as asked for are tried again soon
// (TBadSectorMemory). Sectors the source cannot give whatever is asked are not read again
// in pieces: a block of a compressed image that cannot be read or does not decode, an
// extent file of a VMware disk that is missing (both zeros, named with their cause). On
// the engine's thread (the one runs and commands live on), while a run goes on and the
// caller does not hold the engine lock, pending messages are handled between the pieces
// of a read that failed; when the analysis, recovery, search or image saving that was
// going when the read began is stopped meanwhile, the read ends there and its unread rest
// is listed in Unreadable (not noted).
//
// What the caller keeps decides how a failure is read around: rkAll (a scan: deep
// analysis, partition search, image creation, file-system structures) reads every sector
// it can, around every bad one; rkPrefix (a found file's data, which ends at its first
// unreadable byte) ends the read at the first sector that fails: what follows is neither
// asked for nor listed, and holds zeros.
enum TReadKeep { rkAll, rkPrefix };
struct TSectorRead {
    uint32_t Bytes = 0;
    uint32_t Available = 0;
    std::vector<TSectorRange> Unreadable;  // sector numbers as the read numbered them
    // A stop ended the read before its end (its run was stopped, or a request of it was left
    // to the source): the sectors it did not read for that (among Unreadable) hold no data.
    bool Stopped = false;
};
TSectorRead ReadSectorRange(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                            int DriveNumber = -1, TReadKeep Keep = rkAll);
// The same read for a caller that needs only Bytes (and Available, when given).
uint32_t ReadSectors(const std::string& Drive, uint64_t Sector, int Count, void* Buffer,
                     int BytesPerSector, int DriveNumber = -1, uint32_t* Available = nullptr,
                     TReadKeep Keep = rkAll);
// While one lives, the sector reader remembers, per drive string, the sectors it found
// unreadable (and never asks for them again: a read of them answers them as failed, naming
// them as before), the stretches a cache's read found failing (ReadSectorsAhead: a later
// read looks for the bad sector there without asking for the stretch whole again), how
// large a request each source answers, how long its failures and reads take, and which
// block devices are read past their cache. A command, an analysis, a search or a saving holds one: a command
// starts with an empty memory (a device's bad sectors may have changed between commands),
// the parts of it keep what it learned, and the memory is emptied when the last one ends.
// Each also notes which runs were going when it began (analysis, recovery, search, image
// saving): once one of them is stopped, a read made inside it (on the engine's thread) asks
// nothing more of the source and lists what it was asked for as unread, so Stop ends the
// run at once however slowly the disk fails.
class TBadSectorMemory {
public:
    TBadSectorMemory();
    ~TBadSectorMemory();
    TBadSectorMemory(const TBadSectorMemory&) = delete;
    TBadSectorMemory& operator=(const TBadSectorMemory&) = delete;
};
// The work of a run the user can stop (an analysis's parsing, and what it reads as it ends),
// made on the engine's thread once the run's flag (RunFlag: IsAnalysing) is set, and gone
// before the run's own end drops the flag. Once the run is stopped while the work lives (its
// flag dropped: Stop, Cancel), the work asks nothing more of any source, whether the source
// failed or only answers slowly: a read made inside it lists what it was asked for as unread
// (never noted as failed), and an open or a size it would ask beside the window's thread is
// not asked (TRequestLeft). A request out at the Stop is left to the source as before. A
// source that went meanwhile (a read or an open of it failed as a card taken out fails:
// IsSourceGoneError) ends the run in the same way, its flag dropped at once: the work asks it
// nothing more, nor sector by sector, and SourceWent tells its driver so. Made while the flag
// is clear, it changes nothing.
class TRunWork {
public:
    explicit TRunWork(std::atomic<bool>& RunFlag);
    ~TRunWork();
    TRunWork(const TRunWork&) = delete;
    TRunWork& operator=(const TRunWork&) = delete;
    // Whether a source this work read went, which ended its run.
    bool SourceWent() const;

private:
    size_t FAt;  // its place among the works that live
};
// One attempt at the read ReadSectors makes, for a caller that can read the same sectors in
// smaller parts instead: true when it met no error, with Buffer and Available as ReadSectors
// gives them (counted as one read). A read that stops on an error (or cannot open its
// drive) is neither read again in pieces nor noted: it returns false, and the caller reads
// those sectors through ReadSectors, which finds and notes the ones that truly fail. So is
// a read that meets a block of a compressed image that failed or a missing VMware extent.
bool ReadSectorsOnce(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                     int DriveNumber, uint32_t* Available);
// Reads Count sectors for a cache, where a read that fails costs nothing but itself:
// nothing is noted or counted and no failed piece is read again. Returns how many bytes
// from the start of Buffer the source holds (fewer than asked when it ends first), or -1
// when a read failed, the drive could not be
// opened, the command knows the request would fail (TBadSectorMemory), or it met sectors
// the source cannot give (a compressed image's block that failed, a missing VMware
// extent). Bytes not read are zero.
int64_t ReadSectorsAhead(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                         int DriveNumber);
// Counts one read that such a cache served in place of a ReadSectors that would have read
// every sector: whoever listens counts the same reads either way.
void NoteReadFromCache();
// Changes whenever the reader's handle closes or another one opens: bytes read through an
// earlier handle may not be what the drive holds now.
uint64_t ReadHandleGeneration();
// While one lives, the devices being listed that it serves are read on threads of their own
// (davensil::platform::ReadDeviceWithin) by the reads made on the thread that made it: each
// read waits at most kDeviceAnswerBoundMs, handling pending messages meanwhile, and a device
// that does not answer in time is read no more (Silent). The drive list makes one while it
// lists the devices, so that no read of a device holds the window's thread.
class TListingReads {
public:
    TListingReads();
    ~TListingReads();
    TListingReads(const TListingReads&) = delete;
    TListingReads& operator=(const TListingReads&) = delete;
    void Serve(const std::string& Drive);
    bool Silent(const std::string& Drive) const;
    // The last one made on this thread and still living; nullptr when none.
    static TListingReads* Innermost();
    // The one that serves Drive for reads on this thread; nullptr when none does.
    static TListingReads* For(const std::string& Drive);
    // Reads Bytes bytes at byte Offset of Drive: the bytes read (0 for a device that is silent).
    uint32_t Read(const std::string& Drive, uint64_t Offset, void* Buffer, size_t Bytes);

private:
    std::vector<std::string> Served_, Silent_;
    TListingReads* Outer_ = nullptr;
};
void OpenDrive(const std::string& Drive, int& DriveNumber);
void CloseDrive();
void CloseReadHandle();
// Maps a sector of a VMware disk to an extent file and a sector in it.
void MapVMwareSector(const TVMwareInfo& VMwareInfo, std::string& Drive, uint64_t& Sector, bool& Unallocated);
