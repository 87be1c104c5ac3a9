// The small borderless window under which a drive's file-system analysis runs when the user
// opens a drive in the folder tree. The main form shows it modally for one drive; 1 ms after
// it is on screen it runs the analysis and closes itself when that returns. Meanwhile it
// shows the progress, the number of entries found so far and a Cancel button that stops the
// analysis (the analysis notices the cleared run flag at its next check).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class TfAnalyseProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfAnalyseProgress(QWidget* parent = nullptr);

    QFrame* shBorder = nullptr;
    QLabel* lblInfo = nullptr;
    QProgressBar* pgMain = nullptr;
    QLabel* lblFilesFound = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer tmrRunCode;
    QTimer tmrAnalyseHint;
    int aDriveNumber = -1;
    // The analysis the window runs; unset: the engine's AnalyseDrive.
    std::function<void(int aDriveNumber)> OnRunAnalyse;

    // The target of the engine's OnAnalyseProgress while the window is shown.
    void SetAnalyseProgress(double NewPosition);
    void ChangeColors(bool IsVista);
    void ChangeLanguage();
    // True while the analysis runs inside the window.
    bool Running() const { return FRunning; }

public slots:
    void btnCancelClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tmrRunCodeTimer();
    void tmrAnalyseHintTimer();
    bool FRunning = false;
    bool FDone = false;
};

// The one window, created on first use (owned by the main form when there is one).
TfAnalyseProgress* AnalyseProgressWindow();
