// The hint window: the text is painted once into a picture (FBitmap) which the window then
// copies in one piece, so a repaint never flickers. The rounded corners are a window mask;
// the drop shadow is the compositor's.
#include "gui/uHint.h"
#include "gui/uQtText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QToolTip>
#include <cmath>

#include "common/uFunctions.h"

// IsVistaHint is defined with the other look flags of the main form's style (uStyle.cpp).

namespace {

// Packs red into the lowest byte and blue into the third, the layout DarkenColor and BlendColors
// are given here; (215, 228, 242) becomes 0xF2E4D7.
uint32_t ToBgr(const QColor& c) { return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16); }
// The "gradient inactive caption" system colour of the Vista look.
const QColor kGradientInactiveCaption(215, 228, 242);

// Measuring in ActivateHint and drawing in PaintBitmap must use the same flags; otherwise the text
// would wrap differently from the size the window was given.
const int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

// The window has no parent. Should it be destroyed, this pointer turns null by itself, so
// ShowHintText makes a new one and HideHintText leaves it alone.
QPointer<TMyHintWindow> gHint;

class THintFilter : public QObject {
public:
    using QObject::QObject;
    // Returns true only for a tool tip it has shown itself, which keeps Qt from showing its own as
    // well. The events that hide the hint return false, so the widget still receives the click,
    // key or wheel turn.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!IsVistaHint) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        switch (event->type()) {
        case QEvent::ToolTip: {
            if (w->toolTip().isEmpty()) return false;  // views that compute their hints handle them
            ShowHintText(static_cast<QHelpEvent*>(event)->globalPos(), w->toolTip(), w);
            return true;
        }
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            HideHintText();
            break;
        default:
            break;
        }
        return false;
    }
};

}  // namespace

// The first test keeps a repeated call from enlarging the font again. A QFont holds its size
// either in points or in pixels and reports -1 for the other, so just the one in use grows: 9
// points become 10.
void SetVistaFont(QFont& Font) {
    try {
        if (Font.family().compare("Segoe UI", Qt::CaseInsensitive) == 0) return;
        if (QFontDatabase::hasFamily("Segoe UI")) {
            Font.setFamily("Segoe UI");
            if (Font.pointSizeF() > 0) Font.setPointSizeF(Font.pointSizeF() + 1);
            else if (Font.pixelSize() > 0) Font.setPixelSize(Font.pixelSize() + 1);
        } else {
            Font.setFamily("Tahoma");
        }
    } catch (...) {
        // The hint keeps the system font: only its look changes.
    }
}

// From 100 to 110 over 4 rows a channel takes 100, 103, 105 and 108: the last row stops one step
// short of Bottom. An empty rectangle returns before the division by h.
void FillGradientRect(QPainter& Canvas, const QRect& Rect, const QColor& Top, const QColor& Bottom) {
    try {
        const int h = Rect.height();
        if (h <= 0 || Rect.width() <= 0) return;
        auto step = [h](int top, int bottom, int k) {
            return top + int(std::ceil(double(k) * double(bottom - top) / double(h)));
        };
        for (int k = 0; k < h; ++k) {
            const QColor c(std::clamp(step(Top.red(), Bottom.red(), k), 0, 255),
                           std::clamp(step(Top.green(), Bottom.green(), k), 0, 255),
                           std::clamp(step(Top.blue(), Bottom.blue(), k), 0, 255));
            Canvas.fillRect(QRect(Rect.left(), Rect.top() + k, Rect.width(), 1), c);
        }
    } catch (...) {
        // Painting only: the hint's background stays plain.
    }
}

// QRect::right() is the last pixel inside, hence the + 1. With a work area of x 0 to 1919, a hint
// 200 wide proposed at 1800 would end at 2000 and moves to 1720.
QPoint HintWindowPosition(const QRect& Proposed, const QSize& Size, const QRect& WorkArea) {
    QPoint p = Proposed.topLeft();
    if (WorkArea.isValid()) {
        if (p.x() + Size.width() > WorkArea.right() + 1) p.setX(WorkArea.right() + 1 - Size.width());
        if (p.y() + Size.height() > WorkArea.bottom() + 1) p.setY(WorkArea.bottom() + 1 - Size.height());
    }
    return p;
}

// The additions are the margins on both sides of the text origin in PaintBitmap: 8 + 8 and 5 + 5
// for the Vista look, 5 + 5 and 3 + 3 for the classic one. Change them together.
QSize HintWindowSize(const QSize& TextSize, bool VistaStyle) {
    return VistaStyle ? QSize(TextSize.width() + 16, TextSize.height() + 10)
                      : QSize(TextSize.width() + 10, TextSize.height() + 6);
}

