/*
 * Builds a modal window with a header, a stack of empty pages beside a picture, and a row of
 * buttons, and keeps it large enough for the page on show. The constructor creates the widgets
 * once; the button captions come later from SetButtonTexts and ApplyPageState. ApplyPageState sets
 * the buttons and picture for a page, then measures through FitToPages, at once and again from the
 * event loop. IsRightToLeft is read when a caption or the picture is made, so the reading
 * direction must be settled before those calls.
 */
#include "gui/uWizardFrame.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "gui/uQtText.h"

// The widgets belong to the window or to one of its panels, so Qt deletes them with it and the
// member pointers only give access.
TWizardFrame::TWizardFrame(QWidget* parent, int PageCount, Qt::WindowFlags flags) : QDialog(parent, flags) {
    setModal(true);
    setMinimumSize(600, 400);
    FitWindowToScreenWhenShown(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const TWizardHeader header = AddWizardHeader(this, root);
    pnTop = header.Panel;
    lblHeading = header.Heading;
    lblComments = header.Comments;
    imgLogo = header.Logo;

    pnMain = new QWidget(this);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    auto* main = new QHBoxLayout(pnMain);
    main->setContentsMargins(12, 8, 12, 11);
    imgWizard = new QLabel(pnMain);
    imgWizard->setObjectName(QStringLiteral("imgWizard"));
    imgWizard->setFixedSize(140, 285);
    // A hidden widget takes no room in a layout, so the pages have the full width until a page
    // state asks for the picture.
    imgWizard->setVisible(false);
    main->addWidget(imgWizard, 0, Qt::AlignTop);
    pcMain = new QStackedWidget(pnMain);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    // The stack and Sheets are filled in the same order, so Sheets[i] is also page i of pcMain.
    for (int i = 0; i < PageCount; ++i) {
        auto* sheet = new QWidget(pcMain);
        sheet->setObjectName(QStringLiteral("ts%1").arg(i));
        auto* l = new QVBoxLayout(sheet);
        l->setContentsMargins(0, 0, 0, 0);
        pcMain->addWidget(sheet);
        Sheets.push_back(sheet);
    }
    main->addWidget(pcMain, 1);
    root->addWidget(pnMain, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* lineBox = new QHBoxLayout;
    lineBox->setContentsMargins(12, 0, 12, 0);
    lineBox->addWidget(line);
    root->addLayout(lineBox);
    pnButtons = new QWidget(this);
    pnButtons->setObjectName(QStringLiteral("pnButtons"));
    pnButtons->setFixedHeight(45);
    auto* buttons = new QHBoxLayout(pnButtons);
    buttons->setContentsMargins(12, 10, 12, 10);
    buttons->setSpacing(0);
    auto makeButton = [this](const char* name) {
        auto* b = new QPushButton(pnButtons);
        b->setObjectName(QString::fromLatin1(name));
        // 75 pixels at the least, wider when a caption needs it ("Восстановить >").
        b->setMinimumWidth(75);
        b->setFixedHeight(25);
        // With a fixed policy the button takes the width its caption asks for, but never under the
        // minimum; the stretch after Help takes up the rest of the row.
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Buttons in a dialog are auto-default unless told otherwise, and the focused one would
        // then take Enter. Switched off here, Enter goes to Next, the default button.
        b->setAutoDefault(false);
        return b;
    };
    btnHelp = makeButton("btnHelp");
    btnBack = makeButton("btnBack");
    btnNext = makeButton("btnNext");
    btnClose = makeButton("btnClose");
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnBack);
    buttons->addSpacing(4);
    buttons->addWidget(btnNext);
    buttons->addSpacing(40);
    buttons->addWidget(btnClose);
    root->addWidget(pnButtons);
    btnNext->setDefault(true);

    actHelp = new QAction(this);
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    // The action stands in no menu, so its shortcut works only because it is added to the window
    // itself.
    addAction(actHelp);
    connect(actHelp, &QAction::triggered, this, &TWizardFrame::actHelpExecute);
    connect(btnHelp, &QPushButton::clicked, this, &TWizardFrame::actHelpExecute);
}

// HelpPage is read at the time of the call, so changing the field is enough to change the topic
// for both F1 and the button.
void TWizardFrame::actHelpExecute() { ShowHelpTopic(HelpPage); }

void TWizardFrame::SetNextCaption(const QString& Text, bool WithArrow) {
    QString t = Text;
    // The caption "Next" becomes "Next >" from left to right and "< Next" from right to left.
    if (WithArrow) t = IsRightToLeft ? QStringLiteral("< ") + t : t + QStringLiteral(" >");
    btnNext->setText(t);
}

void TWizardFrame::ApplyPageState(const TPageState& State) {
    btnBack->setVisible(State.BackVisible);
    btnBack->setEnabled(State.BackEnabled);
    btnNext->setEnabled(State.NextEnabled);
    btnClose->setEnabled(State.CloseEnabled);
    // Set before the window is measured, since a visible picture adds its fixed width to what the
    // layout needs.
    imgWizard->setVisible(State.Picture);
    SetNextCaption(State.Next, State.Arrow);
    FitToPages();
    // Once more when the page has been laid out and drawn in its style.
    QTimer::singleShot(0, this, &TWizardFrame::FitToPages);
}

// Only ever grows the window; a page that needs less leaves the size as it is. That makes it
// harmless to run twice for one page.
void TWizardFrame::FitToPages() {
    QLayout* root = layout();
    if (!root) return;
    // The page shown has just taken its texts: the sizes its controls ask for (in their
    // style) and what the layouts up to the window keep of them are measured anew.
    if (QWidget* page = pcMain->currentWidget()) {
        for (QWidget* w : page->findChildren<QWidget*>()) {
            w->ensurePolished();
            w->updateGeometry();
        }
        for (QWidget* w = page; w && w != this; w = w->parentWidget()) w->updateGeometry();
    }
    // The layout caches its sizes: dropping them and laying out again makes the minimum read next
    // belong to the page now on show.
    root->invalidate();
    root->activate();
    // The larger of each dimension counts: a layout that needs 700 by 380 gives 700 by 400 under
    // the window's own minimum of 600 by 400.
    const QSize need = root->minimumSize().expandedTo(minimumSize());
    if (need.width() <= width() && need.height() <= height()) return;
    QSize grown = size().expandedTo(need);
    if (const QScreen* screen = this->screen()) {
        // The frame's own edges stay on the screen too.
        const QSize frame = frameGeometry().size() - size();
        // The order matters: the size is first cut to the screen's free area less the frame, then
        // raised back to the present size, so a window already larger than that area is not
        // shrunk.
        grown = grown.boundedTo(screen->availableGeometry().size() - frame).expandedTo(size());
    }
    resize(grown);
}

// Next is left out because its caption belongs to the page state. The arrow of Back points the
// opposite way to that of Next.
void TWizardFrame::SetButtonTexts() {
    actHelp->setText(Q(Txt(e_Controls, 2)));
    btnHelp->setText(Q(Txt(e_Controls, 2)));
    const QString back = Q(Txt(e_Controls, 17));
    btnBack->setText(IsRightToLeft ? back + QStringLiteral(" >") : QStringLiteral("< ") + back);
    btnClose->setText(Q(Txt(e_Controls, 11)));
}

// Draws once: a label that already has a picture is left alone, so the direction at the first
// drawing decides whether it is mirrored.
void TWizardFrame::DrawWizardPicture() {
    if (!imgWizard->pixmap().isNull()) return;
    QPixmap band(imgWizard->size());
    QPainter p(&band);
    QLinearGradient g(0, 0, 0, band.height());
    g.setColorAt(0, QColor(0x2f, 0x6f, 0xb5));
    g.setColorAt(1, QColor(0xdd, 0xea, 0xf7));
    p.fillRect(band.rect(), g);
    // Centres the emblem across the band: at a width of 140 it starts at (140 - 96) / 2 = 22.
    p.drawPixmap((band.width() - 96) / 2, 40, QIcon(QStringLiteral(":/mainwindow/master.svg")).pixmap(96, 96));
    // Painting has to end before the pixmap is converted or handed to the label.
    p.end();
    imgWizard->setPixmap(IsRightToLeft ? QPixmap::fromImage(band.toImage().mirrored(true, false)) : band);
}
