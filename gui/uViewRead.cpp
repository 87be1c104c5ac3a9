#include "gui/uViewRead.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/uDecodeHelper.h"
#include "common/uMessagesHold.h"
#include "common/uViewWork.h"
#include "engine/e_uDrives.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFiles.h"
#include "engine/e_uReadStop.h"
#include "gui/uOffThread.h"

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the views' reads have seen of a card: its answers, and how long their requests waited
// for theirs.
struct TCardPace {
    uint64_t Answers = 0;
    int64_t AnsweredAt = -1;  // when Answers was seen to change (first seen: then)
    // The last waits of a request for its answer seen, and when: the card's pace.
    struct TWait {
        int64_t At = -1, Ms = 0;
    };
    std::array<TWait, 8> Waits{};
    size_t Next = 0;
};
// Waits seen longer ago than this are no longer the card's pace.
constexpr int64_t kPaceMemoryMs = 120000;
std::mutex PacesLock;
std::map<std::string, TCardPace>& Paces() {
    static auto* p = new std::map<std::string, TCardPace>;
    return *p;
}

}  // namespace

TCardSilence::TCardSilence(std::string Drive) : FDrive(std::move(Drive)) {}

int64_t TCardSilence::Look(const TAbandonableRead* Read, int64_t BoundMs) {
    const int64_t now = SteadyMs();
    const int64_t since = FRequestSince;
    FRequestSince = Read ? Read->LentAt.load(std::memory_order_acquire) : -1;
    const int64_t out = FRequestSince < 0 ? -1 : std::max<int64_t>(0, now - FRequestSince);
    if (FDrive.empty()) return out < 0 ? -1 : out > BoundMs ? out : 0;
    const uint64_t answers = AnswersFrom(FDrive);
    std::lock_guard l(PacesLock);
    TCardPace& p = Paces()[FDrive];
    if (p.AnsweredAt < 0 || answers != p.Answers) {
        p.Answers = answers;
        p.AnsweredAt = now;
    }
    // The request seen out at the last look was answered since (another went out, or none is
    // out, and the read was not left): how long it waited for its answer. A wait as long as a
    // silence is no pace: the card held the request.
    if (since >= 0 && FRequestSince != since && Read && !Read->Abandoned.load(std::memory_order_acquire) &&
        now - since < kCardSilentMs) {
        p.Waits[p.Next] = {now, now - since};
        p.Next = (p.Next + 1) % p.Waits.size();
    }
    int64_t pace = 0;
    for (const TCardPace::TWait& w : p.Waits)
        if (w.At >= 0 && now - w.At < kPaceMemoryMs) pace = std::max(pace, w.Ms);
    const int64_t bound = std::min(std::max(BoundMs, 2 * pace), std::max(BoundMs, kCardSilentMs));
    const int64_t silent = out < 0 ? now - p.AnsweredAt : std::min(out, now - p.AnsweredAt);
    return silent > bound ? silent : 0;
}

bool TCardSilence::Silent(const TAbandonableRead& Read, int64_t BoundMs) {
    return Read.OutFor() >= 0 && Look(&Read, BoundMs) > 0;
}

