// Workbook packages (xlsx and its kin): any bytes open or are refused within the caps, and
// every sheet reads within its caps.
#include <QByteArray>

#include "preview/uPreviewSpreadsheet_Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    std::unique_ptr<TWorkbook> book = OpenXlsxWorkbook(QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size)));
    if (!book) return 0;
    for (int i = 0; i < book->SheetCount() && i < 16; ++i) {
        TSheetData sheet;
        if (!book->ReadSheet(i, sheet)) continue;
        if (sheet.Cells.size() > size_t(WorkbookMaxCells)) __builtin_trap();
        for (const TSheetCell& c : sheet.Cells)
            if (c.Text.size() > WorkbookMaxCellText || c.Row >= WorkbookMaxRows || c.Col >= WorkbookMaxColumns) __builtin_trap();
    }
    return 0;
}
