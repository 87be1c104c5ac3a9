/*
 * Shows a workbook sheet as a read-only table whose sizes are measured before it is displayed.
 * MakeSheetGrid turns the sheet's cells into a grid: the kept cells in row and column order, an
 * index of where each row begins, and the measured widths and heights. TSheetView::SetGrid passes
 * that grid to the model, then applies its sizes to the headers. The model finds a cell through
 * the row index and a binary search, so it depends on the grid's order. Measuring and display
 * share the same fonts, or texts would not fit their columns.
 */
#include "preview/uSheetView.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>

#include "common/uDecodeHelper.h"

namespace {
// Space round a cell's text and its grid line, in pixels, as a page table with a cell padding
// of 3 and a one-pixel border lays it out.
constexpr int kCellPadding = 3;
// 2 * 3 + 1 = 7 pixels, added to each measured width and height.
constexpr int kCellExtra = 2 * kCellPadding + 1;
// The grid lines' grey and the headings' shade.
constexpr const char* kSheetStyle =
    "TSheetView { gridline-color: #c0c0c0; }"
    "QHeaderView::section { background-color: #e8e8e8; border: none; border-right: 1px solid #c0c0c0;"
    " border-bottom: 1px solid #c0c0c0; padding: 0px 3px; font-weight: bold; }";

QFont HeadingFont() {
    QFont f = SheetFont();
    f.setBold(true);
    return f;
}

// The widest line of a text.
int TextWidth(const QFontMetrics& Metrics, const QString& Text) {
    // Font metrics measure a string as a single line, so a text with line breaks is split and its
    // widest line counts.
    if (!Text.contains(QLatin1Char('\n'))) return Metrics.horizontalAdvance(Text);
    int w = 0;
    for (const QStringView line : QStringView(Text).split(QLatin1Char('\n'))) w = std::max(w, Metrics.horizontalAdvance(line.toString()));
    return w;
}
}  // namespace

QFont SheetFont() {
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(11);
    return f;
}

// Sheet is taken by value because its cells are moved into the grid. A sheet without rows or
// without columns becomes 0 by 0, and RowStart then holds a single entry.
std::shared_ptr<const TSheetGrid> MakeSheetGrid(TSheetData Sheet, int Rows, int Cols) {
    auto grid = std::make_shared<TSheetGrid>();
    grid->Rows = std::clamp(Rows, 0, WorkbookMaxRows);
    grid->Cols = grid->Rows > 0 ? std::clamp(Cols, 0, WorkbookMaxColumns) : 0;
    if (grid->Cols == 0) grid->Rows = 0;
    const QFontMetrics cell(SheetFont()), heading(HeadingFont());
    grid->RowHeight = std::max(cell.height(), heading.height()) + kCellExtra;
    // The last row's number has the most digits, so its width serves all rows.
    grid->RowHeadingWidth = heading.horizontalAdvance(QString::number(std::max(1, grid->Rows))) + kCellExtra;
    grid->ColWidths.resize(size_t(grid->Cols));
    // Each column starts as wide as its heading; the cells below can only widen it.
    for (int c = 0; c < grid->Cols; ++c) grid->ColWidths[size_t(c)] = heading.horizontalAdvance(SheetColumnName(c)) + kCellExtra;
    grid->RowStart.assign(size_t(grid->Rows) + 1, 0);
    // Each place once, in order: a cell before or at the place of the one kept last is dropped.
    int lastRow = -1, lastCol = -1;
    for (size_t i = 0; i < Sheet.Cells.size(); ++i) {
        // Asked at cells 0, 4096, 8192 and so on. After a stop the grid holds the cells kept so
        // far, and RowStart is still filled to match them.
        if ((i & 4095) == 0 && IsWorkCancelled()) break;
        // Cells are expected in row order, so the first one past the last row ends the loop.
        if (Sheet.Cells[i].Row >= grid->Rows) break;
        {
            const TSheetCell& c = Sheet.Cells[i];
            if (c.Row < 0 || c.Col < 0 || c.Col >= grid->Cols) continue;
            // Of cells at (2,3), (2,3), (2,1) and (3,0), the first and the last are kept. Cell()
            // needs this strictly rising order.
            if (c.Row < lastRow || (c.Row == lastRow && c.Col <= lastCol)) continue;
            lastRow = c.Row;
            lastCol = c.Col;
        }
        grid->Cells.push_back(std::move(Sheet.Cells[i]));
        const TSheetCell& c = grid->Cells.back();
        int& width = grid->ColWidths[size_t(c.Col)];
        width = std::max(width, TextWidth(cell, c.Text) + kCellExtra);
        if (const qsizetype breaks = c.Text.count(QLatin1Char('\n')); breaks > 0) {
            // Two line breaks give three lines. The cap of 10000 lines keeps the product within
            // int. Rows arrive in order, so only the last TallRows entry can belong to this row.
            const int height = int(std::min<qsizetype>(breaks + 1, 10000)) * cell.lineSpacing() + kCellExtra;
            if (!grid->TallRows.empty() && grid->TallRows.back().first == c.Row)
                grid->TallRows.back().second = std::max(grid->TallRows.back().second, height);
            else
                grid->TallRows.emplace_back(c.Row, height);
        }
    }
    // Where each row's cells begin.
    size_t next = 0;
    // Runs one past the last row, so that row r's cells are always RowStart[r] up to RowStart[r +
    // 1]. With three rows and cells in rows 0, 0 and 2, RowStart becomes 0, 2, 2, 3; row 1 is
    // empty.
    for (int r = 0; r <= grid->Rows; ++r) {
        while (next < grid->Cells.size() && grid->Cells[next].Row < r) ++next;
        grid->RowStart[size_t(r)] = next;
    }
    return grid;
}

