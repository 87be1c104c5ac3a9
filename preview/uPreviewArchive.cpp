/*
 * Turns the listing of an archive into items and shows them one folder level at a time. A preview
 * runs from PreviewFile through LoadArchiveFrom, which lists the entries; ReadItems then makes
 * items of them, LinkItems ties them to their folders and ShowDir puts one level into ShownItems.
 * One model turns ShownItems into rows for two views, of which at most one is visible, and both
 * share a selection. Thumbnails take the same steps with an item vector of their own. The frame or
 * its host may be gone once a listing or dialog returns, so guarded pointers are tested before
 * members are used again.
 */
#include "preview/uPreviewArchive.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <unordered_map>

#include "common/e_uLanguage.h"
#include "common/uDecodeHelper.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "gui/uBitmap.h"
#include "gui/uGuiFunctions.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "gui/uWaitCursor.h"
#include "common/uMessagesHold.h"
#include "common/uViewWork.h"
#include "preview/uPreviewPasswordDialog.h"
#include "preview/uPreviewSource.h"
#include "engine/e_uFailures.h"

using uPreviewArchive::LinkItems;
using uPreviewArchive::SortedChildren;

namespace {
// The password typed for an archive, kept in memory for the program run.
std::string ArchivePassword;

constexpr int kRowHeight = 18;   // thumbnail rows
// Taken off once on each axis: a 128 by 128 thumbnail gets a 122 by 122 inner picture drawn at (6,
// 6), so it touches the right and bottom edges.
constexpr int kThumbMargin = 6;  // thumbnail margin
// How often a listing lets events be handled, in milliseconds.
constexpr int kPumpInterval = 40;


// The abort test of a listing: events are handled now and then, so a new selection (or
// closing the window) stops it within one read.
std::function<bool()> ListingAbort(QPointer<TfrPreview_main> Host, bool ForThumbnail) {
    // Shared, because copying the std::function copies the closure; all copies then keep to one
    // pump interval.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [Host, ForThumbnail, timer] {
        if (timer->elapsed() >= kPumpInterval) {
            PumpMessages();
            timer->restart();
        }
        // Tested after the pump, since the events handled there can destroy the host or ask for a
        // stop. A host that is gone counts as a stop.
        return !Host || (ForThumbnail ? Host->CanThumbnailAbort() : Host->CanPreviewAbort());
    };
}
}  // namespace

// ---------------------------------------------------------------------------
// Model

TArchiveListModel::TArchiveListModel(TfrPreviewArchive* Frame) : QAbstractTableModel(Frame), FFrame(Frame) {}

int TArchiveListModel::rowCount(const QModelIndex& Parent) const {
    // The table is flat: only the invisible root has rows, so the details tree finds nothing below
    // an item.
    if (Parent.isValid()) return 0;
    return int(FFrame->ShownItems.size()) + (FFrame->HasUpRow() ? 1 : 0);
}

int TArchiveListModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 3; }

// Gathers the pictures of one index from all three lists into a single QIcon, from which a view
// takes the size it needs. The result is cached even when it is empty, so ClearIcons must follow
// when the lists arrive later.
QIcon TArchiveListModel::Icon(int IconIndex) const {
    if (IconIndex < 0) return QIcon();
    auto it = FIcons.find(IconIndex);
    if (it != FIcons.end()) return *it;
    QIcon icon;
    for (TImageList* l : {FFrame->il16, FFrame->il32, FFrame->il48})
        if (l) {
            const QPixmap p = l->Picture(IconIndex);
            if (!p.isNull()) icon.addPixmap(p);
        }
    FIcons.insert(IconIndex, icon);
    return icon;
}

