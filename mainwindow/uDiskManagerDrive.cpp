// One disk's strip of the disk map: the layout arithmetic, the rows, the cell states and
// drawing, the hints of cut texts, and the mouse and keys.
#include "mainwindow/uDiskManagerDrive.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "gui/uListViews.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "gui/uControls.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "engine/e_uDrives.h"
#include "gui/uStyle.h"
#include "engine/e_uFailures.h"

// ---------------------------------------------------------------------------
// Layout arithmetic

TItems OrderDiskMapItems(const TItems& Arrival, const std::vector<std::string>& DriveStrings) {
    // drives runs parallel to items, since the walk below needs the Drive string of each placed
    // item.
    TItems items;
    std::vector<std::string> drives;
    for (size_t i = 0; i < Arrival.size(); ++i) {
        const std::string& d = i < DriveStrings.size() ? DriveStrings[i] : std::string();
        // The walk back stops at the first item with another Drive string, so the result need not
        // be sorted as a whole. With starts 100 (string A), 200 (B) and 50 (B), the last passes
        // 200, stops at A and the order is 100, 50, 200.
        size_t at = items.size();
        while (at > 0 && items[at - 1].StartingSector > Arrival[i].StartingSector && drives[at - 1] == d) --at;
        // Both inserts use the same position; if they drifted apart, the loop would compare the
        // start of one item with the string of another.
        items.insert(items.begin() + std::ptrdiff_t(at), Arrival[i]);
        drives.insert(drives.begin() + std::ptrdiff_t(at), d);
    }
    return items;
}

// First fit in the given order. For start and length 0+100, 50+100 and 100+50, the second overlaps
// the first and opens row 1, while the third returns to row 0, because that row ends at 100.
std::vector<std::vector<int>> LayOutDiskMapRows(const TItems& Items) {
    std::vector<std::vector<int>> rows;
    for (size_t i = 0; i < Items.size(); ++i) {
        bool placed = false;
        for (auto& row : rows) {
            const TItem& last = Items[size_t(row.back())];
            // 64-bit compare; a sum that would overflow counts as never ending before.
            const int64_t end = last.SectorsCount > INT64_MAX - last.StartingSector ? INT64_MAX
                                                                                   : last.StartingSector + last.SectorsCount;
            // An end equal to the next start counts as free, so volumes that touch share a row.
            if (end <= Items[i].StartingSector) {
                row.push_back(int(i));
                placed = true;
                break;
            }
        }
        if (!placed) rows.push_back({int(i)});
    }
    // The empty row is added after the loop, so row.back() above is always called on a row that
    // holds an item.
    if (rows.empty()) rows.emplace_back();
    return rows;
}

// The equal half gives even a tiny volume 1/(2n) of the room, so it stays visible. On a disk of
// 100 bytes, volumes of 30 and 50 get (0.3 + 0.5) / 2 = 0.4 and (0.5 + 0.5) / 2 = 0.5.
std::vector<double> ComputeDiskMapShares(const std::vector<int64_t>& VolumeBytes, int64_t DiskBytes) {
    const size_t n = VolumeBytes.size();
    std::vector<double> shares(n, 0);
    if (n == 0) return shares;
    // An unknown or zero disk size would divide by zero below. The equal shares used instead add
    // up to 0.5, and DiskMapColumnWidths gives the remainder to the last column.
    if (DiskBytes <= 0) {
        std::fill(shares.begin(), shares.end(), 0.5 / double(n));
        return shares;
    }
    std::vector<double> ratio(n);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        // A negative volume size counts as 0, and a volume larger than the disk counts as the
        // whole disk.
        ratio[i] = std::clamp(double(std::max<int64_t>(VolumeBytes[i], 0)) / double(DiskBytes), 0.0, 1.0);
        sum += ratio[i];
    }
    // Two volumes of 100 and 300 bytes on a disk of 100 both clamp to 1; their sum of 2 scales
    // them to 0.5, and both shares come out as 0.5.
    for (size_t i = 0; i < n; ++i) shares[i] = ((sum > 1 ? ratio[i] / sum : ratio[i]) + 1.0 / double(n)) / 2;
    return shares;
}

