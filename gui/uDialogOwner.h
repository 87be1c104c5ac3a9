// The owner of a dialog that several windows open (properties, rename, go to).
#pragma once

class QWidget;

// Before the dialog is shown its owner becomes the window that asks for it: Caller when
// given, else the modal window in front, else the main window when it is the active one.
// The dialog then opens in front of that window, is not blocked by it, and closing it
// leaves that window in front.
void ParentToCallingWindow(QWidget* Dialog, QWidget* Caller = nullptr);
