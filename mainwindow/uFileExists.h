// The file-exists dialog: asks what to do when a restored file would take the name of an
// existing one: replace, replace all, skip, skip all, rename (with a name the user may edit)
// or rename all. It is only a question: the output-name module fills it through
// OnShowFileExists and acts on the answer, keeping the "all" answers for the saving.
#pragma once

#include <QDialog>
#include <string>

#include "common/uOutputNames.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TfFileExists : public QDialog {
    Q_OBJECT
public:
    explicit TfFileExists(QWidget* parent = nullptr);

    QLabel* lblName = nullptr;
    QLabel* lblPath = nullptr;
    QLabel* imgLogo = nullptr;
    QLineEdit* edNewFileName = nullptr;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnReplaceAll = nullptr;
    QPushButton* btnSkip = nullptr;
    QPushButton* btnSkipAll = nullptr;
    QPushButton* btnRename = nullptr;
    QPushButton* btnRenameAll = nullptr;
    // The answer; kept after the dialog closes.
    TRenameResult RenameResult = rrSkip;

    void FillData(const std::string& aFileName, const std::string& aPath, const std::string& ReplaceFileName,
                  bool CanReplace);
    void ChangeLanguage();
    // The path as shown: trailing slashes dropped, the root "/" kept.
    static std::string ShownPath(const std::string& aPath);

public slots:
    void btnRenameClick();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Answer(TRenameResult r);
};

TfFileExists* fFileExists();
// The question as the output-name module asks it: fills, shows and reads the dialog.
TRenameResult AskFileExists(const std::string& aFileName, const std::string& aPath, const std::string& ReplaceFileName,
                            bool CanReplace, std::string& NewFileName);
