// libcurl behind TFtpClient. One easy handle per client, driven through a multi handle of
// its own: the multi handle's connection cache keeps the control connection (and the login)
// from one operation to the next, and cleaning it up sends QUIT. Every operation resets the
// easy handle and sets it up again, so nothing of one operation leaks into the next.
// CURLFTPMETHOD_NOCWD makes libcurl send every command with the full path and never CWD.
#include "platform/pFtp.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace {

// libcurl, with the libraries behind it (TLS, Kerberos, LDAP, SSH and more), is loaded when
// the first FTP client is made, not with every program that links the core: a program that
// never talks to a server starts without loading and initialising them.
struct TCurl {
    // The types come from the curl headers, so calls are checked by the compiler although the
    // addresses are found at run time.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_escape) easy_escape = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    // True only when the library and every function in the table were found. Otherwise some
    // pointers are null, so Prepare tests this before it makes a call.
    bool Loaded = false;
};

// Returns false for a missing symbol, which ends the && chain in Curl() at that name and leaves
// the later pointers null.
template <typename F>
bool Load(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(lib, name));
    return fn != nullptr;
}

const TCurl& Curl() {
    // A local static is initialised once, even when several threads arrive together. The outcome
    // is final: a failed load is not tried again while the program runs.
    static const TCurl api = [] {
        TCurl api;
        void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        api.Loaded = lib && Load(lib, "curl_global_init", api.global_init) &&
                     Load(lib, "curl_easy_init", api.easy_init) &&
                     Load(lib, "curl_easy_cleanup", api.easy_cleanup) &&
                     Load(lib, "curl_easy_reset", api.easy_reset) &&
                     Load(lib, "curl_easy_setopt", api.easy_setopt) &&
                     Load(lib, "curl_easy_escape", api.easy_escape) &&
                     Load(lib, "curl_free", api.free) &&
                     Load(lib, "curl_easy_getinfo", api.easy_getinfo) &&
                     Load(lib, "curl_easy_strerror", api.easy_strerror) &&
                     Load(lib, "curl_multi_init", api.multi_init) &&
                     Load(lib, "curl_multi_cleanup", api.multi_cleanup) &&
                     Load(lib, "curl_multi_add_handle", api.multi_add_handle) &&
                     Load(lib, "curl_multi_remove_handle", api.multi_remove_handle) &&
                     Load(lib, "curl_multi_perform", api.multi_perform) &&
                     Load(lib, "curl_multi_info_read", api.multi_info_read) &&
                     Load(lib, "curl_multi_poll", api.multi_poll) &&
                     Load(lib, "curl_slist_append", api.slist_append) &&
                     Load(lib, "curl_slist_free_all", api.slist_free_all);
        // Has to come before any handle is made; being inside the static's initialiser, it runs
        // once per process.
        if (api.Loaded) api.global_init(CURL_GLOBAL_DEFAULT);
        return api;
    }();
    return api;
}

}  // namespace

// ---------------------------------------------------------------------------
// The client

struct TFtpClient::TState {
    CURLM* Multi = nullptr;
    CURL* Easy = nullptr;
    // libcurl writes here during a transfer through a pointer given in Prepare, so the buffer
    // lives as long as the easy handle.
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    std::string Body;
    std::vector<std::string> Replies;
    // libcurl does not copy option lists. This one and ConnectToList must stay allocated until the
    // transfer that uses them has ended.
    curl_slist* Quote = nullptr;
    std::string ConnectTo;
    curl_slist* ConnectToList = nullptr;
    // Borrowed from the caller of Upload and valid only while that call runs; UpPos is the next
    // byte to send.
    const uint8_t* UpData = nullptr;
    size_t UpSize = 0, UpPos = 0;
    // Set only while Download runs. When null, received bytes collect in Body.
    const std::function<bool(const char*, size_t)>* Sink = nullptr;
    // Tells a transfer ended by the Sink from one ended by Abort, which Perform reports as a
    // different kind of error.
    bool SinkStopped = false;
};

