// The program-settings dialog: five switches on two tabs (colours of compressed and
// encrypted NTFS entries, previews in the information panel; the wizard at start-up, its
// remembered way of saving, closing it after a full success). OK stores them and renews
// what they change; Cancel keeps them.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;
class QTabWidget;

class TfSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfSettings(QWidget* parent = nullptr);

    QTabWidget* pcMain = nullptr;
    QCheckBox* cbEncryptedInColor = nullptr;
    QCheckBox* cbPreviewInStatusBar = nullptr;
    QCheckBox* cbMasterShowOnStartup = nullptr;
    QCheckBox* cbMasterRemember = nullptr;
    QCheckBox* cbMasterAutoclose = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    // What OK renews: the preview (PreviewInStatusBar changed), the file list's drawing
    // (EncryptedInColor changed).
    std::function<void()> OnChangePreview;
    std::function<void()> OnRepaintFileList;

    void ChangeLanguage();

public slots:
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FPreviewInStatusBar = false;
    bool FEncryptedInColor = false;
};

TfSettings* fSettings();
