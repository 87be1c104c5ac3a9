// The partition-recovery wizard's own pages: the analysis type (a fast scan, or a full
// analysis searching for NTFS, FAT and, by their contents, files), the progress of the
// analysis with its counters and times, and the summary at the end.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>

#include "engine/e_uGeneral.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QRadioButton;
class QTimer;
class TfrmSearchImage;

// Counters of both pages: drives (sub-drives found), folders, files (every found entry
// less the folders).
int PartRecDrivesFound();
int PartRecFoldersFound();
int PartRecFilesFound();
// "h:nn:ss" of whole seconds, the hours taken modulo 24.
std::string PartRecTimeText(int64_t Seconds);
// The remaining seconds for e elapsed seconds at Position (0 to 1): e / Position - e.
int64_t PartRecRemainingSeconds(int64_t Elapsed, double Position);

class TfrmPartRecMasterAnalyseType : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPartRecMasterAnalyseType(QWidget* parent = nullptr);
    QLabel* lblDisk = nullptr;
    QRadioButton* rbFull = nullptr;
    QRadioButton* rbFast = nullptr;
    QCheckBox *cbNTFS = nullptr, *cbFAT = nullptr, *cbDeep = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblAttention = nullptr;
    // Told after every change of the options: whether Next may go on.
    std::function<void(bool CanGoOn)> OnOptionsChanged;

    void PrepareInfo(int DriveNumber);
    TPartRecAnalyseInfo GetPartRecAnalyseInfo() const;
    bool CanGoOn() const;

private:
    void UpdateOptions();
};

class TfrmPartRecMasterProgress : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPartRecMasterProgress(QWidget* parent = nullptr);
    TfrmSearchImage* frmSearchImage = nullptr;
    QLabel* lblDrive = nullptr;
    QLabel* lblSize = nullptr;
    QProgressBar* pbMain = nullptr;
    QLabel* lblProgress = nullptr;
    QLabel *lblDrivesFound = nullptr, *lblFoldersFound = nullptr, *lblFilesFound = nullptr;
    QLabel* lblTimeElapsed = nullptr;
    QLabel* lblTimeRemaining = nullptr;
    QTimer* tmrShort = nullptr;
    QTimer* tmrLong = nullptr;
    QDateTime FStartTime, FPausedTime;
    double FAnalysePosition = 0;

    void PrepareInfo(int DriveNumber);
    void SetAnalyseProgress(double Fraction);
    void TimePause();
    void TimeContinue();
    void CloseInfo();
    void UpdateCounters();
    void UpdateTimes();
    // The clock the times are taken from (the current time unless a test sets it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
};

class TfrmPartRecMasterFinish : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPartRecMasterFinish(QWidget* parent = nullptr);
    QLabel* lblInfo = nullptr;
    QLabel *lblDrivesFound = nullptr, *lblFoldersFound = nullptr, *lblFilesFound = nullptr;
    QCheckBox* cbAutoClose = nullptr;
    void PrepareInfo();
};
