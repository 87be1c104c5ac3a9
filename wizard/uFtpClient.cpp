/*
 * Shows an FTP server's folders on a wizard page, where the user picks the folder to save into and
 * can create folders and rename entries. Connect opens clFtp, whose OnOpen callback leads through
 * ClientOpened to RefreshList; that reads the folder into FEntries, and FillRows turns them into
 * rows that hold their index in FEntries. A changed selection recomputes FDestPath first and the
 * buttons second, because UpdateActions reads the path. FFilling silences the list's handlers
 * while code changes rows, and FEditing marks an open name editor. Paths of listed entries are
 * built from Raw; FileName is for display.
 */
#include "wizard/uFtpClient.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/uTextOrder.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "gui/uWaitCursor.h"
#include "common/uFunctions.h"
#include "common/uIniFile.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uFailures.h"
#include "saving/uFtpUpload.h"

// Text 0 is added to the log when the proxy login fails; text 1 reports a refused listing and
// takes the folder and the server's answer.
TTextTable MasterFTPNotes(2);

// Rereads the notes only when the language differs from the one last loaded. The language is
// recorded after a successful read, so a missing file or a failed read is tried again at the next
// call.
void LoadFtpTexts() {
    static std::string loaded;
    const std::string language = CurrentLanguage.empty() ? Settings.Main.Language : CurrentLanguage;
    if (language == loaded) return;
    const std::string file = FindLanguageFile(GetAppFolder() + "Language", language);
    if (file.empty()) return;
    try {
        const TIniFile ini(file);
        ReadLanguageSection(ini, MasterFTPNotes, 2, "MasterFTPNotes");
        loaded = language;
    } catch (...) {
        // The notes keep the texts they have: no data is involved.
    }
}

namespace {

// The item data role under which a row keeps its index in FEntries; the ".." row keeps kUpRow
// instead. Real entries are 0 or more, so callers test for a negative value.
constexpr int kRoleIndex = Qt::UserRole + 1;
constexpr int kUpRow = -1;

// A listed entry that may be shown and acted on: not "", "." or "..", no '/' (it would
// name another entry than itself), no NUL.
bool UsableName(const std::string& Raw) {
    return !Raw.empty() && Raw != "." && Raw != ".." && Raw.find('/') == std::string::npos &&
           Raw.find('\0') == std::string::npos;
}

// Turns Unix seconds into days, with the time as the fraction: 0 gives 25569.0 (1970-01-01 counted
// from 1899-12-30) and 129600 gives 25570.5. A negative time gives 0.0.
double ToDateTime(int64_t Unix) { return Unix < 0 ? 0.0 : double(Unix) / 86400.0 + 25569.0; }

}  // namespace

// Gives the size in units of 1024 bytes with up to two decimals, using integers only.
std::string FtpSizeText(int64_t Size) {
    // Adding 512 before the division rounds to the nearest hundredth: 1536 bytes give 154112 /
    // 1024 = 150, shown as 1.5, and 6 bytes give 1, shown as 0.01.
    const int64_t hundredths = (Size * 100 + 512) / 1024;
    std::string text = FormatNumber(hundredths / 100);
    const int frac = int(hundredths % 100);
    if (frac != 0) {
        // Adding 100 keeps the leading zero of a small fraction: 1 becomes "101" and then "01".
        // One trailing zero is dropped next, so 50 ends as "5".
        std::string d = std::to_string(100 + frac).substr(1);
        if (d.back() == '0') d.pop_back();
        text += "." + d;
    }
    return text + " " + Txt(e_General, 1);
}

