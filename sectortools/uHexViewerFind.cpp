// The hex viewer's find panel: see the header.
#include "sectortools/uHexViewerFind.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/uBitmap.h"
#include "gui/uQtText.h"
#include "common/uFormTexts.h"
#include "gui/uControls.h"

namespace {
// Collects the settings of one search in a small panel and hands control back to its owner through
// two callbacks. The constructor builds and wires the widgets; Find first stores the text in the
// history and then runs OnFind, where the owner can read the choices with FindOptions. Escape,
// Cancel and a focus change to the rest of the window lead to OnClose, which leaves the hiding to
// the owner. PrepareInfo supplies the picture that paintEvent draws the shadow from. The layout
// margins and the painting share kShadow, so they change together.
constexpr int kShadow = 6;
}  // namespace

TfrmHexViewerFind::TfrmHexViewerFind(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("frmFind"));
    setFixedSize(340, 240);
    setAutoFillBackground(false);
    auto* root = new QVBoxLayout(this);
    // The right and bottom margins grow by the shadow, to 14 + 6 = 20 and 12 + 6 = 18, which keeps
    // the widgets on the painted face.
    root->setContentsMargins(14, 12, 14 + kShadow, 12 + kShadow);
    lblText = new QLabel(this);
    cmbText = new QComboBox(this);
    cmbText->setObjectName(QStringLiteral("cmbText"));
    cmbText->setEditable(true);
    // Enter in the box adds no entry by itself; the history grows through AddTextToHistory when
    // Find is clicked.
    cmbText->setInsertPolicy(QComboBox::NoInsert);
    // The history is offered by the drop-down list only: completing inline would search
    // for a longer pattern than the one typed.
    cmbText->setCompleter(nullptr);
    lblText->setBuddy(cmbText);
    root->addWidget(lblText);
    root->addWidget(cmbText);
    auto* kinds = new QHBoxLayout;
    rbtnHexData = new QRadioButton(this);
    rbtnHexData->setObjectName(QStringLiteral("rbtnHexData"));
    rbtnText = new QRadioButton(this);
    rbtnText->setObjectName(QStringLiteral("rbtnText"));
    rbtnText->setChecked(true);
    kinds->addWidget(rbtnText);
    kinds->addWidget(rbtnHexData);
    kinds->addStretch(1);
    root->addLayout(kinds);
    auto* middle = new QHBoxLayout;
    auto* boxes = new QVBoxLayout;
    cbCaseSensitive = new QCheckBox(this);
    cbCaseSensitive->setObjectName(QStringLiteral("cbCaseSensitive"));
    cbWholeWords = new QCheckBox(this);
    cbWholeWords->setObjectName(QStringLiteral("cbWholeWords"));
    boxes->addWidget(cbCaseSensitive);
    boxes->addWidget(cbWholeWords);
    boxes->addStretch(1);
    middle->addLayout(boxes, 1);
    gbDirection = new QGroupBox(this);
    auto* dir = new QVBoxLayout(gbDirection);
    // The parent is the group box, not the panel: radio buttons exclude their siblings, so the
    // direction stays independent of the text or hex choice.
    rbDirectionUp = new QRadioButton(gbDirection);
    rbDirectionUp->setObjectName(QStringLiteral("rbDirectionUp"));
    rbDirectionDown = new QRadioButton(gbDirection);
    rbDirectionDown->setObjectName(QStringLiteral("rbDirectionDown"));
    rbDirectionDown->setChecked(true);
    dir->addWidget(rbDirectionUp);
    dir->addWidget(rbDirectionDown);
    middle->addWidget(gbDirection);
    root->addLayout(middle, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnFind = new QPushButton(this);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    btnFind->setDefault(true);
    btnFind->setEnabled(false);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnFind);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);

    connect(cmbText, &QComboBox::editTextChanged, this, [this] { btnFind->setEnabled(!cmbText->currentText().isEmpty()); });
    // One connection is enough, because the two kinds exclude each other and choosing either one
    // toggles rbtnText.
    connect(rbtnText, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(btnFind, &QPushButton::clicked, this, [this] {
        // Keeps an empty text out of the history and away from OnFind.
        if (cmbText->currentText().isEmpty()) return;
        AddTextToHistory(cmbText);
        if (OnFind) OnFind();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (OnClose) OnClose();
    });
    // The focus leaving the panel closes it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null focus widget, as when the application loses the focus, leaves the panel open, and
        // so does a focus in another window, such as a dialog.
        if (isVisible() && now && now->window() == window() && !isAncestorOf(now) && OnClose) OnClose();
    });
    ChangeLanguage();
    UpdateControls();
    // An explicit hide stops Qt from showing this child together with its parent.
    hide();
}

