// The find-file dialog: part of a name or a file mask, and in an advanced part that can be
// shown or hidden, attribute, size and date filters. It searches nothing itself: after OK
// the main form walks the found folders and asks IsFileFind about every entry. Its choices
// are kept in the Find settings and restored each time it is shown.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
struct TFileInfo;

// Whether Name matches Mask: '*' any run, '?' one character, "[set]" one character of the
// set (ranges "a-z", "!" or "^" first negates); letters A to Z match either case. Linear in
// practice (no exponential backtracking).
bool MatchesMask(const std::u32string& Name, const std::u32string& Mask);

class TfFind : public QDialog {
    Q_OBJECT
public:
    explicit TfFind(QWidget* parent = nullptr);

    QLabel* lblText = nullptr;
    QComboBox* cmbText = nullptr;
    QCheckBox* cbCaseSensitive = nullptr;
    QCheckBox* cbWholeWords = nullptr;
    QPushButton* btnFind = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnAdvanced = nullptr;
    QPushButton* btnHelp = nullptr;
    QFrame* bvlAdvanced = nullptr;
    QGroupBox* gbProperties = nullptr;
    QCheckBox* cbHidden = nullptr;
    QCheckBox* cbSystem = nullptr;
    QGroupBox* gbSize = nullptr;
    QCheckBox* cbSize = nullptr;
    QRadioButton *rbtnSmall = nullptr, *rbtnNotBig = nullptr, *rbtnBig = nullptr, *rbtnSpecifySize = nullptr;
    QComboBox* cmbAtLeast = nullptr;
    QSpinBox* edSize = nullptr;
    QGroupBox* gbDate = nullptr;
    QCheckBox* cbDate = nullptr;
    QComboBox* cmbCreated = nullptr;
    QRadioButton *rbtnLastWeek = nullptr, *rbtnLastMonth = nullptr, *rbtnLastYear = nullptr, *rbtnSpecifyDate = nullptr;
    QDateEdit* dtpFrom = nullptr;
    QDateEdit* dtpTo = nullptr;
    QLabel* lblFrom = nullptr;
    QLabel* lblTo = nullptr;

    // Whether an entry matches what the dialog holds now; Now is the local date and time
    // (days since 1899-12-30, as the found entries keep their times), 0 for the clock's.
    bool IsFileFind(const TFileInfo& aFileInfo, double Now = 0) const;
    void ApplySettings(bool ToForm);
    bool Advanced() const { return blnAdvanced; }
    void SetAdvanced(bool Value);
    void ChangeLanguage();
    std::string Text() const;

public slots:
    void btnFindClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEnabled();
    bool blnAdvanced = false;
};

TfFind* fFind();
