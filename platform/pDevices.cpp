#include "platform/pDevices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace davensil::platform {

bool QueryDeviceSize(const std::string& path, DeviceSize& out) {
    out = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        int ss = 0;
        out.isBlockDevice = true;
        ok = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
        out.bytes = bytes;
        out.sectorSize = (::ioctl(fd, BLKSSZGET, &ss) == 0 && ss > 0) ? uint32_t(ss) : 512;
    } else if (ok) {
        out.bytes = uint64_t(st.st_size);
        out.sectorSize = 512;
    }
    ::close(fd);
    return ok;
}

}  // namespace davensil::platform
