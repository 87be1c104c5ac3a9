// FAT volumes: directory entries, long names, the directory walk and the whole analysis.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>

#include "engine/e_uFailures.h"
#include "common/e_uDateTime.h"
#include "engine/e_uFAT.h"
#include "engine/e_uGeneral.h"
#include "platform/pByteView.h"
#include "platform/pUnicode.h"
#include "platform/pTrim.h"

using davensil::ByteView;
using namespace fatlayout;
using namespace fatdetail;

namespace {

// Long names of a real file have at most 20 pieces; a run of garbage pieces is cut.
constexpr size_t kMaxLFNPieces = 64;
// A directory is followed for at most this many clusters, and a FAT12/16 root for at most
// this many entries.
constexpr int kMaxDirectoryClusters = 8193;
constexpr uint32_t kMaxRootEntries = 8193;

std::string AsciiLower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return s;
}

bool ValidFatDate(uint16_t date) {
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

// A date (0 or invalid: 0) with a time (invalid: the date alone).
double FatStamp(uint16_t date, uint16_t time, bool withTime) {
    if (date == 0 || !ValidFatDate(date)) return 0;
    const bool timeOk = (time >> 11) <= 23 && ((time >> 5) & 0x3F) <= 59 && (time & 0x1F) <= 29;
    return FatToDateTime(date, withTime && timeOk ? time : 0);
}

// The system of a drive by its number (dsUnknown for a number that names none).
TDriveSystem SystemOf(int aDriveNumber) {
    return Drives.IsWrongNumber(aDriveNumber) ? dsUnknown : Drives.List[size_t(aDriveNumber)].DriveSystem;
}

// The characters of a long-name piece (skipping 0x0000 and 0xFFFF) and its checksum.
TLFN DecodeLFNPiece(const uint8_t* e) {
    TLFN piece;
    static const int kPositions[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int p : kPositions) {
        const char16_t ch = char16_t(e[p] | (e[p + 1] << 8));
        if (ch != 0x0000 && ch != 0xFFFF) piece.Name += ch;
    }
    piece.CheckSum = e[kEntryCheckSum];
    return piece;
}


// The shape every long-name piece has, whatever its attribute byte holds: its type byte and
// first-cluster word are 0, and it begins with its sequence number (1 to 20; 0x40 marks the
// piece stored first, the name's last) or, deleted, with 0xE5.
bool HasPieceShape(const uint8_t* e) {
    if (e[kEntryCaseFlags] != 0 || e[kEntryClusterLow] != 0 || e[kEntryClusterLow + 1] != 0) return false;
    const uint8_t sequence = e[0] & 0x1F;
    return e[0] == 0xE5 || ((e[0] & 0xA0) == 0 && sequence >= 1 && sequence <= 20);
}

bool IsPieceLike(const uint8_t* e) { return e[kEntryAttributes] == 0x0F || HasPieceShape(e); }

// The checksum of a short entry's 11-byte name, as its long-name pieces carry it.
uint8_t ShortNameSum(const uint8_t* s) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + s[i]);
    return sum;
}

// Can the name bytes of the entry be a short name? Those are padded with blanks: a byte
// below 0x20 (a piece's high byte of a Latin letter, or the 0x0000 after its name) is none.
bool HoldsShortName(const uint8_t* e) {
    return std::all_of(e + 1, e + 11, [](uint8_t b) { return b >= 0x20; });
}

// A piece in use: with the pieces round it (their attribute bytes lost or not) it makes an
// unbroken run of sequence numbers down to 1, followed by the short entry in use it names,
// whose checksum some piece of the run carries (one lost piece may carry a wrong one).
bool InLiveName(const uint8_t* Data, size_t Size, size_t Offset) {
    auto sequenceAt = [&](size_t at) { return size_t(Data[at] & 0x1F); };
    auto live = [&](size_t at) { return IsPieceLike(Data + at) && (Data[at] & 0xA0) == 0 && sequenceAt(at) >= 1; };
    std::vector<uint8_t> sums{Data[Offset + kEntryCheckSum]};
    // The higher pieces before it, up to the one stored first.
    for (size_t at = Offset; at >= size_t(kEntrySize) && (Data[at] & 0x40) == 0;) {
        const size_t prev = at - kEntrySize;
        if (!live(prev) || sequenceAt(prev) != sequenceAt(at) + 1) break;
        sums.push_back(Data[prev + kEntryCheckSum]);
        at = prev;
    }
    const size_t sequence = sequenceAt(Offset);
    const size_t shortAt = Offset + sequence * kEntrySize;
    if (shortAt + kEntrySize > Size) return false;
    for (size_t k = 1; k < sequence; ++k) {
        const size_t at = Offset + k * kEntrySize;
        if (!live(at) || (Data[at] & 0x40) != 0 || sequenceAt(at) != sequence - k) return false;
        sums.push_back(Data[at + kEntryCheckSum]);
    }
    const uint8_t* s = Data + shortAt;
    if (s[kEntryAttributes] == 0x0F || (s[kEntryAttributes] & 0x08) != 0 || s[0] == 0 || s[0] == 0xE5) return false;
    return std::find(sums.begin(), sums.end(), ShortNameSum(s)) != sums.end();
}

// A deleted piece (its sequence number gone, and the first letter of the short name its
// checksum was made from): in a run of deleted pieces that ends at a deleted short entry and
// holds a piece that kept its attribute byte and carries the same checksum, or, when that
// byte was lost too, when it holds no short name.
bool InDeletedName(const uint8_t* Data, size_t Size, size_t Offset) {
    const uint8_t* e = Data + Offset;
    if (ByteView(e, kEntrySize).u32(kEntrySizeField) == 0) return false;  // no piece: its last letters are there
    auto deletedPiece = [&](size_t at) { return Data[at] == 0xE5 && IsPieceLike(Data + at); };
    size_t begin = Offset, end = Offset + kEntrySize;
    for (int k = 0; k < 20 && begin >= size_t(kEntrySize) && deletedPiece(begin - kEntrySize); ++k) begin -= kEntrySize;
    for (int k = 0; k < 20 && end + kEntrySize <= Size && deletedPiece(end); ++k) end += kEntrySize;
    if (end + kEntrySize > Size || Data[end] != 0xE5 || Data[end + kEntryAttributes] == 0x0F ||
        (Data[end + kEntryAttributes] & 0x08) != 0)
        return false;
    bool kept = false;
    for (size_t at = begin; at < end; at += kEntrySize) {
        if (Data[at + kEntryAttributes] != 0x0F) continue;
        if (Data[at + kEntryCheckSum] == e[kEntryCheckSum]) return true;
        kept = true;
    }
    return kept && !HoldsShortName(e);
}

