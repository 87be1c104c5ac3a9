// The actions of the main window (alMain): one table that the main form owns and hands
// whole to its frames, so that a menu, a tool button, a key and a frame's context menu all
// reach the same command. The form creates every action from its table of definitions
// (uMain_Actions.cpp); the frames only add them to their menus and read their states.
#pragma once

class QAction;

struct TMainActions {
    // File
    QAction *actOpen = nullptr, *actReopen = nullptr, *actStopAnalyse = nullptr, *actMaster = nullptr,
            *actRecovery = nullptr, *actAddToRecoveryList = nullptr, *actRecoveryFromList = nullptr,
            *actSaveAnalysisInfo = nullptr, *actLoadAnalysisInfo = nullptr, *actFindPartitions = nullptr,
            *actCreateVirtualPartition = nullptr, *actCloseVirtualPartition = nullptr, *actHexViewer = nullptr,
            *actPreviewFullScreen = nullptr, *actProperties = nullptr, *actExit = nullptr;
    // Edit
    QAction *actSelectAll = nullptr, *actInvertSelection = nullptr, *actFindFile = nullptr,
            *actFoundFileLocation = nullptr;
    // View: panels and tool bars
    QAction *actImageBar = nullptr, *actCommunityBar = nullptr, *actWhereBar = nullptr, *actDiskManager = nullptr,
            *actPreview = nullptr, *actRecoveryList = nullptr;
    // View styles by the file list's style number: 0 large icons, 1 details, 2 icons, 3 list,
    // 4 tile, 5 thumbnails.
    QAction* actView[6] = {};
    // Sort keys by the file list's column: files 0 name, 1 type, 2 size, 3 prognosis,
    // 4 modified, 5 created; the drives' free size and file system at 6 and 7 (their columns
    // are 3 and 4 of the drives views).
    QAction* actSortBy[8] = {};
    QAction *actSortAscending = nullptr, *actSortDescending = nullptr;
    // Navigation
    QAction *actNavigateBack = nullptr, *actNavigateForward = nullptr, *actNavigateUp = nullptr,
            *actNavigateDown = nullptr;
    // Filter and refresh
    QAction *actShowExisting = nullptr, *actShowDeleted = nullptr, *actRefresh = nullptr;
    // Service
    QAction *actCreateImage = nullptr, *actMountImage = nullptr, *actUnmountImage = nullptr, *actSettings = nullptr;
    // Help
    QAction *actHelp = nullptr, *actFeedback = nullptr, *actCommunity = nullptr, *actWhere = nullptr,
            *actAbout = nullptr;
    // The folder tree's menu
    QAction *actExpand = nullptr, *acttvFoldersReopen = nullptr, *acttvFoldersRecovery = nullptr,
            *acttvFoldersProperties = nullptr, *acttvFoldersHexViewer = nullptr;
};

// View styles of the file list, the indexes into actView.
enum : int { vsLargeIcons = 0, vsDetails = 1, vsIcons = 2, vsList = 3, vsTile = 4, vsThumbnails = 5 };

// Indexes into actSortBy.
enum : int {
    sbName = 0,
    sbType = 1,
    sbSize = 2,
    sbPrognosis = 3,
    sbModified = 4,
    sbCreated = 5,
    sbFreeSize = 6,
    sbFileSystem = 7,
};
