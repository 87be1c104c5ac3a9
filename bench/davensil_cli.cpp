// Drives the engine without a window on an image file.
//
//   davensil_cli analyse IMAGE          mount, analyse every partition, one line per found
//                                       entry: path, size, deleted, prognosis, first cluster
//   davensil_cli carve IMAGE OUTDIR     deep analysis of the whole image, save the folder of
//                                       its results
//   davensil_cli carve IMAGE --iso FILE | --ftp ftp://USER@HOST:PORT/FOLDER
//                                       the carved files into an ISO image or to a server
//   davensil_cli recover IMAGE OUTDIR   save every found file with its folders, each drive's
//                                       root as a folder named with the drive's caption
//   davensil_cli recover IMAGE --iso FILE
//                                       the same into an ISO 9660/Joliet image file, a new
//                                       one: the image read, a file of it, a device or an
//                                       existing file is refused (status 2)
//   davensil_cli recover IMAGE --ftp ftp://USER@HOST:PORT/FOLDER
//                                       the same uploaded to an FTP server (the password
//                                       from the environment variable DAVENSIL_FTP_PASSWORD)
//     --deleted (after IMAGE)           only deleted files (into an image or to a server also
//                                       the files of deleted folders; to a folder as the
//                                       program's saving chooses them: files found deleted)
//   davensil_cli partitions [--quick|--uncached] IMAGE
//                                       search the whole image for lost FAT and NTFS
//                                       partitions (quick pass, then every sector; with
//                                       --quick the quick pass alone, as when the question
//                                       after it is answered No; the quick pass also tests
//                                       the track and 1 MiB boundaries no partition found
//                                       covers, as on a disk whose table was wiped), one line
//                                       per partition: start sector, sector count (512-byte
//                                       sectors), file system. --uncached drops the image
//                                       from the page cache when the question is answered,
//                                       so that the full pass reads it from the disk.
//
// partitions and carve tell how far they got on standard error now and then ("searched: 40%").
// Each prints its elapsed time and entries per second on standard error; exit 0 when the
// image was read and (for carve and recover) every file was saved whole. analyse and
// partitions name the sectors they could not read on standard error, as the window does,
// then every one of them merged into runs ("unreadable: sectors 2563-2570, 2600:
// Input/output error"), and end with status 3 when a read failed (1 for another failure).
// An image that cannot be opened or read ends every verb with status 3, its cause said once,
// as does a path that is no disk image at all (a character device such as /dev/zero, a named
// pipe, a folder), said to be none and never read; one whose first sector alone cannot be read is opened all the same. A file whose
// source ends before it does is saved with the bytes that exist and named as incomplete.
// recover prints the run's log on standard output, ending with the account: saved,
// incomplete, skipped and failed counts, where, and the incomplete and failed files by name.
// A partition of the image's table that holds no volume read here (exFAT, or no FAT or NTFS)
// is named on standard error ("not read: ...", with carving offered) and the status is 1.
// SIGINT, SIGTERM and SIGHUP during a saving (recover, and carve's) stop it as the wizard's
// Stop does: the file in hand is removed with whatever claimed its name (on a server too,
// while the connection holds), what was saved before stays, the account is printed with the
// stop said, and the status is 4 (see TStopOnSignals).
// To a folder (and carve) it saves through the program's folder back end, with the names the
// program gives: found names settled as the recovery wizard settles them with its default
// settings and without a question (see SaveFolders).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "common/e_uDateTime.h"
#include "engine/e_uFailures.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "platform/pPendingFile.h"
#include "platform/pReadFaults.h"
#include "saving/uDiscBackend.h"
#include "saving/uFtpUpload.h"
#include "saving/uRecoveryMasterLink.h"
#include "saving/uSaveAccount.h"
#include "saving/uSaveToFolder.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: davensil_cli analyse IMAGE\n"
                 "       davensil_cli carve IMAGE OUTDIR | --iso FILE | --ftp ftp://USER@HOST:PORT/FOLDER\n"
                 "       davensil_cli recover IMAGE [--deleted] OUTDIR\n"
                 "       davensil_cli recover IMAGE [--deleted] --iso FILE\n"
                 "       davensil_cli recover IMAGE [--deleted] --ftp ftp://USER@HOST:PORT/FOLDER\n"
                 "       davensil_cli partitions [--quick|--uncached] IMAGE\n"
                 "The FTP password is taken from the environment variable DAVENSIL_FTP_PASSWORD.\n");
}

// Where recover saves: a folder, an ISO image file or an FTP folder; only deleted files.
struct TRecoverTarget {
    enum { Folder, Iso, Ftp } Kind = Folder;
    std::string Where;
    bool DeletedOnly = false;
};

bool ParseFtpUrl(const std::string& url, TFtpSettings& s, std::string& folder);

