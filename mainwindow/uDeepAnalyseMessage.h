// The modal prompt shown before a drive is carved by signatures: it says what a deep
// analysis does and lets the user keep all files or only the ticked types of the short
// file-type list. While the run that follows lasts, the carver asks CanFileBeAdded.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// The file-types page embedded in the prompt: all files, or the ticked types of the
// signature catalogue's short list, grouped.
class TfrmDeepFileTypes : public QWidget {
    Q_OBJECT
public:
    enum TMasterFileChoice { fcAll, fcMask, fcTypes };
    struct TMasterFile {
        TMasterFileChoice FileChoice = fcAll;
        std::string FileMask;
        std::vector<std::string> FileTypes;  // a dot and the upper-case extension (".JPG")
    };

    explicit TfrmDeepFileTypes(QWidget* parent = nullptr);
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbTypes = nullptr;
    QTreeWidget* tvFileTypes = nullptr;

    // Every type ticked and all files chosen.
    void PrepareInfo();
    bool IsFilesChosen() const;
    void GetFiles(TMasterFile& Files) const;
    // Ticks exactly the given extensions (".JPG") and chooses types (tests and callers).
    void SetChosenTypes(const std::vector<std::string>& Exts);
};

class TfDeepAnalyseMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfDeepAnalyseMessage(QWidget* parent = nullptr);

    QLabel* lblInfo = nullptr;
    QLabel* imgLogo = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;
    TfrmDeepFileTypes* frmMasterFileTypes = nullptr;
    // The choice confirmed last.
    TfrmDeepFileTypes::TMasterFile FileTypes;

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