TMyHintWindow::TMyHintWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Qt need not clear the background first, because paintEvent covers the whole window with the
    // picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

// The order matters: the look and font are fixed first, the text is measured with them, and the
// picture is painted at that size before the window appears. FVista keeps the look for this
// showing, so measuring and painting agree.
void TMyHintWindow::ActivateHint(const QRect& Rect, const QString& Hint) {
    try {
        FVista = IsVistaHint;
        FText = Hint;
        setFont(QToolTip::font());
        const QFontMetrics fm(font());
        // Measured as drawn: word-wrapped, no wider than a third of the screen.
        QScreen* screen = QGuiApplication::screenAt(Rect.topLeft());
        // screenAt gives null for a point that lies on no screen.
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : QRect();
        // A work area 1920 wide allows 640 pixels, one 480 wide still allows 200, and without a
        // screen the limit is 600.
        const int maxWidth = work.isValid() ? std::max(200, work.width() / 3) : 600;
        const QSize textSize = fm.boundingRect(QRect(0, 0, maxWidth, 100000), kTextFlags, Hint).size();
        const QSize size = HintWindowSize(textSize, FVista);
        resize(size);
        FBitmap = QImage(size, QImage::Format_RGB32);
        PaintBitmap();
        move(HintWindowPosition(QRect(Rect.topLeft(), size), size, work));
        if (FVista) {
            QPainterPath path;
            path.addRoundedRect(QRectF(1, 1, size.width() - 1, size.height() - 1), 3, 3);
            setMask(QRegion(path.toFillPolygon().toPolygon()));
            // Made fully transparent before show(), so the hint does not flash at full strength
            // ahead of the fade.
            setWindowOpacity(0.0);
            show();
            raise();
            auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
            fade->setDuration(300);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            // The window is reused, so a mask or a partial opacity left by an earlier Vista hint
            // has to be undone.
            clearMask();
            setWindowOpacity(1.0);
            show();
            raise();
        }
        update();
    } catch (...) {
        // An optional hint: it is not shown.
    }
}

void TMyHintWindow::PaintBitmap() {
    try {
        QPainter p(&FBitmap);
        p.setFont(font());
        const QRect client(0, 0, FBitmap.width(), FBitmap.height());
        const QPalette pal = QToolTip::palette();
        if (!FVista) {
            p.fillRect(client, pal.color(QPalette::ToolTipBase));
            p.setPen(Qt::black);
            // A one-pixel outline is drawn one pixel beyond the rectangle's width and height; the
            // reduction keeps its right and bottom edges inside the picture.
            p.drawRect(client.adjusted(0, 0, -1, -1));
            p.drawText(QRect(5, 3, client.width() - 5, client.height() - 3), kTextFlags, FText);
        } else {
            const QColor window = palette().color(QPalette::Window).lighter(104);
            const QColor bottom =
                FromColorRef(BlendColors(DarkenColor(ToBgr(window), 10), ToBgr(kGradientInactiveCaption), 80));
            FillGradientRect(p, client, window, bottom);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor(0x76, 0x76, 0x76));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(1, 1, client.width() - 2, client.height() - 2), 3, 3);
            p.drawRoundedRect(QRectF(1, 1, client.width() - 2, client.height() - 2), 1.5, 1.5);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(FromColorRef(DarkenColor(ToBgr(palette().color(QPalette::WindowText)), -34)));
            p.drawText(QRect(8, 5, client.width() - 8, client.height() - 5), kTextFlags, FText);
        }
    } catch (...) {
        // Painting only: the hint's background stays plain.
    }
}

void TMyHintWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, FBitmap);
}

void ShowHintText(const QPoint& GlobalPos, const QString& Text, QWidget* Owner) {
    try {
        if (Text.isEmpty()) {
            HideHintText();
            return;
        }
        if (!IsVistaHint) {
            QToolTip::showText(GlobalPos, Text, Owner);
            return;
        }
        if (!gHint) gHint = new TMyHintWindow(nullptr);
        // Below the mouse pointer, as the platform's hints appear.
        gHint->ActivateHint(QRect(GlobalPos + QPoint(2, 20), QSize(1, 1)), Text);
    } catch (...) {
        // An optional hint: it is not shown.
    }
}

// Hides both kinds of hint, so one shown before IsVistaHint changed goes away too.
void HideHintText() {
    QToolTip::hideText();
    if (gHint) gHint->hide();
}

TMyHintWindow* CurrentHintWindow() { return gHint.data(); }

void InstallHintWindow() {
    static THintFilter* filter = nullptr;
    // A second call would filter each event twice. Called before the application object exists, it
    // does nothing and leaves filter null, so a later call still works.
    if (filter || !qApp) return;
    filter = new THintFilter(qApp);
    qApp->installEventFilter(filter);
}
