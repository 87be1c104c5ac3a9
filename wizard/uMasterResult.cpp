/*
 * Fills a list with the files that an analysis has found, or is still finding, lets the user tick
 * and sort them, and hands the ticked ones on. Found files pass a filter and are appended to
 * ShownFiles; the table model shares that vector through a pointer and shows new entries as rows
 * only when SetRowCount announces them. ShownFiles, the check marks and the cached row texts are
 * matched by position, so whatever reorders or shortens one must do the same to the others.
 * PrepareInfo empties the list and must come before DoActions, which only appends to it. While a
 * run goes on, a timer announces new rows in batches; at its end DoActions announces the rest,
 * sorts and recounts.
 */
#include "wizard/uMasterResult.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "common/uViewWork.h"
#include "common/e_uDateTime.h"
#include "common/e_uLanguage.h"
#include "gui/uCaptions.h"
#include "gui/uControls.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "gui/uTextOrder.h"
#include "gui/uWaitCursor.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "common/uSizeInKB.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "common/uMessagesHold.h"
#include "wizard/uRecoveryMaster.h"
#include "engine/e_uFailures.h"

namespace {

// Guards the lookups in Files.List by a stored file number. A negative number counts as no file
// and is turned down before the cast to int.
bool ValidFile(int64_t n) { return n >= 0 && !Files.IsWrongNumber(int(n)); }

}  // namespace

// ---------------------------------------------------------------------------
// The model

TMasterResultModel::TMasterResultModel(QObject* parent) : QAbstractTableModel(parent) {}

// Drops the rows, the check marks and the cached texts, but leaves ShownFiles alone: callers
// change that vector themselves just before the call.
void TMasterResultModel::Reset() {
    beginResetModel();
    FVisible = 0;
    Checked.clear();
    Rows.clear();
    endResetModel();
}

// Only ever grows the table, and never beyond ShownFiles. Rows already shown keep their marks and
// the new ones start checked: with 100 rows shown and 120 files listed, SetRowCount(120) inserts
// rows 100 to 119. An equal or smaller count does nothing, as Qt needs a last row that is not
// before the first; shrinking goes through Reset.
void TMasterResultModel::SetRowCount(int Count) {
    if (!ShownFiles) return;
    Count = std::min<int>(Count, int(ShownFiles->size()));
    if (Count <= FVisible) return;
    beginInsertRows({}, FVisible, Count - 1);
    Checked.resize(size_t(Count), 1);
    Rows.resize(size_t(Count));
    FVisible = Count;
    endInsertRows();
}

void TMasterResultModel::Fill(TResultRow& row, const PShownFiles& shown) const {
    row.FileIndex = shown.FileIndex;
    row.Deleted = shown.Deleted;
    // Set before the number is checked, so that a row without a valid file stays blank and is not
    // looked up again at each repaint.
    row.Filled = true;
    if (!ValidFile(shown.FileIndex)) return;
    const TFileInfo& f = Files.List[size_t(shown.FileIndex)].FileInfo;
    row.Name = f.strName;
    row.ImageIndex = GetFileIconIndex(Q(f.strName), shown.Deleted, false, false, false);
    row.Type = Files.GetType(f.strName);
    row.Size = f.aSize;
    // The status follows the file's own flag, while the icon above follows the Deleted flag of the
    // list entry. The two differ for a file that is listed as deleted only because its folder is.
    row.Status = Txt(e_Files, f.blnDeleted ? 1 : 0);
    row.Modified = f.TimeStamp.dtModified;
    row.Created = f.TimeStamp.dtCreated;
    row.Compressed = f.Atributes.blnCompressed;
    row.Encrypted = f.Atributes.blnEncrypted;
}

// Fills the cached row on first use and returns a reference into Rows, which holds only until Rows
// is resized or cleared. The row number is not checked here, so the caller must pass one below
// FVisible.
TResultRow& TMasterResultModel::Row(int r) {
    TResultRow& row = Rows[size_t(r)];
    if (!row.Filled && ShownFiles && size_t(r) < ShownFiles->size()) Fill(row, (*ShownFiles)[size_t(r)]);
    return row;
}

// Throws the cached texts away, reads the file again at once and repaints the whole row. Needed
// after the file's data changed, since Row never refreshes a filled row by itself.
void TMasterResultModel::Refill(int r) {
    if (r < 0 || r >= FVisible || !ShownFiles) return;
    Rows[size_t(r)].Filled = false;
    Row(r);
    emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
}

// Sends no signal and calls no OnCheckChanged, so that loops over many rows stay cheap. The caller
// repaints and recounts once at the end. A row out of range is ignored.
void TMasterResultModel::SetChecked(int r, bool On) {
    if (r < 0 || size_t(r) >= Checked.size()) return;
    Checked[size_t(r)] = On;
}

// One signal for the whole table in place of one per row. An empty table is left out because its
// last row would be -1.
void TMasterResultModel::RepaintAll() {
    if (FVisible > 0) emit dataChanged(index(0, 0), index(FVisible - 1, ColumnCount - 1));
}

