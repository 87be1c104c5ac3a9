// The environment a main-window test runs in: the channel and the settings in a private
// folder, the language files of the source tree, and a device root that holds no devices,
// so that only the images a test mounts stand in the drive list.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "common/e_uLanguage.h"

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
    qputenv("DAVENSIL_DEVICE_ROOT", parent.filePath(QStringLiteral("devices")).toLocal8Bit());
    LoadLanguage("English");
    return true;
}
