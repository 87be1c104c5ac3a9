// The probe of the decoding helper's fence (see dFence.h): the tries of a decoder taken over
// by hostile bytes, made from inside the fenced helper.
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
    Out.Add(decodeproto::Tag("FENC"), w.Data());
    return true;
}
