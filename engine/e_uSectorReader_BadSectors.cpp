// What a command (a TBadSectorMemory) remembers of its sources: the sectors found
// unreadable, never asked for again while it lives, the stretches a cache's read found
// failing, how large a request each source answers and how long its reads and failures
// take, and which runs were going when each of its parts began, so that a stopped run asks
// nothing more of a source that failed.
#include <algorithm>
#include <cstdint>

#include "engine/e_uSectorReader_Job.h"
#include "platform/pFailures.h"

namespace sectorreader {

namespace {
std::vector<TSourceMemory> Memory;
int MemoryDepth = 0;

// The runs going when each TBadSectorMemory began, innermost last.
std::vector<TRunState> ScopeRuns;
// The run each TRunWork serves, innermost last: its flag (nullptr when it was clear then), and
// whether a source it read went.
struct TWorkRun {
    std::atomic<bool>* Flag;
    bool Went;
};
std::vector<TWorkRun> WorkRuns;
}  // namespace

TSourceMemory* MemoryOf(const std::string& drive, bool add) {
    if (MemoryDepth <= 0) return nullptr;
    for (TSourceMemory& m : Memory)
        if (m.Drive == drive) return &m;
    if (!add) return nullptr;
    Memory.push_back(TSourceMemory{});
    Memory.back().Drive = drive;
    return &Memory.back();
}

void ClearSuspect(TSourceMemory& m, uint64_t from, uint64_t to) {
    for (auto it = m.Suspect.begin(); it != m.Suspect.end();) {
        if (it->Last < from || it->First >= to) {
            ++it;
            continue;
        }
        if (from <= it->First && to > it->Last) {
            it = m.Suspect.erase(it);
            continue;
        }
        if (from <= it->First) it->First = to;
        else if (to > it->Last) it->Last = from - 1;
        ++it;
    }
}

void RememberSuspect(const std::string& drive, uint64_t first, uint64_t last) {
    TSourceMemory* m = MemoryOf(drive, true);
    if (!m || m->Suspect.size() >= kRememberedRuns || first > last) return;
    for (const TRememberedRun& r : m->Bad)
        if (r.First <= last && r.Last >= first) return;
    auto at = std::lower_bound(m->Suspect.begin(), m->Suspect.end(), first,
                               [](const TRememberedRun& r, uint64_t v) { return r.Last < v; });
    // The narrower of two stretches that overlap says more: a known one inside the new one
    // stays, else the new one takes the place of those it overlaps.
    for (auto it = at; it != m->Suspect.end() && it->First <= last; ++it)
        if (it->First >= first && it->Last <= last) return;
    while (at != m->Suspect.end() && at->First <= last) at = m->Suspect.erase(at);
    m->Suspect.insert(at, {first, last, {}});
}

void Remember(const std::string& drive, uint64_t first, uint64_t last, const std::string& why) {
    TSourceMemory* m = MemoryOf(drive, true);
    if (!m) return;
    // A stretch known to fail that holds a sector now found bad is explained by it.
    m->Suspect.erase(std::remove_if(m->Suspect.begin(), m->Suspect.end(),
                                    [&](const TRememberedRun& r) { return r.First <= last && r.Last >= first; }),
                     m->Suspect.end());
    if (m->Bad.size() >= kRememberedRuns) return;
    auto at = std::lower_bound(m->Bad.begin(), m->Bad.end(), first,
                               [](const TRememberedRun& r, uint64_t v) { return r.Last + 1 < v; });
    // Joins the runs it overlaps or touches that fail for the same reason.
    if (at != m->Bad.end() && at->First <= last + 1 && at->Why == why) {
        at->First = std::min(at->First, first);
        at->Last = std::max(at->Last, last);
        auto next = at + 1;
        while (next != m->Bad.end() && next->First <= at->Last + 1 && next->Why == why) {
            at->Last = std::max(at->Last, next->Last);
            next = m->Bad.erase(next);
        }
        return;
    }
    m->Bad.insert(at, {first, last, why});
}

const std::thread::id EngineThread = std::this_thread::get_id();

void MarkLeft(TSourceMemory& m) {
    int depth = int(ScopeRuns.size());
    if (std::this_thread::get_id() == EngineThread)
        for (size_t i = 0; i < ScopeRuns.size(); ++i)
            if (ScopeRuns[i].StoppedSince()) {
                depth = int(i) + 1;
                break;
            }
    if (depth > 0 && (m.LeftBy == 0 || depth < m.LeftBy)) m.LeftBy = depth;
}

bool ScopeStopped() {
    return std::this_thread::get_id() == EngineThread &&
           std::any_of(ScopeRuns.begin(), ScopeRuns.end(), [](const TRunState& r) { return r.StoppedSince(); });
}

bool WorkStopped() {
    if (std::this_thread::get_id() != EngineThread || WorkRuns.empty()) return false;
    // A stop asked from anywhere drops the run flags here first.
    TakeRunStop();
    return std::any_of(WorkRuns.begin(), WorkRuns.end(),
                       [](const TWorkRun& w) { return w.Flag && !w.Flag->load(std::memory_order_acquire); });
}

bool WorkSourceWent(int Error) {
    if (std::this_thread::get_id() != EngineThread || !IsSourceGoneError(Error)) return false;
    bool ended = false;
    for (TWorkRun& w : WorkRuns) {
        if (!w.Flag || !w.Flag->load(std::memory_order_acquire)) continue;
        w.Went = true;
        w.Flag->store(false, std::memory_order_release);
        ended = true;
    }
    return ended;
}

}  // namespace sectorreader

using namespace sectorreader;

TBadSectorMemory::TBadSectorMemory() {
    std::lock_guard lock(SectorReaderMutex());
    // A new command asks every source afresh; a part of one keeps what it learned.
    if (MemoryDepth++ == 0) Memory.clear();
    ScopeRuns.push_back(TRunState::Now());
}

TBadSectorMemory::~TBadSectorMemory() {
    std::lock_guard lock(SectorReaderMutex());
    // The requests its stopped command left are that command's: whatever comes next asks the
    // source again (what the command learned of its sectors stays with the command round it).
    for (TSourceMemory& m : Memory)
        if (m.LeftBy >= MemoryDepth) m.LeftBy = 0;
    if (!ScopeRuns.empty()) ScopeRuns.pop_back();
    if (--MemoryDepth <= 0) {
        MemoryDepth = 0;
        Memory.clear();
    }
}

TRunWork::TRunWork(std::atomic<bool>& RunFlag) : FAt(SIZE_MAX) {
    if (std::this_thread::get_id() != EngineThread) return;
    FAt = WorkRuns.size();
    WorkRuns.push_back({RunFlag.load() ? &RunFlag : nullptr, false});
}

TRunWork::~TRunWork() {
    if (std::this_thread::get_id() == EngineThread && !WorkRuns.empty()) WorkRuns.pop_back();
}

bool TRunWork::SourceWent() const {
    return std::this_thread::get_id() == EngineThread && FAt < WorkRuns.size() && WorkRuns[FAt].Went;
}
