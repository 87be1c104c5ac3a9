/*
 * Lets the user pick a range of a drive by typing a start and a size or by dragging two handles,
 * and hands it back in sectors of 512 bytes. The texts of the two edits hold the range: the
 * getters parse them anew, and the handle positions and percent tags follow them or, during a
 * drag, rewrite them. Typing goes from an edit's reaction through PlaceLeft and PlaceRight to
 * Changed; a drag goes from the handle's callback through UpdateHandlePercents to
 * WriteEditsFromTags. SetDiskSize has to come before the other two setters, because they clamp to
 * the size it stores and it resets both edits.
 */
#include "sectortools/uDiskSize.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "gui/uTableText.h"

namespace {
constexpr int kRowHeight = 16;
constexpr int kBarHeight = 5;
// Width the handles move in: the track less both handles and a 3-pixel margin at each end.
constexpr int kMoveWidth = TfrDiskSize::kTrackWidth - 2 * TfrDiskSize::kHandleWidth - 6;
}  // namespace

int64_t SizeUnitMultiplier(TSizeUnit Unit) {
    switch (Unit) {
        case suSectors: return 512;
        case suBytes: return 1;
        case suKB: return int64_t(1) << 10;
        case suMB: return int64_t(1) << 20;
        case suGB: return int64_t(1) << 30;
        case suTB: return int64_t(1) << 40;
    }
    // Reached only for a value outside the enum, which then counts as sectors.
    return 512;
}

// Value is written only on success, so a caller's own default survives a text that cannot be read.
bool ReadDiskSizeNumber(const std::string& Text, double& Value) {
    // Grouping separators go first because the loop below refuses a stray point: where the point
    // groups thousands and the comma is the decimal separator, "1.234,5" becomes "1234,5" here and
    // "1234.5" in the loop.
    const std::string in = Trim(DeleteAllOccurrences(Text, FormatSettings.ThousandSeparator));
    const std::string& dec = FormatSettings.DecimalSeparator;
    std::string s;
    for (size_t i = 0; i < in.size();) {
        if (!dec.empty() && in.compare(i, dec.size(), dec) == 0) {
            s += '.';
            i += dec.size();
        } else if (in[i] == '.') {
            return false;  // a point that is not the user's decimal separator
        } else {
            s += in[i++];
        }
    }
    if (s.empty()) return false;
    // Digits with at most one decimal point: no sign, exponent or words.
    for (char c : s)
        if (!(c >= '0' && c <= '9') && c != '.') return false;
    double v = 0;
    // from_chars ignores the locale and knows only the point, hence the rewriting above. The
    // character check lets "1.2.3" through; parsing stops after "1.2", and the end-pointer test
    // turns it down.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    Value = v;
    return true;
}

// ---------------------------------------------------------------------------
// Handles

