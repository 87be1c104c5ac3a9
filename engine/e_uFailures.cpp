/*
 * Collects failures and read counts for the code that listens on the current thread. Each scope
 * links itself into a thread-local chain, and what is noted goes to the report of every scope in
 * it, so outer scopes also see what inner ones get. Scopes must end in reverse order of creation,
 * because each destructor puts its outer scope back.
 */
#include "engine/e_uFailures.h"

#include <algorithm>
#include <exception>

namespace {
thread_local TFailureScope* Innermost = nullptr;
}

void TFailureReport::Add(std::string_view Where, std::string_view Why) {
    // Counted even when the text is no longer kept, so that Text can show that some were left out.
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

TFailureScope::TFailureScope(TFailureReport& Report) : report_(&Report), outer_(Innermost) { Innermost = this; }

TFailureScope::~TFailureScope() { Innermost = outer_; }

void NoteFailure(std::string_view Where, std::string_view Why) {
    for (TFailureScope* s = Innermost; s; s = s->outer_) s->report_->Add(Where, Why);
}

void NoteCaughtException(std::string_view Where) {
    if (!Innermost) return;
    NoteFailure(Where, CaughtExceptionText());
}

std::string CaughtExceptionText() {
    try {
        // Needs an exception being handled: a bare throw without one ends the program.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Not a standard exception: there is no text to give.
        return "unknown error";
    }
}

void NoteRead(bool Failed, int64_t UnreadBytes) {
    for (TFailureScope* s = Innermost; s; s = s->outer_) {
        ++s->report_->Reads;
        if (Failed) {
            ++s->report_->FailedReads;
            s->report_->UnreadBytes += UnreadBytes;
        }
    }
}

bool FailuresListened() { return Innermost != nullptr; }
