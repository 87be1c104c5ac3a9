/*
 * Runs a piece of work under one shared modal window and reports whether it ran through or was
 * cancelled. RunBusy stores the callbacks and enters exec(); showEvent then starts two timers, one
 * firing once to run the work on the same thread, the other moving the bar. The bar and Cancel
 * therefore respond only when the work lets events be handled. Closing goes through CloseWith and
 * done, which clear the callbacks for the next caller.
 */
#include "wizard/uRecoveryMasterProgress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "common/e_uLanguage.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uFailures.h"

TfRecoveryMasterProgress* RecoveryMasterProgress() {
    // QPointer turns null if the window is deleted, so the next call builds a new one.
    static QPointer<TfRecoveryMasterProgress> instance;
    if (!instance) instance = new TfRecoveryMasterProgress(nullptr);
    return instance;
}

bool RunBusy(const std::string& Text, const std::function<void()>& Work, const std::function<void()>& Stop) {
    TfRecoveryMasterProgress* b = RecoveryMasterProgress();
    // Nested work keeps the outer text and Stop, and gives true even when it throws.
    if (b->isVisible()) {
        try {
            if (Work) Work();
        } catch (...) {
            NoteCaughtException("work of the progress window");
        }
        return true;
    }
    b->lblComments->setText(QString::fromStdString(Text));
    // Must precede exec(): showEvent picks the window height from this visibility.
    b->btnCancel->setVisible(bool(Stop));
    b->RunCode = Work;
    b->StopCode = Stop;
    return b->exec() == QDialog::Accepted;
}

TfRecoveryMasterProgress::TfRecoveryMasterProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fRecoveryMasterProgress"));
    setModal(true);
    setFixedSize(320, 110);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    lblComments = new QLabel(this);
    lblComments->setObjectName(QStringLiteral("lblComments"));
    lblComments->setGeometry(10, 8, 300, 27);
    lblComments->setWordWrap(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(235, 78, 75, 25);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &TfRecoveryMasterProgress::btnCancelClick);
    tmrRunCode = new QTimer(this);
    tmrRunCode->setInterval(1);
    tmrRunCode->setSingleShot(true);
    connect(tmrRunCode, &QTimer::timeout, this, &TfRecoveryMasterProgress::tmrRunCodeTimer);
    tmrProgress = new QTimer(this);
    tmrProgress->setInterval(12);
    connect(tmrProgress, &QTimer::timeout, this, &TfRecoveryMasterProgress::tmrProgressTimer);
    if (IsRightToLeft) setLayoutDirection(Qt::RightToLeft);
    ChangeLanguage();
}

void TfRecoveryMasterProgress::ChangeLanguage() { btnCancel->setText(QString::fromStdString(Txt(e_Controls, 1))); }

void TfRecoveryMasterProgress::SetAutoClose(bool Value) {
    if (Value) {
        CloseWith(QDialog::Accepted);
    } else {
        FAutoClose = false;
    }
}

void TfRecoveryMasterProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    try {
        aCanClose = false;
        FClosed = false;
        // The normal cursor while the window shows; a wait cursor its caller set stays that
        // caller's to take back.
        if (QGuiApplication::overrideCursor()) QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
        setFixedHeight(btnCancel->isVisibleTo(this) ? 114 : 82);
        if (OnGetParentCenter) {
            QPoint c;
            OnGetParentCenter(c);
            move(c.x() - width() / 2, c.y() - height() / 2);
        }
        ProgressLeft = 0;
        IsProgressToRight = true;
        tmrProgress->start();
        tmrRunCode->start();
    } catch (...) {
        // Placing the progress window only: the work goes on.
    }
}

void TfRecoveryMasterProgress::tmrRunCodeTimer() {
    tmrRunCode->stop();
    // An empty Work ends as Rejected, so RunBusy returns false for it.
    if (!RunCode) {
        CloseWith(QDialog::Rejected);
        return;
    }
    try {
        // The copy keeps the callable alive: a cancel during the work resets RunCode while it is
        // still executing.
        const std::function<void()> work = RunCode;
        work();
    } catch (...) {
        NoteCaughtException("work of the progress window");
    }
    // After a cancel this does nothing, since FClosed is already set. Work that threw still closes
    // as Accepted.
    if (FAutoClose) CloseWith(QDialog::Accepted);
}

void TfRecoveryMasterProgress::tmrProgressTimer() {
    if (IsProgressToRight) {
        const int old = ProgressLeft;
        ProgressLeft += 2;
        // The block turns at 302 - 50 = 252: from 250, 250 + 50 + 2 reaches 302, so it stops at
        // 252 and heads back.
        if (old + BlockWidth + 2 >= BackWidth) {
            ProgressLeft = BackWidth - BlockWidth;
            IsProgressToRight = false;
        }
    } else {
        ProgressLeft -= 2;
        if (ProgressLeft < 1) {
            ProgressLeft = 0;
            IsProgressToRight = true;
        }
    }
    update(9, 41, BackWidth, 27);
}

void TfRecoveryMasterProgress::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect back(9, 41, BackWidth, 27);
    p.fillRect(back, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(back.adjusted(0, 0, -1, -1));
    // Scales the travel of 0 to 252 down to 0 to 248, leaving 2 pixels free at both ends. The
    // multiplication comes first because 248 / 252 is 0 in integers.
    p.fillRect(QRect(back.left() + 2 + ProgressLeft * (BackWidth - BlockWidth - 4) / (BackWidth - BlockWidth),
                     back.top() + 3, BlockWidth, back.height() - 6),
               palette().color(QPalette::Highlight));
}

void TfRecoveryMasterProgress::btnCancelClick() {
    tmrProgress->stop();
    if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) != TPromptResult::Ok) {
        // The work may have ended while the question was open; a closed window must not get its
        // bar timer back.
        if (isVisible()) tmrProgress->start();
        return;
    }
    try {
        // Runs before CloseWith, whose reset clears StopCode. If the window closed during the
        // question, StopCode is already empty.
        if (StopCode) StopCode();
    } catch (...) {
        NoteCaughtException("stopping the work");
    }
    CloseWith(QDialog::Rejected);
}

void TfRecoveryMasterProgress::reject() {
    // Esc acts as Cancel only while Cancel is shown; the window never closes otherwise.
    if (btnCancel->isVisible() && !aCanClose) btnCancelClick();
}

void TfRecoveryMasterProgress::CloseWith(int Result) {
    if (FClosed) return;
    aCanClose = true;
    done(Result);
}

void TfRecoveryMasterProgress::done(int r) {
    // Only CloseWith sets aCanClose, so a direct done() call cannot end the showing early.
    if (FClosed || !aCanClose) return;
    // Set before the base call so that a close arriving during it is ignored.
    FClosed = true;
    QDialog::done(r);
    ResetForNextCaller();
}

void TfRecoveryMasterProgress::closeEvent(QCloseEvent* event) {
    if (!aCanClose) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfRecoveryMasterProgress::ResetForNextCaller() {
    tmrProgress->stop();
    tmrRunCode->stop();
    lblComments->clear();
    btnCancel->setVisible(true);
    RunCode = nullptr;
    StopCode = nullptr;
    // A caller's SetAutoClose(false) lasts for one showing only.
    FAutoClose = true;
}
