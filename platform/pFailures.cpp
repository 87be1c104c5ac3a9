/*
 * Carries failure notes from deep inside some work to the reports that listen on the same thread.
 * Open scopes form a linked list behind a thread-local head; a note walks it from the innermost
 * scope outwards, and each report it passes stores its own copy. A scope without a report ends the
 * walk, and a failure that no report took goes to the unheard-failure host. Reports keep text
 * notes apart from merged sector runs, and Places joins the two again for display. Scopes must
 * close in the reverse order of opening, since each puts back the head it found.
 */
#include "platform/pFailures.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

bool IsSourceGoneError(int Error) {
    return std::find(std::begin(kSourceGoneErrors), std::end(kSourceGoneErrors), Error) != std::end(kSourceGoneErrors);
}

bool IsReadNote(std::string_view Where) { return Where.rfind("ReadSectors ", 0) == 0; }

namespace {
thread_local TFailureScope* Innermost = nullptr;

// The unheard-failure host and the thread it serves.
std::mutex HostLock;
// Host and HostThread change together under HostLock, so a reader never pairs a new host with an
// old thread.
std::function<void(const TFailure&)> Host;
std::thread::id HostThread;

void TellHost(std::string_view Where, std::string_view Why) {
    std::function<void(const TFailure&)> host;
    {
        std::lock_guard<std::mutex> lock(HostLock);
        // A note from another thread is dropped here: the host is called only on the thread that
        // installed it.
        if (!Host || HostThread != std::this_thread::get_id()) return;
        // The copy lets the host run after the lock is released. A host that notes a failure
        // itself, or installs another host, would otherwise block on HostLock.
        host = Host;
    }
    host(TFailure{std::string(Where), std::string(Why)});
}
}  // namespace

void MergeSectorRanges(std::vector<TSectorRange>& Ranges) {
    // An empty list must leave here: the final resize to out + 1 would give it a false run 0-0.
    if (Ranges.size() < 2) return;
    std::sort(Ranges.begin(), Ranges.end(),
              [](const TSectorRange& a, const TSectorRange& b) { return a.First < b.First || (a.First == b.First && a.Last < b.Last); });
    // Ranges[0..out] is the finished part. Example: 10-12, 1-3, 4-5 sorts to 1-3, 4-5, 10-12; 4 -
    // 3 is 1, so the first two become 1-5; 10 - 5 is 5, so 10-12 moves to slot 1 and the list
    // shrinks to two.
    size_t out = 0;
    for (size_t i = 1; i < Ranges.size(); ++i) {
        TSectorRange& last = Ranges[out];
        const TSectorRange& r = Ranges[i];
        // Overlapping or touching (r.First <= last.Last + 1, without overflow): one run.
        if (r.First <= last.Last || r.First - last.Last == 1) {
            // The maximum is needed for a run that lies inside the last one: 1-10 followed by 2-3
            // must stay 1-10.
            last.Last = std::max(last.Last, r.Last);
        } else {
            Ranges[++out] = r;
        }
    }
    Ranges.resize(out + 1);
}

std::string SectorRangesText(const std::vector<TSectorRange>& Ranges, size_t MaxRanges) {
    std::string out;
    size_t i = 0;
    for (; i < Ranges.size() && i < MaxRanges; ++i) {
        const TSectorRange& r = Ranges[i];
        // The singular needs a list of exactly one run of one sector: 7-7 alone gives "sector 7",
        // while 7-7 and 9-12 give "sectors 7, 9-12".
        if (i == 0) out += r.First == r.Last && Ranges.size() == 1 ? "sector " : "sectors ";
        else out += ", ";
        out += std::to_string(r.First);
        if (r.Last != r.First) out += "-" + std::to_string(r.Last);
    }
    if (i < Ranges.size()) out += ", ...";
    return out;
}

