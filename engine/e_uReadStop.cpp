/*
 * Answers, for the calling thread, whether its reads must stop. The binding is kept per thread,
 * while the pause counters guarded by PauseMutex and the atomic count of lock waits are shared by
 * all threads. ThreadReadsStopped joins them: it waits out a pause, turns an answered stop or a
 * due yield into the bound flag, and returns that flag. RunStopRequested is a separate path that
 * uses no binding.
 */
#include "engine/e_uReadStop.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {
thread_local std::atomic<bool>* BoundStop = nullptr;
thread_local bool BoundPausable = false;
thread_local bool BoundYields = false;
std::atomic<bool> RunStopRequested{false};

std::mutex PauseMutex;
std::condition_variable PauseEnded;
int Pauses = 0;
int Waiting = 0;
uint64_t StopsAnswered = 0;
std::atomic<int> EngineThreadLockWaits{0};
}  // namespace

TReadStopBinding::TReadStopBinding(std::atomic<bool>* Stop, bool Pausable, bool Yields)
    : FPrevious(BoundStop), FPreviousPausable(BoundPausable), FPreviousYields(BoundYields) {
    BoundStop = Stop;
    BoundPausable = Stop && Pausable;
    BoundYields = Stop && Yields;
}

TReadStopBinding::~TReadStopBinding() {
    BoundStop = FPrevious;
    BoundPausable = FPreviousPausable;
    BoundYields = FPreviousYields;
}

bool ThreadReadsStopped() {
    std::atomic<bool>* stop = BoundStop;
    if (!stop) return false;
    if (BoundPausable) {
        std::unique_lock lock(PauseMutex);
        if (Pauses > 0) {
            // StopsAnswered only grows, so a stop shows even after the pause is over: 4 on entry
            // and 5 after the wait sets the flag.
            const uint64_t answered = StopsAnswered;
            ++Waiting;
            // The flag may be set meanwhile without a word to this wait, and the engine's
            // thread may come to wait for the engine lock this read holds: the read then goes
            // on rather than hold the window that asks the question.
            while (Pauses > 0 && !stop->load(std::memory_order_acquire) &&
                   EngineThreadLockWaits.load(std::memory_order_acquire) == 0)
                PauseEnded.wait_for(lock, std::chrono::milliseconds(20));
            --Waiting;
            if (StopsAnswered != answered) stop->store(true, std::memory_order_release);
        }
    }
    // Nothing here clears the flag again, so the read stays stopped after the lock wait ends.
    if (BoundYields && EngineThreadLockWaits.load(std::memory_order_acquire) > 0)
        stop->store(true, std::memory_order_release);
    return stop->load(std::memory_order_acquire);
}

bool ThreadReadsForARun() { return BoundStop && BoundPausable; }

std::atomic<bool>* BoundReadStop() { return BoundStop; }

int ReadsWaitingInPause() {
    std::lock_guard lock(PauseMutex);
    return Waiting;
}

TReadPause::TReadPause() {
    std::lock_guard lock(PauseMutex);
    ++Pauses;
}

TReadPause::~TReadPause() {
    {
        std::lock_guard lock(PauseMutex);
        // Pauses may overlap: waiting reads resume normally only when the count is back to 0.
        --Pauses;
    }
    PauseEnded.notify_all();
}

void TReadPause::Stop() {
    std::lock_guard lock(PauseMutex);
    // Wakes nobody: a waiting read compares the count once its wait ends.
    ++StopsAnswered;
}

TEngineThreadLockWait::TEngineThreadLockWait() { EngineThreadLockWaits.fetch_add(1, std::memory_order_acq_rel); }

TEngineThreadLockWait::~TEngineThreadLockWait() { EngineThreadLockWaits.fetch_sub(1, std::memory_order_acq_rel); }

void RequestRunStop() { RunStopRequested.store(true, std::memory_order_release); }

// Reading and clearing in one exchange keeps a request from being taken twice or lost in between.
bool TakeRunStopRequest() { return RunStopRequested.exchange(false, std::memory_order_acq_rel); }
