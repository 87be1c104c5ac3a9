// The modal prompt shown before a drive is carved by signatures: it says what a deep
// analysis does and lets the user keep all files or only the ticked types of the short
// file-type list, on the recovery wizard's file-type page. While the run that follows
// lasts, the carver asks CanFileBeAdded.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "wizard/uMasterFileTypes.h"

class QLabel;
class QPushButton;

class TfDeepAnalyseMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfDeepAnalyseMessage(QWidget* parent = nullptr);

    QLabel* lblInfo = nullptr;
    QLabel* imgLogo = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;
    // The recovery wizard's file-type page, prepared for the deep analysis.
    TfrmMasterFileTypes* frmMasterFileTypes = nullptr;
    // The choice confirmed last.
    TMasterFile FileTypes;

    // The carver's filter: may a file of this extension (".jpg") be added.
    bool CanFileBeAdded(const std::string& anExt) const;
    void ChangeLanguage();

public slots:
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
};

// The one prompt, created on first use.
TfDeepAnalyseMessage* DeepAnalyseMessage();
