// The file list's rows: listing a folder, the drives, the sub-drives, the libraries and
// single added rows; sorting; selection; the table model the views read.
//
// A listing fills ShownItems (file number and icon per row) and resets the model once; the
// model then builds each row's texts only when a view paints it. Sorting makes a temporary
// key per row (a collation key for text columns, the number itself for sizes and dates),
// orders an index with std::stable_sort and writes ShownItems back in that order, so the
// extra memory of a sort lives only while it runs.
#include "mainwindow/uFileList.h"
#include "mainwindow/uPrognosisReads.h"

#include <QApplication>
#include <QLocale>
#include <QCollatorSortKey>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "common/e_uLanguage.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "gui/uTextOrder.h"
#include "gui/uWaitCursor.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "common/uMessagesHold.h"
#include "engine/e_uFailures.h"

TViewCategory CurrentViewCategory = vcFiles;

namespace {

// Names and the other texts compare by the interface language's collation without regard
// to letter case: "apple", "Banana", "cherry".
QCollatorSortKey SortKey(const QString& Text) { return TextSortKey(Text); }
int CompareText(const QString& a, const QString& b) { return CompareTexts(a, b); }

// Keys were wide strings of 512 characters.
QString KeyText(const std::string& s) { return Q(s).left(512); }

QString CaptionOf(const TFileInfo& fi) { return fi.strName.empty() ? QStringLiteral(" ") : KeyText(fi.strName); }

bool RowDeleted(const TFileInfo& fi, bool AllFilesDeleted) { return AllFilesDeleted || fi.blnDeleted; }

template <typename T>
int Sign(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

}  // namespace

// ---------------------------------------------------------------------------
// Row texts

namespace {
// The texts of a row; AskPrognosis: a prognosis still to be read from the file's drive is
// asked for beside the window's thread (empty until it came).
QString RowText(int FileNumber, int Column, bool AllFilesDeleted, bool AskPrognosis) {
    try {
        if (Files.IsWrongNumber(FileNumber)) return {};
        const TFileInfo& fi = Files.List[size_t(FileNumber)].FileInfo;
        switch (Column) {
        case 0: return Q(fi.strName);
        case 1:
        case 6: return fi.blnFolder ? Q(Txt(e_General, 6)) : Q(Files.GetType(fi.strName));
        case 2: return Q(Files.GetSizeInKB(FileNumber));
        case 3:
            if (fi.blnFolder) return {};
            if (!RowDeleted(fi, AllFilesDeleted)) return Q(Txt(e_Files, 0));
            // A prognosis still to be read is read beside the window's thread: empty until it came.
            return Q(ShownPrognosis(FileNumber, AskPrognosis));
        case 4: return Q(FormatFileDate("ddddd t", fi.TimeStamp.dtModified));
        case 5: return Q(FormatFileDate("ddddd t", fi.TimeStamp.dtCreated));
        case 7: return fi.blnFolder ? QString() : Q(FormatFileSize(fi.aSize));
        default: return {};
        }
    } catch (...) {
        NoteCaughtException("file list row of file " + std::to_string(FileNumber));
        return {};
    }
}
}  // namespace

QString FileRowText(int FileNumber, int Column, bool AllFilesDeleted) {
    return RowText(FileNumber, Column, AllFilesDeleted, true);
}

// ---------------------------------------------------------------------------
// Sorting

void SortFileRows(TShownItems& Items, int SortIndex, int SortRevers, bool AllFilesDeleted) {
    try {
        const size_t n = Items.size();
        if (n < 2) return;
        const int dir = SortRevers < 0 ? -1 : 1;
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        auto info = [&](size_t i) -> const TFileInfo* {
            const int f = Items[i].FileNumber;
            return Files.IsWrongNumber(f) ? nullptr : &Files.List[size_t(f)].FileInfo;
        };

        // A lost-and-found folder lists the folders re-created from its orphans in the order
        // of their first clusters, whatever the column.
        const int first = Items[0].FileNumber;
        if (!Files.IsWrongNumber(first) && Files.List[size_t(first)].ParentCluster == fcLostAndFound) {
            std::vector<int64_t> fc(n, 0);
            for (size_t i = 0; i < n; ++i)
                if (const TFileInfo* fi = info(i)) fc[i] = fi->FirstCluster;
            std::stable_sort(order.begin(), order.end(),
                             [&](uint32_t a, uint32_t b) { return Sign(fc[a], fc[b]) * dir < 0; });
        } else {
            std::vector<uint8_t> isFile(n, 1);
            for (size_t i = 0; i < n; ++i)
                if (const TFileInfo* fi = info(i)) isFile[i] = fi->blnFolder ? 0 : 1;
            // Captions: the key of column 0 and the last tie-break of the others.
            std::vector<QCollatorSortKey> caption;
            caption.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                const TFileInfo* fi = info(i);
                caption.push_back(SortKey(fi ? CaptionOf(*fi) : QStringLiteral(" ")));
            }
            std::vector<QCollatorSortKey> text;
            std::vector<int64_t> size;
            std::vector<double> date;
            if (SortIndex == 1 || SortIndex == 3) {
                text.reserve(n);
                // Type and prognosis texts repeat: collate each distinct text once.
                QHash<QString, uint32_t> distinct;
                std::vector<QCollatorSortKey> keys;
                std::vector<uint32_t> keyOf(n, 0);
                for (size_t i = 0; i < n; ++i) {
                    QString t = info(i) ? RowText(Items[i].FileNumber, SortIndex, AllFilesDeleted, false).left(512) : QString();
                    auto it = distinct.find(t);
                    if (it == distinct.end()) {
                        it = distinct.insert(t, uint32_t(keys.size()));
                        keys.push_back(SortKey(t));
                    }
                    keyOf[i] = it.value();
                }
                for (size_t i = 0; i < n; ++i) text.push_back(keys[keyOf[i]]);
            } else if (SortIndex == 2) {
                size.resize(n, 0);
                for (size_t i = 0; i < n; ++i)
                    if (const TFileInfo* fi = info(i)) size[i] = fi->aSize;
            } else if (SortIndex == 4 || SortIndex == 5) {
                date.resize(n, 0);
                for (size_t i = 0; i < n; ++i)
                    if (const TFileInfo* fi = info(i))
                        date[i] = SortIndex == 4 ? fi->TimeStamp.dtModified : fi->TimeStamp.dtCreated;
            }
            auto compare = [&](uint32_t a, uint32_t b) {
                if (isFile[a] != isFile[b]) return isFile[a] < isFile[b] ? -1 : 1;
                int c = 0;
                switch (SortIndex) {
                case 1:
                case 3: c = text[a].compare(text[b]); break;
                case 2: c = Sign(size[a], size[b]); break;
                case 4:
                case 5: c = Sign(date[a], date[b]); break;
                default: return caption[a].compare(caption[b]);
                }
                return c != 0 ? c : caption[a].compare(caption[b]);
            };
            std::stable_sort(order.begin(), order.end(),
                             [&](uint32_t a, uint32_t b) { return compare(a, b) * dir < 0; });
        }
        TShownItems sorted(n);
        for (size_t i = 0; i < n; ++i) sorted[i] = Items[order[i]];
        Items.swap(sorted);
    } catch (...) {
        NoteCaughtException("sorting the file list");
    }
}

