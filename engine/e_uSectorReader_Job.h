// What the parts of the sector reader share (engine/e_uSectorReader.h is its interface):
// one request to a source (ReadSectorsUnnoted, e_uSectorReader.cpp), what a command
// remembers of its sources (e_uSectorReader_BadSectors.cpp), and the read job that reads
// round failures (e_uSectorReader_Job.cpp), with its retries and halving
// (e_uSectorReader_Retry.cpp) and its request sizes (e_uSectorReader_Sizing.cpp). Only
// those files include it; every routine here expects the engine lock held.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/uViewWork.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSectorReader.h"

namespace sectorreader {

// Sectors of a read that its source cannot give whatever is asked: a block of a compressed
// image that cannot be read or decoded, an extent file of a VMware disk that is missing.
// Indexes count sectors from the start of the read; the read in progress collects them.
struct TBadPiece {
    int First = 0, Last = 0;
    std::string Why;
};

// What one request to the source gave besides its bytes.
struct TRawRead {
    int Error = 0;            // the first error (errno of a failed open or read), 0 when none
    bool OpenFailed = false;  // the drive (or an extent of it) could not be opened
    bool Allocated = false;   // it reached data (a VMware read of unallocated grains only does not)
    std::vector<TBadPiece> InsideBad;  // sectors the source cannot give whatever is asked
};

// The block device read past its cache (after a failure on it), or -1.
extern int PastCacheFd;
extern std::string PastCacheDrive;
void ClosePastCache();

int ResolveDriveNumber(int driveNumber);
// The block table that applies to a read of drive: the numbered drive's when it is a
// compressed image of that file, else the one of any listed compressed image of the same
// file (a found partition, a virtual partition or a sub-drive inside it has none of its
// own). nullptr when the file is read as it is.
const TDiskImage* CompressedImageOf(const std::string& drive, int driveNumber);

// One request: the bytes it placed, what failed in Raw.
uint32_t ReadSectorsUnnoted(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                            int DriveNumber, uint32_t* Available, TRawRead& Raw);

// ---------------------------------------------------------------------------
// What a command learns of its sources: the places found unreadable, never asked for
// again while it runs, and how large a request a source answers.

struct TRememberedRun {
    uint64_t First = 0, Last = 0;  // bytes of the drive string, inclusive
    std::string Why;
};
// The times of the last few good requests of a few sectors: their median is what such a
// read costs, whatever a busy machine adds to one of them now and then.
struct TReadTimes {
    static constexpr int kKept = 15;
    double Last[kKept] = {};
    int Count = 0, Next = 0;
    void Add(double t) {
        Last[Next] = t;
        Next = (Next + 1) % kKept;
        Count = std::min(Count + 1, kKept);
    }
    double Median() const {
        if (Count == 0) return -1;
        double v[kKept];
        std::copy(Last, Last + Count, v);
        std::nth_element(v, v + Count / 2, v + Count);
        return v[Count / 2];
    }
};

// Successful requests cut to the learned size before the limit is lifted again (a request
// as large as asked for is tried at once); each time the larger size is refused again the
// wait doubles.
constexpr int kGrowAfter = 1;
constexpr int kGrowAfterMost = 1024;
struct TSourceMemory {
    std::string Drive;
    std::vector<TRememberedRun> Bad;      // ordered, never overlapping
    // Stretches a cache's read found failing, the failure not found yet: ordered, never
    // overlapping, and never over a run of Bad.
    std::vector<TRememberedRun> Suspect;
    uint64_t MaxRequestBytes = 0;     // 0: no request was refused for its size alone
    uint64_t RefusedBytes = 0;        // a request this large failed once though every sector read
    // The limit that holds when a larger request is refused once more: set when the limit
    // was lifted to try larger requests, or when a size was refused twice; 0: none.
    uint64_t GrownFrom = 0;
    int GoodAtLimit = 0;              // requests cut to MaxRequestBytes that read since
    int GrowAfter = kGrowAfter;
    bool PastCache = false;           // a block device that failed: read past its cache
    bool Failed = false;              // a request of this command failed on it
    // A request was left to it (the command was stopped while the source held the request):
    // the command that was stopped asks nothing more of it. The depth (1 for the outermost) of
    // the scope of that command (MarkLeft); the mark goes when that scope ends, so the next
    // command, in the same dialog too, reads the source again. 0: no request was left.
    int LeftBy = 0;
    double FailSeconds = -1;          // how long a failed request takes (a running mean); -1: unknown
    TReadTimes ReadTimes;             // how long good requests of a few sectors take
};
constexpr size_t kRememberedRuns = 100000;  // per source; past it, sectors are asked again

// The memory of the source drive; nullptr when no TBadSectorMemory lives, or when the
// source has none and add is false.
TSourceMemory* MemoryOf(const std::string& drive, bool add);
// Bytes [from, to) of a source were read without a failure: the stretches known to hold one
// lose them where they begin or end there (a stretch read through in its middle keeps its
// knowledge as it is).
void ClearSuspect(TSourceMemory& m, uint64_t from, uint64_t to);
// A cache's read of bytes [first, last] failed: the failure lies there.
void RememberSuspect(const std::string& drive, uint64_t first, uint64_t last);
// Sectors of drive (bytes first to last, inclusive) found unreadable for why.
void Remember(const std::string& drive, uint64_t first, uint64_t last, const std::string& why);
// A request to m's source was left because its command was stopped: the scope of that command
// asks nothing more of the source until it ends. On the engine's thread that is the outermost
// scope that began while a run now stopped went on (a saving, an image, a search, an analysis,
// with its parts); a read stopped by its thread's own flag alone (a run's read on a thread of its
// own, the user's Cancel of a wait) serves the innermost one.
void MarkLeft(TSourceMemory& m);

// The engine's own thread: the one that loaded it. Messages are handled only there.
extern const std::thread::id EngineThread;

// A device is about to be read for Drive on this thread: any read made on the window's thread
// itself (its requests go out beside it, see OnDeviceWait) is told to OnWindowThreadDeviceRead.
inline void DeviceReadHere(const std::string& Drive) {
    if (!OnWindowThreadDeviceRead || std::this_thread::get_id() != EngineThread) return;
    OnWindowThreadDeviceRead(Drive.c_str(), InViewWork());
}

// True on a thread a view's read is bound to (TAbandonableBinding).
bool ViewReadBound();

// Which runs were going when a read began: one of them stopped since means the read's
// caller is to end, and what it has not read yet is left unread.
struct TRunState {
    bool Analysing, Recovering, Searching, CanSearch, CanSave;
    static TRunState Now() { return {IsAnalysing, IsRecovering, IsSearching, Drives.CanSearch, Drives.CanSave}; }
    bool Any() const { return Analysing || Recovering || Searching || CanSearch || CanSave; }
    bool StoppedSince() const {
        const TRunState n = Now();
        return (Analysing && !n.Analysing) || (Recovering && !n.Recovering) || (Searching && !n.Searching) ||
               (CanSearch && !n.CanSearch) || (CanSave && !n.CanSave);
    }
};

// A run that a command or one of its parts was started for has been stopped: whatever it
// still asks for is not read. Runs and their commands live on the engine's thread; a read
// of another thread (a player, a disc writer) serves no run it could end.
bool ScopeStopped();

// On the engine's thread: a run whose work lives (TRunWork) was stopped since the work
// began; it asks nothing more of any source.
bool WorkStopped();

// On the engine's thread, inside the work of a run that goes on (TRunWork): Error, of a
// request or an open, says that the source went (IsSourceGoneError). The run then ends as a
// stopped one (its flag dropped), the work remembers why, and true is returned; else false.
bool WorkSourceWent(int Error);

// On the engine's thread: a stop asked from anywhere (RequestRunStop) drops the run flags
// here, as Stop does.
void TakeRunStop();

// One ReadSectors: reads what the source gives, finds the sectors that truly fail, and
// tells which. See ReadSectors in the header for the rules.
class TReadJob {
public:
    TReadJob(std::unique_lock<TEngineLock>& Lock, const std::string& Drive, uint64_t Sector, int Count, uint8_t* Out,
             int Bps, int DriveNumber, TReadKeep Keep);
    ~TReadJob();

