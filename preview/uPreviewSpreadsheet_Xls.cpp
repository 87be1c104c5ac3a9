// Compound-file workbooks through the decoding helper (FreeXL runs there, never in the
// program), the choice of reader by a workbook's bytes, the summary-stream check of "xls"
// data and the HTML of a sheet.
#include <algorithm>
#include <cstring>

#include "common/uDecodeAnswers.h"
#include "common/uDecodeHelper.h"
#include "common/uOfficeCrypto.h"
#include "preview/uPreviewSpreadsheet_Workbook.h"
#include "preview/uPreviewStreams.h"

namespace {

const char kCompoundSignature[8] = {char(0xD0), char(0xCF), char(0x11), char(0xE0), char(0xA1), char(0xB1), char(0x1A), char(0xE1)};

QByteArray Utf16Name(const char16_t* Name) {
    return QByteArray(reinterpret_cast<const char*>(Name), qsizetype(std::char_traits<char16_t>::length(Name) * 2));
}

// A compound-file workbook as the decoding helper read it (FreeXL, with the stored results
// of formula cells): every sheet's cells, kept until the workbook is dropped.
class TXlsWorkbook : public TWorkbook {
public:
    bool Open(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded, TDecodeStatus* Failure);
    bool ReadSheet(int Index, TSheetData& Sheet) override;

private:
    bool ReadSheetFrame(const std::string& Payload, TSheetData& Sheet) const;
    std::vector<std::string> FSheets;  // the helper's "SHET" frames
};

bool TXlsWorkbook::Open(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded, TDecodeStatus* Failure) {
    // FreeXL reads a good workbook of the 64 MiB the previewer loads in a few seconds. One
    // cell more than the sheet view keeps is asked for, so that a sheet of exactly the budget
    // is told from a larger one; the thumbnail and the details of one workbook share one run.
    TDecodeLimits limits;
    limits.WallMilliseconds = 15000;
    limits.CpuSeconds = 15;
    const TDecodeAnswer answer =
        RunDecodeHelperOnce("xls", Bytes.constData(), size_t(Bytes.size()), {std::to_string(WorkbookMaxCells + 1)}, limits);
    if (answer.Status != dsOk) {
        // A crash, an exhausted limit or a timeout of the reader is told; damage is not.
        if (Failure && answer.Status != dsFailed && answer.Status != dsStopped) *Failure = answer.Status;
        return false;
    }
    const decodeproto::TFrame* book = answer.Find(decodeproto::Tag("BOOK"));
    if (!book) return false;
    decodeproto::TFrameReader r(book->Payload);
    const uint32_t flags = r.U32();
    // An encrypted workbook (a FILEPASS record): its cells cannot be read without the key.
    if (r.Ok() && (flags & 1)) {
        if (PasswordNeeded) PasswordNeeded();
        return false;
    }
    const uint32_t count = std::min<uint32_t>(r.U32(), 65535);
    for (uint32_t i = 0; i < count && r.Ok(); ++i) FNames.push_back(QString::fromStdString(r.Str()).left(255));
    if (!r.Ok()) {
        FNames.clear();
        return false;
    }
    for (const decodeproto::TFrame& f : answer.Frames)
        if (f.Tag == decodeproto::Tag("SHET")) FSheets.push_back(f.Payload);
    // The file keeps which sheet was active, but the reader does not tell: the first.
    FActive = 0;
    return !FNames.empty();
}

bool TXlsWorkbook::ReadSheetFrame(const std::string& Payload, TSheetData& Sheet) const {
    decodeproto::TFrameReader r(Payload);
    // The dimensions: the used rows and columns are counted from the cells, unless the reader
    // stopped at the cell budget.
    const uint32_t rows = r.U32();
    r.U32();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        if ((i & 4095) == 0 && IsWorkCancelled()) return false;
        TSheetCell cell;
        const uint32_t row = r.U32(), col = r.U32();
        const uint8_t type = r.U8();
        switch (type) {
        case 0: cell.Text = QString::fromStdString(r.Str()).left(WorkbookMaxCellText); break;
        case 1:
            cell.Text = QString::number(int64_t(r.U64()));
            cell.IsNumber = true;
            break;
        case 2:
            cell.Text = SheetGeneralNumber(r.F64());
            cell.IsNumber = true;
            break;
        case 3:
            cell.Text = QString::fromStdString(r.Str());
            cell.IsNumber = true;
            break;
        case 4:
            cell.Text = r.U8() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            cell.IsNumber = true;
            break;
        default: return false;
        }
        if (!r.Ok()) return false;
        if (row >= uint32_t(WorkbookMaxRows) || col >= uint32_t(WorkbookMaxColumns) || cell.Text.isEmpty()) continue;
        cell.Row = int(row);
        cell.Col = int(col);
        Sheet.RowCount = std::max(Sheet.RowCount, cell.Row + 1);
        Sheet.ColCount = std::max(Sheet.ColCount, cell.Col + 1);
        if (int(Sheet.Cells.size()) < WorkbookMaxCells) Sheet.Cells.push_back(std::move(cell));
        else if (Sheet.CutAtRow < 0) Sheet.CutAtRow = cell.Row;
    }
    // The reader stopped past the budget (the cell after the last one kept set CutAtRow):
    // the sheet goes on after the cells read, down to its used rows.
    if (n > uint32_t(WorkbookMaxCells) && Sheet.CutAtRow >= 0)
        Sheet.RowCount = std::max(Sheet.RowCount, int(std::min<uint32_t>(rows, uint32_t(WorkbookMaxRows))));
    return r.Ok();
}

