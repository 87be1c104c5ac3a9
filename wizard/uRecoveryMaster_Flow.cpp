// The page flow of the recovery wizard: what Next and Back do on the guided pages (welcome,
// drive, analysis type, file types, filters, re-analyse question, result list, destination),
// on the folder pages (options and saving) and on the finish frame; the checks before a page
// may be left; the two long runs inside the Next click (the result page's analysis and the
// saving), during which Next is the stop button.
#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <type_traits>

#include "common/uViewWork.h"
#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uFunctions.h"
#include "common/uHost.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uFailures.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFolders.h"
#include <QTreeView>

#include "gui/uListViews.h"
#include "gui/uWaitCursor.h"
#include "wizard/uCheckRecoverType.h"
#include "gui/uMasterChooseDrive.h"
#include "wizard/uMasterFileOptions.h"
#include "wizard/uMasterFileTypes.h"
#include "gui/uMasterPages.h"
#include "wizard/uMasterResult.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/uSaveOptions.h"
#include "wizard/uSaveProgress.h"

namespace {
// The sentence of a saving's message that says why its files were not saved whole: the
// message's text before the list of the files it names (which follows a colon and a line
// break), ended as a sentence.
std::string CauseSentence(const std::string& Text) {
    const size_t list = Text.find("\n");
    std::string sentence = Text.substr(0, list);
    if (list != std::string::npos && !sentence.empty() && sentence.back() == ':') sentence.back() = '.';
    return sentence;
}

// What tells a drive from every other drive of the list, whatever its place in the list and
// the language of its caption: what it reads, where it starts there, its kind, its length and
// the medium it was listed with. Empty for no drive.
std::string DriveIdentity(int n) {
    if (Drives.IsWrongNumber(n)) return {};
    const TDriveInfo& d = Drives.List[size_t(n)];
    return d.Drive + '\n' + std::to_string(Drives.FirstByte(n)) + '\n' + std::to_string(d.DriveType) + '\n' +
           std::to_string(d.SectorsCount) + '\n' + d.Medium;
}
}  // namespace

// ---------------------------------------------------------------------------
// Pages

QWidget* TfRecoveryMaster::EnsurePage(int n) {
    if (n < 0 || n >= PageCount || n == mpUnused) return nullptr;
    QWidget* sheet = Sheets[size_t(n)];
    auto make = [this, sheet](auto& form) {
        using T = std::remove_pointer_t<decltype(form.data())>;
        if (!form) {
            form = new T(sheet);
            DockPage(form, sheet);
        }
        return form.data();
    };
    switch (n) {
        case mpWelcome:
            return make(frmMasterWelcome);
        case mpChooseDrive: {
            const bool fresh = !frmMasterChooseDrive;
            TfrmMasterChooseDrive* page = make(frmMasterChooseDrive);
            if (fresh) {
                page->OnSelectionChanged = [this](bool selected) {
                    if (FActivePage == mpChooseDrive) SetNextEnabled(selected);
                };
                page->OnDoubleClick = [this] {
                    if (FActivePage == mpChooseDrive && btnNext->isEnabled()) btnNext->click();
                };
                page->OnGetDriveView = [this](std::vector<int>& d) { return MainWindow.GetDriveView && MainWindow.GetDriveView(d); };
                page->OnMountImage = [this] {
                    if (MainWindow.MountImage) MainWindow.MountImage();
                };
                page->OnFindPartitions = [this](int d) { return MainWindow.FindPartitions ? MainWindow.FindPartitions(d) : -1; };
            }
            return page;
        }
        case mpAnalyseType:
            return make(frmMasterAnalyseType);
        case mpFileTypes:
            return make(frmMasterFileTypes);
        case mpFileOptions:
            return make(frmMasterFileOptions);
        case mpReAnalyse:
            return make(frmMasterReAnalyse);
        case mpResult: {
            const bool fresh = !frmMasterResult;
            TfrmMasterResult* page = make(frmMasterResult);
            if (fresh) {
                OnGetMasterResults = [this] {
                    TSelectedFiles s;
                    if (frmMasterResult) frmMasterResult->GetSelectedFiles(s);
                    return s;
                };
                page->OnSetFileAdded = [this](std::function<void(int64_t)> f) { OnFileAdded = std::move(f); };
                page->OnSetNextEnabled = [this](bool on) { SetNextEnabled(on); };
                page->OnIsDiskIn = [this](int d) { return !OnIsDiskIn || OnIsDiskIn(d); };
                page->OnSelectMyComputer = [this] {
                    if (MainWindow.SelectMyComputer) MainWindow.SelectMyComputer();
                };
                page->OnShowProperties = [this](int f, int d, bool del, const std::string& loc) {
                    return MainWindow.ShowProperties && MainWindow.ShowProperties(f, d, del, loc);
                };
                page->OnGetFileLocation = [this](int f) {
                    return MainWindow.GetFileLocation ? MainWindow.GetFileLocation(f) : std::string();
                };
                page->OnGetDeletedFolderIconIndex = [] { return GetStockIconIndex(siFolderDeleted); };
            }
            return page;
        }
        case mpRecoverType: {
            const bool fresh = !frmCheckRecoverType;
            TfrmCheckRecoverType* page = make(frmCheckRecoverType);
            if (fresh) {
                page->imgLogo = imgLogo;
                page->OnGetIsActivePageMe = [this] { return FActivePage > mpResult; };
            }
            return page;
        }
        case mpFinish:
            return make(frmFinish);
        case mpSaveOptions:
            return EnsureSaveOptions();
        case mpSaveProgress:
            return EnsureSaveProgress();
        default:
            break;
    }
    if (!PageForms[size_t(n)] && PageCreators[size_t(n)]) {
        try {
            PageForms[size_t(n)] = PageCreators[size_t(n)](sheet);
            DockPage(PageForms[size_t(n)], sheet);
        } catch (...) {
            NoteCaughtException("wizard page " + std::to_string(n));
        }
    }
    return PageForms[size_t(n)];
}

