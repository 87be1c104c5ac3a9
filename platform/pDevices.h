// The device table: what the engine knows of block devices and image files by path.
// Here only what the sector reader needs; enumeration of disks and volumes builds on it.
#pragma once

#include <cstdint>
#include <string>

namespace davensil::platform {

struct DeviceSize {
    uint64_t bytes = 0;        // size of the device or file
    uint32_t sectorSize = 0;   // logical sector size of a block device; 512 for a file
    bool isBlockDevice = false;
};

// Size and sector size of a device node or an image file; false when it cannot be opened.
bool QueryDeviceSize(const std::string& path, DeviceSize& out);

}  // namespace davensil::platform
