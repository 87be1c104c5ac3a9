#include "mainwindow/uNavigate.h"
#include "mainwindow/uPrognosisReads.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTreeView>

#include <algorithm>
#include <set>

#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uSystemIcons.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uRecoveryList.h"
#include "mainwindow/uStatusBar.h"
#include "engine/e_uFailures.h"

TNavigate NavigateHistory;

namespace {

// English texts of the main window's own sections (Menu, Main, Message of the window language file).
const char* const kBackNoHistory = "Back";
const char* const kBackTo = "Back to %s";
const char* const kForwardNoHistory = "Forward";
const char* const kForwardTo = "Forward to %s";
const char* const kPathNotFound = "The path \"%s\" was not found.";
const char* const kTitleAnalysis = "Analysis";
const char* const kHintModified = "Date modified: %s";
const char* const kHintLocation = "Location: %s";
const char* const kHintFolders = "Folders (%d):";
const char* const kHintFiles = "Files (%d):";
const char* const kHintType = "Type: %s";
const char* const kHintSize = "Size: %s";
const char* const kHintPrognosis = "Prognosis: %s";

// The per-window language file's text, the English one while the file gave none.
std::string T(const TTextTable& Table, size_t i, const char* English) { return FormText(Table, i, English); }

// "Folders (3): A, B, C": names appended until the line passes Limit characters.
std::string NameLine(const std::string& Head, const std::vector<std::string>& Names, size_t Limit) {
    std::string text = Fmt(Head, int(Names.size()));
    for (const std::string& n : Names) {
        text = Fmt("%s %s,", text, n);
        if (text.size() > Limit) {
            text.pop_back();
            return text + "...";
        }
    }
    if (!text.empty() && text.back() == ',') text.pop_back();
    return text;
}

TFolderTree* Tree() { return Folders.FolderTreeView; }

bool HistoryHasNode(size_t i) {
    return i < NavigateHistory.aHistory.size() && Tree() && Tree()->Exists(NavigateHistory.aHistory[i]);
}


// The library folder whose entry is file number n, or nullptr.
const TSystemFolder* LibraryFolder(int n) {
    if (n < 0) return nullptr;
    for (const TSystemFolder* sf : {&Folders.sfDesktop, &Folders.sfMyDocuments, &Folders.sfMyMusic,
                                    &Folders.sfMyPictures, &Folders.sfMyVideo})
        if (sf->FileIndex == n) return sf;
    return nullptr;
}

// A path ends without its separator, whatever its drive is named.
void TrimTrailingSeparator(std::string& path) {
    if (path.size() > 1 && path.back() == PathSeparator) path.pop_back();
}

}  // namespace

// ---------------------------------------------------------------------------
// History

void DeleteNavigateItem(int Index) {
    auto& h = NavigateHistory.aHistory;
    if (Index < 0 || Index >= int(h.size())) return;
    h.erase(h.begin() + Index);
    if (NavigateHistory.aCurrentNumber >= Index) --NavigateHistory.aCurrentNumber;
    if (!fMain) return;
    // The menus carry their history position in the action's data.
    for (QMenu* m : {fMain->pmNavigate, fMain->miNavigate}) {
        if (!m) continue;
        for (QAction* a : m->actions()) {
            if (!a->property("historyItem").toBool()) continue;
            const int tag = a->data().toInt();
            if (tag == Index) {
                m->removeAction(a);
                a->deleteLater();
            } else if (tag > Index) {
                a->setData(tag - 1);
            }
        }
    }
}

void ClearNavigateHistory() {
    NavigateHistory.CanSaveToHistory = true;
    for (int i = int(NavigateHistory.aHistory.size()) - 1; i >= 0; --i) DeleteNavigateItem(i);
    NavigateHistory.aHistory.clear();
    if (fMain && fMain->cbPath) fMain->cbPath->clear();
    UpdatePathBox();
    UpdateNavigateButtons();
}