TfrmSaveOptions* TfRecoveryMaster::EnsureSaveOptions() {
    if (!frmSaveOptions) {
        frmSaveOptions = new TfrmSaveOptions(Sheets[mpSaveOptions]);
        DockPage(frmSaveOptions, Sheets[mpSaveOptions]);
    }
    return frmSaveOptions;
}

TfrmSaveProgress* TfRecoveryMaster::EnsureSaveProgress() {
    if (!frmSaveProgress) {
        frmSaveProgress = new TfrmSaveProgress(Sheets[mpSaveProgress]);
        DockPage(frmSaveProgress, Sheets[mpSaveProgress]);
        QPointer<TfrmSaveProgress> page = frmSaveProgress;
        OnSaveBytesProgress = [page](int64_t bytes) {
            if (page) page->SetRecoveryProgress(bytes);
        };
    }
    return frmSaveProgress;
}

bool TfRecoveryMaster::IsDestinationAvailable(int RecoverType) const {
    if (RecoverType == rtSaveToHardDisk) return true;
    return RecoverType > 0 && RecoverType < 4 && bool(OnEnterDestination[size_t(RecoverType)]);
}

void TfRecoveryMaster::FilesRenumbered(const std::vector<int>& oldToNew) {
    if (frmMasterResult) frmMasterResult->Renumbered(oldToNew);
}

void TfRecoveryMaster::PreparePage(int n) {
    EnsurePage(n);
    switch (n) {
        case mpWelcome:
            frmMasterWelcome->PrepareInfo();
            break;
        case mpChooseDrive:
            OnDriveAdded = [this](int d) {
                if (frmMasterChooseDrive) frmMasterChooseDrive->OnDriveAdded(d);
            };
            OnDriveDeleted = [this](int d) {
                if (frmMasterChooseDrive) frmMasterChooseDrive->OnDriveDeleted(d);
            };
            frmMasterChooseDrive->PrepareInfo();
            // The drive chosen earlier in this showing stays chosen (the page's own choice
            // follows the main window, which the wizard's runs may have changed).
            if (!FChosenDrive.empty())
                for (int d = 0; d < Drives.Count(); ++d)
                    if (DriveIdentity(d) == FChosenDrive) {
                        frmMasterChooseDrive->SetDriveNumber(d);
                        break;
                    }
            break;
        case mpAnalyseType:
            frmMasterAnalyseType->PrepareInfo(frmMasterChooseDrive->DriveNumber());
            break;
        case mpFileTypes:
            frmMasterFileTypes->PrepareInfo(frmMasterAnalyseType->DeepAnalyse());
            break;
        case mpFileOptions:
            frmMasterFileOptions->PrepareInfo(frmMasterAnalyseType->DeepAnalyse());
            break;
        case mpReAnalyse: {
            const int d = frmMasterChooseDrive->DriveNumber();
            const bool deep = frmMasterAnalyseType->DeepAnalyse();
            // Stopped in this wizard (its result page says so), or before.
            const bool stopped = (frmMasterResult && frmMasterResult->Stopped && frmMasterResult->DriveNumber == d &&
                                  frmMasterResult->DeepAnalyse == deep) ||
                                 TfrmMasterResult::HeldResultsStopped(d, deep);
            frmMasterReAnalyse->PrepareInfo(d, frmMasterAnalyseType->AnalyseInformation(), stopped);
            break;
        }
        case mpResult:
            frmMasterResult->DriveNumber = frmMasterChooseDrive->DriveNumber();
            frmMasterResult->DeepAnalyse = frmMasterAnalyseType->DeepAnalyse();
            frmMasterFileTypes->GetFiles(frmMasterResult->FileTypes);
            frmMasterFileOptions->GetOptions(frmMasterResult->FileOptions);
            frmMasterResult->PrepareInfo();
            break;
        case mpRecoverType:
            if (FullMaster) IsRecovering = true;
            for (int t = 0; t < 4; ++t) frmCheckRecoverType->Available[size_t(t)] = IsDestinationAvailable(t);
            frmCheckRecoverType->PrepareInfo(!FullMaster);
            break;
        case mpFinish:
            frmFinish->PrepareInfo(true);
            break;
        default:
            break;
    }
}

