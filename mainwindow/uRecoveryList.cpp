// The recovery list's rows: the model over ShownItems, adding, deleting, clearing, following
// the engine's clears and renumbering, sorting, and the commands on the selected rows.
#include "mainwindow/uRecoveryList.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QLocale>
#include <QCursor>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QListView>
#include <QTreeView>

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "common/e_uLanguage.h"
#include "gui/uQtText.h"
#include "gui/uBitmap.h"
#include "gui/uSystemIcons.h"
#include "gui/uWaitCursor.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "common/uMessagesHold.h"
#include "engine/e_uFailures.h"

namespace {
// Tells whether a row's number still names an entry of Files; tested before Files.List is indexed.
bool ValidRow(int FileNumber) { return !Files.IsWrongNumber(FileNumber); }
// Also false for an invalid number, so "not a folder" alone does not mean a file: callers test
// ValidRow as well.
bool IsFolder(int FileNumber) { return ValidRow(FileNumber) && Files.List[size_t(FileNumber)].FileInfo.blnFolder; }
}  // namespace

// ---------------------------------------------------------------------------
// Pure row routines

void SortRecoveryRows(TShownItems& Items, int SortIndex, int SortRevers) {
    // Sorts the rows by name, type (SortIndex 1) or size (SortIndex 2). Keys and flags are worked
    // out once per row, an index array is sorted against them, and the rows are then copied in
    // that order, so Items stays as it was until the final swap.
    const size_t n = Items.size();
    if (n < 2) return;
    // Only a negative SortRevers sorts downwards; 0 counts as ascending.
    const int dir = SortRevers < 0 ? -1 : 1;
    QCollator coll;
    // Digits compare as numbers, so "file2" comes before "file10".
    coll.setNumericMode(true);
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    // The C locale's sort keys keep letter case: its texts are folded first.
    const bool fold = coll.locale().language() == QLocale::C;
    const auto key = [&](const QString& t) { return coll.sortKey(fold ? t.toCaseFolded() : t); };
    // One key set per row, made once for the sort and freed after it.
    std::vector<uint8_t> valid(n, 0), isFile(n, 1);
    std::vector<int64_t> size(n, 0);
    // Filled in row order, so caption[i] belongs to Items[i]. The type keys are made only when
    // sorting by type and must not be read otherwise.
    std::vector<QCollatorSortKey> caption, text;
    caption.reserve(n);
    if (SortIndex == 1) text.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const int f = Items[i].FileNumber;
        valid[i] = ValidRow(f) ? 1 : 0;
        if (valid[i]) {
            const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
            isFile[i] = fi.blnFolder ? 0 : 1;
            size[i] = fi.aSize;
        }
        caption.push_back(key(valid[i] ? FileRowText(f, 0, false) : QString()));
        if (SortIndex == 1) text.push_back(key(valid[i] ? FileRowText(f, 1, false) : QString()));
    }
    // Sorting indexes leaves the key arrays in place, so one index finds a row's flags, size and
    // keys.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // Returns before the direction is applied, so rows without a valid file stay last both
        // ways. Two such rows count as equal, and the stable sort keeps their order.
        if (valid[a] != valid[b]) return valid[a] > valid[b];
        if (!valid[a]) return false;
        // A folder against a file gives 0 - 1 = -1, so folders come first when ascending. The
        // direction multiplies this too, so descending puts files first.
        int c = int(isFile[a]) - int(isFile[b]);
        if (c == 0 && SortIndex == 1) c = text[a].compare(text[b]);
        if (c == 0 && SortIndex == 2) c = size[a] < size[b] ? -1 : size[a] > size[b] ? 1 : 0;
        // Equal types or sizes are ordered by name; for SortIndex 0 this is the main comparison.
        if (c == 0) c = caption[a].compare(caption[b]);
        // Equal rows give 0 and so false, as the strict ordering of the sort demands.
        return c * dir < 0;
    });
    TShownItems sorted;
    sorted.reserve(n);
    for (size_t i : order) sorted.push_back(Items[i]);
    Items.swap(sorted);
}

