// The information panel at the bottom of the main form. This frame holds its place in the
// layout with what the main form needs of it now (the analysis progress and the clock that
// modal windows pause); the full panel replaces it.
#pragma once

#include <QElapsedTimer>
#include <QFrame>

class QLabel;
class QProgressBar;

class TfrStatusBar : public QFrame {
    Q_OBJECT
public:
    explicit TfrStatusBar(QWidget* parent = nullptr);
    void SetAnalyseProgress(double fraction);
    void SetInfoText(const QString& text);
    // The analysis clock does not count the time a modal window is open.
    void TimePause();
    void TimeContinue();
    int PauseDepth() const { return FPauseDepth; }
    void ChangeColors(bool vistaColors);

private:
    QLabel* lblInfo;
    QProgressBar* pbProgress;
    int FPauseDepth = 0;
};