// The two text options report their ticks even while disabled, so a reader has to look at HexData
// first.
THexViewerFindOptions TfrmHexViewerFind::FindOptions() const {
    THexViewerFindOptions o;
    o.Text = cmbText->currentText().toStdString();
    o.HexData = rbtnHexData->isChecked();
    o.CaseSensitive = cbCaseSensitive->isChecked();
    o.WholeWords = cbWholeWords->isChecked();
    o.Backward = rbDirectionUp->isChecked();
    return o;
}

// Disabling leaves the ticks as they are, and they return with the text mode.
void TfrmHexViewerFind::UpdateControls() {
    cbCaseSensitive->setEnabled(rbtnText->isChecked());
    cbWholeWords->setEnabled(rbtnText->isChecked());
}

void TfrmHexViewerFind::ChangeLanguage() {
    btnFind->setText(Q(Txt(e_Controls, 15).empty() ? std::string("Find") : Txt(e_Controls, 15)));
    btnCancel->setText(Q(Txt(e_Controls, 1).empty() ? std::string("Cancel") : Txt(e_Controls, 1)));
    lblText->setText(Q(FormText(::HexViewer, 65, "Find what:")));
    rbtnHexData->setText(Q(FormText(::HexViewer, 66, "Hex data")));
    rbtnText->setText(Q(FormText(::HexViewer, 67, "Text")));
    cbCaseSensitive->setText(Q(FormText(::HexViewer, 68, "Case sensitive")));
    cbWholeWords->setText(Q(FormText(::HexViewer, 69, "Whole words only")));
    gbDirection->setTitle(Q(" " + FormText(::HexViewer, 70, "Direction") + " "));
    rbDirectionUp->setText(Q(" " + FormText(::HexViewer, 71, "Up") + " "));
    rbDirectionDown->setText(Q(" " + FormText(::HexViewer, 72, "Down") + " "));
}

// A null image drops the old backdrop, and painting then leaves out the shadow. The image is drawn
// unscaled from the panel's top left corner.
void TfrmHexViewerFind::PrepareInfo(const QImage& bmpBack) {
    back_ = bmpBack.isNull() ? QImage() : bmpBack.convertToFormat(QImage::Format_ARGB32);
    update();
}

void TfrmHexViewerFind::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect face(0, 0, width() - kShadow, height() - kShadow);
    if (!back_.isNull()) {
        p.drawImage(0, 0, back_);
        // The shadow: the copy beneath, its edges darkened step by step over 6 pixels.
        const QRect shade(kShadow, kShadow, width() - kShadow, height() - kShadow);
        // The shade covers 334 x 234 pixels from (6, 6); the face painted afterwards hides its
        // inside, leaving a strip 6 pixels wide at the right and bottom.
        p.drawImage(shade.topLeft(), DrawShadedRect(back_.copy(shade)));
    }
    // The face: a highlighted entry of a popup menu.
    p.fillRect(face, palette().color(QPalette::Window));
    QColor edge = palette().color(QPalette::Highlight);
    QColor fill = edge;
    // An alpha of 28 out of 255 lays about 11 % of the highlight colour over the window colour.
    fill.setAlpha(28);
    p.fillRect(face.adjusted(1, 1, -1, -1), fill);
    p.setPen(edge);
    // A one pixel pen draws the right and bottom lines one pixel beyond the rectangle's size,
    // hence the -1.
    p.drawRect(face.adjusted(0, 0, -1, -1));
}

void TfrmHexViewerFind::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (OnClose) OnClose();
        return;
    }
    QFrame::keyPressEvent(e);
}

// Children pass Tab up to here. Without the wrap the focus could move on to the viewer, and the
// focusChanged handler would close the panel.
bool TfrmHexViewerFind::focusNextPrevChild(bool next) {
    // Tab from Cancel returns to the text box, Shift+Tab from the text box goes to Cancel.
    QWidget* f = focusWidget();
    if (next && f == btnCancel) {
        cmbText->setFocus(Qt::TabFocusReason);
        return true;
    }
    // The focus of an editable combo box can lie on the box or on its line edit, so both are
    // compared.
    if (!next && (f == cmbText || f == cmbText->lineEdit())) {
        btnCancel->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    return QFrame::focusNextPrevChild(next);
}
