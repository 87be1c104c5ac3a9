// Going to a position of a hex view: see the header for the rules.
#include "sectortools/uHexGoTo.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uQtText.h"
#include "common/uFunctions.h"

namespace {
// Turns the text of a position edit into a 64-bit number and back, and runs the dialog built on
// these routines. Typing goes through the edit's change signal into FPosition, while arrow keys,
// the up-down buttons and the hex box change or reformat FPosition and write it back to the edit.
// FPosition is therefore the position that counts, and the text is a view of it that may be
// unreadable for a while. Whether it is readable is kept as a property on the edit itself, which
// the Go button checks before accepting.
QString GotoText(size_t i, const char* fallback) {
    const std::string& t = Txt(s_Goto, i);
    return Q(t.empty() ? std::string(fallback) : t);
}
}  // namespace

bool GetGotoEditPosition(const QLineEdit* Edit, bool HexMode, int64_t& Value) {
    if (!Edit) return false;
    const std::string t = Trim(Edit->text().toStdString());
    if (t.empty()) {
        Value = 0;
        return true;
    }
    // The same text has a different value in each mode: "10" is 16 in hex mode and 10 otherwise.
    if (HexMode) return HexToInt64(t, Value);
    return TryStrToInt(t, Value);
}

void SetGotoEditValid(QLineEdit* Edit, bool Valid) {
    if (!Edit) return;
    // The property carries the state and the colour only shows it, so IsGotoEditValid need not
    // look at the palette.
    Edit->setProperty("invalidNumber", !Valid);
    QPalette p = Edit->palette();
    p.setColor(QPalette::Text, Valid ? Edit->style()->standardPalette().color(QPalette::Text) : QColor(Qt::red));
    Edit->setPalette(p);
}

// An edit that was never marked has no such property, which reads as false and so counts as valid;
// a null edit does not.
bool IsGotoEditValid(const QLineEdit* Edit) { return Edit && !Edit->property("invalidNumber").toBool(); }

void WriteGotoPosition(QLineEdit* Edit, bool HexMode, int64_t Value) {
    if (!Edit) return;
    // setText emits textChanged when the text differs, so a form that listens to its edit must
    // ignore this write, as ShowPosition does with CanEditOnChange.
    Edit->setText(HexMode ? QString::number(Value, 16).toUpper() : QString::number(Value));
    SetGotoEditValid(Edit, true);
}

int GotoKeyStep(const QKeyEvent* e, bool HexMode) {
    int step = 0;
    if (e->key() == Qt::Key_Up) step = 1;
    else if (e->key() == Qt::Key_Down) step = -1;
    // Ctrl moves by one digit place: Ctrl+Up gives 16 in hex mode, Ctrl+Down gives -10 in decimal.
    if (step && (e->modifiers() & Qt::ControlModifier)) step *= HexMode ? 16 : 10;
    return step;
}

int64_t AddGotoStep(int64_t Position, int64_t Step) {
    const int64_t v = Position + Step;
    return v < 0 ? 0 : v;
}

void FillGotoUnits(QComboBox* Box) {
    if (!Box) return;
    // An empty box has index -1, so the first fill selects "Byte"; a later one keeps the user's
    // unit.
    const int index = std::max(0, Box->currentIndex());
    // Clearing and refilling move the current index; listeners must not take that for a choice by
    // the user.
    Box->blockSignals(true);
    Box->clear();
    Box->addItems({GotoText(3, "Byte"), GotoText(4, "Sector"), GotoText(5, "Line")});
    Box->setCurrentIndex(index);
    Box->blockSignals(false);
}

THexUpDown::THexUpDown(QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    btnUp = new QToolButton(this);
    btnDown = new QToolButton(this);
    btnUp->setArrowType(Qt::UpArrow);
    btnDown->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {btnUp, btnDown}) {
        b->setFixedSize(16, 11);
        // A held button goes on emitting clicked, and so Step.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        l->addWidget(b);
    }
    connect(btnUp, &QToolButton::clicked, this, [this] { emit Step(1); });
    connect(btnDown, &QToolButton::clicked, this, [this] { emit Step(-1); });
}