TDiskSizeHandle::TDiskSizeHandle(QWidget* parent, bool IsBar) : QWidget(parent), FIsBar(IsBar) {
    if (!IsBar) setCursor(Qt::SizeHorCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TDiskSizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    if (FIsBar) {
        p.fillRect(rect(), isEnabled() ? pal.color(QPalette::Inactive, QPalette::Highlight) : pal.color(QPalette::Mid));
        return;
    }
    p.fillRect(rect(), pal.color(QPalette::Button));
    p.setPen(isEnabled() ? pal.color(QPalette::Dark) : pal.color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Measures in the row rather than in the handle, because the handle moves under the pointer during
// a drag and its own coordinates move with it. Under right-to-left the value is mirrored, so 20 in
// a row of 318 becomes 298 and X still grows from the start of the drive.
int TDiskSizeHandle::LogicalX(const QPointF& Local) const {
    const QWidget* row = parentWidget();
    const int x = int(mapTo(row, Local.toPoint()).x());
    return layoutDirection() == Qt::RightToLeft ? row->width() - x : x;
}

void TDiskSizeHandle::mousePressEvent(QMouseEvent* e) {
    // The bar between the handles gets no callbacks, so the test for an empty function is what
    // makes it ignore the mouse.
    if (e->button() == Qt::LeftButton && OnPress) OnPress(LogicalX(e->position()));
}

void TDiskSizeHandle::mouseMoveEvent(QMouseEvent* e) {
    if ((e->buttons() & Qt::LeftButton) && OnMove) OnMove(LogicalX(e->position()));
}

// ---------------------------------------------------------------------------
// The frame

TfrDiskSize::TfrDiskSize(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frDiskSize"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    rbFullData = new QRadioButton(this);
    rbFullData->setObjectName(QStringLiteral("rbFullData"));
    rbFullData->setChecked(true);
    rbPartialContent = new QRadioButton(this);
    rbPartialContent->setObjectName(QStringLiteral("rbPartialContent"));
    v->addWidget(rbFullData);
    v->addWidget(rbPartialContent);

    auto* edits = new QHBoxLayout();
    cmbUnits = new QComboBox(this);
    cmbUnits->setObjectName(QStringLiteral("cmbUnits"));
    // Five empty entries in the order of TSizeUnit, since cmbUnitsChange casts the index to the
    // enum; ApplyLanguage fills in the texts.
    for (int i = 0; i < 5; ++i) cmbUnits->addItem(QString());
    // As wide as its longest unit in every language: the edits beside it give way.
    cmbUnits->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cmbUnits->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lblStart = new QLabel(this);
    edStart = new QLineEdit(QStringLiteral("0"), this);
    edStart->setObjectName(QStringLiteral("edStart"));
    lblSize = new QLabel(this);
    edSize = new QLineEdit(QStringLiteral("0"), this);
    edSize->setObjectName(QStringLiteral("edSize"));
    lblStart->setBuddy(edStart);
    lblSize->setBuddy(edSize);
    edits->addWidget(cmbUnits);
    edits->addWidget(lblStart);
    edits->addWidget(edStart, 1);
    edits->addWidget(lblSize);
    edits->addWidget(edSize, 1);
    v->addLayout(edits);

    // The slider: a track line, two handles and the bar between them, placed by hand.
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("pnSlider"));
    // The row must keep this width: kMoveWidth and the end positions of the handles are computed
    // from kTrackWidth.
    row->setFixedSize(kTrackWidth, kRowHeight);
    tbSize = new QWidget(row);
    tbSize->setObjectName(QStringLiteral("tbSize"));
    tbSize->setGeometry(kTrackLeft, kRowHeight / 2 - 1, kTrackWidth, 2);
    tbSize->setAutoFillBackground(true);
    tbSize->setBackgroundRole(QPalette::Mid);
    tbSize->setFocusPolicy(Qt::NoFocus);
    pnSize = new TDiskSizeHandle(row, true);
    pnSize->setObjectName(QStringLiteral("pnSize"));
    btnSizeLeft = new TDiskSizeHandle(row, false);
    btnSizeLeft->setObjectName(QStringLiteral("btnSizeLeft"));
    btnSizeRight = new TDiskSizeHandle(row, false);
    btnSizeRight->setObjectName(QStringLiteral("btnSizeRight"));
    // The whole drive: left handle at 3, right handle at 318 - 9 - 3 = 306, and between them a bar
    // from 12 to 306, which is the 294 pixels of kMoveWidth.
    btnSizeLeft->Left = kTrackLeft + 3;
    btnSizeRight->Left = kTrackLeft + kTrackWidth - kHandleWidth - 3;
    v->addWidget(row, 0, Qt::AlignHCenter);
    auto* ends = new QHBoxLayout();
    lblStartData = new QLabel(QStringLiteral("0"), this);
    lblEndData = new QLabel(this);
    ends->addWidget(lblStartData);
    ends->addStretch(1);
    ends->addWidget(lblEndData);
    v->addLayout(ends);
    v->addStretch(1);
    setMinimumWidth(kTrackWidth);

    // The clicked signal comes from the user and not from setChecked, so code that sets a radio
    // button has to call rbClick itself, as PrepareInfo does.
    connect(rbFullData, &QRadioButton::clicked, this, [this] { rbClick(); });
    connect(rbPartialContent, &QRadioButton::clicked, this, [this] { rbClick(); });
    // Likewise activated is not raised by setCurrentIndex, so a unit set in code waits until
    // something calls cmbUnitsChange.
    connect(cmbUnits, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbUnitsChange(); });
    connect(edStart, &QLineEdit::textChanged, this, [this] { edStartChange(); });
    connect(edSize, &QLineEdit::textChanged, this, [this] { edSizeChange(); });
    edStart->installEventFilter(this);
    edSize->installEventFilter(this);
    btnSizeLeft->OnPress = [this](int x) { btnSizeLeftMouseDown(x); };
    btnSizeLeft->OnMove = [this](int x) { btnSizeLeftMouseMove(x); };
    btnSizeRight->OnMove = [this](int x) { btnSizeRightMouseMove(x); };

    ApplyLanguage();
    LayoutBar();
    EnableControls(false);
}

void TfrDiskSize::ApplyLanguage() {
    rbFullData->setText(T(s_DiskSize, 0, "Whole disk"));
    rbPartialContent->setText(T(s_DiskSize, 1, "Part of the disk"));
    lblStart->setText(T(s_DiskSize, 2, "Start:"));
    lblSize->setText(T(s_DiskSize, 3, "Size:"));
    const char* units[5] = {"sectors", "bytes", "KB", "MB", "GB"};
    for (int i = 0; i < 5; ++i) cmbUnits->setItemText(i, T(s_DiskSize, size_t(4 + i), units[i]));
}

// rbClick raises OnChanged while the size and the edits of the previous drive are still in place,
// so a listener must cope with the old range here.
void TfrDiskSize::PrepareInfo(bool FullDataByDefault) {
    ApplyLanguage();
    (FullDataByDefault ? rbFullData : rbPartialContent)->setChecked(true);
    rbClick();
    cmbUnits->setCurrentIndex(0);
}

double TfrDiskSize::DriveInUnits() const {
    // A drive of 1,000,000 bytes is 1953.125 sectors, cut to 1953, but stays 976.5625 in KB.
    const double u = double(FDiskSize) / double(DiskMultiplier);
    return IsWholeUnit() ? std::trunc(u) : u;
}

// The result has to remain readable for ReadDiskSizeNumber, because the getters take the range
// from these texts. Whole units are cut before formatting, so a part of a sector is not rounded up
// past the end of the drive.
QString TfrDiskSize::NumberText(double Value) const {
    const bool whole = IsWholeUnit();
    return QString::fromStdString(FormatFloatShort(whole ? std::trunc(Value) : Value, 100, whole ? 0 : 2, whole));
}

// Lowers the guard around setText, whose textChanged signal would otherwise run the edit's
// reaction at once. The former guard value is put back, so the call also works inside a reaction,
// where it is already 0.
void TfrDiskSize::WriteEdit(QLineEdit* Edit, double Value) {
    const int was = FGuard;
    FGuard = 0;
    Edit->setText(NumberText(Value));
    FGuard = was;
}

// The radio buttons need a known drive size, and the rest also needs the partial choice. With a
// size of 0 everything stays disabled even when Flag is true.
void TfrDiskSize::EnableControls(bool Flag) {
    FEnabledFlag = Flag;
    const bool radios = Flag && FDiskSize > 0;
    rbFullData->setEnabled(radios);
    rbPartialContent->setEnabled(radios);
    const bool rest = radios && rbPartialContent->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{cmbUnits, lblStart, lblSize, edStart, edSize, lblStartData,
                                                      lblEndData, btnSizeLeft, btnSizeRight, pnSize, tbSize})
        w->setEnabled(rest);
}

