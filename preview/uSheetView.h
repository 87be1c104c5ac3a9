// The view of one sheet in the spreadsheet previewer: the cells under their column letters
// and beside their row numbers, with grid lines and shaded headings, as a table view over
// the cells read. Unlike one rich-text page of the whole sheet it costs the window nothing
// to show a large sheet: the grid (which cells, column widths, row heights) is laid out off
// the GUI thread by MakeSheetGrid, and the view draws only the rows on screen.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QTableView>

#include <memory>
#include <vector>

#include "preview/uPreviewSpreadsheet_Workbook.h"

// A sheet laid out for the view.
struct TSheetGrid {
    int Rows = 0;  // rows and columns shown
    int Cols = 0;
    std::vector<TSheetCell> Cells;  // by row, then column; each place once
    std::vector<size_t> RowStart;   // Rows + 1 entries: where the cells of each row begin
    std::vector<int> ColWidths;     // pixels, Cols entries
    int RowHeight = 0;              // pixels of a row of one line
    std::vector<std::pair<int, int>> TallRows;  // rows holding cells of several lines: (row, pixels)
    int RowHeadingWidth = 0;        // pixels of the row numbers' column
};

// The font of the sheet's cells (headings are the bold form of it).
QFont SheetFont();

// The first Rows rows and Cols columns of Sheet laid out for the view (cells out of order
// are dropped, as the page export drops them); the cells move into the grid. Touches no
// widget: runs off the GUI thread; stops early (a partial grid) when IsWorkCancelled().
std::shared_ptr<const TSheetGrid> MakeSheetGrid(TSheetData Sheet, int Rows, int Cols);

class TSheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetGrid(std::shared_ptr<const TSheetGrid> Grid);
    const TSheetCell* Cell(int Row, int Col) const;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    std::shared_ptr<const TSheetGrid> FGrid;
};

class TSheetView : public QTableView {
    Q_OBJECT
public:
    explicit TSheetView(QWidget* Parent = nullptr);
    // Shows a grid made by MakeSheetGrid; quick whatever its size.
    void SetGrid(std::shared_ptr<const TSheetGrid> Grid);
    void clear();
    // What the view shows as text: the column letters, then each row's number and cells,
    // tab-separated, one row a line.
    QString toPlainText() const;

private:
    TSheetModel* FModel = nullptr;
};
