// The HTML previewer: a found web page shown as text and layout only, a picture thumbnail
// of the beginning of the page and the page's details (title, author, character set,
// description, keywords).
//
// Both the view and the hidden thumbnail renderer are the program's HTML sandbox: no
// picture, style sheet or other resource a page names is ever loaded (remote, file:// or
// relative), no script runs and a link click does nothing.
//
// The page's encoding is its byte-order mark or its meta character set; a page naming
// neither is read as UTF-8 when its bytes are well-formed UTF-8 (the system's own encoding
// here), otherwise in the legacy Windows code page (1251 under a Russian or Ukrainian
// interface, else 1252).
#pragma once

#include <QByteArray>
#include <QString>

#include "preview/uPreview_main.h"

class QUrl;
class THtmlSandbox;
class THtmlSandboxDocument;

class TfrPreviewHtml : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewHtml(TfrPreview_main* Host);
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;

    THtmlSandbox* hvMain = nullptr;
    THtmlSandboxDocument* hvThumbnail = nullptr;  // never shown

private:
    // Every link click ends here, handled: nothing is opened or followed.
    void hvMainHotSpotClick(const QUrl& Link);
};

// The thumbnail's rendering size for a thumbnail box side: one and a half times the box,
// less the 8-pixel margin.
int HtmlThumbnailRenderSize(int BoxSide);
// The text of a page's bytes (see above). Truncated: the bytes are the page's beginning, so
// a multi-byte sequence cut at the end does not make the text "not UTF-8".
QString DecodeHtmlPage(const QByteArray& Bytes, bool Truncated = false);