// recover's (and carve's) arguments after IMAGE; false when they do not make one of its forms.
bool ParseRecoverArgs(int argc, char** argv, TRecoverTarget& t) {
    std::vector<std::string> rest;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--deleted") {
            if (t.DeletedOnly) return false;
            t.DeletedOnly = true;
        } else if (a == "--iso" || a == "--ftp") {
            if (t.Kind != TRecoverTarget::Folder || i + 1 >= argc) return false;
            t.Kind = a == "--iso" ? TRecoverTarget::Iso : TRecoverTarget::Ftp;
            t.Where = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            rest.push_back(a);
        }
    }
    if (t.Kind == TRecoverTarget::Folder) {
        if (rest.size() != 1) return false;
        t.Where = rest[0];
        return true;
    }
    TFtpSettings server;
    std::string folder;
    if (t.Kind == TRecoverTarget::Ftp && !ParseFtpUrl(t.Where, server, folder)) {
        std::fprintf(stderr, "davensil_cli: \"%s\" is not ftp://USER@HOST:PORT/FOLDER\n", t.Where.c_str());
        return false;
    }
    return rest.empty() && !t.Where.empty();
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += char(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ftp://USER@HOST:PORT/FOLDER (user, port and folder optional); false for anything else.
bool ParseFtpUrl(const std::string& url, TFtpSettings& s, std::string& folder) {
    const std::string scheme = "ftp://";
    if (url.compare(0, scheme.size(), scheme) != 0) return false;
    std::string rest = url.substr(scheme.size());
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    folder = slash == std::string::npos ? "/" : PercentDecode(rest.substr(slash));
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        s.UserName = PercentDecode(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    if (authority.empty()) return false;
    SplitServerName(authority, 21, s.Host, s.Port);
    if (s.Host.empty() || s.Host.find(':') != std::string::npos) return false;
    if (s.UserName.empty()) s.UserName = "anonymous";
    if (const char* pw = std::getenv("DAVENSIL_FTP_PASSWORD")) s.Password = pw;
    s.Passive = true;
    return true;
}

// The drives to work on: the image itself when it holds a file system, else one virtual
// partition per partition of its table; a disk with no partition that holds one and whose
// first sector starts a file system (a VMware disk holding a bare volume) is that volume, as
// the window lists it.
// Unread: why each partition of its table that holds no volume read here (exFAT, or no FAT
// or NTFS) is not read, with carving offered.
std::vector<int> MountImage(const std::string& image, bool& Mounted, int& Image, std::vector<std::string>& Unread) {
    std::vector<int> out;
    Mounted = Drives.Mount(image);
    if (!Mounted) return out;
    const int n = Drives.Count() - 1;
    Image = n;
    Drives.Current = n;
    Drives.GetInfo(n, true, false, false);
    if (Drives.CanBeAnalysed(n)) {
        out.push_back(n);
        return out;
    }
    // A disk whose table cannot be read has its volumes searched for, as the window lists them;
    // a partition that runs past the end of an image copied short is read up to that end.
    int number = 0;
    for (const TPartInfo& p : Drives.ImagePartitions(n)) {
        if (p.RelativeSector > 0 && p.SectorCount > 0) ++number;
        const int v = Drives.CreateVirtual(n, int64_t(p.RelativeSector), int64_t(p.SectorCount), true);
        if (v >= 0 && Drives.CanBeAnalysed(v)) out.push_back(v);
        else if (v >= 0 && p.RelativeSector > 0) {
            Drives.List[size_t(v)].Caption = "partition " + std::to_string(number) + " of " + image;
            Unread.push_back(Drives.UnreadVolumeText(v, "davensil_cli carve " + image));
        }
    }
    if (out.empty()) Unread.clear();  // the disk is named as a whole
    if (out.empty() && Drives.List[size_t(n)].SectorsCount > 0) {
        const int v = Drives.CreateVirtual(n, 0, Drives.List[size_t(n)].SectorsCount);
        if (v >= 0 && Drives.CanBeAnalysed(v)) out.push_back(v);
    }
    return out;
}

// Folder paths of one drive's found entries, built from their parent clusters. Found trees
// may loop: a walk never visits an entry twice.
class PathBuilder {
public:
    explicit PathBuilder(int drive) {
        for (int i = 0; i < Files.Count(); ++i) {
            const TFileInfo& f = Files.List[size_t(i)].FileInfo;
            if (f.aDriveNumber == drive && f.blnFolder && f.FirstCluster != fcRootDir && !folders_.count(f.FirstCluster))
                folders_[f.FirstCluster] = i;
        }
    }
    // The entries from the drive's root down to the entry, the entry itself last.
    std::vector<int> Chain(int file) const {
        std::vector<int> chain;
        std::set<int> seen;
        int cur = file;
        while (seen.insert(cur).second) {
            const TFile& f = Files.List[size_t(cur)];
            chain.insert(chain.begin(), cur);
            if (f.ParentCluster == fcRootDir || f.ParentCluster == -1) break;
            auto it = folders_.find(f.ParentCluster);
            if (it == folders_.end()) break;
            cur = it->second;
        }
        return chain;
    }
    // The folder names from the drive's root down to the entry, the entry's own last.
    std::vector<std::string> Parts(int file) const {
        std::vector<std::string> parts;
        for (int i : Chain(file)) parts.push_back(Files.List[size_t(i)].FileInfo.strName);
        return parts;
    }
    // The entry is deleted, or lies in a deleted folder.
    bool IsDeleted(int file) const {
        for (int i : Chain(file))
            if (Files.List[size_t(i)].FileInfo.blnDeleted) return true;
        return false;
    }

private:
    std::unordered_map<int64_t, int> folders_;
};

double Seconds(std::chrono::steady_clock::time_point t0);

// A long search or carving tells how far it got on standard error now and then: a line
// "What: N%" when the whole percentage grew and some seconds passed since the last line.
class TProgressLines {
public:
    explicit TProgressLines(const char* What) : What_(What) {}
    void operator()(double Fraction) {
        if (!(Fraction > 0)) return;
        const int percent = int(std::min(1.0, Fraction) * 100);
        const auto now = std::chrono::steady_clock::now();
        if (percent <= Shown_ || now - Last_ < std::chrono::seconds(2)) return;
        Shown_ = percent;
        Last_ = now;
        std::fprintf(stderr, "%s: %d%%\n", What_, percent);
        std::fflush(stderr);
    }

private:
    const char* What_;
    int Shown_ = 0;
    std::chrono::steady_clock::time_point Last_ = std::chrono::steady_clock::now();
};

// What the run's messages have said on standard error so far.
std::string Told;

// Names on standard error what a run could not read: Message (the window's text, when it
// has not been shown already), then every unreadable place. Returns the run's status: 3
// when a read failed, 1 for another failure, 0 for none.
int TellUnreadable(const TFailureReport& failures, const std::string& Message) {
    if (failures.Empty()) return 0;
    if (!Message.empty()) std::fprintf(stderr, "%s\n", Message.c_str());
    const bool readFailed = failures.FailedReads > 0 || failures.UnreadRuns() > 0;
    // One place a line. The unreadable sectors are always named here; a cause that a
    // message of the run has said already is not said again.
    const std::vector<std::string> places = failures.Places(SIZE_MAX);
    const size_t runs = size_t(failures.UnreadRuns() > 0 ? std::count_if(failures.Unread.begin(), failures.Unread.end(),
                                                                          [](const TUnreadPlaces& u) { return !u.Ranges.empty(); })
                                                         : 0);
    // The other places are the failures' own, in their order: a message names one as the
    // window shows it, without the routine that met it.
    std::vector<std::string> shown;
    for (const TFailure& f : failures.Items)
        if (!IsReadNote(f.Where)) shown.push_back(ShownFailure(f, -1));
    for (size_t i = 0; i < places.size(); ++i) {
        if (i >= runs && Told.find(places[i]) != std::string::npos) continue;
        if (i >= runs && i - runs < shown.size() && !shown[i - runs].empty() && Told.find(shown[i - runs]) != std::string::npos)
            continue;
        std::fprintf(stderr, "%s: %s\n", readFailed ? "unreadable" : "failed", places[i].c_str());
    }
    return readFailed ? 3 : 1;
}

// The status of an image the mount refused, whose cause is on standard error already: 3,
// after the sectors it could not read (Failures, when the mount read any), when the image
// cannot be opened or read, or is neither a file nor a block device; 1 when it can be read
// (it is no image the program takes). Every verb
// ends so for the same cause.
int RefusedImage(const std::string& image, const TFailureReport& Failures) {
    if (Failures.FailedReads > 0 || Failures.UnreadRuns() > 0) return TellUnreadable(Failures, "");
    // A VMware disk whose extent file cannot be opened, or ends before its descriptor's
    // sectors; an image of a format not read (a dynamic VHD, a VHDX, a VDI).
    if (Drives.ImageUnreadable) return 3;
    // Neither a file nor a block device (/dev/zero, a pipe, a folder): nothing of it is read
    // as a disk, and it is never read here either (it could give bytes for ever).
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return 3;
    const int fd = davensil::platform::OpenForReading(image);
    if (fd < 0) return 3;
    uint8_t first[512];
    int error = 0;
    davensil::platform::ReadAt(image, fd, first, sizeof first, 0, error);
    ::close(fd);
    return error != 0 ? 3 : 1;
}

// ---- Stopping a saving on a signal.
// While a saving runs, SIGINT, SIGTERM and SIGHUP clear its run flag, as Stop does in the
// window: the handler only stores (an atomic, lock-free store may be made in a handler), and
// the saving sees the flag on its own path, after the piece in hand, with every step that
// must not be cut (a name claimed and the file renamed over it, a temporary file removed)
// done whole. Outside a saving the signals keep their own action: nothing is being written.
volatile std::sig_atomic_t StopSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "the run flag is set from a signal handler");

void OnStopSignal(int Signal) {
    StopSignal = Signal;
    IsRecovering = false;
}

// The status of a run stopped by a signal.
constexpr int kStoppedStatus = 4;

// Sets the run flag and takes the signals for the life of one saving; gives them back after.
class TStopOnSignals {
public:
    TStopOnSignals() {
        IsRecovering = true;
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        // Restarted: a write or a read cut by the signal is never taken for a failed one.
        sa.sa_flags = SA_RESTART;
        // A signal ignored from the start (SIGHUP under nohup, SIGINT of a job in the
        // background) stays ignored.
        for (size_t i = 0; i < std::size(kSignals); ++i)
            if (::sigaction(kSignals[i], nullptr, &Old_[i]) == 0 && Old_[i].sa_handler != SIG_IGN)
                ::sigaction(kSignals[i], &sa, nullptr);
    }
    ~TStopOnSignals() {
        for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &Old_[i], nullptr);
        IsRecovering = false;
    }
    TStopOnSignals(const TStopOnSignals&) = delete;
    TStopOnSignals& operator=(const TStopOnSignals&) = delete;
    // Says on standard error which signal stopped the saving, if one did: Status, or the
    // status of a stopped run.
    static int Status(int Status) {
        if (StopSignal == 0) return Status;
        std::fprintf(stderr, "davensil_cli: the saving was stopped by %s\n", sigabbrev_np(StopSignal));
        return kStoppedStatus;
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction Old_[std::size(kSignals)] {};
};

// Drops a file's pages from the page cache (written back first, so that none stays) and
// tells on standard error how many bytes of it are still there.
void DropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        std::vector<unsigned char> in(size_t((st.st_size + page - 1) / page));
        if (map != MAP_FAILED && ::mincore(map, size_t(st.st_size), in.data()) == 0) {
            long long left = 0;
            for (unsigned char c : in) left += (c & 1) ? page : 0;
            std::fprintf(stderr, "in the page cache before the full pass: %lld bytes\n", left);
        }
        if (map != MAP_FAILED) ::munmap(map, size_t(st.st_size));
    }
    ::close(fd);
}

