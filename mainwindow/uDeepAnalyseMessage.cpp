/*
 * Asks which file types a deep analysis should look for and then serves as the filter for that
 * choice. The OK button copies the selection from the embedded file-type page into FileTypes, and
 * CanFileBeAdded reads it from there, so the prompt object has to live on after it closes. For
 * that reason a single instance is kept and handed out by DeepAnalyseMessage.
 */
#include "gui/uHelp.h"
#include "gui/uControls.h"
#include "mainwindow/uDeepAnalyseMessage.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QLayout>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uMain.h"
#include "engine/e_uFailures.h"

namespace {
QPointer<TfDeepAnalyseMessage> gPrompt;
const char* const kInfo =
    "A deep analysis reads every sector of the drive and finds files by their signatures, even where "
    "no file system describes them any more. Choose which kinds of files to look for.";

std::string Upper(std::string s) {
    // The cast matters: toupper is undefined for negative values, which a plain char above 127 may
    // have. The conversion goes byte by byte, so it suits plain ASCII extensions.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

TfDeepAnalyseMessage* DeepAnalyseMessage() {
    if (!gPrompt) gPrompt = new TfDeepAnalyseMessage(fMain);
    return gPrompt;
}

// ---------------------------------------------------------------------------
// The prompt

TfDeepAnalyseMessage::TfDeepAnalyseMessage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fDeepAnalyseMessage"));
    setModal(true);
    resize(594, 422);
    FitWindowToScreenWhenShown(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* pnTop = new QWidget(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    pnTop->setAutoFillBackground(true);
    QPalette tp = pnTop->palette();
    tp.setColor(QPalette::Window, Qt::white);
    pnTop->setPalette(tp);
    auto* th = new QHBoxLayout(pnTop);
    lblInfo = new QLabel(pnTop);
    lblInfo->setWordWrap(true);
    imgLogo = new QLabel(pnTop);
    imgLogo->setFixedSize(48, 48);
    imgLogo->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
    th->addWidget(lblInfo, 1);
    th->addWidget(imgLogo);
    v->addWidget(pnTop);
    frmMasterFileTypes = new TfrmMasterFileTypes(this);
    frmMasterFileTypes->layout()->setContentsMargins(8, 8, 8, 8);
    v->addWidget(frmMasterFileTypes, 1);
    auto* pnButtons = new QHBoxLayout();
    pnButtons->setContentsMargins(8, 8, 8, 8);
    btnHelp = new QPushButton(this);
    btnOk = new QPushButton(this);
    btnCancel = new QPushButton(this);
    btnOk->setDefault(true);
    pnButtons->addWidget(btnHelp);
    pnButtons->addStretch(1);
    pnButtons->addWidget(btnOk);
    pnButtons->addWidget(btnCancel);
    v->addLayout(pnButtons);
    connect(btnOk, &QPushButton::clicked, this, &TfDeepAnalyseMessage::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] {
        ShowHelpTopic("using_content_aware.htm");
    });
    // Runs last because it sets the texts of the label and all three buttons.
    ChangeLanguage();
}

void TfDeepAnalyseMessage::ChangeLanguage() {
    setWindowTitle(QString::fromStdString(Txt(e_General, 18)));
    lblInfo->setText(QString::fromStdString(FormText(Message, 4, kInfo)));
    btnOk->setText(QString::fromStdString(Txt(e_Controls, 0)));
    btnCancel->setText(QString::fromStdString(Txt(e_Controls, 1)));
    btnHelp->setText(QString::fromStdString(Txt(e_Controls, 2)));
}

void TfDeepAnalyseMessage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The page is prepared anew on every show, not just once in the constructor, because the same
    // dialog object is reused.
    frmMasterFileTypes->PrepareInfo(true);
    // The focus goes to OK, so the keyboard can confirm the prompt at once.
    btnOk->setFocus();
}

void TfDeepAnalyseMessage::btnOkClick() {
    if (frmMasterFileTypes->IsFilesChosen()) {
        // The choice is stored before accept, so it is in place when the caller learns that the
        // dialog was accepted. Cancel goes straight to reject and leaves the previous choice
        // untouched.
        frmMasterFileTypes->GetFiles(FileTypes);
        accept();
        return;
    }
    // With nothing chosen the dialog stays open, FileTypes keeps its old content and the focus
    // moves to the list where a type can be ticked.
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(MasterFileTypes, 12));
    frmMasterFileTypes->tvFileTypes->setFocus();
}

bool TfDeepAnalyseMessage::CanFileBeAdded(const std::string& anExt) const {
    try {
        // The type list counts only for fcTypes; with another choice each extension passes.
        if (FileTypes.FileChoice != fcTypes) return true;
        const std::string e = Upper(anExt);
        // The whole extension is compared without regard to case, dot included: ".jpg" matches
        // ".JPG", but "jpg" does not. An empty list matches nothing.
        for (const std::string& t : FileTypes.FileTypes)
            if (Upper(t) == e) return true;
        return false;
    } catch (...) {
        // An error counts as a refusal: it is noted with the extension and the file is left out.
        NoteCaughtException("deep analysis: file type " + anExt);
        return false;
    }
}
