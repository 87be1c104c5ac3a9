// A read of a found file or a drive made for a view (the data-stream page of a file, a mail,
// the hex viewer of a found file), beside the window's thread.
#pragma once

#include <cstdint>
#include <functional>

// Runs Work, which reads a found file or a drive, on a thread of its own while the window
// answers (RunOffGuiThread), its reads bound to stop once Abort answers true; on this thread
// when it may not wait for another (it holds the engine lock or holds messages). True when
// Work ran to its end unstopped. Its reads are a view's reads (TAbandonableRead): each request
// lends the engine lock while it is out, so a command takes the lock at once and abandons the
// read, and once Abort answers true a request out is left to the card and this returns at once.
// Work may outlive the call then: it keeps what it writes in state of its own (a shared_ptr it
// holds), never in the caller's frame. RequestBoundMs > 0 gives the work up once one request
// has been out that long (Unanswered, when given, tells whether it was). Its reads do not give
// way to the window's thread between requests: a walk cut short there would take part of
// what it reads for the whole.
bool RunViewRead(std::function<void()> Work, const std::function<bool()>& Abort, int64_t RequestBoundMs = 0,
                 bool* Unanswered = nullptr);

struct TFile;
// The bytes a found file takes on its drive (TFiles::GetSizeOnDisk), counted beside the
// window's thread as RunViewRead reads (an NTFS file's clusters come from its record); -1
// when it has none, or when the read was stopped by Abort or left to the card.
int64_t SizeOnDiskBeside(const TFile& aFile, const std::function<bool()>& Abort);
