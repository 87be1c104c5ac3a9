// Wizard page 22 of the FTP destination: the upload run. It connects, goes to the folder
// chosen on the browser page, recreates there the checked folders and files of the file
// page's tree and sends every checked file's bytes, read through the recovery data bridge,
// in pieces of 128 KiB at exact offsets (the first piece stores, so an old file of that name
// never keeps its content in front; the others append). Clashes with names already on the
// server are settled by the file-exists question; progress, a log and abort.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pFtp.h"
#include "saving/uFtpUpload.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmFTPFinalAction : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFTPFinalAction(QWidget* parent = nullptr);
    ~TfrmFTPFinalAction() override;

    QLabel* lblProgress = nullptr;
    QProgressBar* pbMain = nullptr;
    QLabel* lblProgressValie = nullptr;
    QLabel* lblUploadingLog = nullptr;
    QTreeWidget* lvLog = nullptr;
    QCheckBox* cbAutoClose = nullptr;
    TFtpClient clFtp;

    static constexpr size_t kPieceSize = 131072;

    TFtpSettings ServerSettings;
    std::string RemoteDir;
    int64_t SizeToUpload = 0;
    bool FinalSuccess() const { return FFinalSuccess; }
    // What the last run did with every file.
    const TSaveAccount& Account() const { return FUpload.Account(); }

    void PrepareInfo(QTreeWidget* aTreeView, bool ShowAutoClose);
    void DoActions();
    void AbortActions();
    bool IsWorking() const { return clFtp.IsOpen() || FRunning; }
    void CloseInfo();
    // The log's lines (for the wizard and tests).
    std::vector<std::string> LogLines() const;

private:
    void AddLog(const std::string& Text, TFtpLogKind Kind);
    // Lets messages be handled; a stop asked meanwhile (IsRecovering cleared) aborts the run.
    void Pump();
    void SetProgress(double Fraction);

    QTreeWidget* vstFiles = nullptr;
    bool FAborted = false;
    bool FRunning = false;
    bool FFinalSuccess = true;
    bool LastLogError = false;
    TFtpUpload FUpload{clFtp};
};
