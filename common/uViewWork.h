// The window's thread never waits for a device. A view (a preview, a thumbnail, the prognosis
// of a found file, the hex viewer of a found file, a file's data-stream page) reads found
// files and drives only on threads of its own, whose requests lend the engine lock while they
// are out (engine/e_uEngineLock.h); a command the user gave (analysis, saving, F5, the sector
// tools, the beginning-of-file dialog, mounting ...) runs on the window's thread, and each of
// its device requests goes out beside it while the window's thread waits in a pump of events
// (OnDeviceWait, engine/e_uEngineLock.h). A TUserCommand marks the stretch of the window's
// thread that runs such a command; a TViewWork marks the stretch that makes a view; the
// events handled inside either (TViewWorkPaused: every pump of events) are neither's. A
// device read made on the window's thread itself, whoever asks for it, is a fault: the sector
// reader tells OnWindowThreadDeviceRead (the tests bind it to fail their run; the program
// binds nothing). All nest.
#pragma once

class TViewWork {
public:
    // On false: marks nothing (a view that reads here by design, at the user's command).
    explicit TViewWork(bool On = true);
    ~TViewWork();
    TViewWork(const TViewWork&) = delete;
    TViewWork& operator=(const TViewWork&) = delete;

private:
    bool FOn;
};
// A command the user asked for, run with its progress: the device reads it asks for while it
// lives are its own (they go out beside the window's thread).
class TUserCommand {
public:
    // On false: marks nothing (a command that reads no device on the window's thread).
    explicit TUserCommand(bool On = true);
    ~TUserCommand();
    TUserCommand(const TUserCommand&) = delete;
    TUserCommand& operator=(const TUserCommand&) = delete;

private:
    bool FOn;
};
class TViewWorkPaused {
public:
    TViewWorkPaused();
    ~TViewWorkPaused();
    TViewWorkPaused(const TViewWorkPaused&) = delete;
    TViewWorkPaused& operator=(const TViewWorkPaused&) = delete;

private:
    int FDepth;
    int FCommands;
};
// True while a TViewWork of the calling thread lives and is not paused.
bool InViewWork();
// True while a TUserCommand of the calling thread lives and is not paused.
bool InUserCommand();
// True while the calling thread handles events inside a pump of some work of its own that
// waits there (a TViewWorkPaused lives): what starts a wait of its own then would hold that
// work back until it ended.
bool InEventPump();
// True while the calling thread handles events inside a pump that a user's command of its own
// waits in: a view that would wait here for a device holds that command back.
bool InCommandPump();
// Called by the sector reader before a device read made on the window's thread itself, with
// the drive and whether a view's work made it.
extern void (*OnWindowThreadDeviceRead)(const char* Drive, bool InView);
