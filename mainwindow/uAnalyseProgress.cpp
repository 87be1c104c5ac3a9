/*
 * Runs a drive's analysis from a timer of a modal window and shows its progress. Showing the
 * window resets it and starts two timers: one launches the analysis a single time, the other
 * refreshes the count of files found. FRunning says that the analysis is on the stack and FDone
 * that it has ended or been cancelled before it began; together they decide whether a request to
 * close asks for a cancel or closes the window. The drive number, and OnRunAnalyse if wanted, must
 * be set before the first timer fires.
 */
#include "mainwindow/uAnalyseProgress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "common/e_uLanguage.h"
#include "gui/uBitmap.h"
#include "common/uFunctions.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uViewWork.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uMain.h"
#include "gui/uStyle.h"
#include "engine/e_uFailures.h"

namespace {
// Turns null by itself when the parent destroys the window, so AnalyseProgressWindow can make a
// fresh one.
QPointer<TfAnalyseProgress> gWindow;
// The window's own texts (section AnalyseProgress of the window language file).
const char* const kInfo = "Analysing the drive...";
const char* const kFilesFound = "Files found: %s";
}  // namespace

TfAnalyseProgress* AnalyseProgressWindow() {
    if (!gWindow) gWindow = new TfAnalyseProgress(fMain);
    return gWindow;
}

TfAnalyseProgress::TfAnalyseProgress(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fAnalyseProgress"));
    setModal(true);
    setFixedSize(320, 110);
    setLayoutDirection(QCoreApplication::instance() ? QGuiApplication::layoutDirection() : Qt::LeftToRight);

    // Covers the whole window and is created first, so the controls made after it are stacked
    // above it and stay clickable.
    shBorder = new QFrame(this);
    shBorder->setObjectName(QStringLiteral("shBorder"));
    shBorder->setGeometry(0, 0, 320, 110);
    shBorder->setFrameShape(QFrame::Box);
    shBorder->setLineWidth(1);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setGeometry(14, 14, 292, 16);
    QFont bold = lblInfo->font();
    bold.setBold(true);
    lblInfo->setFont(bold);
    pgMain = new QProgressBar(this);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    pgMain->setGeometry(14, 40, 292, 17);
    pgMain->setRange(0, 100);
    pgMain->setValue(0);
    pgMain->setTextVisible(false);
    pgMain->setToolTip(QStringLiteral("0%"));
    lblFilesFound = new QLabel(this);
    lblFilesFound->setObjectName(QStringLiteral("lblFilesFound"));
    lblFilesFound->setGeometry(30, 80, 187, 16);
    lblFilesFound->hide();
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(231, 72, 75, 25);
    btnCancel->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, &TfAnalyseProgress::btnCancelClick);

    // The short delay lets showEvent return before the analysis starts. The timer is a repeating
    // one, so its handler has to stop it.
    tmrRunCode.setInterval(1);
    tmrAnalyseHint.setInterval(300);
    connect(&tmrRunCode, &QTimer::timeout, this, &TfAnalyseProgress::tmrRunCodeTimer);
    connect(&tmrAnalyseHint, &QTimer::timeout, this, &TfAnalyseProgress::tmrAnalyseHintTimer);
    ChangeLanguage();
}

void TfAnalyseProgress::ChangeLanguage() {
    lblInfo->setText(QString::fromStdString(FormText(AnalyseProgress, 0, kInfo)));
    btnCancel->setText(QString::fromStdString(Txt(e_Controls, 1)));
}

void TfAnalyseProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (parentWidget()) {
        const QRect p = parentWidget()->frameGeometry();
        move(p.center() - rect().center());
    }
    // Reset before the timers start, so that Escape counts as a Cancel from the first moment of a
    // new showing.
    FDone = false;
    // The window already counts as visible inside showEvent, so this reset is not dropped by the
    // visibility check.
    SetAnalyseProgress(0);
    ChangeLanguage();
    // Enabling a running timer must not restart it.
    StartIfInactive(tmrRunCode);
    StartIfInactive(tmrAnalyseHint);
}

