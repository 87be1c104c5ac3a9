// The one modal progress window: it runs a long job that has no window of its own (saving
// and loading analysis files, adding many NTFS files, saving a stream), shows the fraction
// the job reports and lets the user cancel. The job runs on the main thread from a 1 ms
// timer once the window is on screen, and lets pending events be handled from time to
// time; that is what makes Cancel and repainting work while it runs.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

#include "engine/e_uGeneral.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TfProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfProgress(QWidget* parent = nullptr);

    QLabel* lblInfo = nullptr;
    QProgressBar* pbMain = nullptr;
    QLabel* lblProgress = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* tmrRunCode = nullptr;

    bool FCanShowInTaskbar = false;
    bool FCanAskOnClose = false;
    TProgressRunCode OnRunCode;
    TProgressOnSetCancel OnSetCancel;

    // Runs RunCode under the window, centred on Sender (on the main form when none), and
    // returns when the window has closed. OnProgressChanged receives this window's
    // SetProgress before the window shows. False, with nothing run, when the window is
    // already showing another job.
    bool ShowProgress(QWidget* Sender, const std::string& sCaption, TProgressRunCode RunCode,
                      TProgressOnSetCancel SetCancel, TProgressOnProgressChanged& OnProgressChanged,
                      bool CanShowInTaskbar, bool CanAskOnClose);
    // The fraction done, limited to 0..1; ignored while the window is not showing.
    void SetProgress(double NewPosition);
    void ChangeLanguage();
    void ChangeColors(bool IsVista);

    // True when the last job was cancelled by the user.
    bool Cancelled() const { return FCancelled; }
    // True while a job runs under the window.
    bool Running() const { return FRunning; }
    // How often the bar and the percentage were rewritten (each write changes them).
    int BarWrites() const { return FBarWrites; }
    int LabelWrites() const { return FLabelWrites; }

    // The window that centres the progress window when a caller names none.
    static QPointer<QWidget> MainForm;

public slots:
    void btnCancelClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void tmrRunCodeTimer();

private:
    void Finish();

    bool FRunning = false;
    bool FCloseRequested = false;
    bool FCancelled = false;
    int FBarWrites = 0;
    int FLabelWrites = 0;
    QColor FBorderColor;
};

// The one instance; created by InstallProgressHost.
extern QPointer<TfProgress> fProgress;

// Creates fProgress (when missing) and fills the engine's progress-host slot with it, so
// that RunWithProgress runs its job under the window. A job started while the window is
// already showing runs at once and reports to the window that shows. MainForm centres the
// window. The main window calls this once at start-up.
void InstallProgressHost(QWidget* MainForm);