// Is the entry's 11-byte name Dots dots padded with blanks, but for at most one byte?
bool NearDotName(const uint8_t* e, int Dots) {
    int flaws = 0;
    for (int i = 0; i < 11; ++i) flaws += e[i] != (i < Dots ? '.' : ' ');
    return flaws <= 1;
}

// Does the 32-byte slot read as a folder's entry: a long-name piece, or a short entry whose
// name bytes are characters (0xE5 or 0x05 first allowed) and whose attribute byte has none
// of the two high bits no entry sets?
bool ReadsAsEntry(const uint8_t* e) {
    return IsPieceLike(e) || ((e[0] >= 0x20 || e[0] == 0x05) && HoldsShortName(e) && (e[kEntryAttributes] & 0xC0) == 0);
}

// Can the 11 name bytes of a short entry in use name a file? Blanks pad them, and a name
// never holds a dot or one of the characters systems refuse; the first byte is no blank.
bool IsValidShortName(const uint8_t* e) {
    static const std::string kRefused = "\"*+,./:;<=>?[\\]|";
    if (e[0] == ' ') return false;
    for (int i = 0; i < 11; ++i) {
        if (i == 0 && (e[0] == 0x05 || e[0] == 0xE5)) continue;
        if (e[i] < 0x20 || kRefused.find(char(e[i])) != std::string::npos) return false;
    }
    return true;
}

// Does the first sector of a folder whose "." and ".." entries are lost read as a folder's
// entries? Its first two slots hold its entries when it keeps no "." and "..": each of
// them that DotSlot does not take for what is left of one (nor holds zeros) counts. Every
// slot after them, up to the first end mark, must read as an entry. At least one must be
// there. Random data or text passes this for no sector.
bool ReadsAsEntries(const uint8_t* Data, size_t Size, const std::function<bool(const uint8_t*, size_t, size_t)>& DotSlot) {
    bool any = false;
    for (size_t at = 0; at + kEntrySize <= Size; at += kEntrySize) {
        const uint8_t* e = Data + at;
        const bool zeros = std::all_of(e, e + kEntrySize, [](uint8_t b) { return b == 0; });
        if (at < size_t(2 * kEntrySize)) {
            if (zeros || DotSlot(Data, Size, at)) continue;
            any = true;
            continue;
        }
        if (zeros) break;
        if (!ReadsAsEntry(e)) return false;
        any = true;
    }
    return any;
}

}  // namespace

// What the analysis and the saving say of a folder in use whose clusters hold no entries.
std::string FolderWithoutEntriesText(const std::string& Name, uint32_t Cluster) {
    return "the folder " + Name + "at cluster " + std::to_string(Cluster) +
           " holds no entries (its first cluster does not begin with a folder's \".\" and \"..\" entries, "
           "nor with entries after them): its files cannot be listed";
}

// ---------------------------------------------------------------------------
// One entry

