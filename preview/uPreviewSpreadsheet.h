// The spreadsheet previewer: a found workbook shown one sheet at a time as a grid of its
// cells under column letters and beside row numbers, with a tab per sheet below it (the sheet that was active when the
// workbook was saved comes first), a picture thumbnail of the first sheet with content, and
// the workbook's details (sheet count, the shown sheet's name and size).
//
// An encrypted workbook shows a panel whose button asks for the password. The password
// typed is remembered in memory for the program run (never stored or logged, wiped at exit)
// and offered to every encrypted workbook previewed afterwards; thumbnails never use it and
// show the host's padlock instead.
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "preview/uPreview_main.h"
#include "preview/uSheetView.h"

class QLabel;
class QPushButton;
class QTabBar;
class TPreviewPasswordPanel;

class TfrPreviewSpreadsheet : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewSpreadsheet(TfrPreview_main* Host);
    ~TfrPreviewSpreadsheet() override;
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;

    QWidget* pnDocument = nullptr;
    TSheetView* hvMain = nullptr;
    QLabel* lblRowsShown = nullptr;  // "rows 1-N of M shown" under a sheet cut at the cell budget
    QTabBar* tsMain = nullptr;
    TPreviewPasswordPanel* pnPassword = nullptr;
    QLabel* lblPassword = nullptr;
    QLabel* imgPassword = nullptr;
    QPushButton* btnPassword = nullptr;

    bool IsWorkbookClear = true;
    bool IsPreviewPasswordProtected = false;
    bool IsThumbnailPasswordProtected = false;

private:
    bool LoadWorkbook();
    // The HTML of a sheet (from 0) of a workbook within a cap, with its cells in Sheet;
    // false when the sheet cannot be read.
    static bool ExportSheet(TWorkbook& Book, int SheetIndex, int MaxChars, TSheetData& Sheet, QString& Html);
    // Shows the sheet of the selected tab and reports its details; false when it cannot be read.
    bool ShowSheet();
    void ShowPasswordPanel(bool Value);
    void tsMainClick();
    void btnPasswordClick();

    // The shown workbook, kept open for its tabs; shared with the thread that reads a sheet.
    std::shared_ptr<TWorkbook> FWorkbook;
    bool FSheetBusy = false;   // a sheet is being read for the view
    bool FSheetAgain = false;  // another tab was chosen meanwhile
    std::string FFileName;
};

// The application a workbook's extension belongs to, for the details; empty for others.
std::string GetSpreadsheetAppName(const std::string& FileName);
