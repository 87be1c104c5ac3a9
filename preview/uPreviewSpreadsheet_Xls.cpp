// Compound-file workbooks through FreeXL, the choice of reader by a workbook's bytes, the
// summary-stream check of "xls" data and the HTML of a sheet.
#include <freexl.h>

#include <algorithm>
#include <cstring>

#include "common/uOfficeCrypto.h"
#include "preview/uPreviewSource.h"
#include "preview/uPreviewSpreadsheet_Workbook.h"
#include "preview/uPreviewStreams.h"

namespace {

const char kCompoundSignature[8] = {char(0xD0), char(0xCF), char(0x11), char(0xE0), char(0xA1), char(0xB1), char(0x1A), char(0xE1)};

QByteArray Utf16Name(const char16_t* Name) {
    return QByteArray(reinterpret_cast<const char*>(Name), qsizetype(std::char_traits<char16_t>::length(Name) * 2));
}

// FreeXL reads the whole workbook when it opens it, from a memory file that lives as long.
class TXlsWorkbook : public TWorkbook {
public:
    ~TXlsWorkbook() override {
        if (FHandle) freexl_close(FHandle);
    }
    bool Open(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded);
    bool ReadSheet(int Index, TSheetData& Sheet) override;

private:
    TPreviewMemFile FFile;
    const void* FHandle = nullptr;
};

bool TXlsWorkbook::Open(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded) {
    TPreviewSource source(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    if (!FFile.Open(source, 0)) return false;
    if (freexl_open(FFile.Path().c_str(), &FHandle) != FREEXL_OK) return false;
    unsigned int info = 0;
    // An encrypted workbook (a FILEPASS record): its cells cannot be read without the key.
    if (freexl_get_info(FHandle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        if (PasswordNeeded) PasswordNeeded();
        return false;
    }
    unsigned int count = 0;
    if (freexl_get_info(FHandle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) return false;
    count = std::min(count, 65535u);
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(FHandle, (unsigned short)i, &name) != FREEXL_OK) return false;
        FNames.push_back(QString::fromUtf8(name ? name : "").left(255));
    }
    // The file keeps which sheet was active, but the reader does not tell: the first.
    FActive = 0;
    return !FNames.empty();
}

bool TXlsWorkbook::ReadSheet(int Index, TSheetData& Sheet) {
    Sheet = TSheetData{};
    if (Index < 0 || Index >= SheetCount() || !FHandle) return false;
    if (freexl_select_active_worksheet(FHandle, (unsigned short)Index) != FREEXL_OK) return false;
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(FHandle, &rows, &cols) != FREEXL_OK) return false;
    rows = std::min<unsigned int>(rows, WorkbookMaxRows);
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(FHandle, r, c, &v) != FREEXL_OK) continue;
            TSheetCell cell;
            cell.Row = int(r);
            cell.Col = int(c);
            switch (v.type) {
            case FREEXL_CELL_INT:
                cell.Text = QString::number(v.value.int_value);
                cell.IsNumber = true;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.Text = SheetGeneralNumber(v.value.double_value);
                cell.IsNumber = true;
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                cell.Text = QString::fromUtf8(v.value.text_value ? v.value.text_value : "");
                cell.IsNumber = true;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.Text = QString::fromUtf8(v.value.text_value ? v.value.text_value : "").left(WorkbookMaxCellText);
                break;
            default: continue;
            }
            if (cell.Text.isEmpty()) continue;
            Sheet.RowCount = std::max(Sheet.RowCount, cell.Row + 1);
            Sheet.ColCount = std::max(Sheet.ColCount, cell.Col + 1);
            if (int(Sheet.Cells.size()) < WorkbookMaxCells) Sheet.Cells.push_back(std::move(cell));
        }
    return true;
}
}  // namespace

QString TWorkbook::SheetName(int Index) const {
    return Index >= 0 && Index < SheetCount() ? FNames[size_t(Index)] : QString();
}

bool IsCompoundFile(const QByteArray& Bytes) {
    return Bytes.size() >= 512 && std::memcmp(Bytes.constData(), kCompoundSignature, 8) == 0;
}

bool IsEncryptedPackage(const QByteArray& Bytes) {
    return IsCompoundFile(Bytes) && Bytes.contains(Utf16Name(u"EncryptionInfo")) && Bytes.contains(Utf16Name(u"EncryptedPackage"));
}

std::unique_ptr<TWorkbook> OpenXlsWorkbook(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded) {
    auto book = std::make_unique<TXlsWorkbook>();
    if (!book->Open(Bytes, PasswordNeeded)) return nullptr;
    return book;
}

std::unique_ptr<TWorkbook> OpenWorkbook(const QByteArray& Bytes, const TWorkbookPasswordNeeded& PasswordNeeded) {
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
    return OpenXlsWorkbook(Bytes, PasswordNeeded);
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

QString ExportSheetToHtml(const TSheetData& Sheet, int MaxChars) {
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
    }
    return html + kTableEnd + kTail;
}
