// Compound-file workbooks in the helper: FreeXL reads the sheets and their cells; a walk of
// the workbook stream's BIFF records (our own, over libgsf's compound-file reader) adds what
// FreeXL leaves out: the results that formula cells store from their last calculation.
//
// Arguments: the most cells kept of one sheet (decimal). Answer:
//   "BOOK": u32 flags (1: encrypted, nothing else follows), u32 sheet count, the names.
//   "SHET": one per sheet, in order: u32 rows, u32 columns (the sheet's dimensions), u32 n,
//           then n cells, by row then column: u32 row, u32 column, u8 type and its value:
//           0 text (string), 1 integer (u64, two's complement), 2 number (f64),
//           3 date or time as text (string), 4 boolean (u8).
#include <freexl.h>
#include <gsf/gsf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "common/uDecodeHelper.h"
#include "decode/dDecoders.h"

namespace {

constexpr uint32_t kMaxRows = 1048576;
constexpr size_t kMaxCellText = 32767;
constexpr size_t kMaxStream = 128u * 1024 * 1024;

enum TCellType : uint8_t { ctText, ctInt, ctNumber, ctDateText, ctBool };

// Formula results of one sheet by (row, column).
using TFormulaResults = std::map<std::pair<uint32_t, uint32_t>, TFormulaResult>;

uint16_t U16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
uint32_t U32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }

void AppendUtf8(std::string& S, uint32_t C) {
    if (C < 0x80) {
        S += char(C);
    } else if (C < 0x800) {
        S += char(0xC0 | C >> 6);
        S += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        S += char(0xE0 | C >> 12);
        S += char(0x80 | (C >> 6 & 0x3F));
        S += char(0x80 | (C & 0x3F));
    } else {
        S += char(0xF0 | C >> 18);
        S += char(0x80 | (C >> 12 & 0x3F));
        S += char(0x80 | (C >> 6 & 0x3F));
        S += char(0x80 | (C & 0x3F));
    }
}

// Count characters at P (End bounds the read), 8-bit (Latin-1) or UTF-16LE, as UTF-8.
std::string BiffChars(const uint8_t* P, const uint8_t* End, size_t Count, bool Wide) {
    std::string s;
    for (size_t i = 0; i < Count && s.size() < kMaxCellText; ++i) {
        if (Wide) {
            if (End - P < 2) break;
            uint32_t c = U16(P);
            P += 2;
            if (c >= 0xD800 && c < 0xDC00 && End - P >= 2 && U16(P) >= 0xDC00 && U16(P) < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (U16(P) - 0xDC00);
                P += 2;
            } else if (c >= 0xD800 && c < 0xE000) {
                c = 0xFFFD;
            }
            AppendUtf8(s, c);
        } else {
            if (P >= End) break;
            AppendUtf8(s, *P++);
        }
    }
    return s;
}

// The workbook stream ("Workbook", or "Book" of older files) of the compound file.
std::string WorkbookStream(const uint8_t* Data, size_t Size) {
    std::string stream;
    GsfInput* input = gsf_input_memory_new(Data, gsf_off_t(Size), FALSE);
    if (!input) return stream;
    GsfInfile* ole = gsf_infile_msole_new(input, nullptr);
    if (ole) {
        GsfInput* book = gsf_infile_child_by_name(ole, "Workbook");
        if (!book) book = gsf_infile_child_by_name(ole, "Book");
        if (book) {
            const gsf_off_t size = gsf_input_size(book);
            if (size > 0 && size_t(size) <= kMaxStream) {
                stream.resize(size_t(size));
                if (!gsf_input_read(book, size_t(size), reinterpret_cast<guint8*>(stream.data()))) stream.clear();
            }
            g_object_unref(book);
        }
        g_object_unref(ole);
    }
    g_object_unref(input);
    return stream;
}

}  // namespace

// From the BIFF8 (or BIFF5) records.
std::map<std::string, TFormulaResults> ReadXlsFormulaResults(const uint8_t* Data, size_t Size) {
    std::map<std::string, TFormulaResults> sheets;
    if (!Data || Size == 0) return sheets;
    const std::string stream = WorkbookStream(Data, Size);
    const auto* base = reinterpret_cast<const uint8_t*>(stream.data());
    const size_t size = stream.size();
    // The globals: the BIFF version (BOF) and the sheets' names and stream positions.
    std::vector<std::pair<std::string, uint32_t>> bound;
    bool biff8 = true;
    for (size_t pos = 0; pos + 4 <= size;) {
        const uint16_t type = U16(base + pos), len = U16(base + pos + 2);
        const uint8_t* d = base + pos + 4;
        if (pos + 4 + len > size) break;
        if (type == 0x0809 && pos == 0 && len >= 2) biff8 = U16(d) == 0x0600;
        if (type == 0x0085 && len >= 8) {
            const uint32_t at = U32(d);
            const size_t cch = d[6];
            std::string name;
            if (biff8)
                name = BiffChars(d + 8, d + len, cch, (d[7] & 1) != 0);
            else
                name = BiffChars(d + 7, d + len, cch, false);
            if (bound.size() < 65535) bound.emplace_back(name, at);
        }
        pos += 4 + len;
        if (type == 0x000A) break;  // end of the globals
    }
    // Every sheet's records are walked once; damaged positions that make sheets overlap cost
    // at most four times the stream in all, and at most kMaxResults results are kept.
    size_t budget = 4 * size, kept = 0;
    constexpr size_t kMaxResults = 2000000;
    for (const auto& [name, start] : bound) {
        TFormulaResults& results = sheets[name];
        const std::pair<uint32_t, uint32_t>* waiting = nullptr;  // a string result whose STRING record follows
        std::pair<uint32_t, uint32_t> waitingCell;
        for (size_t pos = start; pos + 4 <= size;) {
            const uint16_t type = U16(base + pos), len = U16(base + pos + 2);
            const uint8_t* d = base + pos + 4;
            if (pos + 4 + len > size || budget < 4u + len) break;
            budget -= 4u + len;
            pos += 4 + len;
            if (type == 0x000A) break;
            if (type == 0x0006 && len >= 14) {
                waiting = nullptr;
                const std::pair<uint32_t, uint32_t> cell{U16(d), U16(d + 2)};
                const uint8_t* v = d + 6;
                TFormulaResult r;
                if (U16(v + 6) == 0xFFFF) {
                    switch (v[0]) {
                    case 0:  // a string: the STRING record after the formula holds it
                        waitingCell = cell;
                        waiting = &waitingCell;
                        continue;
                    case 1:
                        r.Type = ctBool;
                        r.Bool = v[2] != 0;
                        break;
                    case 3:  // an empty string
                        continue;
                    default:  // an error value shows nothing
                        continue;
                    }
                } else {
                    std::memcpy(&r.Number, v, 8);
                    r.Type = ctNumber;
                }
                if (kept < kMaxResults && results.emplace(cell, std::move(r)).second) ++kept;
            } else if (type == 0x0207 && waiting && len >= 3) {
                TFormulaResult r;
                r.Type = ctText;
                const size_t cch = U16(d);
                r.Text = biff8 ? BiffChars(d + 3, d + len, cch, (d[2] & 1) != 0) : BiffChars(d + 2, d + len, cch, false);
                if (kept < kMaxResults && results.emplace(*waiting, std::move(r)).second) ++kept;
                waiting = nullptr;
            }
        }
    }
    return sheets;
}

