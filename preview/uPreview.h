// The preview pane: a header (caption, progress bar, full-screen and close buttons), a
// command row that changes with the kind of file shown (rotate a picture; play and seek
// audio and video; page and zoom a PDF; the archive view; choose another first cluster),
// popup menus and actions for the same commands, and below them the previewer host. The
// main window holds one pane; the full-window preview holds another. The pane binds the
// host's events to its controls and turns the main window's and the file list's requests
// (preview a file, make a thumbnail, give a file's details) into host calls.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "engine/e_uGeneral.h"
#include "preview/uPreview_main.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QToolBar;
class QToolButton;

class TfrPreview : public QWidget {
    Q_OBJECT
public:
    explicit TfrPreview(QWidget* Parent);
    ~TfrPreview() override;

    void PreviewFile(int FileIndex, bool IsRecoveryListPreview);
    void ClearPreview();
    // The file list's thumbnail request: for a valid file that is no folder and has no
    // thumbnail yet, the host's thumbnail (256 characters of text, JPEG quality 70 for
    // photos and video frames, 90 for the rest); false otherwise.
    bool GetThumbnail(int FileNumber, bool& AbortedByPreview);
    void AbortThumbnail();
    // Thumbnails given up because their card did not answer are asked for again (F5).
    void AskUnansweredThumbnailsAgain();
    TDetails GetDetails(int FileIndex);
    // A key or mouse event of the application (the main window passes each on).
    void AppMessage(QEvent* Msg, bool& Handled);
    void SetFocusToShowed();
    void BeforeFullScreen();
    QImage GetImage() const;
    bool IsFilePreviewedImage(const std::string& aFileName) const;
    bool IsPreviewedImage() const;
    bool IsRecoveryListPreview() const;
    void ChangeLanguage();
    void ChangeInterfaceStyle();
    void SetFrameToFullScreen();

    TfrPreview_main* frPreview_main = nullptr;
    bool MultimediaMute = false;
    double MultimediaVolume = 1;
    bool IsFullScreen = false;
    std::function<void()> OnClose;
    // The picture shown and its own size, for the status bar.
    std::function<void(const QImage& anImage, const QSize& FullSize)> OnStatusBarPreviewChanged;
    // The main window's parts the pane reaches (unset: nothing happens).
    std::function<void()> OnHidePane;                                          // the close button
    std::function<void(int FileNumber, bool IsRecoveryListPreview)> OnFullScreen;  // the full-screen button
    std::function<void(bool Enabled)> OnSetFullScreenEnabled;                  // while a preview loads
    std::function<bool(int& IconIndex, bool IsRecoveryListPreview)> OnGetSelectedIcon;
    std::function<void(bool Taken)> OnTakeMainShortcuts;                       // Backspace and Ctrl+A

    // Controls (named as the design names them).
    QWidget *pnHeader = nullptr, *pnHeaderLeft = nullptr, *pnMenu = nullptr;
    QLabel* lblHeader = nullptr;
    QProgressBar* pgMain = nullptr;
    QToolButton *sbtnClose = nullptr, *sbtnFullScreen = nullptr, *sbtnChangeFirstCluster = nullptr, *tbtnArchiveView = nullptr,
                *tbtnMultimediaVolume = nullptr;
    QToolBar *tbImage = nullptr, *tbChangeFirstCluster = nullptr, *tbMultimedia = nullptr, *tbArchive = nullptr;
    QWidget *pnMultimedia = nullptr, *pnMultimediaRight = nullptr, *pnPDF = nullptr, *pnPDFRight = nullptr,
            *pnArchive = nullptr, *pnArchiveInfo = nullptr;
    QLabel *lblMultimediaInfo = nullptr, *lblPDFPages = nullptr, *lblPDFZoom = nullptr, *lblArchiveInfo = nullptr;
    QLineEdit *edPDFPages = nullptr, *edPDFZoom = nullptr;
    QAction *actRotate90Left, *actRotate180, *actRotate90Right, *actChangeFirstCluster, *actMultimediaPlay,
        *actMultimediaStop, *actMultimediaRew, *actMultimediaFwd, *actMultimediaVolume, *actPDFFirstPage,
        *actPDFPrevPage, *actPDFNextPage, *actPDFLastPage, *actPDFZoomOut, *actPDFZoomIn, *actPDFZoomWidth,
        *actPDFZoomPage, *actArchiveLargeIcons, *actArchiveIcons, *actArchiveList, *actArchiveDetails,
        *actMailSaveAttach, *actMailSaveAllAttach;
    QMenu *pmImage = nullptr, *pmMultimedia = nullptr, *pmPDF = nullptr, *pmArchive = nullptr, *pmMail = nullptr;

    // Handlers of the host's events (public for the full window and the tests).
    void OnTypeChanged(TPreviewType PreviewType);
    void OnProgressChanged(double Progress);

private:
    void CreateActions();
    void CreateControls();
    void BindHost();
    void LayoutRightPanels();
    void OpenEdit(QLabel* Label, QLineEdit* Edit, int Value);
    void LeaveEdit(QLineEdit* Edit);
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The pane of the main window (null while there is none); the details page of the
// properties dialog reads a found file's details through it.
TfrPreview* MainPreviewPane();
void SetMainPreviewPane(TfrPreview* Pane);
// The details lines of a found file (empty when its kind makes none, or without a pane).
TDetails GetFileDetails(int FileNumber);

