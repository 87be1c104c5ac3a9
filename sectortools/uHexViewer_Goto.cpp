// The hex viewer's go-to bar: a number, a unit (byte, sector or line) and a hexadecimal
// switch; every change of the number moves the view at once.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>

#include "sectortools/uHexGoTo.h"
#include "sectortools/uHexView.h"
#include "sectortools/uHexViewer.h"

// Turns the go-to field's text and the keys pressed in it into moves of the hex view. GotoPos
// holds the last accepted number and GotoUnit says how GoToPosition reads it. eventFilter sets
// GotoPos on Enter, Up and Down, and also passes on the structure panel's keys and resizes.
bool TfHexViewer::GetGotoPosition(int64_t& Value) { return GetGotoEditPosition(edGoto, cbGotoHexMode->isChecked(), Value); }

void TfHexViewer::GoToPosition() {
    switch (GotoUnit) {
    case 1: HexViewer->GoToSector(GotoPos); break;
    case 2: HexViewer->GoToLine(GotoPos); break;
    default: HexViewer->GoToByte(GotoPos); break;
    }
}

void TfHexViewer::ShowGotoPosition() {
    // The flag is down only while code rewrites the field. The catch swallows a failure, so the
    // flag is always raised again.
    CanEditOnChange = false;
    try {
        WriteGotoPosition(edGoto, cbGotoHexMode->isChecked(), GotoPos);
    } catch (...) {
        // The go-to field only: it keeps its last text.
    }
    CanEditOnChange = true;
    GoToPosition();
}

bool TfHexViewer::eventFilter(QObject* o, QEvent* e) {
    if (o == vstRightInfo && e->type() == QEvent::KeyPress && RightInfoKey(static_cast<QKeyEvent*>(e))) return true;
    if (vstRightInfo && o == vstRightInfo->viewport() && e->type() == QEvent::Resize) FitLastColumn();
    if (o == edGoto && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            int64_t v = 0;
            if (GetGotoPosition(v)) {
                // A negative number becomes 0; an unreadable one leaves GotoPos alone, and the
                // view returns to the last good position.
                GotoPos = v < 0 ? 0 : v;
                SetGotoEditValid(edGoto, true);
            } else {
                SetGotoEditValid(edGoto, false);
            }
            GoToPosition();
            return true;
        }
        const int step = GotoKeyStep(k, cbGotoHexMode->isChecked());
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            if (step) {
                GotoPos = AddGotoStep(GotoPos, step);
                ShowGotoPosition();
            }
            // Both arrows are consumed even when the step is 0.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
