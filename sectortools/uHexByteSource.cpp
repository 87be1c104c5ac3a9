// The hex view's byte sources and page cache: see the header for the model.
#include "sectortools/uHexByteSource.h"

#include <algorithm>
#include <cstring>

// Fallback for sources that know no marks: the whole mask is cleared, so whatever Read delivers
// counts as data.
int64_t THexByteSource::ReadMarked(int64_t Offset, uint8_t* Buffer, int64_t Count, uint8_t* Unreadable) {
    if (Unreadable && Count > 0) std::memset(Unreadable, 0, size_t(Count));
    return Read(Offset, Buffer, Count);
}

int64_t THexCallbackSource::Read(int64_t Offset, uint8_t* Buffer, int64_t Count) {
    return ReadMarked(Offset, Buffer, Count, nullptr);
}

// Returns the clamped length even when the callback fails, because bytes inside the size are
// delivered as zeros; a failure shows only in the mask.
int64_t THexCallbackSource::ReadMarked(int64_t Offset, uint8_t* Buffer, int64_t Count, uint8_t* Unreadable) {
    if (!Buffer || Offset < 0 || Count <= 0 || Offset >= size_) return 0;
    // With size 1000, offset 900 and count 200 this gives 100. The callback takes a 32-bit count,
    // so a larger request is cut short and the caller must ask again for the rest.
    const int64_t n = std::min({Count, size_ - Offset, int64_t(UINT32_MAX)});
    // A marking callback needs somewhere to write its marks even when the caller passes no mask.
    std::vector<uint8_t> mask(size_t(n), 0);
    uint32_t got = 0;
    bool failed = false;
    try {
        if (readMarked_) {
            if (!readMarked_(Buffer, uint32_t(n), Offset, got, mask.data())) got = 0;
        } else if (!read_ || !read_(Buffer, uint32_t(n), Offset, got)) {
            got = 0;
        }
    } catch (...) {
        // The stretch was not read: it shows as unreadable, never as zeros of data.
        got = 0;
        failed = true;
    }
    // What the callback did not deliver reads as zeros; a marking callback (or a throw)
    // says those zeros are no data.
    if (int64_t(got) < n) {
        std::memset(Buffer + got, 0, size_t(n - int64_t(got)));
        // Everything behind the delivered count is marked 1, over any mark the callback set there.
        // A callback that wants kHexNotReadYet kept must include those bytes in its count and
        // return true.
        if (readMarked_ || failed) std::fill(mask.begin() + got, mask.end(), uint8_t(1));
    }
    if (Unreadable) std::memcpy(Unreadable, mask.data(), size_t(n));
    return n;
}

int64_t THexMemorySource::Read(int64_t Offset, uint8_t* Buffer, int64_t Count) {
    if (!Buffer || Offset < 0 || Count <= 0 || Offset >= Size()) return 0;
    const int64_t n = std::min(Count, Size() - Offset);
    std::memcpy(Buffer, data_.data() + Offset, size_t(n));
    return n;
}

void THexPageCache::SetSource(std::shared_ptr<THexByteSource> Source) {
    source_ = std::move(Source);
    // Pages are known by index alone, so page 0 of the former source would otherwise answer for
    // the new one.
    Invalidate();
}

void THexPageCache::Invalidate() {
    // Index -1 matches no real page, and Used 0 makes these slots the first to be filled. The
    // fetch counter runs on.
    pages_.assign(kPageCount, TPage{});
    clock_ = 0;
}