TfHexGoTo::TfHexGoTo(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fHexGoTo"));
    setModal(true);
    resize(349, 137);
    if (IsRightToLeft) setLayoutDirection(Qt::RightToLeft);
    auto* grid = new QGridLayout(this);
    lblPosition = new QLabel(this);
    edPosition = new QLineEdit(QStringLiteral("0"), this);
    edPosition->setObjectName(QStringLiteral("edPosition"));
    udPosition = new THexUpDown(this);
    cmbBytes = new QComboBox(this);
    cmbBytes->setObjectName(QStringLiteral("cmbBytes"));
    cbHex = new QCheckBox(this);
    cbHex->setObjectName(QStringLiteral("cbHex"));
    btnGo = new QPushButton(this);
    btnGo->setObjectName(QStringLiteral("btnGo"));
    btnGo->setDefault(true);
    btnCancel = new QPushButton(this);
    grid->addWidget(lblPosition, 0, 0, 1, 3);
    auto* edRow = new QHBoxLayout;
    edRow->setSpacing(0);
    edRow->addWidget(edPosition, 1);
    edRow->addWidget(udPosition);
    grid->addLayout(edRow, 1, 0);
    grid->addWidget(cmbBytes, 1, 1);
    grid->addWidget(cbHex, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnGo);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 2, 0, 1, 3);
    actExit = new QAction(this);
    actExit->setShortcut(Qt::Key_Escape);
    addAction(actExit);
    edPosition->installEventFilter(this);

    connect(edPosition, &QLineEdit::textChanged, this, [this] {
        // Text written by ShowPosition is not input and must not be parsed back into FPosition.
        if (!CanEditOnChange) return;
        int64_t v = 0;
        const bool ok = GetGotoEditPosition(edPosition, cbHex->isChecked(), v);
        // Unreadable text leaves the last good position in place, so a step or a change of mode
        // starts from there.
        if (ok) FPosition = v;
        SetGotoEditValid(edPosition, ok);
    });
    connect(udPosition, &THexUpDown::Step, this, [this](int d) { StepBy(d); });
    // The box changes the notation, not the position: 255 becomes FF. Unreadable text is replaced
    // by the last good position.
    connect(cbHex, &QCheckBox::toggled, this, [this] { ShowPosition(); });
    connect(btnGo, &QPushButton::clicked, this, [this] {
        if (!IsGotoEditValid(edPosition)) return;
        // The change handler stores a parsed number as it is, so a negative one is raised to 0
        // here.
        if (FPosition < 0) FPosition = 0;
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(actExit, &QAction::triggered, this, [this] {
        if (isVisible()) reject();
    });
    // The texts and the unit list need the widgets above, so this follows their creation.
    ChangeLanguage();
    FPosition = 0;
    ShowPosition();
}

void TfHexGoTo::ChangeLanguage() {
    setWindowTitle(GotoText(0, "Go To"));
    btnGo->setText(GotoText(1, "Go"));
    btnCancel->setText(Q(Txt(e_Controls, 1).empty() ? std::string("Cancel") : Txt(e_Controls, 1)));
    lblPosition->setText(GotoText(2, "Position:"));
    FillGotoUnits(cmbBytes);
    cbHex->setText(GotoText(6, "Hex mode"));
}

int TfHexGoTo::Unit() const {
    const int i = cmbBytes->currentIndex();
    // No selection (-1) counts as bytes.
    return i == 1 || i == 2 ? i : 0;
}

void TfHexGoTo::ShowPosition() {
    CanEditOnChange = false;
    WriteGotoPosition(edPosition, cbHex->isChecked(), FPosition);
    CanEditOnChange = true;
}

void TfHexGoTo::StepBy(int64_t Step) {
    if (!Step) return;
    FPosition = AddGotoStep(FPosition, Step);
    ShowPosition();
}

void TfHexGoTo::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The dialog is reused, so at each showing the old number is selected and typing replaces it.
    edPosition->setFocus();
    edPosition->selectAll();
}

bool TfHexGoTo::eventFilter(QObject* o, QEvent* e) {
    if (o == edPosition && e->type() == QEvent::KeyPress) {
        const int step = GotoKeyStep(static_cast<QKeyEvent*>(e), cbHex->isChecked());
        if (step) {
            StepBy(step);
            // The key is consumed here; keys without a step go on to the edit.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

TfHexGoTo* HexGoTo() {
    // The QPointer turns null if the dialog is destroyed, and the next call makes a new one.
    // Otherwise the unit and the hex mode chosen last are still set.
    static QPointer<TfHexGoTo> instance;
    if (!instance) instance = new TfHexGoTo(nullptr);
    return instance;
}
