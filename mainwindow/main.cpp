// The program's entry: decides whether this process is the first instance. A second start
// hands its first argument to the running one and ends; the first shows the splash, loads
// the settings, settles the interface language and its reading direction, creates the main
// form and runs the event loop.
#include <QApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uEventWaitThread.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uSplash.h"
#include "mainwindow/uStartup.h"
#include "sectortools/uDiskTools.h"
#include "sectortools/uHexViewer.h"
#include "wizard/uPartRecMaster.h"
#include "wizard/uRecoveryMaster.h"

#include "common/uFunctions.h"
#ifdef DAVENSIL_DEVICE_ROOT_FROM_ENVIRONMENT
#include <cstdlib>

#include "platform/pDevices.h"
#endif

int main(int argc, char* argv[]) {
#ifdef DAVENSIL_DEVICE_ROOT_FROM_ENVIRONMENT
    // The build the script tests start: the device table is read from the folder they name.
    if (const char* root = std::getenv("DAVENSIL_DEVICE_ROOT")) davensil::platform::SetDeviceRoot(root);
#endif
    // --partition-recovery turns on partition-recovery mode; the first other argument is the
    // start command.
    bool partitionRecovery = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && argv[i] && std::string(argv[i]) == "--partition-recovery") partitionRecovery = true;
        else args.push_back(argv[i]);
    }
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    std::string argument = argc > 1 && argv[1] ? argv[1] : "";
    // "dsk_file PATH" may come as two arguments as well as one.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]).trimmed().compare(QLatin1String("dsk_file"), Qt::CaseInsensitive) == 0) {
        if (argc != 3 || !argv[2] || !*argv[2]) {
            std::fprintf(stderr, "usage: %s \"dsk_file PATH\" (or: dsk_file PATH) opens a disk image or an analysis file;\n"
                                 "       %s drive_NAME selects and analyses a drive\n", argv[0], argv[0]);
            return 2;
        }
        argument = std::string("dsk_file ") + argv[2];
    }
    // An image path is taken from this start's working folder, whichever instance mounts it.
    if (const TAutoplayCommand c = ParseAutoplayCommand(argument); c.Kind == TAutoplayCommand::acMount && c.Argument[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) argument = "dsk_file " + std::string(cwd) + "/" + c.Argument;
    }
    const std::string channel = CommandChannelPath();
    switch (channel.empty() ? TCommandChannel::TOpenResult::Failed : CommandMailslot.Open(channel)) {
    case TCommandChannel::TOpenResult::Second:
        // A second instance: the running one takes the argument and comes to the front.
        return TCommandChannel::Send(channel, argument) ? 0 : 1;
    case TCommandChannel::TOpenResult::Failed:
        std::fprintf(stderr, "%s: cannot set up the single-instance channel in a private folder\n", AppTitle);
        return 1;
    case TCommandChannel::TOpenResult::First:
        break;
    }

    int status = 0;
    try {
        QApplication app(argc, argv);
        KeepCNumericLocale();
        // Ending on a signal saves the settings as closing the window does.
        InstallEndSignals();
        QApplication::setApplicationName(QStringLiteral("davensil"));
        // No display name: the window system would add it to every title, the main
        // window's "Tolvar Davensil 3.9 - Analysis 55%" included.
        IsNT = IsWindowsNT();

        fSplash = new TfSplash();
        fSplash->ShowNow();
        QCoreApplication::processEvents();

        SettleInterfaceLanguage();

        TfMain* form = new TfMain();
        form->setAttribute(Qt::WA_DeleteOnClose);
        InstallRecoveryMaster();
        InstallHexViewer();
        InstallDiskTools();
        InstallPartRecMaster();
        PartRecMode = partitionRecovery;
        if (argc > 1) {
            form->StartCommand = QString::fromLocal8Bit(argument.c_str());
            form->HasStartCommand = true;
        }
        SetManualMenuHotkeys(nullptr);
        form->show();
        // A signal taken while the window was being made ends the program at once.
        if (EndSignalTaken()) form->EndOnSignal();
        else status = app.exec();
        delete fSplash;
        fSplash = nullptr;
    } catch (...) {
        // The program stopped on an error it could not handle: it says so and never ends as a success.
        std::fprintf(stderr, "davensil: stopped on an unexpected error: %s\n", CaughtExceptionText().c_str());
        status = 1;
    }
    CommandMailslot.Close();
    if (RestartAfterExit) {
        // The channel is closed: the fresh process becomes the first instance again.
        // The fresh process keeps partition-recovery mode.
        char mode[] = "--partition-recovery";
        char* const again[] = {argv[0], partitionRecovery ? mode : nullptr, nullptr};
        ::execv("/proc/self/exe", again);
    }
    return status;
}
