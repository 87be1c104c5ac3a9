// A file read of a saving made beside the engine's thread. A file's read holds the engine
// lock from its first sector to its last, and the engine's thread handles no message while
// it holds the lock: on a dying disk a Stop pressed then would wait for every failed request
// of the read. ReadAside runs such a read on a thread of its own instead, while the engine's
// thread handles messages (OnRunOffThread): the Stop button is seen during the read, the
// question whether to stop pauses it (it is bound as pausable), and a stop of the run ends it
// between two of its pieces through its bound stop flag. What the read notes reaches the
// reports that listen on the engine's thread. A handler that reads meanwhile waits for the
// engine lock as it would for any other thread's read.
#pragma once

#include <functional>

// True where a read is to be made aside: on the engine's thread with neither the engine lock
// nor a hold on messages held, a saving going on, OnRunOffThread set, and no other read aside
// under way.
bool CanReadAside();
// Where CanReadAside: runs Read (which takes the engine lock itself) beside the engine's
// thread, handling messages until it is done, and true; an exception it throws is thrown here.
// Elsewhere false, with nothing run.
bool ReadAside(const std::function<void()>& Read);