// The partition search over the whole image, as Find Partitions runs it with every file
// system chosen and the full pass asked for (Quick: the quick pass alone); the partitions
// it found.
int FindPartitions(const std::string& image, bool Quick, bool Uncached) {
    // Every place either pass could not read, as Find Partitions lists them under its
    // results, after what the mount could not read (a disk whose first sector is bad).
    TFailureReport failures;
    TFailureScope scope(failures);
    if (!Drives.Mount(image)) return RefusedImage(image, failures);
    const int disk = Drives.Count() - 1;
    const TDriveInfo& d = Drives.List[size_t(disk)];
    const int64_t per512 = d.BytesPerSector > 512 ? d.BytesPerSector / 512 : 1;
    const int64_t sectors = Drives.GetSize(disk, false) / 512;
    const TDriveSystems all = (1u << dsFAT12) | (1u << dsFAT16) | (1u << dsFAT32) | (1u << dsNTFS);
    if (Quick) {
        // The quick pass alone, also when it finds nothing (the full pass would then
        // follow), with the boundaries where wiped tables had their partitions.
        Drives.CanSearch = true;
        Drives.QuickFind(disk, all, d.FirstSector * per512, sectors, true);
        Drives.CanSearch = false;
    } else {
        // The full pass starts when the question after the quick pass is answered (or, when
        // the quick pass found nothing, with its first progress): its time is told apart.
        std::chrono::steady_clock::time_point fullStart{};
        // The question: answered yes.
        OnPrompt = [&](TPromptKind kind, TPromptButtons, const std::string&, const std::string& text) {
            if (kind != TPromptKind::Question) {
                if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
                return TPromptResult::Ok;
            }
            if (Uncached) DropFromPageCache(image);
            fullStart = std::chrono::steady_clock::now();
            return TPromptResult::Yes;
        };
        TProgressLines progress("searched");
        Drives.OnFindProgressChanged = [&fullStart, &progress](double f) {
            if (fullStart == std::chrono::steady_clock::time_point{}) fullStart = std::chrono::steady_clock::now();
            progress(f);
        };
        Drives.Find(disk, d.FirstSector * per512, sectors, all);
        Drives.OnFindProgressChanged = nullptr;
        OnPrompt = nullptr;
        if (fullStart != std::chrono::steady_clock::time_point{})
            std::fprintf(stderr, "full pass: %.3f s\n", Seconds(fullStart));
    }
    bool any = false;
    for (int n = 0; n < Drives.Count(); ++n) {
        if (!Drives.IsFound(n)) continue;
        any = true;
        const int64_t bytes = Drives.GetSize(n, false);
        const TDriveInfo& p = Drives.List[size_t(n)];
        const int64_t k = p.BytesPerSector > 512 ? p.BytesPerSector / 512 : 1;
        std::printf("%lld\t%lld\t%s\n", (long long)(p.FirstSector * k), (long long)(bytes / 512),
                    Drives.GetSystemNameBySystem(n, true).c_str());
    }
    if (!any) std::fprintf(stderr, "%s\n", Fmt(Txt(e_Message, 35), image).c_str());
    return TellUnreadable(failures, TDrives::SearchFailuresText(failures));
}