// With a width of 1000, the default disk width and shares 0.5 and 0.25, the disk takes 160 and
// leaves 840. The first volume gets 420 and the last gets the remaining 420, not the 210 its share
// would give.
std::vector<int> DiskMapColumnWidths(int GridWidth, const std::vector<double>& Shares, int DiskWidth) {
    const int width = std::max(GridWidth, 0);
    std::vector<int> w(Shares.size() + 1, 0);
    if (Shares.empty()) {
        w[0] = width;
        return w;
    }
    // The third of the row limits only a wish above 160. For DiskWidth 400 a row of 900 gives 300;
    // a row of 100 gives the disk all 100 and leaves no room for volumes.
    w[0] = std::min(std::max(TfrDiskManagerDrive::DiskColumnWidth, std::min(DiskWidth, width / 3)), width);
    const int room = width - w[0];
    int used = w[0];
    for (size_t i = 0; i + 1 < Shares.size(); ++i) {
        // Converting a NaN or infinite product to int is undefined, so such a share counts as 0.
        const double s = std::isfinite(Shares[i]) ? std::clamp(Shares[i], 0.0, 1.0) : 0.0;
        // The upper bound keeps used from passing width, so neither this range nor the last column
        // can turn negative.
        w[i + 1] = std::clamp(int(std::trunc(double(room) * s)), 0, width - used);
        used += w[i + 1];
    }
    w.back() = width - used;
    return w;
}

QColor DiskMapSystemColor(int DriveSystem) {
    switch (DriveSystem) {
    case dsUnknown: return QColor(255, 68, 68);
    case dsFAT12:
    case dsFAT16:
    case dsFAT32: return QColor(0, 204, 0);
    case dsNTFS: return QColor(0, 170, 255);
    case dsLinux: return QColor(238, 238, 0);
    // Any other value gets grey; red is kept for dsUnknown.
    default: return QColor(170, 170, 170);
    }
}

// ---------------------------------------------------------------------------
// The strip

TfrDiskManagerDrive::TfrDiskManagerDrive(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frDiskManagerDrive"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 4, 2, 4);
    v->setSpacing(0);
    // BuildLines adds these margins and those of the layout to the strip's fixed height, so it
    // follows when they change.
    setContentsMargins(0, 1, 0, 1);
    // The timers move the work of a key out of the key event: the handler returns first, and the
    // selection report or the action runs from the event loop about a millisecond later.
    for (QTimer* t : {&tmrSelect, &tmrDeleteKeyDown}) {
        t->setInterval(1);
        t->setSingleShot(true);
    }
    connect(&tmrSelect, &QTimer::timeout, this, &TfrDiskManagerDrive::tmrSelectTimer);
    connect(&tmrDeleteKeyDown, &QTimer::timeout, this, &TfrDiskManagerDrive::tmrDeleteKeyDownTimer);
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    Clear();
}

// The rows are also child widgets, but deleting one removes it from its parent, so the QWidget
// destructor does not delete it again.
TfrDiskManagerDrive::~TfrDiskManagerDrive() { Clear(); }

void TfrDiskManagerDrive::SetActions(const std::vector<QAction*>& Menu, QAction* Open, QAction* CloseVirtual,
                                     QAction* Unmount) {
    // Clearing deletes the separators, which the menu owns, while actions owned elsewhere are
    // merely removed from it. The method can therefore be called again with the same actions.
    pmMain->clear();
    for (QAction* a : Menu) {
        if (a) pmMain->addAction(a);
        else pmMain->addSeparator();
    }
    // These three are QPointers and turn null if the action is destroyed, which is why they are
    // tested before use.
    FOpen = Open;
    FCloseVirtual = CloseVirtual;
    FUnmount = Unmount;
}

// Deletes the row widgets at once, so it must not run while one of them is still handling an
// event. The disk's name, the disk cell width and the focus flag survive a rebuild.
void TfrDiskManagerDrive::Clear() {
    for (TLine& l : Lines) delete l.DrawGrid;
    Lines.clear();
    FPhysicalDriveNumber = FSelectedVolume = FHighLightedLine = FHighLightedCol = -1;
}

// Reports are held back during the rebuild. An exception from the build is caught here, so the
// flag is raised again on both paths.
void TfrDiskManagerDrive::SetPhysicalDriveNumber(int Number) {
    CanCallOnVolumeNumberChanged = false;
    try {
        Clear();
        if (!Drives.IsWrongNumber(Number)) {
            // Clear has just set the number to -1, and BuildLines reads it, so it is assigned
            // between the two calls.
            FPhysicalDriveNumber = Number;
            BuildLines();
        }
    } catch (...) {
        NoteCaughtException("disk map of disk " + std::to_string(Number));
    }
    CanCallOnVolumeNumberChanged = true;
}

