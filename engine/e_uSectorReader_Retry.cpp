// How a read that failed is read again: the stretch known to hold a failure is read one
// sector at a time where failures are slow, or by halves where they are about as quick as
// reads, until the bad sector is found; what follows it is read in pieces that double. A
// run stopped meanwhile ends the read between two pieces.
#include <algorithm>
#include <cmath>

#include "common/uFunctions.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uSectorReader_Job.h"

namespace sectorreader {

bool TReadJob::StopSeen() const {
    if (ThreadReadsStopped()) return true;  // any thread: its run was stopped meanwhile
    if (std::this_thread::get_id() != EngineThread) return false;
    TakeRunStop();
    return Run_.Any() && (Run_.StoppedSince() || ScopeStopped());
}

bool TReadJob::Interrupted() {
    if (ThreadReadsStopped()) return true;
    if (Run_.Any() && std::this_thread::get_id() == EngineThread && TEngineLock::HeldByThisThread() == 1) {
        Lock_.unlock();
        ProcessMessages();
        Lock_.lock();
    }
    return StopSeen();
}

bool TReadJob::Halving(int L) const {
    const double read = ReadTimes_.Median();
    if (L <= 2 || FailSeconds_ < 0 || read < 0 || FailSeconds_ >= SlowFailureSeconds) return false;
    const double levels = std::log2(double(L));
    return levels * (FailSeconds_ + read) < 0.5 * double(L) * read;
}

bool TReadJob::ReadStretch(int a, int e) {
    int s = a;
    while (s < e) {
        // Once a request of this read failed, a stop asked meanwhile ends it (no message is
        // handled here).
        if (s > a && (ThreadReadsStopped() || (Failed && StopSeen()))) {
            StopAt = s;
            return false;
        }
        const int limit = Limit();
        const int c = std::min(e - s, limit);
        const TProbe r = Probe(s, c);
        if (!r.Failed()) {
            if (!Delivered(s, c, r)) return false;
            s += c;
            RequestRead(c);
            if (c == limit && limit < Count_) ReadAtLimit();
            continue;
        }
        if (!Retry(s, s + c, r)) return false;
        s += c;
    }
    return true;
}

bool TReadJob::Retry(int a, int e, const TProbe& first) {
    Fail(first);
    if (first.OpenFailed) return Unopened(a + Whole(first, e - a));
    const bool wasDirect = Direct_;
    UsePastCache();
    const int s = a + Whole(first, e - a);
    // A request larger than the limit that held before, refused whole: the limit holds again,
    // and the stretch is read at it.
    if (s == a && LimitBack(e - a)) return ReadStretch(a, e);
    if (e - a == 1 && s == a && (wasDirect || !Direct_)) {
        // A single sector that failed (past the cache when that can be had) is bad.
        AddBad(s, s, SystemErrorText(first.Error != 0 ? first.Error : EIO), true);
        if (Prefix_) {
            Cut(s + 1);
            return false;
        }
        return true;
    }
    return Explain(s, e, e, e - a, nullptr, s > a);
}

bool TReadJob::Explain(int s, int e, int suspectEnd, int failedSize, bool* Bad_, bool AtFailure) {
    int chunk = 1;
    // How the stretch known to fail is looked through, chosen once for it when what
    // failures and reads cost is known: by halves, or one sector at a time.
    int halve = -1;
    while (s < e) {
        if (Interrupted()) {
            StopAt = s;
            return false;
        }
        const bool suspect = s < suspectEnd;
        // The sector where a failed request stopped delivering: most likely the bad one.
        const bool atFailure = suspect && AtFailure;
        int c = 1;
        if (suspect) {
            if (halve < 0 && !AtFailure && FailSeconds_ >= 0 && ReadTimes_.Count > 0) halve = Halving(suspectEnd - s);
            if (halve == 1 && !AtFailure && suspectEnd - s > 2) c = (suspectEnd - s) / 2;
            AtFailure = false;
        } else {
            halve = -1;
            c = std::min({chunk, e - s, Limit()});
        }
        const TProbe r = Probe(s, c);
        if (!r.Failed()) {
            if (!Delivered(s, c, r)) return false;
            s += c;
            RequestRead(c);
            if (atFailure && s < suspectEnd) {
                // It reads: the request failed in passing there, and nothing says another
                // sector of it fails. The rest is asked for whole, not sector by sector.
                suspectEnd = s;
                chunk = std::max(1, e - s);
            }
            if (suspect && s >= suspectEnd && failedSize > 1) RequestRefused(failedSize);
            if (!suspect) chunk = std::min(chunk * 2, std::max(1, e - s));
            continue;
        }
        Fail(r);
        if (r.OpenFailed) return Unopened(s + Whole(r, c));
        const int good = Whole(r, c);
        if (c == 1 && good == 0) {
            AddBad(s, s, SystemErrorText(r.Error != 0 ? r.Error : EIO), true);
            if (Bad_) *Bad_ = true;
            ++s;
            if (Prefix_) {
                Cut(s);
                return false;
            }
            suspectEnd = s;  // explained: what follows is read in pieces again
            chunk = 1;
            continue;
        }
        s += good;
        suspectEnd = s + (c - good);
        failedSize = c;
        AtFailure = good > 0;
    }
    return true;
}

}  // namespace sectorreader
