// Going to a position of a hex view: the number routines shared by the hex viewer's go-to
// bar and the go-to dialog, the up-down button pair, and the modal dialog TfHexGoTo that
// the properties dialog's stream page shows for its own view.
//
// A number is read from the edit's trimmed text (empty: 0), in hexadecimal or decimal; one
// that cannot be read turns the text red and leaves the position as it was. Arrow keys
// step by 1, with Ctrl by 16 in hex mode and 10 otherwise; no position is ever negative.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Reads a position from an edit; false when the text is not a number.
bool GetGotoEditPosition(const QLineEdit* Edit, bool HexMode, int64_t& Value);
// Writes a position (uppercase hex without leading zeros, or decimal) in the normal colour.
void WriteGotoPosition(QLineEdit* Edit, bool HexMode, int64_t Value);
// Marks an edit's text as readable (normal colour) or not (red).
void SetGotoEditValid(QLineEdit* Edit, bool Valid);
bool IsGotoEditValid(const QLineEdit* Edit);
// The step of a key in the edit: +1 Up, -1 Down, times 16 (hex) or 10 with Ctrl; 0 for
// other keys.
int GotoKeyStep(const QKeyEvent* e, bool HexMode);
// Position + step, never below 0.
int64_t AddGotoStep(int64_t Position, int64_t Step);
// Fills a unit list with "Byte", "Sector", "Line" (keeping the chosen index).
void FillGotoUnits(QComboBox* Box);

// Two small arrow buttons; each click asks for a step of +1 or -1.
class THexUpDown : public QWidget {
    Q_OBJECT
public:
    explicit THexUpDown(QWidget* parent = nullptr);
    QToolButton *btnUp = nullptr, *btnDown = nullptr;
signals:
    void Step(int Delta);
};

class TfHexGoTo : public QDialog {
    Q_OBJECT
public:
    explicit TfHexGoTo(QWidget* parent = nullptr);

    int64_t Position() const { return FPosition; }
    void SetPosition(int64_t Value) { FPosition = Value < 0 ? 0 : Value; }
    void ChangeLanguage();
    // After OK: 0 byte, 1 sector, 2 line.
    int Unit() const;

    QLabel* lblPosition = nullptr;
    QLineEdit* edPosition = nullptr;
    THexUpDown* udPosition = nullptr;
    QComboBox* cmbBytes = nullptr;
    QCheckBox* cbHex = nullptr;
    QPushButton* btnGo = nullptr;
    QPushButton* btnCancel = nullptr;
    QAction* actExit = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void ShowPosition();
    void StepBy(int64_t Step);
    int64_t FPosition = 0;
    bool CanEditOnChange = true;
};

// The dialog, made on first use; a caller shows it modally and reads Position and Unit.
TfHexGoTo* HexGoTo();