bool TFAT::IsLostNamePiece(int aDriveNumber, const uint8_t* Data, size_t Size, size_t Offset) {
    // A long-name piece whose attribute byte no longer says so (0, or other junk). A file it
    // is not: the characters where a file keeps its size and the high word of its cluster
    // would make its "data" bytes read from nowhere. It is judged by the entries round it in
    // its folder (Data holds them, across the folder's clusters), whatever the volume's size.
    if (!Data || Offset + kEntrySize > Size) return false;
    const uint8_t* e = Data + Offset;
    if (e[kEntryAttributes] == 0x0F || !HasPieceShape(e)) return false;
    if (e[0] != 0xE5 ? InLiveName(Data, Size, Offset) : InDeletedName(Data, Size, Offset)) return true;
    // Otherwise only by its shape: a size above 0 and a cluster where no data of this volume
    // lies.
    if (ByteView(e, kEntrySize).u32(kEntrySizeField) == 0 || Drives.IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t n = ClusterBound(d);
    const int64_t c = EntryFirstCluster(e, d.DriveSystem);
    return n > 0 && (c < 2 || c > n + 1);
}

bool TFAT::IsFirstClusterFree(int aDriveNumber, int64_t Cluster) {
    if (Drives.IsWrongNumber(aDriveNumber)) return true;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const auto& t = d.FATInfo.FATTable;
    if (t.empty() || Cluster < 0 || Cluster >= int64_t(t.size())) return true;
    const uint32_t v = t[size_t(Cluster)];
    return v == 0 || v == BadMark(d.DriveSystem);
}

bool TFAT::ParseEntry(const uint8_t* Data, size_t Size, size_t Offset, bool LabelMode, int aDriveNumber,
                      TFileInfo& Info, bool& IsEnd, bool& IsLFN, TLFN& Piece) {
    IsEnd = false;
    IsLFN = false;
    const ByteView all(Data, Size);
    if (!all.has(Offset, kEntrySize)) return false;
    const uint8_t* e = Data + Offset;

    IsEnd = std::all_of(e, e + kEntrySize, [](uint8_t b) { return b == 0; });
    if (IsEnd) return false;
    if (IsDotEntry(e)) return false;

    const uint8_t attr = e[kEntryAttributes];
    if (attr == 0x0F) {
        IsLFN = true;
        Piece = DecodeLFNPiece(e);
        return true;
    }
    const bool isLabel = (attr & 0x08) != 0;
    if (LabelMode != isLabel) return true;  // the other kind: nothing decoded

    const ByteView v(e, kEntrySize);
    Info.blnFolder = (attr & 0x10) != 0;
    Info.blnDeleted = e[0] == 0xE5 || e[0] == 0x00;
    Info.Atributes.blnReadOnly = (attr & 0x01) != 0;
    Info.Atributes.blnHidden = (attr & 0x02) != 0;
    Info.Atributes.blnSystem = (attr & 0x04) != 0;
    Info.Atributes.blnArchive = (attr & 0x20) != 0;
    Info.Atributes.blnCompressed = false;
    Info.Atributes.blnEncrypted = false;
    Info.aSize = v.u32(kEntrySizeField);
    Info.DefaultSize = Info.aSize;
    Info.FirstCluster = EntryFirstCluster(e, SystemOf(aDriveNumber));

    // An entry still marked in use whose first cluster the table gives as free was deleted
    // by a system that did not mark the entry. Without a loaded table nothing can be said,
    // so the rule needs one.
    // A copy of the table that gives the entry its chain where the one loaded lost it (its
    // first entry cleared) is taken for that chain: the file is in use.
    if (!LabelMode && IsNT && !Info.blnDeleted && Info.aSize > 0 && !Drives.IsWrongNumber(aDriveNumber) &&
        !Drives.List[size_t(aDriveNumber)].FATInfo.FATTable.empty() &&
        IsFirstClusterFree(aDriveNumber, Info.FirstCluster)) {
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        const int64_t clusterBytes = int64_t(std::max(0, d.FATInfo.SectorsPerCluster)) * d.BytesPerSector;
        // (Only for entries reached through folders in use: those of a deleted folder were
        // never marked themselves.)
        if (!parsingLive_ || Info.FirstCluster < 2 || Info.FirstCluster > 0xFFFFFFFFll || clusterBytes <= 0 ||
            !TakeChainFromCopies(aDriveNumber, uint32_t(Info.FirstCluster), (Info.aSize + clusterBytes - 1) / clusterBytes)) {
            Info.blnDeleted = true;
            if (parsingLive_ && Info.FirstCluster >= 2 && Info.FirstCluster <= 0xFFFFFFFFll) {
                auto& freed = Drives.List[size_t(aDriveNumber)].FATInfo.FreedFirstClusters;
                const auto at = std::lower_bound(freed.begin(), freed.end(), uint32_t(Info.FirstCluster));
                if (at == freed.end() || *at != uint32_t(Info.FirstCluster)) freed.insert(at, uint32_t(Info.FirstCluster));
            }
        }
    }

    std::string name;
    if (e[0] == 0xE5 || e[0] == 0x00) name.push_back('?');
    else if (e[0] == 0x05) name = OemCharToAnsi(0xE5);  // 0x05 stands for a real 0xE5
    else name = OemCharToAnsi(e[0]);
    if (LabelMode) {
        for (int i = 1; i <= 10; ++i) name += OemCharToAnsi(e[i]);
        name = davensil::TrimControls(name);
    } else {
        // The case flags that newer systems write for names such as "top.bin": a flag set
        // means that part is lower case. Without either, the extension alone is shown in
        // lower case.
        const uint8_t caseFlags = e[kEntryCaseFlags] & 0x18;
        for (int i = 1; i <= 7; ++i) name += OemCharToAnsi(e[i]);
        name = davensil::TrimControls(name);
        if (caseFlags & 0x08) name = AsciiLower(name);
        std::string ext;
        for (int i = 8; i <= 10; ++i) ext += OemCharToAnsi(e[i]);
        ext = davensil::TrimControls(caseFlags == 0 || (caseFlags & 0x10) ? AsciiLower(ext) : ext);
        if (!ext.empty()) name += "." + ext;
    }
    Info.strName = name;

    Info.TimeStamp.dtCreated = FatStamp(v.u16(kEntryCreationDate), v.u16(kEntryCreationTime), true);
    Info.TimeStamp.dtModified = FatStamp(v.u16(kEntryModificationDate), v.u16(kEntryModificationTime), true);
    Info.TimeStamp.dtAccessed = FatStamp(v.u16(kEntryAccessDate), 0, false);
    return !name.empty();
}

bool TFAT::AnalyseEntry(const uint8_t* Data, size_t Size, size_t Offset, bool& IsEnd, bool CanQueue,
                        int64_t ParentCluster, int aDriveNumber) {
    TFileInfo info;
    TFiles::ClearInfo(info, aDriveNumber);
    info.intPrognosis = 3;
    info.FirstSector = -1;
    info.DataStartingSector = -1;
    bool isLFN = false;
    TLFN piece;
    bool ok = ParseEntry(Data, Size, Offset, false, aDriveNumber, info, IsEnd, isLFN, piece);
    if (ok && !isLFN && IsLostNamePiece(aDriveNumber, Data, Size, Offset)) {
        // Taken as the piece it was: its characters may complete a deleted file's name.
        isLFN = true;
        piece = DecodeLFNPiece(Data + Offset);
    }
    if (isLFN) {
        if (lfns_.size() >= kMaxLFNPieces) lfns_.erase(lfns_.begin());
        lfns_.push_back(std::move(piece));
        return ok;
    }
    if (!lfns_.empty()) {
        // The pieces name only the short entry that follows them; an end mark or a dot entry
        // after stray pieces gets no name from them.
        if (ok && !info.strName.empty()) {
            const uint32_t sum = lfns_.back().CheckSum;
            std::u16string joined;
            for (auto it = lfns_.rbegin(); it != lfns_.rend(); ++it)
                if (it->CheckSum == sum) joined += it->Name;
            const std::string longName = davensil::TrimControls(
                davensil::platform::Utf16ToUtf8(reinterpret_cast<const uint16_t*>(joined.data()), joined.size()));
            if (!longName.empty()) info.strName = longName;
        }
        lfns_.clear();
    }
    // An entry whose first cluster lies outside the volume holds no data of it: random bytes
    // or what is left of something else, no file.
    bool isFile = ok && !info.strName.empty();
    if (isFile && !Drives.IsWrongNumber(aDriveNumber)) {
        const int64_t n = ClusterBound(Drives.List[size_t(aDriveNumber)]);
        isFile = n <= 0 || info.FirstCluster <= n + 1;
    }
    if (isFile) {
        // A folder reached through entries in use from the root down is one by its entry;
        // any other must show that its cluster is still its own.
        const bool live = parsingLive_ && !info.blnDeleted;
        const bool queue = !IsEnd && info.blnFolder && (live || FindFolderFirstCluster(aDriveNumber, info, ParentCluster)) &&
                           CanQueue && !Drives.IsWrongNumber(aDriveNumber);
        ChangeFilePrognosis(info, false);
        Files.Add(info, ParentCluster);
        if (queue && !Drives.IsWrongNumber(aDriveNumber)) {
            const int64_t n = ClusterBound(Drives.List[size_t(aDriveNumber)]);
            if (info.FirstCluster >= 2 && info.FirstCluster <= n + 1)
                AddWaitingCluster(uint32_t(info.FirstCluster), {live, ParentCluster, info.strName});
        }
    }
    ProcessMessages();
    return ok;
}

// ---------------------------------------------------------------------------
// Directories

void TFAT::AddWaitingCluster(uint32_t Cluster, const TFolderReach& Reach) {
    if (auto it = waitingSet_.find(Cluster); it != waitingSet_.end()) {
        // Reached through entries in use as well: read as that folder.
        if (Reach.Live && !it->second.Live) it->second = Reach;
        return;
    }
    if (analysedSet_.count(Cluster)) {
        // Refused for a deleted folder, whose cluster a folder in use now holds.
        if (!Reach.Live || !refusedSet_.erase(Cluster)) return;
        analysedSet_.erase(Cluster);
        AnalysedClusters.erase(std::find(AnalysedClusters.begin(), AnalysedClusters.end(), Cluster));
    }
    WaitingClusters.push_back(Cluster);
    waitingSet_.emplace(Cluster, Reach);
}

void TFAT::MarkClusterAnalysed(uint32_t Cluster) {
    if (waitingSet_.erase(Cluster)) {
        if (!WaitingClusters.empty() && WaitingClusters.front() == Cluster) {
            WaitingClusters.pop_front();
        } else {
            auto it = std::find(WaitingClusters.begin(), WaitingClusters.end(), Cluster);
            if (it != WaitingClusters.end()) WaitingClusters.erase(it);
        }
    }
    if (analysedSet_.insert(Cluster).second) AnalysedClusters.push_back(Cluster);
}

bool TFAT::IsOwnFolderStart(int aDriveNumber, const uint8_t* Data, size_t Size, uint32_t Cluster, int64_t Parent) {
    // A deleted folder's cluster may have been given to another file or folder since. It is
    // still the folder's when its first two entries are its "." (naming the cluster itself)
    // and its ".." (naming the folder it was found in; 0, or the root's cluster, for the
    // root) with folder attributes. One thing of these may be off (a damaged byte of a
    // name, an attribute or a cluster number) while the table gives the cluster free; a
    // cluster in use needs them all, for it may now hold another folder's entries.
    if (!Data || Size < 64 || Drives.IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int nameFlaws = DotEntryFlaws(Data, Size);
    const uint32_t self = EntryFirstCluster(Data, d.DriveSystem);
    const uint32_t up = EntryFirstCluster(Data + kEntrySize, d.DriveSystem);
    const bool namesSelf = self == Cluster;
    const bool namesParent = Parent == fcRootDir
                                 ? up == 0 || (d.DriveSystem == dsFAT32 && up == d.FATInfo.RootDirFirstCluster)
                                 : int64_t(up) == Parent;
    const int flaws = nameFlaws + !namesSelf + !namesParent;
    if (flaws == 0) return true;
    if (IsClusterInUse(aDriveNumber, Cluster)) return false;
    if (flaws == 1) return true;
    // A free cluster whose slots after its first two read as entries, and whose head still
    // shows this folder's: a cluster number of its "." or ".." that names this folder or its
    // parent, or else "." and ".." names whole or damaged in a byte each whose "." names no
    // other folder that begins with that head (a copy of another folder's head names that
    // folder). Its head lost more than one thing (names, attribute bytes, cluster numbers);
    // data of another kind reads as no entries, and a cluster of another folder's entries
    // past its first has no such head.
    const int32_t bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    if (!ReadsAsEntries(Data, std::min(Size, size_t(bps)), [](const uint8_t*, size_t, size_t) { return true; }))
        return false;
    if (namesSelf || namesParent) return true;
    if (!HasDotEntries(Data, Size) && !(NearDotName(Data, 1) && NearDotName(Data + kEntrySize, 2))) return false;
    if (self < 2 || int64_t(self) > ClusterBound(d) + 1) return true;
    const TDriveSystem system = d.DriveSystem;
    std::vector<uint8_t> other;
    if (!ReadFirstSectorOfCluster(aDriveNumber, self, other) || other.size() < size_t(kEntrySize)) return false;
    return !(NearDotName(other.data(), 1) && EntryFirstCluster(other.data(), system) == self);
}

void TFAT::NoteFolderWithoutEntries(int aDriveNumber, uint32_t Cluster, const std::string& Name) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    auto& list = d.FATInfo.EmptyFolders;
    const auto at = std::lower_bound(list.begin(), list.end(), Cluster);
    if (at != list.end() && *at == Cluster) return;
    list.insert(at, Cluster);
    NoteFailure("FAT " + d.Drive, FolderWithoutEntriesText(Name.empty() ? std::string() : "\"" + Name + "\" ", Cluster));
}

// What the analysis and the saving say of a folder that is cut short for Cause: Name
// ("\"DCIM\" ", or empty) at Cluster, or the root.
std::string FolderCutText(const std::string& Name, uint32_t Cluster, bool IsRoot, const std::string& Cause) {
    return (IsRoot ? std::string("the root folder") : "the folder " + Name + "at cluster " + std::to_string(Cluster)) +
           " is cut short: " + Cause + ", so the files it holds there cannot be listed";
}

namespace {
// The cause of a folder cut short whose part What the copy being read ends before.
std::string CopyEndsBefore(const std::string& What) {
    return "the copy ends before " + What + " (the image or device is shorter than its volume claims)";
}
}  // namespace

int64_t TFAT::HeldSectorsOf(int aDriveNumber, uint32_t Cluster) {
    if (Drives.IsWrongNumber(aDriveNumber)) return 0;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t spc = std::max(0, d.FATInfo.SectorsPerCluster);
    if (heldSectors_ < 0) return spc;
    return std::clamp<int64_t>(heldSectors_ - ClusterSector(d, Cluster), 0, spc);
}

bool TFAT::EntryPastCopyEnd(int aDriveNumber, uint32_t Cluster) {
    if (heldSectors_ < 0 || Drives.IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    // The table is read up to the end of the copy: an entry it lacks whose place in the
    // copy of the table read lies past that end.
    if (Cluster < d.FATInfo.FATTable.size() || d.BytesPerSector <= 0 || int64_t(Cluster) > ClusterBound(d) + 1) return false;
    const int64_t width2 = d.DriveSystem == dsFAT12 ? 3 : d.DriveSystem == dsFAT16 ? 4 : 8;  // twice the entry's bytes
    const int64_t sector = int64_t(d.FATInfo.FATFirstSector) + int64_t(d.FATInfo.ActiveFAT) * int64_t(d.FATInfo.FATSize) +
                           int64_t(Cluster) * width2 / 2 / d.BytesPerSector;
    return sector >= heldSectors_;
}

void TFAT::NoteFolderCut(int aDriveNumber, uint32_t Cluster, bool IsRoot, const std::string& Name, const std::string& Cause) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const uint32_t key = IsRoot ? 0 : Cluster;
    auto& list = d.FATInfo.CutFolders;
    for (const auto& c : list)
        if (c.first == key) return;
    const std::string text = FolderCutText(Name.empty() ? std::string() : "\"" + Name + "\" ", Cluster, IsRoot, Cause);
    list.emplace_back(key, FolderCutText("", Cluster, IsRoot, Cause));
    NoteFailure("FAT " + d.Drive, text);
}

std::string TFAT::FolderEntriesLost(const TFileInfo& Info) {
    // The root, or a folder, that the copy being read ends before.
    if (Info.blnFolder && !Info.aDeepAnalyse && (Info.FirstCluster == fcRootDir || Info.FirstCluster >= 2) &&
        !Drives.IsWrongNumber(Info.aDriveNumber)) {
        const TDriveInfo& d = Drives.List[size_t(Info.aDriveNumber)];
        const int64_t key = Info.FirstCluster == fcRootDir ? 0 : Info.FirstCluster;
        if (IsFATSystem(d.DriveSystem))
            for (const auto& c : d.FATInfo.CutFolders)
                if (int64_t(c.first) == key) return "FAT " + d.Drive + ": " + c.second;
    }
    if (!Info.blnFolder || Info.aDeepAnalyse || Info.FirstCluster < 2 || Info.FirstCluster > 0xFFFFFFFFll ||
        Drives.IsWrongNumber(Info.aDriveNumber))
        return {};
    const TDriveInfo& d = Drives.List[size_t(Info.aDriveNumber)];
    if (!IsFATSystem(d.DriveSystem)) return {};
    const auto& list = d.FATInfo.EmptyFolders;
    if (!std::binary_search(list.begin(), list.end(), uint32_t(Info.FirstCluster))) return {};
    return "FAT " + d.Drive + ": " + FolderWithoutEntriesText("", uint32_t(Info.FirstCluster));
}

bool TFAT::IsDirectoryStart(int aDriveNumber, const uint8_t* Data, size_t Size, bool IsRoot) {
    if (!Data || Size < 64) return false;
    if (!IsRoot) return HasDotEntries(Data, Size);
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    if (d.FATInfo.SectorsPerCluster == 0) return false;
    const int64_t n = ClusterBound(d);
    // An entry fits a folder when it is a long-name piece (its attribute byte lost or not)
    // or names a cluster of the volume. A root lies where the boot sector says: one damaged
    // entry at its head does not make it something else, both of its first two do. Its
    // first sector reads as entries (one damaged, or most of them whole), or it is empty (its
    // first slot all zeros): another file's data (a zip file's, a photo's, a text's, a video's
    // that begins with a zero byte) whose first bytes pass for an entry is no root.
    auto fits = [&](size_t at) {
        return Data[at + kEntryAttributes] == 0x0F || IsLostNamePiece(aDriveNumber, Data, Size, at) ||
               int64_t(EntryFirstCluster(Data + at, d.DriveSystem)) <= n;
    };
    const size_t first = std::min(Size, size_t(d.BytesPerSector > 0 ? d.BytesPerSector : 512));
    const bool empty = std::all_of(Data, Data + kEntrySize, [](uint8_t b) { return b == 0; });
    return (fits(0) || fits(kEntrySize)) && (empty || SectorReadsAsEntries(Data, first, 1));
}

bool TFAT::AnalyseDirectory(const std::vector<uint8_t>& Buffer, size_t Offset, bool CanQueue, int64_t SectorNumber,
                            uint32_t FirstCluster, int aDriveNumber, const std::vector<bool>* FirstUnread,
                            const TFolderReach* Reach) {
    if (Drives.IsWrongNumber(aDriveNumber) || Offset >= Buffer.size()) return false;
    bool isRoot = false;
    {
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        isRoot = FirstCluster != 0 && FirstCluster == d.FATInfo.RootDirFirstCluster;
    }
    const int64_t parent = isRoot ? fcRootDir : int64_t(FirstCluster);
    // A folder whose first cluster lies past the end of a copy cut short: what it holds is
    // not in the copy.
    if (FirstCluster >= 2 && HeldSectorsOf(aDriveNumber, FirstCluster) == 0) {
        NoteFolderCut(aDriveNumber, FirstCluster, isRoot, Reach ? Reach->Name : std::string(),
                      CopyEndsBefore("its first cluster, " + std::to_string(FirstCluster)));
        return true;
    }
    const uint8_t* start = Buffer.data() + Offset;
    const size_t startSize = Buffer.size() - Offset;
    const bool startUnread = FirstUnread && !FirstUnread->empty() && FirstUnread->front();
    // A folder reached through entries in use is read whatever its "." and ".." entries
    // hold; its entries alone say what it holds (see below).
    const bool live = !isRoot && Reach && Reach->Live;
    bool ownStart = isRoot || !Reach || live ? IsDirectoryStart(aDriveNumber, start, startSize, isRoot)
                                             : IsOwnFolderStart(aDriveNumber, start, startSize, FirstCluster, Reach->Parent);
    // Without its "." and ".." entries (more than a damaged byte of them), a folder in use
    // is parsed only when what follows them reads as entries: zeros, or data of another
    // kind written over it, hold none.
    const bool dotsLost = live && !startUnread && DotEntryFlaws(start, startSize) > 1;
    // The first two slots of a folder hold its "." and ".." entries, which name no file,
    // damaged or not: a slot is one when it names the folder (".") or the folder it was
    // found in ("..") by its cluster, when its name begins with a dot, or when its bytes read
    // as no entry (what is left of one; a long-name piece there must name the short entry
    // after it). A folder that keeps no "." and ".." has its own entries there. A ".."
    // below the root names cluster 0, as an empty file does: it is one when its name is no
    // file's name or it says folder.
    const TDriveSystem system = Drives.List[size_t(aDriveNumber)].DriveSystem;
    const uint32_t rootCluster = Drives.List[size_t(aDriveNumber)].FATInfo.RootDirFirstCluster;
    auto dotSlot = [&, system, rootCluster](const uint8_t* Data, size_t Size, size_t Offset) {
        const uint8_t* e = Data + Offset;
        const size_t Slot = Offset / kEntrySize;  // Data begins with the folder's first slot
        // A deleted folder is read only when its head shows its "." and ".." entries
        // (IsOwnFolderStart): whatever is left of them there names no file.
        if (Reach && !Reach->Live) return true;
        if (!ReadsAsEntry(e)) return true;
        if (IsPieceLike(e)) return !(e[0] == 0xE5 ? InDeletedName(Data, Size, Offset) : InLiveName(Data, Size, Offset));
        // No file's short name begins with a dot.
        if (e[0] == '.') return true;
        const uint32_t c = EntryFirstCluster(e, system);
        if (Slot == 0) return c == FirstCluster || (!Reach && NearDotName(e, 1));
        if (!Reach) return NearDotName(e, 2);
        if (Reach->Parent != fcRootDir) return int64_t(c) == Reach->Parent;
        if (system == dsFAT32 && c == rootCluster && c != 0) return true;
        return c == 0 && ((e[kEntryAttributes] & 0x10) != 0 || !IsValidShortName(e) || NearDotName(e, 2));
    };
    if (live && !ownStart) {
        const int32_t bps = Drives.List[size_t(aDriveNumber)].BytesPerSector;
        ownStart = !dotsLost || ReadsAsEntries(start, std::min(startSize, size_t(bps > 0 ? bps : 512)), dotSlot);
    }
    if (!ownStart) {
        // A folder whose first sector cannot be read cannot show its "." and ".." entries;
        // when the table gives its first cluster as in use, its chain is still known, and
        // its other sectors and clusters are read.
        if (!startUnread || !IsClusterInUse(aDriveNumber, FirstCluster)) {
            if (isRoot && CanQueue) NoteRootRefused(aDriveNumber, SectorNumber);
            if (live) NoteFolderWithoutEntries(aDriveNumber, FirstCluster, Reach->Name);
            return false;
        }
    }
    const bool hadGeometry = Drives.List[size_t(aDriveNumber)].FATInfo.SectorsPerCluster > 0;
    if (!PartRecFindGeometry(aDriveNumber, SectorNumber, Buffer.data() + Offset, Buffer.size() - Offset)) return false;
    // The geometry was found just now: the waiting sectors, this one among them, were
    // parsed with their real clusters already.
    if (!hadGeometry && FirstCluster == 0 && Drives.List[size_t(aDriveNumber)].FATInfo.SectorsPerCluster > 0 &&
        IsPartRecFullAnalyse())
        return true;

    const TDriveInfo& d0 = Drives.List[size_t(aDriveNumber)];
    const size_t bps = size_t(d0.BytesPerSector > 0 ? d0.BytesPerSector : 512);
    const size_t clusterBytes = size_t(std::max(0, d0.FATInfo.SectorsPerCluster)) * bps;
    if (clusterBytes == 0) return true;
    // The entries found below a folder in use that lost its "." and ".." entries: none, and
    // it is said that its files cannot be listed.
    const int foundBefore = Files.Count();
    static const std::string kNoName;
    struct TSayEmpty {
        TFAT& Self;
        bool Check;
        int Before, Drive;
        uint32_t Cluster;
        const std::string& Name;
        ~TSayEmpty() {
            try {
                if (Check && IsAnalysing && Files.Count() == Before) Self.NoteFolderWithoutEntries(Drive, Cluster, Name);
            } catch (...) {
                // Nothing more can be said of it.
            }
        }
    } sayEmpty{*this, dotsLost, foundBefore, aDriveNumber, FirstCluster, Reach ? Reach->Name : kNoName};
    // The folders found in it are reached through entries in use only when it was.
    struct TLive {
        bool& Flag;
        bool Was;
        ~TLive() { Flag = Was; }
    } keepLive{parsingLive_, parsingLive_};
    parsingLive_ = isRoot || !Reach || Reach->Live;

    // A long name may run on from one cluster of the folder into the next: the entries are
    // judged with those round them, so the bytes parsed come with the last entries of the
    // cluster before and the first ones of the clusters after (read ahead only while the
    // folder goes on, and parsed from there when their turn comes).
    constexpr size_t kAround = size_t(21) * kEntrySize;  // 20 pieces and their short entry
    struct TDirCluster {
        uint32_t Cluster = 0;
        std::vector<uint8_t> Bytes;
        std::vector<bool> Unread;  // the sectors of the cluster that could not be read
    };
    // Does the folder end in the cluster (an end mark in a sector that was read)?
    auto endsIn = [&](const TDirCluster& c) {
        for (size_t at = 0; at + kEntrySize <= c.Bytes.size(); at += kEntrySize) {
            if (at / bps < c.Unread.size() && c.Unread[at / bps]) continue;
            if (std::all_of(c.Bytes.begin() + long(at), c.Bytes.begin() + long(at + kEntrySize), [](uint8_t b) { return b == 0; }))
                return true;
        }
        return false;
    };
    // The sectors of a cluster past the end of a copy cut short read as zeros: they are
    // no end mark, and the folder is said to be cut short when it has not ended before them.
    auto markPastEnd = [&](TDirCluster& c) {
        const int64_t held = HeldSectorsOf(aDriveNumber, c.Cluster);
        const size_t sectors = c.Bytes.size() / bps;
        if (held >= int64_t(sectors)) return;
        c.Unread.resize(sectors, false);
        for (size_t k = size_t(std::max<int64_t>(0, held)); k < sectors; ++k) c.Unread[k] = true;
    };
    auto isPastEnd = [&](const TDirCluster& c) { return HeldSectorsOf(aDriveNumber, c.Cluster) < int64_t(c.Bytes.size() / bps); };
    std::deque<TDirCluster> ahead;  // clusters read ahead, in chain order
    std::vector<uint8_t> before;    // the last entries of the cluster parsed before
    std::vector<uint8_t> view;
    std::unordered_set<uint32_t> chainSeen;  // a directory chain that loops ends at the repeat
    // The cluster after Cluster in the folder's chain; 0 at its end.
    auto nextOf = [&](uint32_t Cluster) -> uint32_t {
        const uint32_t next = GetNextCluster(aDriveNumber, Cluster);
        if (next == 0 || next == Cluster || chainSeen.count(next)) return 0;
        for (const TDirCluster& c : ahead)
            if (c.Cluster == next) return 0;
        return next;
    };
    uint32_t cur = FirstCluster;
    for (int count = 0; count < kMaxDirectoryClusters; ++count) {
        TDirCluster now;
        now.Cluster = cur;
        if (!ahead.empty() && ahead.front().Cluster == cur) {
            now = std::move(ahead.front());
            ahead.pop_front();
        } else if (count == 0 && Buffer.size() - Offset >= clusterBytes) {
            now.Bytes.assign(Buffer.begin() + long(Offset), Buffer.begin() + long(Offset + clusterBytes));
            if (FirstUnread) now.Unread = *FirstUnread;
            markPastEnd(now);
        } else {
            // A cluster that cannot be read, in whole or in part, does not end the folder:
            // its chain comes from the table, and the sectors that read are parsed.
            ahead.clear();
            ReadCluster(aDriveNumber, cur, now.Bytes, nullptr, &now.Unread);
            if (now.Bytes.size() < clusterBytes) return true;
            markPastEnd(now);
        }
        chainSeen.insert(cur);
        // A cluster is parsed as a directory once per analysis: directories whose chains
        // run into each other (or name each other's clusters) add no entry twice.
        if (cur >= 2 && !IsPartRecFullAnalyse()) {
            if (count > 0 && analysedSet_.count(cur)) return true;
            MarkClusterAnalysed(cur);
        }
        // The entries that follow, while the folder goes on past this cluster.
        size_t aheadBytes = 0;
        for (const TDirCluster& c : ahead) aheadBytes += c.Bytes.size();
        if (!endsIn(now) && (ahead.empty() || !endsIn(ahead.back()))) {
            uint32_t last = ahead.empty() ? cur : ahead.back().Cluster;
            while (aheadBytes < kAround && count + int(ahead.size()) + 1 < kMaxDirectoryClusters) {
                const uint32_t next = nextOf(last);
                if (next == 0 || (!IsPartRecFullAnalyse() && analysedSet_.count(next))) break;
                TDirCluster c;
                c.Cluster = next;
                ReadCluster(aDriveNumber, next, c.Bytes, nullptr, &c.Unread);
                if (c.Bytes.size() < clusterBytes) break;
                markPastEnd(c);
                aheadBytes += c.Bytes.size();
                const bool ends = endsIn(c);
                ahead.push_back(std::move(c));
                last = next;
                if (ends) break;
            }
        }
        view = before;
        view.insert(view.end(), now.Bytes.begin(), now.Bytes.end());
        for (const TDirCluster& c : ahead) {
            if (view.size() >= before.size() + clusterBytes + kAround) break;
            view.insert(view.end(), c.Bytes.begin(), c.Bytes.end());
        }
        const size_t base = before.size();
        for (size_t s = 0; s < clusterBytes; s += bps) {
            if (s / bps < now.Unread.size() && now.Unread[s / bps]) {
                // Its zeros are no end mark, and no long name goes on across it.
                lfns_.clear();
                continue;
            }
            bool lastEnd = false;
            for (size_t e = 0; e < bps; e += kEntrySize) {
                // A "." or ".." entry, damaged or not, names no file either.
                if (count == 0 && !isRoot && s == 0 && e < size_t(2 * kEntrySize) &&
                    !std::all_of(view.data() + base + e, view.data() + base + e + kEntrySize,
                                 [](uint8_t b) { return b == 0; }) &&
                    dotSlot(view.data() + base, view.size() - base, e))
                    continue;
                bool isEnd = false;
                const bool ok = AnalyseEntry(view.data(), view.size(), base + s + e, isEnd, CanQueue, parent, aDriveNumber);
                if (!IsAnalysing) return true;
                // The "." and ".." slots of a folder's first cluster: zeros there (both
                // entries lost) end nothing.
                if (isEnd && count == 0 && !isRoot && s == 0 && e < size_t(2 * kEntrySize)) {
                    lastEnd = false;
                    continue;
                }
                lastEnd = isEnd;
                // An entry that names nothing (a "." or ".." entry, or one damaged past
                // reading) loses only itself: the entries after it are read all the same.
                if (!ok && isEnd) break;
            }
            if (lastEnd) return true;
        }
        // The folder has not ended where the copy does.
        if (isPastEnd(now)) {
            NoteFolderCut(aDriveNumber, FirstCluster, isRoot, Reach ? Reach->Name : std::string(),
                          CopyEndsBefore("its cluster " + std::to_string(cur)));
            return true;
        }
        before.assign(now.Bytes.end() - long(std::min(kAround, now.Bytes.size())), now.Bytes.end());
        const uint32_t next = ahead.empty() ? nextOf(cur) : ahead.front().Cluster;
        // Its chain goes on in the part of the table that the copy ends before.
        if (next == 0 && EntryPastCopyEnd(aDriveNumber, cur)) {
            NoteFolderCut(aDriveNumber, FirstCluster, isRoot, Reach ? Reach->Name : std::string(),
                          CopyEndsBefore("the allocation table's entry for its cluster " + std::to_string(cur) +
                                         ", which tells where the folder goes on"));
            return true;
        }
        // No copy of the table gives that entry (its sectors cannot be read): where the
        // folder goes on is not known.
        if (next == 0 && IsEntryUnknown(aDriveNumber, cur)) {
            NoteFolderCut(aDriveNumber, FirstCluster, isRoot, Reach ? Reach->Name : std::string(),
                          "no copy of the allocation table could be read for its cluster " + std::to_string(cur) +
                              ", whose entry tells where the folder goes on");
            return true;
        }
        if (next == 0) return true;
        cur = next;
    }
    return true;
}

void TFAT::AnalyseRootDir(int aDriveNumber, const std::vector<uint8_t>* Given, bool CanQueue) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    if (d.FATInfo.RootDirMaxFiles == 0 || d.BytesPerSector <= 0) return;
    const int64_t bps = d.BytesPerSector;
    const int64_t sectors = (int64_t(d.FATInfo.RootDirMaxFiles) * 32 + bps - 1) / bps;
    std::vector<uint8_t> buf;
    std::vector<bool> unread;  // the root's sectors that could not be read
    if (Given && int64_t(Given->size()) >= sectors * bps) {
        buf = *Given;
    } else {
        buf.assign(size_t(sectors * bps), 0);
        const uint64_t first = uint64_t(d.FirstSector + d.FATInfo.RootDirFirstSector);
        const TSectorRead read = ReadSectorRange(d.Drive, first, int(sectors), buf.data(), int(bps), aDriveNumber);
        const uint32_t got = read.Bytes;
        unread.assign(size_t(sectors), false);
        for (const TSectorRange& r : read.Unreadable)
            for (uint64_t s = std::max(r.First, first); s <= r.Last && s < first + uint64_t(sectors); ++s)
                unread[size_t(s - first)] = true;
        // The sectors past the end of a copy cut short are not in it: the root is read up
        // to there, and said to be cut short when it has not ended before.
        const int64_t held = heldSectors_ < 0 ? sectors
                                              : std::clamp<int64_t>(heldSectors_ - int64_t(d.FATInfo.RootDirFirstSector), 0, sectors);
        for (int64_t k = held; k < sectors; ++k) unread[size_t(k)] = true;
        if (held < sectors) {
            bool ended = false;
            for (int64_t at = 0; !ended && at + 32 <= held * bps; at += 32)
                ended = std::all_of(buf.begin() + long(at), buf.begin() + long(at + 32), [](uint8_t b) { return b == 0; });
            if (!ended) {
                NoteFolderCut(aDriveNumber, 0, true, {},
                              CopyEndsBefore("its sector " + std::to_string(d.FirstSector + d.FATInfo.RootDirFirstSector + held)));
                if (held == 0) return;
            }
        }
        // Sectors that fail leave the others to be parsed: only a read that gave nothing ends it.
        const bool anyRead = std::find(unread.begin(), unread.end(), false) != unread.end();
        if (got == 0 && (read.Unreadable.empty() || !anyRead)) return;
    }
    if (!IsDirectoryStart(aDriveNumber, buf.data(), buf.size(), true)) {
        if (CanQueue) NoteRootRefused(aDriveNumber, int64_t(Drives.List[size_t(aDriveNumber)].FATInfo.RootDirFirstSector));
        return;
    }
    AnalyseRootDirEntries(aDriveNumber, buf, CanQueue, &unread);
}