// Starts the library load early; a failure is not reported here but by the first Prepare. Handles
// are made there too.
TFtpClient::TFtpClient() : S(new TState) {
    Curl();
}

TFtpClient::~TFtpClient() {
    // The callbacks go first, so that DropConnection cannot call into an owner that may itself be
    // going away.
    OnClose = nullptr;
    OnPump = nullptr;
    DropConnection();
    // These checks also cover a client whose library did not load: its handles and lists are still
    // null, and so may be the functions that free them.
    if (S->Easy) Curl().easy_cleanup(S->Easy);
    if (S->Quote) Curl().slist_free_all(S->Quote);
    if (S->ConnectToList) Curl().slist_free_all(S->ConnectToList);
    delete S;
}

// A control character such as a line break would end the FTP command that carries the path and
// start another. "/a b" passes; "a/b" and a path with a newline do not.
bool TFtpClient::SafePath(const std::string& Path) {
    if (Path.empty() || Path[0] != '/') return false;
    return std::none_of(Path.begin(), Path.end(), [](char c) {
        // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
        // signed and fail the test below.
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// Always returns false, so a caller can record the error and leave in one statement. It also
// clears the server reply of an earlier failure.
bool TFtpClient::Fail(TFtpError Error, const std::string& Text) {
    FLastError = Error;
    FLastErrorText = Text;
    FLastReply.clear();
    return false;
}

void TFtpClient::DropConnection() {
    if (S->Multi) {
        Curl().multi_cleanup(S->Multi);  // sends QUIT on a live control connection
        S->Multi = nullptr;
    }
    const bool wasOpen = FOpen;
    // Cleared before OnClose runs, so the handler finds the client closed, and a second drop does
    // not call it again.
    FOpen = false;
    if (wasOpen && OnClose) OnClose();
}

void TFtpClient::Close() {
    // Reached from a callback of the running transfer, where the multi handle is still in use. The
    // flags make Perform stop and then drop the connection itself.
    if (FBusy) {
        FAbort = true;
        FCloseAfter = true;
        return;
    }
    DropConnection();
}

void TFtpClient::Abort() {
    if (FBusy) FAbort = true;
}

// Leaves the easy handle ready but sends nothing: the caller adds its own options and then calls
// Perform. An empty Path addresses the server without a file or folder, for logins and plain
// commands.
bool TFtpClient::Prepare(const std::string& Path, bool IsFolder) {
    // Callbacks run in the middle of a transfer; an operation started from one would reset the
    // handle in use.
    if (FBusy) return Fail(TFtpError::Refused, "busy");
    if (Settings.UseProxy && !Settings.ProxyUserName.empty())
        return Fail(TFtpError::ProxyLogin, "proxy login");
    if (!Path.empty() && !SafePath(Path)) return Fail(TFtpError::Refused, "unsafe path");
    if (!Curl().Loaded) return Fail(TFtpError::Connect, "libcurl could not be loaded");
    if (!S->Easy) S->Easy = Curl().easy_init();
    // Made anew after each DropConnection, with an empty connection cache, so the next transfer
    // logs in again.
    if (!S->Multi) S->Multi = Curl().multi_init();
    if (!S->Easy || !S->Multi) return Fail(TFtpError::Connect, "no libcurl handle");
    CURL* e = S->Easy;
    // Forgets the options but not the connection, which the multi handle holds. It comes before
    // the lists are freed, so the handle no longer points at them.
    Curl().easy_reset(e);
    Curl().slist_free_all(S->Quote);
    S->Quote = nullptr;
    S->Body.clear();
    S->Replies.clear();
    S->ErrorBuffer[0] = 0;
    S->UpData = nullptr;
    S->UpSize = S->UpPos = 0;
    S->Sink = nullptr;
    S->SinkStopped = false;

    std::string host = Settings.Host;
    // An IPv6 address needs brackets to keep its colons apart from the port: "::1" becomes
    // "[::1]".
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string url = "ftp://" + host + ":" + std::to_string(Settings.Port) + "/";
    if (!Path.empty()) {
        // "%2F" makes the path absolute; every component is escaped byte by byte.
        url += "%2F";
        // Starts after the leading slash, which "%2F" stands for. "/a b/c" gives "a%20b", a slash
        // and "c", so the URL ends in "/%2Fa%20b/c". Escaping the whole path at once would also
        // encode the separators.
        size_t i = 1;
        while (i <= Path.size()) {
            size_t slash = Path.find('/', i);
            if (slash == std::string::npos) slash = Path.size();
            const std::string part = Path.substr(i, slash - i);
            // A length of 0 makes libcurl measure the string itself; an empty component ends at
            // its terminator, so the result is empty as well.
            char* esc = Curl().easy_escape(e, part.data(), int(part.size()));
            if (!esc) return Fail(TFtpError::Refused, "escape");
            url += esc;
            Curl().free(esc);
            if (slash < Path.size()) url += '/';
            i = slash + 1;
        }
        // libcurl lists a folder only when the URL ends in a slash and would otherwise fetch a
        // file of that name. "/pub" gets one added; "/pub/" already has it.
        if (IsFolder && url.back() != '/') url += '/';
    }
    Curl().easy_setopt(e, CURLOPT_URL, url.c_str());
    Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    Curl().easy_setopt(e, CURLOPT_USERNAME, Settings.UserName.empty() ? "anonymous" : Settings.UserName.c_str());
    Curl().easy_setopt(e, CURLOPT_PASSWORD, Settings.Password.c_str());
    Curl().easy_setopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    Curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 60L);
    Curl().easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
    // Applies to active mode, where the server has to connect back for the data.
    Curl().easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, 60000L);
    // A transfer that stalls for 60 seconds fails like a reply that never comes.
    Curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, S->ErrorBuffer);
    Curl().easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
    // "-" asks for active mode using the local address of the control connection.
    if (!Settings.Passive) Curl().easy_setopt(e, CURLOPT_FTPPORT, "-");
    Curl().slist_free_all(S->ConnectToList);
    S->ConnectToList = nullptr;
    // The empty host and port at the front match every target: proxy "gate" with port 2121 gives
    // "::gate:2121". The URL keeps the real server name.
    if (Settings.UseProxy && !Settings.ProxyHost.empty()) {
        // The transparent kind: the control connection goes to the proxy instead.
        S->ConnectTo = "::" + Settings.ProxyHost + ":" + std::to_string(Settings.ProxyPort);
        S->ConnectToList = Curl().slist_append(nullptr, S->ConnectTo.c_str());
        Curl().easy_setopt(e, CURLOPT_CONNECT_TO, S->ConnectToList);
    }
    // For FTP these "headers" are the server's reply lines. The data has no terminator, so the
    // length is used, and returning any other count would fail the transfer.
    Curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, +[](char* b, size_t sz, size_t n, void* u) -> size_t {
        auto* st = static_cast<TState*>(u);
        std::string line(b, sz * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (st->Replies.size() < 4096) st->Replies.push_back(line);
        return sz * n;
    });
    Curl().easy_setopt(e, CURLOPT_HEADERDATA, S);
    Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char* b, size_t sz, size_t n, void* u) -> size_t {
        auto* st = static_cast<TState*>(u);
        if (st->Sink) {
            // Returning 0 for bytes that were offered makes libcurl stop with a write error; the
            // flag records that the Sink asked for it.
            if (!(*st->Sink)(b, sz * n)) {
                st->SinkStopped = true;
                return 0;
            }
            return sz * n;
        }
        // A listing is text: 64 MiB is far beyond any folder a person browses.
        if (st->Body.size() + sz * n > (size_t(64) << 20)) return 0;
        st->Body.append(b, sz * n);
        return sz * n;
    });
    Curl().easy_setopt(e, CURLOPT_WRITEDATA, S);
    // Progress is off by default, and the callback below would then never run, leaving Abort and
    // FTransferred without effect during a transfer.
    Curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    Curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION,
                     +[](void* u, curl_off_t dlnow, curl_off_t, curl_off_t, curl_off_t ulnow) -> int {
                         auto* c = static_cast<TFtpClient*>(u);
                         c->FTransferred = int64_t(dlnow + ulnow);
                         // A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK.
                         return c->FAbort ? 1 : 0;
                     });
    Curl().easy_setopt(e, CURLOPT_XFERINFODATA, this);
    return true;
}

