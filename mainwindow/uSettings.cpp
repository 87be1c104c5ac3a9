/*
 * Copies the settings into check boxes at each showing and back again when OK is pressed, so
 * Cancel has nothing to undo. Showing also records two of the values; btnOkClick compares the new
 * ones with them and runs a callback only where its value changed. The dialog object is shared and
 * reused, which is why the boxes are filled in showEvent and not in the constructor.
 */
#include "mainwindow/uSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "common/uFormTexts.h"
#include "common/uSettingVars.h"
#include "mainwindow/uMain.h"
#include "platform/pFailures.h"

TfSettings::TfSettings(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fSettings"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    // Each page starts with a stretch, which keeps the boxes inserted above it at the top.
    auto page = [this](const char* name) {
        auto* w = new QWidget(pcMain);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->addStretch(1);
        return w;
    };
    QWidget* tsMain = page("tsMain");
    QWidget* tsMaster = page("tsMaster");
    auto box = [](QWidget* parent, const char* name) {
        auto* c = new QCheckBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        // The cast relies on the parent coming from page, which gives it a QVBoxLayout.
        auto* l = static_cast<QVBoxLayout*>(parent->layout());
        // Inserts just before the closing stretch: the first box sees a count of 1 and goes to
        // index 0, the second sees 2 and goes to index 1.
        l->insertWidget(l->count() - 1, c);
        return c;
    };
    cbEncryptedInColor = box(tsMain, "cbEncryptedInColor");
    cbPreviewInStatusBar = box(tsMain, "cbPreviewInStatusBar");
    cbMasterShowOnStartup = box(tsMaster, "cbMasterShowOnStartup");
    cbMasterRemember = box(tsMaster, "cbMasterRemember");
    cbMasterAutoclose = box(tsMaster, "cbMasterAutoclose");
    // The tabs get their titles in ChangeLanguage, which addresses them by index; the order here
    // must match the 0 and 1 used there.
    pcMain->addTab(tsMain, QString());
    pcMain->addTab(tsMaster, QString());
    v->addWidget(pcMain, 1);
    auto* row = new QHBoxLayout();
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addStretch(1);
    row->addWidget(btnOk);
    row->addWidget(btnCancel);
    v->addLayout(row);
    connect(btnOk, &QPushButton::clicked, this, &TfSettings::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(362, 241);
    // Comes last because it writes to the tabs, boxes and buttons created above.
    ChangeLanguage();
}

void TfSettings::ChangeLanguage() {
    auto t = [](size_t i, const char* fallback) { return QString::fromStdString(FormText(ProgramSettings, i, fallback)); };
    setWindowTitle(t(0, "Program Settings"));
    pcMain->setTabText(0, t(1, "Main"));
    cbEncryptedInColor->setText(t(2, "Show encrypted or compressed NTFS files in color"));
    cbPreviewInStatusBar->setText(t(3, "Preview images in Status Bar"));
    pcMain->setTabText(1, t(4, "Master dialog"));
    cbMasterShowOnStartup->setText(t(5, "Show Master on startup"));
    cbMasterRemember->setText(t(6, "Remember recovery choice"));
    cbMasterAutoclose->setText(t(7, "Automatic close when complete success"));
    btnOk->setText(QString::fromStdString(FormText(e_Controls, 0, "OK")));
    btnCancel->setText(QString::fromStdString(FormText(e_Controls, 1, "Cancel")));
    SetRightToLeftParams(this);
}

void TfSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    pcMain->setCurrentIndex(0);
    cbEncryptedInColor->setChecked(Settings.Main.EncryptedInColor);
    cbPreviewInStatusBar->setChecked(Settings.Main.PreviewInStatusBar);
    cbMasterShowOnStartup->setChecked(Settings.Master.ShowOnStartup);
    cbMasterRemember->setChecked(Settings.Master_Recovery.Remember);
    cbMasterAutoclose->setChecked(Settings.Master.AutoClose);
    // The values before editing, against which btnOkClick decides whether the preview or the file
    // list needs renewing.
    FEncryptedInColor = Settings.Main.EncryptedInColor;
    FPreviewInStatusBar = Settings.Main.PreviewInStatusBar;
}

void TfSettings::btnOkClick() {
    try {
        Settings.Main.EncryptedInColor = cbEncryptedInColor->isChecked();
        Settings.Main.PreviewInStatusBar = cbPreviewInStatusBar->isChecked();
        Settings.Master.ShowOnStartup = cbMasterShowOnStartup->isChecked();
        Settings.Master_Recovery.Remember = cbMasterRemember->isChecked();
        Settings.Master.AutoClose = cbMasterAutoclose->isChecked();
        // Runs after all five values are stored, so a callback that reads Settings finds the new
        // ones. A box that was off at showing and is on now gives true != false and triggers the
        // call; an unset callback is skipped.
        if (Settings.Main.PreviewInStatusBar != FPreviewInStatusBar && OnChangePreview) OnChangePreview();
        if (Settings.Main.EncryptedInColor != FEncryptedInColor && OnRepaintFileList) OnRepaintFileList();
        // What OK confirmed is kept at once, not only when the program ends.
        if (!SaveSettings()) NoteFailure("Program Settings", "the settings file cannot be written");
    } catch (...) {
        // An exception from a callback lands here and skips the saving, but the new values stay in
        // Settings for this run.
        NoteCaughtException("Program Settings");
    }
    // Outside the try block, so the dialog closes even when saving fails.
    accept();
}

TfSettings* fSettings() {
    static QPointer<TfSettings> w;
    // Built on first use, and again if the parent has deleted the earlier dialog, which sets the
    // QPointer to null.
    if (!w) w = new TfSettings(fMain);
    return w;
}
