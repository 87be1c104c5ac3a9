#include "common/gui/uHelp.h"
#include "mainwindow/uDeepAnalyseMessage.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSignatures.h"
#include "mainwindow/uMain.h"

namespace {
QPointer<TfDeepAnalyseMessage> gPrompt;
const char* const kInfo =
    "A deep analysis reads every sector of the drive and finds files by their signatures, even where "
    "no file system describes them any more. Choose which kinds of files to look for.";

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

TfDeepAnalyseMessage* DeepAnalyseMessage() {
    if (!gPrompt) gPrompt = new TfDeepAnalyseMessage(fMain);
    return gPrompt;
}

// ---------------------------------------------------------------------------
// The file-types page

TfrmDeepFileTypes::TfrmDeepFileTypes(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMasterFileTypes"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    rbAll = new QRadioButton(QString::fromStdString(Txt(MasterFileTypes, 2)), this);
    rbTypes = new QRadioButton(QString::fromStdString(Txt(MasterFileTypes, 4)), this);
    tvFileTypes = new QTreeWidget(this);
    tvFileTypes->setObjectName(QStringLiteral("tvFileTypes"));
    tvFileTypes->setHeaderHidden(true);
    v->addWidget(rbAll);
    v->addWidget(rbTypes);
    v->addWidget(tvFileTypes, 1);
    connect(rbAll, &QRadioButton::toggled, this, [this](bool all) { tvFileTypes->setEnabled(!all); });
}

void TfrmDeepFileTypes::PrepareInfo() {
    tvFileTypes->clear();
    std::vector<QTreeWidgetItem*> groups;
    for (int32_t caption : ShortFileTypeGroups) {
        auto* g = new QTreeWidgetItem(tvFileTypes, {QString::fromStdString(Txt(MasterFileTypes, size_t(std::max(0, caption))))});
        g->setFlags(g->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        g->setCheckState(0, Qt::Checked);
        groups.push_back(g);
    }
    for (const TMasterFileType& t : ShortFileTypes) {
        QTreeWidgetItem* parent = (t.Group >= 0 && size_t(t.Group) < groups.size()) ? groups[size_t(t.Group)] : nullptr;
        const QString text = QString::fromStdString(t.Caption.empty() ? t.Ext : t.Caption);
        auto* item = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem(tvFileTypes, {text});
        item->setData(0, Qt::UserRole, QString::fromStdString(Upper(t.Ext)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
    }
    tvFileTypes->expandAll();
    rbAll->setChecked(true);
    tvFileTypes->setEnabled(false);
}

void TfrmDeepFileTypes::GetFiles(TMasterFile& Files) const {
    Files = TMasterFile{};
    Files.FileChoice = rbAll->isChecked() ? fcAll : fcTypes;
    for (QTreeWidgetItemIterator it(tvFileTypes); *it; ++it) {
        const QString ext = (*it)->data(0, Qt::UserRole).toString();
        if (!ext.isEmpty() && (*it)->checkState(0) == Qt::Checked) Files.FileTypes.push_back(ext.toStdString());
    }
}

bool TfrmDeepFileTypes::IsFilesChosen() const {
    if (rbAll->isChecked()) return true;
    TMasterFile f;
    GetFiles(f);
    return !f.FileTypes.empty();
}

void TfrmDeepFileTypes::SetChosenTypes(const std::vector<std::string>& Exts) {
    rbTypes->setChecked(true);
    for (QTreeWidgetItemIterator it(tvFileTypes); *it; ++it) {
        const std::string ext = (*it)->data(0, Qt::UserRole).toString().toStdString();
        if (ext.empty()) continue;
        const bool on = std::find(Exts.begin(), Exts.end(), Upper(ext)) != Exts.end();
        (*it)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
}

// ---------------------------------------------------------------------------
// The prompt

TfDeepAnalyseMessage::TfDeepAnalyseMessage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fDeepAnalyseMessage"));
    setModal(true);
    resize(594, 422);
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
    frmMasterFileTypes = new TfrmDeepFileTypes(this);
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
    frmMasterFileTypes->PrepareInfo();
    btnOk->setFocus();
}

void TfDeepAnalyseMessage::btnOkClick() {
    if (frmMasterFileTypes->IsFilesChosen()) {
        frmMasterFileTypes->GetFiles(FileTypes);
        accept();
        return;
    }
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(MasterFileTypes, 12));
    frmMasterFileTypes->tvFileTypes->setFocus();
}

bool TfDeepAnalyseMessage::CanFileBeAdded(const std::string& anExt) const {
    try {
        if (FileTypes.FileChoice != TfrmDeepFileTypes::fcTypes) return true;
        const std::string e = Upper(anExt);
        for (const std::string& t : FileTypes.FileTypes)
            if (Upper(t) == e) return true;
        return false;
    } catch (...) {
        return false;
    }
}
