// One disk of the disk map: a strip of cells, the first for the disk itself and one per volume
// on it, each volume as wide as its share of the disk allows and marked with the colour of its
// file system.
//
// The arithmetic lives in free functions without a widget (the order of the volumes, their
// packing into rows that never overlap, the shares and the column widths), so that it can be
// checked alone: a share is half by size and half equal, clamped so that volumes larger than
// their disk (a misread table, an image cut short) never push a width below zero, and the
// widths of a row always add up to the row's width. A strip draws its rows itself: each row is
// one owner-drawn widget (named dgVolumes<row>) 70 pixels high; the disk cell is the strip's
// own background, in the state of the disk's cell.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class TDiskMapRow;

// ---------------------------------------------------------------------------
// Layout arithmetic.

// A volume to be placed, with its drive-list position on the disk.
struct TItem {
    int32_t aDriveNumber = -1;
    int64_t StartingSector = 0;
    int64_t SectorsCount = 0;
};
using TItems = std::vector<TItem>;

// Inserts volumes in arrival order: each goes before the trailing items that start at a larger
// sector and share its Drive string; items of equal start keep their order of arrival.
// DriveStrings[i] is the Drive string of Arrival[i].
TItems OrderDiskMapItems(const TItems& Arrival, const std::vector<std::string>& DriveStrings);
// Packs items into rows: each goes to the first row whose last item ends at or before its
// start, else into a new row. The result holds item indexes per row; with no items, one
// empty row (the disk cell alone).
std::vector<std::vector<int>> LayOutDiskMapRows(const TItems& Items);
// The shares of the volume cells of one row: (size / disk + 1 / n) / 2, or 0.5 / n for a disk
// of size 0; each size ratio is clamped to [0, 1] and the ratios scaled down when together
// they exceed the disk, so that the shares add up to at most 1.
std::vector<double> ComputeDiskMapShares(const std::vector<int64_t>& VolumeBytes, int64_t DiskBytes);
// The column widths of a row GridWidth pixels wide: column 0 (the disk) 160 pixels, or as
// many as DiskWidth asks for its texts up to a third of the row, or the whole width when
// there are no volume cells; every volume column Trunc((GridWidth - disk) x share), the last
// taking whatever is left. Never negative; they add up to GridWidth (0 for a negative width).
std::vector<int> DiskMapColumnWidths(int GridWidth, const std::vector<double>& Shares, int DiskWidth = 160);
// The colour of the file-system mark of a drive system (TDriveSystem).
QColor DiskMapSystemColor(int DriveSystem);

// ---------------------------------------------------------------------------
// One disk's strip.

// An area of a cell whose text did not fit, with the full text to show there as a hint.
struct TCellHintInfo {
    QRect aRect;  // in cell coordinates
    QString Hint;
};
using TCellHints = std::vector<TCellHintInfo>;
struct TCell {
    double rSize = 0;
    int32_t aDriveNumber = -1;
    TCellHints Hints;
};
struct TLine {
    std::vector<TCell> Cells;  // cell 0 is the disk itself
    TDiskMapRow* DrawGrid = nullptr;
    int CurrentCol = -1;  // the row's current cell, -1 when none
};
using TLines = std::vector<TLine>;

class TfrDiskManagerDrive : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 70;
    static constexpr int DiskColumnWidth = 160;

    explicit TfrDiskManagerDrive(QWidget* parent = nullptr);
    ~TfrDiskManagerDrive() override;

    // Writing the number rebuilds the strip (an invalid number leaves it empty).
    void SetPhysicalDriveNumber(int Number);
    int PhysicalDriveNumber() const { return FPhysicalDriveNumber; }
    QString PhysicalDriveName() const { return FPhysicalDriveName; }
    void SetPhysicalDriveName(const QString& Name) { FPhysicalDriveName = Name; }
    // The width the disk cell takes to show its texts whole (at least DiskColumnWidth), and
    // the width it is given (the map gives every strip the widest of theirs).
    int DiskCellTextWidth() const;
    void SetDiskCellWidth(int Width);
    // Selects the cells of a drive (every row is examined); true when one was found.
    bool SetVolumeNumber(int NewNumber, bool CalledByOutside);
    void ChangeFocus(bool IsFocused);
    void SelectSell(bool SelectFirstLine, bool SelectFirstCell);
    // The hint of the cut text under a position of a row (empty: none) and where to show it.
    QString GetHint(TDiskMapRow* aDrawGrid, const QPoint& CursorPos, QPoint& HintPos);
    void Repaint();
    // The context menu's actions, in order (null for a separator), the Open action run by a
    // double click, and the two the Delete key runs.
    void SetActions(const std::vector<QAction*>& Menu, QAction* Open, QAction* CloseVirtual, QAction* Unmount);

    TLines Lines;
    int SelectedVolume() const { return FSelectedVolume; }
    bool CanCallOnVolumeNumberChanged = true;

    std::function<void(TfrDiskManagerDrive* Sender, int DriveNumber)> OnVolumeNumberChanged;
    std::function<void(TfrDiskManagerDrive* Sender, int Direction)> OnMouseWeel;
    std::function<void(TfrDiskManagerDrive* Sender, bool IsNext, bool SelectFirstCell)> OnSelectNextPhysicalDrive;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TDiskMapRow;
    void Clear();
    void BuildLines();
    void ComputeShares();
    void SetColumnWidths(TLine& Line);
    int CellState(const TLine& Line, int Row, int Col) const;
    void PaintRow(TDiskMapRow* Grid, QPainter& p);
    void PaintDiskCell(QPainter& p, TLine& Line, const QRect& r, int State);
    void PaintVolumeCell(QPainter& p, TCell& Cell, const QRect& r, int State);
    void SelectCell(int Row, int Col, bool Report);
    void MouseMoved(int Row, int Col);
    void KeyPressed(int Row, int Key);
    void tmrSelectTimer();
    void tmrDeleteKeyDownTimer();
    int RowOf(const TDiskMapRow* Grid) const;

    int FPhysicalDriveNumber = -1;
    QString FPhysicalDriveName;
    int FDiskCellWidth = DiskColumnWidth;
    int FSelectedVolume = -1;
    bool FFocused = false;
    int FHighLightedLine = -1, FHighLightedCol = -1;
    int FPressedKey = 0, FPressedLine = -1;
    QTimer tmrSelect, tmrDeleteKeyDown;
    QMenu* pmMain = nullptr;
    QPointer<QAction> FOpen, FCloseVirtual, FUnmount;
};

// One row of a strip: draws its cells and passes the mouse, keys and hints to the strip.
class TDiskMapRow : public QWidget {
    Q_OBJECT
public:
    TDiskMapRow(TfrDiskManagerDrive* strip, int row);
    // The column under an x position, -1 beyond the cells; the rectangle of a column.
    int ColumnAt(int x) const;
    QRect CellRect(int col) const;
    std::vector<int> Widths;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    TfrDiskManagerDrive* FStrip;
};
