// Registers the disk tools with the main window: the disk-image, find-partitions and
// virtual-partition dialogs, each opened modally for a drive number. Also the bottom row
// those dialogs share.
#pragma once

class QAction;
class QDialog;
class QPushButton;
class QVBoxLayout;

void InstallDiskTools();

// The bottom row of a disk-tool dialog.
struct TDiskToolButtons {
    QPushButton* Help = nullptr;
    // F1, and what Help does: shows the dialog's help topic.
    QAction* HelpAction = nullptr;
    // The dialog's own command (the default button).
    QPushButton* Action = nullptr;
    QPushButton* Close = nullptr;
};

// Adds the bottom row to Dialog's Layout: a sunken line above it when Separator, Help at the
// left, Action and Close at the right (named ActionName and CloseName). Help and F1 open
// Topic; both are there only when the program holds the topic. Texts are set by the dialog.
TDiskToolButtons AddDiskToolButtons(QDialog* Dialog, QVBoxLayout* Layout, const char* Topic, const char* ActionName,
                                    const char* CloseName, bool Separator = true);
