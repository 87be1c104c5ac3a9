// The data-streams and details pages of the properties dialog. The stream view reads the
// selected stream on demand through ReadFileData (a stream's size comes from the disk and
// is never allocated); a stream is saved whole to a file the user chooses, under the modal
// progress window, and the message tells whether it was saved.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "gui/uWaitCursor.h"
#include "gui/uDialogOwner.h"
#include "gui/uQtText.h"
#include "gui/uViewRead.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uViewWork.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSaveFile.h"
#include "mainwindow/uHexStreamView.h"
#include "mainwindow/uProperties.h"
#include "sectortools/uHexGoTo.h"
#include "engine/e_uFailures.h"

namespace {
// Looks up text i in the s_Properties section and converts it from UTF-8 to a QString for Qt.
QString P(size_t i) { return QString::fromStdString(Txt(s_Properties, i)); }
}  // namespace

// Builds the page once: the stream list above, the viewer pane below, then the notice and the
// check box. The two actions are shared by the tool panel and the viewer's pop-up menu, and the
// list uses actADSSave too, so enabling or disabling an action in one place changes it in all of
// them. The signals are connected last because their handlers use the widgets created before them.
void TfProperties::BuildStreamsPage() {
    QWidget* pg = Pages[tsADS];
    auto* v = new QVBoxLayout(pg);
    auto* split = new QSplitter(Qt::Vertical, pg);
    lvADS = new QTreeWidget(split);
    lvADS->setObjectName(QStringLiteral("lvADS"));
    lvADS->setRootIsDecorated(false);
    lvADS->setColumnCount(4);
    // With this policy Qt builds the list's context menu from the widget's own actions, which is
    // why actADSSave is added to lvADS at the end.
    lvADS->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* pnADS = new QWidget(split);
    auto* pv = new QVBoxLayout(pnADS);
    pv->setContentsMargins(0, 0, 0, 0);
    actADSGoTo = new QAction(this);
    actADSGoTo->setObjectName(QStringLiteral("actADSGoTo"));
    actADSGoTo->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    actADSSave = new QAction(this);
    actADSSave->setObjectName(QStringLiteral("actADSSave"));
    actADSSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // Nothing is selected yet; ShowSelectedStream switches saving on and off with the selection.
    actADSSave->setEnabled(false);
    // The tool panel: the text encoding of the view, Go To and Save Stream.
    pnADSMenu = new QWidget(pnADS);
    pnADSMenu->setObjectName(QStringLiteral("pnADSMenu"));
    auto* tools = new QHBoxLayout(pnADSMenu);
    tools->setContentsMargins(0, 0, 0, 0);
    cmbADSEncoding = new QComboBox(pnADSMenu);
    cmbADSEncoding->setObjectName(QStringLiteral("cmbADSEncoding"));
    cmbADSEncoding->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    tools->addWidget(cmbADSEncoding);
    auto* tbADSMenu = new QToolBar(pnADSMenu);
    tbADSMenu->setObjectName(QStringLiteral("tbADSMenu"));
    tbADSMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbADSMenu->addAction(actADSGoTo);
    tbADSMenu->addSeparator();
    tbADSMenu->addAction(actADSSave);
    // A toolbar creates the button for an action when the action is added, so the buttons can be
    // looked up only after the addAction calls.
    tbtnADSGoTo = qobject_cast<QToolButton*>(tbADSMenu->widgetForAction(actADSGoTo));
    tbtnADSSave = qobject_cast<QToolButton*>(tbADSMenu->widgetForAction(actADSSave));
    tbtnADSGoTo->setObjectName(QStringLiteral("tbtnADSGoTo"));
    tbtnADSSave->setObjectName(QStringLiteral("tbtnADSSave"));
    tools->addWidget(tbADSMenu);
    tools->addStretch(1);
    pv->addWidget(pnADSMenu);
    ADSViewer = new THexStreamView(pnADS);
    ADSViewer->setObjectName(QStringLiteral("ADSViewer"));
    ADSViewer->setFrameShape(QFrame::NoFrame);
    ADSViewer->FillEncodingsList(cmbADSEncoding, QStringLiteral("--------------------"));
    // The view's own pop-up menu: Go To, a separator, Save Stream.
    pmADS = new QMenu(ADSViewer);
    pmADS->setObjectName(QStringLiteral("pmADS"));
    pmADS->addAction(actADSGoTo);
    pmADS->addSeparator();
    pmADS->addAction(actADSSave);
    ADSViewer->setContextMenuPolicy(Qt::CustomContextMenu);
    // The stream's bytes are read beside the window's thread (ADSReads); a stretch not read
    // yet shows as zeros until it comes.
    ADSViewer->OnRead = [this](int64_t offset, int64_t count) -> std::vector<uint8_t> {
        // Without a reader there are no bytes to give, and a count above UINT32_MAX would be cut
        // short by the cast in the Get call.
        if (!ADSReads || count <= 0 || count > int64_t(UINT32_MAX)) return {};
        const TViewWork view;
        std::vector<uint8_t> bytes;
        TFileReadStatus status;
        TFailureReport noted;
        if (!ADSReads->Get(offset, uint32_t(count), bytes, status, noted)) return {};
        // What Get reported in the local noted is passed on here, otherwise it would be lost when
        // the call returns.
        for (const TFailure& f : noted.Items) NoteFailure(f.Where, f.Why);
        return bytes;
    };
    // A scroll area reports the position in its viewport's coordinates, so the viewport does the
    // mapping to the screen.
    connect(ADSViewer, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        pmADS->popup(ADSViewer->viewport()->mapToGlobal(pos));
    });
    pv->addWidget(ADSViewer, 1);
    stNoADS = new QLabel(pg);
    stNoADS->setObjectName(QStringLiteral("stNoADS"));
    stNoADS->setAlignment(Qt::AlignCenter);
    stNoADS->setWordWrap(true);
    cbShowSystemADS = new QCheckBox(pg);
    cbShowSystemADS->setObjectName(QStringLiteral("cbShowSystemADS"));
    v->addWidget(split, 1);
    v->addWidget(stNoADS, 1);
    v->addWidget(cbShowSystemADS);
    connect(lvADS, &QTreeWidget::currentItemChanged, this, [this] { ShowSelectedStream(); });
    // The check box only filters what is shown: the rows are rebuilt from ADS without reading the
    // disk again, and the selected stream stays selected if it is still listed.
    connect(cbShowSystemADS, &QCheckBox::toggled, this, [this] { FillADSList(true); });
    connect(actADSGoTo, &QAction::triggered, this, [this] { actADSGoToExecute(); });
    connect(actADSSave, &QAction::triggered, this, [this] { actADSSaveExecute(); });
    lvADS->addAction(actADSSave);
}