TfrmFTPClient::TfrmFTPClient(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFTPClient"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    // None of the calls below passes a key, so these actions get no shortcut here; the list's keys
    // are handled in eventFilter.
    auto action = [this](const char* name, QKeySequence key = {}) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        return a;
    };
    actRefresh = action("actRefresh");
    actSave = action("actSave");
    actNewDir = action("actNewDir");
    actDelete = action("actDelete");
    actRename = action("actRename");
    auto* bar = new QHBoxLayout;
    for (QAction* a : {actRefresh, actSave, actNewDir, actDelete, actRename}) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
    }
    bar->addStretch(1);
    lvFiles = new QTreeWidget(this);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setColumnCount(3);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No click or key opens the name editor by itself. It opens through editItem in
    // actRenameExecute, which sets FEditing first.
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lvFiles->header()->resizeSection(0, 300);
    lvFiles->header()->resizeSection(1, 100);
    lvFiles->header()->resizeSection(2, 130);
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->installEventFilter(this);
    lvHistory = new QTreeWidget(this);
    lvHistory->setObjectName(QStringLiteral("lvHistory"));
    lvHistory->setColumnCount(2);
    lvHistory->setHeaderHidden(true);
    lvHistory->setRootIsDecorated(false);
    lvHistory->setFocusPolicy(Qt::NoFocus);
    lvHistory->setLayoutDirection(Qt::LeftToRight);
    lvHistory->setMaximumHeight(90);
    auto* bottom = new QHBoxLayout;
    lblDestPath = new QLabel(this);
    lblDestPath->setObjectName(QStringLiteral("lblDestPath"));
    edDestPath = new QLineEdit(this);
    edDestPath->setObjectName(QStringLiteral("edDestPath"));
    edDestPath->setReadOnly(true);
    edDestPath->setFrame(false);
    bottom->addWidget(lblDestPath);
    bottom->addWidget(edDestPath, 1);
    lay->addLayout(bar);
    lay->addWidget(lvFiles, 1);
    lay->addWidget(lvHistory);
    lay->addLayout(bottom);
    pmMain = new QMenu(this);
    pmMain->addAction(actRefresh);
    pmMain->addSeparator();
    pmMain->addAction(actSave);
    pmMain->addAction(actNewDir);
    pmMain->addAction(actDelete);
    pmMain->addSeparator();
    pmMain->addAction(actRename);
    connect(lvFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmMain->popup(lvFiles->viewport()->mapToGlobal(p)); });
    connect(actRefresh, &QAction::triggered, this, &TfrmFTPClient::actRefreshExecute);
    connect(actSave, &QAction::triggered, this, &TfrmFTPClient::actSaveExecute);
    connect(actNewDir, &QAction::triggered, this, &TfrmFTPClient::actNewDirExecute);
    connect(actDelete, &QAction::triggered, this, &TfrmFTPClient::actDeleteExecute);
    connect(actRename, &QAction::triggered, this, &TfrmFTPClient::actRenameExecute);
    // Rows changed by code are skipped here. A selection the user changes ends an open edit, then
    // updates the path before the buttons that depend on it.
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (FFilling) return;
        if (FEditing) SetEditing(false);
        UpdateDestPath();
        UpdateActions();
    });
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] { DoubleClick(); });
    // Receives the name typed in the editor. Changes made while filling, or with no edit open, are
    // not renames and are ignored.
    connect(lvFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (FFilling || !FEditing || column != 0) return;
        const int i = item->data(0, kRoleIndex).toInt();
        if (i < 0 || i >= int(FEntries.size())) return;
        const std::string typed = item->text(0).toStdString();
        // The old name goes back into the row until the server has been asked; the refresh after
        // the rename shows what is really there. FFilling keeps this setText from coming back here
        // as another rename.
        FFilling = true;
        item->setText(0, Q(FEntries[size_t(i)].FileName));
        FFilling = false;
        RenameSelected(typed);
    });
    // An edit closed without a change (Esc) ends the editing too.
    connect(lvFiles->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        // After a changed name RenameSelected has already ended the editing, so this does nothing
        // then.
        if (FEditing) SetEditing(false);
    });
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A second click on the same column flips the sign of FSortRevers; another column starts
        // ascending.
        if (column == FSortIndex) FSortRevers = -FSortRevers;
        else FSortIndex = column, FSortRevers = 1;
        // The entries already read are only put in a new order; the server is not asked again.
        FillRows();
    });
    // Name goes in as the proposal and comes back as the answer, which counts only when the result
    // is true.
    OnAskFolderName = [this](std::string& Name) {
        bool ok = false;
        const QString t = QInputDialog::getText(this, Q(Txt(MasterFTPClient, 42)), Q(Txt(MasterFTPClient, 43)),
                                                QLineEdit::Normal, Q(Name), &ok);
        Name = t.toStdString();
        return ok;
    };
    // Both file dialogs return an empty string when the user cancels.
    OnAskSaveFile = [this](const std::string& Proposed) {
        return QFileDialog::getSaveFileName(this, QString(), Q(Proposed), Q(Txt(MasterFTPClient, 10)) + " (*)")
            .toStdString();
    };
    OnAskFolder = [this] {
        return QFileDialog::getExistingDirectory(this, Q(Txt(MasterFTPClient, 45))).toStdString();
    };
    clFtp.OnPump = [this] { Pump(); };
    clFtp.OnOpen = [this] { ClientOpened(); };
    clFtp.OnClose = [this] { ClientClosed(); };
}