void TfAnalyseProgress::tmrRunCodeTimer() {
    tmrRunCode.stop();  // runs once per showing
    // Prevents a second analysis should the timer fire again while the first is still on the
    // stack.
    if (FRunning) return;
    FRunning = true;
    try {
        // The analysis is the user's command, shown with its progress here.
        const TUserCommand command;
        if (OnRunAnalyse) OnRunAnalyse(aDriveNumber);
        else AnalyseDrive(aDriveNumber);
    } catch (...) {
        // The failure is noted here, as an exception must not pass through Qt's event loop; the
        // window then closes in the usual way.
        NoteCaughtException("analysis of drive " + std::to_string(aDriveNumber));
    }
    // Cleared before accept, since closeEvent refuses to close while it is set. The dialog's
    // result is accepted after a full, a cancelled and a failed run alike, so it does not tell
    // them apart.
    FRunning = false;
    FDone = true;
    accept();
}

// Polls the engine's counter; while nothing has been found the line is hidden rather than showing
// a zero.
void TfAnalyseProgress::tmrAnalyseHintTimer() {
    if (Files.FoundCount > 0) {
        lblFilesFound->setText(QString::fromStdString(Fmt(FormText(AnalyseProgress, 1, kFilesFound), FormatNumber(Files.FoundCount))));
        lblFilesFound->show();
    } else {
        lblFilesFound->hide();
    }
}

// Takes a fraction from 0 to 1 and shows it in whole percent, rounded down: 0.557 gives 55. Calls
// made while the window is hidden are ignored.
void TfAnalyseProgress::SetAnalyseProgress(double NewPosition) {
    if (!isVisible()) return;
    // NaN needs its own test: it compares false with every bound and cannot be converted to an
    // integer.
    if (std::isnan(NewPosition) || NewPosition < 0) NewPosition = 0;
    if (NewPosition > 1) NewPosition = 1;
    const int pos = int(pgMain->maximum() * NewPosition);
    // Many calls fall within one percent, such as 0.551 and 0.559; they end here without touching
    // the bar.
    if (pos == pgMain->value()) return;
    pgMain->setValue(pos);
    pgMain->setToolTip(QStringLiteral("%1%").arg(int(NewPosition * 100)));
}

void TfAnalyseProgress::btnCancelClick() {
    if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) != TPromptResult::Ok) return;
    // Only asks the analysis to stop. While it runs, the window stays open until tmrRunCodeTimer
    // gets control back.
    IsAnalysing = false;
    ProcessMessages();
    // The window closes when the analysis has returned; before the run began it closes now.
    if (!FRunning) {
        // Without this the waiting timer could still start the analysis that was just cancelled.
        tmrRunCode.stop();
        FDone = true;
        accept();
    }
}

// FDone is still false between the showing and the start of the run, so Escape asks the question
// in that moment too.
void TfAnalyseProgress::reject() {
    // Escape, or the window manager closing the window, is a Cancel: the window never goes
    // while the analysis it runs is still on the stack.
    if (FRunning || !FDone) btnCancelClick();
    else QDialog::reject();
}

void TfAnalyseProgress::closeEvent(QCloseEvent* event) {
    if (FRunning) {
        event->ignore();
        btnCancelClick();
        return;
    }
    // When nothing runs, the base class passes the close on to reject, which still asks if the run
    // has not begun.
    QDialog::closeEvent(event);
}

// The same window is used again, so it is cleared here and the next showing does not start with
// old figures.
void TfAnalyseProgress::hideEvent(QHideEvent* event) {
    tmrAnalyseHint.stop();
    pgMain->setValue(0);
    pgMain->setToolTip(QStringLiteral("0%"));
    lblFilesFound->hide();
    QDialog::hideEvent(event);
}

void TfAnalyseProgress::ChangeColors(bool IsVista) {
    const TProgressColors c = ProgressWindowColors(QGuiApplication::palette(), IsVista);
    QPalette p = palette();
    p.setColor(QPalette::Window, c.Form);
    setPalette(p);
    setAutoFillBackground(true);
    // The selector names the object, so the border rule applies to this frame alone.
    shBorder->setStyleSheet(QStringLiteral("QFrame#shBorder { border: 1px solid %1; }").arg(c.Frame.name()));
    QPalette lp = lblInfo->palette();
    lp.setColor(QPalette::WindowText, c.Info);
    lblInfo->setPalette(lp);
    QPalette fp = lblFilesFound->palette();
    fp.setColor(QPalette::WindowText, c.Progress);
    lblFilesFound->setPalette(fp);
}