// Reads the streams of the current file into ADS and shows the page if there are any. The list is
// emptied and the tab hidden first, so each early return leaves the page hidden with no streams of
// an earlier file.
void TfProperties::FillADS() {
    ADS.clear();
    pcMain->setTabVisible(tsADS, false);
    const TFile* f = CurrentFile();
    if (!f) return;
    const TFileInfo& fi = f->FileInfo;
    // The number is checked before it indexes Drives.List; drives other than NTFS get no streams
    // page.
    if (Drives.IsWrongNumber(fi.aDriveNumber) || Drives.List[size_t(fi.aDriveNumber)].DriveSystem != dsNTFS) return;
    // These tests apply to files from the list only, not to poFileByBuffer. A negative
    // FirstCluster rules a file out unless it is fcUndeterminedData.
    if (PropertiesInfo.PropertiesObject == poFile &&
        (fi.aDeepAnalyse || (fi.FirstCluster < 0 && fi.FirstCluster != fcUndeterminedData) ||
         f->ParentCluster == fcLostAndFound))
        return;
    // The file's record is read beside the window's thread, a view's read: a command takes the
    // engine lock at once and the read is left to the card (the page then stays hidden).
    auto file = std::make_shared<const TFile>(*f);
    // The copied file and the result are both held by shared pointers that the work captures by
    // value, so the read itself touches nothing of this dialog and stays valid even if the dialog
    // goes away.
    auto found = std::make_shared<TADSDynArray>();
    // The dialog may be destroyed while the read runs. The guarded pointer then becomes null,
    // which ends the wait and must be tested before any member is used again.
    QPointer<TfProperties> self(this);
    const TViewWork view;
    const bool read = RunViewRead([file, found] { *found = NTFS.FillADS(*file); }, [self] { return !self; });
    if (!self || !read) return;
    ADS = std::move(*found);
    if (ADS.empty()) return;
    // ADS may hold nothing but system streams. The tab is shown even then, with stNoADS in place
    // of the list until the check box is ticked.
    FillADSList(false);
    pcMain->setTabVisible(tsADS, true);
}

