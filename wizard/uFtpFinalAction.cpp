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
#include "common/gui/uQtText.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"
#include "wizard/uFtpClient.h"
#include "wizard/uFtpFiles.h"
#include "wizard/uRecoveryMasterLink.h"

namespace {

bool InList(const std::vector<std::string>& List, const std::string& Name) {
    for (const std::string& n : List)
        if (SameTextUtf8(n, Name)) return true;
    return false;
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
    clFtp.OnClose = [this] {
        if (!FAborted) AddLog(Txt(MasterFTPClient, 58), lkInfo);
        FCurrentDir.clear();
    };
}

TfrmFTPFinalAction::~TfrmFTPFinalAction() {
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
    Pump();
}

void TfrmFTPFinalAction::Pump() {
    ProcessMessages();
    if (FRunning && !IsRecovering && !FAborted) AbortActions();
}

void TfrmFTPFinalAction::SetProgress(double Fraction) {
    if (Fraction > 1) Fraction = 1;
    if (Fraction < 0) Fraction = 0;
    const int pos = int(100 * Fraction);
    if (pos != pbMain->value()) {
        pbMain->setValue(pos);
        lblProgressValie->setText(Q(Fmt("%d%%", int64_t(Fraction * 100))));
    }
    Pump();
}

void TfrmFTPFinalAction::PrepareInfo(QTreeWidget* aTreeView, bool ShowAutoClose) {
    try {
        clFtp.Close();
        lblProgress->setText(Q(Txt(MasterFTPFinalAction, 3)));
        lblUploadingLog->setText(Q(Txt(MasterFTPFinalAction, 4)));
        lvLog->setHeaderLabels({Q(Txt(MasterFTPFinalAction, 5)), Q(Txt(MasterFTPFinalAction, 6))});
        cbAutoClose->setText(Q(Txt(MasterFTPFinalAction, 7)));
        cbAutoClose->setChecked(Settings.Master.AutoClose);
        cbAutoClose->setVisible(ShowAutoClose);
        FAborted = false;
        FUploadedSize = 0;
        lvLog->clear();
        LastLogError = false;
        pbMain->setValue(0);
        lblProgressValie->setText(QStringLiteral("0%"));
        vstFiles = aTreeView;
        FileExistsRenameResult = rrSkip;
    } catch (...) {
    }
}

void TfrmFTPFinalAction::CloseInfo() {}

std::string TfrmFTPFinalAction::GetRemotePath(QTreeWidgetItem* Node) const {
    std::string tree;
    for (QTreeWidgetItem* n = Node; n; n = n->parent()) tree = TfrmFTPFiles::NodeName(n) + "/" + tree;
    std::string dir = RemoteDir.empty() ? std::string("/") : RemoteDir;
    std::string path = dir.back() == '/' ? dir + tree : dir + "/" + tree;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool TfrmFTPFinalAction::IsCurrentDir(QTreeWidgetItem* Node) const {
    std::string current = FCurrentDir;
    if (current.size() > 1 && current.back() == '/') current.pop_back();
    return !FCurrentDir.empty() && current == GetRemotePath(Node);
}

bool TfrmFTPFinalAction::SettleRemoteName(const std::string& NodeName, std::string& Name, bool& Aborted) {
    Name = NodeName;
    if (!InList(FNames, Name)) return true;
    if (FileExistsRenameResult == rrSkipAll) return false;
    if (FileExistsRenameResult == rrReplaceAll) return true;
    for (int guard = 0; guard < 64; ++guard) {
        std::string base, ext;
        SplitNameForCounter(Name, base, ext);
        for (int k = 2; k < 100000; ++k) {
            Name = Fmt("%s (%d)%s", base, int64_t(k), ext);
            if (!InList(FNames, Name)) break;
        }
        if (FileExistsRenameResult != rrRenameAll) {
            if (FAborted) {
                Aborted = true;
                return false;
            }
            std::string typed = Name;
            switch (ShowFileExists(base + ext, ServerSettings.Host + FCurrentDir, Name, true, typed)) {
                case rrReplace:
                case rrReplaceAll:
                    Name = NodeName;
                    return true;
                case rrRename: {
                    typed = Trim(typed);
                    int choice = 1;
                    if (!SettleOutputName(typed, false, choice)) return false;
                    Name = typed;
                    break;
                }
                case rrRenameAll:
                    break;
                default:
                    return false;
            }
        }
        if (!InList(FNames, Name)) return true;
    }
    return false;
}

bool TfrmFTPFinalAction::SendFile(int FileNumber, const std::string& Path) {
    const int64_t size = RecoveryMasterLink.GetFileSize(FileNumber);
    if (size <= 0) return clFtp.Upload(Path, nullptr, 0, false);
    int64_t position = 0;
    while (position < size) {
        if (FAborted) return false;
        const int64_t length = std::min<int64_t>(int64_t(kPieceSize), size - position);
        FBuffer = RecoveryMasterLink.GetFileData(FileNumber, position, length);
        // A short read would shift every later byte: the file fails instead.
        if (int64_t(FBuffer.size()) != length) return false;
        if (!clFtp.Upload(Path, FBuffer.data(), FBuffer.size(), position != 0)) return false;
        position += length;
        FUploadedSize += length;
        SetProgress(SizeToUpload > 0 ? double(FUploadedSize) / double(SizeToUpload) : 0.0);
    }
    return true;
}

void TfrmFTPFinalAction::DoActions() {
    FFinalSuccess = true;
    FCurrentDir.clear();
    FNames.clear();
    FRunning = true;
    std::string listed;
    bool haveListing = false;
    clFtp.Settings = ServerSettings;
    auto fail = [this](const std::string& text) {
        if (!FAborted) AddLog(text, lkError);
        FFinalSuccess = false;
    };
    try {
        [&] {
            AddLog(Fmt(Txt(MasterFTPClient, 13), ServerSettings.Host), lkInfo);
            AddLog(Txt(MasterFTPClient, 17), lkInfo);
            if (!clFtp.Open()) {
                if (!FAborted) {
                    AddLog(Txt(MasterFTPClient, 15), lkError);
                    if (clFtp.LastError() == TFtpError::ProxyLogin) AddLog(Txt(MasterFTPNotes, 0), lkError);
                }
                FFinalSuccess = false;
                return;
            }
            if (FAborted) return;
            // Always into the destination (also "/"), so that every level lands below it.
            if (!RemoteDir.empty()) {
                AddLog(Txt(MasterFTPClient, 18), lkInfo);
                if (!clFtp.ChangeDir(RemoteDir, FCurrentDir)) return fail(Txt(MasterFTPClient, 19));
                AddLog(Txt(MasterFTPClient, 20), lkInfo);
            } else {
                FCurrentDir = clFtp.LoginFolder();
                RemoteDir = FCurrentDir;
            }
            if (FAborted || !vstFiles) return;
            std::vector<QTreeWidgetItem*> nodes;
            std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* p) {
                for (int i = 0; i < p->childCount(); ++i) {
                    nodes.push_back(p->child(i));
                    collect(p->child(i));
                }
            };
            collect(vstFiles->invisibleRootItem());
            for (QTreeWidgetItem* node : nodes) {
                if (!TfrmFTPFiles::IsNodeChecked(node)) continue;
                if (FAborted) return;
                if (!IsCurrentDir(node->parent())) {
                    AddLog(Txt(MasterFTPClient, 18), lkInfo);
                    const std::string dir = GetRemotePath(node->parent());
                    if (!clFtp.ChangeDir(dir, FCurrentDir))
                        return fail(Fmt(Txt(MasterFTPClient, 59), FtpDisplayName(dir)));
                    AddLog(Txt(MasterFTPClient, 20), lkInfo);
                }
                if (FAborted) return;
                const std::string name = Trim(TfrmFTPFiles::NodeName(node));
                if (TfrmFTPFiles::NodeIsFolder(node)) {
                    AddLog(Fmt(Txt(MasterFTPClient, 23), name), lkInfo);
                    clFtp.MakeDir(JoinFtpPath(FCurrentDir, CutUtf8(name, kMaxFileNameBytes)));
                    continue;
                }
                AddLog(Fmt(Txt(MasterFTPClient, 52), name), lkInfo);
                if (!haveListing || listed != FCurrentDir) {
                    haveListing = clFtp.NameList(FCurrentDir, FNames);
                    if (!haveListing) FNames.clear();
                    listed = FCurrentDir;
                }
                std::string remote;
                bool aborted = false;
                const bool clash = InList(FNames, name);
                const bool use = SettleRemoteName(name, remote, aborted);
                if (aborted || FAborted) return;
                if (clash) {
                    if (!use) AddLog(Txt(MasterFTPClient, 49), lkSkipped);
                    else AddLog(Txt(MasterFTPClient, remote == name ? 46 : 47), lkInfo);
                }
                if (!use) continue;
                remote = CutUtf8(Trim(remote), kMaxFileNameBytes);
                if (!IsValidFileName(remote) || !SendFile(TfrmFTPFiles::NodeFileNumber(node), JoinFtpPath(FCurrentDir, remote)))
                    return fail(Txt(MasterFTPClient, 54));
                FNames.push_back(remote);
                AddLog(Txt(MasterFTPClient, 53), lkInfo);
                if (FAborted) return;
            }
        }();
    } catch (...) {
        FFinalSuccess = false;
    }
    SetProgress(1);
    FNames.clear();
    if (clFtp.IsOpen()) clFtp.Close();
    if (FFinalSuccess) AddLog(Txt(MasterFTPClient, 55), lkInfo);
    else if (!LastLogError) AddLog(Txt(MasterFTPClient, 56), lkError);
    FRunning = false;
}

void TfrmFTPFinalAction::AbortActions() {
    FAborted = true;
    FFinalSuccess = false;
    AddLog(Txt(MasterFTPClient, 16), lkError);
    ProcessMessages();
    clFtp.Abort();
    clFtp.Close();
    ProcessMessages();
}