void TFAT::NoteRootRefused(int aDriveNumber, int64_t SectorNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    // Named as the reader names sectors: counted from the start of the drive string.
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    NoteFailure("FAT " + d.Drive,
                "the root folder at sector " + std::to_string(d.FirstSector + SectorNumber) +
                    " does not read as a folder (its first sector holds no folder's entries): its files cannot be listed");
}

void TFAT::AnalyseRootDirEntries(int aDriveNumber, const std::vector<uint8_t>& Buffer, bool CanQueue,
                                 const std::vector<bool>* Unread) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    const uint32_t maxFiles = std::min(Drives.List[size_t(aDriveNumber)].FATInfo.RootDirMaxFiles, kMaxRootEntries);
    const size_t bps = size_t(std::max(kEntrySize, Drives.List[size_t(aDriveNumber)].BytesPerSector));
    for (uint32_t i = 0; i < maxFiles; ++i) {
        const size_t off = size_t(i) * kEntrySize;
        if (off + kEntrySize > Buffer.size()) break;
        if (Unread && off / bps < Unread->size() && (*Unread)[off / bps]) {
            // A sector that cannot be read: its zeros are no end mark, and no long name
            // goes on across it.
            lfns_.clear();
            continue;
        }
        bool isEnd = false;
        const bool ok = AnalyseEntry(Buffer.data(), Buffer.size(), off, isEnd, CanQueue, fcRootDir, aDriveNumber);
        if (!IsAnalysing) break;
        // An entry that names nothing (a "." or ".." entry, which a root never holds, or one
        // damaged past reading) loses only itself: the entries after it are read all the same.
        if (!ok && isEnd) break;
    }
}

