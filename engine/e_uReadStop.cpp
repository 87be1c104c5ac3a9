#include "engine/e_uReadStop.h"

namespace {
thread_local const std::atomic<bool>* BoundStop = nullptr;
}  // namespace

TReadStopBinding::TReadStopBinding(const std::atomic<bool>* Stop) : FPrevious(BoundStop) { BoundStop = Stop; }

TReadStopBinding::~TReadStopBinding() { BoundStop = FPrevious; }

bool ThreadReadsStopped() {
    const std::atomic<bool>* stop = BoundStop;
    return stop && stop->load(std::memory_order_acquire);
}
