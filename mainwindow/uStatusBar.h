// The information panel along the bottom of the main window: a picture (the selection's
// icon, a small copy of a previewed photo or the animated search indicator), up to eight
// caption/value rows describing the selection or the running analysis, search or recovery,
// and, on the right, the analysis progress with the remaining time and the thumbnail
// progress.
//
// The rows are kept in StatusItems in the order added; only the first eight are shown, two
// per panel, in four panels that disappear from the right when the panel is too narrow. The
// analysis clock counts from StartAnalyse; TimePause/TimeContinue (around every modal window)
// take the paused span out, nested pauses counting once. The clock is injectable for tests.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/e_uLanguage.h"

class QAction;
class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class TfrFileList;
class TfrmSearchImage;

struct TStatusItem {
    std::string sCaption;
    std::string sValue;
    int64_t iSize = 0;
    int64_t iFreeSize = 0;
};
using TStatusItems = std::vector<TStatusItem>;

// What ChangeHint describes besides the engine's state: the file list and the folder tree's
// selected node (its number: a file number, or negative for My Computer -4, the Library -3
// and the drive groups; NoNode when nothing is selected).
struct THintContext {
    static constexpr int NoNode = INT32_MIN;
    TfrFileList* FileList = nullptr;
    int NodeNumber = NoNode;
    std::string NodeText;
    int NodeChildCount = 0;
    bool NodeDeleted = false;  // the node shows the deleted-folder icon
    std::string SearchingText;
};

// "h:nn:ss" of the time left after Elapsed seconds at fraction Position; false (nothing to
// show yet) below 0.5 %. Hours are not wrapped at a day.
bool RemainingTimeText(int64_t Elapsed, double Position, std::string& Text);
// The width of the picture area for a photo of W x H (48 to 100 pixels before the margins).
int PhotoAreaWidth(int W, int H);
// How many of the four row panels fit into Available pixels after a picture panel of
// ImageWidth pixels (1 to 4).
int VisibleInfoPanels(int Available, int ImageWidth);

class TfrStatusBar : public QFrame {
    Q_OBJECT
public:
    explicit TfrStatusBar(QWidget* parent = nullptr);

    // ---- Rows ------------------------------------------------------------------------
    int AddInfo(const std::string& Caption, const std::string& Value = {}, int64_t iFreeSize = 0, int64_t iSize = 0);
    // A text of sentences (a not-readable drive's hint): word-wrapped over both rows of the
    // next panel and the panel after it, in lblWideInfo; its rows stay empty. A plain row
    // (cut, its whole text its hint) when fewer than two panels are left.
    void AddWideInfo(const std::string& Text);
    void ReplaceInfo(int Number, const std::string& Caption, const std::string& Value, int64_t iSize,
                     int64_t iFreeSize);
    void ClearInfo();
    void ChangeHint(const THintContext& Context);
    // The prognosis of a file came (read beside the window's thread): its row shows it when
    // the panel still describes that file.
    void PrognosisCame(int FileNumber);
    void CheckPanelsVisible();

    // ---- Picture ---------------------------------------------------------------------
    void ChangeIcon(int IconIndex);
    void ShowSearch(int IconIndex, bool CanMove);
    // The picture shown in the preview; its size row gives FullSize, the picture's own size,
    // when valid (the pane shows a large picture shrunk), else the picture's. Without a
    // picture (the preview could not show one) the file's icon stays and the row gives
    // FullSize, the size the picture's header tells, or text 41 when that is not valid.
    void SetPhotoPreview(const QImage& anImage, const QSize& FullSize = QSize());

    // ---- Analysis ----------------------------------------------------------------------
    void StartAnalyse(int IconIndex);
    void StopAnalyse();
    void SetAnalyseProgress(double NewPosition);
    void TimePause();
    void TimeContinue();
    int PauseDepth() const { return FPauseDepth; }
    // One tick of the remaining-time timer.
    void tmrTimeRemainingTimer();
    bool IsAnalysingShown() const { return FAnalysing; }

