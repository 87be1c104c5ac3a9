/*
 * Holds the FTP destination's two settings pages and the place where remembered passwords are
 * kept. Each page moves its values with ApplySettings: true fills the fields from Settings, false
 * stores the fields there, and PrepareInfo does the former along with the texts. Passwords go
 * through SecretStore, which is the system keyring unless SetSecretStore has put another store in
 * its place; keys combine the settings section, user and server. The connection does not use the
 * stored values: ClientSettings reads the fields as they stand and passes them to MakeFtpSettings,
 * so a password that is not remembered still works for the current run.
 */
#include "wizard/uFtpOptions.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <qt6keychain/keychain.h>

#include "common/e_uLanguage.h"
#include "gui/uQtText.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "platform/pFailures.h"
#include "wizard/uSaveOptions.h"

// ---------------------------------------------------------------------------
// Secrets

namespace {

// All three kinds of keyring job use this name. Entries written under one name are not found under
// another, so a change here loses touch with the passwords already stored.
const QString kKeyringService = QStringLiteral("Tolvar Davensil 3.9");

// Runs a keyring job to its end (5 seconds at most); true when it succeeded.
bool RunJob(QKeychain::Job& job) {
    // The keyring answers through a signal, so a local event loop turns the job into a plain call.
    // Other events of the program are handled while it waits, which means the user can act on the
    // window during a read or write.
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // The callers keep their jobs on the stack, and a QKeychain job deletes itself after finishing
    // unless told otherwise.
    job.setAutoDelete(false);
    job.start();
    // A job may finish inside start(). The quit() would then have come before exec() and had no
    // effect, and the loop would sit out the full 5 seconds.
    if (!finished) {
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // On a timeout finished is still false, so the result is false even though the job carries no
    // error. Remove relies on this difference.
    return finished && job.error() == QKeychain::NoError;
}

class TKeyringStore : public TSecretStore {
public:
    bool Read(const std::string& Key, std::string& Value) override {
        QKeychain::ReadPasswordJob job(kKeyringService);
        // Without a usable keyring the job fails instead of falling back to unencrypted storage;
        // the same holds for the other two jobs.
        job.setInsecureFallback(false);
        job.setKey(QString::fromStdString(Key));
        if (!RunJob(job)) return false;
        // Value is written only on success, so a caller's variable keeps its content when the
        // entry is missing or the keyring does not answer.
        Value = job.textData().toStdString();
        return true;
    }
    bool Write(const std::string& Key, const std::string& Value) override {
        QKeychain::WritePasswordJob job(kKeyringService);
        job.setInsecureFallback(false);
        job.setKey(QString::fromStdString(Key));
        job.setTextData(QString::fromStdString(Value));
        return RunJob(job);
    }
    bool Remove(const std::string& Key) override {
        QKeychain::DeletePasswordJob job(kKeyringService);
        job.setInsecureFallback(false);
        job.setKey(QString::fromStdString(Key));
        // An entry that does not exist counts as removed: the aim is that no password is left, and
        // callers may ask for the removal of one that was never stored.
        if (RunJob(job) || job.error() == QKeychain::EntryNotFound) return true;
        // RunJob returns true for a finished job without error, so NoError at this point can only
        // mean that the wait ran out. The library has no error text for that case, hence the fixed
        // one.
        LastError = job.error() == QKeychain::NoError ? std::string("the keyring did not answer")
                                                      : job.errorString().toStdString();
        return false;
    }
};

// Keeps the same rules as the keyring store without touching the system: a missing key makes Read
// return false and leaves Value alone, and removing a missing key succeeds. The entries last as
// long as the object.
class TMemoryStore : public TSecretStore {
public:
    bool Read(const std::string& Key, std::string& Value) override {
        const auto it = Values.find(Key);
        if (it == Values.end()) return false;
        Value = it->second;
        return true;
    }
    bool Write(const std::string& Key, const std::string& Value) override {
        Values[Key] = Value;
        return true;
    }
    bool Remove(const std::string& Key) override {
        Values.erase(Key);
        return true;
    }
    std::map<std::string, std::string> Values;
};

std::unique_ptr<TSecretStore>& StoreSlot() {
    // Created on first use, so it does not depend on the order in which static objects of
    // different files are set up. It starts out empty.
    static std::unique_ptr<TSecretStore> store;
    return store;
}


// The keyring entry of a section's password: the section and the login it belongs to.
std::string SecretKey(const std::string& Section, const std::string& Server, const std::string& User) {
    // The server name is trimmed, the user name is not: section "Master_FTP", user "user1" and
    // server " host " give "Master_FTP/user1@host". A port typed with the server name is part of
    // the key, so the same host with and without a port has two entries.
    return Section + "/" + User + "@" + Trim(Server);
}

}  // namespace

TSecretStore& SecretStore() {
    // The keyring store is made only when nothing was set before the first use, so a store set
    // early enough keeps the keyring out of it altogether.
    if (!StoreSlot()) StoreSlot() = std::make_unique<TKeyringStore>();
    return *StoreSlot();
}

// The previous store is destroyed here, so a reference obtained from SecretStore earlier must not
// be used afterwards. Setting null brings the keyring store back at the next use.
void SetSecretStore(std::unique_ptr<TSecretStore> Store) { StoreSlot() = std::move(Store); }

std::unique_ptr<TSecretStore> NewMemorySecretStore() { return std::make_unique<TMemoryStore>(); }

TFtpSettings MakeFtpSettings(const std::string& ServerName, const std::string& UserName, const std::string& Password,
                             bool PassiveMode, bool UseProxy, const std::string& ProxyServerName,
                             const std::string& ProxyUserName, const std::string& ProxyPassword) {
    TFtpSettings s;
    // 21 is the standard FTP control port.
    SplitServerName(ServerName, 21, s.Host, s.Port);
    s.UserName = UserName;
    s.Password = Password;
    s.Passive = PassiveMode;
    s.UseProxy = UseProxy;
    // With the proxy off its fields keep their defaults, so proxy values still standing in the
    // disabled boxes do not reach the client.
    if (UseProxy) {
        SplitServerName(ProxyServerName, 21, s.ProxyHost, s.ProxyPort);
        s.ProxyUserName = ProxyUserName;
        s.ProxyPassword = ProxyPassword;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Page 18

TfrmFTPRecoveryOptions::TfrmFTPRecoveryOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFTPRecoveryOptions"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 8, 0, 0);
    cbRestoreFolders = new QCheckBox(this);
    cbRestoreFolders->setObjectName(QStringLiteral("cbRestoreFolders"));
    cbRestoreFolders->setChecked(true);
    cbReplaceSymbols = new QCheckBox(this);
    cbReplaceSymbols->setObjectName(QStringLiteral("cbReplaceSymbols"));
    edUnknownSymbols = new TUnknownSymbolsEdit(this);
    edUnknownSymbols->setObjectName(QStringLiteral("edUnknownSymbols"));
    edUnknownSymbols->setFixedWidth(28);
    edUnknownSymbols->setMaxLength(1);
    edUnknownSymbols->setText(QStringLiteral("_"));
    // Matches the unchecked box above; from here on cbReplaceSymbolsClick keeps the two in step.
    edUnknownSymbols->setEnabled(false);
    grid->addWidget(cbRestoreFolders, 0, 0, 1, 2);
    grid->addWidget(cbReplaceSymbols, 1, 0);
    grid->addWidget(edUnknownSymbols, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    connect(cbReplaceSymbols, &QCheckBox::toggled, this, &TfrmFTPRecoveryOptions::cbReplaceSymbolsClick);
}

void TfrmFTPRecoveryOptions::PrepareInfo(bool UseRestoreFolders) {
    try {
        cbRestoreFolders->setText(Q(Txt(MasterFTPRecoveryOptions, 3)));
        cbReplaceSymbols->setText(Q(Txt(MasterFTPRecoveryOptions, 4)));
        ApplySettings(true);
        // Remembered because a hidden box must not be stored: ApplySettings(false) writes the
        // folder choice only when the box was offered, and otherwise leaves the setting alone.
        FUseRestoreFolders = UseRestoreFolders;
        cbRestoreFolders->setVisible(UseRestoreFolders);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

void TfrmFTPRecoveryOptions::ApplySettings(bool ToForm) {
    try {
        auto& s = Settings.Master_Recovery;
        if (ToForm) {
            cbRestoreFolders->setChecked(s.Folders);
            cbReplaceSymbols->setChecked(s.CanReplaceSymbols);
            // setChecked emits toggled only when the state changes, so the edit box is brought in
            // line here for the case where it did not.
            cbReplaceSymbolsClick();
            // Cut to one character, as the box takes: "ab" shows as "a". With nothing stored the
            // box keeps its present text, which is "_" at first.
            if (!s.UnknownSymbols.empty()) edUnknownSymbols->setText(Q(s.UnknownSymbols).left(1));
        } else {
            if (FUseRestoreFolders) s.Folders = cbRestoreFolders->isChecked();
            s.CanReplaceSymbols = cbReplaceSymbols->isChecked();
            s.UnknownSymbols = edUnknownSymbols->text().toStdString();
        }
    } catch (...) {
        // Settings in the page only: a value that cannot be shown keeps its default.
    }
}

void TfrmFTPRecoveryOptions::cbReplaceSymbolsClick() {
    edUnknownSymbols->setEnabled(cbReplaceSymbols->isChecked());
    // PrepareInfo also leads here before the page is shown. The visibility test keeps that from
    // moving the focus, which is meant to follow the user's own click.
    if (isVisible() && edUnknownSymbols->isEnabled()) edUnknownSymbols->setFocus();
}

// ---------------------------------------------------------------------------
// Page 20

TfrmFTPOptions::TfrmFTPOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFTPOptions"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 4, 0, 0);
    // These three helpers create the widgets as children of the page; adding them to a group box's
    // layout later makes them children of that box. The masked form hides only the display, and
    // text() still returns what was typed.
    auto edit = [this](const char* name, bool masked) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        if (masked) e->setEchoMode(QLineEdit::Password);
        return e;
    };
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto check = [this](const char* name) {
        auto* c = new QCheckBox(this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    gbFTP = new QGroupBox(this);
    gbFTP->setObjectName(QStringLiteral("gbFTP"));
    auto* g = new QGridLayout(gbFTP);
    lblServerName = label("lblServerName");
    // Server names read from left to right even when the program runs in a right-to-left language.
    lblServerName->setLayoutDirection(Qt::LeftToRight);
    edServerName = edit("edServerName", false);
    edServerName->setLayoutDirection(Qt::LeftToRight);
    cbPassiveMode = check("cbPassiveMode");
    cbPassiveMode->setChecked(true);
    lblUserName = label("lblUserName");
    edUserName = edit("edUserName", false);
    lblPassword = label("lblPassword");
    edPassword = edit("edPassword", true);
    lblRemoteDir = label("lblRemoteDir");
    edRemoteDir = edit("edRemoteDir", false);
    cbRememberPassword = check("cbRememberPassword");
    g->addWidget(lblServerName, 0, 0);
    g->addWidget(edServerName, 0, 1);
    g->addWidget(cbPassiveMode, 0, 2);
    g->addWidget(lblUserName, 1, 0);
    g->addWidget(edUserName, 1, 1);
    g->addWidget(lblPassword, 2, 0);
    g->addWidget(edPassword, 2, 1);
    g->addWidget(lblRemoteDir, 3, 0);
    g->addWidget(edRemoteDir, 3, 1);
    g->addWidget(cbRememberPassword, 2, 2);
    lay->addWidget(gbFTP);
    gbProxy = new QGroupBox(this);
    gbProxy->setObjectName(QStringLiteral("gbProxy"));
    auto* p = new QGridLayout(gbProxy);
    cbUseProxy = check("cbUseProxy");
    lblProxyServerName = label("lblProxyServerName");
    lblProxyServerName->setLayoutDirection(Qt::LeftToRight);
    edProxyServerName = edit("edProxyServerName", false);
    edProxyServerName->setLayoutDirection(Qt::LeftToRight);
    lblProxyUserName = label("lblProxyUserName");
    edProxyUserName = edit("edProxyUserName", false);
    lblProxyPassword = label("lblProxyPassword");
    edProxyPassword = edit("edProxyPassword", true);
    cbProxyRememberPassword = check("cbProxyRememberPassword");
    p->addWidget(cbUseProxy, 0, 0, 1, 3);
    p->addWidget(lblProxyServerName, 1, 0);
    p->addWidget(edProxyServerName, 1, 1);
    p->addWidget(lblProxyUserName, 2, 0);
    p->addWidget(edProxyUserName, 2, 1);
    p->addWidget(lblProxyPassword, 3, 0);
    p->addWidget(edProxyPassword, 3, 1);
    p->addWidget(cbProxyRememberPassword, 3, 2);
    lay->addWidget(gbProxy);
    lay->addStretch(1);
    // Set by hand because the grid order differs from the wanted one: the remember box stands
    // beside the password but is reached after the remote folder.
    setTabOrder(edServerName, cbPassiveMode);
    setTabOrder(cbPassiveMode, edUserName);
    setTabOrder(edUserName, edPassword);
    setTabOrder(edPassword, edRemoteDir);
    setTabOrder(edRemoteDir, cbRememberPassword);
    connect(cbUseProxy, &QCheckBox::toggled, this, &TfrmFTPOptions::cbUseProxyClick);
    // The box starts unchecked and no signal has been sent, so this first call is what disables
    // the proxy fields.
    cbUseProxyClick();
}

void TfrmFTPOptions::PrepareInfo() {
    try {
        gbFTP->setTitle(Q(" " + Txt(MasterFTPOptions, 2) + " "));
        lblServerName->setText(Q(Txt(MasterFTPOptions, 3)));
        lblProxyServerName->setText(Q(Txt(MasterFTPOptions, 3)));
        cbPassiveMode->setText(Q(Txt(MasterFTPOptions, 4)));
        lblUserName->setText(Q(Txt(MasterFTPOptions, 5)));
        lblProxyUserName->setText(Q(Txt(MasterFTPOptions, 5)));
        lblPassword->setText(Q(Txt(MasterFTPOptions, 6)));
        lblProxyPassword->setText(Q(Txt(MasterFTPOptions, 6)));
        cbRememberPassword->setText(Q(Txt(MasterFTPOptions, 7)));
        cbProxyRememberPassword->setText(Q(Txt(MasterFTPOptions, 7)));
        lblRemoteDir->setText(Q(Txt(MasterFTPOptions, 8)));
        gbProxy->setTitle(Q(" " + Txt(MasterFTPOptions, 9) + " "));
        cbUseProxy->setText(Q(Txt(MasterFTPOptions, 10)));
        // Overwrites the fields from Settings, so anything typed but not yet stored by
        // ApplySettings(false) is lost. The wizard stores on Next and calls PrepareInfo when it
        // enters the page from the file page; coming back from the browser page shows the fields
        // as they were left.
        ApplySettings(true);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

void TfrmFTPOptions::ApplySettings(bool ToForm) {
    try {
        auto& f = Settings.Master_FTP;
        auto& p = Settings.Master_FTP_Proxy;
        if (ToForm) {
            // A remembered password comes from the keyring the first time it is wanted.
            if (f.RememberPassword && f.Password.empty())
                SecretStore().Read(SecretKey("Master_FTP", f.ServerName, f.UserName), f.Password);
            // Looked up separately from the server's password, under its own section. When the
            // keyring has no such entry the password stays empty and the field below is shown
            // blank.
            if (p.RememberPassword && p.Password.empty())
                SecretStore().Read(SecretKey("Master_FTP_Proxy", p.ServerName, p.UserName), p.Password);
            edServerName->setText(Q(f.ServerName));
            edUserName->setText(Q(f.UserName));
            edPassword->setText(Q(f.Password));
            cbRememberPassword->setChecked(f.RememberPassword);
            edRemoteDir->setText(Q(f.RemoteDir));
            cbPassiveMode->setChecked(f.PassiveMode);
            cbUseProxy->setChecked(p.Use);
            edProxyServerName->setText(Q(p.ServerName));
            edProxyUserName->setText(Q(p.UserName));
            edProxyPassword->setText(Q(p.Password));
            cbProxyRememberPassword->setChecked(p.RememberPassword);
            // Needed even though cbUseProxy is connected: a stored value equal to the current
            // state sends no signal.
            cbUseProxyClick();
        } else {
            // A password remembered until now that the user asks to forget must leave the keyring.
            const bool wasRemembered = f.RememberPassword, proxyWasRemembered = p.RememberPassword;
            // Runs whenever a remember box is clear, and so also for users who never stored
            // anything. A failure is noted only if the password had been remembered until now;
            // otherwise a system without a keyring would cause a note each time. The key in that
            // note holds section, user and server, not the password.
            const auto forget = [](const std::string& Key, bool Asked) {
                if (!SecretStore().Remove(Key) && Asked)
                    NoteFailure("forgetting the password " + Key, SecretStore().LastError);
            };
            // The two old remember flags had to be read before this point, since the assignments
            // below overwrite them.
            f.ServerName = edServerName->text().toStdString();
            f.UserName = edUserName->text().toStdString();
            f.RememberPassword = cbRememberPassword->isChecked();
            f.RemoteDir = edRemoteDir->text().toStdString();
            f.PassiveMode = cbPassiveMode->isChecked();
            p.Use = cbUseProxy->isChecked();
            p.ServerName = edProxyServerName->text().toStdString();
            p.UserName = edProxyUserName->text().toStdString();
            p.RememberPassword = cbProxyRememberPassword->isChecked();
            // Remembered: into the keyring (the variable keeps it for this run; Settings.ini
            // never holds it). Not remembered: emptied and taken out of the keyring.
            const std::string key = SecretKey("Master_FTP", f.ServerName, f.UserName);
            // The section in front keeps the two passwords apart even when the proxy and the
            // server share the same name and user.
            const std::string proxyKey = SecretKey("Master_FTP_Proxy", p.ServerName, p.UserName);
            if (f.RememberPassword) {
                f.Password = edPassword->text().toStdString();
                SecretStore().Write(key, f.Password);
            } else {
                // Only the setting is emptied, not the edit field, so ClientSettings still finds
                // the password for this run. When PrepareInfo next fills the page the field is
                // blank and must be typed again.
                f.Password.clear();
                forget(key, wasRemembered);
            }
            if (p.RememberPassword) {
                p.Password = edProxyPassword->text().toStdString();
                SecretStore().Write(proxyKey, p.Password);
            } else {
                p.Password.clear();
                forget(proxyKey, proxyWasRemembered);
            }
        }
    } catch (...) {
        // Settings in the page only: a value that cannot be shown keeps its default.
    }
}

void TfrmFTPOptions::cbUseProxyClick() {
    const bool on = cbUseProxy->isChecked();
    // The element type is spelled out because labels, edits and the check box have different
    // pointer types, from which a bare list could not deduce one. The fields are only disabled:
    // their text stays and is still stored by ApplySettings.
    for (QWidget* w : std::initializer_list<QWidget*>{lblProxyServerName, edProxyServerName, lblProxyUserName,
                                                      edProxyUserName, lblProxyPassword, edProxyPassword,
                                                      cbProxyRememberPassword})
        w->setEnabled(on);
}

// The wizard calls this after showing the page, and again when it refuses to go on because the
// server name is blank.
void TfrmFTPOptions::ShowInfo() { edServerName->setFocus(); }

// This and the getters below read the widgets directly, so they give what is typed now, stored or
// not. The text comes back untrimmed; the wizard trims it itself when it tests for a blank name.
std::string TfrmFTPOptions::ServerName() const { return edServerName->text().toStdString(); }
std::string TfrmFTPOptions::UserName() const { return edUserName->text().toStdString(); }
std::string TfrmFTPOptions::Password() const { return edPassword->text().toStdString(); }
std::string TfrmFTPOptions::RemoteDir() const { return edRemoteDir->text().toStdString(); }
bool TfrmFTPOptions::PassiveMode() const { return cbPassiveMode->isChecked(); }
bool TfrmFTPOptions::UseProxy() const { return cbUseProxy->isChecked(); }
std::string TfrmFTPOptions::ProxyServerName() const { return edProxyServerName->text().toStdString(); }
std::string TfrmFTPOptions::ProxyUserName() const { return edProxyUserName->text().toStdString(); }
std::string TfrmFTPOptions::ProxyPassword() const { return edProxyPassword->text().toStdString(); }

TFtpSettings TfrmFTPOptions::ClientSettings() const {
    // A new value is built on each call. The wizard calls this once for the browser and again for
    // the upload, so each works with its own copy of the fields as they stood at that moment.
    return MakeFtpSettings(ServerName(), UserName(), Password(), PassiveMode(), UseProxy(), ProxyServerName(),
                           ProxyUserName(), ProxyPassword());
}
