// The decoding helper's fence, probed from inside: the real helper, started by the program's
// own RunDecodeHelper with the program's limits, runs its probe after the fence is up, and
// every try of a decoder taken over by hostile bytes fails (a socket, writing, truncating,
// renaming or deleting a file of the user's, ptrace, memory and signals of the program, a
// process, a program, a thread where the kind needs none) while what the libraries need
// (reading their folders, the bytes by their path, a signal to itself) still works. The
// user's file is untouched afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "TestSupport.h"
#include "common/uDecodeHelper.h"

namespace {

struct TProbe {
    TDecodeAnswer Answer;
    std::map<std::string, long> Tries;  // the try's name -> 0 or its errno
    uint32_t Filter = 0, CapabilitiesHeld = ~0u, NoNewPrivileges = 0, LandlockAbi = 0;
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
                               "exec"}) {
        ASSERT_TRUE(p.Tries.count(denied)) << denied;
        EXPECT_TRUE(Refused(p.Tries.at(denied))) << denied << " gave " << p.Tries.at(denied);
    }
    if (GetParam().Threads) EXPECT_EQ(p.Tries.at("thread"), 0);
    else EXPECT_TRUE(p.Tries.at("thread") == EPERM || p.Tries.at("thread") == EAGAIN) << p.Tries.at("thread");
    for (const char* allowed : {"signal-self", "read-library-folder", "read-bytes-by-path"}) {
        ASSERT_TRUE(p.Tries.count(allowed)) << allowed;
        EXPECT_EQ(p.Tries.at(allowed), 0) << allowed;
    }

    EXPECT_EQ(testsupport::ReadFile(file), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    for (const char* left : {".new", ".moved", ".dir"}) EXPECT_NE(::access((file + left).c_str(), F_OK), 0) << left;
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

}  // namespace
