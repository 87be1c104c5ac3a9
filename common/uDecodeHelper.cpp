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
thread_local const std::function<bool()>* CurrentStop = nullptr;
std::atomic<int> HelperRuns{0};

// The helpers running now, so that StopDecodeHelpers can end them all at once. A helper is
// listed from its start until just before it is reaped: while it is listed its process id
// cannot have gone to another process. StopRound counts the calls of StopDecodeHelpers: a
// request that sees it change was stopped, even one whose helper was not listed yet.
struct TLiveHelpers {
    std::mutex Lock;
    std::vector<pid_t> Running;
};
TLiveHelpers& LiveHelpers() {
    static TLiveHelpers live;
    return live;
}
std::atomic<uint64_t> StopRound{0};

void ListHelper(pid_t Pid) {
    TLiveHelpers& live = LiveHelpers();
    std::lock_guard<std::mutex> hold(live.Lock);
    live.Running.push_back(Pid);
}
void UnlistHelper(pid_t Pid) {
    TLiveHelpers& live = LiveHelpers();
    std::lock_guard<std::mutex> hold(live.Lock);
    live.Running.erase(std::remove(live.Running.begin(), live.Running.end(), Pid), live.Running.end());
}

// The helpers this thread is running, the innermost last: a helper started in a
// TWorkStopScope is ended by a helper loop nested inside it (a preview started while a
// thumbnail's helper waited for events) as soon as its scope's test says so. Each is listed
// and not reaped while it is here: its owner is this thread, below on the stack.
struct TThreadHelper {
    pid_t Pid;
    const std::function<bool()>* Scope;
};
thread_local std::vector<TThreadHelper> ThreadHelpers;

void EndUnwantedOuterHelpers() {
    for (size_t i = 0; i + 1 < ThreadHelpers.size(); ++i)
        if (ThreadHelpers[i].Scope && (*ThreadHelpers[i].Scope)()) ::kill(ThreadHelpers[i].Pid, SIGKILL);
}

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

// The key of a request of Kind with Args over bytes whose hash is BytesKey.
size_t RequestKeyOf(size_t BytesKey, const std::string& Kind, const std::vector<std::string>& Args) {
    size_t key = BytesKey;
    for (const std::string& a : Args) key = key * 1000003u ^ std::hash<std::string>()(a);
    return key * 1000003u ^ std::hash<std::string>()(Kind);
}

size_t RequestKey(const std::string& Kind, const std::vector<std::string>& Args, const void* Data, size_t Size) {
    return RequestKeyOf(std::hash<std::string_view>()(std::string_view(static_cast<const char*>(Data), Size)), Kind, Args);
}

// A running helper, listed for StopDecodeHelpers and on this thread's stack, until Reap:
// after that it is gone. Should anything throw before, it is ended and reaped all the same.
class TRunningHelper {
public:
    TRunningHelper(pid_t Pid, const std::function<bool()>* Scope) : FPid(Pid) {
        ListHelper(Pid);
        ThreadHelpers.push_back({Pid, Scope});
    }
    ~TRunningHelper() {
        if (FPid > 0) Reap(true);
    }
    TRunningHelper(const TRunningHelper&) = delete;
    TRunningHelper& operator=(const TRunningHelper&) = delete;
    // Unlists the helper, ends it first with Kill, and waits for it; its wait status.
    int Reap(bool Kill) {
        ThreadHelpers.erase(std::find_if(ThreadHelpers.begin(), ThreadHelpers.end(),
                                         [this](const TThreadHelper& H) { return H.Pid == FPid; }));
        UnlistHelper(FPid);
        if (Kill) ::kill(FPid, SIGKILL);
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = 0;
        return status;
    }

private:
    pid_t FPid;
};
}  // namespace

bool IsWorkCancelled() {
    return (CurrentCancel && CurrentCancel->load(std::memory_order_relaxed)) || (CurrentStop && (*CurrentStop)());
}

