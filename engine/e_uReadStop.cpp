#include "engine/e_uReadStop.h"

namespace {
thread_local const std::atomic<bool>* BoundStop = nullptr;
std::atomic<bool> RunStopRequested{false};
}  // namespace

TReadStopBinding::TReadStopBinding(const std::atomic<bool>* Stop) : FPrevious(BoundStop) { BoundStop = Stop; }

TReadStopBinding::~TReadStopBinding() { BoundStop = FPrevious; }

bool ThreadReadsStopped() {
    const std::atomic<bool>* stop = BoundStop;
    return stop && stop->load(std::memory_order_acquire);
}

void RequestRunStop() { RunStopRequested.store(true, std::memory_order_release); }

bool TakeRunStopRequest() { return RunStopRequested.exchange(false, std::memory_order_acq_rel); }
