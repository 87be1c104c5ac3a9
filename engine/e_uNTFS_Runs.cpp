// Run lists of non-resident NTFS attributes, kept as extents (VCN, LCN, length).
#include <algorithm>

#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"

namespace ntfs {

// Turns the attribute's packed run list into extents with absolute LCNs. A malformed entry ends
// the walk, and the runs decoded before it are still returned.
std::vector<TRun> DecodeRuns(std::span<const uint8_t> record, const TAttribute& attr) {
    std::vector<TRun> runs;
    if (!attr.NonResident || attr.FirstVCN < 0 || attr.LastVCN < attr.FirstVCN) return runs;
    const uint64_t end = uint64_t(attr.Offset) + attr.Length;
    if (end > record.size()) return runs;
    uint64_t pos = attr.RunOffset;
    int64_t vcn = attr.FirstVCN;
    int64_t remaining = attr.LastVCN - attr.FirstVCN + 1;  // clusters the attribute covers
    int64_t lcn = 0;
    while (pos < end && remaining > 0) {
        const uint8_t header = record[pos];
        if (header == 0) break;
        // The low half of the header counts the length bytes, the high half the offset bytes: 0x21
        // is followed by one length byte and two offset bytes, so pos moves on by 4.
        const unsigned lengthBytes = header & 0x0F;
        const unsigned offsetBytes = header >> 4;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8) break;
        if (pos + 1 + lengthBytes + offsetBytes > end) break;
        const int64_t length = ReadSignedLE(record, int64_t(pos + 1), lengthBytes);
        const int64_t delta = offsetBytes ? ReadSignedLE(record, int64_t(pos + 1 + lengthBytes), offsetBytes) : 0;
        pos += 1 + lengthBytes + offsetBytes;
        if (length <= 0) continue;  // adds nothing
        const int64_t take = std::min(length, remaining);
        TRun run;
        run.Vcn = vcn;
        run.Length = take;
        if (offsetBytes == 0) {
            run.Lcn = -1;  // sparse
        } else {
            int64_t next = 0;
            // The offset is relative to the last run that had an LCN, and a sparse run leaves lcn
            // as it was. With lcn at 1000, an offset of -200 gives 800.
            if (__builtin_add_overflow(lcn, delta, &next) || next < 0) break;
            lcn = next;
            run.Lcn = lcn;
        }
        runs.push_back(run);
        vcn += take;
        remaining -= take;
    }
    return runs;
}

std::vector<TRun> MergeRuns(std::vector<TRun> runs) {
    // The sort must be stable: of two pieces with the same VCN, the one given first in the input
    // stays first and so wins below.
    std::stable_sort(runs.begin(), runs.end(), [](const TRun& a, const TRun& b) { return a.Vcn < b.Vcn; });
    std::vector<TRun> out;
    out.reserve(runs.size());
    for (TRun r : runs) {
        if (!out.empty()) {
            const int64_t prevEnd = out.back().Vcn + out.back().Length;
            if (r.Vcn < prevEnd) {  // overlaps what an earlier piece gave: keep the earlier
                const int64_t cut = prevEnd - r.Vcn;
                if (cut >= r.Length) continue;
                // If the output ends at VCN 10, a piece at VCN 6, length 8, LCN 100 loses 4
                // clusters and becomes VCN 10, length 4, LCN 104.
                r.Vcn += cut;
                r.Length -= cut;
                if (r.Lcn >= 0) r.Lcn += cut;
            }
        }
        out.push_back(r);
    }
    return out;
}

// Subtracts by VCN only; the LCNs of minus play no part. Taking VCNs 12 to 14 from a run at VCN
// 10, LCN 100, length 10 leaves 2 clusters at LCN 100 and 5 at LCN 105.
std::vector<TRun> RunsWithout(const std::vector<TRun>& runs, const std::vector<TRun>& minus) {
    std::vector<TRun> out;
    for (const TRun& r : runs) {
        int64_t at = r.Vcn;
        const int64_t end = r.Vcn + r.Length;
        // The pieces of minus that overlap what is left of r, in the order of their VCNs.
        std::vector<std::pair<int64_t, int64_t>> cuts;
        for (const TRun& m : minus)
            if (m.Vcn < end && m.Vcn + m.Length > at) cuts.emplace_back(m.Vcn, m.Vcn + m.Length);
        std::sort(cuts.begin(), cuts.end());
        for (const auto& [from, to] : cuts) {
            if (from > at) out.push_back({at, r.Lcn < 0 ? -1 : r.Lcn + (at - r.Vcn), std::min(from, end) - at});
            // Cuts may overlap or nest, so at must not move back to the end of a shorter one.
            at = std::max(at, to);
            if (at >= end) break;
        }
        if (at < end) out.push_back({at, r.Lcn < 0 ? -1 : r.Lcn + (at - r.Vcn), end - at});
    }
    return out;
}

// Needs runs sorted by VCN and free of overlaps, as MergeRuns leaves them. The candidate is the
// last run that starts at or before vcn; a vcn in a gap after it gives -1.
int64_t FindRun(const std::vector<TRun>& runs, int64_t vcn) {
    auto it = std::upper_bound(runs.begin(), runs.end(), vcn, [](int64_t v, const TRun& r) { return v < r.Vcn; });
    if (it == runs.begin()) return -1;
    --it;
    if (vcn < it->Vcn + it->Length) return int64_t(it - runs.begin());
    return -1;
}

}  // namespace ntfs
