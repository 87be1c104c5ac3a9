// The program's own hint window: a frameless tool window with rounded corners, a vertical
// gradient and a short fade-in (the "Vista" look), or a plain framed box (the classic look).
//
// Qt has no replaceable hint-window class, so the window is shown by ShowHintText, which the
// views call with the text they computed for the row under the mouse; InstallHintWindow
// adds an application event filter that routes every other widget's tool tip through the
// same window while IsVistaHint is set. Without it the platform's tool tip is used.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QFont;
class QPainter;

// False: the classic look (style 0); true: the Vista look (style 1).
extern bool IsVistaHint;

// Makes a font "Segoe UI" (one point larger) unless it already is; where that face is not
// installed the font becomes "Tahoma" at its own size.
void SetVistaFont(QFont& Font);

// Row k of the rectangle (height h) gets top + ceil(k * (bottom - top) / h) per channel.
void FillGradientRect(QPainter& Canvas, const QRect& Rect, const QColor& Top, const QColor& Bottom);

// Where a hint of Size proposed at Proposed's top-left corner goes: moved left or up so that
// it ends at the work area's right and bottom edges when it would pass them.
QPoint HintWindowPosition(const QRect& Proposed, const QSize& Size, const QRect& WorkArea);
// The window size for a text of TextSize: + 10 and + 6 (style 0) or + 16 and + 10 (style 1).
QSize HintWindowSize(const QSize& TextSize, bool VistaStyle);

class TMyHintWindow : public QWidget {
    Q_OBJECT
public:
    explicit TMyHintWindow(QWidget* parent = nullptr);
    // Sizes the window for Hint, places it at Rect's top-left inside the work area and
    // shows it without taking the focus (style 1 fades in over 300 ms).
    void ActivateHint(const QRect& Rect, const QString& Hint);
    // The painted picture of the hint (what the window shows).
    const QImage& Bitmap() const { return FBitmap; }
    QString HintText() const { return FText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintBitmap();
    QImage FBitmap;
    QString FText;
    bool FVista = false;
};

// Shows Text as the hint at GlobalPos (the program's window in the Vista look, the
// platform's tool tip otherwise); an empty text hides it.
void ShowHintText(const QPoint& GlobalPos, const QString& Text, QWidget* Owner);
void HideHintText();
// The window last shown by ShowHintText (null when none).
TMyHintWindow* CurrentHintWindow();
// Routes the tool tips of every widget through ShowHintText while IsVistaHint is set.
void InstallHintWindow();
