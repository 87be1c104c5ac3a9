// Code that must not let pending events be handled holds a TMessagesHold for its length:
// a paint, an item model's data(), a delegate, a layout, and a read made from inside an
// outside library's callback. A read of a found file lets events be handled between its
// blocks (ProcessMessages); run inside a paint it would start a second paint of the same
// window inside the first, or re-enter a decoder half way through its work. While any hold
// of the thread lives, ProcessMessages (and the user interface's own pump, which asks
// MessagesHeld) does nothing, and the read simply runs to its end. Holds nest.
#pragma once

class TMessagesHold {
public:
    TMessagesHold();
    ~TMessagesHold();
    TMessagesHold(const TMessagesHold&) = delete;
    TMessagesHold& operator=(const TMessagesHold&) = delete;
};

// True while the calling thread holds a TMessagesHold.
bool MessagesHeld();
