// The FTP destination's part of the wizard's page flow: page 7 leads to 18 (name options),
// 19 (files to upload), 20 (server), 21 (server browser, where the destination folder is
// chosen) and 22 (the upload run). The server page's values go to the browser and to the
// uploader in memory only; the browser disconnects on Back, when the upload starts and when
// the wizard closes; during the upload and the file page's folder walk Next is the stop
// button.
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "common/uViewWork.h"
#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"
#include "wizard/uCheckRecoverType.h"
#include "gui/uMasterChooseDrive.h"
#include "wizard/uFtpClient.h"
#include "wizard/uFtpFiles.h"
#include "wizard/uFtpFinalAction.h"
#include "wizard/uFtpOptions.h"
#include "wizard/uRecoveryMaster.h"
#include "engine/e_uFailures.h"

void InstallFtpDestination(TfRecoveryMaster* w);

namespace {

template <typename T>
T* FtpPage(TfRecoveryMaster* w, int n) {
    auto& form = w->PageForms[size_t(n)];
    if (!form && w->PageCreators[size_t(n)]) {
        form = w->PageCreators[size_t(n)](w->Sheets[size_t(n)]);
        w->DockPage(form, w->Sheets[size_t(n)]);
    }
    return qobject_cast<T*>(form.data());
}

void Show(TfRecoveryMaster* w, int n) { w->SetActivePage(n); }

void EnterFTPRecoveryOptions(TfRecoveryMaster* w) {
    if (auto* p = FtpPage<TfrmFTPRecoveryOptions>(w, mpFTPRecoveryOptions)) {
        p->PrepareInfo(!w->FullMaster);
        Show(w, mpFTPRecoveryOptions);
    }
}

void EnterFTPFiles(TfRecoveryMaster* w) {
    auto* p = FtpPage<TfrmFTPFiles>(w, mpFTPFiles);
    if (!p) return;
    FileExistsRenameResult = rrSkip;
    p->PrepareInfo();
    Show(w, mpFTPFiles);
    // A folder walk may ask questions: the page shows first. Meanwhile Next asks the stop
    // question and stops the walk; the tree keeps what it holds.
    w->BeginPageRun();
    {
        // The user's saving, with its progress on this page.
        const TUserCommand command;
        p->AddFiles(w->FullMaster);
    }
    if (w->EndPageRun()) return;
    IsRecovering = true;
}

void EnterFTPOptions(TfRecoveryMaster* w) {
    if (auto* p = FtpPage<TfrmFTPOptions>(w, mpFTPOptions)) {
        p->PrepareInfo();
        Show(w, mpFTPOptions);
        p->ShowInfo();
    }
}

void EnterFTPClient(TfRecoveryMaster* w) {
    auto* options = FtpPage<TfrmFTPOptions>(w, mpFTPOptions);
    auto* p = FtpPage<TfrmFTPClient>(w, mpFTPClient);
    if (!options || !p) return;
    p->ServerSettings = options->ClientSettings();
    p->RemoteDir = options->RemoteDir();
    p->PrepareInfo();
    Show(w, mpFTPClient);
    // Next waits for a destination: the listing after the login gives one.
    w->SetNextEnabled(false);
    ProcessMessages();
    p->Connect();
}

void RunUpload(TfRecoveryMaster* w) {
    auto* options = FtpPage<TfrmFTPOptions>(w, mpFTPOptions);
    auto* files = FtpPage<TfrmFTPFiles>(w, mpFTPFiles);
    auto* browser = FtpPage<TfrmFTPClient>(w, mpFTPClient);
    auto* p = FtpPage<TfrmFTPFinalAction>(w, mpFTPFinalAction);
    if (!options || !files || !browser || !p) return;
    // The destination is read before the browser disconnects (which empties its list).
    p->RemoteDir = browser->DestPath();
    browser->Disconnect();
    p->ServerSettings = options->ClientSettings();
    p->SizeToUpload = files->TreeSize();
    p->PrepareInfo(files->FileList(), true);
    Show(w, mpFTPFinalAction);
    ProcessMessages();
    // Next is the stop button meanwhile: its stop clears IsRecovering, which the upload
    // takes as the user's abort.
    w->BeginPageRun();
    try {
        const TUserCommand command;
        p->DoActions();
    } catch (...) {
        NoteCaughtException("upload");
    }
    if (w->EndPageRun()) return;
    p->CloseInfo();
    ProcessMessages();
    if (Settings.Master.AutoClose && p->FinalSuccess()) {
        w->accept();
        return;
    }
    w->lblComments->setText(
        QString::fromStdString(Fmt(Txt(MasterFTPFinalAction, 2), Txt(e_Controls, 19), Txt(e_Controls, 17))));
    w->btnBack->setEnabled(true);
    w->btnClose->setEnabled(true);
    w->SetNextAsCancel(w->btnNext, false);
    w->SetNextCaption(Txt(e_Controls, 19), false);
    w->SetNextEnabled(true);
}

}  // namespace

