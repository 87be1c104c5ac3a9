// The animated search indicator: a file-type picture with a magnifier circling in front of
// it, shown while a search or a scan runs. The magnifier's angle is one value for the whole
// program, so a search that starts again continues the circle where the last one stopped.
#pragma once

#include <QFrame>

class QLabel;
class QTimer;

// The magnifier's angle in radians (3.85 at start, never reset).
extern double SearchImageAngle;
// Where the magnifier stands at an angle: a circle of radius 8 around (8, 8).
QPoint SearchImagePosition(double Angle);

class TfrmSearchImage : public QFrame {
    Q_OBJECT
public:
    explicit TfrmSearchImage(QWidget* parent = nullptr);
    // Shows the 48-pixel picture IconIndex (a negative index keeps the pictures) on Background
    // (-1: none) and starts the magnifier; right to left nothing moves.
    void StartSearch(int IconIndex, int Background);
    // Stops the magnifier; the pictures stay.
    void StopSearch();
    bool IsMoving() const;
    // One tick of the move timer.
    void MoveStep();

    QLabel* imgBack = nullptr;
    QLabel* imgSearch = nullptr;
    QLabel* imgRightToLeft = nullptr;
    QTimer* tmrMove = nullptr;
};
