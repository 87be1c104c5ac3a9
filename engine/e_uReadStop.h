// A stop that reaches reads made on threads the run flags do not reach: the library threads
// that write an ISO image or a disc, the media player's. A run that has such a thread read for
// it binds a flag of its own to that thread (TReadStopBinding, made on the reading thread);
// Stop or Cancel sets the flag from any thread. From then on the sector reader asks the bound
// thread's reads nothing more of the source: a read in progress ends between two of its
// pieces (within one request, however slowly the disk fails), and what it did not read is
// listed as unread, never noted as failed.
#pragma once

#include <atomic>

class TReadStopBinding {
public:
    // Binds Stop (not owned; it outlives the binding) to the calling thread; nullptr binds none.
    explicit TReadStopBinding(const std::atomic<bool>* Stop);
    // Gives the thread back the binding it had before.
    ~TReadStopBinding();
    TReadStopBinding(const TReadStopBinding&) = delete;
    TReadStopBinding& operator=(const TReadStopBinding&) = delete;

private:
    const std::atomic<bool>* FPrevious;
};

// True when the flag bound to the calling thread is set.
bool ThreadReadsStopped();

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
