/*
 * Builds the list of disks and volumes and tells when that list may have changed. The facts come
 * either from sysfs, the mount table and udev, or, when a device root is set, from a manifest in
 * that folder. Whatever has to be read of a device is asked on detached threads: the enumeration
 * gathers its questions, waits a bounded time and merges the answers that came. A book of nodes,
 * shared by all calls under its mutex, keeps a silent device from being asked twice and holds a
 * late answer for the next question. OrderDevices then puts disks and volumes in their final
 * order.
 */
#include "platform/pDevices.h"
#include "platform/pMediumIdentity.h"
#include "platform/pTrim.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/loop.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#ifdef DAVENSIL_HAVE_BLKID
#include <blkid/blkid.h>
#endif
#ifdef DAVENSIL_HAVE_UDEV
#include <libudev.h>
#endif

namespace davensil::platform {

namespace {

constexpr const char* kSysBlock = "/sys/class/block";
constexpr const char* kManifest = "devices.ini";

// The buffer takes the whole limit and is then cut to what arrived, since the sizes that sysfs and
// procfs report do not tell how much text a file gives. A file that does not open and an empty one
// both give an empty string; text past the limit is left out without a sign.
std::string ReadSmallFile(const std::string& path, size_t limit = 1 << 20) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::string s(limit, '\0');
    f.read(s.data(), std::streamsize(limit));
    s.resize(size_t(f.gcount()));
    return s;
}

// Sysfs ends an attribute with a line break, which would spoil comparisons such as == "1". A
// missing attribute reads as empty, and the callers use that to tell whether it exists.
std::string ReadAttr(const std::string& path) { return davensil::TrimSpace(ReadSmallFile(path, 4096)); }

// The whole text has to be one decimal number: "12x", an empty text and a value above 64 bits all
// give the fallback. The minus sign is tested by hand because strtoull accepts "-1" and wraps it
// to the largest value.
uint64_t ToU64(const std::string& s, uint64_t fallback = 0) {
    const std::string t = davensil::TrimSpace(s);
    if (t.empty()) return fallback;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || t[0] == '-') return fallback;
    return v;
}

// Searching backwards from position 0 can match at the start alone, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// With no character left at from the answer is false, so a bare "mmcblk" or "loop" without a
// number does not pass.
bool AllDigits(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Whole disks that hold user data.
bool IsDataDiskName(const std::string& n) {
    if (StartsWith(n, "nvme")) {  // nvme0n1, not nvme0n1p1 (that is a partition anyway)
        // For "nvme0n1" p is 5, and both "0" before it and "1" after it are digits. In "nvme0c0n1"
        // p is 6 and "0c0" fails, so that node is not taken for a disk.
        const size_t p = n.find('n', 4);
        return p != std::string::npos && AllDigits(n.substr(4, p - 4), 0) && AllDigits(n, p + 1);
    }
    if (StartsWith(n, "mmcblk")) return AllDigits(n, 6);  // not mmcblk0boot0 or mmcblk0rpmb
    // The prefix is enough here, so "sda1" passes as well. Partitions are told from disks by the
    // partition attribute of sysfs, not by this test.
    return StartsWith(n, "sd") || StartsWith(n, "vd") || StartsWith(n, "xvd") || StartsWith(n, "hd");
}

// A loop device with a file attached (it has a size) is listed like any other disk.
bool IsAttachedLoop(const BlockDevice& d) {
    // Loop nodes exist without a file too, and then their size is 0. size512 must be filled in
    // before this is asked; the enumeration also sets it to 0 to keep a loop device off the list.
    return StartsWith(d.kernelName, "loop") && AllDigits(d.kernelName, 4) && d.size512 > 0;
}

bool IsListedDisk(const BlockDevice& d) { return IsDataDiskName(d.kernelName) || IsAttachedLoop(d); }

// These are listed as volumes while something mounts them. A loop device with a file attached does
// not get that far, because IsListedDisk is tested first and makes it a disk.
bool IsPseudoDiskName(const std::string& n) {
    return StartsWith(n, "loop") || StartsWith(n, "ram") || StartsWith(n, "zram");
}

// Device-mapper and software RAID nodes have no disk above them in the list. They become volumes
// of their own and are left out when neither a file system nor a mount point is known.
bool IsStandaloneVolumeName(const std::string& n) { return StartsWith(n, "dm-") || StartsWith(n, "md"); }

// "sdb10" < "sdb2" in plain order; compare digit runs by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            const std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            // Without leading zeros the longer run is the larger number, so nothing is converted
            // and a run of any length cannot overflow. For "sdb10" and "sdb2" the runs "10" and
            // "2" have lengths 2 and 1, and "sdb2" comes first.
            const size_t za = na.find_first_not_of('0'), zb = nb.find_first_not_of('0');
            const std::string ta = za == std::string::npos ? "" : na.substr(za);
            const std::string tb = zb == std::string::npos ? "" : nb.substr(zb);
            if (ta.size() != tb.size()) return ta.size() < tb.size();
            if (ta != tb) return ta < tb;
            // Runs of equal value, such as "01" and "1", are passed over in both strings, though
            // they may differ in length; hence the two separate positions.
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one string is used up here, and the one with nothing left comes first: "sda" before
    // "sda1". When both are used up neither is less, and a stable sort keeps their order.
    return a.size() - i < b.size() - j;
}

bool CanOpenForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. Nothing is read:
    // success says that the node exists and that this user may open it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// "\040" and the other octal escapes of mountinfo.