// The reset makes attached views drop what they knew of the old grid. A null grid gives no rows
// and no columns.
void TSheetModel::SetGrid(std::shared_ptr<const TSheetGrid> Grid) {
    beginResetModel();
    FGrid = std::move(Grid);
    endResetModel();
}

const TSheetCell* TSheetModel::Cell(int Row, int Col) const {
    if (!FGrid || Row < 0 || Row >= FGrid->Rows || Col < 0 || Col >= FGrid->Cols) return nullptr;
    const auto first = FGrid->Cells.begin() + std::ptrdiff_t(FGrid->RowStart[size_t(Row)]);
    const auto last = FGrid->Cells.begin() + std::ptrdiff_t(FGrid->RowStart[size_t(Row) + 1]);
    // Finds the first cell of the row at or after Col; a place without a cell yields null.
    const auto it = std::lower_bound(first, last, Col, [](const TSheetCell& C, int V) { return C.Col < V; });
    return it != last && it->Col == Col ? &*it : nullptr;
}

int TSheetModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() || !FGrid ? 0 : FGrid->Rows; }
int TSheetModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() || !FGrid ? 0 : FGrid->Cols; }

QVariant TSheetModel::data(const QModelIndex& Index, int Role) const {
    const TSheetCell* c = Cell(Index.row(), Index.column());
    if (!c) return QVariant();
    if (Role == Qt::DisplayRole) return c->Text;
    // Numbers, dates and times stand to the right.
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment((c->IsNumber ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    return QVariant();
}

QVariant TSheetModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role == Qt::DisplayRole) return Orientation == Qt::Horizontal ? SheetColumnName(Section) : QString::number(Section + 1);
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment((Orientation == Qt::Horizontal ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter));
    return QVariant();
}

TSheetView::TSheetView(QWidget* Parent) : QTableView(Parent) {
    FModel = new TSheetModel(this);
    setModel(FModel);
    setFont(SheetFont());
    setStyleSheet(QLatin1String(kSheetStyle));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Row heights are counted from a text's own line breaks, so wrapping stays off.
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
        h->setFont(HeadingFont());
        h->setHighlightSections(false);
        h->setSectionsClickable(false);
        h->setMinimumSectionSize(1);
        // Users cannot drag the sections, while resizeSection in SetGrid still works.
        h->setSectionResizeMode(QHeaderView::Fixed);
    }
}

void TSheetView::SetGrid(std::shared_ptr<const TSheetGrid> Grid) {
    // Stays valid after the move, since the model now holds the grid.
    const TSheetGrid* g = Grid.get();
    FModel->SetGrid(std::move(Grid));
    if (!g) return;
    horizontalHeader()->setFixedHeight(g->RowHeight);
    verticalHeader()->setFixedWidth(g->RowHeadingWidth);
    // Gives all rows the common height, so the tall rows are resized after it. The model is set
    // before either, because the headers need its sections.
    verticalHeader()->setDefaultSectionSize(g->RowHeight);
    for (int c = 0; c < g->Cols; ++c) horizontalHeader()->resizeSection(c, g->ColWidths[size_t(c)]);
    for (const auto& [row, height] : g->TallRows) verticalHeader()->resizeSection(row, height);
    scrollToTop();
}

void TSheetView::clear() { FModel->SetGrid(nullptr); }

QString TSheetView::toPlainText() const {
    QString text;
    const int rows = FModel->rowCount(), cols = FModel->columnCount();
    for (int c = 0; c < cols; ++c) text += QLatin1Char('\t') + SheetColumnName(c);
    if (cols > 0) text += QLatin1Char('\n');
    for (int r = 0; r < rows; ++r) {
        text += QString::number(r + 1);
        for (int c = 0; c < cols; ++c) {
            // A tab precedes each column even where no cell exists, which keeps columns aligned:
            // row 1 with only "x" in its second column gives 1, tab, tab, x.
            text += QLatin1Char('\t');
            if (const TSheetCell* cell = FModel->Cell(r, c)) text += cell->Text;
        }
        text += QLatin1Char('\n');
    }
    return text;
}
