// The one HTML view of the program. HTML from found files (mail bodies, web pages,
// documents) is hostile: it may name remote images (tracking), local files (file:// or a
// path relative to the working folder) and links. The sandbox loads no resource by itself:
// every image, style sheet or other resource resolves to nothing unless the owner's
// OnImageRequest gives the bytes of an image (a mail's attachments, a document's own
// pictures), and a link click only emits anchorClicked: nothing is opened or followed.
//
// THtmlSandboxDocument holds the rule: Qt's own document reads local files (file:// and
// paths relative to the working folder) whenever its owner gives nothing, so every sandboxed
// text lives in one of these. THtmlSandbox is the view over such a document; the document
// alone serves work that shows nothing (the plain text of HTML for thumbnails and details).
// Both lay HTML out within nesting limits (LimitHtmlNesting below).
#pragma once

#include <QByteArray>
#include <QTextBrowser>
#include <QTextDocument>
#include <functional>
#include <memory>

// The bytes of the image a source text names; empty for none.
using THtmlImageRequest = std::function<QByteArray(const QString& Source)>;

// Html whose elements nest no deeper than the layout bears in reasonable time: a table
// inside MaxHtmlTableDepth tables loses its table tags (its text stays, as blocks), and an
// element below MaxHtmlDepth open elements loses its tags. Comments, scripts and style
// sheets pass untouched. Hostile pages nest tables a few dozen deep (layout time doubles with
// each level) or elements tens of thousands deep (parse time grows with the square).
// A table of more than MaxHtmlTableRows rows goes on as further tables of as many rows with
// the same attributes: a view lays out a table whole, in one step that holds the window
// (20 s for 60,000 rows), while it lays out consecutive tables a few at a time.
inline constexpr int MaxHtmlTableDepth = 8;
inline constexpr int MaxHtmlDepth = 256;
inline constexpr int MaxHtmlTableRows = 256;
QString LimitHtmlNesting(const QString& Html);

// The one rule of both classes: an image that Request gives, as a picture, or else one
// transparent pixel; nothing else.
QVariant SandboxResource(int Type, const QUrl& Name, const THtmlImageRequest& Request);

class THtmlSandbox : public QTextBrowser {
    Q_OBJECT
public:
    explicit THtmlSandbox(QWidget* Parent = nullptr);
    THtmlImageRequest OnImageRequest;

    QVariant loadResource(int Type, const QUrl& Name) override;
    // Shows Html within the nesting limits (hides QTextEdit's own, which has none).
    void setHtml(const QString& Html);
    // Never navigates: a source set from outside is ignored.
    void doSetSource(const QUrl& Name, QTextDocument::ResourceType Type) override;
};

class THtmlSandboxDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit THtmlSandboxDocument(QObject* Parent = nullptr) : QTextDocument(Parent) {}
    THtmlImageRequest OnImageRequest;
    // Lays Html out within the nesting limits (hides QTextDocument's own, which has none).
    void setHtml(const QString& Html);

protected:
    QVariant loadResource(int Type, const QUrl& Name) override;
};

// Hands Document, made off the GUI thread and moved to it, to View: the view lays it out a
// part at a time while the window answers. A document handed over before is deleted.
void SetViewDocument(QTextEdit* View, std::unique_ptr<QTextDocument> Document);

// The plain text of an HTML text, laid out by a sandboxed document.
QString HtmlToPlainText(const QString& Html);