// The callbacks capture this page and touch its widgets. With them cleared, a connection that
// closes during the teardown can no longer call into it.
TfrmFTPClient::~TfrmFTPClient() {
    clFtp.OnOpen = nullptr;
    clFtp.OnClose = nullptr;
    clFtp.OnPump = nullptr;
}

void TfrmFTPClient::Pump() { ProcessMessages(); }

void TfrmFTPClient::ChangeLanguage() {
    LoadFtpTexts();
    actRefresh->setText(Q(Txt(MasterFTPClient, 2)));
    actSave->setText(Q(Txt(MasterFTPClient, 3)));
    actNewDir->setText(Q(Txt(MasterFTPClient, 4)));
    actDelete->setText(Q(Txt(MasterFTPClient, 5)));
    actRename->setText(Q(Txt(MasterFTPClient, 6)));
    lvFiles->setHeaderLabels({Q(Txt(MasterFTPClient, 7)), Q(Txt(MasterFTPClient, 8)), Q(Txt(MasterFTPClient, 9))});
    lvFiles->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lblDestPath->setText(Q(Txt(MasterFTPClient, 11)));
}

void TfrmFTPClient::AddLog(const std::string& Text) {
    auto* row = new QTreeWidgetItem(lvHistory);
    row->setText(0, QLocale().toString(QTime::currentTime(), QLocale::LongFormat));
    row->setText(1, Q(Text));
    lvHistory->resizeColumnToContents(0);
    lvHistory->scrollToItem(row);
    // Messages are handled here so that a line logged ahead of a server request can be painted
    // before that request starts. Callers must expect other events to run inside AddLog.
    ProcessMessages();
}

// Returns the page to its starting state. The history is cleared before Disconnect, so the lines
// about closing a previous connection remain visible in the new one.
void TfrmFTPClient::PrepareInfo() {
    try {
        ChangeLanguage();
        FAborted = false;
        FEditing = false;
        FControlsEnabled = true;
        CanChangeRetrievedDir = true;
        FSortIndex = 0;
        FSortRevers = 1;
        FCurrentDir.clear();
        FEntries.clear();
        lvFiles->clear();
        UpdateDestPath();
        lvHistory->clear();
        Disconnect();
        UpdateActions();
    } catch (...) {
        // Preparing the page: its fields keep their defaults.
    }
}

