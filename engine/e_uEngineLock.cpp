#include "engine/e_uEngineLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "common/uMessagesHold.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uSectorReader_Job.h"
#include "platform/pDevices.h"
#include "platform/pReadFaults.h"

namespace {
// How many times this thread holds the engine lock, and the hold on its messages while it does.
thread_local int EngineLockDepth = 0;
thread_local std::optional<TMessagesHold> EngineLockHold;
// The read of a view bound to this thread.
thread_local std::shared_ptr<TAbandonableRead> BoundRead;

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The requests out per device, and the device each drive string was found on. Never
// destroyed: a request's thread may answer while the program ends.
struct TDevices {
    std::mutex M;
    std::map<std::string, int> Out;              // by device
    std::map<std::string, std::string> DeviceOf;  // by drive string
    std::map<std::string, uint64_t> Answers;      // by device: requests answered with bytes
    int Total = 0;
};
TDevices& Devices() {
    static TDevices* d = new TDevices;
    return *d;
}

// The device a source lives on: a partition counts as its disk, an image file as the file
// system that holds it (a card mounted through FUSE, a network share). Empty when unknown.
std::string DeviceOfHandle(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    if (S_ISBLK(st.st_mode)) {
        const std::string node =
            "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        char real[PATH_MAX];
        if (::access((node + "/partition").c_str(), F_OK) == 0 && ::realpath((node + "/..").c_str(), real))
            return std::string("disk ") + real;
        return "block " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    }
    return "files on " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

// What a lent request owns: its bytes, and what the source answered. Shared by the reading
// thread and the thread of the kernel call; the kernel writes only into Bytes.
struct TLentRequestState {
    std::shared_ptr<TAbandonableRead> Read;
    std::string Drive, Device;
    uint64_t Offset = 0;
    std::vector<uint8_t> Bytes;
    bool Answered = false;  // guarded by Read->Wake
    size_t Got = 0;
    int Error = 0;
    bool OpenFailed = false;
};

// The thread of one kernel call: opens a handle of its own, reads into the request's own
// buffer, and ends. It touches nothing of the engine.
void MakeKernelCall(const std::shared_ptr<TLentRequestState>& r) {
    size_t got = 0;
    int error = 0;
    bool openFailed = false;
    const int fd = davensil::platform::OpenForReading(r->Drive);
    std::string device;
    if (fd < 0) {
        error = errno ? errno : EIO;
        openFailed = true;
    } else {
        device = DeviceOfHandle(fd);
        if (!device.empty()) {
            // From now on the request counts for its device, and so do the drive's next ones.
            TDevices& d = Devices();
            std::lock_guard l(d.M);
            d.DeviceOf[r->Drive] = device;
            if (device != r->Device) {
                if (--d.Out[r->Device] <= 0) d.Out.erase(r->Device);
                ++d.Out[device];
                r->Device = device;
            }
        }
        got = davensil::platform::ReadAt(r->Drive, fd, r->Bytes.data(), r->Bytes.size(), r->Offset, error);
        ::close(fd);
    }
    {
        std::lock_guard l(r->Read->Wake);
        r->Answered = true;
        r->Got = got;
        r->Error = error;
        r->OpenFailed = openFailed;
        // Nobody copies the bytes of an abandoned read: they go now.
        if (r->Read->Abandoned.load(std::memory_order_acquire)) std::vector<uint8_t>().swap(r->Bytes);
    }
    r->Read->Woken.notify_all();
    TDevices& d = Devices();
    std::lock_guard l(d.M);
    if (got > 0 && error == 0) ++d.Answers[r->Device];
    if (--d.Out[r->Device] <= 0) d.Out.erase(r->Device);
    --d.Total;
}

// The device key Drive's requests are counted under (the drive string until a request found
// its device).
std::string DeviceKeyLocked(const TDevices& d, const std::string& Drive) {
    const auto known = d.DeviceOf.find(Drive);
    return known != d.DeviceOf.end() ? known->second : Drive;
}

// A kernel call the window's thread made beside it (OnDeviceWait), as the thread of the call
// and the window's thread both see it.
struct TAsideCall {
    std::mutex M;
    std::condition_variable Woken;
    bool Answered = false;  // guarded by M, as what the call answers
    bool Left = false;      // the command stopped: nobody takes the answer
};

// A request the window's thread made beside it: what it owns, shared by the window's thread
// and the thread of the kernel call; the kernel writes only into Bytes.
struct TAsideRequest : TAsideCall {
    std::string Drive, Device;
    int Fd = -1;  // the request's own handle, closed by the thread of the kernel call
    bool PastCache = false;
    uint64_t Offset = 0;
    std::vector<uint8_t> Bytes;
    size_t Got = 0;
    int Error = 0;
    davensil::platform::TReadOnBehalf Behalf;
};

// The thread of the kernel call of a request of the window's thread: reads into the request's
// own buffer through its own handle, and tells. It touches nothing of the engine.
void MakeAsideCall(const std::shared_ptr<TAsideRequest>& r) {
    davensil::platform::TReadOnBehalf behalf;
    davensil::platform::ReadOnBehalf(&behalf);
    int error = 0;
    const size_t got = r->PastCache
                           ? davensil::platform::ReadAtPastCache(r->Fd, r->Bytes.data(), r->Bytes.size(), r->Offset, error)
                           : davensil::platform::ReadAt(r->Drive, r->Fd, r->Bytes.data(), r->Bytes.size(), r->Offset, error);
    davensil::platform::ReadOnBehalf(nullptr);
    ::close(r->Fd);
    {
        std::lock_guard l(r->M);
        r->Answered = true;
        r->Got = got;
        r->Error = error;
        r->Behalf = behalf;
        // Nobody copies the bytes of a request left to the source: they go now.
        if (r->Left) std::vector<uint8_t>().swap(r->Bytes);
    }
    r->Woken.notify_all();
    TDevices& d = Devices();
    std::lock_guard l(d.M);
    if (got > 0 && error == 0) ++d.Answers[r->Device];
    if (--d.Out[r->Device] <= 0) d.Out.erase(r->Device);
    --d.Total;
}

// The reader thread kept for a device: it makes the window's thread's requests of that device
// one after the other, so that a healthy read costs no thread of its own. Never destroyed.
struct TKeptReader {
    std::mutex M;
    std::condition_variable Due;
    std::shared_ptr<TAsideRequest> Next;
    bool Busy = false;  // a request is given to it and not answered yet
};

void RunKeptReader(TKeptReader* k) {
    for (;;) {
        std::shared_ptr<TAsideRequest> r;
        {
            std::unique_lock l(k->M);
            k->Due.wait(l, [k] { return k->Next != nullptr; });
            r = std::move(k->Next);
        }
        MakeAsideCall(r);
        r.reset();
        std::lock_guard l(k->M);
        k->Busy = false;
    }
}

// Hands the request to the reader kept for its device; while that one has a request out (one
// the source holds, left by a command), to a thread of its own.
void SendAside(const std::shared_ptr<TAsideRequest>& r) {
    static std::mutex keptLock;
    static auto* kept = new std::map<std::string, TKeptReader*>;
    TKeptReader* k = nullptr;
    {
        std::lock_guard l(keptLock);
        TKeptReader*& slot = (*kept)[r->Device];
        if (!slot) {
            auto* made = new TKeptReader;
            std::thread(RunKeptReader, made).detach();
            slot = made;
        }
        k = slot;
    }
    {
        std::lock_guard l(k->M);
        if (k->Busy) {
            k = nullptr;
        } else {
            k->Busy = true;
            k->Next = r;
        }
    }
    if (k) k->Due.notify_one();
    else std::thread(MakeAsideCall, r).detach();
}

// Milliseconds the window's thread waits for a request before it handles events: a healthy
// source answers within them, and no event is handled for its read.
constexpr int kQuickAnswerMs = 3;

// Whether this thread holds the engine lock: the command's memory of a source is the
// engine's, looked at under the lock only.
bool EngineLocked() { return EngineLockDepth > 0; }

// The runs going as a call of the window's thread on Drive is made: one stopped meanwhile
// leaves it. A command that left a call to this source asks nothing more of it: the rest of
// what it does there ends as stopped; nor does the work of a run the user stopped (TRunWork).
sectorreader::TRunState AsideCallStarts(const std::string& Drive) {
    using namespace sectorreader;
    if (const TSourceMemory* m = EngineLocked() ? MemoryOf(Drive, false) : nullptr; m && m->LeftBy > 0) throw TRequestLeft{};
    if (WorkStopped()) throw TRequestLeft{};
    return TRunState::Now();
}

// Waits on the window's thread for the answer to a call on Drive made beside it: a moment at
// once, then in OnDeviceWait. A call left because the run it serves was stopped meanwhile
// (Left) unwinds with TRequestLeft, the command's source remembered as left.
void WaitAside(TAsideCall& r, const sectorreader::TRunState& run, const std::string& Drive) {
    using namespace sectorreader;
    bool answered = false;
    {
        std::unique_lock l(r.M);
        answered = r.Woken.wait_for(l, std::chrono::milliseconds(kQuickAnswerMs), [&] { return r.Answered; });
    }
    if (!answered) {
        // A run's thread of its own waits where it is, stopped by its run's flag alone.
        const bool windows = std::this_thread::get_id() == EngineThread;
        const auto ended = [&] {
            std::lock_guard l(r.M);
            // A request once left stays left, whatever stopped it (a stop flag bound for the
            // wait alone is gone once the wait returns).
            if (r.Answered || r.Left) return true;
            bool stopped = ThreadReadsStopped();
            if (!stopped && windows) {
                TakeRunStop();
                stopped = run.StoppedSince() || ScopeStopped();
            }
            if (stopped) r.Left = true;
            return stopped;
        };
        const auto idle = [&] {
            std::unique_lock l(r.M);
            r.Woken.wait_for(l, std::chrono::milliseconds(10), [&] { return r.Answered; });
        };
        // The lock's hold on messages is lifted for the wait (the lock itself stays this thread's).
        struct TLifted {
            bool Held = EngineLockHold.has_value();
            TLifted() { EngineLockHold.reset(); }
            ~TLifted() {
                if (Held) EngineLockHold.emplace();
            }
        } lifted;
        if (windows) OnDeviceWait(ended, idle);
        while (!ended()) idle();
    }
    std::unique_lock l(r.M);
    if (!r.Left) return;
    l.unlock();
    if (TSourceMemory* m = EngineLocked() ? MemoryOf(Drive, true) : nullptr) MarkLeft(*m);
    throw TRequestLeft{};
}

// The request made beside the window's thread, waited for in OnDeviceWait (see the header),
// or beside a thread that reads for a run of its own (ThreadReadsForARun), waited for there
// until it is answered or the run's flag is set.
size_t AsideRequest(const std::string& Drive, int Fd, bool PastCache, void* Buffer, size_t Count, uint64_t Offset,
                    int& Error) {
    const sectorreader::TRunState run = AsideCallStarts(Drive);
    auto r = std::make_shared<TAsideRequest>();
    r->Drive = Drive;
    r->PastCache = PastCache;
    r->Offset = Offset;
    r->Fd = Fd >= 0 ? ::fcntl(Fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (r->Fd < 0) {
        Error = Fd >= 0 && errno ? errno : EBADF;
        return 0;
    }
    r->Bytes.resize(Count);
    {
        TDevices& d = Devices();
        std::lock_guard l(d.M);
        r->Device = DeviceKeyLocked(d, Drive);
        ++d.Out[r->Device];
        ++d.Total;
    }
    try {
        SendAside(r);
    } catch (...) {
        // No thread can be made: the request fails here, as a read that failed.
        ::close(r->Fd);
        TDevices& d = Devices();
        std::lock_guard l(d.M);
        if (--d.Out[r->Device] <= 0) d.Out.erase(r->Device);
        --d.Total;
        Error = EAGAIN;
        return 0;
    }
    WaitAside(*r, run, Drive);
    std::lock_guard l(r->M);
    davensil::platform::TakeOverRead(r->Behalf);
    const size_t got = std::min(r->Got, Count);
    if (got > 0) std::memcpy(Buffer, r->Bytes.data(), got);
    Error = r->Error;
    return got;
}

// A request made where it is asked for: the guard hears of it on the window's thread.
size_t DirectRequest(const std::string& Drive, int Fd, bool PastCache, void* Buffer, size_t Count, uint64_t Offset,
                     int& Error) {
    sectorreader::DeviceReadHere(Drive);
    const size_t got = PastCache ? davensil::platform::ReadAtPastCache(Fd, Buffer, Count, Offset, Error)
                                 : davensil::platform::ReadAt(Drive, Fd, Buffer, Count, Offset, Error);
    if (got > 0 && Error == 0) {
        TDevices& d = Devices();
        std::lock_guard l(d.M);
        ++d.Answers[DeviceKeyLocked(d, Drive)];
    }
    return got;
}

// Where a request that lends no lock is made: beside the window's thread, or here.
size_t UnlentRequest(const std::string& Drive, int Fd, bool PastCache, void* Buffer, size_t Count, uint64_t Offset,
                     int& Error) {
    Error = 0;
    if (OnDeviceWait && std::this_thread::get_id() == sectorreader::EngineThread) {
        // Bytes the system holds in its cache already are taken here: no device is asked.
        if (!PastCache && davensil::platform::ReadAtIfCached(Drive, Fd, Buffer, Count, Offset)) {
            TDevices& d = Devices();
            std::lock_guard l(d.M);
            ++d.Answers[DeviceKeyLocked(d, Drive)];
            return Count;
        }
        return AsideRequest(Drive, Fd, PastCache, Buffer, Count, Offset, Error);
    }
    // A run's read on a thread of its own (a saving's read beside the window's thread): its
    // Stop leaves a request the source holds, as the window's thread's wait does.
    if (ThreadReadsForARun()) return AsideRequest(Drive, Fd, PastCache, Buffer, Count, Offset, Error);
    return DirectRequest(Drive, Fd, PastCache, Buffer, Count, Offset, Error);
}
}  // namespace

std::function<void(const std::function<bool()>&, const std::function<void()>&)> OnDeviceWait;

size_t PastCacheRequest(const std::string& Drive, int Fd, void* Buffer, size_t Count, uint64_t Offset, int& Error) {
    return UnlentRequest(Drive, Fd, true, Buffer, Count, Offset, Error);
}

void CallBeside(const std::string& Drive, std::function<void()> Call) {
    if (!OnDeviceWait || std::this_thread::get_id() != sectorreader::EngineThread) {
        Call();
        return;
    }
    const sectorreader::TRunState run = AsideCallStarts(Drive);
    auto c = std::make_shared<TAsideCall>();
    try {
        std::thread([c, Call = std::move(Call)] {
            try {
                Call();
            } catch (...) {
                // What the call could not learn stays as it was: its caller finds it so.
            }
            {
                std::lock_guard l(c->M);
                c->Answered = true;
            }
            c->Woken.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread can be made: the call is not made, and its caller finds what it shares
        // with it as it was (an open not made fails).
        return;
    }
    WaitAside(*c, run, Drive);
}

bool QuerySourceSize(const std::string& Drive, davensil::platform::DeviceSize& Out, bool* Left) {
    struct TAsked {
        std::mutex M;
        davensil::platform::DeviceSize Size;
        bool Sized = false;
    };
    auto a = std::make_shared<TAsked>();
    try {
        CallBeside(Drive, [a, Drive] {
            std::lock_guard l(a->M);
            a->Sized = davensil::platform::QueryDeviceSize(Drive, a->Size);
        });
    } catch (const TRequestLeft&) {
        if (Left) *Left = true;
        return false;
    }
    std::lock_guard l(a->M);
    if (a->Sized) Out = a->Size;
    return a->Sized;
}

int OpenSource(const std::string& Drive) {
    // What the open gives, kept for whoever is there when it comes.
    struct TOpened {
        std::mutex M;
        int Fd = -1, Error = EAGAIN;
        bool Gone = false;  // the open was left: its handle is closed as it comes
    };
    auto o = std::make_shared<TOpened>();
    try {
        CallBeside(Drive, [o, Drive] {
            const int fd = davensil::platform::OpenForReading(Drive);
            const int error = fd < 0 ? (errno ? errno : EIO) : 0;
            std::lock_guard l(o->M);
            if (o->Gone) {
                if (fd >= 0) ::close(fd);
                return;
            }
            o->Fd = fd;
            o->Error = error;
        });
    } catch (const TRequestLeft&) {
        std::lock_guard l(o->M);
        o->Gone = true;
        if (o->Fd >= 0) ::close(o->Fd);
        throw;
    }
    std::lock_guard l(o->M);
    errno = o->Error;
    return o->Fd;
}

void TEngineLock::AbandonLentLocked() {
    TAbandonableRead* read = Lent_;
    read->Abandoned.store(true, std::memory_order_release);
    read->Lent = false;
    Lent_ = nullptr;
    // A thread that unwinds in the lent lock now holds it as its own; else it is free.
    Owner_ = Borrower_;
    Borrower_ = std::thread::id();
    // Its thread waits for its request's answer or for this.
    { std::lock_guard l(read->Wake); }
    read->Woken.notify_all();
}

void TEngineLock::lock() {
    if (EngineLockDepth == 0) {
        const std::thread::id me = std::this_thread::get_id();
        std::unique_lock state(State_);
        std::optional<TEngineThreadLockWait> waits;
        while (Owner_ != std::thread::id()) {
            // A view's request is out: its read is abandoned, and the lock is this thread's
            // (once a thread that unwinds in it meanwhile is done).
            if (Lent_ && Borrower_ == std::thread::id()) {
                AbandonLentLocked();
                break;
            }
            if (!waits && me == sectorreader::EngineThread) waits.emplace();
            Freed_.wait(state);
        }
        Owner_ = me;
    }
    if (EngineLockDepth++ == 0) EngineLockHold.emplace();
}

bool TEngineLock::try_lock() {
    if (EngineLockDepth == 0) {
        std::lock_guard state(State_);
        if (Owner_ != std::thread::id()) {
            if (!Lent_ || Borrower_ != std::thread::id()) return false;
            AbandonLentLocked();
        }
        Owner_ = std::this_thread::get_id();
    }
    if (EngineLockDepth++ == 0) EngineLockHold.emplace();
    return true;
}

void TEngineLock::unlock() {
    if (--EngineLockDepth > 0) return;
    EngineLockHold.reset();
    {
        std::lock_guard state(State_);
        if (Borrower_ == std::this_thread::get_id()) Borrower_ = std::thread::id();
        else Owner_ = std::thread::id();
    }
    Freed_.notify_all();
}

void TEngineLock::Retake() {
    // This thread only comes back to unwind: it abandons no read. While a view's read has its
    // request out (the next file's, which took the lock from this one, or another view's),
    // its thread does nothing of the engine until the answer: this thread unwinds in the lent
    // lock meanwhile, and that read takes its lock back once this one is done. So a read left
    // to its card never waits for another card's answer.
    std::unique_lock state(State_);
    Freed_.wait(state, [this] {
        return Owner_ == std::thread::id() || (Lent_ && Borrower_ == std::thread::id());
    });
    if (Owner_ == std::thread::id()) Owner_ = std::this_thread::get_id();
    else Borrower_ = std::this_thread::get_id();
}

int TEngineLock::HeldByThisThread() { return EngineLockDepth; }

bool TEngineLock::Lend(TAbandonableRead& Read) {
    {
        std::lock_guard state(State_);
        if (Read.Abandoned.load(std::memory_order_acquire) || Owner_ != std::this_thread::get_id()) return false;
        Read.Lent = true;
        Read.LentAt.store(SteadyMs(), std::memory_order_release);
        Lent_ = &Read;
    }
    Freed_.notify_all();
    return true;
}

bool TEngineLock::Reclaim(TAbandonableRead& Read) {
    std::unique_lock state(State_);
    // A thread that unwinds in the lent lock is waited for.
    Freed_.wait(state, [&] { return Borrower_ == std::thread::id() || Read.Abandoned.load(std::memory_order_acquire); });
    if (Read.Abandoned.load(std::memory_order_acquire)) return false;
    Read.Lent = false;
    Read.LentAt.store(-1, std::memory_order_release);
    if (Lent_ == &Read) Lent_ = nullptr;
    return true;
}

bool TEngineLock::Abandon(TAbandonableRead& Read) {
    std::unique_lock state(State_);
    if (Read.Abandoned.load(std::memory_order_acquire)) return true;
    if (Lent_ != &Read) return false;
    AbandonLentLocked();
    state.unlock();
    Freed_.notify_all();
    return true;
}

TEngineLock& SectorReaderMutex() {
    // Never destroyed: a thread may still come back to it while the program ends.
    static TEngineLock* m = new TEngineLock;
    return *m;
}

TAbandonableBinding::TAbandonableBinding(std::shared_ptr<TAbandonableRead> Read) : FPrevious(std::move(BoundRead)) {
    BoundRead = std::move(Read);
}

TAbandonableBinding::~TAbandonableBinding() { BoundRead = std::move(FPrevious); }

int64_t TAbandonableRead::OutFor() const {
    const int64_t at = LentAt.load(std::memory_order_acquire);
    return at < 0 ? -1 : SteadyMs() - at;
}

int HungReads() {
    TDevices& d = Devices();
    std::lock_guard l(d.M);
    return d.Total;
}

int RequestsOutOn(const std::string& Drive) {
    TDevices& d = Devices();
    std::lock_guard l(d.M);
    const auto out = d.Out.find(DeviceKeyLocked(d, Drive));
    return out == d.Out.end() ? 0 : out->second;
}

uint64_t AnswersFrom(const std::string& Drive) {
    TDevices& d = Devices();
    std::lock_guard l(d.M);
    const auto answers = d.Answers.find(DeviceKeyLocked(d, Drive));
    return answers == d.Answers.end() ? 0 : answers->second;
}

bool sectorreader::ViewReadBound() { return BoundRead != nullptr; }

size_t LentRequest(const std::string& Drive, int Fd, void* Buffer, size_t Count, uint64_t Offset, int& Error,
                   bool* OpenFailed) {
    Error = 0;
    const std::shared_ptr<TAbandonableRead> read = BoundRead;
    if (!read || EngineLockDepth == 0) return UnlentRequest(Drive, Fd, false, Buffer, Count, Offset, Error);
    // A read abandoned before (its unwinding was caught on the way) or whose source is silent
    // asks nothing more.
    if (read->Abandoned.load(std::memory_order_acquire) || read->SourceSilent.load(std::memory_order_acquire))
        throw TReadAbandoned{};
    auto r = std::make_shared<TLentRequestState>();
    r->Read = read;
    r->Drive = Drive;
    r->Offset = Offset;
    {
        TDevices& d = Devices();
        std::lock_guard l(d.M);
        r->Device = DeviceKeyLocked(d, Drive);
        int& out = d.Out[r->Device];
        if (out >= kMaxHungReads) {
            read->SourceSilent.store(true, std::memory_order_release);
            throw TReadAbandoned{};
        }
        ++out;
        ++d.Total;
    }
    // Every way out takes back what was done for the request: the device's count (until the
    // thread of the kernel call has it: that thread takes it back when the source answers)
    // and this thread's file reads.
    struct TUndo {
        const TLentRequestState& Request;
        bool Handed = false;
        int Reads = 0;
        ~TUndo() {
            TakeBackThisThreadsFileReads(Reads);
            if (Handed) return;
            TDevices& d = Devices();
            std::lock_guard l(d.M);
            if (--d.Out[Request.Device] <= 0) d.Out.erase(Request.Device);
            --d.Total;
        }
    } undo{*r};
    r->Bytes.resize(Count);
    TEngineLock& lock = SectorReaderMutex();
    undo.Reads = LendThisThreadsFileReads();
    bool answered = false;
    if (lock.Lend(*read)) {
        try {
            std::thread(MakeKernelCall, r).detach();
        } catch (...) {
            // No thread can be made: the lock is taken back and the request fails (the
            // failure passes to the read's handlers), unless a command abandoned the read
            // meanwhile.
            if (lock.Reclaim(*read)) throw;
            lock.Retake();
            throw TReadAbandoned{};
        }
        undo.Handed = true;
        std::unique_lock w(read->Wake);
        read->Woken.wait(w, [&] { return r->Answered || read->Abandoned.load(std::memory_order_acquire); });
        w.unlock();
        answered = lock.Reclaim(*read);
    }
    if (!answered) {
        // Abandoned (or abandoned before it was lent: its kernel call is not made): this
        // thread waits for the lock to be free, holds it again (its callers' lock guards
        // release it as they unwind) and unwinds.
        lock.Retake();
        throw TReadAbandoned{};
    }
    // The lock is this thread's again and the read was not abandoned: the bytes go where
    // they belong.
    std::unique_lock w(read->Wake);
    const size_t got = std::min(r->Got, Count);
    if (got > 0) std::memcpy(Buffer, r->Bytes.data(), got);
    Error = r->Error;
    if (OpenFailed && r->OpenFailed) *OpenFailed = true;
    return got;
}
