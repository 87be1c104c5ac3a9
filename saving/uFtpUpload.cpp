#include "saving/uFtpUpload.h"

#include <algorithm>
#include <set>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "saving/uFoundTreeWalk.h"
#include "saving/uRecoveryMasterLink.h"
#include "engine/e_uFailures.h"

namespace {

bool InList(const std::vector<std::string>& List, const std::string& Name) {
    for (const std::string& n : List)
        if (SameTextUtf8(n, Name)) return true;
    return false;
}

void Collect(const TUploadNode& n, const std::string& path, std::vector<std::pair<const TUploadNode*, std::string>>& out) {
    for (const TUploadNode& k : n.Kids) {
        out.emplace_back(&k, path);
        Collect(k, path.empty() ? k.Name : path + "/" + k.Name, out);
    }
}

}  // namespace

std::string FtpFailureText(const TFtpClient& Client, bool Listing) {
    size_t what = 23;  // a transfer that failed
    switch (Client.LastError()) {
        case TFtpError::Login: what = 19; break;
        case TFtpError::Connect: what = 20; break;
        case TFtpError::Denied: what = Listing ? 21 : 22; break;
        case TFtpError::Aborted: what = 24; break;
        default: what = Listing ? 21 : 23; break;
    }
    // The server's words are its own: shown as they came, cut to a line's length.
    std::string reply = SanitizeUtf8(Client.LastReply());
    if (reply.size() > 200) {
        size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(reply[cut]) & 0xC0) == 0x80) --cut;
        reply = reply.substr(0, cut) + "...";
    }
    for (char& c : reply)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return reply.empty() ? SaveAccountText(what) : Fmt(SaveAccountText(25), SaveAccountText(what), reply);
}

int64_t TFtpUpload::TreeSize(const TUploadNode& Root) {
    int64_t size = 0;
    for (const TUploadNode& k : Root.Kids) {
        if (!k.IsFolder && k.Checked) size += std::max<int64_t>(0, RecoveryMasterLink.GetFileSize(k.FileNumber));
        size += TreeSize(k);
    }
    return size;
}

std::string TFtpUpload::Where() const {
    std::string w = "ftp://";
    if (!ServerSettings.UserName.empty()) w += ServerSettings.UserName + "@";
    w += ServerSettings.Host;
    if (ServerSettings.Port != 21) w += Fmt(":%d", int64_t(ServerSettings.Port));
    const std::string dir = RemoteDir.empty() ? std::string("/") : RemoteDir;
    return w + (dir.front() == '/' ? dir : "/" + dir);
}

void TFtpUpload::Log(const std::string& Text, TFtpLogKind Kind) {
    FLastLogError = Kind == lkError;
    if (OnLog) OnLog(Text, Kind);
}

void TFtpUpload::SetProgress(double Fraction) {
    if (OnProgress) OnProgress(std::clamp(Fraction, 0.0, 1.0));
}

