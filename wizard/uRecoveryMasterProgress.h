// The recovery wizard's busy window: a small borderless modal window with a one-line text,
// an endless back-and-forth bar and an optional Cancel button, shown while the wizard does
// work of open-ended length. The work starts 1 ms after the window shows; the window closes
// when the work returns (or, with AutoClose written false, only when a caller writes true).
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

class TfRecoveryMasterProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfRecoveryMasterProgress(QWidget* parent = nullptr);

    QLabel* lblComments = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* tmrRunCode = nullptr;
    QTimer* tmrProgress = nullptr;

    std::function<void()> RunCode;
    std::function<void()> StopCode;
    std::function<void(QPoint& Center)> OnGetParentCenter;

    // Writing true closes the window now (FAutoClose itself is not changed); writing false
    // keeps the window open after the work returns until a caller writes true.
    void SetAutoClose(bool Value);
    bool AutoClose() const { return FAutoClose; }
    void ChangeLanguage();

    // The bar: left offset of the moving block and its direction.
    int ProgressLeft = 0;
    bool IsProgressToRight = true;
    static constexpr int BackWidth = 302;
    static constexpr int BlockWidth = 50;

public slots:
    void btnCancelClick();
    void reject() override;
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void tmrRunCodeTimer();
    void tmrProgressTimer();

private:
    void CloseWith(int Result);
    void ResetForNextCaller();
    bool aCanClose = false;
    bool FAutoClose = true;
    bool FClosed = true;  // no modal showing is in progress (a late second close is ignored)
};

// The one instance, created on first use.
TfRecoveryMasterProgress* RecoveryMasterProgress();

// Runs Work under the busy window with Text; with Stop set, Cancel is offered and runs it
// after a confirmed question. When the window already shows (work nested in other work),
// Work runs at once instead. True unless the user cancelled.
bool RunBusy(const std::string& Text, const std::function<void()>& Work, const std::function<void()>& Stop = {});
