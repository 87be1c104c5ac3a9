// The fence of the decoding helper (see dFence.h). Four layers (and for a kind that may start
// threads, a bound on them: below), each put up by the helper
// itself before it reads a found byte, none of which can be taken down afterwards:
//  - a user namespace of its own, where the system allows one: no rights over the processes
//    outside it (their /proc entries), whatever the user ids;
//  - no-new-privileges and no capability: the bounding and ambient sets cleared (where the
//    helper may) and the effective, permitted and inheritable sets emptied, so that a helper
//    started by root keeps root's user id but none of its powers;
//  - a seccomp filter: files may be opened for reading only, and the system calls that make,
//    change or remove files, open sockets, look into, signal or change other processes
//    (their limits, priorities, scheduling, memory), change the helper's parent-death
//    signal, use memory or queues shared between processes, start
//    processes or programs (and threads, unless the kind needs them), enter namespaces, reach
//    the kernel's key rings or submit work the filter cannot see (io_uring) answer EPERM, as
//    do the fcntl and ioctl commands outside the few the libraries use (a file's owner and
//    O_ASYNC would have the kernel signal any process for the helper), so
//    that a library that tries one fails as on a read-only system instead of being killed;
//  - Landlock, where the kernel has it: reading is limited to the folders the libraries need
//    (their code, configuration, fonts, sound fonts and caches, the helper's own module, the
//    helper's own /proc entry), and nothing may be written, made or removed anywhere. The
//    bytes are read through the memory file, which no path rule governs.
#include "decode/dFence.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <dirent.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/uDecodeHelper.h"

namespace {

TDecodeFence Fence;

// ---- Capabilities -----------------------------------------------------------------------

bool DropCapabilities() {
    // Clearing the bounding set takes CAP_SETPCAP: a helper started by an ordinary user is
    // refused, and holds nothing to clear anyway.
    for (int cap = 0; cap < 64 && ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, data) != 0) return false;
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const __user_cap_data_struct& d : data)
        if (d.effective || d.permitted || d.inheritable) return false;
    return true;
}

// ---- A user namespace of its own --------------------------------------------------------
// The helper's user and group mapped to themselves, so that files and ids look as before;
// but a process of another user namespace holds no rights over the processes outside it
// (the kernel's ptrace access check fails), so that where no Landlock guards /proc the helper
// cannot read the program's memory, environment or open files there either. False where the
// system allows no user namespace.

void WriteOwnFile(const char* Path, const std::string& Text) {
    const int fd = ::open(Path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, Text.data(), Text.size());
    ::close(fd);
}

bool EnterOwnUserNamespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER) != 0) return false;
    WriteOwnFile("/proc/self/setgroups", "deny");
    WriteOwnFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    WriteOwnFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    return true;
}

// ---- A bound on threads ---------------------------------------------------------------
// A kind that may start threads may start no more than MaxDecodeHelperThreads: a taken-over
// decoder that starts thousands would use up the machine's process ids, and every fork on it
// would fail until the watchdog. The kernel's process limit (RLIMIT_NPROC) is the bound,
// soft and hard, which the helper cannot raise again. That limit counts every process of
// the helper's real user, and binds no process whose real user is root: a helper started by
// root first takes a user and group of its own, unused by any other process (its process id
// above a base no account uses), so that it counts the helper's own threads alone. An
// ordinary user's helper counts its own where the kernel counts the processes of each user
// namespace apart (from Linux 5.14) and the helper has a namespace of its own; elsewhere the
// limit is the user's processes now plus the bound.

constexpr uint32_t kOwnIdBase = 0x60000000u;

// Whether user id 0 here is the system's root (not root of a user namespace mapped to
// another user, which the limit binds as it is).
bool RealUserIsSystemRoot() {
    if (::getuid() != 0) return false;
    const int fd = ::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return true;
    text[n] = '\0';
    unsigned long inside = 0, outside = 0, count = 0;
    int used = 0;
    for (const char* p = text; std::sscanf(p, "%lu %lu %lu%n", &inside, &outside, &count, &used) == 3; p += used)
        if (inside == 0 && count > 0) return outside == 0;
    return true;
}

