// The PDF previewer: a found PDF shown page by page with paging and zoom, a thumbnail of
// its first page and its information as details. Poppler renders; the file is read into
// memory through the preview source in 128 KiB steps with progress and abort (up to the
// host's size limit for PDF), so no temporary file and no outside program is involved.
//
// Zoom is in per cent of the page's printed size on a 96 dpi screen, from 10 to 800 in
// fixed steps; fit-width and fit-page follow the pane's size until another zoom is set.
// Every load starts at page 1 fitted to the width. A PDF that asks for a password shows a
// panel whose button asks for it; the password typed is remembered for the program run and
// tried on every PDF shown afterwards. Thumbnails of such PDFs are the host's padlock.
#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

#include "preview/uPreview_main.h"

namespace Poppler {
class Document;
}
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class TPreviewPasswordPanel;

class TfrPreviewPDF : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewPDF(TfrPreview_main* Host);
    ~TfrPreviewPDF() override;
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;
    void AddPopup(QMenu* PopupMenu) override;
    bool Command(TPreviewCommand Command, int Arg = 0) override;
    int Query(TPreviewQuery Query) override;

    // Page and zoom, as the pane's commands drive them.
    int GetCurrentPage() const;  // from 1; 0 when nothing is shown
    int PageCount() const;
    void GoPage(int PageNumber);
    int GetCurrentZoom() const { return FDocument ? FZoom : 0; }
    void SetZoom(int NewZoom);
    void ZoomIn();
    void ZoomOut();
    void ZoomFitWidth();
    void ZoomFitPage();
    // The size in pixels of the page as shown.
    QSize ShownPageSize() const;

    QScrollArea* saView = nullptr;
    QLabel* imgPage = nullptr;
    TPreviewPasswordPanel* pnPassword = nullptr;
    QLabel* lblPassword = nullptr;
    QPushButton* btnPassword = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    enum TFit { fitNone, fitWidth, fitPage };
    // The file's bytes, read with the job's abort flag; empty when aborted, failed or too large.
    QByteArray ReadFile(int FileNumber, const std::string& FileName, bool ForThumbnail);
    std::vector<std::string> InfoItems(const Poppler::Document& Document) const;
    void ApplyFit();
    void ShowPage();
    void ReportNavigation();
    void ReportZoom();
    // Shows the loaded bytes, unlocked with the remembered password where they need one.
    bool LoadPdf();
    void ShowPasswordPanel(bool Value);
    void btnPasswordClick();

    std::unique_ptr<Poppler::Document> FDocument;
    QByteArray FBytes;  // poppler reads the document from here while it is shown
    QByteArray FLocked; // the bytes of a PDF waiting for its password
    int FPage = 0;      // from 0
    int FZoom = 100;
    TFit FFit = fitWidth;
    QMenu* FPopupMenu = nullptr;
};

// The zoom steps in per cent, least first.
inline constexpr int PdfZoomSteps[] = {10, 20, 30, 40, 50, 60, 75, 100, 125, 150, 200, 300, 400, 600, 800};
