// Icons of found files, folders and drives, in the program's three icon sizes.
//
// The program keeps three picture lists of 16, 32 and 48 pixels that always hold the same
// number of pictures, so one index serves all three sizes. They start with the program's
// own pictures (0 the generic file, 1 the "deleted" mark). Icons of the desktop's icon
// theme ("shell icons": the MIME type's icon of a file name, the icon of a known folder,
// the stock names such as "folder" or "drive-harddisk") are appended on first use, once
// per icon and deleted flag; a deleted variant has the mark drawn over it. Where the theme
// has no such icon, our own picture of the same kind (resources/icons) stands in, so the
// lists never depend on a theme being installed.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <vector>

// One picture list of one size.
class TImageList {
public:
    explicit TImageList(int Size = 16) : size_(Size) {}
    int Size() const { return size_; }
    int Count() const { return int(pictures_.size()); }
    int Add(const QPixmap& Picture);  // scaled to the list's size; returns its index
    QPixmap Picture(int Index) const;  // null for a wrong index
    void Clear() { pictures_.clear(); }

private:
    int size_;
    std::vector<QPixmap> pictures_;
};

// One cache entry: a shell icon with a deleted flag and its index in the program's lists.
struct TIconConformity {
    int32_t FileIndex = -1;
    bool Deleted = false;
    int32_t NumberInImageList = -1;
};

// Stock indexes in the program's lists (valid after InitSystemIcons).
extern int IconDesktop, IconComputer, IconRecycleBin, IconSearch, IconFile, IconFileDeleted, IconFolder,
    IconFolderDeleted, IconHardDisk, IconHardDiskDeleted, IconRemovableDisk, IconRemovableDiskDeleted,
    IconMountedDisk, IconFavorites, IconPhysicalDrive;

// When false, only the program's own pictures are used (tests; a theme-less desktop).
extern bool UseIconTheme;

// Appends the program's own pictures to empty lists: 0 the generic file, 1 the deleted mark.
void LoadBuiltInPictures(TImageList& il16, TImageList& il32, TImageList& il48);
// Takes the three lists and the index of the deleted mark in them, fills the stock
// indexes and the engine's icon and type-name slots.
void InitSystemIcons(TImageList* il16, TImageList* il32, TImageList* il48, int DeletedIndex);
// Forgets the lists and the cache and empties the engine's slots.
void FreeSystemIcons();

// An index valid in all three lists; -1 only on failure (or before InitSystemIcons).
int GetFileIconIndex(const QString& Name, bool Deleted, bool IsFolder, bool IsRecycleBin, bool LookupFolder);
// The shell icon of a name: with RealItem for the existing item at that path (a folder),
// without it by the name alone. -1 when the name has no icon of its own.
int GetShellIconIndex(const QString& Name, bool RealItem);
// The program-list index of a shell icon with a deleted flag, composed on first use.
int GetCachedIconIndex(int SystemIndex, bool Deleted);
void CacheStockIcons();
// Pictures here always carry an alpha channel: nothing to convert.
inline void MakeImageList32Bit(TImageList&) {}
// The shell icon's 48-pixel picture; null when there is none.
QPixmap GetExtraLargeShellIcon(int SystemIndex);

// The picture of an index at a size (16, 32 or 48), as an icon for the views.
QIcon IconOfIndex(int Index);
// The theme icon name behind a shell index ("" for a wrong one).
QString ShellIconName(int SystemIndex);
// The program's lists (null before InitSystemIcons).
TImageList* ImageList(int Size);
