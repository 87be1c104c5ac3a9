#include "common/uMailBases.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes that remain from Offset to the end of the file; 0 outside it.
int64_t Remaining(const TMailBytes& b, int64_t Offset) {
    if ((!b.Data && !b.Read) || Offset < 0 || Offset >= b.Size) return 0;
    return b.Size - Offset;
}

// Offset + Add, or -1 when the sum would pass the end of the file (or wrap).
int64_t AddWithin(const TMailBytes& b, int64_t Offset, uint64_t Add) {
    if (Offset < 0 || Offset > b.Size) return -1;
    if (Add > uint64_t(b.Size - Offset)) return -1;
    return Offset + int64_t(Add);
}

bool Matches(const TMailBytes& b, int64_t Offset, const uint8_t* Pattern, size_t Count) {
    if (Remaining(b, Offset) < int64_t(Count)) return false;
    if (!b.Data) {
        const std::string got = b.Read(Offset, int64_t(Count));
        return got.size() == Count && std::memcmp(got.data(), Pattern, Count) == 0;
    }
    return std::memcmp(b.Data + Offset, Pattern, Count) == 0;
}

}  // namespace

std::string MailGetBytes(const TMailBytes& Bytes, int64_t Start, int64_t Size) {
    try {
        if (Size <= 0) return {};
        const int64_t n = std::min(Size, Remaining(Bytes, Start));
        if (n <= 0) return {};
        if (!Bytes.Data) {
            std::string got = Bytes.Read(Start, n);
            if (int64_t(got.size()) > n) got.resize(size_t(n));
            return got;
        }
        return std::string(reinterpret_cast<const char*>(Bytes.Data + Start), size_t(n));
    } catch (...) {
        // No bytes: the field reads as empty, never as other bytes.
        return {};
    }
}

uint64_t MailGetData(const TMailBytes& Bytes, int64_t Start, int64_t Count) {
    if (Count <= 0) return 0;
    uint64_t v = 0;
    const int64_t weighted = std::min<int64_t>(Count, 8);
    if (!Bytes.Data) {
        // Bytes that cannot be read count as 0, as those past the end do.
        const std::string got = MailGetBytes(Bytes, Start, weighted);
        for (size_t i = 0; i < got.size(); ++i) v |= uint64_t(uint8_t(got[i])) << (8 * i);
        return v;
    }
    for (int64_t i = 0; i < weighted; ++i) {
        if (Start > INT64_MAX - i) break;
        const int64_t at = Start + i;
        if (Remaining(Bytes, at) > 0) v |= uint64_t(Bytes.Data[at]) << (8 * i);
    }
    return v;
}

// ---------------------------------------------------------------------------
// Header base

bool TbnHasSignature(const TMailBytes& Bytes) {
    static const uint8_t sig[] = {0xFF, 0x01, 0x42, 0x20, 0x34, 0x03};
    return Matches(Bytes, 0, sig, sizeof sig);
}

int64_t TbnRecordCount(const TMailBytes& Bytes) {
    if (!TbnHasSignature(Bytes)) return 0;
    const int32_t n = int32_t(uint32_t(MailGetData(Bytes, 280, 4)));
    return n <= 0 ? 0 : std::min<int64_t>(n, kTbnMaxRecords);
}

int64_t TbnRecordOffset(const TMailBytes& Bytes, int64_t Index) {
    const int64_t d = int64_t(MailGetData(Bytes, 284, 4));
    const int64_t t = int64_t(MailGetData(Bytes, d + 16, 4));
    return t + 64 * Index;
}

bool TbnReadRecord(const TMailBytes& Bytes, int64_t R, std::vector<TTbnField>& Fields, const TMailPump& Pump) {
    Fields.clear();
    try {
        if (R < 0 || AddWithin(Bytes, R, 64) < 0) return false;
        const uint64_t p = MailGetData(Bytes, R, 7);
        if (p > uint64_t(Bytes.Size) || AddWithin(Bytes, int64_t(p), 8) < 0) return false;
        const int64_t P = int64_t(p);
        const uint64_t firstType = MailGetData(Bytes, P + 12, 4);
        if (firstType == 0 || firstType >= 256) return false;
        const uint64_t total = MailGetData(Bytes, P, 4);
        uint64_t sum = 0;
        int64_t f = P + 12;
        // Every field moves on by at least 9 bytes and must lie inside the file: the walk
        // ends by itself within the file.
        for (;;) {
            const int64_t head = AddWithin(Bytes, f, 8);
            if (head < 0) break;
            const uint32_t type = uint32_t(MailGetData(Bytes, f, 4));
            const uint64_t len = MailGetData(Bytes, f + 4, 4);
            if (type == 0 || len == 0) break;
            const int64_t end = AddWithin(Bytes, head, len);
            if (end < 0) break;
            Fields.push_back({type, MailGetBytes(Bytes, head, int64_t(len))});
            sum += len + 8;
            if (sum >= total) break;
            if (Pump) Pump();
            f = end;
        }
        if (Pump) Pump();
        return true;
    } catch (...) {
        // The record is not read: the mail base preview passes over it.
        return false;
    }
}