// Gathers the disk's volumes, orders and packs them, then makes one widget per row. If volume 4
// overlaps 3 and 5 follows 3, the rows are disk, 3, 5 and disk, 4.
void TfrDiskManagerDrive::BuildLines() {
    TItems arrival;
    std::vector<std::string> strings;
    for (int v : Drives.GetPhysicalDriveVolumes(FPhysicalDriveNumber, false)) {
        // A skipped volume adds to neither list, which keeps strings[i] the string of arrival[i].
        if (Drives.IsWrongNumber(v)) continue;
        const TDriveInfo& d = Drives.List[size_t(v)];
        arrival.push_back({v, d.FirstSector, d.SectorsCount});
        strings.push_back(d.Drive);
    }
    const TItems items = OrderDiskMapItems(arrival, strings);
    const auto rows = LayOutDiskMapRows(items);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    for (size_t r = 0; r < rows.size(); ++r) {
        TLine line;
        // Every row gets a disk cell, though PaintRow draws its texts in row 0 alone. Volumes thus
        // start at column 1 in all rows and line up beside the disk.
        line.Cells.push_back({0, FPhysicalDriveNumber, {}});
        for (int i : rows[r]) line.Cells.push_back({0, items[size_t(i)].aDriveNumber, {}});
        line.DrawGrid = new TDiskMapRow(this, int(r));
        layout->addWidget(line.DrawGrid);
        Lines.push_back(std::move(line));
    }
    const QMargins m = layout->contentsMargins();
    // Two rows give 2 x 70 + 4 + 4 + 1 + 1 = 150 pixels.
    setFixedHeight(int(Lines.size()) * RowHeight + m.top() + m.bottom() + contentsMargins().top() + contentsMargins().bottom());
    ComputeShares();
}

// Shares are worked out row by row, so n is the number of volumes in that row and a volume alone
// in its row is drawn wide. The pixel widths follow in Repaint.
void TfrDiskManagerDrive::ComputeShares() {
    const int64_t disk = Drives.KnownSize(FPhysicalDriveNumber);
    for (TLine& line : Lines) {
        std::vector<int64_t> bytes;
        for (size_t c = 1; c < line.Cells.size(); ++c) bytes.push_back(Drives.KnownSize(line.Cells[c].aDriveNumber));
        // The disk cell has no share, so cell c takes shares[c - 1].
        const std::vector<double> shares = ComputeDiskMapShares(bytes, disk);
        for (size_t c = 1; c < line.Cells.size(); ++c) line.Cells[c].rSize = shares[c - 1];
    }
    Repaint();
}

// Turns the stored shares into pixels for the row's present width. Widths ends up with one entry
// per cell, the disk included, which ColumnAt and CellRect rely on.
void TfrDiskManagerDrive::SetColumnWidths(TLine& Line) {
    if (!Line.DrawGrid) return;
    std::vector<double> shares;
    for (size_t c = 1; c < Line.Cells.size(); ++c) shares.push_back(Line.Cells[c].rSize);
    Line.DrawGrid->Widths = DiskMapColumnWidths(Line.DrawGrid->width(), shares, FDiskCellWidth);
}

// The offsets must match PaintDiskCell: names start at 48 and the lower texts at 8, both ending 8
// before the edge. Names 200 wide and lower texts 150 wide need max(160, 256, 166) = 256.
int TfrDiskManagerDrive::DiskCellTextWidth() const {
    if (Drives.IsWrongNumber(FPhysicalDriveNumber)) return DiskColumnWidth;
    const TDriveInfo& d = Drives.List[size_t(FPhysicalDriveNumber)];
    const QFontMetrics fm(font());
    // As the disk cell places them: the names beside the icon, the size and the type below.
    const int beside = std::max(fm.horizontalAdvance(FPhysicalDriveName), fm.horizontalAdvance(QString::fromStdString(d.Caption)));
    const int below =
        std::max(fm.horizontalAdvance(QString::fromStdString(FormatFileSize(Drives.KnownSize(FPhysicalDriveNumber)))),
                 fm.horizontalAdvance(QString::fromStdString(Drives.GetDriveTypeCaption(FPhysicalDriveNumber))));
    return std::max({DiskColumnWidth, 48 + beside + 8, 8 + below + 8});
}

