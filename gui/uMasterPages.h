// Three small pages of the guided recovery wizard: the welcome page (0) with the choice
// whether the wizard opens at start, the analysis-type page (2) with the normal or the deep
// analysis of the chosen drive, and the re-analyse page (5), shown only when the drive
// already holds results of the chosen kind, with the choice between using them and
// analysing again.
#pragma once

#include <QWidget>

#include "engine/e_uDrives.h"

class QCheckBox;
class QLabel;
class QRadioButton;

class TfrmMasterWelcome : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMasterWelcome(QWidget* parent = nullptr);
    QLabel* lblInfo = nullptr;
    QCheckBox* cbShowOnStartup = nullptr;
    void PrepareInfo();
};

class TfrmMasterAnalyseType : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMasterAnalyseType(QWidget* parent = nullptr);
    QLabel* lblAttention = nullptr;
    QWidget* pnButtons = nullptr;
    QRadioButton* rbNormal = nullptr;
    QRadioButton* rbDeep = nullptr;
    QLabel* lblInfo = nullptr;

    void PrepareInfo(int DriveNumber);
    bool DeepAnalyse() const;
    // What the drive already holds of the chosen kind; aiNone when that cannot be read.
    TAnalyseInformation AnalyseInformation() const;

private:
    void UpdateInfo();
    int FDriveNumber = -1;
};

class TfrmMasterReAnalyse : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMasterReAnalyse(QWidget* parent = nullptr);
    QLabel* lblMessage = nullptr;
    QWidget* pnButtons = nullptr;
    QRadioButton* rbReAnalyse = nullptr;
    QRadioButton* rbNotAnalyse = nullptr;
    QLabel* lblInfo = nullptr;
    QWidget* pnAttention = nullptr;
    QLabel* imgAttention = nullptr;
    QLabel* lblAttention = nullptr;

    // Stopped: the drive's last analysis of the kind chosen was stopped before its end.
    void PrepareInfo(int DriveNumber, TAnalyseInformation AnalyseInformation, bool Stopped = false);
    bool ReAnalyse() const;

private:
    void UpdateInfo();
    int FLastDriveNumber = -1;
    TAnalyseInformation FAnalyseInformation = aiNone;
    bool FStopped = false;
};
