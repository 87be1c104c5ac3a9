#include "sectortools/uHexFileReads.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/uMessagesHold.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uGeneral.h"

namespace {
// Stretches kept: a few screens of a hex view.
constexpr size_t kKept = 256;
// A card with no requests to spare is asked again after this long.
constexpr int kSilentRetryMs = 1000;
}  // namespace

struct THexFileReads::TState {
    struct TRead {
        std::vector<uint8_t> Bytes;
        TFileReadStatus Status;
        TFailureReport Noted;
    };
    const TFile File;
    const int Stream;
    std::function<void()> OnArrived;  // touched on the window's thread only
    std::mutex M;
    std::map<std::pair<int64_t, uint32_t>, TRead> Have;  // guarded by M
    std::shared_ptr<TAbandonableRead> Out;                // the read out; guarded by M
    bool Gone = false;                                    // guarded by M
    TState(const TFile& f, int s) : File(f), Stream(s) {}
};

THexFileReads::THexFileReads(const TFile& File, int Stream, std::function<void()> OnArrived)
    : FState(std::make_shared<TState>(File, Stream)) {
    FState->OnArrived = std::move(OnArrived);
}

THexFileReads::~THexFileReads() {
    std::shared_ptr<TAbandonableRead> out;
    {
        std::lock_guard l(FState->M);
        FState->Gone = true;
        out = FState->Out;
    }
    if (out) SectorReaderMutex().Abandon(*out);
}

bool THexFileReads::Get(int64_t Offset, uint32_t Count, std::vector<uint8_t>& Bytes, TFileReadStatus& Status,
                        TFailureReport& Noted) {
    const std::shared_ptr<TState> state = FState;
    std::lock_guard l(state->M);
    const auto key = std::make_pair(Offset, Count);
    const auto have = state->Have.find(key);
    if (have != state->Have.end()) {
        Bytes = have->second.Bytes;
        Status = have->second.Status;
        Noted = have->second.Noted;
        return true;
    }
    if (state->Out) return false;
    state->Out = std::make_shared<TAbandonableRead>();
    std::thread([state, key, view = state->Out] {
        TState::TRead read;
        bool answered = false;
        {
            const TAbandonableBinding abandonable(view);
            const TMessagesHold hold;
            const TFailureScope mine(read.Noted);
            try {
                read.Bytes = ReadFileData(state->File, state->Stream, key.first, int64_t(key.second), &read.Status);
                answered = true;
            } catch (const TReadAbandoned&) {
                // Left to the card, or not asked (its device has no requests to spare).
            } catch (...) {
                NoteCaughtException("hex view");
                answered = true;
                read.Status.Failed = true;
            }
        }
        const bool silent = view->SourceSilent.load(std::memory_order_acquire);
        {
            std::lock_guard l(state->M);
            state->Out.reset();
            if (state->Gone) return;
            if (answered) {
                if (state->Have.size() >= kKept) state->Have.clear();
                state->Have[key] = std::move(read);
            }
        }
        // The view reads again on the window's thread: at once, or a while later when the
        // card has no requests to spare.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [state, silent] {
                const auto arrived = [state] {
                    {
                        std::lock_guard l(state->M);
                        if (state->Gone) return;
                    }
                    if (state->OnArrived) state->OnArrived();
                };
                if (silent) QTimer::singleShot(kSilentRetryMs, QCoreApplication::instance(), arrived);
                else arrived();
            },
            Qt::QueuedConnection);
    }).detach();
    return false;
}
