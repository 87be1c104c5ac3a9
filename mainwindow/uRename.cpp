/*
 * Puts one name at a time before the user in a modal dialog and turns the answer into a result
 * code. Ask fills the old-name field first and then starts the event loop, because showing the
 * window runs FormShow, which loads the replacement options and copies the old name into the
 * editable field. btnRenameClick checks or repairs that text before it closes the dialog with
 * rcRename, and Ask then reads the name back from the field. Both the options and the dialog
 * object are kept between questions, so each showing sets the fields afresh.
 */
#include "mainwindow/uRename.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uDialogOwner.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSettingVars.h"
#include "mainwindow/uMain.h"
#include "engine/e_uFailures.h"

namespace {

// The result can point into t, so it must be used while t lives; the callers here turn it into a
// QString within the same expression.
const char* Or(const std::string& t, const char* fallback) { return t.empty() ? fallback : t.c_str(); }

// The 0-based position of the first refused character of a name, -1 when none.
int FirstInvalid(const QString& name) { return InvalidFileNameCharPos(name.toStdString()) - 1; }

}  // namespace

// Returning true eats the key press before the edit sees it. Keys without text, such as the
// arrows, go on to the base class.
bool TFileNameKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const QString t = static_cast<QKeyEvent*>(event)->text();
        // Control keys (Backspace, Enter ...) carry control characters and pass.
        if (!t.isEmpty() && t[0].unicode() >= 32 && t[0].unicode() != 127 && InvalidFileNameCharPos(t.toStdString()) != 0)
            return true;
    }
    return QObject::eventFilter(watched, event);
}

TfRename::TfRename(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fRename"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    lblOldFileName = new QLabel(this);
    edOldFileName = new QLineEdit(this);
    edOldFileName->setObjectName(QStringLiteral("edOldFileName"));
    edOldFileName->setReadOnly(true);
    edOldFileName->setEnabled(false);
    lblNewFileName = new QLabel(this);
    edNewFileName = new QLineEdit(this);
    edNewFileName->setObjectName(QStringLiteral("edNewFileName"));
    // The edit is the filter's parent, so the two are deleted together.
    edNewFileName->installEventFilter(new TFileNameKeyFilter(edNewFileName));
    lblOldFileName->setBuddy(edOldFileName);
    lblNewFileName->setBuddy(edNewFileName);
    grid->addWidget(lblOldFileName, 0, 0);
    grid->addWidget(edOldFileName, 1, 0, 1, 2);
    grid->addWidget(lblNewFileName, 2, 0);
    grid->addWidget(edNewFileName, 3, 0, 1, 2);
    cbReplaceSymbols = new QCheckBox(this);
    cbReplaceSymbols->setObjectName(QStringLiteral("cbReplaceSymbols"));
    edUnknownSymbols = new QLineEdit(QStringLiteral("_"), this);
    edUnknownSymbols->setObjectName(QStringLiteral("edUnknownSymbols"));
    edUnknownSymbols->setMaxLength(1);
    edUnknownSymbols->setFixedWidth(32);
    edUnknownSymbols->setEnabled(false);
    // The dialog filters this field itself, since a key here replaces the text instead of adding
    // to it.
    edUnknownSymbols->installEventFilter(this);
    grid->addWidget(cbReplaceSymbols, 4, 0);
    grid->addWidget(edUnknownSymbols, 4, 1, Qt::AlignRight);
    v->addLayout(grid);
    auto* bvLine = new QFrame(this);
    bvLine->setFrameShape(QFrame::HLine);
    bvLine->setFrameShadow(QFrame::Sunken);
    v->addWidget(bvLine);
    auto* buttons = new QHBoxLayout();
    btnSkip = new QPushButton(this);
    btnSkip->setObjectName(QStringLiteral("btnSkip"));
    btnSkipAll = new QPushButton(this);
    btnSkipAll->setObjectName(QStringLiteral("btnSkipAll"));
    btnRename = new QPushButton(this);
    btnRename->setObjectName(QStringLiteral("btnRename"));
    btnRename->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnRename);
    buttons->addWidget(btnSkip);
    buttons->addWidget(btnSkipAll);
    v->addLayout(buttons);
    connect(btnSkip, &QPushButton::clicked, this, [this] { done(rcSkip); });
    connect(btnSkipAll, &QPushButton::clicked, this, [this] { done(rcSkipAll); });
    connect(btnRename, &QPushButton::clicked, this, &TfRename::btnRenameClick);
    connect(cbReplaceSymbols, &QCheckBox::toggled, this, [this](bool on) {
        edUnknownSymbols->setEnabled(on);
        if (on && isVisible()) edUnknownSymbols->setFocus();
    });
    // Emitted for setText as well as for typing, so changes made by the code also update the
    // button.
    connect(edNewFileName, &QLineEdit::textChanged, this, [this] { UpdateRenameEnabled(); });
    resize(345, 199);
    ChangeLanguage();
}

void TfRename::LoadSaveOptions(bool Load) {
    auto& mr = Settings.Master_Recovery;
    if (Load) {
        cbReplaceSymbols->setChecked(mr.CanReplaceSymbols);
        // The field's maximum length of 1 cuts a longer stored text: "ab" would show as "a".
        edUnknownSymbols->setText(QString::fromStdString(mr.UnknownSymbols));
        // The toggled signal comes only when the box changes, so the field's state is set here in
        // either case.
        edUnknownSymbols->setEnabled(cbReplaceSymbols->isChecked());
    } else {
        mr.CanReplaceSymbols = cbReplaceSymbols->isChecked();
        mr.UnknownSymbols = edUnknownSymbols->text().toStdString();
    }
}