// Switching between the whole disk and a part changes the range: the owner hears of it
// (the disk-image dialog's "Space required" follows).
void TfrDiskSize::rbClick() {
    EnableControls(true);
    if (OnChanged) OnChanged();
}

void TfrDiskSize::cmbUnitsChange() {
    const int i = cmbUnits->currentIndex();
    const TSizeUnit unit = i >= 0 && i <= suGB ? TSizeUnit(i) : suSectors;
    const int64_t old = DiskMultiplier;
    SizeUnit = unit;
    DiskMultiplier = SizeUnitMultiplier(unit);
    lblEndData->setText(NumberText(DriveInUnits()));
    // Choosing the same unit again leaves the typed texts alone; only a changed multiplier
    // rewrites them.
    if (DiskMultiplier != old) WriteEditsFromTags(false);
}

// Turns the percentages into whole bytes first and then into the unit. With 1000 sectors (512000
// bytes) and LeftTag 25, the start is 128000 bytes, written as 250 sectors.
void TfrDiskSize::WriteEditsFromTags(bool SizeOnly) {
    const double d = double(FDiskSize);
    if (!SizeOnly) WriteEdit(edStart, std::trunc(LeftTag / 100.0 * d) / double(DiskMultiplier));
    WriteEdit(edSize, std::trunc(RightTag / 100.0 * d) / double(DiskMultiplier));
}