// Sorts the announced rows only; entries of ShownFiles past FVisible stay at the end in their
// order. That is why DoActions announces the rows before it sorts.
void TMasterResultModel::SortRows(int Column, bool Ascending) {
    if (!ShownFiles || FVisible == 0) return;
    // The sort keys and the comparison read the cached rows directly, so every row must be filled
    // first.
    for (int r = 0; r < FVisible; ++r) Row(r);
    // order[i] is the present row that will move to position i.
    std::vector<int> order(static_cast<size_t>(FVisible));
    for (int r = 0; r < FVisible; ++r) order[size_t(r)] = r;
    // Texts sort as the main file list sorts them: one collation key per row, made once.
    const bool textColumn = Column == colType || Column == colStatus;
    // The name keys are made for whichever column is chosen, because names also settle ties; the
    // second set is made only for the type and status columns.
    std::vector<QCollatorSortKey> names, texts;
    names.reserve(order.size());
    if (textColumn) texts.reserve(order.size());
    for (int r = 0; r < FVisible; ++r) {
        const TResultRow& row = Rows[size_t(r)];
        names.push_back(TextSortKey(Q(row.Name)));
        if (textColumn) texts.push_back(TextSortKey(Q(Column == colType ? row.Type : row.Status)));
    }
    // Compares by the chosen column, then by name. The name column has no case of its own: c stays
    // 0 there and the name comparison decides.
    auto cmp = [&](int a, int b) {
        const TResultRow& x = Rows[size_t(a)];
        const TResultRow& y = Rows[size_t(b)];
        int c = 0;
        switch (Column) {
            case colType:
            case colStatus:
                c = texts[size_t(a)].compare(texts[size_t(b)]);
                break;
            case colSize:
                c = x.Size < y.Size ? -1 : x.Size > y.Size ? 1 : 0;
                break;
            case colModified:
                c = x.Modified < y.Modified ? -1 : x.Modified > y.Modified ? 1 : 0;
                break;
            case colCreated:
                c = x.Created < y.Created ? -1 : x.Created > y.Created ? 1 : 0;
                break;
            default:
                break;
        }
        if (c == 0) c = names[size_t(a)].compare(names[size_t(b)]);
        return c;
    };
    // The direction turns the whole result round, the tie by name included: two files of 5000
    // bytes named a and b come as a, b ascending and as b, a descending. Rows equal in both keep
    // their present order. The strict comparisons give false for equal rows, as the standard sort
    // requires.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = cmp(a, b);
        return Ascending ? c < 0 : c > 0;
    });
    emit layoutAboutToBeChanged();
    // The three arrays are rearranged from copies, since writing in place would overwrite entries
    // still to be read. With order {2, 0, 1} the new row 0 takes the old row 2, row 1 the old row
    // 0 and row 2 the old row 1, with mark and cached texts moving along.
    std::vector<PShownFiles> shown(ShownFiles->begin(), ShownFiles->end());
    std::vector<char> checked = Checked;
    std::vector<TResultRow> rows = Rows;
    for (size_t i = 0; i < order.size(); ++i) {
        (*ShownFiles)[i] = shown[size_t(order[i])];
        Checked[i] = checked[size_t(order[i])];
        Rows[i] = rows[size_t(order[i])];
    }
    emit layoutChanged();
}

// Reports the announced rows, not the length of ShownFiles, so that files appended during a run
// stay unknown to the view until SetRowCount tells it. A valid parent has no rows, which keeps the
// table flat.
int TMasterResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FVisible; }

int TMasterResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TMasterResultModel::data(const QModelIndex& index, int role) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    if (!index.isValid() || index.row() >= FVisible) return {};
    // Qt makes data() const, yet the row cache is filled on demand, so the cast lets a first look
    // at a row read its file.
    auto* self = const_cast<TMasterResultModel*>(this);
    const TResultRow& row = self->Row(index.row());
    const int c = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (c) {
                case colName:
                    return LtrRun(Q(row.Name));
                case colType:
                    return Q(row.Type);
                case colSize:
                    return Q(Trim(FormatNumber(SizeInWholeKB(row.Size))) + " " +
                             Txt(e_General, 1));
                case colStatus:
                    return Q(row.Status);
                case colModified:
                    return Q(FormatFileDate("ddddd t", row.Modified));
                case colCreated:
                    return Q(FormatFileDate("ddddd t", row.Created));
            }
            break;
        case Qt::DecorationRole:
            if (c == colName) return IconOfIndex(row.ImageIndex);
            break;
        case Qt::CheckStateRole:
            if (c == colName) return IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
            break;
        case Qt::TextAlignmentRole:
            if (c == colSize) return int(Qt::AlignRight | Qt::AlignVCenter);
            break;
        case Qt::ForegroundRole:
            if (c != colName) return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
            // With the colour setting on, compression is tested first: a file that is both
            // compressed and encrypted shows blue. Other names fall through to the view's usual
            // colour.
            if (Settings.Main.EncryptedInColor) {
                if (row.Compressed) return QColor(Qt::blue);
                if (row.Encrypted) return QColor(Qt::darkGreen);
            }
            break;
        default:
            break;
    }
    return {};
}

// The path of a click on a single box. The mark is stored before OnCheckChanged runs, because the
// page recounts from the stored marks. Anything but the check state of the name column is refused.
bool TMasterResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != colName) return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    if (OnCheckChanged) OnCheckChanged();
    return true;
}

