// Linked into every window test program: a device read made on the window's thread
// (common/uViewWork.h) in a view's work, or anywhere outside a command the user gave with its
// progress, ends the test run at once, naming the drive. The window's thread never waits for
// a device but at the user's command; a view reads beside it.
#include <cstdio>
#include <cstdlib>

#include "common/uViewWork.h"

namespace {
void WindowThreadDeviceRead(const char* Drive, bool InView) {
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
