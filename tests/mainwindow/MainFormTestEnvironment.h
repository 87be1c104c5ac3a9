// The environment a main-window test runs in: the channel and the settings in a private
// folder, the language files of the source tree, and a device root that holds no devices,
// so that only the images a test mounts stand in the drive list.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include "common/e_uLanguage.h"
#include "platform/pDevices.h"

// runtime: the program's runtime and configuration folder; devicesParent: where the empty
// device root goes. False when the device manifest cannot be written.
inline bool SetUpMainFormEnvironment(const QString& runtime, const QString& devicesParent) {
    const QDir run(runtime);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    QFile::link(QDir(qEnvironmentVariable("DAVENSIL_SOURCE_DIR")).filePath(QStringLiteral("Language")),
                run.filePath(QStringLiteral("Language")));
    qputenv("DAVENSIL_APP_DIR", runtime.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", run.filePath(QStringLiteral("config")).toLocal8Bit());
    const QDir parent(devicesParent);
    parent.mkpath(QStringLiteral("devices"));
    QFile m(parent.filePath(QStringLiteral("devices/devices.ini")));
    if (!m.open(QIODevice::WriteOnly)) return false;
    m.close();
    davensil::platform::SetDeviceRoot(parent.filePath(QStringLiteral("devices")).toStdString());
    LoadLanguage("English");
    return true;
}

// The desktop's opener of a test's own: an xdg-open that ends with Status, found first on
// PATH while this lives, so that what a link does never hangs on what the machine has
// installed (a web browser or none). Status 3 is how the real one ends when nothing on the
// system opens the address. Each call appends its argument as a line to the file Calls.
class TFakeOpener {
public:
    explicit TFakeOpener(int Status) : FPath(qgetenv("PATH")) {
        QFile opener(FBin.filePath(QStringLiteral("xdg-open")));
        Ready = FBin.isValid() && opener.open(QIODevice::WriteOnly) &&
                opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                                 .arg(Calls())
                                 .arg(Status)
                                 .toLocal8Bit()) > 0;
        opener.close();
        Ready = Ready && opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", FBin.path().toLocal8Bit() + ":" + FPath);
    }
    ~TFakeOpener() { qputenv("PATH", FPath); }
    TFakeOpener(const TFakeOpener&) = delete;
    TFakeOpener& operator=(const TFakeOpener&) = delete;
    // The file of the opener's calls.
    QString Calls() const { return FBin.filePath(QStringLiteral("calls")); }
    // The addresses it was handed, in order.
    QStringList Opened() const {
        QFile f(Calls());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool Ready = false;

private:
    QTemporaryDir FBin;
    QByteArray FPath;
};
