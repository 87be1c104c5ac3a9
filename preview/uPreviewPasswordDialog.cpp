#include "preview/uPreviewPasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "common/gui/uControls.h"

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

bool AskPreviewPassword(QWidget* Owner, QString& Password) {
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
    delete dialog.data();
    return ok;
}