QVariant TArchiveListModel::data(const QModelIndex& Index, int Role) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    if (!Index.isValid()) return {};
    const int row = Index.row(), col = Index.column();
    // The ".." row has text and an icon in the first column only; its other cells stay blank.
    if (row == 0 && FFrame->HasUpRow()) {
        if (col != 0) return {};
        if (Role == Qt::DisplayRole) return QStringLiteral("..");
        if (Role == Qt::DecorationRole) {
            TfrPreview_main* h = FFrame->Host();
            return Icon(h->OnArchiveGetFolderIcon ? h->OnArchiveGetFolderIcon() : -1);
        }
        return {};
    }
    const int32_t item = FFrame->ItemOfRow(row);
    // ItemOfRow has checked both vectors, so any result from 0 up is a valid index into
    // ArchiveFiles.
    if (item < 0) return {};
    const uPreviewArchive::TFileInfo& f = FFrame->ArchiveFiles[size_t(item)];
    switch (Role) {
    case Qt::DisplayRole:
        if (col == 0) return Q(f.strName);
        if (col == 1) return Q(f.strType);
        return Q(f.SizeInKb);
    case Qt::DecorationRole: return col == 0 ? QVariant(Icon(f.IconIndex)) : QVariant();
    case Qt::TextAlignmentRole:
        return col == 2 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    // Type and size are drawn in the palette's disabled text colour; the name returns nothing and
    // keeps the view's own colour.
    case Qt::ForegroundRole:
        return col == 0 ? QVariant() : QVariant(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    default: return {};
    }
}

QVariant TArchiveListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal) return {};
    if (Role == Qt::TextAlignmentRole && Section == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole) return {};
    static const char* const fallback[] = {"File name", "Type", "Size"};
    // Must come before the lookup below, which uses Section as an index into the three fallback
    // texts.
    if (Section < 0 || Section > 2) return {};
    return Q(FormText(PreviewArchive, size_t(Section), fallback[Section]));
}

Qt::ItemFlags TArchiveListModel::flags(const QModelIndex& Index) const {
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// A reset empties the shared selection and the current index without a selectionChanged signal, so
// code that reloads has to report the new totals itself, as ShowDir does.
void TArchiveListModel::Reload() {
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------------------
// Frame

TfrPreviewArchive::TfrPreviewArchive(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewArchive"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Model = new TArchiveListModel(this);

    lvMain = new QListView(this);
    lvMain->setObjectName(QStringLiteral("lvMain"));
    lvMain->setModel(Model);
    lvMain->setUniformItemSizes(true);
    lvMain->setResizeMode(QListView::Adjust);
    lvMain->setMovement(QListView::Static);
    lvMainDetails = new QTreeView(this);
    lvMainDetails->setObjectName(QStringLiteral("lvMainDetails"));
    lvMainDetails->setModel(Model);
    // With one selection model, selection and current row survive a change of view style, and the
    // code can read lvMain's model whichever view is shown. This has to follow setModel, which
    // gives the view a new selection model.
    lvMainDetails->setSelectionModel(lvMain->selectionModel());
    lvMainDetails->setRootIsDecorated(false);
    lvMainDetails->setItemsExpandable(false);
    lvMainDetails->setUniformRowHeights(true);
    lvMainDetails->setAllColumnsShowFocus(true);
    lvMainDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMainDetails->header()->setStretchLastSection(false);
    lvMainDetails->header()->resizeSection(0, 200);
    lvMainDetails->header()->resizeSection(1, 160);
    lvMainDetails->header()->resizeSection(2, 90);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(lvMain), static_cast<QAbstractItemView*>(lvMainDetails)}) {
        view->setFrameShape(QFrame::NoFrame);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The filter sees the keys of both views before they do; see eventFilter.
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, [this] { OpenSelected(); });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& At) { ShowContextMenu(view, At); });
        v->addWidget(view);
        // Both start hidden; ShowPasswordPanel later makes the right one visible.
        view->hide();
    }
    // One connection serves both views, as they share the selection model.
    connect(lvMain->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ReportInfo(); });

    pnPassword = new TPreviewPasswordPanel(this, Host->PasswordPicture, true);
    imgPassword = pnPassword->imgPassword;
    lblPassword = pnPassword->lblPassword;
    btnPassword = pnPassword->btnPassword;
    connect(btnPassword, &QPushButton::clicked, this, [this] { btnPasswordClick(); });
    hide();
}

// While a folder is shown, row 0 is ".." and gives -1, and row 1 gives ShownItems[0]. At the top
// level row 0 gives ShownItems[0].
int32_t TfrPreviewArchive::ItemOfRow(int Row) const {
    const int i = HasUpRow() ? Row - 1 : Row;
    if (Row < 0 || i < 0 || size_t(i) >= ShownItems.size()) return -1;
    const int32_t item = ShownItems[size_t(i)];
    return item >= 0 && size_t(item) < ArchiveFiles.size() ? item : -1;
}