void TFailureReport::AddUnread(std::string_view Drive, int64_t Unit, uint64_t First, uint64_t Last,
                               std::string_view Why) {
    if (Last < First) return;
    // Sector numbers mean different places under different sector sizes, so the same drive with
    // another Unit gets an entry of its own. A later error text for an existing entry is not
    // stored.
    auto it = std::find_if(Unread.begin(), Unread.end(),
                           [&](const TUnreadPlaces& u) { return u.Drive == Drive && u.Unit == Unit; });
    if (it == Unread.end()) {
        it = Unread.insert(Unread.end(), TUnreadPlaces{std::string(Drive), Unit, std::string(Why), {}});
    }
    std::vector<TSectorRange>& v = it->Ranges;
    // Reads mostly go forward: a run after the last one is appended or joined to it; any
    // other is merged with the rest.
    if (v.empty() || First > v.back().Last) {
        // First is above back().Last here, so the subtraction cannot wrap. With 10-19 stored,
        // 20-29 extends it to 10-29 without a sort.
        if (!v.empty() && First - v.back().Last == 1) {
            v.back().Last = Last;
            return;
        }
        if (v.size() >= kKeptRanges) return;  // the count of failed reads still tells the rest
        v.push_back({First, Last});
        return;
    }
    v.push_back({First, Last});
    MergeSectorRanges(v);
}

int64_t TFailureReport::UnreadSectors() const {
    int64_t n = 0;
    // Both ends are inclusive, hence the + 1: run 10-11 is two sectors.
    for (const TUnreadPlaces& u : Unread)
        for (const TSectorRange& r : u.Ranges) n += int64_t(r.Last - r.First + 1);
    return n;
}

int64_t TFailureReport::UnreadPlacesBytes() const {
    int64_t n = 0;
    for (const TUnreadPlaces& u : Unread)
        for (const TSectorRange& r : u.Ranges) n += int64_t(r.Last - r.First + 1) * u.Unit;
    return n;
}

int64_t TFailureReport::UnreadRuns() const {
    int64_t n = 0;
    for (const TUnreadPlaces& u : Unread) n += int64_t(u.Ranges.size());
    return n;
}

int64_t TFailureReport::PlacesCount() const {
    // A read note names its sectors, which are among the runs: only the other notes add.
    return UnreadRuns() + OtherCount;
}

std::vector<std::string> TFailureReport::Places(size_t MaxPlaces) const {
    std::vector<std::string> out;
    size_t named = 0;
    bool more = false;
    // Runs counted in sectors of different sizes are told apart by their size.
    const bool sizes = std::any_of(Unread.begin(), Unread.end(), [&](const TUnreadPlaces& u) {
        return !u.Ranges.empty() && u.Unit != Unread.front().Unit;
    });
    for (const TUnreadPlaces& u : Unread) {
        if (u.Ranges.empty()) continue;
        if (named >= MaxPlaces) {
            more = true;
            break;
        }
        // Each run uses up one of MaxPlaces, even when several share a line. With 5 allowed and 3
        // used, a drive with 4 runs shows 2 and sets more.
        const size_t take = std::min(u.Ranges.size(), MaxPlaces - named);
        out.push_back(SectorRangesText(std::vector<TSectorRange>(u.Ranges.begin(), u.Ranges.begin() + ptrdiff_t(take))) +
                      (sizes ? " (" + std::to_string(u.Unit) + "-byte sectors)" : "") + ": " + u.Why);
        named += take;
        more = more || take < u.Ranges.size();
    }
    for (const TFailure& f : Items) {
        if (IsReadNote(f.Where)) continue;
        if (named >= MaxPlaces) {
            more = true;
            break;
        }
        out.push_back(f.Where + ": " + f.Why);
        ++named;
    }
    // Items stops at kKept while OtherCount goes on, so notes that were counted but not stored are
    // caught only by this comparison.
    if (int64_t(named) < PlacesCount()) more = true;
    if (more) out.push_back("...");
    return out;
}

std::string TFailureReport::PlacesText(size_t MaxPlaces, std::string_view Separator) const {
    std::string out;
    for (const std::string& p : Places(MaxPlaces)) {
        if (!out.empty()) out += Separator;
        out += p;
    }
    return out;
}