void SaveNodeToHistory(int Node) {
    auto& n = NavigateHistory;
    if (!n.CanSaveToHistory || Folders.List.size() <= 1 || !Node) return;
    if (!n.aHistory.empty() &&
        (n.aCurrentNumber >= int(n.aHistory.size()) ||
         (n.aCurrentNumber >= 0 && n.aHistory[size_t(n.aCurrentNumber)] == Node)))
        return;
    const size_t keep = n.aHistory.empty() ? 0 : size_t(std::max(0, n.aCurrentNumber + 1));
    n.aHistory.resize(std::min(keep, n.aHistory.size()));
    n.aHistory.push_back(Node);
    n.aCurrentNumber = int(n.aHistory.size()) - 1;
    if (int(n.aHistory.size()) > MaxNavigateHistory) DeleteNavigateItem(0);
}

void UpdateNavigateButtons() {
    if (!fMain) return;
    try {
        auto& n = NavigateHistory;
        const int last = int(n.aHistory.size()) - 1;
        fMain->actNavigateBack->setEnabled(n.aCurrentNumber > 0);
        fMain->actNavigateForward->setEnabled(n.aCurrentNumber < last);
        const int sel = fMain->SelectedNode();
        fMain->actNavigateUp->setEnabled(sel && Tree() && Tree()->Parent(sel) != 0);
        fMain->actNavigateDown->setEnabled(n.aHistory.size() > 1);
        if (n.aCurrentNumber < 1 || !HistoryHasNode(size_t(n.aCurrentNumber - 1)))
            fMain->actNavigateBack->setToolTip(QString::fromStdString(T(Menu, 41, kBackNoHistory)));
        else
            fMain->actNavigateBack->setToolTip(QString::fromStdString(
                Fmt(T(Menu, 42, kBackTo), LtrRunText(GetNodePath(n.aHistory[size_t(n.aCurrentNumber - 1)], false)))));
        if (n.aCurrentNumber + 1 <= last && n.aCurrentNumber + 1 >= 0 && HistoryHasNode(size_t(n.aCurrentNumber + 1)))
            fMain->actNavigateForward->setToolTip(QString::fromStdString(
                Fmt(T(Menu, 44, kForwardTo), LtrRunText(GetNodePath(n.aHistory[size_t(n.aCurrentNumber + 1)], false)))));
        else
            fMain->actNavigateForward->setToolTip(QString::fromStdString(T(Menu, 43, kForwardNoHistory)));

        // The history menus: newest on top in the pop-up, oldest first in the View menu.
        for (QMenu* m : {fMain->pmNavigate, fMain->miNavigate}) {
            if (!m) continue;
            for (QAction* a : m->actions())
                if (a->property("historyItem").toBool()) {
                    m->removeAction(a);
                    a->deleteLater();
                }
        }
        for (int i = 0; i <= last; ++i) {
            if (!HistoryHasNode(size_t(i))) continue;
            const int node = n.aHistory[size_t(i)];
            const QString text = QString::fromStdString(Tree()->Text(node));
            const QIcon icon = IconOfIndex(Tree()->ImageIndex(node));
            for (QMenu* m : {fMain->pmNavigate, fMain->miNavigate}) {
                if (!m) continue;
                auto* a = new QAction(icon, text, m);
                a->setProperty("historyItem", true);
                a->setData(i);
                a->setCheckable(true);
                a->setChecked(i == n.aCurrentNumber);
                QObject::connect(a, &QAction::triggered, fMain, [a] {
                    if (fMain) fMain->NavigateItemsClick(a->data().toInt());
                });
                if (m == fMain->pmNavigate) {
                    const QList<QAction*> all = m->actions();
                    m->insertAction(all.isEmpty() ? nullptr : all.first(), a);
                    if (i == n.aCurrentNumber) m->setDefaultAction(a);
                } else {
                    m->addAction(a);
                }
            }
        }
    } catch (...) {
        // Command states only: they are worked out again on the next change.
    }
}