bool TfRecoveryMaster::CanLeavePage(int n) {
    switch (n) {
        case mpChooseDrive:
            if (!frmMasterChooseDrive->IsSelected()) {
                ShowMasterWarning(Txt(MasterChooseDrive, 2));
                frmMasterChooseDrive->lvMain->setFocus();
                return false;
            }
            break;
        case mpFileTypes:
            if (!frmMasterFileTypes->IsFilesChosen()) {
                ShowMasterWarning(Txt(MasterFileTypes, 12));
                frmMasterFileTypes->tvFileTypes->setFocus();
                return false;
            }
            break;
        case mpResult:
            if (!IsAnalysing && !frmMasterResult->IsSelected()) {
                ShowMasterWarning(Txt(MasterResult, 15));
                frmMasterResult->vstFiles->setFocus();
                return false;
            }
            break;
        case mpRecoverType:
            frmCheckRecoverType->ApplySettings(false);
            break;
        default:
            if (OnCanLeavePage[size_t(n)] && !OnCanLeavePage[size_t(n)]()) return false;
            break;
    }
    SetNextAsCancel(btnNext, false);
    return true;
}

// ---------------------------------------------------------------------------
// Next and Back

void TfRecoveryMaster::NextFromPage(int n) {
    switch (n) {
        case mpWelcome:
            PreparePage(mpChooseDrive);
            SetActivePage(mpChooseDrive);
            break;
        case mpChooseDrive:
            FChosenDrive = DriveIdentity(frmMasterChooseDrive->DriveNumber());
            PreparePage(n + 1);
            SetActivePage(n + 1);
            break;
        case mpAnalyseType:
        case mpFileTypes:
            PreparePage(n + 1);
            SetActivePage(n + 1);
            break;
        case mpFileOptions:
            if (frmMasterAnalyseType->AnalyseInformation() != aiNone) {
                // What was found is offered again only while the medium it was found on is
                // in the drive: a swapped one gets its drives listed anew and chosen again.
                const int d = frmMasterChooseDrive->DriveNumber();
                if (Drives.MediumNow(d, ProcessMessages) == TDrives::TMediumState::Changed) {
                    const std::string why = MediumChangedText(d);
                    if (TDrives::OnMediumChangeFound) TDrives::OnMediumChangeFound();
                    ShowMasterWarning(why);
                    PreparePage(mpChooseDrive);
                    SetActivePage(mpChooseDrive);
                    break;
                }
                PreparePage(mpReAnalyse);
                SetActivePage(mpReAnalyse);
            } else {
                PreparePage(mpResult);
                RunResult(true, mpFileOptions);
            }
            break;
        case mpReAnalyse:
            PreparePage(mpResult);
            RunResult(frmMasterReAnalyse->ReAnalyse(), mpReAnalyse);
            break;
        case mpResult:
            PreparePage(mpRecoverType);
            SetActivePage(mpRecoverType);
            frmCheckRecoverType->ShowInfo();
            break;
        case mpRecoverType: {
            const TRecoverType t = frmCheckRecoverType->RecoverType();
            if (t == rtSaveToHardDisk) StartFolderDestination();
            else if (IsDestinationAvailable(t)) OnEnterDestination[size_t(t)]();
            break;
        }
        default:
            break;
    }
}

