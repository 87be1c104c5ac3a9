// Saving to a folder: wizard page 11 over the folder back end (saving/uSaveToFolder.h), which
// walks the chosen found files twice (a dry run that adds up the bytes, then the real run);
// the page shows the progress and the file being written.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "saving/uSaveToFolder.h"

class QLabel;
class QProgressBar;
class QTimer;

class TfrmSaveProgress : public QWidget, public TFolderSaver {
    Q_OBJECT
public:
    explicit TfrmSaveProgress(QWidget* parent = nullptr);

    QLabel* lblRecoveryFile = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* pbMain = nullptr;
    QTimer* tmrRecoveryHint = nullptr;

    void PrepareInfo();
    void SetRecoveryProgress(int64_t aSize);
    void CloseInfo();

private slots:
    void tmrRecoveryHintTimer();

private:
    void WalkStarted() override;
    void WalkEnded() override;
};
