/*
 * Gives a dialog an owner window: the caller if one is passed, else the active modal window, else
 * the active window, and leaves it alone where that would make a window own itself.
 */
#include "common/gui/uDialogOwner.h"

#include <QApplication>
#include <QWidget>

namespace {
// True when Dialog owns Window, directly or through other windows.
bool Owns(const QWidget* Dialog, const QWidget* Window) {
    for (const QWidget* p = Window; p; p = p->parentWidget())
        if (p == Dialog) return true;
    return false;
}
}  // namespace

void ParentToCallingWindow(QWidget* Dialog, QWidget* Caller) {
    if (!Dialog) return;
    QWidget* owner = Caller;
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (!owner && w && w->isVisible() && !Owns(Dialog, w)) owner = w;
    if (!owner) return;
    owner = owner->window();
    if (owner == Dialog->parentWidget() || Owns(Dialog, owner)) return;
    // This overload replaces the window flags, so the dialog's own are passed on; Qt::Window keeps
    // it top-level.
    Dialog->setParent(owner, Dialog->windowFlags() | Qt::Window);
}