std::string UnescapeMount(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands. In "My\040Disk"
        // the digits "040" give 32, a space, and with the loop's own step four characters are
        // passed.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(char(std::strtol(oct.c_str(), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Whether devices answer

// One device's question: what its probing thread reads of it, and what it learned. Only that
// thread writes the answers, and the asker reads them only once the thread is done.
struct DeviceQuestion {
    std::string node;
    uint64_t offset = 0;
    // The defaults ask for the first 4096 bytes, which is all AskDevicesAnswer needs to learn
    // whether a device answers.
    size_t count = 4096;
    bool probe = false;  // besides the read: size, geometry, medium and the file systems below
    struct FileSystem {
        // The node or file to probe, opened by its own name. In fixture mode it is the disk's
        // image, and offset and size, in bytes, cut the partition out of it; 0 and 0 stand for the
        // whole.
        std::string path;
        uint64_t offset = 0, size = 0;
        bool readable = false, found = false;
        std::string label, type, version, uuid;
    };
    std::vector<FileSystem> fileSystems;
    // Answers.
    bool opened = false;
    bool denied = false;  // the node did not open: this user may not read it
    // Shorter than count when the device ends earlier or a read fails, and empty when the node did
    // not open.
    std::vector<uint8_t> bytes;
    DeviceSize size;
    // Until this is true, size says nothing; a size of 0 bytes can be a real answer.
    bool sized = false;
    uint32_t heads = 0, sectorsPerTrack = 0, logicalSectorSize = 0;
    std::string quick;    // the medium's quick part (a loop device's file, a disk's sequence number, a file)
    std::string sectors;  // what the tables and the volumes' boot sectors say of the medium

    // Compares what was asked and leaves the answers out. A late answer fits the next question
    // when the list of file systems is still the same: after a partition was added the disk has to
    // be asked again.
    bool SameQuestion(const DeviceQuestion& o) const {
        if (node != o.node || offset != o.offset || count != o.count || probe != o.probe ||
            fileSystems.size() != o.fileSystems.size())
            return false;
        for (size_t i = 0; i < fileSystems.size(); ++i)
            if (fileSystems[i].path != o.fileSystems[i].path || fileSystems[i].offset != o.fileSystems[i].offset ||
                fileSystems[i].size != o.fileSystems[i].size)
                return false;
        return true;
    }
};

// What is known of the nodes asked: a node is in the book while its question is open
// (Asking) or after it answered late (AnsweredLate, with what it answered, until its next
// question).
enum class AnswerState { Asking, AnsweredLate };
struct BookEntry {
    // While the state is Asking, answer is empty. In a late entry it keeps the question alive
    // after the call that asked it has returned.
    AnswerState state = AnswerState::Asking;
    std::shared_ptr<DeviceQuestion> answer;
};
struct AnswerBook {
    std::mutex m;
    std::map<std::string, BookEntry> nodes;
    // Set by a thread that finishes after its caller left, and cleared when LateAnswersArrived
    // reports it.
    bool lateArrived = false;
};
// Never destroyed: a thread still waiting for a device that does not answer may outlive main.
AnswerBook& Book() {
    static auto* book = new AnswerBook;
    return *book;
}

// One call's questions: which have answered, and whether the caller stopped waiting.
struct AnswerRound {
    std::mutex m;
    std::condition_variable cv;
    std::vector<char> done;
    // Questions of this round still open; the asker's wait ends early when it reaches 0.
    size_t left = 0;
    // Set once, when the asker stops waiting. From then on an answer goes to the book, since
    // nobody will look at this round again.
    bool over = false;
};

// Everything read of one device, on its own thread: it blocks as long as the device does (a
// FIFO without a writer, a disk in its retries, a volume boot sector that fails slowly).
void Answer(DeviceQuestion& q) {
    // No O_NONBLOCK here, unlike in CanOpenForReading: a device that holds up the open is a silent
    // one, and the asker finds that out by its bound.
    const int fd = ::open(q.node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Other failures, such as a drive without a medium, leave denied false. Either way the
        // device counts as having answered.
        q.denied = errno == EACCES || errno == EPERM;
        return;
    }
    q.opened = true;
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    // Which medium is in the device is told before its sectors are read: a medium changed
    // meanwhile then gives sectors that do not go with it, never the reverse.
    if (q.probe && statted) q.quick = QuickIdentityOf(fd, st);
    q.bytes.resize(q.count);
    // PreadAll fills the buffer before the outer resize cuts it to the number of bytes that came.
    q.bytes.resize(PreadAll(fd, q.bytes.data(), q.count, q.offset));
    if (q.probe) {
        // The size of what the node names once it answered (a device that answers late may
        // have been replaced meanwhile).
        q.sized = QueryDeviceSize(q.node, q.size);
        if (statted && S_ISBLK(st.st_mode)) {
            // Zero heads or sectors are refused because the enumeration divides by their product
            // to get the cylinders.
            hd_geometry g{};
            if (::ioctl(fd, HDIO_GETGEO, &g) == 0 && g.heads > 0 && g.sectors > 0) {
                q.heads = g.heads;
                q.sectorsPerTrack = g.sectors;
            }
            int ss = 0;
            // A failed call or a value below 512 leaves 0, which means not known, and the size
            // from sysfs then stands.
            if (::ioctl(fd, BLKSSZGET, &ss) == 0 && ss >= 512) q.logicalSectorSize = uint32_t(ss);
        }
        // The tables and what names each volume say which medium is in the device; writes to
        // the volumes leave them as they are.
        if (q.offset == 0) q.sectors = SectorsIdentity(fd, q.bytes, q.logicalSectorSize);
    }
    ::close(fd);
    // The volumes are opened by their own paths after the disk's descriptor is closed. They share
    // the disk's thread, so one slow volume makes the whole disk late.
    for (DeviceQuestion::FileSystem& f : q.fileSystems) {
        f.readable = CanOpenForReading(f.path);
        if (f.readable) f.found = ProbeFileSystem(f.path, f.offset, f.size, f.label, f.type, f.version, f.uuid);
    }
}

// The new thread holds its own copies of both shared pointers, so the question and the round
// outlive an asker that gave up waiting.
void AskOne(const std::shared_ptr<DeviceQuestion>& q, size_t index, const std::shared_ptr<AnswerRound>& round) {
    try {
        // An exception that left a detached thread would end the program. After the catch the
        // answer is still recorded; otherwise the node would stay in the book as Asking and would
        // not be asked again.
        Answer(*q);
    } catch (...) {
        // What the thread could not learn stays unknown; the device answered all the same.
    }
    {
        // The book is written with the round: a question asked once this one is done finds
        // the node answered.
        AnswerBook& book = Book();
        // The book is locked before the round. AskQuestions takes the two locks one after the
        // other and does not hold both, so no opposite order can arise; keep it so.
        std::lock_guard bookLock(book.m);
        std::lock_guard lock(round->m);
        round->done[index] = 1;
        --round->left;
        // When the asker has left, the answer is kept in the book for the next question to this
        // node. Otherwise the asker reads it through the round, and the node leaves the book, free
        // to be asked again.
        if (round->over) {
            book.nodes[q->node] = BookEntry{AnswerState::AnsweredLate, q};
            book.lateArrived = true;
        } else {
            book.nodes.erase(q->node);
        }
    }
    round->cv.notify_all();
}

// Asks each question on a thread of its own and waits for all of them together at most
// boundMs, calling whileWaiting every few milliseconds; true for each that answered. A node
// still being asked is not asked again and counts as not answering; one that answered late
// answers its next question with what it learned then, when that is the same question.
std::vector<bool> AskQuestions(std::vector<std::shared_ptr<DeviceQuestion>>& questions, int boundMs,
                               const std::function<void()>& whileWaiting) {
    std::vector<bool> result(questions.size(), false);
    auto round = std::make_shared<AnswerRound>();
    round->done.assign(questions.size(), 0);
    std::vector<size_t> asking;
    {
        AnswerBook& book = Book();
        std::lock_guard lock(book.m);
        std::set<std::string> seen;
        for (size_t i = 0; i < questions.size(); ++i) {
            const std::string& node = questions[i]->node;
            // The second question for a node stays false in the result, which is why
            // AskDevicesAnswer merges equal names before it calls.
            if (!seen.insert(node).second) continue;  // one question per node and call
            const auto it = book.nodes.find(node);
            if (it != book.nodes.end() && it->second.state == AnswerState::Asking) continue;  // still silent
            if (it != book.nodes.end()) {  // answered since the last question
                // This copy keeps the answer alive, because erasing the entry drops the book's own
                // pointer to it.
                const std::shared_ptr<DeviceQuestion> late = it->second.answer;
                book.nodes.erase(it);
                if (late && late->SameQuestion(*questions[i])) {
                    // The caller's pointer is replaced by the one that holds the answers. Callers
                    // therefore read questions[i] after the call and not a pointer they kept from
                    // before.
                    questions[i] = late;
                    result[i] = true;
                    continue;
                }
            }
            // Marked as Asking under the same lock that found the node free, and before a thread
            // starts, so two calls at once cannot both ask it. A late answer to a different
            // question is dropped here.
            book.nodes[node] = BookEntry{};
            asking.push_back(i);
        }
    }
    // Must be set before the first thread starts, since each one lowers it when it is done.
    round->left = asking.size();
    for (size_t i : asking) {
        try {
            // Detached because it cannot be joined in bounded time: a read of a dead device may
            // not return at all.
            std::thread(AskOne, questions[i], i, round).detach();
        } catch (...) {
            // No thread to ask on: the device is read here, as it always was.
            AskOne(questions[i], i, round);
        }
    }
    // A negative bound counts as 0. The time runs from here, after the threads have been started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(boundMs, 0));
    for (;;) {
        {
            std::unique_lock lock(round->m);
            // Waits in steps of 20 ms at most, so that whileWaiting gets its turn. Answers that
            // all come within the first step end the loop without calling it.
            const auto step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
            round->cv.wait_until(lock, step, [&] { return round->left == 0; });
            if (round->left == 0 || std::chrono::steady_clock::now() >= deadline) {
                // Closing the round and copying the marks happen under one lock. A thread that
                // finishes later sees over and writes to the book, so an answer lands either in
                // the result or in the book.
                round->over = true;
                // Where this is false the thread may still be writing to its question, and the
                // caller must not read the answers there.
                for (size_t i : asking) result[i] = round->done[i] != 0;
                break;
            }
        }
        if (whileWaiting) whileWaiting();
    }
    return result;
}

// Leaves the offset at 0, where Answer needs it to take the medium's identity from the first
// sectors.
std::shared_ptr<DeviceQuestion> ProbeQuestion(const std::string& node) {
    auto q = std::make_shared<DeviceQuestion>();
    q->node = node;
    q->probe = true;
    return q;
}

void AddFileSystem(DeviceQuestion& q, const std::string& path, uint64_t offset, uint64_t size) {
    DeviceQuestion::FileSystem f;
    f.path = path;
    f.offset = offset;
    f.size = size;
    q.fileSystems.push_back(std::move(f));
}

// What the probing thread found of a file system, where the manifest or sysfs said nothing.
void TakeFileSystem(BlockDevice& v, const DeviceQuestion::FileSystem& f) {
    // Set before the test for a file system, so a volume that opens but holds nothing known still
    // counts as readable.
    v.readable = f.readable;
    if (!f.found) return;
    if (v.label.empty()) v.label = f.label;
    if (v.fsType.empty()) v.fsType = f.type;
    if (v.fsVersion.empty()) v.fsVersion = f.version;
    if (v.uuid.empty()) v.uuid = f.uuid;
}

// ---------------------------------------------------------------------------
// sysfs

bool QueryDiskIdentityAt(const std::string& sysBlock, const std::string& kernelName, std::string& model,
                         std::string& serial, bool askUdev);

// Works in three passes: it collects what sysfs and the mount table say of every entry, asks the
// disks and stand-alone volumes, then decides what is listed and merges the answers. Nothing is
// asked for a tree other than the real one, and its entries then rest on the tree's own text.
std::vector<BlockDevice> EnumerateSysfs(const std::string& sysBlock, const std::string& mountInfo,
                                        const std::function<void()>& whileWaiting) {
    std::vector<BlockDevice> all;
    // The nodes of a copied tree would name this machine's own devices under /dev, so for such a
    // tree no device is opened and udev is not consulted.
    const bool realTree = sysBlock == kSysBlock;
    DIR* dir = ::opendir(sysBlock.c_str());
    if (!dir) return all;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);

    std::map<std::string, std::vector<std::string>> mountList;
    std::map<std::string, std::string> mountType;
    for (const MountEntry& m : ParseMountInfo(mountInfo)) {
        // Built in the form of the sysfs dev attribute, "8:1", so that the attribute's text can be
        // looked up as it is.
        const std::string key = std::to_string(m.major) + ":" + std::to_string(m.minor);
        mountList[key].push_back(m.mountPoint);
        // emplace keeps the type of the first mount, while the list above gathers every mount
        // point of the same device.
        mountType.emplace(key, m.fsType);
    }

    for (const std::string& n : names) {
        if (n.size() > NAME_MAX) continue;
        const std::string base = sysBlock + "/" + n;
        BlockDevice d;
        d.kernelName = n;
        const std::string dev = ReadAttr(base + "/dev");
        // An entry without a readable device number cannot be matched with a mount and is skipped.
        if (sscanf(dev.c_str(), "%u:%u", &d.major, &d.minor) != 2) continue;
        std::string devname;
        std::istringstream ue(ReadSmallFile(base + "/uevent", 16384));
        for (std::string line; std::getline(ue, line);)
            if (StartsWith(line, "DEVNAME=")) devname = line.substr(8);
        // DEVNAME may hold a folder, as in "cciss/c0d0", where the sysfs name has "!" in its
        // place. Without it, or with ".." in it, the name of the entry is used.
        if (devname.empty() || devname.find("..") != std::string::npos) devname = n;
        d.node = "/dev/" + devname;
        // Sysfs counts this in units of 512 bytes, whatever the disk's logical sector size is.
        d.size512 = ToU64(ReadAttr(base + "/size"));
        const auto it = mountList.find(dev);
        if (it != mountList.end()) {
            d.mountPoints = it->second;
        }
        // A loop device detached while it was open clears itself once its last opener lets
        // go: one set so that nothing mounts or holds is on its way out, not a disk to list.
        if (StartsWith(n, "loop") && d.mountPoints.empty() && ReadAttr(base + "/loop/autoclear") == "1") {
            bool held = false;
            if (DIR* h = ::opendir((base + "/holders").c_str())) {
                while (dirent* e = ::readdir(h))
                    if (e->d_name[0] != '.') held = true;
                ::closedir(h);
            }
            // A partition of it that is mounted holds it too.
            if (DIR* h = ::opendir(base.c_str())) {
                while (dirent* e = ::readdir(h))
                    if (std::string(e->d_name).starts_with(n) && mountList.count(ReadAttr(base + "/" + e->d_name + "/dev"))) held = true;
                ::closedir(h);
            }
            // Size 0 fails the test for an attached loop device, and without mount points it is no
            // mounted pseudo disk either, so the device drops out of every branch below.
            if (!held) d.size512 = 0;
        }
        const bool isPartition = !ReadAttr(base + "/partition").empty();
        if (isPartition) {
            // The entries are links, and a partition's real folder lies in that of its disk:
            // ".../block/sda/sda1" loses its last part, and what follows the last slash is then
            // "sda", the parent.
            char resolved[PATH_MAX];
            if (!::realpath(base.c_str(), resolved)) continue;
            std::string r = resolved;
            r = r.substr(0, r.rfind('/'));
            d.parent = r.substr(r.rfind('/') + 1);
            d.partitionNumber = int(ToU64(ReadAttr(base + "/partition")));
            d.start512 = ToU64(ReadAttr(base + "/start"));
        } else {
            d.isDisk = true;
            d.removable = ReadAttr(base + "/removable") == "1";
            const uint64_t lbs = ToU64(ReadAttr(base + "/queue/logical_block_size"), 512);
            // A value outside 512 to 65536 is not believed and becomes 512. A probe that answers
            // may replace it later.
            d.logicalSectorSize = lbs >= 512 && lbs <= 65536 ? uint32_t(lbs) : 512;
        }
        all.push_back(std::move(d));
    }

    // Decide which devices stand in the table.
    std::map<std::string, const BlockDevice*> byName;
    // These pointers lead into all, which must not grow or be reordered from here on.
    for (const BlockDevice& d : all) byName[d.kernelName] = &d;
    // What the prober cannot tell (an unreadable node), the mount table may.
    auto mountedType = [&](BlockDevice& d) {
        // A type already known is kept, so this has to run after the probe's answer was taken; the
        // mount table fills the gap.
        if (!d.fsType.empty()) return;
        const auto t = mountType.find(std::to_string(d.major) + ":" + std::to_string(d.minor));
        if (t != mountType.end()) d.fsType = t->second;
    };
    // Everything read of a disk or stand-alone volume is read on its own thread: whether it
    // opens, its size and geometry, its first sector and the file systems of its volumes. One
    // that does not answer all of it in time is listed from sysfs alone.
    std::map<std::string, std::shared_ptr<DeviceQuestion>> asked;
    std::set<std::string> silent;
    if (realTree) {
        std::vector<std::shared_ptr<DeviceQuestion>> questions;
        std::vector<std::string> names;
        for (const BlockDevice& d : all) {
            if (!d.isDisk) continue;
            // Partitions are not asked on their own. Neither is an unmounted ram or zram device,
            // which will not be listed anyway.
            if (IsListedDisk(d) || IsStandaloneVolumeName(d.kernelName) ||
                (IsPseudoDiskName(d.kernelName) && !d.mountPoints.empty())) {
                auto q = ProbeQuestion(d.node);
                bool partitioned = false;
                // The partitions go into their disk's question, so a disk that hangs takes one
                // thread and not one for each partition.
                for (const BlockDevice& v : all) {
                    if (v.isDisk || v.parent != d.kernelName) continue;
                    partitioned = true;
                    AddFileSystem(*q, v.node, 0, 0);
                }
                // A disk without partitions may hold a file system on its whole surface.
                if (!partitioned) AddFileSystem(*q, d.node, 0, 0);
                names.push_back(d.kernelName);
                questions.push_back(q);
            }
        }
        const std::vector<bool> answered = AskQuestions(questions, kDeviceAnswerBoundMs, whileWaiting);
        // names and questions run in step. An index with a true answer gives a question that is
        // finished and may be read freely; a false one marks the whole disk as silent.
        for (size_t i = 0; i < names.size(); ++i) {
            if (answered[i]) asked[names[i]] = questions[i];
            else silent.insert(names[i]);
        }
    }
    // What its thread found of a volume of a disk that answered.
    auto fileSystemOf = [&](const std::string& disk, const std::string& path) -> const DeviceQuestion::FileSystem* {
        const auto q = asked.find(disk);
        if (q == asked.end()) return nullptr;
        for (const DeviceQuestion::FileSystem& f : q->second->fileSystems)
            if (f.path == path) return &f;
        return nullptr;
    };
    auto takeDisk = [&](BlockDevice& d) {
        const auto q = asked.find(d.kernelName);
        if (q == asked.end()) return;
        const DeviceQuestion& a = *q->second;
        if (a.heads > 0 && a.sectorsPerTrack > 0) {
            d.heads = a.heads;
            d.sectorsPerTrack = a.sectorsPerTrack;
            // Whole cylinders, rounded down: 16777216 sectors with 255 heads and 63 sectors a
            // track give 16777216 / 16065 = 1044. The product is made in 64 bits.
            d.cylinders = d.size512 / (uint64_t(a.heads) * a.sectorsPerTrack);
        }
        if (a.logicalSectorSize >= 512) d.logicalSectorSize = a.logicalSectorSize;
        if (const DeviceQuestion::FileSystem* f = fileSystemOf(d.kernelName, d.node)) TakeFileSystem(d, *f);
        // Replaces what TakeFileSystem has just set: for a disk it counts whether the probing
        // thread opened the node, so these lines have to come last.
        d.readable = a.opened;
        d.denied = a.denied;
    };
    // The medium in a disk: its sequence number (a loop device: its file), its serial number,
    // the name of the file a loop device reads, its tables and volumes.
    auto mediumOf = [&](const BlockDevice& disk) {
        const auto q = asked.find(disk.kernelName);
        const bool known = q != asked.end();
        // A disk that was not asked gives empty parts for what the thread would have learned. Its
        // serial number must already be in disk, since it is part of the result.
        return ComposeMedium(known ? q->second->quick : std::string(), disk.serial,
                             ReadAttr(sysBlock + "/" + disk.kernelName + "/loop/backing_file"),
                             known ? q->second->sectors : std::string());
    };
    // Model and serial number of each listed disk (sysfs and udev; nothing is read of it).
    std::map<std::string, std::pair<std::string, std::string>> identity;
    for (const BlockDevice& d : all) {
        if (!d.isDisk || !IsListedDisk(d)) continue;
        auto& [model, serial] = identity[d.kernelName];
        QueryDiskIdentityAt(sysBlock, d.kernelName, model, serial, realTree);
    }
    std::vector<BlockDevice> out;
    // Works on copies: a partition further on looks its disk up in all and must find it as sysfs
    // described it.
    for (BlockDevice d : all) {
        if (d.isDisk && silent.count(d.kernelName)) {
            d.answering = false;
            if (IsListedDisk(d)) {
                mountedType(d);
                std::tie(d.model, d.serial) = identity[d.kernelName];
                out.push_back(d);
            } else {
                d.isDisk = false;  // a volume of its own
                mountedType(d);
                // A silent volume can have its type from the mount table alone, so an unmounted
                // one is left out here.
                if (IsStandaloneVolumeName(d.kernelName) && d.fsType.empty() && d.mountPoints.empty()) continue;
                out.push_back(d);
            }
            continue;
        }
        // A partition of a silent disk is listed with what sysfs knows. Its mounted file system
        // still shows its type and place, though no label or free reading can be had from the
        // probe.
        if (!d.isDisk && silent.count(d.parent)) {
            const auto p = byName.find(d.parent);
            if (p == byName.end()) continue;
            const BlockDevice& disk = *p->second;
            if (!IsListedDisk(disk) && !(IsPseudoDiskName(disk.kernelName) && !d.mountPoints.empty())) continue;
            d.answering = false;
            d.removable = disk.removable;
            d.logicalSectorSize = disk.logicalSectorSize;
            mountedType(d);
            out.push_back(d);
            continue;
        }
        if (d.isDisk) {
            if (IsListedDisk(d)) {
                takeDisk(d);
                mountedType(d);
                std::tie(d.model, d.serial) = identity[d.kernelName];
                // Comes after the line above, which supplies the serial number that mediumOf reads
                // from d.
                d.medium = mediumOf(d);
                out.push_back(d);
            } else if (IsStandaloneVolumeName(d.kernelName) || (IsPseudoDiskName(d.kernelName) && !d.mountPoints.empty())) {
                d.isDisk = false;  // a volume of its own
                takeDisk(d);
                mountedType(d);
                if (IsStandaloneVolumeName(d.kernelName) && d.fsType.empty() && d.mountPoints.empty()) continue;
                out.push_back(d);
            }
        } else {
            const auto p = byName.find(d.parent);
            if (p == byName.end()) continue;
            const BlockDevice& disk = *p->second;
            const bool keep = IsListedDisk(disk) || (IsPseudoDiskName(disk.kernelName) && !d.mountPoints.empty());
            if (!keep) continue;
            d.removable = disk.removable;
            d.logicalSectorSize = disk.logicalSectorSize;
            // Stays false unless the probe of this very partition opened it, even if the disk
            // itself could be read.
            d.readable = false;
            if (const auto q = asked.find(d.parent); q != asked.end()) d.denied = q->second->denied;
            if (const DeviceQuestion::FileSystem* f = fileSystemOf(d.parent, d.node)) TakeFileSystem(d, *f);
            mountedType(d);
            // The entry in all has no serial number, so a copy gets it here. The partition then
            // carries the same medium text as its disk, and the two can be compared.
            BlockDevice named = disk;
            named.serial = identity[disk.kernelName].second;
            d.medium = mediumOf(named);
            out.push_back(d);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// fixture mode

bool SafeRelativePath(const std::string& p) {
    if (p.empty() || p[0] == '/') return false;
    std::istringstream s(p);
    // A whole part has to equal "..", so a file name such as "a..b" passes.
    for (std::string part; std::getline(s, part, '/');)
        if (part == "..") return false;
    return true;
}

// Does for a manifest what EnumerateSysfs does for the system, through the same questions. Files
// are asked first, then the disks are copied out, and last the volumes, which take over the state
// of their disk.
std::vector<BlockDevice> EnumerateFixture(const std::string& root, const std::function<void()>& whileWaiting) {
    std::vector<BlockDevice> all = ParseDeviceManifest(ReadSmallFile(root + "/" + kManifest), root);
    std::map<std::string, BlockDevice*> byName;
    for (BlockDevice& d : all)
        if (d.isDisk) byName[d.kernelName] = &d;
    // The files that stand for disks and partition images are read on threads of their own,
    // as devices are: their size, first sector and file systems.
    std::map<const BlockDevice*, std::shared_ptr<DeviceQuestion>> asked;
    {
        std::vector<std::shared_ptr<DeviceQuestion>> questions;
        std::vector<BlockDevice*> owners;
        for (BlockDevice& d : all) {
            // A volume with a parent lies inside the disk's file and is probed with the disk's
            // question.
            if (!d.isDisk && !d.parent.empty()) continue;
            auto q = ProbeQuestion(d.node);
            bool partitioned = false;
            for (const BlockDevice& v : all) {
                if (!d.isDisk || v.isDisk || v.parent != d.kernelName) continue;
                partitioned = true;
                // Sectors of the manifest become bytes: a start of 2048 gives 1048576. The same
                // pair finds the result again further down.
                AddFileSystem(*q, d.node, v.start512 * 512, v.size512 * 512);
            }
            if (!partitioned) AddFileSystem(*q, d.node, 0, 0);
            questions.push_back(q);
            owners.push_back(&d);
        }
        const std::vector<bool> answered = AskQuestions(questions, kDeviceAnswerBoundMs, whileWaiting);
        for (size_t i = 0; i < owners.size(); ++i) {
            owners[i]->answering = answered[i];
            if (!answered[i]) continue;
            asked[owners[i]] = questions[i];
            const DeviceQuestion& a = *questions[i];
            if (a.sized) {
                // For a disk the size of the file overrides the manifest. A stand-alone volume
                // keeps the manifest's size and takes the file's when none is given. A part of a
                // sector at the end is dropped.
                if (owners[i]->isDisk || owners[i]->size512 == 0) owners[i]->size512 = a.size.bytes / 512;
            }
            // A disk the manifest gives a sequence number stands for a card reader's: told by
            // it, as such a device is, not by its file.
            owners[i]->medium = ComposeMedium(owners[i]->diskSeq.empty() ? a.quick : DiskSeqQuickIdentity(owners[i]->diskSeq),
                                              owners[i]->serial, {}, a.sectors);
            // An entry with offset 0 and size 0 is the probe of the whole surface. For a
            // partitioned disk the first entry normally belongs to a partition, and its label is
            // not the disk's.
            if (!a.fileSystems.empty() && a.fileSystems[0].offset == 0 && a.fileSystems[0].size == 0 && a.sized)
                TakeFileSystem(*owners[i], a.fileSystems[0]);
            // Overrides the flag TakeFileSystem may have set: here a file counts as readable once
            // its size could be asked.
            owners[i]->readable = a.sized;
            owners[i]->denied = a.denied;
        }
    }
    std::vector<BlockDevice> out;
    for (BlockDevice& d : all)
        if (d.isDisk) out.push_back(d);
    for (BlockDevice d : all) {
        if (d.isDisk) continue;
        if (!d.parent.empty()) {
            const auto p = byName.find(d.parent);
            if (p == byName.end()) continue;
            const BlockDevice& disk = *p->second;
            // The volume has no file of its own: it is read through the disk's file, from start512
            // on.
            d.node = disk.node;
            d.removable = disk.removable;
            d.logicalSectorSize = disk.logicalSectorSize;
            d.readable = disk.readable;
            d.denied = disk.denied;
            d.answering = disk.answering;
            d.medium = disk.medium;
            // Taken before a missing size is filled in, because the question was made with the
            // manifest's 0. Taken afterwards, the pair would not match the probe's entry.
            const uint64_t asOffset = d.start512 * 512, asSize = d.size512 * 512;
            // Without a size the volume reaches to the end of the disk: 204800 sectors and a start
            // of 2048 leave 202752. A start at or past the end leaves 0.
            if (d.size512 == 0 && disk.size512 > d.start512) d.size512 = disk.size512 - d.start512;
            const auto q = asked.find(&disk);
            if (d.readable && q != asked.end())
                for (const DeviceQuestion::FileSystem& f : q->second->fileSystems)
                    if (f.offset == asOffset && f.size == asSize) {
                        TakeFileSystem(d, f);
                        // Puts back the disk's own state, which TakeFileSystem has just replaced
                        // with that of the probe's open.
                        d.readable = disk.readable;
                        break;
                    }
        } else if (!d.answering) {
            d.readable = false;
        }
        out.push_back(d);
    }
    return out;
}

}  // namespace

// Reads until count bytes are there, the end is reached or an error comes, and returns how many it
// got. A short result does not tell end from error. The descriptor's own position is neither used
// nor moved.
size_t PreadAll(int fd, void* buf, size_t count, uint64_t offset) {
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
        // A signal that interrupts the read is no failure; the same range is asked again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

// Writes at the descriptor's current position and goes on after partial writes. On false, some of
// the bytes may already be in the file.
bool WriteAll(int fd, const void* buf, size_t count) {
    const auto* p = static_cast<const uint8_t*>(buf);
    while (count > 0) {
        const ssize_t w = ::write(fd, p, count);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, since repeating it might loop without end.
        if (w <= 0) return false;
        p += w;
        count -= size_t(w);
    }
    return true;
}

int CreateTempBeside(const std::string& target, std::string& tempPath) {
    // A short name of its own in the target's folder: a target whose name is at the file
    // system's length limit still gets a temporary file.
    const size_t slash = target.rfind('/');
    // "/a/disk.img" gives "/a/.davensil-XXXXXX", and mkostemp puts the final letters into the
    // string itself. The same folder means the same file system, which a rename onto the target
    // would need.
    std::string name = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".davensil-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        tempPath.clear();
        return -1;
    }
    // The mask can be read only by setting it, so it is put back at once. mkostemp makes the file
    // with mode 0600; with a mask of 022 it then gets 0644, like any newly created file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // The caller now owns both the descriptor and the file under this name.
    tempPath = name;
    return fd;
}

bool QueryDeviceSizeOf(int fd, DeviceSize& out) {
    out = {};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        out.isBlockDevice = true;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return false;
        out.bytes = bytes;
        // An unknown sector size is no failure: 512 is taken, and errno goes back to what it was
        // before the second call.
        const int err = errno;
        int ss = 0;
        out.sectorSize = (::ioctl(fd, BLKSSZGET, &ss) == 0 && ss > 0) ? uint32_t(ss) : 512;
        errno = err;
        return true;
    }
    // What is not a block device, such as an image file, gives its length and a sector size of
    // 512.
    out.bytes = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    out.sectorSize = 512;
    return true;
}

bool QueryDeviceSize(const std::string& path, DeviceSize& out) {
    out = {};
    // This open may wait as long as the device does. Answer therefore calls it on the probing
    // thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = QueryDeviceSizeOf(fd, out);
    ::close(fd);
    return ok;
}

std::vector<bool> AskDevicesAnswer(const std::vector<std::string>& nodes, int boundMs,
                                   const std::function<void()>& whileWaiting) {
    // Each node once, however often it is named.
    std::map<std::string, size_t> first;
    std::vector<std::shared_ptr<DeviceQuestion>> questions;
    std::vector<size_t> slot(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        // A name seen before is not inserted again and yields the index of its first question: the
        // nodes a, b, a get the slots 0, 1, 0. AskQuestions would call a repeated node unanswered.
        const auto [it, fresh] = first.emplace(nodes[i], questions.size());
        if (fresh) {
            questions.push_back(std::make_shared<DeviceQuestion>());
            questions.back()->node = nodes[i];
        }
        slot[i] = it->second;
    }
    const std::vector<bool> result = AskQuestions(questions, boundMs, whileWaiting);
    std::vector<bool> answered(nodes.size(), false);
    for (size_t i = 0; i < nodes.size(); ++i) answered[i] = result[slot[i]];
    return answered;
}

// Returns -1 when the device did not answer in time, else the number of bytes read, which is 0
// also when the node did not open. A thread that is late writes to its own question and not to
// buf, so buf may be gone by then.
int64_t ReadDeviceWithin(const std::string& node, uint64_t offset, void* buf, size_t count, int boundMs,
                         const std::function<void()>& whileWaiting) {
    std::vector<std::shared_ptr<DeviceQuestion>> questions{std::make_shared<DeviceQuestion>()};
    questions[0]->node = node;
    questions[0]->offset = offset;
    questions[0]->count = count;
    if (!AskQuestions(questions, boundMs, whileWaiting)[0]) return -1;
    // Taken from the vector after the call, because a late answer may have replaced the question
    // put there.
    const std::vector<uint8_t>& got = questions[0]->bytes;
    const size_t n = std::min(got.size(), count);
    if (n > 0) std::memcpy(buf, got.data(), n);
    return int64_t(n);
}

// Composes the text from the same parts as the enumeration, so that the two can be compared to see
// whether the medium changed. False leaves medium empty and means not known, which is different
// from changed.
bool ReadMediumNow(const std::string& node, std::string& medium, int boundMs, const std::function<void()>& whileWaiting) {
    medium.clear();
    try {
        std::string disk = node, serial, loopFile, seq;
        if (IsFixtureMode()) {
            // The disk, or the partition image, that the manifest names by this file.
            bool listed = false;
            for (const BlockDevice& d : ParseDeviceManifest(ReadSmallFile(FixtureRoot() + "/" + kManifest), FixtureRoot()))
                if ((d.isDisk || d.parent.empty()) && d.node == node) {
                    serial = d.serial;
                    seq = d.diskSeq;
                    listed = true;
                    break;
                }
            if (!listed) return false;
        } else {
            // A block device: the disk it is, or that its partition lies on.
            struct stat st {};
            // stat looks at the node without opening the device, so it does not wait for the
            // medium.
            if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
            char resolved[PATH_MAX];
            const std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
            if (!::realpath(sys.c_str(), resolved)) return false;
            std::string dir = resolved;
            // For a partition the real path ends in ".../sda/sda1", and one step up is the disk.
            // For a disk the path stays as it is.
            if (!ReadAttr(dir + "/partition").empty()) dir = dir.substr(0, dir.rfind('/'));
            const std::string name = dir.substr(dir.rfind('/') + 1);
            if (name.empty() || name.size() > NAME_MAX) return false;
            if (!ReadAttr(dir + "/partition").empty() || dir.rfind('/') == std::string::npos) return false;
            // When the path was shortened, node names a partition, and the question has to go to
            // the whole disk, where the tables are.
            if (dir != resolved) disk = "/dev/" + name;
            std::string model;
            QueryDiskIdentityAt(kSysBlock, name, model, serial, true);
            loopFile = ReadAttr(std::string(kSysBlock) + "/" + name + "/loop/backing_file");
        }
        std::vector<std::shared_ptr<DeviceQuestion>> questions{ProbeQuestion(disk)};
        // A node that refused to open has answered too, but tells nothing of its medium.
        if (!AskQuestions(questions, boundMs, whileWaiting)[0] || !questions[0]->opened) return false;
        medium = ComposeMedium(seq.empty() ? questions[0]->quick : DiskSeqQuickIdentity(seq), serial, loopFile,
                               questions[0]->sectors);
        return true;
    } catch (...) {
        // Not known: the caller reads on as it would have.
        medium.clear();
        return false;
    }
}

// Reading the flag clears it, so one call learns of the answers that came since the last one.
// Asking the same question again then picks up the kept answer without a new read.
bool LateAnswersArrived() {
    AnswerBook& book = Book();
    std::lock_guard lock(book.m);
    const bool arrived = book.lateArrived;
    book.lateArrived = false;
    return arrived;
}

// True while at least one thread still waits for its device. Nodes that answered late do not
// count, though they are still in the book.
bool AnyDeviceUnanswered() {
    AnswerBook& book = Book();
    std::lock_guard lock(book.m);
    for (const auto& [node, state] : book.nodes)
        if (state.state == AnswerState::Asking) return true;
    return false;
}

namespace {
std::mutex DeviceRootMutex;
std::string& DeviceRoot() {
    static auto* root = new std::string;  // read by threads that may outlive main
    return *root;
}
}  // namespace

// Chooses the mode for what follows: an enumeration, a monitor's start and a medium query each
// look at the root when they are called.
void SetDeviceRoot(const std::string& root) {
    std::lock_guard lock(DeviceRootMutex);
    DeviceRoot() = root;
}

// Returns a copy made under the lock, so no reader holds a reference while another thread sets the
// root.
std::string FixtureRoot() {
    std::lock_guard lock(DeviceRootMutex);
    return DeviceRoot();
}

bool IsFixtureMode() {
    const std::string r = FixtureRoot();
    struct stat st {};
    // An empty root, or one that is not an existing folder, means the real devices are used.
    return !r.empty() && ::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<BlockDevice> ParseDeviceManifest(const std::string& text, const std::string& root) {
    std::vector<BlockDevice> out;
    std::istringstream in(text);
    BlockDevice* cur = nullptr;
    bool curValid = false;
    std::string kind, file;
    auto finish = [&]() {
        // Closes the section being read. It is judged as a whole here because kind, file and
        // parent may stand in any order; a section that fails a test is taken out again.
        if (!cur) return;
        cur->isDisk = kind == "disk";
        if (kind != "disk" && kind != "volume") curValid = false;
        if (!file.empty()) {
            if (SafeRelativePath(file)) cur->node = root + "/" + file;
            else curValid = false;
        }
        // A disk needs a file. A volume needs either a parent to lie on or a file of its own.
        if (cur->isDisk && cur->node.empty()) curValid = false;
        if (!cur->isDisk && cur->parent.empty() && cur->node.empty()) curValid = false;
        // The section in work is the last element of out, so pop_back removes exactly that one.
        if (!curValid) out.pop_back();
        cur = nullptr;
    };
    for (std::string line; std::getline(in, line);) {
        line = davensil::TrimSpace(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            // Must come before the new element: emplace_back may move the whole vector and leave
            // cur pointing at freed memory, and finish expects its section to be the last one.
            finish();
            out.emplace_back();
            cur = &out.back();
            cur->kernelName = davensil::TrimSpace(line.substr(1, line.size() - 2));
            curValid = !cur->kernelName.empty() && cur->kernelName.find('/') == std::string::npos;
            kind.clear();
            file.clear();
            continue;
        }
        if (!cur) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = davensil::TrimSpace(line.substr(0, eq));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const std::string value = davensil::TrimSpace(line.substr(eq + 1));
        if (key == "kind") kind = value;
        else if (key == "file") file = value;
        else if (key == "parent") cur->parent = value;
        else if (key == "start") cur->start512 = ToU64(value);
        else if (key == "size") cur->size512 = ToU64(value);
        else if (key == "removable") cur->removable = value == "1" || value == "true" || value == "yes";
        else if (key == "model") cur->model = value;
        else if (key == "serial") cur->serial = value;
        else if (key == "diskseq") cur->diskSeq = value;
        else if (key == "label") cur->label = value;
        else if (key == "fstype") cur->fsType = value;
        else if (key == "fsversion") cur->fsVersion = value;
        else if (key == "mount") {
            // The key may be repeated; each line adds a mount point.
            if (!value.empty()) cur->mountPoints.push_back(value);
        } else if (key == "sector_size") {
            const uint64_t ss = ToU64(value, 512);
            // ss & (ss - 1) is 0 for powers of two alone: 4096 passes, while 3000 fails and
            // becomes 512.
            cur->logicalSectorSize = ss >= 512 && ss <= 65536 && (ss & (ss - 1)) == 0 ? uint32_t(ss) : 512;
        } else if (key == "partition") {
            // Capped before it is narrowed to int, so a huge number cannot turn negative.
            cur->partitionNumber = int(std::min<uint64_t>(ToU64(value), 1u << 20));
        }
    }
    // No heading follows the last section, so it is closed here.
    finish();
    return out;
}

namespace {

std::vector<BlockDevice> OrderDevices(std::vector<BlockDevice> list, bool fixture) {
    // Disks in natural order; volumes after their disk, by partition number and start;
    // stand-alone volumes last, in natural order.
    std::vector<BlockDevice> disks, volumes;
    for (BlockDevice& d : list) (d.isDisk ? disks : volumes).push_back(std::move(d));
    // A manifest's disks keep the order in which they were written.
    if (!fixture) std::stable_sort(disks.begin(), disks.end(), [](auto& a, auto& b) { return NaturalLess(a.kernelName, b.kernelName); });
    std::map<std::string, size_t> diskIndex;
    for (size_t i = 0; i < disks.size(); ++i) diskIndex[disks[i].kernelName] = i;
    // A disk without partitions whose whole surface holds a file system is a volume too.
    std::set<std::string> withPartitions;
    for (const BlockDevice& v : volumes)
        if (!v.parent.empty()) withPartitions.insert(v.parent);
    for (const BlockDevice& d : disks) {
        // A disk that could neither be opened nor is mounted has nothing to show as a volume. One
        // that is mounted is kept, even if this user may not read it.
        if (withPartitions.count(d.kernelName) || (!d.readable && d.mountPoints.empty())) continue;
        // The copy keeps the disk's name and names that disk as its parent, so rank sorts it
        // directly after the disk it came from.
        BlockDevice v = d;
        v.isDisk = false;
        v.parent = d.kernelName;
        v.start512 = 0;
        v.partitionNumber = 0;  // its file system was probed with the disk
        if ((!v.fsType.empty() && v.fsType != "swap") || !v.mountPoints.empty()) volumes.push_back(v);
    }
    auto rank = [&](const BlockDevice& v) {
        const auto it = diskIndex.find(v.parent);
        // A volume without a listed disk gets a rank one past the last disk and so lands at the
        // end.
        return it == diskIndex.end() ? disks.size() : it->second;
    };
    std::stable_sort(volumes.begin(), volumes.end(), [&](const BlockDevice& a, const BlockDevice& b) {
        const size_t ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        // For a manifest the two count as equal, and the stable sort keeps them in written order.
        if (ra == disks.size()) return fixture ? false : NaturalLess(a.kernelName, b.kernelName);
        if (a.partitionNumber != b.partitionNumber) return a.partitionNumber < b.partitionNumber;
        return a.start512 < b.start512;
    });
    // Moved after the sort, because rank still needs the number of disks until then.
    std::vector<BlockDevice> out = std::move(disks);
    for (BlockDevice& v : volumes) out.push_back(std::move(v));
    return out;
}

}  // namespace

std::vector<BlockDevice> EnumerateBlockDevices(const std::function<void()>& whileWaiting) {
    try {
        if (IsFixtureMode()) return OrderDevices(EnumerateFixture(FixtureRoot(), whileWaiting), true);
        // The mount table may take up to 4 MiB here, since ReadSmallFile's usual 1 MiB could cut
        // off mounts on a system with very many of them.
        return OrderDevices(EnumerateSysfs(kSysBlock, ReadSmallFile("/proc/self/mountinfo", 4 << 20), whileWaiting), false);
    } catch (...) {
        // The device list is empty then: the drive list shows no devices, and images can still be opened.
        return {};
    }
}

// Takes the same way as the live list, with the tree and the mount text given by the caller. Any
// path other than the system's own block folder leaves the devices untouched.
std::vector<BlockDevice> EnumerateSysfsTree(const std::string& sysBlock, const std::string& mountInfoText) {
    try {
        return OrderDevices(EnumerateSysfs(sysBlock, mountInfoText, {}), false);
    } catch (...) {
        // The device list is empty then: the drive list shows no devices, and images can still be opened.
        return {};
    }
}

// For "36 35 8:1 / /mnt/a rw shared:1 - ext4 /dev/sda1 rw" the number is field 2, the mount point
// field 4, and the type follows the dash. Splitting at blanks works because the kernel writes a
// blank inside a path as an escape.
std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        for (std::string w; ls >> w;) f.push_back(w);
        // id parent maj:min root mountpoint options [optional...] - fstype source superoptions
        if (f.size() < 7) continue;
        MountEntry m;
        if (sscanf(f[2].c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
        m.mountPoint = UnescapeMount(f[4]);
        // The search starts at field 6, where the dash stands when there are no optional fields.
        // Each optional field moves it one further.
        const auto dash = std::find(f.begin() + 6, f.end(), "-");
        if (dash != f.end() && dash + 1 != f.end()) {
            m.fsType = *(dash + 1);
            if (dash + 2 != f.end()) m.source = UnescapeMount(*(dash + 2));
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Clears all four texts first, so a failure leaves none of an earlier call. The descriptor stays
// the caller's. Built without libblkid, this finds nothing and returns false.
bool ProbeFileSystemOf(int fd, uint64_t offset, uint64_t size, std::string& label, std::string& type,
                       std::string& version, std::string& uuid) {
    label.clear();
    type.clear();
    version.clear();
    uuid.clear();
#ifdef DAVENSIL_HAVE_BLKID
    blkid_probe pr = blkid_new_probe();
    bool ok = false;
    // A size of 0 makes libblkid take everything from the offset to the end.
    if (pr && blkid_probe_set_device(pr, fd, blkid_loff_t(offset), blkid_loff_t(size)) == 0) {
        blkid_probe_enable_superblocks(pr, 1);
        blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION |
                                                  BLKID_SUBLKS_UUID);
        blkid_probe_enable_partitions(pr, 0);
        // The safe probe gives 0 for one clear result. Signatures of several file systems at once
        // count as nothing found, so no wrong type is reported.
        if (blkid_do_safeprobe(pr) == 0) {
            const char* v = nullptr;
            size_t len = 0;
            // The value belongs to the probe and is gone once that is freed, so it is copied into
            // the string here.
            if (blkid_probe_lookup_value(pr, "TYPE", &v, &len) == 0 && v) type = v;
            if (blkid_probe_lookup_value(pr, "LABEL", &v, &len) == 0 && v) label = davensil::TrimSpace(v);
            if (blkid_probe_lookup_value(pr, "VERSION", &v, &len) == 0 && v) version = v;
            if (blkid_probe_lookup_value(pr, "UUID", &v, &len) == 0 && v) uuid = v;
            ok = !type.empty();
        }
    }
    if (pr) blkid_free_probe(pr);
    return ok;
#else
    (void)fd;
    (void)offset;
    (void)size;
    return false;
#endif
}

bool ProbeFileSystem(const std::string& path, uint64_t offset, uint64_t size, std::string& label, std::string& type,
                     std::string& version, std::string& uuid) {
    label.clear();
    type.clear();
    version.clear();
    uuid.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool ok = ProbeFileSystemOf(fd, offset, size, label, type, version, uuid);
    ::close(fd);
    return ok;
}

bool QueryFreeSpace(const std::string& mountPoint, uint64_t& freeBytes, uint64_t& totalBytes) {
    freeBytes = totalBytes = 0;
    if (mountPoint.empty()) return false;
    std::string p = mountPoint;
    // In fixture mode a relative mount point names a folder below the root; an absolute one is
    // asked as it is.
    if (p[0] != '/' && IsFixtureMode()) {
        if (!SafeRelativePath(p)) return false;
        p = FixtureRoot() + "/" + p;
    }
    struct statvfs st {};
    if (::statvfs(p.c_str(), &st) != 0) return false;
    // Counts the blocks an ordinary user may still fill, without the reserve kept for root. Both
    // counts are in units of f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes.
    freeBytes = uint64_t(st.f_bavail) * st.f_frsize;
    totalBytes = uint64_t(st.f_blocks) * st.f_frsize;
    return true;
}

bool QueryDiskIdentity(const std::string& kernelName, std::string& model, std::string& serial) {
    return QueryDiskIdentityAt(kSysBlock, kernelName, model, serial, true);
}

namespace {

bool QueryDiskIdentityAt(const std::string& sysBlock, const std::string& kernelName, std::string& model,
                         std::string& serial, bool askUdev) {
    model.clear();
    serial.clear();
    // The name becomes part of a path below, so it has to be a single plain entry name.
    if (kernelName.empty() || kernelName.find('/') != std::string::npos || kernelName.find("..") != std::string::npos)
        return false;
    const std::string base = sysBlock + "/" + kernelName + "/device/";
    model = ReadAttr(base + "model");
    serial = ReadAttr(base + "serial");
    if (model.empty()) model = ReadAttr(base + "name");  // mmc cards
#ifdef DAVENSIL_HAVE_UDEV
    // udev is asked just for what sysfs left empty; USB disks, for example, often have no serial
    // attribute there.
    if (askUdev && (model.empty() || serial.empty())) {
        if (udev* u = udev_new()) {
            if (udev_device* d = udev_device_new_from_subsystem_sysname(u, "block", kernelName.c_str())) {
                auto prop = [&](const char* k) {
                    const char* v = udev_device_get_property_value(d, k);
                    return v ? std::string(v) : std::string();
                };
                if (model.empty()) {
                    model = prop("ID_MODEL");
                    // udev writes blanks in this property as underscores: "USB_DISK" becomes "USB
                    // DISK".
                    std::replace(model.begin(), model.end(), '_', ' ');
                }
                if (serial.empty()) serial = prop("ID_SERIAL_SHORT");
                udev_device_unref(d);
            }
            udev_unref(u);
        }
    }
#else
    (void)askUdev;
#endif
    model = davensil::TrimSpace(model);
    serial = davensil::TrimSpace(serial);
    // One of the two is enough for success, so the caller has to expect the other to be empty.
    return !model.empty() || !serial.empty();
}

}  // namespace

// ---------------------------------------------------------------------------
// DeviceMonitor

DeviceMonitor::~DeviceMonitor() { Stop(); }

bool DeviceMonitor::Start() {
    Stop();
    if (IsFixtureMode()) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return false;
        // The folder is watched and not the manifest itself: a manifest replaced by a rename is a
        // new file, and a watch on the old one would miss it.
        if (::inotify_add_watch(fd_, FixtureRoot().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
            Stop();
            return false;
        }
        inotify_ = true;
        return true;
    }
#ifdef DAVENSIL_HAVE_UDEV
    udev* u = udev_new();
    if (!u) return false;
    // The "udev" source sends an event after udev has worked through its rules, so the properties
    // that TakeEvents reads are already there.
    udev_monitor* m = udev_monitor_new_from_netlink(u, "udev");
    if (!m || udev_monitor_filter_add_match_subsystem_devtype(m, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(m) < 0) {
        if (m) udev_monitor_unref(m);
        udev_unref(u);
        return false;
    }
    udev_ = u;
    monitor_ = m;
    fd_ = udev_monitor_get_fd(m);
    const int fl = ::fcntl(fd_, F_GETFL);
    // TakeEvents reads until nothing is left, so the descriptor must not block when the queue is
    // empty.
    if (fl >= 0) ::fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
    return fd_ >= 0;
#else
    return false;
#endif
}

void DeviceMonitor::Stop() {
#ifdef DAVENSIL_HAVE_UDEV
    if (monitor_) udev_monitor_unref(static_cast<udev_monitor*>(monitor_));
    if (udev_) udev_unref(static_cast<udev*>(udev_));
#endif
    // The udev descriptor belongs to the monitor released above, and closing it here again might
    // hit another file that got its number. inotify_ must therefore still be set when this line
    // runs.
    if (inotify_ && fd_ >= 0) ::close(fd_);
    monitor_ = udev_ = nullptr;
    fd_ = -1;
    inotify_ = false;
}

// Takes what is waiting without blocking, and false also stands for a monitor that was not
// started. Many events that come together give a single true, so the caller refreshes its list
// once.
bool DeviceMonitor::TakeEvents() {
    if (fd_ < 0) return false;
    bool arrived = false;
    if (inotify_) {
        // The bytes are read through inotify_event pointers, which need that type's alignment.
        alignas(inotify_event) char buf[4096];
        // The bound keeps an endless stream of events from holding the caller; what is left is
        // read at the next call.
        for (int guard = 0; guard < 1024; ++guard) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            // One read may bring several events of different length: each is a fixed head followed
            // by len bytes of name, and both make up the step.
            for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                // The name is padded with zero bytes up to len, and strncmp stops at the first of
                // them. Changes to other files in the folder are read and passed over.
                if (e->len > 0 && std::strncmp(e->name, kManifest, e->len) == 0) arrived = true;
                off += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        return arrived;
    }
#ifdef DAVENSIL_HAVE_UDEV
    for (int guard = 0; guard < 1024; ++guard) {
        udev_device* d = udev_monitor_receive_device(static_cast<udev_monitor*>(monitor_));
        if (!d) break;
        const char* a = udev_device_get_action(d);
        // "change" counts as well as "add", because a card put into a reader changes an existing
        // node and creates no new disk.
        if (a && (std::strcmp(a, "add") == 0 || std::strcmp(a, "change") == 0)) arrived = true;
        const char* media = udev_device_get_property_value(d, "DISK_MEDIA_CHANGE");
        // Remembered apart from the result, since the drive stays the same while its medium is
        // another. This function sets the flag and does not clear it.
        if (a && std::strcmp(a, "change") == 0 && media && std::strcmp(media, "1") == 0) mediaChanged_ = true;
        udev_device_unref(d);
    }
#endif
    return arrived;
}

}  // namespace davensil::platform