// Rebuilds the rows from ADS. Each row keeps its index into ADS under Qt::UserRole, because hidden
// system streams make the two differ: if ADS[0] is a hidden system stream, row 0 stands for
// ADS[1].
void TfProperties::FillADSList(bool KeepSelection) {
    // Clearing and refilling would fire currentItemChanged on a half-built list. The signals are
    // held back and ShowSelectedStream is called once at the end instead.
    const QSignalBlocker block(lvADS);
    int selected = -1;
    // Has to be read before clear(), which deletes the items.
    if (KeepSelection && lvADS->currentItem()) selected = lvADS->currentItem()->data(0, Qt::UserRole).toInt();
    lvADS->clear();
    for (size_t i = 0; i < ADS.size(); ++i) {
        const TADS& a = ADS[i];
        if (a.IsSystem && !cbShowSystemADS->isChecked()) continue;
        auto* item = new QTreeWidgetItem(lvADS);
        // Upper-case digits with a lower-case prefix: type 176 becomes 0xb0, then 0XB0, then 0xB0.
        // The tooltip has the decimal number.
        item->setText(0, QStringLiteral("0x%1").arg(qulonglong(a.aType), 0, 16).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")));
        item->setToolTip(0, QString::number(a.aType));
        item->setText(1, QSanitized(a.Name));
        item->setText(2, QSanitized(FormatFileSize(a.aSize)));
        if (a.aSize >= 1024) item->setToolTip(2, QSanitized(FormatByteCount(a.aSize)));
        item->setText(3, QSanitized(TNTFS::GetAttributeNameByType(int(a.aType))));
        item->setData(0, Qt::UserRole, int(i));
        // If the stream selected before is now filtered out, no row matches and the list is left
        // without a current item.
        if (int(i) == selected) lvADS->setCurrentItem(item);
    }
    const bool any = lvADS->topLevelItemCount() > 0;
    // The parent is the splitter, so the list and the viewer pane disappear together and the
    // notice takes their room.
    lvADS->parentWidget()->setVisible(any);
    stNoADS->setVisible(!any);
    ShowSelectedStream();
}

// Brings the viewer in line with the current row: a new reader for that stream, then Open with its
// size. With no current row, or an index outside ADS, the view is opened empty and its whole pane,
// tools included, is hidden.
void TfProperties::ShowSelectedStream() {
    QTreeWidgetItem* item = lvADS->currentItem();
    actADSSave->setEnabled(item != nullptr);
    const int n = item ? item->data(0, Qt::UserRole).toInt() : -1;
    if (n < 0 || size_t(n) >= ADS.size()) {
        ADSViewer->Open(0, 0);
        ADSViewer->parentWidget()->setVisible(false);
        return;
    }
    const TFile* f = CurrentFile();
    // The previous stream's reader goes first; until another one is set, OnRead answers with no
    // bytes.
    ADSReads.reset();
    if (f)
        ADSReads = std::make_unique<THexFileReads>(*f, n, [this] {
            // The reader calls this back, and the reload lets the view ask OnRead again for
            // stretches it could only show as zeros.
            if (ADSViewer) ADSViewer->Reload();
        });
    int64_t size = ADS[size_t(n)].aSize;
    // Stays 0 unless the attribute type is 0x80, for which the drive's BytesPerSector is handed to
    // the view.
    int sector = 0;
    if (f && !Drives.IsWrongNumber(f->FileInfo.aDriveNumber)) {
        const TDriveInfo& d = Drives.List[size_t(f->FileInfo.aDriveNumber)];
        // A size read from the disk is no larger than the drive that holds it.
        if (d.SectorsCount > 0 && d.BytesPerSector > 0) size = std::min(size, d.SectorsCount * d.BytesPerSector);
        if (ADS[size_t(n)].aType == 0x80) sector = d.BytesPerSector;
    }
    ADSViewer->parentWidget()->setVisible(true);
    ADSViewer->Open(size, sector);
}

void TfProperties::actADSGoToExecute() {
    try {
        // The viewer is hidden while no stream is selected, so this also stops a jump in an empty
        // view.
        if (!isVisible() || pcMain->currentIndex() != tsADS || !ADSViewer->isVisible()) return;
        TfHexGoTo* d = HexGoTo();
        ParentToCallingWindow(d, this);
        if (d->exec() != QDialog::Accepted) return;
        // Position counts in the unit chosen in the dialog: sectors for 1, lines for 2, bytes
        // otherwise.
        switch (d->Unit()) {
        case 1: ADSViewer->GoToSector(d->Position()); break;
        case 2: ADSViewer->GoToLine(d->Position()); break;
        default: ADSViewer->GoToByte(d->Position()); break;
        }
    } catch (...) {
        // A move that failed leaves the view where it was; nothing was read or written.
    }
}

// Saves the selected stream: asks for a path, runs SaveFile under the progress window, then picks
// one message from the result, the failures collected and the last write error. A cancelled dialog
// or save ends without a message.
void TfProperties::actADSSaveExecute() {
    try {
        QTreeWidgetItem* item = lvADS->currentItem();
        const TFile* f = CurrentFile();
        if (!isVisible() || !item || !f) return;
        const int n = item->data(0, Qt::UserRole).toInt();
        if (n < 0 || size_t(n) >= ADS.size()) return;
        // The save dialog and the progress window handle events, during which ADS could be
        // refilled, so the stream is copied, and so is the file further down.
        const TADS stream = ADS[size_t(n)];
        // A stream "notes" of "report.txt" is proposed as "report.txt_notes"; an unnamed one gets
        // the file's name alone.
        const QString proposed = QString::fromStdString(SanitizeUtf8(ReplaceInvalidChars(
            stream.Name.empty() ? f->FileInfo.strName : f->FileInfo.strName + "_" + stream.Name, '_')));
        QString path;
        if (OnChooseStreamFile) {
            path = OnChooseStreamFile(proposed);
        } else {
            // Only the part of the text before the first | is used as the dialog's filter.
            path = QFileDialog::getSaveFileName(this, QString(), proposed, P(40).section(QLatin1Char('|'), 0, 0));
        }
        if (path.isEmpty()) return;
        const TFile file = *f;
        TSaveFileResult result = TSaveFileResult::Failed;
        TFailureReport failures;
        // Must be set before the run: the last callback clears it, so finding it false afterwards
        // means the save was stopped.
        IsRecovering = true;
        const bool completed = RunWithProgress(
            Txt(s_Properties, 45),
            [&](const TProgressOnProgressChanged& progress) {
                // The global progress hook is pointed at this progress window for the save, and
                // put back once SaveFile returns.
                const TProgressOnProgressChanged keep = OnSaveProgress;
                OnSaveProgress = progress;
                TFailureScope scope(failures);
                // The save dialog asked before an existing file is replaced.
                result = SaveFile(file, path.toStdString(), n, stream.aSize, true);
                OnSaveProgress = keep;
            },
            [] { IsRecovering = false; });
        // Worked out before the flag is reset on the next line, which would make each save look
        // cancelled.
        const bool cancelled = !completed || !IsRecovering;
        IsRecovering = false;
        if (cancelled) return;
        // A read that failed is named as the cause: the destination had no part in it.
        const bool readFailed = failures.FailedReads > 0 || !failures.Unread.empty();
        const TFailure* cause = ReadFailureCause(failures);
        const std::string why = cause ? ShownFailure(*cause, file.FileInfo.aDriveNumber) : std::string();
        // A Failed result is put down to reading only when this is 0; otherwise the destination's
        // error is looked at first.
        const int writeError = LastSaveFileError();
        if (result == TSaveFileResult::Saved) {
            Prompt(TPromptKind::Information, TPromptButtons::Ok, Txt(s_Properties, 46));
        } else if (readFailed && result == TSaveFileResult::Incomplete) {
            std::error_code ec;
            // The count in the message is the size of the file left on disk. The ec form does not
            // throw, and an unreadable size is shown as 0.
            const auto kept = std::filesystem::file_size(path.toStdString(), ec);
            Prompt(TPromptKind::Warning, TPromptButtons::Ok,
                   Fmt(FormText(PropertiesCheck, 2, "The data stream could not be read whole: the saved file holds the %d "
                                                    "bytes read before the failed read (%s)."),
                       int64_t(ec ? 0 : kept), why));
        } else if (readFailed && result == TSaveFileResult::Failed && writeError == 0) {
            Prompt(TPromptKind::Warning, TPromptButtons::Ok,
                   Fmt(FormText(PropertiesCheck, 3, "The data stream could not be read, so nothing was saved: %s"), why));
        } else if (const std::string destination = DestinationCauseText(writeError); !destination.empty()) {
            // The destination was full, read-only or not writable by this user: said as such.
            Prompt(TPromptKind::Warning, TPromptButtons::Ok,
                   Fmt(FormText(PropertiesCheck, 4, "The data stream could not be saved: %s."), destination));
        } else {
            Prompt(TPromptKind::Warning, TPromptButtons::Ok,
                   FormText(PropertiesCheck, 1, "The data stream could not be saved."));
        }
    } catch (...) {
        NoteCaughtException("saving a stream");
        // An exception skips the reset above, and the flag must not stay set with no save running.
        IsRecovering = false;
    }
}

// Fills the details page on demand: only while its tab is current and only into an empty list.
// Later calls return at once, so the list has to be cleared before another file's details can
// appear.
void TfProperties::LoadDetails() {
    try {
        if (pcMain->currentIndex() != tsDetails || lvDetails->topLevelItemCount() > 0) return;
        const TFile* f = CurrentFile();
        if (!f) return;
        TWaitCursor wait;
        TDetails details;
        // The callback takes a file number, which only a poFile object has; a file given by buffer
        // gets just the general group.
        if (OnGetDetails && PropertiesInfo.PropertiesObject == poFile) OnGetDetails(PropertiesInfo.FileNumber, details);
        QTreeWidgetItem* group = nullptr;
        // The item is created inside the tree first, since spanning the columns has no effect on
        // an item that is in no tree.
        auto addGroup = [this](const QString& caption) {
            auto* g = new QTreeWidgetItem(lvDetails, {caption});
            QFont b = g->font(0);
            b.setBold(true);
            g->setFont(0, b);
            g->setFirstColumnSpanned(true);
            return g;
        };
        // The details come as a flat list in which a group entry heads the ones after it: A, group
        // G, B, C puts A at the top level and B and C under G.
        for (const TDetail& d : details) {
            if (d.IsGroup) {
                group = addGroup(QSanitized(d.Caption));
                continue;
            }
            if (group) new QTreeWidgetItem(group, {QSanitized(d.Caption), QSanitized(d.Value)});
            else new QTreeWidgetItem(lvDetails, {QSanitized(d.Caption), QSanitized(d.Value)});
        }
        const TFileInfo& fi = f->FileInfo;
        QTreeWidgetItem* general = addGroup(P(53));
        // Each pair is the number of the caption in the language texts and the value shown beside
        // it.
        const std::pair<size_t, std::string> rows[] = {
            {54, fi.strName},
            {55, Files.GetType(fi.strName)},
            {56, PropertiesInfo.Location},
            {57, FormatFileDate("c", fi.TimeStamp.dtCreated)},
            {58, FormatFileDate("c", fi.TimeStamp.dtModified)},
            {59, FormatFileSize(fi.aSize)}};
        for (const auto& r : rows) new QTreeWidgetItem(general, {P(r.first), QSanitized(r.second)});
        // Expanded before the column is sized, because collapsed children are not measured.
        lvDetails->expandAll();
        lvDetails->resizeColumnToContents(0);
    } catch (...) {
        NoteCaughtException("details of the file");
    }
}
