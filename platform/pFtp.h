// The FTP client of the wizard's FTP pages, over libcurl. Every operation names its target by
// an absolute path on the server (libcurl never changes the working folder, so no folder
// state can drift between operations), and names travel as the raw bytes the server gave:
// a listed name that is not valid UTF-8 still names exactly its own entry. Transfers run in
// libcurl's multi interface and call OnPump at least every 50 ms, so the window stays alive;
// Abort and Close may be called from OnPump (they take effect when the transfer unwinds).
// A path holding a control character is never sent: such a name could carry a second
// command on the control connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One entry of a detailed listing. Name holds the server's bytes; a symbolic link is never a
// folder (a walk through it could loop or leave the tree it was asked to handle).
struct TFtpEntry {
    std::string Name;
    bool IsFolder = false;
    bool IsLink = false;
    int64_t Size = 0;
    int64_t ModifiedTime = -1;  // seconds since 1970 (UTC); -1 unknown
};

// Parses one line of a LIST reply in the Unix "ls -l" or the MS-DOS form; false for a line
// that is neither (a "total" line, a blank line). "." and ".." are parsed like other names.
bool ParseFtpListLine(const std::string& Line, TFtpEntry& Entry, int CurrentYear);

// "host[:port]": when the text holds a colon and everything after the first colon is a
// whole number from 1 to 65535, the host is the trimmed text before it and the port that
// number; otherwise the host is the whole trimmed text and the port DefaultPort.
void SplitServerName(const std::string& Text, int DefaultPort, std::string& Host, int& Port);

// Folder + "/" + Name for a server path ("/" + Name at the root; Folder empty counts as "/").
std::string JoinFtpPath(const std::string& Folder, const std::string& Name);
// The folder part of a server path ("/a/b" -> "/a"; "/a" -> "/").
std::string FtpParentPath(const std::string& Path);
// The last component ("/a/b/" -> "b").
std::string FtpLastName(const std::string& Path);

// True for text that is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const std::string& S);
// A name as it is shown: valid UTF-8 as it stands; otherwise every byte that is not part of
// a valid sequence becomes "%XX" (so it can never read as "", "." or ".." and stays one
// name), and control characters become "%XX" too.
std::string FtpDisplayName(const std::string& Raw);
// Cuts a name to at most MaxBytes bytes after the last whole UTF-8 character that fits.
std::string CutUtf8(const std::string& S, size_t MaxBytes);

struct TFtpSettings {
    std::string Host;
    int Port = 21;
    std::string UserName, Password;
    bool Passive = true;
    bool UseProxy = false;
    std::string ProxyHost;
    int ProxyPort = 21;
    std::string ProxyUserName, ProxyPassword;
};

enum class TFtpError { None, Refused, Connect, Login, Denied, Aborted, Transfer, ProxyLogin };

class TFtpClient {
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    TFtpSettings Settings;
    // Called while a transfer runs (at least every 50 ms): the GUI lets its messages be handled.
    std::function<void()> OnPump;
    // The connection is open and logged in / has closed (by Close, by the server or a failure).
    std::function<void()> OnOpen;
    std::function<void()> OnClose;

    // Connects and logs in. A proxy that wants its own login before the server's cannot be
    // spoken through libcurl: refused with TFtpError::ProxyLogin before anything is sent.
    bool Open();
    // Ends the session (QUIT when the server still listens). During a transfer it aborts it
    // and closes when the transfer has unwound.
    void Close();
    // Stops the running transfer; the operation fails with TFtpError::Aborted.
    void Abort();
    bool IsOpen() const { return FOpen; }
    bool IsBusy() const { return FBusy; }
    // The folder the server placed the user in after the login (its PWD), "/" when unknown.
    const std::string& LoginFolder() const { return FLoginFolder; }
    TFtpError LastError() const { return FLastError; }
    // libcurl's text and the server's last reply for the last failure (never a password).
    const std::string& LastErrorText() const { return FLastErrorText; }
    // The server's own error reply (4xx or 5xx, as "550 No such file") to the last failed
    // request; empty when the server gave none.
    const std::string& LastReply() const { return FLastReply; }

    // The detailed listing of a folder ("." and ".." included as the server sends them).
    bool List(const std::string& Folder, std::vector<TFtpEntry>& Entries);
    // The names in a folder (NLST without a pattern: names without a dot are listed too).
    bool NameList(const std::string& Folder, std::vector<std::string>& Names);
    // Changes into a folder and asks the server where it is now (CWD, PWD): Current is the
    // path from the PWD reply.
    bool ChangeDir(const std::string& Folder, std::string& Current);
    bool MakeDir(const std::string& Path);
    bool RemoveDir(const std::string& Path);
    bool DeleteFile(const std::string& Path);
    bool Rename(const std::string& From, const std::string& To);
    // Retrieves a file; Sink takes its bytes in order and answers false to stop.
    bool Download(const std::string& Path, const std::function<bool(const char* Data, size_t Size)>& Sink);
    // Stores (Append false: a new file, an existing one replaced) or appends one piece.
    bool Upload(const std::string& Path, const uint8_t* Data, size_t Size, bool Append);

    // Bytes moved by the transfer that runs (for progress inside one piece).
    int64_t TransferredNow() const { return FTransferred; }

private:
    struct TState;
    bool Prepare(const std::string& Path, bool IsFolder);
    bool Perform();
    bool Quote(const std::vector<std::string>& Commands);
    bool Fail(TFtpError Error, const std::string& Text);
    void DropConnection();
    static bool SafePath(const std::string& Path);

    TState* S = nullptr;
    bool FOpen = false;
    bool FBusy = false;
    bool FAbort = false;
    bool FCloseAfter = false;
    std::string FLoginFolder = "/";
    TFtpError FLastError = TFtpError::None;
    std::string FLastErrorText;
    std::string FLastReply;
    int64_t FTransferred = 0;
};
