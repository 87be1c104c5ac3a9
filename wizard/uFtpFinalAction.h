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

class QCheckBox;
class QLabel;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

enum TFtpLogKind { lkInfo, lkError, lkSkipped };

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
    std::string GetRemotePath(QTreeWidgetItem* Node) const;
    bool IsCurrentDir(QTreeWidgetItem* Node) const;
    // The name a file takes on the server; false: skipped. Aborted ends the run.
    bool SettleRemoteName(const std::string& NodeName, std::string& Name, bool& Aborted);
    bool SendFile(int FileNumber, const std::string& Path);

    QTreeWidget* vstFiles = nullptr;
    bool FAborted = false;
    bool FRunning = false;
    std::string FCurrentDir;
    int64_t FUploadedSize = 0;
    bool FFinalSuccess = true;
    bool LastLogError = false;
    std::vector<std::string> FNames;  // names in the folder last listed
    std::vector<uint8_t> FBuffer;
};
