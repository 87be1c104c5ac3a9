// The splash window: a borderless picture with transparent corners, centred on the screen.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

class TfSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfSplash(QWidget* parent = nullptr);
    // Milliseconds since the splash was shown (0 before that).
    qint64 ShownFor() const { return FShown.isValid() ? FShown.elapsed() : 0; }
    void ShowNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap FPicture;
    QElapsedTimer FShown;
};

// The splash of this run; freed by the main form's first showing.
extern TfSplash* fSplash;
// At least this long on screen, however fast the start.
inline constexpr int SplashMinimumMs = 1000;