void TfrDiskManagerDrive::SetDiskCellWidth(int Width) {
    if (Width == FDiskCellWidth) return;
    // This is a wish; DiskMapColumnWidths may grant less in a narrow row.
    FDiskCellWidth = Width;
    Repaint();
}

// Widths are renewed before the paint is requested, because painting, hit tests and hints all read
// them. The strip is updated too, as it draws the disk cell's background.
void TfrDiskManagerDrive::Repaint() {
    for (TLine& l : Lines) {
        SetColumnWidths(l);
        if (l.DrawGrid) l.DrawGrid->update();
    }
    update();
}

void TfrDiskManagerDrive::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Repaint();
}

// Rows are found by pointer. The -1 for an unknown widget is accepted by the callers: selecting
// and painting return early, and a hint comes back empty.
int TfrDiskManagerDrive::RowOf(const TDiskMapRow* Grid) const {
    for (size_t r = 0; r < Lines.size(); ++r)
        if (Lines[r].DrawGrid == Grid) return int(r);
    return -1;
}

// Marks cells without calling OnVolumeNumberChanged or moving the keyboard focus. When the number
// is not found, the earlier selection is gone and SelectedVolume is -1.
bool TfrDiskManagerDrive::SetVolumeNumber(int NewNumber, bool CalledByOutside) {
    bool found = false;
    FSelectedVolume = -1;
    CanCallOnVolumeNumberChanged = !CalledByOutside;
    for (TLine& line : Lines) {
        line.CurrentCol = -1;
        // The search includes column 0, so the disk's own number marks the disk cell of every row;
        // a volume's number marks its own cell.
        for (size_t c = 0; c < line.Cells.size(); ++c)
            if (line.Cells[c].aDriveNumber == NewNumber) {
                FSelectedVolume = NewNumber;
                line.CurrentCol = int(c);
                found = true;
                break;
            }
        if (line.DrawGrid) line.DrawGrid->update();
    }
    update();
    CanCallOnVolumeNumberChanged = true;
    return found;
}

// A row out of range changes nothing, while a column out of range, such as a click beyond the
// cells, clears the selection and is reported as -1.
void TfrDiskManagerDrive::SelectCell(int Row, int Col, bool Report) {
    if (Row < 0 || size_t(Row) >= Lines.size()) return;
    for (TLine& line : Lines) {
        line.CurrentCol = -1;
        if (line.DrawGrid) line.DrawGrid->update();
    }
    TLine& line = Lines[size_t(Row)];
    if (Col >= 0 && size_t(Col) < line.Cells.size()) line.CurrentCol = Col;
    FSelectedVolume = line.CurrentCol >= 0 ? line.Cells[size_t(Col)].aDriveNumber : -1;
    // The arrow keys are handled by the row that has the focus, so it must follow the selection.
    if (line.DrawGrid) line.DrawGrid->setFocus();
    update();
    // The report comes last, when the selection and the focus request are already in place for a
    // callback that reads or changes them.
    if (Report && CanCallOnVolumeNumberChanged && OnVolumeNumberChanged) OnVolumeNumberChanged(this, FSelectedVolume);
}

// IsFocused is the caller's word on whether this strip is the active one; CellState uses it to
// choose between the full and the greyed selection. Gaining it also passes the keyboard to a row
// with a current cell.
void TfrDiskManagerDrive::ChangeFocus(bool IsFocused) {
    if (FFocused == IsFocused) return;
    FFocused = IsFocused;
    for (TLine& l : Lines)
        if (l.DrawGrid) {
            if (FFocused && l.CurrentCol >= 0) l.DrawGrid->setFocus();
            l.DrawGrid->update();
        }
    update();
}

void TfrDiskManagerDrive::SelectSell(bool SelectFirstLine, bool SelectFirstCell) {
    if (Lines.empty()) return;
    const int row = SelectFirstLine ? 0 : int(Lines.size()) - 1;
    const TLine& line = Lines[size_t(row)];
    // A row without volumes has only column 0, so the disk cell is taken there even when the first
    // volume was asked for.
    SelectCell(row, SelectFirstCell || line.Cells.size() == 1 ? 0 : 1, true);
}

