/*
 * Builds the modal find dialog and decides, entry by entry, whether a file or folder meets its
 * criteria. The widgets themselves are the live state: showing the dialog loads them from
 * Settings.Find, the Find button writes them back and accepts, and IsFileFind reads the widgets,
 * not the settings. Cancel writes nothing, so the next showing brings back the last stored
 * choices. blnAdvanced controls more than the layout, because the attribute, size and date filters
 * count only while it is set. Name masks are matched by the free function MatchesMask, which needs
 * no dialog, and fFind hands out one shared instance.
 */
#include "mainwindow/uFind.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "common/uFormTexts.h"
#include "common/uSettingVars.h"
#include "common/e_uDateTime.h"
#include "engine/e_uFiles.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "engine/e_uFailures.h"

namespace {

// Folds only a to z (97 becomes 65); every other character, accented letters included, comes back
// unchanged.
char32_t AsciiUpper(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

// One mask element at Mask[p] against c; Next is set past the element. A set without its
// closing bracket is taken as the plain character '['.
bool ElementMatches(const std::u32string& Mask, size_t p, char32_t c, size_t& Next) {
    // Both sides are folded, here and at each comparison with the mask below, so "[a-f]" accepts
    // 'C' as well as 'c'.
    const char32_t u = AsciiUpper(c);
    if (Mask[p] == U'?') {
        Next = p + 1;
        return true;
    }
    if (Mask[p] == U'[') {
        size_t q = p + 1;
        bool negate = false;
        if (q < Mask.size() && (Mask[q] == U'!' || Mask[q] == U'^')) {
            negate = true;
            ++q;
        }
        bool found = false;
        size_t start = q;
        // A ']' directly after the opening bracket or the negation sign is a member, not the end:
        // "[]a]" accepts ']' or 'a'.
        while (q < Mask.size() && (Mask[q] != U']' || q == start)) {
            // A '-' makes a range only with a character other than ']' after it. In "[a-]" the
            // dash is therefore a plain member.
            if (q + 2 < Mask.size() && Mask[q + 1] == U'-' && Mask[q + 2] != U']') {
                const char32_t lo = AsciiUpper(Mask[q]), hi = AsciiUpper(Mask[q + 2]);
                if (u >= lo && u <= hi) found = true;
                q += 3;
            } else {
                if (AsciiUpper(Mask[q]) == u) found = true;
                ++q;
            }
        }
        // The loop stops inside the mask only at a closing bracket. Running off the end means the
        // set was never closed, and control falls through to the plain comparison below.
        if (q < Mask.size()) {
            Next = q + 1;
            return found != negate;
        }
    }
    Next = p + 1;
    return AsciiUpper(Mask[p]) == u;
}

// Lengths in days, compared with a distance in days in IsFileFind. The month is the average one,
// 365.25 / 12 = 30.4375.
constexpr double kWeek = 7, kMonth = 30.4375, kYear = 365.25;

}  // namespace

bool MatchesMask(const std::u32string& Name, const std::u32string& Mask) {
    // Greedy matching with one saved star position: each star only moves forward, so the
    // work stays within name length x mask length.
    size_t n = 0, m = 0, starM = std::u32string::npos, starN = 0;
    while (n < Name.size()) {
        size_t next = 0;
        if (m < Mask.size() && Mask[m] == U'*') {
            // The star first takes an empty run. Its place in the mask and the name position are
            // remembered so that a later mismatch can return here; a later star overwrites them,
            // as the earlier one need not be tried again.
            starM = m++;
            starN = n;
        } else if (m < Mask.size() && ElementMatches(Mask, m, Name[n], next)) {
            m = next;
            ++n;
        } else if (starM != std::u32string::npos) {
            // On a mismatch the last star swallows one more character and matching restarts behind
            // it. For "aab" against "*ab", 'b' fails on the second 'a', starN goes from 0 to 1,
            // and "ab" then matches from there.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == U'*') ++m;
    // The mask must cover the whole name, with only trailing stars left over. An empty name thus
    // matches an empty mask or one made of stars alone.
    return m == Mask.size();
}

// The widgets are created without captions; ChangeLanguage fills them in at the end, so it can run
// only once they all exist. The signals are connected after the initial radio buttons are checked,
// and the closing UpdateEnabled call sets the first enabled state.
TfFind::TfFind(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fFind"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    lblText = new QLabel(this);
    cmbText = new QComboBox(this);
    cmbText->setObjectName(QStringLiteral("cmbText"));
    cmbText->setEditable(true);
    // Enter must not add raw text to the list; btnFindClick adds the trimmed text through
    // AddTextToHistory instead.
    cmbText->setInsertPolicy(QComboBox::NoInsert);
    cmbText->setMinimumWidth(260);
    lblText->setBuddy(cmbText);
    cbCaseSensitive = new QCheckBox(this);
    cbCaseSensitive->setObjectName(QStringLiteral("cbCaseSensitive"));
    cbWholeWords = new QCheckBox(this);
    cbWholeWords->setObjectName(QStringLiteral("cbWholeWords"));
    left->addWidget(lblText);
    left->addWidget(cmbText);
    left->addWidget(cbCaseSensitive);
    left->addWidget(cbWholeWords);
    left->addStretch(1);
    auto* right = new QVBoxLayout();
    btnFind = new QPushButton(this);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    btnFind->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnAdvanced = new QPushButton(this);
    btnAdvanced->setObjectName(QStringLiteral("btnAdvanced"));
    btnHelp = new QPushButton(this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    for (QPushButton* b : {btnFind, btnCancel, btnAdvanced, btnHelp}) right->addWidget(b);
    right->addStretch(1);
    top->addLayout(left, 1);
    top->addLayout(right);
    v->addLayout(top);
    bvlAdvanced = new QFrame(this);
    bvlAdvanced->setFrameShape(QFrame::HLine);
    bvlAdvanced->setFrameShadow(QFrame::Sunken);
    v->addWidget(bvlAdvanced);

    gbProperties = new QGroupBox(this);
    auto* gp = new QHBoxLayout(gbProperties);
    cbHidden = new QCheckBox(gbProperties);
    cbHidden->setObjectName(QStringLiteral("cbHidden"));
    cbSystem = new QCheckBox(gbProperties);
    cbSystem->setObjectName(QStringLiteral("cbSystem"));
    gp->addWidget(cbHidden);
    gp->addWidget(cbSystem);
    gp->addStretch(1);
    v->addWidget(gbProperties);

    gbSize = new QGroupBox(this);
    auto* gs = new QGridLayout(gbSize);
    cbSize = new QCheckBox(gbSize);
    cbSize->setObjectName(QStringLiteral("cbSize"));
    // Radio buttons with the same parent exclude each other, so the size buttons must stay
    // children of gbSize and the date buttons of gbDate to remain two independent choices.
    rbtnSmall = new QRadioButton(gbSize);
    rbtnNotBig = new QRadioButton(gbSize);
    rbtnBig = new QRadioButton(gbSize);
    rbtnSpecifySize = new QRadioButton(gbSize);
    rbtnSmall->setChecked(true);
    cmbAtLeast = new QComboBox(gbSize);
    // Empty rows are needed here because ChangeLanguage uses setItemText, which changes existing
    // rows only. The positions carry the meaning in IsFileFind: 0 is a lower bound, 1 an upper
    // bound.
    cmbAtLeast->addItems({QString(), QString()});
    edSize = new QSpinBox(gbSize);
    edSize->setObjectName(QStringLiteral("edSize"));
    edSize->setRange(0, 32767);
    edSize->setGroupSeparatorShown(false);
    edSize->setSuffix(QStringLiteral(" KB"));
    gs->addWidget(cbSize, 0, 0, 1, 3);
    gs->addWidget(rbtnSmall, 1, 0);
    gs->addWidget(rbtnNotBig, 1, 1);
    gs->addWidget(rbtnBig, 1, 2);
    gs->addWidget(rbtnSpecifySize, 2, 0);
    gs->addWidget(cmbAtLeast, 2, 1);
    gs->addWidget(edSize, 2, 2);
    v->addWidget(gbSize);

    gbDate = new QGroupBox(this);
    auto* gd = new QGridLayout(gbDate);
    cbDate = new QCheckBox(gbDate);
    cbDate->setObjectName(QStringLiteral("cbDate"));
    cmbCreated = new QComboBox(gbDate);
    // The row order is fixed: IsFileFind takes row 1 as the modified time, row 2 as the accessed
    // time and anything else as the created time.
    cmbCreated->addItems({QString(), QString(), QString()});
    rbtnLastWeek = new QRadioButton(gbDate);
    rbtnLastMonth = new QRadioButton(gbDate);
    rbtnLastYear = new QRadioButton(gbDate);
    rbtnSpecifyDate = new QRadioButton(gbDate);
    rbtnLastWeek->setChecked(true);
    lblFrom = new QLabel(gbDate);
    lblTo = new QLabel(gbDate);
    // ApplySettings leaves both dates alone, so they are not stored with the other choices.
    dtpFrom = new QDateEdit(QDate::currentDate(), gbDate);
    dtpTo = new QDateEdit(QDate::currentDate(), gbDate);
    for (QDateEdit* d : {dtpFrom, dtpTo}) {
        d->setCalendarPopup(true);
        // Four-digit years: a short format with two would change the century.
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    gd->addWidget(cbDate, 0, 0);
    gd->addWidget(cmbCreated, 0, 1, 1, 2);
    gd->addWidget(rbtnLastWeek, 1, 0);
    gd->addWidget(rbtnLastMonth, 1, 1);
    gd->addWidget(rbtnLastYear, 1, 2);
    gd->addWidget(rbtnSpecifyDate, 2, 0);
    gd->addWidget(lblFrom, 3, 0);
    gd->addWidget(dtpFrom, 3, 1, 1, 2);
    gd->addWidget(lblTo, 4, 0);
    gd->addWidget(dtpTo, 4, 1, 1, 2);
    v->addWidget(gbDate);
    v->addStretch(1);

    connect(btnFind, &QPushButton::clicked, this, &TfFind::btnFindClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdvanced, &QPushButton::clicked, this, [this] { SetAdvanced(!blnAdvanced); });
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic("using_search.htm"); });
    // F1 opens the help, as in the other windows.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, btnHelp, &QPushButton::click);
    // A radio button also emits toggled when a sibling takes over, so watching the two "specify"
    // buttons is enough to catch every change that matters to UpdateEnabled.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{cbSize, rbtnSpecifySize, cbDate, rbtnSpecifyDate})
        connect(b, &QAbstractButton::toggled, this, [this] { UpdateEnabled(); });
    ChangeLanguage();
    // ChangeLanguage swallows exceptions and may stop before its own SetAdvanced call; this one
    // hides the advanced groups either way.
    SetAdvanced(false);
    UpdateEnabled();
}

// Returns the text as UTF-8, as it stands in the edit field; it is trimmed only once btnFindClick
// has run.
std::string TfFind::Text() const { return cmbText->currentText().toStdString(); }

// Each text is requested by its index together with an English default. Texts 1 and 2 of FindFile
// are used in SetAdvanced, since the button's caption depends on the current mode.
void TfFind::ChangeLanguage() {
    try {
        auto t = [](size_t i, const char* fallback) { return QString::fromStdString(FormText(FindFile, i, fallback)); };
        auto c = [](size_t i, const char* fallback) { return QString::fromStdString(FormText(e_Controls, i, fallback)); };
        setWindowTitle(t(0, "Find File"));
        btnFind->setText(c(15, "Find"));
        btnCancel->setText(c(1, "Cancel"));
        btnHelp->setText(c(2, "Help"));
        lblText->setText(t(3, "Name or part of it:"));
        cbCaseSensitive->setText(t(4, "Case sensitive"));
        cbWholeWords->setText(t(5, "Match whole name"));
        cbHidden->setText(t(6, "Hidden files"));
        cbSystem->setText(t(7, "System files"));
        cbSize->setText(t(8, "Size"));
        rbtnSmall->setText(t(9, "Small"));
        rbtnNotBig->setText(t(10, "Medium"));
        rbtnBig->setText(t(11, "Large"));
        rbtnSpecifySize->setText(t(12, "Specify size"));
        auto setItems = [](QComboBox* box, std::initializer_list<QString> items) {
            // The choice counts by position, so it is put back after the rows are renamed; -1,
            // meaning no choice, is left alone.
            const int keep = box->currentIndex();
            int i = 0;
            for (const QString& s : items) box->setItemText(i++, s);
            if (keep >= 0 && keep < box->count()) box->setCurrentIndex(keep);
        };
        setItems(cmbAtLeast, {t(13, "at least"), t(14, "at most")});
        cbDate->setText(t(15, "Date"));
        setItems(cmbCreated, {t(16, "Created"), t(17, "Modified"), t(18, "Accessed")});
        rbtnLastWeek->setText(t(19, "Last week"));
        rbtnLastMonth->setText(t(20, "Last month"));
        rbtnLastYear->setText(t(21, "Last year"));
        rbtnSpecifyDate->setText(t(22, "Specify dates"));
        lblFrom->setText(t(23, "From:"));
        lblTo->setText(t(24, "To:"));
        // Called with the unchanged mode to renew the button's caption and fit the dialog to the
        // new text widths.
        SetAdvanced(blnAdvanced);
        SetRightToLeftParams(this);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

// Besides showing or hiding the groups, this switches their filters on or off for IsFileFind. The
// boxes keep their ticks while hidden, so returning to the advanced part brings the same filters
// back.
void TfFind::SetAdvanced(bool Value) {
    blnAdvanced = Value;
    const QString more = QString::fromStdString(FormText(FindFile, 1, "Advanced"));
    const QString less = QString::fromStdString(FormText(FindFile, 2, "Basic"));
    if (IsRightToLeft)
        btnAdvanced->setText(Value ? QStringLiteral(">> ") + less : QStringLiteral("<< ") + more);
    else
        btnAdvanced->setText(Value ? less + QStringLiteral(" <<") : more + QStringLiteral(" >>"));
    gbProperties->setVisible(Value);
    gbSize->setVisible(Value);
    gbDate->setVisible(Value);
    // Must follow the visibility changes, as the size is computed from the widgets that are then
    // shown.
    adjustSize();
}

// Works on two levels: the group's check box enables its choices, and the "specify" button then
// enables the exact fields. A disabled radio button can still be checked, which is why both
// conditions are combined. Only the enabled state changes, never a value.
void TfFind::UpdateEnabled() {
    const bool size = cbSize->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{rbtnSmall, rbtnNotBig, rbtnBig, rbtnSpecifySize}) w->setEnabled(size);
    const bool sizeSpecified = size && rbtnSpecifySize->isChecked();
    cmbAtLeast->setEnabled(sizeSpecified);
    edSize->setEnabled(sizeSpecified);
    const bool date = cbDate->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cmbCreated, rbtnLastWeek, rbtnLastMonth, rbtnLastYear, rbtnSpecifyDate})
        w->setEnabled(date);
    const bool dateSpecified = date && rbtnSpecifyDate->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{dtpFrom, dtpTo, lblFrom, lblTo}) w->setEnabled(dateSpecified);
}

// Copies the choices from Settings.Find to the widgets when ToForm is true, and back when it is
// false. The radio groups are stored as numbers 0 to 3, so the order of the arrays used for
// loading must agree with the conditional chains used for storing.
void TfFind::ApplySettings(bool ToForm) {
    auto& f = Settings.Find;
    if (ToForm) {
        SetAdvanced(f.Advanced);
        cmbText->setEditText(QString::fromStdString(f.Text));
        cbCaseSensitive->setChecked(f.CaseSensitive);
        cbWholeWords->setChecked(f.WholeWords);
        cbHidden->setChecked(f.HiddenFiles);
        cbSystem->setChecked(f.SystemFiles);
        cbSize->setChecked(f.BySize);
        QRadioButton* sizes[4] = {rbtnSmall, rbtnNotBig, rbtnBig, rbtnSpecifySize};
        // A stored number outside the range leaves the current button checked instead of indexing
        // past the array. The combo box indexes below are guarded in the same way.
        if (f.SizeType >= 0 && f.SizeType < 4) sizes[f.SizeType]->setChecked(true);
        if (f.SizeAtLeast >= 0 && f.SizeAtLeast < cmbAtLeast->count()) cmbAtLeast->setCurrentIndex(f.SizeAtLeast);
        edSize->setValue(f.SizeSpecify);
        cbDate->setChecked(f.ByDate);
        if (f.DateCreated >= 0 && f.DateCreated < cmbCreated->count()) cmbCreated->setCurrentIndex(f.DateCreated);
        QRadioButton* dates[4] = {rbtnLastWeek, rbtnLastMonth, rbtnLastYear, rbtnSpecifyDate};
        if (f.DateType >= 0 && f.DateType < 4) dates[f.DateType]->setChecked(true);
        // The toggled signals fire only when a state really changes, so the enabled state is
        // brought up to date explicitly after loading.
        UpdateEnabled();
    } else {
        f.Advanced = blnAdvanced;
        f.Text = cmbText->currentText().toStdString();
        f.CaseSensitive = cbCaseSensitive->isChecked();
        f.WholeWords = cbWholeWords->isChecked();
        f.HiddenFiles = cbHidden->isChecked();
        f.SystemFiles = cbSystem->isChecked();
        f.BySize = cbSize->isChecked();
        // The last value is the fallback: with Large checked the chain gives 2, and 3 stands for
        // the specified size.
        f.SizeType = rbtnSmall->isChecked() ? 0 : rbtnNotBig->isChecked() ? 1 : rbtnBig->isChecked() ? 2 : 3;
        f.SizeAtLeast = cmbAtLeast->currentIndex();
        f.SizeSpecify = edSize->value();
        f.ByDate = cbDate->isChecked();
        f.DateCreated = cmbCreated->currentIndex();
        f.DateType = rbtnLastWeek->isChecked() ? 0 : rbtnLastMonth->isChecked() ? 1 : rbtnLastYear->isChecked() ? 2 : 3;
    }
}

// Loading comes before the focus and selection steps because it replaces the edit text. Selecting
// it all lets the user type over the previous search at once.
void TfFind::showEvent(QShowEvent* event) {
    ApplySettings(true);
    QDialog::showEvent(event);
    cmbText->setFocus();
    cmbText->lineEdit()->selectAll();
}

// Trimming comes first so that the history, the settings and IsFileFind see the same text. Input
// of spaces alone becomes empty, which means no name filter. The dialog is accepted last, when
// everything has been stored.
void TfFind::btnFindClick() {
    cmbText->setEditText(cmbText->currentText().trimmed());
    AddTextToHistory(cmbText);
    ApplySettings(false);
    accept();
}

// All active criteria must hold: each failing one returns false at once, and an entry that gets
// through them all is a match. The name is tested in both modes, the rest only in the advanced
// one.
bool TfFind::IsFileFind(const TFileInfo& aFileInfo, double Now) const {
    try {
        const QString text = cmbText->currentText();
        if (!text.isEmpty()) {
            const QString rawName = QString::fromStdString(aFileInfo.strName);
            const bool caseSensitive = cbCaseSensitive->isChecked();
            const QString s = caseSensitive ? text : text.toUpper();
            const QString n = caseSensitive ? rawName : rawName.toUpper();
            // With the box ticked the names must be equal and wildcards have no meaning. Otherwise
            // a contained text or a mask over the whole name suffices: for IMG_01.JPG, "IMG" is
            // contained and "*.JPG" matches as a mask, but "?MG" does neither. The conversion to
            // UTF-32 lets '?' stand for one code point, even one that takes two UTF-16 units.
            if (cbWholeWords->isChecked()) {
                if (s != n) return false;
            } else if (!n.contains(s) && !MatchesMask(n.toStdU32String(), s.toStdU32String())) {
                return false;
            }
        }
        if (!blnAdvanced) return true;
        // These two boxes admit entries rather than select them: ticked, hidden files appear along
        // with the others; unticked, they are dropped.
        if (!cbHidden->isChecked() && aFileInfo.Atributes.blnHidden) return false;
        if (!cbSystem->isChecked() && aFileInfo.Atributes.blnSystem) return false;
        if (cbSize->isChecked()) {
            // A folder never passes while the size filter is on, whichever range is chosen.
            if (aFileInfo.blnFolder) return false;
            const int64_t size = aFileInfo.aSize;
            // The limits are 100 * 1024 and 1024 * 1024 bytes and belong to both neighbours: a
            // file of exactly 102400 bytes passes as Small and as Medium.
            if (rbtnSmall->isChecked() && size > 102400) return false;
            if (rbtnNotBig->isChecked() && (size > 1048576 || size < 102400)) return false;
            if (rbtnBig->isChecked() && size < 1048576) return false;
            if (rbtnSpecifySize->isChecked()) {
                // The box holds at most 32,767 KiB: the product cannot overflow.
                const int64_t bound = int64_t(edSize->value()) * 1024;
                // The bound itself passes both ways: with 10 KB set, a file of 10240 bytes is both
                // "at least" and "at most" that size.
                if (cmbAtLeast->currentIndex() == 0 && size < bound) return false;
                if (cmbAtLeast->currentIndex() == 1 && size > bound) return false;
            }
        }
        if (cbDate->isChecked()) {
            const TTimeStamp& t = aFileInfo.TimeStamp;
            const double stamp = cmbCreated->currentIndex() == 1   ? t.dtModified
                                 : cmbCreated->currentIndex() == 2 ? t.dtAccessed
                                                                   : t.dtCreated;
            // The day itself, without the time of day (no trip through a short date text).
            const double d = std::floor(stamp);
            // A caller that passes one Now for a whole search keeps the limits the same for each
            // entry; with 0 the clock is read on every call that gets here.
            if (Now == 0) Now = UnixToLocalDateTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
            // Rounding to whole milliseconds (86400000 a day) removes floating-point noise before
            // the limits are compared. The distance runs from the start of the file's day: with
            // Now 45000.5, a stamp of 44993.9 becomes 44993 and is 7.5 days away, outside the
            // week, while 44994.1 gives 6.5 and passes. The absolute value treats a date ahead of
            // Now by its distance too.
            const double distance = std::fabs(std::round((Now - d) * 86400000.0)) / 86400000.0;
            if (rbtnLastWeek->isChecked() && distance >= kWeek) return false;
            if (rbtnLastMonth->isChecked() && distance >= kMonth) return false;
            if (rbtnLastYear->isChecked() && distance >= kYear) return false;
            if (rbtnSpecifyDate->isChecked()) {
                // Day 0 of the entries' time stamps, so the chosen dates become comparable day
                // numbers; 1900-01-01 is 2. Both ends are inclusive because d is a whole day, and
                // a start after the end matches nothing.
                const QDate base(1899, 12, 30);
                const double from = double(base.daysTo(dtpFrom->date()));
                const double to = double(base.daysTo(dtpTo->date()));
                if (from > d || to < d) return false;
            }
        }
        return true;
    } catch (...) {
        // The failure is noted with the entry's name and the entry counts as no match, so the
        // exception does not reach the caller.
        NoteCaughtException("search: comparing " + aFileInfo.strName);
        return false;
    }
}

// Creates the dialog at the first call and returns the same one afterwards. fMain is its parent
// and deletes it; the QPointer then turns null, so a later call builds a new dialog instead of
// returning a dangling pointer.
TfFind* fFind() {
    static QPointer<TfFind> w;
    if (!w) w = new TfFind(fMain);
    return w;
}
