// Workbooks as the spreadsheet previewer reads them, and their sheets as HTML.
//
// A workbook is recognised by its bytes, whatever its name says: a zip package (xlsx, xlsm,
// xltx, xltm, xlam) is read with libzip from memory and its parts with a stream XML reader;
// a compound file (xls, xlt, xla) is read by FreeXL in the decoding helper process
// (common/uDecodeHelper.h), which also gives the stored results of formula cells; a compound file holding an encrypted package asks for a password
// and, decrypted with the right one, is read as the zip package it holds. An encrypted
// compound-file workbook is recognised but not decrypted.
// Found bytes are hostile: every zip entry is capped (declared size and bytes actually
// read, per entry and per workbook), XML with a document type declaration (the only way to
// declare entities) is refused, and the cells kept per sheet are capped.
//
// Sheets are read one at a time when they are shown, so a large workbook costs the sheet on
// screen, not every sheet.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/uDecodeHelper.h"

// Caps on what a workbook may make us read or keep.
inline constexpr int64_t WorkbookMaxEntrySize = 128ll * 1024 * 1024;  // one zip entry, uncompressed
inline constexpr int64_t WorkbookMaxReadSize = 256ll * 1024 * 1024;   // every entry read for one workbook
// Cells kept of one sheet: the budget of the sheet view (some 80 MB), which shows every
// row of a sheet within it.
inline constexpr int WorkbookMaxCells = 1000000;
inline constexpr int WorkbookMaxSharedStrings = 2000000;
inline constexpr int WorkbookMaxCellText = 32767;                    // characters of one cell
// The largest sheet a workbook can hold.
inline constexpr int WorkbookMaxRows = 1048576;
inline constexpr int WorkbookMaxColumns = 16384;

// The HTML given to the view and to a thumbnail at most, in characters.
inline constexpr int SpreadsheetPreviewHtmlMax = 1036288;
inline constexpr int SpreadsheetThumbnailHtmlMax = 129536;

struct TSheetCell {
    int Row = 0;  // from 0
    int Col = 0;  // from 0
    QString Text;
    bool IsNumber = false;  // numbers, dates and times stand to the right
};

struct TSheetData {
    int RowCount = 0;  // the used rows and columns: the last ones holding a value
    int ColCount = 0;
    std::vector<TSheetCell> Cells;  // by row, then column
    // The sheet holds more cells than WorkbookMaxCells: the row (from 0) of the first cell
    // dropped, from where on the rest were dropped; -1 when every cell was kept.
    int CutAtRow = -1;
};

// The rows the sheet view shows of Sheet: all of them, or for a sheet cut at the cell budget
// the whole rows before the one where the cells were cut.
int SheetRowsShown(const TSheetData& Sheet);

class TWorkbook {
public:
    virtual ~TWorkbook() = default;
    int SheetCount() const { return int(FNames.size()); }
    QString SheetName(int Index) const;
    // The sheet that was active when the workbook was saved, from 0.
    int ActiveSheet() const { return FActive; }
    // The cells of sheet Index (from 0); false when it cannot be read.
    virtual bool ReadSheet(int Index, TSheetData& Sheet) = 0;

protected:
    std::vector<QString> FNames;
    int FActive = 0;
};

// Asked while opening an encrypted workbook: the password to try, empty for none.
using TWorkbookPasswordNeeded = std::function<QString()>;

// Opens a workbook from its bytes; null when they are damaged, over a cap, or encrypted and
// not opened by the password that PasswordNeeded gave (it is asked exactly then). When the
// reader in the helper process crashed, ran out of its limits or took too long, Failure
// (when given) says which. May run off the GUI thread; it stops when IsWorkCancelled().
std::unique_ptr<TWorkbook> OpenWorkbook(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded,
                                        TDecodeStatus* Failure = nullptr);

// True for data under the extension "xls" that lacks the name of a compound file's
// document summary stream (UTF-16LE, 54 bytes): such a file is not handed to the reader.
// Other extensions and empty data give false.
bool IsWrongXlsData(const uint8_t* Data, size_t Size, const std::string& Ext);

// The sheet as one HTML page: a table with grid lines, column letters above and row numbers
// on the left, every cell's text escaped. Rows stop before the page would pass MaxChars, so
// the page is always whole. RowsShown and ColsShown (when given) receive how many rows and
// columns of the sheet the page holds.
QString ExportSheetToHtml(const TSheetData& Sheet, int MaxChars, int* RowsShown = nullptr, int* ColsShown = nullptr);

// A number as the general format shows it.
QString SheetGeneralNumber(double V);

// The column letters of a column counted from 0 ("A", "Z", "AA" ...).
QString SheetColumnName(int Col);

// The compound-file readers (uPreviewSpreadsheet_Xls.cpp) and the package reader.
std::unique_ptr<TWorkbook> OpenXlsWorkbook(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded,
                                           TDecodeStatus* Failure = nullptr);
std::unique_ptr<TWorkbook> OpenXlsxWorkbook(QByteArray Bytes);
bool IsCompoundFile(const QByteArray& Bytes);
// A compound file naming the streams of an encrypted package ("EncryptionInfo" and
// "EncryptedPackage"): a cheap test before the package is taken apart.
bool IsEncryptedPackage(const QByteArray& Bytes);
