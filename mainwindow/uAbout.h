// The about box: the product picture, the product name and version, a copyright line, the
// maker's web address and support e-mail address as links.
#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QRect>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The program's banner pictures (about, community, where-are-my-files): a soft gradient
// with the program's emblem and a title, drawn at run time; mirrored under right-to-left.
QImage DrawBanner(int Width, int Height, const QString& Title);
// Where a banner's title stands, and the bold font, as large as a sixth of the height at the
// most, at which the whole title fits there (its words wrapped, none cut).
QRect BannerTextRoom(int Width, int Height);
QFont BannerFont(const QFont& Base, int Width, int Height, const QString& Title);

// The frame of a banner dialog: a modal window on white named Name, laid out in one column
// without side margins whose first row is the banner (Banner, named imgMain). Returns the
// column, for the rest of the window.
QVBoxLayout* SetUpBannerDialog(QDialog* Dialog, const char* Name, QLabel*& Banner);
// The bottom row of a banner dialog: the OK button (btnOk, the default; it accepts the
// window) at the trailing end. Returns the row, for what stands before the button.
QHBoxLayout* AddBannerOkRow(QDialog* Dialog, QVBoxLayout* Column, QPushButton*& Ok, int Margin);
// Draws the banner of a banner dialog with Title on it.
void ShowBanner(QLabel* Banner, const QString& Title);

class TfAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfAbout(QWidget* parent = nullptr);

    QLabel* imgMain = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblWeb = nullptr;
    QLabel* lblSupport = nullptr;
    QPushButton* btnOk = nullptr;

    void ChangeLanguage();
    // What the two links open (the web page and the support page of the interface language).
    static QString WebUrl();
    static QString SupportUrl();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

TfAbout* fAbout();
