// Zip-package workbooks: the package's relationships lead to the workbook part (sheet names
// and the active tab), its shared strings, its styles (number formats) and each sheet's
// part. Every part is streamed out of the zip in blocks into a stream XML reader, so no part
// is held whole; the caps of uPreviewSpreadsheet_Workbook.h bound what is read and kept.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

#include "preview/uPreviewSpreadsheet_Workbook.h"
#include "preview/uZipPackage.h"

// Shows whole values below 1e15 without a fraction; the bound also keeps the cast to int64_t in
// range. Other values get 15 significant digits, which hides binary rounding: 0.1 + 0.2 shows as
// 0.3. A value that is not finite gives an empty text, and the sheet readers drop cells whose text
// is empty.
QString SheetGeneralNumber(double V) {
    if (!std::isfinite(V)) return QString();
    if (V == std::floor(V) && std::fabs(V) < 1e15) return QString::number(int64_t(V));
    return QString::number(V, 'g', 15);
}

namespace {

// Parses the entry Name of a package as XML, handing every token to OnToken (which may
// answer false to stop early, a success); false when the entry is missing, over a cap, not
// well formed or carries a document type declaration.
bool ParseXmlPart(TZipPackage& Zip, const QString& Name, const std::function<bool(QXmlStreamReader&)>& OnToken) {
    // The reader is fed block by block: each block is added and drain then takes every token it
    // completes. The three flags tell apart a whole document, a refusal and an early stop asked
    // for by OnToken.
    QXmlStreamReader x;
    x.setNamespaceProcessing(true);
    bool finished = false, failed = false, stopped = false;
    auto drain = [&] {
        while (!finished && !failed && !stopped) {
            // Work off the GUI thread that the user no longer waits for stops here.
            if (IsWorkCancelled()) {
                failed = true;
                return;
            }
            const QXmlStreamReader::TokenType t = x.readNext();
            if (t == QXmlStreamReader::Invalid) {
                // Running out of data in mid-document is reported as an error too, but the reader
                // resumes once more data is added. Any other error means the XML is broken.
                if (x.error() != QXmlStreamReader::PrematureEndOfDocumentError) failed = true;
                return;
            }
            // Entities are declared only there: no part of a package has one.
            if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference) {
                failed = true;
                return;
            }
            if (t == QXmlStreamReader::EndDocument) {
                finished = true;
                return;
            }
            if (!OnToken(x)) stopped = true;
        }
    };
    TZipFault fault = zfNone;
    const bool read = Zip.Stream(Name, [&](const QByteArray& Block) {
        x.addData(Block);
        drain();
        // False ends the streaming as soon as the outcome is known, so the rest of the entry is
        // not unpacked.
        return !failed && !stopped && !finished;
    }, fault);
    // The flags are tested before the result of the stream, because a stream ended early by the
    // callback must not be taken for a read error.
    if (failed) return false;
    if (stopped || finished) return true;
    if (!read) return false;
    // With the entry read to its end, a document that is still incomplete (cut short or empty)
    // sets no flag here, so the answer is false.
    drain();
    return !failed && (finished || stopped);
}

// The attribute of the current element by its local name, whatever its namespace.
QStringView Attr(const QXmlStreamReader& X, QLatin1String Name) {
    // Returns a view, which the callers compare or convert at once, before the reader moves on to
    // the next token.
    for (const QXmlStreamAttribute& a : X.attributes())
        if (a.name() == Name) return a.value();
    // A missing attribute gives a null view, whose toInt() is 0; callers rely on that for a
    // missing style, active tab or row number.
    return QStringView();
}

// The part a relationship target names, relative to the folder of Base.
QString ResolvePart(const QString& Base, QString Target) {
    // With Base "xl/workbook.xml", the target "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml", while "/xl/styles.xml" starts from the package root and becomes
    // "xl/styles.xml".
    Target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts;
    if (!Target.startsWith(QLatin1Char('/'))) {
        parts = Base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty()) parts.removeLast();
    }
    for (const QString& p : Target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("..")) {
            // A ".." above the root is ignored, so the result remains a path within the package.
            if (!parts.isEmpty()) parts.removeLast();
        } else if (p != QLatin1String(".")) {
            parts << p;
        }
    }
    return parts.join(QLatin1Char('/'));
}