void TfRecoveryMaster::RunResult(bool ReAnalyse, int BackPage) {
    frmMasterResult->ReAnalyse = ReAnalyse;
    MasterResultBackPage = BackPage;
    SetActivePage(mpResult);
    btnBack->setEnabled(false);
    btnClose->setEnabled(false);
    SetNextCaption(Txt(e_Controls, 12), false);
    SetNextAsCancel(btnNext, true);
    FRunning = true;
    FAnalysisRun = true;
    if (OnProcessMessages) OnProcessMessages();
    try {
        frmMasterResult->DoActions();
    } catch (...) {
        NoteCaughtException("results of the analysis");
    }
    FRunning = false;
    FAnalysisRun = false;
    SetNextAsCancel(btnNext, false);
    btnBack->setEnabled(true);
    btnClose->setEnabled(true);
    SetNextCaption(Txt(e_Controls, 18), true);
    SetNextEnabled(true);
    if (FClosePending) {
        FClosePending = false;
        reject();
    }
}

void TfRecoveryMaster::ShowDestination() {
    // Saving only: the destination page when there is a choice to make, else the folder.
    const bool choice = IsDestinationAvailable(rtBurnToCD_DVD) || IsDestinationAvailable(rtCreateISO) ||
                        IsDestinationAvailable(rtUploadFTP);
    if (!choice) {
        SetActivePage(mpSaveOptions);
        btnNext->setEnabled(false);
        QTimer::singleShot(0, this, [this] { StartFolderDestination(); });
        return;
    }
    PreparePage(mpRecoverType);
    SetActivePage(mpRecoverType);
    frmCheckRecoverType->ShowInfo();
    if (Settings.Master_Recovery.Remember && btnNext->isEnabled())
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && FActivePage == mpRecoverType && btnNext->isEnabled()) btnNextClick();
        });
}

void TfRecoveryMaster::StartFolderDestination() {
    try {
        TfrmSaveProgress* progress = EnsureSaveProgress();
        TfrmSaveOptions* options = EnsureSaveOptions();
        IsRecovering = true;
        progress->PrepareInfo();
        progress->PrepareRecovery(FullMaster);
        options->PrepareInfo(!FullMaster, progress->RecoverySize);
        SetActivePage(mpSaveOptions);
        options->edPath->setFocus();
    } catch (...) {
        NoteCaughtException("recovery");
    }
}

