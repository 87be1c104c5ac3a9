/*
 * Derives the interface colours from a Qt palette. ChooseInterfaceColors writes them into globals,
 * BorderColor from the bitmap header among them; the colours defined here are invalid QColors
 * until it has run. ProgressWindowColors writes no global and returns its set by value. Both have
 * two branches: one mixes palette colours with the fixed inactive-caption colour, the other works
 * from the palette alone.
 */
#include "gui/uStyle.h"

#include <algorithm>

#include "gui/uQtText.h"
#include "common/uFunctions.h"

bool IsVista = true;
bool IsVistaColors = false;
bool IsVistaHint = false;

QColor PanelColor;
QColor HeaderTextColor;
QColor CaptionTextColor;
QColor ValueTextColor;
QColor InfoPanelColor;
QColor InfoGradientColor;
TInterfaceExtraColors InterfaceExtraColors;

// The core blends 0x00BBGGRR numbers, so (215, 228, 242) travels as 0x00F2E4D7; alpha is lost on
// the way.
QColor StyleBlendColors(const QColor& first, const QColor& second, int percent) {
    return FromColorRef(BlendColors(ToColorRef(first), ToColorRef(second), percent));
}

QColor GradientInactiveCaptionColor() { return QColor(215, 228, 242); }

TProgressColors ProgressWindowColors(const QPalette& palette, bool VistaStyle) {
    const QColor face = palette.color(QPalette::Button);
    const QColor text = palette.color(QPalette::WindowText);
    const QColor g = GradientInactiveCaptionColor();
    TProgressColors c;
    // The caller's flag decides, not the global IsVista.
    if (VistaStyle) {
        c.Form = DarkenColor(StyleBlendColors(face, g, 70), -3);
        c.Frame = DarkenColor(g, 15);
        c.Line = DarkenColor(g, -2);
        c.Info = QColor(30, 57, 91);
        c.Progress = DarkenColor(StyleBlendColors(text, g, 10), 45);
    } else {
        c.Form = face;
        c.Frame = DarkenColor(face, 30);
        c.Line = c.Frame;
        c.Info = DarkenColor(text, -15);
        c.Progress = DarkenColor(text, -30);
    }
    return c;
}

void ChooseInterfaceColors(const QPalette& palette) {
    const QColor W = palette.color(QPalette::Active, QPalette::Base);
    const QColor T = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor F = palette.color(QPalette::Active, QPalette::Button);
    const QColor G = GradientInactiveCaptionColor();
    IsVista = true;
    // An exact match: a button face of (239, 240, 240) already selects the palette-only branch
    // below. IsVista is set to true just above, so this flag alone decides.
    IsVistaColors = F == QColor(240, 240, 240) && W == QColor(255, 255, 255);
    IsVistaHint = IsVista;
    if (IsVista && IsVistaColors) {
        HeaderTextColor = QColor(30, 57, 91);
        CaptionTextColor = DarkenColor(StyleBlendColors(T, G, 10), 45);
        ValueTextColor = QColor(30, 57, 91);
        InfoPanelColor = DarkenColor(StyleBlendColors(F, G, 70), -3);
        InfoGradientColor = DarkenColor(G, 4);
        BorderColor = G;
        PanelColor = StyleBlendColors(DarkenColor(W, 1), G, 80);
        InterfaceExtraColors.MainBackground = DarkenColor(W, 1);
        InterfaceExtraColors.StreamOffsetBackground = DarkenColor(StyleBlendColors(F, G, 70), -4.5);
        InterfaceExtraColors.StreamLine = DarkenColor(G, 4);
    } else {
        HeaderTextColor = DarkenColor(T, -15);
        CaptionTextColor = DarkenColor(T, -30);
        ValueTextColor = DarkenColor(T, -15);
        InfoPanelColor = F;
        InfoGradientColor = DarkenColor(InfoPanelColor, 10);
        BorderColor = F;
        PanelColor = DarkenColor(W, 2);
        // Assigned and not skipped, so that a second call with another palette clears the colour
        // the first branch had set.
        InterfaceExtraColors.MainBackground = QColor();
        InterfaceExtraColors.StreamOffsetBackground = DarkenColor(W, 3);
        InterfaceExtraColors.StreamLine = DarkenColor(W, 10);
    }
    InterfaceExtraColors.StreamHex = DarkenColor(T, -30);
}
