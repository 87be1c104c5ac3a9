/*
 * Builds the file filter page in code, keeps its controls enabled to match the ticks, and turns
 * its state into a TMasterFileOptions. The widgets themselves hold the choices, with no copy
 * beside them, so GetOptions reads them afresh at each call. PrepareInfo is to run before a visit:
 * it puts in the texts of the interface language and shows or hides the attribute and date groups,
 * and GetOptions later takes that hidden state as part of the answer. UpdateEnabling follows the
 * size and date controls and changes nothing but enabled states, so values in greyed controls
 * survive.
 */
#include "wizard/uMasterFileOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QCalendarWidget>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <charconv>

#include "common/e_uLanguage.h"
#include "gui/uQtText.h"
#include "common/uFunctions.h"
#include "common/e_uDateTime.h"
#include "engine/e_uFailures.h"

namespace {

// The parent decides more than ownership: Qt makes radio buttons with the same parent exclusive
// among themselves. The size buttons sit in gbSize and the date buttons in gbDate, so a choice in
// one group leaves the other alone.
QRadioButton* Radio(QWidget* parent, const char* name) {
    auto* r = new QRadioButton(parent);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

// Sets a combo box's item texts and keeps its chosen item.
void SetItems(QComboBox* box, const QStringList& items) {
    // A box with nothing chosen gives -1, which becomes the first item.
    const int chosen = std::max(0, box->currentIndex());
    // Clearing and refilling move the current index; signals are held back so that listeners don't
    // take this for a new choice.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    // A shorter list pulls the choice to its last item: index 2 with two new items becomes 1. An
    // empty list gives -1, nothing chosen.
    box->setCurrentIndex(std::min(chosen, int(items.size()) - 1));
}

// The day at 00:00:00, in the form the date bounds of the options are stored.
double DateOf(const QDate& d) { return EncodeDateTime(d.year(), d.month(), d.day(), 0, 0, 0); }

}  // namespace

// Sets the starting choices before any signal is connected, so the enabled states are worked out
// once by hand at the end. Most captions stay empty until PrepareInfo.
TfrmMasterFileOptions::TfrmMasterFileOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMasterFileOptions"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    gbDeleted = new QGroupBox(this);
    gbDeleted->setObjectName(QStringLiteral("gbDeleted"));
    auto* dl = new QVBoxLayout(gbDeleted);
    cbDeletedOnly = new QCheckBox(gbDeleted);
    cbDeletedOnly->setObjectName(QStringLiteral("cbDeletedOnly"));
    dl->addWidget(cbDeletedOnly);
    root->addWidget(gbDeleted);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    gbProperties = new QGroupBox(this);
    gbProperties->setObjectName(QStringLiteral("gbProperties"));
    auto* pl = new QVBoxLayout(gbProperties);
    cbHidden = new QCheckBox(gbProperties);
    cbHidden->setObjectName(QStringLiteral("cbHidden"));
    cbSystem = new QCheckBox(gbProperties);
    cbSystem->setObjectName(QStringLiteral("cbSystem"));
    // Both kinds are included at first, the same answer GetOptions gives while this group is
    // hidden.
    cbHidden->setChecked(true);
    cbSystem->setChecked(true);
    pl->addWidget(cbHidden);
    pl->addWidget(cbSystem);
    left->addWidget(gbProperties);

