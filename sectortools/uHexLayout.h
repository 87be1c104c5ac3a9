// The hex view's geometry without a painter: lines of 16 bytes, the offset, hex and text
// columns measured in character cells, sector lines, and the mapping of 64-bit line numbers
// onto the 32-bit scroll bar.
//
// A line holds BytesPerLine bytes; line L starts at byte L * BytesPerLine. The offset column
// is wide enough for the largest offset in hexadecimal (at least 8 digits). The hex column
// shows each byte as two digits and a space, with one more space after every group of 8;
// the text column shows one cell per byte. A sector line is drawn above every line that
// starts a sector (BytesPerSector bytes), the first excepted. A scroll bar reaches at most
// kMaxScrollValue; longer data scroll proportionally, and the ends map exactly onto the
// first and the last page.
#pragma once

#include <cstdint>

class THexLayout {
public:
    static constexpr int kBytesPerLine = 16;
    static constexpr int kGroup = 8;
    static constexpr int64_t kMaxScrollValue = 1 << 30;

    enum class TArea { None, Offset, Hex, Text };
    struct THit {
        TArea Area = TArea::None;
        int Index = -1;  // byte within the line, 0 .. BytesPerLine - 1
    };

    void SetDataSize(int64_t Size) { size_ = Size < 0 ? 0 : Size; }
    void SetBytesPerSector(int Bytes) { bytesPerSector_ = Bytes > 0 ? Bytes : 512; }
    int64_t DataSize() const { return size_; }
    int BytesPerSector() const { return bytesPerSector_; }

    // Lines that hold data (0 for no data).
    int64_t LineCount() const { return (size_ + kBytesPerLine - 1) / kBytesPerLine; }
    static int64_t LineOfByte(int64_t Offset) { return Offset < 0 ? 0 : Offset / kBytesPerLine; }
    static int64_t FirstByteOfLine(int64_t Line) { return Line * kBytesPerLine; }
    // Bytes of a line that hold data (0 past the end).
    int BytesInLine(int64_t Line) const;
    // The first line of a sector and the sector that holds a byte.
    int64_t LineOfSector(int64_t Sector) const;
    int64_t SectorOfByte(int64_t Offset) const { return Offset / bytesPerSector_; }
    // Whether a sector line is drawn above Line.
    bool StartsSector(int64_t Line) const;
    // The highest top line for a page of VisibleLines lines (the last page is full).
    int64_t MaxTopLine(int VisibleLines) const;
    int64_t ClampTopLine(int64_t Line, int VisibleLines) const;

    // Scroll bar: its maximum for a page, and the mapping both ways.
    int ScrollMaximum(int VisibleLines) const;
    int ScrollValueOfLine(int64_t TopLine, int VisibleLines) const;
    int64_t LineOfScrollValue(int Value, int VisibleLines) const;

    // Columns in character cells from the left edge (each column has a one-cell margin).
    int OffsetDigits() const;
    int OffsetColumnStart() const { return 1; }
    int HexColumnStart() const { return OffsetColumnStart() + OffsetDigits() + 2; }
    static int HexCellOfByte(int Index) { return Index * 3 + (Index >= kGroup ? 1 : 0); }
    int HexColumnWidth() const { return HexCellOfByte(kBytesPerLine - 1) + 2; }
    int TextColumnStart() const { return HexColumnStart() + HexColumnWidth() + 2; }
    int TotalCells() const { return TextColumnStart() + kBytesPerLine + 1; }
    // What lies under a character cell (cells may be fractional: the caller divides x by the
    // cell width). Positions between two hex bytes belong to the nearer one's left byte.
    THit HitTest(double Cell) const;

private:
    int64_t size_ = 0;
    int bytesPerSector_ = 512;
};
