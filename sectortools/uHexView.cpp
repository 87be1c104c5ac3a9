// The hex view's painter and its column renderers: see the header for the model.
#include "sectortools/uHexView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "gui/uBitmap.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uMessagesHold.h"
#include "sectortools/uHexViewInput.h"

namespace {

// Shows bytes of a source as offset, hex and text columns, painting just the rows that need it.
// The layout turns byte offsets into lines and cells, the cache supplies bytes together with marks
// for those not read, and three column renderers draw each line from one shared record. The 64-bit
// topLine_ is the real scroll position; the scroll bar holds a possibly rounded image of it, and
// settingScroll_ keeps the view's own changes to the bar from coming back as user scrolling. Key
// and mouse events are handed to helper objects, while selection changes go through SetSelection
// and SetCaret, which repaint the lines concerned.
const char kHexDigits[] = "0123456789ABCDEF";
// A byte still being read: two middle dots in the hex column, one in the text column.
const QChar kNotReadYetChar(0x00B7);
const QString kNotReadYetHex = QString(2, kNotReadYetChar);

QString OffsetText(int64_t Offset, int Digits) {
    QString s(Digits, QLatin1Char('0'));
    uint64_t v = uint64_t(Offset);
    // Digits are filled in from the right over a row of zeros: 0x1F0 in 8 digits becomes 000001F0.
    // Digits must cover the largest offset, or the high digits would be dropped.
    for (int i = Digits - 1; i >= 0 && v; --i, v >>= 4) s[i] = QLatin1Char(kHexDigits[v & 15]);
    return s;
}

// A character of the text column: control characters and undefined bytes show as a dot.
QChar TextChar(char32_t c) {
    // Undefined table entries are 0 and fall under the first test. Surrogate halves and characters
    // above 0xFFFF get a dot because one QChar cannot show them.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0xFFFF || (c >= 0xD800 && c < 0xE000)) return QLatin1Char('.');
    return QChar(char16_t(c));
}

// What the three columns share: the conversion of cells to pixels, the text baseline and the
// selection test. The view is held by reference and owns its renderers, so the reference stays
// valid for their lifetime.
struct TRendererBase : THexColumnRenderer {
    explicit TRendererBase(const THexView& v) : View(v) {}
    const THexView& View;
    int X(int Cell) const { return Cell * View.CharWidth(); }
    // A line is two pixels taller than the font, and the extra 1 leaves one of them above the
    // text.
    int Baseline(const THexLineData& d) const { return d.Top + View.fontMetrics().ascent() + 1; }
    static bool Selected(const THexLineData& d, int i) {
        // The end is exclusive, so an empty selection highlights nothing.
        const int64_t b = d.FirstByte + i;
        return b >= d.SelStart && b < d.SelEnd;
    }
};

// The offset column: the line's first byte in hexadecimal on its own background.
struct TOffsetRenderer : TRendererBase {
    using TRendererBase::TRendererBase;
    void RenderLine(QPainter& p, const THexLineData& d) override {
        const THexLayout& l = View.Layout();
        // The background ends one cell before the hex digits, the same boundary at which HitTest
        // leaves the offset column.
        p.fillRect(QRect(0, d.Top, X(l.HexColumnStart() - 1), View.LineHeight()), View.TextColorBackOffset);
        p.setPen(View.palette().color(QPalette::WindowText));
        p.drawText(X(l.OffsetColumnStart()), Baseline(d), OffsetText(d.FirstByte, l.OffsetDigits()));
    }
};

// The hex column: two digits a byte, groups of 8 in alternating colours, the selection
// on the highlight colour.
struct THexRenderer : TRendererBase {
    using TRendererBase::TRendererBase;
    void RenderLine(QPainter& p, const THexLineData& d) override {
        const THexLayout& l = View.Layout();
        const int x0 = l.HexColumnStart();
        const QPalette& pal = View.palette();
        for (int i = 0; i < d.Count; ++i) {
            const int cell = x0 + THexLayout::HexCellOfByte(i);
            const bool sel = Selected(d, i);
            // The highlight is filled before the digits, which it would otherwise cover. Its width
            // is 3 cells within a group, 4 from byte 7 to byte 8, and 2 at the end of the
            // selection or the line.
            if (sel) {
                // The highlight runs on over the gap to a selected neighbour.
                const int w = (i + 1 < d.Count && Selected(d, i + 1)) ? THexLayout::HexCellOfByte(i + 1) - THexLayout::HexCellOfByte(i) : 2;
                p.fillRect(QRect(X(cell), d.Top, X(w), View.LineHeight()), pal.color(QPalette::Highlight));
                p.setPen(pal.color(QPalette::HighlightedText));
            } else {
                p.setPen(i < THexLayout::kGroup ? View.TextColorHex : View.TextColorHex2);
            }
            // Without an Unread array the bytes count as read. With one, a nonzero mark means
            // there is no value to show, and a mark other than kHexNotReadYet is drawn as
            // unreadable.
            if (d.Unread && d.Unread[i]) {
                // Not data: the byte could not be read, or is still being read.
                const bool waiting = d.Unread[i] == kHexNotReadYet;
                // A selected byte keeps the highlighted text colour, so that it stays legible on
                // the highlight.
                if (!sel) p.setPen(waiting ? View.TextColorNotReadYet : View.TextColorUnreadable);
                p.drawText(X(cell), Baseline(d), waiting ? kNotReadYetHex : QStringLiteral("??"));
                continue;
            }
            const uint8_t b = d.Bytes[i];
            const QChar text[2] = {QLatin1Char(kHexDigits[b >> 4]), QLatin1Char(kHexDigits[b & 15])};
            p.drawText(X(cell), Baseline(d), QString(text, 2));
        }
    }
};

// The text column: one cell a byte in the view's encoding (a two-byte character in the
// first of its cells).
struct TTextRenderer : TRendererBase {
    using TRendererBase::TRendererBase;
    void RenderLine(QPainter& p, const THexLineData& d) override {
        const THexLayout& l = View.Layout();
        const int x0 = l.TextColumnStart();
        const QPalette& pal = View.palette();
        const THexEncoding& e = View.Encoding();
        for (int i = 0; i < d.Count; ++i) {
            const bool sel = Selected(d, i);
            // This comes before the two-byte case skips odd cells, so both cells of a selected
            // character are highlighted.
            if (sel) {
                p.fillRect(QRect(X(x0 + i), d.Top, X(1), View.LineHeight()), pal.color(QPalette::Highlight));
                p.setPen(pal.color(QPalette::HighlightedText));
            } else {
                p.setPen(pal.color(QPalette::Text));
            }
            if (d.Unread && d.Unread[i]) {
                const bool waiting = d.Unread[i] == kHexNotReadYet;
                if (!sel) p.setPen(waiting ? View.TextColorNotReadYet : View.TextColorUnreadable);
                p.drawText(X(x0 + i), Baseline(d), waiting ? QString(kNotReadYetChar) : QStringLiteral("?"));
                continue;
            }
            char32_t c;
            if (e.CharWidth == 2) {
                // Characters start at even offsets of the data, and the odd byte's cell stays
                // empty.
                if ((d.FirstByte + i) % 2) continue;
                // The low byte comes first: 41 00 gives "A". If the data end after the low byte,
                // the high byte counts as 0.
                c = char32_t(d.Bytes[i] | (i + 1 < d.Count ? d.Bytes[i + 1] << 8 : 0));
            } else {
                c = e.ByteToChar[d.Bytes[i]];
            }
            p.drawText(X(x0 + i), Baseline(d), QString(TextChar(c)));
        }
    }
};

}  // namespace

