/*
 * Shows how far a save to a folder has come, as a percentage bar and the name of the current file.
 * PrepareInfo clears the counters and results of an earlier save, so it belongs before a new one.
 * After that, two paths feed the page: SetRecoveryProgress adds up byte counts, and a timer
 * running between WalkStarted and WalkEnded polls CurrentRecoveringFile for the name.
 */
#include "wizard/uSaveProgress.h"

#include <sys/stat.h>

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <deque>
#include <filesystem>
#include <set>
#include <utility>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "saving/uRecoveryMasterLink.h"

TfrmSaveProgress::TfrmSaveProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmSaveProgress"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 24, 0, 0);
    lblRecoveryFile = new QLabel(this);
    lblRecoveryFile->setObjectName(QStringLiteral("lblRecoveryFile"));
    // File names may contain text such as "<b>", which QLabel's automatic format could take for
    // markup.
    lblRecoveryFile->setTextFormat(Qt::PlainText);
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbMain = new QProgressBar(this);
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setRange(0, 100);
    pbMain->setTextVisible(false);
    lay->addWidget(lblRecoveryFile);
    lay->addWidget(pbMain);
    lay->addWidget(lblProgress);
    lay->addStretch(1);
    tmrRecoveryHint = new QTimer(this);
    // Polling every 400 ms keeps a run of many small files from redrawing the label for each one.
    tmrRecoveryHint->setInterval(400);
    connect(tmrRecoveryHint, &QTimer::timeout, this, &TfrmSaveProgress::tmrRecoveryHintTimer);
}

void TfrmSaveProgress::PrepareInfo() {
    try {
        lblRecoveryFile->setText(QString::fromStdString(Txt(MasterSaveProgress, 2)));
        FileExistsRenameResult = rrSkip;
        RecoveredSize = 0;
        RecoverySize = 0;
        IsLargerThanFAT = false;
        SavedCount = FailedCount = SkippedCount = IncompleteCount = 0;
        IncompleteFiles.clear();
        IncompleteNotes.clear();
        IncompleteByReadError = false;
        pbMain->setValue(0);
        // Written here because SetRecoveryProgress sets this text only when the bar moves, and a
        // start at 0 is no move.
        lblProgress->setText(QString::fromStdString(Fmt(Txt(MasterSaveProgress, 4), int64_t(0))));
    } catch (...) {
        // Texts and counters of the page only: the saving sets them as it goes.
    }
}

void TfrmSaveProgress::CloseInfo() { tmrRecoveryHint->stop(); }

void TfrmSaveProgress::SetRecoveryProgress(int64_t aSize) {
    try {
        // aSize is the number of bytes added since the last call, not a running total.
        RecoveredSize += aSize;
        // A total of 0 would divide by zero, so it shows as 0 percent. With 300 of 1200 bytes the
        // fraction is 0.25 and the bar goes to 25; 1500 of 1200 is held at 100.
        double fraction = RecoverySize != 0 ? double(RecoveredSize) / double(RecoverySize) : 0.0;
        if (fraction > 1) fraction = 1;
        if (fraction < 0) fraction = 0;
        const int pos = int(pbMain->maximum() * fraction);
        // Going from 300 to 301 of 1200 bytes still gives 25, so neither widget is touched.
        if (pos != pbMain->value()) {
            pbMain->setValue(pos);
            lblProgress->setText(QString::fromStdString(Fmt(Txt(MasterSaveProgress, 4), int64_t(fraction * 100))));
        }
    } catch (...) {
        // Progress display only: the saving goes on and reports its own result.
    }
}

void TfrmSaveProgress::tmrRecoveryHintTimer() {
    // A negative index means no current file; the label keeps its last text.
    if (CurrentRecoveringFile < 0) return;
    lblRecoveryFile->setText(QString::fromStdString(
        Fmt(Txt(MasterSaveProgress, 3), LtrRunText(SanitizeUtf8(Trim(RecoveryMasterLink.GetFileName(CurrentRecoveringFile)))))));
}

void TfrmSaveProgress::WalkStarted() {
    tmrRecoveryHint->start();
    // Shows the name at once instead of after the first 400 ms.
    if (CurrentRecoveringFile >= 0) tmrRecoveryHintTimer();
}

void TfrmSaveProgress::WalkEnded() { tmrRecoveryHint->stop(); }