QVariant TMasterResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    // The column captions start at text 2 of the group, so section 0 takes text 2 and section 3
    // takes text 5. PrepareInfo uses the same offset for the sort menu.
    return Q(Txt(MasterResult, size_t(2 + section)));
}

Qt::ItemFlags TMasterResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == colName) f |= Qt::ItemIsUserCheckable;
    return f;
}

// ---------------------------------------------------------------------------
// The page

TfrmMasterResult::TfrmMasterResult(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMasterResult"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    vstFiles = new QTreeView(this);
    vstFiles->setObjectName(QStringLiteral("vstFiles"));
    Model = new TMasterResultModel(this);
    // The model keeps a pointer to the page's own vector, not a copy. It stays good when the
    // vector is cleared or given new contents, as both happen to the same object.
    Model->ShownFiles = &ShownFiles;
    vstFiles->setModel(Model);
    vstFiles->setRootIsDecorated(false);
    vstFiles->setUniformRowHeights(true);
    vstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vstFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    vstFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vstFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    vstFiles->setAllColumnsShowFocus(true);
    vstFiles->header()->setSectionsMovable(true);
    vstFiles->header()->setSectionsClickable(true);
    vstFiles->header()->setSortIndicatorShown(true);
    vstFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
    constexpr int widths[6] = {200, 160, 90, 80, 110, 110};
    for (int c = 0; c < 6; ++c) vstFiles->header()->resizeSection(c, widths[c]);
    v->addWidget(vstFiles, 1);

    pnBottom = new QWidget(this);
    pnBottom->setObjectName(QStringLiteral("pnBottom"));
    auto* h = new QHBoxLayout(pnBottom);
    h->setContentsMargins(0, 0, 0, 0);
    // The counts and the total size on a line of their own above the commands, as wide as the
    // page; a language whose line is wider still goes on on a second line, so that the total
    // size always shows.
    lblInfo = new QLabel(QStringLiteral("Selected files: 0 from 0 (total size: 0 bytes)"), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    // The label's text must not set the width of the page: with the width hint ignored, a long
    // line wraps instead of pushing the page wider.
    lblInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblInfo->setWordWrap(true);
    v->addWidget(lblInfo);
    // A run stopped before its end says so above the counts.
    lblStopped = new QLabel(this);
    lblStopped->setObjectName(QStringLiteral("lblStopped"));
    lblStopped->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblStopped->setWordWrap(true);
    QFont bold = lblStopped->font();
    bold.setBold(true);
    lblStopped->setFont(bold);
    lblStopped->hide();
    v->insertWidget(v->indexOf(lblInfo), lblStopped);
    h->addStretch(1);
    auto tool = [this, h](const char* name) {
        auto* b = new QToolButton(pnBottom);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        h->addWidget(b);
        return b;
    };
    btnSelectAll = tool("btnSelectAll");
    btnClearSelection = tool("btnClearSelection");
    btnInvertSelection = tool("btnInvertSelection");
    tbtnSort = tool("tbtnSort");
    // The button has two parts: the arrow opens the sort menu, while a click on the button itself
    // moves on to the next column.
    tbtnSort->setPopupMode(QToolButton::MenuButtonPopup);
    tbtnSort->setToolButtonStyle(Qt::ToolButtonTextOnly);
    v->addWidget(pnBottom);
    pgAnalyse = new QProgressBar(this);
    pgAnalyse->setObjectName(QStringLiteral("pgAnalyse"));
    // A thousand steps, so the bar moves by tenths of a percent; SetAnalyseProgress scales to this
    // maximum.
    pgAnalyse->setRange(0, 1000);
    pgAnalyse->setTextVisible(false);
    pgAnalyse->setToolTip(QStringLiteral("0%"));
    pgAnalyse->setVisible(false);
    v->addWidget(pgAnalyse);

    pmMain = new QMenu(this);
    miSelect = pmMain->addAction(QString());
    pmMain->addSeparator();
    actSelectAll = pmMain->addAction(QString());
    actClearSelection = pmMain->addAction(QString());
    actInvertSelection = pmMain->addAction(QString());
    pmMain->addSeparator();
    miSort = pmMain->addMenu(QString());
    // An action group lets one action be checked at a time, so ApplySort checks the new column and
    // the old one loses its mark by itself. The direction group below works the same way.
    auto* columns = new QActionGroup(this);
    // The menu lists Name, Size, Type, then Status, Modified and Created.
    for (int c : {0, 2, 1, 3, 4, 5}) {
        // The array is indexed by column number, not by place in the menu, so ApplySort can use
        // SortColumn directly whatever order the menu has.
        actSortColumn[c] = miSort->addAction(QString());
        actSortColumn[c]->setCheckable(true);
        columns->addAction(actSortColumn[c]);
        connect(actSortColumn[c], &QAction::triggered, this, [this, c] { ColumnClick(c); });
    }
    miSort->addSeparator();
    auto* direction = new QActionGroup(this);
    actAscending = miSort->addAction(QString());
    actDescending = miSort->addAction(QString());
    for (QAction* a : {actAscending, actDescending}) {
        a->setCheckable(true);
        direction->addAction(a);
    }
    pmMain->addSeparator();
    actProperties = pmMain->addAction(QString());
    actProperties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    // Together with adding the action to the list below, this makes Alt+Return work while the list
    // has the focus, not across the whole window.
    actProperties->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    vstFiles->addAction(actProperties);
    tbtnSort->setMenu(miSort);

    tmrAnalyseHint = new QTimer(this);
    tmrAnalyseHint->setInterval(400);
    connect(tmrAnalyseHint, &QTimer::timeout, this, &TfrmMasterResult::tmrAnalyseHintTimer);
    connect(btnSelectAll, &QToolButton::clicked, this, &TfrmMasterResult::SelectAll);
    connect(btnClearSelection, &QToolButton::clicked, this, &TfrmMasterResult::ClearSelection);
    connect(btnInvertSelection, &QToolButton::clicked, this, &TfrmMasterResult::InvertSelection);
    connect(actSelectAll, &QAction::triggered, this, &TfrmMasterResult::SelectAll);
    connect(actClearSelection, &QAction::triggered, this, &TfrmMasterResult::ClearSelection);
    connect(actInvertSelection, &QAction::triggered, this, &TfrmMasterResult::InvertSelection);
    connect(miSelect, &QAction::triggered, this, &TfrmMasterResult::SelectClick);
    connect(actProperties, &QAction::triggered, this, &TfrmMasterResult::Properties);
    connect(actAscending, &QAction::triggered, this, [this] { SetSort(SortColumn, true); });
    connect(actDescending, &QAction::triggered, this, [this] { SetSort(SortColumn, false); });
    // Steps through the six columns and starts each one ascending; after column 5, (5 + 1) % 6
    // leads back to column 0.
    connect(tbtnSort, &QToolButton::clicked, this, [this] { SetSort((SortColumn + 1) % 6, true); });
    connect(vstFiles->header(), &QHeaderView::sectionClicked, this, &TfrmMasterResult::ColumnClick);
    connect(vstFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateSelectionInfo();
        UpdateCommands();
    });
    // The current row can change without a change of the selection, and the properties command
    // depends on the current row, so this signal is followed too.
    connect(vstFiles->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateCommands(); });
    connect(vstFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateCommands();
        PopupMenuRightToLeft(vstFiles, pmMain, pos);
    });
    Model->OnCheckChanged = [this] {
        UpdateSelectionInfo();
        UpdateCommands();
    };
}

