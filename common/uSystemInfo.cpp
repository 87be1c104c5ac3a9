/*
 * Gathers the names of the computer, the user and the operating system, and the model and serial
 * number of a disk. FillSystemInfo collects the three names; GetOSName reads the os-release file
 * and the kernel's names and leaves the choice to OSNameFrom, which works on plain strings alone.
 * The disk queries shorten a device path to its last part and pass it to the platform layer. The
 * two Wmi row and value queries have no data source here and report -1.
 */
#include "common/uSystemInfo.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "common/uHost.h"
#include "platform/pDevices.h"
#include "platform/pTrim.h"

TSystemInfo SystemInfo;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    // At most 64 KiB of the text is passed on, though the whole file has been read by then.
    return s.str().substr(0, 65536);
}

// A value of an os-release line: unquoted, with the shell escapes \" \\ \$ \` undone.
std::string OsReleaseValue(std::string v) {
    v = davensil::TrimSpace(v);
    // Quotes come off only as a matching pair, so a lone quote character stays.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // The backslash is dropped and the character after it is kept as it is, so an escaped
        // backslash yields one. A backslash at the very end has nothing to escape and stays.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        out.push_back(v[i]);
    }
    return davensil::TrimSpace(out);
}

// "/dev/sda" gives "sda"; a name without a slash passes unchanged.
std::string KernelName(const std::string& disk) {
    const size_t slash = disk.rfind('/');
    return slash == std::string::npos ? disk : disk.substr(slash + 1);
}

}  // namespace

void FillSystemInfo(TSystemInfo& Info) {
    Info.sComputerName = GetComputerNameStr();
    Info.sUserName = GetUserNameStr();
    Info.sOSName = GetOSName();
}

std::string GetComputerNameStr() {
    char buf[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the text even if a
    // long name is cut without a terminator.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return davensil::TrimSpace(buf);
}

std::string GetUserNameStr() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    // The strings in pw point into this buffer, so it must live until the name has been copied
    // out.
    std::vector<char> buf(16384);
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return davensil::TrimSpace(found->pw_name);
    return {};
}

std::string OSNameFrom(const std::string& OsRelease, const std::string& SysName, const std::string& Release) {
    std::string pretty, name, version;
    std::istringstream in(OsRelease);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        // An empty line has no '=' and is skipped by the first test, so line[0] is read only on a
        // line with text.
        if (eq == std::string::npos || line[0] == '#') continue;
        const std::string key = davensil::TrimSpace(line.substr(0, eq));
        if (key == "PRETTY_NAME") pretty = OsReleaseValue(line.substr(eq + 1));
        else if (key == "NAME") name = OsReleaseValue(line.substr(eq + 1));
        else if (key == "VERSION") version = OsReleaseValue(line.substr(eq + 1));
    }
    // PRETTY_NAME wins, then NAME with VERSION, then the kernel's names: NAME=Abc and VERSION="12"
    // give "Abc 12". If a key is repeated, its last line counts.
    if (!pretty.empty()) return pretty;
    if (!name.empty()) return davensil::TrimSpace(name + " " + version);
    return davensil::TrimSpace(SysName + " " + Release);
}

std::string GetOSName() {
    ProcessMessages();
    std::string text = ReadText("/etc/os-release");
    // The second path is tried when the first is missing or empty.
    if (text.empty()) text = ReadText("/usr/lib/os-release");
    struct utsname u {};
    std::string sys, rel;
    if (::uname(&u) == 0) {
        sys = u.sysname;
        rel = u.release;
    }
    return OSNameFrom(text, sys, rel);
}

int WmiQueryRows(const std::string&, T2DimStrArray& Rows, int& ObjectCount) {
    Rows.clear();
    ObjectCount = 0;
    return -1;
}

int WmiQueryValue(const std::string&, const std::string&, std::string& Value) {
    Value.clear();
    return -1;
}

bool GetDriveModelByWmi(const std::string& Disk, std::string& Model) {
    std::string serial;
    davensil::platform::QueryDiskIdentity(KernelName(Disk), Model, serial);
    // Success is judged by the model alone; the serial number is discarded.
    return !Model.empty();
}

bool GetDriveIdentifyInfo(const std::string& Disk, std::string& Model, std::string& Serial) {
    return davensil::platform::QueryDiskIdentity(KernelName(Disk), Model, Serial);
}

// Identify data stores each pair of characters swapped, so the bytes "BADC" read as "ABCD". An odd
// last byte has no partner and is left out, and zero bytes become blanks before trimming.
std::string DecodeIdentifyString(const uint8_t* Data, size_t Length) {
    if (!Data) return {};
    std::string s;
    for (size_t i = 0; i + 1 < Length; i += 2) {
        s.push_back(char(Data[i + 1]));
        s.push_back(char(Data[i]));
    }
    for (char& c : s)
        if (c == '\0') c = ' ';
    return davensil::TrimSpace(s);
}