    gbSize = new QGroupBox(this);
    gbSize->setObjectName(QStringLiteral("gbSize"));
    auto* sl = new QVBoxLayout(gbSize);
    cbSize = new QCheckBox(gbSize);
    cbSize->setObjectName(QStringLiteral("cbSize"));
    rbtnSmall = Radio(gbSize, "rbtnSmall");
    rbtnNotBig = Radio(gbSize, "rbtnNotBig");
    rbtnBig = Radio(gbSize, "rbtnBig");
    rbtnSpecifySize = Radio(gbSize, "rbtnSpecifySize");
    rbtnSmall->setText(QStringLiteral("Small (less than 100 KB)"));
    rbtnNotBig->setText(QStringLiteral("Not Big (less than 1 MB)"));
    rbtnBig->setText(QStringLiteral("Big (most than 1 MB)"));
    rbtnSpecifySize->setText(QStringLiteral("Specify a size (in KB)"));
    // One button of the set has to be on from the start: GetOptions takes "none of the first
    // three" as a specified size.
    rbtnSmall->setChecked(true);
    cmbAtLeast = new QComboBox(gbSize);
    cmbAtLeast->setObjectName(QStringLiteral("cmbAtLeast"));
    // Two blank items give the box a current index of 0 at once; PrepareInfo later swaps in the
    // texts and keeps the index, which is what GetOptions reads.
    cmbAtLeast->addItems({QString(), QString()});
    cmbAtLeast->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Never narrower than its longest choice: the layout may not squeeze it.
    cmbAtLeast->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    edSize = new QLineEdit(QStringLiteral("0"), gbSize);
    edSize->setObjectName(QStringLiteral("edSize"));
    edSize->setMaximumWidth(70);
    // Digits or nothing can be typed, with no limit on length; an empty or overlong text is dealt
    // with in GetOptions. The field owns the validator.
    edSize->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edSize));
    udSize = new QSpinBox(gbSize);
    udSize->setObjectName(QStringLiteral("udSize"));
    // The arrows reach 32767 at most, while the field beside them takes larger numbers. The field,
    // not this box, is what GetOptions reads.
    udSize->setRange(0, 32767);
    udSize->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Wide enough for little more than the arrows; the box's own number is drawn transparent
    // because edSize shows the value.
    udSize->setFixedWidth(18);
    udSize->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(20, 0, 0, 0);
    sizeRow->addWidget(cmbAtLeast);
    sizeRow->addWidget(edSize);
    sizeRow->addWidget(udSize);
    sl->addWidget(cbSize);
    for (QRadioButton* r : {rbtnSmall, rbtnNotBig, rbtnBig, rbtnSpecifySize}) sl->addWidget(r);
    sl->addLayout(sizeRow);
    left->addWidget(gbSize);
    left->addStretch(1);
    columns->addLayout(left, 1);

    gbDate = new QGroupBox(this);
    gbDate->setObjectName(QStringLiteral("gbDate"));
    auto* tl = new QVBoxLayout(gbDate);
    cbDate = new QCheckBox(gbDate);
    cbDate->setObjectName(QStringLiteral("cbDate"));
    cmbCreated = new QComboBox(gbDate);
    cmbCreated->setObjectName(QStringLiteral("cmbCreated"));
    cmbCreated->addItems({QString(), QString(), QString()});
    rbtnLastWeek = Radio(gbDate, "rbtnLastWeek");
    rbtnLastMonth = Radio(gbDate, "rbtnLastMonth");
    rbtnLastYear = Radio(gbDate, "rbtnLastYear");
    rbtnSpecifyDate = Radio(gbDate, "rbtnSpecifyDate");
    rbtnLastWeek->setChecked(true);
    lblFrom = new QLabel(gbDate);
    lblFrom->setObjectName(QStringLiteral("lblFrom"));
    dtpFrom = new QDateEdit(QDate::currentDate(), gbDate);
    dtpFrom->setObjectName(QStringLiteral("dtpFrom"));
    dtpFrom->setCalendarPopup(true);
    lblTo = new QLabel(gbDate);
    lblTo->setObjectName(QStringLiteral("lblTo"));
    dtpTo = new QDateEdit(QDate::currentDate(), gbDate);
    dtpTo->setObjectName(QStringLiteral("dtpTo"));
    dtpTo->setCalendarPopup(true);
    tl->addWidget(cbDate);
    tl->addWidget(cmbCreated);
    for (QRadioButton* r : {rbtnLastWeek, rbtnLastMonth, rbtnLastYear, rbtnSpecifyDate}) tl->addWidget(r);
    auto* dates = new QGridLayout;
    dates->setContentsMargins(20, 0, 0, 0);
    dates->addWidget(lblFrom, 0, 0);
    dates->addWidget(dtpFrom, 0, 1);
    dates->addWidget(lblTo, 1, 0);
    dates->addWidget(dtpTo, 1, 1);
    tl->addLayout(dates);
    tl->addStretch(1);
    columns->addWidget(gbDate, 1);
    root->addLayout(columns, 1);

    // The up-down steps the size field.
    connect(udSize, &QSpinBox::valueChanged, this, [this](int v) { edSize->setText(QString::number(v)); });
    // textEdited comes from typing and not from setText, so a step of the arrows doesn't come back
    // here. The blocker guards the other direction: typing 50000 puts the box at 32767, and its
    // valueChanged would otherwise overwrite the text with 32767.
    connect(edSize, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QSignalBlocker block(udSize);
        udSize->setValue(std::min(32767LL, t.toLongLong()));
    });
    // Switching from one radio button to another toggles both, so the slot runs twice; that does
    // no harm, as it works out the states from scratch.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{cbSize, rbtnSmall, rbtnNotBig, rbtnBig,
                                                                       rbtnSpecifySize, cbDate, rbtnLastWeek,
                                                                       rbtnLastMonth, rbtnLastYear, rbtnSpecifyDate})
        connect(b, &QAbstractButton::toggled, this, [this] { UpdateEnabling(); });
    UpdateEnabling();
}