struct TRelation {
    QString Type;  // the last segment of the relationship type ("worksheet", "styles" ...)
    QString Part;
};

// The relationships of Part (from its "_rels" part), by id.
QHash<QString, TRelation> ReadRelations(TZipPackage& Zip, const QString& Part) {
    QHash<QString, TRelation> rels;
    // "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels". An empty Part has no slash (-1),
    // which gives "_rels/.rels", the relationships of the package itself.
    const int slash = int(Part.lastIndexOf(QLatin1Char('/')));
    const QString relsPart = Part.left(slash + 1) + QLatin1String("_rels/") + Part.mid(slash + 1) + QLatin1String(".rels");
    // The result is ignored on purpose of use: a missing or broken part yields the relations read
    // up to there, possibly none, and the caller copes with that.
    ParseXmlPart(Zip, relsPart, [&](QXmlStreamReader& x) {
        if (x.isStartElement() && x.name() == QLatin1String("Relationship") && rels.size() < 100000) {
            // An external target names something outside the package, so it must not be resolved
            // to an entry.
            if (Attr(x, QLatin1String("TargetMode")) == QLatin1String("External")) return true;
            const QString type = Attr(x, QLatin1String("Type")).toString();
            rels.insert(Attr(x, QLatin1String("Id")).toString(),
                        {type.mid(type.lastIndexOf(QLatin1Char('/')) + 1), ResolvePart(Part, Attr(x, QLatin1String("Target")).toString())});
        }
        return true;
    });
    return rels;
}

// Chooses the branch in FormatNumber. Text has no branch of its own there, since ReadSheet shows
// such cells as they are stored before FormatNumber is reached.
enum TNumberKind { nkGeneral, nkFixed, nkPercent, nkDate, nkTime, nkDateTime, nkText };
// The default value is the general format, used wherever a style or format id is unknown.
struct TNumberFormat {
    TNumberKind Kind = nkGeneral;
    // Used by the fixed and percent kinds only.
    int Decimals = 0;
    // Used by the fixed kind only.
    bool Thousands = false;
};

// What a format code shows, told apart cheaply: dates and times by their letters outside
// quotes and brackets, percentages, fixed decimals with or without thousands separators.
TNumberFormat ParseFormatCode(const QString& Code) {
    TNumberFormat f;
    // Collects the code in lower case without quoted text, bracketed parts and escaped characters.
    // For example, #,##0.00 "kg";[Red]-0 leaves "#,##0.00 ;", which is fixed with two decimals and
    // thousands separators.
    QString plain;
    bool quoted = false, bracket = false;
    for (int i = 0; i < Code.size(); ++i) {
        const QChar c = Code[i];
        // Literals have to go before letters are looked for: the d of "[Red]" or of a quoted
        // "days" would otherwise make a number a date. A backslash skips the character after it as
        // well.
        if (c == QLatin1Char('"')) quoted = !quoted;
        else if (!quoted && c == QLatin1Char('[')) bracket = true;
        else if (!quoted && c == QLatin1Char(']')) bracket = false;
        else if (!quoted && c == QLatin1Char('\\')) ++i;
        else if (!quoted && !bracket) plain += c.toLower();
        if (!quoted && c == QLatin1Char(';')) break;  // the positive section decides
    }
    // The letter m can mean months or minutes, so it decides nothing; y and d mark a date, h and s
    // a time.
    const bool date = plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d'));
    const bool time = plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s'));
    if (date || time) {
        f.Kind = date && time ? nkDateTime : date ? nkDate : nkTime;
        return f;
    }
    if (plain == QLatin1String("@")) {
        f.Kind = nkText;
        return f;
    }
    // Scientific codes such as 0.00E+00 go to the general format. This must come before the digit
    // test, which would take them for two fixed decimals. The word "General" ends here too.
    if (plain.contains(QLatin1Char('e'))) return f;
    if (!plain.contains(QLatin1Char('0')) && !plain.contains(QLatin1Char('#'))) return f;
    f.Kind = plain.contains(QLatin1Char('%')) ? nkPercent : nkFixed;
    f.Thousands = plain.contains(QLatin1Char(','));
    const int dot = int(plain.indexOf(QLatin1Char('.')));
    // Counts the digit places directly after the point and stops at the first other character, so
    // "0.00%" gives 2.
    if (dot >= 0)
        for (int i = dot + 1; i < plain.size() && (plain[i] == QLatin1Char('0') || plain[i] == QLatin1Char('#')); ++i) ++f.Decimals;
    return f;
}