// Searches the areas CellText recorded at the last paint. They are relative to the cell, so the
// cursor is moved into cell coordinates first, and the answer is moved back and mapped to the
// screen.
QString TfrDiskManagerDrive::GetHint(TDiskMapRow* aDrawGrid, const QPoint& CursorPos, QPoint& HintPos) {
    const int row = RowOf(aDrawGrid);
    if (row < 0) return {};
    const int col = aDrawGrid->ColumnAt(CursorPos.x());
    if (col < 0 || size_t(col) >= Lines[size_t(row)].Cells.size()) return {};
    const QRect cell = aDrawGrid->CellRect(col);
    const QPoint at = CursorPos - cell.topLeft();
    for (const TCellHintInfo& h : Lines[size_t(row)].Cells[size_t(col)].Hints)
        if (h.aRect.adjusted(0, 0, 1, 1).contains(at)) {
            HintPos = aDrawGrid->mapToGlobal(QPoint(h.aRect.left() + cell.left() - 8, h.aRect.top() + cell.top() - 6));
            return h.Hint;
        }
    return {};
}

// ---------------------------------------------------------------------------
// Drawing

int TfrDiskManagerDrive::CellState(const TLine& Line, int Row, int Col) const {
    // The disk column counts as one cell across all rows, so its highlight ignores the row.
    const bool hot = Col == FHighLightedCol && (Row == FHighLightedLine || FHighLightedCol == 0);
    // A selected volume is 3 in the active strip, 5 in another and 6 under the mouse. The disk
    // cell never takes a hot look: under the mouse it is 3 when selected, else 1.
    if (Col == Line.CurrentCol) {
        if (hot) return Col > 0 ? 6 : 3;
        return FFocused ? 3 : 5;
    }
    return hot && Col > 0 ? 2 : 1;
}

namespace {
// The item background of a cell in a state (1 normal, 2 hot, 3 selected, 5 selected without
// focus, 6 hot and selected): a framed box, the list's selection look over it.
void DrawCellBackground(QPainter& p, const QWidget* w, const QRect& r, int state) {
    p.save();
    p.setPen(DarkenColor(w->palette().color(QPalette::Button), 20));
    p.setBrush(w->palette().color(QPalette::Base));
    // A pen one pixel wide draws the outline one pixel past the rectangle's width and height, so
    // both are reduced to stay inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
    // State 5 sets both the selected and the greyed flag; state 1 sets none and keeps the plain
    // box.
    unsigned flags = 0;
    if (state == 2 || state == 6) flags |= cdisHot;
    if (state == 3 || state == 5 || state == 6) flags |= cdisSelected;
    if (state == 5) flags |= cdisGrayed;
    if (flags) DrawListItemBackground(&p, w, r.adjusted(1, 1, -1, -1), flags);
}

// Places within a cell Width pixels wide: under right-to-left reading, measured from the
// cell's right edge.
QRect CellPlace(int Width, int Left, int Top, int W, int H, bool RightToLeft) {
    // An icon 32 wide at 8 in a cell of 200 is placed at 200 - 8 - 32 = 160 when mirrored, again 8
    // pixels from its leading edge.
    return RightToLeft ? QRect(Width - Left - W, Top, W, H) : QRect(Left, Top, W, H);
}

// Draws a text cut to fit between Left and Right (from the leading edge of a cell Width
// wide); records a hint area when it was cut.
void CellText(QPainter& p, TCellHints& hints, const QString& text, int left, int top, int right, int width,
              const QColor& colour) {
    if (text.isEmpty() || right <= left) return;
    const QFontMetrics fm(p.font());
    const QString shown = fm.elidedText(text, Qt::ElideRight, right - left);
    const QRect place = CellPlace(width, left, top, right - left, fm.height(), p.layoutDirection() == Qt::RightToLeft);
    p.setPen(colour);
    p.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, LtrRun(shown));
    // The full text is measured, not the shortened one, and the hint keeps the full text. place is
    // in cell coordinates because the callers have moved the painter's origin to the cell.
    if (fm.horizontalAdvance(text) > right - left) hints.push_back({place, text});
}
}  // namespace

void TfrDiskManagerDrive::paintEvent(QPaintEvent*) {
    // The disk cell is the strip itself: one item background in the disk cell's state.
    QPainter p(this);
    // The row widgets lie on top of this background. They paint no box in column 0, so the disk
    // cell shows through as one area over all rows.
    p.fillRect(rect(), palette().color(QPalette::Button));
    int state = 1;
    if (!Lines.empty()) state = CellState(Lines[0], 0, 0);
    DrawCellBackground(p, this, rect().adjusted(1, 1, -1, -1), state);
}

