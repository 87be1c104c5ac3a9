// One ReadSectors: the read job asks the source for the sectors the command does not know
// to be unreadable, as the source answers them (past its cache once it failed), and
// collects the sectors that fail.
#include <algorithm>
#include <cstring>

#include "common/uFunctions.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uSectorReader_Job.h"
#include "platform/pReadFaults.h"

namespace sectorreader {

TReadJob::TReadJob(std::unique_lock<TEngineLock>& Lock, const std::string& Drive, uint64_t Sector, int Count, uint8_t* Out,
         int Bps, int DriveNumber, TReadKeep Keep)
    : Lock_(Lock), Drive_(Drive), Sector_(Sector), Count_(Count), Out_(Out), Bps_(Bps), DriveNumber_(DriveNumber),
      Prefix_(Keep == rkPrefix), End_(size_t(Count) * size_t(Bps)), Run_(TRunState::Now()) {
    if (const TSourceMemory* m = MemoryOf(Drive_, false)) {
        FailSeconds_ = m->FailSeconds;
        ReadTimes_ = m->ReadTimes;
    }
}

TReadJob::~TReadJob() {
    if (TSourceMemory* m = MemoryOf(Drive_, FailSeconds_ >= 0)) {
        m->FailSeconds = FailSeconds_;
        m->ReadTimes = ReadTimes_;
    }
}

void TakeRunStop() {
    if (!TakeRunStopRequest()) return;
    IsAnalysing = IsRecovering = IsSearching = false;
    Drives.CanSearch = Drives.CanSave = false;
}

bool TReadJob::StoppedBefore() const {
    // The run that reads on this thread was stopped: nothing is asked.
    if (ThreadReadsStopped()) return true;
    if (std::this_thread::get_id() == EngineThread) TakeRunStop();
    // The work of a run the user stopped asks nothing more, of a source that answers too.
    if (WorkStopped()) return true;
    if (!ScopeStopped()) return false;
    const TSourceMemory* m = MemoryOf(Drive_, false);
    return m && m->Failed;
}

bool TReadJob::ReadSuspect(int i, int e) {
    bool bad = false;
    const bool on = Explain(i, e, e, 0, &bad);
    if (!bad && on)
        if (TSourceMemory* m = MemoryOf(Drive_, false))
            ClearSuspect(*m, (Sector_ + uint64_t(i)) * uint64_t(Bps_), (Sector_ + uint64_t(e)) * uint64_t(Bps_));
    return on;
}

void TReadJob::Run() {
    if (StoppedBefore()) {
        StopAt = 0;
        return;
    }
    bool direct = false;
    if (const TSourceMemory* m = MemoryOf(Drive_, false)) direct = m->PastCache;
    if (direct) UsePastCache();
    // The places this command found unreadable are not asked for again, and the
    // stretches a cache's read found failing are read as after a failure.
    const std::vector<TBadPiece> known = Pieces(false);
    const std::vector<TBadPiece> suspect = Pieces(true);
    size_t k = 0, u = 0;
    int i = 0;
    while (i < Count_) {
        while (k < known.size() && known[k].Last < i) ++k;
        while (u < suspect.size() && suspect[u].Last < i) ++u;
        const int nextKnown = k < known.size() ? std::max(known[k].First, i) : Count_;
        const int nextSuspect = u < suspect.size() ? std::max(suspect[u].First, i) : Count_;
        if (i == nextKnown) {
            const TBadPiece& p = known[k];
            std::memset(Out_ + size_t(i) * size_t(Bps_), 0, size_t(p.Last - i + 1) * size_t(Bps_));
            AddBad(i, p.Last, p.Why, false);
            i = p.Last + 1;
            if (Prefix_) return Cut(i);
            continue;
        }
        const int e = i == nextSuspect ? std::min(suspect[u].Last + 1, nextKnown) : std::min(nextKnown, nextSuspect);
        if (!(i == nextSuspect ? ReadSuspect(i, e) : ReadStretch(i, e))) return;
        i = e;
    }
}

std::vector<TBadPiece> TReadJob::Pieces(bool Suspect) const {
    std::vector<TBadPiece> out;
    const TSourceMemory* m = MemoryOf(Drive_, false);
    if (!m) return out;
    const std::vector<TRememberedRun>& runs = Suspect ? m->Suspect : m->Bad;
    const uint64_t from = Sector_ * uint64_t(Bps_);
    const uint64_t to = from + uint64_t(Count_) * uint64_t(Bps_);  // exclusive
    auto it = std::lower_bound(runs.begin(), runs.end(), from,
                               [](const TRememberedRun& r, uint64_t v) { return r.Last < v; });
    for (; it != runs.end() && it->First < to; ++it) {
        const int first = int((std::max(it->First, from) - from) / uint64_t(Bps_));
        const int last = int((std::min(it->Last, to - 1) - from) / uint64_t(Bps_));
        if (!out.empty() && out.back().Last >= first) {
            out.back().Last = std::max(out.back().Last, last);
            continue;
        }
        out.push_back({first, last, it->Why});
    }
    return out;
}

void TReadJob::UsePastCache() {
    // A view's read goes through a handle of its own, which it lends the engine lock round.
    if (Direct_ || ViewReadBound()) return;
    const bool plain = std::none_of(Drives.VMwares.begin(), Drives.VMwares.end(),
                                    [&](const TVMwareInfo& v) { return v.Drive == Drive_; }) &&
                       !(IsNT && CompressedImageOf(Drive_, ResolveDriveNumber(DriveNumber_)));
    if (!plain || Bps_ % 512 != 0) return;
    if (PastCacheDrive != Drive_) {
        ClosePastCache();
        PastCacheFd = davensil::platform::OpenPastCache(Drive_);
        if (PastCacheFd < 0) return;
        PastCacheDrive = Drive_;
    }
    Direct_ = true;
    if (TSourceMemory* m = MemoryOf(Drive_, true)) m->PastCache = true;
}

TReadJob::TProbe TReadJob::Probe(int s, int c) {
    // Timed by the fault layer's clock: the steady clock, or the costs that injected faults
    // give their requests.
    const double started = davensil::platform::ReadClock();
    TProbe r;
    try {
        r = Ask(s, c);
    } catch (const TRequestLeft&) {
        // The command left the request to the source: the read ends here, as stopped.
        if (StopAt < 0) StopAt = s;
        throw;
    }
    // The source went (its card taken out): the run this read serves ends here, and its
    // sectors are not asked for one by one.
    if (r.Failed() && WorkSourceWent(r.Error)) {
        if (StopAt < 0) StopAt = s;
        throw TRequestLeft{};
    }
    const double took = std::max(0.0, davensil::platform::ReadClock() - started);
    // Running means, so that one slow answer does not change the way failures are read.
    auto mean = [](double& m, double v) { m = m < 0 ? v : 0.75 * m + 0.25 * v; };
    if (r.Failed() && !r.OpenFailed) mean(FailSeconds_, took);
    else if (!r.Failed() && c <= 8) ReadTimes_.Add(took);
    return r;
}

TReadJob::TProbe TReadJob::Ask(int s, int c) {
    TProbe r;
    uint8_t* at = Out_ + size_t(s) * size_t(Bps_);
    const size_t bytes = size_t(c) * size_t(Bps_);
    if (Direct_ && PastCacheDrive == Drive_ && PastCacheFd >= 0) {
        int error = 0;
        r.Held = PastCacheRequest(Drive_, PastCacheFd, at, bytes, (Sector_ + uint64_t(s)) * uint64_t(Bps_), error);
        if (r.Held < bytes) std::memset(at + r.Held, 0, bytes - r.Held);
        Allocated_ = true;
        if (error != EINVAL) {
            r.Error = error;
            return r;
        }
        Direct_ = false;  // the device takes no direct read of this size: through the cache
    }
    uint32_t held = 0;
    TRawRead raw;
    ReadSectorsUnnoted(Drive_, Sector_ + uint64_t(s), c, at, Bps_, DriveNumber_, &held, raw);
    if (raw.Allocated) Allocated_ = true;
    r.Held = held;
    r.Error = raw.Error;
    r.OpenFailed = raw.OpenFailed;
    // Pieces the source cannot give whatever is asked: unread without asking again.
    for (const TBadPiece& p : raw.InsideBad) AddBad(s + p.First, s + p.Last, p.Why, true);
    return r;
}

void TReadJob::AddBad(int first, int last, const std::string& why, bool remember) {
    if (remember)
        Remember(Drive_, (Sector_ + uint64_t(first)) * uint64_t(Bps_), (Sector_ + uint64_t(last) + 1) * uint64_t(Bps_) - 1,
                 why);
    if (!Bad.empty() && Bad.back().Why == why && Bad.back().Last + 1 >= first) {
        Bad.back().Last = std::max(Bad.back().Last, last);
        return;
    }
    auto at = std::upper_bound(Bad.begin(), Bad.end(), first,
                               [](int v, const TBadPiece& p) { return v < p.First; });
    Bad.insert(at, {first, last, why});
}

void TReadJob::Fail(const TProbe& r) {
    Failed = true;
    if (Error == 0) Error = r.Error != 0 ? r.Error : EIO;
}

bool TReadJob::Delivered(int s, int c, const TProbe& r) {
    if (r.Held >= size_t(c) * size_t(Bps_)) return true;
    End_ = std::min(End_, size_t(s) * size_t(Bps_) + r.Held);
    return false;
}

bool TReadJob::Unopened(int from) {
    AddBad(from, Count_ - 1, SystemErrorText(Error), false);
    return false;
}

}  // namespace sectorreader
