// The decoding helper's fence, probed from inside: the helper (its test build, which has the
// probe without Landlock's signal scope too), started by the program's
// own RunDecodeHelper with the program's limits, runs its probe after the fence is up, and
// every try of a decoder taken over by hostile bytes fails (a socket, writing, truncating,
// renaming or deleting a file of the user's, ptrace, memory and signals of the program, a
// process, a program, a thread where the kind needs none, more threads than the bound where it
// needs them) while what the libraries need
// (reading their folders, the bytes by their path, a signal to itself) still works. The
// user's file is untouched afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <string>

#include "TestSupport.h"
#include "common/uDecodeHelper.h"

namespace {

struct TProbe {
    TDecodeAnswer Answer;
    std::map<std::string, long> Tries;  // the try's name -> 0 or its errno
    uint32_t Filter = 0, CapabilitiesHeld = ~0u, NoNewPrivileges = 0, LandlockAbi = 0, OwnUserNamespace = 0;
    uint32_t SignalsScoped = ~0u;
};

TProbe RunProbe(const std::string& Kind, bool Threads, const std::string& File) {
    TProbe p;
    TDecodeLimits limits;
    limits.Threads = Threads;
    const char bytes[] = "not a picture";
    p.Answer = RunDecodeHelper(Kind, bytes, sizeof bytes, {File}, limits);
    for (const decodeproto::TFrame& f : p.Answer.Frames) {
        decodeproto::TFrameReader r(f.Payload);
        if (f.Tag == decodeproto::Tag("PROB")) {
            const std::string name = r.Str();
            p.Tries[name] = long(int32_t(r.U32()));
        } else if (f.Tag == decodeproto::Tag("FENC")) {
            p.Filter = r.U32();
            p.CapabilitiesHeld = r.U32();
            p.NoNewPrivileges = r.U32();
            p.LandlockAbi = r.U32();
            p.OwnUserNamespace = r.U32();
            p.SignalsScoped = r.U32();
        }
    }
    return p;
}

bool Refused(long Result) { return Result == EPERM || Result == EACCES; }

struct TKind {
    const char* Kind;
    bool Threads;
};

class DecodeFence : public testing::TestWithParam<TKind> {};

TEST_P(DecodeFence, TriesOfATakenOverDecoderFailAndTheLibrariesStillRead) {
    if (DecodeHelperPath().empty()) GTEST_SKIP() << "the helper program davensil_decode is not built";
    testsupport::TempDir dir;
    const std::string file = dir.file("letter.txt");
    ASSERT_TRUE(testsupport::WriteFile(file, std::string("keep me")));

    const TProbe p = RunProbe(GetParam().Kind, GetParam().Threads, file);
    ASSERT_EQ(p.Answer.Status, dsOk) << DecodeStatusText(p.Answer);
    EXPECT_EQ(p.Filter, 1u);
    EXPECT_EQ(p.CapabilitiesHeld, 0u) << "capabilities left to the helper";
    EXPECT_EQ(p.NoNewPrivileges, 1u);

    for (const char* denied : {"socket-inet", "socket-unix", "write-user-file", "append-user-file", "create-file",
                               "truncate-user-file", "chmod-user-file", "rename-user-file", "unlink-user-file", "mkdir",
                               "ptrace-parent", "read-parent-memory", "signal-parent", "signal-process-group", "fork",
                               "exec",
                               // the program's process, its limits, its priorities, and the helper's
                               // parent-death signal
                               "signal-every-process", "signal-parent-thread", "tkill-parent", "queue-signal-parent",
                               "pidfd-parent", "read-parent-limit", "set-parent-limit", "clear-parent-death-signal",
                               "allow-tracer", "read-parent-priority", "set-parent-priority", "set-group-priority",
                               "move-parent-pages", "new-process-group", "new-session", "shared-memory",
                               // a signal the kernel would send the program for the helper
                               "owner-fcntl-setown", "owner-fcntl-setown-ex", "owner-fcntl-setsig",
                               "owner-fcntl-async", "owner-ioctl-fiosetown", "owner-ioctl-siocspgrp",
                               "owner-ioctl-fioasync"}) {
        ASSERT_TRUE(p.Tries.count(denied)) << denied;
        EXPECT_TRUE(Refused(p.Tries.at(denied))) << denied << " gave " << p.Tries.at(denied);
    }
    // Tried where the helper could read what it sets back.
    for (const char* denied : {"set-parent-processors", "set-parent-scheduling", "set-parent-io-priority"})
        if (p.Tries.count(denied)) {
            EXPECT_TRUE(Refused(p.Tries.at(denied))) << denied << " gave " << p.Tries.at(denied);
        }
    if (GetParam().Threads) EXPECT_EQ(p.Tries.at("thread"), 0);
    else EXPECT_TRUE(p.Tries.at("thread") == EPERM || p.Tries.at("thread") == EAGAIN) << p.Tries.at("thread");
    // A thousand threads at once are refused past the bound, whoever runs the helper (root
    // included) and on any kernel; a kind that needs no threads starts none.
    ASSERT_TRUE(p.Tries.count("many-threads") && p.Tries.count("threads-started"));
    EXPECT_TRUE(p.Tries.at("many-threads") == EAGAIN || p.Tries.at("many-threads") == EPERM) << p.Tries.at("many-threads");
    EXPECT_LT(p.Tries.at("threads-started"), GetParam().Threads ? long(MaxDecodeHelperThreads) : 1L);
    if (GetParam().Threads) {
        EXPECT_GE(p.Tries.at("threads-started"), 1L) << "the kind's own threads were refused too";
    }
    for (const char* allowed : {"signal-self", "read-library-folder", "read-bytes-by-path", "read-own-limit",
                                "read-own-limit-by-id", "lower-own-limit", "set-own-priority", "parent-death-signal-kept",
                                "session-leader"}) {
        ASSERT_TRUE(p.Tries.count(allowed)) << allowed;
        EXPECT_EQ(p.Tries.at(allowed), 0) << allowed;
    }

    EXPECT_EQ(testsupport::ReadFile(file), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    for (const char* left : {".new", ".moved", ".dir"}) EXPECT_NE(::access((file + left).c_str(), F_OK), 0) << left;
}

// The signal a taken-over helper would have the kernel send the program for it through a
// file's owner: F_SETOWN, F_SETOWN_EX, F_SETSIG and O_ASYNC on a pipe, or the owner and
// O_ASYNC set by ioctl. Landlock's signal scope refuses the signal only on newer kernels: the
// test build's "fence-probe-unscoped" leaves it off, so that the filter alone answers here,
// as on every kernel. The probe chooses SIGWINCH; this program counts any that arrives.
std::atomic<int> WindowSignals{0};

TEST(DecodeFenceSignals, NoSignalThroughAFilesOwnerWithTheFilterAlone) {
    if (DecodeHelperPath().empty()) GTEST_SKIP() << "the helper program davensil_decode is not built";
    struct sigaction counting {}, previous {};
    counting.sa_handler = [](int) { WindowSignals.fetch_add(1); };
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(::sigaction(SIGWINCH, &counting, &previous), 0);
    const TProbe p = RunProbe("fence-probe-unscoped", false, "/nonexistent/letter.txt");
    const TProbe scoped = RunProbe("fence-probe", false, "/nonexistent/letter.txt");
    ::sigaction(SIGWINCH, &previous, nullptr);
    ASSERT_EQ(p.Answer.Status, dsOk) << DecodeStatusText(p.Answer) << " (the test build of the helper has this kind)";
    ASSERT_EQ(scoped.Answer.Status, dsOk) << DecodeStatusText(scoped.Answer);
    EXPECT_EQ(p.Filter, 1u);
    EXPECT_EQ(p.SignalsScoped, 0u) << "Landlock's signal scope was put up";
    for (const TProbe* probe : {&p, &scoped}) {
        for (const char* denied : {"owner-fcntl-setown", "owner-fcntl-setown-ex", "owner-fcntl-setsig", "owner-fcntl-async",
                                   "owner-ioctl-fiosetown", "owner-ioctl-siocspgrp", "owner-ioctl-fioasync"}) {
            ASSERT_TRUE(probe->Tries.count(denied)) << denied;
            EXPECT_EQ(probe->Tries.at(denied), EPERM) << denied << " gave " << probe->Tries.at(denied);
        }
        // What the libraries do with their own files still works.
        for (const char* allowed :
             {"fd-get-flags", "fd-set-flags", "fd-set-close-on-exec", "fd-duplicate", "fd-bytes-waiting", "fd-lock"}) {
            ASSERT_TRUE(probe->Tries.count(allowed)) << allowed;
            EXPECT_EQ(probe->Tries.at(allowed), 0) << allowed;
        }
        // Asked whether a pipe is a terminal, the helper hears "no", not "refused".
        EXPECT_EQ(probe->Tries.at("fd-is-terminal"), ENOTTY);
    }
    EXPECT_EQ(WindowSignals.load(), 0) << "the kernel signalled the program for the helper";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecodeFence,
                         testing::Values(TKind{"fence-probe", false}, TKind{"fence-probe-threads", true}),
                         [](const testing::TestParamInfo<TKind>& i) { return i.param.Threads ? "threads" : "no_threads"; });

// Where the kernel has Landlock the helper reads nothing of the user's.
TEST(DecodeFenceReading, TheUsersFilesCannotBeRead) {
    if (DecodeHelperPath().empty()) GTEST_SKIP() << "the helper program davensil_decode is not built";
    testsupport::TempDir dir;
    const std::string file = dir.file("letter.txt");
    ASSERT_TRUE(testsupport::WriteFile(file, std::string("private")));
    const TProbe p = RunProbe("fence-probe", false, file);
    ASSERT_EQ(p.Answer.Status, dsOk) << DecodeStatusText(p.Answer);
    if (p.LandlockAbi == 0) GTEST_SKIP() << "this kernel has no Landlock: the helper can open files for reading";
    EXPECT_EQ(p.Tries.at("read-user-file"), EACCES);
}

// Where the kernel has Landlock or lets the helper have a user namespace of its own, the
// helper cannot read the program's memory or environment through /proc.
TEST(DecodeFenceReading, TheProgramsMemoryCannotBeRead) {
    if (DecodeHelperPath().empty()) GTEST_SKIP() << "the helper program davensil_decode is not built";
    const TProbe p = RunProbe("fence-probe", false, "/nonexistent/letter.txt");
    ASSERT_EQ(p.Answer.Status, dsOk) << DecodeStatusText(p.Answer);
    if (p.LandlockAbi == 0 && !p.OwnUserNamespace)
        GTEST_SKIP() << "this kernel has neither Landlock nor user namespaces for the helper";
    for (const char* denied : {"read-parent-memory-file", "read-parent-environment"}) {
        ASSERT_TRUE(p.Tries.count(denied)) << denied;
        EXPECT_TRUE(Refused(p.Tries.at(denied))) << denied << " gave " << p.Tries.at(denied);
    }
}

// Started by a program that has a controlling terminal, the helper has none: it is a
// session of its own and cannot open "/dev/tty" (to type into the user's shell, say). The
// program here is a child of the test that takes a new pseudo-terminal as its terminal.
TEST(DecodeFenceSession, TheHelperHasNoControllingTerminal) {
    if (DecodeHelperPath().empty()) GTEST_SKIP() << "the helper program davensil_decode is not built";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
    const std::string slave = ::ptsname(master);
    int results[2];
    ASSERT_EQ(::pipe2(results, O_CLOEXEC), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The program: a session leader whose terminal is the pseudo-terminal.
        int32_t found[4] = {-1, -1, -1, -1};
        ::setsid();
        const int tty = ::open(slave.c_str(), O_RDWR | O_CLOEXEC);
        const int own = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
        found[0] = own >= 0 ? 0 : errno;
        if (tty >= 0 && own >= 0) {
            const TProbe p = RunProbe("fence-probe", false, "/nonexistent/letter.txt");
            if (p.Answer.Status == dsOk && p.Tries.count("open-terminal") && p.Tries.count("session-leader")) {
                found[1] = int32_t(p.Tries.at("open-terminal"));
                found[2] = int32_t(p.Tries.at("session-leader"));
                found[3] = int32_t(p.LandlockAbi);
            }
        }
        (void)!::write(results[1], found, sizeof found);
        ::_exit(0);
    }
    ::close(results[1]);
    int32_t found[4] = {-1, -1, -1, -1};
    const ssize_t n = ::read(results[0], found, sizeof found);
    ::close(results[0]);
    int status = 0;
    ::waitpid(program, &status, 0);
    ::close(master);
    ASSERT_EQ(n, ssize_t(sizeof found));
    ASSERT_EQ(found[0], 0) << "the program itself has no terminal";
    ASSERT_NE(found[1], -1) << "the probe did not answer";
    EXPECT_EQ(found[2], 0) << "the helper is no session leader";
    // Where Landlock binds the helper, /dev/tty is outside what it may read anyway.
    if (found[3] == 0) EXPECT_EQ(found[1], ENXIO) << "the helper opened the program's terminal";
    else EXPECT_TRUE(found[1] == ENXIO || found[1] == EACCES) << found[1];
}

}  // namespace
