#include "platform/pMediumIdentity.h"
#include "platform/pDevices.h"
#include "platform/pTrim.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace davensil::platform {

namespace {

std::string ReadAttr(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::string s(4096, '\0');
    f.read(s.data(), std::streamsize(s.size()));
    s.resize(size_t(f.gcount()));
    return davensil::TrimSpace(s);
}

// A digest of the bytes (FNV-1a, 64 bits), as hex text.
std::string Digest(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// The kind of a volume's boot sector, by the marks its file system writes there.
enum class BootKind { None, Fat1216, Fat32, Ntfs, ExFat };
BootKind BootKindOf(const uint8_t* s) {
    if (s[510] != 0x55 || s[511] != 0xAA) return BootKind::None;
    if (std::memcmp(s + 3, "EXFAT   ", 8) == 0) return BootKind::ExFat;
    if (std::memcmp(s + 3, "NTFS    ", 8) == 0) return BootKind::Ntfs;
    if (s[66] == 0x29 && std::memcmp(s + 82, "FAT32", 5) == 0) return BootKind::Fat32;
    if (s[38] == 0x29 && std::memcmp(s + 54, "FAT", 3) == 0) return BootKind::Fat1216;
    return BootKind::None;
}

// The byte ranges [first, last] of a boot sector that name its volume: the layout, the serial
// number and the label, without the dirty marks, the drive a system booted it from, the
// share in use or anything else a mount writes there.
struct TRange {
    size_t First, Last;
};
std::string NamingBytes(const uint8_t* s, std::initializer_list<TRange> ranges) {
    std::string kept;
    for (const TRange& r : ranges) kept.append(reinterpret_cast<const char*>(s) + r.First, r.Last - r.First + 1);
    return Digest(reinterpret_cast<const uint8_t*>(kept.data()), kept.size());
}

// The folder of the disk (its sysfs entry) that device rdev is or lies on; "" when unknown.
std::string DiskSysDir(dev_t rdev) {
    char resolved[PATH_MAX];
    const std::string sys = "/sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    if (!::realpath(sys.c_str(), resolved)) return {};
    std::string dir = resolved;
    if (!ReadAttr(dir + "/partition").empty()) dir = dir.substr(0, dir.rfind('/'));
    return dir;
}

// What tells the medium a loop device holds: the disk sequence number the kernel gives it
// each time it is attached to a file (detached and attached again, or handed another file),
// the file's device and inode and the part of it read. Never the file's size or times: a
// write through the device or one of its partitions changes them, and is a write to the
// medium, not another medium. "" when fd is no loop device with a file attached.
std::string LoopIdentity(int fd, const std::string& diskDir) {
    loop_info64 li{};
    if (::ioctl(fd, LOOP_GET_STATUS64, &li) != 0) return {};
    const std::string seq = diskDir.empty() ? std::string() : DiskSeqQuickIdentity(ReadAttr(diskDir + "/diskseq"));
    return "loop:" + seq + ":" + std::to_string(li.lo_device) + ":" + std::to_string(li.lo_inode) + ":" +
           std::to_string(li.lo_offset) + ":" + std::to_string(li.lo_sizelimit) + ":";
}

// An image file: which file it is, its device and inode. What is written to it is written
// to the medium it holds (the rest of the identity tells another volume put in its place).
std::string FileIdentity(const struct stat& st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":";
}

bool IsLoopDiskDir(const std::string& dir) {
    const std::string name = dir.substr(dir.rfind('/') + 1);
    return name.rfind("loop", 0) == 0;
}

// The quick part of a block device: a loop device by its file, any other by the disk
// sequence number its disk was given at its last media change.
std::string BlockQuickIdentity(int fd, dev_t rdev) {
    const std::string dir = DiskSysDir(rdev);
    if (!dir.empty() && IsLoopDiskDir(dir)) return fd >= 0 ? LoopIdentity(fd, dir) : std::string();
    return dir.empty() ? std::string() : DiskSeqQuickIdentity(ReadAttr(dir + "/diskseq"));
}

std::string ReadManifestText() {
    std::ifstream f(FixtureRoot() + "/devices.ini", std::ios::binary);
    if (!f) return {};
    std::string s(1 << 20, '\0');
    f.read(s.data(), std::streamsize(s.size()));
    s.resize(size_t(f.gcount()));
    return s;
}

}  // namespace

std::string DiskSeqQuickIdentity(const std::string& seq) {
    const std::string t = davensil::TrimSpace(seq);
    if (t.empty() || t.size() > 20 || t.find_first_not_of("0123456789") != std::string::npos) return {};
    return "seq:" + t;
}

std::string QuickIdentityOf(int fd, const struct stat& st) {
    if (S_ISBLK(st.st_mode)) return BlockQuickIdentity(fd, st.st_rdev);
    if (S_ISREG(st.st_mode)) return FileIdentity(st);
    return {};
}

std::string VolumeIdentity(int fd, uint64_t offset, uint64_t size, const uint8_t* s, size_t n) {
    if (n < 512) return Digest(s, n);
    switch (BootKindOf(s)) {
        case BootKind::Fat1216:  // layout, drive number, signature, serial, label, type
            return "fat:" + NamingBytes(s, {{11, 36}, {38, 61}});
        case BootKind::Fat32:
            return "fat32:" + NamingBytes(s, {{11, 64}, {66, 89}});
        case BootKind::Ntfs:  // layout and serial number
            return "ntfs:" + NamingBytes(s, {{11, 79}});
        case BootKind::ExFat:  // layout, serial number and revision; not the flags or the share in use
            return "exfat:" + NamingBytes(s, {{64, 105}, {108, 110}});
        case BootKind::None: break;
    }
    // Another file system: its type, UUID and label, as its superblock names it.
    std::string label, type, version, uuid;
    if (ProbeFileSystemOf(fd, offset, size, label, type, version, uuid))
        return "fs:" + type + ":" + uuid + ":" + Digest(reinterpret_cast<const uint8_t*>(label.data()), label.size());
    // Nothing known: its first sector.
    return Digest(s, 512);
}

// What tells the medium in an open device from another of the same size, read of it: the
// first sector (a table), the GUID header of a GUID table, the extended boot records, and
// what names each volume the tables name (two cards that one camera formatted have the same
// table, but not the same volume serial). Reads at most a few dozen sectors of its own,
// whatever the tables say.
std::string SectorsIdentity(int fd, const std::vector<uint8_t>& first, uint32_t sectorSize) {
    if (first.size() < 512) return Digest(first.data(), first.size());
    const uint64_t ss = sectorSize >= 512 && sectorSize <= 65536 ? sectorSize : 512;
    const uint8_t* s0 = first.data();
    // A volume without a table (a file system on the whole device, or nothing known).
    if (BootKindOf(s0) != BootKind::None || s0[510] != 0x55 || s0[511] != 0xAA) return VolumeIdentity(fd, 0, 0, s0, 512);
    std::string id = Digest(s0, 512);
    constexpr int kMaxVolumes = 16, kMaxLinks = 16;
    constexpr uint64_t kFar = uint64_t(1) << 48;
    int volumes = 0;
    std::vector<uint8_t> buf(512);
    auto readAt = [&](uint64_t offset, size_t count) {
        buf.assign(count, 0);
        buf.resize(PreadAll(fd, buf.data(), count, offset));
        return buf.size();
    };
    auto volumeAt = [&](uint64_t lba, uint64_t sectors) {
        if (volumes >= kMaxVolumes || lba == 0 || lba >= kFar) return;
        ++volumes;
        const size_t n = readAt(lba * ss, 512);
        id += "," + VolumeIdentity(fd, lba * ss, sectors < kFar ? sectors * ss : 0, buf.data(), n);
    };
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = s0 + 446 + 16 * i;
        const uint8_t type = e[4];
        const uint64_t start = Le32(e + 8);
        if (type == 0 || start == 0) continue;
        if (type == 0xEE) {
            // A GUID table: its header (the disk's GUID) and its first entries' volumes.
            if (readAt(ss, 512) < 92 || std::memcmp(buf.data(), "EFI PART", 8) != 0) continue;
            id += ";" + Digest(buf.data(), 92);
            const uint64_t entries = Le64(buf.data() + 72);
            const uint32_t count = std::min<uint32_t>(Le32(buf.data() + 80), kMaxVolumes * 2);
            const uint32_t size = Le32(buf.data() + 84);
            if (size < 128 || size > 1024 || size % 8 != 0 || entries >= kFar) continue;
            const size_t got = readAt(entries * ss, size_t(count) * size);
            const std::vector<uint8_t> table(buf.begin(), buf.begin() + std::ptrdiff_t(got));
            for (size_t at = 0; at + size <= table.size(); at += size) {
                static const uint8_t unused[16] = {};
                if (std::memcmp(table.data() + at, unused, 16) == 0) continue;
                const uint64_t firstLba = Le64(table.data() + at + 32), lastLba = Le64(table.data() + at + 40);
                volumeAt(firstLba, lastLba >= firstLba ? lastLba - firstLba + 1 : 0);
            }
        } else if (type == 0x05 || type == 0x0F || type == 0x85) {
            // The chain of extended boot records, each with its logical volume.
            std::set<uint64_t> seen;
            uint64_t ebr = start;
            for (int link = 0; link < kMaxLinks && seen.insert(ebr).second; ++link) {
                if (readAt(ebr * ss, 512) < 512 || buf[510] != 0x55 || buf[511] != 0xAA) break;
                id += ";" + Digest(buf.data() + 446, 66);
                uint8_t l[32];
                std::memcpy(l, buf.data() + 446, sizeof l);
                const uint64_t logical = Le32(l + 8), count = Le32(l + 12), next = Le32(l + 16 + 8);
                const uint8_t nextType = l[16 + 4];
                const bool more = nextType == 0x05 || nextType == 0x0F || nextType == 0x85;
                if (l[4] != 0 && logical != 0) volumeAt(ebr + logical, count);
                if (!more || next == 0) break;
                ebr = start + next;
            }
        } else {
            volumeAt(start, Le32(e + 12));
        }
    }
    return id;
}

