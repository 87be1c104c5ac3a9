// The two settings pages of the FTP destination: page 18 (whether the found folder tree is
// rebuilt on the server, how refused characters in names are replaced) and page 20 (the
// server, the login, the starting folder, passive mode and a proxy). Passwords never go to
// Settings.ini: a remembered one lives in the desktop keyring (TSecretStore), one that is
// not remembered lives in the page for this run only.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "platform/pFtp.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class TUnknownSymbolsEdit;

// Where remembered passwords are kept. The program's store is the desktop keyring; without
// a keyring nothing is kept (Write answers false) and the password serves this run only.
class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    virtual bool Read(const std::string& Key, std::string& Value) = 0;
    virtual bool Write(const std::string& Key, const std::string& Value) = 0;
    // True when the key is gone (taken out, or never there); else LastError says why.
    virtual bool Remove(const std::string& Key) = 0;
    std::string LastError;
};
// The store in use (the keyring unless a test set another).
TSecretStore& SecretStore();
void SetSecretStore(std::unique_ptr<TSecretStore> Store);
// A store that keeps its values in memory (tests).
std::unique_ptr<TSecretStore> NewMemorySecretStore();

class TfrmFTPRecoveryOptions : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFTPRecoveryOptions(QWidget* parent = nullptr);
    QCheckBox* cbRestoreFolders = nullptr;
    QCheckBox* cbReplaceSymbols = nullptr;
    TUnknownSymbolsEdit* edUnknownSymbols = nullptr;

    void PrepareInfo(bool UseRestoreFolders);
    void ApplySettings(bool ToForm);
    void cbReplaceSymbolsClick();

private:
    bool FUseRestoreFolders = false;
};

class TfrmFTPOptions : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFTPOptions(QWidget* parent = nullptr);
    QGroupBox* gbFTP = nullptr;
    QLabel* lblServerName = nullptr;
    QLineEdit* edServerName = nullptr;
    QLabel* lblUserName = nullptr;
    QLineEdit* edUserName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edPassword = nullptr;
    QLabel* lblRemoteDir = nullptr;
    QLineEdit* edRemoteDir = nullptr;
    QCheckBox* cbPassiveMode = nullptr;
    QCheckBox* cbRememberPassword = nullptr;
    QGroupBox* gbProxy = nullptr;
    QCheckBox* cbUseProxy = nullptr;
    QLabel* lblProxyServerName = nullptr;
    QLineEdit* edProxyServerName = nullptr;
    QLabel* lblProxyUserName = nullptr;
    QLineEdit* edProxyUserName = nullptr;
    QLabel* lblProxyPassword = nullptr;
    QLineEdit* edProxyPassword = nullptr;
    QCheckBox* cbProxyRememberPassword = nullptr;

    void PrepareInfo();
    void ApplySettings(bool ToForm);
    void cbUseProxyClick();
    void ShowInfo();

    std::string ServerName() const;
    std::string UserName() const;
    std::string Password() const;
    std::string RemoteDir() const;
    bool PassiveMode() const;
    bool UseProxy() const;
    std::string ProxyServerName() const;
    std::string ProxyUserName() const;
    std::string ProxyPassword() const;
    // The client settings these values make (host and port split, the proxy as set).
    TFtpSettings ClientSettings() const;
};

// The settings of a client from the values of the server page: "host[:port]" split (21 when
// no valid port follows), the transparent proxy's host and port (21 too: a proxy text
// without a valid port would otherwise give port 0).
TFtpSettings MakeFtpSettings(const std::string& ServerName, const std::string& UserName, const std::string& Password,
                             bool PassiveMode, bool UseProxy, const std::string& ProxyServerName,
                             const std::string& ProxyUserName, const std::string& ProxyPassword);
