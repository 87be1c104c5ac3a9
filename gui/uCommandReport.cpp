#include "gui/uCommandReport.h"

#include <QCoreApplication>
#include <QTimer>

#include <set>
#include <string_view>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uHost.h"
#include "common/uSafeFormat.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"

namespace {

std::vector<TFailure> Pending;
std::set<std::string> Shown;  // "where: why" of every unheard failure shown this run
bool Queued = false;
bool Showing = false;
constexpr size_t kShownKept = 1000;

// A failure as the user is told it: a medium changed under a read is said by its own
// sentence, which names the drive (the note's place would only say it twice), and a read whose
// drive went by the sentence that says so, whatever sectors it asked for. A note of a read of
// a drive goes without the routine that made it, the device named as the tree names the
// drive, in the words of the interface.
TFailure AsTold(const TFailure& f) {
    if (IsMediumChange(f)) return {std::string(), f.Why};
    if (const std::string drive = GoneDriveOf(f); !drive.empty()) return {std::string(), DriveGoneText(drive)};
    if (IsFileFinding(f) || IsReadNote(f.Where)) return {std::string(), ShownFailure(f, -1)};
    return f;
}

std::string Key(const TFailure& f) {
    const TFailure shown = AsTold(f);
    return shown.Where + ": " + shown.Why;
}

void ShowPending();

void Queue() {
    if (Queued || Showing || Pending.empty() || !QCoreApplication::instance()) return;
    Queued = true;
    QTimer::singleShot(0, QCoreApplication::instance(), ShowPending);
}

void ShowPending() {
    Queued = false;
    if (Pending.empty()) return;
    TFailureReport report;
    for (const TFailure& f : Pending) {
        report.Add(f.Where, f.Why);
        if (Shown.size() < kShownKept) Shown.insert(Key(f));
    }
    Pending.clear();
    Showing = true;
    TellCommandFailures(report);
    Showing = false;
    Queue();  // what failed while the message was open
}

void Unheard(const TFailure& f) {
    const std::string key = Key(f);
    if (Shown.count(key)) return;
    for (const TFailure& p : Pending)
        if (Key(p) == key) return;
    if (Pending.size() < TFailureReport::kKept) Pending.push_back(f);
    Queue();
}

}  // namespace

void TellCommandFailures(const TFailureReport& Report) {
    if (Report.Empty()) return;
    TFailureReport shown = Report;
    for (TFailure& f : shown.Items) f = AsTold(f);
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Message, 29), shown.Text(10)));
}

void RunUserCommand(const std::string& Where, const std::function<void()>& Command) {
    TFailureReport report;
    {
        TFailureScope scope(report, TFailureScope::LastResort);
        // What the command finds unreadable it asks for once.
        TBadSectorMemory badSectors;
        try {
            Command();
        } catch (...) {
            NoteCaughtException(Where);
        }
    }
    TellCommandFailures(report);
}

bool IsFileFinding(const TFailure& Failure) {
    if (IsWrittenOver(Failure)) return true;
    for (const std::string_view routine : {"FAT ", "NTFS "})
        if (std::string_view(Failure.Where).substr(0, routine.size()) == routine) return true;
    return false;
}

void InstallUnheardFailureHost(bool On) {
    Pending.clear();
    SetUnheardFailureHost(On ? std::function<void(const TFailure&)>(Unheard) : nullptr);
}
