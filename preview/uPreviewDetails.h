// File details: the short property lists (dimensions, author, sheets, characters ...) that
// the properties dialog shows for a found file and that previewers offer while they
// preview. A list is ordered: a group heading (IsGroup) followed by its lines. Every
// function starts from an empty list, never leaves a heading without lines at the end and
// never puts two headings in a row; on any failure it returns what it had built so far.
// Captions come from the language section s_PreviewDetails; PDF line captions are the
// keys found in the file, and the HTML heading "Content" is fixed.
#pragma once

#include <string>
#include <vector>

#include "engine/e_uGeneral.h"

// What a document reader learned of a document's summary information (dates as local
// date-times, 0 when absent).
struct TSMWordSummaryInformation {
    std::string Title, Author, AppName, Template, Company, Manager, LastAuthor;
    int PageCount = 0;
    double Created = 0, LastSaved = 0, LastPrinted = 0;
};

class TPreviewDetails {
public:
    TDetails GetImageDetails(int iWidth, int iHeight) const;
    // anInfo may be null; AppName overrides the one in anInfo when not empty.
    TDetails GetDocumentDetails(const TSMWordSummaryInformation* anInfo, const std::vector<std::string>& Strings,
                                const std::string& AppName) const;
    // The same for a text of Chars characters, counted by the caller.
    TDetails GetDocumentDetails(const TSMWordSummaryInformation* anInfo, int64_t Chars, const std::string& AppName) const;
    TDetails GetSpreadsheetDetails(const std::string& AppName, int SheetCount, const std::string& SheetName,
                                   int RowCount, int ColCount) const;
    // Lines "key=value" of a PDF's information dictionary.
    TDetails GetPDFDetails(const std::vector<std::string>& Strings) const;
    TDetails GetHTMLDetails(const std::string& Title, const std::string& Source) const;
    TDetails GetTextDetails(const std::string& FileName, const std::string& Text) const;
    // The same for a text of Chars characters (line ends not counted) in Lines lines.
    TDetails GetTextDetails(const std::string& FileName, int64_t Chars, int64_t Lines) const;
    // The line of a file whose reader failed in the decoding helper: it crashed (Limit
    // false), or ran out of its memory or time limit (Limit true).
    TDetails GetReaderFailedDetails(bool Limit) const;

    // The value of a meta tag of an HTML source ("charset" or a lower-case name); false when none.
    static bool GetMetaContent(const std::string& Source, const std::string& Name, std::string& Value);
    // A PDF date "D:YYYYMMDDHHmmSS..." becomes the short date and long time; false leaves Value.
    static bool ParsePdfDate(std::string& Value);
};

// The program's one instance.
extern TPreviewDetails PreviewDetails;
