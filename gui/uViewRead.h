// A read of a found file or a drive made for a view (the data-stream page of a file, a mail,
// the hex viewer of a found file), beside the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QObject;

struct TAbandonableRead;

// A card that has answered no request for this long while a view's request waits for it is
// silent: a view given up on it says that the card is not answering.
inline constexpr int64_t kCardSilentMs = 8000;

// Tells, from the wait of a view's read (asked at its steady ticks), whether the card the read
// goes to has fallen silent: its request has been out longer than a bound while the card
// answered no request at all, of this read or of another. A slow card that answers is no
// silent card: a request waiting behind others out, or work whose requests add up to a long
// time, is not given up while the card answers. The bound grows with the card's pace (twice
// the longest a request of it waited for its answer lately, a silence not counted), up to
// kCardSilentMs: a short bound that leaves a file the card holds for later leaves nothing on a
// card whose every answer takes longer. Drive is the drive string the read goes to (empty:
// unknown, its own request's time counts).
class TCardSilence {
public:
    explicit TCardSilence(std::string Drive);
    bool Silent(const TAbandonableRead& Read, int64_t BoundMs);
    // A read that met its card with its requests for views at their bound (kMaxHungReads,
    // TAbandonableRead::SourceSilent) waits here, the window answering, while the card still
    // answers: true once one of them was answered (the read is to be made again), false when
    // the card is silent (BoundMs, as above) or Unwanted answers true.
    bool WaitWhileBusy(int64_t BoundMs, const std::function<bool()>& Unwanted);

private:
    // How long the card has been silent past the bound (0: not past it) while Read's request
    // waits (none: since its last answer), learning its pace on the way.
    int64_t Look(const TAbandonableRead* Read, int64_t BoundMs);
    std::string FDrive;
    int64_t FRequestSince = -1;  // when the request seen out at the last look went out
};
// The one way a view given up because its card did not answer (a thumbnail, the pane's
// preview, a prognosis) learns that the card answers again: Again runs on the window's thread
// once a request of the device that holds Drive has been answered with bytes since this call
// and none of its requests is out any longer (a card that still holds one would only hold the
// next one too). It runs once, and not at all when Owner went first.
void WhenCardAnswers(const std::string& Drive, const QObject* Owner, std::function<void()> Again);

// The drive string the reads of drive DriveNumber go to; empty when there is no such drive.
std::string DriveSource(int DriveNumber);

// Runs Work, which reads a found file or a drive, on a thread of its own while the window
// answers (RunOffGuiThread), its reads bound to stop once Abort answers true; on this thread
// when it may not wait for another (it holds the engine lock or holds messages). True when
// Work ran to its end unstopped. Its reads are a view's reads (TAbandonableRead): each request
// lends the engine lock while it is out, so a command takes the lock at once and abandons the
// read, and once Abort answers true a request out is left to the card and this returns at once.
// Work may outlive the call then: it keeps what it writes in state of its own (a shared_ptr it
// holds), never in the caller's frame. RequestBoundMs > 0 gives the work up once the card of
// Drive has been silent that long (TCardSilence; Unanswered, when given, tells whether it
// was), and makes it again when it met the card busy (TCardSilence::WaitWhileBusy). Its reads
// do not give way to the window's thread between requests: a walk cut short there would take
// part of what it reads for the whole.
bool RunViewRead(std::function<void()> Work, const std::function<bool()>& Abort, int64_t RequestBoundMs = 0,
                 bool* Unanswered = nullptr, const std::string& Drive = {});

struct TFile;
// The bytes a found file takes on its drive (TFiles::GetSizeOnDisk), counted beside the
// window's thread as RunViewRead reads (an NTFS file's clusters come from its record); -1
// when it has none, or when the read was stopped by Abort or left to the card.
int64_t SizeOnDiskBeside(const TFile& aFile, const std::function<bool()>& Abort);
