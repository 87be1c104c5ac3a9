#include "engine/e_uReadAside.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "common/uHost.h"
#include "common/uMessagesHold.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uSectorReader.h"
#include "engine/e_uSectorReader_Job.h"
#include "platform/pFailures.h"

namespace {

// The thread the reads aside run on, started with the first of them; one job at a time. It
// lives as long as the program: an exit never waits for a read of a dying disk to end.
class TAsideThread {
public:
    void Run(std::function<void()> Job) {
        std::lock_guard lock(Mutex_);
        if (!Thread_.joinable()) Thread_ = std::thread([this] { Loop(); });
        Job_ = std::move(Job);
        Wake_.notify_one();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(Mutex_);
                Wake_.wait(lock, [this] { return bool(Job_); });
                job = std::move(Job_);
                Job_ = nullptr;
            }
            job();
        }
    }

    std::mutex Mutex_;
    std::condition_variable Wake_;
    std::function<void()> Job_;
    std::thread Thread_;
};

TAsideThread& AsideThread() {
    static TAsideThread* t = new TAsideThread;
    return *t;
}

// A read aside is under way (touched on the engine's thread only).
bool Aside = false;

}  // namespace

bool CanReadAside() {
    return !Aside && IsRecovering && std::this_thread::get_id() == sectorreader::EngineThread &&
           TEngineLock::HeldByThisThread() == 0 && !MessagesHeld() && OnWaitForMessages && OnWakeMessagesWait;
}

bool ReadAside(const std::function<void()>& Read) {
    using namespace sectorreader;
    if (!CanReadAside()) return false;
    Aside = true;
    struct TDone {
        ~TDone() { Aside = false; }
    } aside;
    const TRunState run = TRunState::Now();
    const std::function<void()> wait = OnWaitForMessages;
    std::atomic<bool> stop{false}, done{false};
    std::exception_ptr thrown;
    TFailureScope* scopes = OpenFailureScopes();
    AsideThread().Run([&stop, &done, &thrown, &Read, scopes, wake = OnWakeMessagesWait] {
        {
            const TReadStopBinding stopped(&stop, true);
            const TMessagesHold hold;
            const TLentFailureScopes lent(scopes);
            try {
                Read();
            } catch (...) {
                thrown = std::current_exception();
            }
        }
        // The waiting thread may leave as soon as done is set: nothing of its is touched after.
        done.store(true, std::memory_order_release);
        wake();
    });
    while (!done.load(std::memory_order_acquire)) {
        // A stop asked from anywhere, the run's flags dropped (Stop answered), or the command's
        // run stopped: the read ends between two of its pieces.
        TakeRunStop();
        if (run.StoppedSince() || ScopeStopped()) stop.store(true, std::memory_order_release);
        wait();
    }
    if (thrown) std::rethrow_exception(thrown);
    return true;
}