// Opens the connection and logs a failure with its cause. Listing the first folder is left to
// ClientOpened, and the buttons are updated whether the attempt worked, failed or threw.
void TfrmFTPClient::Connect() {
    try {
        clFtp.Settings = ServerSettings;
        AddLog(Fmt(Txt(MasterFTPClient, 13), ServerSettings.Host));
        AddLog(Txt(MasterFTPClient, 17));
        // Disconnect leaves this flag set, so each new attempt has to clear it.
        FAborted = false;
        if (!clFtp.Open()) {
            AddLog(Txt(MasterFTPClient, 15));
            // A proxy login failure has its own note; other known errors use the general wording.
            // With TFtpError::None just the plain failure line above appears.
            if (clFtp.LastError() == TFtpError::ProxyLogin) AddLog(Txt(MasterFTPNotes, 0));
            else if (clFtp.LastError() != TFtpError::None) AddLog(FtpFailureText(clFtp, false));
        }
    } catch (...) {
        NoteCaughtException("connecting to the FTP server");
    }
    UpdateActions();
}

void TfrmFTPClient::ClientOpened() {
    AddLog(Txt(MasterFTPClient, 14));
    // Set before RemoteDir is tried: if that folder cannot be entered, ChangeDir leaves
    // FCurrentDir alone and the login folder is listed instead.
    FCurrentDir = clFtp.LoginFolder();
    const std::string dir = Trim(RemoteDir);
    // A RemoteDir starting with "/" is used as it is; one such as "pub" is taken relative to the
    // login folder.
    if (!dir.empty()) ChangeDir(dir[0] == '/' ? dir : JoinFtpPath(clFtp.LoginFolder(), dir));
    else RefreshList();
}

// Empties the list completely, even of its ".." row. With FCurrentDir empty the destination path
// becomes empty too, which disables Next while this page is active.
void TfrmFTPClient::ClientClosed() {
    AddLog(Txt(MasterFTPClient, 58));
    FCurrentDir.clear();
    FEntries.clear();
    FFilling = true;
    lvFiles->clear();
    FFilling = false;
    UpdateDestPath();
    UpdateActions();
}

// Does nothing without an open connection. FAborted is raised before messages are handled and
// before Abort, so code running in between already sees it.
void TfrmFTPClient::Disconnect() {
    if (!clFtp.IsOpen()) return;
    AddLog(Txt(MasterFTPClient, 57));
    FAborted = true;
    ProcessMessages();
    clFtp.Abort();
    ProcessMessages();
    clFtp.Close();
}

// Reads a folder without touching the page's own state. Out is emptied first, so a refused listing
// returns false with no entries.
bool TfrmFTPClient::ListFolder(const std::string& Path, std::vector<TFilesList>& Out) {
    Out.clear();
    std::vector<TFtpEntry> entries;
    if (!clFtp.List(Path, entries)) return false;
    for (const TFtpEntry& e : entries) {
        if (!UsableName(e.Name)) continue;
        TFilesList f;
        // A link counts as a file even when it points to a folder, so a double click does not
        // enter it.
        f.IsFolder = e.IsFolder && !e.IsLink;
        // Raw keeps the name as the server gave it, for building paths and finding rows again;
        // FileName is the form shown to the user.
        f.Raw = e.Name;
        f.FileName = FtpDisplayName(e.Name);
        f.Size = e.Size;
        f.ModifiedDate = e.ModifiedTime;
        Out.push_back(std::move(f));
    }
    return true;
}

// Lists FCurrentDir, or "/" when it is empty. After a refusal the entries are empty and just the
// ".." row is shown; the result lets callers tell this from an empty folder.
bool TfrmFTPClient::RefreshList() {
    try {
        std::vector<TFilesList> entries;
        const std::string folder = FCurrentDir.empty() ? "/" : FCurrentDir;
        const bool ok = ListFolder(folder, entries);
        // A listing the server refused is no empty folder: the history says so, with the
        // server's answer.
        if (!ok && clFtp.IsOpen())
            AddLog(Fmt(Txt(MasterFTPNotes, 1), LtrRunText(FtpDisplayName(folder)), FtpFailureText(clFtp, true)));
        FEntries = std::move(entries);
        ProcessMessages();
        FillRows();
        lvFiles->setFocus();
        UpdateDestPath();
        UpdateActions();
        return ok;
    } catch (...) {
        NoteCaughtException("listing the FTP folder");
        return false;
    }
}

