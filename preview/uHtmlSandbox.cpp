#include "preview/uHtmlSandbox.h"

#include <QImage>

#include <vector>

namespace {
// What a refused picture shows: one transparent pixel. Qt's image layout reads a picture
// from the file its source names whenever the document gives none, so the document always
// gives one.
QImage Placeholder() {
    QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::transparent);
    return none;
}

bool IsNameChar(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

bool OneOf(const QString& Name, std::initializer_list<const char*> Names) {
    for (const char* n : Names)
        if (Name == QLatin1String(n)) return true;
    return false;
}

// Elements that never hold others.
bool IsVoid(const QString& Name) {
    return OneOf(Name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track",
                        "wbr", "basefont", "frame", "isindex", "keygen"});
}
bool IsTablePart(const QString& Name) {
    return OneOf(Name, {"tr", "td", "th", "tbody", "thead", "tfoot", "caption", "col", "colgroup"});
}
// Elements whose opening closes an open one of the same name within its list or table.
bool ClosesItsLike(const QString& Name) { return OneOf(Name, {"p", "li", "dt", "dd", "tr", "td", "th", "option"}); }
bool IsScope(const QString& Name) { return OneOf(Name, {"table", "ul", "ol", "dl", "select", "div", "blockquote"}); }
// Elements whose opening closes an open paragraph.
bool IsBlock(const QString& Name) {
    return OneOf(Name, {"p", "div", "ul", "ol", "dl", "table", "blockquote", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "hr",
                        "center", "address", "form"});
}

struct TOpen {
    QString Name;
    bool Dropped;  // its tags were left out
};
}  // namespace

QString LimitHtmlNesting(const QString& Html) {
    const qsizetype n = Html.size();
    QString out;
    out.reserve(n);
    std::vector<TOpen> open;
    int tables = 0;  // kept tables open
    qsizetype i = 0, kept = 0;  // kept: start of the text not yet copied
    auto drop = [&](qsizetype From, qsizetype To) {
        out.append(QStringView(Html).mid(kept, From - kept));
        kept = To;
    };
    auto popTo = [&](size_t Index) {
        while (open.size() > Index) {
            if (open.back().Name == QLatin1String("table") && !open.back().Dropped) --tables;
            open.pop_back();
        }
    };
    while (i < n) {
        const qsizetype lt = Html.indexOf(QLatin1Char('<'), i);
        if (lt < 0 || lt + 1 >= n) break;
        const QChar c = Html[lt + 1];
        if (c == u'!' || c == u'?') {
            const bool comment = Html.mid(lt, 4) == QLatin1String("<!--");
            const qsizetype end = comment ? Html.indexOf(QLatin1String("-->"), lt + 4) : Html.indexOf(QLatin1Char('>'), lt + 2);
            if (end < 0) break;
            i = end + (comment ? 3 : 1);
            continue;
        }
        const bool closing = c == u'/';
        qsizetype p = lt + (closing ? 2 : 1);
        const qsizetype nameStart = p;
        while (p < n && IsNameChar(Html[p])) ++p;
        if (p == nameStart) {
            i = lt + 1;
            continue;
        }
        const QString name = Html.mid(nameStart, p - nameStart).toLower();
        // The end of the tag, quoted values skipped.
        QChar quote;
        while (p < n && (!quote.isNull() || Html[p] != u'>')) {
            if (quote.isNull() && (Html[p] == u'"' || Html[p] == u'\'')) quote = Html[p];
            else if (!quote.isNull() && Html[p] == quote) quote = QChar();
            ++p;
        }
        if (p >= n) break;
        const qsizetype end = p + 1;
        i = end;
        if (closing) {
            for (size_t k = open.size(); k-- > 0;) {
                if (open[k].Name != name) continue;
                if (open[k].Dropped) drop(lt, end);
                popTo(k);
                break;
            }
            continue;
        }
        if (OneOf(name, {"script", "style", "textarea", "title", "xmp"})) {
            // Raw text up to the closing tag: no elements inside.
            const qsizetype close = Html.indexOf(QLatin1String("</") + name, end, Qt::CaseInsensitive);
            if (close < 0) break;
            i = close;
            continue;
        }
        if (ClosesItsLike(name) || IsBlock(name)) {
            for (size_t k = open.size(); k-- > 0;) {
                const QString& o = open[k].Name;
                if ((ClosesItsLike(name) && o == name) || (IsBlock(name) && o == QLatin1String("p"))) {
                    popTo(k);
                    break;
                }
                if (IsScope(o)) break;
            }
        }
        if (IsVoid(name) || Html[end - 2] == u'/') continue;
        bool dropped = open.size() >= size_t(MaxHtmlDepth);
        if (!dropped && name == QLatin1String("table")) dropped = tables >= MaxHtmlTableDepth;
        if (!dropped && IsTablePart(name)) {
            for (size_t k = open.size(); k-- > 0;)
                if (open[k].Name == QLatin1String("table")) {
                    dropped = open[k].Dropped;
                    break;
                }
        }
        if (dropped) drop(lt, end);
        // A dropped element is still followed, so its closing tag goes too, up to the limit.
        if (!dropped || open.size() < size_t(MaxHtmlDepth)) {
            open.push_back({name, dropped});
            if (name == QLatin1String("table") && !dropped) ++tables;
        }
    }
    out.append(QStringView(Html).mid(kept));
    return out;
}

QVariant SandboxResource(int Type, const QUrl& Name, const THtmlImageRequest& Request) {
    if (Type != QTextDocument::ImageResource) return QVariant();
    try {
        const QByteArray bytes = Request ? Request(Name.toString()) : QByteArray();
        QImage image;
        // Only decoded pictures pass; the bytes never reach the document as they are.
        if (bytes.isEmpty() || !image.loadFromData(bytes)) return Placeholder();
        return image;
    } catch (...) {
        // A picture of the page that cannot be decoded shows as a placeholder.
        return Placeholder();
    }
}

THtmlSandbox::THtmlSandbox(QWidget* Parent) : QTextBrowser(Parent) {
    // The document a text edit makes for itself falls back to reading local files when its
    // owner gives nothing: the view gets a document that never does.
    auto* doc = new THtmlSandboxDocument(this);
    doc->OnImageRequest = [this](const QString& Source) { return OnImageRequest ? OnImageRequest(Source) : QByteArray(); };
    setDocument(doc);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
}

QVariant THtmlSandbox::loadResource(int Type, const QUrl& Name) { return SandboxResource(Type, Name, OnImageRequest); }

void THtmlSandbox::setHtml(const QString& Html) { QTextBrowser::setHtml(LimitHtmlNesting(Html)); }

void THtmlSandbox::doSetSource(const QUrl&, QTextDocument::ResourceType) {}

QVariant THtmlSandboxDocument::loadResource(int Type, const QUrl& Name) { return SandboxResource(Type, Name, OnImageRequest); }

void THtmlSandboxDocument::setHtml(const QString& Html) { QTextDocument::setHtml(LimitHtmlNesting(Html)); }

QString HtmlToPlainText(const QString& Html) {
    THtmlSandboxDocument doc;
    doc.setHtml(Html);
    return doc.toPlainText();
}
