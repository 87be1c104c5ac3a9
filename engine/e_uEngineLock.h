// The engine lock, its lending to the read of a view, and the requests such a read makes of
// its source while the lock is lent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace davensil::platform {
struct DeviceSize;
}

// The one lock of the engine: the sector reader and reading back found files take it,
// because the disc writer and the media player read from their own threads. It is
// recursive, and while a thread holds it no pending message is handled on that thread
// (ProcessMessages does nothing): a handler run there could wait for another thread that
// waits for the lock. A read lets messages be handled only where it truly releases the
// lock, that is when its caller does not hold it.
//
// A read made for a view (the preview pane, a thumbnail: TAbandonableRead bound to its
// thread) lends the lock while one of its requests is out to the source (LentRequest), and
// a thread that comes for the lock meanwhile takes it at once and abandons that read. The
// abandoned thread waits for the lock again (for the command that took it to end, never
// for its own source), then unwinds with TReadAbandoned: nothing of what its callers hold
// is touched on the way, so a read left for a command ends as a read that gave nothing.
// Coming back only to unwind, it abandons no read itself: when another view's read lends
// the lock meanwhile (the next file's, which took the lock from it, or another view's), it
// unwinds in the lent lock, and that read takes the lock back only once it is done: a read
// left to its card never waits for another card's answer.
struct TAbandonableRead;
class TEngineLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // How many times the calling thread holds the lock; 0 when it does not.
    static int HeldByThisThread();

    // The calling thread, which holds the lock, lends it for one request of its read; false
    // when the read was abandoned before (nothing is to be asked then).
    bool Lend(TAbandonableRead& Read);
    // Takes the lock back after the request: false when the read was abandoned meanwhile.
    bool Reclaim(TAbandonableRead& Read);
    // Abandons Read when its lock is lent now; true when it is (or was) abandoned.
    bool Abandon(TAbandonableRead& Read);
    // The thread of an abandoned read, which still counts itself as holding the lock, waits
    // until the lock is free or lent and holds it again; a read whose request is out
    // meanwhile is never abandoned: it waits for this thread to be done.
    void Retake();

private:
    void AbandonLentLocked();
    std::mutex State_;
    std::condition_variable Freed_;
    std::thread::id Owner_;
    TAbandonableRead* Lent_ = nullptr;
    // A thread that unwinds in the lock while it is lent (see Retake); none otherwise.
    std::thread::id Borrower_;
};
TEngineLock& SectorReaderMutex();

// The read of a view whose requests may be abandoned (see TEngineLock), shared by the
// thread that reads and the one that waits for it.
struct TAbandonableRead {
    // Set once the read was abandoned: its thread unwinds without touching its callers' data.
    std::atomic<bool> Abandoned{false};
    // Set when the read met a source whose requests for views are at their bound
    // (kMaxHungReads): the source does not answer, and nothing was asked of it.
    std::atomic<bool> SourceSilent{false};
    bool Lent = false;  // guarded by the lock's state
    // Milliseconds the request now out has been out; -1 when none is.
    int64_t OutFor() const;
    std::atomic<int64_t> LentAt{-1};  // steady-clock milliseconds; -1 when not lent
    // Wakes the reading thread when its request is answered or the read is abandoned.
    std::mutex Wake;
    std::condition_variable Woken;
};
// Binds Read to the calling thread while it lives: its requests lend the engine lock.
class TAbandonableBinding {
public:
    explicit TAbandonableBinding(std::shared_ptr<TAbandonableRead> Read);
    ~TAbandonableBinding();
    TAbandonableBinding(const TAbandonableBinding&) = delete;
    TAbandonableBinding& operator=(const TAbandonableBinding&) = delete;

private:
    std::shared_ptr<TAbandonableRead> FPrevious;
};
// What the thread of an abandoned read (or of one whose source is at its bound) unwinds
// with. It is no failure of the source and is never noted as one: every handler on the
// reader's path lets it pass.
struct TReadAbandoned {};

// Requests of views out to their sources and not answered yet, abandoned or not, over every
// source; and those of the device that holds Drive.
int HungReads();
int RequestsOutOn(const std::string& Drive);
// Requests the device that holds Drive has answered with bytes so far (a late answer of a
// request its view left counts too): a view given up because the device did not answer can
// tell when it answers again.
uint64_t AnswersFrom(const std::string& Drive);
// Requests a device may have out for views. While a device has this many out (a card that
// does not answer, or one that queues its requests behind one that hangs), its files' views
// ask it for nothing more: their reads end unread and their sources count as silent
// (TAbandonableRead::SourceSilent); every other device is read as usual.
inline constexpr int kMaxHungReads = 4;

