// The rename dialog: asked by AskValidFileName when a found file or folder is about to be
// saved under a name that holds characters not allowed in file names. The user types a new
// name, or lets every refused character be replaced by one allowed character from now on.
// The final name passes the one output-name check (no refused or control characters, not
// empty, not "." or ".."), also after the replacement and for pasted text.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Swallows typed characters that file names may not hold (installed on a name edit; pasted
// text is checked when the dialog's button is pressed).
class TFileNameKeyFilter : public QObject {
public:
    explicit TFileNameKeyFilter(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TfRename : public QDialog {
    Q_OBJECT
public:
    explicit TfRename(QWidget* parent = nullptr);

    QLineEdit* edOldFileName = nullptr;
    QLabel* lblOldFileName = nullptr;
    QLineEdit* edNewFileName = nullptr;
    QLabel* lblNewFileName = nullptr;
    QCheckBox* cbReplaceSymbols = nullptr;
    QLineEdit* edUnknownSymbols = nullptr;
    QPushButton* btnSkip = nullptr;
    QPushButton* btnSkipAll = nullptr;
    QPushButton* btnRename = nullptr;
    bool IsFolder = false;

    // Load: the two controls from the settings; otherwise the settings from the controls.
    void LoadSaveOptions(bool Load);
    void ChangeLanguage();
    // Shows the dialog for one name: 1 with the valid new name in Name, 7 skip, 9 skip all.
    int Ask(std::string& Name, bool AFolder);

public slots:
    void btnRenameClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void SelectInvalidChar();
    void UpdateRenameEnabled();
};

// The one instance, created on first use with the main form as its parent.
TfRename* fRename();
