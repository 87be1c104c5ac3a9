// The small window shown while the hex viewer searches: the search indicator, "Searching"
// and the sector reached (drawn every 300 ms), and Cancel. It runs the viewer's search 1 ms
// after it is shown and closes when the search returns; Cancel clears the run flag
// IsSearching at once, and the search ends at its next block.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class TfrmSearchImage;

class TfHexViewerSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfHexViewerSearch(QWidget* parent = nullptr);

    void SetProgress(int64_t aSectorNumber, int64_t aSectorsCount);
    void ChangeLanguage();
    void ChangeColors(bool VistaStyle);
    // The search it runs when shown.
    std::function<void()> OnRunSearch;

    int SearchImage = -1;  // the icon index the information panel chose
    TfrmSearchImage* frmSearchImage = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblSector = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* tmrRunCode = nullptr;
    QTimer* tmrProgress = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ShowProgress();
    int64_t FSectorNumber = 0, FSectorsCount = 0;
    QColor frame_, line_;
};

// The search window, made on first use.
TfHexViewerSearch* HexViewerSearch();
// Puts the search window at the centre of the viewer and shows it modally.
void ShowHexViewerSearch(QWidget* Viewer);
