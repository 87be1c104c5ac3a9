// The single-instance channel: command parsing, the message body, the peer check, and a
// listening channel that keeps good messages and refuses the rest without harm.
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "mainwindow/uEventWaitThread.h"

// Checks how one program start hands its command to an instance already running, over a
// Unix-domain socket. Pure functions come first: command parsing, the UTF-16 message body, the
// user check and the choice of socket path. The remaining tests open a real channel on a path in
// the shared temporary folder, where Open decides who is first and Start begins serving. Messages
// then arrive through Send or a raw socket, and the tests wait on the signal count or RefusedCount
// before they read the queue with ReadMailslot.
class TestChannel : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The folder is shared by the tests, so one that opens a channel needs a name of its own; a
    // reused name could meet another test's socket file.
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // Connects without Send, so a test can write malformed bytes or hold the line open. The caller
    // owns the returned descriptor and must close it; -1 means no connection. The zeroed address
    // terminates the copied path, which must therefore be shorter than sun_path.
    static int RawConnect(const std::string& path) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // Sleeps between checks without running an event loop, so what it waits for has to happen on
    // another thread. The condition is evaluated again at the end and must bear repeated calls.
    static bool WaitFor(const std::function<bool()>& cond, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms) QThread::msleep(5);
        return cond();
    }