void TfRecoveryMaster::RunFolderSaving() {
    TfrmSaveOptions* options = EnsureSaveOptions();
    TfrmSaveProgress* progress = EnsureSaveProgress();
    const std::string question = Txt(e_Message, 3);
    bool fromMainWindow = RecoverySender == rsFolders;
    if (RecoverySender == rsFiles) {
        const TMainSelection sel = OnGetMainSelection ? OnGetMainSelection() : TMainSelection();
        fromMainWindow = !sel.IsSearchResults;
    }
    if (fromMainWindow && options->IsCurrentDriveForRecovery() &&
        Prompt(TPromptKind::Warning, TPromptButtons::OkCancel, Txt(e_Message, 2) + "\n" + question) !=
            TPromptResult::Ok) {
        options->edPath->setFocus();
        return;
    }
    options->ApplySettings(false);
    if (progress->IsLargerThanFAT && options->IsDriveFAT() &&
        Prompt(TPromptKind::Warning, TPromptButtons::OkCancel, Txt(e_Message, 19) + "\n" + question) !=
            TPromptResult::Ok)
        return;
    SetActivePage(mpSaveProgress);
    FRunning = true;
    IsRecovering = true;
    // The walk lets messages be handled after each file; page 11 shows at the first.
    try {
        const TUserCommand command;
        progress->Recovery(FullMaster);
    } catch (...) {
        // The run ended early: what it did not reach is not saved, and the end says so.
        ++progress->FailedCount;
        NoteCaughtException("recovery");
    }
    const bool stopped = !IsRecovering;
    progress->CloseInfo();
    FRunning = false;
    if (OnProcessMessages) OnProcessMessages();
    // Name the files, the first ones at least: a long list ends with an ellipsis.
    constexpr size_t kNamed = 20;
    // Paths (Names) keep their own order in a right-to-left interface; notes isolate their own.
    auto listed = [&](const std::vector<std::string>& lines, bool Names = false) {
        std::string names;
        for (size_t i = 0; i < lines.size() && i < kNamed; ++i) {
            const std::string line = SanitizeUtf8(lines[i]);
            names += (i ? "\n" : "") + (Names ? LtrRunText(line) : line);
        }
        if (lines.size() > kNamed) names += "\n\u2026";
        return names;
    };
    // Files of which not one byte could be read failed for the read, named with it: the
    // output folder is blamed only for the others.
    const std::vector<std::string>& unread = progress->FailedReadFiles;
    const std::vector<std::string>& lostFolders = progress->LostFolders;
    std::vector<std::string> failed;
    for (const std::string& name : progress->Account.FailedNames)
        if (std::find(unread.begin(), unread.end(), name) == unread.end() &&
            std::find(lostFolders.begin(), lostFolders.end(), name) == lostFolders.end())
            failed.push_back(name);
    const int writeFailed = std::max(0, progress->FailedCount - int(unread.size()) - int(lostFolders.size()));
    // The finish page repeats why files were not saved whole, each cause in one sentence (the
    // message's text before its list of files).
    std::vector<std::string> causes;
    const auto warn = [&](const std::string& Text) {
        ShowMasterWarning(Text);
        causes.push_back(CauseSentence(Text));
    };
    if (writeFailed > 0) {
        // A folder that went away is said as such: neither its free space nor its rights
        // were at fault; a full, read-only or forbidden destination is named as such too.
        // The finish page lists every file.
        const std::string destination = DestinationCauseText(progress->WriteError);
        std::string text =
            progress->OutputFolderGone
                ? Fmt(Txt(MasterSaveResult, 12), LtrRunText(Settings.Master_Recovery.Path)) + "\n" +
                      Fmt(Txt(MasterSaveResult, 4), int64_t(writeFailed))
            : !destination.empty() && !Txt(MasterSaveResult, 16).empty()
                ? Fmt(PluralText(Txt(MasterSaveResult, 16), writeFailed), int64_t(writeFailed), destination)
                : Fmt(PluralText(Txt(MasterSaveResult, 0), writeFailed), int64_t(writeFailed));
        // (The finish page says a folder that went away on a line of its own.)
        if (!progress->OutputFolderGone) causes.push_back(text);
        const std::string names = listed(failed, true);
        if (!names.empty()) text += "\n" + Fmt(Txt(MasterSaveResult, 10), names);
        ShowMasterWarning(text);
    }
    // Each cause under its own heading: a medium changed under the saving (the files named
    // by their paths on the drive: the medium, not the output, is what changed), sectors that
    // cannot be read.
    if (!progress->MediumChangedFiles.empty()) {
        const int n = int(progress->MediumChangedFiles.size());
        warn(Fmt(PluralText(Txt(MasterSaveResult, 15), n), int64_t(n), listed(progress->MediumChangedFiles)));
    }
    // A drive that went during the saving (a card taken out) is said once, with the files
    // that could not be read for it.
    for (const TFolderSaver::TGoneDrive& g : progress->GoneDrives) {
        std::string text = DriveGoneText(g.Drive);
        if (!g.Files.empty()) text += "\n" + Fmt(Txt(MasterSaveResult, 10), listed(g.Files, true));
        warn(text);
    }
    if (!progress->FailedReadNotes.empty()) {
        const int n = int(progress->FailedReadNotes.size());
        warn(Fmt(PluralText(Txt(MasterSaveResult, 11), n), int64_t(n), listed(progress->FailedReadNotes)));
    }
    if (!progress->DamagedEntryNotes.empty()) {
        const int n = int(progress->DamagedEntryNotes.size());
        warn(Fmt(PluralText(Txt(MasterSaveResult, 17), n), int64_t(n), listed(progress->DamagedEntryNotes)));
    }
    if (!progress->WrittenOverNotes.empty()) {
        const int n = int(progress->WrittenOverNotes.size());
        warn(Fmt(PluralText(Txt(MasterSaveResult, 19), n), int64_t(n), listed(progress->WrittenOverNotes)));
    }
    if (!lostFolders.empty()) {
        const int n = int(lostFolders.size());
        warn(Fmt(PluralText(Txt(MasterSaveResult, 14), n), int64_t(n), listed(progress->LostFolderNotes)));
    }
    if (progress->IncompleteCount > 0) {
        // A file cut by a failed read says what it holds and which read failed.
        const bool readErrors = progress->IncompleteByReadError;
        const std::string names = listed(readErrors ? progress->IncompleteNotes : progress->IncompleteFiles, !readErrors);
        warn(Fmt(PluralText(Txt(MasterSaveResult, readErrors ? 9 : 8), progress->IncompleteCount), int64_t(progress->IncompleteCount), names));
    }
    if (FClosePending) {
        FClosePending = false;
        reject();
        return;
    }
    PreparePage(mpFinish);
    TSaveSummary summary;
    summary.Saved = progress->SavedCount;
    summary.Skipped = progress->SkippedCount;
    summary.Failed = progress->FailedCount;
    summary.Incomplete = progress->IncompleteCount;
    summary.OutputFolder = Settings.Master_Recovery.Path;
    summary.Stopped = stopped;
    summary.FolderGone = progress->OutputFolderGone;
    summary.FailedNames = progress->Account.FailedNames;
    summary.Causes = causes;
    frmFinish->ShowSummary(summary);
    SetActivePage(mpFinish);
}

