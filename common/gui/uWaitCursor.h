// The wait cursor for the length of a scope.
#pragma once

#include <QApplication>

// Shows the wait cursor from construction (when On) until Restore() or the end of the scope,
// whichever comes first; Restore() puts the arrow back early, before a run that shows progress.
class TWaitCursor {
public:
    explicit TWaitCursor(bool On = true) : FOn(On) {
        if (FOn) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor() { Restore(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

    void Restore() {
        if (FOn) QApplication::restoreOverrideCursor();
        FOn = false;
    }

private:
    bool FOn;
};
