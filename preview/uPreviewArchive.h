// The archive previewer: the content of a found archive listed like a small file manager
// (folders first, one folder level at a time, a ".." row to go up) in four view styles, and
// a thumbnail that names the archive's top-level items. libarchive lists the archive through
// the preview source's stream callbacks; nothing is ever extracted or written to disk.
//
// An archive that needs a password shows a panel whose button asks for it; the password
// typed is kept in memory for the program run and tried on every archive listed afterwards.
// Its thumbnail is the host's padlock. A name whose format libarchive cannot list, and an
// archive of a format without passwords that cannot be read, fall back to the icon.
//
// Entry names are hostile input: each is bounded in length, shown with invalid UTF-8 and
// control characters escaped, and split into folders on "/" and "\" alike. A compressed
// archive (tar.gz and the like) that unpacks to more than 100 times its size, and at least
// 1 GiB, is given up as a bomb.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "preview/uPreview_main.h"

class QAbstractItemView;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QTreeView;
class TImageList;
class TPreviewPasswordPanel;
class TPreviewSource;

// ---------------------------------------------------------------------------
// Listing

// One entry as libarchive lists it: the full path inside the archive ("/"-separated, made
// safe for showing), empty when the archive stores no name; the unpacked size or -1.
struct TArchiveEntry {
    std::string Name;
    int64_t Size = -1;
    bool IsDirectory = false;  // the archive marks it as a folder
};

enum TArchiveListStatus {
    alsListed,       // Entries hold the listing
    alsUnsupported,  // no format libarchive reads is known by the name's extension
    alsFailed,       // damaged, empty or not an archive of a format without passwords
    alsLocked,       // a password is missing or wrong, or encryption libarchive cannot undo
};

// The most entries a listing keeps, and the most bytes of names in all.
inline constexpr size_t MaxArchiveEntries = 1000000;
inline constexpr size_t MaxArchiveNameBytes = 64u * 1024 * 1024;
// The longest entry path kept, in bytes (longer ones are cut at a character boundary).
inline constexpr size_t MaxArchiveEntryName = 4096;

// True when the name's extension is one of a format libarchive lists.
bool CanListArchiveName(const std::string& FileName);
// Lists the archive in Source, chosen by FileName's extension, with Password tried on
// encrypted entries (empty: none). Entries in archive order.
TArchiveListStatus ListArchive(TPreviewSource& Source, const std::string& FileName, const std::string& Password,
                               std::vector<TArchiveEntry>& Entries);
// An entry path as shown: invalid UTF-8 and control characters as \xNN, "\" as "/", no
// leading "./" or "/", no trailing "/", at most MaxArchiveEntryName bytes.
std::string SafeArchiveEntryName(const char* Raw, size_t Length);

// ---------------------------------------------------------------------------
// Items

// This module's item types (the engine has a TFileInfo of its own).
namespace uPreviewArchive {

// One archive item.
struct TFileInfo {
    bool IsFolder = false;
    int32_t ParentIndex = -1;  // the folder item holding it, -1 at the top level
    int32_t IconIndex = -1;    // in the file icon lists, -1 when the host gives none
    std::string strName;       // the full path until LinkItems, then the last component
    std::string strType;
    int64_t iSize = -1;        // unpacked size, -1 when the archive does not tell it
    std::string SizeInKb;      // the size column's text
};
using TFilesInfo = std::vector<TFileInfo>;

// Gives every item its folder (the last folder item whose full name is the item's path) and
// cuts the names to their last component. Items whose folder has no item stay at the top.
void LinkItems(TFilesInfo& Items);
// The items of folder Dir (-1 the top level) in display order: folders first, names
// ascending without regard to case, the later archive item first among equal names.
std::vector<int32_t> SortedChildren(const TFilesInfo& Items, int32_t Dir);

}  // namespace uPreviewArchive
using uPreviewArchive::TFilesInfo;

// ---------------------------------------------------------------------------
// The list's rows: a ".." row while a folder is shown, then the shown items.

class TfrPreviewArchive;

class TArchiveListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TArchiveListModel(TfrPreviewArchive* Frame);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    // Tells the views that every row changed.
    void Reload();
    // The icon of an index in the frame's icon lists.
    QIcon Icon(int IconIndex) const;
    // Forgets cached icons (the lists changed).
    void ClearIcons() { FIcons.clear(); }

private:
    TfrPreviewArchive* FFrame;
    mutable QHash<int, QIcon> FIcons;
};

class TfrPreviewArchive : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewArchive(TfrPreview_main* Host);
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    void AppMessage(QEvent* Msg, bool& Handled) override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;
    void AddPopup(QMenu* PopupMenu) override;
    bool Command(TPreviewCommand Command, int Arg = 0) override;
    int Query(TPreviewQuery Query) override;

    bool CanShowMenuButtons() const { return !IsPasswordProtected; }
    void ChangeViewStyle(int aListViewStyle);
    void SetNextViewStyle();
    // The view showing the rows in the current style.
    QAbstractItemView* ShownList() const;
    // Lists an archive's bytes as a preview of FileName would (the benchmark's entry).
    // Job, when given, is the host's job whose found file Source reads: the listing runs
    // beside the window's thread then (TfrPreview_main::WorkBeside).
    bool LoadArchiveFrom(TPreviewSource& Source, const std::string& FileName, TPreviewedFile* Job = nullptr);

    // Controls.
    QListView* lvMain = nullptr;          // large icons, icons and list
    QTreeView* lvMainDetails = nullptr;   // details
    TArchiveListModel* Model = nullptr;
    TPreviewPasswordPanel* pnPassword = nullptr;
    QLabel* imgPassword = nullptr;
    QLabel* lblPassword = nullptr;
    QPushButton* btnPassword = nullptr;

    // State.
    TFilesInfo ArchiveFiles;
    TFilesInfo ThumbnailFiles;
    int32_t ShownDir = -1;
    std::vector<int32_t> ShownItems;
    TImageList *il16 = nullptr, *il32 = nullptr, *il48 = nullptr;
    int ViewStyle = -1;
    std::string PreviewedFileName;
    bool IsPasswordProtected = false;

    bool HasUpRow() const { return ShownDir >= 0; }
    // The item of a row; -1 for the ".." row or a row outside the list.
    int32_t ItemOfRow(int Row) const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool LoadArchive();
    bool ShowListing(TArchiveListStatus Status, const std::vector<TArchiveEntry>& Entries);
    void ReadItems(const std::vector<TArchiveEntry>& Entries, TFilesInfo& Items);
    void ShowDir(int32_t Dir);
    void GoUp();
    void OpenSelected();
    void ReportInfo();
    void SelectAll();
    void ShowPasswordPanel(bool Value);
    void btnPasswordClick();
    bool DrawThumbnail(int iWidth, int iHeight, QImage& DestBMP, const QColor& bgColor);
    void ShowContextMenu(QAbstractItemView* View, const QPoint& At);

    QMenu* FPopupMenu = nullptr;
    bool FListing = false;  // a listing runs (the password button waits for it)
};