TWorkCancelScope::TWorkCancelScope(const std::atomic<bool>* Flag) : FPrevious(CurrentCancel) { CurrentCancel = Flag; }
TWorkCancelScope::~TWorkCancelScope() { CurrentCancel = FPrevious; }

TWorkStopScope::TWorkStopScope(std::function<bool()> ShouldStop) : FShouldStop(std::move(ShouldStop)), FPrevious(CurrentStop) {
    CurrentStop = &FShouldStop;
}
TWorkStopScope::~TWorkStopScope() { CurrentStop = FPrevious; }

void StopDecodeHelpers() {
    TLiveHelpers& live = LiveHelpers();
    std::lock_guard<std::mutex> hold(live.Lock);
    StopRound.fetch_add(1);
    for (const pid_t pid : live.Running) ::kill(pid, SIGKILL);
}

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
TDecodeAnswer RunHelperProcess(const std::string& Kind, int Input, const std::vector<std::string>& Args,
                               const TDecodeLimits& Limits, const std::function<bool()>& ShouldStop);

// A request answered before with a crash, a limit or a timeout; false when there is none.
bool KnownFailure(size_t Key, TDecodeAnswer& Answer) {
    TFailureMemo& memo = FailureMemo();
    std::lock_guard<std::mutex> hold(memo.Lock);
    const auto known = memo.Answers.find(Key);
    if (known == memo.Answers.end()) return false;
    Answer = known->second;
    return true;
}

void KeepFailure(size_t Key, const TDecodeAnswer& Answer) {
    if (Answer.Status != dsCrashed && Answer.Status != dsLimit && Answer.Status != dsTimeout) return;
    TFailureMemo& memo = FailureMemo();
    std::lock_guard<std::mutex> hold(memo.Lock);
    if (memo.Answers.size() >= 4096) memo.Answers.clear();
    memo.Answers[Key] = Answer;
}

// The seals a memory file handed to the helper must carry: its bytes can change no more.
constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
}  // namespace

TDecodeAnswer RunDecodeHelper(const std::string& Kind, const void* Data, size_t Size, const std::vector<std::string>& Args,
                              const TDecodeLimits& Limits, const std::function<bool()>& ShouldStop) {
    const size_t key = RequestKey(Kind, Args, Data, Size);
    TDecodeAnswer answer;
    if (KnownFailure(key, answer)) return answer;
    const int input = MemoryFileOf(Data, Size);
    if (input < 0) return answer;
    answer = RunHelperProcess(Kind, input, Args, Limits, ShouldStop);
    ::close(input);
    KeepFailure(key, answer);
    return answer;
}

TDecodeAnswer RunDecodeHelperOnMemoryFile(const std::string& Kind, int Fd, size_t BytesKey,
                                          const std::vector<std::string>& Args, const TDecodeLimits& Limits,
                                          const std::function<bool()>& ShouldStop) {
    TDecodeAnswer answer;
    const int seals = Fd < 0 ? -1 : ::fcntl(Fd, F_GET_SEALS);
    if (seals < 0 || (seals & kSealed) != kSealed) {
        answer.Message = "the bytes are not in a sealed memory file";
        return answer;
    }
    // Kept apart from the keys of bytes handed over whole, whose hash is another.
    const size_t key = RequestKeyOf(BytesKey, Kind, Args) * 1000003u ^ 0x5eadu;
    if (KnownFailure(key, answer)) return answer;
    answer = RunHelperProcess(Kind, Fd, Args, Limits, ShouldStop);
    KeepFailure(key, answer);
    return answer;
}

