#include "gui/uDialogOwner.h"

#include <QApplication>
#include <QMainWindow>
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
    // The modal window in front asks; without one, the main window when it is active.
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w : {QApplication::activeModalWidget(), qobject_cast<QMainWindow*>(active) ? active : nullptr})
        if (!owner && w && w->isVisible() && !Owns(Dialog, w)) owner = w;
    if (!owner) return;
    owner = owner->window();
    if (owner == Dialog->parentWidget() || Owns(Dialog, owner)) return;
    Dialog->setParent(owner, Dialog->windowFlags() | Qt::Window);
}