namespace {

int DriveRank(int d) {
    if (Drives.IsVolume(d)) return (Drives.IsRemovable(d) || Drives.IsFloppy(d)) ? 4 : 5;
    if (Drives.IsFound(d)) return 2;
    if (Drives.IsMounted(d)) return 1;
    return 3;
}

QString DriveSubItem(int FileNumber, int Column);

}  // namespace

int CompareDriveRows(int FileNumber1, int FileNumber2, int SortIndex, int SortRevers) {
    try {
        if (Files.IsWrongNumber(FileNumber1) || Files.IsWrongNumber(FileNumber2)) return 0;
        const TFile& f1 = Files.List[size_t(FileNumber1)];
        const TFile& f2 = Files.List[size_t(FileNumber2)];
        const bool root1 = TFiles::IsRootDir(f1.FileInfo), root2 = TFiles::IsRootDir(f2.FileInfo);
        const int dir = SortRevers < 0 ? -1 : 1;
        if (root1 && root2) {
            const int d1 = f1.FileInfo.aDriveNumber, d2 = f2.FileInfo.aDriveNumber;
            if (Drives.IsWrongNumber(d1) || Drives.IsWrongNumber(d2)) return 0;
            int c = 0;
            if (Drives.List[size_t(d1)].IsSubDrive) {
                c = Sign(d1, d2);
            } else {
                c = DriveRank(d2) - DriveRank(d1);
                if (c == 0) {
                    switch (SortIndex) {
                    case 1: c = CompareText(DriveSubItem(FileNumber1, 1), DriveSubItem(FileNumber2, 1)); break;
                    case 2: c = Sign(Drives.KnownSize(d1), Drives.KnownSize(d2)); break;
                    case 3: c = Sign(Drives.GetFreeSize(d1, false), Drives.GetFreeSize(d2, false)); break;
                    case 4:
                        c = CompareText(Q(Drives.GetSystemNameBySystem(d1, true)),
                                        Q(Drives.GetSystemNameBySystem(d2, true)));
                        break;
                    default: break;
                    }
                }
                if (c == 0) c = CompareDriveNames(Drives, d1, d2);
            }
            return c * dir;
        }
        if (root1) return dir;
        if (root2) return -dir;
        const TFileInfo& a = f1.FileInfo;
        const TFileInfo& b = f2.FileInfo;
        if (f1.ParentCluster == fcLostAndFound && f2.ParentCluster == fcLostAndFound)
            return Sign(a.FirstCluster, b.FirstCluster) * dir;
        int c = 0;
        if (a.blnFolder != b.blnFolder) {
            c = a.blnFolder ? -1 : 1;
        } else {
            const QString n1 = CaptionOf(a), n2 = CaptionOf(b);
            switch (SortIndex) {
            case 2: c = Sign(double(a.aSize) / 1024.0, double(b.aSize) / 1024.0); break;
            case 4: c = Sign(a.TimeStamp.dtModified, b.TimeStamp.dtModified); break;
            case 5: c = Sign(a.TimeStamp.dtCreated, b.TimeStamp.dtCreated); break;
            case 1:
            case 3: c = CompareText(DriveSubItem(FileNumber1, SortIndex), DriveSubItem(FileNumber2, SortIndex)); break;
            default: break;
            }
            if (c == 0) c = CompareText(n1, n2);
        }
        return c * dir;
    } catch (...) {
        NoteCaughtException("sorting the drive list");
        return 0;
    }
}