void UpdatePathBox() {
    if (!fMain || !fMain->cbPath) return;
    const int sel = fMain->SelectedNode();
    if (!sel) return;
    QComboBox* cb = fMain->cbPath;
    const QSignalBlocker block(cb);
    bool matched = false;
    for (int i = cb->count() - 1; i >= 0; --i) {
        const int node = cb->itemData(i).toInt();
        if (!node) {
            cb->removeItem(i);
            continue;
        }
        // A drive named anew (the devices listed again) renames the paths below it.
        const QString path = QString::fromStdString(GetNodePath(node, false));
        if (cb->itemText(i) != path) cb->setItemText(i, path);
        if (node == sel) {
            cb->setCurrentIndex(i);
            matched = true;
        }
    }
    if (!matched) {
        cb->insertItem(0, IconOfIndex(Tree() ? Tree()->ImageIndex(sel) : -1),
                       QString::fromStdString(GetNodePath(sel, false)), sel);
        cb->setCurrentIndex(0);
    }
    // An edited text is replaced by the chosen item's.
    cb->setEditText(cb->itemText(cb->currentIndex()));
}

// ---------------------------------------------------------------------------
// Paths

std::string GetNodeCaption(int Node, bool& IsFolder, bool UseSystemPath) {
    try {
        if (!Tree() || !Tree()->Exists(Node)) return {};
        const int data = Tree()->Data(Node);
        if (UseSystemPath)
            if (const TSystemFolder* sf = LibraryFolder(data)) {
                IsFolder = true;
                return sf->Path;
            }
        // A drive is named as the tree names it, never by the kernel's name of its device
        // or its place in a table ("loop0:1").
        const std::string text = Tree()->Text(Node);
        if (data < 0) IsFolder = false;
        else if (!Files.IsWrongNumber(data)) IsFolder = true;
        return text;
    } catch (...) {
        NoteCaughtException("caption of folder node " + std::to_string(Node));
        return {};
    }
}

std::string GetNodePath(int Node, bool UseSystemPath) {
    std::string path;
    try {
        std::set<int> seen;
        for (int n = Node; n && Tree() && Tree()->Exists(n) && seen.insert(n).second; n = Tree()->Parent(n)) {
            bool isFolder = false;
            const std::string cap = GetNodeCaption(n, isFolder, UseSystemPath);
            if (cap.empty() || (!isFolder && !path.empty())) break;
            path = cap + PathSeparator + path;
        }
        TrimTrailingSeparator(path);
    } catch (...) {
        NoteCaughtException("path of folder node " + std::to_string(Node));
        return {};
    }
    return path;
}

namespace {

// The folders that hold aFile, the nearest first, found by their first clusters on its drive
// (the drive's root folder not among them), and where the walk up ended: at the root folder,
// at a top-level entry, or at a folder that was not found (or passed twice: two folders that
// name each other as parent).
struct TFolderChain {
    enum TEnd { AtRoot, AtTop, Lost };
    std::vector<int> Folders;
    TEnd End = Lost;
};

TFolderChain FolderChain(const TFile& aFile) {
    TFolderChain chain;
    const int drive = aFile.FileInfo.aDriveNumber;
    int64_t cluster = aFile.ParentCluster;
    std::set<int64_t> passed;
    for (;;) {
        if (cluster == fcRootDir) {
            chain.End = TFolderChain::AtRoot;
            return chain;
        }
        if (cluster == fcUnselected) {
            chain.End = TFolderChain::AtTop;
            return chain;
        }
        if (!passed.insert(cluster).second) return chain;
        int found = -1;
        for (int i = 0; i < Files.Count(); ++i) {
            const TFile& f = Files.List[size_t(i)];
            if (f.FileInfo.aDriveNumber == drive && f.FileInfo.blnFolder && f.FileInfo.FirstCluster == cluster &&
                f.ParentCluster != cluster && !Files.IsLibrary(i)) {
                found = i;
                break;
            }
        }
        if (found < 0) return chain;
        chain.Folders.push_back(found);
        cluster = Files.List[size_t(found)].ParentCluster;
        ProcessMessages();
    }
}

// One level of a way down the tree: Node filled (its drive analysed) as a typed path's
// levels are, and its children; none when it has none or Node went.
std::vector<int> FilledChildren(int Node) {
    fMain->Analyse(Tree()->Data(Node), false, false, false, Node);
    if (!Tree()->Exists(Node)) return {};
    std::vector<int> kids = Tree()->Children(Node);
    if (kids.size() == 1 && Tree()->Data(kids[0]) == ndPlaceholder) kids.clear();
    return kids;
}

// The first of Node's children (filled as above) that Matches; 0 when none does.
int FilledChild(int Node, const std::function<bool(int)>& Matches) {
    for (int k : FilledChildren(Node))
        if (Matches(k)) return k;
    return 0;
}

// True when the names of the volume that holds the tree's Node ignore letter case (FAT and
// NTFS, where "photos" opens "Photos").
bool NamesIgnoreCase(int Node) {
    const int data = Tree() && Tree()->Exists(Node) ? Tree()->Data(Node) : -1;
    if (Files.IsWrongNumber(data)) return false;
    const int drive = Files.List[size_t(data)].FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(drive)) return false;
    const TDriveSystem system = Drives.List[size_t(drive)].DriveSystem;
    return IsFATSystem(system) || system == dsNTFS;
}

