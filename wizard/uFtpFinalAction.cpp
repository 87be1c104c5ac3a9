/*
 * Shows and steers one upload run: progress, a time-stamped log and the hand-over of the file
 * page's tree to the uploader. PrepareInfo must come first, because it clears the abort flag and
 * stores the tree; DoActions then turns that tree into plain nodes and gives them to FUpload,
 * which works over the same clFtp. The callbacks set in the constructor bring log lines, progress
 * and the client's waiting back to this page, and these paths end in Pump. Pump handles messages
 * and, once IsRecovering has been cleared during a run, calls AbortActions.
 */
#include "wizard/uFtpFinalAction.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QStyle>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "common/e_uLanguage.h"
#include "gui/uQtText.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"
#include "wizard/uFtpClient.h"
#include "wizard/uFtpFiles.h"
#include "saving/uRecoveryMasterLink.h"
#include "engine/e_uFailures.h"

namespace {

// The page's tree as the upload walks it.
void AddUploadNodes(const QTreeWidgetItem* Item, TUploadNode& Into) {
    // Depth first: a node receives its whole subtree before it is moved into its parent's list.
    // Unchecked entries are handed over too, with Checked false.
    for (int i = 0; i < Item->childCount(); ++i) {
        const QTreeWidgetItem* c = Item->child(i);
        TUploadNode n;
        n.Name = TfrmFTPFiles::NodeName(c);
        n.IsFolder = TfrmFTPFiles::NodeIsFolder(c);
        n.FileNumber = TfrmFTPFiles::NodeFileNumber(c);  // of a folder: the found folder, or -1
        n.Checked = TfrmFTPFiles::IsNodeChecked(c);
        AddUploadNodes(c, n);
        Into.Kids.push_back(std::move(n));
    }
}

}  // namespace

TfrmFTPFinalAction::TfrmFTPFinalAction(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFTPFinalAction"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgressValie = new QLabel(QStringLiteral("0%"), this);
    lblProgressValie->setObjectName(QStringLiteral("lblProgressValie"));
    lblProgressValie->setAlignment(Qt::AlignHCenter);
    pbMain = new QProgressBar(this);
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setRange(0, 100);
    pbMain->setTextVisible(false);
    lblUploadingLog = new QLabel(this);
    lblUploadingLog->setObjectName(QStringLiteral("lblUploadingLog"));
    lvLog = new QTreeWidget(this);
    lvLog->setObjectName(QStringLiteral("lvLog"));
    lvLog->setColumnCount(2);
    lvLog->setRootIsDecorated(false);
    lvLog->setLayoutDirection(Qt::LeftToRight);
    lvLog->header()->setSectionsClickable(false);
    lvLog->header()->resizeSection(0, 450);
    lvLog->header()->resizeSection(1, 90);
    cbAutoClose = new QCheckBox(this);
    cbAutoClose->setObjectName(QStringLiteral("cbAutoClose"));
    lay->addWidget(lblProgress);
    lay->addWidget(lblProgressValie);
    lay->addWidget(pbMain);
    lay->addWidget(lblUploadingLog);
    lay->addWidget(lvLog, 1);
    lay->addWidget(cbAutoClose);
    connect(cbAutoClose, &QCheckBox::toggled, this, [](bool on) { Settings.Master.AutoClose = on; });
    clFtp.OnPump = [this] { Pump(); };
    clFtp.OnOpen = [this] { AddLog(Txt(MasterFTPClient, 14), lkInfo); };
    // AbortActions sets FAborted and logs its own line before it closes the client, so an aborted
    // run gets no second closing line.
    clFtp.OnClose = [this] {
        if (!FAborted) AddLog(Txt(MasterFTPClient, 58), lkInfo);
    };
    FUpload.OnLog = [this](const std::string& Text, TFtpLogKind Kind) { AddLog(Text, Kind); };
    FUpload.OnProgress = [this](double Fraction) { SetProgress(Fraction); };
    FUpload.OnIsAborted = [this] { return FAborted; };
}

TfrmFTPFinalAction::~TfrmFTPFinalAction() {
    // The callbacks capture this page, and clFtp is destroyed only after this body has run.
    // Without them, nothing the client does while closing can reach a half-destroyed page.
    clFtp.OnOpen = nullptr;
    clFtp.OnClose = nullptr;
    clFtp.OnPump = nullptr;
}

std::vector<std::string> TfrmFTPFinalAction::LogLines() const {
    std::vector<std::string> out;
    for (int i = 0; i < lvLog->topLevelItemCount(); ++i) out.push_back(lvLog->topLevelItem(i)->text(0).toStdString());
    return out;
}

