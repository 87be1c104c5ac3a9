#include "common/uOutputNames.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

#include "common/uFunctions.h"
#include "common/uSafeFormat.h"

TRenameResult FileExistsRenameResult = rrSkip;
std::function<TRenameResult(const std::string&, const std::string&, const std::string&, bool, std::string&)>
    OnShowFileExists;

TRenameResult ShowFileExists(const std::string& aFileName, const std::string& aPath,
                             const std::string& ReplaceFileName, bool CanReplace, std::string& NewFileName) {
    NewFileName = ReplaceFileName;
    if (!OnShowFileExists) {
        FileExistsRenameResult = rrRename;
        return FileExistsRenameResult;
    }
    FileExistsRenameResult = rrSkip;
    try {
        FileExistsRenameResult = OnShowFileExists(aFileName, aPath, ReplaceFileName, CanReplace, NewFileName);
    } catch (...) {
        // The answer is to skip the file: it is counted as skipped, never as saved.
        FileExistsRenameResult = rrSkip;
    }
    return FileExistsRenameResult;
}

namespace {

// Path without trailing slashes (the root "/" stays).
std::string StripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// realpath of the nearest existing ancestor of Path (Path itself when it exists), followed by
// the components below it that do not exist yet. Empty on failure. Known, when given, is an
// existing folder already resolved (as KnownReal): reached as the ancestor, it is not
// resolved again.
std::string ResolveExisting(const std::string& Path, const std::string& Known = {}, const std::string& KnownReal = {}) {
    std::string head = StripTrailingSlashes(Path);
    std::string tail;
    for (int guard = 0; guard < 4096 && !head.empty(); ++guard) {
        struct stat st;
        if (lstat(head.c_str(), &st) == 0) {
            char buf[PATH_MAX];
            std::string r;
            if (!Known.empty() && head == Known) r = KnownReal;
            else if (realpath(head.c_str(), buf)) r = buf;
            else return {};
            if (!tail.empty()) r = (r == "/" ? "" : r) + "/" + tail;
            return r;
        }
        const size_t slash = head.find_last_of('/');
        if (slash == std::string::npos) {
            // A relative name whose first component does not exist: resolve from the
            // working folder.
            char buf[PATH_MAX];
            if (!realpath(".", buf)) return {};
            return std::string(buf) + "/" + head + (tail.empty() ? "" : "/" + tail);
        }
        const std::string part = head.substr(slash + 1);
        tail = tail.empty() ? part : part + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
    return {};
}

bool StartsWithFolder(const std::string& Path, const std::string& Folder) {
    if (Folder == "/") return !Path.empty() && Path[0] == '/';
    return Path == Folder || (Path.size() > Folder.size() && Path.compare(0, Folder.size(), Folder) == 0 &&
                              Path[Folder.size()] == '/');
}

}  // namespace

std::string ResolveOutputFolder(const std::string& Folder) {
    try {
        return Folder.empty() ? std::string() : ResolveExisting(Folder);
    } catch (...) {
        // Unresolved: every path is then taken as outside the folder.
        return {};
    }
}

bool IsPathBelowFolder(const std::string& Folder, const std::string& Path) {
    return IsPathBelowFolder(Folder, Path, ResolveOutputFolder(Folder));
}

bool IsPathBelowFolder(const std::string& Folder, const std::string& Path, const std::string& RealFolder,
                       std::string* RealPath) {
    try {
        if (Folder.empty() || Path.empty() || RealFolder.empty()) return false;
        const std::string folder = StripTrailingSlashes(Folder);
        const std::string path = StripTrailingSlashes(Path);
        if (!StartsWithFolder(path, folder)) return false;
        // Every component below the folder is a plain name.
        std::string rest = path.substr(folder == "/" ? 1 : folder.size());
        if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
        size_t start = 0;
        while (start <= rest.size() && !rest.empty()) {
            const size_t end = rest.find('/', start);
            const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (part.empty() || part == "." || part == "..") return false;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // Links inside the folder must not lead out of it.
        const std::string realPath = path == folder ? RealFolder : ResolveExisting(path, folder, RealFolder);
        if (realPath.empty() || !StartsWithFolder(realPath, RealFolder)) return false;
        if (RealPath) *RealPath = realPath;
        return true;
    } catch (...) {
        // Taken as outside the folder: the file is not written, and its caller counts it as failed.
        return false;
    }
}

namespace {

// A file system type of /proc/self/mountinfo whose names follow the Windows rule (a FUSE
// driver of a block device is one of NTFS or exFAT).
bool WindowsFsType(const std::string& Type) {
    return Type == "fuseblk" || Type.find("ntfs") != std::string::npos || Type.find("fat") != std::string::npos ||
           Type.find("msdos") != std::string::npos;
}

// The type and the source that /proc/self/mountinfo gives the mount of device Dev (the last
// one); false when it is not there.
bool MountOf(dev_t Dev, std::string& Type, std::string& Source) {
    std::ifstream in("/proc/self/mountinfo");
    const std::string want = std::to_string(major(Dev)) + ":" + std::to_string(minor(Dev));
    std::string line;
    bool found = false;
    for (int guard = 0; guard < 100000 && std::getline(in, line); ++guard) {
        std::istringstream f(line);
        std::string id, parent, devno;
        if (!(f >> id >> parent >> devno) || devno != want) continue;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        Type.clear();
        Source.clear();
        rest >> Type >> Source;
        // Blanks and backslashes in the source stand as octal escapes ("\040").
        std::string plain;
        for (size_t i = 0; i < Source.size(); ++i) {
            if (Source[i] == '\\' && i + 3 < Source.size() &&
                std::isdigit(static_cast<unsigned char>(Source[i + 1])) && std::isdigit(static_cast<unsigned char>(Source[i + 2])) &&
                std::isdigit(static_cast<unsigned char>(Source[i + 3]))) {
                plain += char((Source[i + 1] - '0') * 64 + (Source[i + 2] - '0') * 8 + (Source[i + 3] - '0'));
                i += 3;
                continue;
            }
            plain += Source[i];
        }
        Source = plain;
        found = true;
    }
    return found;
}

// A FUSE driver mounted on a file or a device says nothing of the file system it serves:
// its first sector does (the boot sector of NTFS, exFAT or FAT).
bool HoldsWindowsVolume(const std::string& Source) {
    if (Source.empty() || Source[0] != '/') return false;
    struct stat st;
    if (::stat(Source.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return false;
    std::ifstream in(Source, std::ios::binary);
    char b[512] = {};
    if (!in.read(b, sizeof b)) return false;
    const std::string_view oem(b + 3, 8);
    if (oem == "NTFS    " || oem == "EXFAT   ") return true;
    const bool signature = static_cast<unsigned char>(b[510]) == 0x55 && static_cast<unsigned char>(b[511]) == 0xAA;
    return signature && (std::string_view(b + 54, 3) == "FAT" || std::string_view(b + 82, 5) == "FAT32");
}

}  // namespace

TNameRule OutputNameRule(const std::string& Folder) {
    try {
        // The nearest existing ancestor answers for a folder not made yet.
        std::string at = Folder.empty() ? std::string(".") : Folder;
        struct statfs fs;
        struct stat st;
        for (int guard = 0; guard < 4096; ++guard) {
            if (::statfs(at.c_str(), &fs) == 0 && ::stat(at.c_str(), &st) == 0) break;
            while (at.size() > 1 && at.back() == '/') at.pop_back();
            const size_t slash = at.find_last_of('/');
            if (slash == std::string::npos) at = ".";
            else at = slash == 0 ? "/" : at.substr(0, slash);
            if (guard == 4095) return TNameRule::Windows;
        }
        constexpr long kMsdos = 0x4d44, kExfat = 0x2011bab0, kNtfs = 0x5346544e, kNtfs3 = 0x7366746e,
                       kFuse = 0x65735546;
        const long type = long(fs.f_type);
        if (type == kMsdos || type == kExfat || type == kNtfs || type == kNtfs3) return TNameRule::Windows;
        if (type != kFuse) return TNameRule::Posix;
        // A FUSE mount says what it is only in the mount table, or by what it serves.
        std::string mountType, source;
        const bool mounted = MountOf(st.st_dev, mountType, source);
        return mounted && (WindowsFsType(mountType) || HoldsWindowsVolume(source)) ? TNameRule::Windows
                                                                                   : TNameRule::Posix;
    } catch (...) {
        // Unknown: the names every file system takes.
        return TNameRule::Windows;
    }
}

bool IsValidOutputName(const std::string& Name, TNameRule Rule) {
    if (Rule == TNameRule::Windows) return IsValidFileName(Name);
    // Control characters are never a name's own: they are repaired wherever the name goes,
    // so that no listing of the folder is sent a terminal's control sequence.
    return !Name.empty() && Name != "." && Name != ".." && std::none_of(Name.begin(), Name.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7F;
    });
}

namespace {

// JoinOutputPath for a Folder resolved already as RealFolder. Absent: the name was just
// found free in the folder, so the path is the folder's own new entry and nothing of it is
// left to resolve (whatever takes the name meanwhile is replaced, never followed).
std::string JoinBelow(const std::string& Folder, const std::string& Name, const std::string& RealFolder,
                      bool Absent = false, TNameRule Rule = TNameRule::Windows) {
    try {
        if (!IsValidOutputName(Name, Rule)) return {};
        const std::string path = CombinePath(Folder, Name);
        if (Absent && !RealFolder.empty()) return path;
        return IsPathBelowFolder(Folder, path, RealFolder) ? path : std::string();
    } catch (...) {
        // No path: the file is not written, and its caller counts it as failed.
        return {};
    }
}

}  // namespace

std::string JoinOutputPath(const std::string& Folder, const std::string& Name) {
    return JoinBelow(Folder, Name, ResolveOutputFolder(Folder));
}

std::string ShortenFileName(const std::string& Name) {
    if (Name.size() <= kMaxFileNameBytes) return Name;
    // Room for " (99999)" and more, so that a clash of two shortened names can be numbered.
    constexpr size_t kShortened = kMaxFileNameBytes - 16;
    constexpr size_t kMaxExtension = 32;
    std::string whole, ext;
    SplitExtension(Name, whole, ext);
    if (ext.size() > kMaxExtension) ext.clear();
    size_t cut = kShortened - ext.size();
    // Step back to the first byte of a character.
    while (cut > 0 && (static_cast<unsigned char>(Name[cut]) & 0xC0) == 0x80) --cut;
    std::string stem = Name.substr(0, cut);
    // A stem that now ends in blanks or dots would read oddly (or be hidden by some tools).
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    if (stem.empty()) stem = "_";
    return stem + ext;
}

bool SettleOutputName(std::string& Name, bool IsFolder, int& RenameChoice, TNameRule Rule) {
    try {
        if (!IsValidOutputName(Name, Rule)) {
            if (RenameChoice == rcSkipAll) return false;
            RenameChoice = AskValidFileName(Name, IsFolder);
            if (RenameChoice != rcRename || !IsValidFileName(Name)) return false;
        }
        Name = ShortenFileName(Name);
        return IsValidOutputName(Name, Rule);
    } catch (...) {
        // The name is not settled: the file is not written, and its caller never counts it as saved.
        return false;
    }
}

bool OutputPathExists(const std::string& Path) {
    struct stat st;
    return !Path.empty() && ::lstat(Path.c_str(), &st) == 0;
}

void SplitExtension(const std::string& Name, std::string& Base, std::string& Ext) {
    const size_t dot = Name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        Base = Name;
        Ext.clear();
    } else {
        Base = Name.substr(0, dot);
        Ext = Name.substr(dot);
    }
}

std::string NumberedName(const std::string& Name, int64_t n, bool IsFolder) {
    std::string base = Name, ext;
    if (!IsFolder) SplitExtension(Name, base, ext);
    const std::string counter = Fmt(" (%d)", n);
    if (base.size() + counter.size() + ext.size() > kMaxFileNameBytes) {
        // Too long for a file name: the base loses its end (never inside a UTF-8 character)
        // and the extension is kept, as ShortenFileName keeps it.
        if (ext.size() > 32 || ext.size() + counter.size() >= kMaxFileNameBytes) {
            base += ext;
            ext.clear();
        }
        size_t cut = std::min(base.size(), kMaxFileNameBytes - counter.size() - ext.size());
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    return base + counter + ext;
}

std::string UnnumberedName(const std::string& Name, bool IsFolder) {
    std::string base = Name, ext;
    if (!IsFolder) SplitExtension(Name, base, ext);
    // " (" digits ")" at the end of the base, with something before it.
    if (base.size() < 5 || base.back() != ')') return Name;
    size_t open = base.size() - 1;
    while (open > 0 && base[open - 1] >= '0' && base[open - 1] <= '9') --open;
    if (open == base.size() - 1 || open < 3 || base[open - 1] != '(' || base[open - 2] != ' ') return Name;
    return base.substr(0, open - 2) + ext;
}

std::string FirstFreeName(const std::string& Name, const std::function<bool(const std::string&)>& Taken,
                          bool IsFolder) {
    try {
        for (int64_t i = 2; i < 1000000; ++i) {
            const std::string candidate = NumberedName(Name, i, IsFolder);
            if (!Taken(candidate)) return candidate;
        }
    } catch (...) {
        // No free name: the file is not written, and its caller counts it as failed.
    }
    return {};
}

std::string FirstFreeName(const std::string& Folder, const std::string& Name, bool IsFolder) {
    return FirstFreeName(
        Name, [&Folder](const std::string& n) { return OutputPathExists(CombinePath(Folder, n)); }, IsFolder);
}

TOutputPlace PlaceOutputFile(const std::string& Folder, const std::string& FoundName, bool CanReplace,
                             int& RenameChoice, std::string& Path, bool& Overwrite, const std::string& RealFolder,
                             const TNameRule* Rule, std::string* PlainName) {
    Path.clear();
    Overwrite = false;
    if (PlainName) PlainName->clear();
    try {
        std::string name = FoundName;
        const TNameRule rule = Rule ? *Rule : OutputNameRule(Folder);
        if (!SettleOutputName(name, false, RenameChoice, rule)) return TOutputPlace::Skipped;
        // The folder resolved once; again only after a question, while which it may change.
        std::string realFolder = RealFolder.empty() ? ResolveOutputFolder(Folder) : RealFolder;
        if (realFolder.empty()) return TOutputPlace::Failed;
        bool asked = false;
        std::string current = name;
        std::string plain = name;  // current without the counter added here, if any
        const bool taken = OutputPathExists(CombinePath(Folder, name));
        if (taken) {
            if (FileExistsRenameResult == rrSkipAll) return TOutputPlace::Skipped;
            if (FileExistsRenameResult == rrReplaceAll && CanReplace) {
                Overwrite = true;
            } else {
                // Asked again while the chosen name also exists; a bounded number of times.
                for (int attempt = 0;; ++attempt) {
                    if (attempt >= 64) return TOutputPlace::Skipped;
                    // Numbered from the plain name: a counter added here is never numbered on.
                    const std::string freeName = FirstFreeName(Folder, plain);
                    if (freeName.empty()) return TOutputPlace::Failed;
                    current = freeName;
                    if (FileExistsRenameResult != rrRenameAll) {
                        std::string typed;
                        asked = true;
                        switch (ShowFileExists(name, Folder, freeName, CanReplace, typed)) {
                            case rrReplace:
                            case rrReplaceAll:
                                if (CanReplace) {
                                    current = plain = name;
                                    Overwrite = true;
                                }
                                break;
                            case rrRename:
                                current = Trim(typed);
                                // A typed name is checked like a found one; a refused one asks again.
                                if (!IsValidOutputName(current, rule)) current = name;
                                // The proposal taken as it stands keeps its counter the saving's.
                                if (current != freeName) plain = current;
                                break;
                            case rrRenameAll:
                                break;
                            case rrSkip:
                            case rrSkipAll:
                                return TOutputPlace::Skipped;
                        }
                    }
                    if (Overwrite || !OutputPathExists(CombinePath(Folder, current))) break;
                }
            }
        }
        Path = JoinBelow(Folder, current, asked ? ResolveOutputFolder(Folder) : realFolder, !taken, rule);
        if (Path.empty()) {
            Overwrite = false;
            return TOutputPlace::Failed;
        }
        if (PlainName) *PlainName = plain;
        return TOutputPlace::Ready;
    } catch (...) {
        // Counted as failed by the caller: the file is not written.
        Path.clear();
        Overwrite = false;
        return TOutputPlace::Failed;
    }
}
