// The program's look: the seven interface colours the frames and dialogs colour themselves
// with, chosen by the main form when it is first shown.
#pragma once

#include <QColor>
#include <QPalette>

#include "gui/uBitmap.h"  // BorderColor, the colour of splitter lines

extern bool IsVista;
extern bool IsVistaColors;
extern bool IsVistaHint;

extern QColor PanelColor;
extern QColor HeaderTextColor;
extern QColor CaptionTextColor;
extern QColor ValueTextColor;
extern QColor InfoPanelColor;
extern QColor InfoGradientColor;

// The colours of the properties dialog's stream view and the main panel's background.
struct TInterfaceExtraColors {
    QColor MainBackground;  // invalid: unchanged
    QColor StreamOffsetBackground;
    QColor StreamLine;
    QColor StreamHex;
};
extern TInterfaceExtraColors InterfaceExtraColors;

QColor StyleBlendColors(const QColor& first, const QColor& second, int percent);

// The system colour "gradient of an inactive caption", which a Qt palette does not carry.
QColor GradientInactiveCaptionColor();

// The colours of the small progress windows (analysis, progress, hex search): the form, its
// frame and separator line, the information text and the progress or counter text.
struct TProgressColors {
    QColor Form, Frame, Line, Info, Progress;
};
TProgressColors ProgressWindowColors(const QPalette& palette, bool VistaStyle);

// Sets IsVista (always: this system draws the modern look), IsVistaColors (button face
// 240,240,240 and a white window) and the seven colours from Palette.
void ChooseInterfaceColors(const QPalette& palette);
