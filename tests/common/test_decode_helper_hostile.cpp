// The program's side of a decoding helper taken over by hostile bytes, with the real helper
// playing the hostile part ("flood" and "hang", which the program itself never asks for):
// a helper that floods its pipe with empty frames is stopped with the program's memory
// bounded, and a helper that hangs is ended and reaped as soon as its answer is no longer
// wanted: its caller gives up, the scope it was started in is given up (also while a
// helper of a nested scope runs on the same thread), or the program ends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/uDecodeHelper.h"

namespace {

// A file of /proc read whole; empty when its process ended meanwhile (the read then fails
// with ESRCH, which the stream library throws): any process of the machine may end while
// the list is walked.
std::string ProcText(const std::filesystem::path& Path) {
    try {
        std::ifstream file(Path);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return {};
    }
}

// The helpers of Kind that are this process's children, running or not yet reaped, with
// whether each has ended (a zombie).
struct THelperProcess {
    pid_t Pid;
    bool Ended;
};
std::vector<THelperProcess> Helpers(const std::string& Kind) {
    std::vector<THelperProcess> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ProcText(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        const char state = stat[close + 2];
        if (std::stol(stat.substr(close + 4)) != ::getpid()) continue;
        const std::string cmd = ProcText(entry.path() / "cmdline");
        const size_t first = cmd.find('\0');
        if (first == std::string::npos || cmd.compare(first + 1, Kind.size() + 1, Kind + '\0') != 0) {
            // A zombie has no command line left: it counts for every kind.
            if (state != 'Z') continue;
        }
        found.push_back({pid_t(std::stol(name)), state == 'Z'});
    }
    return found;
}

bool Running(const std::string& Kind) {
    for (const THelperProcess& h : Helpers(Kind))
        if (!h.Ended) return true;
    return false;
}

// Waits until a helper of Kind runs; false when none came up (the failure's own bound).
bool WaitForHelper(const std::string& Kind) {
    for (int i = 0; i < 30000 && !Running(Kind); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Running(Kind);
}

// Limits under which a hung helper that is not stopped ends by its watchdog, much later
// (and answers "timeout", not "stopped").
TDecodeLimits Patient() {
    TDecodeLimits limits;
    limits.WallMilliseconds = 120000;
    return limits;
}

TDecodeAnswer Hang(const std::string& Bytes, const std::function<bool()>& ShouldStop = {}) {
    return RunDecodeHelper("hang", Bytes.data(), Bytes.size(), {}, Patient(), ShouldStop);
}

class DecodeHelperHostile : public testing::Test {
protected:
    void SetUp() override {
        if (DecodeHelperPath().empty()) GTEST_SKIP() << "the helper program davensil_decode is not built";
    }
};

// Empty frames cost the program their bookkeeping, not their bytes: their number is bounded.
TEST_F(DecodeHelperHostile, FloodOfEmptyFramesIsStoppedWithMemoryBounded) {
    const std::string bytes = "flood";
    const TDecodeAnswer answer = RunDecodeHelper("flood", bytes.data(), bytes.size());
    EXPECT_EQ(answer.Status, dsLimit) << DecodeStatusText(answer);
    EXPECT_TRUE(answer.Frames.empty());
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 200L * 1024) << "the program's peak, in KiB";
    EXPECT_TRUE(Helpers("flood").empty());
}

// The ways a request is given up, by its caller's test or by the scope it was started in:
// a hung helper is ended and reaped at once, the request answers "stopped" (and is not
// remembered as a failure of the bytes).
TEST_F(DecodeHelperHostile, HungHelperEndsWhenItsAnswerIsNoLongerWanted) {
    for (const bool byScope : {false, true}) {
        std::atomic<bool> moved{false};
        TDecodeAnswer answer;
        std::thread request([&] {
            const auto unwanted = [&] { return moved.load(); };
            if (byScope) {
                const TWorkStopScope preview(unwanted);
                answer = Hang("scope");
            } else {
                answer = Hang("caller", unwanted);
            }
        });
        const bool up = WaitForHelper("hang");
        moved = true;
        request.join();
        ASSERT_TRUE(up) << "no helper came up";
        EXPECT_EQ(answer.Status, dsStopped) << (byScope ? "scope" : "caller");
        EXPECT_TRUE(Helpers("hang").empty());
    }
}

// The program ends: every helper, on every thread, is ended at once; later requests run.
TEST_F(DecodeHelperHostile, EveryHungHelperEndsWhenTheProgramEnds) {
    TDecodeAnswer first, second;
    std::thread a([&] { first = Hang("end one"); });
    std::thread b([&] { second = Hang("end two"); });
    for (int i = 0; i < 30000 && Helpers("hang").size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const size_t up = Helpers("hang").size();
    StopDecodeHelpers();
    a.join();
    b.join();
    ASSERT_EQ(up, 2u);
    EXPECT_EQ(first.Status, dsStopped);
    EXPECT_EQ(second.Status, dsStopped);
    EXPECT_TRUE(Helpers("hang").empty());

    const std::string bytes = "after";
    EXPECT_EQ(RunDecodeHelper("fence-probe", bytes.data(), bytes.size(), {"/nonexistent"}).Status, dsOk);
}

// A preview moved on while its helper waited for events, and the next preview's helper runs
// in those events on the same thread: the first helper is ended while the second runs.
TEST_F(DecodeHelperHostile, OuterHelperEndsWhileANestedOneRuns) {
    TDecodeAnswer outer, inner;
    bool outerEndedMeanwhile = false;
    std::thread gui([&] {
        bool moved = false, nested = false;
        const TWorkStopScope first([&] { return moved; });
        outer = Hang("outer", [&] {
            if (nested || !Running("hang")) return false;
            nested = true;
            const pid_t outerPid = Helpers("hang").front().Pid;
            // The selection moves: the first preview is given up, the next one starts.
            moved = true;
            const TWorkStopScope second([] { return false; });
            inner = Hang("inner", [&] {
                for (const THelperProcess& h : Helpers("hang"))
                    if (h.Pid == outerPid && h.Ended) outerEndedMeanwhile = true;
                return outerEndedMeanwhile;
            });
            return false;
        });
    });
    gui.join();
    EXPECT_TRUE(outerEndedMeanwhile);
    EXPECT_EQ(inner.Status, dsStopped);
    EXPECT_EQ(outer.Status, dsStopped);
    EXPECT_TRUE(Helpers("hang").empty());
}

}  // namespace
