#include "mainwindow/uPrognosisReads.h"

#include <algorithm>
#include <memory>

#include "common/uMessagesHold.h"
#include "common/uViewWork.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFiles.h"
#include "engine/e_uPrognosisRead.h"
#include "gui/uViewRead.h"

namespace {
TPrognosisReads* TheInstance = nullptr;
// A read that gave way to a command or to the panel's file is asked again, this many times
// at most.
constexpr int kMaxTries = 20;
}  // namespace

TPrognosisReads::TPrognosisReads(QObject* Parent) : QObject(Parent) {
    TheInstance = this;
    FNext.setSingleShot(true);
    connect(&FNext, &QTimer::timeout, this, [this] { RunNext(); });
}

TPrognosisReads::~TPrognosisReads() {
    if (TheInstance == this) TheInstance = nullptr;
    if (FGone) *FGone = true;
}

TPrognosisReads* TPrognosisReads::Instance() { return TheInstance; }

std::string ShownPrognosis(int FileNumber, bool Ask, bool First) {
    SettlePrognosisUnread(FileNumber);
    return TheInstance ? TheInstance->Prognosis(FileNumber, Ask, First) : KnownPrognosis(FileNumber);
}

std::string TPrognosisReads::Prognosis(int FileNumber, bool Ask, bool First) {
    SettlePrognosisUnread(FileNumber);
    if (!PrognosisReadsDrive(FileNumber) || FDone.count(FileNumber)) return KnownPrognosis(FileNumber);
    if (!Ask || FLeft.count(FileNumber)) return {};
    if (First) FFirst = FileNumber;
    if (FCurrent != FileNumber) {
        if (FQueued.count(FileNumber)) {
            if (First) FWanted.erase(std::find(FWanted.begin(), FWanted.end(), FileNumber));
            else return {};
        } else {
            FQueued.insert(FileNumber);
        }
        if (First) FWanted.push_front(FileNumber);
        else FWanted.push_back(FileNumber);
    }
    if (!FRunning && !FNext.isActive()) FNext.start(0);
    return {};
}

bool TPrognosisReads::Pending(int FileNumber) const {
    if (!PrognosisReadsDrive(FileNumber) || FDone.count(FileNumber)) return false;
    if (FLeft.count(FileNumber)) return FAwaitingCard.count(FileNumber) > 0;
    return FCurrent == FileNumber || FQueued.count(FileNumber) > 0;
}

void TPrognosisReads::Forget() {
    FWanted.clear();
    FQueued.clear();
    FDone.clear();
    FLeft.clear();
    FAwaitingCard.clear();
    FTries.clear();
    FFirst = -1;
    ++FGeneration;
}

void TPrognosisReads::AskAgain() {
    FDone.clear();
    FLeft.clear();
    FAwaitingCard.clear();
    FTries.clear();
}

void TPrognosisReads::RunNext() {
    if (FRunning) return;
    // This thread holds the engine lock or may not handle events now (a read beside it could
    // only be waited for here), or some work of its own waits in a pump of events below (a
    // read's wait here would hold it back): asked again a moment later.
    if (TEngineLock::HeldByThisThread() > 0 || MessagesHeld() || InEventPump()) {
        if (!FWanted.empty()) FNext.start(50);
        return;
    }
    while (!FWanted.empty()) {
        const int n = FWanted.front();
        FWanted.pop_front();
        FQueued.erase(n);
        if (!PrognosisReadsDrive(n)) {
            // Read meanwhile (the pane reads it too, for the file it shows).
            if (OnCame) OnCame(n);
            continue;
        }
        FRunning = true;
        FCurrent = n;
        bool gone = false;
        FGone = &gone;
        const int generation = FGeneration;
        auto read = std::make_shared<TPrognosisRead>(n);
        bool unanswered = false;
        // A read waits for its card as long as it holds its request (the window answers
        // meanwhile); it is left to the card when the files asked for were forgotten, and a
        // row's read when the panel's file waits.
        const bool whole = RunViewRead(
            [read] { read->Read(); },
            [this, &gone, n, generation] {
                return gone || FGeneration != generation || (n != FFirst && FQueued.count(FFirst) > 0);
            },
            0, &unanswered);
        if (gone) return;
        FGone = nullptr;
        FRunning = false;
        FCurrent = -1;
        if (FGeneration != generation) continue;
        if (whole) {
            // Read to its end (a sector that cannot be read leaves the prognosis open, shown
            // as the entry holds it): not read again until asked again (F5) or forgotten.
            read->Keep();
            FDone.insert(n);
            if (OnCame) OnCame(n);
        } else if (unanswered || ++FTries[n] >= kMaxTries) {
            // The card has too many requests out already: the prognosis stays blank, and is
            // asked for again at F5, or once the card answers again.
            FLeft.insert(n);
            if (unanswered && !Files.IsWrongNumber(n)) {
                FAwaitingCard.insert(n);
                WhenCardAnswers(DriveSource(Files.List[size_t(n)].FileInfo.aDriveNumber), this, [this, n, generation] {
                    if (FGeneration != generation || !FAwaitingCard.erase(n) || !FLeft.erase(n)) return;
                    FTries.erase(n);
                    Prognosis(n, true, n == FFirst);
                });
            }
        } else if (!FQueued.count(n)) {
            // It gave way to a command, or to the panel's file: asked again after it.
            FQueued.insert(n);
            if (n == FFirst) FWanted.push_front(n);
            else FWanted.push_back(n);
        }
    }
}
