// Keys and mouse of the hex view, each in its own controller.
//
// Keys move the caret: arrows by a byte or a line, Page Up and Page Down by a page, Home
// and End to the line's ends, Ctrl+Home and Ctrl+End to the data's ends; with Shift the
// selection runs from the anchor to the caret. The mouse puts the caret on the byte under
// it, Shift+click or a drag selects from the anchor to the byte under the mouse, both ends
// included, and the wheel scrolls three lines a step.
#pragma once

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class THexView;

class THexKeyNavigator {
public:
    explicit THexKeyNavigator(THexView& View) : view_(View) {}
    // True when the key was one of the view's.
    bool KeyPress(QKeyEvent* e);

private:
    THexView& view_;
};

class THexMouseController {
public:
    explicit THexMouseController(THexView& View) : view_(View) {}
    void Press(QMouseEvent* e);
    void Move(QMouseEvent* e);
    void Release(QMouseEvent* e);
    void Wheel(QWheelEvent* e);

private:
    THexView& view_;
    bool dragging_ = false;
    int wheelRest_ = 0;
};
