#include "common/uDecodeHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <string_view>

namespace {
thread_local const std::atomic<bool>* CurrentCancel = nullptr;
std::atomic<int> HelperRuns{0};

bool IsExecutable(const std::string& Path) {
    struct stat st {};
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

// A sealed anonymous memory file holding the bytes, positioned at 0; -1 on failure.
int MemoryFileOf(const void* Data, size_t Size) {
    const int fd = ::memfd_create("davensil-decode", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    const char* p = static_cast<const char*>(Data);
    size_t done = 0;
    while (done < Size) {
        const ssize_t n = ::write(fd, p + done, Size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += size_t(n);
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

void SetLimit(int Resource, rlim_t Value) {
    struct rlimit r {Value, Value};
    ::setrlimit(Resource, &r);
}

// Requests whose helper crashed, ran out of its limits or timed out, by a hash of the kind,
// the arguments and the bytes: the same bytes are not decoded again in this run (a thumbnail,
// the details and the preview of one hostile file cost one helper, not three).
struct TFailureMemo {
    std::mutex Lock;
    std::map<size_t, TDecodeAnswer> Answers;
};
TFailureMemo& FailureMemo() {
    static TFailureMemo memo;
    return memo;
}

size_t RequestKey(const std::string& Kind, const std::vector<std::string>& Args, const void* Data, size_t Size) {
    size_t key = std::hash<std::string_view>()(std::string_view(static_cast<const char*>(Data), Size));
    for (const std::string& a : Args) key = key * 1000003u ^ std::hash<std::string>()(a);
    return key * 1000003u ^ std::hash<std::string>()(Kind);
}

// Ends the helper and waits for it: after this it is gone.
void KillAndReap(pid_t Pid, int& Status) {
    ::kill(Pid, SIGKILL);
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
}
}  // namespace

bool IsWorkCancelled() { return CurrentCancel && CurrentCancel->load(std::memory_order_relaxed); }

TWorkCancelScope::TWorkCancelScope(const std::atomic<bool>* Flag) : FPrevious(CurrentCancel) { CurrentCancel = Flag; }
TWorkCancelScope::~TWorkCancelScope() { CurrentCancel = FPrevious; }

const decodeproto::TFrame* TDecodeAnswer::Find(uint32_t Tag) const {
    for (const decodeproto::TFrame& f : Frames)
        if (f.Tag == Tag) return &f;
    return nullptr;
}

std::string DecodeHelperPath() {
    char self[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", self, PATH_MAX);
    if (n > 0) {
        std::string dir(self, size_t(n));
        dir = dir.substr(0, dir.rfind('/') + 1);
        if (IsExecutable(dir + "davensil_decode")) return dir + "davensil_decode";
    }
#ifdef DAVENSIL_DECODE_HELPER_BUILT
    if (IsExecutable(DAVENSIL_DECODE_HELPER_BUILT)) return DAVENSIL_DECODE_HELPER_BUILT;
#endif
    return std::string();
}

namespace {
TDecodeAnswer RunHelperProcess(const std::string& Kind, const void* Data, size_t Size, const std::vector<std::string>& Args,
                               const TDecodeLimits& Limits, const std::function<bool()>& ShouldStop);
}  // namespace

TDecodeAnswer RunDecodeHelper(const std::string& Kind, const void* Data, size_t Size, const std::vector<std::string>& Args,
                              const TDecodeLimits& Limits, const std::function<bool()>& ShouldStop) {
    const size_t key = RequestKey(Kind, Args, Data, Size);
    {
        TFailureMemo& memo = FailureMemo();
        std::lock_guard<std::mutex> hold(memo.Lock);
        const auto known = memo.Answers.find(key);
        if (known != memo.Answers.end()) return known->second;
    }
    TDecodeAnswer answer = RunHelperProcess(Kind, Data, Size, Args, Limits, ShouldStop);
    if (answer.Status == dsCrashed || answer.Status == dsLimit || answer.Status == dsTimeout) {
        TFailureMemo& memo = FailureMemo();
        std::lock_guard<std::mutex> hold(memo.Lock);
        if (memo.Answers.size() >= 4096) memo.Answers.clear();
        memo.Answers[key] = answer;
    }
    return answer;
}

namespace {
TDecodeAnswer RunHelperProcess(const std::string& Kind, const void* Data, size_t Size, const std::vector<std::string>& Args,
                               const TDecodeLimits& Limits, const std::function<bool()>& ShouldStop) {
    using Clock = std::chrono::steady_clock;
    TDecodeAnswer answer;
    const std::string helper = DecodeHelperPath();
    if (helper.empty()) {
        answer.Message = "the helper program davensil_decode is missing";
        return answer;
    }
    const int input = MemoryFileOf(Data, Size);
    if (input < 0) return answer;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(input);
        return answer;
    }
    // Everything the child needs is made before the fork: between fork and exec it may only
    // make async-signal-safe calls.
    std::vector<std::string> argvText{helper, Kind};
    argvText.insert(argvText.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    HelperRuns.fetch_add(1, std::memory_order_relaxed);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A session of its own: the helper has no controlling terminal (it can open no
        // "/dev/tty" to type into) and no signal of the program's terminal reaches it.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the program ended before the line above
        if (::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0) ::_exit(127);
        if (devNull >= 0) ::dup2(devNull, 2);
        ::close_range(3, ~0u, 0);
        SetLimit(RLIMIT_AS, rlim_t(Limits.MemoryBytes));
        SetLimit(RLIMIT_CPU, rlim_t(Limits.CpuSeconds));
        SetLimit(RLIMIT_CORE, 0);
        SetLimit(RLIMIT_FSIZE, 0);
        SetLimit(RLIMIT_NOFILE, 16);
        if (!Limits.Threads) SetLimit(RLIMIT_NPROC, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input);
    ::close(out[1]);
    if (devNull >= 0) ::close(devNull);
    if (pid < 0) {
        ::close(out[0]);
        return answer;
    }

    // Read the answer while the watchdog and the stop flag are watched. The frames are cut
    // as the bytes come, each payload read straight into its frame: a large picture or song
    // is held once, not twice.
    const auto deadline = Clock::now() + std::chrono::milliseconds(Limits.WallMilliseconds);
    std::vector<decodeproto::TFrame> frames;
    std::string header;        // the header of the next frame, while it comes
    uint64_t payloadLeft = 0;  // bytes of the last frame's payload still to come
    uint64_t total = 0;
    char buffer[65536];
    bool stopped = false, timedOut = false, tooLong = false;
    for (;;) {
        if (ShouldStop ? ShouldStop() : IsWorkCancelled()) {
            stopped = true;
            break;
        }
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        struct pollfd p {out[0], POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // end of the answer
        if (total + uint64_t(n) > Limits.MaxAnswerBytes) {
            tooLong = true;
            break;
        }
        total += uint64_t(n);
        size_t at = 0;
        while (at < size_t(n)) {
            if (payloadLeft > 0) {
                const size_t take = size_t(std::min<uint64_t>(payloadLeft, uint64_t(size_t(n) - at)));
                frames.back().Payload.append(buffer + at, take);
                payloadLeft -= take;
                at += take;
                continue;
            }
            const size_t take = std::min(decodeproto::FrameHeaderSize - header.size(), size_t(n) - at);
            header.append(buffer + at, take);
            at += take;
            if (header.size() < decodeproto::FrameHeaderSize) continue;
            decodeproto::TFrame f;
            uint64_t length = 0;
            std::memcpy(&f.Tag, header.data(), 4);
            std::memcpy(&length, header.data() + 4, 8);
            header.clear();
            if (length > Limits.MaxAnswerBytes - total + (uint64_t(n) - at)) {
                tooLong = true;
                break;
            }
            f.Payload.reserve(size_t(length));
            frames.push_back(std::move(f));
            payloadLeft = length;
        }
        if (tooLong) break;
    }
    ::close(out[0]);
    int status = 0;
    if (stopped || timedOut || tooLong) {
        KillAndReap(pid, status);
    } else {
        // The answer ended: the helper is closing; give it the rest of the watchdog's time.
        for (;;) {
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
            if (w < 0 && errno != EINTR) break;
            if (Clock::now() >= deadline) {
                timedOut = true;
                KillAndReap(pid, status);
                break;
            }
            ::usleep(2000);
        }
    }

    if (stopped) {
        answer.Status = dsStopped;
        return answer;
    }
    if (timedOut) {
        answer.Status = dsTimeout;
        return answer;
    }
    if (tooLong) {
        answer.Status = dsLimit;
        answer.Message = "the answer is over its size limit";
        return answer;
    }
    if (WIFSIGNALED(status)) {
        answer.Signal = WTERMSIG(status);
        answer.Status = answer.Signal == SIGXCPU ? dsLimit : dsCrashed;
        return answer;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        answer.Status = dsNoHelper;
        return answer;
    }
    if (payloadLeft > 0 || !header.empty() || frames.empty() || frames.back().Tag != decodeproto::TagDone) {
        // The helper ended without finishing its answer (an abort that exited, a cut pipe).
        answer.Status = dsCrashed;
        return answer;
    }
    frames.pop_back();
    answer.Frames = std::move(frames);
    answer.Status = dsOk;
    if (const decodeproto::TFrame* err = answer.Find(decodeproto::TagError)) {
        decodeproto::TFrameReader r(err->Payload);
        const uint32_t code = r.U32();
        answer.Message = r.Str();
        answer.Status = code == DecodeErrorMemory ? dsLimit : dsFailed;
    }
    return answer;
}

}  // namespace

int DecodeHelperRuns() { return HelperRuns.load(std::memory_order_relaxed); }

std::string DecodeStatusText(const TDecodeAnswer& Answer) {
    switch (Answer.Status) {
    case dsOk: return "decoded";
    case dsFailed: return "not readable" + (Answer.Message.empty() ? std::string() : ": " + Answer.Message);
    case dsCrashed:
        return Answer.Signal ? "the decoder crashed (signal " + std::to_string(Answer.Signal) + ")"
                             : "the decoder ended without an answer";
    case dsLimit: return "the decoder ran out of its memory or time limit";
    case dsTimeout: return "the decoder took too long and was stopped";
    case dsStopped: return "stopped";
    case dsNoHelper: return "the decoding helper could not be started";
    }
    return std::string();
}