// Expects a start already clamped to the drive, so that the offset stays within kMoveWidth. Start
// 250 of 1000 sectors gives 0.25 * 294 = 73.5, cut to 73, and the handle stands at 76.
void TfrDiskSize::PlaceLeft(double Start) {
    int left = kTrackLeft + 3;
    if (FDiskSize > 0) left += int(std::trunc(Start / double(FDiskSize) * double(DiskMultiplier) * kMoveWidth));
    btnSizeLeft->Left = left;
}

// Measures from the left handle, so PlaceLeft has to run first. With the left handle at 76, a size
// of 500 of 1000 sectors gives 76 + 9 + 147 = 232.
void TfrDiskSize::PlaceRight(double Size) {
    if (FDiskSize > 0)
        btnSizeRight->Left = btnSizeLeft->Left + kHandleWidth +
                             int(std::trunc(Size / double(FDiskSize) * double(DiskMultiplier) * kMoveWidth));
    else
        btnSizeRight->Left = btnSizeLeft->Left + kTrackWidth - kHandleWidth - 6;
}

void TfrDiskSize::LayoutBar() {
    pnSize->Left = btnSizeLeft->Left + kHandleWidth;
    ShowHandles();
}

// The only place where logical positions become widget geometry. Under right-to-left a handle at 3
// is drawn at 318 - 3 - 9 = 306, while its Left value stays 3.
void TfrDiskSize::ShowHandles() {
    QWidget* row = tbSize->parentWidget();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    auto place = [&](QWidget* w, int left, int width, int top, int height) {
        w->setGeometry(rtl ? row->width() - left - width : left, top, std::max(0, width), height);
    };
    place(btnSizeLeft, btnSizeLeft->Left, kHandleWidth, 0, kRowHeight);
    place(btnSizeRight, btnSizeRight->Left, kHandleWidth, 0, kRowHeight);
    place(pnSize, pnSize->Left, btnSizeRight->Left - pnSize->Left, (kRowHeight - kBarHeight) / 2, kBarHeight);
}

// Reads the bar's own left edge, so LayoutBar must have run since the left handle last moved.
void TfrDiskSize::UpdateHandlePercents() {
    const int barWidth = btnSizeRight->Left - pnSize->Left;
    int left = int(std::trunc(double(btnSizeLeft->Left - kTrackLeft - 3) / kMoveWidth * 100));
    // The divisor is 290, less than the 294 pixels of travel, to make up for cutting to whole
    // percents. A left handle at 76 gives 24; a bar from there to the end is 221 pixels and gives
    // 76, where 294 would give 75 and leave the range short of the end. A full bar gives 101,
    // which the limit below brings to 100.
    int right = int(std::trunc(double(barWidth) / (kTrackWidth - 2 * kHandleWidth - 10) * 100));
    left = std::clamp(left, 0, 100);
    if (left + right > 100) right = 100 - left;
    LeftTag = left;
    RightTag = std::max(0, right);
}

// Called from the edits' reactions while the guard is down: a setter called from OnChanged at that
// moment writes its text but neither clamps it nor moves a handle.
void TfrDiskSize::Changed() {
    LayoutBar();
    UpdateHandlePercents();
    if (OnChanged) OnChanged();
}

