// Shell icons through the MIME database and the icon theme, with our own pictures as the
// fallback, composed into the program's three picture lists.
#include "gui/uSystemIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"

// Program indexes: one number names the same icon in all three picture lists. They are -1 until
// CacheStockIcons has run, and TImageList::Picture answers -1 with an empty picture.
int IconDesktop = -1, IconComputer = -1, IconRecycleBin = -1, IconSearch = -1, IconFile = -1, IconFileDeleted = -1,
    IconFolder = -1, IconFolderDeleted = -1, IconHardDisk = -1, IconHardDiskDeleted = -1, IconRemovableDisk = -1,
    IconRemovableDiskDeleted = -1, IconMountedDisk = -1, IconFavorites = -1, IconPhysicalDrive = -1;
// Read when a picture is composed: switching it off draws our own pictures from then on but leaves
// icons already in the lists.
bool UseIconTheme = true;

// Q_INIT_RESOURCE must not be used inside a namespace, hence this function outside the unnamed
// one.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace {

const int kSizes[3] = {16, 32, 48};

// Two numberings meet here. A system index is a position in shellNames and stands for a theme
// name; a program index is a position in the picture lists and stands for a composed icon.
// cacheIndex leads from the first, together with the deleted flag, to the second. The lists are
// borrowed from the caller of InitSystemIcons.
struct TState {
    TImageList* lists[3] = {nullptr, nullptr, nullptr};
    QPixmap mark[3];  // the deleted mark at each size
    std::vector<TIconConformity> cache;
    QHash<quint64, int> cacheIndex;  // (system index, deleted) -> program index
    QStringList shellNames;          // system index -> theme icon name
    QHash<QString, int> shellIndex;
};
TState& S() {
    static TState s;
    return s;
}

// Our own picture standing in for a theme icon name.
QString OwnPictureFor(const QString& iconName) {
    static const QHash<QString, QString> exact = {
        {"folder", "folder"}, {"user-desktop", "desktop"}, {"computer", "computer"}, {"user-trash", "trash"},
        {"system-search", "search"}, {"drive-harddisk", "drive-harddisk"}, {"drive-removable-media", "drive-removable"},
        {"media-optical", "disk-image"}, {"drive-multidisk", "drive-physical"}, {"emblem-favorite", "favorites"},
        {"text-x-generic", "text"}, {"image-x-generic", "image"}, {"audio-x-generic", "audio"},
        {"video-x-generic", "video"}, {"package-x-generic", "archive"}, {"application-x-executable", "executable"},
    };
    // Exact names go first, prefixes after: "folder-music" ends as "folder", "image-jpeg" as
    // "image", and a name matching nothing, such as "application-pdf", as "file".
    if (auto it = exact.find(iconName); it != exact.end()) return *it;
    if (iconName.startsWith("folder") || iconName.startsWith("user-")) return "folder";
    if (iconName.startsWith("image-")) return "image";
    if (iconName.startsWith("audio-")) return "audio";
    if (iconName.startsWith("video-")) return "video";
    if (iconName.startsWith("text-")) return "text";
    return "file";
}

QPixmap RenderOwn(const QString& picture, int size) {
    InitIconResources();
    QSvgRenderer r(QStringLiteral(":/icons/%1.svg").arg(picture));
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // A picture that cannot be loaded leaves the image transparent but of the right size, so
    // callers still get something to add.
    if (r.isValid()) {
        QPainter p(&img);
        r.render(&p);
    }
    return QPixmap::fromImage(img);
}

