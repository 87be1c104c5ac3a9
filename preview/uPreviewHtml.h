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

class QHideEvent;
class QLabel;
class QUrl;
class THtmlSandbox;
class THtmlSandboxDocument;
struct TShownAmount;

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
    QLabel* lblLinesShown = nullptr;              // under the page: how much of a longer page is shown
    THtmlSandboxDocument* hvThumbnail = nullptr;  // never shown

protected:
    // Hidden by the host (another file shown): the page is let go. A hidden window around
    // the pane keeps it.
    void hideEvent(QHideEvent* Event) override;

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

// How much of a page a view lays out: its elements up to the kMaxShownHtmlElements-th start
// tag, kMaxShownChars (uPreviewDocument.h) characters at most, ending before a run of
// characters longer than kMaxShownHtmlRun. Qt's rich-text engine holds
// a kilobyte and more for each element it parses (a page of a 100,000-row table takes it
// to half a gigabyte), and the page would be parsed whole before the first row shows.
inline constexpr int kMaxShownHtmlElements = 20000;
// Nor more than this many characters in one paragraph (from a tag that begins one to the
// next; a <br> only breaks a line in it): Qt lays a paragraph out whole and holds all of its
// layout, some 70 bytes a character, and one of megabytes takes it minutes.
inline constexpr int kMaxShownHtmlRun = 65536;
// The first part of Html a view lays out (above); Amount tells how many of the text's
// characters it is (the last line in part, so that ShownAmountText says it in characters).
// LineEndsAreElements: each CR LF counts as an element too (a mail body's become <br>s,
// which end no paragraph).
QString ShownHtmlPart(QStringView Html, TShownAmount& Amount, bool LineEndsAreElements = false);
