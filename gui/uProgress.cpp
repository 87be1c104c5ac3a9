/*
 * Runs a long job under a modal dialog, on the dialog's own thread. The host lambda placed in
 * OnRunProgress calls ShowProgress, which stores the callbacks and enters exec(); showing the
 * window starts a one-shot timer, and its handler runs the job and then closes the window through
 * Finish. Cancel, Escape and a close from the window manager meet in btnCancelClick, which notes
 * the cancel and passes it on but leaves closing to the timer handler while a job runs. FRunning
 * separates these two cases, and FCancelled outlives the closing so that the host can report it.
 */
#include "gui/uProgress.h"

#include "common/uViewWork.h"
#include "gui/uQtText.h"
#include "gui/uStyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <cmath>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"

QPointer<TfProgress> fProgress;
QPointer<QWidget> TfProgress::MainForm;

TfProgress::TfProgress(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("fProgress");
    setModal(true);
    setFixedSize(300, 130);

    lblInfo = new QLabel(this);
    lblInfo->setObjectName("lblInfo");
    lblInfo->setGeometry(14, 14, 272, 25);
    lblInfo->setWordWrap(true);
    QFont bold = lblInfo->font();
    bold.setBold(true);
    lblInfo->setFont(bold);

    pbMain = new QProgressBar(this);
    pbMain->setObjectName("pbMain");
    pbMain->setGeometry(14, 53, 238, 17);
    pbMain->setRange(0, 100);
    pbMain->setValue(0);
    pbMain->setTextVisible(false);

    lblProgress = new QLabel("0%", this);
    lblProgress->setObjectName("lblProgress");
    lblProgress->setGeometry(254, 55, 30, 13);
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    btnCancel = new QPushButton(this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(209, 91, 75, 25);
    btnCancel->setDefault(true);
    btnCancel->setAutoDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, &TfProgress::btnCancelClick);

    tmrRunCode = new QTimer(this);
    tmrRunCode->setObjectName("tmrRunCode");
    tmrRunCode->setInterval(1);
    tmrRunCode->setSingleShot(true);
    connect(tmrRunCode, &QTimer::timeout, this, &TfProgress::tmrRunCodeTimer);

    ChangeLanguage();
    ChangeColors(false);
}

bool TfProgress::ShowProgress(QWidget* Sender, const std::string& sCaption, TProgressRunCode RunCode,
                              TProgressOnSetCancel SetCancel, TProgressOnProgressChanged& OnProgressChanged,
                              bool CanShowInTaskbar, bool CanAskOnClose) {
    // Tested before any field is written, so a refused call leaves the running job's callbacks,
    // caption and cancel state alone.
    if (isVisible() || FRunning) return false;
    lblInfo->setText(QString::fromStdString(sCaption));
    FCanShowInTaskbar = CanShowInTaskbar;
    FCanAskOnClose = CanAskOnClose;
    OnRunCode = std::move(RunCode);
    OnSetCancel = std::move(SetCancel);
    // The lambda handed out may outlive the window; the guarded pointer turns a late report into
    // nothing.
    QPointer<TfProgress> self(this);
    OnProgressChanged = [self](double v) {
        if (self) self->SetProgress(v);
    };
    FCloseRequested = false;
    // Cleared at the start and not at the end, because the host reads Cancelled() after exec() has
    // returned.
    FCancelled = false;
    QWidget* around = Sender ? Sender : MainForm.data();
    if (around) {
        const QRect g = around->frameGeometry();
        move(g.left() + g.width() / 2 - width() / 2, g.top() + g.height() / 2 - height() / 2);
    }
    exec();
    // The callbacks can hold references into the caller's frame, as the host's job lambda does, so
    // they are dropped before returning.
    OnRunCode = nullptr;
    OnSetCancel = nullptr;
    return true;
}

void TfProgress::SetProgress(double NewPosition) {
    if (!isVisible()) return;
    // clamp lets a NaN through, and converting that to int is undefined.
    if (!std::isfinite(NewPosition)) return;
    const double v = std::clamp(NewPosition, 0.0, 1.0);
    // Truncated, so 100 appears only for a full 1.0: 0.876 puts the bar at 87 and the text at
    // "87%", and 0.999 still shows 99.
    const int position = static_cast<int>(std::trunc(pbMain->maximum() * v));
    // A job may report far more often than the percentage moves; only a changed value is written
    // and repainted.
    if (pbMain->value() != position) {
        pbMain->setValue(position);
        ++FBarWrites;
    }
    const QString text = QString::fromStdString(Fmt("%d%%", static_cast<int64_t>(std::trunc(v * 100))));
    if (lblProgress->text() != text) {
        lblProgress->setText(text);
        ++FLabelWrites;
    }
}