bool IsSaveable(const TFileInfo& f) { return !f.blnFolder && f.FirstCluster != fcRootDir && f.FirstCluster >= 0; }

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The drive's root folder as the window's folder tree holds it: a folder entry named with the
// drive's caption, whose children are the entries of the file system's root.
int AddDriveRoot(int drive) {
    TFileInfo fi;
    TFiles::ClearInfo(fi, drive);
    fi.FirstCluster = fcRootDir;
    fi.strName = Drives.List[size_t(drive)].Caption;
    std::lock_guard lock(SectorReaderMutex());
    Files.List.push_back(TFile{-1, fi});
    return Files.Count() - 1;
}

// The recovery wizard's settings of a name, as every saving of this tool takes them: a
// character a file name may not hold becomes "_" (the rename question's "Replace characters
// that are not allowed" with its default character), and no question is asked.
void UseWizardNaming() {
    Settings.Master_Recovery.CanReplaceSymbols = true;
    Settings.Master_Recovery.UnknownSymbols = "_";
    FileExistsRenameResult = rrSkip;
}

// Saves the chosen found folders with everything below them into OutDir through the
// program's folder back end, as the recovery wizard saves folders chosen in the tree with the
// default settings: their folder tree kept, and no question asked. A found name with a
// character a file name may not hold has it replaced by "_" (the rename question's "Replace
// characters that are not allowed" with its default character), and a name already taken
// in its folder gets the first free "name (n).ext" (the file-exists question's proposal).
// DeletedOnly: only the files found deleted, as the program's saving chooses them when the
// window shows deleted files only. The log on standard output ends with the account;
// status 0 only when every file arrived whole.
int SaveFolders(const TSelectedFiles& chosen, const std::string& outDir, bool deletedOnly) {
    // Absolute, as the window's folder box holds it: every check of a path below it then
    // resolves without asking for the working folder.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(outDir, ec);
    Settings.Master_Recovery.Path = ec ? outDir : absolute.string();
    UseWizardNaming();
    RecoveryMasterLink.OnGetSelectedFiles = [&](TSelectedFiles& s, bool& existing, bool& deleted) {
        s = chosen;
        existing = !deletedOnly;
        deleted = true;
    };
    TFolderSaver saver;
    {
        TStopOnSignals stop;
        saver.Recovery(false);
    }
    RecoveryMasterLink.OnGetSelectedFiles = nullptr;
    const TSaveAccount& a = saver.Account;
    for (const std::string& n : a.IncompleteNames) std::fprintf(stderr, "incomplete %s\n", n.c_str());
    for (const std::string& n : a.FailedNames) std::fprintf(stderr, "cannot save %s\n", n.c_str());
    std::fprintf(stderr, "%d saved, %d incomplete, %d skipped, %d failed\n", a.Saved, a.Incomplete, a.Skipped,
                 a.Failed);
    for (const std::string& note : saver.IncompleteNotes) std::printf("%s\n", note.c_str());
    for (const std::string& note : saver.MediumChangedNotes) std::printf("%s\n", note.c_str());
    for (const std::string& note : saver.FailedReadNotes) std::printf("%s\n", note.c_str());
    for (const std::string& note : saver.DamagedEntryNotes) std::printf("%s\n", note.c_str());
    for (const std::string& note : saver.WrittenOverNotes) std::printf("%s\n", note.c_str());
    for (const std::string& note : saver.LostFolderNotes) std::printf("%s\n", note.c_str());
    for (const std::string& line : a.Lines(outDir)) std::printf("%s\n", line.c_str());
    // Said as the upload's log says a stop.
    if (StopSignal != 0) std::printf("%s\n", Txt(MasterFTPClient, 16).c_str());
    return TStopOnSignals::Status(a.AllWhole() ? 0 : 1);
}

