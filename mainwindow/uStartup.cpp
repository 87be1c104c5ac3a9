#include "mainwindow/uStartup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"

#include "common/uSettingVars.h"
#include "mainwindow/uMain.h"

bool RestartAfterExit = false;

void ApplyReadingDirection(const std::string& language) {
    IsRightToLeft = IsRightToLeftLanguage(language);
    QApplication::setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

std::string SettleInterfaceLanguage() {
    std::string language = "English";
    try {
        LoadSettings();
        std::string firstRun;
        if (GetFirstRunLanguage(firstRun) && !firstRun.empty()) Settings.Main.Language = firstRun;
        // The system's language on the first start, or the one the settings keep, is shown
        // only when its files are there; else the windows start in English, and the settings
        // keep the language shown.
        language = ShownLanguage(Settings.Main.Language);
        Settings.Main.Language = language;
        LoadLanguage(language);
        LoadFormTexts(language);
        ApplyReadingDirection(language);
    } catch (...) {
        // The interface starts in English then: no data is involved.
    }
    return language;
}

// ---------------------------------------------------------------------------
// Ending on a signal.

namespace {
int EndPipe[2] = {-1, -1};
volatile std::sig_atomic_t EndTaken = 0;

void OnEndSignal(int Signal) {
    EndTaken = 1;
    const char c = char(Signal);
    // Async-signal-safe: one byte to the pipe; a full pipe already holds a signal.
    [[maybe_unused]] const ssize_t n = ::write(EndPipe[1], &c, 1);
}
}  // namespace

void InstallEndSignals() {
    if (EndPipe[0] < 0 && ::pipe2(EndPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    static QSocketNotifier* notifier = nullptr;
    if (!notifier && QCoreApplication::instance()) {
        notifier = new QSocketNotifier(EndPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char buffer[64];
            while (::read(EndPipe[0], buffer, sizeof buffer) > 0) {
            }
            if (fMain) fMain->EndOnSignal();
            else QCoreApplication::exit(0);
        });
        QObject::connect(notifier, &QObject::destroyed, [] { notifier = nullptr; });
    }
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

bool EndSignalTaken() { return EndTaken != 0; }
