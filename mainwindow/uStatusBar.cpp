#include "mainwindow/uStatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

#include "mainwindow/uStyle.h"

TfrStatusBar::TfrStatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("frStatusBar"));
    setFrameShape(QFrame::NoFrame);
    setMinimumHeight(40);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(10, 4, 10, 4);
    lblInfo = new QLabel(this);
    pbProgress = new QProgressBar(this);
    pbProgress->setRange(0, 1000);
    pbProgress->setTextVisible(false);
    pbProgress->setFixedWidth(200);
    pbProgress->setVisible(false);
    l->addWidget(lblInfo, 1);
    l->addWidget(pbProgress);
    setAutoFillBackground(true);
}

void TfrStatusBar::SetAnalyseProgress(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    pbProgress->setVisible(fraction > 0.0 && fraction < 1.0);
    pbProgress->setValue(static_cast<int>(fraction * 1000));
}

void TfrStatusBar::SetInfoText(const QString& text) { lblInfo->setText(text); }

void TfrStatusBar::TimePause() { ++FPauseDepth; }
void TfrStatusBar::TimeContinue() {
    if (FPauseDepth > 0) --FPauseDepth;
}

void TfrStatusBar::ChangeColors(bool vistaColors) {
    QPalette p = palette();
    if (InfoPanelColor.isValid()) p.setColor(QPalette::Window, InfoPanelColor);
    if (vistaColors && ValueTextColor.isValid()) p.setColor(QPalette::WindowText, ValueTextColor);
    setPalette(p);
}