// Translates the rows through oldToNew, where the index is the old number and a negative entry
// means the file is gone. With {0, -1, 1}, rows 2, 1, 5 become 1, 5: 2 turns into 1, 1 is dropped,
// and 5 lies outside the table and is kept unchanged.
TShownItems RenumberRows(const TShownItems& Items, const std::vector<int>& oldToNew) {
    TShownItems kept;
    kept.reserve(Items.size());
    for (const TShownItem& it : Items) {
        if (it.FileNumber < 0 || size_t(it.FileNumber) >= oldToNew.size()) {
            kept.push_back(it);
            continue;
        }
        const int n = oldToNew[size_t(it.FileNumber)];
        if (n >= 0) kept.push_back({n, it.ImageIndex});
    }
    return kept;
}

// ---------------------------------------------------------------------------
// The model

TRecoveryListModel::TRecoveryListModel(TfrRecoveryList* owner) : QAbstractTableModel(owner), FOwner(owner) {}

// Answers the count taken at the last Reset, not the present size of ShownItems, so the views see
// a new count only together with a reset.
int TRecoveryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRows; }
int TRecoveryListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

// Has to follow each change of ShownItems. A model reset empties the selection, so callers that
// want to keep it collect the file numbers beforehand.
void TRecoveryListModel::Reset() {
    beginResetModel();
    FRows = int(FOwner->ShownItems.size());
    endResetModel();
}