// Root's helper takes the user and group of its own; false when the system refuses them.
bool TakeOwnUser() {
    if (!RealUserIsSystemRoot()) return true;
    int deathSignal = 0;
    const pid_t parent = ::getppid();
    if (::prctl(PR_GET_PDEATHSIG, &deathSignal, 0, 0, 0) != 0) return false;
    const uint32_t id = kOwnIdBase + uint32_t(::getpid());
    if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) return false;
    // The change of user cleared the parent-death signal the program set, and made the
    // process undumpable, which hides its own /proc entry from it (the bytes by their path,
    // the namespace's maps): both are as they were again. A program that ended meanwhile
    // sent no signal: the helper ends.
    if (::prctl(PR_SET_PDEATHSIG, deathSignal, 0, 0, 0) != 0 || ::getppid() != parent) ::_exit(127);
    return ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
}

// Whether the kernel counts the processes of each user namespace apart (Linux 5.14 on).
bool NamespacesCountTheirOwnProcesses() {
    struct utsname u {};
    int major = 0, minor = 0;
    return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 && (major > 5 || (major == 5 && minor >= 14));
}

// The tasks (threads) of processes whose real user is the helper's.
rlim_t TasksOfThisUser() {
    const uid_t uid = ::getuid();
    rlim_t tasks = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%.20s/status", e->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char text[4096];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) continue;
        text[n] = '\0';
        const char* real = std::strstr(text, "\nUid:");
        const char* threads = std::strstr(text, "\nThreads:");
        unsigned long owner = 0, count = 0;
        if (real && threads && std::sscanf(real + 5, "%lu", &owner) == 1 && owner == uid &&
            std::sscanf(threads + 9, "%lu", &count) == 1)
            tasks += rlim_t(count);
    }
    ::closedir(proc);
    return tasks;
}

// The process limit put up (after TakeOwnUser and the user namespace); false when it could
// not be.
bool BoundThreads(bool OwnNamespace) {
    rlim_t limit = rlim_t(MaxDecodeHelperThreads);
    if (::getuid() != kOwnIdBase + uint32_t(::getpid()) && !(OwnNamespace && NamespacesCountTheirOwnProcesses()))
        limit += TasksOfThisUser();
    struct rlimit now {};
    if (::getrlimit(RLIMIT_NPROC, &now) != 0) return false;
    if (now.rlim_max != RLIM_INFINITY && now.rlim_max < limit) limit = now.rlim_max;
    const struct rlimit bound {limit, limit};
    if (::setrlimit(RLIMIT_NPROC, &bound) != 0) return false;
    // rayon's pool (librsvg draws with it) starts a thread a processor unless told otherwise.
    ::setenv("RAYON_NUM_THREADS", "2", 1);
    return true;
}

// ---- Landlock ---------------------------------------------------------------------------
// The kernel's interface, declared here: Debian's headers know only its first versions.

struct TLandlockRuleset {
    uint64_t HandledFs = 0;
    uint64_t HandledNet = 0;
    uint64_t Scoped = 0;
};
struct [[gnu::packed]] TLandlockPathRule {
    uint64_t Allowed = 0;
    int32_t ParentFd = -1;
};
constexpr uint32_t LandlockVersionFlag = 1u << 0;
constexpr uint32_t LandlockRulePathBeneath = 1;
constexpr uint64_t LandlockReadFile = 1ull << 2, LandlockReadDir = 1ull << 3;

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif

// What the helper may read beyond its memory file: the libraries and their data under /usr,
// the configuration the libraries read, fontconfig's caches, the processor list, the random
// devices, its own /proc entry (its threads', its maps and the memory file by its path).
const char* const kReadable[] = {
    "/usr",
    "/etc/fonts",
    "/etc/ImageMagick-6",
    "/etc/ld.so.cache",
    "/etc/ld.so.conf",
    "/etc/ld.so.conf.d",
    "/etc/localtime",
    "/etc/locale.alias",
    "/var/cache/fontconfig",
    "/sys/devices/system/cpu",
    "/sys/devices/system/node",
    "/proc/self",
    "/dev/null",
    "/dev/urandom",
    "/dev/random",
};

// Reading limited to kReadable and the helper's modules, nothing written anywhere; the
// Landlock version put up, 0 when the kernel has none (or it is switched off).
int RestrictFileAccess(bool ScopeSignals) {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LandlockVersionFlag);
    if (abi < 1) return 0;
    TLandlockRuleset ruleset;
    ruleset.HandledFs = (1ull << 13) - 1;               // version 1: execute ... make symlinks
    if (abi >= 2) ruleset.HandledFs |= 1ull << 13;     // moving and linking between folders
    if (abi >= 3) ruleset.HandledFs |= 1ull << 14;     // truncating
    if (abi >= 5) ruleset.HandledFs |= 1ull << 15;     // ioctl on devices
    if (abi >= 4) ruleset.HandledNet = 3;              // TCP bind and connect
    if (abi >= 6) ruleset.Scoped = ScopeSignals ? 3 : 1;  // abstract sockets (and signals) outside
    const size_t size = abi >= 6 ? 24 : abi >= 4 ? 16 : 8;
    const int fd = int(::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0));
    if (fd < 0) return 0;
    std::vector<std::string> paths(std::begin(kReadable), std::end(kReadable));
    // The OpenImageIO module beside the helper (dPictures.cpp), the file only.
    paths.push_back(OpenImageIOModulePath());
    for (const std::string& p : paths) {
        TLandlockPathRule rule;
        rule.ParentFd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
        if (rule.ParentFd < 0) continue;  // not on this system
        struct stat st {};
        if (::fstat(rule.ParentFd, &st) == 0) {
            rule.Allowed = S_ISDIR(st.st_mode) ? LandlockReadFile | LandlockReadDir : LandlockReadFile;
            ::syscall(SYS_landlock_add_rule, fd, LandlockRulePathBeneath, &rule, 0);
        }
        ::close(rule.ParentFd);
    }
    const bool bound = ::syscall(SYS_landlock_restrict_self, fd, 0) == 0;
    ::close(fd);
    return bound ? int(abi) : 0;
}

// ---- The system-call filter ---------------------------------------------------------------

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
constexpr uint32_t kForeignCalls = 0x40000000;  // the x32 table
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
constexpr uint32_t kForeignCalls = 0xFFFFFFFF;  // no other table: nothing matches
#endif

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kIoprioWhoProcess = 1;
constexpr uint32_t kDeny = SECCOMP_RET_ERRNO | EPERM;

// System calls of newer kernels than Debian's headers know (the same numbers on every
// architecture since the tables were unified).
constexpr long kProcessMrelease = 448, kFchmodat2 = 452, kSetxattrat = 463, kRemovexattrat = 466, kFileSetattr = 469;

