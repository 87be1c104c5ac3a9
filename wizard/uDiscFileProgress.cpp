// The disc capacity bar of the disc file tree page.
#include <QPainter>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "wizard/uDiscFileSelection.h"

namespace {

// The bar's rows, top to bottom: empty, filled and beyond-capacity colours.
QColor RowColour(int kind, int y, int h) {
    // t runs from 0 on the top row to 1 on the bottom one. A bar one pixel high has no span to
    // divide by, so it takes the top colour.
    const double t = h > 1 ? double(y) / double(h - 1) : 0;
    auto mix = [t](QColor a, QColor b) {
        return QColor(int(a.red() + (b.red() - a.red()) * t), int(a.green() + (b.green() - a.green()) * t),
                      int(a.blue() + (b.blue() - a.blue()) * t));
    };
    switch (kind) {
        case 1: return mix(QColor(0x9c, 0xd6, 0x8a), QColor(0x3f, 0x9a, 0x2c));
        case 2: return mix(QColor(0xf5, 0xd0, 0x6b), QColor(0xd8, 0x8a, 0x14));
        default: return mix(QColor(0xfa, 0xfa, 0xfa), QColor(0xdc, 0xdc, 0xdc));
    }
}

// A ruler number with the language's decimal mark ("5,1" in Russian), as every other number shows.
QString ShortNumber(double v) {
    // Fifteen significant digits hide the rounding noise of the ruler's products: 3 * 0.4 is
    // stored as slightly more than 1.2 and still prints as 1.2.
    QString s = QString::number(v, 'g', 15);
    s.replace(QLatin1Char('.'), QString::fromStdString(FormatSettings.DecimalSeparator));
    return s;
}

}  // namespace

TfrmFileProgress::TfrmFileProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFileProgress"));
    setFixedHeight(28);
    tmrRedraw.setInterval(30);
    tmrAnimation.setInterval(30);
    // Waits one interval after a change, so a SetMax and a SetPosition in a row share one start. A
    // glide already running is left alone and picks up the new FPos at its next step. The timer
    // repeats by default, hence the stop.
    connect(&tmrRedraw, &QTimer::timeout, this, [this] {
        tmrRedraw.stop();
        if (!tmrAnimation.isActive()) tmrAnimation.start();
    });
    connect(&tmrAnimation, &QTimer::timeout, this, [this] { AnimationStep(); });
}

// Picks the largest unit, up to 1024^4, that leaves a whole number of at least 1; a tenth of that
// number is the ruler's step, and one and a half steps are added past it. 700 MiB gives k = 2,
// FMultiplier = 1048576, FDivision = 70 and FFullMax = 805 MiB. Zero or less changes FMax but
// keeps the scale already there.
void TfrmFileProgress::SetMax(int64_t Value) {
    FMax = Value;
    if (Value > 0) {
        FMultiplier = 1;
        int k = 0;
        if (Value >= 1024) {
            do {
                FMultiplier *= 1024;
                ++k;
            } while (Value / FMultiplier >= 1024 && k <= 3);
        }
        FDivision = double(Value / FMultiplier) / 10.0;
        FFullMax = int64_t((double(Value / FMultiplier) + 1.5 * FDivision) * double(FMultiplier));
        FMultiplierName = Txt(e_General, size_t(k));
    }
    if (!tmrRedraw.isActive()) tmrRedraw.start();
}

void TfrmFileProgress::SetPosition(int64_t Value) {
    FPos = Value;
    // The drawn position may lie past the end of the scale, where the fill no longer grows.
    // Pulling it back to FFullMax makes a glide downwards visible from its first step.
    FCurrentPos = std::clamp<int64_t>(FCurrentPos, 0, std::max<int64_t>(0, FFullMax));
    if (!tmrRedraw.isActive()) tmrRedraw.start();
}

void TfrmFileProgress::AnimationStep() {
    // The whole scale in 30 steps (rounded up, so a scale below 30 bytes still moves).
    const int64_t step = std::max<int64_t>(1, (FFullMax + 29) / 30);
    if (FCurrentPos < FPos) {
        FCurrentPos += step;
        // Reaching the end of the scale ends the glide too, as the fill is cut at the bar's right
        // edge anyway.
        if (FCurrentPos >= FPos || FCurrentPos >= FFullMax || FFullMax == 0) {
            FCurrentPos = FPos;
            tmrAnimation.stop();
        }
    } else {
        // Equal positions also come here: the step down lands below FPos, which restores it and
        // stops the timer after one repaint.
        FCurrentPos -= step;
        if (FCurrentPos <= FPos || FFullMax == 0) {
            FCurrentPos = FPos;
            tmrAnimation.stop();
        }
    }
    update();
}

QImage TfrmFileProgress::Render(const QSize& Size) const {
    QImage img(Size, QImage::Format_RGB32);
    const int w = Size.width(), h = Size.height();
    img.fill(palette().color(QPalette::Window));
    QPainter p(&img);
    for (int y = 0; y < h; ++y) {
        p.setPen(RowColour(0, y, h));
        p.drawLine(0, y, w - 1, y);
    }
    p.setPen(QColor(0xa0, 0xa0, 0xa0));
    p.drawRect(0, 0, w - 1, h - 1);
    auto xOf = [&](double bytes) { return FFullMax > 0 ? int(double(w) / double(FFullMax) * bytes) : 0; };
    int capX = -1;
    if (FFullMax > 0 && FMax > 0) capX = xOf(double(FMax));
    if (FFullMax > 0 && FCurrentPos > 0) {
        const int full = std::min(w - 1, xOf(double(FCurrentPos)));
        // The fill is split at the capacity. With 700 MiB free on a bar 805 pixels wide, a pixel
        // is about 1 MiB, so 750 MiB draws colour 1 to about x = 700 and colour 2 from there to
        // about x = 750.
        const int g = FCurrentPos > FMax && FMax > 0 ? std::min(w - 1, capX) : full;
        for (int y = 1; y < h - 1; ++y) {
            p.setPen(RowColour(1, y, h));
            if (g >= 1) p.drawLine(1, y, g, y);
            if (full > g) {
                p.setPen(RowColour(2, y, h));
                p.drawLine(g, y, full, y);
            }
        }
    }
    if (capX >= 0 && capX < w) {
        p.setPen(Qt::red);
        p.drawLine(capX, 1, capX, h - 1);
    }
    if (FFullMax > 0 && FDivision > 0) {
        p.setPen(QColor(0x50, 0x50, 0x50));
        QFont f = p.font();
        f.setPixelSize(9);
        p.setFont(f);
        for (int i = 1; i <= 11; ++i) {
            const double units = i * FDivision;
            const int x = xOf(units * double(FMultiplier));
            const QString label = ShortNumber(units) + " " + QString::fromStdString(FMultiplierName);
            const int lw = p.fontMetrics().horizontalAdvance(label);
            // x grows with i, so the first label that would cross the right edge ends the ruler.
            if (x + lw / 2 >= w) break;
            if (i % 2 == 1) {
                p.drawLine(x, 1, x, 10);
                p.drawText(QRect(x - lw / 2 - 1, 12, lw + 2, h - 12), Qt::AlignHCenter | Qt::AlignTop, label);
            } else {
                p.drawLine(x, 1, x, 15);
            }
        }
    }
    return img;
}

void TfrmFileProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Render(size()));
}

void TfrmFileProgress::resizeEvent(QResizeEvent*) {
    update();
    if (!tmrRedraw.isActive()) tmrRedraw.start();
}