void TfrmFTPClient::FillRows() {
    // ".." first; folders before files; by the sort column; all but ".." reversed when
    // sorting down (so files come before folders then).
    std::vector<int> order(FEntries.size());
    // Indexes are sorted rather than entries, so the index stored in a row points at the right
    // place in FEntries whatever the order.
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        const TFilesList& x = FEntries[size_t(a)];
        const TFilesList& y = FEntries[size_t(b)];
        int r;
        if (x.IsFolder != y.IsFolder) {
            r = x.IsFolder ? -1 : 1;
        } else {
            r = 0;
            // Sizes of folders are compared too, although their size column stays blank. Column 0
            // leaves r at 0, so the names decide, as they do for equal sizes or dates.
            if (FSortIndex == 1) r = x.Size < y.Size ? -1 : x.Size > y.Size ? 1 : 0;
            if (FSortIndex == 2) r = x.ModifiedDate < y.ModifiedDate ? -1 : x.ModifiedDate > y.ModifiedDate ? 1 : 0;
            if (r == 0) r = CompareTexts(x.FileName, y.FileName);
        }
        // Sizes 10 and 20 give r = -1: ascending, -1 < 0 puts the 10 first; with FSortRevers = -1
        // the product is 1 and the 20 comes first. Equal entries give false both ways, as the sort
        // requires.
        return r * FSortRevers < 0;
    });
    // Clearing and filling would otherwise run the selection and rename handlers on half-built
    // rows. RefreshList updates the path and the buttons afterwards.
    FFilling = true;
    lvFiles->clear();
    auto* up = new QTreeWidgetItem(lvFiles);
    up->setText(0, QStringLiteral(".."));
    up->setData(0, kRoleIndex, kUpRow);
    for (const int i : order) {
        const TFilesList& e = FEntries[size_t(i)];
        auto* row = new QTreeWidgetItem(lvFiles);
        // editItem needs this flag. The ".." row does not get it and so cannot be renamed.
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        row->setText(0, Q(e.FileName));
        row->setData(0, kRoleIndex, i);
        const int icon = GetFileIconIndex(Q(e.FileName), false, e.IsFolder, false, false);
        if (icon >= 0) row->setIcon(0, IconOfIndex(icon));
        if (!e.IsFolder) row->setText(1, Q(FtpSizeText(e.Size)));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(2, Q(FormatFileDate("ddddd t", ToDateTime(e.ModifiedDate))));
        row->setForeground(1, palette().brush(QPalette::Disabled, QPalette::Text));
        row->setForeground(2, palette().brush(QPalette::Disabled, QPalette::Text));
    }
    lvFiles->header()->setSortIndicatorShown(true);
    lvFiles->header()->setSortIndicator(FSortIndex, FSortRevers > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    // This also selects "..", so UpdateActions keeps Save, Delete and Rename disabled until
    // another row is chosen.
    lvFiles->setCurrentItem(up);
    FFilling = false;
}

// Returns the FEntries index when exactly one row is selected, -1 for "..", and -2 when none or
// several are.
int TfrmFTPClient::SelectedIndex() const {
    const QList<QTreeWidgetItem*> sel = lvFiles->selectedItems();
    return sel.size() == 1 ? sel.first()->data(0, kRoleIndex).toInt() : kUpRow - 1;
}

// Starts at row 1 to leave out "..". The indexes come in the order of the rows on screen, not in
// that of FEntries.
std::vector<int> TfrmFTPClient::SelectedEntries() const {
    std::vector<int> out;
    for (int r = 1; r < lvFiles->topLevelItemCount(); ++r)
        if (lvFiles->topLevelItem(r)->isSelected()) out.push_back(lvFiles->topLevelItem(r)->data(0, kRoleIndex).toInt());
    return out;
}