// Sets the font and colours before creating the helpers, which keep a reference to this view, and
// measures the font last. The three renderers must stand in the order offset, hex, text, since
// paintEvent calls them by index.
THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("HexViewer"));
    setLayoutDirection(Qt::LeftToRight);  // offsets and bytes always read left to right
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not clear the background, so paintEvent has to fill the whole area it is asked
    // to draw.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive only while a button is held.
    viewport()->setMouseTracking(false);
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    // Columns are placed by the width of one digit, so a proportional substitute for Courier New
    // would not line up.
    if (!QFontInfo(f).fixedPitch()) f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(13);
    setFont(f);
    const QColor window = palette().color(QPalette::Base);
    TextColorBackOffset = DarkenColor(window, 3);
    TextColorLines = DarkenColor(window, 10);
    TextColorHex = DarkenColor(palette().color(QPalette::Text), -30);
    TextColorHex2 = TextColorHex;
    columns_[0] = std::make_unique<TOffsetRenderer>(*this);
    columns_[1] = std::make_unique<THexRenderer>(*this);
    columns_[2] = std::make_unique<TTextRenderer>(*this);
    keys_ = std::make_unique<THexKeyNavigator>(*this);
    mouse_ = std::make_unique<THexMouseController>(*this);
    // The encoding is copied, so a later rebuild of the list does not affect this view.
    if (!HexEncodings().empty()) encoding_ = HexEncodings().front();
    UpdateMetrics();
}