    // ---- Thumbnails --------------------------------------------------------------------
    void ThumbnailStart();
    void ThumbnailStop();
    void ThumbnailProgress(double NewPosition);

    void ChangeLanguage();
    void ChangeColors(bool VistaColors);
    // The tool button of the analysis progress runs this action (the main form's stop).
    void SetStopAction(QAction* Action);
    // A single line of text in row 0 (the main form's messages).
    void SetInfoText(const QString& Text);

    // ---- State ---------------------------------------------------------------------------
    TStatusItems StatusItems;
    double AnalysePosition = 0;
    int aPhotoIndex = -1;
    int PhotoResolutionPos = 0;
    // Section StatusBar of the window's language file (43 texts).
    TTextTable Texts = TTextTable(43);

    // Seconds since some fixed moment (tests replace it).
    std::function<double()> Now;
    std::function<void()> OnThumbnailsAbort;
    // The main window's title with a percentage (UpdateMainTitle).
    std::function<void(int Percent)> OnUpdateMainTitle;
    // Set while the analysis-progress window shows: the panel then leaves the analysis alone.
    std::function<bool()> OnGetIsAnalyseProgressShowing;
    // Whether the preview treats a name as a picture (unset: the picture formats Qt reads).
    std::function<bool(const std::string& Name)> IsFilePreviewedImage;
    // The kind of a found file as the preview takes it: a mailbox beside its index is named
    // as one whatever its name (unset: by its name).
    std::function<std::string(int FileNumber)> FileTypeOf;
    // The path of a search result's folder in the tree (unset: none).
    std::function<std::string(int FileNumber)> OnGetFileLocation;

    // Widgets (exposed for tests).
    std::array<QLabel*, 8> arCaptions{};
    std::array<QLabel*, 8> arValues{};
    std::array<QLabel*, 8> arSizes{};
    std::array<QWidget*, 4> pnInfo{};
    QLabel* lblWideInfo = nullptr;
    QWidget* pnImage = nullptr;
    QLabel* imgIcon = nullptr;
    QLabel* imgPhoto = nullptr;
    TfrmSearchImage* frSearchImage = nullptr;
    QWidget* pnStatus = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* pgProgress = nullptr;
    QToolButton* tbStop = nullptr;
    QLabel* lblTimeRemainingCaption = nullptr;
    QLabel* lblTimeRemainingValue = nullptr;
    QWidget* pnThumbnails = nullptr;
    QLabel* lblThumbnails = nullptr;
    QToolButton* sbtnThumbnailsAbort = nullptr;
    QProgressBar* pgThumbnails = nullptr;
    QTimer* tmrTimeRemaining = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowRow(int r);
    void SetImageWidth(int W);
    // The picture-size row (PhotoResolutionPos, when one of the shown rows) gets Value.
    void ShowPhotoSize(const std::string& Value);
    void Relayout();
    void AnalyseDescription();
    void DrivesDescription(const std::vector<int>& DriveNumbers);
    void FilesDescription(const std::vector<int>& FileNumbers, bool FolderDeleted, int ObjectCount);
    void ComputerDescription(const std::string& NodeText);
    std::string T(int i) const { return Txt(Texts, size_t(i)); }

    int FImageWidth = 56;
    // The widths of the four row panels: 192 pixels, more for a panel whose rows need it
    // while the bar has room (CheckPanelsVisible).
    std::array<int, 4> FPanelWidths{192, 192, 192, 192};
    // The width row r needs to show whole; 0 for an empty or missing row.
    int RowNeed(int r) const;
    // The file whose prognosis row waits for its prognosis, and that row (-1: none).
    int FPrognosisFile = -1;
    int FPrognosisRow = -1;
    int FWideRow = -1;  // the first row lblWideInfo takes (-1: none)
    void PlaceWideInfo();
    bool FAnalysing = false;
    double FAnalyseStartTime = 0;
    double FAnalysePausedTime = 0;
    int FPauseDepth = 0;
    QColor FPanelColor;
};
