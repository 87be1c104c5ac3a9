// A stop that reaches reads made on threads the run flags do not reach: the library threads
// that write an ISO image or a disc, the media player's. A run that has such a thread read for
// it binds a flag of its own to that thread (TReadStopBinding, made on the reading thread);
// Stop or Cancel sets the flag from any thread. From then on the sector reader asks the bound
// thread's reads nothing more of the source: a read in progress ends between two of its
// pieces (within one request, however slowly the disk fails), and what it did not read is
// listed as unread, never noted as failed.
//
// While the question whether to stop a run is open (a TReadPause lives), a thread bound as
// pausable reads nothing either: its read waits between two of its pieces until the question
// is answered, as a saving on the engine's thread waits for it. Answered with Stop, the flag
// of every thread that waited is set, and its read ends as stopped.
#pragma once

#include <atomic>

class TReadStopBinding {
public:
    // Binds Stop (not owned; it outlives the binding) to the calling thread; nullptr binds
    // none. Pausable: the thread's reads wait while a TReadPause lives. Yields: the thread's
    // reads give way to the engine's thread: once that thread waits for the engine lock, the
    // flag is set (a read made for a view, which its owner reads again, never holds the
    // window behind it).
    explicit TReadStopBinding(std::atomic<bool>* Stop, bool Pausable = false, bool Yields = false);
    // Gives the thread back the binding it had before.
    ~TReadStopBinding();
    TReadStopBinding(const TReadStopBinding&) = delete;
    TReadStopBinding& operator=(const TReadStopBinding&) = delete;

private:
    std::atomic<bool>* FPrevious;
    bool FPreviousPausable;
    bool FPreviousYields;
};

// True when the flag bound to the calling thread is set. A pausable thread first waits while
// a TReadPause lives, unless the engine's thread waits for the engine lock meanwhile; a
// yielding thread's flag is set while the engine's thread waits for the engine lock.
bool ThreadReadsStopped();

// The stop flag bound to the calling thread; nullptr when none.
std::atomic<bool>* BoundReadStop();

// True when the calling thread reads for a run of its own (a flag bound to it as pausable:
// a saving's read beside the window's thread, an image or disc writer's): a request it makes
// goes out beside it, and is left to the source once the flag is set.
bool ThreadReadsForARun();

// How many reads wait in a pause just now.
int ReadsWaitingInPause();

// Pauses the reads of the pausable bound threads while it lives (made on the window's thread
// around the question whether to stop). Stop: the answer was to stop the run.
class TReadPause {
public:
    TReadPause();
    ~TReadPause();
    TReadPause(const TReadPause&) = delete;
    TReadPause& operator=(const TReadPause&) = delete;
    void Stop();
};

// Lives while the engine's thread waits for the engine lock that another thread holds: a
// paused read that holds it goes on, so that the question's window is never left waiting.
class TEngineThreadLockWait {
public:
    TEngineThreadLockWait();
    ~TEngineThreadLockWait();
    TEngineThreadLockWait(const TEngineThreadLockWait&) = delete;
    TEngineThreadLockWait& operator=(const TEngineThreadLockWait&) = delete;
};

// A Stop of the run on the engine's thread (an analysis, a search, a saving, image saving)
// asked for from any thread. The engine's thread handles no message while it reads with the
// engine lock held more than once (a saving holds it round every file read), so a Stop that
// waits for it there would wait for every failed request of that read. RequestRunStop sets
// an atomic flag instead: the sector reader looks at it between any two pieces of a read on
// the engine's thread, whatever lock it holds, drops the run flags there (as Stop does) and
// ends the read; what it did not read is listed as unread, never noted as failed.
void RequestRunStop();
// On the engine's thread: true once after RequestRunStop (the request is taken).
bool TakeRunStopRequest();
