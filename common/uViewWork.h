// The window's thread never waits for a device. A view (a preview, a thumbnail, the hex
// viewer of a found file, a file's data-stream page) reads found files and drives only on
// threads of its own, whose requests lend the engine lock while they are out
// (engine/e_uEngineLock.h). A TViewWork marks the stretch of the window's thread that makes
// a view; the events handled inside it (TViewWorkPaused: every pump of events) are no
// view's. A device read made where a TViewWork lives is a fault of the view: the sector
// reader tells OnDeviceReadInViewWork (the tests bind it to fail their run; the program
// binds nothing). Both nest.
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
class TViewWorkPaused {
public:
    TViewWorkPaused();
    ~TViewWorkPaused();
    TViewWorkPaused(const TViewWorkPaused&) = delete;
    TViewWorkPaused& operator=(const TViewWorkPaused&) = delete;

private:
    int FDepth;
};
// True while a TViewWork of the calling thread lives and is not paused.
bool InViewWork();
// Called by the sector reader before a device read made in a view's work, with the drive.
extern void (*OnDeviceReadInViewWork)(const char* Drive);
