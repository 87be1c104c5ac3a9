// The window both wizards are built on: the white header band (heading, comment and logo),
// the side picture beside the stacked pages, and Help, Back, Next and Close under a line.
// F1 and Help show the help topic of the page on show (HelpPage).
#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;

class TWizardFrame : public QDialog {
    Q_OBJECT
public:
    TWizardFrame(QWidget* parent, int PageCount, Qt::WindowFlags flags);

    QWidget* pnTop = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* lblHeading = nullptr;
    QLabel* lblComments = nullptr;
    QWidget* pnMain = nullptr;
    QLabel* imgWizard = nullptr;
    QStackedWidget* pcMain = nullptr;
    std::vector<QWidget*> Sheets;  // one empty sheet a page, each with a layout for its form
    QWidget* pnButtons = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnClose = nullptr;
    QAction* actHelp = nullptr;
    std::string HelpPage = "rec.htm";

    // What a page shows of the buttons and of the side picture.
    struct TPageState {
        bool BackVisible = true;
        bool BackEnabled = true;
        bool NextEnabled = true;
        bool CloseEnabled = true;
        bool Picture = false;
        QString Next;       // the Next button's caption
        bool Arrow = true;  // with the arrow that points onwards
    };
    void ApplyPageState(const TPageState& State);
    // The Next button's caption, with the arrow on the side the language reads towards.
    void SetNextCaption(const QString& Text, bool WithArrow);
    // Help, Back and Close in the current language.
    void SetButtonTexts();
    // The side picture: the program's wizard emblem on a soft band, mirrored right to left.
    void DrawWizardPicture();

public slots:
    void actHelpExecute();

private:
    // A window smaller than its pages need (a font with taller lines than the pages were
    // drawn for) grows to their needs, within its screen, so that no control is squeezed.
    void FitToPages();
};
