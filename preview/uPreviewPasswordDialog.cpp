/*
 * Runs the modal password dialog and places the panel that covers a locked file's frame.
 * AskPreviewPassword builds the dialog, gives it translated texts, waits for the user and copies
 * the typed text out only on acceptance. The panel stays outside the frame's layout, so it watches
 * the frame through an event filter and works out its own geometry after each resize. Dialog and
 * panel share no state: a previewer connects the panel's button and calls AskPreviewPassword
 * itself.
 */
#include "preview/uPreviewPasswordDialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"

// The English texts set here stand until SetLanguage replaces them.
TfPreviewPasswordDialog::TfPreviewPasswordDialog(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QStringLiteral("fPreviewPasswordDialog"));
    setWindowTitle(QStringLiteral("File is password protected"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    SetRightToLeftParams(this);
    auto* v = new QVBoxLayout(this);
    lblCaption = new QLabel(QStringLiteral("Please enter the password to open the file:"), this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setWordWrap(true);
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    lblCaption->setBuddy(edPassword);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    // The field starts empty and textChanged has not fired yet, so the button must be disabled by
    // hand; edPasswordChange keeps it in step from then on.
    btnOk->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    v->addWidget(lblCaption);
    v->addWidget(edPassword);
    v->addStretch(1);
    v->addLayout(buttons);
    connect(edPassword, &QLineEdit::textChanged, this, [this] { edPasswordChange(); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(334, 126);
    edPassword->setFocus();
}

void TfPreviewPasswordDialog::SetLanguage(const QString& lngPasswordProtectedCaption,
                                          const QString& lngPleaseEnterPassword, const QString& lngOk,
                                          const QString& lngCancel) {
    setWindowTitle(lngPasswordProtectedCaption);
    lblCaption->setText(lngPleaseEnterPassword);
    btnOk->setText(lngOk);
    btnCancel->setText(lngCancel);
}

QString TfPreviewPasswordDialog::Password() const { return edPassword->text(); }

void TfPreviewPasswordDialog::edPasswordChange() { btnOk->setEnabled(!edPassword->text().isEmpty()); }

// Password is written only after OK and keeps its value otherwise. A null Owner gives false
// whatever is typed, because the guard on it is null from the start.
bool AskPreviewPassword(QWidget* Owner, QString& Password) {
    // exec runs a nested event loop in which Owner can be destroyed, taking its child dialog with
    // it. Both guarded pointers then turn null instead of dangling.
    QPointer<QWidget> owner(Owner);
    QPointer<TfPreviewPasswordDialog> dialog = new TfPreviewPasswordDialog(Owner);
    dialog->SetLanguage(QString::fromStdString(Txt(s_PreviewMain, 35)), QString::fromStdString(Txt(s_PreviewMain, 36)),
                        QString::fromStdString(Txt(e_Controls, 0)), QString::fromStdString(Txt(e_Controls, 1)));
    const int result = dialog->exec();
    bool ok = false;
    if (dialog && owner && result == QDialog::Accepted) {
        Password = dialog->Password();
        ok = !Password.isEmpty();
    }
    // Deleting null does nothing, which covers a dialog that already went with its owner.
    delete dialog.data();
    return ok;
}

// ---------------------------------------------------------------------------

namespace {
// The panel's size where the frame has room for it.
constexpr int kPanelWidth = 244;
constexpr int kPanelHeight = 77;
}  // namespace

// Frame must not be null, since the filter is installed on it. The texts are left empty for the
// previewer to set.
TPreviewPasswordPanel::TPreviewPasswordPanel(QWidget* Frame, const QImage& Padlock, bool WithButton) : QWidget(Frame) {
    setObjectName(QStringLiteral("pnPassword"));
    auto* g = new QGridLayout(this);
    g->setContentsMargins(6, 6, 6, 6);
    imgPassword = new QLabel(this);
    imgPassword->setObjectName(QStringLiteral("imgPassword"));
    imgPassword->setFixedSize(48, 48);
    imgPassword->setPixmap(QPixmap::fromImage(Padlock));
    lblPassword = new QLabel(this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    lblPassword->setWordWrap(true);
    g->addWidget(imgPassword, 0, 0, 2, 1, Qt::AlignTop);
    g->addWidget(lblPassword, 0, 1);
    if (WithButton) {
        btnPassword = new QPushButton(this);
        btnPassword->setObjectName(QStringLiteral("btnPassword"));
        g->addWidget(btnPassword, 1, 1, Qt::AlignLeft);
    }
    Frame->installEventFilter(this);
    hide();
}

// Place is called here because the event filter ignores resizes while the panel is hidden, so the
// old geometry may be out of date.
void TPreviewPasswordPanel::ShowPanel(bool Value) {
    setVisible(Value);
    if (!Value) return;
    Place();
    raise();
}

bool TPreviewPasswordPanel::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == parentWidget() && (Event->type() == QEvent::Resize || Event->type() == QEvent::Show) && isVisible())
        Place();
    return QWidget::eventFilter(Watched, Event);
}

// In a 600x377 frame a panel of 244x77 lands at x = (600-244)/2 = 178 and y = (377-77)/3 = 100. A
// 200 pixel wide frame narrows it to 200 at x = 0, and a frame lower than the panel gives y = 0.
void TPreviewPasswordPanel::Place() {
    const QWidget* frame = parentWidget();
    if (!frame) return;
    // Its own size, narrowed to a narrow frame (the text then wraps and the panel grows down).
    const QSize hint = sizeHint();
    const int w = std::max(1, std::min(std::max(kPanelWidth, hint.width()), frame->width()));
    // A layout without height-for-width yields -1, which always loses in the maximum below.
    const int forWidth = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : -1;
    const int h = std::max({kPanelHeight, hint.height(), forWidth});
    setGeometry((frame->width() - w) / 2, std::max(0, (frame->height() - h) / 3), w, h);
}
