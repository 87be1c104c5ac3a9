// The zip-packaged documents: Office Open XML word-processing documents (docx) and
// OpenDocument texts, spreadsheets and presentations, read from memory with libzip and
// QXmlStreamReader under the caps of uDocumentReaders.h.
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

#include "common/uDecodeHelper.h"
#include "common/e_uDateTime.h"
#include "preview/uDocumentReaders.h"
#include "preview/uZipPackage.h"

namespace {

// A package under the document caps, its faults told as the document reader's own.
class TDocumentZip {
public:
    explicit TDocumentZip(const QByteArray& Data) : FZip(Data, kMaxZipEntrySize, kMaxZipTotalSize) {}
    bool IsOpen() const { return FZip.IsOpen(); }
    bool Has(const char* Name) const { return FZip.Has(QString::fromUtf8(Name)); }
    // The bytes of an entry; false when it is missing, encrypted, damaged or over the caps
    // (Fault tells which; a missing entry leaves it as it was).
    bool Read(const char* Name, QByteArray& Out, TDocumentFault& Fault) {
        TZipFault why = zfNone;
        if (FZip.Read(QString::fromUtf8(Name), Out, why)) return true;
        switch (why) {
        case zfDamaged: Fault = dfDamaged; break;
        case zfTooLarge: Fault = dfTooLarge; break;
        case zfEncrypted: Fault = dfEncrypted; break;
        default: break;
        }
        return false;
    }

private:
    TZipPackage FZip;
};

// The lines of a document as they are made, refusing more than kMaxDocumentChars or
// kMaxDocumentLines.
class TLineSink {
public:
    explicit TLineSink(QStringList& Lines) : FLines(Lines) {}
    bool Add(const QString& Line) {
        FChars += Line.size() + 1;
        if (FChars > kMaxDocumentChars || FLines.size() >= kMaxDocumentLines) return false;
        FLines << Line;
        return true;
    }
    // Text added to a line not yet finished counts too.
    bool Grow(QString& Line, QStringView Text) {
        if (FChars + Line.size() + Text.size() > kMaxDocumentChars) return false;
        Line += Text;
        return true;
    }

private:
    QStringList& FLines;
    qsizetype FChars = 0;
};

bool EndsWithAny(QStringView Uri, std::initializer_list<const char*> Tails) {
    for (const char* t : Tails)
        if (Uri.endsWith(QLatin1String(t))) return true;
    return false;
}

bool IsWordNamespace(QStringView Uri) { return EndsWithAny(Uri, {"wordprocessingml/2006/main", "/wordprocessingml/main"}); }

// The end of reading an XML entry: false, with the fault, when it stopped early.
bool XmlFinished(const QXmlStreamReader& x, bool Overflow, TDocumentFault& Fault) {
    if (Overflow) {
        Fault = dfTooLarge;
        return false;
    }
    if (x.hasError()) {
        Fault = dfDamaged;
        return false;
    }
    return true;
}

// Hands a large XML part (up to kMaxZipEntrySize) to its reader a slice at a time: the
// reader decodes only what it was given, so it never holds the whole part again as UTF-16,
// twice its bytes.
class TXmlSlices {
public:
    TXmlSlices(QXmlStreamReader& Reader, const QByteArray& Xml) : FReader(Reader), FXml(Xml) {
        OpenDocumentXml(Reader, QByteArray());
        Feed();
    }
    // The next token, the next slice given first where the reader ran out of them.
    QXmlStreamReader::TokenType Next() {
        for (;;) {
            const QXmlStreamReader::TokenType t = FReader.readNext();
            if (t != QXmlStreamReader::Invalid || FReader.error() != QXmlStreamReader::PrematureEndOfDocumentError ||
                FAt >= FXml.size())
                return t;
            Feed();
        }
    }

private:
    static constexpr qsizetype kSlice = 1 << 20;
    void Feed() {
        const qsizetype n = std::min(kSlice, FXml.size() - FAt);
        FReader.addData(FXml.mid(FAt, n));
        FAt += n;
    }
    QXmlStreamReader& FReader;
    const QByteArray& FXml;
    qsizetype FAt = 0;
};

// The text of a docx main part: paragraphs (w:p) are lines; runs give their text (w:t),
// tabs (w:tab) and breaks (w:br, w:cr). Properties (w:*Pr, which hold tab stops) and the
// fallback copies of alternate content are skipped.
bool ReadDocxBody(const QByteArray& Xml, QStringList& Lines, TDocumentFault& Fault) {
    QXmlStreamReader x;
    TXmlSlices slices(x, Xml);
    TLineSink sink(Lines);
    QString line;
    bool inText = false, overflow = false;
    int skip = 0;
    while (!x.atEnd() && !overflow) {
        if (IsWorkCancelled()) {
            x.raiseError(QStringLiteral("stopped"));
            break;
        }
        switch (slices.Next()) {
        case QXmlStreamReader::DTD: x.raiseError(QStringLiteral("document type declaration")); break;
        case QXmlStreamReader::StartElement: {
            if (skip > 0) {
                ++skip;
                break;
            }
            const QStringView name = x.name();
            if (name == u"Fallback" && x.namespaceUri().contains(u"markup-compatibility")) {
                skip = 1;
                break;
            }
            if (!IsWordNamespace(x.namespaceUri())) break;
            if (name.endsWith(u"Pr")) skip = 1;
            else if (name == u"t") inText = true;
            else if (name == u"tab") overflow = !sink.Grow(line, u"\t");
            else if (name == u"noBreakHyphen") overflow = !sink.Grow(line, u"-");
            else if (name == u"br" || name == u"cr") {
                overflow = !sink.Add(line);
                line.clear();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (skip > 0) {
                --skip;
                break;
            }
            if (!IsWordNamespace(x.namespaceUri())) break;
            if (x.name() == u"t") inText = false;
            else if (x.name() == u"p") {
                overflow = !sink.Add(line);
                line.clear();
            }
            break;
        case QXmlStreamReader::Characters:
            if (inText && skip == 0) overflow = !sink.Grow(line, x.text());
            break;
        default: break;
        }
    }
    if (!XmlFinished(x, overflow, Fault)) return false;
    if (!line.isEmpty()) sink.Add(line);
    return true;
}

// The text of the leaf elements of a property part by local name (the first of each), and
// the attributes of its empty elements as "element@attribute".
bool ReadProperties(const QByteArray& Xml, QHash<QString, QString>& Values, TDocumentFault& Fault) {
    QXmlStreamReader x;
    OpenDocumentXml(x, Xml);
    QString name, value;
    bool overflow = false;
    while (!x.atEnd() && !overflow) {
        if (IsWorkCancelled()) {
            x.raiseError(QStringLiteral("stopped"));
            break;
        }
        switch (x.readNext()) {
        case QXmlStreamReader::DTD: x.raiseError(QStringLiteral("document type declaration")); break;
        case QXmlStreamReader::StartElement:
            name = x.name().toString();
            value.clear();
            for (const QXmlStreamAttribute& a : x.attributes()) {
                const QString key = name + QLatin1Char('@') + a.name().toString();
                if (!Values.contains(key)) Values.insert(key, a.value().toString().left(1024));
            }
            break;
        case QXmlStreamReader::Characters:
            if (!name.isEmpty()) {
                value += x.text();
                overflow = value.size() > 65536;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (!name.isEmpty() && !Values.contains(name)) Values.insert(name, value.trimmed());
            name.clear();
            break;
        default: break;
        }
    }
    return XmlFinished(x, overflow, Fault);
}

// A W3C date-time ("2024-03-01T10:20:30Z", with or without fraction or zone; no zone is
// local time) as a local date-time; 0 when it is none.
double PropertyDate(const QString& Text) {
    static const QRegularExpression fraction(QStringLiteral("(T\\d\\d:\\d\\d:\\d\\d)\\.\\d+"));
    QString s = Text.trimmed();
    s.replace(fraction, QStringLiteral("\\1"));
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid()) return 0;
    if (t.date().year() < 1601) return 0;
    return UnixToLocalDateTime(double(t.toSecsSinceEpoch()));
}

std::string Utf8(const QString& s) { return s.toStdString(); }

int PropertyNumber(const QString& s) {
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// docProps/core.xml and docProps/app.xml; a missing or damaged part leaves its fields empty.
void ReadDocxSummary(TDocumentZip& Zip, TSMWordSummaryInformation& S, TDocumentFault& Fault) {
    QByteArray xml;
    QHash<QString, QString> core, app;
    TDocumentFault ignored = dfNone;
    if (Zip.Read("docProps/core.xml", xml, Fault)) ReadProperties(xml, core, ignored);
    if (Zip.Read("docProps/app.xml", xml, Fault)) ReadProperties(xml, app, ignored);
    S.Title = Utf8(core.value(QStringLiteral("title")));
    S.Author = Utf8(core.value(QStringLiteral("creator")));
    S.LastAuthor = Utf8(core.value(QStringLiteral("lastModifiedBy")));
    S.Created = PropertyDate(core.value(QStringLiteral("created")));
    S.LastSaved = PropertyDate(core.value(QStringLiteral("modified")));
    S.LastPrinted = PropertyDate(core.value(QStringLiteral("lastPrinted")));
    S.AppName = Utf8(app.value(QStringLiteral("Application")));
    S.Template = Utf8(app.value(QStringLiteral("Template")));
    S.Company = Utf8(app.value(QStringLiteral("Company")));
    S.Manager = Utf8(app.value(QStringLiteral("Manager")));
    S.PageCount = PropertyNumber(app.value(QStringLiteral("Pages")));
}

// The name of the main part from the package relationships, for a package that does not
// keep it as word/document.xml.
QByteArray DocxMainPart(TDocumentZip& Zip, TDocumentFault& Fault) {
    if (Zip.Has("word/document.xml")) return QByteArrayLiteral("word/document.xml");
    QByteArray rels;
    if (!Zip.Read("_rels/.rels", rels, Fault)) return {};
    QXmlStreamReader x;
    OpenDocumentXml(x, rels);
    while (!x.atEnd()) {
        if (x.readNext() == QXmlStreamReader::DTD) return {};
        if (!x.isStartElement() || x.name() != u"Relationship") continue;
        if (!x.attributes().value(QStringLiteral("Type")).endsWith(u"/officeDocument")) continue;
        QString target = x.attributes().value(QStringLiteral("Target")).toString();
        while (target.startsWith(QLatin1Char('/'))) target.remove(0, 1);
        return target.toUtf8();
    }
    return {};
}

// ---- OpenDocument

constexpr char kTextNs[] = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr char kTableNs[] = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr char kDrawNs[] = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr char kOfficeNs[] = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr char kPresentationNs[] = "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0";
constexpr int kMaxSpaces = 1024;         // text:s c="..." at most
constexpr int kMaxRepeatedCells = 256;   // a repeated cell with content, at most
constexpr qsizetype kMaxRowCells = 1024;  // cells of a table row, at most

// The reading state of content.xml: paragraphs open inside each other (a frame or a note
// inside a paragraph), the cells of the row being read.
struct TOdfState {
    explicit TOdfState(QStringList& Lines) : Sink(Lines) {}
    TLineSink Sink;
    std::vector<QString> Paragraphs;
    QStringList Cells;      // the row's cells so far
    QString Cell;           // the cell being read
    int CellRepeat = 1;
    int CellDepth = 0;      // cells open (a table inside a cell counts twice)
    qsizetype RowChars = 0; // the characters of the row's cells so far
    bool Overflow = false;

    QString* Open() { return Paragraphs.empty() ? nullptr : &Paragraphs.back(); }
    void Text(QStringView s) {
        if (QString* p = Open()) Overflow |= !Sink.Grow(*p, s);
    }
    // A paragraph's text goes to the cell being read, or else becomes a line.
    void Put(const QString& p) {
        if (CellDepth == 0) {
            Overflow |= !Sink.Add(p);
        } else if (!p.isEmpty()) {
            if (!Cell.isEmpty()) Cell += QLatin1Char(' ');
            Overflow |= !Sink.Grow(Cell, p);
        }
    }
    // A paragraph inside another (a frame or a note in it) comes after the text before it.
    void StartParagraph() {
        if (QString* outer = Open(); outer && !outer->isEmpty()) {
            Put(*outer);
            outer->clear();
        }
        Paragraphs.emplace_back();
    }
    void EndParagraph() {
        if (Paragraphs.empty()) return;
        const QString p = std::move(Paragraphs.back());
        Paragraphs.pop_back();
        Put(p);
    }
    // A row keeps at most kMaxRowCells cells; repeats of a cell with text at most
    // kMaxRepeatedCells; and the row's text must fit what the document may still hold.
    void EndCell() {
        const QString c = Cell.simplified();
        Cell.clear();
        const int times = std::min<int>(c.isEmpty() ? CellRepeat : std::min(CellRepeat, kMaxRepeatedCells),
                                        int(kMaxRowCells - Cells.size()));
        if (times <= 0) return;
        RowChars += qsizetype(times) * (c.size() + 1);
        if (RowChars > kMaxDocumentChars) {
            Overflow = true;
            return;
        }
        for (int i = 0; i < times; ++i) Cells << c;
    }
    void EndRow() {
        while (!Cells.isEmpty() && Cells.back().isEmpty()) Cells.removeLast();
        if (!Cells.isEmpty()) Overflow |= !Sink.Add(Cells.join(QLatin1Char('\t')));
        Cells.clear();
        RowChars = 0;
    }
};

// content.xml of an OpenDocument: paragraphs and headings (text:p, text:h) with their
// spaces (text:s), tabs and line breaks; table rows as tab-separated cells; text of frames
// where it stands; every table and page followed by a blank line. Annotations, tracked
// deletions and speaker notes are left out.
bool ReadOdfBody(const QByteArray& Xml, QStringList& Lines, TDocumentFault& Fault) {
    QXmlStreamReader x;
    TXmlSlices slices(x, Xml);
    TOdfState s(Lines);
    int skip = 0;
    bool inBody = false;
    while (!x.atEnd() && !s.Overflow) {
        if (IsWorkCancelled()) {
            x.raiseError(QStringLiteral("stopped"));
            break;
        }
        const QXmlStreamReader::TokenType token = slices.Next();
        if (token == QXmlStreamReader::DTD) {
            x.raiseError(QStringLiteral("document type declaration"));
            break;
        }
        if (token == QXmlStreamReader::StartElement) {
            if (skip > 0) {
                ++skip;
                continue;
            }
            const QStringView ns = x.namespaceUri(), name = x.name();
            if (ns == QLatin1String(kOfficeNs) && name == u"body") inBody = true;
            if (!inBody) continue;
            if ((ns == QLatin1String(kOfficeNs) && name == u"annotation") ||
                (ns == QLatin1String(kTextNs) && name == u"tracked-changes") ||
                (ns == QLatin1String(kPresentationNs) && name == u"notes")) {
                skip = 1;
            } else if (ns == QLatin1String(kTextNs)) {
                if (name == u"p" || name == u"h") s.StartParagraph();
                else if (name == u"tab") s.Text(u"\t");
                else if (name == u"s") {
                    const int c = std::clamp(x.attributes().value(QLatin1String(kTextNs), QLatin1String("c")).toInt(), 1, kMaxSpaces);
                    s.Text(QString(c, QLatin1Char(' ')));
                } else if (name == u"line-break" && s.Open()) {
                    s.Paragraphs.back() += QLatin1Char(s.CellDepth > 0 ? ' ' : '\n');
                }
            } else if (ns == QLatin1String(kTableNs) && (name == u"table-cell" || name == u"covered-table-cell")) {
                ++s.CellDepth;
                if (s.CellDepth == 1) {
                    const int n = x.attributes().value(QLatin1String(kTableNs), QLatin1String("number-columns-repeated")).toInt();
                    s.CellRepeat = std::max(1, n);
                }
            }
            continue;
        }
        if (token == QXmlStreamReader::EndElement) {
            if (skip > 0) {
                --skip;
                continue;
            }
            if (!inBody) continue;
            const QStringView ns = x.namespaceUri(), name = x.name();
            if (ns == QLatin1String(kTextNs) && (name == u"p" || name == u"h")) s.EndParagraph();
            else if (ns == QLatin1String(kTableNs) && (name == u"table-cell" || name == u"covered-table-cell")) {
                if (--s.CellDepth == 0) s.EndCell();
            } else if (ns == QLatin1String(kTableNs) && name == u"table-row" && s.CellDepth == 0) {
                s.EndRow();
            } else if ((ns == QLatin1String(kTableNs) && name == u"table" && s.CellDepth == 0) ||
                       (ns == QLatin1String(kDrawNs) && name == u"page")) {
                s.Overflow |= !s.Sink.Add(QString());
            } else if (ns == QLatin1String(kOfficeNs) && name == u"body") {
                inBody = false;
            }
            continue;
        }
        if (token == QXmlStreamReader::Characters && skip == 0 && inBody) s.Text(x.text());
    }
    if (!XmlFinished(x, s.Overflow, Fault)) return false;
    // Line breaks inside a paragraph become lines of their own; the lines without one move
    // over as they are (a copy of every line would double what the text holds).
    if (std::any_of(Lines.cbegin(), Lines.cend(), [](const QString& l) { return l.contains(QLatin1Char('\n')); })) {
        QStringList split;
        split.reserve(Lines.size());
        for (QString& l : Lines) {
            if (l.contains(QLatin1Char('\n'))) split += l.split(QLatin1Char('\n'));
            else split += std::move(l);
        }
        Lines = std::move(split);
    }
    return true;
}

void ReadOdfSummary(TDocumentZip& Zip, TSMWordSummaryInformation& S, TDocumentFault& Fault) {
    QByteArray xml;
    QHash<QString, QString> meta;
    TDocumentFault ignored = dfNone;
    if (!Zip.Read("meta.xml", xml, Fault) || !ReadProperties(xml, meta, ignored)) return;
    S.Title = Utf8(meta.value(QStringLiteral("title")));
    S.Author = Utf8(meta.value(QStringLiteral("initial-creator")));
    S.LastAuthor = Utf8(meta.value(QStringLiteral("creator")));
    S.AppName = Utf8(meta.value(QStringLiteral("generator")));
    S.Template = Utf8(meta.value(QStringLiteral("template@title")));
    S.Created = PropertyDate(meta.value(QStringLiteral("creation-date")));
    S.LastSaved = PropertyDate(meta.value(QStringLiteral("date")));
    S.LastPrinted = PropertyDate(meta.value(QStringLiteral("print-date")));
    S.PageCount = PropertyNumber(meta.value(QStringLiteral("document-statistic@page-count")));
}

bool Fail(TDocumentContent& C, TDocumentFault Why) {
    if (C.Fault == dfNone) C.Fault = Why;
    C.Text.clear();
    return false;
}
}  // namespace

void OpenDocumentXml(QXmlStreamReader& Reader, const QByteArray& Xml) {
    Reader.clear();
    Reader.setNamespaceProcessing(true);
    Reader.setEntityExpansionLimit(kMaxXmlEntityExpansion);
    Reader.addData(Xml);
}

bool ReadDocxDocument(const QByteArray& Data, TDocumentContent& Content) {
    Content = TDocumentContent{};
    try {
        TDocumentZip zip(Data);
        if (!zip.IsOpen()) return Fail(Content, dfDamaged);
        const QByteArray main = DocxMainPart(zip, Content.Fault);
        QByteArray xml;
        if (main.isEmpty() || !zip.Read(main.constData(), xml, Content.Fault)) return Fail(Content, dfDamaged);
        if (!ReadDocxBody(xml, Content.Text, Content.Fault)) return Fail(Content, dfDamaged);
        xml.clear();
        xml.squeeze();
        TDocumentFault summary = dfNone;
        ReadDocxSummary(zip, Content.Summary, summary);
        return true;
    } catch (...) {
        // Fail marks the document damaged: the preview says so.
        return Fail(Content, dfDamaged);
    }
}

bool ReadOpenDocument(const QByteArray& Data, TDocumentContent& Content) {
    Content = TDocumentContent{};
    try {
        TDocumentZip zip(Data);
        if (!zip.IsOpen()) return Fail(Content, dfDamaged);
        QByteArray xml;
        if (!zip.Read("content.xml", xml, Content.Fault)) return Fail(Content, dfDamaged);
        if (!ReadOdfBody(xml, Content.Text, Content.Fault)) return Fail(Content, dfDamaged);
        xml.clear();
        xml.squeeze();
        TDocumentFault summary = dfNone;
        ReadOdfSummary(zip, Content.Summary, summary);
        return true;
    } catch (...) {
        // Fail marks the document damaged: the preview says so.
        return Fail(Content, dfDamaged);
    }
}
