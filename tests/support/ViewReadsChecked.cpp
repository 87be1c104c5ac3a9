// Linked into every window test program: a device read made in a view's work on the
// window's thread (common/uViewWork.h) ends the test run at once, naming the drive; in the
// programs built with DAVENSIL_COMMAND_READS_CHECKED (the main window's tests) so does every
// device read made there outside a command the user gave with its progress. The window's
// thread never waits for a device but at the user's command; a view reads beside it.
#include <cstdio>
#include <cstdlib>

#include "common/uViewWork.h"

namespace {
void WindowThreadDeviceRead(const char* Drive, bool InView) {
#ifndef DAVENSIL_COMMAND_READS_CHECKED
    if (!InView) return;
#endif
    if (InView) std::fprintf(stderr, "FAIL: a view read the device %s on the window's thread\n", Drive ? Drive : "");
    else
        std::fprintf(stderr, "FAIL: the device %s was read on the window's thread outside a command the user gave\n",
                     Drive ? Drive : "");
    std::fflush(stderr);
    std::abort();
}
const bool Checked = [] {
    OnWindowThreadDeviceRead = &WindowThreadDeviceRead;
    return true;
}();
}  // namespace
