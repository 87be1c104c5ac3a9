#include "engine/e_uReadAside.h"

#include <atomic>
#include <exception>
#include <thread>

#include "common/uHost.h"
#include "common/uMessagesHold.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uSectorReader.h"
#include "engine/e_uSectorReader_Job.h"
#include "platform/pFailures.h"

namespace {

// A read aside is under way (touched on the engine's thread only).
bool Aside = false;

}  // namespace

bool CanReadAside() {
    return !Aside && IsRecovering && std::this_thread::get_id() == sectorreader::EngineThread &&
           TEngineLock::HeldByThisThread() == 0 && !MessagesHeld() && OnRunOffThread;
}

bool ReadAside(const std::function<void()>& Read) {
    using namespace sectorreader;
    if (!CanReadAside()) return false;
    Aside = true;
    struct TDone {
        ~TDone() { Aside = false; }
    } aside;
    const TRunState run = TRunState::Now();
    std::atomic<bool> stop{false};
    std::exception_ptr thrown;
    TFailureScope* scopes = OpenFailureScopes();
    // The handlers run meanwhile answer for their own failures: only the read notes in the
    // saving's reports.
    const TFailureScope theirs;
    OnRunOffThread(
        [&] {
            const TReadStopBinding stopped(&stop, true);
            const TMessagesHold hold;
            const TLentFailureScopes lent(scopes);
            try {
                Read();
            } catch (...) {
                thrown = std::current_exception();
            }
        },
        [&] {
            // A stop asked from anywhere, the run's flags dropped (Stop answered), or the
            // command's run stopped: the read ends between two of its pieces, by its own flag.
            TakeRunStop();
            if (run.StoppedSince() || ScopeStopped()) stop.store(true, std::memory_order_release);
            return false;
        });
    if (thrown) std::rethrow_exception(thrown);
    return true;
}