QAbstractItemView* TfrPreviewArchive::ShownList() const {
    // Style 1 is the details view; 0, 2 and 3, and the unset -1, belong to lvMain.
    if (ViewStyle == 1) return lvMainDetails;
    return lvMain;
}

// Shows either the panel or the view that fits ViewStyle, so ViewStyle must be set before the
// call. ChangeViewStyle also uses it to swap the two views.
void TfrPreviewArchive::ShowPasswordPanel(bool Value) {
    lvMain->setVisible(!Value && ViewStyle != 1);
    lvMainDetails->setVisible(!Value && ViewStyle == 1);
    pnPassword->ShowPanel(Value);
}

bool TfrPreviewArchive::PreviewFile(const std::string& FileName, bool) {
    if (Host()->CanPreviewAbort()) return false;
    QPointer<TfrPreviewArchive> self(this);
    try {
        // The first preview starts with style 2, 32-pixel icons; later ones keep the style last
        // chosen.
        if (ViewStyle < 0) ChangeViewStyle(2);
        PreviewedFileName = FileName;
        IsPasswordProtected = false;
        ShowPasswordPanel(false);
        // Set anew for each preview, so the text for a refused password does not carry over from
        // the previous archive.
        lblPassword->setText(PM(32));
        btnPassword->setText(PM(37));
        return LoadArchive();
    } catch (...) {
        NoteCaughtException("preview of archive " + FileName);
        if (self) ClearPreview();
        return false;
    }
}

bool TfrPreviewArchive::LoadArchive() {
    TPreviewSource source(Host()->PreviewedFile.FileIndex);
    // Passing the host's job makes the listing run beside the window's thread.
    return LoadArchiveFrom(source, PreviewedFileName, &Host()->PreviewedFile);
}

// Returns true when there is something to show, which is either the rows or the password panel. An
// unsupported, failed or stopped listing returns false and leaves the list empty.
bool TfrPreviewArchive::LoadArchiveFrom(TPreviewSource& Source, const std::string& FileName, TPreviewedFile* Job) {
    QPointer<TfrPreviewArchive> self(this);
    ShownItems.clear();
    ArchiveFiles.clear();
    ShownDir = -1;
    Model->Reload();
    if (!CanListArchiveName(FileName)) return false;
    std::vector<TArchiveEntry> entries;
    // Keeps btnPasswordClick from starting a second listing in this frame. Exceptions below are
    // turned into alsFailed, so the flag is reset on every path where the frame still exists.
    FListing = true;
    TArchiveListStatus status = alsFailed;
    try {
        if (Job) {
            // A found file is listed beside the window's thread (the host's WorkBeside).
            auto progress = std::make_shared<std::atomic<double>>(0.0);
            // The worker stores the progress while WorkBeside holds a pointer to it, hence the
            // atomic. Relaxed order is enough because no other data depends on the number.
            Source.OnChangeProgress = [progress](double p) { progress->store(p, std::memory_order_relaxed); };
            Source.OnCanAbort = [] { return IsWorkCancelled(); };
            // The work reads this copy, so ArchivePassword can be assigned on the window's thread
            // meanwhile.
            const std::string password = ArchivePassword;
            if (!Host()->WorkBeside(
                    *Job,
                    [&] {
                        entries.clear();
                        status = ListArchive(Source, FileName, password, entries);
                    },
                    progress.get()))
                status = alsFailed;
        } else {
            // Without a job the listing runs on the calling thread, and the abort test itself has
            // to let events through.
            Source.OnCanAbort = ListingAbort(QPointer<TfrPreview_main>(Host()), false);
            status = ListArchive(Source, FileName, ArchivePassword, entries);
        }
    } catch (...) {
        NoteCaughtException("listing archive " + FileName);
        status = alsFailed;
    }
    // Comes before any member is touched, FListing included.
    if (!self) return false;
    FListing = false;
    if (Host()->CanPreviewAbort()) return false;
    switch (status) {
    case alsListed:
        ShowPasswordPanel(false);
        // The order matters: ReadItems stores full paths, LinkItems needs them to find the parents
        // and then shortens them, and ShowDir needs the parents.
        ReadItems(entries, ArchiveFiles);
        // The names have been copied into the items, so the entries are dropped before linking
        // instead of being held twice.
        entries = {};
        LinkItems(ArchiveFiles);
        ShowDir(-1);
        // CanShowMenuButtons reads this flag, so it is cleared before the type is announced.
        IsPasswordProtected = false;
        // A password just accepted: the pane now offers the view commands.
        if (Host()->PreviewType() == ptArchive) Host()->AnnounceType();
        return true;
    case alsLocked:
        // Text 32 when no password has been typed yet, 33 when the stored one did not open this
        // archive.
        lblPassword->setText(PM(ArchivePassword.empty() ? 32 : 33));
        ShowPasswordPanel(true);
        IsPasswordProtected = true;
        return true;
    default: return false;
    }
}

