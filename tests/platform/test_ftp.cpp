// The FTP client over libcurl: the listing parser and the "host:port" rule on tables, then
// the operations against a pyftpdlib server on 127.0.0.1 (folders, pieces stored and
// appended at exact offsets, rename, delete, download, abort), and names that must never
// reach the control connection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"
#include "ftp_server.h"
#include "platform/pFtp.h"

using namespace testsupport;

namespace {

// When Ok is false only the return value is compared, so the remaining columns of such a row are
// fillers.
struct ListCase {
    const char* Line;
    bool Ok;
    const char* Name;
    bool Folder;
    bool Link;
    int64_t Size;
};
// Both listing styles are covered, Unix columns and the DOS form with <DIR>. A name starts after
// exactly one blank behind the time, so two blanks before "two  spaces" leave one in front of the
// name. A link loses its " -> ." target and does not count as a folder. The ".." row is accepted,
// so the parser itself does not filter it.
constexpr ListCase kListCases[] = {
    {"-rw-r--r--   1 owner    group       131073 Dec 14 12:00 report 2024.bin", true, "report 2024.bin", false, false, 131073},
    {"drwxr-xr-x   2 owner    group         4096 Jan 02  2020 Docs", true, "Docs", true, false, 4096},
    {"lrwxrwxrwx   1 owner    group            1 Dec 14 12:00 loop -> .", true, "loop", false, true, 1},
    {"-rw-r--r-- 1 ftp ftp 5 Dec 14 12:00  two  spaces", true, " two  spaces", false, false, 5},
    {"drwxr-xr-x   2 owner    group         4096 Dec 14 12:00 ..", true, "..", true, false, 4096},
    {"12-14-26  03:00PM       <DIR>          Old Stuff", true, "Old Stuff", true, false, 0},
    {"12-14-26  03:00PM                 1536 a.txt", true, "a.txt", false, false, 1536},
    {"total 12", false, "", false, false, 0},
    {"", false, "", false, false, 0},
    {"garbage line without fields", false, "", false, false, 0},
};

struct ServerCase {
    const char* Text;
    const char* Host;
    int Port;
};
// A suffix is split off only when it is a usable port number. "h:x", "h:0" and "h:70000" (above
// 65535) stay whole as the host and get the default 21, while " h :21" shows blanks trimmed on
// both sides of the host.
constexpr ServerCase kServerCases[] = {
    {"h", "h", 21},          {"h:2121", "h", 2121}, {"h:x", "h:x", 21},
    {" h :21", "h", 21},     {"h:0", "h:0", 21},    {"h:70000", "h:70000", 21},
    {"ftp.example.org", "ftp.example.org", 21},
};

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(FtpListParser, Table) {
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.Line);
        TFtpEntry e;
        ASSERT_EQ(ParseFtpListLine(c.Line, e, 2026), c.Ok);
        if (!c.Ok) continue;
        EXPECT_EQ(e.Name, c.Name);
        EXPECT_EQ(e.IsFolder, c.Folder);
        EXPECT_EQ(e.IsLink, c.Link);
        EXPECT_EQ(e.Size, c.Size);
    }
}

TEST(FtpServerName, Table) {
    for (const ServerCase& c : kServerCases) {
        std::string host;
        // Starts at 0, which no row expects, so a port left unset fails the comparison.
        int port = 0;
        SplitServerName(c.Text, 21, host, port);
        EXPECT_EQ(host, c.Host) << c.Text;
        EXPECT_EQ(port, c.Port) << c.Text;
    }
}