void TFAT::AnalyseRootDirFAT32(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    const uint32_t root = Drives.List[size_t(aDriveNumber)].FATInfo.RootDirFirstCluster;
    std::vector<uint8_t> buf;
    std::vector<bool> unread;
    // Sectors of the first cluster that fail leave the rest of the root to be read.
    ReadCluster(aDriveNumber, root, buf, nullptr, &unread);
    if (!buf.empty()) {
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        const TFolderReach reach{true, fcRootDir, {}};
        AnalyseDirectory(buf, 0, true, int64_t(d.FATInfo.RootDirFirstSector), root, aDriveNumber, &unread, &reach);
    }
    MarkClusterAnalysed(root);
}

void TFAT::AnalyseWaitingClusters(int aDriveNumber) {
    double p = 0;
    std::vector<uint8_t> buf;
    std::vector<bool> unread;
    while (IsAnalysing && !WaitingClusters.empty()) {
        const uint32_t c = WaitingClusters.front();
        const auto it = waitingSet_.find(c);
        const TFolderReach reach = it != waitingSet_.end() ? it->second : TFolderReach{};
        bool refused = false;
        if (!analysedSet_.count(c)) {
            ReadCluster(aDriveNumber, c, buf, nullptr, &unread);
            if (!buf.empty()) {
                const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
                refused = !AnalyseDirectory(buf, 0, true, ClusterSector(d, c), c, aDriveNumber, &unread, &reach);
            }
        }
        MarkClusterAnalysed(c);
        if (refused && !reach.Live) refusedSet_.insert(c);
        p = WaitingClusters.empty() ? 1.0 : p + (1.0 - p) / double(WaitingClusters.size());
        if (OnAnalyseProgress) OnAnalyseProgress(p);
        ProcessMessages();
    }
}

