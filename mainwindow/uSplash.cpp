/*
 * Renders the start-up picture once into a pixmap, which paintEvent then copies; without a valid
 * SVG the window gets a plain background. ShowNow starts the clock that ShownFor reads.
 */
#include "mainwindow/uSplash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

TfSplash* fSplash = nullptr;

static void InitMainWindowResources() { Q_INIT_RESOURCE(mainwindow); }

TfSplash::TfSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    InitMainWindowResources();
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    QSize size(602, 322);
    QSvgRenderer svg(QStringLiteral(":/mainwindow/splash.svg"));
    if (svg.isValid()) {
        const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
        // At a pixel ratio of 2 the pixmap holds 1204 by 644 pixels, yet still paints as 602 by
        // 322 units.
        FPicture = QPixmap(size * dpr);
        FPicture.setDevicePixelRatio(dpr);
        FPicture.fill(Qt::transparent);
        QPainter p(&FPicture);
        svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    setFixedSize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void TfSplash::ShowNow() {
    show();
    raise();
    // Paints at once, without waiting for the event loop to run.
    repaint();
    FShown.start();
}

void TfSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!FPicture.isNull()) p.drawPixmap(0, 0, FPicture);
    else p.fillRect(rect(), palette().window());
}