TEST(FtpNames, DisplayAndCut) {
    EXPECT_EQ(FtpDisplayName("caf\xc3\xa9.txt"), "caf\xc3\xa9.txt");
    EXPECT_EQ(FtpDisplayName("caf\xe9.txt"), "caf%E9.txt");
    // The literal is split because "\x01b" would be read as one hex escape that swallows the b.
    EXPECT_EQ(FtpDisplayName(std::string("a\x01" "b")), "a%01b");
    // Each é takes two bytes, so a limit of 3 would fall inside the second; the cut goes back to 2
    // bytes instead of leaving half a character.
    EXPECT_EQ(CutUtf8("\xc3\xa9\xc3\xa9", 3), "\xc3\xa9");
    EXPECT_EQ(JoinFtpPath("/", "a"), "/a");
    EXPECT_EQ(JoinFtpPath("/a/", "b"), "/a/b");
    EXPECT_EQ(FtpParentPath("/a/b"), "/a");
    EXPECT_EQ(FtpParentPath("/a"), "/");
    EXPECT_EQ(FtpLastName("/a/b/"), "b");
}

// Gives each test its own served folder on the local disk, so what the client did over FTP can be
// checked directly with ReadFile and stat. dir must stay declared before root, whose initializer
// uses it.
class FtpClientTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string root = dir.file("root");
    void SetUp() override { mkdir(root.c_str(), 0755); }
    // Takes the port from the server object, so the server has to be constructed first.
    void Configure(TFtpClient& c, const FtpServer& s, const std::string& pw = "secret") {
        c.Settings.Host = "127.0.0.1";
        c.Settings.Port = s.Port();
        c.Settings.UserName = "tester";
        c.Settings.Password = pw;
    }
};

// Runs the whole cycle once per data connection mode. Each round has its own client and folder,
// and removes what it made.
TEST_F(FtpClientTest, FoldersPiecesRenameDeleteDownload) {
    FtpServer server(root, "tester", "secret");
    if (!server.Ok()) GTEST_SKIP() << "python3-pyftpdlib missing";
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        TFtpClient c;
        Configure(c, server);
        c.Settings.Passive = passive;
        ASSERT_TRUE(c.Open()) << c.LastErrorText();
        EXPECT_EQ(c.LoginFolder(), "/");
        const std::string folder = passive ? "/new folder" : "/Ünïcödé";
        ASSERT_TRUE(c.MakeDir(folder));
        // 131073 bytes: one piece stored, one appended at its offset.
        const std::vector<uint8_t> data = RandomBytes(131073, 7);
        const std::string file = folder + "/piece file.bin";
        ASSERT_TRUE(c.Upload(file, data.data(), 131072, false));
        // Sends the last byte alone, at offset 131072. If the append flag were ignored, the file
        // would hold 1 byte instead of 131073.
        ASSERT_TRUE(c.Upload(file, data.data() + 131072, 1, true));
        EXPECT_EQ(ReadFile(root + folder + "/piece file.bin"), data);
        // Storing again replaces: old bytes never stay in front.
        ASSERT_TRUE(c.Upload(folder + "/small", reinterpret_cast<const uint8_t*>("abcdef"), 6, false));
        ASSERT_TRUE(c.Upload(folder + "/small", reinterpret_cast<const uint8_t*>("xy"), 2, false));
        EXPECT_EQ(Text(ReadFile(root + folder + "/small")), "xy");
        // A null pointer with length 0 must still create the file; it is one of the three entries
        // counted below.
        ASSERT_TRUE(c.Upload(folder + "/empty", nullptr, 0, false));
        std::vector<TFtpEntry> entries;
        ASSERT_TRUE(c.List(folder, entries));
        ASSERT_EQ(entries.size(), 3u);
        std::vector<std::string> names;
        ASSERT_TRUE(c.NameList(folder, names));
        EXPECT_EQ(names.size(), 3u);  // "small" and "empty" have no dot and are listed too
        std::string current;
        ASSERT_TRUE(c.ChangeDir(folder, current));
        EXPECT_EQ(current, folder);
        ASSERT_TRUE(c.Rename(folder + "/small", folder + "/renamed.txt"));
        std::string got;
        // The data may arrive in several pieces, so each is appended.
        ASSERT_TRUE(c.Download(folder + "/renamed.txt", [&](const char* d, size_t n) {
            got.append(d, n);
            return true;
        }));
        EXPECT_EQ(got, "xy");
        // A missing file fails that one operation only; the client must still count as open
        // afterwards.
        EXPECT_FALSE(c.Download(folder + "/missing", [](const char*, size_t) { return true; }));
        EXPECT_TRUE(c.IsOpen());
        ASSERT_TRUE(c.DeleteFile(folder + "/renamed.txt"));
        ASSERT_TRUE(c.DeleteFile(folder + "/empty"));
        ASSERT_TRUE(c.DeleteFile(file));
        // Comes after the three deletions, since the server removes only an empty folder.
        ASSERT_TRUE(c.RemoveDir(folder));
        struct stat st;
        EXPECT_NE(stat((root + folder).c_str(), &st), 0);
        c.Close();
        EXPECT_FALSE(c.IsOpen());
    }
}

