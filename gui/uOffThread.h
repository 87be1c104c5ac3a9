// Long work of the preview (parsing a found file, decoding it in the helper process) and a
// saving's file read run on a thread of their own while the GUI thread goes on handling
// events, so the window answers keys and clicks during them and a new selection or Stop
// stops them.
//
// The work must not touch a widget or any object the GUI thread may change meanwhile: it
// takes copies of what it reads (the found bytes, a password) and writes its results into
// variables of the caller that nothing else sees until it has ended. Readers test
// IsWorkCancelled() (common/uDecodeHelper.h) in their long loops, and a helper process is
// stopped when it turns true.
#pragma once

#include <functional>

class QWidget;

// Runs Work on another thread and handles this thread's events until it has ended. After
// events were handled ShouldStop is asked; once it answers true the work is told to stop
// (IsWorkCancelled) and is waited for, events still handled. True when the work ran to its
// end without being told to stop. The caller's frame may be gone when it returns (check a
// QPointer); the work itself always has ended.
//
// MayLeave, when given, is asked while the work is told to stop and has not ended, until it
// answers true: it lets the work go without waiting for its source (it abandons a view's
// read whose request is out, see TEngineLock). The work is still waited for: an abandoned
// read comes back as soon as the engine lock is free, never leaving a thread behind.
bool RunOffGuiThread(const std::function<void()>& Work, const std::function<bool()>& ShouldStop,
                     const std::function<bool()>& MayLeave = {});

// The part of a window that stands for the window in front of the window's thread's waits for
// a device while no dialog is in front: the progress of an analysis in the main window's
// status bar, with its Stop. A wait then puts no window of its own in front (its progress is
// shown already), and that part takes the user's clicks from the wait's start: its Stop asks
// whether to stop at once, and a run stopped so leaves the request to the device. The rest of
// its window waits as every window behind. nullptr: none.
void SetDeviceWaitFront(QWidget* Front);
