// Decoding found bytes in a helper process, and the stop flag of work that runs off the GUI
// thread.
//
// Found files are hostile input. Outside libraries that decode them and have no record of
// being hardened against such input (FreeXL first) run in the helper program
// `davensil_decode`, built beside the program, one process per request, under limits on
// memory (address space), processor time, open files and written files, and a watchdog on
// the wall-clock time: a crash, an exhausted limit or a timeout ends the helper, never the
// program. Before it reads a byte the helper fences itself in (decode/dFence.h): a decoder
// taken over by hostile bytes opens no socket, writes or deletes no file, reads none of the
// user's files where the kernel has Landlock, and cannot touch another process. The helper
// is gone when RunDecodeHelper returns, whatever happened.
// The protocol and how to add a decoder: common/uDecodeProtocol.h and decode/davensil_decode.cpp.
//
// Work that the GUI runs on another thread (gui/uOffThread.h) is stopped through a
// flag that the thread sees as IsWorkCancelled(); long loops of the readers test it, and
// RunDecodeHelper stops its helper when it turns true. Work on the GUI thread itself (a
// preview, a thumbnail) says when it is no longer wanted through a TWorkStopScope.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/uDecodeProtocol.h"

// True when the work that runs on this thread was asked to stop (always false on a thread
// that runs no such work): its TWorkCancelScope's flag is set, or the innermost
// TWorkStopScope's test answers true.
bool IsWorkCancelled();

// Points IsWorkCancelled of this thread at Flag for its lifetime.
class TWorkCancelScope {
public:
    explicit TWorkCancelScope(const std::atomic<bool>* Flag);
    ~TWorkCancelScope();
    TWorkCancelScope(const TWorkCancelScope&) = delete;
    TWorkCancelScope& operator=(const TWorkCancelScope&) = delete;

private:
    const std::atomic<bool>* FPrevious;
};

// Says for its lifetime, on this thread, when the work that runs in it is no longer wanted
// (the preview moved on to another file): IsWorkCancelled answers ShouldStop, and a helper
// started in it is ended as soon as ShouldStop answers true, even while a helper started in
// a nested scope is running. ShouldStop must only read state of this thread: it is asked
// often, from the loops of the helpers that run inside the scope.
class TWorkStopScope {
public:
    explicit TWorkStopScope(std::function<bool()> ShouldStop);
    ~TWorkStopScope();
    TWorkStopScope(const TWorkStopScope&) = delete;
    TWorkStopScope& operator=(const TWorkStopScope&) = delete;

private:
    std::function<bool()> FShouldStop;
    const std::function<bool()>* FPrevious;
};

enum TDecodeStatus : int {
    dsOk,        // the helper finished and answered
    dsFailed,    // the helper finished: the bytes are not of its kind, or damaged
    dsCrashed,   // the helper died on a signal (a fault inside the decoder)
    dsLimit,     // the helper ran out of memory or processor time
    dsTimeout,   // the watchdog stopped a helper that took too long
    dsStopped,   // the caller asked to stop (the user moved on), or the program is ending
    dsNoHelper   // the helper program is missing or could not be started
};

// The most tasks (its first thread included) a helper whose kind may start threads runs at
// once; it is refused more (decode/dFence.h).
inline constexpr int MaxDecodeHelperThreads = 32;

struct TDecodeLimits {
    uint64_t MemoryBytes = 768ull * 1024 * 1024;  // address space of the helper
    int CpuSeconds = 30;                          // processor time of the helper
    int WallMilliseconds = 30000;                 // the watchdog
    uint64_t MaxAnswerBytes = 512ull * 1024 * 1024;
    // Frames of the answer, each held with its bookkeeping: a helper that floods its pipe with
    // empty frames is stopped here, not by the bytes (a workbook answers one per sheet).
    uint32_t MaxAnswerFrames = 1u << 17;
    // The helper may start threads (never processes: it fences itself in), at most
    // MaxDecodeHelperThreads. Only for a kind whose library starts threads of its own; the
    // others run under a process limit of nil.
    bool Threads = false;
};

struct TDecodeAnswer {
    TDecodeStatus Status = dsNoHelper;
    int Signal = 0;         // the signal that ended the helper, when one did
    std::string Message;    // the helper's own word on a failure
    std::vector<decodeproto::TFrame> Frames;  // without the closing "DONE"
    // The first frame with the tag; null when none.
    const decodeproto::TFrame* Find(uint32_t Tag) const;
};

// Error codes of the helper's "ERR " frame (a 32-bit code, then a message string).
inline constexpr uint32_t DecodeErrorUnreadable = 1;  // not of the kind, damaged, encrypted ...
inline constexpr uint32_t DecodeErrorMemory = 2;      // an allocation failed under the limit
inline constexpr uint32_t DecodeErrorUsage = 3;       // an unknown kind or bad arguments

// Runs `davensil_decode Kind Args...` over Size bytes at Data and collects its frames.
// ShouldStop (when set, else IsWorkCancelled) is asked about every 20 ms while the helper
// runs; true stops the helper at once, as do the TWorkStopScope it was started in and
// StopDecodeHelpers. The answer holds at most Limits.MaxAnswerBytes in at most
// Limits.MaxAnswerFrames frames; a helper that sends more is stopped (dsLimit). A request whose helper crashed, ran out of its limits
// or timed out is answered the same again, without a helper, for the rest of the run.
TDecodeAnswer RunDecodeHelper(const std::string& Kind, const void* Data, size_t Size,
                              const std::vector<std::string>& Args = {}, const TDecodeLimits& Limits = {},
                              const std::function<bool()>& ShouldStop = {});

// The same over bytes already in a memory file Fd sealed against writing, shrinking and
// growing (memfd_create with F_SEAL_WRITE, F_SEAL_SHRINK and F_SEAL_GROW), which the helper
// reads as its standard input: a large found file reaches the helper without the program
// holding it in its own memory. BytesKey is a hash of the file's bytes, for the memory of
// failed requests. Fd stays the caller's; an unsealed file is refused (dsNoHelper).
TDecodeAnswer RunDecodeHelperOnMemoryFile(const std::string& Kind, int Fd, size_t BytesKey,
                                          const std::vector<std::string>& Args = {}, const TDecodeLimits& Limits = {},
                                          const std::function<bool()>& ShouldStop = {});

// Ends every helper that runs now, at once, on any thread: their requests answer dsStopped
// (when the program ends). Requests made afterwards run as usual.
void StopDecodeHelpers();

// Where the helper program is: beside the running executable, else in the build folder
// the program was built in; empty when neither exists.
std::string DecodeHelperPath();

// How many helper processes this run has started (for tests and benchmarks).
int DecodeHelperRuns();

// A short English account of a failed request for logs and tests ("crashed (signal 11)").
std::string DecodeStatusText(const TDecodeAnswer& Answer);
