// The hex viewer's search window: see the header.
#include "sectortools/uHexViewerSearch.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "gui/uBitmap.h"
#include "gui/uGuiFunctions.h"
#include "gui/uQtText.h"
#include "gui/uSearchImage.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uGeneral.h"
#include "gui/uStyle.h"
#include "engine/e_uFailures.h"

namespace {
// Shows a modal window that runs a search callback and displays how far it has come. Showing the
// window starts a one-shot timer, whose handler calls OnRunSearch and closes the window when that
// returns. The callback runs on the window's own thread, so progress and Cancel work only while
// messages are pumped during the search. SetProgress just stores numbers, which a second timer
// puts on the label. OnRunSearch has to be set before the window is shown.
std::string Whole(int64_t n) { return FormatFloatShort(double(n), 15, 0, true); }
}  // namespace

TfHexViewerSearch::TfHexViewerSearch(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fHexViewerSearch"));
    setModal(true);
    setFixedSize(300, 130);
    if (IsRightToLeft) setLayoutDirection(Qt::RightToLeft);
    frmSearchImage = new TfrmSearchImage(this);
    frmSearchImage->move(14, 14);
    lblInfo = new QLabel(this);
    QFont bold = lblInfo->font();
    bold.setBold(true);
    lblInfo->setFont(bold);
    lblInfo->setGeometry(84, 22, 200, 20);
    lblSector = new QLabel(QStringLiteral("Sector 0 of 0"), this);
    lblSector->setObjectName(QStringLiteral("lblSector"));
    lblSector->setGeometry(84, 46, 200, 20);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setDefault(true);
    btnCancel->setGeometry(300 - 14 - 90, 130 - 12 - 26, 90, 26);
    tmrRunCode = new QTimer(this);
    tmrRunCode->setInterval(1);
    // One shot for each showing: the short delay lets showEvent finish before the search occupies
    // the thread.
    tmrRunCode->setSingleShot(true);
    tmrProgress = new QTimer(this);
    tmrProgress->setInterval(300);
    connect(tmrRunCode, &QTimer::timeout, this, [this] {
        // The window may be deleted while the search pumps messages; the guarded pointer then
        // turns null and close is not called.
        QPointer<TfHexViewerSearch> self(this);
        try {
            if (OnRunSearch) OnRunSearch();
        } catch (...) {
            NoteCaughtException("hex search");
        }
        if (self) close();
    });
    connect(tmrProgress, &QTimer::timeout, this, &TfHexViewerSearch::ShowProgress);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // The flag is cleared before messages are pumped, so code that runs meanwhile already sees
        // the search as ended.
        IsSearching = false;
        PumpMessages();
        close();
    });
    ChangeLanguage();
    ChangeColors(IsVista);
}

void TfHexViewerSearch::SetProgress(int64_t aSectorNumber, int64_t aSectorsCount) {
    FSectorNumber = aSectorNumber;
    FSectorsCount = aSectorsCount;
    // The first call starts the timer, so the label first appears 300 ms later; further calls cost
    // two assignments and do not restart the interval.
    if (!tmrProgress->isActive()) tmrProgress->start();
}

void TfHexViewerSearch::ShowProgress() {
    lblSector->setText(Q(Fmt(FormText(::HexViewer, 74, "Sector %s of %s"), Whole(FSectorNumber), Whole(FSectorsCount))));
    lblSector->show();
}

void TfHexViewerSearch::ChangeLanguage() {
    lblInfo->setText(Q(FormText(::HexViewer, 75, "Searching...")));
    btnCancel->setText(Q(Txt(e_Controls, 1).empty() ? std::string("Cancel") : Txt(e_Controls, 1)));
}

// The form and the labels take their colours through palettes; the frame and line colours are kept
// for paintEvent, hence the update.
void TfHexViewerSearch::ChangeColors(bool VistaStyle) {
    const TProgressColors c = ProgressWindowColors(palette(), VistaStyle);
    frame_ = c.Frame;
    line_ = c.Line;
    QPalette p = palette();
    p.setColor(QPalette::Window, c.Form);
    setPalette(p);
    setAutoFillBackground(true);
    for (auto [l, colour] : {std::pair{lblInfo, c.Info}, std::pair{lblSector, c.Progress}}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, colour);
        l->setPalette(lp);
    }
    update();
}

void TfHexViewerSearch::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Hides the numbers of an earlier search until ShowProgress has new ones.
    lblSector->hide();
    frmSearchImage->StartSearch(SearchImage, -1);
    tmrRunCode->start();
}

void TfHexViewerSearch::closeEvent(QCloseEvent* e) {
    // Closing before the shot has fired means the search does not start.
    tmrRunCode->stop();
    tmrProgress->stop();
    frmSearchImage->StopSearch();
    QDialog::closeEvent(e);
    if (e->isAccepted()) done(QDialog::Accepted);
}

void TfHexViewerSearch::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Going through the button clears IsSearching as well; the default Escape handling of
        // QDialog would only dismiss the window.
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfHexViewerSearch::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    QPainter p(this);
    p.setPen(frame_);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(line_);
    // The button's top is 130 - 12 - 26 = 92, so the separating line lies at 82.
    const int y = btnCancel->geometry().top() - 10;
    p.drawLine(1, y, width() - 2, y);
}

// If the window has been destroyed, the pointer is null and the next call makes a new one.
TfHexViewerSearch* HexViewerSearch() {
    static QPointer<TfHexViewerSearch> instance;
    if (!instance) instance = new TfHexViewerSearch(nullptr);
    return instance;
}

void ShowHexViewerSearch(QWidget* Viewer) {
    TfHexViewerSearch* w = HexViewerSearch();
    // A call that arrives while the window is up returns at once, so exec is not nested.
    if (!w || w->isVisible()) return;
    if (Viewer) {
        const QRect g = Viewer->frameGeometry();
        // With a viewer at left 100 and 800 wide, the window goes to 100 + 400 - 150 = 350.
        w->move(g.left() + g.width() / 2 - w->width() / 2, g.top() + g.height() / 2 - w->height() / 2);
    }
    w->exec();
}
