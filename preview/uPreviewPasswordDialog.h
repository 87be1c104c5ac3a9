// The password dialog of the previewers (workbooks, PDF, archives): one masked line whose
// OK button is enabled only while something is typed. The previewer that opens it keeps
// the typed password for the program run; the dialog itself remembers nothing.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TfPreviewPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfPreviewPasswordDialog(QWidget* Owner);
    void SetLanguage(const QString& lngPasswordProtectedCaption, const QString& lngPleaseEnterPassword,
                     const QString& lngOk, const QString& lngCancel);
    QString Password() const;

    QLabel* lblCaption = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void edPasswordChange();
};

// Asks for a password in the dialog, with the previewers' texts, owned by Owner. True and
// the typed text on OK; false on Cancel or when Owner went away while the dialog was open.
bool AskPreviewPassword(QWidget* Owner, QString& Password);