private slots:
    void parseCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("argument");
        // The prefix matches in either case, while the argument keeps its own: "C" stays
        // upper-case.
        QTest::newRow("upper-case drive prefix") << "DRIVE_C" << int(TAutoplayCommand::acDrive) << "C";
        QTest::newRow("kernel name") << "drive_sdb1" << int(TAutoplayCommand::acDrive) << "sdb1";
        QTest::newRow("bare drive prefix") << "drive_" << int(TAutoplayCommand::acNone) << "";
        QTest::newRow("image path") << "DSK_FILE /tmp/a b/c.dsk" << int(TAutoplayCommand::acMount) << "/tmp/a b/c.dsk";
        // Only the first blank separates; the second belongs to the argument, giving " x y".
        QTest::newRow("inner blanks kept") << "dsk_file  x y" << int(TAutoplayCommand::acMount) << " x y";
        QTest::newRow("ten characters are too short") << "dsk_file x" << int(TAutoplayCommand::acNone) << "";
        QTest::newRow("eleven characters") << "dsk_file xy" << int(TAutoplayCommand::acMount) << "xy";
        // Eleven characters, so the length is enough and the missing blank alone refuses it.
        QTest::newRow("no blank after the prefix") << "dsk_filexyz" << int(TAutoplayCommand::acNone) << "";
        QTest::newRow("other text") << "other" << int(TAutoplayCommand::acNone) << "";
        QTest::newRow("empty message") << "" << int(TAutoplayCommand::acNone) << "";
        // Eleven characters in thirteen UTF-8 bytes; the argument has to come back with both
        // two-byte letters whole.
        QTest::newRow("characters, not bytes") << QString::fromUtf8("dsk_file \u00e9\u00e9") << int(TAutoplayCommand::acMount)
                                               << QString::fromUtf8("\u00e9\u00e9");
    }
    void parseCommand() {
        QFETCH(QString, command);
        QFETCH(int, kind);
        QFETCH(QString, argument);
        const TAutoplayCommand c = ParseAutoplayCommand(command.toStdString());
        QCOMPARE(int(c.Kind), kind);
        // Compared for refused commands too: acNone must come with an empty argument.
        QCOMPARE(QString::fromStdString(c.Argument), argument);
    }

    void messageBody() {
        // Two bytes per character, little-endian, no terminator.
        QCOMPARE(EncodeChannelMessage("ab"), std::string("a\0b\0", 4));
        QCOMPARE(EncodeChannelMessage(""), std::string());
        // The second symbol takes a surrogate pair, so the round trip covers characters of two and
        // of four bytes.
        const std::string text = "dsk_file /tmp/\xD0\x96\xF0\x9F\x92\xBE.dsk";  // Cyrillic and a symbol outside the BMP
        QCOMPARE(DecodeChannelMessage(EncodeChannelMessage(text)).value_or("?"), text);
        QVERIFY(!DecodeChannelMessage(std::string("abc", 3)));                 // odd length
        // Read little-endian, the two bytes are 0xD800, a high surrogate with no low one after it.
        QVERIFY(!DecodeChannelMessage(std::string("\x00\xD8", 2)));            // unpaired surrogate
        QVERIFY(!DecodeChannelMessage(std::string("a\0\0\0", 4)));             // NUL inside
        // Two extra bytes keep the parity of the limit, and "aa" decodes to an ordinary character,
        // so with an even limit only the length can be the reason for refusal.
        QVERIFY(!DecodeChannelMessage(std::string(MaxChannelMessageBytes + 2, 'a')));
    }

    void peerCheck() {
        QVERIFY(IsPeerAllowed(1000, 1000));
        QVERIFY(!IsPeerAllowed(1001, 1000));
        QVERIFY(!IsPeerAllowed(0, 1000));  // not even root may drive another user's program
        // The ids are equal and still refused: uid_t(-1) stands for no user id, so equality alone
        // is not enough.
        QVERIFY(!IsPeerAllowed(uid_t(-1), uid_t(-1)));
    }

    void socketPathIsPrivate() {
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        QCOMPARE(QString::fromStdString(CommandChannelPath()), runtime.filePath(QLatin1String(CommandChannelName)));
        // A runtime folder others may enter is not used.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        const QString fallback = QString::fromStdString(CommandChannelPath());
        QVERIFY(!fallback.startsWith(runtime.path()));
        // An empty path is an accepted outcome: no private place was found.
        QVERIFY(fallback.isEmpty() || fallback.startsWith(QStringLiteral("/tmp/davensil-")));
    }

    void firstAndSecondInstance() {
        const std::string path = Path("one").toStdString();
        TCommandChannel first;
        QCOMPARE(first.Open(path), TCommandChannel::TOpenResult::First);
        QVERIFY((QFileInfo(QString::fromStdString(path)).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther)) == 0);
        TCommandChannel second;
        QCOMPARE(second.Open(path), TCommandChannel::TOpenResult::Second);
        // Atomic because the callback runs on another thread while the test polls the count.
        std::atomic<int> signals_{0};
        first.Start([&] { ++signals_; });
        QVERIFY(TCommandChannel::Send(path, "dsk_file /images/a.dsk"));
        QVERIFY(TCommandChannel::Send(path, ""));
        QVERIFY(WaitFor([&] { return signals_ == 2; }));
        QCOMPARE(first.ReadMailslot().value_or("?"), std::string("dsk_file /images/a.dsk"));
        // An empty message is queued like others. The "?" fallback tells it apart from an empty
        // queue, which the next line expects.
        QCOMPARE(first.ReadMailslot().value_or("?"), std::string());  // an empty start: size 0
        QVERIFY(!first.ReadMailslot());
        first.Close();
        QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
    }

    void staleSocketIsReplaced() {
        const std::string path = Path("stale").toStdString();
        {
            // An instance that crashed leaves its socket file behind.
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path, path.data(), path.size());
            // bind creates the socket file and closing the descriptor does not remove it. Nobody
            // listens there, so Open must take the path over instead of reporting a second
            // instance.
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            ::close(fd);
        }
        TCommandChannel c;
        QCOMPARE(c.Open(path), TCommandChannel::TOpenResult::First);
    }

    void anotherUserIsRefused() {
        const std::string path = Path("uid").toStdString();
        TCommandChannel c;
        QCOMPARE(c.Open(path), TCommandChannel::TOpenResult::First);
        // Set before Start, so that no connection is judged by the real id.
        c.OwnUid = ::geteuid() + 1;  // the real peer now counts as another user
        std::atomic<int> signals_{0};
        c.Start([&] { ++signals_; });
        TCommandChannel::Send(path, "dsk_file /etc/shadow");
        // Waiting for the refusal first gives the two zero checks below their meaning; before it
        // they would hold simply because nothing had been handled.
        QVERIFY(WaitFor([&] { return c.RefusedCount == 1; }));
        QCOMPARE(signals_.load(), 0);
        QCOMPARE(c.PendingCount(), size_t(0));
    }

    void longAndMalformedMessagesAreRefused() {
        const std::string path = Path("big").toStdString();
        TCommandChannel c;
        QCOMPARE(c.Open(path), TCommandChannel::TOpenResult::First);
        std::atomic<int> signals_{0};
        c.Start([&] { ++signals_; });

        // 1 MB in one connection: cut off, dropped; the writer sees its peer go away.
        int fd = RawConnect(path);
        QVERIFY(fd >= 0);
        // Writes on its own thread because send can block once the socket buffer is full, while
        // the test has to watch RefusedCount.
        std::thread writer([fd] {
            std::string big(1024 * 1024, 'A');
            size_t off = 0;
            while (off < big.size()) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it
                // SIGPIPE would end the test program.
                ssize_t n = ::send(fd, big.data() + off, big.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += size_t(n);
            }
            ::shutdown(fd, SHUT_WR);
        });
        QVERIFY(WaitFor([&] { return c.RefusedCount == 1; }));
        writer.join();
        ::close(fd);

        // An odd number of bytes is no UTF-16 text.
        fd = RawConnect(path);
        QVERIFY(fd >= 0);
        QCOMPARE(::send(fd, "abc", 3, MSG_NOSIGNAL), ssize_t(3));
        ::shutdown(fd, SHUT_WR);
        // RefusedCount is cumulative over this test, so each case expects one more than the last.
        QVERIFY(WaitFor([&] { return c.RefusedCount == 2; }));
        ::close(fd);

        // A peer that trickles a byte now and then is cut off after two seconds in all: while
        // it still trickles (for 30 s at most), never only once it falls silent.
        fd = RawConnect(path);
        QVERIFY(fd >= 0);
        QElapsedTimer trickle;
        trickle.start();
        // A byte every 150 ms means about 13 bytes in two seconds, so a limit on silence alone
        // would not trigger. The loop ends as soon as the refusal is counted.
        while (trickle.elapsed() < 30000 && c.RefusedCount == 2) {
            ::send(fd, "a", 1, MSG_NOSIGNAL);
            QThread::msleep(150);
        }
        QVERIFY(WaitFor([&] { return c.RefusedCount == 3; }));
        // If the loop ran out its 30 s, the wait above could still pass because the peer had
        // fallen silent; the elapsed time rules that out.
        QVERIFY2(trickle.elapsed() < 30000, "a peer that keeps trickling is never cut off");
        ::close(fd);

        // A peer that connects and says nothing does not hold the channel for long, and
        // the channel still serves the next start.
        int idle = RawConnect(path);
        QVERIFY(idle >= 0);
        QVERIFY(TCommandChannel::Send(path, "drive_sdb1"));
        // Given 5 s instead of the default 3, since the idle peer connected first and may hold the
        // channel until its two seconds are up. A count of exactly 1 also shows that the refused
        // messages raised no signal.
        QVERIFY(WaitFor([&] { return signals_ == 1; }, 5000));
        ::close(idle);
        QCOMPARE(c.ReadMailslot().value_or("?"), std::string("drive_sdb1"));
        QVERIFY(!c.ReadMailslot());
    }
};

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