void TfrDiskManagerDrive::PaintRow(TDiskMapRow* Grid, QPainter& p) {
    const int row = RowOf(Grid);
    if (row < 0) return;
    TLine& line = Lines[size_t(row)];
    // A new row has no widths yet, and CellRect would return empty rectangles for it.
    if (Grid->Widths.size() != line.Cells.size()) SetColumnWidths(line);
    for (size_t c = 0; c < line.Cells.size(); ++c) {
        const QRect r = Grid->CellRect(int(c));
        // A cell squeezed to zero width keeps its old hints, but ColumnAt cannot hit it, so they
        // are never shown.
        if (r.isEmpty()) continue;
        const int state = CellState(line, row, int(c));
        if (c == 0) {
            if (row == 0) PaintDiskCell(p, line, r, CellState(Lines[0], 0, 0));
        } else {
            PaintVolumeCell(p, line.Cells[c], r, state);
        }
    }
}

void TfrDiskManagerDrive::PaintDiskCell(QPainter& p, TLine& Line, const QRect& r, int State) {
    TCell& cell = Line.Cells[0];
    // CellText appends, so without this each paint would add the same hints again and keep those
    // of texts that now fit.
    cell.Hints.clear();
    if (r.width() <= 16 || Drives.IsWrongNumber(FPhysicalDriveNumber)) return;
    const TDriveInfo& d = Drives.List[size_t(FPhysicalDriveNumber)];
    const QColor text = palette().color(QPalette::WindowText);
    // The dimmed colour is for the plain background alone; on a selected one the lower lines use
    // the full text colour.
    const QColor grey = State == 1 ? palette().color(QPalette::Disabled, QPalette::WindowText) : text;
    p.save();
    p.translate(r.topLeft());
    const int w = r.width(), right = w - 8;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    IconOfIndex(d.DriveIcon).paint(&p, CellPlace(w, 8, 2, 32, 32, rtl));
    CellText(p, cell.Hints, FPhysicalDriveName, 48, 2, right, w, text);
    CellText(p, cell.Hints, QString::fromStdString(d.Caption), 48, 16, right, w, text);
    CellText(p, cell.Hints, QString::fromStdString(FormatFileSize(Drives.KnownSize(FPhysicalDriveNumber))), 8, 36,
             right, w, grey);
    CellText(p, cell.Hints, QString::fromStdString(Drives.GetDriveTypeCaption(FPhysicalDriveNumber)), 8, 52, right, w, grey);
    p.restore();
}

void TfrDiskManagerDrive::PaintVolumeCell(QPainter& p, TCell& Cell, const QRect& r, int State) {
    Cell.Hints.clear();
    if (Drives.IsWrongNumber(Cell.aDriveNumber)) return;
    const TDriveInfo& d = Drives.List[size_t(Cell.aDriveNumber)];
    p.save();
    p.translate(r.topLeft());
    // The 3 pixels left free on each side separate neighbouring volumes and let the strip's
    // background show between them.
    const QRect inner(3, 3, r.width() - 6, r.height() - 6);
    if (inner.width() > 0 && inner.height() > 0) DrawCellBackground(p, this, inner, State);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor grey = State == 1 ? palette().color(QPalette::Disabled, QPalette::WindowText) : text;
    const int w = r.width(), right = w - 10;
    // Set after the background is drawn, so the icon and texts of a narrow cell cannot run over
    // its frame into the next cell.
    p.setClipRect(QRect(3, 3, std::max(w - 6, 0), std::max(r.height() - 6, 0)));
    IconOfIndex(d.DriveIcon).paint(&p, CellPlace(w, 10, 6, 16, 16, layoutDirection() == Qt::RightToLeft));
    CellText(p, Cell.Hints, QString::fromStdString(d.Caption), 30, 8, right, w, text);
    const std::string size = FormatFileSize(Drives.KnownSize(Cell.aDriveNumber));
    const std::string system = Drives.GetSystemNameBySystem(Cell.aDriveNumber, false);
    // With no system name the size stands alone, without empty brackets.
    CellText(p, Cell.Hints, QString::fromStdString(system.empty() ? size : size + " [" + system + "]"), 10, 26, right, w, grey);
    std::string type = Drives.GetDriveTypeCaption(Cell.aDriveNumber);
    if (d.IsSystem) type += ", " + Txt(DiskManager, 4);
    if (d.IsBoot) type += ", " + Txt(DiskManager, 5);
    CellText(p, Cell.Hints, QString::fromStdString(type), 10, 44, right, w, grey);
    // The file-system mark in the bottom-right corner.
    const int R = r.width() - 3, B = r.height() - 3;
    // A cell of 100 x 70 gives R = 97 and B = 67, so the triangle has its corners at (83, 63),
    // (93, 53) and (93, 63). Smaller cells go without it. It is not mirrored under right-to-left
    // reading.
    if (R > 14 && B > 14) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QColor(252, 252, 252));
        p.setBrush(DiskMapSystemColor(d.DriveSystem));
        p.drawPolygon(QPolygon({QPoint(R - 14, B - 4), QPoint(R - 4, B - 14), QPoint(R - 4, B - 4)}));
    }
    p.restore();
}

