#include "gui/uViewRead.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

#include "common/uMessagesHold.h"
#include "common/uViewWork.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFiles.h"
#include "engine/e_uReadStop.h"
#include "gui/uOffThread.h"

bool RunViewRead(std::function<void()> Work, const std::function<bool()>& Abort, int64_t RequestBoundMs,
                 bool* Unanswered) {
    if (Unanswered) *Unanswered = false;
    if (TEngineLock::HeldByThisThread() > 0 || MessagesHeld() || !QCoreApplication::instance()) {
        Work();
        return !Abort();
    }
    // What the work reads and makes lives here, never in the caller's frame, which may be gone
    // when a left read comes back.
    struct TShared {
        std::atomic<bool> Stop{false};
        std::function<void()> Work;
    };
    auto shared = std::make_shared<TShared>();
    shared->Work = std::move(Work);
    const auto view = std::make_shared<TAbandonableRead>();
    bool gaveUp = false;
    const bool ran = RunOffGuiThread(
        [shared, view] {
            // The reads end between two pieces once the work is given up.
            const TReadStopBinding bound(&shared->Stop);
            const TAbandonableBinding abandonable(view);
            const TMessagesHold hold;
            shared->Work();
        },
        [&shared, &view, &Abort, &gaveUp, RequestBoundMs] {
            bool stop = view->Abandoned.load(std::memory_order_acquire) || Abort();
            // A request the card does not answer in time gives the work up.
            if (!stop && RequestBoundMs > 0 && view->OutFor() > RequestBoundMs) stop = gaveUp = true;
            if (!stop) return false;
            shared->Stop.store(true, std::memory_order_release);
            return true;
        },
        [view] { return SectorReaderMutex().Abandon(*view); });
    // A card at its bound was asked nothing: the work read nothing, and the card does not answer.
    const bool silent = view->SourceSilent.load(std::memory_order_acquire);
    if (Unanswered) *Unanswered = gaveUp || silent;
    return ran && !silent && !view->Abandoned.load(std::memory_order_acquire);
}

int64_t SizeOnDiskBeside(const TFile& aFile, const std::function<bool()>& Abort) {
    // Only an NTFS file's record is read for it; any other size is counted from the file's
    // size and its drive's clusters, here.
    if (!TFiles::SizeOnDiskReadsRecord(aFile)) return TFiles::GetSizeOnDisk(aFile);
    auto file = std::make_shared<const TFile>(aFile);
    auto onDisk = std::make_shared<int64_t>(-1);
    const TViewWork view;
    if (!RunViewRead([file, onDisk] { *onDisk = TFiles::GetSizeOnDisk(*file); }, Abort)) return -1;
    return *onDisk;
}