void TfrPreviewArchive::ReadItems(const std::vector<TArchiveEntry>& Entries, TFilesInfo& Items) {
    TfrPreview_main* h = Host();
    Items.clear();
    Items.reserve(Entries.size());
    // Icon and type depend on the extension only: asked once per extension.
    std::unordered_map<std::string, std::pair<int32_t, std::string>> kinds;
    int unnamed = 0;
    for (const TArchiveEntry& e : Entries) {
        uPreviewArchive::TFileInfo f;
        // Blank names become numbered ones, counted per listing: "File 1", "File 2" and so on with
        // the fallback pattern.
        f.strName = Trim(e.Name).empty() ? Fmt(FormText(PreviewArchive, 3, "File %d"), ++unnamed) : e.Name;
        f.iSize = e.Size;
        // For "docs/readme.txt" the last component is "readme.txt"; a name without a slash is used
        // whole.
        const size_t slash = f.strName.rfind('/');
        const std::string last = slash == std::string::npos ? f.strName : f.strName.substr(slash + 1);
        const bool noExtension = last.find('.') == std::string::npos;
        // An entry not marked as a folder still counts as one if its last component has no dot and
        // its size is exactly 0. "docs" with 0 bytes becomes a folder, while "Makefile" with 120
        // bytes, or with the unknown size -1, stays a file.
        f.IsFolder = e.IsDirectory || (noExtension && f.iSize == 0);
        if (!f.IsFolder && f.iSize >= 0 && h->OnArchiveGetSizeInKb) f.SizeInKb = h->OnArchiveGetSizeInKb(f.iSize);
        // All folders share the key "/". A name without an extension is keyed whole, as in
        // "=Makefile", so two such files do not share one answer.
        std::string key = f.IsFolder ? std::string("/") : noExtension ? "=" + last : PreviewExtension(last);
        auto k = kinds.find(key);
        if (k == kinds.end()) {
            const int32_t icon = h->OnArchiveGetSystemIcon ? h->OnArchiveGetSystemIcon(last, f.IsFolder) : -1;
            k = kinds.emplace(std::move(key), std::make_pair(icon, h->GetFileType(last, f.IsFolder))).first;
        }
        f.IconIndex = k->second.first;
        f.strType = k->second.second;
        Items.push_back(std::move(f));
    }
}

void TfrPreviewArchive::ShowDir(int32_t Dir) {
    // Set before Reload, because the row count includes the ".." row only when a folder is shown.
    ShownDir = Dir;
    TWaitCursor wait;
    ShownItems = SortedChildren(ArchiveFiles, Dir);
    Model->Reload();
    QAbstractItemView* list = ShownList();
    list->scrollToTop();
    // Makes the first row current without selecting it: arrow keys start there, yet ReportInfo
    // still finds no selection and totals the whole level.
    if (Model->rowCount() > 0) list->selectionModel()->setCurrentIndex(Model->index(0, 0), QItemSelectionModel::NoUpdate);
    ReportInfo();
}

// A folder at the top level has parent -1, which ShowDir takes as the top level; at the top level
// itself nothing happens.
void TfrPreviewArchive::GoUp() {
    if (ShownDir >= 0 && size_t(ShownDir) < ArchiveFiles.size()) ShowDir(ArchiveFiles[size_t(ShownDir)].ParentIndex);
}