// Looks for the exact Raw name and the same kind, so a file does not match a folder of that name.
// Without a match the selection stays as it was.
void TfrmFTPClient::SelectRow(const std::string& Raw, bool IsFolder) {
    for (int r = 1; r < lvFiles->topLevelItemCount(); ++r) {
        const int i = lvFiles->topLevelItem(r)->data(0, kRoleIndex).toInt();
        if (i >= 0 && FEntries[size_t(i)].Raw == Raw && FEntries[size_t(i)].IsFolder == IsFolder) {
            lvFiles->setCurrentItem(lvFiles->topLevelItem(r));
            lvFiles->scrollToItem(lvFiles->topLevelItem(r));
            return;
        }
    }
}

// Compares the displayed text, not Raw, and can therefore select ".." as well. Each match is added
// to the selection instead of replacing it.
void TfrmFTPClient::SelectRows(const std::vector<std::string>& Names) {
    lvFiles->clearSelection();
    for (int r = 0; r < lvFiles->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = lvFiles->topLevelItem(r);
        if (std::find(Names.begin(), Names.end(), row->text(0).toStdString()) != Names.end()) {
            if (!row->isSelected()) lvFiles->setCurrentItem(row, 0, QItemSelectionModel::Select);
        }
    }
}

// Enters Path on the server and lists the result. After a failure FCurrentDir is unchanged and the
// old folder is listed again.
void TfrmFTPClient::ChangeDir(const std::string& Path) {
    AddLog(Txt(MasterFTPClient, 18));
    std::string current;
    if (clFtp.ChangeDir(Path, current)) {
        // The server's own path is taken over, not the one asked for, and only while
        // CanChangeRetrievedDir allows it.
        if (CanChangeRetrievedDir) FCurrentDir = current;
        AddLog(Txt(MasterFTPClient, 20));
    } else {
        AddLog(Txt(MasterFTPClient, 19));
    }
    RefreshList();
}

void TfrmFTPClient::GoUp() {
    if (!clFtp.IsOpen()) return;
    AddLog(Txt(MasterFTPClient, 21));
    // Read before FCurrentDir changes, so that the folder just left can be selected in its parent.
    // Being selected, it also becomes the destination path again.
    const std::string last = FtpLastName(FCurrentDir);
    std::string current;
    if (!clFtp.ChangeDir(FtpParentPath(FCurrentDir), current)) {
        AddLog(Txt(MasterFTPClient, 22));
        return;
    }
    FCurrentDir = current;
    RefreshList();
    SelectRow(last, true);
    AddLog(Txt(MasterFTPClient, 20));
}

// A single selected folder is the destination; with a file, "..", several rows or none it is the
// current folder. FDestPath keeps the server's form, and the field shows the display form.
void TfrmFTPClient::UpdateDestPath() {
    std::string dest = FCurrentDir;
    const int i = SelectedIndex();
    if (i >= 0 && FEntries[size_t(i)].IsFolder) dest = JoinFtpPath(dest, FEntries[size_t(i)].Raw);
    FDestPath = dest;
    edDestPath->setText(Q(FtpDisplayName(dest)));
    edDestPath->setVisible(!dest.empty());
}

void TfrmFTPClient::UpdateActions() {
    const QList<QTreeWidgetItem*> sel = lvFiles->selectedItems();
    // A selection that includes ".." blocks Save, Delete and Rename, even when other rows are
    // selected with it.
    const bool upSelected = lvFiles->topLevelItemCount() > 0 && lvFiles->topLevelItem(0)->isSelected();
    actRefresh->setEnabled(FControlsEnabled);
    actSave->setEnabled(FControlsEnabled && !sel.isEmpty() && !upSelected);
    actDelete->setEnabled(FControlsEnabled && !sel.isEmpty() && !upSelected);
    actNewDir->setEnabled(FControlsEnabled && clFtp.IsOpen());
    actRename->setEnabled(FControlsEnabled && sel.size() == 1 && !upSelected);
    lvFiles->setEnabled(FControlsEnabled);
    // Next belongs to whichever page is showing, so it is left alone unless this page is confirmed
    // as the active one.
    if (OnGetIsActivePageMe && OnGetIsActivePageMe() && OnSetButtonNextEnabled)
        OnSetButtonNextEnabled(FControlsEnabled && !FDestPath.empty());
}