bool TCardSilence::WaitWhileBusy(int64_t BoundMs, const std::function<bool()>& Unwanted) {
    if (FDrive.empty() || Look(nullptr, BoundMs) > 0) return false;
    bool freed = false, silent = false;
    RunOffGuiThread(
        [] {
            while (!IsWorkCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        },
        [&] {
            freed = RequestsOutOn(FDrive) < kMaxHungReads;
            silent = !freed && Look(nullptr, BoundMs) > 0;
            return freed || silent || Unwanted();
        });
    return freed && !silent;
}

namespace {

// The views waiting for their cards to answer again, looked at twice a second while any waits.
class TCardAnswerWatch : public QObject {
public:
    TCardAnswerWatch() {
        FTimer.setInterval(500);
        connect(&FTimer, &QTimer::timeout, this, [this] { Look(); });
    }
    void Add(const std::string& Drive, const QObject* Owner, std::function<void()> Again) {
        FWaits.push_back({Drive, AnswersFrom(Drive), QPointer<const QObject>(Owner), std::move(Again)});
        if (!FTimer.isActive()) FTimer.start();
    }

private:
    struct TWait {
        std::string Drive;
        uint64_t Answers = 0;
        QPointer<const QObject> Owner;
        std::function<void()> Again;
    };
    void Look() {
        std::vector<TWait> due;
        for (auto it = FWaits.begin(); it != FWaits.end();) {
            if (!it->Owner) {
                it = FWaits.erase(it);
            } else if (AnswersFrom(it->Drive) > it->Answers && RequestsOutOn(it->Drive) == 0) {
                due.push_back(std::move(*it));
                it = FWaits.erase(it);
            } else {
                ++it;
            }
        }
        if (FWaits.empty()) FTimer.stop();
        // What a view does when told may add waits of its own.
        for (TWait& w : due)
            if (w.Owner) w.Again();
    }
    std::vector<TWait> FWaits;
    QTimer FTimer;
};

}  // namespace

void WhenCardAnswers(const std::string& Drive, const QObject* Owner, std::function<void()> Again) {
    if (!Owner || !Again || !QCoreApplication::instance()) return;
    // Lives as long as the application, on the window's thread.
    static QPointer<TCardAnswerWatch> watch;
    if (!watch) {
        watch = new TCardAnswerWatch;
        watch->setParent(QCoreApplication::instance());
    }
    watch->Add(Drive, Owner, std::move(Again));
}

std::string DriveSource(int DriveNumber) {
    return Drives.IsWrongNumber(DriveNumber) ? std::string() : Drives.List[size_t(DriveNumber)].Drive;
}

bool RunViewRead(std::function<void()> Work, const std::function<bool()>& Abort, int64_t RequestBoundMs,
                 bool* Unanswered, const std::string& Drive) {
    if (Unanswered) *Unanswered = false;
    if (TEngineLock::HeldByThisThread() > 0 || MessagesHeld() || !QCoreApplication::instance()) {
        Work();
        return !Abort();
    }
    // What the work reads and makes lives here, never in the caller's frame, which may be gone
    // when a left read comes back.
    struct TShared {
        std::atomic<bool> Stop{false};
        std::function<void()> Work;
    };
    auto shared = std::make_shared<TShared>();
    shared->Work = std::move(Work);
    TCardSilence silence(Drive);
    for (;;) {
        const auto view = std::make_shared<TAbandonableRead>();
        bool gaveUp = false;
        const bool ran = RunOffGuiThread(
            [shared, view] {
                // The reads end between two pieces once the work is given up.
                const TReadStopBinding bound(&shared->Stop);
                const TAbandonableBinding abandonable(view);
                const TMessagesHold hold;
                shared->Work();
            },
            [&shared, &view, &Abort, &gaveUp, &silence, RequestBoundMs] {
                bool stop = view->Abandoned.load(std::memory_order_acquire) || Abort();
                // A card silent that long gives the work up.
                if (!stop && RequestBoundMs > 0 && silence.Silent(*view, RequestBoundMs)) stop = gaveUp = true;
                if (!stop) return false;
                shared->Stop.store(true, std::memory_order_release);
                return true;
            },
            [view] { return SectorReaderMutex().Abandon(*view); });
        // A card at its bound was asked nothing: the work read nothing. While the card answers
        // the requests it has out it is busy, and the work is made again once one was answered;
        // a silent card does not answer.
        const bool silent = view->SourceSilent.load(std::memory_order_acquire);
        if (silent && RequestBoundMs > 0 && silence.WaitWhileBusy(RequestBoundMs, Abort)) continue;
        if (Unanswered) *Unanswered = gaveUp || silent;
        return ran && !silent && !view->Abandoned.load(std::memory_order_acquire);
    }
}

int64_t SizeOnDiskBeside(const TFile& aFile, const std::function<bool()>& Abort) {
    // Only an NTFS file's record is read for it; any other size is counted from the file's
    // size and its drive's clusters, here.
    if (!TFiles::SizeOnDiskReadsRecord(aFile)) return TFiles::GetSizeOnDisk(aFile);
    auto file = std::make_shared<const TFile>(aFile);
    auto onDisk = std::make_shared<int64_t>(-1);
    const TViewWork view;
    if (!RunViewRead([file, onDisk] { *onDisk = TFiles::GetSizeOnDisk(*file); }, Abort)) return -1;
    return *onDisk;
}
