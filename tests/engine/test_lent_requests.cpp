// The requests a view's read lends the engine lock for (LentRequest, engine/e_uEngineLock.h),
// made on a card image whose requests of some sectors are held in the fault layer (the
// kernel call's thread waits there as it waits for a card that does not answer).
//
// A read left to its card unwinds at once, and abandons nothing on its way back: the next
// view's read, which took the lock from it, gets every answer its card gives, and the left
// read never waits for that answer (a view waiting for its left read would wait for another
// card).
// Every way out of a request (no thread can be made for its kernel call, no buffer for its
// bytes, its card at its bound) takes back what was done for it: the device's count of
// requests out, the lend of the lock and the thread's count of file reads.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uGeneral.h"
#include "platform/pReadFaults.h"

namespace {

using testsupport::TempDir;

constexpr int kSectors = 64;

// Waits until Done answers true; false after a minute (the test then fails, never hangs).
bool WaitFor(const std::function<bool()>& Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A card image of 64 sectors, each beginning with its own name ("sector 7"), read through
// a handle of its own; the faults and the hook go at the end.
struct TCard {
    TempDir Dir;
    std::string Path = Dir.file("card.img");
    int Fd = -1;
    TCard() {
        std::ofstream out(Path, std::ios::binary);
        for (int s = 0; s < kSectors; ++s) {
            std::string sector = "sector " + std::to_string(s);
            sector.resize(512, '.');
            out << sector;
        }
        out.close();
        Fd = ::open(Path.c_str(), O_RDONLY);
    }
    ~TCard() {
        davensil::platform::SetReadFaults("");
        davensil::platform::SetInjectedFaultHook(nullptr);
        if (Fd >= 0) ::close(Fd);
    }
};

// The name at the start of a sector's bytes.
std::string NameIn(const std::vector<char>& Bytes, size_t Got) {
    const std::string s(Bytes.data(), std::min(Got, Bytes.size()));
    return s.substr(0, s.find('.'));
}

// One request of Sector, made as the sector reader makes it: on the thread of a view's read
// (bound), holding the engine lock.
std::string Request(const TCard& Card, int Sector, int& Error) {
    std::vector<char> bytes(512);
    const size_t got = LentRequest(Card.Path, Card.Fd, bytes.data(), bytes.size(), uint64_t(Sector) * 512, Error);
    return NameIn(bytes, got);
}

// A view's read of sector 0 on a thread of its own, holding the engine lock while it asks:
// true when it was left and unwound.
bool LeftRead(const TCard& Card) {
    const TAbandonableBinding bound(std::make_shared<TAbandonableRead>());
    try {
        std::lock_guard lock(SectorReaderMutex());
        int error = 0;
        Request(Card, 0, error);
    } catch (const TReadAbandoned&) {
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// A thread that comes back only to unwind abandons no other read

// The held requests: the left reads' are held until released; the next view's is held until
// the left reads have unwound (each of them, abandoned before this request went out, unwinds
// while it is out), or the next view's read was abandoned. Unseen after a minute,
// HeldTooLong is set.
struct THold {
    std::mutex M;
    std::condition_variable Cv;
    int Seen = 0;
    int LeftReads = 0;
    bool Released = false;
    bool HeldTooLong = false;
    int Unwound = 0;
    std::shared_ptr<TAbandonableRead> Next;
} Hold;

void HoldRequest() {
    std::unique_lock l(Hold.M);
    const int n = ++Hold.Seen;
    Hold.Cv.notify_all();
    if (n <= Hold.LeftReads) {
        Hold.Cv.wait(l, [] { return Hold.Released; });
        return;
    }
    const std::shared_ptr<TAbandonableRead> next = Hold.Next;
    l.unlock();
    if (!next) return;
    const bool heard = WaitFor([&] {
        std::lock_guard again(Hold.M);
        return next->Abandoned.load() || Hold.Unwound == Hold.LeftReads;
    });
    if (!heard) {
        std::lock_guard again(Hold.M);
        Hold.HeldTooLong = true;
    }
}

struct TRetakeCase {
    const char* Name;
    int LeftReads;    // reads left to the card before the next view's read (each took the lock from the one before)
    int HeldRequest;  // which request of the next view's read is out while they unwind
};

class ThreadsThatUnwind : public ::testing::TestWithParam<TRetakeCase> {};

TEST_P(ThreadsThatUnwind, NeitherWaitForNorAbandonTheNextViewsRead) {
    const TRetakeCase& c = GetParam();
    TCard card;
    ASSERT_GE(card.Fd, 0);
    {
        std::lock_guard l(Hold.M);
        Hold.Seen = 0;
        Hold.LeftReads = c.LeftReads;
        Hold.Released = false;
        Hold.HeldTooLong = false;
        Hold.Unwound = 0;
        Hold.Next = nullptr;
    }
    // Sector 0 is held for the left reads, sector 8 for the next view's read.
    ASSERT_TRUE(davensil::platform::SetReadFaults("card.img=whole:0,8"));
    davensil::platform::SetInjectedFaultHook(&HoldRequest);
    const auto seen = [] {
        std::lock_guard l(Hold.M);
        return Hold.Seen;
    };
    const auto release = [] {
        {
            std::lock_guard l(Hold.M);
            Hold.Released = true;
        }
        Hold.Cv.notify_all();
    };

    std::vector<std::thread> left;
    std::atomic<int> unwound{0};
    for (int i = 0; i < c.LeftReads; ++i) {
        left.emplace_back([&] {
            if (LeftRead(card)) ++unwound;
            std::lock_guard l(Hold.M);
            ++Hold.Unwound;
        });
        // Its request is out before the next read comes for the lock and abandons it.
        if (!WaitFor([&] { return seen() == i + 1; })) {
            release();
            for (std::thread& t : left) t.join();
            FAIL() << "the request of left read " << i + 1 << " was never made";
        }
    }

    // The next view's read takes the lock from the last left read, whose thread (and every
    // one before it) waits to unwind.
    auto next = std::make_shared<TAbandonableRead>();
    {
        std::lock_guard l(Hold.M);
        Hold.Next = next;
    }
    std::string first, held;
    int firstError = -1, heldError = -1;
    bool abandoned = false;
    std::thread reader([&] {
        const TAbandonableBinding bound(next);
        try {
            std::lock_guard lock(SectorReaderMutex());
            if (c.HeldRequest == 2) first = Request(card, 16, firstError);
            held = Request(card, 8, heldError);
        } catch (const TReadAbandoned&) {
            abandoned = true;
        }
    });
    reader.join();
    {
        std::lock_guard l(Hold.M);
        EXPECT_FALSE(Hold.HeldTooLong) << "the left reads did not unwind while the next view's request was out";
    }
    EXPECT_FALSE(abandoned) << "the next view's read was abandoned by a thread that came back to unwind";
    EXPECT_FALSE(next->Abandoned.load());
    if (c.HeldRequest == 2) {
        EXPECT_EQ(first, "sector 16");
        EXPECT_EQ(firstError, 0);
    }
    // The held request got its card's answer: the sector could not be read.
    EXPECT_EQ(held, "");
    EXPECT_EQ(heldError, EIO);

    // The left reads unwind as soon as the lock is free, their card still holding them (the
    // next view's requests are taken back by their kernel calls' threads, which end after
    // they answered).
    for (std::thread& t : left) t.join();
    EXPECT_EQ(unwound.load(), c.LeftReads);
    EXPECT_TRUE(WaitFor([&] { return RequestsOutOn(card.Path) == c.LeftReads; })) << RequestsOutOn(card.Path) << " requests out";
    release();
    EXPECT_TRUE(WaitFor([] { return HungReads() == 0; }));
    EXPECT_EQ(RequestsOutOn(card.Path), 0);
}

INSTANTIATE_TEST_SUITE_P(LentRequests, ThreadsThatUnwind,
                         ::testing::Values(TRetakeCase{"OneLeftFirstRequest", 1, 1},
                                           TRetakeCase{"OneLeftSecondRequest", 1, 2},
                                           TRetakeCase{"TwoLeftFirstRequest", 2, 1},
                                           TRetakeCase{"TwoLeftSecondRequest", 2, 2}),
                         [](const ::testing::TestParamInfo<TRetakeCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// Every way out of a request takes back what was done for it

enum class TWayOut { NoThread, NoBuffer, AtTheBound };
struct TWayOutCase {
    const char* Name;
    TWayOut Way;
};

bool UnderThreadSanitizer() { return ::dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr; }

// What a child process found: 0 when everything held, 77 when the way out cannot be made
// here, else 1 (the reason on standard error).
constexpr int kSkip = 77;
int Fail(const std::string& Why) {
    std::fprintf(stderr, "%s\n", Why.c_str());
    std::fflush(stderr);
    // At once: threads of the child may still be running.
    ::_exit(1);
}

// No thread can be made until AllowThreads (the kernel refuses every new one: the process
// runs as a user allowed no more processes than it has; root is let through, so the
// process is another user meanwhile). False when that cannot be arranged here.
bool RefuseThreads(rlimit& Before, bool& WasRoot) {
    if (::getrlimit(RLIMIT_NPROC, &Before) != 0) return false;
    WasRoot = ::geteuid() == 0;
    if (WasRoot && ::setresuid(65534, 65534, 0) != 0) return false;
    rlimit none = Before;
    none.rlim_cur = 0;
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return false;
    pthread_t t;
    const int made = ::pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    if (made == 0) {
        ::pthread_join(t, nullptr);
        return false;
    }
    return true;
}
bool AllowThreads(const rlimit& Before, bool WasRoot) {
    if (WasRoot && ::setresuid(0, 0, 0) != 0) return false;
    return ::setrlimit(RLIMIT_NPROC, &Before) == 0;
}

// Runs in a child process of its own: one request of a view's read goes out the way the
// case names, then the engine is looked at.
int WayOutInChild(const TCard& Card, TWayOut Way) {
    {
        std::lock_guard l(Hold.M);
        Hold.Seen = 0;
        Hold.Released = false;
        Hold.Next = nullptr;
    }
    std::vector<std::thread> holders;
    // At the bound: the card has as many requests out as a device may have (held).
    if (Way == TWayOut::AtTheBound) {
        if (!davensil::platform::SetReadFaults("card.img=whole:0")) return Fail("the faults do not parse");
        {
            std::lock_guard l(Hold.M);
            Hold.LeftReads = kMaxHungReads;
        }
        davensil::platform::SetInjectedFaultHook(&HoldRequest);
        for (int i = 0; i < kMaxHungReads; ++i) {
            holders.emplace_back([&Card] { LeftRead(Card); });
            // Left at once: the next one takes the lock.
            if (!WaitFor([i] {
                    std::lock_guard l(Hold.M);
                    return Hold.Seen == i + 1;
                }))
                return Fail("a held request was never made");
        }
        if (RequestsOutOn(Card.Path) != kMaxHungReads) return Fail("the card is not at its bound");
    }
    const int outBefore = RequestsOutOn(Card.Path), totalBefore = HungReads();
    rlimit limit{};
    bool wasRoot = false;
    if (Way == TWayOut::NoThread && !RefuseThreads(limit, wasRoot)) return kSkip;
    const int readsBefore = FileReadsRunning.load();

    const auto view = std::make_shared<TAbandonableRead>();
    bool wentOut = false;
    std::string what;
    {
        const TAbandonableBinding bound(view);
        const TFileReadRunning reading;
        try {
            std::lock_guard lock(SectorReaderMutex());
            std::vector<char> bytes(512);
            int error = 0;
            // A request of more bytes than the address space holds.
            const size_t count = Way == TWayOut::NoBuffer ? (size_t(1) << 62) : bytes.size();
            LentRequest(Card.Path, Card.Fd, bytes.data(), count, 4 * 512, error);
        } catch (const std::system_error&) {
            wentOut = Way == TWayOut::NoThread;
            what = "system_error";
        } catch (const std::bad_alloc&) {
            wentOut = Way == TWayOut::NoBuffer;
            what = "bad_alloc";
        } catch (const TReadAbandoned&) {
            wentOut = Way == TWayOut::AtTheBound && view->SourceSilent.load();
            what = "TReadAbandoned";
        }
        if (!wentOut) return Fail("the request did not go out as expected: " + (what.empty() ? "it returned" : what));
        // The left reads (waiting for the lock that this thread took from the last of them)
        // unwind once it is free.
        for (std::thread& t : holders) t.join();
        // This thread's file read counts again.
        if (FileReadsRunning.load() != readsBefore + 1) return Fail("the thread's file reads were not taken back");
    }
    if (Way == TWayOut::NoThread && !AllowThreads(limit, wasRoot)) return Fail("threads cannot be allowed again");
    if (RequestsOutOn(Card.Path) != outBefore || HungReads() != totalBefore)
        return Fail("the device's count of requests out was not taken back");
    if (view->Lent || view->Abandoned.load()) return Fail("the read is still lent, or abandoned");

    // The lock was not left lent: while another thread holds it, it cannot be taken.
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, done = false;
    std::thread holder([&] {
        std::lock_guard lock(SectorReaderMutex());
        std::unique_lock l(m);
        holding = true;
        cv.notify_all();
        cv.wait(l, [&] { return done; });
    });
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return holding; });
    }
    const bool taken = SectorReaderMutex().try_lock();
    if (taken) SectorReaderMutex().unlock();
    {
        std::lock_guard l(m);
        done = true;
    }
    cv.notify_all();
    holder.join();
    if (taken) return Fail("the lock was taken from the thread that held it (left lent by the request)");

    // The engine reads on: the next read of a view gets its sector.
    if (Way != TWayOut::AtTheBound) {
        const TAbandonableBinding bound(std::make_shared<TAbandonableRead>());
        std::lock_guard lock(SectorReaderMutex());
        int error = 0;
        const std::string got = Request(Card, 5, error);
        if (got != "sector 5" || error != 0) return Fail("the next request read \"" + got + "\"");
    }
    {
        std::lock_guard l(Hold.M);
        Hold.Released = true;
    }
    Hold.Cv.notify_all();
    if (!WaitFor([] { return HungReads() == 0; })) return Fail("held requests stayed out");
    return 0;
}

class RequestsThatGoOut : public ::testing::TestWithParam<TWayOutCase> {};

TEST_P(RequestsThatGoOut, TakeBackWhatWasDoneForThem) {
    if (UnderThreadSanitizer()) GTEST_SKIP() << "a child process cannot make threads under ThreadSanitizer";
    TCard card;
    ASSERT_GE(card.Fd, 0);
    // No request of an earlier test is out: the child starts with the engine at rest.
    ASSERT_TRUE(WaitFor([] { return HungReads() == 0; }));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(WayOutInChild(card, GetParam().Way));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
    if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no way to refuse new threads here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(LentRequests, RequestsThatGoOut,
                         ::testing::Values(TWayOutCase{"NoThreadForTheKernelCall", TWayOut::NoThread},
                                           TWayOutCase{"NoBufferForTheBytes", TWayOut::NoBuffer},
                                           TWayOutCase{"CardAtItsBound", TWayOut::AtTheBound}),
                         [](const ::testing::TestParamInfo<TWayOutCase>& i) { return std::string(i.param.Name); });

}  // namespace
