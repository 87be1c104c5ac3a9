#include "platform/pFailures.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace {
thread_local TFailureScope* Innermost = nullptr;

// The unheard-failure host and the thread it serves.
std::mutex HostLock;
std::function<void(const TFailure&)> Host;
std::thread::id HostThread;

void TellHost(std::string_view Where, std::string_view Why) {
    std::function<void(const TFailure&)> host;
    {
        std::lock_guard<std::mutex> lock(HostLock);
        if (!Host || HostThread != std::this_thread::get_id()) return;
        host = Host;
    }
    host(TFailure{std::string(Where), std::string(Why)});
}
}  // namespace

void TFailureReport::Add(std::string_view Where, std::string_view Why) {
    ++Count;
    if (Items.size() < kKept) Items.push_back(TFailure{std::string(Where), std::string(Why)});
}

std::string TFailureReport::Text(size_t MaxLines) const {
    std::string out;
    for (size_t i = 0; i < Items.size() && i < MaxLines; ++i) {
        if (!out.empty()) out += "\n";
        out += Items[i].Where + ": " + Items[i].Why;
    }
    if (Count > int64_t(std::min(Items.size(), MaxLines))) out += out.empty() ? "..." : "\n...";
    return out;
}

TFailureScope::TFailureScope(TFailureReport& Report, TKind Kind) : report_(&Report), outer_(Innermost), kind_(Kind) {
    Innermost = this;
}

TFailureScope::TFailureScope() : report_(nullptr), outer_(Innermost), kind_(Nested) { Innermost = this; }

TFailureScope::~TFailureScope() { Innermost = outer_; }

void NoteFailure(std::string_view Where, std::string_view Why) {
    bool taken = false;
    for (TFailureScope* s = Innermost; s && s->report_; s = s->outer_) {
        if (s->kind_ == TFailureScope::LastResort) {
            if (!taken) s->report_->Add(Where, Why);
            return;
        }
        s->report_->Add(Where, Why);
        taken = true;
    }
    if (!taken) TellHost(Where, Why);
}

void NoteCaughtException(std::string_view Where) { NoteFailure(Where, CaughtExceptionText()); }

std::string CaughtExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Not a standard exception: there is no text to give.
        return "unknown error";
    }
}

void NoteRead(bool Failed, int64_t UnreadBytes) {
    for (TFailureScope* s = Innermost; s && s->report_ && s->kind_ == TFailureScope::Nested; s = s->outer_) {
        ++s->report_->Reads;
        if (Failed) {
            ++s->report_->FailedReads;
            s->report_->UnreadBytes += UnreadBytes;
        }
    }
}

bool FailuresListened() { return Innermost && Innermost->report_; }

void SetUnheardFailureHost(std::function<void(const TFailure&)> NewHost) {
    std::lock_guard<std::mutex> lock(HostLock);
    Host = std::move(NewHost);
    HostThread = std::this_thread::get_id();
}
