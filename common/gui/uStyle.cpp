/*
 * Derives the interface's colours from a Qt palette. ChooseInterfaceColors selects one of two
 * schemes, a blue-tinted one for a light palette with exactly matching button and base colours, or
 * one computed from the palette alone, and writes it into shared globals. The QColor globals
 * defined here are invalid until it has run, and copies taken before a later call go stale.
 */
#include "common/gui/uStyle.h"

#include <algorithm>

#include "common/gui/uQtText.h"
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

namespace {
// The common routines count colours as 0x00BBGGRR.
uint32_t ToColorRef(const QColor& c) { return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16); }
}  // namespace

// Alpha is lost on the way through 0x00BBGGRR, so the result is opaque; QColor(215, 228, 242)
// travels as 0x00F2E4D7.
QColor StyleDarkenColor(const QColor& c, double percent) { return FromColorRef(DarkenColor(ToColorRef(c), percent)); }

QColor StyleBlendColors(const QColor& first, const QColor& second, int percent) {
    return FromColorRef(BlendColors(ToColorRef(first), ToColorRef(second), percent));
}

QColor GradientInactiveCaptionColor() { return QColor(215, 228, 242); }

void ChooseInterfaceColors(const QPalette& palette) {
    const QColor W = palette.color(QPalette::Active, QPalette::Base);
    const QColor T = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor F = palette.color(QPalette::Active, QPalette::Button);
    const QColor G = GradientInactiveCaptionColor();
    IsVista = true;
    // Both colours must match exactly: a button grey of 239 instead of 240 already selects the
    // computed scheme. IsVista is true here, so this test alone decides the branch below.
    IsVistaColors = F == QColor(240, 240, 240) && W == QColor(255, 255, 255);
    IsVistaHint = IsVista;
    if (IsVista && IsVistaColors) {
        HeaderTextColor = QColor(30, 57, 91);
        CaptionTextColor = StyleDarkenColor(StyleBlendColors(T, G, 10), 45);
        ValueTextColor = QColor(30, 57, 91);
        InfoPanelColor = StyleDarkenColor(StyleBlendColors(F, G, 70), -3);
        InfoGradientColor = StyleDarkenColor(G, 4);
        BorderColor = G;
        PanelColor = StyleBlendColors(StyleDarkenColor(W, 1), G, 80);
        InterfaceExtraColors.MainBackground = StyleDarkenColor(W, 1);
        InterfaceExtraColors.StreamOffsetBackground = StyleDarkenColor(StyleBlendColors(F, G, 70), -4.5);
        InterfaceExtraColors.StreamLine = StyleDarkenColor(G, 4);
    } else {
        HeaderTextColor = StyleDarkenColor(T, -15);
        CaptionTextColor = StyleDarkenColor(T, -30);
        ValueTextColor = StyleDarkenColor(T, -15);
        InfoPanelColor = F;
        // Reads InfoPanelColor, so it has to stay after the assignment above.
        InfoGradientColor = StyleDarkenColor(InfoPanelColor, 10);
        BorderColor = F;
        PanelColor = StyleDarkenColor(W, 2);
        // A default QColor is invalid, not black: this scheme sets no main background, and users
        // of the field can tell by isValid().
        InterfaceExtraColors.MainBackground = QColor();
        InterfaceExtraColors.StreamOffsetBackground = StyleDarkenColor(W, 3);
        InterfaceExtraColors.StreamLine = StyleDarkenColor(W, 10);
    }
    InterfaceExtraColors.StreamHex = StyleDarkenColor(T, -30);
}