void TfProgress::ChangeLanguage() { btnCancel->setText(QString::fromStdString(Txt(e_Controls, 1))); }

void TfProgress::ChangeColors(bool IsVista) {
    const TProgressColors c = ProgressWindowColors(QApplication::palette(), IsVista);
    QPalette p = palette();
    p.setColor(QPalette::Window, c.Form);
    setPalette(p);
    setAutoFillBackground(true);
    QPalette pi = lblInfo->palette();
    pi.setColor(QPalette::WindowText, c.Info);
    lblInfo->setPalette(pi);
    QPalette pp = lblProgress->palette();
    pp.setColor(QPalette::WindowText, c.Progress);
    lblProgress->setPalette(pp);
    FBorderColor = c.Frame;
    update();
}

void TfProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SetProgress(0);
    // A taskbar progress display has no portable counterpart here; FCanShowInTaskbar is kept.
    if (!FRunning && OnRunCode) tmrRunCode->start();
}

void TfProgress::tmrRunCodeTimer() {
    tmrRunCode->stop();
    // Held for the whole job: a second show event then does not start the timer again, and
    // btnCancelClick leaves the window open.
    FRunning = true;
    try {
        // The job is the user's command, shown with its progress here.
        const TUserCommand command;
        if (OnRunCode) OnRunCode();
    } catch (...) {
        // failures of the job are its own; the window closes after it in every case
    }
    FRunning = false;
    Finish();
}

void TfProgress::Finish() {
    tmrRunCode->stop();
    // Must precede done(), since SetProgress ignores a hidden window.
    SetProgress(0);
    FCloseRequested = false;
    done(FCancelled ? QDialog::Rejected : QDialog::Accepted);
}

void TfProgress::btnCancelClick() {
    if (!isVisible()) return;
    try {
        // During a job this click is handled from inside the job's own event handling, so the job
        // stands still until the question is answered; any answer but Ok leaves everything as it
        // was.
        if (FCanAskOnClose &&
            Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) != TPromptResult::Ok)
            return;
        FCancelled = true;
        if (OnSetCancel) OnSetCancel();
        ProcessMessages();
    } catch (...) {
        // The cancel could not be passed on: the window stays and Cancel can be pressed again.
    }
    // The window closes only when the job has returned to it.
    if (FRunning) FCloseRequested = true;
    else if (isVisible()) Finish();
}

void TfProgress::reject() {
    // Escape: the same as the Cancel button; never closes the window under a running job.
    btnCancelClick();
}

void TfProgress::closeEvent(QCloseEvent* event) {
    // Closing through the window manager goes through Cancel; the window closes itself.
    event->ignore();
    btnCancelClick();
}

void TfProgress::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(FBorderColor);
    painter.setBrush(Qt::NoBrush);
    // Without the -1 the right and bottom lines would fall outside the window: a one-pixel pen on
    // the full 300 x 130 rectangle draws them at x = 300 and y = 130.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void InstallProgressHost(QWidget* MainForm) {
    TfProgress::MainForm = MainForm;
    if (!fProgress) fProgress = new TfProgress(MainForm);
    OnRunProgress = [](const std::string& Caption, const std::function<void(const TProgressOnProgressChanged&)>& Job,
                       const TProgressOnSetCancel& OnCancel) -> bool {
        if (!fProgress) {
            Job([](double) {});
            return true;
        }
        if (fProgress->isVisible() || fProgress->Running()) {
            // Already inside a progress job: run this one at once, reporting to the window.
            QPointer<TfProgress> window = fProgress;
            Job([window](double v) {
                if (window) window->SetProgress(v);
            });
            return true;
        }
        TProgressOnProgressChanged progress;
        // progress is empty until ShowProgress fills it; the job lambda takes it by reference and
        // so sees the filled one. The references stay valid because the call returns only after
        // the window has closed.
        fProgress->ShowProgress(nullptr, Caption, [&]() { Job(progress); }, OnCancel, progress, false, true);
        return !(fProgress && fProgress->Cancelled());
    };
}
