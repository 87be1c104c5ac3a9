// The community window: a picture, a line of text and six picture buttons that open the
// maker's pages in the user's web browser (the button of Tag 3 stays hidden; four buttons
// have a page of their own for Russian and Ukrainian).
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;

class TfCommunity : public QDialog {
    Q_OBJECT
public:
    explicit TfCommunity(QWidget* parent = nullptr);

    QLabel* imgMain = nullptr;
    QLabel* lblInfo = nullptr;
    QPushButton* btnOk = nullptr;
    QToolButton* Buttons[6] = {};

    // The page the button of Tag opens for the interface language; empty for none.
    static QString PageOf(int Tag);
    void ChangeLanguage();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

TfCommunity* fCommunity();
