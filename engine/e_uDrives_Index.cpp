// The drive list's folder index and recycle-bin numbers.
//
// Each drive keeps ParentClusters sorted by Number; an entry's Files lists the found-file
// numbers whose ParentCluster is Number. Analyses meet new parent clusters mostly in
// rising order, so a number above the last one is appended without moving anything;
// other numbers are found by binary search. Renumbering after the found-file list drops
// entries is one pass over every index (RenumberFileNumbers).
#include <algorithm>

#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"

namespace {

// Position of Number in a sorted index, or where it would be inserted.
TParentClusters::iterator LowerBound(TParentClusters& pcs, int64_t Number) {
    if (pcs.empty() || pcs.back().Number < Number) return pcs.end();
    return std::lower_bound(pcs.begin(), pcs.end(), Number,
                            [](const TParentClusterInfo& a, int64_t n) { return a.Number < n; });
}
TParentClusters::const_iterator FindNumber(const TParentClusters& pcs, int64_t Number) {
    auto it = std::lower_bound(pcs.begin(), pcs.end(), Number,
                               [](const TParentClusterInfo& a, int64_t n) { return a.Number < n; });
    return (it != pcs.end() && it->Number == Number) ? it : pcs.end();
}

void ShiftNumbers(std::vector<int64_t>& v, int64_t bound, int64_t Count) {
    for (int64_t& f : v)
        if (f >= bound) f -= Count;
}

}  // namespace

void TDrives::AddParentCluster(int aDriveNumber, int64_t Number, int64_t FileIndex) {
    if (IsWrongNumber(aDriveNumber)) return;
    try {
        TParentClusters& pcs = List[size_t(aDriveNumber)].ParentClusters;
        // An analysis adds a folder's entries one after another: try the last position
        // used first (checked, so a stale position only costs the search).
        static thread_local size_t lastPos = 0;
        if (lastPos < pcs.size() && pcs[lastPos].Number == Number) {
            pcs[lastPos].Files.push_back(FileIndex);
            return;
        }
        auto it = LowerBound(pcs, Number);
        if (it == pcs.end() || it->Number != Number) it = pcs.insert(it, TParentClusterInfo{Number, {}});
        it->Files.push_back(FileIndex);
        lastPos = size_t(it - pcs.begin());
    } catch (...) {
        NoteCaughtException("folder index of drive " + std::to_string(aDriveNumber));
    }
}

void TDrives::DeleteParentCluster(int aDriveNumber, int64_t Number, int64_t FileIndex) {
    if (IsWrongNumber(aDriveNumber)) return;
    TParentClusters& pcs = List[size_t(aDriveNumber)].ParentClusters;
    auto it = LowerBound(pcs, Number);
    if (it == pcs.end() || it->Number != Number) return;
    // Entries leave mostly from the end of a folder, so look from the back; with unique
    // numbers (the normal case) this is the first occurrence too.
    auto f = std::find(it->Files.rbegin(), it->Files.rend(), FileIndex);
    if (f != it->Files.rend()) it->Files.erase(std::next(f).base());
}

void TDrives::ClearParentClusters(int aDriveNumber) {
    if (IsWrongNumber(aDriveNumber)) return;
    TParentClusters().swap(List[size_t(aDriveNumber)].ParentClusters);
}

const std::vector<int64_t>* TDrives::FindParentClusterFiles(int aDriveNumber, int64_t Number) const {
    if (IsWrongNumber(aDriveNumber)) return nullptr;
    const TParentClusters& pcs = List[size_t(aDriveNumber)].ParentClusters;
    auto it = FindNumber(pcs, Number);
    return it == pcs.end() ? nullptr : &it->Files;
}

std::vector<int64_t> TDrives::GetParentClusters(int aDriveNumber, int64_t Number) const {
    try {
        if (const auto* files = FindParentClusterFiles(aDriveNumber, Number)) return *files;
    } catch (...) {
        NoteCaughtException("folder index of drive " + std::to_string(aDriveNumber));
    }
    return {};
}

std::vector<int64_t> TDrives::GetFoundPosParentClusters(int aDriveNumber) const {
    std::vector<int64_t> result;
    if (IsWrongNumber(aDriveNumber)) return result;
    try {
        for (const TParentClusterInfo& pc : List[size_t(aDriveNumber)].ParentClusters)
            if (!pc.Files.empty()) result.push_back(pc.Number);
    } catch (...) {
        NoteCaughtException("folder index of drive " + std::to_string(aDriveNumber));
        result.clear();
    }
    return result;
}

void TDrives::MoveParentClusters(int64_t aFileNumber, int64_t Count) {
    if (Count <= 0) return;
    for (TDriveInfo& d : List)
        for (TParentClusterInfo& pc : d.ParentClusters) ShiftNumbers(pc.Files, aFileNumber + Count, Count);
}

void TDrives::MergeParentClusters(int SourceNumber, int DestNumber) {
    if (IsWrongNumber(SourceNumber) || IsWrongNumber(DestNumber) || SourceNumber == DestNumber) return;
    try {
        const TParentClusters src = List[size_t(SourceNumber)].ParentClusters;
        TParentClusters& dst = List[size_t(DestNumber)].ParentClusters;
        for (const TParentClusterInfo& pc : src) {
            if (pc.Files.empty()) continue;
            auto it = LowerBound(dst, pc.Number);
            if (it == dst.end() || it->Number != pc.Number) it = dst.insert(it, TParentClusterInfo{pc.Number, {}});
            for (int64_t f : pc.Files)
                if (std::find(it->Files.begin(), it->Files.end(), f) == it->Files.end()) it->Files.push_back(f);
        }
    } catch (...) {
        NoteCaughtException("merging the folder index of drive " + std::to_string(SourceNumber));
    }
}

void TDrives::SetRecycleBinFileNumber(int aDriveNumber, int FileNumber) {
    if (IsWrongNumber(aDriveNumber)) return;
    try {
        List[size_t(aDriveNumber)].RecycleBinFileNumbers.push_back(FileNumber);
    } catch (...) {
        NoteCaughtException("recycle bin of drive " + std::to_string(aDriveNumber));
    }
}

bool TDrives::IsRecycleBinFileNumber(int aDriveNumber, int FileNumber) const {
    if (IsWrongNumber(aDriveNumber)) return false;
    const auto& v = List[size_t(aDriveNumber)].RecycleBinFileNumbers;
    return std::find(v.begin(), v.end(), FileNumber) != v.end();
}

void TDrives::MoveRecycleBinFileNumbers(int64_t aFileNumber, int64_t Count) {
    if (Count <= 0) return;
    for (TDriveInfo& d : List)
        for (int32_t& f : d.RecycleBinFileNumbers)
            if (f >= aFileNumber + Count) f = int32_t(f - Count);
}

void TDrives::RenumberFileNumbers(const std::vector<int>& oldToNew) {
    const auto map = [&](int64_t f) -> int64_t {
        return (f >= 0 && f < int64_t(oldToNew.size())) ? oldToNew[size_t(f)] : f;
    };
    for (TDriveInfo& d : List) {
        for (TParentClusterInfo& pc : d.ParentClusters) {
            size_t w = 0;
            for (int64_t f : pc.Files) {
                const int64_t n = map(f);
                if (n >= 0) pc.Files[w++] = n;
            }
            pc.Files.resize(w);
        }
        std::erase_if(d.RecycleBinFileNumbers, [&](int32_t& f) {
            const int64_t n = map(f);
            if (n < 0) return true;
            f = int32_t(n);
            return false;
        });
    }
}