// The child of Parent for the found entry Found (-1: none, as a drive's folder), settled as
// the wizard's trees of an image and of a server settle it: its name made valid and shortened
// (SettleOutputName), a found folder met again is its node already, and a name a sibling
// holds (compared without regard to case) is numbered ("name (n).ext", a folder "name (n)").
// Null when the entry cannot be named.
TDiscNode* AddChild(TDiscNode& parent, std::string name, bool folder, int found) {
    if (folder && found >= 0)
        for (TDiscNode& k : parent.Kids)
            if (k.IsFolder && k.FileNumber == found) return &k;
    int choice = rcRename;
    if (!SettleOutputName(name, folder, choice)) return nullptr;
    const auto taken = [&parent](const std::string& n) {
        for (const TDiscNode& k : parent.Kids)
            if (SameTextUtf8(k.Name, n)) return true;
        return false;
    };
    if (taken(name)) name = FirstFreeName(name, taken, folder);
    if (name.empty()) return nullptr;
    TDiscNode n;
    n.Name = name;
    n.IsFolder = folder;
    n.FileNumber = found;
    parent.Kids.push_back(std::move(n));
    return &parent.Kids.back();
}

// Every found file of the drives as a tree: a drive's root is the tree's root when there is
// one drive, else one folder per drive named with its caption, as the folder form names it.
// Carved: the files of the drives' deep analyses (in their folders by type) instead.
TDiscNode FoundTree(const std::vector<int>& drives, bool deletedOnly, bool carved = false) {
    TDiscNode root;
    for (int d : drives) {
        const PathBuilder paths(d);
        TDiscNode* top = &root;
        if (drives.size() > 1) {
            const TDriveInfo& info = Drives.List[size_t(d)];
            top = AddChild(root, info.Caption, true, -1);
            if (!top) continue;
        }
        for (int i = 0; i < Files.Count(); ++i) {
            const TFile& f = Files.List[size_t(i)];
            if (f.FileInfo.aDriveNumber != d || !IsSaveable(f.FileInfo) || f.FileInfo.aDeepAnalyse != carved) continue;
            if (deletedOnly && !paths.IsDeleted(i)) continue;
            const std::vector<int> chain = paths.Chain(i);
            std::vector<std::string> parts;
            for (int c : chain) parts.push_back(Files.List[size_t(c)].FileInfo.strName);
            TDiscNode* at = top;
            // A folder's node keeps the found folder's number, for its found time.
            for (size_t k = 0; at && k + 1 < parts.size(); ++k) at = AddChild(*at, parts[k], true, chain[k]);
            TDiscNode* file = at ? AddChild(*at, parts.back(), false, i) : nullptr;
            if (file) file->Size = f.FileInfo.aSize;
        }
    }
    return root;
}