// Defined here because destroying the helpers requires their complete types.
THexView::~THexView() = default;

void THexView::UpdateMetrics() {
    const QFontMetrics fm(font());
    // Width and height are at least 1 because other methods divide by them.
    charW_ = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    lineH_ = std::max(1, fm.height() + 2);
    ascent_ = fm.ascent();
    // A new line height changes how many lines make a page, and a new cell width changes the
    // horizontal range.
    UpdateScrollBars();
}

void THexView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) UpdateMetrics();
}

// Counts whole lines, and at least one. A row cut off at the bottom is not included, so code that
// covers what is painted goes one row further.
int THexView::VisibleLines() const { return std::max(1, viewport()->height() / lineH_); }

bool THexView::NotReadYetInView() const {
    // What the view drew, as its cache holds it: nothing is asked of the source here.
    const int64_t first = THexLayout::FirstByteOfLine(topLine_);
    // One row is added for the partly visible one at the bottom, and the count stops at the end of
    // the data.
    const int64_t count = std::min<int64_t>(layout_.DataSize() - first, int64_t(VisibleLines() + 1) * THexLayout::kBytesPerLine);
    return cache_.HoldsMark(first, count, kHexNotReadYet);
}

void THexView::OpenBuf(int64_t Size, THexCallbackSource::TReadBuffer OnReadBuffer, bool Redraw) {
    SetSource(std::make_shared<THexCallbackSource>(Size, std::move(OnReadBuffer)), Redraw);
}

void THexView::OpenBuf(int64_t Size, THexCallbackSource::TReadMarked OnReadMarked, bool Redraw) {
    SetSource(std::make_shared<THexCallbackSource>(Size, std::move(OnReadMarked)), Redraw);
}

// The cache takes the source first because the size is read from it. Position and selection return
// to 0 before the scroll bars are set up for the new size; neither Scrolled nor SelectionChanged
// is emitted.
void THexView::SetSource(std::shared_ptr<THexByteSource> Source, bool Redraw) {
    cache_.SetSource(std::move(Source));
    layout_.SetDataSize(cache_.Size());
    topLine_ = 0;
    selStart_ = selLength_ = caret_ = anchor_ = 0;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    if (Redraw) viewport()->update();
}

void THexView::SetBytesPerSector(int Bytes) {
    layout_.SetBytesPerSector(Bytes);
    // The number of lines does not depend on the sector size, so the scroll bars can stay as they
    // are.
    viewport()->update();
}