void TfrmFTPFinalAction::AddLog(const std::string& Text, TFtpLogKind Kind) {
    auto* row = new QTreeWidgetItem(lvLog);
    row->setText(0, Q(Text));
    row->setText(1, QLocale().toString(QTime::currentTime(), QLocale::LongFormat));
    const QStyle::StandardPixmap icon = Kind == lkError     ? QStyle::SP_MessageBoxCritical
                                        : Kind == lkSkipped ? QStyle::SP_MessageBoxWarning
                                                            : QStyle::SP_MessageBoxInformation;
    row->setIcon(0, style()->standardIcon(icon));
    row->setData(0, Qt::UserRole, int(Kind));
    lvLog->scrollToItem(row);
    LastLogError = Kind == lkError;
    // Messages are handled after each line, so a caller must expect that the run may have been
    // aborted by the time AddLog returns.
    Pump();
}

void TfrmFTPFinalAction::Pump() {
    ProcessMessages();
    // AbortActions logs, and logging comes back here; the FAborted test ends that recursion and
    // makes a stop count once per run.
    if (FRunning && !IsRecovering && !FAborted) AbortActions();
}

void TfrmFTPFinalAction::SetProgress(double Fraction) {
    if (Fraction > 1) Fraction = 1;
    if (Fraction < 0) Fraction = 0;
    // Cut off, not rounded: 0.257 gives 25, and 100 appears only when the fraction reaches 1. Bar
    // and label are touched only when the whole percent changes.
    const int pos = int(100 * Fraction);
    if (pos != pbMain->value()) {
        pbMain->setValue(pos);
        lblProgressValie->setText(Q(Fmt("%d%%", int64_t(Fraction * 100))));
    }
    Pump();
}

void TfrmFTPFinalAction::PrepareInfo(QTreeWidget* aTreeView, bool ShowAutoClose) {
    try {
        // Closed before the log is cleared, so that a line logged by this closing does not open
        // the new run's log.
        clFtp.Close();
        lblProgress->setText(Q(Txt(MasterFTPFinalAction, 3)));
        lblUploadingLog->setText(Q(Txt(MasterFTPFinalAction, 4)));
        lvLog->setHeaderLabels({Q(Txt(MasterFTPFinalAction, 5)), Q(Txt(MasterFTPFinalAction, 6))});
        cbAutoClose->setText(Q(Txt(MasterFTPFinalAction, 7)));
        cbAutoClose->setChecked(Settings.Master.AutoClose);
        cbAutoClose->setVisible(ShowAutoClose);
        FAborted = false;
        lvLog->clear();
        LastLogError = false;
        pbMain->setValue(0);
        lblProgressValie->setText(QStringLiteral("0%"));
        vstFiles = aTreeView;
        FileExistsRenameResult = rrSkip;
    } catch (...) {
        // Texts of the page only: the upload reports its own result.
    }
}

void TfrmFTPFinalAction::CloseInfo() {}

void TfrmFTPFinalAction::DoActions() {
    FFinalSuccess = true;
    FRunning = true;
    try {
        TUploadNode root;
        // The invisible root stands above the top-level items, so these become the children of
        // root. Without a tree, root stays empty.
        if (vstFiles) AddUploadNodes(vstFiles->invisibleRootItem(), root);
        FUpload.ServerSettings = ServerSettings;
        FUpload.RemoteDir = RemoteDir;
        FUpload.SizeToUpload = SizeToUpload;
        FUpload.ProxyLoginNote = Txt(MasterFTPNotes, 0);
        // Run is evaluated first, so FAborted is read after the upload and a stop during it counts
        // as failure whatever Run returned.
        FFinalSuccess = FUpload.Run(root) && !FAborted;
        RemoteDir = FUpload.RemoteDir;
    } catch (...) {
        NoteCaughtException("upload");
        // The run's log names the error that ended it.
        AddLog(CaughtExceptionText(), lkError);
        FFinalSuccess = false;
    }
    // Reached after an exception too, since the catch lets it go no further. While the flag is
    // set, IsWorking reports a run and Pump may abort it.
    FRunning = false;
}

void TfrmFTPFinalAction::AbortActions() {
    // The flag goes up before anything else: the logging and message handling below would
    // otherwise start a second abort through Pump.
    FAborted = true;
    FFinalSuccess = false;
    AddLog(Txt(MasterFTPClient, 16), lkError);
    ProcessMessages();
    clFtp.Abort();
    clFtp.Close();
    ProcessMessages();
}
