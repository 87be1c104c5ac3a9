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

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Whether Error, of a read or an open of a source, says that the source itself went rather
// than a place of it: its card was taken out, its image file removed, or the file system that
// gave it is gone (a FUSE layer whose process died: a request out then is aborted, and every
// one after finds no connection).
inline constexpr int kSourceGoneErrors[] = {ENOENT, ENODEV, ENXIO, ENOMEDIUM, ENOTCONN, ECONNABORTED};
bool IsSourceGoneError(int Error);
// A note of the sector reader (its Where), whose sectors are among the unreadable runs.
bool IsReadNote(std::string_view Where);

struct TFailure {
    std::string Where;  // the routine or object: "ReadSectors /dev/sdb", "FAT file data"
    std::string Why;    // what went wrong: "sectors 2048-2303: Input/output error"
};

// A run of sectors, First to Last inclusive.
struct TSectorRange {
    uint64_t First = 0, Last = 0;
    bool operator==(const TSectorRange&) const = default;
};
// Sorts the runs and joins those that overlap or touch: every sector is named once, the
// runs come in order and never overlap. Every list of unreadable places goes through it.
void MergeSectorRanges(std::vector<TSectorRange>& Ranges);
// "sector 7", "sectors 10-11", a list joined by ", " (at most MaxRanges, then ", ...").
std::string SectorRangesText(const std::vector<TSectorRange>& Ranges, size_t MaxRanges = SIZE_MAX);

// Sectors of one drive string (counted in Unit bytes) that could not be read, and why.
struct TUnreadPlaces {
    std::string Drive;
    int64_t Unit = 512;
    std::string Why;                    // the error of the first of them
    std::vector<TSectorRange> Ranges;   // merged
};

struct TFailureReport {
    // The first notes, in order (at most kKept); Count counts them all.
    std::vector<TFailure> Items;
    int64_t Count = 0;
    int64_t OtherCount = 0;  // of them, the notes that are not a failed read of sectors
    // Sector reads seen while the report listened, and how many of them failed (could
    // not open the drive, or stopped on an error before the bytes asked for).
    int64_t Reads = 0;
    int64_t FailedReads = 0;
    int64_t UnreadBytes = 0;  // bytes of the sectors that could not be read
    // The sectors that could not be read, per drive string, merged: a sector read (and
    // failed) twice is named once, and neighbouring failed reads make one run.
    std::vector<TUnreadPlaces> Unread;
    static constexpr size_t kKept = 200;
    static constexpr size_t kKeptRanges = 100000;  // runs kept per drive string

    bool Empty() const { return Count == 0; }
    // True when reads were made and not one of them delivered anything.
    bool AllReadsFailed() const { return Reads > 0 && FailedReads == Reads; }
    void Add(std::string_view Where, std::string_view Why);
    void Clear() { *this = TFailureReport(); }
    // Up to MaxLines notes, one a line ("where: why", the why alone for a note of no place; a
    // note made again is said once), and
    // "..." when more were noted.
    std::string Text(size_t MaxLines = 10) const;
    // Adds sectors that could not be read to Unread.
    void AddUnread(std::string_view Drive, int64_t Unit, uint64_t First, uint64_t Last, std::string_view Why);
    // How many sectors could not be read, and in how many runs (over every drive string).
    int64_t UnreadSectors() const;
    int64_t UnreadRuns() const;
    // The bytes of those sectors, each counted once (UnreadBytes counts a sector again
    // each time a read of it fails).
    int64_t UnreadPlacesBytes() const;
    // The places of the run: the unreadable runs of each drive string and sector size
    // ("sectors 2563-2570, 2600: Input/output error"; "sector 0 (4096-byte sectors): ..." when the
    // report holds more than one sector size), then the other notes ("where: why"), at most
    // MaxPlaces of them, and "..." when more were noted.
    std::vector<std::string> Places(size_t MaxPlaces = 5) const;
    // Places joined by Separator.
    std::string PlacesText(size_t MaxPlaces = 5, std::string_view Separator = "; ") const;
    // How many places PlacesText can name: the unreadable runs and the other notes.
    int64_t PlacesCount() const;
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
    friend void NoteUnreadable(std::string_view, int64_t, uint64_t, uint64_t, std::string_view);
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
// Notes sectors First to Last of Drive (counted in Unit bytes) as unreadable in the reports
// that take a note made here (the sector reader calls it beside NoteFailure).
void NoteUnreadable(std::string_view Drive, int64_t Unit, uint64_t First, uint64_t Last, std::string_view Why);
// True when some report listens on this thread (inside a barrier without a report: false).
bool FailuresListened();

// The scopes open on the calling thread, for a thread that does a part of its work while it
// waits (TLentFailureScopes).
TFailureScope* OpenFailureScopes();
// Lends Scopes (OpenFailureScopes of a thread that waits for the calling one, and keeps them
// open meanwhile) to the calling thread while it lives: what is noted here reaches the
// reports that listen there, as if the waiting thread had noted it. The waiting thread notes
// nothing in those reports meanwhile (what its handlers note goes to their own scopes).
class TLentFailureScopes {
public:
    explicit TLentFailureScopes(TFailureScope* Scopes);
    ~TLentFailureScopes();
    TLentFailureScopes(const TLentFailureScopes&) = delete;
    TLentFailureScopes& operator=(const TLentFailureScopes&) = delete;

private:
    TFailureScope* own_;
};

// Where the notes go that no report listens to on the calling thread (the window's thread
// installs it); an empty function takes it away again.
void SetUnheardFailureHost(std::function<void(const TFailure&)> Host);
