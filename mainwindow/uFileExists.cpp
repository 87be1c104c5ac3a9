#include "mainwindow/uFileExists.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "common/uFunctions.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uRename.h"
#include "engine/e_uFailures.h"
#include "gui/uTableText.h"

TfFileExists::TfFileExists(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fFileExists"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    auto* pnTop = new QWidget(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    pnTop->setAutoFillBackground(true);
    QPalette p = pnTop->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    pnTop->setPalette(p);
    auto* top = new QHBoxLayout(pnTop);
    auto* labels = new QVBoxLayout();
    lblName = new QLabel(pnTop);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblName->setTextFormat(Qt::PlainText);
    QFont bold = lblName->font();
    bold.setBold(true);
    lblName->setFont(bold);
    lblPath = new QLabel(pnTop);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    lblPath->setTextFormat(Qt::PlainText);
    labels->addWidget(lblName);
    labels->addWidget(lblPath);
    imgLogo = new QLabel(pnTop);
    imgLogo->setFixedSize(48, 48);
    imgLogo->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    top->addLayout(labels, 1);
    top->addWidget(imgLogo);
    v->addWidget(pnTop);
    auto* mid = new QVBoxLayout();
    mid->setContentsMargins(8, 4, 8, 4);
    edNewFileName = new QLineEdit(this);
    edNewFileName->setObjectName(QStringLiteral("edNewFileName"));
    edNewFileName->installEventFilter(new TFileNameKeyFilter(edNewFileName));
    mid->addWidget(edNewFileName);
    v->addLayout(mid);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(8, 0, 8, 0);
    auto button = [&](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    btnReplace = button("btnReplace");
    btnReplaceAll = button("btnReplaceAll");
    btnSkip = button("btnSkip");
    btnSkipAll = button("btnSkipAll");
    btnRename = button("btnRename");
    btnRenameAll = button("btnRenameAll");
    btnRename->setDefault(true);
    v->addLayout(row);
    connect(btnReplace, &QPushButton::clicked, this, [this] { Answer(rrReplace); });
    connect(btnReplaceAll, &QPushButton::clicked, this, [this] { Answer(rrReplaceAll); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { Answer(rrSkip); });
    connect(btnSkipAll, &QPushButton::clicked, this, [this] { Answer(rrSkipAll); });
    connect(btnRenameAll, &QPushButton::clicked, this, [this] { Answer(rrRenameAll); });
    connect(btnRename, &QPushButton::clicked, this, &TfFileExists::btnRenameClick);
    connect(edNewFileName, &QLineEdit::returnPressed, this, &TfFileExists::btnRenameClick);
    resize(494, 184);
    ChangeLanguage();
}

void TfFileExists::ChangeLanguage() {
    setWindowTitle(T(s_FileExists, 0, "This file already exists"));
    btnReplace->setText(T(e_Controls, 5, "Replace"));
    btnReplaceAll->setText(T(e_Controls, 6, "Replace All"));
    btnSkip->setText(T(e_Controls, 7, "Skip"));
    btnSkipAll->setText(T(e_Controls, 8, "Skip All"));
    btnRename->setText(T(e_Controls, 9, "Rename"));
    btnRenameAll->setText(T(e_Controls, 10, "Rename All"));
    SetRightToLeftParams(this);
}

std::string TfFileExists::ShownPath(const std::string& aPath) {
    std::string p = aPath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

void TfFileExists::FillData(const std::string& aFileName, const std::string& aPath, const std::string& ReplaceFileName,
                            bool CanReplace) {
    try {
        const QString name = QString::fromStdString(SanitizeUtf8(aFileName));
        const QString path = QString::fromStdString(SanitizeUtf8(ShownPath(aPath)));
        lblName->setText(name);
        lblPath->setText(path);
        // The whole text as hint when the label cuts it.
        lblName->setToolTip(name);
        lblPath->setToolTip(path);
        edNewFileName->setText(QString::fromStdString(SanitizeUtf8(ReplaceFileName)));
        btnReplace->setVisible(CanReplace);
        btnReplaceAll->setVisible(CanReplace);
    } catch (...) {
        // Texts of the question only: the user still chooses what happens to the file.
    }
}

void TfFileExists::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    RenameResult = rrSkip;
    edNewFileName->setFocus();
    // The name up to its extension is selected.
    const QString t = edNewFileName->text();
    const int dot = t.lastIndexOf(QLatin1Char('.'));
    edNewFileName->setSelection(0, dot > 0 ? dot : t.size());
}

void TfFileExists::reject() {
    // Escape and the close box answer skip.
    RenameResult = rrSkip;
    QDialog::reject();
}

void TfFileExists::Answer(TRenameResult r) {
    RenameResult = r;
    done(QDialog::Accepted);
}

void TfFileExists::btnRenameClick() {
    try {
        edNewFileName->setText(edNewFileName->text().trimmed());
        const std::string name = edNewFileName->text().toStdString();
        if (name.empty()) {
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(s_FileExists, 1).empty() ? "Enter a file name." : Txt(s_FileExists, 1));
            edNewFileName->setFocus();
            return;
        }
        // A pasted name holding a folder separator or a control character, or "." and "..",
        // would leave the folder: refused like a found name.
        if (!IsValidFileName(name)) {
            ShowInvalidFileNameMessage();
            edNewFileName->setFocus();
            const int p = InvalidFileNameCharPos(name) - 1;
            if (p >= 0) edNewFileName->setSelection(p, 1);
            return;
        }
        Answer(rrRename);
    } catch (...) {
        NoteCaughtException("renaming a saved file");
    }
}

TfFileExists* fFileExists() {
    static QPointer<TfFileExists> w;
    if (!w) w = new TfFileExists(fMain);
    return w;
}

TRenameResult AskFileExists(const std::string& aFileName, const std::string& aPath, const std::string& ReplaceFileName,
                            bool CanReplace, std::string& NewFileName) {
    TfFileExists* d = fFileExists();
    d->FillData(aFileName, aPath, ReplaceFileName, CanReplace);
    if (d->parentWidget()) {
        const QPoint c = d->parentWidget()->geometry().center();
        d->move(c.x() - d->width() / 2, c.y() - d->height() / 2);
    }
    d->exec();
    NewFileName = d->edNewFileName->text().trimmed().toStdString();
    return d->RenameResult;
}
