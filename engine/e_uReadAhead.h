// A hint for long sequential reads through ReadSectors.
#pragma once

#include <cstdint>
#include <string>

// Tells the system that sectors Sector .. Sector + Count - 1 of a drive string will be read
// soon, so that it starts reading them while the caller works on what it has: plain files
// and devices only (nothing for VMware disks and compressed images). Reads nothing itself
// and reports nothing.
void AdviseWillRead(const std::string& Drive, uint64_t Sector, uint64_t Count, int BytesPerSector, int DriveNumber);