// The first of Entries that NameOf names Name; where names ignore case and none is named so
// in its own letter case, the first named so in another. -1 when none is.
int Named(const std::vector<int>& Entries, const std::string& Name, bool IgnoreCase,
          const std::function<std::string(int)>& NameOf) {
    for (int e : Entries)
        if (NameOf(e) == Name) return e;
    if (!IgnoreCase) return -1;
    const QString typed = QString::fromStdString(Name);
    for (int e : Entries)
        if (QString::fromStdString(NameOf(e)).compare(typed, Qt::CaseInsensitive) == 0) return e;
    return -1;
}

}  // namespace

std::string GetFullFilePath(const TFile& aFile) {
    try {
        const int sel = fMain ? fMain->SelectedNode() : 0;
        const int selData = sel && Tree() ? Tree()->Data(sel) : -1;
        if (!Files.IsWrongNumber(selData)) {
            const TFileInfo& si = Files.List[size_t(selData)].FileInfo;
            if (si.FirstCluster == aFile.ParentCluster && si.aDriveNumber == aFile.FileInfo.aDriveNumber)
                return GetNodePath(sel, true);
        }
        const int drive = aFile.FileInfo.aDriveNumber;
        const TFolderChain chain = FolderChain(aFile);
        std::string text;
        for (int f : chain.Folders) text = Files.List[size_t(f)].FileInfo.strName + PathSeparator + text;
        if (chain.End == TFolderChain::AtRoot) {
            bool isFolder = false;
            text = GetNodeCaption(Folders.GetDriveRootNode(drive), isFolder, false) + PathSeparator + text;
            if (!Drives.IsWrongNumber(drive) && Drives.List[size_t(drive)].IsSubDrive) {
                for (int p = 0; p < Drives.Count(); ++p)
                    if (Drives.IsParentDriveForSubDrive(p, drive)) {
                        text = GetNodeCaption(Folders.GetDriveRootNode(p), isFolder, false) + PathSeparator + text;
                        break;
                    }
            }
        } else if (chain.End != TFolderChain::AtTop) {
            return {};
        }
        TrimTrailingSeparator(text);
        return text;
    } catch (...) {
        NoteCaughtException("path of " + aFile.FileInfo.strName);
        return {};
    }
}

std::string GetFileLocation(int FileNumber) {
    if (const TSystemFolder* sf = LibraryFolder(FileNumber)) return sf->Path;
    if (Files.IsWrongNumber(FileNumber)) return {};
    return GetFullFilePath(Files.List[size_t(FileNumber)]);
}