    std::vector<TBadPiece> Bad;  // ordered by First
    int StopAt = -1;             // the first sector left unread because a run was stopped
    int Error = 0;               // the first error met
    bool Failed = false;         // some request failed

    void Run();

    // Bytes from the start of the buffer that the source covers: all of them, unless it ends
    // (or, for a prefix, the read ended after its first bad sector).
    size_t End() const { return End_; }
    bool Allocated() const { return Allocated_; }

private:
    struct TProbe {
        int Error = 0;
        size_t Held = 0;
        bool OpenFailed = false;
        bool Failed() const { return Error != 0 || OpenFailed; }
    };

    std::unique_lock<TEngineLock>& Lock_;
    const std::string Drive_;  // a copy: the caller's string may live in a list that changes
    const uint64_t Sector_;
    const int Count_;
    uint8_t* const Out_;
    const int Bps_;
    const int DriveNumber_;
    const bool Prefix_;
    size_t End_;
    const TRunState Run_;
    bool Direct_ = false;
    bool Allocated_ = false;
    double FailSeconds_ = -1;  // what a failed request takes on this source; -1: not known yet
    TReadTimes ReadTimes_;     // what good requests of a few sectors take

    // The run this read serves was stopped and its source has failed in this command: a
    // dying disk is asked nothing more. A source that has not failed is read as usual, for a
    // run's flag drops at its normal end too, and what a run reads as it ends (a volume's
    // name, its usage) must read.
    bool StoppedBefore() const;