// Number formats that a style may name by id alone, without a format code in the styles part. Ids
// not listed here fall back to the general format.
TNumberFormat BuiltinFormat(int Id) {
    switch (Id) {
    case 1: return {nkFixed, 0, false};
    case 2: return {nkFixed, 2, false};
    case 3: return {nkFixed, 0, true};
    case 4: return {nkFixed, 2, true};
    case 9: return {nkPercent, 0, false};
    case 10: return {nkPercent, 2, false};
    // Only the kind matters for dates and times, because FormatSerial writes them all in one
    // ISO-like layout.
    case 14: case 15: case 16: case 17: return {nkDate, 0, false};
    case 18: case 19: case 20: case 21: case 45: case 46: case 47: return {nkTime, 0, false};
    case 22: return {nkDateTime, 0, false};
    case 37: case 38: return {nkFixed, 0, true};
    case 39: case 40: return {nkFixed, 2, true};
    case 49: return {nkText, 0, false};
    default: return {};
    }
}

// The whole part of a serial counts days and the fraction is the time of day: 45000.5 in the 1900
// system is 2023-03-15 12:00.
QString FormatSerial(double V, TNumberKind Kind, bool Date1904) {
    // Values that cannot be such a date are shown as plain numbers; the test also keeps the casts
    // below in range.
    if (!std::isfinite(V) || V < 0 || V > 2958466) return SheetGeneralNumber(V);
    int64_t days = int64_t(std::floor(V));
    int64_t seconds = std::llround((V - double(days)) * 86400.0);
    // Rounding to whole seconds can reach a full day, as with a fraction of 0.999999. QTime would
    // wrap to 00:00 on the same date, so the day is carried over first.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    // The 1900 system counts a 29 February 1900 that never was.
    QDate base = Date1904 ? QDate(1904, 1, 1) : (days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
    // Two base dates bridge that extra day: serial 59 from 1899-12-31 is 1900-02-28, and serial 61
    // from 1899-12-30 is 1900-03-01. In the 1904 system serial 0 is 1904-01-01.
    const QDate d = base.addDays(days);
    const QTime t = QTime(0, 0).addSecs(int(seconds));
    const QString date = d.toString(QStringLiteral("yyyy-MM-dd"));
    // Seconds appear only when they are not zero.
    const QString time = t.toString(seconds % 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    return Kind == nkDate ? date : Kind == nkTime ? time : date + QLatin1Char(' ') + time;
}

QString FormatNumber(double V, const TNumberFormat& F, bool Date1904) {
    switch (F.Kind) {
    case nkDate:
    case nkTime:
    case nkDateTime: return FormatSerial(V, F.Kind, Date1904);
    // The stored value is a fraction: 0.256 with one decimal shows as 25.6%. The C locale keeps
    // the point as decimal sign on every system.
    case nkPercent: return QLocale::c().toString(V * 100, 'f', F.Decimals) + QLatin1Char('%');
    case nkFixed: {
        // Fixed notation would write out very large values digit by digit, so these use the
        // general format.
        if (std::fabs(V) >= 1e15) return SheetGeneralNumber(V);
        QLocale l = QLocale::c();
        // The C locale leaves out group separators by default, so they have to be switched on for
        // the other case: 1234.5 with two decimals is 1234.50 here and 1,234.50 with thousands.
        if (!F.Thousands) l.setNumberOptions(QLocale::OmitGroupSeparator);
        else l.setNumberOptions(QLocale::DefaultNumberOptions);
        return l.toString(V, 'f', F.Decimals);
    }
    default: return SheetGeneralNumber(V);
    }
}

// "BC12" as column 54 and row 11 (both from 0); false for anything else.
bool ParseCellRef(QStringView Ref, int& Row, int& Col) {
    // Letters are read as base-26 digits from 1 to 26: in "BC12", B gives 2 and C gives 2 * 26 + 3
    // = 55, hence column 54 from 0. Row and Col are written only on success, and ReadSheet relies
    // on its defaults surviving a failure.
    int i = 0, c = 0, r = 0;
    while (i < Ref.size() && i < 3) {
        const char16_t l = Ref[i].toUpper().unicode();
        if (l < u'A' || l > u'Z') break;
        c = c * 26 + (l - u'A' + 1);
        ++i;
    }
    // Three letters can exceed the limit: "XFD" is 16384, the last column allowed, and "XFE" is
    // refused.
    if (i == 0 || c < 1 || c > WorkbookMaxColumns) return false;
    const int digits = i;
    while (i < Ref.size() && Ref[i].isDigit() && i - digits < 8) r = r * 10 + (Ref[i++].unicode() - '0');
    // At most eight digits are taken, so r cannot overflow; a longer number leaves characters over
    // and fails here.
    if (i == digits || i != Ref.size() || r < 1 || r > WorkbookMaxRows) return false;
    Row = r - 1;
    Col = c - 1;
    return true;
}

// Open must succeed before ReadSheet is called. It loads the names, strings and styles once, and
// ReadSheet then streams one sheet's part out of the zip on each call, using them. FNames and
// FSheetParts run in step, one entry per sheet.
class TXlsxWorkbook : public TWorkbook {
public:
    explicit TXlsxWorkbook(QByteArray Bytes) : FZip(std::move(Bytes), WorkbookMaxEntrySize, WorkbookMaxReadSize, true) {}
    bool Open();
    bool ReadSheet(int Index, TSheetData& Sheet) override;

private:
    bool ReadStrings(const QString& Part);
    void ReadStyles(const QString& Part);

    TZipPackage FZip;
    std::vector<QString> FSheetParts;  // empty for a sheet that holds no cells (a chart)
    // By shared string index, which is what cells of type "s" hold.
    std::vector<QString> FStrings;
    std::vector<TNumberFormat> FCellFormats;  // by style index
    // Set from the workbook part; decides the base date of every date serial.
    bool FDate1904 = false;
};

bool TXlsxWorkbook::Open() {
    if (!FZip.IsOpen()) return false;
    QString book;
    // The package's own relationships name the workbook part; without them the usual path is
    // tried.
    for (const TRelation& r : ReadRelations(FZip, QString()))
        if (r.Type == QLatin1String("officeDocument")) book = r.Part;
    if (book.isEmpty()) book = QStringLiteral("xl/workbook.xml");
    const QHash<QString, TRelation> rels = ReadRelations(FZip, book);
    bool viewSeen = false;
    int active = 0;
    const bool ok = ParseXmlPart(FZip, book, [&](QXmlStreamReader& x) {
        if (!x.isStartElement()) return true;
        if (x.name() == QLatin1String("workbookPr")) {
            const QStringView v = Attr(x, QLatin1String("date1904"));
            FDate1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (x.name() == QLatin1String("workbookView") && !viewSeen) {
            // Only the first view decides the active tab; a workbook may have several windows.
            viewSeen = true;
            active = Attr(x, QLatin1String("activeTab")).toInt();
        } else if (x.name() == QLatin1String("sheet") && FNames.size() < 65536) {
            QString part;
            // The relationship id is the "id" attribute that carries a namespace (r:id). Attr
            // ignores namespaces, so the attributes are walked here.
            for (const QXmlStreamAttribute& a : x.attributes())
                if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) {
                    // An unknown id gives an empty relation, so the part stays empty, as it does
                    // for a chart sheet.
                    const TRelation r = rels.value(a.value().toString());
                    if (r.Type == QLatin1String("worksheet")) part = r.Part;
                }
            // A sheet without a readable part is still added, since the active tab counts every
            // sheet and the two lists must stay aligned.
            FNames.push_back(Attr(x, QLatin1String("name")).toString().left(255));
            FSheetParts.push_back(part);
        }
        return true;
    });
    if (!ok || FNames.empty()) return false;
    FActive = active >= 0 && active < SheetCount() ? active : 0;
    // The hash has no fixed order, which is harmless because strings and styles do not depend on
    // each other. Failing strings reject the workbook, as its text cells would be lost; failing
    // styles only cost number formats.
    for (const TRelation& r : rels) {
        if (r.Type == QLatin1String("sharedStrings") && !ReadStrings(r.Part)) return false;
        if (r.Type == QLatin1String("styles")) ReadStyles(r.Part);
    }
    return true;
}

bool TXlsxWorkbook::ReadStrings(const QString& Part) {
    // Text within phonetic runs (rPh) is a reading aid and not part of the string, so t elements
    // inside them are passed over.
    int inPhonetic = 0;
    bool inText = false;
    QString current;
    return ParseXmlPart(FZip, Part, [&](QXmlStreamReader& x) {
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("si")) current.clear();
            else if (x.name() == QLatin1String("rPh")) ++inPhonetic;
            else if (x.name() == QLatin1String("t")) inText = !inPhonetic;
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("t")) inText = false;
            else if (x.name() == QLatin1String("rPh")) --inPhonetic;
            else if (x.name() == QLatin1String("si")) {
                // Stopping here counts as success: the strings so far are kept, and cells that
                // point past them come out empty and are dropped.
                if (int(FStrings.size()) >= WorkbookMaxSharedStrings) return false;
                // Pushed even when empty, since cells refer to strings by position. Formatted runs
                // are joined: "Ab" and "cd" in two runs of one si become "Abcd".
                FStrings.push_back(current);
                current.clear();
            }
        } else if (x.isCharacters() && inText && current.size() < WorkbookMaxCellText) {
            // The text of one element can arrive in several tokens, so each is cut to the room
            // left.
            current += x.text().left(WorkbookMaxCellText - current.size());
        }
        return true;
    });
}