void TFailureReport::Add(std::string_view Where, std::string_view Why) {
    // The same failure met again (a table read by the mount and again by the analysis) is
    // one failure: it is named once. Read notes name their sectors, which merge in Unread.
    if (!IsReadNote(Where) && std::any_of(Items.begin(), Items.end(), [&](const TFailure& f) {
            return f.Where == Where && f.Why == Why;
        }))
        return;
    // Counted before the kKept test, so Count may exceed Items.size(); Text relies on that
    // difference to print its "...".
    ++Count;
    if (!IsReadNote(Where)) ++OtherCount;
    if (Items.size() < kKept) Items.push_back(TFailure{std::string(Where), std::string(Why)});
}

std::string TFailureReport::Text(size_t MaxLines) const {
    // A sector asked for again by another part of the same work is noted again: its line is
    // said once.
    std::vector<std::string> lines;
    bool more = Count > int64_t(Items.size());
    for (const TFailure& f : Items) {
        std::string line = f.Where.empty() ? f.Why : f.Where + ": " + f.Why;
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
        if (lines.size() >= MaxLines) {
            more = true;
            break;
        }
        lines.push_back(std::move(line));
    }
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
    if (more) out += out.empty() ? "..." : "\n...";
    return out;
}

// Keeps a pointer to Report, which must therefore outlive the scope. The scope has to be destroyed
// on the thread that made it, as the head is per thread.
TFailureScope::TFailureScope(TFailureReport& Report, TKind Kind) : report_(&Report), outer_(Innermost), kind_(Kind) {
    Innermost = this;
}

TFailureScope::TFailureScope() : report_(nullptr), outer_(Innermost), kind_(Nested) { Innermost = this; }

TFailureScope::~TFailureScope() { Innermost = outer_; }

void NoteFailure(std::string_view Where, std::string_view Why) {
    bool taken = false;
    for (TFailureScope* s = Innermost; s && s->report_; s = s->outer_) {
        if (s->kind_ == TFailureScope::LastResort) {
            // With two nested scopes inside a last-resort one, both nested reports take the note
            // and this one skips it; with none inside, it takes the note. Either way the walk ends
            // and the host hears nothing.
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
        // Rethrows the exception in flight to learn its type. With no exception being handled, a
        // bare throw ends the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Not a standard exception: there is no text to give.
        return "unknown error";
    }
}

void NoteRead(bool Failed, int64_t UnreadBytes) {
    // Read counts stop at a last-resort scope as well as at one without a report, so those reports
    // never get Reads or FailedReads from here.
    for (TFailureScope* s = Innermost; s && s->report_ && s->kind_ == TFailureScope::Nested; s = s->outer_) {
        ++s->report_->Reads;
        if (Failed) {
            ++s->report_->FailedReads;
            s->report_->UnreadBytes += UnreadBytes;
        }
    }
}

void NoteUnreadable(std::string_view Drive, int64_t Unit, uint64_t First, uint64_t Last, std::string_view Why) {
    // The same reports as NoteFailure: a last-resort report only when no report inside took it.
    bool taken = false;
    for (TFailureScope* s = Innermost; s && s->report_; s = s->outer_) {
        if (s->kind_ == TFailureScope::LastResort) {
            if (!taken) s->report_->AddUnread(Drive, Unit, First, Last, Why);
            return;
        }
        s->report_->AddUnread(Drive, Unit, First, Last, Why);
        taken = true;
    }
}

// Looks at the innermost scope alone: one without a report hides the reports outside it, just as
// it does for notes.
bool FailuresListened() { return Innermost && Innermost->report_; }

TFailureScope* OpenFailureScopes() { return Innermost; }

// Swaps only this thread's head, and reports have no lock of their own; the lending thread has to
// stay waiting while this object lives.
TLentFailureScopes::TLentFailureScopes(TFailureScope* Scopes) : own_(Innermost) { Innermost = Scopes; }

TLentFailureScopes::~TLentFailureScopes() { Innermost = own_; }

void SetUnheardFailureHost(std::function<void(const TFailure&)> NewHost) {
    std::lock_guard<std::mutex> lock(HostLock);
    Host = std::move(NewHost);
    HostThread = std::this_thread::get_id();
}
