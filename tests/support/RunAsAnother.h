// Window tests run as another user (an ordinary one, or root without some rights): the test
// prepares as root what that user meets, then runs one test function of its own program in
// a process started by setpriv, which must pass there.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <initializer_list>
#include <unistd.h>

namespace testsupport {

// True when a test can be run as another user here: root, with every one of Tools
// installed; the calling test is skipped otherwise.
inline bool CanRunAsAnother(std::initializer_list<const char*> Tools) {
    for (const char* tool : Tools)
        if (QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")}).isEmpty()) {
            QTest::qSkip(qPrintable(QLatin1String(tool) + QStringLiteral(" is missing")), __FILE__, __LINE__);
            return false;
        }
    if (::geteuid() != 0) {
        QTest::qSkip("running a test as another user needs root", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Runs this program's test Test in a process of its own started by setpriv with
// Rights (as another user, or as root without some rights), offscreen, its home, runtime
// and temporary folders in Home (what its run writes is its own), with the variables
// Extra; it must pass there.
inline void RunThisTestAs(const QStringList& Rights, const QString& Test, const QString& Home,
                          const QList<QPair<QString, QString>>& Extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : Extra) env.insert(name, value);
    env.insert(QStringLiteral("HOME"), Home);
    env.insert(QStringLiteral("TMPDIR"), Home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"), Rights + QStringList{QStringLiteral("--"), QCoreApplication::applicationFilePath(), Test});
    QVERIFY(child.waitForStarted(30000));
    QVERIFY(child.waitForFinished(600000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QRegularExpression(QStringLiteral("PASS   : \\w+::%1\\(\\)").arg(QRegularExpression::escape(Test)))),
             qPrintable(output));
}

}  // namespace testsupport