// Works in two levels: the group's check box enables its radio buttons, and the "specify" button
// enables the detail fields only while that check box is on too. With cbSize off and
// rbtnSpecifySize on, the size field is therefore greyed but keeps its number.
void TfrmMasterFileOptions::UpdateEnabling() {
    const bool size = cbSize->isChecked();
    for (QRadioButton* r : {rbtnSmall, rbtnNotBig, rbtnBig, rbtnSpecifySize}) r->setEnabled(size);
    const bool bound = size && rbtnSpecifySize->isChecked();
    cmbAtLeast->setEnabled(bound);
    edSize->setEnabled(bound);
    udSize->setEnabled(bound);
    const bool date = cbDate->isChecked();
    cmbCreated->setEnabled(date);
    for (QRadioButton* r : {rbtnLastWeek, rbtnLastMonth, rbtnLastYear, rbtnSpecifyDate}) r->setEnabled(date);
    const bool window = date && rbtnSpecifyDate->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lblFrom, dtpFrom, lblTo, dtpTo}) w->setEnabled(window);
}

void TfrmMasterFileOptions::PrepareInfo(bool DeepAnalyse) {
    try {
        cbDeletedOnly->setText(Q(Txt(MasterFileOptions, 2)));
        cbHidden->setText(Q(Txt(MasterFileOptions, 3)));
        cbSystem->setText(Q(Txt(MasterFileOptions, 4)));
        cbSize->setText(Q(Txt(MasterFileOptions, 5)));
        rbtnSmall->setText(Q(Txt(MasterFileOptions, 6)));
        rbtnNotBig->setText(Q(Txt(MasterFileOptions, 7)));
        rbtnBig->setText(Q(Txt(MasterFileOptions, 8)));
        rbtnSpecifySize->setText(Q(Txt(MasterFileOptions, 9)));
        // Goes through SetItems, since a plain refill would lose the choice made on an earlier
        // visit.
        SetItems(cmbAtLeast, {Q(Txt(MasterFileOptions, 10)), Q(Txt(MasterFileOptions, 11))});
        cbDate->setText(Q(Txt(MasterFileOptions, 12)));
        SetItems(cmbCreated,
                 {Q(Txt(MasterFileOptions, 13)), Q(Txt(MasterFileOptions, 14)), Q(Txt(MasterFileOptions, 15))});
        rbtnLastWeek->setText(Q(Txt(MasterFileOptions, 16)));
        rbtnLastMonth->setText(Q(Txt(MasterFileOptions, 17)));
        rbtnLastYear->setText(Q(Txt(MasterFileOptions, 18)));
        rbtnSpecifyDate->setText(Q(Txt(MasterFileOptions, 19)));
        lblFrom->setText(Q(Txt(MasterFileOptions, 20)));
        lblTo->setText(Q(Txt(MasterFileOptions, 21)));
        // Hiding also changes the result: GetOptions asks whether these two groups are hidden and
        // then ignores the boxes inside them.
        gbProperties->setVisible(!DeepAnalyse);
        gbDate->setVisible(!DeepAnalyse);
        // The dates in the interface language: its month names, in the field and its calendar,
        // and four-digit years.
        for (QDateEdit* d : {dtpFrom, dtpTo}) {
            d->setLocale(QLocale());
            d->setDisplayFormat(QStringLiteral("d MMM yyyy"));
            // The calendar exists because the constructor turned the popup on; the test covers a
            // field without one.
            if (d->calendarWidget()) d->calendarWidget()->setLocale(QLocale());
        }
        dtpFrom->setDate(QDate::currentDate());
        dtpTo->setDate(QDate::currentDate());
    } catch (...) {
        // Texts and choices of the page only: the options can still be chosen.
    }
}