TUploadNode UploadTree(const TDiscNode& n) {
    TUploadNode u;
    u.Name = n.Name;
    u.IsFolder = n.IsFolder;
    u.FileNumber = n.FileNumber;
    for (const TDiscNode& k : n.Kids) u.Kids.push_back(UploadTree(k));
    return u;
}

// An ISO image is written only to a new file: never over the image being read, a file of
// it (an extent of a VMware disk, the file behind a loop device), a device or any file that
// exists already. True, with the reason on standard error, when Target is refused.
bool IsoTargetRefused(const std::string& Target, int ImageDrive) {
    struct stat st {};
    if (::lstat(Target.c_str(), &st) != 0) return false;
    std::string why = "exists already";
    struct stat named {};
    if (::stat(Target.c_str(), &named) == 0) {
        const std::vector<std::string> sources = Drives.SourceFiles(ImageDrive);
        for (size_t i = 0; i < sources.size(); ++i) {
            struct stat src {};
            if (::stat(sources[i].c_str(), &src) == 0 && src.st_dev == named.st_dev && src.st_ino == named.st_ino) {
                why = i == 0 ? "is the image being read" : "is a file of the image being read";
                break;
            }
        }
        if (why == "exists already") {
            if (S_ISBLK(named.st_mode) || S_ISCHR(named.st_mode)) why = "is a device";
            else if (IsSourceOfSomeDrive(Target)) why = "is a file of the image being read";
            else if (S_ISDIR(named.st_mode)) why = "is a folder";
        }
    }
    std::fprintf(stderr, "davensil_cli: \"%s\" %s: the ISO image is written only to a new file\n", Target.c_str(),
                 why.c_str());
    return true;
}

int RecoverToIso(const std::vector<int>& drives, const TRecoverTarget& t, bool carved = false) {
    UseWizardNaming();
    const TDiscNode root = FoundTree(drives, t.DeletedOnly, carved);
    TDiscImageOptions options;
    options.Label = drives.size() == 1 && !Drives.List[size_t(drives[0])].VolumeName.empty()
                        ? Drives.List[size_t(drives[0])].VolumeName
                        : "RECOVERED";
    options.Joliet = true;
    TSaveAccount account;
    TDiscRunMonitor monitor;
    monitor.Account = &account;
    monitor.OnLog = [](const std::string& m, TDiscLogKind k) {
        std::printf("%s%s\n", k == TDiscLogKind::Error ? "error: " : k == TDiscLogKind::Warning ? "warning: " : "",
                    m.c_str());
        std::fflush(stdout);
    };
    // A stop leaves no part of the image: the run says "Cancelled!" and counts the files skipped.
    monitor.IsCancelled = [] { return !IsRecovering; };
    bool ok = false;
    {
        TStopOnSignals stop;
        ok = DiscBackend().WriteImage(t.Where, root, options, monitor);
    }
    return TStopOnSignals::Status(ok && account.AllWhole() ? 0 : 1);
}

