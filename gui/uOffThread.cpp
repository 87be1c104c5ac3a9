#include "gui/uOffThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "common/uDecodeHelper.h"
#include "common/uMessagesHold.h"
#include "common/uViewWork.h"

bool RunOffGuiThread(const std::function<void()>& Work, const std::function<bool()>& ShouldStop,
                     const std::function<bool()>& MayLeave) {
    struct TState {
        std::atomic<bool> Cancel{false};
        std::atomic<bool> Done{false};
    };
    auto state = std::make_shared<TState>();
    QCoreApplication* app = QCoreApplication::instance();
    // The work is copied: a thread left to itself keeps what it runs after the caller is gone.
    std::thread worker([state, Work, app] {
        {
            TWorkCancelScope scope(&state->Cancel);
            try {
                Work();
            } catch (...) {
                // The work's results stay empty, and the caller shows the file's icon for them.
            }
        }
        state->Done = true;
        // Wakes the GUI thread from its wait for events.
        if (app) QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    bool stopped = false;
    bool left = false;
    {
        // A steady tick as well, so that a stop asked for without an event is seen soon.
        QTimer tick;
        tick.start(25);
        while (!state->Done) {
            // Inside a paint or a model call events must not run: then the work is only waited for.
            if (app && !MessagesHeld()) {
                // What the handlers do is theirs, not the work's that waits here.
                const TViewWorkPaused theirs;
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!stopped && ShouldStop && ShouldStop()) {
                stopped = true;
                state->Cancel = true;
            }
            // A read abandoned in the middle of a request comes back as soon as the lock is
            // free (never waiting for the source): it is waited for like any other work.
            if (stopped && !left && !state->Done && MayLeave && MayLeave()) left = true;
        }
    }
    worker.join();
    return !stopped;
}