// ---------------------------------------------------------------------------
// Mouse and keys

void TfrDiskManagerDrive::MouseMoved(int Row, int Col) {
    // Moving between rows within the disk column is no change, which spares a repaint; the row
    // kept from before does no harm, as CellState ignores it for column 0.
    const bool same = Col == FHighLightedCol && (Row == FHighLightedLine || FHighLightedCol == 0);
    if (same) return;
    FHighLightedLine = Row;
    FHighLightedCol = Col;
    // All rows are redrawn, since the cell losing the highlight may be in another row than the one
    // gaining it.
    for (TLine& l : Lines)
        if (l.DrawGrid) l.DrawGrid->update();
    update();
}

// There is one slot for the key: a second key before the timer fires restarts it and replaces the
// first.
void TfrDiskManagerDrive::KeyPressed(int Row, int Key) {
    FPressedKey = Key;
    FPressedLine = Row;
    tmrSelect.start();
}

void TfrDiskManagerDrive::tmrSelectTimer() {
    const int row = FPressedLine;
    // The strip may have been rebuilt with fewer rows since the key was pressed.
    if (row < 0 || size_t(row) >= Lines.size()) return;
    // With no current cell in the row, the keys act as if the disk cell were current.
    const int c = Lines[size_t(row)].CurrentCol < 0 ? 0 : Lines[size_t(row)].CurrentCol;
    const int last = int(Lines[size_t(row)].Cells.size()) - 1;
    const int rows = int(Lines.size());
    // Targets out of range are dropped here, because SelectCell would clear the selection for a
    // bad column. Right on a disk without volumes therefore does nothing.
    const auto move = [this](int r, int col) {
        if (r >= 0 && r < int(Lines.size()) && col >= 0 && size_t(col) < Lines[size_t(r)].Cells.size()) SelectCell(r, col, true);
    };
    const auto next = [this](bool isNext, bool firstCell) {
        if (OnSelectNextPhysicalDrive) OnSelectNextPhysicalDrive(this, isNext, firstCell);
    };
    // Left and Right run through the volumes as one sequence across the rows: with rows disk, 3, 5
    // and disk, 4, Right from 5 reaches 4 and Left from 4 returns to 5. Up and Down go to the
    // first volume of the neighbouring row, and beyond the strip, or from the disk cell, ask the
    // owner for the next disk.
    switch (FPressedKey) {
    case Qt::Key_Left:
        if (c > 1) move(row, c - 1);
        else if (c == 1) row > 0 ? move(row - 1, int(Lines[size_t(row - 1)].Cells.size()) - 1) : move(0, 0);
        break;
    case Qt::Key_Right:
        if (c == 0) move(0, 1);
        else if (c == last) {
            if (row + 1 < rows) move(row + 1, 1);
        } else move(row, c + 1);
        break;
    case Qt::Key_Up:
        if (c == 0) next(false, true);
        else if (row > 0) move(row - 1, 1);
        else next(false, false);
        break;
    case Qt::Key_Down:
        if (c == 0) next(true, true);
        else if (row == rows - 1) next(true, false);
        else move(row + 1, 1);
        break;
    default: break;
    }
}

void TfrDiskManagerDrive::tmrDeleteKeyDownTimer() {
    // At most one action runs, and closing a virtual drive takes precedence when it is on offer.
    if (FCloseVirtual && FCloseVirtual->isVisible() && FCloseVirtual->isEnabled()) FCloseVirtual->trigger();
    else if (FUnmount && FUnmount->isEnabled()) FUnmount->trigger();
}

