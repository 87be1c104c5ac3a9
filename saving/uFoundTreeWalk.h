// The walk over a found folder tree that every destination shares (folder, disc and ISO
// image, FTP): a folder's children through the data bridge, and each folder taken once,
// since a found tree can loop (a folder entry may point at an ancestor or at itself).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "saving/uRecoveryMasterLink.h"

class TFoundTreeWalk {
public:
    // The walk starts at RootFolder, which counts as visited.
    explicit TFoundTreeWalk(int RootFolder) { FVisited.insert(Key(RootFolder)); }

    // The entries the bridge lists below a found folder, as it hands them out; read each
    // with ChildNumber. The folder for the results of a deep analysis stands in every
    // analysed drive's root, and goes along only when the analysis found something.
    static std::vector<int64_t> ChildrenOf(int Folder) {
        std::vector<int64_t> children = Listed(Folder);
        std::erase_if(children, [](int64_t Entry) { return IsEmptyDeepAnalysisFolder(ChildNumber(Entry)); });
        return children;
    }

    // The folder for the results of a deep analysis while it holds nothing: it is never
    // saved, neither below a chosen folder nor chosen itself.
    static bool IsEmptyDeepAnalysisFolder(int n) {
        return n >= 0 && !RecoveryMasterLink.IsFileWrongNumber(n) &&
               RecoveryMasterLink.GetFileFirstCluster(n) == fcDeepAnalyse && RecoveryMasterLink.GetFileIsFolder(n) &&
               Listed(n).empty();
    }

    // The file number an entry of ChildrenOf names; -1 when it is not in the found-file list.
    static int ChildNumber(int64_t Entry) {
        const int n = int32_t(uint32_t(uint64_t(Entry)));
        return RecoveryMasterLink.IsFileWrongNumber(n) ? -1 : n;
    }

    // Why the entries of found folder Folder could not all be listed (they were lost, or it
    // is cut short): every destination names such a folder failed, as what it holds is not
    // known. Empty when they were, or when Folder names no found entry.
    static std::string EntriesLost(int Folder) {
        if (Folder < 0 || Files.IsWrongNumber(Folder)) return {};
        return FAT.FolderEntriesLost(Files.List[size_t(Folder)].FileInfo);
    }

    // True the first time a folder (by drive and first cluster) is met on this walk.
    bool FirstVisit(int Folder) { return FVisited.insert(Key(Folder)).second; }

private:
    static std::vector<int64_t> Listed(int Folder) {
        return RecoveryMasterLink.GetParentClusters(RecoveryMasterLink.GetFileDriveNumber(Folder),
                                                    RecoveryMasterLink.GetFileFirstCluster(Folder));
    }
    static std::pair<int, int64_t> Key(int n) {
        return {RecoveryMasterLink.GetFileDriveNumber(n), RecoveryMasterLink.GetFileFirstCluster(n)};
    }
    std::set<std::pair<int, int64_t>> FVisited;
};
