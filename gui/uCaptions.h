// Captions that do not fit. A label, a check box or a radio button whose caption is wider
// than the room its window gives it is drawn cut short with an ellipsis, and pointing at it
// shows the whole caption; a column header cut by the header does the same; a dialog is made
// wide enough for its title. One application-wide filter keeps this true whatever the
// language, the window size or the text set later: the controls keep their whole texts
// (code and layouts see them unchanged), only the drawing is cut.
#pragma once

#include <QString>

class QHeaderView;
class QWidget;

// Installs the filter once for the application (the main window does it at start-up).
void InstallCaptionFitting();

// The room a control has for its caption's text, in pixels; -1 for a control whose
// caption is not fitted (rich or wrapped text, pictures, empty captions, other controls).
int CaptionRoom(const QWidget* Control);
// The caption's whole text, as the control holds it (mnemonic ampersands removed).
QString CaptionText(const QWidget* Control);
// True when the caption is wider than its room (it is then drawn cut).
bool IsCaptionCut(const QWidget* Control);
// The width a window needs for its title to show whole in the title bar.
int TitleWidth(const QWidget* Window);
// The width a header section needs to show its caption (or Caption) whole, the sort mark
// included.
int HeaderCaptionWidth(const QHeaderView* Header, int Logical);
int HeaderCaptionWidth(const QHeaderView* Header, const QString& Caption);
// Widens a header section that is narrower than its caption needs.
void WidenSectionToCaption(QHeaderView* Header, int Logical);
// The width a cell of View needs to show Text whole.
int CellTextWidth(const QWidget* View, const QString& Text);
