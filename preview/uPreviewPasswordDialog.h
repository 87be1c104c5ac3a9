// What the previewers show of a locked file: the panel that stands in for the file (the
// padlock, a text and, where a password can open the file, a button asking for it) and the
// password dialog: one masked line whose OK button is enabled only while something is typed.
// The previewer that asks keeps the typed password for the program run; neither the panel
// nor the dialog remembers anything.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class TfPreviewPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfPreviewPasswordDialog(QWidget* Owner);
    void SetLanguage(const QString& lngPasswordProtectedCaption, const QString& lngPleaseEnterPassword,
                     const QString& lngOk, const QString& lngCancel);
    QString Password() const;

    QLabel* lblCaption = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void edPasswordChange();
};

// Asks for a password in the dialog, with the previewers' texts, owned by Owner. True and
// the typed text on OK; false on Cancel or when Owner went away while the dialog was open.
bool AskPreviewPassword(QWidget* Owner, QString& Password);

// The panel of a locked file, a child of the previewer frame that floats over it: centred
// across the frame with a third of the free height above, kept there as the frame's size
// changes, its text wrapping when the frame is narrow. Hidden until the previewer shows it.
class TPreviewPasswordPanel : public QWidget {
    Q_OBJECT
public:
    // Without a button for a file no password opens (a previewer that only tells).
    TPreviewPasswordPanel(QWidget* Frame, const QImage& Padlock, bool WithButton);
    // Shows the panel in front of the frame's other widgets, or hides it.
    void ShowPanel(bool Value);

    QLabel* imgPassword = nullptr;
    QLabel* lblPassword = nullptr;
    QPushButton* btnPassword = nullptr;  // null without a button

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Place();
};