// One request of Count bytes at byte Offset of Drive, through Fd. Made on the window's thread
// it goes out beside it (see OnDeviceWait below); made on the thread of a view's read that
// holds the engine lock, it is a lent request: see below. Returns the bytes
// placed in Buffer; Error gets the source's error.
//
// The rule of a lent request: while the lock is lent, the kernel writes the request's bytes
// only into memory the request itself owns (a buffer of its own, held by the request and by
// the short-lived thread that makes the kernel call through a handle of its own). Buffer
// belongs to the engine (a window of records, a block cache): another holder of the lock
// may free or reuse it meanwhile. The bytes are copied into Buffer only after this thread
// has the lock back, and only if the read was not abandoned (a left read that unwound in
// the lent lock meanwhile touched nothing of what a read holds); an abandoned read throws
// TReadAbandoned once it holds the lock again. The thread of the kernel call touches
// nothing of the engine: it ends as soon as the source answers, and its buffer and handle
// go with it. So no thread outlives its request's answer, and whatever the source does,
// the engine's memory is written only by a holder of the lock.
// OpenFailed, when given, is set when the request's own handle could not be opened.
size_t LentRequest(const std::string& Drive, int Fd, void* Buffer, size_t Count, uint64_t Offset, int& Error,
                   bool* OpenFailed = nullptr);

// ---------------------------------------------------------------------------
// The window's thread never waits for a device. A request the sector reader makes on it (for
// a command the user gave: an analysis, a saving, the hex viewer, the start ...) goes out
// beside it: the kernel call is made by a reader thread kept for the device (or, while that
// one is out, a thread of the request's own), into a buffer of the request's own, through a
// handle of its own (a duplicate of the reader's), and the window's thread waits for the
// answer in OnDeviceWait. The engine lock stays the window's thread's meanwhile (whatever its
// callers built stays theirs), but the hold on its messages is lifted for the wait: the wait
// handles only what cannot see the command's half-made state (the user interface binds it),
// and a handler run there that reads reads where it is, as under a run's lock. When the run
// the request serves is stopped meanwhile (Stop or Cancel dropped its run flag,
// RequestRunStop, the thread's stop flag), the request is left to the source: its thread and
// buffer go when the source answers, the engine's memory is never written by it, and the
// read unwinds with TRequestLeft to the read job, which ends there as stopped (what it did not
// read is listed unread, never noted as failed). A thread that reads for a run of its own
// (ThreadReadsForARun: a saving's read beside the window's thread, an image or disc writer's)
// sends its requests beside it the same way and waits for the answer there; once the run's
// flag is set a request still out is left to the source as above. Elsewhere (another thread,
// or no OnDeviceWait bound) a request is made where it is asked for.
struct TRequestLeft {};
// Bound by the user interface: waits on the window's thread until Ended answers true, calling
// Idle (a short wait for the answer, woken by it) between its rounds of events.
extern std::function<void(const std::function<bool()>& Ended, const std::function<void()>& Idle)> OnDeviceWait;
// Runs Call, a kernel call on Drive's source other than a request (an open, a size, a
// header), on the window's thread beside it as its requests are made (a source that answers
// one thing at a time makes an open wait too), elsewhere where it is. Call keeps what it finds
// in state it shares with its caller (a shared_ptr it holds): a command stopped meanwhile
// leaves the call to the source and unwinds with TRequestLeft, Call still to come.
void CallBeside(const std::string& Drive, std::function<void()> Call);
// Opens Drive for reading (OpenForReading) through CallBeside; the handle of an open left to
// the source is closed once it comes.
int OpenSource(const std::string& Drive);
// The size of Drive's device or file (platform QueryDeviceSize) through CallBeside; false when
// it cannot be learnt, or the user left the call to a source that did not answer it (Left,
// when given, says so).
bool QuerySourceSize(const std::string& Drive, davensil::platform::DeviceSize& Out, bool* Left = nullptr);
// A request through the reader's handle opened past the page cache (Fd), made as above.
size_t PastCacheRequest(const std::string& Drive, int Fd, void* Buffer, size_t Count, uint64_t Offset, int& Error);
