// The indicator is a 60 x 48 frame: the file picture at (12, 0), the magnifier moving on a
// circle around (8, 8). Right to left the frame shows one composed picture instead, placed
// as the mirrored layout would place the two pictures, and nothing moves.
#include "gui/uSearchImage.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "common/e_uLanguage.h"
#include "gui/uSystemIcons.h"

double SearchImageAngle = 3.85;

// The result stays within 0..16 on both axes, so the 32-pixel magnifier does not leave the
// 48-pixel height. At 3.85 it is (-6 + 8, -5 + 8) = (2, 3).
QPoint SearchImagePosition(double Angle) {
    return QPoint(int(std::lround(8.0 * std::cos(Angle))) + 8, int(std::lround(8.0 * std::sin(Angle))) + 8);
}

namespace {
// Gives an empty picture, not a failure, when no list is set for the size yet.
QPixmap Picture(int Size, int Index) {
    const TImageList* list = ImageList(Size);
    return list ? list->Picture(Index) : QPixmap();
}
}  // namespace

TfrmSearchImage::TfrmSearchImage(QWidget* parent) : QFrame(parent) {
    setFixedSize(60, 48);
    imgBack = new QLabel(this);
    imgBack->setGeometry(12, 0, 48, 48);
    imgBack->setAttribute(Qt::WA_TranslucentBackground);
    // Created after imgBack, so it is stacked in front of it.
    imgSearch = new QLabel(this);
    imgSearch->setGeometry(0, 12, 32, 32);
    imgSearch->setAttribute(Qt::WA_TranslucentBackground);
    imgRightToLeft = new QLabel(this);
    imgRightToLeft->setGeometry(0, 0, 60, 48);
    imgRightToLeft->hide();
    tmrMove = new QTimer(this);
    tmrMove->setInterval(100);
    connect(tmrMove, &QTimer::timeout, this, &TfrmSearchImage::MoveStep);
}

void TfrmSearchImage::MoveStep() {
    // About 42 ticks make a full circle, some 4.2 seconds at the 100 ms interval.
    SearchImageAngle += 0.15;
    imgSearch->move(SearchImagePosition(SearchImageAngle));
}

void TfrmSearchImage::StartSearch(int IconIndex, int Background) {
    try {
        if (IconIndex >= 0) {
            if (!IsRightToLeft) {
                // Puts the magnifier on the circle at once instead of at the first tick 100 ms
                // later.
                MoveStep();
                imgBack->setPixmap(Picture(48, IconIndex));
                imgSearch->setPixmap(Picture(32, IconSearch));
            } else {
                QPixmap composed(size());
                // Background is 0x00BBGGRR, so the low byte is red.
                if (Background >= 0)
                    composed.fill(QColor(Background & 0xFF, (Background >> 8) & 0xFF, (Background >> 16) & 0xFF));
                else
                    composed.fill(Qt::transparent);
                QPainter p(&composed);
                // Mirrored x is the width minus the left edge minus the picture's width: 60 - 12 -
                // 48 = 0 for the file and 60 - 0 - 32 = 28 for the magnifier.
                p.drawPixmap(width() - 12 - 48, 0, Picture(48, IconIndex));
                p.drawPixmap(width() - 0 - 32, 12, Picture(32, IconSearch));
                p.end();
                imgRightToLeft->setPixmap(composed);
            }
        }
        // Runs for a negative index too, so the language direction at this moment decides which
        // labels show.
        imgBack->setVisible(!IsRightToLeft);
        imgSearch->setVisible(!IsRightToLeft);
        imgRightToLeft->setVisible(IsRightToLeft);
        if (!IsRightToLeft) tmrMove->start();
    } catch (...) {
        // An animation only: the search goes on.
    }
}

void TfrmSearchImage::StopSearch() { tmrMove->stop(); }

bool TfrmSearchImage::IsMoving() const { return tmrMove->isActive(); }