// IsFolder picks the texts: 1, 4 and 5 for a folder, 0, 2 and 3 for a file. It can differ from one
// question to the next, so FormShow calls this again.
void TfRename::ChangeLanguage() {
    try {
        setWindowTitle(QString::fromUtf8(Or(Txt(s_Rename, IsFolder ? 1 : 0), "Rename File")));
        lblOldFileName->setText(QString::fromUtf8(Or(Txt(s_Rename, IsFolder ? 4 : 2), "Current file name:")));
        lblNewFileName->setText(QString::fromUtf8(Or(Txt(s_Rename, IsFolder ? 5 : 3), "New file name:")));
        cbReplaceSymbols->setText(QString::fromUtf8(Or(Txt(s_Rename, 6), "Replace characters that are not allowed")));
        btnSkip->setText(QString::fromUtf8(Or(Txt(e_Controls, 7), "Skip")));
        btnSkipAll->setText(QString::fromUtf8(Or(Txt(e_Controls, 8), "Skip All")));
        btnRename->setText(QString::fromUtf8(Or(Txt(e_Controls, 9), "Rename")));
        SetRightToLeftParams(this);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

void TfRename::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfRename::FormShow() {
    try {
        // Loading can toggle the box, whose handler may move the focus to the replacement field;
        // the name field therefore takes the focus afterwards.
        LoadSaveOptions(true);
        ChangeLanguage();
        edNewFileName->setText(edOldFileName->text().trimmed());
        edNewFileName->setFocus();
        SelectInvalidChar();
        // Needed although textChanged is connected: if the name trims to nothing and the field was
        // already empty, no signal comes and the button would stay enabled.
        UpdateRenameEnabled();
    } catch (...) {
        // Preparing the dialog: its fields keep their defaults and the user types the name.
    }
}

void TfRename::SelectInvalidChar() {
    const int p = FirstInvalid(edNewFileName->text());
    // With no refused character p is -1 and the selection is left alone.
    if (p >= 0) edNewFileName->setSelection(p, 1);
}

// Refused characters don't disable the button, because pressing it may replace them.
void TfRename::UpdateRenameEnabled() { btnRename->setEnabled(!edNewFileName->text().trimmed().isEmpty()); }

bool TfRename::eventFilter(QObject* watched, QEvent* event) {
    // The replacement field holds at most one allowed character: a typed allowed character
    // becomes its whole text, anything else is swallowed.
    if (watched == edUnknownSymbols && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Editing, confirming and navigation keys must reach the field or the dialog; swallowing
        // them would block deleting, Tab and Escape.
        if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete || k->key() == Qt::Key_Return ||
            k->key() == Qt::Key_Enter || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab ||
            k->key() == Qt::Key_Escape || k->text().isEmpty())
            return false;
        const std::string t = k->text().toStdString();
        // Setting the whole text gets round the length limit: with "_" in the field, typing "-"
        // gives "-", where a normal insertion would be refused because the field is full.
        if (InvalidFileNameCharPos(t) == 0 && t != "." && t != " ") edUnknownSymbols->setText(k->text());
        UpdateRenameEnabled();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfRename::btnRenameClick() {
    try {
        edNewFileName->setText(edNewFileName->text().trimmed());
        std::string name = edNewFileName->text().toStdString();
        if (!IsValidFileName(name)) {
            // An empty name, "." and ".." hold no character that a replacement could mend, so the
            // user has to type another name.
            const bool canReplace = cbReplaceSymbols->isChecked() && !name.empty() && name != "." && name != "..";
            if (!canReplace) {
                edNewFileName->setFocus();
                ShowInvalidFileNameMessage();
                SelectInvalidChar();
                return;
            }
            const std::string sym = edUnknownSymbols->text().toStdString();
            if (sym.empty()) return;
            const std::string replaced = ReplaceInvalidChars(name, sym[0]);
            // The replacement must give a valid name ("::" with "." would give "..").
            if (!IsValidFileName(replaced) || replaced.find(sym[0]) == std::string::npos) {
                edNewFileName->setFocus();
                ShowInvalidFileNameMessage();
                SelectInvalidChar();
                return;
            }
            // Ask takes the name from this field after exec returns, so the repaired text must go
            // back into it: "a:b" with "_" leaves as "a_b".
            edNewFileName->setText(QString::fromStdString(replaced));
        }
        // Options are stored only with an accepted name. After a skip the changes are dropped, as
        // the next showing reloads the settings.
        LoadSaveOptions(false);
        done(rcRename);
    } catch (...) {
        NoteCaughtException("renaming");
    }
}

// Name is changed only when the result is rcRename. IsFolder must be set before exec, as the texts
// chosen during showing depend on it.
int TfRename::Ask(std::string& Name, bool AFolder) {
    IsFolder = AFolder;
    edOldFileName->setText(QString::fromStdString(SanitizeUtf8(Name)));
    // Saving from the wizard or the main window: it comes up over the one that saves.
    ParentToCallingWindow(this);
    if (parentWidget()) {
        // Centres on the parent's window: for a centre of (500, 400) and a size of 345 by 199, the
        // corner goes to (328, 301).
        const QPoint c = parentWidget()->window()->geometry().center();
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
    const int r = exec();
    // Escape and the close button end exec with 0, which counts as skipping this one name.
    if (r != rcRename) return r == rcSkipAll ? rcSkipAll : rcSkip;
    const std::string typed = edNewFileName->text().toStdString();
    // A last check before the caller's string is overwritten.
    if (!IsValidFileName(typed)) return rcSkip;
    Name = typed;
    return rcRename;
}

TfRename* fRename() {
    static QPointer<TfRename> w;
    // The QPointer turns null when the parent deletes the dialog, so a later call builds a new one
    // instead of returning a dangling pointer.
    if (!w) w = new TfRename(fMain);
    return w;
}