// Runs what Prepare and the caller set up, and returns once it has ended. FBusy stays true
// throughout, so OnPump may call Abort or Close, but a new operation from it is refused as busy.
bool TFtpClient::Perform() {
    FBusy = true;
    FAbort = false;
    FCloseAfter = false;
    FTransferred = 0;
    CURLcode rc = CURLE_OK;
    bool done = false;
    Curl().multi_add_handle(S->Multi, S->Easy);
    while (!done) {
        int running = 0;
        if (Curl().multi_perform(S->Multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        // The result of a transfer is delivered only through this queue; multi_perform itself
        // reports just the state of the multi handle.
        while (CURLMsg* m = Curl().multi_info_read(S->Multi, &left))
            if (m->msg == CURLMSG_DONE) {
                rc = m->data.result;
                done = true;
            }
        if (done) break;
        // Nothing is running and no result came: without this exit the loop would never end.
        if (running == 0) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (FAbort) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits at most 50 ms, or less when a socket is ready, so OnPump keeps being called even
        // when the server is silent.
        Curl().multi_poll(S->Multi, nullptr, 0, 50, nullptr);
        if (OnPump) OnPump();
    }
    // Removing a handle whose transfer did not end closes its connection.
    Curl().multi_remove_handle(S->Multi, S->Easy);
    FBusy = false;
    // Taken before FAbort is cleared. It matters only on failure: a transfer that finished before
    // the request took effect still counts as a success.
    const bool aborted = FAbort || rc == CURLE_ABORTED_BY_CALLBACK;
    FAbort = false;
    // Done after the handle is detached and FBusy is false, so OnClose meets an idle client.
    if (FCloseAfter) {
        FCloseAfter = false;
        DropConnection();
    }
    if (rc == CURLE_OK) {
        FLastError = TFtpError::None;
        FLastErrorText.clear();
        FLastReply.clear();
        return true;
    }
    std::string text = S->ErrorBuffer[0] ? S->ErrorBuffer : Curl().easy_strerror(rc);
    std::string reply;
    // Searches from the newest reply for one that starts with 4 to 9, the failure range. After
    // "230 Logged in" and "550 No such file", the text gains " (550 No such file)".
    for (auto it = S->Replies.rbegin(); it != S->Replies.rend(); ++it)
        if (it->size() >= 3 && std::isdigit(static_cast<unsigned char>((*it)[0])) && (*it)[0] >= '4') {
            reply = *it;
            text += " (" + *it + ")";
            break;
        }
    // Denied covers a refused request on a working session, which stays open; Connect and Login
    // lead to DropConnection below. What matches no case, such as a Sink that stopped, remains
    // Transfer.
    TFtpError kind = TFtpError::Transfer;
    if (aborted && !S->SinkStopped) kind = TFtpError::Aborted;
    else if (rc == CURLE_LOGIN_DENIED) kind = TFtpError::Login;
    else if (rc == CURLE_REMOTE_ACCESS_DENIED || rc == CURLE_QUOTE_ERROR || rc == CURLE_REMOTE_FILE_NOT_FOUND ||
             rc == CURLE_UPLOAD_FAILED)
        kind = TFtpError::Denied;
    else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_OPERATION_TIMEDOUT ||
             rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
             rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_FTP_WEIRD_SERVER_REPLY)
        kind = TFtpError::Connect;
    Fail(kind, text);
    // Set after Fail, which clears it.
    FLastReply = reply;
    // The session is gone when the server cannot be reached or refused the login.
    if (kind == TFtpError::Connect || kind == TFtpError::Login) DropConnection();
    return false;
}

bool TFtpClient::Open() {
    if (!Prepare("", false)) return false;
    // No body means no listing: the transfer consists of connecting and logging in.
    Curl().easy_setopt(S->Easy, CURLOPT_NOBODY, 1L);
    if (!Perform()) return false;
    const char* entry = nullptr;
    // Stays "/" when the server named no absolute login folder.
    FLoginFolder = "/";
    if (Curl().easy_getinfo(S->Easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && entry[0] == '/')
        FLoginFolder = entry;
    // Set before OnOpen so the handler sees an open client. Other operations do not test FOpen;
    // libcurl connects for them when no connection is cached.
    FOpen = true;
    if (OnOpen) OnOpen();
    return true;
}

// Needs a successful Prepare just before it, which empties the list and the options. Commands go
// out in order, and a refused one ends the run, so the later ones are not sent.
bool TFtpClient::Quote(const std::vector<std::string>& Commands) {
    for (const std::string& c : Commands) {
        if (std::any_of(c.begin(), c.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
            return Fail(TFtpError::Refused, "unsafe command");
        S->Quote = Curl().slist_append(S->Quote, c.c_str());
    }
    Curl().easy_setopt(S->Easy, CURLOPT_QUOTE, S->Quote);
    // Without this libcurl would follow the commands with a folder listing.
    Curl().easy_setopt(S->Easy, CURLOPT_NOBODY, 1L);
    return Perform();
}

bool TFtpClient::List(const std::string& Folder, std::vector<TFtpEntry>& Entries) {
    // Cleared first, so a failed call leaves no entries of an earlier folder behind.
    Entries.clear();
    if (!Prepare(Folder.empty() ? "/" : Folder, true)) return false;
    if (!Perform()) return false;
    time_t now = time(nullptr);
    struct tm t {};
    // Listing lines often leave out the year, so the parser is given the current one in UTC;
    // tm_year counts from 1900.
    gmtime_r(&now, &t);
    size_t b = 0;
    const std::string& body = S->Body;
    while (b < body.size()) {
        size_t e = body.find('\n', b);
        // The last line may come without a newline and still counts.
        if (e == std::string::npos) e = body.size();
        TFtpEntry entry;
        // Lines the parser does not accept, such as a total, are skipped without failing the call.
        // Only the newline is cut, so a carriage return still reaches the parser.
        if (ParseFtpListLine(body.substr(b, e - b), entry, t.tm_year + 1900)) Entries.push_back(std::move(entry));
        b = e + 1;
    }
    return true;
}

bool TFtpClient::NameList(const std::string& Folder, std::vector<std::string>& Names) {
    Names.clear();
    if (!Prepare(Folder.empty() ? "/" : Folder, true)) return false;
    // Turns the LIST command into NLST, which returns bare names.
    Curl().easy_setopt(S->Easy, CURLOPT_DIRLISTONLY, 1L);
    if (!Perform()) return false;
    size_t b = 0;
    const std::string& body = S->Body;
    while (b < body.size()) {
        size_t e = body.find('\n', b);
        if (e == std::string::npos) e = body.size();
        std::string line = body.substr(b, e - b);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        // Some servers answer NLST with paths: the name is the last component.
        const size_t slash = line.find_last_of('/');
        // "/pub/a.txt" becomes "a.txt"; a line that ends in a slash becomes empty and is dropped
        // below.
        if (slash != std::string::npos) line = line.substr(slash + 1);
        if (!line.empty()) Names.push_back(line);
        b = e + 1;
    }
    return true;
}

bool TFtpClient::ChangeDir(const std::string& Folder, std::string& Current) {
    if (!SafePath(Folder)) return Fail(TFtpError::Refused, "unsafe path");
    if (!Prepare("", false)) return false;
    if (!Quote({"CWD " + Folder, "PWD"})) return false;
    Current.clear();
    // Read from the end because libcurl sends a PWD of its own when it logs in, so an older 257
    // reply may stand before the one asked for here.
    for (auto it = S->Replies.rbegin(); it != S->Replies.rend(); ++it) {
        if (it->compare(0, 4, "257 ") != 0) continue;
        const size_t q1 = it->find('"');
        if (q1 == std::string::npos) break;
        // "" inside the quotes stands for one quote character.
        for (size_t i = q1 + 1; i < it->size(); ++i) {
            if ((*it)[i] == '"') {
                // A reply of 257 "/a ""b""" yields /a "b": each doubled quote adds one character,
                // and the first single one ends the path.
                if (i + 1 < it->size() && (*it)[i + 1] == '"') {
                    Current += '"';
                    ++i;
                    continue;
                }
                break;
            }
            Current += (*it)[i];
        }
        break;
    }
    // A server that gives no usable path still accepted the CWD, so the requested folder stands
    // in.
    if (Current.empty() || Current[0] != '/') Current = Folder;
    return true;
}

bool TFtpClient::MakeDir(const std::string& Path) {
    // Checked here because Prepare gets an empty path and never sees the one in the command.
    if (!SafePath(Path)) return Fail(TFtpError::Refused, "unsafe path");
    return Prepare("", false) && Quote({"MKD " + Path});
}

bool TFtpClient::RemoveDir(const std::string& Path) {
    if (!SafePath(Path) || Path == "/") return Fail(TFtpError::Refused, "unsafe path");
    return Prepare("", false) && Quote({"RMD " + Path});
}

bool TFtpClient::DeleteFile(const std::string& Path) {
    // A trailing slash names a folder, and the root is refused by the same test. SafePath rejects
    // an empty path first, so back() has a character to read.
    if (!SafePath(Path) || Path.back() == '/') return Fail(TFtpError::Refused, "unsafe path");
    return Prepare("", false) && Quote({"DELE " + Path});
}

bool TFtpClient::Rename(const std::string& From, const std::string& To) {
    if (!SafePath(From) || !SafePath(To)) return Fail(TFtpError::Refused, "unsafe path");
    // FTP needs RNTO directly after RNFR on the same connection; the list keeps them together, and
    // a refused RNFR stops the second.
    return Prepare("", false) && Quote({"RNFR " + From, "RNTO " + To});
}

bool TFtpClient::Download(const std::string& Path, const std::function<bool(const char*, size_t)>& Sink) {
    if (!Prepare(Path, false)) return false;
    // Set after Prepare, which clears it. Bytes handed over before a failure are not taken back,
    // so the caller must discard a partial file itself.
    S->Sink = &Sink;
    const bool ok = Perform();
    S->Sink = nullptr;
    return ok;
}

bool TFtpClient::Upload(const std::string& Path, const uint8_t* Data, size_t Size, bool Append) {
    if (!Prepare(Path, false)) return false;
    S->UpData = Data;
    S->UpSize = Size;
    S->UpPos = 0;
    CURL* e = S->Easy;
    Curl().easy_setopt(e, CURLOPT_UPLOAD, 1L);
    // Chooses between adding to the remote file (APPE) and replacing it (STOR).
    Curl().easy_setopt(e, CURLOPT_APPEND, Append ? 1L : 0L);
    Curl().easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(Size));
    Curl().easy_setopt(e, CURLOPT_READFUNCTION, +[](char* b, size_t sz, size_t n, void* u) -> size_t {
        auto* st = static_cast<TState*>(u);
        // Sends what fits: 100000 bytes through a 65536-byte buffer go as 65536, then 34464. A
        // return of 0 means the end of the data.
        const size_t take = std::min(sz * n, st->UpSize - st->UpPos);
        // Skipped for an empty upload, where Data may be null.
        if (take) std::memcpy(b, st->UpData + st->UpPos, take);
        st->UpPos += take;
        return take;
    });
    Curl().easy_setopt(e, CURLOPT_READDATA, S);
    const bool ok = Perform();
    S->UpData = nullptr;
    return ok;
}
