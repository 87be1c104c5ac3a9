// The destination page of the recovery wizard (page 7): a folder, a CD or DVD, an ISO image
// file or an FTP server, with the choice remembered in saving-only mode; the wizard's logo
// fades to a picture of the chosen destination. And the finish frame (page 8), shown after a
// saving to a folder: what the saving did and where, and whether the wizard closes by
// itself after a run.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QTimer;

enum TRecoverType { rtSaveToHardDisk, rtBurnToCD_DVD, rtCreateISO, rtUploadFTP };

class TfrmCheckRecoverType : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCheckRecoverType(QWidget* parent = nullptr);

    QWidget* pnButtons = nullptr;
    QRadioButton* rbSave = nullptr;
    QRadioButton* rbBurn = nullptr;
    QRadioButton* rbCreateISO = nullptr;
    QRadioButton* rbFTPUpload = nullptr;
    QLabel* lblComments = nullptr;
    QCheckBox* cbRememberMyChoice = nullptr;
    QTimer* tmrAnimation = nullptr;
    // The wizard's logo, which the page fades to the destination's picture.
    QLabel* imgLogo = nullptr;
    // True while the wizard shows this page or a later one.
    std::function<bool()> OnGetIsActivePageMe;

    // Which destinations have their pages in this program; the others are not offered.
    std::array<bool, 4> Available{true, false, false, false};

    int AnimationStep = 256;
    int AnimationIndex = 0;
    int AnimationNextBitmapNumber = 0;
    QImage AnimationBitmap;
    QImage AnimationNextBitmap;

    TRecoverType RecoverType() const { return FRecoverType; }
    void SetRecoverType(TRecoverType Value);
    void PrepareInfo(bool UseRememberMyChoice);
    void ApplySettings(bool ToForm);
    void ShowInfo();

    // The destination's picture (48 pixels).
    static QImage DestinationPicture(int Index);
    // One step of the fade: every channel of a pixel that differs from the target moves
    // (target - shown) / Steps * Index of the way, truncated toward zero.
    static QImage FadeStep(const QImage& Shown, const QImage& Target, int Steps, int Index);

private:
    void rbClick(QRadioButton* Button);
    void StartPictureChange(int Index);
    void tmrAnimationTimer();
    QRadioButton* ButtonOf(TRecoverType t) const;
    TRecoverType FRecoverType = rtSaveToHardDisk;
};

// What a saving to a folder did, for the finish frame.
struct TSaveSummary {
    int Saved = 0;
    int Skipped = 0;
    int Incomplete = -1;  // -1: not reported
    int Failed = 0;
    std::string OutputFolder;
    bool Stopped = false;
    bool FolderGone = false;               // the output folder went away during the run
    std::vector<std::string> FailedNames;  // every file that could not be saved
    std::vector<std::string> Causes;       // why files were not saved whole, a sentence each
};

class TfrmFinish : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFinish(QWidget* parent = nullptr);

    QWidget* pnMain = nullptr;
    QLabel* lblMain = nullptr;
    QLabel* lblResult = nullptr;
    // The whole list of the files that could not be saved, to read or copy (hidden when
    // every file was saved).
    QLabel* lblFailed = nullptr;
    QPlainTextEdit* memFailed = nullptr;
    QLabel* imgMain = nullptr;
    QWidget* pnBottom = nullptr;
    QCheckBox* cbAutoClose = nullptr;

    void PrepareInfo(bool ShowAutoClose);
    void ShowSummary(const TSaveSummary& Summary);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    // Each wrapped line of the page takes the height its text needs at its width, in the
    // font it has; the wizard grows (within its screen) when the page cannot give it.
    void FitTexts();
    bool FFitting = false;

public:
    // The summary's text: counts, the folder and why files were not saved whole, one fact a line.
    static std::string SummaryText(const TSaveSummary& Summary);
    // The heading over it: a success, "No file could be saved." when none was and some
    // failed, else that not every file could be saved whole.
    static std::string ResultHeading(const TSaveSummary& Summary);
};