TfrmMasterResult::~TfrmMasterResult() = default;

// Makes the page ready for a new run: texts in the current language, column widths, an empty list
// and ascending order by the first column. Without it a second DoActions would append to the files
// of the run before.
void TfrmMasterResult::PrepareInfo() {
    try {
        btnSelectAll->setToolTip(Q(Txt(e_Controls, 27)));
        btnClearSelection->setToolTip(Q(Txt(e_Controls, 28)));
        btnInvertSelection->setToolTip(Q(Txt(e_Controls, 26)));
        btnSelectAll->setText(Q(Txt(e_Controls, 27)));
        btnClearSelection->setText(Q(Txt(e_Controls, 28)));
        btnInvertSelection->setText(Q(Txt(e_Controls, 26)));
        actSelectAll->setText(Q(Txt(e_Controls, 27)));
        actClearSelection->setText(Q(Txt(e_Controls, 28)));
        actInvertSelection->setText(Q(Txt(e_Controls, 26)));
        for (int c = 0; c < 6; ++c) actSortColumn[c]->setText(Q(Txt(MasterResult, size_t(2 + c))));
        miSort->setTitle(Q(Txt(MasterResult, 8)));
        tbtnSort->setText(Q(Txt(MasterResult, 8)));
        actAscending->setText(Q(Txt(MasterResult, 10)));
        actDescending->setText(Q(Txt(MasterResult, 11)));
        actProperties->setText(Q(Txt(MasterResult, 12)));
        Model->headerDataChanged(Qt::Horizontal, 0, TMasterResultModel::ColumnCount - 1);
        // The columns start at their usual widths, each wide enough for its caption, and the
        // status and the dates wide enough for their texts in this language.
        constexpr int widths[6] = {200, 160, 90, 80, 110, 110};
        QHeaderView* header = vstFiles->header();
        for (int c = 0; c < 6; ++c) {
            // Each column first goes back to its usual width and is widened from there, so that
            // widths needed by a language used earlier do not pile up.
            header->resizeSection(c, widths[c]);
            WidenSectionToCaption(header, c);
        }
        const auto widen = [&](int Column, const QString& Text) {
            header->resizeSection(Column, std::max(header->sectionSize(Column), CellTextWidth(vstFiles, Text)));
        };
        for (size_t status : {0, 1}) widen(TMasterResultModel::colStatus, Q(Txt(e_Files, status)));
        // Sample dates for measuring: two digits in day, month, hour, minute and second give a
        // long text, and the hours 11 and 23 cover the morning and evening forms of a 12-hour
        // clock.
        for (const int hour : {11, 23}) {
            const QString date = Q(FormatFileDate("ddddd t", EncodeDateTime(2024, 12, 28, hour, 58, 58)));
            widen(TMasterResultModel::colModified, date);
            widen(TMasterResultModel::colCreated, date);
        }
        ShownFiles.clear();
        Model->Reset();
        FNow = MasterNow();
        SortColumn = 0;
        SortAscending = true;
        ApplySort();
        UpdateSelectionInfo();
        UpdateCommands();
        if (OnProcessMessages) OnProcessMessages();
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

// ---------------------------------------------------------------------------
// The filter

bool TfrmMasterResult::MatchesFileChoice(const TFile& File) const { return ::MatchesFileChoice(File.FileInfo, FileTypes); }

// Deleted is passed apart from the file's own flag, so that a file in a deleted folder can be
// tested as a deleted one. FNow is taken once per run and gives all files the same present moment.
// The leading :: picks the free function; without it the name would mean this method.
bool TfrmMasterResult::MatchesFileOptions(const TFile& File, bool Deleted) const {
    return ::MatchesFileOptions(File.FileInfo, Deleted, FileOptions, FNow);
}

bool TfrmMasterResult::IsFileShown(const TFile& File, bool Deleted) const {
    return MatchesFileChoice(File) && MatchesFileOptions(File, Deleted);
}

// The form used for files as they are found: the file's own flag says whether it is deleted. The
// number must be checked here already, because the flag is read before the other form is called.
void TfrmMasterResult::AddFileToList(int64_t aFileNumber) {
    if (!ValidFile(aFileNumber)) return;
    AddFileToList(aFileNumber, Files.List[size_t(aFileNumber)].FileInfo.blnDeleted);
}

// Appends the file if it is no folder and passes the filter. The model is not told: the row
// appears at the next SetRowCount. Repeated numbers are not looked for. An exception is noted and
// kept here, so that one file does not end the analysis that reported it.
void TfrmMasterResult::AddFileToList(int64_t aFileNumber, bool Deleted) {
    try {
        if (!ValidFile(aFileNumber)) return;
        const TFile& f = Files.List[size_t(aFileNumber)];
        if (f.FileInfo.blnFolder) return;
        if (IsFileShown(f, Deleted)) ShownFiles.push_back({aFileNumber, Deleted});
    } catch (...) {
        NoteCaughtException("listing found file " + std::to_string(aFileNumber));
    }
}

// ---------------------------------------------------------------------------
// The runs

bool TfrmMasterResult::HeldResultsStopped(int Drive, bool Deep) {
    if (Drives.IsWrongNumber(Drive)) return false;
    const TDriveInfo& d = Drives.List[size_t(Drive)];
    // A carving is partial only while it runs, or once it was stopped.
    return Deep ? d.DeepAnalysed == aiPartial : d.AnalyseStopped;
}

// Runs the whole page: fill the list, correct it for deleted folders, announce the rows, sort,
// count. The call returns only when the run is over; until then the page lives on the events
// handled in between. Exceptions are caught before the closing steps, so whatever was found is
// still shown and the next button is enabled.
void TfrmMasterResult::DoActions() {
    FNow = MasterNow();
    tmrAnalyseHint->start();
    Stopped = false;
    lblStopped->hide();
    try {
        if (ReAnalyse) RunAnalysis();
        else ListFoundFiles();
        TWaitCursor wait;
        // Needs the filled list, since it changes entries and adds files the filter had turned
        // down. It is left out for the deep analysis.
        if (!DeepAnalyse) MarkFilesInDeletedFolders();
    } catch (...) {
        NoteCaughtException("results of the analysis");
    }
    tmrAnalyseHint->stop();
    // Announces what came after the last tick of the timer, together with files added for deleted
    // folders. It must precede ApplySort, which orders announced rows only.
    Model->SetRowCount(int(ShownFiles.size()));
    ApplySort();
    UpdateSelectionInfo();
    UpdateCommands();
    if (OnSetNextEnabled) OnSetNextEnabled(true);
}

// Analyses the drive anew. Files reach the list through the callback set below while the analysis
// works, and each one passes the filter on its way. For a floppy drive without a disk it returns
// before anything is changed.
void TfrmMasterResult::RunAnalysis() {
    const int d = DriveNumber;
    if (Drives.IsFloppy(d) && OnIsDiskIn && !OnIsDiskIn(d)) return;
    // The analysis the user asked for, shown with its progress on this page.
    const TUserCommand command;
    // Kept so that the progress receiver set before can be put back at the end: the one installed
    // below draws on this page and must not outlive the run.
    const TProgressOnProgressChanged previousProgress = OnAnalyseProgress;
    try {
        if (OnSelectMyComputer) OnSelectMyComputer();
        if (OnProcessMessages) OnProcessMessages();
        SetAnalyseProgress(0);
        pgAnalyse->setVisible(true);
        OnAnalyseProgress = [this](double p) { SetAnalyseProgress(p); };
        if (OnSetFileAdded) OnSetFileAdded([this](int64_t n) { AddFileToList(n); });
        // Set before events are handled, because the timer, the info label and the recount all ask
        // this flag whether a run is going on.
        IsAnalysing = true;
        if (OnProcessMessages) OnProcessMessages();
        UpdateInfoLabel();
        // The drive's root-folder entry and its tree node.
        int rootNode = 0;
        for (const TFolder& f : Folders.List) {
            if (!ValidFile(f.Id)) continue;
            const TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
            if (fi.aDriveNumber == d && TFiles::IsRootDir(fi)) {
                rootNode = f.TN;
                break;
            }
        }
        // Falls back on the folder tree when the loop found no root entry for the drive, or one
        // whose node number is 0.
        if (!rootNode) rootNode = Folders.GetDriveRootNode(d);
        if (DeepAnalyse) {
            if (rootNode) Folders.DeleteNil(rootNode);
            // Only a drive not analysed at all is raised to partial; a state reached earlier is
            // left as it is.
            if (!Drives.IsWrongNumber(d) && !Drives.IsPhysical(d) && Drives.List[size_t(d)].Analysed == aiNone)
                Drives.List[size_t(d)].Analysed = aiPartial;
            DeepAnalyseDrive(d);
        } else if (rootNode) {
            Folders.AnalyseNode(rootNode, false);
        }
        // The run flag is cleared only by a stop.
        Stopped = !IsAnalysing;
    } catch (...) {
        NoteCaughtException("analysis");
    }
    // These steps stand after the catch, so they also run when the analysis throws. The flag goes
    // down before the label is updated, as it decides between the running text and the final
    // counts.
    IsAnalysing = false;
    if (OnSetFileAdded) OnSetFileAdded(nullptr);
    OnAnalyseProgress = previousProgress;
    pgAnalyse->setVisible(false);
    if (OnProcessMessages) OnProcessMessages();
    UpdateInfoLabel();
}

// Lists files already held in memory, without reading the drive again: those of this drive that
// were found by the same kind of analysis, deep or not.
void TfrmMasterResult::ListFoundFiles() {
    try {
        SetAnalyseProgress(0);
        pgAnalyse->setVisible(true);
        IsAnalysing = true;
        if (OnProcessMessages) OnProcessMessages();
        UpdateInfoLabel();
        const int count = Files.Count();
        // The count is fixed at the start so that the progress has a steady divisor. The second
        // test is needed because handling events inside the loop may let the file list get
        // shorter. Files added meanwhile are not visited.
        for (int i = 0; i < count && i < Files.Count(); ++i) {
            const TFileInfo& fi = Files.List[size_t(i)].FileInfo;
            if (fi.aDeepAnalyse == DeepAnalyse && fi.aDriveNumber == DriveNumber) AddFileToList(i);
            // Counts the file just done: for i = 49 of 200 files the position is 50 / 200 = 0.25.
            SetAnalyseProgress(double(i + 1) / count);
            if (OnProcessMessages) OnProcessMessages();
            if (!IsAnalysing) break;
        }
        // The list counts as stopped if the user broke off this listing, or if the held results
        // come from an analysis that was itself not finished.
        Stopped = !IsAnalysing || HeldResultsStopped(DriveNumber, DeepAnalyse);
    } catch (...) {
        NoteCaughtException("listing the found files");
    }
    IsAnalysing = false;
    pgAnalyse->setVisible(false);
    if (OnProcessMessages) OnProcessMessages();
    UpdateInfoLabel();
}

// Treats files as deleted when the folder directly above them is shown as deleted, though their
// own flag says otherwise. A folder is recognised by its first cluster: if one starting at cluster
// 500 has the deleted icon, the drive's undeleted files with parent cluster 500 are affected.
// Those already listed are marked; the others go through the filter again as deleted files and may
// now pass.
void TfrmMasterResult::MarkFilesInDeletedFolders() {
    try {
        const int deletedIcon = OnGetDeletedFolderIconIndex ? OnGetDeletedFolderIconIndex() : -1;
        TFolderTree* tree = Folders.FolderTreeView;
        // The icon is the only sign used here to tell a deleted folder, so without its index or
        // without a tree there is nothing to compare.
        if (deletedIcon < 0 || !tree) return;
        // The first clusters of the drive's folders that the tree shows as deleted.
        std::unordered_map<int64_t, bool> deletedFolders;
        for (const TFolder& f : Folders.List) {
            if (!ValidFile(f.Id) || !tree->Exists(f.TN)) continue;
            const TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
            if (fi.aDriveNumber != DriveNumber) continue;
            if (tree->ImageIndex(f.TN) == deletedIcon) deletedFolders[fi.FirstCluster] = true;
        }
        if (deletedFolders.empty()) return;
        // Maps a file number to its places in the list, so that the loop below need not search the
        // whole list for each file. A number may hold several places, because AddFileToList does
        // not rule out repeats.
        std::unordered_map<int64_t, std::vector<size_t>> shownAt;
        for (size_t k = 0; k < ShownFiles.size(); ++k) shownAt[ShownFiles[k].FileIndex].push_back(k);
        for (int i = 0; i < Files.Count(); ++i) {
            const TFile& f = Files.List[size_t(i)];
            if (f.FileInfo.aDriveNumber != DriveNumber || f.FileInfo.blnDeleted || f.FileInfo.blnFolder) continue;
            if (!deletedFolders.count(f.ParentCluster)) continue;
            const auto it = shownAt.find(i);
            if (it != shownAt.end()) {
                for (size_t k : it->second) ShownFiles[k].Deleted = true;
            } else {
                AddFileToList(i, true);
            }
        }
    } catch (...) {
        NoteCaughtException("marking files of deleted folders");
    }
}

void TfrmMasterResult::SetAnalyseProgress(double NewPosition) {
    const double p = std::min(1.0, std::max(0.0, NewPosition));
    const int position = int(std::trunc(pgAnalyse->maximum() * p));
    if (position == pgAnalyse->value()) return;
    pgAnalyse->setValue(position);
    pgAnalyse->setToolTip(Q(Fmt("%d%%", int64_t(std::trunc(p * 100)))));
}

// Shows the files found since the last tick in one insertion, which spares the view a signal per
// file. Outside a run it does nothing, as DoActions announces the last rows itself.
void TfrmMasterResult::tmrAnalyseHintTimer() {
    if (!IsAnalysing) return;
    UpdateInfoLabel();
    if (Model->VisibleCount() != int(ShownFiles.size())) Model->SetRowCount(int(ShownFiles.size()));
}

// ---------------------------------------------------------------------------
// Counters, commands, sorting

void TfrmMasterResult::UpdateInfoLabel() {
    // The note about a stop waits until the run is over; an empty text hides its label, so it
    // takes no room.
    lblStopped->setText(Stopped && !IsAnalysing ? Q(Txt(MasterResult, 16)) : QString());
    lblStopped->setVisible(!lblStopped->text().isEmpty());
    if (IsAnalysing) {
        const std::string caption =
            Drives.IsWrongNumber(DriveNumber) ? std::string() : Drives.List[size_t(DriveNumber)].Caption;
        // During a run the length of ShownFiles is given, which can be ahead of the rows on screen
        // until the next tick.
        lblInfo->setText(Q(Fmt(PluralText(Txt(MasterResult, 13), int64_t(ShownFiles.size())), caption, FormatNumber(int64_t(ShownFiles.size())))));
    } else {
        lblInfo->setText(Q(Fmt(Txt(MasterResult, 14), FormatNumber(FSelectedCount),
                               FormatNumber(Model->VisibleCount()), FormatFileSize(FSelectedSize))));
    }
}

// Counts from the beginning instead of adjusting the old totals, so it is right after any change
// of marks: rows of 100, 200 and 300 bytes with the second unchecked give 2 files and 400 bytes.
// During a run the label shows other figures, so the count is put off until DoActions asks for it.
void TfrmMasterResult::UpdateSelectionInfo() {
    if (IsAnalysing) return;
    FSelectedCount = 0;
    FSelectedSize = 0;
    for (int r = 0; r < Model->VisibleCount(); ++r) {
        if (!Model->IsChecked(r)) continue;
        ++FSelectedCount;
        FSelectedSize += Model->Row(r).Size;
    }
    UpdateInfoLabel();
}

void TfrmMasterResult::UpdateCommands() {
    try {
        const int rows = Model->VisibleCount();
        bool anyChecked = false, anyUnchecked = false;
        // Notes whether there are checked and unchecked rows, and stops as soon as both have been
        // seen.
        for (int r = 0; r < rows && !(anyChecked && anyUnchecked); ++r) (Model->IsChecked(r) ? anyChecked : anyUnchecked) = true;
        const QModelIndexList selected = vstFiles->selectionModel()->selectedRows();
        // The row whose mark decides the caption of the select command: the topmost selected row,
        // else the current one, else -1 for none. SelectClick goes by the same row, so the two
        // must be kept alike for the caption to match what the command does.
        int decider = -1;
        if (!selected.isEmpty()) {
            decider = rows;
            for (const QModelIndex& i : selected) decider = std::min(decider, i.row());
        } else if (vstFiles->currentIndex().isValid()) {
            decider = vstFiles->currentIndex().row();
        }
        miSelect->setText(Q(Txt(e_Controls, decider >= 0 && Model->IsChecked(decider) ? 25 : 24)));
        miSelect->setEnabled(rows > 0);
        for (QAction* a : {actSelectAll}) a->setEnabled(anyUnchecked);
        btnSelectAll->setEnabled(anyUnchecked);
        actClearSelection->setEnabled(anyChecked);
        btnClearSelection->setEnabled(anyChecked);
        actInvertSelection->setEnabled(rows > 0);
        btnInvertSelection->setEnabled(rows > 0);
        actProperties->setEnabled(vstFiles->currentIndex().isValid());
    } catch (...) {
        // Command states only: they are worked out again on the next change.
    }
}

void TfrmMasterResult::SelectAll() {
    for (int r = 0; r < Model->VisibleCount(); ++r) Model->SetChecked(r, true);
    Model->RepaintAll();
    UpdateSelectionInfo();
    UpdateCommands();
}

// Clears only the rows announced so far; files that a running analysis adds later still arrive
// checked.
void TfrmMasterResult::ClearSelection() {
    for (int r = 0; r < Model->VisibleCount(); ++r) Model->SetChecked(r, false);
    Model->RepaintAll();
    UpdateSelectionInfo();
    UpdateCommands();
}

void TfrmMasterResult::InvertSelection() {
    for (int r = 0; r < Model->VisibleCount(); ++r) Model->SetChecked(r, !Model->IsChecked(r));
    Model->RepaintAll();
    UpdateSelectionInfo();
    UpdateCommands();
}

// Gives all selected rows one state, the opposite of the topmost one: with rows 4, 7 and 9
// selected and only row 4 checked, all three end unchecked. With no selection the current row
// alone is turned over.
void TfrmMasterResult::SelectClick() {
    QModelIndexList selected = vstFiles->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        int first = Model->VisibleCount();
        for (const QModelIndex& i : selected) first = std::min(first, i.row());
        // Read once before the loop, since the loop changes the deciding row too.
        const bool check = !Model->IsChecked(first);
        for (const QModelIndex& i : selected) Model->SetChecked(i.row(), check);
    } else if (vstFiles->currentIndex().isValid()) {
        const int r = vstFiles->currentIndex().row();
        Model->SetChecked(r, !Model->IsChecked(r));
    }
    Model->RepaintAll();
    UpdateSelectionInfo();
    UpdateCommands();
}

// A click on the column already sorted by turns the direction round; another column starts
// ascending.
void TfrmMasterResult::ColumnClick(int Column) {
    SetSort(Column, Column == SortColumn ? !SortAscending : true);
}

void TfrmMasterResult::SetSort(int Column, bool Ascending) {
    // Kept within 0 to 5 because ApplySort uses it as an index into the six column actions.
    SortColumn = std::clamp(Column, 0, 5);
    SortAscending = Ascending;
    ApplySort();
}

// Sorts the rows and brings menu, header arrow and button into line with the order. Checking the
// actions does not fire triggered, and setting the header arrow does not fire sectionClicked, so
// neither starts another sort.
void TfrmMasterResult::ApplySort() {
    try {
        TWaitCursor wait(Model->VisibleCount() > 10000);
        Model->SortRows(SortColumn, SortAscending);
        actSortColumn[SortColumn]->setChecked(true);
        (SortAscending ? actAscending : actDescending)->setChecked(true);
        vstFiles->header()->setSortIndicator(SortColumn, SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
        tbtnSort->setIcon(style()->standardIcon(SortAscending ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
        tbtnSort->setToolTip(Q(Fmt(Txt(MasterResult, 9), Txt(MasterResult, size_t(2 + SortColumn)))));
    } catch (...) {
        NoteCaughtException("sorting the found files");
    }
}

void TfrmMasterResult::Properties() {
    try {
        const QModelIndex current = vstFiles->currentIndex();
        if (!current.isValid() || !OnShowProperties) return;
        const int r = current.row();
        const TResultRow& row = Model->Row(r);
        if (!ValidFile(row.FileIndex)) return;
        // The number is copied because row refers into the model's cache, which can change while
        // the properties are open.
        const int n = int(row.FileIndex);
        const std::string location = OnGetFileLocation ? OnGetFileLocation(n) : std::string();
        // The texts are read again only if the callback returns true and the number still names a
        // file. The recount after it takes in a changed size.
        if (OnShowProperties(n, Files.List[size_t(n)].FileInfo.aDriveNumber, row.Deleted, location) && ValidFile(n))
            Model->Refill(r);
        UpdateSelectionInfo();
    } catch (...) {
        NoteCaughtException("properties");
    }
}

// Hands over the checked rows in the order shown; files not yet announced as rows are left out.
// The flag passed on is the file's own, not that of the list entry, so a file marked only for its
// deleted folder goes out as not deleted.
void TfrmMasterResult::GetSelectedFiles(TSelectedFiles& SelectedFiles) const {
    SelectedFiles.clear();
    try {
        for (int r = 0; r < Model->VisibleCount(); ++r) {
            if (!Model->IsChecked(r)) continue;
            const int64_t n = ShownFiles[size_t(r)].FileIndex;
            if (!ValidFile(n)) continue;
            SelectedFiles.push_back({int32_t(n), Files.List[size_t(n)].FileInfo.blnDeleted});
        }
    } catch (...) {
        NoteCaughtException("the chosen files");
    }
}

// Carries the list over to new file numbers: oldToNew gives the new number for each old one,
// negative for a file that is gone. With {0, -1, 1} the entries 0, 1, 2 become 0 and 1, and the
// second is dropped. Order, marks and Deleted flags of the remaining entries are kept.
void TfrmMasterResult::Renumbered(const std::vector<int>& oldToNew) {
    try {
        std::vector<PShownFiles> shown;
        std::vector<char> checked;
        for (size_t k = 0; k < ShownFiles.size(); ++k) {
            const int64_t n = ShownFiles[k].FileIndex;
            if (n < 0 || size_t(n) >= oldToNew.size() || oldToNew[size_t(n)] < 0) continue;
            shown.push_back({oldToNew[size_t(n)], ShownFiles[k].Deleted});
            // Entries not yet announced have no mark so far and count as checked, just as
            // SetRowCount would start them.
            checked.push_back(k < Model->Checked.size() ? Model->Checked[k] : 1);
        }
        // No more rows than before are shown: with 100 rows of 120 entries and 30 entries gone, 90
        // rows remain.
        const int visible = std::min<int>(Model->VisibleCount(), int(shown.size()));
        ShownFiles = std::move(shown);
        // Reset is needed because the cached rows still hold old file numbers. SetRowCount then
        // makes all rows checked, so the saved marks can be put back only after it.
        Model->Reset();
        Model->SetRowCount(visible);
        for (int r = 0; r < visible; ++r) Model->SetChecked(r, checked[size_t(r)]);
        UpdateSelectionInfo();
        UpdateCommands();
    } catch (...) {
        NoteCaughtException("renumbering the found files");
    }
}
