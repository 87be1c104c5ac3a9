/*
 * Passes the core's requests to window hooks and picks an answer itself where a hook is empty.
 * Counters kept per thread, raised and lowered by scope objects, record whether messages are held,
 * whether view work or a user's command is running, and whether events are being pumped.
 * ProcessMessages joins both halves: it obeys the hold, then hides the running work from the
 * handlers for as long as the hook runs.
 */
#include "common/uHost.h"
#include "common/uMessagesHold.h"
#include "common/uViewWork.h"
#include "platform/pFailures.h"

std::function<void()> OnProcessMessages;
std::function<void(const std::function<void()>&, const std::function<bool()>&)> OnRunOffThread;
std::function<TPromptResult(TPromptKind, TPromptButtons, const std::string&, const std::string&)> OnPrompt;
std::function<bool(const std::string&, const std::function<void(const TProgressOnProgressChanged&)>&,
                   const TProgressOnSetCancel&)> OnRunProgress;
std::function<int(const std::string&, bool, bool)> OnGetFileIconIndex;

namespace {
thread_local int MessagesHoldDepth = 0;
}

TMessagesHold::TMessagesHold() { ++MessagesHoldDepth; }
TMessagesHold::~TMessagesHold() { --MessagesHoldDepth; }
bool MessagesHeld() { return MessagesHoldDepth > 0; }

namespace {
thread_local int ViewWorkDepth = 0;
thread_local int UserCommandDepth = 0;
thread_local int PumpDepth = 0;
// Pumps entered while a user's command ran on this thread.
thread_local int CommandPumpDepth = 0;
}
void (*OnWindowThreadDeviceRead)(const char* Drive, bool InView) = nullptr;
// FOn is remembered so that the destructor undoes just what was counted; with On false the object
// changes nothing.
TViewWork::TViewWork(bool On) : FOn(On) {
    if (FOn) ++ViewWorkDepth;
}
TViewWork::~TViewWork() {
    if (FOn) --ViewWorkDepth;
}
TUserCommand::TUserCommand(bool On) : FOn(On) {
    if (FOn) ++UserCommandDepth;
}
TUserCommand::~TUserCommand() {
    if (FOn) --UserCommandDepth;
}
// Handlers run from the pump start with both depths at 0, so they are not taken for part of the
// interrupted work. If a command at depth 1 pumps, CommandPumpDepth becomes 1; a handler that
// pumps again saves 0 commands, so PumpDepth reaches 2 while CommandPumpDepth stays 1.
TViewWorkPaused::TViewWorkPaused() : FDepth(ViewWorkDepth), FCommands(UserCommandDepth) {
    ViewWorkDepth = 0;
    UserCommandDepth = 0;
    ++PumpDepth;
    if (FCommands > 0) ++CommandPumpDepth;
}
TViewWorkPaused::~TViewWorkPaused() {
    ViewWorkDepth = FDepth;
    UserCommandDepth = FCommands;
    --PumpDepth;
    if (FCommands > 0) --CommandPumpDepth;
}
bool InEventPump() { return PumpDepth > 0; }
bool InCommandPump() { return CommandPumpDepth > 0; }
bool InViewWork() { return ViewWorkDepth > 0; }
bool InUserCommand() { return UserCommandDepth > 0; }

void ProcessMessages() {
    if (MessagesHoldDepth > 0 || !OnProcessMessages) return;
    // The handlers run here answer for their own failures, not the work that lets them run.
    TFailureScope theirs;
    const TViewWorkPaused paused;
    OnProcessMessages();
}

TPromptResult Prompt(TPromptKind kind, TPromptButtons buttons, const std::string& text, const std::string& caption) {
    // The hook takes the caption before the text, the reverse of this function's order.
    if (OnPrompt) return OnPrompt(kind, buttons, caption, text);
    switch (buttons) {
        case TPromptButtons::Ok: return TPromptResult::Ok;
        case TPromptButtons::OkCancel: return TPromptResult::Cancel;
        default: return TPromptResult::No;
    }
}

bool RunWithProgress(const std::string& caption, const std::function<void(const TProgressOnProgressChanged&)>& job,
                     const TProgressOnSetCancel& onCancel) {
    if (OnRunProgress) return OnRunProgress(caption, job, onCancel);
    // Without a window nobody can cancel: onCancel goes unused and the result is true.
    job([](double) {});
    return true;
}

int GetFileIconIndex(const std::string& fileName, bool isFolder, bool isDeleted) {
    return OnGetFileIconIndex ? OnGetFileIconIndex(fileName, isFolder, isDeleted) : 0;
}