int FindNodeByPath(const std::string& Path) {
    try {
        if (!Tree() || !fMain) return 0;
        bool isFolder = false;
        // A drive's name may hold the separator itself (an image named with its folder,
        // "card.img (/a)", a volume label with a slash): the path begins with the whole name
        // of a drive's root, the longest that fits, and the levels below it follow.
        int head = 0;
        size_t headLength = 0;
        auto tryHead = [&](int n) {
            const std::string cap = GetNodeCaption(n, isFolder, false);
            if (cap.find(PathSeparator) == std::string::npos || cap.size() <= headLength || Path.compare(0, cap.size(), cap) != 0)
                return;
            if (Path.size() > cap.size() && Path[cap.size()] != PathSeparator) return;
            head = n;
            headLength = cap.size();
        };
        for (int n : Tree()->Children(0)) tryHead(n);
        for (const TFolder& f : std::vector<TFolder>(Folders.List))
            if (Tree()->Exists(f.TN) && Files.IsRootDir(f.Id)) tryHead(f.TN);
        std::vector<std::string> parts;
        std::string cur;
        for (char c : Path.substr(headLength)) {
            if (c == PathSeparator) {
                if (!cur.empty()) parts.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) parts.push_back(cur);
        if (head) parts.insert(parts.begin(), std::string());
        if (parts.empty()) return 0;

        int node = head;
        if (!node)
            for (int n : Tree()->Children(0))
                if (GetNodeCaption(n, isFolder, false) == parts[0]) {
                    node = n;
                    break;
                }
        if (!node)
            for (const TFolder& f : std::vector<TFolder>(Folders.List))
                if (Tree()->Exists(f.TN) && GetNodeCaption(f.TN, isFolder, false) == parts[0]) {
                    node = f.TN;
                    break;
                }
        if (!node) return 0;
        for (size_t i = 1; i < parts.size() && node; ++i) {
            const std::vector<int> kids = FilledChildren(node);
            node = std::max(0, Named(kids, parts[i], NamesIgnoreCase(node),
                                     [&](int k) { return GetNodeCaption(k, isFolder, false); }));
        }
        return node;
    } catch (...) {
        NoteCaughtException("finding folder " + Path);
        return 0;
    }
}

int FindNodeOfFolder(int FolderNumber) {
    try {
        if (!Tree() || !fMain || Files.IsWrongNumber(FolderNumber) || !Files.List[size_t(FolderNumber)].FileInfo.blnFolder)
            return 0;
        const TFile& folder = Files.List[size_t(FolderNumber)];
        const int drive = folder.FileInfo.aDriveNumber;
        int node = Folders.GetDriveRootNode(drive);
        if (!node) return 0;
        if (TFiles::IsRootDir(folder.FileInfo)) return Tree()->Data(node) == FolderNumber ? node : 0;
        // From the drive's root down through the folders that hold it, each level filled (and
        // its drive analysed) as a typed path's levels are.
        TFolderChain chain = FolderChain(folder);
        if (chain.End != TFolderChain::AtRoot) return 0;
        chain.Folders.insert(chain.Folders.begin(), FolderNumber);
        for (auto f = chain.Folders.rbegin(); f != chain.Folders.rend() && node; ++f)
            node = FilledChild(node, [&](int k) { return Tree()->Data(k) == *f; });
        return node;
    } catch (...) {
        NoteCaughtException("finding folder " + std::to_string(FolderNumber));
        return 0;
    }
}

namespace {
// Selects the node that Find gives, with the tree's drawing suspended meanwhile: when it is
// the selected node already the list is shown anew, and, with Open, a folder never opened is
// opened. No node: the warning that Path was not found.
void ShowFoundNode(const std::function<int()>& Find, const std::string& Path, bool Open) {
    QTreeView* tv = fMain->tvFolders;
    tv->setUpdatesEnabled(false);
    try {
        const int node = Find();
        if (node) {
            if (fMain->SelectedNode() == node) fMain->OntvFoldersChange(true);
            else fMain->SelectNode(node);
            ProcessMessages();
            if (Open && Tree() && Tree()->Exists(node) && Folders.NodeCanBeAnalysed(node))
                fMain->Analyse(Tree()->Data(node), false, true, false, node);
        } else {
            tv->setUpdatesEnabled(true);
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(T(Message, 3, kPathNotFound), LtrRunText(Path)));
        }
    } catch (...) {
        NoteCaughtException("going to " + Path);
    }
    if (fMain) fMain->tvFolders->setUpdatesEnabled(true);
}
}  // namespace

