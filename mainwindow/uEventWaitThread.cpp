#include "mainwindow/uEventWaitThread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <QString>

TCommandChannel CommandMailslot;

namespace {

bool IsPrivateFolder(const std::string& dir, uid_t uid) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

bool FitsSocketName(const std::string& path) {
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    if (path.empty() || !FitsSocketName(path)) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Writes all of Data; false on any failure (a peer that went away included).
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int ConnectTo(const std::string& path) {
    sockaddr_un addr{};
    if (!MakeAddress(path, addr)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string CommandChannelPath() {
    const uid_t uid = ::geteuid();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string dir = runtime;
        std::string path = dir + "/" + CommandChannelName;
        if (IsPrivateFolder(dir, uid) && FitsSocketName(path)) return path;
    }
    std::string dir = "/tmp/davensil-" + std::to_string(uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!IsPrivateFolder(dir, uid)) return {};
    std::string path = dir + "/" + CommandChannelName;
    return FitsSocketName(path) ? path : std::string();
}

bool IsPeerAllowed(uid_t peerUid, uid_t ownUid) {
    return peerUid == ownUid && peerUid != static_cast<uid_t>(-1);
}

std::string EncodeChannelMessage(const std::string& utf8) {
    const std::u16string units = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

std::optional<std::string> DecodeChannelMessage(const std::string& bytes) {
    if (bytes.size() % 2 != 0 || bytes.size() > MaxChannelMessageBytes) return std::nullopt;
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u == 0) return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return QString::fromStdU16String(units).toStdString();
}

TCommandChannel::~TCommandChannel() { Close(); }

TCommandChannel::TOpenResult TCommandChannel::Open(const std::string& path) {
    if (ListenFd >= 0) return TOpenResult::Failed;
    sockaddr_un addr{};
    if (!MakeAddress(path, addr)) return TOpenResult::Failed;
    // The first instance holds an exclusive lock on "<path>.lock" for as long as it runs;
    // the lock goes with the process, so a crashed instance leaves no live lock behind.
    int lockFd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return TOpenResult::Failed;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(lockFd);
        return err == EWOULDBLOCK ? TOpenResult::Second : TOpenResult::Failed;
    }
    // A socket file left by an instance that crashed is replaced; anything else is not ours.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(lockFd);
            return TOpenResult::Failed;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::close(lockFd);
        return TOpenResult::Failed;
    }
    // The socket file is created without any rights for group and others.
    const mode_t old = ::umask(077);
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 16) != 0 || ::pipe2(WakeFd, O_CLOEXEC) != 0) {
        ::close(fd);
        ::close(lockFd);
        if (rc == 0) ::unlink(path.c_str());
        return TOpenResult::Failed;
    }
    ListenFd = fd;
    LockFd = lockFd;
    Path = path;
    if (OwnUid == static_cast<uid_t>(-1)) OwnUid = ::geteuid();
    return TOpenResult::First;
}

bool TCommandChannel::Send(const std::string& path, const std::string& utf8Argument) {
    const std::string body = EncodeChannelMessage(utf8Argument);
    if (body.size() > MaxChannelMessageBytes) return false;
    // The first instance may hold its lock a moment before it listens.
    int fd = ConnectTo(path);
    for (int attempt = 0; fd < 0 && attempt < 20; ++attempt) {
        ::usleep(100 * 1000);
        fd = ConnectTo(path);
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, body.data(), body.size());
    ::shutdown(fd, SHUT_WR);
    // Wait until the listener has read the message and closed its end, so that the caller
    // may exit at once without the message being cut.
    pollfd p{fd, POLLIN, 0};
    if (ok && ::poll(&p, 1, 5000) > 0) {
        char c;
        while (::recv(fd, &c, 1, 0) > 0) {
        }
    }
    ::close(fd);
    return ok;
}

void TCommandChannel::Start(std::function<void()> onSignal) {
    if (ListenFd < 0 || Listener.joinable()) return;
    OnSignal = std::move(onSignal);
    Listener = std::thread([this] { Run(); });
}

void TCommandChannel::Run() {
    for (;;) {
        pollfd fds[2] = {{ListenFd, POLLIN, 0}, {WakeFd[0], POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(fd);
        ::close(fd);
    }
}

void TCommandChannel::Serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !IsPeerAllowed(cred.uid, OwnUid)) {
        ++RefusedCount;
        return;
    }
    // One message per connection, read until the writer closes; a writer gets two seconds
    // for the whole message, a long one is cut off and its message dropped.
    std::string body;
    char buffer[8192];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ++RefusedCount;
            return;
        }
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ++RefusedCount;
            return;
        }
        if (n == 0) break;
        if (body.size() + static_cast<size_t>(n) > MaxChannelMessageBytes) {
            ++RefusedCount;
            return;
        }
        body.append(buffer, static_cast<size_t>(n));
    }
    std::optional<std::string> text = DecodeChannelMessage(body);
    if (!text) {
        ++RefusedCount;
        return;
    }
    {
        std::lock_guard<std::mutex> g(Lock);
        Queue.push_back(std::move(*text));
    }
    if (OnSignal) OnSignal();
}

std::optional<std::string> TCommandChannel::ReadMailslot() {
    std::lock_guard<std::mutex> g(Lock);
    if (Queue.empty()) return std::nullopt;
    std::string s = std::move(Queue.front());
    Queue.pop_front();
    return s;
}

size_t TCommandChannel::PendingCount() {
    std::lock_guard<std::mutex> g(Lock);
    return Queue.size();
}

void TCommandChannel::Close() {
    if (WakeFd[1] >= 0) {
        char c = 1;
        (void)!::write(WakeFd[1], &c, 1);
    }
    if (Listener.joinable()) Listener.join();
    if (ListenFd >= 0) {
        ::close(ListenFd);
        ListenFd = -1;
        ::unlink(Path.c_str());
    }
    for (int& fd : WakeFd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (LockFd >= 0) {
        ::close(LockFd);
        LockFd = -1;
    }
    OnSignal = nullptr;
}

TAutoplayCommand ParseAutoplayCommand(const std::string& utf8) {
    TAutoplayCommand c;
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (s.left(9).toLower() == QLatin1String("dsk_file ")) {
        if (s.size() > 10) {
            c.Kind = TAutoplayCommand::acMount;
            c.Argument = s.mid(9).toStdString();
        }
    } else if (s.left(6).toLower() == QLatin1String("drive_")) {
        if (s.size() > 6) {
            c.Kind = TAutoplayCommand::acDrive;
            c.Argument = s.mid(6).toStdString();
        }
    }
    return c;
}