// Answered EPERM whatever their arguments.
const long kDenied[] = {
    // processes and programs
#ifdef __NR_fork
    __NR_fork,
#endif
#ifdef __NR_vfork
    __NR_vfork,
#endif
    __NR_execve, __NR_execveat,
    // sockets
    __NR_socket, __NR_socketpair,
    // making, changing and removing files
#ifdef __NR_creat
    __NR_creat,
#endif
    __NR_truncate, __NR_ftruncate, __NR_fallocate,
#ifdef __NR_unlink
    __NR_unlink, __NR_rmdir, __NR_rename, __NR_link, __NR_symlink, __NR_mkdir, __NR_mknod,
    __NR_chmod, __NR_chown, __NR_lchown, __NR_utime, __NR_utimes, __NR_futimesat,
#endif
    __NR_unlinkat, __NR_renameat, __NR_renameat2, __NR_linkat, __NR_symlinkat, __NR_mkdirat, __NR_mknodat,
    __NR_fchmod, __NR_fchmodat, kFchmodat2, __NR_fchown, __NR_fchownat, __NR_utimensat,
    __NR_setxattr, __NR_lsetxattr, __NR_fsetxattr, kSetxattrat, __NR_removexattr, __NR_lremovexattr,
    __NR_fremovexattr, kRemovexattrat, kFileSetattr, __NR_name_to_handle_at, __NR_open_by_handle_at,
    // other processes, and the process group and session (the helper is a session of its own)
    __NR_ptrace, __NR_process_vm_readv, __NR_process_vm_writev, __NR_kcmp, __NR_perf_event_open,
    __NR_pidfd_open, __NR_pidfd_getfd, __NR_pidfd_send_signal, __NR_process_madvise, kProcessMrelease, __NR_tkill,
    __NR_setpgid, __NR_setsid,
    // memory, semaphores and message queues shared between processes
    __NR_shmget, __NR_shmat, __NR_shmctl, __NR_semget, __NR_semop, __NR_semtimedop, __NR_semctl, __NR_msgget,
    __NR_msgsnd, __NR_msgrcv, __NR_msgctl, __NR_mq_open, __NR_mq_unlink, __NR_mq_timedsend, __NR_mq_timedreceive,
    __NR_mq_notify, __NR_mq_getsetattr,
    // namespaces, key rings, work the filter cannot see
    __NR_unshare, __NR_setns, __NR_keyctl, __NR_add_key, __NR_request_key, __NR_bpf, __NR_userfaultfd,
    __NR_io_uring_setup, __NR_io_uring_enter, __NR_io_uring_register,
};

class TFilterProgram {
public:
    void Op(uint16_t Code, uint32_t K, uint8_t Jt = 0, uint8_t Jf = 0) { F.push_back(sock_filter{Code, Jt, Jf, K}); }
    void LoadNumber() { Op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)); }
    // The low 32 bits of an argument (the whole of an int argument).
    void LoadArgument(int I) { Op(BPF_LD | BPF_W | BPF_ABS, uint32_t(offsetof(seccomp_data, args) + 8 * I)); }
    void Return(uint32_t Action) { Op(BPF_RET | BPF_K, Action); }
    // Call answers Action.
    void On(long Call, uint32_t Action) {
        Op(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(Call), 0, 1);
        Return(Action);
    }
    // Call is allowed when argument I has none of the bits of Mask, else denied.
    void AllowWithoutBits(long Call, int I, uint32_t Mask) {
        Op(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(Call), 0, 4);
        LoadArgument(I);
        Op(BPF_JMP | BPF_JSET | BPF_K, Mask, 0, 1);
        Return(kDeny);
        Return(kAllow);
    }
    // Call is allowed when argument I has all of the bits of Mask, else denied.
    void AllowWithBits(long Call, int I, uint32_t Mask) {
        Op(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(Call), 0, 4);
        LoadArgument(I);
        Op(BPF_JMP | BPF_JSET | BPF_K, Mask, 0, 1);
        Return(kAllow);
        Return(kDeny);
    }
    // Call is allowed when argument I equals Value, else denied.
    void AllowWhenEqual(long Call, int I, uint32_t Value) { AllowWhen(Call, {{I, {Value}}}); }
    // One condition on a call: argument Arg (its low 32 bits) is one of Values.
    struct TCheck {
        int Arg;
        std::vector<uint32_t> Values;
    };
    // Call is allowed when every check holds, else denied.
    void AllowWhen(long Call, const std::vector<TCheck>& Checks) {
        size_t body = 1;
        for (const TCheck& c : Checks) body += 2 + c.Values.size();
        Op(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(Call), 0, uint8_t(body));
        for (const TCheck& c : Checks) {
            LoadArgument(c.Arg);
            // A match jumps over the other values and the denial, to the next check.
            const size_t m = c.Values.size();
            for (size_t k = 0; k < m; ++k) Op(BPF_JMP | BPF_JEQ | BPF_K, c.Values[k], uint8_t(m - k), 0);
            Return(kDeny);
        }
        Return(kAllow);
    }
    // Call is allowed when argument I is one of Values, else denied; when argument I is
    // Guarded, only when argument J has none of the bits of Mask.
    void AllowWhenIn(long Call, int I, const std::vector<uint32_t>& Values, uint32_t Guarded = 0, int J = 0,
                     uint32_t Mask = 0) {
        const size_t m = Values.size();
        const bool guard = Mask != 0;
        Op(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(Call), 0, uint8_t(m + 3 + (guard ? 5 : 0)));
        LoadArgument(I);
        if (guard) {
            Op(BPF_JMP | BPF_JEQ | BPF_K, Guarded, 0, 4);
            LoadArgument(J);
            Op(BPF_JMP | BPF_JSET | BPF_K, Mask, 0, 1);
            Return(kDeny);
            Return(kAllow);
        }
        for (size_t k = 0; k < m; ++k) Op(BPF_JMP | BPF_JEQ | BPF_K, Values[k], uint8_t(m - k), 0);
        Return(kDeny);
        Return(kAllow);
    }
    // Call is denied when argument I is one of Values, else allowed.
    void DenyWhenIn(long Call, int I, const std::vector<uint32_t>& Values) {
        const size_t m = Values.size();
        Op(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(Call), 0, uint8_t(m + 3));
        LoadArgument(I);
        for (size_t k = 0; k < m; ++k) Op(BPF_JMP | BPF_JEQ | BPF_K, Values[k], uint8_t(m - k), 0);
        Return(kAllow);
        Return(kDeny);
    }
    std::vector<sock_filter> F;
};