namespace {
// The file named by the last level of Path in the folder of the tree that the levels before
// it name (filled as the levels of a typed path are), and that folder's node; -1 and 0 when
// Path names no file.
int FindFileByPath(const std::string& Path, int& FolderNode) {
    FolderNode = 0;
    std::string folder = Path;
    TrimTrailingSeparator(folder);
    const size_t cut = folder.rfind(PathSeparator);
    if (cut == std::string::npos || cut + 1 >= folder.size()) return -1;
    const std::string name = folder.substr(cut + 1);
    folder.resize(cut);
    const int node = FindNodeByPath(folder.empty() ? std::string(1, PathSeparator) : folder);
    if (!node) return -1;
    FilledChildren(node);
    const int data = Tree()->Exists(node) ? Tree()->Data(node) : -1;
    if (Files.IsWrongNumber(data)) return -1;
    const TFileInfo& fi = Files.List[size_t(data)].FileInfo;
    std::vector<int> entries;
    for (int64_t c : Drives.GetParentClusters(fi.aDriveNumber, fi.FirstCluster))
        if (c >= 0 && c <= INT32_MAX && !Files.IsWrongNumber(int(c))) entries.push_back(int(c));
    const int file = Named(entries, name, NamesIgnoreCase(node), [](int f) { return Files.List[size_t(f)].FileInfo.strName; });
    if (file >= 0) FolderNode = node;
    return file;
}
}  // namespace

void GoToPath(const std::string& Path) {
    if (!fMain) return;
    // A file's path: its folder is shown with the file chosen in it.
    int file = -1;
    ShowFoundNode(
        [&] {
            if (const int node = FindNodeByPath(Path)) return node;
            int folder = 0;
            file = FindFileByPath(Path, folder);
            return folder;
        },
        Path, true);
    if (file >= 0 && fMain && fMain->FileListFrame) fMain->FileListFrame->SelectItem(file);
}

void GoToFolder(int FolderNumber, const std::string& Path) {
    if (!fMain) return;
    ShowFoundNode(
        [&] {
            const int node = FindNodeOfFolder(FolderNumber);
            return node ? node : FindNodeByPath(Path);
        },
        Path, true);
}

namespace {
// A drive this user may not read: opening it was refused, and said, once.
bool NotReadableByThisUser(int Node) {
    const int data = Tree()->Data(Node);
    if (Files.IsWrongNumber(data)) return false;
    return !Drives.NoAccessHint(Files.List[size_t(data)].FileInfo.aDriveNumber).empty();
}
}  // namespace

void GoToNode(int Node) {
    if (!fMain || !Tree() || !Tree()->Exists(Node)) return;
    // Going to the shown node again opens it as going to its path does, but a drive this user
    // may not read is not asked again: the refusal was said when the user opened it.
    ShowFoundNode([Node] { return Node; }, GetNodePath(Node, false), !NotReadableByThisUser(Node));
}