// Starts from a default TMasterFileOptions, so nothing the caller had in Options remains. Details
// are copied even when their filter is off; FilterBySize and FilterByDate tell whether they count.
void TfrmMasterFileOptions::GetOptions(TMasterFileOptions& Options) const {
    try {
        Options = TMasterFileOptions{};
        Options.DeletedOnly = cbDeletedOnly->isChecked();
        // isHidden rather than isVisible: a group on a page that is not on screen at the moment is
        // not visible either, yet its boxes must still count.
        const bool properties = !gbProperties->isHidden();
        // With the group hidden, a box cleared on an earlier visit must not drop files the user
        // can't see being dropped, so both kinds are included.
        Options.HiddenFiles = properties ? cbHidden->isChecked() : true;
        Options.SystemFiles = properties ? cbSystem->isChecked() : true;
        Options.FilterBySize = cbSize->isChecked();
        Options.SizeType = rbtnSmall->isChecked()    ? stSmall
                           : rbtnNotBig->isChecked() ? stNotBig
                           : rbtnBig->isChecked()    ? stBig
                                                     : stSpecified;
        // Ties the meaning to the item order: text 10, the first item, is the lower bound, and
        // text 11 the upper one.
        Options.SizeAtLeast = cmbAtLeast->currentIndex() == 0;
        // A text that is not a 64-bit number counts as 0 KB; a bound past what bytes can
        // count is held at the largest one.
        const std::string text = Trim(edSize->text().toStdString());
        int64_t kb = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), kb);
        // The whole text must be used up: "12x" parses as 12 but stops at the x and so counts as
        // 0. An empty text gives an error code, as does a number too large for 64 bits.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || kb < 0) kb = 0;
        Options.SizeInKB = std::min(kb, MaxSizeInKB);
        // cbDate may still be ticked from a visit where the group was shown, hence the test of the
        // group first.
        Options.FilterByDate = !gbDate->isHidden() && cbDate->isChecked();
        // The items follow texts 13 to 15 in this order: created, modified, accessed. Index 0, and
        // no choice at all, mean created.
        Options.DateAttribute = cmbCreated->currentIndex() == 1   ? daModified
                                : cmbCreated->currentIndex() == 2 ? daAccessed
                                                                  : daCreated;
        Options.DateType = rbtnLastWeek->isChecked()    ? dtLastWeek
                           : rbtnLastMonth->isChecked() ? dtLastMonth
                           : rbtnLastYear->isChecked()  ? dtLastYear
                                                        : dtSpecify;
        Options.DateFrom = DateOf(dtpFrom->date());
        Options.DateTo = DateOf(dtpTo->date());
    } catch (...) {
        // Options then keeps the defaults together with the values set before the exception.
        NoteCaughtException("the chosen file options");
    }
}