// The picture of a theme icon name at a size: the theme's, else our own.
QPixmap ShellPicture(const QString& iconName, const QString& genericName, int size) {
    if (UseIconTheme) {
        QIcon icon = QIcon::fromTheme(iconName);
        // The specific name wins; the generic one is tried only when the theme lacks it.
        if (icon.isNull() && !genericName.isEmpty()) icon = QIcon::fromTheme(genericName);
        if (!icon.isNull()) {
            const QPixmap pm = icon.pixmap(size, size);
            if (!pm.isNull()) return pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    QString own = OwnPictureFor(iconName);
    // The generic name may still find a better picture: "application-zip" gives "file", but its
    // "package-x-generic" gives "archive". "unknown" is kept out because its generic
    // "text-x-generic" would turn the plain file picture into the text one.
    if (own == "file" && iconName != "unknown" && !genericName.isEmpty()) own = OwnPictureFor(genericName);
    return RenderOwn(own, size);
}

// Numbers are positions in shellNames, which only grows until the state is reset, so an index
// handed out keeps its meaning. A known name gets its old number back.
int RegisterShellName(const QString& name) {
    TState& s = S();
    if (auto it = s.shellIndex.find(name); it != s.shellIndex.end()) return *it;
    s.shellNames << name;
    const int i = int(s.shellNames.size()) - 1;
    s.shellIndex.insert(name, i);
    return i;
}

// The theme name of a well-known folder path, empty when the folder is not special.
QString SpecialFolderIcon(const QString& path) {
    // Both sides are cleaned before comparing, so a trailing or doubled slash makes no difference.
    const QString clean = QDir::cleanPath(path);
    const struct {
        QStandardPaths::StandardLocation loc;
        const char* icon;
    } known[] = {{QStandardPaths::DesktopLocation, "user-desktop"},
                 {QStandardPaths::DocumentsLocation, "folder-documents"},
                 {QStandardPaths::MusicLocation, "folder-music"},
                 {QStandardPaths::PicturesLocation, "folder-pictures"},
                 {QStandardPaths::MoviesLocation, "folder-videos"},
                 {QStandardPaths::DownloadLocation, "folder-download"},
                 {QStandardPaths::HomeLocation, "user-home"}};
    // The table's order decides when two locations are the same folder: a desktop set to the home
    // folder gets the desktop icon.
    for (const auto& k : known)
        for (const QString& p : QStandardPaths::standardLocations(k.loc))
            if (QDir::cleanPath(p) == clean) return k.icon;
    // An ordinary folder gets the plain folder name, so the result is not empty here.
    return "folder";
}

QString GenericOf(const QString& iconName) {
    if (iconName.startsWith("folder") || iconName.startsWith("user-")) return "folder";
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------

int TImageList::Add(const QPixmap& Picture) {
    QPixmap pm = Picture;
    // A null picture still takes a place, as a transparent square, so that indexes can stay equal
    // across the lists.
    if (pm.isNull()) {
        pm = QPixmap(size_, size_);
        pm.fill(Qt::transparent);
    } else if (pm.width() != size_ || pm.height() != size_) {
        // Centred on a transparent square of the list's size.
        const QPixmap scaled = pm.scaled(size_, size_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap sq(size_, size_);
        sq.fill(Qt::transparent);
        QPainter p(&sq);
        // In a 32-pixel list a 48 x 24 picture is scaled to 32 x 16 and drawn at (0, 8).
        p.drawPixmap((size_ - scaled.width()) / 2, (size_ - scaled.height()) / 2, scaled);
        p.end();
        pm = sq;
    }
    pictures_.push_back(pm);
    return Count() - 1;
}

QPixmap TImageList::Picture(int Index) const {
    return (Index >= 0 && Index < Count()) ? pictures_[size_t(Index)] : QPixmap();
}

TImageList* ImageList(int Size) {
    for (int i = 0; i < 3; ++i)
        if (kSizes[i] == Size) return S().lists[i];
    return nullptr;
}

QIcon IconOfIndex(int Index) {
    QIcon icon;
    for (TImageList* l : S().lists)
        if (l && Index >= 0 && Index < l->Count()) icon.addPixmap(l->Picture(Index));
    return icon;
}

QString ShellIconName(int SystemIndex) {
    const TState& s = S();
    return (SystemIndex >= 0 && SystemIndex < s.shellNames.size()) ? s.shellNames[SystemIndex] : QString();
}

void LoadBuiltInPictures(TImageList& il16, TImageList& il32, TImageList& il48) {
    // Does nothing once a list holds a picture: the fixed places, "file" at 0 and "deleted" at 1,
    // hold only in lists that start empty.
    if (il16.Count() || il32.Count() || il48.Count()) return;
    TImageList* lists[3] = {&il16, &il32, &il48};
    for (int i = 0; i < 3; ++i) {
        lists[i]->Add(RenderOwn("file", lists[i]->Size()));
        lists[i]->Add(RenderOwn("deleted", lists[i]->Size()));
    }
}

void InitSystemIcons(TImageList* il16, TImageList* il32, TImageList* il48, int DeletedIndex) {
    try {
        TState& s = S();
        // Names, marks and cached indexes are forgotten, but pictures already in the lists stay,
        // and new icons are appended after them.
        s = TState{};
        s.lists[0] = il16;
        s.lists[1] = il32;
        s.lists[2] = il48;
        for (int i = 0; i < 3; ++i) {
            // The marks must be ready before CacheStockIcons, which draws them over the deleted
            // variants.
            QPixmap m = s.lists[i] ? s.lists[i]->Picture(DeletedIndex) : QPixmap();
            s.mark[i] = m.isNull() ? RenderOwn("deleted", kSizes[i]) : m;
        }
        CacheStockIcons();
        // The engine reaches the icons through its slots.
        // Found names never hold a '/': only an absolute path (a library folder) is a real
        // folder worth looking up.
        OnGetFileIconIndex = [](const std::string& name, bool isFolder, bool isDeleted) {
            const bool realFolder = isFolder && !name.empty() && name[0] == '/';
            return GetFileIconIndex(QString::fromStdString(name), isDeleted, isFolder, false, realFolder);
        };
        OnGetStockIconIndex = [](TStockIcon icon) {
            switch (icon) {
                case siDesktop: return IconDesktop;
                case siComputer: return IconComputer;
                case siRecycleBin: return IconRecycleBin;
                case siSearch: return IconSearch;
                case siFile: return IconFile;
                case siFileDeleted: return IconFileDeleted;
                case siFolder: return IconFolder;
                case siFolderDeleted: return IconFolderDeleted;
                case siHardDisk: return IconHardDisk;
                case siHardDiskDeleted: return IconHardDiskDeleted;
                case siRemovableDisk: return IconRemovableDisk;
                case siRemovableDiskDeleted: return IconRemovableDiskDeleted;
                case siMountedDisk: return IconMountedDisk;
                case siFavorites: return IconFavorites;
                case siPhysicalDrive: return IconPhysicalDrive;
            }
            return -1;
        };
        Files.OnGetTypeName = [](const std::string& ext) -> std::string {
            static QMimeDatabase db;
            // Only the name is matched, so ".txt" becomes "x.txt" and no file is opened; an
            // unrecognised extension gives an empty text.
            const QMimeType t = db.mimeTypeForFile(QStringLiteral("x") + QString::fromStdString(ext), QMimeDatabase::MatchExtension);
            if (!t.isValid() || t.isDefault()) return {};
            return t.comment().toStdString();
        };
        ProcessMessages();
    } catch (...) {
        // The icon lists keep what they have: files show the generic icon.
    }
}

void FreeSystemIcons() {
    // Drops the marks and cached names but does not delete the lists, which are only pointed to.
    // The slots are cleared next so that the engine no longer calls into this state.
    S() = TState{};
    OnGetFileIconIndex = nullptr;
    OnGetStockIconIndex = nullptr;
    Files.OnGetTypeName = nullptr;
}

// Returns a system index, to be passed to GetCachedIconIndex, not a picture index. With RealItem
// the path is looked up on disk and a missing item gives -1; without it the name alone decides. -1
// also means an unrecognised type, for which GetFileIconIndex takes the stock icon.
int GetShellIconIndex(const QString& Name, bool RealItem) {
    try {
        if (RealItem) {
            const QFileInfo fi(Name);
            if (!fi.exists()) return -1;
            if (fi.isDir()) return RegisterShellName(SpecialFolderIcon(fi.absoluteFilePath()));
        }
        static QMimeDatabase db;
        const QMimeType t = db.mimeTypeForFile(QFileInfo(Name).fileName(), QMimeDatabase::MatchExtension);
        if (!t.isValid() || t.isDefault()) return -1;
        // The generic name travels with the specific one ("image-jpeg|image-x-generic").
        return RegisterShellName(t.iconName() + "|" + t.genericIconName());
    } catch (...) {
        // No system icon: the generic one is used.
        return -1;
    }
}

QPixmap GetExtraLargeShellIcon(int SystemIndex) {
    const QString name = ShellIconName(SystemIndex);
    if (name.isEmpty()) return {};
    const QStringList parts = name.split('|');
    return ShellPicture(parts.value(0), parts.size() > 1 ? parts.value(1) : GenericOf(parts.value(0)), 48);
}

// Composes the icon once at all three sizes and returns the cached program index afterwards. It
// gives -1 until InitSystemIcons has set the three lists.
int GetCachedIconIndex(int SystemIndex, bool Deleted) {
    TState& s = S();
    if (!s.lists[0] || !s.lists[1] || !s.lists[2]) return -1;
    // The lowest bit carries the deleted flag: system index 5 gives key 10, and 11 when deleted.
    // The cast through quint32 keeps a negative index from spreading its sign bits.
    const quint64 key = (quint64(quint32(SystemIndex)) << 1) | (Deleted ? 1 : 0);
    if (auto it = s.cacheIndex.find(key); it != s.cacheIndex.end()) return *it;
    const QString name = ShellIconName(SystemIndex);
    const QStringList parts = name.split('|');
    const QString generic = parts.size() > 1 ? parts.value(1) : GenericOf(parts.value(0));
    for (int i = 0; i < 3; ++i) {
        try {
            QPixmap pm = ShellPicture(parts.value(0), generic, kSizes[i]);
            if (Deleted) {
                QPainter p(&pm);
                p.drawPixmap(QRect(0, 0, kSizes[i], kSizes[i]), s.mark[i]);
            }
            s.lists[i]->Add(pm);
        } catch (...) {
            // No cached icon of this size: the generic one is used.
        }
    }
    // The lists stay in step even when a composition failed.
    const int n = s.lists[0]->Count();
    // A list that fell behind the 16-pixel one is filled up with blank pictures.
    for (int i = 1; i < 3; ++i)
        while (s.lists[i]->Count() < n) s.lists[i]->Add(QPixmap());
    const int index = n - 1;
    s.cache.push_back({SystemIndex, Deleted, index});
    // Stored before ProcessMessages, so that a request for the same icon made by a handled event
    // finds it instead of adding it twice.
    s.cacheIndex.insert(key, index);
    ProcessMessages();
    return index;
}

void CacheStockIcons() {
    // Goes through the same cache as found items, so a real folder registered as "user-desktop"
    // shares the stock icon's index.
    const auto stock = [](const char* name, bool deleted) { return GetCachedIconIndex(RegisterShellName(name), deleted); };
    IconDesktop = stock("user-desktop", false);
    IconComputer = stock("computer", false);
    IconRecycleBin = stock("user-trash", false);
    IconSearch = stock("system-search", false);
    IconFile = stock("unknown|text-x-generic", false);
    IconFileDeleted = stock("unknown|text-x-generic", true);
    IconFolder = stock("folder", false);
    IconFolderDeleted = stock("folder", true);
    IconHardDisk = stock("drive-harddisk", false);
    IconHardDiskDeleted = stock("drive-harddisk", true);
    IconRemovableDisk = stock("drive-removable-media", false);
    IconRemovableDiskDeleted = stock("drive-removable-media", true);
    IconMountedDisk = stock("media-optical", false);
    IconFavorites = stock("emblem-favorite", false);
    IconPhysicalDrive = stock("drive-multidisk", false);
}

int GetFileIconIndex(const QString& Name, bool Deleted, bool IsFolder, bool IsRecycleBin, bool LookupFolder) {
    try {
        if (IsRecycleBin) return IconRecycleBin;
        if (IsFolder) {
            // The disk is touched only with LookupFolder; without it, or when the folder does not
            // exist, the stock folder icon is used.
            if (LookupFolder) {
                const int sys = GetShellIconIndex(Name, true);
                if (sys >= 0) return GetCachedIconIndex(sys, Deleted);
            }
            return Deleted ? IconFolderDeleted : IconFolder;
        }
        const int sys = GetShellIconIndex(Name, false);
        if (sys >= 0) return GetCachedIconIndex(sys, Deleted);
        return Deleted ? IconFileDeleted : IconFile;
    } catch (...) {
        // No icon: the generic one is used.
        return -1;
    }
}