void SortDriveRows(TShownItems& Items, int SortIndex, int SortRevers) {
    try {
        std::stable_sort(Items.begin(), Items.end(), [&](const TShownItem& a, const TShownItem& b) {
            return CompareDriveRows(a.FileNumber, b.FileNumber, SortIndex, SortRevers) < 0;
        });
    } catch (...) {
        NoteCaughtException("sorting the drive list");
    }
}

// ---------------------------------------------------------------------------
// Drive rows

namespace {

// The seven sub-items of a drive-view row, made when the row is added.
QStringList MakeDriveTexts(int FileNumber) {
    QStringList t;
    try {
        const TFileInfo& fi = Files.List[size_t(FileNumber)].FileInfo;
        const int d = fi.aDriveNumber;
        if (TFiles::IsRootDir(fi) && !Drives.IsWrongNumber(d)) {
            const TDriveInfo& di = Drives.List[size_t(d)];
            const int64_t S = Drives.KnownSize(d);
            const int64_t F = Drives.IsVolume(d) ? Drives.GetFreeSize(d, false) : 0;
            const std::string s = S != 0 ? FormatFileSize(S) : std::string();
            const std::string f = F != 0 ? FormatFileSize(F) : std::string();
            std::string system;
            if (!Drives.IsPhysical(d) && (!Drives.IsFloppy(d) || di.BytesPerSector != 0))
                system = Drives.GetSystemNameBySystem(d, false);
            std::string tile;
            if (S != 0) {
                if (F > 0)
                    tile = CurrentLanguage == "Chinese" ? Fmt(Txt(e_Drives, 27), s, f) : Fmt(Txt(e_Drives, 27), f, s);
                else
                    tile = Fmt(Txt(e_Drives, 25), s);
            }
            t << Q(Drives.GetDriveTypeCaption(d)) << Q(s) << Q(f) << Q(system) << QString() << QString() << Q(tile);
        } else {
            const QString folder = Q(Txt(e_General, 6));
            t << folder << QString() << QString() << QString() << QString() << folder << QString();
        }
    } catch (...) {
        NoteCaughtException("drive list row of file " + std::to_string(FileNumber));
    }
    while (t.size() < 7) t << QString();
    return t;
}

// The texts of the rows being sorted (set by the frame while it sorts its drive rows).
const QHash<int, QStringList>* gDriveTexts = nullptr;

QString DriveSubItem(int FileNumber, int Column) {
    if (gDriveTexts) {
        auto it = gDriveTexts->find(FileNumber);
        if (it != gDriveTexts->end()) return it->value(Column - 1);
    }
    return MakeDriveTexts(FileNumber).value(Column - 1);
}

}  // namespace
// ---------------------------------------------------------------------------
// The model

