// The wait cursor for the length of a scope: the one guard every window uses, so that the
// arrow comes back on every way out, an exception included.
#pragma once

#include <QGuiApplication>

// Shows the wait cursor from construction (when On, and when the program has a graphical
// application) until Restore() or the end of the scope, whichever comes first; Restore()
// puts the arrow back early, before a run that shows progress or another command.
class TWaitCursor {
public:
    explicit TWaitCursor(bool On = true) : FOn(On && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (FOn) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor() { Restore(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

    void Restore() {
        if (FOn) QGuiApplication::restoreOverrideCursor();
        FOn = false;
    }

private:
    bool FOn;
};
