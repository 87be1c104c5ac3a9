// The FTP back end: the upload run that recreates a tree of found folders and files in a
// folder of an FTP server and sends every checked file's bytes, read through the recovery
// data bridge, in pieces of 128 KiB at exact offsets (the first piece stores, so an old file
// of that name never keeps its content in front; the others append). Clashes with names on
// the server are settled by the file-exists question. A file whose source ends before it
// does arrives with the bytes that exist and is named incomplete; the run goes on. The log
// ends with the account of the run. The wizard's upload page and the engine driver use it.
// No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/pFtp.h"
#include "saving/uSaveAccount.h"

enum TFtpLogKind { lkInfo, lkError, lkSkipped };

// What the last failed request of Client was refused for, for a log in the program's
// language: the login, the connection, a listing (Listing: the request was one) or another
// request, then the server's own reply as it came ("550 ..."), when it gave one.
std::string FtpFailureText(const TFtpClient& Client, bool Listing);

// One node of the tree to upload. An unchecked node is passed over; its children are still
// visited.
struct TUploadNode {
    std::string Name;
    bool IsFolder = true;
    int FileNumber = -1;
    bool Checked = true;
    std::vector<TUploadNode> Kids;
};

class TFtpUpload {
public:
    explicit TFtpUpload(TFtpClient& Client) : clFtp(Client) {}
    static constexpr size_t kPieceSize = 131072;

    TFtpSettings ServerSettings;
    // The destination folder on the server; empty: the folder the login places the user in.
    std::string RemoteDir;
    // The bytes of the checked files: the progress's 100 %.
    int64_t SizeToUpload = 0;
    std::function<void(const std::string& Text, TFtpLogKind Kind)> OnLog;
    std::function<void(double Fraction)> OnProgress;
    // Logged as an error when the proxy wants a login of its own (the wizard's note).
    std::string ProxyLoginNote;
    // The user stopped the run (the caller has logged it and closed the connection).
    std::function<bool()> OnIsAborted;

    // Uploads Root's children into the destination. True when the run did not fail and
    // every file arrived whole.
    bool Run(const TUploadNode& Root);

    bool FinalSuccess() const { return FFinalSuccess; }
    const TSaveAccount& Account() const { return FAccount; }
    // Where the files went: ftp://user@host:port/folder (never a password).
    std::string Where() const;
    // The bytes of the checked files of a tree, as the bridge gives their sizes.
    static int64_t TreeSize(const TUploadNode& Root);

private:
    // Unread: not one byte of the file could be read (nothing is stored); Failed: the
    // server refused it, which ends the run.
    enum class TSent { Whole, Short, Unread, Failed };
    struct TVisit {
        const TUploadNode* Node;
        std::string ParentPath;  // the parent's path in the tree ("" for the top level)
    };
    void Log(const std::string& Text, TFtpLogKind Kind);
    bool Aborted() const { return OnIsAborted && OnIsAborted(); }
    void SetProgress(double Fraction);
    std::string RemotePath(const std::string& TreePath) const;
    bool SettleRemoteName(const std::string& NodeName, std::string& Name, bool& AbortedNow);
    // Size is the found file's size, read beforehand. A file cut short (or not read at
    // all) leaves the failed read, if one cut it, in FShortWhy. FStored tells whether a
    // store of the file was begun on the server (a failed run then leaves a part of it there).
    TSent SendFile(int FileNumber, const std::string& Path, int64_t Size, int64_t& Sent);
    // The parts of a run (Run): each answers false when the run ends there.
    using TVisits = std::vector<std::pair<const TUploadNode*, std::string>>;  // node, parent's tree path
    bool OpenSession();
    bool Failed(const std::string& Text);
    bool EnterFolder(const std::string& ParentPath);
    bool ListCurrentFolder();
    bool UploadFile(const TUploadNode& Node, std::set<const TUploadNode*>& Done);
    void UploadNodes(const TVisits& Nodes, std::set<const TUploadNode*>& Done);
    void FinishRun(const TVisits& Nodes, const std::set<const TUploadNode*>& Done);

    TFtpClient& clFtp;
    bool FFinalSuccess = true;
    bool FLastLogError = false;
    std::string FCurrentDir;
    int64_t FUploadedSize = 0;
    std::vector<std::string> FNames;  // names in the folder last listed
    // The folder last listed could not be listed: FNames holds only what this run stored
    // there, and every file stored there is asked about first.
    bool FNamesUnknown = false;
    std::string FListed;        // the folder FNames was listed for
    bool FHaveListing = false;  // FNames holds the names of FListed
    std::string FShortWhy;
    bool FStored = false;
    std::vector<uint8_t> FBuffer;
    TSaveAccount FAccount;
};