TFileListModel::TFileListModel(TfrFileList* owner) : QAbstractTableModel(owner), FOwner(owner) {}

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRows; }

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FColumns; }

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    try {
        if (!index.isValid() || index.row() >= FRows || size_t(index.row()) >= FOwner->ShownItems.size()) return {};
        const TShownItem& item = FOwner->ShownItems[size_t(index.row())];
        const int f = item.FileNumber;
        if (IsGroupRow(f)) {
            if (role == TDriveListModel::IsGroupRole) return true;
            if (role == FileNumberRole || role == DriveNumberRole) return -1;
            if (role == Qt::DisplayRole && index.column() == 0) return FOwner->FGroupHeaders.value(kGroupRowBase - f);
            return {};
        }
        if (Files.IsWrongNumber(f)) return {};
        const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
        const bool drives = IsDrivesCategory(CurrentViewCategory);
        const int col = index.column();
        // A drive this user may not read stands greyed in every style, its kind said on a tile.
        const bool unreadable = drives && TFiles::IsRootDir(fi) && !Drives.IsWrongNumber(fi.aDriveNumber) &&
                                Drives.List[size_t(fi.aDriveNumber)].NoAccess;
        switch (role) {
        case Qt::DisplayRole:
            if (drives) return LtrRun(col == 0 ? (TFiles::IsRootDir(fi) && !Drives.IsWrongNumber(fi.aDriveNumber)
                                                      ? Q(Drives.List[size_t(fi.aDriveNumber)].Caption)
                                                      : CaptionOf(fi))
                                               : FOwner->DriveRowText(f, col));
            return LtrRun(FileRowText(f, col, FOwner->FAllFilesDeleted));
        case Qt::DecorationRole:
            if (col != 0) return {};
            return IconOfIndex(item.ImageIndex);
        case Qt::TextAlignmentRole:
            if (col == 2 || (drives && col == 3)) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            if (col > 0 || unreadable) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            if (!drives && Settings.Main.EncryptedInColor) {
                if (fi.Atributes.blnCompressed) return QBrush(QColor(0, 0, 0xFF));
                if (fi.Atributes.blnEncrypted) return QBrush(QColor(0, 0x80, 0));
            }
            return {};
        case FileNumberRole: return f;
        case IsFolderRole: return fi.blnFolder;
        case IsDeletedRole: return RowDeleted(fi, FOwner->FAllFilesDeleted);
        case ImageIndexRole: return item.ImageIndex;
        case ThumbnailRole: {
            const TThumbnail& t = fi.Thumbnail;
            if (t.Image.empty()) return QImage();
            const std::string& bytes = t.Image.get();
            return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
        }
        case ThumbnailTextRole: return Q(fi.Thumbnail.Text.get());
        case TileMiddleRole:
            if (unreadable) return Q(Drives.GetDriveTypeCaption(fi.aDriveNumber));
            return LtrRun(drives ? FOwner->DriveRowText(f, 5) : FileRowText(f, 6, FOwner->FAllFilesDeleted));
        case TileLastRole: return LtrRun(drives ? FOwner->DriveRowText(f, 7) : FileRowText(f, 7, FOwner->FAllFilesDeleted));
        case DriveNumberRole:
            return TFiles::IsRootDir(fi) && !Drives.IsWrongNumber(fi.aDriveNumber) ? fi.aDriveNumber : -1;
        case UnreadableRole: return unreadable;
        default: return {};
        }
    } catch (...) {
        NoteCaughtException("file list row " + std::to_string(index.row()));
        return {};
    }
}

