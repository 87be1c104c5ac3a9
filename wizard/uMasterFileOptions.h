// The filter page of the recovery wizard (page 4): deleted files only, whether hidden and
// system files are included, a size class or a size bound, and a window of days on the
// creation, modification or access time. Its choices stay between visits; they are handed
// over as a TMasterFileOptions and tested by the result filter.
#pragma once

#include <QWidget>

#include "wizard/uMasterResultFilter.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class TfrmMasterFileOptions : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMasterFileOptions(QWidget* parent = nullptr);

    QGroupBox* gbDeleted = nullptr;
    QCheckBox* cbDeletedOnly = nullptr;
    QGroupBox* gbProperties = nullptr;
    QCheckBox* cbHidden = nullptr;
    QCheckBox* cbSystem = nullptr;
    QGroupBox* gbSize = nullptr;
    QCheckBox* cbSize = nullptr;
    QRadioButton *rbtnSmall = nullptr, *rbtnNotBig = nullptr, *rbtnBig = nullptr, *rbtnSpecifySize = nullptr;
    QComboBox* cmbAtLeast = nullptr;
    QLineEdit* edSize = nullptr;
    QSpinBox* udSize = nullptr;
    QGroupBox* gbDate = nullptr;
    QCheckBox* cbDate = nullptr;
    QComboBox* cmbCreated = nullptr;
    QRadioButton *rbtnLastWeek = nullptr, *rbtnLastMonth = nullptr, *rbtnLastYear = nullptr,
                 *rbtnSpecifyDate = nullptr;
    QLabel* lblFrom = nullptr;
    QDateEdit* dtpFrom = nullptr;
    QLabel* lblTo = nullptr;
    QDateEdit* dtpTo = nullptr;

    // Sets the texts, shows the attribute and date groups only for the file-system analysis
    // and puts both dates on today; the choices themselves stay.
    void PrepareInfo(bool DeepAnalyse);
    void GetOptions(TMasterFileOptions& Options) const;

private:
    void UpdateEnabling();
};
