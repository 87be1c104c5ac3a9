// Where a failure note goes: to the work that runs (and every work around it), to the
// command the user started when no work inside it took the note, to the window's
// unheard-failure host when nothing listens (never a host of another thread), and not to a
// work that only lets a window's handlers run.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/pFailures.h"

namespace {

struct HostGuard {
    std::vector<TFailure> Heard;
    HostGuard() {
        SetUnheardFailureHost([this](const TFailure& f) { Heard.push_back(f); });
    }
    ~HostGuard() { SetUnheardFailureHost(nullptr); }
};

TEST(Failures, WorkTakesItsNotesAndTheCommandOnlyWhatNoWorkTook) {
    HostGuard host;
    TFailureReport command, analysis, inner;
    {
        TFailureScope c(command, TFailureScope::LastResort);
        NoteFailure("Mount Image", "cannot open");
        {
            TFailureScope a(analysis);
            TFailureScope i(inner);
            NoteFailure("FAT chain", "loop");
            NoteRead(true, 512);
        }
    }
    ASSERT_EQ(command.Count, 1);
    EXPECT_EQ(command.Items[0].Where, "Mount Image");
    EXPECT_EQ(command.Reads, 0);
    ASSERT_EQ(analysis.Count, 1);
    EXPECT_EQ(inner.Count, 1);
    EXPECT_EQ(analysis.FailedReads, 1);
    EXPECT_TRUE(host.Heard.empty());
}

TEST(Failures, HandlersRunInsideWorkAnswerForThemselves) {
    HostGuard host;
    TFailureReport analysis;
    {
        TFailureScope a(analysis);
        EXPECT_TRUE(FailuresListened());
        {
            // Events handled while the analysis lets them run.
            TFailureScope theirs;
            EXPECT_FALSE(FailuresListened());
            NoteFailure("file list row", "bad name");
            NoteRead(true, 512);
        }
        NoteFailure("NTFS analysis", "bad record");
    }
    ASSERT_EQ(analysis.Count, 1);
    EXPECT_EQ(analysis.Items[0].Where, "NTFS analysis");
    EXPECT_EQ(analysis.Reads, 0);
    ASSERT_EQ(host.Heard.size(), 1u);
    EXPECT_EQ(host.Heard[0].Where, "file list row");
}

TEST(Failures, UnheardNotesReachTheHostOfTheirThreadOnly) {
    HostGuard host;
    try {
        throw std::runtime_error("no such device");
    } catch (...) {
        NoteCaughtException("keyring");
    }
    std::thread other([] { NoteFailure("worker", "ignored"); });
    other.join();
    ASSERT_EQ(host.Heard.size(), 1u);
    EXPECT_EQ(host.Heard[0].Where, "keyring");
    EXPECT_EQ(host.Heard[0].Why, "no such device");
    SetUnheardFailureHost(nullptr);
    NoteFailure("after", "nobody listens");  // goes nowhere
    EXPECT_EQ(host.Heard.size(), 1u);
}

// The lines of a report: a sector noted again (asked for once more by another part of the
// same work) is said once, and "..." stands for lines past the limit, not for repeats.
TEST(Failures, ALineNotedAgainIsSaidOnce) {
    TFailureReport report;
    for (int i = 0; i < 4; ++i) report.Add("ReadSectors disk.img", "sector 0: Input/output error");
    report.Add("partition table of disk.img", "not read whole");
    report.Add("ReadSectors disk.img", "sector 0: Input/output error");
    EXPECT_EQ(report.Text(10), "ReadSectors disk.img: sector 0: Input/output error\n"
                               "partition table of disk.img: not read whole");
    EXPECT_EQ(report.Text(1), "ReadSectors disk.img: sector 0: Input/output error\n...");
}

}  // namespace