TEST_F(FtpClientTest, WrongPasswordAndClosedPort) {
    FtpServer server(root, "tester", "secret");
    if (!server.Ok()) GTEST_SKIP() << "python3-pyftpdlib missing";
    TFtpClient c;
    Configure(c, server, "wrong");
    EXPECT_FALSE(c.Open());
    EXPECT_EQ(c.LastError(), TFtpError::Login);
    // The password used here is "wrong", so the error text must not repeat it.
    EXPECT_EQ(c.LastErrorText().find("wrong"), std::string::npos);
    // Kept before Stop, so the second client aims at a port that was just in use and now has no
    // listener.
    const int port = server.Port();
    server.Stop();
    TFtpClient d;
    Configure(d, server);
    d.Settings.Port = port;
    EXPECT_FALSE(d.Open());
    EXPECT_EQ(d.LastError(), TFtpError::Connect);
}

// The throttle and the 4 MiB of data keep the upload running long enough for the fourth pump call
// to fall inside it.
TEST_F(FtpClientTest, AbortFromThePumpLeavesTheServerUsable) {
    FtpServer server(root, "tester", "secret", {"--throttle", "262144"});
    if (!server.Ok()) GTEST_SKIP() << "python3-pyftpdlib missing";
    TFtpClient c;
    Configure(c, server);
    ASSERT_TRUE(c.Open());
    const std::vector<uint8_t> data = RandomBytes(4 << 20, 3);
    int pumps = 0;
    c.OnPump = [&] {
        // Compares with == so that Abort is called once, even if the pump runs again while the
        // upload winds down.
        if (++pumps == 4) c.Abort();
    };
    EXPECT_FALSE(c.Upload("/big.bin", data.data(), data.size(), false));
    EXPECT_EQ(c.LastError(), TFtpError::Aborted);
    c.OnPump = nullptr;
    // The next operation works (on a new connection when the old one was dropped).
    ASSERT_TRUE(c.Upload("/after.txt", reinterpret_cast<const uint8_t*>("ok"), 2, false)) << c.LastErrorText();
    EXPECT_EQ(Text(ReadFile(root + "/after.txt")), "ok");
}

// No server is started: Refused instead of Connect shows that the name is checked before any
// connection is tried.
TEST_F(FtpClientTest, ControlCharactersAndProxyLoginAreRefused) {
    TFtpClient c;
    c.Settings.Host = "127.0.0.1";
    c.Settings.Port = 9;  // nothing is sent anyway
    // A line break ends an FTP command, so this name would otherwise send DELE as a second one.
    EXPECT_FALSE(c.MakeDir("/a\r\nDELE /keep.txt"));
    EXPECT_EQ(c.LastError(), TFtpError::Refused);
    EXPECT_FALSE(c.DeleteFile("relative"));
    EXPECT_EQ(c.LastError(), TFtpError::Refused);
    EXPECT_FALSE(c.RemoveDir("/"));
    c.Settings.UseProxy = true;
    c.Settings.ProxyHost = "127.0.0.1";
    // A proxy user name alone, with no password set, is enough for Open to fail, with an error
    // distinct from a failed server login.
    c.Settings.ProxyUserName = "proxyuser";
    EXPECT_FALSE(c.Open());
    EXPECT_EQ(c.LastError(), TFtpError::ProxyLogin);
}
