// Linked into every window test program: a device read made on the window's thread itself
// (common/uViewWork.h), whoever asks for it (a view, a command the user gave, anything else),
// ends the test run at once, naming the drive. The window's thread never waits for a device:
// its requests go out beside it (OnDeviceWait, engine/e_uEngineLock.h).
#include <cstdio>
#include <cstdlib>

#include "common/uViewWork.h"

namespace {
void WindowThreadDeviceRead(const char* Drive, bool InView) {
    std::fprintf(stderr, "FAIL: the device %s was read on the window's thread%s\n", Drive ? Drive : "",
                 InView ? " by a view" : InUserCommand() ? " by a command the user gave" : "");
    std::fflush(stderr);
    std::abort();
}
const bool Checked = [] {
    OnWindowThreadDeviceRead = &WindowThreadDeviceRead;
    return true;
}();
}  // namespace