// ---------------------------------------------------------------------------
// A row

TDiskMapRow::TDiskMapRow(TfrDiskManagerDrive* strip, int row) : QWidget(strip), FStrip(strip) {
    setObjectName(QStringLiteral("dgVolumes%1").arg(row));
    setFixedHeight(TfrDiskManagerDrive::RowHeight);
    // Without tracking, Qt sends move events only while a button is held, and the highlight would
    // not follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover);
}

// Ranges include their start and exclude their end, so neighbours never both match. Mirrored,
// widths 160 and 340 in a row of 500 put column 0 at x 340 to 499.
int TDiskMapRow::ColumnAt(int x) const {
    int left = 0;
    for (size_t c = 0; c < Widths.size(); ++c) {
        const int right = left + Widths[c];
        const bool hit = layoutDirection() == Qt::RightToLeft ? (x < width() - left && x >= width() - right) : (x >= left && x < right);
        if (hit) return int(c);
        left = right;
    }
    return -1;
}

QRect TDiskMapRow::CellRect(int col) const {
    if (col < 0 || size_t(col) >= Widths.size()) return {};
    int left = 0;
    for (int c = 0; c < col; ++c) left += Widths[size_t(c)];
    const QRect r(left, 0, Widths[size_t(col)], height());
    // QRect::right() is the last pixel inside, hence the extra 1: a column at 0 with width 160 in
    // a row of 500 moves to 500 - 159 - 1 = 340.
    return layoutDirection() == Qt::RightToLeft ? QRect(width() - r.right() - 1, 0, r.width(), r.height()) : r;
}

void TDiskMapRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    try {
        FStrip->PaintRow(this, p);
    } catch (...) {
        // Painting only: the next paint draws the row again; no data changes.
    }
}

void TDiskMapRow::mousePressEvent(QMouseEvent* event) {
    const int row = FStrip->RowOf(this);
    const int col = ColumnAt(event->position().toPoint().x());
    // Any button selects before the menu opens, so its actions meet the clicked drive as the
    // selected one. This row and its strip are used again after the report, so a callback must not
    // delete them directly.
    FStrip->SelectCell(row, col, true);
    if (event->button() == Qt::RightButton && !FStrip->pmMain->isEmpty()) FStrip->pmMain->popup(event->globalPosition().toPoint());
}

void TDiskMapRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press of the pair has already selected the cell, so there is nothing to select
    // here.
    if (event->button() == Qt::LeftButton && FStrip->FOpen && FStrip->FOpen->isVisible() && FStrip->FOpen->isEnabled())
        FStrip->FOpen->trigger();
}

void TDiskMapRow::mouseMoveEvent(QMouseEvent* event) {
    FStrip->MouseMoved(FStrip->RowOf(this), ColumnAt(event->position().toPoint().x()));
}

void TDiskMapRow::leaveEvent(QEvent* event) {
    FStrip->MouseMoved(-1, -1);
    QWidget::leaveEvent(event);
}

void TDiskMapRow::wheelEvent(QWheelEvent* event) {
    // Turning the wheel towards the user gives a negative delta and direction 1. The event is
    // accepted in any case, so a parent scroll area does not scroll a second time.
    if (FStrip->OnMouseWeel && event->angleDelta().y() != 0) FStrip->OnMouseWeel(FStrip, event->angleDelta().y() < 0 ? 1 : -1);
    event->accept();
}

void TDiskMapRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Swapping the keys here lets tmrSelectTimer work in reading order, where Left always
        // means towards the disk cell.
        int key = event->key();
        // The map reads right to left as the window does.
        if (layoutDirection() == Qt::RightToLeft && (key == Qt::Key_Left || key == Qt::Key_Right))
            key = key == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left;
        FStrip->KeyPressed(FStrip->RowOf(this), key);
        return;
    }
    case Qt::Key_Delete: FStrip->tmrDeleteKeyDown.start(); return;
    case Qt::Key_Tab: return;
    default: QWidget::keyPressEvent(event);
    }
}

bool TDiskMapRow::event(QEvent* event) {
    // The tooltip depends on the position within the row, so it is looked up on request; where no
    // cut text lies under the cursor, a tooltip still showing is hidden.
    if (event->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(event);
        QPoint at;
        const QString text = FStrip->GetHint(this, h->pos(), at);
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(at, text, this);
        return true;
    }
    return QWidget::event(event);
}