void TfRecoveryMaster::btnNextClick() {
    if (FRunning) {
        // Next acts as the stop button while a run lasts.
        if (AskStopRun() && OnProcessMessages) OnProcessMessages();
        return;
    }
    if (!btnNext->isEnabled()) return;
    // The hourglass for the length of a Next or Back; Restore() puts the arrow back before a run.
    TWaitCursor hourglass;
    try {
        if (!CanLeavePage(FActivePage)) return;
        switch (FActivePage) {
            case mpWelcome:
            case mpChooseDrive:
            case mpAnalyseType:
            case mpFileTypes:
            case mpResult:
            case mpRecoverType:
                NextFromPage(FActivePage);
                break;
            case mpFileOptions:
            case mpReAnalyse:
                hourglass.Restore();
                NextFromPage(FActivePage);
                break;
            case mpSaveOptions:
                hourglass.Restore();
                RunFolderSaving();
                break;
            case mpFinish:
                accept();
                break;
            default:
                if (FActivePage >= 0 && FActivePage < PageCount && OnPageNext[size_t(FActivePage)]) {
                    hourglass.Restore();
                    OnPageNext[size_t(FActivePage)]();
                }
                break;
        }
    } catch (...) {
        NoteCaughtException("wizard: next page");
    }
}

void TfRecoveryMaster::BeginPageRun() {
    FRunning = true;
    IsRecovering = true;
}

bool TfRecoveryMaster::EndPageRun() {
    FRunning = false;
    if (!FClosePending) return false;
    FClosePending = false;
    reject();
    return true;
}

void TfRecoveryMaster::btnBackClick() {
    if (FRunning || !btnBack->isVisible() || !btnBack->isEnabled()) return;
    try {
        int to = -1;
        switch (FActivePage) {
            case mpChooseDrive:
            case mpAnalyseType:
            case mpFileTypes:
            case mpFileOptions:
            case mpReAnalyse:
                to = FActivePage - 1;
                break;
            case mpResult:
                to = MasterResultBackPage;
                break;
            case mpRecoverType:
                if (FullMaster) to = mpResult;
                break;
            case mpFinish:
                to = FullMaster ? mpChooseDrive : mpRecoverType;
                break;
            case mpSaveOptions:
                to = mpRecoverType;
                break;
            default:
                if (FActivePage >= 0 && FActivePage < PageCount && OnPageBack[size_t(FActivePage)]) {
                    OnPageBack[size_t(FActivePage)]();
                    return;
                }
                break;
        }
        if (to == mpRecoverType && !FullMaster &&
            !(IsDestinationAvailable(rtBurnToCD_DVD) || IsDestinationAvailable(rtCreateISO) ||
              IsDestinationAvailable(rtUploadFTP))) {
            // Saving only without a destination choice: the folder page again.
            StartFolderDestination();
            return;
        }
        if (to < 0) return;
        if (to == mpChooseDrive) {
            // Back to the drive page from the finish frame: the drive list follows drives again.
            OnDriveAdded = [this](int d) {
                if (frmMasterChooseDrive) frmMasterChooseDrive->OnDriveAdded(d);
            };
            OnDriveDeleted = [this](int d) {
                if (frmMasterChooseDrive) frmMasterChooseDrive->OnDriveDeleted(d);
            };
        }
        // What is held of the drive may have changed since the page was last shown (an
        // analysis run and stopped): it is told anew.
        if (to == mpReAnalyse) PreparePage(mpReAnalyse);
        SetActivePage(to);
        if (to == mpResult) ShowLogo();
        if (to == mpRecoverType && frmCheckRecoverType) frmCheckRecoverType->ShowInfo();
    } catch (...) {
        NoteCaughtException("wizard: previous page");
    }
}
