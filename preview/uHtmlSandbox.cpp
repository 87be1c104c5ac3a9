#include "preview/uHtmlSandbox.h"

#include <QImage>

namespace {
// What a refused picture shows: one transparent pixel. Qt's image layout reads a picture
// from the file its source names whenever the document gives none, so the document always
// gives one.
QImage Placeholder() {
    QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::transparent);
    return none;
}
}  // namespace

QVariant SandboxResource(int Type, const QUrl& Name, const THtmlImageRequest& Request) {
    if (Type != QTextDocument::ImageResource) return QVariant();
    try {
        const QByteArray bytes = Request ? Request(Name.toString()) : QByteArray();
        QImage image;
        // Only decoded pictures pass; the bytes never reach the document as they are.
        if (bytes.isEmpty() || !image.loadFromData(bytes)) return Placeholder();
        return image;
    } catch (...) {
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

void THtmlSandbox::doSetSource(const QUrl&, QTextDocument::ResourceType) {}

QVariant THtmlSandboxDocument::loadResource(int Type, const QUrl& Name) { return SandboxResource(Type, Name, OnImageRequest); }

QString HtmlToPlainText(const QString& Html) {
    THtmlSandboxDocument doc;
    doc.setHtml(Html);
    return doc.toPlainText();
}