// While a name is edited, Next stops being the default button and Close the cancel button, so
// Enter and Esc can serve the editor.
void TfrmFTPClient::SetEditing(bool Value) {
    FEditing = Value;
    if (OnSetButtonNextDefault) OnSetButtonNextDefault(!Value);
    if (OnSetButtonCloseCancel) OnSetButtonCloseCancel(!Value);
}

// Acts on one row: the current one if it is selected, otherwise the first selected. ".." goes up,
// a folder is entered, and a file is saved if Save is enabled.
void TfrmFTPClient::DoubleClick() {
    if (!FControlsEnabled || lvFiles->selectedItems().isEmpty() || !clFtp.IsOpen()) return;
    QTreeWidgetItem* row = lvFiles->currentItem();
    if (!row || !row->isSelected()) row = lvFiles->selectedItems().first();
    const int i = row->data(0, kRoleIndex).toInt();
    if (i == kUpRow) {
        GoUp();
        return;
    }
    if (i >= 0 && FEntries[size_t(i)].IsFolder) {
        TWaitCursor wait;
        ChangeDir(JoinFtpPath(FCurrentDir, FEntries[size_t(i)].Raw));
    } else if (actSave->isEnabled()) {
        actSaveExecute();
    }
}

// Opens the first row showing this text as a double click would. It returns right after
// DoubleClick, which may have rebuilt the rows; true means the row was found, not that it opened.
bool TfrmFTPClient::OpenRow(const std::string& Name) {
    for (int r = 0; r < lvFiles->topLevelItemCount(); ++r)
        if (lvFiles->topLevelItem(r)->text(0).toStdString() == Name) {
            lvFiles->clearSelection();
            lvFiles->setCurrentItem(lvFiles->topLevelItem(r));
            DoubleClick();
            return true;
        }
    return false;
}

// True tells the caller that the click was used up here: with the focus in the list, Next opens
// the selected row instead of leaving the page.
bool TfrmFTPClient::NextClick() {
    if (!lvFiles->hasFocus()) return false;
    if (!lvFiles->selectedItems().isEmpty()) DoubleClick();
    return true;
}

