// The single-instance channel. The first instance listens on a Unix-domain socket named
// after the channel in the user's runtime folder; a second start connects, writes its first
// command-line argument (UTF-16LE code units, no terminator, no length field: the message
// ends when the writer closes) and exits. A listener thread accepts each connection, checks
// that the peer runs under the same user id, reads one bounded message, keeps it in the
// channel's queue (the "mailslot") and signals the main form, which reads the queue on the
// main thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

inline constexpr const char* CommandChannelName = "Tolvar Davensil 3.9 FileCommand";
inline constexpr const char* AppTitle = "Tolvar Davensil 3.9";
// A message longer than this (in bytes) is refused as a whole.
inline constexpr size_t MaxChannelMessageBytes = 64 * 1024;

// The socket path: $XDG_RUNTIME_DIR/<channel name>, or /tmp/davensil-<uid>/<channel name>
// when the runtime folder is unset, not ours, open to others or too long for a socket name.
// The fallback folder is created with mode 0700. Empty when no safe folder can be had.
std::string CommandChannelPath();

// The peer of a connection may talk to us only when it runs under our own user id.
bool IsPeerAllowed(uid_t peerUid, uid_t ownUid);

// UTF-8 text <-> the channel's UTF-16LE body. Decoding refuses an odd byte count, an
// unpaired surrogate and a NUL code unit.
std::string EncodeChannelMessage(const std::string& utf8);
std::optional<std::string> DecodeChannelMessage(const std::string& bytes);

class TCommandChannel {
public:
    enum class TOpenResult { First, Second, Failed };

    TCommandChannel() = default;
    ~TCommandChannel();
    TCommandChannel(const TCommandChannel&) = delete;
    TCommandChannel& operator=(const TCommandChannel&) = delete;

    // Becomes the first instance by binding the socket at Path (a socket file left by an
    // instance that crashed is replaced), or finds that another instance runs: it holds the
    // lock file beside the socket.
    TOpenResult Open(const std::string& path);
    // Second instance: writes one message to the instance listening at Path.
    static bool Send(const std::string& path, const std::string& utf8Argument);

    // Starts the listener thread; OnSignal is called on that thread once per message kept.
    void Start(std::function<void()> onSignal);
    // The oldest waiting message, or nothing when none waits.
    std::optional<std::string> ReadMailslot();
    size_t PendingCount();
    // Stops listening: the thread ends, the socket file is removed. Safe to call twice.
    void Close();
    bool IsOpen() const { return ListenFd >= 0; }

    // Messages refused so far (another user, too long, malformed); for the log and tests.
    std::atomic<int> RefusedCount{0};
    // The user id a peer must have; our own unless a test pretends otherwise.
    uid_t OwnUid = static_cast<uid_t>(-1);

private:
    void Run();
    void Serve(int fd);

    int ListenFd = -1;
    int LockFd = -1;
    int WakeFd[2] = {-1, -1};
    std::string Path;
    std::thread Listener;
    std::mutex Lock;
    std::deque<std::string> Queue;
    std::function<void()> OnSignal;
};

// The process-wide channel of the running first instance.
extern TCommandChannel CommandMailslot;

// A waiting command, taken apart.
struct TAutoplayCommand {
    enum TKind { acNone, acDrive, acMount } Kind = acNone;
    std::string Argument;  // the drive name after "drive_", the image path after "dsk_file "
};
// "drive_" (prefix without regard to case) followed by at least one character;
// "dsk_file " (prefix without regard to case) with more than 10 characters in all;
// anything else is no command. Lengths count characters, not bytes.
TAutoplayCommand ParseAutoplayCommand(const std::string& utf8);
