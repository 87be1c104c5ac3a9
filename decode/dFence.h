// The fence the decoding helper puts itself in before it touches a found byte (dFence.cpp).
//
// A decoder taken over by hostile bytes can then do no more than the helper needs: read the
// bytes it was given (its standard input, a sealed memory file), write its answer to the
// pipe on its standard output, and read the libraries, fonts, sound fonts and modules the
// decoders load. It cannot open a network or local socket, open a file for writing, create,
// truncate, rename or delete files, inspect, signal or change another process (its limits,
// priorities, scheduling or memory), change its own parent-death signal, reach memory or
// queues shared between processes, make the kernel signal another process for it (an owner
// or O_ASYNC on a file, which the filter refuses on every kernel), start a process or a
// program, or start a thread unless its kind needs threads (and then no more than
// MaxDecodeHelperThreads at once, whichever user runs it); it holds no capability, and
// gains none (no-new-privileges). Where the kernel has Landlock, reading is limited to the
// folders the libraries need: the user's files cannot be read either.
#pragma once

#include <string>

#include "decode/dDecoders.h"

struct TDecodeFence {
    bool Filter = false;        // the system-call filter binds the process
    bool NoCapabilities = false;  // every capability dropped
    int LandlockAbi = 0;        // the Landlock version whose read-only rules bind it; 0: none
    bool OwnUserNamespace = false;  // in a user namespace of its own
    bool SignalsScoped = false;     // Landlock also keeps its signals inside (kernels from 6.12)
    bool ThreadsBound = false;      // a kind that may start threads: no more than MaxDecodeHelperThreads
};

// Fences the calling process in, for good. Threads: whether it may start threads.
// ScopeSignals: whether Landlock, where the kernel has its signal scope, also keeps the
// helper's signals inside (always, but in the test build's probe of the filter alone). False
// when no-new-privileges, the capabilities or the filter could not be set: the helper then
// decodes nothing. Landlock is used where the kernel has it and skipped where it has not.
bool PutUpDecodeFence(bool Threads, bool ScopeSignals = true);

// The OpenImageIO module beside the running helper: the picture decoders load it, and the
// fence lets it (the file only) be read. Empty when the helper's own path is unknown.
std::string OpenImageIOModulePath();

// What PutUpDecodeFence put up.
const TDecodeFence& DecodeFence();

// The probe of the fence ("fence-probe" and "fence-probe-threads"; the test build of the
// helper also has "fence-probe-unscoped", behind the fence without Landlock's signal scope),
// which runs like any decoder after the fence is up: it tries what a decoder taken over by
// hostile bytes would try (a socket, writing, truncating, renaming and deleting the file
// Args[0], reading it, ptrace, signals, memory, limits and priorities of the parent, a
// signal sent by the kernel through a pipe's owner and O_ASYNC, clearing its own
// parent-death signal, the program's terminal, a process, a program, a thread, a thousand
// threads at once) and what the libraries need (reading a library folder and the bytes by
// their path, reading and lowering its own limits, the flags, duplicates and locks of its own
// files), and answers a "PROB" frame per try: the try's name and its result (0 when it
// succeeded, else the errno), then "FENC" (filter, capabilities held, no-new-privileges, Landlock version, own user
// namespace, Landlock's signal scope). The program never asks for it;
// tests/common/test_decode_fence.cpp does.
bool ProbeDecodeFence(const TDecodeInput& In, TDecodeOutput& Out);