bool TXlsWorkbook::ReadSheet(int Index, TSheetData& Sheet) {
    Sheet = TSheetData{};
    if (Index < 0 || Index >= SheetCount() || size_t(Index) >= FSheets.size()) return false;
    if (!ReadSheetFrame(FSheets[size_t(Index)], Sheet)) {
        Sheet = TSheetData{};
        return false;
    }
    return true;
}
}  // namespace

int SheetRowsShown(const TSheetData& Sheet) {
    return Sheet.CutAtRow < 0 ? Sheet.RowCount : std::clamp(Sheet.CutAtRow, 0, Sheet.RowCount);
}

QString TWorkbook::SheetName(int Index) const {
    return Index >= 0 && Index < SheetCount() ? FNames[size_t(Index)] : QString();
}

bool IsCompoundFile(const QByteArray& Bytes) {
    return Bytes.size() >= 512 && std::memcmp(Bytes.constData(), kCompoundSignature, 8) == 0;
}

bool IsEncryptedPackage(const QByteArray& Bytes) {
    return IsCompoundFile(Bytes) && Bytes.contains(Utf16Name(u"EncryptionInfo")) && Bytes.contains(Utf16Name(u"EncryptedPackage"));
}

std::unique_ptr<TWorkbook> OpenXlsWorkbook(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded,
                                           TDecodeStatus* Failure) {
    auto book = std::make_unique<TXlsWorkbook>();
    if (!book->Open(Bytes, PasswordNeeded, Failure)) return nullptr;
    return book;
}

std::unique_ptr<TWorkbook> OpenWorkbook(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded,
                                        TDecodeStatus* Failure) {
    if (Bytes.startsWith("PK\x03\x04")) return OpenXlsxWorkbook(Bytes);
    if (!IsCompoundFile(Bytes)) return nullptr;
    if (IsEncryptedPackage(Bytes)) {
        // An encrypted package: the zip it holds opens with the right password only.
        const std::string ole(Bytes.constData(), size_t(Bytes.size()));
        if (IsEncryptedOfficePackage(ole)) {
            QString password = PasswordNeeded ? PasswordNeeded() : QString();
            if (password.isEmpty()) return nullptr;
            std::string utf8 = password.toStdString();
            std::string package;
            const TOfficeDecryptResult result = DecryptOfficePackage(ole, utf8, package);
            std::fill(utf8.begin(), utf8.end(), '\0');
            password.fill(QChar(0));
            if (result != odrOk) return nullptr;
            return OpenXlsxWorkbook(QByteArray(package.data(), qsizetype(package.size())));
        }
    }
    return OpenXlsWorkbook(Bytes, PasswordNeeded, Failure);
}

bool IsWrongXlsData(const uint8_t* Data, size_t Size, const std::string& Ext) {
    if (Ext != "xls" || !Data || Size == 0) return false;
    const QByteArray name = Utf16Name(u"\u0005DocumentSummaryInformation");
    return !QByteArray::fromRawData(reinterpret_cast<const char*>(Data), qsizetype(Size)).contains(name);
}

QString SheetColumnName(int Col) {
    QString name;
    for (int c = Col + 1; c > 0; c = (c - 1) / 26) name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString ExportSheetToHtml(const TSheetData& Sheet, int MaxChars, int* RowsShown, int* ColsShown) {
    if (RowsShown) *RowsShown = 0;
    if (ColsShown) *ColsShown = 0;
    // Cells never wrap, as in a sheet; headings are shaded.
    static const QString kHead = QStringLiteral(
        "<html><head><style>td,th{white-space:nowrap}th{background-color:#e8e8e8}</style></head>"
        "<body style=\"font-family:Arial,sans-serif; font-size:11pt\">");
    static const QString kTail = QStringLiteral("</body></html>");
    QString html = kHead;
    if (Sheet.RowCount <= 0 || Sheet.ColCount <= 0) return html + kTail;
    static const QString kTableEnd = QStringLiteral("</table>");
    const int room = MaxChars - int(kTail.size() + kTableEnd.size());
    const int cols = std::min(Sheet.ColCount, WorkbookMaxColumns);
    // Grid lines: a one-pixel border round every cell in the grid's grey.
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                           "style=\"border-color:#c0c0c0; border-style:solid\">"
                           "<tr><th></th>");
    for (int c = 0; c < cols && html.size() < room; ++c)
        html += QStringLiteral("<th>") + SheetColumnName(c) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    if (html.size() > room) return kHead + kTail;
    size_t next = 0;
    QString line;
    for (int r = 0; r < Sheet.RowCount; ++r) {
        if ((r & 255) == 0 && IsWorkCancelled()) break;
        line = QStringLiteral("<tr><th align=\"right\">") + QString::number(r + 1) + QStringLiteral("</th>");
        int c = 0;
        while (next < Sheet.Cells.size() && Sheet.Cells[next].Row < r) ++next;
        for (; next < Sheet.Cells.size() && Sheet.Cells[next].Row == r; ++next) {
            const TSheetCell& cell = Sheet.Cells[next];
            if (cell.Col < c || cell.Col >= cols) continue;
            for (; c < cell.Col; ++c) line += QStringLiteral("<td></td>");
            line += cell.IsNumber ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>");
            line += cell.Text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            line += QStringLiteral("</td>");
            ++c;
            if (line.size() > room) break;
        }
        for (; c < cols && line.size() <= room; ++c) line += QStringLiteral("<td></td>");
        line += QStringLiteral("</tr>");
        if (html.size() + line.size() > room) break;
        html += line;
        if (RowsShown) *RowsShown = r + 1;
        if (ColsShown) *ColsShown = cols;
    }
    return html + kTableEnd + kTail;
}