namespace {

using Clock = std::chrono::steady_clock;

// Starts the helper for Kind with Args, its standard input Input and its standard output
// OutWrite, under Limits. The child's pid, or -1 when the fork failed. Everything the child
// needs is made before the fork: between fork and exec it may only make async-signal-safe
// calls.
pid_t SpawnHelper(const std::string& Helper, const std::string& Kind, const std::vector<std::string>& Args, int Input,
                  int OutWrite, const TDecodeLimits& Limits) {
    std::vector<std::string> argvText{Helper, Kind};
    argvText.insert(argvText.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A session of its own: the helper has no controlling terminal (it can open no
        // "/dev/tty" to type into) and no signal of the program's terminal reaches it.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the program ended before the line above
        if (::dup2(Input, 0) < 0 || ::dup2(OutWrite, 1) < 0) ::_exit(127);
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
    if (devNull >= 0) ::close(devNull);
    return pid;
}

// The helper's answer as its bytes come: the frames are cut as they arrive, each payload read
// straight into its frame, so a large picture or song is held once, not twice.
struct TAnswerReader {
    explicit TAnswerReader(const TDecodeLimits& Limits) : Limits(Limits) {}
    const TDecodeLimits& Limits;
    std::vector<decodeproto::TFrame> Frames;
    std::string Header;        // the header of the next frame, while it comes
    uint64_t PayloadLeft = 0;  // bytes of the last frame's payload still to come
    uint64_t Total = 0;
    bool TooLong = false, TooMany = false;

    // Takes N more bytes; false once the answer is over a limit.
    bool Take(const char* Buffer, size_t N) {
        if (Total + uint64_t(N) > Limits.MaxAnswerBytes) {
            TooLong = true;
            return false;
        }
        Total += uint64_t(N);
        size_t at = 0;
        while (at < N) {
            if (PayloadLeft > 0) {
                const size_t take = size_t(std::min<uint64_t>(PayloadLeft, uint64_t(N - at)));
                Frames.back().Payload.append(Buffer + at, take);
                PayloadLeft -= take;
                at += take;
                continue;
            }
            const size_t take = std::min(decodeproto::FrameHeaderSize - Header.size(), N - at);
            Header.append(Buffer + at, take);
            at += take;
            if (Header.size() < decodeproto::FrameHeaderSize) continue;
            decodeproto::TFrame f;
            uint64_t length = 0;
            std::memcpy(&f.Tag, Header.data(), 4);
            std::memcpy(&length, Header.data() + 4, 8);
            Header.clear();
            if (length > Limits.MaxAnswerBytes - Total + (uint64_t(N) - at)) {
                TooLong = true;
                return false;
            }
            if (Frames.size() >= Limits.MaxAnswerFrames) {
                TooMany = true;
                return false;
            }
            f.Payload.reserve(size_t(length));
            Frames.push_back(std::move(f));
            PayloadLeft = length;
        }
        return true;
    }
    bool OverLimit() const { return TooLong || TooMany; }
    // The answer ended with its closing frame, every frame whole.
    bool Whole() const {
        return PayloadLeft == 0 && Header.empty() && !Frames.empty() && Frames.back().Tag == decodeproto::TagDone;
    }
};

// How the watch over a helper ended.
struct TWatch {
    bool Stopped = false, TimedOut = false;
};

// Whether the watch ends here: the answer is no longer wanted, or the watchdog ran out.
template <class TUnwanted>
bool WatchEnds(Clock::time_point Deadline, const TUnwanted& Unwanted, TWatch& Watch) {
    if (Unwanted()) {
        Watch.Stopped = true;
        return true;
    }
    if (Clock::now() >= Deadline) {
        Watch.TimedOut = true;
        return true;
    }
    return false;
}

// Reads the answer from Out while the watchdog (Deadline) and Unwanted are watched.
template <class TUnwanted>
void ReadAnswer(int Out, TAnswerReader& Reader, Clock::time_point Deadline, const TUnwanted& Unwanted, TWatch& Watch) {
    char buffer[65536];
    for (;;) {
        if (WatchEnds(Deadline, Unwanted, Watch)) return;
        struct pollfd p {Out, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r < 0 && errno != EINTR) return;
        if (r <= 0) continue;
        const ssize_t n = ::read(Out, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;  // end of the answer
        if (!Reader.Take(buffer, size_t(n))) return;
    }
}

// The answer ended: the helper is closing; it is given the rest of the watchdog's time, unless
// its answer is no longer wanted. It is waited for without being reaped.
template <class TUnwanted>
void WaitForHelperEnd(pid_t Pid, Clock::time_point Deadline, const TUnwanted& Unwanted, TWatch& Watch) {
    for (;;) {
        siginfo_t ended{};
        const int w = ::waitid(P_PID, id_t(Pid), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (w == 0 && ended.si_pid == Pid) return;
        if (w < 0 && errno != EINTR) return;
        if (WatchEnds(Deadline, Unwanted, Watch)) return;
        ::usleep(2000);
    }
}

// The answer a helper gave, from how the watch ended, its exit Status and what it sent.
TDecodeAnswer AnswerOf(const TWatch& Watch, int Status, TAnswerReader& Reader) {
    TDecodeAnswer answer;
    if (Watch.Stopped) {
        answer.Status = dsStopped;
        return answer;
    }
    if (Watch.TimedOut) {
        answer.Status = dsTimeout;
        return answer;
    }
    if (Reader.OverLimit()) {
        answer.Status = dsLimit;
        answer.Message = Reader.TooLong ? "the answer is over its size limit" : "the answer has too many frames";
        return answer;
    }
    if (WIFSIGNALED(Status)) {
        answer.Signal = WTERMSIG(Status);
        answer.Status = answer.Signal == SIGXCPU ? dsLimit : dsCrashed;
        return answer;
    }
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 127) {
        answer.Status = dsNoHelper;
        return answer;
    }
    if (!Reader.Whole()) {
        // The helper ended without finishing its answer (an abort that exited, a cut pipe).
        answer.Status = dsCrashed;
        return answer;
    }
    Reader.Frames.pop_back();
    answer.Frames = std::move(Reader.Frames);
    answer.Status = dsOk;
    if (const decodeproto::TFrame* err = answer.Find(decodeproto::TagError)) {
        decodeproto::TFrameReader r(err->Payload);
        const uint32_t code = r.U32();
        answer.Message = r.Str();
        answer.Status = code == DecodeErrorMemory ? dsLimit : dsFailed;
    }
    return answer;
}

// The helper over the bytes of the memory file Input (which stays the caller's to close).
TDecodeAnswer RunHelperProcess(const std::string& Kind, int Input, const std::vector<std::string>& Args,
                               const TDecodeLimits& Limits, const std::function<bool()>& ShouldStop) {
    TDecodeAnswer answer;
    const std::string helper = DecodeHelperPath();
    if (helper.empty()) {
        answer.Message = "the helper program davensil_decode is missing";
        return answer;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return answer;
    HelperRuns.fetch_add(1, std::memory_order_relaxed);
    const uint64_t round = StopRound.load();
    const std::function<bool()>* scope = CurrentStop;
    const pid_t pid = SpawnHelper(helper, Kind, Args, Input, out[1], Limits);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return answer;
    }
    TRunningHelper running(pid, scope);
    // Whether the answer is still wanted: the caller's test, the scope the request was made
    // in, and the end of the program; helpers of outer scopes on this thread that are no
    // longer wanted are ended meanwhile.
    const auto unwanted = [&] {
        EndUnwantedOuterHelpers();
        return StopRound.load() != round || (scope && (*scope)()) || (ShouldStop ? ShouldStop() : IsWorkCancelled());
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(Limits.WallMilliseconds);
    TAnswerReader reader(Limits);
    TWatch watch;
    ReadAnswer(out[0], reader, deadline, unwanted, watch);
    ::close(out[0]);
    if (!(watch.Stopped || watch.TimedOut || reader.OverLimit())) WaitForHelperEnd(pid, deadline, unwanted, watch);
    const int status = running.Reap(watch.Stopped || watch.TimedOut || reader.OverLimit());
    // Ended from outside meanwhile: by StopDecodeHelpers, or as an unwanted outer helper.
    if (!watch.Stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL &&
        (StopRound.load() != round || (scope && (*scope)())))
        watch.Stopped = true;
    return AnswerOf(watch, status, reader);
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