QString ColumnCaption(int Column, bool Drives) {
    if (Column < 0) return {};
    if (Drives && Column == 3) return Q(Txt(e_Drives, 28));
    if (Drives && Column == 4) return Q(Txt(e_Drives, 29));
    return Q(Txt(e_Files, size_t(11 + Column)));
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    const bool drives = IsDrivesCategory(CurrentViewCategory);
    if (role == Qt::DisplayRole) return ColumnCaption(section, drives);
    if (role == Qt::TextAlignmentRole)
        return int((section == 2 || (drives && section == 3) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    if (size_t(index.row()) < FOwner->ShownItems.size() && IsGroupRow(FOwner->ShownItems[size_t(index.row())].FileNumber))
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (!IsDrivesCategory(CurrentViewCategory)) f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList TFileListModel::mimeTypes() const { return {QString::fromLatin1(kFileNumbersMimeType)}; }

QMimeData* TFileListModel::mimeData(const QModelIndexList& indexes) const {
    auto* m = new QMimeData;
    QByteArray text;
    QSet<int> rows;
    for (const QModelIndex& i : indexes) {
        if (i.column() != 0 || rows.contains(i.row())) continue;
        rows.insert(i.row());
        text += QByteArray::number(i.data(FileNumberRole).toInt()) + '\n';
    }
    m->setData(QString::fromLatin1(kFileNumbersMimeType), text);
    return m;
}

void TFileListModel::Reset() {
    beginResetModel();
    FRows = int(FOwner->ShownItems.size());
    FColumns = IsDrivesCategory(CurrentViewCategory) ? 5 : 6;
    endResetModel();
}

void TFileListModel::RowsChanged(int first, int last) {
    if (FRows == 0 || first > last) return;
    emit dataChanged(index(first, 0), index(last, FColumns - 1));
}

void TFileListModel::HeaderChanged() {
    const int columns = IsDrivesCategory(CurrentViewCategory) ? 5 : 6;
    if (columns != FColumns) {
        Reset();
        return;
    }
    emit headerDataChanged(Qt::Horizontal, 0, FColumns - 1);
}

// ---------------------------------------------------------------------------
// Rows of the frame

QString TfrFileList::DriveRowText(int FileNumber, int SubItem) const {
    auto it = FDriveTexts.find(FileNumber);
    if (it == FDriveTexts.end()) return {};
    return it->value(SubItem - 1);
}

void TfrFileList::FillDriveTexts(int FileNumber) { FDriveTexts.insert(FileNumber, MakeDriveTexts(FileNumber)); }

int TfrFileList::IconOf(int FileNumber, bool Deleted) const {
    const TFileInfo& fi = Files.List[size_t(FileNumber)].FileInfo;
    const bool bin = Drives.IsRecycleBinFileNumber(fi.aDriveNumber, FileNumber);
    return GetFileIconIndex(Q(fi.strName), Deleted, fi.blnFolder, bin, false);
}

void TfrFileList::Clear() {
    try {
        FAllFilesDeleted = false;
        ShownItems.clear();
        ShownItems.shrink_to_fit();
        FDriveTexts.clear();
        FModel->Reset();
        stEmptyFolder->hide();
        lvFiles->setDragEnabled(false);
        tvFiles->setDragEnabled(false);
        // What was selected, or was being selected, is gone from the list: the preview and the
        // hint follow, also when the list shown next stays empty (a drive that could not be
        // read, a search that found nothing) or selects its row again.
        if (FSelectedFileIndex >= 0 || FSelectedCount > 0 || tmrOnChanged->isActive()) {
            FSelectionGone = true;
            tmrOnChanged->start();
        }
    } catch (...) {
        // Clearing the list: what it showed goes either way.
    }
}

void TfrFileList::AddFilesToList(int FileIndex, int CanSelectItemIndex, bool AllFilesDeleted, bool ShowExisting,
                                 bool ShowDeleted) {
    try {
        AbortThumbnails();
        lvFiles->setDragEnabled(true);
        tvFiles->setDragEnabled(true);
        FAllFilesDeleted = AllFilesDeleted;
        if (Files.IsWrongNumber(FileIndex)) {
            UpdateEmptyFolderText(ShowExisting, ShowDeleted);
            return;
        }
        const TFileInfo& folder = Files.List[size_t(FileIndex)].FileInfo;
        const std::vector<int64_t> all = Drives.GetParentClusters(folder.aDriveNumber, folder.FirstCluster);
        std::vector<int32_t> kept;
        kept.reserve(all.size());
        for (int64_t c : all)
            if (c >= 0 && c <= INT32_MAX && Files.IsFiltered(int(c), AllFilesDeleted, ShowExisting, ShowDeleted))
                kept.push_back(int32_t(c));
        if (kept.empty()) {
            ShownItems.clear();
            FModel->Reset();
            UpdateEmptyFolderText(ShowExisting, ShowDeleted);
            return;
        }
        // A long listing shows the wait cursor and FileListBusy on every way out of it.
        const bool busy = kept.size() > 512;
        TWaitCursor wait(busy);
        const std::unique_ptr<bool, void (*)(bool*)> listing(busy ? &FileListBusy : nullptr, [](bool* b) { *b = false; });
        if (busy) FileListBusy = true;

        // One icon for a folder of carved files; else each row its own, looked up once per
        // extension (the icon of a file follows its name's type).
        const TFileInfo& firstInfo = Files.List[size_t(kept[0])].FileInfo;
        const bool oneIcon = firstInfo.aDeepAnalyse && CurrentViewCategory != vcSearchResults &&
                             !TFiles::IsDeepAnalyse(firstInfo);
        const int sharedIcon = oneIcon ? GetFileIconIndex(Q(firstInfo.strName), false, firstInfo.blnFolder, false, false) : -1;
        std::unordered_map<std::string, int> iconByType;

        ShownItems.clear();
        ShownItems.reserve(kept.size());
        int fileRows = 0;
        for (int32_t f : kept) {
            const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
            int icon = sharedIcon;
            if (!oneIcon) {
                const bool deleted = AllFilesDeleted || fi.blnDeleted;
                const bool bin = fi.blnFolder && Drives.IsRecycleBinFileNumber(fi.aDriveNumber, f);
                if (fi.blnFolder || bin) {
                    icon = GetFileIconIndex(Q(fi.strName), deleted, fi.blnFolder, bin, false);
                } else {
                    // Names without an extension share the plain file icon: looking each one
                    // up by its whole name costs more than the rest of the listing.
                    const auto dot = fi.strName.rfind('.');
                    std::string key = dot == std::string::npos ? std::string() : fi.strName.substr(dot);
                    for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                    const QString lookup = key.empty() ? QStringLiteral("file") : Q(fi.strName);
                    key += deleted ? "|d" : "|e";
                    auto it = iconByType.find(key);
                    if (it == iconByType.end())
                        it = iconByType.emplace(key, GetFileIconIndex(lookup, deleted, false, false, false)).first;
                    icon = it->second;
                }
            }
            ShownItems.push_back({f, icon});
            if (!fi.blnFolder) ++fileRows;
            if (CanBeTerminated && CanBeTerminated()) {
                // A newer selection rebuilds the list; nothing of this one is shown.
                ShownItems.clear();
                return;
            }
        }
        ThumbnailFilesCount = fileRows;
        SetOwnerDataMode(true);
        AlphaSort(false, -1);
        if (CanBeTerminated && CanBeTerminated()) return;
        SelectItem(CanSelectItemIndex);
        UpdateEmptyFolderText(ShowExisting, ShowDeleted);
        if (ViewStyle == vsThumbnails) StartThumbnails(true);
        ScrollToFirstRow();
    } catch (...) {
        NoteCaughtException("listing the files of folder " + std::to_string(FileIndex));
    }
}

void TfrFileList::ScrollToFirstRow() {
    if (ShownItems.empty()) return;
    // The selected row wins when there is one.
    const QModelIndex cur = ActiveView()->selectionModel()->currentIndex();
    ActiveView()->scrollTo(cur.isValid() ? cur : FModel->index(0, 0));
}

void TfrFileList::AddFileToList(int aFileNumber, bool ShowExisting, bool ShowDeleted, bool CanSort, int IconNumber) {
    try {
        if (Files.IsWrongNumber(aFileNumber)) return;
        lvFiles->setDragEnabled(true);
        tvFiles->setDragEnabled(true);
        const int selected = GetSelected();
        const TFileInfo& fi = Files.List[size_t(aFileNumber)].FileInfo;
        const int icon = IconNumber >= 0 ? IconNumber : IconOf(aFileNumber, FAllFilesDeleted || fi.blnDeleted);
        SetOwnerDataMode(true);
        const int row = int(ShownItems.size());
        FModel->beginInsertRows(QModelIndex(), row, row);
        ShownItems.push_back({aFileNumber, icon});
        FModel->FRows = int(ShownItems.size());
        FModel->endInsertRows();
        UpdateEmptyFolderText(ShowExisting, ShowDeleted);
        if (ViewStyle == vsThumbnails) StartThumbnails(false);
        if (CanSort) {
            const bool appendOnly = CurrentViewCategory == vcFiles && FilesSortIndex == 0 && FilesSortRevers == 1 &&
                                    fi.aDeepAnalyse && !fi.blnFolder;
            if (!appendOnly) AlphaSort(true, selected);
        }
    } catch (...) {
        NoteCaughtException("listing file " + std::to_string(aFileNumber));
    }
}

void TfrFileList::AddDriveToList(int aFileNumber) {
    try {
        if (Files.IsWrongNumber(aFileNumber)) return;
        const TFileInfo& fi = Files.List[size_t(aFileNumber)].FileInfo;
        int icon = IconFolder;
        if (TFiles::IsRootDir(fi)) {
            if (Drives.IsWrongNumber(fi.aDriveNumber)) return;
            icon = Drives.List[size_t(fi.aDriveNumber)].DriveIcon;
        }
        ShownItems.push_back({aFileNumber, icon});
        FillDriveTexts(aFileNumber);
    } catch (...) {
        NoteCaughtException("listing drive of file " + std::to_string(aFileNumber));
    }
}

void TfrFileList::AddDrivesToList(int CanSelectItemIndex, const std::vector<int>* Only) {
    try {
        SetOwnerDataMode(false);
        ShownItems.clear();
        FDriveTexts.clear();
        FreeTileInfoDiskSizes(FDiskSizes);
        if (Files.Count() > 0) {
            const int count = Only ? int(Only->size()) : Files.Count();
            for (int k = 0; k < count; ++k) {
                const int f = Only ? (*Only)[size_t(k)] : k;
                if (Files.IsWrongNumber(f)) continue;
                const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
                if (!TFiles::IsRootDir(fi) || Drives.IsWrongNumber(fi.aDriveNumber)) continue;
                if (Drives.List[size_t(fi.aDriveNumber)].IsSubDrive) continue;
                AddDriveToList(f);
                if (CanBeTerminated && CanBeTerminated()) break;
            }
        }
        FModel->Reset();
        AlphaSort(true, CanSelectItemIndex);
    } catch (...) {
        NoteCaughtException("listing the drives");
    }
}

void TfrFileList::CreateDriveListGroups() {
    // The headers carry the counts of the whole drive list.
    const std::array<int, 6> counts = CountDriveListGroups(Drives, false);
    FGroupHeaders.clear();
    for (int g = 1; g <= 6; ++g) FGroupHeaders.insert(g, Q(DriveListGroupHeader(g, counts[size_t(g - 1)])));
    std::vector<int> order;  // group identifiers in the order of their first drive
    std::vector<std::vector<TShownItem>> members(7);
    for (const TShownItem& i : ShownItems) {
        int g = 0;
        if (!Files.IsWrongNumber(i.FileNumber)) {
            const int d = Files.List[size_t(i.FileNumber)].FileInfo.aDriveNumber;
            if (!Drives.IsWrongNumber(d)) g = DriveListGroupOf(Drives.List[size_t(d)], false);
        }
        g = std::clamp(g, 0, 6);
        if (members[size_t(g)].empty()) order.push_back(g);
        members[size_t(g)].push_back(i);
    }
    TShownItems grouped;
    grouped.reserve(ShownItems.size() + order.size());
    for (int g : order) {
        if (g > 0) grouped.push_back({kGroupRowBase - g, -1});
        grouped.insert(grouped.end(), members[size_t(g)].begin(), members[size_t(g)].end());
    }
    ShownItems.swap(grouped);
}

void TfrFileList::AddSubDrivesToList(int FileIndex, int CanSelectItemIndex) {
    try {
        if (Files.IsWrongNumber(FileIndex)) return;
        const int d = Files.List[size_t(FileIndex)].FileInfo.aDriveNumber;
        if (Drives.IsWrongNumber(d)) return;
        SetOwnerDataMode(false);
        ShownItems.clear();
        FDriveTexts.clear();
        FreeTileInfoDiskSizes(FDiskSizes);
        const auto& subs = Drives.List[size_t(d)].SubDrives;
        for (int f = 0; f < Files.Count(); ++f) {
            const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
            if (TFiles::IsDeepAnalyse(fi) && fi.aDriveNumber == d && Files.List[size_t(f)].ParentCluster == fcRootDir) {
                AddDriveToList(f);
            } else if (TFiles::IsRootDir(fi) && !Drives.IsWrongNumber(fi.aDriveNumber) &&
                       std::find(subs.begin(), subs.end(), fi.aDriveNumber) != subs.end()) {
                AddDriveToList(f);
                if (CanBeTerminated && CanBeTerminated()) break;
            }
        }
        FModel->Reset();
        AlphaSort(true, -1);
        SelectItem(CanSelectItemIndex);
    } catch (...) {
        NoteCaughtException("listing the partitions of file " + std::to_string(FileIndex));
    }
}

void TfrFileList::AddLibrariesToList() {
    try {
        if (PartRecMode) return;
        Clear();
        for (const TSystemFolder* sf : {&Folders.sfMyDocuments, &Folders.sfMyMusic, &Folders.sfMyPictures,
                                        &Folders.sfMyVideo})
            if (!Files.IsWrongNumber(sf->FileIndex)) AddFileToList(sf->FileIndex, true, true, false, sf->IconNumber);
        AlphaSort(true, -1);
    } catch (...) {
        NoteCaughtException("listing the libraries");
    }
}

void TfrFileList::AlphaSort(bool CanInvalidate, int CanSelectFileNumber) {
    try {
        const int select = CanSelectFileNumber >= 0 ? CanSelectFileNumber : GetSelected();
        if (!ShownItems.empty()) {
            if (FOwnerData) {
                SortFileRows(ShownItems, FilesSortIndex, FilesSortRevers, FAllFilesDeleted);
            } else {
                ShownItems.erase(std::remove_if(ShownItems.begin(), ShownItems.end(),
                                                [](const TShownItem& i) { return IsGroupRow(i.FileNumber); }),
                                 ShownItems.end());
                gDriveTexts = &FDriveTexts;
                SortDriveRows(ShownItems, FilesSortIndex, FilesSortRevers);
                gDriveTexts = nullptr;
                if (CurrentViewCategory == vcDrives) CreateDriveListGroups();
            }
            Q_UNUSED(CanInvalidate);  // the reset below repaints in every case
            FModel->Reset();
        }
        if (select < 0) {
            FUpdatingSelection = true;
            lvFiles->selectionModel()->clear();
            FUpdatingSelection = false;
            if (!ShownItems.empty()) ActiveView()->scrollTo(FModel->index(0, 0));
            // What was selected is gone from the list: the preview and the hint follow.
            if (FSelectedFileIndex >= 0 || FSelectedCount > 0) tmrOnChanged->start();
        } else {
            SelectItem(select);
        }
        PutSortMark();
    } catch (...) {
        NoteCaughtException("sorting the file list");
        gDriveTexts = nullptr;
    }
}

int TfrFileList::GetSelected() const {
    const QModelIndexList rows = lvFiles->selectionModel()->selectedRows();
    if (rows.size() != 1) return -1;
    const int r = rows.first().row();
    return r >= 0 && size_t(r) < ShownItems.size() ? ShownItems[size_t(r)].FileNumber : -1;
}

int TfrFileList::SelectedCount() const { return int(lvFiles->selectionModel()->selectedRows().size()); }

std::vector<int> TfrFileList::SelectedFileNumbers() const {
    std::vector<int> result;
    QModelIndexList rows = lvFiles->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows)
        if (size_t(i.row()) < ShownItems.size()) result.push_back(ShownItems[size_t(i.row())].FileNumber);
    return result;
}

void TfrFileList::SelectItem(int aFileIndex) {
    try {
        QItemSelectionModel* sm = lvFiles->selectionModel();
        FUpdatingSelection = true;
        sm->clear();
        FUpdatingSelection = false;
        const bool hadSelection = FSelectedFileIndex >= 0 || FSelectedCount > 0;
        FSelectedFileIndex = -1;
        FSelectedCount = 0;
        if (!ShownItems.empty() && !Files.IsWrongNumber(aFileIndex))
            for (size_t r = 0; r < ShownItems.size(); ++r) {
                if (ShownItems[r].FileNumber != aFileIndex) continue;
                const QModelIndex i = FModel->index(int(r), 0);
                sm->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                ActiveView()->scrollTo(i);
                return;
            }
        // Nothing is selected any more (another folder is shown): the preview of the file
        // selected before goes too.
        if (hadSelection && OnChangePreview) OnChangePreview();
    } catch (...) {
        // Selection only: no file is read or changed.
    }
}

void TfrFileList::SelectDrive(int aDriveNumber) {
    try {
        if (CurrentViewCategory != vcDrives || Drives.IsWrongNumber(aDriveNumber) || ShownItems.empty()) return;
        for (size_t r = 0; r < ShownItems.size(); ++r) {
            const int f = ShownItems[r].FileNumber;
            if (Files.IsWrongNumber(f)) continue;
            const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
            if (!TFiles::IsRootDir(fi) || fi.aDriveNumber != aDriveNumber) continue;
            const QModelIndex i = FModel->index(int(r), 0);
            lvFiles->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ActiveView()->scrollTo(i);
            return;
        }
    } catch (...) {
        // Selection only: no file is read or changed.
    }
}

void TfrFileList::UpdateEmptyFolderText(bool ShowExisting, bool ShowDeleted) {
    try {
        bool show = false;
        if (ShownItems.empty() && !Drives.IsWrongNumber(Drives.Current)) {
            const TDriveInfo& d = Drives.List[size_t(Drives.Current)];
            show = d.Analysed != aiNone || d.DeepAnalysed != aiNone;
        }
        if (show) {
            std::string text = FEmptyText;
            if (!(ShowExisting && ShowDeleted))
                text += "\n" + Fmt(FFilterHintFormat, FShowDeletedCaption, FFilterMenuCaption);
            stEmptyFolder->setText(Q(text));
            stEmptyFolder->setGeometry(0, 0, width(), stEmptyFolder->sizeHint().height() + 40);
            stEmptyFolder->raise();
        }
        stEmptyFolder->setVisible(show);
    } catch (...) {
        // An optional hint line over an empty list: the list itself is unchanged.
    }
}

void TfrFileList::SetEmptyFolderTexts(const std::string& EmptyText, const std::string& FilterHintFormat,
                                      const std::string& ShowDeletedCaption, const std::string& FilterMenuCaption) {
    FEmptyText = EmptyText;
    FFilterHintFormat = FilterHintFormat;
    FShowDeletedCaption = ShowDeletedCaption;
    FFilterMenuCaption = FilterMenuCaption;
}

void TfrFileList::Renumber(const std::vector<int>& oldToNew) {
    try {
        TShownItems kept;
        kept.reserve(ShownItems.size());
        QHash<int, QStringList> texts;
        for (const TShownItem& it : ShownItems) {
            if (it.FileNumber < 0 || size_t(it.FileNumber) >= oldToNew.size()) {
                kept.push_back(it);
                continue;
            }
            const int n = oldToNew[size_t(it.FileNumber)];
            if (n < 0) continue;
            kept.push_back({n, it.ImageIndex});
            if (FDriveTexts.contains(it.FileNumber)) texts.insert(n, FDriveTexts.value(it.FileNumber));
        }
        if (!FDriveTexts.isEmpty()) FDriveTexts = texts;
        if (FHintFileIndex >= 0)
            FHintFileIndex = size_t(FHintFileIndex) < oldToNew.size() ? oldToNew[size_t(FHintFileIndex)] : FHintFileIndex;
        FSelectedFileIndex = -1;
        const std::vector<int> selected = SelectedFileNumbers();
        ShownItems.swap(kept);
        FModel->Reset();
        for (int f : selected) {
            const int n = size_t(f) < oldToNew.size() ? oldToNew[size_t(f)] : f;
            if (n >= 0) SelectItem(n);
        }
    } catch (...) {
        NoteCaughtException("renumbering the file list");
    }
}
