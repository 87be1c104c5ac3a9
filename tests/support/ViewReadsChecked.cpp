// Linked into every window test program: a device read made in a view's work on the window's
// thread (common/uViewWork.h, TViewWork) ends the test run at once, naming the drive. The
// window's thread never waits for a device; a view reads beside it.
#include <cstdio>
#include <cstdlib>

#include "common/uViewWork.h"

namespace {
void DeviceReadInViewWork(const char* Drive) {
    std::fprintf(stderr, "FAIL: a view read the device %s on the window's thread\n", Drive ? Drive : "");
    std::fflush(stderr);
    std::abort();
}
const bool Checked = [] {
    OnDeviceReadInViewWork = &DeviceReadInViewWork;
    return true;
}();
}  // namespace