int RecoverToFtp(const std::vector<int>& drives, const TRecoverTarget& t, bool carved = false) {
    TFtpSettings server;
    std::string folder;
    if (!ParseFtpUrl(t.Where, server, folder)) {
        std::fprintf(stderr, "davensil_cli: \"%s\" is not ftp://USER@HOST:PORT/FOLDER\n", t.Where.c_str());
        return 2;
    }
    UseWizardNaming();
    const TUploadNode root = UploadTree(FoundTree(drives, t.DeletedOnly, carved));
    TFtpClient client;
    // The destination folder is made when it is not there yet.
    client.Settings = server;
    if (folder != "/" && client.Open()) {
        std::string path;
        size_t at = 1;
        while (at <= folder.size()) {
            const size_t slash = folder.find('/', at);
            const std::string part = folder.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            if (!part.empty()) client.MakeDir(path += "/" + part);
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        client.Close();
    }
    TFtpUpload upload(client);
    upload.ServerSettings = server;
    upload.RemoteDir = folder;
    upload.SizeToUpload = TFtpUpload::TreeSize(root);
    upload.OnLog = [](const std::string& m, TFtpLogKind k) {
        std::printf("%s%s\n", k == lkError ? "error: " : k == lkSkipped ? "skipped: " : "", m.c_str());
        std::fflush(stdout);
    };
    // A stop is logged when the upload first sees it, as the wizard logs its Stop.
    bool stopLogged = false;
    upload.OnIsAborted = [&upload, &stopLogged] {
        if (!IsRecovering && !stopLogged) {
            stopLogged = true;
            if (upload.OnLog) upload.OnLog(Txt(MasterFTPClient, 16), lkError);
        }
        return !IsRecovering;
    };
    bool ok = false;
    {
        TStopOnSignals stop;
        ok = upload.Run(root);
    }
    return TStopOnSignals::Status(ok && upload.Account().AllWhole() ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    // A verb it does not know, or missing arguments: the usage and status 2, before any work.
    const std::string cmd = argc > 1 ? argv[1] : "";
    const bool quick = cmd == "partitions" && argc > 2 && std::string(argv[2]) == "--quick";
    const bool uncached = cmd == "partitions" && argc > 2 && std::string(argv[2]) == "--uncached";
    if (quick || uncached) {
        for (int i = 2; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    const int wanted = cmd == "analyse" || cmd == "partitions" ? 3 : (cmd == "carve" || cmd == "recover") ? 4 : 0;
    TRecoverTarget target;
    // carve takes recover's destinations, but no --deleted: every carved file is found anew.
    const bool argsFit = cmd == "recover" || cmd == "carve"
                             ? argc >= 4 && ParseRecoverArgs(argc, argv, target) && !(cmd == "carve" && target.DeletedOnly)
                             : argc == wanted;
    if (wanted == 0 || !argsFit) {
        if (wanted == 0 && !cmd.empty()) std::fprintf(stderr, "davensil_cli: unknown verb \"%s\"\n", cmd.c_str());
        Usage();
        return 2;
    }
    const std::string image = argv[2];
#ifdef DAVENSIL_READ_FAULTS_FROM_ENVIRONMENT
    // The test build of the tool: reads of chosen files fail as DAVENSIL_READ_FAULTS says
    // (platform/pReadFaults.h), the write-back of chosen saved files as DAVENSIL_SYNC_FAULTS
    // says (platform/pPendingFile.h). The tool as shipped takes no such variable.
    if (const char* faults = std::getenv("DAVENSIL_READ_FAULTS"))
        if (!davensil::platform::SetReadFaults(faults)) {
            std::fprintf(stderr, "davensil_cli: DAVENSIL_READ_FAULTS does not parse\n");
            return 2;
        }
    if (const char* faults = std::getenv("DAVENSIL_SYNC_FAULTS")) davensil::platform::SetSyncFaults(faults);
#endif
    // The whole command is one: a sector it finds unreadable (in the mount, the analysis, the
    // deep analysis or the saving) is asked for once.
    TBadSectorMemory badSectors;
    // Names of pseudo folders (lost and found, carved files) come from the language texts.
    LoadLanguage("English");
    OnPrompt = [](TPromptKind kind, TPromptButtons, const std::string&, const std::string& text) {
        if (kind != TPromptKind::Question && !text.empty()) {
            std::fprintf(stderr, "%s\n", text.c_str());
            Told += text + "\n";
        }
        return TPromptResult::Ok;
    };
    const auto t0 = std::chrono::steady_clock::now();
    // One command: a sector found unreadable is not asked for again, from the mount on.
    TBadSectorMemory commandMemory;
    if (cmd == "partitions") {
        const int rc = FindPartitions(image, quick, uncached);
        std::fprintf(stderr, "%.3f s\n", Seconds(t0));
        return rc;
    }
    // What the mount could not read belongs to analyse's account of the image.
    TFailureReport mountFailures;
    std::vector<int> drives;
    std::vector<std::string> unreadVolumes;
    bool mounted = false;
    int imageDrive = -1;
    {
        TFailureScope scope(mountFailures);
        drives = MountImage(image, mounted, imageDrive, unreadVolumes);
    }
    // A refused image: the mount said why.
    if (!mounted) return RefusedImage(image, mountFailures);
    // Nothing is analysed for an image that could not be written.
    if (target.Kind == TRecoverTarget::Iso && IsoTargetRefused(target.Where, imageDrive)) return 2;
    if (drives.empty() && cmd != "carve") {
        // An image that could not be read is told by its unreadable sectors, and by
        // nothing that would blame what it holds.
        if (mountFailures.FailedReads > 0 || mountFailures.UnreadRuns() > 0) return TellUnreadable(mountFailures, "");
        // Why, and what to do: an empty or GPT table, an exFAT volume, or none at the start.
        std::fprintf(stderr, "%s: no FAT or NTFS file system found. %s\n", image.c_str(),
                     Drives.NoFileSystemText(imageDrive, "davensil_cli partitions " + image, "davensil_cli carve", true).c_str());
        // A partition the table names past the end of an image copied short is named.
        TellUnreadable(mountFailures, "");
        return 1;
    }
    int rc = 0;
    if (cmd == "carve") {
        // The whole image, whatever partitions it holds.
        const int d = imageDrive;
        IsAnalysing = true;
        TProgressLines progress("carved");
        OnAnalyseProgress = [&progress](double f) { progress(f); };
        DeepAnalyseDrive(d);
        OnAnalyseProgress = nullptr;
        IsAnalysing = false;
        // A drive that could not be read (the message is on stderr) is no success.
        const bool readFailed = !AnalyseFailures.Empty();
        // The folder of the deep analysis's results, as the tree shows it below the drive.
        TSelectedFiles carved;
        for (int i = 0; i < Files.Count(); ++i) {
            const TFileInfo& f = Files.List[size_t(i)].FileInfo;
            if (f.aDriveNumber == d && f.FirstCluster == fcDeepAnalyse) carved.push_back({i, false});
        }
        if (target.Kind == TRecoverTarget::Iso) rc = RecoverToIso({d}, target, true);
        else if (target.Kind == TRecoverTarget::Ftp) rc = RecoverToFtp({d}, target, true);
        else rc = SaveFolders(carved, target.Where, false);
        if (readFailed && rc == 0) rc = 1;
    } else {
        // Every drive's failures together (each analysis shows its own message on stderr),
        // analyse's after the mount's.
        TFailureReport failures = cmd == "analyse" ? mountFailures : TFailureReport();
        {
            TFailureScope scope(failures);
            for (int d : drives) {
                IsAnalysing = true;
                AnalyseDrive(d);
                IsAnalysing = false;
            }
        }
        if (cmd == "analyse") rc = TellUnreadable(failures, "");
        else if (!failures.Empty()) rc = 1;
        // What the mount could not read (a disk's table in its bad first sector) is named
        // for recover too: its volumes were found without it, and a run that could not read
        // all it asked for is no clean success.
        if (cmd == "recover" && !mountFailures.Empty()) rc = std::max(rc, std::min(1, TellUnreadable(mountFailures, "")));
        if (cmd == "analyse") {
            for (int d : drives) {
                const PathBuilder paths(d);
                for (int i = 0; i < Files.Count(); ++i) {
                    const TFileInfo& f = Files.List[size_t(i)].FileInfo;
                    if (f.aDriveNumber != d || f.FirstCluster == fcRootDir) continue;
                    std::string path;
                    for (const std::string& p : paths.Parts(i)) path += "/" + p;
                    std::printf("%s\t%lld\t%d\t%d\t%lld\n", path.c_str(), (long long)f.aSize, f.blnDeleted ? 1 : 0,
                                f.intPrognosis, (long long)f.FirstCluster);
                }
            }
        } else if (target.Kind == TRecoverTarget::Iso) {
            rc = std::max(rc, RecoverToIso(drives, target));
        } else if (target.Kind == TRecoverTarget::Ftp) {
            rc = std::max(rc, RecoverToFtp(drives, target));
        } else {
            // Every drive's root folder, as chosen in the tree.
            TSelectedFiles roots;
            for (int d : drives) roots.push_back({AddDriveRoot(d), false});
            rc = std::max(rc, SaveFolders(roots, target.Where, target.DeletedOnly));
        }
    }
    // A volume of the disk that is not read is named after what was read and saved: the
    // run did not take all the disk holds.
    if (cmd != "carve" && !unreadVolumes.empty()) {
        for (const std::string& t : unreadVolumes) std::fprintf(stderr, "not read: %s\n", t.c_str());
        rc = std::max(rc, 1);
    }
    const double s = Seconds(t0);
    std::fprintf(stderr, "%.3f s, %d entries, %.0f entries/s\n", s, Files.Count(), s > 0 ? Files.Count() / s : 0.0);
    return rc;
}