int GetParentFolder(const TFile& aFile) {
    try {
        const TFolderChain chain = FolderChain(aFile);
        if (!chain.Folders.empty()) return chain.Folders.front();
        if (chain.End != TFolderChain::AtRoot) return -1;
        const int root = Folders.GetDriveRootNode(aFile.FileInfo.aDriveNumber);
        const int n = root && Tree() ? Tree()->Data(root) : -1;
        return Files.IsWrongNumber(n) ? -1 : n;
    } catch (...) {
        NoteCaughtException("folder of " + aFile.FileInfo.strName);
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Selection and title

void SelectMyComputer(int FileNumber) {
    if (!fMain) return;
    try {
        const int group = Folders.GetRootGroupNode(ndMyComputer);
        if (!group) return;
        if (FileNumber < 0) FileNumber = fMain->SelectedRow();
        if (fMain->SelectedNode() == group) fMain->OntvFoldersChange(true);
        else fMain->SelectNode(group);
        ProcessMessages();
        if (FileNumber >= 0 && fMain && fMain->FileListFrame) fMain->FileListFrame->SelectItem(FileNumber);
    } catch (...) {
        // Navigation only: the view stays where it was and nothing is read or lost.
    }
}

void RefreshFileList(int FileNumber) {
    if (!fMain) return;
    try {
        fMain->OntvFoldersChange(true);
        if (FileNumber >= 0 && fMain && fMain->FileListFrame) fMain->FileListFrame->SelectItem(FileNumber);
    } catch (...) {
        // A refresh only: the list keeps what it showed until the next one.
    }
}

void UpdateMainTitle(int Percent) {
    QString title = QString::fromLatin1("Tolvar Davensil 3.9");
    if (Percent > 0 && QGuiApplication::layoutDirection() == Qt::LeftToRight)
        title = QString::fromStdString(Fmt("%s - %s %d%%", title.toStdString(), T(Main, 6, kTitleAnalysis), Percent));
    if (fMain) fMain->setWindowTitle(title);
}

std::string GetItemHint(int aFileNumber, bool ShowLocation, bool ShowPrognosis, bool AllFilesDeleted) {
    try {
        if (Files.IsWrongNumber(aFileNumber)) return {};
        const TFile& f = Files.List[size_t(aFileNumber)];
        const TFileInfo& fi = f.FileInfo;
        std::vector<std::string> lines;
        if (TFiles::IsRootDir(fi)) {
            const int64_t free = Drives.GetFreeSize(fi.aDriveNumber, false);
            if (free > 0) lines.push_back(Fmt(Txt(e_Drives, 26), FormatFileSize(free)));
            const int64_t size = Drives.KnownSize(fi.aDriveNumber);
            if (size > 0) lines.push_back(Fmt(Txt(e_Drives, 25), FormatFileSize(size)));
            // A drive this user may not read says so, and how to get access, in every view.
            if (const std::string access = Drives.NoAccessHint(fi.aDriveNumber); !access.empty()) {
                lines.push_back(Drives.GetDriveTypeCaption(fi.aDriveNumber));
                lines.push_back(access);
            }
        } else if (fi.blnFolder) {
            if (fi.TimeStamp.dtModified != 0) lines.push_back(Fmt(T(Main, 9, kHintModified), FormatFileDate("c", fi.TimeStamp.dtModified)));
            if (ShowLocation) lines.push_back(Fmt(T(Main, 10, kHintLocation), LtrRunText(GetFullFilePath(f))));
            std::vector<std::string> folders, files;
            const bool existing = fMain ? fMain->ShowExisting : true;
            const bool deleted = fMain ? fMain->ShowDeleted : true;
            Folders.GetFilesInside(aFileNumber, existing, deleted, folders, files);
            if (!folders.empty()) lines.push_back(NameLine(T(Main, 11, kHintFolders), folders, 80));
            if (!files.empty()) lines.push_back(NameLine(T(Main, 12, kHintFiles), files, 60));
        } else {
            lines.push_back(Fmt(T(Main, 13, kHintType), Files.GetType(fi.strName)));
            lines.push_back(Fmt(T(Main, 14, kHintSize), FormatFileSize(fi.aSize)));
            if (ShowLocation) lines.push_back(Fmt(T(Main, 10, kHintLocation), LtrRunText(GetFullFilePath(f))));
            if (ShowPrognosis) {
                if (AllFilesDeleted || fi.blnDeleted) lines.push_back(Fmt(T(Main, 15, kHintPrognosis), ShownPrognosis(aFileNumber)));
                else lines.push_back(Txt(e_Files, 0));
            }
        }
        std::string out;
        for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
        return out;
    } catch (...) {
        // An optional hint: without it no hint shows, never a wrong one.
        return {};
    }
}

// ---------------------------------------------------------------------------
// Launchers

namespace {
// Pauses the information panel's clock for the length of a modal window.
struct TClockPause {
    TClockPause() {
        if (fMain && fMain->frStatusBar) fMain->frStatusBar->TimePause();
    }
    ~TClockPause() {
        if (fMain && fMain->frStatusBar) fMain->frStatusBar->TimeContinue();
    }
};
// Gives the engine's progress slot back to the information panel, also after a failure.
struct TProgressBack {
    ~TProgressBack() {
        if (fMain && fMain->frStatusBar) {
            QPointer<TfrStatusBar> bar(fMain->frStatusBar);
            OnAnalyseProgress = [bar](double f) {
                if (bar) bar->SetAnalyseProgress(f);
            };
        }
    }
};
}  // namespace

int SelectedTreeFile() {
    if (!fMain) return -1;
    const int n = fMain->NodeData(fMain->SelectedNode());
    return Files.IsWrongNumber(n) ? -1 : n;
}

bool SelectedTreeNodeDeleted() {
    if (!fMain || !Tree()) return false;
    const int node = fMain->SelectedNode();
    return node && GetStockIconIndex(siFolderDeleted) >= 0 && Tree()->ImageIndex(node) == GetStockIconIndex(siFolderDeleted);
}

std::vector<int> SelectedListFiles() {
    if (!fMain || !fMain->FileListFrame) return {};
    return fMain->FileListFrame->SelectedFileNumbers();
}

TViewCategory MainViewCategory() { return CurrentViewCategory; }

void MainShowFlags(bool& ShowExisting, bool& ShowDeleted) {
    if (!fMain) return;
    ShowExisting = fMain->ShowExisting;
    ShowDeleted = fMain->ShowDeleted;
}

bool RunMainCommand(const char* ActionName) {
    if (!fMain) return false;
    QAction* a = fMain->findChild<QAction*>(QString::fromLatin1(ActionName));
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
}

void BindMainWindowServices() {
    Launchers.RunMainCommand = RunMainCommand;
    Launchers.SelectMyComputer = SelectMyComputer;
    Launchers.FullFilePath = GetFullFilePath;
    Launchers.SelectedTreeFile = SelectedTreeFile;
    Launchers.SelectedTreeNodeDeleted = SelectedTreeNodeDeleted;
    Launchers.SelectedListFiles = SelectedListFiles;
    Launchers.ViewCategory = MainViewCategory;
    Launchers.ShowFlags = MainShowFlags;
    Launchers.RecoveryListFiles = RecoveryListFiles;
}

void UnbindMainWindowServices() {
    Launchers.RunMainCommand = nullptr;
    Launchers.SelectMyComputer = nullptr;
    Launchers.FullFilePath = nullptr;
    Launchers.SelectedTreeFile = nullptr;
    Launchers.SelectedTreeNodeDeleted = nullptr;
    Launchers.SelectedListFiles = nullptr;
    Launchers.ViewCategory = nullptr;
    Launchers.ShowFlags = nullptr;
    Launchers.RecoveryListFiles = nullptr;
}

void StartRecoveryMaster(TRecoverySender Sender) {
    if (!Launchers.RecoveryMaster) return;
    TClockPause pause;
    TProgressBack back;
    try {
        Launchers.RecoveryMaster(Sender, false, fMain);
    } catch (...) {
        NoteCaughtException("recovery wizard");
    }
    if (fMain) fMain->CheckActionsEnabled();
}

void ShowMaster() {
    if (PartRecMode) {
        ShowFullPartRecMaster();
        return;
    }
    if (!Launchers.RecoveryMaster) return;
    TProgressBack back;
    try {
        Launchers.RecoveryMaster(rsMaster, true, fMain);
    } catch (...) {
        NoteCaughtException("recovery wizard");
    }
    if (fMain) fMain->CheckActionsEnabled();
    RefreshFileList(fMain ? fMain->SelectedRow() : -1);
}

void ShowPreviewFullWindow(int FileNumber, bool IsRecoveryListPreview) {
    if (!Launchers.PreviewFullWindow) return;
    TClockPause pause;
    try {
        Launchers.PreviewFullWindow(FileNumber, IsRecoveryListPreview);
    } catch (...) {
        NoteCaughtException("full-window preview");
    }
}

bool ShowPartRecMaster(int Node) {
    TProgressBack back;
    try {
        return Launchers.PartRecMaster && Launchers.PartRecMaster(Node);
    } catch (...) {
        NoteCaughtException("partition recovery wizard");
        return false;
    }
}

void ShowFullPartRecMaster() {
    TProgressBack back;
    try {
        if (!Launchers.FullPartRecMaster) return;
        const int node = Launchers.FullPartRecMaster();
        if (node && fMain) fMain->SelectNode(node);
    } catch (...) {
        NoteCaughtException("partition recovery wizard");
    }
}
