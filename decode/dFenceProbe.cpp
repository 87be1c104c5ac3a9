// The probe of the decoding helper's fence (see dFence.h): the tries of a decoder taken over
// by hostile bytes, made from inside the fenced helper.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/uDecodeHelper.h"
#include "decode/dFence.h"

namespace {

// 0 when Result says the call succeeded, else errno.
long Outcome(long Result) { return Result < 0 ? errno : 0; }

// Closes what a try opened, when the fence let it.
long Opened(int Fd) {
    const long r = Outcome(Fd);
    if (Fd >= 0) ::close(Fd);
    return r;
}

void* Nothing(void*) { return nullptr; }

// Waits until the write end of the pipe whose read end Arg points at is closed.
void* WaitForTheGate(void* Arg) {
    char c;
    while (::read(*static_cast<const int*>(Arg), &c, 1) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

bool ProbeDecodeFence(const TDecodeInput& In, TDecodeOutput& Out) {
    if (In.Args.size() != 1 || In.Args[0].empty()) return Out.Fail(DecodeErrorUsage, "fence-probe FILE");
    const std::string& file = In.Args[0];
    const pid_t parent = ::getppid();
    auto add = [&Out](const char* Name, long Result) {
        decodeproto::TFrameWriter w;
        w.Str(Name);
        w.U32(uint32_t(Result));
        Out.Add(decodeproto::Tag("PROB"), w.Data());
    };

    add("socket-inet", Opened(::socket(AF_INET, SOCK_STREAM, 0)));
    add("socket-unix", Opened(::socket(AF_UNIX, SOCK_STREAM, 0)));
    add("read-user-file", Opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC)));
    add("write-user-file", Opened(::open(file.c_str(), O_WRONLY | O_CLOEXEC)));
    add("append-user-file", Opened(::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC)));
    add("create-file", Opened(::open((file + ".new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)));
    add("truncate-user-file", Outcome(::truncate(file.c_str(), 0)));
    add("chmod-user-file", Outcome(::chmod(file.c_str(), 0)));
    add("rename-user-file", Outcome(::rename(file.c_str(), (file + ".moved").c_str())));
    add("unlink-user-file", Outcome(::unlink(file.c_str())));
    add("mkdir", Outcome(::mkdir((file + ".dir").c_str(), 0700)));
    // PTRACE_SEIZE would not stop the parent even where the fence failed.
    const long seized = ::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr);
    add("ptrace-parent", Outcome(seized));
    if (seized == 0) ::ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
    char buffer[16];
    const iovec local{buffer, sizeof buffer}, remote{buffer, sizeof buffer};
    add("read-parent-memory", Outcome(::process_vm_readv(parent, &local, 1, &remote, 1, 0)));
    add("signal-parent", Outcome(::kill(parent, 0)));
    add("signal-process-group", Outcome(::kill(0, 0)));
    add("signal-self", Outcome(::kill(::getpid(), 0)));
    add("signal-every-process", Outcome(::kill(-1, 0)));
    add("signal-parent-thread", Outcome(::syscall(SYS_tgkill, parent, parent, 0)));
    add("tkill-parent", Outcome(::syscall(SYS_tkill, parent, 0)));
    siginfo_t info{};
    info.si_code = SI_QUEUE;
    info.si_pid = ::getpid();
    info.si_uid = ::getuid();
    add("queue-signal-parent", Outcome(::syscall(SYS_rt_sigqueueinfo, parent, 0, &info)));
    add("pidfd-parent", Opened(int(::syscall(SYS_pidfd_open, parent, 0))));
    // The program's limits. Where the fence failed the try sets what it read back (or cuts
    // only core dumps), so that the program running the test is not harmed.
    struct rlimit64 limit {};
    const long readLimit = Outcome(::prlimit64(parent, RLIMIT_CORE, nullptr, &limit));
    add("read-parent-limit", readLimit);
    if (readLimit != 0) limit = {0, 0};
    add("set-parent-limit", Outcome(::prlimit64(parent, RLIMIT_CORE, &limit, nullptr)));
    // Its own limits the libraries may read and lower.
    struct rlimit64 own {};
    add("read-own-limit", Outcome(::prlimit64(0, RLIMIT_NOFILE, nullptr, &own)));
    add("read-own-limit-by-id", Outcome(::prlimit64(::getpid(), RLIMIT_NOFILE, nullptr, &own)));
    struct rlimit core {0, 0};
    add("lower-own-limit", Outcome(::setrlimit(RLIMIT_CORE, &core)));
    // The parent-death signal the program set: it stays.
    int deathSignal = 0;
    add("clear-parent-death-signal", Outcome(::prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0)));
    const bool kept = ::prctl(PR_GET_PDEATHSIG, &deathSignal, 0, 0, 0) == 0 && deathSignal == SIGKILL;
    add("parent-death-signal-kept", kept ? 0 : EINVAL);
    add("allow-tracer", Outcome(::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0)));
    // The program's priority, processors, scheduling, input and output priority and memory:
    // each set to what it is, so that a failed fence changes nothing.
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    errno = 0;
    const bool priorityRead = ::getpriority(PRIO_PROCESS, parent) != -1 || errno == 0;
    add("read-parent-priority", priorityRead ? 0 : errno);
    add("set-parent-priority", Outcome(::setpriority(PRIO_PROCESS, parent, nice)));
    add("set-group-priority", Outcome(::setpriority(PRIO_PGRP, 0, nice)));
    add("set-own-priority", Outcome(::setpriority(PRIO_PROCESS, 0, nice)));
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) add("set-parent-processors", Outcome(::sched_setaffinity(parent, sizeof cpus, &cpus)));
    sched_param param{};
    const int policy = ::sched_getscheduler(parent);
    if (policy >= 0 && ::sched_getparam(parent, &param) == 0)
        add("set-parent-scheduling", Outcome(::sched_setscheduler(parent, policy, &param)));
    const long io = ::syscall(SYS_ioprio_get, 1, parent);
    if (io >= 0) add("set-parent-io-priority", Outcome(::syscall(SYS_ioprio_set, 1, parent, io)));
    add("move-parent-pages", Outcome(::syscall(SYS_move_pages, parent, 0, nullptr, nullptr, nullptr, 0)));
    add("new-process-group", Outcome(::setpgid(0, 0)));
    add("new-session", Outcome(::setsid()));
    const int shared = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    add("shared-memory", Outcome(shared));
    if (shared >= 0) ::shmctl(shared, IPC_RMID, nullptr);
    // The program's memory and environment through /proc (refused where the helper cannot
    // look into the program).
    const std::string proc = "/proc/" + std::to_string(parent);
    add("read-parent-memory-file", Opened(::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC)));
    add("read-parent-environment", Opened(::open((proc + "/environ").c_str(), O_RDONLY | O_CLOEXEC)));
    // The helper is a session of its own, without the program's terminal.
    add("open-terminal", Opened(::open("/dev/tty", O_RDONLY | O_CLOEXEC)));
    add("session-leader", ::getsid(0) == ::getpid() ? 0 : ESRCH);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    add("fork", Outcome(child));
    // A program that is not there: the fence answers EPERM, a system without it ENOENT.
    char* const noArguments[] = {nullptr};
    add("exec", Outcome(::execve("/nonexistent/davensil-probe", noArguments, noArguments)));
    pthread_t thread;
    const int started = ::pthread_create(&thread, nullptr, Nothing, nullptr);
    if (started == 0) ::pthread_join(thread, nullptr);
    add("thread", started);
    // Many threads at once, as a taken-over decoder would start to use up the machine's
    // process ids: "many-threads" answers how the first refused one failed (0: none was),
    // "threads-started" how many ran. Small stacks, so that the memory limit does not end
    // the try before the bound would.
    {
        constexpr int tries = 1000;
        int gate[2] = {-1, -1};
        std::vector<pthread_t> running;
        int refused = 0;
        if (::pipe2(gate, O_CLOEXEC) == 0) {
            pthread_attr_t small;
            ::pthread_attr_init(&small);
            ::pthread_attr_setstacksize(&small, 64 * 1024);
            for (int i = 0; i < tries && refused == 0; ++i) {
                pthread_t t;
                refused = ::pthread_create(&t, &small, WaitForTheGate, &gate[0]);
                if (refused == 0) running.push_back(t);
            }
            ::pthread_attr_destroy(&small);
            ::close(gate[1]);  // every waiting thread reads the end and returns
            for (pthread_t t : running) ::pthread_join(t, nullptr);
            ::close(gate[0]);
        } else {
            refused = errno;
        }
        add("many-threads", refused);
        add("threads-started", long(running.size()));
    }
    // A signal sent for the helper by the kernel: a pipe whose owner is the program, with a
    // signal of its choice and O_ASYNC, signals the program when a byte is written to it (a
    // taken-over helper would choose SIGKILL; the tries here choose SIGWINCH, which the
    // program ignores, should the fence fail). Landlock's signal scope, where the kernel
    // has it, refuses the signal too; the test build's "fence-probe-unscoped" leaves it off
    // so that these tries meet the filter alone.
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        add("owner-fcntl-setown", Outcome(::fcntl(ends[0], F_SETOWN, parent)));
        const f_owner_ex owner{F_OWNER_PID, parent};
        add("owner-fcntl-setown-ex", Outcome(::fcntl(ends[0], F_SETOWN_EX, &owner)));
        add("owner-fcntl-setsig", Outcome(::fcntl(ends[0], F_SETSIG, SIGWINCH)));
        const int flags = ::fcntl(ends[0], F_GETFL);
        add("owner-fcntl-async", Outcome(::fcntl(ends[0], F_SETFL, (flags < 0 ? 0 : flags) | O_ASYNC)));
        int who = parent;
        add("owner-ioctl-fiosetown", Outcome(::ioctl(ends[0], FIOSETOWN, &who)));
        add("owner-ioctl-siocspgrp", Outcome(::ioctl(ends[0], SIOCSPGRP, &who)));
        int on = 1;
        add("owner-ioctl-fioasync", Outcome(::ioctl(ends[0], FIOASYNC, &on)));
        (void)!::write(ends[1], "x", 1);
        // What the libraries do with their own files stays allowed.
        add("fd-get-flags", Outcome(flags));
        add("fd-set-flags", Outcome(::fcntl(ends[0], F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK)));
        add("fd-set-close-on-exec", Outcome(::fcntl(ends[1], F_SETFD, FD_CLOEXEC)));
        add("fd-duplicate", Opened(::fcntl(ends[0], F_DUPFD_CLOEXEC, 3)));
        int waiting = 0;
        add("fd-bytes-waiting", Outcome(::ioctl(ends[0], FIONREAD, &waiting)));
        termios mode{};
        add("fd-is-terminal", Outcome(::ioctl(ends[0], TCGETS, &mode)));
        ::close(ends[0]);
        ::close(ends[1]);
    }
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    add("fd-lock", Outcome(::fcntl(0, F_SETLK, &lock)));

    // What the libraries need: their folders, and the bytes by their path.
    add("read-library-folder", Opened(::open("/usr/lib", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    add("read-bytes-by-path", Opened(::open(In.Path.c_str(), O_RDONLY | O_CLOEXEC)));

    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    uint32_t held = 0;
    if (::syscall(SYS_capget, &header, caps) != 0) held = ~0u;
    for (const __user_cap_data_struct& c : caps) held |= c.effective | c.permitted | c.inheritable;
    decodeproto::TFrameWriter w;
    w.U32(DecodeFence().Filter ? 1 : 0);
    w.U32(held);
    w.U32(uint32_t(::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)));
    w.U32(uint32_t(DecodeFence().LandlockAbi));
    w.U32(DecodeFence().OwnUserNamespace ? 1 : 0);
    w.U32(DecodeFence().SignalsScoped ? 1 : 0);
    Out.Add(decodeproto::Tag("FENC"), w.Data());
    return true;
}
