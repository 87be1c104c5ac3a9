// One way to note a failure. A routine that cannot do its work (a read that fails, a caught
// exception) keeps returning its neutral value, and says where and why with NoteFailure.
// The note goes to the report of whoever runs the work: the save account of a recovery,
// the summary of an analysis, the log of a run. That caller owns a TFailureReport and lends
// it to everything it calls with a TFailureScope; scopes nest, and a note reaches the
// innermost report and every report outside it. A command the user started opens a
// last-resort scope: it takes the notes no work inside it took (the work tells its own),
// and notes go no further out. Events handled in the middle of some work run inside a
// scope without a report: a window's handler answers for its own failures, an analysis
// that lets it run does not. A note that no report takes goes to the thread's
// unheard-failure host (the window shows it once the handler that made it has returned);
// with no host it goes nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TFailure {
    std::string Where;  // the routine or object: "ReadSectors /dev/sdb", "FAT file data"
    std::string Why;    // what went wrong: "sectors 2048-2303: Input/output error"
};

struct TFailureReport {
    // The first notes, in order (at most kKept); Count counts them all.
    std::vector<TFailure> Items;
    int64_t Count = 0;
    // Sector reads seen while the report listened, and how many of them failed (could
    // not open the drive, or stopped on an error before the bytes asked for).
    int64_t Reads = 0;
    int64_t FailedReads = 0;
    int64_t UnreadBytes = 0;  // bytes asked for that failed reads did not deliver
    static constexpr size_t kKept = 200;

    bool Empty() const { return Count == 0; }
    // True when reads were made and not one of them delivered anything.
    bool AllReadsFailed() const { return Reads > 0 && FailedReads == Reads; }
    void Add(std::string_view Where, std::string_view Why);
    void Clear() { *this = TFailureReport(); }
    // Up to MaxLines notes, one a line ("where: why"), and "..." when more were noted.
    std::string Text(size_t MaxLines = 10) const;
};

class TFailureScope {
public:
    enum TKind { Nested, LastResort };
    // Nested: notes go on to the scopes outside as well. LastResort: the report takes only
    // what no report inside it took, and notes stop here.
    explicit TFailureScope(TFailureReport& Report, TKind Kind = Nested);
    // No report: what is noted inside goes where a note made with no scope open goes.
    TFailureScope();
    ~TFailureScope();
    TFailureScope(const TFailureScope&) = delete;
    TFailureScope& operator=(const TFailureScope&) = delete;

private:
    TFailureReport* report_;
    TFailureScope* outer_;
    TKind kind_;
    friend void NoteFailure(std::string_view, std::string_view);
    friend void NoteRead(bool, int64_t);
    friend bool FailuresListened();
};

// Notes one failure in every report that listens on this thread.
void NoteFailure(std::string_view Where, std::string_view Why);
// Inside a catch block: notes the exception being handled ("unknown error" for one that is
// not a std::exception) as the why.
void NoteCaughtException(std::string_view Where);
// Inside a catch block: the text of the exception being handled ("unknown error" for one
// that is not a std::exception), for a message that names the failure.
std::string CaughtExceptionText();
// Counts one sector read (the sector reader calls it): Failed with the bytes it lacked.
void NoteRead(bool Failed, int64_t UnreadBytes);
// True when some report listens on this thread (inside a barrier without a report: false).
bool FailuresListened();

// Where the notes go that no report listens to on the calling thread (the window's thread
// installs it); an empty function takes it away again.
void SetUnheardFailureHost(std::function<void(const TFailure&)> Host);