// ---------------------------------------------------------------------------
// Message base

bool TbbHasSignature(const TMailBytes& Bytes) {
    static const uint8_t sig[] = {0x20, 0x06, 0x79, 0x19};
    return Matches(Bytes, 0, sig, sizeof sig);
}

int64_t TbbFirstRecord(const TMailBytes& Bytes) { return int64_t(MailGetData(Bytes, 4, 4)); }

bool TbbReadRecordAt(const TMailBytes& Bytes, int64_t& R, int64_t& Start, int64_t& Size, bool& Valid) {
    static const uint8_t mark[] = {0x21, 0x09, 0x70, 0x19, 0x30, 0x00, 0x00, 0x00};
    Start = Size = 0;
    Valid = false;
    if (!Matches(Bytes, R, mark, sizeof mark)) return false;
    // Twelve bytes of which the last four carry no weight: an eight-byte length.
    const uint64_t len = MailGetData(Bytes, R + 36, 12);
    Start = R + 48;
    const int64_t remaining = Remaining(Bytes, Start);
    Size = int64_t(std::min<uint64_t>(len, uint64_t(remaining)));
    const int64_t next = AddWithin(Bytes, std::min(Start, Bytes.Size), len);
    R = next < 0 ? Bytes.Size : next;
    Valid = Start != 0 && len != 0 && Size > 0;
    return true;
}

// ---------------------------------------------------------------------------
// Mailbox

namespace {

// The offset of the first Pattern at or after From, or -1; with LineStart only one that
// begins the file or follows a line end (LF or CR). Searched in 128 KiB windows that overlap
// by the pattern's length; with LineStart each window also holds the byte before the first
// place it searches, so the byte before a match is always at hand.
int64_t FindInWindows(const TMailBytes& Bytes, const std::string& Pattern, int64_t From, const TMailPump& Pump, bool LineStart) {
    try {
        const int64_t m = int64_t(Pattern.size());
        if (m == 0 || From < 0 || From >= Bytes.Size || (!Bytes.Data && !Bytes.Read)) return -1;
        std::string window;
        bool cut = false;
        while (From < Bytes.Size && !cut) {
            const int64_t lead = LineStart && From > 0 ? 1 : 0;
            const int64_t windowStart = From - lead;
            int64_t windowEnd = std::min(Bytes.Size, windowStart + kMboxWindow);
            const uint8_t* begin = Bytes.Data ? Bytes.Data + windowStart : nullptr;
            if (!Bytes.Data) {
                // A window that cannot be read in full ends where its bytes end.
                window = MailGetBytes(Bytes, windowStart, windowEnd - windowStart);
                begin = reinterpret_cast<const uint8_t*>(window.data());
                cut = int64_t(window.size()) < windowEnd - windowStart;
                if (cut) windowEnd = windowStart + int64_t(window.size());
                if (int64_t(window.size()) <= lead) break;
            }
            const uint8_t* end = begin + (windowEnd - windowStart);
            for (const uint8_t* at = begin + lead; at < end;) {
                const uint8_t* hit = std::search(at, end, Pattern.begin(), Pattern.end(), [](uint8_t a, char b) { return a == uint8_t(b); });
                if (hit == end) break;
                if (!LineStart || hit == begin || hit[-1] == '\n' || hit[-1] == '\r') return windowStart + (hit - begin);
                at = hit + 1;
            }
            if (windowEnd >= Bytes.Size || cut) break;
            // The next window starts a pattern's length back, so no match is lost at a seam.
            From = windowEnd - (m - 1);
            if (Pump) Pump();
        }
    } catch (...) {
        // Not found: the mail base preview ends its list there.
    }
    return -1;
}

}  // namespace

int64_t MailFindBytes(const TMailBytes& Bytes, const std::string& Pattern, int64_t From, const TMailPump& Pump) {
    return FindInWindows(Bytes, Pattern, From, Pump, false);
}

int64_t MboxFindSeparator(const TMailBytes& Bytes, int64_t From, const TMailPump& Pump) {
    return FindInWindows(Bytes, "From ", From, Pump, true);
}

bool MboxIsMailbox(const TMailBytes& Bytes) {
    const int64_t first = MailFindBytes(Bytes, "From", 0);
    return first >= 0 && first <= kMboxMaxFirstFrom;
}

std::vector<TMailPiece> MboxPieces(const TMailBytes& Bytes, const TMailPump& Pump) {
    std::vector<TMailPiece> pieces;
    try {
        if (!MboxIsMailbox(Bytes)) return pieces;
        // The first piece starts at the first "From"; each piece runs to the next separator
        // line, so the text of a message ("From" in a sentence, ">From ", a quoted "From:"
        // header) stays in its message.
        int64_t start = MailFindBytes(Bytes, "From", 0);
        while (start >= 0 && start < Bytes.Size) {
            const int64_t next = MboxFindSeparator(Bytes, start + 1, Pump);
            if (next < 0) {
                pieces.push_back({start, Bytes.Size - start});
                break;
            }
            pieces.push_back({start, next - start});
            start = next;
        }
    } catch (...) {
        // The messages found before the fault are kept; the preview lists what was read.
    }
    return pieces;
}