void TfrDiskSize::edStartChange() {
    if (FGuard != 1) return;
    double s = 0;
    // A half-typed or empty text changes nothing: the handles and percentages keep their last
    // position until the text can be read.
    if (!ReadDiskSizeNumber(edStart->text().toStdString(), s)) return;
    FGuard = 0;
    try {
        const double units = DriveInUnits();
        if (IsWholeUnit()) s = std::trunc(s);
        if (s * double(DiskMultiplier) > double(FDiskSize)) {
            s = units;
            WriteEdit(edStart, s);
        }
        PlaceLeft(s);
        double z = 0;
        if (ReadDiskSizeNumber(edSize->text().toStdString(), z)) {
            // The edit being typed in wins and the other gives way. With 1000 sectors and a size
            // of 1000, typing a start of 300 cuts the size to 700.
            if (s + z > units) z = std::max(0.0, units - s);
            if (IsWholeUnit()) z = std::trunc(z);
            WriteEdit(edSize, z);
            PlaceRight(z);
            btnSizeRight->Left = std::min(btnSizeRight->Left, kTrackLeft + kTrackWidth - kHandleWidth - 3);
        }
        // If the size text could not be read, the right handle has not moved, and this keeps the
        // left one from passing it.
        btnSizeLeft->Left = std::min(btnSizeLeft->Left, btnSizeRight->Left - kHandleWidth);
        Changed();
    } catch (...) {
        // The range fields only: what cannot be set keeps its last value, and the range is checked again before use.
    }
    // Stands after the catch so that the guard comes back even when a listener throws; left at 0,
    // the edits would stop reacting for good.
    FGuard = 1;
}

// The mirror of edStartChange: here the size wins and the start gives way. With 1000 sectors and a
// start of 300, typing a size of 800 moves the start to 200.
void TfrDiskSize::edSizeChange() {
    if (FGuard != 1) return;
    double z = 0;
    if (!ReadDiskSizeNumber(edSize->text().toStdString(), z)) return;
    FGuard = 0;
    try {
        const double units = DriveInUnits();
        if (IsWholeUnit()) z = std::trunc(z);
        if (z * double(DiskMultiplier) > double(FDiskSize)) {
            z = units;
            WriteEdit(edSize, z);
        }
        double s = 0;
        if (ReadDiskSizeNumber(edStart->text().toStdString(), s)) {
            if (s + z > units) s = std::max(0.0, units - z);
            if (IsWholeUnit()) s = std::trunc(s);
            WriteEdit(edStart, s);
            if (FDiskSize > 0) {
                PlaceLeft(s);
                btnSizeLeft->Left = std::min(btnSizeLeft->Left, btnSizeRight->Left - kHandleWidth);
                PlaceRight(z);
            }
        }
        btnSizeRight->Left = std::min(btnSizeRight->Left, kTrackLeft + kTrackWidth - kHandleWidth - 3);
        Changed();
    } catch (...) {
        // The range fields only: what cannot be set keeps its last value, and the range is checked again before use.
    }
    FGuard = 1;
}

// Remembers where the handle was gripped so that it does not jump: at 76 and pressed at 80 the
// delta is -4, and a move to 100 puts it at 96.
void TfrDiskSize::btnSizeLeftMouseDown(int X) { SizeDelta = btnSizeLeft->Left - X; }

void TfrDiskSize::btnSizeLeftMouseMove(int X) {
    const int left = X + SizeDelta;
    // A move past the margin or into the right handle is ignored, not clamped, so a fast drag
    // leaves the handle at its last accepted position.
    if (left < kTrackLeft + 3 || left + kHandleWidth > btnSizeRight->Left) return;
    btnSizeLeft->Left = left;
    LayoutBar();
    UpdateHandlePercents();
    // The right handle stays put, so moving the left one changes the bar's width too, and both
    // edits need rewriting.
    WriteEditsFromTags(false);
    if (OnChanged) OnChanged();
}

void TfrDiskSize::btnSizeRightMouseMove(int X) {
    // The largest X accepted is 305, one less than the resting position 306. With the left handle
    // at 3 the bar is then 293 pixels, which still counts as 100 percent.
    if (X < btnSizeLeft->Left + kHandleWidth || X + kHandleWidth >= kTrackLeft + kTrackWidth - 3) return;
    btnSizeRight->Left = X;
    LayoutBar();
    UpdateHandlePercents();
    WriteEditsFromTags(true);
    if (OnChanged) OnChanged();
}