void InstallFtpDestination(TfRecoveryMaster* w) {
    w->PageCreators[mpFTPRecoveryOptions] = [](QWidget* parent) { return new TfrmFTPRecoveryOptions(parent); };
    w->PageCreators[mpFTPFiles] = [](QWidget* parent) { return new TfrmFTPFiles(parent); };
    w->PageCreators[mpFTPOptions] = [](QWidget* parent) { return new TfrmFTPOptions(parent); };
    w->PageCreators[mpFTPClient] = [w](QWidget* parent) {
        auto* p = new TfrmFTPClient(parent);
        p->OnGetIsActivePageMe = [w, p] { return w->IsActivePage(p); };
        p->OnSetButtonNextDefault = [w](bool on) { w->btnNext->setDefault(on); };
        p->OnSetButtonNextEnabled = [w](bool on) { w->SetNextEnabled(on); };
        p->OnSetButtonCloseCancel = [w](bool on) { w->btnClose->setProperty("isCancelButton", on); };
        return p;
    };
    w->PageCreators[mpFTPFinalAction] = [](QWidget* parent) { return new TfrmFTPFinalAction(parent); };
    w->OnEnterDestination[rtUploadFTP] = [w] { EnterFTPRecoveryOptions(w); };

    // Leave checks.
    w->OnCanLeavePage[mpFTPRecoveryOptions] = [w] {
        if (auto* p = FtpPage<TfrmFTPRecoveryOptions>(w, mpFTPRecoveryOptions)) p->ApplySettings(false);
        return true;
    };
    w->OnCanLeavePage[mpFTPFiles] = [w] {
        auto* p = FtpPage<TfrmFTPFiles>(w, mpFTPFiles);
        if (p && p->ExistSelection()) return true;
        w->ShowMasterWarning(Txt(MasterFTPFiles, 5));
        if (p) p->vstFiles->setFocus();
        return false;
    };
    w->OnCanLeavePage[mpFTPOptions] = [w] {
        auto* p = FtpPage<TfrmFTPOptions>(w, mpFTPOptions);
        if (!p) return false;
        if (Trim(p->ServerName()).empty()) {
            w->ShowMasterWarning(Txt(MasterFTPOptions, 11));
            p->ShowInfo();
            return false;
        }
        p->ApplySettings(false);
        return true;
    };
    w->OnCanLeavePage[mpFTPClient] = [w] {
        auto* p = FtpPage<TfrmFTPClient>(w, mpFTPClient);
        if (!p) return false;
        // The browser may take the press (it opened the focused row).
        if (p->NextClick()) return false;
        if (p->DestPath().empty()) {
            w->ShowMasterWarning(Txt(MasterFTPClient, 12));
            return false;
        }
        return true;
    };

    // Next.
    w->OnPageNext[mpFTPRecoveryOptions] = [w] { EnterFTPFiles(w); };
    w->OnPageNext[mpFTPFiles] = [w] { EnterFTPOptions(w); };
    w->OnPageNext[mpFTPOptions] = [w] { EnterFTPClient(w); };
    w->OnPageNext[mpFTPClient] = [w] { RunUpload(w); };
    w->OnPageNext[mpFTPFinalAction] = [w] { w->accept(); };

    // Back.
    w->OnPageBack[mpFTPRecoveryOptions] = [w] {
        Show(w, mpRecoverType);
        if (w->frmCheckRecoverType) w->frmCheckRecoverType->ShowInfo();
    };
    w->OnPageBack[mpFTPFiles] = [w] { Show(w, mpFTPRecoveryOptions); };
    w->OnPageBack[mpFTPOptions] = [w] { Show(w, mpFTPFiles); };
    w->OnPageBack[mpFTPClient] = [w] {
        if (auto* p = FtpPage<TfrmFTPClient>(w, mpFTPClient)) p->Disconnect();
        ProcessMessages();
        Show(w, mpFTPOptions);
    };
    w->OnPageBack[mpFTPFinalAction] = [w] {
        if (w->FullMaster) {
            // The drive list follows drives again.
            w->OnDriveAdded = [w](int d) {
                if (w->frmMasterChooseDrive) w->frmMasterChooseDrive->OnDriveAdded(d);
            };
            w->OnDriveDeleted = [w](int d) {
                if (w->frmMasterChooseDrive) w->frmMasterChooseDrive->OnDriveDeleted(d);
            };
            Show(w, mpChooseDrive);
        } else {
            Show(w, mpRecoverType);
            if (w->frmCheckRecoverType) w->frmCheckRecoverType->ShowInfo();
        }
    };
    w->OnCloseDestination[rtUploadFTP] = [w] {
        if (auto* p = qobject_cast<TfrmFTPClient*>(w->PageForms[mpFTPClient].data())) p->Disconnect();
    };
}