bool TFAT::FindFolderFirstCluster(int aDriveNumber, TFileInfo& Info, int64_t ParentCluster) {
    if (Drives.IsWrongNumber(aDriveNumber)) return true;
    {
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        if (d.DriveSystem != dsFAT32 || !Info.blnDeleted || !Info.blnFolder || Info.FirstCluster >= 65536) return true;
    }
    std::vector<uint8_t> sector;
    for (int64_t k = 0; k <= 512; ++k) {
        const int64_t c = k * 65536 + Info.FirstCluster;
        const int64_t n = ClusterBound(Drives.List[size_t(aDriveNumber)]);
        if (c > n + 1) return false;
        if (c >= 2) {
            if (!ReadFirstSectorOfCluster(aDriveNumber, c, sector)) return false;
            if (IsOwnFolderStart(aDriveNumber, sector.data(), sector.size(), uint32_t(c), ParentCluster)) {
                Info.FirstCluster = c;
                return true;
            }
        }
        if (c + 65536 > n + 2 || !IsAnalysing) return false;
        ProcessMessages();
    }
    return false;
}

// ---------------------------------------------------------------------------
// The whole analysis

void TFAT::AnalyseSystem(int aDriveNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber)) return;
        if (OnAnalyseProgress) OnAnalyseProgress(0);
        Drives.List[size_t(aDriveNumber)].Analysed = aiPartial;
        AnalysedClusters.clear();
        WaitingClusters.clear();
        analysedSet_.clear();
        waitingSet_.clear();
        refusedSet_.clear();
        parsingLive_ = true;
        lfns_.clear();
        cursor_ = TChainCursor{};
        std::string why;
        if (!GetDriveInfo(Drives.List[size_t(aDriveNumber)], &why)) {
            // A volume whose boot sector leads nowhere is named, never passed over as empty.
            const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
            if (!why.empty())
                NoteFailure("FAT " + d.Drive + (d.FirstSector > 0 ? " (the volume at sector " + std::to_string(d.FirstSector) + ")" : ""),
                            why);
            return;
        }
        Drives.List[size_t(aDriveNumber)].FATInfo.EmptyFolders.clear();
        Drives.List[size_t(aDriveNumber)].FATInfo.FreedFirstClusters.clear();
        Drives.List[size_t(aDriveNumber)].FATInfo.CutFolders.clear();
        // A copy shorter than its volume claims (an image or a card copied short): what lies
        // past its end is said, never taken for empty.
        struct THeld {
            int64_t& Held;
            ~THeld() { Held = -1; }
        } held{heldSectors_};
        {
            const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
            const int64_t source = SourceBytes(d.Drive);
            if (source >= 0 && d.BytesPerSector > 0) {
                const int64_t sectors = std::max<int64_t>(0, source / d.BytesPerSector - std::max<int64_t>(0, d.FirstSector));
                if (sectors < d.SectorsCount) heldSectors_ = sectors;
            }
        }
        if (Drives.List[size_t(aDriveNumber)].DriveSystem == dsFAT32) AnalyseRootDirFAT32(aDriveNumber);
        else AnalyseRootDir(aDriveNumber, nullptr, true);
        AnalyseWaitingClusters(aDriveNumber);
        if (IsAnalysing && !Drives.IsWrongNumber(aDriveNumber)) {
            JudgeDeletedPrognoses(aDriveNumber);
            // Stopped during the closing judgement, the analysis did not reach its end.
            if (IsAnalysing && !Drives.IsWrongNumber(aDriveNumber)) {
                Drives.List[size_t(aDriveNumber)].Analysed = aiFull;
                if (OnAnalyseProgress) OnAnalyseProgress(1);
            }
        }
    } catch (...) {
        NoteCaughtException("FAT analysis");
    }
}
