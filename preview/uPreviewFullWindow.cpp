/*
 * Runs a modal full-screen dialog around a preview pane and keeps the dialog for the next use.
 * ShowPreviewFullWindowForm stores the file number and the list flag before exec, because
 * showEvent reads them to load the file.
 */
#include "preview/uPreviewFullWindow.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "preview/uPreview.h"

namespace {
// The dialog belongs to the window active at its making and is deleted with it; the QPointer then
// turns null and the next call makes a new one.
QPointer<TfPreviewFullWindow> gFullWindow;
}

TfPreviewFullWindow* PreviewFullWindow() {
    if (!gFullWindow) gFullWindow = new TfPreviewFullWindow(QApplication::activeWindow());
    return gFullWindow;
}

void ShowPreviewFullWindowForm(int FileNumber, bool IsRecoveryListPreview) {
    TfPreviewFullWindow* w = PreviewFullWindow();
    if (!w || w->isVisible()) return;
    w->FileNumber = FileNumber;
    w->IsRecoveryListPreview = IsRecoveryListPreview;
    w->setWindowState(Qt::WindowFullScreen);
    w->exec();
    if (w->frPreview) w->frPreview->ClearPreview();
}

TfPreviewFullWindow::TfPreviewFullWindow(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fPreviewFullWindow"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    frPreview = new TfrPreview(this);
    frPreview->SetFrameToFullScreen();
    frPreview->OnClose = [this] { close(); };
    l->addWidget(frPreview);
    tmrSetFocus.setInterval(200);
    connect(&tmrSetFocus, &QTimer::timeout, this, [this] {
        ++SetFocusTimerCount;
        if (frPreview) frPreview->SetFocusToShowed();
        if (SetFocusTimerCount >= 4) tmrSetFocus.stop();
    });
}

void TfPreviewFullWindow::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    frPreview->ChangeInterfaceStyle();
    frPreview->ChangeLanguage();
    frPreview->PreviewFile(FileNumber, IsRecoveryListPreview);
    // Without the reset, a second showing would start from the old count of four and stop after a
    // single tick.
    SetFocusTimerCount = 0;
    tmrSetFocus.start();
}

void TfPreviewFullWindow::AppMessage(QEvent* Msg, bool& Handled) {
    if (isVisible() && frPreview) frPreview->AppMessage(Msg, Handled);
}