bool InstallFilter(bool Threads) {
#if defined(__x86_64__) || defined(__aarch64__)
    TFilterProgram p;
    // System calls of another architecture's table (32-bit, x32) end the process: the filter
    // knows only this table's numbers.
    p.Op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    p.Op(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
    p.Return(SECCOMP_RET_KILL_PROCESS);
    p.LoadNumber();
    p.Op(BPF_JMP | BPF_JGE | BPF_K, kForeignCalls, 0, 1);
    p.Return(SECCOMP_RET_KILL_PROCESS);
    // Files open for reading only (an unnamed O_TMPFILE file needs write access too). openat2
    // carries its flags in memory the filter cannot read: "not implemented" makes the C
    // library fall back to openat.
    constexpr uint32_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
    p.AllowWithoutBits(__NR_openat, 2, writing);
#ifdef __NR_open
    p.AllowWithoutBits(__NR_open, 1, writing);
#endif
    p.On(__NR_openat2, SECCOMP_RET_ERRNO | ENOSYS);
    // Threads (clone with CLONE_THREAD) only for the kinds that need them; clone3, whose
    // flags the filter cannot read, answers "not implemented", so that the C library falls
    // back to clone.
    p.On(__NR_clone3, SECCOMP_RET_ERRNO | ENOSYS);
    if (Threads) p.AllowWithBits(__NR_clone, 0, CLONE_THREAD);
    else p.On(__NR_clone, kDeny);
    // Signals to this process only (a library's abort raises one); tkill, which names a
    // thread of any process, is denied with the others. kill of 0, -1 or a group is denied.
    const uint32_t self = uint32_t(::getpid());
    p.AllowWhenEqual(__NR_kill, 0, self);
    p.AllowWhenEqual(__NR_tgkill, 0, self);
    p.AllowWhenEqual(__NR_rt_sigqueueinfo, 0, self);
    p.AllowWhenEqual(__NR_rt_tgsigqueueinfo, 0, self);
    // Limits, priorities, scheduling and memory placement of this process only (0 or its own
    // id): the libraries may read and lower their own, never touch the program's (whose
    // processor limit a helper could cut to kill it, or whose file limits it could lower so
    // that saving fails) nor every process of the user or the group. The program's helper
    // is its own process group and session, and the group forms are denied too.
    p.AllowWhen(__NR_prlimit64, {{0, {0, self}}});
    p.AllowWhen(__NR_setpriority, {{0, {PRIO_PROCESS}}, {1, {0, self}}});
    p.AllowWhen(__NR_getpriority, {{0, {PRIO_PROCESS}}, {1, {0, self}}});
    p.AllowWhen(__NR_ioprio_set, {{0, {kIoprioWhoProcess}}, {1, {0, self}}});
    for (const long call : {__NR_sched_setaffinity, __NR_sched_setscheduler, __NR_sched_setparam, __NR_sched_setattr,
                            __NR_migrate_pages, __NR_move_pages, __NR_get_robust_list})
        p.AllowWhen(call, {{0, {0, self}}});
    // The parent-death signal stays as the program set it (a helper that cleared it would
    // outlive a killed program), and nobody is let trace the helper.
    p.DenyWhenIn(__NR_prctl, 0, {PR_SET_PDEATHSIG, PR_SET_PTRACER, PR_SET_CHILD_SUBREAPER, PR_SET_MM});
    // File descriptors: only what the libraries do with their own (flags without O_ASYNC,
    // the close-on-exec flag, duplicates, record locks, seals read). An owner, a signal or
    // O_ASYNC would make the kernel signal any process the helper names when the file is
    // ready (F_SETOWN, F_SETOWN_EX, F_SETSIG), and leases and directory notices signal too.
    p.AllowWhenIn(__NR_fcntl, 1,
                  {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL, F_GETLK, F_SETLK, F_SETLKW, F_OFD_GETLK,
                   F_OFD_SETLK, F_OFD_SETLKW, F_GET_SEALS, F_GETPIPE_SZ},
                  F_SETFL, 2, O_ASYNC);
    // Device controls: only what the libraries ask of their files (whether one is a terminal,
    // its size and process group, the bytes waiting, the close-on-exec and non-blocking
    // flags). No owner or O_ASYNC by ioctl (FIOSETOWN, SIOCSPGRP, FIOASYNC), no typing into a
    // terminal.
    p.AllowWhenIn(__NR_ioctl, 1, {TCGETS, TIOCGWINSZ, TIOCGPGRP, FIONREAD, FIOCLEX, FIONCLEX, FIONBIO});
    for (const long call : kDenied) p.On(call, kDeny);
    p.Return(kAllow);
    const sock_fprog program{static_cast<unsigned short>(p.F.size()), p.F.data()};
    // Every thread of the process at once, should a library have started one before main.
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
#else
    (void)Threads;
    return false;
#endif
}

}  // namespace

std::string OpenImageIOModulePath() {
#ifdef DAVENSIL_DECODE_OIIO_MODULE
    // The test build of the helper stands in the tests' folder; the module beside the program.
    return DAVENSIL_DECODE_OIIO_MODULE;
#else
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/') + 1) + "libdavensil_decode_oiio.so";
#endif
}

bool PutUpDecodeFence(bool Threads, bool ScopeSignals) {
    Fence = {};
    // The user first, which the namespace then maps; the namespace's powers are dropped with
    // the others below.
    if (Threads && !TakeOwnUser()) return false;
    Fence.OwnUserNamespace = EnterOwnUserNamespace();
    Fence.NoCapabilities = DropCapabilities();
    Fence.ThreadsBound = !Threads || BoundThreads(Fence.OwnUserNamespace);
    if (!Fence.ThreadsBound) return false;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    Fence.LandlockAbi = RestrictFileAccess(ScopeSignals);
    Fence.SignalsScoped = ScopeSignals && Fence.LandlockAbi >= 6;
    Fence.Filter = InstallFilter(Threads);
    return Fence.NoCapabilities && Fence.Filter;
}

const TDecodeFence& DecodeFence() { return Fence; }