bool DecodeXlsWorkbook(const TDecodeInput& In, TDecodeOutput& Out) {
    size_t maxCells = 200000;
    if (!In.Args.empty()) maxCells = std::min<size_t>(std::strtoull(In.Args[0].c_str(), nullptr, 10), 10000000);
    const void* handle = nullptr;
    const int opened = freexl_open(In.Path.c_str(), &handle);
    if (opened != FREEXL_OK) {
        if (handle) freexl_close(handle);
        // FreeXL says so when an allocation failed under the helper's memory limit.
        if (opened == FREEXL_INSUFFICIENT_MEMORY) return Out.Fail(DecodeErrorMemory, "out of memory");
        return Out.Fail(DecodeErrorUnreadable, "not a readable workbook");
    }
    struct TClose {
        const void* H;
        ~TClose() { freexl_close(H); }
    } closer{handle};
    decodeproto::TFrameWriter book;
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        book.U32(1);
        book.U32(0);
        Out.Add(decodeproto::Tag("BOOK"), book.Data());
        return true;
    }
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return Out.Fail(DecodeErrorUnreadable, "no sheets");
    count = std::min(count, 65535u);
    std::vector<std::string> names;
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, (unsigned short)i, &name) != FREEXL_OK)
            return Out.Fail(DecodeErrorUnreadable, "a sheet without a name");
        names.emplace_back(name ? name : "");
    }
    book.U32(0);
    book.U32(uint32_t(names.size()));
    for (const std::string& n : names) book.Str(n);
    Out.Add(decodeproto::Tag("BOOK"), book.Data());

    const std::map<std::string, TFormulaResults> formulas = ReadXlsFormulaResults(In.Data, In.Size);
    for (unsigned int i = 0; i < count; ++i) {
        decodeproto::TFrameWriter sheet, cells;
        unsigned int rows = 0;
        unsigned short cols = 0;
        uint32_t n = 0;
        if (freexl_select_active_worksheet(handle, (unsigned short)i) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
            rows = 0;
            cols = 0;
        }
        rows = std::min<unsigned int>(rows, kMaxRows);
        const auto found = formulas.find(names[i]);
        const TFormulaResults* results = found == formulas.end() ? nullptr : &found->second;
        for (unsigned int r = 0; r < rows && n < maxCells; ++r)
            for (unsigned short c = 0; c < cols && n < maxCells; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) v.type = FREEXL_CELL_NULL;
                const uint32_t at = cells.Data().size();
                cells.U32(r);
                cells.U32(c);
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cells.U8(ctInt);
                    cells.U64(uint64_t(int64_t(v.value.int_value)));
                    break;
                case FREEXL_CELL_DOUBLE:
                    cells.U8(ctNumber);
                    cells.F64(v.value.double_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    cells.U8(ctDateText);
                    cells.Str(v.value.text_value ? v.value.text_value : "");
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT: {
                    std::string t = v.value.text_value ? v.value.text_value : "";
                    if (t.size() > kMaxCellText * 3) t.resize(kMaxCellText * 3);
                    if (t.empty()) {
                        cells.Data().resize(at);
                        continue;
                    }
                    cells.U8(ctText);
                    cells.Str(t);
                    break;
                }
                default: {
                    // No value FreeXL knows: a formula cell keeps its last result.
                    const auto f = results ? results->find({r, c}) : TFormulaResults::const_iterator();
                    if (!results || f == results->end() || (f->second.Type == ctText && f->second.Text.empty())) {
                        cells.Data().resize(at);
                        continue;
                    }
                    cells.U8(f->second.Type);
                    if (f->second.Type == ctNumber)
                        cells.F64(f->second.Number);
                    else if (f->second.Type == ctBool)
                        cells.U8(f->second.Bool ? 1 : 0);
                    else
                        cells.Str(f->second.Text);
                }
                }
                ++n;
            }
        sheet.U32(rows);
        sheet.U32(cols);
        sheet.U32(n);
        sheet.Bytes(cells.Data().data(), cells.Data().size());
        Out.Add(decodeproto::Tag("SHET"), sheet.Data());
    }
    return true;
}