// Finds the page or loads it over the least recently used one, in a single pass. The reference
// holds only until the next call, which may reuse the slot.
THexPageCache::TPage& THexPageCache::Page(int64_t Index) {
    if (pages_.size() != kPageCount) pages_.assign(kPageCount, TPage{});
    TPage* victim = &pages_[0];
    for (TPage& p : pages_) {
        if (p.Index == Index) {
            p.Used = ++clock_;
            return p;
        }
        if (p.Used < victim->Used) victim = &p;
    }
    // The slot takes its index before the read, so a page that failed stays cached as unreadable
    // until it is replaced or Invalidate is called.
    victim->Index = Index;
    victim->Used = ++clock_;
    victim->Bytes.assign(size_t(kPageSize), 0);
    victim->Unread.clear();
    victim->Length = 0;
    ++fetches_;
    if (source_) {
        const int64_t start = Index * kPageSize;
        // The last page is short: with size 10000, page 2 starts at 8192 and wants 1808 bytes; the
        // rest stays zero.
        const int64_t want = std::min(kPageSize, source_->Size() - start);
        if (want > 0) {
            std::vector<uint8_t> unread(size_t(kPageSize), 0);
            try {
                source_->ReadMarked(start, victim->Bytes.data(), want, unread.data());
            } catch (...) {
                // Nothing of the page was read: it shows as unreadable, never as zeros of data.
                std::fill(victim->Bytes.begin(), victim->Bytes.end(), uint8_t(0));
                std::fill(unread.begin(), unread.begin() + want, uint8_t(1));
            }
            // The mask is kept only if it holds a mark; an empty one lets ReadMarked and HoldsMark
            // skip the page.
            if (std::any_of(unread.begin(), unread.end(), [](uint8_t m) { return m != 0; })) victim->Unread = std::move(unread);
            victim->Length = want;
        }
    }
    return *victim;
}

int64_t THexPageCache::Read(int64_t Offset, uint8_t* Buffer, int64_t Count) {
    return ReadMarked(Offset, Buffer, Count, nullptr);
}

int64_t THexPageCache::ReadMarked(int64_t Offset, uint8_t* Buffer, int64_t Count, uint8_t* Unreadable) {
    // Cleared before the checks, so a refused request leaves no stale marks and pages without a
    // mask need not write any.
    if (Unreadable && Count > 0) std::memset(Unreadable, 0, size_t(Count));
    const int64_t size = Size();
    if (!Buffer || Offset < 0 || Count <= 0 || Offset >= size) return 0;
    const int64_t n = std::min(Count, size - Offset);
    int64_t done = 0;
    while (done < n) {
        const int64_t pos = Offset + done;
        const TPage& p = Page(pos / kPageSize);
        const int64_t in = pos % kPageSize;
        // Cuts the copy at the page border: offset 4000 with count 200 takes 96 bytes from page 0,
        // then 104 from the start of page 1.
        const int64_t take = std::min(n - done, kPageSize - in);
        std::memcpy(Buffer + done, p.Bytes.data() + in, size_t(take));
        if (Unreadable && !p.Unread.empty()) std::memcpy(Unreadable + done, p.Unread.data() + in, size_t(take));
        done += take;
    }
    return n;
}

// Looks only at the overlap of the range with each held page and leaves Used alone, so asking does
// not change which page is replaced next.
bool THexPageCache::HoldsMark(int64_t Offset, int64_t Count, uint8_t Mark) const {
    if (Offset < 0 || Count <= 0) return false;
    const int64_t end = Offset + Count;
    for (const TPage& p : pages_) {
        if (p.Index < 0 || p.Unread.empty()) continue;
        const int64_t start = p.Index * kPageSize;
        const int64_t from = std::max(Offset, start), to = std::min(end, start + p.Length);
        for (int64_t i = from; i < to; ++i)
            if (p.Unread[size_t(i - start)] == Mark) return true;
    }
    return false;
}

bool THexPageCache::Unreadable(int64_t Offset) {
    uint8_t b = 0, unread = 0;
    ReadMarked(Offset, &b, 1, &unread);
    // True for either mark, so also for a byte still being read; false outside the source.
    return unread != 0;
}

uint8_t THexPageCache::At(int64_t Offset) {
    // Read leaves the byte untouched when it refuses the offset, so this start value is the answer
    // there.
    uint8_t b = 0;
    Read(Offset, &b, 1);
    return b;
}
