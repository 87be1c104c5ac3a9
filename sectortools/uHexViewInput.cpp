// Keys and mouse of the hex view: see the header for the rules.
#include "sectortools/uHexViewInput.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "sectortools/uHexView.h"

bool THexKeyNavigator::KeyPress(QKeyEvent* e) {
    const int64_t size = view_.DataSize();
    if (size <= 0) return false;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int64_t line = THexLayout::kBytesPerLine;
    const int64_t page = int64_t(view_.VisibleLines()) * line;
    const int64_t c = view_.Caret();
    int64_t to = c;
    switch (e->key()) {
    case Qt::Key_Left: to = c - 1; break;
    case Qt::Key_Right: to = c + 1; break;
    case Qt::Key_Up: to = c - line; break;
    case Qt::Key_Down: to = c + line; break;
    // The view scrolls by a page before the caret moves by as many bytes, so away from the data's
    // ends the caret keeps its row on the screen.
    case Qt::Key_PageUp:
        to = c - page;
        view_.GoToLine(view_.TopLine() - view_.VisibleLines());
        break;
    case Qt::Key_PageDown:
        to = c + page;
        view_.GoToLine(view_.TopLine() + view_.VisibleLines());
        break;
    case Qt::Key_Home: to = ctrl ? 0 : c - c % line; break;
    // From byte 37, Home goes to 37 - 5 = 32 and End to 47; Ctrl+End aims one past the last byte
    // and is cut back below unless Shift is held.
    case Qt::Key_End: to = ctrl ? size : c - c % line + line - 1; break;
    default: return false;
    }
    // Moving up past the start keeps the column: Up from byte 5 gives -11, which becomes 5 % 16 =
    // 5. Left stops at byte 0.
    if (to < 0) to = (e->key() == Qt::Key_Up || e->key() == Qt::Key_PageUp) ? c % line : 0;
    if (to > size) to = size;
    // Without Shift the caret stays on a byte; with it, it may stand just past the end.
    if (!shift && to >= size) to = size - 1;
    view_.SetCaret(to, shift, false);
    e->accept();
    return true;
}

void THexMouseController::Press(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    view_.setFocus();
    const int64_t b = view_.ByteAt(e->position().toPoint());
    if (b < 0) return;
    view_.SetCaret(b, e->modifiers() & Qt::ShiftModifier, true);
    dragging_ = true;
}

void THexMouseController::Move(QMouseEvent* e) {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
    const int64_t b = view_.ByteAt(e->position().toPoint());
    if (b >= 0 && b != view_.Caret()) view_.SetCaret(b, true, true);
}

void THexMouseController::Release(QMouseEvent*) { dragging_ = false; }

void THexMouseController::Wheel(QWheelEvent* e) {
    // Fine wheels send less than 120 an event, so the remainder is carried: three events of 50 add
    // up to 150, which scrolls one step and leaves 30. Division cuts toward zero, so both
    // directions behave alike.
    wheelRest_ += e->angleDelta().y();
    const int steps = wheelRest_ / 120;
    wheelRest_ %= 120;
    if (steps) view_.GoToLine(view_.TopLine() - steps * 3);
    e->accept();
}
