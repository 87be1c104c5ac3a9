// How large a request the sector reader makes of a source: a source that refuses large
// requests though each sector reads is asked for smaller ones once the same size was refused
// three times in a row, and as large ones as asked for are tried again soon; a request that
// failed in passing changes nothing.
#include <algorithm>

#include "engine/e_uSectorReader_Job.h"

namespace sectorreader {

int TReadJob::Limit() const {
    const TSourceMemory* m = MemoryOf(Drive_, false);
    if (!m || m->MaxRequestBytes == 0) return Count_;
    return int(std::max<uint64_t>(1, m->MaxRequestBytes / uint64_t(Bps_)));
}

void TReadJob::RequestRefused(int size) {
    TSourceMemory* m = MemoryOf(Drive_, true);
    if (!m) return;
    const uint64_t bytes = uint64_t(size) * uint64_t(Bps_);
    if (m->GrownFrom != 0 && bytes > m->GrownFrom) {
        m->MaxRequestBytes = m->MaxRequestBytes == 0 ? m->GrownFrom : std::min(m->MaxRequestBytes, m->GrownFrom);
        m->GrownFrom = 0;
        m->RefusedBytes = 0;
        m->GoodAtLimit = 0;
        m->GrowAfter = std::min(m->GrowAfter * 2, kGrowAfterMost);
        return;
    }
    if (m->RefusedBytes != bytes) {
        m->RefusedBytes = bytes;
        return;
    }
    m->GrownFrom = std::max<uint64_t>(uint64_t(Bps_), uint64_t(size / 2) * uint64_t(Bps_));
    m->RefusedBytes = 0;
    m->GoodAtLimit = 0;
}

bool TReadJob::LimitBack(int size) {
    const TSourceMemory* m = MemoryOf(Drive_, false);
    if (!m || m->GrownFrom == 0 || uint64_t(size) * uint64_t(Bps_) <= m->GrownFrom) return false;
    RequestRefused(size);
    return true;
}

void TReadJob::RequestRead(int size) {
    TSourceMemory* m = MemoryOf(Drive_, false);
    if (!m) return;
    const uint64_t bytes = uint64_t(size) * uint64_t(Bps_);
    if (m->RefusedBytes != 0 && bytes >= m->RefusedBytes) m->RefusedBytes = 0;
    if (m->GrownFrom != 0 && bytes > m->GrownFrom) {
        m->GrownFrom = 0;
        m->GrowAfter = kGrowAfter;
    }
}

void TReadJob::ReadAtLimit() {
    TSourceMemory* m = MemoryOf(Drive_, false);
    if (!m || m->MaxRequestBytes == 0) return;
    if (++m->GoodAtLimit < m->GrowAfter) return;
    m->GoodAtLimit = 0;
    m->GrownFrom = m->MaxRequestBytes;
    m->MaxRequestBytes = 0;
}

}  // namespace sectorreader
