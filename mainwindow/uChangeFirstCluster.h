// The beginning-of-file dialog: for a deleted FAT32 file whose first cluster had to be
// guessed, it lists the candidate first clusters, shows the first bytes each would give and
// lets the user pick one. While saving it also offers Save All (one file per candidate) and
// "do not show again" for the rest of the saving. Cancel keeps the first cluster the file
// had when the dialog opened.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
struct TFileInfo;

class TfChangeFirstCluster : public QDialog {
    Q_OBJECT
public:
    explicit TfChangeFirstCluster(QWidget* parent = nullptr);

    QLabel* lblFileBeginning = nullptr;
    QLabel* lblFileContent = nullptr;
    QListWidget* lbClusters = nullptr;
    QTableWidget* dgData = nullptr;
    QCheckBox* cbDontShow = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnSaveAll = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    std::vector<uint8_t> bufData;
    // The answer given to the caller: 1 OK, 2 Cancel, 10 Save All.
    int intModalResult = 2;
    // Asked to preview the file again after a choice (from the preview pane only).
    std::function<void()> OnChangePreview;

    // Fills the dialog for one file; the record is changed as candidates are chosen.
    void PrefillForm(TFileInfo& aFile, bool CanChangePreview);
    // Forgets the record after the dialog closed.
    void PrefillDone() { FFile = nullptr; }
    void ChangeLanguage();
    // Row r of the data view: bytes 8r..8r+7 as hex and as text.
    static QString HexOfRow(const std::vector<uint8_t>& Data, size_t Row);
    static QString TextOfRow(const std::vector<uint8_t>& Data, size_t Row);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void lbClustersClick();
    TFileInfo* FFile = nullptr;
    int64_t aFirstCluster = 0;
    bool FCanChangePreview = false;
    int FTag = 1;
};

TfChangeFirstCluster* fChangeFirstCluster();

// The main window's side of the engine's question (FAT.OnShowChangeFirstClusterForm):
// shows the dialog for a file with more than one candidate and answers 1, 2 or 10; while
// saving with "do not show again" ticked it answers the remembered choice without asking.
int ShowChangeFirstClusterForm(TFileInfo& FileInfo, bool IsSaving, bool CanChangePreview);