void TXlsxWorkbook::ReadStyles(const QString& Part) {
    QHash<int, TNumberFormat> custom;
    // The xf elements also occur in other lists of the styles part, but a cell's style index
    // counts those in cellXfs only.
    bool inCellXfs = false;
    ParseXmlPart(FZip, Part, [&](QXmlStreamReader& x) {
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("numFmt") && custom.size() < 65536) {
                custom.insert(Attr(x, QLatin1String("numFmtId")).toInt(), ParseFormatCode(Attr(x, QLatin1String("formatCode")).toString()));
            } else if (x.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (x.name() == QLatin1String("xf") && inCellXfs && FCellFormats.size() < 65536) {
                const int id = Attr(x, QLatin1String("numFmtId")).toInt();
                // Needs the numFmt elements to have been read already; in a styles part they stand
                // before cellXfs. A declared code takes precedence over the built-in format of the
                // same id.
                FCellFormats.push_back(custom.contains(id) ? custom.value(id) : BuiltinFormat(id));
            }
        } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
        return true;
    });
}

bool TXlsxWorkbook::ReadSheet(int Index, TSheetData& Sheet) {
    Sheet = TSheetData{};
    if (Index < 0 || Index >= SheetCount()) return false;
    // A sheet without cells is a success with no rows, not an error.
    if (FSheetParts[size_t(Index)].isEmpty()) return true;
    // The position of the latest cell, from which cells without a reference are placed; -1 stands
    // for before the first row or column.
    int row = -1, col = -1, style = 0;
    QString type, value;
    bool inCell = false, inValue = false, inInline = false, inText = false, hasValue = false;
    int phonetic = 0;
    // Runs at the end of each cell, when its type, style and collected value are complete.
    auto finishCell = [&] {
        // A cell that carries only a style is ignored and so does not enlarge the used range.
        if (!hasValue) return;
        TSheetCell cell;
        cell.Row = row;
        cell.Col = col;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = value.trimmed().toInt(&ok);
            if (ok && i >= 0 && i < int(FStrings.size())) cell.Text = FStrings[size_t(i)];
        } else if (type == QLatin1String("b")) {
            cell.Text = value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            const double v = value.trimmed().toDouble(&ok);
            const TNumberFormat f = style >= 0 && style < int(FCellFormats.size()) ? FCellFormats[size_t(style)] : TNumberFormat{};
            // A number that does not parse is shown as it stands, to the left.
            cell.Text = ok ? (f.Kind == nkText ? value.trimmed() : FormatNumber(v, f, FDate1904)) : value;
            cell.IsNumber = ok && f.Kind != nkText;
        } else {
            cell.Text = value;  // inline and formula strings, errors, ISO dates
        }
        if (cell.Text.isEmpty()) return;
        // The used range grows for cells past the budget too, so it still tells the full size of a
        // sheet whose cells were cut.
        Sheet.RowCount = std::max(Sheet.RowCount, row + 1);
        Sheet.ColCount = std::max(Sheet.ColCount, col + 1);
        if (int(Sheet.Cells.size()) < WorkbookMaxCells) Sheet.Cells.push_back(std::move(cell));
        else if (Sheet.CutAtRow < 0) Sheet.CutAtRow = cell.Row;
    };
    const bool ok = ParseXmlPart(FZip, FSheetParts[size_t(Index)], [&](QXmlStreamReader& x) {
        if (x.isStartElement()) {
            const QStringView n = x.name();
            if (n == QLatin1String("row")) {
                const int r = Attr(x, QLatin1String("r")).toInt();
                // A missing or invalid row number means the row after the previous one, held at
                // the last row possible.
                row = r >= 1 && r <= WorkbookMaxRows ? r - 1 : std::min(row + 1, WorkbookMaxRows - 1);
                col = -1;
            } else if (n == QLatin1String("c")) {
                int r = row, c = col + 1;
                // A valid reference wins over the position in the file. Without one the cell goes
                // to the right of the last: after C5 comes D5. A cell before any row lands in the
                // first row.
                if (!ParseCellRef(Attr(x, QLatin1String("r")), r, c)) r = std::max(row, 0);
                row = r;
                col = std::min(c, WorkbookMaxColumns - 1);
                type = Attr(x, QLatin1String("t")).toString();
                style = Attr(x, QLatin1String("s")).toInt();
                value.clear();
                inCell = true;
                hasValue = false;
            } else if (inCell && n == QLatin1String("v")) {
                inValue = hasValue = true;
            } else if (inCell && n == QLatin1String("is")) {
                // Inline strings keep their text in t elements below "is", whereas other cells
                // have it in "v"; both are gathered in value.
                inInline = hasValue = true;
            } else if (inInline && n == QLatin1String("rPh")) {
                ++phonetic;
            } else if (inInline && n == QLatin1String("t")) {
                inText = !phonetic;
            }
        } else if (x.isEndElement()) {
            const QStringView n = x.name();
            if (n == QLatin1String("c")) {
                finishCell();
                inCell = inValue = inInline = inText = false;
            } else if (n == QLatin1String("v")) {
                inValue = false;
            } else if (n == QLatin1String("is")) {
                inInline = false;
            } else if (n == QLatin1String("rPh")) {
                --phonetic;
            } else if (n == QLatin1String("t")) {
                inText = false;
            }
        } else if (x.isCharacters() && (inValue || inText) && value.size() < WorkbookMaxCellText) {
            value += x.text().left(WorkbookMaxCellText - value.size());
        }
        return true;
    });
    if (!ok) {
        // Cells read before the failure are thrown away, so a damaged sheet is not shown in part.
        Sheet = TSheetData{};
        return false;
    }
    // The file may list cells out of order, but ExportSheetToHtml walks them once, by row and
    // column. The stable sort keeps cells at the same position in file order, and the page shows
    // the first of them.
    std::stable_sort(Sheet.Cells.begin(), Sheet.Cells.end(),
                     [](const TSheetCell& a, const TSheetCell& b) { return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col; });
    return true;
}
}  // namespace

// The bytes move into the workbook, whose zip is read again for each sheet shown. Null covers a
// package that does not open, an unreadable workbook part, no sheets and failing shared strings.
std::unique_ptr<TWorkbook> OpenXlsxWorkbook(QByteArray Bytes) {
    auto book = std::make_unique<TXlsxWorkbook>(std::move(Bytes));
    if (!book->Open()) return nullptr;
    return book;
}