void TfrPreviewArchive::OpenSelected() {
    QItemSelectionModel* sel = lvMain->selectionModel();
    QModelIndex at = sel->currentIndex();
    // The current row may be unselected, as it is right after ShowDir. Then the first selected
    // index is taken, and with no selection nothing opens.
    if (!at.isValid() || !sel->isRowSelected(at.row())) {
        const QModelIndexList rows = sel->selectedIndexes();
        if (rows.isEmpty()) return;
        at = rows.first();
    }
    if (at.row() == 0 && HasUpRow()) {
        GoUp();
        return;
    }
    const int32_t item = ItemOfRow(at.row());
    // Only folders open; for a file the call does nothing.
    if (item >= 0 && ArchiveFiles[size_t(item)].IsFolder) ShowDir(item);
}

// Totals the selected rows, or all shown rows when none is selected. One folder, one file of 300
// bytes and one file of unknown size give a count of 3, hasSize true and a size of 300.
void TfrPreviewArchive::ReportInfo() {
    TfrPreview_main* h = Host();
    if (!h->OnArchiveInfoChanged) return;
    int count = 0;
    bool hasSize = false;
    int64_t size = 0;
    auto add = [&](int Row) {
        const int32_t item = ItemOfRow(Row);
        // The ".." row is not counted, so selecting it alone reports a count of 0.
        if (item < 0) return;
        ++count;
        const uPreviewArchive::TFileInfo& f = ArchiveFiles[size_t(item)];
        if (f.IsFolder) return;
        // Stays false when only folders are counted, which tells the receiver apart from files
        // that add up to 0 bytes.
        hasSize = true;
        if (f.iSize > 0) size += f.iSize;  // an unknown size adds nothing
    };
    const QModelIndexList selected = lvMain->selectionModel()->selectedIndexes();
    bool any = false;
    for (const QModelIndex& i : selected)
        if (i.column() == 0) {
            any = true;
            add(i.row());
        }
    if (!any)
        for (int r = 0, n = Model->rowCount(); r < n; ++r) add(r);
    h->OnArchiveInfoChanged(count, hasSize, size);
}

void TfrPreviewArchive::SelectAll() { ShownList()->selectAll(); }

void TfrPreviewArchive::ChangeViewStyle(int aListViewStyle) {
    if (aListViewStyle < 0 || aListViewStyle > 3) return;
    // An unset il16 means the lists have not been fetched. Icons cached until then were built
    // without them and have to go.
    if (!il16 && Host()->OnArchiveGetImages) {
        Host()->OnArchiveGetImages(il16, il32, il48);
        Model->ClearIcons();
    }
    // Read before the views are swapped, since hiding the focused view takes the focus from it.
    const bool focused = IsFocused();
    ViewStyle = aListViewStyle;
    switch (ViewStyle) {
    case 0:
    case 2: {
        const int icon = ViewStyle == 0 ? 48 : 32;
        lvMain->setViewMode(QListView::IconMode);
        lvMain->setFlow(QListView::LeftToRight);
        lvMain->setWrapping(true);
        lvMain->setWordWrap(true);
        lvMain->setIconSize(QSize(icon, icon));
        // The cell leaves room for two text lines: with a font height of 16, 48-pixel icons get
        // cells of 100 by 88 and 32-pixel icons 84 by 72.
        lvMain->setGridSize(QSize(icon + 52, icon + 2 * fontMetrics().height() + 8));
        break;
    }
    case 3:
        lvMain->setViewMode(QListView::ListMode);
        lvMain->setFlow(QListView::TopToBottom);
        lvMain->setWrapping(true);
        lvMain->setWordWrap(false);
        lvMain->setIconSize(QSize(16, 16));
        // An empty size turns the grid off; otherwise the large cells of the icon styles would
        // remain.
        lvMain->setGridSize(QSize());
        break;
    default: lvMainDetails->setIconSize(QSize(16, 16)); break;
    }
    lvMain->setMovement(QListView::Static);
    // Passes on the panel's present state, so a locked archive keeps its panel. isHidden is used
    // because isVisible is also false while a parent is hidden.
    ShowPasswordPanel(!pnPassword->isHidden());
    if (focused) ShownList()->setFocus();
    if (Host()->OnArchiveViewStyleChanged) Host()->OnArchiveViewStyleChanged(ViewStyle);
}

void TfrPreviewArchive::SetNextViewStyle() {
    static const int next[] = {2, 0, 3, 1};  // 0 -> 2 -> 3 -> 1 -> 0
    // An unset style counts as 0, so the first call gives style 2.
    ChangeViewStyle(next[ViewStyle < 0 ? 0 : ViewStyle]);
}