    // Reads sectors [i, e), a stretch a cache's read found failing, as after a failure; the
    // stretch is no longer suspect when it held no bad sector. False when the read ends.
    bool ReadSuspect(int i, int e);

    // The remembered bad runs (Suspect false) or failing stretches (true) inside this read,
    // as sector indexes of it.
    std::vector<TBadPiece> Pieces(bool Suspect) const;

    // A prefix ends after its first bad sector, at sector s: nothing from there is asked for.
    void Cut(int s) { End_ = std::min(End_, size_t(s) * size_t(Bps_)); }

    int Limit() const;

    // A block device that failed is read past its cache from here on (this read, and the
    // rest of the command): the cache fails every sector of a page or folio round a bad one.
    void UsePastCache();

    // One request for sectors [s, s + c), timed.
    TProbe Probe(int s, int c);

    TProbe Ask(int s, int c);

    void AddBad(int first, int last, const std::string& why, bool remember);

    void Fail(const TProbe& r);

    // Whole sectors a request of c sectors delivered.
    int Whole(const TProbe& r, int c) const { return int(std::min<size_t>(r.Held / size_t(Bps_), size_t(c))); }

    // Request [s, s + c) met no error: false when the source ends inside it (the read ends).
    bool Delivered(int s, int c, const TProbe& r);

    // The drive (or an extent of it) cannot be opened: nothing from sector from on reads
    // either, and the read ends.
    bool Unopened(int from);

    // Whether the run this read serves was stopped since it began (or a stop was asked from
    // anywhere, which is taken here): without handling any message.
    bool StopSeen() const;

    // Between two pieces of a read that failed: pending messages are handled (on the
    // engine's thread, while a run goes on, where the read truly releases the engine lock),
    // and a run stopped meanwhile ends the read.
    bool Interrupted();

    // A failed request that takes this long is a disk retrying inside (a dying disk): every
    // further failed request costs at least as much and wears it, whatever a read costs on a
    // machine that happens to be busy.
    static constexpr double SlowFailureSeconds = 0.01;

    // Whether a stretch of L sectors known to hold a failure is looked through by halves
    // rather than one sector at a time: when the failed requests halving costs take less
    // time than the single reads up to the failure would (on a source whose failures are
    // about as quick as its reads), never on one whose failures are slow.
    bool Halving(int L) const;

    // Reads sectors [a, e), none of them remembered. False when the read ends there (the
    // source ends, cannot be opened, a run was stopped, or a prefix met its first bad sector).
    bool ReadStretch(int a, int e);

    // Request [a, e) failed as first says: its sectors are read again (Explain), so that only
    // those that truly fail are lost.
    bool Retry(int a, int e, const TProbe& first);

    // Reads sectors [s, e), of which [s, suspectEnd) is known to hold a failure (a request of
    // failedSize sectors that failed, 0 when a cache's read found it): that stretch is read
    // one sector at a time, or by halves where failures are quick, until the failure is
    // found; what follows a bad sector is read in pieces that double, up to the size the
    // source is known to answer. A failed request that delivered the sectors before its
    // failure (AtFailure) is followed by a read of the sector where they stop, which is
    // most likely the bad one. When every sector of a failed request reads, the source
    // refused its size, or failed once in passing (RequestRefused). Bad, when given, is set
    // when a sector was found bad. False when the read ends.
    bool Explain(int s, int e, int suspectEnd, int failedSize, bool* Bad_, bool AtFailure = false);

    // A request of size sectors failed though each of its sectors reads alone. Once is no
    // rule (a weak disk fails a sector now and then and reads it on the next try), nor twice
    // in a row: half the size becomes the limit that holds if a larger request is refused
    // once more, and from then on the source is asked for no more. A larger size tried
    // again (ReadAtLimit) and refused goes back to the limit at once.
    void RequestRefused(int size);

    // A request of size sectors failed whole where a limit held before it was lifted (or
    // was about to hold): the limit holds again (RequestRefused), and true is returned, so
    // that its sectors are read at the limit rather than looked through for a bad one.
    bool LimitBack(int size);

    // A request of size sectors read: a size refused before that reads now was refused in
    // passing, and a larger size that reads shows there is no limit (any more).
    void RequestRead(int size);

    // A request cut to the learned size read: after enough of them (one at first) the limit
    // is lifted and the next request is as large as the read asks for.
    void ReadAtLimit();
};

}  // namespace sectorreader