std::string ComposeMedium(const std::string& quick, const std::string& serial, const std::string& loopFile,
                          const std::string& sectors) {
    return quick + "#" + serial + "|" + loopFile + "|" + sectors;
}

std::string QuickPartOf(const std::string& medium) {
    const size_t hash = medium.find('#');
    return hash == std::string::npos ? std::string() : medium.substr(0, hash);
}

bool QuickMediumNow(const std::string& node, std::string& quick) {
    quick.clear();
    try {
        if (IsFixtureMode()) {
            // The disk, or the partition image, that the manifest names by this file: by the
            // disk sequence number the manifest gives it (a card reader's), else by the file.
            for (const BlockDevice& d : ParseDeviceManifest(ReadManifestText(), FixtureRoot())) {
                if (!(d.isDisk || d.parent.empty()) || d.node != node) continue;
                if (!d.diskSeq.empty()) {
                    quick = DiskSeqQuickIdentity(d.diskSeq);
                    return true;
                }
                struct stat st {};
                if (::stat(node.c_str(), &st) != 0) return true;  // gone: nothing is in the reader
                quick = QuickIdentityOf(-1, st);
                return true;
            }
            return true;  // no longer listed: nothing is in the reader
        }
        struct stat st {};
        if (::stat(node.c_str(), &st) != 0) return true;  // the device went away
        if (!S_ISBLK(st.st_mode)) return false;
        const std::string dir = DiskSysDir(st.st_rdev);
        if (dir.empty()) return true;
        if (!IsLoopDiskDir(dir)) {
            quick = BlockQuickIdentity(-1, st.st_rdev);
            return true;
        }
        // A loop device is told by its sequence number and its file: asked of the device
        // (opening it reads nothing).
        const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return true;
        quick = LoopIdentity(fd, dir);
        ::close(fd);
        return true;
    } catch (...) {
        // Not known: the caller reads on as it would have.
        quick.clear();
        return false;
    }
}

}  // namespace davensil::platform