// Takes up the unit chosen in the list, then resets the start and the size. OnChanged is raised
// along the way, first before the size is reset, so listeners see intermediate ranges.
void TfrDiskSize::SetDiskSize(int64_t Bytes) {
    FDiskSize = std::max<int64_t>(0, Bytes);
    cmbUnitsChange();
    edStart->setText(QStringLiteral("0"));
    // Called explicitly because setText raises no textChanged when the text is already "0".
    edStartChange();
    // Deliberately more than the drive holds, so that edSizeChange clamps it to the whole: for
    // 1000 sectors it writes 1010 and ends at 1000.
    edSize->setText(NumberText(DriveInUnits() + 10));
    edSizeChange();
    EnableControls(true);
}

// A start beyond the drive is clamped, and the size shrinks if the range would pass the end.
// Enabling the controls here also undoes an earlier SetEnabled(false).
void TfrDiskSize::SetFirstSector(int64_t Sector) {
    edStart->setText(NumberText(double(Sector) * 512.0 / double(DiskMultiplier)));
    edStartChange();
    EnableControls(true);
}

void TfrDiskSize::SetSectorsCount(int64_t Count) {
    edSize->setText(NumberText(double(Count) * 512.0 / double(DiskMultiplier)));
    edSizeChange();
    EnableControls(true);
}

int64_t TfrDiskSize::GetFirstSector() const {
    if (!rbPartialContent->isChecked()) return 0;
    double s = 0;
    if (!ReadDiskSizeNumber(edStart->text().toStdString(), s)) return 0;
    // Rounds down to the sector that holds the byte: 1.5 MB is 1572864 bytes and gives sector
    // 3072, while 1000 bytes gives sector 1.
    return int64_t(std::trunc(double(DiskMultiplier) * s)) / 512;
}

// Returns 0 for an empty, unreadable or zero size, so a caller can take 0 as having no range. A
// part of a sector is dropped: 1000 bytes count as 1 sector.
int64_t TfrDiskSize::GetSectorsCount() const {
    if (!rbPartialContent->isChecked()) return FDiskSize / 512;
    double z = 0;
    if (!ReadDiskSizeNumber(edSize->text().toStdString(), z) || z <= 0) return 0;
    return int64_t(std::trunc(z * double(DiskMultiplier) / 512.0));
}

// Returning true swallows the key before the edit sees it. Only typing is filtered: pasted text
// goes in unchecked, and ReadDiskSizeNumber decides whether it counts.
bool TfrDiskSize::eventFilter(QObject* Watched, QEvent* Event) {
    if ((Watched == edStart || Watched == edSize) && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        // The edit's own commands: select all, copy, cut, paste, undo, redo.
        for (QKeySequence::StandardKey key : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut,
                                              QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo})
            if (k->matches(key)) return false;
        const QString text = k->text();
        // Keys without a character (arrows, Home, Delete, Tab ...) and Backspace, Enter pass.
        if (text.isEmpty() || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Return ||
            k->key() == Qt::Key_Enter || k->key() == Qt::Key_Delete || k->key() == Qt::Key_Tab ||
            k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape)
            return false;
        if (text.size() == 1 && text[0].isDigit() && !(k->modifiers() & Qt::ControlModifier)) return false;
        // Sectors and bytes are whole numbers, so the decimal separator is refused for them.
        const bool decimals = SizeUnit == suKB || SizeUnit == suMB || SizeUnit == suGB;
        if (decimals && text == QString::fromStdString(FormatSettings.DecimalSeparator)) return false;
        return true;  // every other key is dropped
    }
    return QWidget::eventFilter(Watched, Event);
}

void TfrDiskSize::changeEvent(QEvent* e) {
    // The Left values are logical and stay valid; only the drawn geometry has to be mirrored.
    if (e->type() == QEvent::LayoutDirectionChange) ShowHandles();
    QWidget::changeEvent(e);
}