std::string TFtpUpload::RemotePath(const std::string& TreePath) const {
    const std::string dir = RemoteDir.empty() ? std::string("/") : RemoteDir;
    std::string path = TreePath.empty() ? dir : (dir.back() == '/' ? dir + TreePath : dir + "/" + TreePath);
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool TFtpUpload::SettleRemoteName(const std::string& NodeName, std::string& Name, bool& AbortedNow) {
    Name = NodeName;
    // Without the folder's names a clash cannot be ruled out: never replaced unasked.
    if (!FNamesUnknown && !InList(FNames, Name)) return true;
    if (FileExistsRenameResult == rrSkipAll) return false;
    if (FileExistsRenameResult == rrReplaceAll) return true;
    for (int guard = 0; guard < 64; ++guard) {
        const std::string clashing = Name;
        Name = FirstFreeName(clashing, [this](const std::string& n) { return InList(FNames, n); });
        if (Name.empty()) return false;
        if (FileExistsRenameResult != rrRenameAll || FNamesUnknown) {
            if (Aborted()) {
                AbortedNow = true;
                return false;
            }
            std::string typed = Name;
            switch (ShowFileExists(clashing, ServerSettings.Host + FCurrentDir, Name, true, typed)) {
                case rrReplace:
                case rrReplaceAll:
                    Name = NodeName;
                    return true;
                case rrRename: {
                    typed = Trim(typed);
                    int choice = rcRename;
                    if (!SettleOutputName(typed, false, choice)) return false;
                    Name = typed;
                    break;
                }
                case rrRenameAll:
                    break;
                default:
                    return false;
            }
            // The name the user chose stands, checked against what is known.
            if (FNamesUnknown && !InList(FNames, Name)) return true;
        }
        if (!FNamesUnknown && !InList(FNames, Name)) return true;
    }
    return false;
}

TFtpUpload::TSent TFtpUpload::SendFile(int FileNumber, const std::string& Path, int64_t Size, int64_t& Sent) {
    Sent = 0;
    FShortWhy.clear();
    FStored = false;
    if (Size == 0) return clFtp.Upload(Path, nullptr, 0, false) ? TSent::Whole : TSent::Failed;
    // Why the bytes sent hold zeros for a deleted file's clusters files in use took.
    std::string writtenOver;
    while (Sent < Size) {
        if (Aborted()) return TSent::Failed;
        const int64_t length = std::min<int64_t>(int64_t(kPieceSize), Size - Sent);
        TFileReadStatus status;
        FBuffer = RecoveryMasterLink.GetFileData(FileNumber, Sent, length, status);
        // A read that failed on the way delivers the bytes before the failure only.
        const int64_t got = std::min<int64_t>(length, int64_t(FBuffer.size()));
        if (status.WrittenOver && writtenOver.empty()) writtenOver = status.Why;
        if (Sent == 0 && got == 0 && status.Failed) {
            // The first sector cannot be read: nothing of the file exists to be stored.
            FShortWhy = status.Why;
            FUploadedSize += Size;
            SetProgress(SizeToUpload > 0 ? double(FUploadedSize) / double(SizeToUpload) : 0.0);
            return TSent::Unread;
        }
        // The bytes that exist are sent at their own offsets; a source that ends early ends
        // the file there (a later piece would land at the wrong place).
        if (got > 0 || Sent == 0) {
            FStored = true;
            if (!clFtp.Upload(Path, FBuffer.data(), size_t(got), Sent != 0)) return TSent::Failed;
        }
        Sent += got;
        if (got < length || status.Failed) {
            if (status.Failed) FShortWhy = status.Why;
            FUploadedSize += Size - (Sent - got);
            SetProgress(SizeToUpload > 0 ? double(FUploadedSize) / double(SizeToUpload) : 0.0);
            return TSent::Short;
        }
        FUploadedSize += length;
        SetProgress(SizeToUpload > 0 ? double(FUploadedSize) / double(SizeToUpload) : 0.0);
    }
    if (!writtenOver.empty()) {
        FShortWhy = writtenOver;
        return TSent::Short;
    }
    return TSent::Whole;
}

// Connects and changes into the destination. False when the run cannot go on (logged).
bool TFtpUpload::OpenSession() {
    Log(Fmt(Txt(MasterFTPClient, 13), ServerSettings.Host), lkInfo);
    Log(Txt(MasterFTPClient, 17), lkInfo);
    if (!clFtp.Open()) {
        if (!Aborted()) {
            Log(Txt(MasterFTPClient, 15), lkError);
            if (clFtp.LastError() == TFtpError::ProxyLogin && !ProxyLoginNote.empty()) Log(ProxyLoginNote, lkError);
        }
        FFinalSuccess = false;
        return false;
    }
    if (Aborted()) return false;
    // Always into the destination (also "/"), so that every level lands below it.
    if (!RemoteDir.empty()) {
        Log(Txt(MasterFTPClient, 18), lkInfo);
        if (!clFtp.ChangeDir(RemoteDir, FCurrentDir)) return Failed(Txt(MasterFTPClient, 19));
        Log(Txt(MasterFTPClient, 20), lkInfo);
    } else {
        FCurrentDir = clFtp.LoginFolder();
        RemoteDir = FCurrentDir;
    }
    return true;
}

// Logs a failure that ends the run (unless the user stopped it); always false.
bool TFtpUpload::Failed(const std::string& Text) {
    if (!Aborted()) Log(Text, lkError);
    FFinalSuccess = false;
    return false;
}

// Changes into the server folder of a tree path's parent, unless there already.
bool TFtpUpload::EnterFolder(const std::string& ParentPath) {
    std::string current = FCurrentDir;
    if (current.size() > 1 && current.back() == '/') current.pop_back();
    const std::string dir = RemotePath(ParentPath);
    if (!FCurrentDir.empty() && current == dir) return true;
    Log(Txt(MasterFTPClient, 18), lkInfo);
    if (!clFtp.ChangeDir(dir, FCurrentDir)) return Failed(Fmt(Txt(MasterFTPClient, 59), LtrRunText(FtpDisplayName(dir))));
    Log(Txt(MasterFTPClient, 20), lkInfo);
    return true;
}

// The names in the current folder, listed once for it. False when the run was stopped.
bool TFtpUpload::ListCurrentFolder() {
    if (FHaveListing && FListed == FCurrentDir) return true;
    FListed = FCurrentDir;
    FHaveListing = clFtp.NameList(FCurrentDir, FNames);
    if (!FHaveListing && !Aborted()) {
        // Some servers refuse the name list of an empty folder: the detailed listing tells
        // the names as well.
        std::vector<TFtpEntry> entries;
        FHaveListing = clFtp.List(FCurrentDir, entries);
        if (FHaveListing)
            for (const TFtpEntry& e : entries) FNames.push_back(e.Name);
    }
    FNamesUnknown = !FHaveListing;
    if (!FHaveListing) {
        if (Aborted()) return false;
        // Said once for the folder; its files are asked about one by one.
        FNames.clear();
        Log(Fmt(SaveAccountText(14), LtrRunText(FtpDisplayName(FCurrentDir)), FtpFailureText(clFtp, true)), lkError);
        FHaveListing = true;
    }
    return true;
}

// Sends one checked file into the current folder and counts it (Done then holds it). False
// when the run ends there (stopped, or the server refused the file).
bool TFtpUpload::UploadFile(const TUploadNode& Node, std::set<const TUploadNode*>& Done) {
    const std::string name = Trim(Node.Name);
    Log(Fmt(Txt(MasterFTPClient, 52), LtrRunText(name)), lkInfo);
    // A size that cannot be read (the entry left the found-file list) fails the file:
    // nothing is stored for it.
    int64_t size = 0;
    if (!RecoveryMasterLink.TryGetFileSize(Node.FileNumber, size)) {
        const std::string shown = FtpDisplayName(JoinFtpPath(FCurrentDir, name));
        Log(Fmt(SaveAccountText(12), LtrRunText(shown), SaveAccountText(13)), lkError);
        Done.insert(&Node);
        FAccount.Add(TSaveOutcome::Failed, shown);
        return true;
    }
    if (!ListCurrentFolder()) return false;
    std::string remote;
    bool abortedNow = false;
    const bool clash = FNamesUnknown || InList(FNames, name);
    const bool use = SettleRemoteName(name, remote, abortedNow);
    if (abortedNow || Aborted()) return false;
    if (clash) {
        if (!use) Log(Txt(MasterFTPClient, 49), lkSkipped);
        else Log(Txt(MasterFTPClient, remote == name ? 46 : 47), lkInfo);
    }
    if (!use) {
        Done.insert(&Node);
        FAccount.Add(TSaveOutcome::Skipped, name);
        return true;
    }
    remote = ShortenFileName(Trim(remote));
    const std::string path = JoinFtpPath(FCurrentDir, remote);
    int64_t sent = 0;
    const TSent r = IsValidFileName(remote) ? SendFile(Node.FileNumber, path, size, sent) : TSent::Failed;
    if (r == TSent::Failed) {
        // Stopped between two pieces with the connection still open: the part sent is
        // removed, as a stopped file is everywhere, and the file counts skipped.
        if (FStored && Aborted() && clFtp.IsOpen() && clFtp.DeleteFile(path)) {
            Done.insert(&Node);
            FAccount.Add(TSaveOutcome::Skipped, FtpDisplayName(path));
            return Failed(Txt(MasterFTPClient, 54));
        }
        // The connection broke (or the user stopped) inside the file: what the server kept
        // of it stands there under the file's name, and the log (after a break) and the
        // account say it is incomplete there.
        if (FStored && size > 0) {
            const std::string shown = FtpDisplayName(path);
            // A stop has said its own closing line: the account names the file.
            if (!Aborted()) Log(Fmt(SaveAccountText(16), LtrRunText(shown), sent, size), lkError);
            Done.insert(&Node);
            FAccount.Add(TSaveOutcome::Failed, Fmt(SaveAccountText(17), shown));
        }
        return Failed(Txt(MasterFTPClient, 54));
    }
    Done.insert(&Node);
    if (r == TSent::Unread) {
        // The read is named as the cause: the server had no part in it.
        Log(Fmt(SaveAccountText(12), LtrRunText(FtpDisplayName(path)), FShortWhy), lkError);
        FAccount.Add(TSaveOutcome::Failed, FtpDisplayName(path));
        return !Aborted();
    }
    FNames.push_back(remote);
    if (r == TSent::Short) {
        if (sent < size) Log(Fmt(SaveAccountText(7), LtrRunText(FtpDisplayName(path)), sent, size), lkError);
        if (!FShortWhy.empty()) Log(Fmt(SaveAccountText(12), LtrRunText(FtpDisplayName(path)), FShortWhy), lkError);
        FAccount.Add(TSaveOutcome::Incomplete, FtpDisplayName(path));
    } else {
        Log(Txt(MasterFTPClient, 53), lkInfo);
        FAccount.Add(TSaveOutcome::Saved, FtpDisplayName(path));
    }
    return !Aborted();
}

// Sends every checked node, in the order of the tree. Returns when the run ends.
void TFtpUpload::UploadNodes(const TVisits& Nodes, std::set<const TUploadNode*>& Done) {
    if (!OpenSession()) return;
    for (const auto& [node, parentPath] : Nodes) {
        if (!node->Checked) continue;
        if (Aborted()) return;
        if (!EnterFolder(parentPath)) return;
        if (Aborted()) return;
        if (node->IsFolder) {
            const std::string name = Trim(node->Name);
            Log(Fmt(Txt(MasterFTPClient, 23), LtrRunText(name)), lkInfo);
            const std::string made = JoinFtpPath(FCurrentDir, ShortenFileName(name));
            clFtp.MakeDir(made);
            // A folder whose entries could not all be listed is named failed, as the folder
            // saving names it: what it holds is not on the server.
            if (const std::string why = TFoundTreeWalk::EntriesLost(node->FileNumber); !why.empty()) {
                Log(Fmt(SaveAccountText(12), LtrRunText(FtpDisplayName(made)), why), lkError);
                FAccount.Add(TSaveOutcome::Failed, FtpDisplayName(made));
            }
            continue;
        }
        if (!UploadFile(*node, Done)) return;
    }
}

// The end of a run: files never sent did not arrive (skipped when the user stopped the run,
// as every stopped saving counts them), and the log closes with the account.
void TFtpUpload::FinishRun(const TVisits& Nodes, const std::set<const TUploadNode*>& Done) {
    const TSaveOutcome unreached = Aborted() ? TSaveOutcome::Skipped : TSaveOutcome::Failed;
    for (const auto& [node, parentPath] : Nodes)
        if (node->Checked && !node->IsFolder && !Done.count(node))
            FAccount.Add(unreached, FtpDisplayName(JoinFtpPath(RemotePath(parentPath), Trim(node->Name))));
    SetProgress(1);
    FNames.clear();
    if (clFtp.IsOpen()) clFtp.Close();
    if (FFinalSuccess && FAccount.AllWhole()) {
        Log(Txt(MasterFTPClient, 55), lkInfo);
    } else if (FFinalSuccess) {
        FFinalSuccess = false;
        Log(SaveAccountText(10), lkError);
    } else if (!FLastLogError && !Aborted()) {
        // A stop ends with its own error line.
        Log(Txt(MasterFTPClient, 56), lkError);
    }
    for (const std::string& line : FAccount.Lines(Where())) Log(line, lkInfo);
}

bool TFtpUpload::Run(const TUploadNode& Root) {
    // A sector found unreadable is asked for once in the whole saving, and a drive whose
    // medium was swapped gives nothing.
    TBadSectorMemory badSectors;
    TMediumWatch media;
    FFinalSuccess = true;
    FLastLogError = false;
    FCurrentDir.clear();
    FNames.clear();
    FNamesUnknown = false;
    FListed.clear();
    FHaveListing = false;
    FUploadedSize = 0;
    FAccount = TSaveAccount();
    TVisits nodes;
    Collect(Root, "", nodes);
    std::set<const TUploadNode*> done;  // files settled one way or the other
    clFtp.Settings = ServerSettings;
    // The connection's own lines go into this run's log.
    struct TEvents {
        TFtpClient& c;
        std::function<void()> open, close;
        ~TEvents() {
            c.OnOpen = open;
            c.OnClose = close;
        }
    } keep{clFtp, clFtp.OnOpen, clFtp.OnClose};
    clFtp.OnOpen = [this] { Log(Txt(MasterFTPClient, 14), lkInfo); };
    clFtp.OnClose = [this] {
        if (!Aborted()) Log(Txt(MasterFTPClient, 58), lkInfo);
    };
    try {
        UploadNodes(nodes, done);
    } catch (...) {
        NoteCaughtException("upload");
        FFinalSuccess = false;
    }
    FinishRun(nodes, done);
    return FFinalSuccess;
}