QVariant TRecoveryListModel::data(const QModelIndex& index, int role) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    try {
        // Both bounds are needed: between an erase and the next Reset, ShownItems is shorter than
        // FRows.
        if (!index.isValid() || index.row() >= FRows || size_t(index.row()) >= FOwner->ShownItems.size()) return {};
        const TShownItem& item = FOwner->ShownItems[size_t(index.row())];
        const int f = item.FileNumber;
        // Rows without a valid number are drawn by default: no text, no picture.
        if (!ValidRow(f)) return role == FileNumberRole ? QVariant(-1) : QVariant();
        const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
        const int col = index.column();
        switch (role) {
        case Qt::DisplayRole: return LtrRun(FileRowText(f, col, false));
        case Qt::DecorationRole: return col == 0 ? IconOfIndex(item.ImageIndex) : QVariant();
        case Qt::TextAlignmentRole: return int((col == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        // Type and size are drawn in the disabled text colour. In the name column, if the setting
        // is on, compressed is tested before encrypted, so a file with both marks is blue, not
        // green.
        case Qt::ForegroundRole:
            if (col > 0) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            if (Settings.Main.EncryptedInColor) {
                if (fi.Atributes.blnCompressed) return QBrush(QColor(0, 0, 0xFF));
                if (fi.Atributes.blnEncrypted) return QBrush(QColor(0, 0x80, 0));
            }
            return {};
        case FileNumberRole: return f;
        // The tile roles give type and size whatever the column, so a tile can be drawn from a
        // single index.
        case TileMiddleRole: return LtrRun(FileRowText(f, 1, false));
        case TileLastRole: return LtrRun(FileRowText(f, 2, false));
        default: return {};
        }
    } catch (...) {
        // An exception must not pass through Qt's painting code, so the cell is left empty
        // instead.
        NoteCaughtException("recovery list row " + std::to_string(index.row()));
        return {};
    }
}

QVariant TRecoveryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section > 2) return {};
    if (role == Qt::DisplayRole) {
        static const char* fallback[3] = {"Name", "Type", "Size"};
        // Sections 0 to 2 use form texts 18 to 20, with the English word as fallback.
        return QString::fromStdString(FormText(RecoveryList, size_t(18 + section), fallback[section]));
    }
    if (role == Qt::TextAlignmentRole) return int((section == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TRecoveryListModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the list itself: it accepts drops, while the rows do not.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QStringList TRecoveryListModel::mimeTypes() const { return {QString::fromLatin1(kFileNumbersMimeType)}; }

// ---------------------------------------------------------------------------
// Rows

void TfrRecoveryList::AddFiles(const TShownItems& Rows) {
    try {
        // Only more than 512 rows bring the wait cursor and the event handling before and after.
        const bool busy = Rows.size() > 512;
        TWaitCursor wait(busy);
        if (busy) ProcessMessages();
        // Starts with the numbers already shown. insert() reports false for a known number, so
        // duplicates of existing rows and duplicates within Rows are both skipped.
        std::unordered_set<int> listed;
        for (const TShownItem& it : ShownItems) listed.insert(it.FileNumber);
        const size_t before = ShownItems.size();
        for (const TShownItem& it : Rows)
            if (ValidRow(it.FileNumber) && listed.insert(it.FileNumber).second) ShownItems.push_back(it);
        if (ShownItems.size() != before) {
            FModel->Reset();
            // The reset has already emptied the selection, so SortItems finds none to keep and
            // scrolls to the top.
            SortItems(true, -1);
        }
        CheckActionsEnabled();
        wait.Restore();
        if (busy) ProcessMessages();
    } catch (...) {
        NoteCaughtException("adding files to the recovery list");
    }
}

// Erases from ShownItems only and ignores an index out of range; the caller resets the model when
// it has finished deleting.
void TfrRecoveryList::DeleteItem(int Index) {
    if (Index >= 0 && size_t(Index) < ShownItems.size()) ShownItems.erase(ShownItems.begin() + Index);
}

// Removes the rows whose file number Drop accepts. The selection is remembered by file number,
// since row numbers shift and the reset empties it. Drop also gets invalid numbers and has to
// check them itself.
void TfrRecoveryList::RemoveRowsWhere(const std::function<bool(int)>& Drop) {
    try {
        const std::vector<int> selected = SelectedFileNumbers();
        const size_t before = ShownItems.size();
        ShownItems.erase(std::remove_if(ShownItems.begin(), ShownItems.end(),
                                        [&](const TShownItem& it) { return Drop(it.FileNumber); }),
                         ShownItems.end());
        // Nothing removed: the views keep their selection and scroll position.
        if (ShownItems.size() == before) return;
        FModel->Reset();
        ReselectFiles(selected);
        CheckActionsEnabled();
    } catch (...) {
        NoteCaughtException("removing files from the recovery list");
    }
}

// Adds the rows of these files to the selection without clearing it first. They are gathered into
// one QItemSelection, so the selection changes once rather than row by row.
void TfrRecoveryList::ReselectFiles(const std::vector<int>& FileNumbers) {
    if (FileNumbers.empty()) return;
    std::unordered_set<int> wanted(FileNumbers.begin(), FileNumbers.end());
    QItemSelection rows;
    for (size_t r = 0; r < ShownItems.size(); ++r)
        if (wanted.count(ShownItems[r].FileNumber)) rows.select(FModel->index(int(r), 0), FModel->index(int(r), 2));
    FSelection->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The drive is looked up in Files.List, so this has to run while the files are still there; rows
// whose number is no longer valid are kept.
void TfrRecoveryList::ClearFiles(int aDriveNumber) {
    RemoveRowsWhere([aDriveNumber](int f) { return ValidRow(f) && Files.List[size_t(f)].FileInfo.aDriveNumber == aDriveNumber; });
}

void TfrRecoveryList::ClearDeepFiles(int aDriveNumber) {
    RemoveRowsWhere([aDriveNumber](int f) {
        if (!ValidRow(f)) return false;
        const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
        return fi.aDriveNumber == aDriveNumber && fi.aDeepAnalyse;
    });
}

// Follows a renumbering of Files. The selection is collected in old numbers, so it goes through
// the same table as the rows before it is restored; a dropped file turns negative there.
void TfrRecoveryList::Renumber(const std::vector<int>& oldToNew) {
    try {
        std::vector<int> selected = SelectedFileNumbers();
        ShownItems = RenumberRows(ShownItems, oldToNew);
        // The remembered hint row may now belong to another file, so it is forgotten.
        if (FHintItem >= 0) FHintItem = -1;
        FModel->Reset();
        for (int& f : selected) f = f >= 0 && size_t(f) < oldToNew.size() ? oldToNew[size_t(f)] : f;
        ReselectFiles(selected);
        CheckActionsEnabled();
    } catch (...) {
        NoteCaughtException("renumbering the recovery list");
    }
}

// The valid file numbers in the order shown; unlike SelectedFileNumbers it leaves out rows with an
// invalid number.
std::vector<int> TfrRecoveryList::FileNumbers() const {
    std::vector<int> out;
    out.reserve(ShownItems.size());
    for (const TShownItem& it : ShownItems)
        if (ValidRow(it.FileNumber)) out.push_back(it.FileNumber);
    return out;
}

std::vector<int> TfrRecoveryList::SelectedFileNumbers() const {
    std::vector<int> out;
    QModelIndexList rows = FSelection->selectedRows();
    // Qt does not promise list order for selectedRows: picking row 5 and then row 2 should still
    // give row 2 first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows)
        if (size_t(i.row()) < ShownItems.size()) out.push_back(ShownItems[size_t(i.row())].FileNumber);
    return out;
}

// The topmost selected file, or -1 with no selection.
int TfrRecoveryList::SelectedFile() const {
    const std::vector<int> s = SelectedFileNumbers();
    return s.empty() ? -1 : s.front();
}

// Selects one file's row and scrolls to it. An invalid number, or a file not in the list, leaves
// nothing selected.
void TfrRecoveryList::SelectRow(int FileNumber) {
    FSelection->clearSelection();
    if (!ValidRow(FileNumber)) return;
    for (size_t r = 0; r < ShownItems.size(); ++r)
        if (ShownItems[r].FileNumber == FileNumber) {
            const QModelIndex i = FModel->index(int(r), 0);
            FSelection->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ActiveView()->scrollTo(i);
            return;
        }
}

// Sorts ShownItems by the current column and direction and resets the model. Afterwards the given
// file is selected or, for a negative number, the one file selected before; a selection of several
// is given up and the list scrolls to its top.
void TfrRecoveryList::SortItems(bool CanInvalidate, int CanSelectFileNumber) {
    try {
        if (ShownItems.empty()) return;
        int select = CanSelectFileNumber;
        if (select < 0) {
            const std::vector<int> s = SelectedFileNumbers();
            select = s.size() == 1 ? s.front() : -1;
        }
        // Marks the time in which ShownItems is being rearranged; the handler below clears it too,
        // so a failed sort does not leave it set.
        FDataSetUpdating = true;
        SortRecoveryRows(ShownItems, lvSortIndex, lvSortRevers);
        FDataSetUpdating = false;
        FModel->Reset();
        if (CanInvalidate) ActiveView()->viewport()->update();
        if (select < 0) {
            FSelection->clear();
            ActiveView()->scrollTo(FModel->index(0, 0));
        } else {
            SelectRow(select);
        }
        PutSortMark();
    } catch (...) {
        NoteCaughtException("sorting the recovery list");
        FDataSetUpdating = false;
    }
}

void TfrRecoveryList::PutSortMark() { SetListViewSortMark(tvMain->header(), lvSortIndex, lvSortRevers == 1, true); }

// ---------------------------------------------------------------------------
// Commands

void TfrRecoveryList::actDeleteExecute() {
    try {
        QModelIndexList rows = FSelection->selectedRows();
        if (rows.isEmpty()) return;
        std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        const int first = rows.first().row();
        if (OnClearListPreview) OnClearListPreview();
        // From the bottom up, so the row numbers still to be deleted stay right: with rows 1 and
        // 3, erasing 1 first would move row 3 to 2.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) DeleteItem(it->row());
        FModel->Reset();
        // The selection moves to the row that took the first deleted one's place, or to the last
        // row: deleting rows 3 and 4 of five leaves three, so 3 becomes 2. An emptied list gives
        // -1.
        int row = first;
        if (size_t(row) >= ShownItems.size()) row = int(ShownItems.size()) - 1;
        const int file = row >= 0 ? ShownItems[size_t(row)].FileNumber : -1;
        // Passed on by file number because a row number would not survive the sort.
        if (file >= 0) SortItems(true, file);
        else FSelection->clear();
        CheckActionsEnabled();
    } catch (...) {
        NoteCaughtException("removing files from the recovery list");
    }
}

void TfrRecoveryList::actClearExecute() {
    ShownItems.clear();
    FModel->Reset();
    if (OnClearListPreview) OnClearListPreview();
    CheckActionsEnabled();
}

void TfrRecoveryList::actPreviewExecute() {
    // The old preview goes first, so it is cleared even when the selection is a folder or empty.
    if (OnClearListPreview) OnClearListPreview();
    const int f = SelectedFile();
    if (ValidRow(f) && !IsFolder(f) && OnPreviewFile) OnPreviewFile(f);
}

void TfrRecoveryList::actHexViewerExecute() {
    const int f = SelectedFile();
    if (ValidRow(f) && !IsFolder(f) && OnHexViewer) OnHexViewer(f);
}

// Unlike the preview and the hex viewer, properties are offered for folders too.
void TfrRecoveryList::actPropertiesExecute() {
    const int f = SelectedFile();
    if (ValidRow(f) && OnProperties) OnProperties(f);
}

// Choosing the current column again turns the direction round; another column starts ascending.
void TfrRecoveryList::SortBy(int Index) {
    if (Index == lvSortIndex) {
        lvSortRevers = -lvSortRevers;
    } else {
        lvSortIndex = Index;
        lvSortRevers = 1;
        CheckSortActionBySortIndex(Index);
    }
    SortItems(true, -1);
    (lvSortRevers == 1 ? actSortAscending : actSortDescending)->setChecked(true);
}

void TfrRecoveryList::SetSortDirection(int Revers) {
    lvSortRevers = Revers;
    SortItems(true, -1);
    (Revers == 1 ? actSortAscending : actSortDescending)->setChecked(true);
}

void TfrRecoveryList::tbtnSortClick() {
    // Steps through name, type, size and back to name, each time ascending.
    lvSortIndex = (lvSortIndex + 1) % 3;
    lvSortRevers = 1;
    CheckSortActionBySortIndex(lvSortIndex);
    SortItems(true, -1);
    actSortAscending->setChecked(true);
}

// Brings the commands in line with rows and selection, then calls OnChanged. Run it last, after
// ShownItems and the selection have both settled.
void TfrRecoveryList::CheckActionsEnabled() {
    try {
        const bool rows = !ShownItems.empty();
        const int selected = SelectedFile();
        const bool one = selected >= 0;
        actClear->setEnabled(rows);
        actDelete->setEnabled(one);
        actPreview->setEnabled(one);
        actProperties->setEnabled(one && ValidRow(selected));
        actHexViewer->setEnabled(ValidRow(selected) && !IsFolder(selected));
        // An unset callback leaves the preview visible, but hides the hex viewer and the
        // properties.
        actPreview->setVisible(!OnCanPreview || OnCanPreview());
        actHexViewer->setVisible(OnCanHexViewer && OnCanHexViewer());
        actProperties->setVisible(OnCanProperties && OnCanProperties());
        // An empty list is taken out of the keyboard focus order.
        const Qt::FocusPolicy focus = rows ? Qt::StrongFocus : Qt::NoFocus;
        lvMain->setFocusPolicy(focus);
        tvMain->setFocusPolicy(focus);
        if (OnChanged) OnChanged();
    } catch (...) {
        // Command states only: they are worked out again on the next change.
    }
}