void TfrPreviewArchive::btnPasswordClick() {
    QPointer<TfrPreviewArchive> self(this);
    QPointer<TfrPreview_main> host(Host());
    QString typed;
    const bool ok = AskPreviewPassword(this, typed);
    // Everything may have changed while the dialog was open: the frame or host may be gone, or a
    // listing may have begun.
    if (!self || !host || !ok || FListing) return;
    // Stored before it is tried. If it is wrong, LoadArchive shows the panel again with the other
    // text.
    ArchivePassword = typed.toStdString();
    // The listing runs as the host's preview job: a new selection meanwhile waits for it
    // and stops it, and no thumbnail starts under it.
    host->PreviewedFile.IsPrepearing = true;
    host->PreviewedFile.CanAbort = false;
    bool shown = false;
    try {
        const TViewWork view;
        shown = LoadArchive();
    } catch (...) {
        NoteCaughtException("archive with a password");
    }
    // Reached after an exception too, so the host's job does not stay marked as running. It
    // depends on the host alone, as the frame may already be gone.
    if (host) host->PreviewedFile.IsPrepearing = false;
    // A failed or stopped listing leaves IsPasswordProtected as it was, so a panel already shown
    // stays for another try.
    if (self && !shown && !IsPasswordProtected) ClearPreview();
}

// Clears the rows and hides the panel; the view style and the stored password are kept for the
// next archive.
void TfrPreviewArchive::ClearPreview() {
    ShownItems.clear();
    ArchiveFiles.clear();
    ShownDir = -1;
    Model->Reload();
    ShowPasswordPanel(false);
}

// ---------------------------------------------------------------------------
// Keys, focus, menu, commands

void TfrPreviewArchive::AppMessage(QEvent* Msg, bool& Handled) {
    // While the password panel is up, keys must not act on the list behind it.
    if (!Msg || Msg->type() != QEvent::KeyPress || !pnPassword->isHidden()) return;
    auto* key = static_cast<QKeyEvent*>(Msg);
    switch (key->key()) {
    case Qt::Key_Backspace: GoUp(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: OpenSelected(); break;
    case Qt::Key_A:
        // Ctrl counts if either the keyboard's present state or the event reports it. A plain A
        // leaves Handled untouched, so it can still be used elsewhere.
        if (!(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::ControlModifier)) return;
        SelectAll();
        break;
    default: return;
    }
    Handled = true;
}

bool TfrPreviewArchive::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && (Watched == lvMain || Watched == lvMainDetails)) {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (Host()->OnArchiveKeyPress) {
            int key = k->key();
            Host()->OnArchiveKeyPress(static_cast<QAbstractItemView*>(Watched), ViewStyle, key, k->modifiers());
            // The callback receives the key by reference and sets it to 0 to claim it; the view
            // then never sees the key.
            if (key == 0) return true;
        }
        // Backspace, Enter and Ctrl+A reach this list through the host's key routing; the
        // list's own handling would act a second time.
        const int key = k->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter ||
            (key == Qt::Key_A && (k->modifiers() & Qt::ControlModifier)))
            return true;
    }
    return TPreviewerFrame::eventFilter(Watched, Event);
}

bool TfrPreviewArchive::IsFocused() const { return lvMain->hasFocus() || lvMainDetails->hasFocus(); }

void TfrPreviewArchive::SetFocusToShowed() {
    if (!pnPassword->isVisible()) ShownList()->setFocus();
}

void TfrPreviewArchive::AddPopup(QMenu* PopupMenu) { FPopupMenu = PopupMenu; }

void TfrPreviewArchive::ShowContextMenu(QAbstractItemView* View, const QPoint& At) {
    // No menu is offered for a locked archive, as there are no rows for its commands.
    if (FPopupMenu && !IsPasswordProtected) FPopupMenu->popup(View->viewport()->mapToGlobal(At));
}

bool TfrPreviewArchive::Command(TPreviewCommand Command, int Arg) {
    try {
        switch (Command) {
        // Reports the command as handled even when ChangeViewStyle ignores a style outside 0 to 3.
        case pcArchiveChangeViewStyle: ChangeViewStyle(Arg); return true;
        case pcArchiveSetNextViewStyle: SetNextViewStyle(); return true;
        default: return false;
        }
    } catch (...) {
        // A view command only: the list stays as it is.
        return false;
    }
}