bool TfrmFTPClient::eventFilter(QObject* Watched, QEvent* Event) {
    // While a name is edited the keys are left alone, so Delete or Backspace cannot act on the
    // list.
    if (Watched == lvFiles && Event->type() == QEvent::KeyPress && FControlsEnabled && !FEditing) {
        auto* k = static_cast<QKeyEvent*>(Event);
        switch (k->key()) {
            case Qt::Key_Backspace:
                GoUp();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                DoubleClick();
                return true;
            case Qt::Key_Delete:
                // The key is consumed even when the action is disabled, so it does not reach the
                // list's own handling.
                if (actDelete->isEnabled()) actDeleteExecute();
                return true;
            case Qt::Key_F2:
                if (actRename->isEnabled()) actRenameExecute();
                return true;
            case Qt::Key_F5:
                actRefreshExecute();
                return true;
            default:
                break;
        }
        if (k->matches(QKeySequence::SelectAll)) {
            if (lvFiles->topLevelItemCount() > 1) {
                // selectAll takes ".." too, which would disable Save and Delete, so it is
                // deselected again. The handlers are held off meanwhile, and the path and buttons
                // are updated once afterwards.
                FFilling = true;
                lvFiles->selectAll();
                lvFiles->topLevelItem(0)->setSelected(false);
                FFilling = false;
                UpdateDestPath();
                UpdateActions();
            }
            return true;
        }
        if (k->matches(QKeySequence::Save)) {
            if (actSave->isEnabled()) actSaveExecute();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TfrmFTPClient::actRefreshExecute() {
    TWaitCursor wait;
    // Remembered because FillRows moves the current row to "..". It is a position, not a name: if
    // entries were added or removed, another one may be selected, and past the end ".." stays
    // selected.
    const int index = lvFiles->currentIndex().row();
    if (!clFtp.IsOpen()) Connect();
    else {
        AddLog(Txt(MasterFTPClient, 18));
        if (RefreshList()) {
            if (index > 0 && index < lvFiles->topLevelItemCount()) lvFiles->setCurrentItem(lvFiles->topLevelItem(index));
            AddLog(Txt(MasterFTPClient, 20));
        } else {
            AddLog(Txt(MasterFTPClient, 19));
        }
    }
}

void TfrmFTPClient::actNewDirExecute() {
    if (!actNewDir->isEnabled()) return;
    std::string name = Txt(MasterFTPClient, 42);
    // A cancelled dialog, or none being set, ends this without a log line.
    if (!OnAskFolderName || !OnAskFolderName(name)) return;
    name = Trim(name);
    // A name that is empty after trimming, or not valid, is logged as a failure without asking the
    // server.
    if (name.empty() || !IsValidFileName(name)) {
        AddLog(Txt(MasterFTPClient, 25));
        return;
    }
    name = CutUtf8(name, kMaxFileNameBytes);
    AddLog(Fmt(Txt(MasterFTPClient, 23), LtrRunText(name)));
    if (!clFtp.MakeDir(JoinFtpPath(FCurrentDir, name))) {
        AddLog(Txt(MasterFTPClient, 25));
        return;
    }
    AddLog(Txt(MasterFTPClient, 24));
    RefreshList();
    // Finds the new folder only if the server lists it under exactly this name; otherwise ".."
    // stays selected.
    SelectRow(name, true);
}

void TfrmFTPClient::actRenameExecute() {
    if (!actRename->isEnabled()) return;
    QTreeWidgetItem* row = lvFiles->selectedItems().value(0);
    if (!row || row->data(0, kRoleIndex).toInt() < 0) return;
    // Must come before editItem, because the itemChanged handler ignores a typed name unless
    // FEditing is set. That handler passes the name on to RenameSelected.
    SetEditing(true);
    lvFiles->editItem(row, 0);
}

void TfrmFTPClient::RenameSelected(const std::string& NewName) {
    SetEditing(false);
    const int i = SelectedIndex();
    if (i < 0) return;
    // A copy, because AddLog handles messages and FEntries may be replaced before the entry is
    // used again.
    const TFilesList e = FEntries[size_t(i)];
    const std::string name = Trim(NewName);
    const int failed = e.IsFolder ? 31 : 30;
    if (name.empty() || !IsValidFileName(name)) {
        AddLog(Txt(MasterFTPClient, failed));
        return;
    }
    // Kept in members because the timer below needs them after this method has returned.
    FRenamedFileName = CutUtf8(name, kMaxFileNameBytes);
    FRenamedIsFolder = e.IsFolder;
    AddLog(Fmt(Txt(MasterFTPClient, e.IsFolder ? 27 : 26), LtrRunText(e.FileName)));
    if (clFtp.Rename(JoinFtpPath(FCurrentDir, e.Raw), JoinFtpPath(FCurrentDir, FRenamedFileName)))
        AddLog(Txt(MasterFTPClient, e.IsFolder ? 29 : 28));
    else
        AddLog(Txt(MasterFTPClient, failed));
    // This runs inside the list's itemChanged signal, while the editor is still closing, and
    // RefreshList deletes every row. The delay lets the signal finish first; the refresh follows a
    // failed rename too.
    QTimer::singleShot(1, this, [this] {
        RefreshList();
        SelectRow(FRenamedFileName, FRenamedIsFolder);
    });
}
