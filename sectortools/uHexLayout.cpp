// The hex view's geometry: see the header for the model.
#include "sectortools/uHexLayout.h"

#include <algorithm>

// Computes where bytes, sectors and columns fall from two numbers, the data size and the sector
// size, with no drawing and no stored position. Top lines are limited so that the last page stays
// full, and the scroll bar mappings build on that limit. Hit testing uses the same column starts
// as the painter.
int THexLayout::BytesInLine(int64_t Line) const {
    if (Line < 0) return 0;
    const int64_t start = FirstByteOfLine(Line);
    if (start >= size_) return 0;
    return int(std::min<int64_t>(kBytesPerLine, size_ - start));
}

int64_t THexLayout::LineOfSector(int64_t Sector) const {
    if (Sector < 0) return 0;
    return LineOfByte(Sector * bytesPerSector_);
}

bool THexLayout::StartsSector(int64_t Line) const {
    if (Line <= 0) return false;
    // Some sector starts inside the line (sectors need not be a multiple of a line).
    const int64_t start = FirstByteOfLine(Line);
    return (start + kBytesPerLine - 1) / bytesPerSector_ * bytesPerSector_ >= start;
}

int64_t THexLayout::MaxTopLine(int VisibleLines) const {
    const int64_t m = LineCount() - std::max(1, VisibleLines);
    return m > 0 ? m : 0;
}

int64_t THexLayout::ClampTopLine(int64_t Line, int VisibleLines) const {
    return std::clamp<int64_t>(Line, 0, MaxTopLine(VisibleLines));
}

int THexLayout::ScrollMaximum(int VisibleLines) const {
    return int(std::min(MaxTopLine(VisibleLines), kMaxScrollValue));
}

int THexLayout::ScrollValueOfLine(int64_t TopLine, int VisibleLines) const {
    const int64_t maxTop = MaxTopLine(VisibleLines);
    TopLine = std::clamp<int64_t>(TopLine, 0, maxTop);
    if (maxTop <= kMaxScrollValue) return int(TopLine);
    // Proportional: value = TopLine * max / maxTop, without overflowing 64 bits.
    const __int128 v = __int128(TopLine) * kMaxScrollValue / maxTop;
    return int(v);
}

int64_t THexLayout::LineOfScrollValue(int Value, int VisibleLines) const {
    const int64_t maxTop = MaxTopLine(VisibleLines);
    const int64_t v = std::clamp<int64_t>(Value, 0, std::min(maxTop, kMaxScrollValue));
    if (maxTop <= kMaxScrollValue) return v;
    const __int128 line = __int128(v) * maxTop / kMaxScrollValue;
    return int64_t(line);
}

int THexLayout::OffsetDigits() const {
    int digits = 1;
    // Each further hex digit of the last offset adds one: 2^32 + 1 bytes end at 0x100000000, which
    // needs 9.
    for (uint64_t v = uint64_t(size_ > 0 ? size_ - 1 : 0) >> 4; v; v >>= 4) ++digits;
    return std::max(8, digits);
}

THexLayout::THit THexLayout::HitTest(double Cell) const {
    THit hit;
    if (Cell < HexColumnStart() - 1) {
        hit.Area = Cell >= 0 ? TArea::Offset : TArea::None;
        return hit;
    }
    const double textStart = TextColumnStart();
    if (Cell < textStart - 1) {
        hit.Area = TArea::Hex;
        const double c = std::max(0.0, Cell - HexColumnStart());
        int best = 0;
        // The last byte whose start is reached wins. Byte 8 starts at cell 25 but is taken from
        // 24, so the two-cell gap between the groups is shared.
        for (int i = 0; i < kBytesPerLine; ++i)
            if (c >= HexCellOfByte(i) - (i == kGroup ? 1 : 0)) best = i;
        hit.Index = best;
        return hit;
    }
    if (Cell < textStart + kBytesPerLine + 1) {
        hit.Area = TArea::Text;
        hit.Index = std::clamp(int(Cell - textStart), 0, kBytesPerLine - 1);
        return hit;
    }
    return hit;
}