int TfrPreviewArchive::Query(TPreviewQuery Query) {
    // Every other query is answered with 0.
    return Query == pqCanShowMenuButtons && CanShowMenuButtons() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Thumbnail

bool TfrPreviewArchive::GetThumbnail(TThumbnailJob& Job) {
    if (!(Job.ReceiveType & rtContent)) return false;
    QPointer<TfrPreviewArchive> self(this);
    try {
        if (!CanListArchiveName(Job.FileName)) return false;
        // A thumbnail may be asked for before any preview has fetched the icon lists, and
        // DrawThumbnail needs il16.
        if (!il16 && Host()->OnArchiveGetImages) Host()->OnArchiveGetImages(il16, il32, il48);
        TPreviewSource source(Host()->ThumbnailFile.FileIndex);
        source.OnCanAbort = [] { return IsWorkCancelled(); };
        std::vector<TArchiveEntry> entries;
        TArchiveListStatus status = alsFailed;
        // Listed beside the window's thread (the host's WorkBeside).
        const bool listed = Host()->WorkBeside(Host()->ThumbnailFile, [&] {
            entries.clear();
            // Lists with an empty password, so a locked archive is reported as locked even when
            // the right password has already been typed for the preview.
            status = ListArchive(source, Job.FileName, std::string(), entries);
        });
        // The order of the tests matters: Host() may be called only once the frame is known to
        // exist.
        if (!self || !listed || Host()->CanThumbnailAbort()) return false;
        if (status == alsLocked) {
            // True with this flag set means no picture was drawn here; the caller has to go by the
            // flag.
            Job.IsPasswordProtected = true;
            return true;
        }
        if (status != alsListed) return false;
        // A separate vector, so the archive on screen keeps its items while a thumbnail is made.
        ReadItems(entries, ThumbnailFiles);
        LinkItems(ThumbnailFiles);
        const bool drawn = DrawThumbnail(Job.Width, Job.Height, Job.DestBMP, Job.bgColor);
        ThumbnailFiles.clear();
        return drawn;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        if (self) ThumbnailFiles.clear();
        return false;
    }
}

bool TfrPreviewArchive::DrawThumbnail(int iWidth, int iHeight, QImage& DestBMP, const QColor& bgColor) {
    const std::vector<int32_t> top = SortedChildren(ThumbnailFiles, -1);
    // An archive without items gives no thumbnail, and a size of 6 or less would leave no inner
    // picture.
    if (top.empty() || iWidth <= kThumbMargin || iHeight <= kThumbMargin) return false;
    DestBMP = QImage(iWidth, iHeight, QImage::Format_RGB32);
    DestBMP.fill(bgColor);
    QImage inner(iWidth - kThumbMargin, iHeight - kThumbMargin, QImage::Format_RGB32);
    inner.fill(bgColor);
    {
        // This painter ends with the block, so its drawing on the inner picture is finished before
        // that picture is copied.
        QPainter p(&inner);
        p.setFont(font());
        p.setPen(DarkenColor(palette().color(QPalette::WindowText), -30));
        const QFontMetrics fm(font());
        // Draws each row that starts inside the picture, even if its end is cut off. With an inner
        // height of 122 the rows start at 0 to 108, seven in all, and the last loses 4 of its 18
        // pixels.
        for (size_t i = 0; i < top.size() && int(i) * kRowHeight <= inner.height(); ++i) {
            const uPreviewArchive::TFileInfo& f = ThumbnailFiles[size_t(top[i])];
            const int y = int(i) * kRowHeight;
            if (il16 && f.IconIndex >= 0) CanvasDrawImageListIcon(p, 0, y, *il16, f.IconIndex);
            // The first 19 pixels are left for the icon; at an inner width of 122 the name gets
            // 103 and is shortened with an ellipsis if longer.
            const QRect r(19, y + 2, inner.width() - 19, kRowHeight - 2);
            const QString name = fm.elidedText(Q(f.strName), Qt::ElideRight, r.width());
            CanvasDrawText(p, name, r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine);
        }
    }
    QPainter p(&DestBMP);
    p.drawImage(kThumbMargin, kThumbMargin, inner);
    return true;
}