void THexView::UpdateScrollBars() {
    const int visible = VisibleLines();
    QScrollBar* v = verticalScrollBar();
    // setRange and setValue can both call scrollContentsBy. Without the flag it would replace
    // topLine_ with a line worked out from the rounded bar value.
    settingScroll_ = true;
    v->setRange(0, layout_.ScrollMaximum(visible));
    v->setPageStep(std::max(1, int(std::min<int64_t>(visible, THexLayout::kMaxScrollValue))));
    v->setSingleStep(1);
    // A taller window or a shorter source can leave the old top line beyond the last full page.
    topLine_ = layout_.ClampTopLine(topLine_, visible);
    v->setValue(layout_.ScrollValueOfLine(topLine_, visible));
    settingScroll_ = false;
    QScrollBar* h = horizontalScrollBar();
    const int width = layout_.TotalCells() * charW_;
    // Horizontal scrolling is in pixels, unlike the vertical bar, and one step is one cell.
    h->setRange(0, std::max(0, width - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(charW_);
}

void THexView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
}

// Moves the view to a line, limited to the last full page. Scrolled is emitted when the top line
// really changed, even if Redraw is false.
void THexView::SetTopLine(int64_t Line, bool Redraw) {
    const int visible = VisibleLines();
    Line = layout_.ClampTopLine(Line, visible);
    const int64_t old = topLine_;
    topLine_ = Line;
    settingScroll_ = true;
    verticalScrollBar()->setValue(layout_.ScrollValueOfLine(topLine_, visible));
    settingScroll_ = false;
    if (old == topLine_) return;
    const int64_t delta = topLine_ - old;
    if (Redraw) {
        if (delta > -visible && delta < visible) viewport()->scroll(0, int(-delta * lineH_));
        else viewport()->update();
    }
    emit Scrolled();
}

void THexView::scrollContentsBy(int dx, int dy) {
    // The horizontal bar counts pixels, so dx is the shift itself.
    if (dx) viewport()->scroll(dx, 0);
    if (dy && !settingScroll_) {
        // The line comes from the bar's value rather than from dy, because in long data one unit
        // of the bar can stand for several lines.
        const int64_t line = layout_.LineOfScrollValue(verticalScrollBar()->value(), VisibleLines());
        settingScroll_ = true;  // the value stands as the user moved it
        const int64_t old = topLine_;
        topLine_ = layout_.ClampTopLine(line, VisibleLines());
        settingScroll_ = false;
        const int64_t delta = topLine_ - old;
        if (delta == 0) return;
        if (delta > -VisibleLines() && delta < VisibleLines()) viewport()->scroll(0, int(-delta * lineH_));
        else viewport()->update();
        emit Scrolled();
    }
}

// Negative positions go to the first line in all three of these methods, and SetTopLine limits the
// other end.
void THexView::GoToByte(int64_t Offset, bool Redraw) { SetTopLine(THexLayout::LineOfByte(std::max<int64_t>(0, Offset)), Redraw); }
void THexView::GoToSector(int64_t Sector, bool Redraw) { SetTopLine(layout_.LineOfSector(Sector), Redraw); }
void THexView::GoToLine(int64_t Line, bool Redraw) { SetTopLine(std::max<int64_t>(0, Line), Redraw); }

// Row counts from the top of the view. The sector is that of the row's first byte, even if another
// sector starts later in the row; on false, Sector is left untouched.
bool THexView::GetCurrentSector(int Row, int64_t& Sector) const {
    const int64_t first = THexLayout::FirstByteOfLine(topLine_ + Row);
    if (Row < 0 || first >= layout_.DataSize()) return false;
    Sector = layout_.SectorOfByte(first);
    return true;
}

void THexView::UpdateByteRange(int64_t First, int64_t LastExclusive) {
    if (LastExclusive <= First) return;
    const int64_t a = std::max(THexLayout::LineOfByte(First), topLine_);
    const int64_t b = std::min(THexLayout::LineOfByte(LastExclusive - 1), topLine_ + VisibleLines());
    if (a > b) return;
    viewport()->update(QRect(0, RowTop(a), viewport()->width(), int(b - a + 1) * lineH_));
}

void THexView::EnsureVisible(int64_t Offset) {
    const int64_t line = THexLayout::LineOfByte(Offset);
    const int visible = VisibleLines();
    if (line < topLine_) SetTopLine(line, true);
    else if (line >= topLine_ + visible) SetTopLine(line - visible + 1, true);
}

// Start and Length are limited to the data, so a range reaching past the end is cut short. The
// caret and the anchor both move to the start, from where a later extension proceeds.
void THexView::SetSelection(int64_t Start, int64_t Length, bool Scroll, bool FireEvent, bool Redraw) {
    const int64_t size = layout_.DataSize();
    Start = std::clamp<int64_t>(Start, 0, size);
    Length = std::clamp<int64_t>(Length, 0, size - Start);
    const int64_t oldStart = selStart_, oldEnd = selStart_ + selLength_;
    selStart_ = Start;
    selLength_ = Length;
    caret_ = anchor_ = Start;
    if (Scroll) {
        // The start goes to the top unless the whole selection is already in view.
        const int64_t first = THexLayout::LineOfByte(Start), last = THexLayout::LineOfByte(Start + std::max<int64_t>(Length, 1) - 1);
        // An empty selection is treated as one byte here, so its position is brought into view as
        // well.
        if (first < topLine_ || last >= topLine_ + VisibleLines()) SetTopLine(first, Redraw);
    }
    if (Redraw) {
        // The old range is repainted to remove its highlight. This follows the scroll, so both
        // ranges are measured against the new top line.
        UpdateByteRange(oldStart, oldEnd);
        UpdateByteRange(selStart_, selStart_ + selLength_);
    }
    if (FireEvent) emit SelectionChanged();
}

// Moves the caret and, with Extend, stretches the selection from the anchor in either direction.
// With Inclusive the offset names a byte that belongs to the selection; otherwise it is a boundary
// and may equal the data size. Going from anchor 10 to 5 selects 6 bytes if inclusive and 5 if
// not. Without data nothing happens and no signal is sent.
void THexView::SetCaret(int64_t Offset, bool Extend, bool Inclusive) {
    const int64_t size = layout_.DataSize();
    if (size <= 0) return;
    Offset = std::clamp<int64_t>(Offset, 0, Inclusive ? size - 1 : size);
    const int64_t oldStart = selStart_, oldEnd = selStart_ + selLength_;
    if (!Extend) {
        anchor_ = Offset;
        selStart_ = std::min(Offset, size);
        selLength_ = 0;
    } else {
        const int64_t a = std::min(anchor_, Offset), b = std::max(anchor_, Offset);
        selStart_ = a;
        selLength_ = std::min(size, b + (Inclusive ? 1 : 0)) - a;
    }
    caret_ = Offset;
    UpdateByteRange(oldStart, oldEnd);
    UpdateByteRange(selStart_, selStart_ + selLength_);
    // A caret after the last byte may have no line of its own, so the last byte is shown instead.
    EnsureVisible(std::min(Offset, size - 1));
    emit SelectionChanged();
}

// Fills the box while its signals are blocked, so choosing the first row here does not change the
// view's encoding. Rows after the separator are one ahead of the encoding list, and therefore the
// index travels as item data.
void THexView::FillEncodingsList(QComboBox* Box, const QString& Separator) {
    if (!Box) return;
    Box->blockSignals(true);
    Box->clear();
    const auto& list = HexEncodings();
    for (size_t i = 0; i < list.size(); ++i) {
        if (int(i) == kHexEncodingFirstGroup) Box->addItem(Separator, -1);
        Box->addItem(QString::fromStdString(list[i].Caption), int(i));
    }
    Box->setCurrentIndex(0);
    Box->blockSignals(false);
    connect(Box, &QComboBox::currentIndexChanged, this, [this, Box](int i) {
        const int e = Box->itemData(i).toInt();
        if (e < 0) {  // the separator is not an encoding: step back to the one before
            // This raises the signal again for the row before, and that nested call sets the
            // encoding.
            Box->setCurrentIndex(i > 0 ? i - 1 : 0);
            return;
        }
        SetEncoding(e);
    });
}

void THexView::SetEncoding(int Index) {
    const auto& list = HexEncodings();
    // An index outside the list leaves the encoding as it was.
    if (Index < 0 || size_t(Index) >= list.size()) return;
    encoding_ = list[size_t(Index)];
    viewport()->update();
}

// Finds the byte under a viewport point, or -1 outside the hex and text columns and past the end
// of the data. With 8 offset digits, 8-pixel cells and no horizontal scroll, x = 200 is cell 25,
// 14 cells into the hex column, which is byte 4.
int64_t THexView::ByteAt(const QPoint& Pos) const {
    const int64_t line = topLine_ + Pos.y() / lineH_;
    const double cell = double(Pos.x() + horizontalScrollBar()->value()) / charW_;
    const THexLayout::THit hit = layout_.HitTest(cell);
    if (hit.Index < 0) return -1;
    const int64_t b = THexLayout::FirstByteOfLine(line) + hit.Index;
    return b < layout_.DataSize() ? b : -1;
}

// Builds a line as plain text in the painter's arrangement, with the same signs for bytes not
// read. A line without data gives an empty string.
QString THexView::LineText(int64_t Line) {
    const int n = layout_.BytesInLine(Line);
    if (n <= 0) return {};
    uint8_t bytes[THexLayout::kBytesPerLine] = {};
    uint8_t unread[THexLayout::kBytesPerLine] = {};
    cache_.ReadMarked(THexLayout::FirstByteOfLine(Line), bytes, n, unread);
    QString hex, text;
    for (int i = 0; i < n; ++i) {
        if (i) hex += QLatin1Char(' ');
        if (i == THexLayout::kGroup) hex += QLatin1Char(' ');
        if (unread[i] == kHexNotReadYet) {
            hex += kNotReadYetHex;
            text += kNotReadYetChar;
            continue;
        }
        if (unread[i]) {
            hex += QStringLiteral("??");
            text += QLatin1Char('?');
            continue;
        }
        hex += QLatin1Char(kHexDigits[bytes[i] >> 4]);
        hex += QLatin1Char(kHexDigits[bytes[i] & 15]);
        // In the two-byte encoding each byte stands for itself here, which keeps one character per
        // byte: 41 00 gives "A." where the painter shows "A" and an empty cell.
        text += TextChar(encoding_.CharWidth == 2 ? char32_t(bytes[i]) : encoding_.ByteToChar[bytes[i]]);
    }
    return OffsetText(THexLayout::FirstByteOfLine(Line), layout_.OffsetDigits()) + QStringLiteral("  ") + hex +
           QStringLiteral("  ") + text;
}

void THexView::paintEvent(QPaintEvent* e) {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    QPainter p(viewport());
    p.setFont(font());
    const QRect r = e->rect();
    // Filled before the shift below, because the rectangle is in viewport coordinates while the
    // columns are drawn in content coordinates.
    p.fillRect(r, palette().color(QPalette::Base));
    p.translate(-horizontalScrollBar()->value(), 0);
    const int firstRow = std::max(0, r.top() / lineH_);
    // VisibleLines() itself is allowed as a row index, which is the partly visible row at the
    // bottom.
    const int lastRow = std::min(VisibleLines(), r.bottom() / lineH_);
    const int64_t firstLine = topLine_ + firstRow;
    const int rows = lastRow - firstRow + 1;
    std::vector<uint8_t> bytes(size_t(rows) * THexLayout::kBytesPerLine);
    std::vector<uint8_t> unread(bytes.size());
    // One read covers the rows to be drawn; the loop then gives the renderers pointers into these
    // two buffers, valid only during this call.
    cache_.ReadMarked(THexLayout::FirstByteOfLine(firstLine), bytes.data(), int64_t(bytes.size()), unread.data());
    THexLineData d;
    d.SelStart = selStart_;
    d.SelEnd = selStart_ + selLength_;
    const int right = layout_.TotalCells() * charW_;
    for (int row = 0; row < rows; ++row) {
        d.Line = firstLine + row;
        d.Count = layout_.BytesInLine(d.Line);
        d.Top = (firstRow + row) * lineH_;
        d.FirstByte = THexLayout::FirstByteOfLine(d.Line);
        d.Bytes = bytes.data() + size_t(row) * THexLayout::kBytesPerLine;
        d.Unread = unread.data() + size_t(row) * THexLayout::kBytesPerLine;
        if (d.Count <= 0) break;  // no offset row past the end of the data
        columns_[0]->RenderLine(p, d);
        columns_[1]->RenderLine(p, d);
        columns_[2]->RenderLine(p, d);
        // The sector line is drawn after the columns, whose backgrounds and highlights would
        // otherwise cover it.
        if (layout_.StartsSector(d.Line)) {
            p.setPen(TextColorLines);
            p.drawLine(0, d.Top, right, d.Top);
        }
        ++paintedLines_;
    }
}

void THexView::keyPressEvent(QKeyEvent* e) {
    // Keys the navigator does not handle go to the scroll area.
    if (!keys_->KeyPress(e)) QAbstractScrollArea::keyPressEvent(e);
}
void THexView::mousePressEvent(QMouseEvent* e) { mouse_->Press(e); }
void THexView::mouseMoveEvent(QMouseEvent* e) { mouse_->Move(e); }
void THexView::mouseReleaseEvent(QMouseEvent* e) { mouse_->Release(e); }
void THexView::wheelEvent(QWheelEvent* e) { mouse_->Wheel(e); }

// Handles tooltips here because they arrive as events of the viewport. The text is built from the
// byte under the pointer: byte 1000 with 512-byte sectors shows 3E8 and sector 1, as sectors count
// from 0.
bool THexView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int64_t b = ByteAt(he->pos());
        if (b < 0) {
            // A tip left from another byte is removed, and the event still counts as handled.
            QToolTip::hideText();
            return true;
        }
        const QString text = QStringLiteral("%1: %2 (%3 %4)\n%5")
                                 .arg(lngByte, QString::number(b, 16).toUpper(),
                                      QString::fromStdString(FormatNumber(b)), lngFromStart,
                                      QString::fromStdString(Fmt(lngSector.toStdString(), FormatNumber(layout_.SectorOfByte(b)))));
        QToolTip::showText(he->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}
