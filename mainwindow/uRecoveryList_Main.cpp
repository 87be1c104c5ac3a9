// The recovery list in the main window: created with the form, placed as its pane and bound
// to the file list (adding rows, drops), the preview pane, the hex viewer and properties
// launchers, the engine's clears of a drive's results, and the recovery wizard.
#include <QAction>
#include <QHash>
#include <QPointer>

#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uRecoveryList.h"
#include "mainwindow/uStatusBar.h"
#include "preview/uPreview.h"
#include "engine/e_uFailures.h"

namespace {

// The rows of the file list that carry these numbers, each with the icon it shows there.
TShownItems RowsOfFileList(const TfrFileList* fl, const std::vector<int>& FileNumbers) {
    QHash<int, int> icons;
    if (fl)
        for (const TShownItem& it : fl->ShownItems) icons.insert(it.FileNumber, it.ImageIndex);
    TShownItems rows;
    rows.reserve(FileNumbers.size());
    for (int f : FileNumbers) rows.push_back({f, icons.value(f, -1)});
    return rows;
}

void WithClockPaused(TfMain* form, const std::function<void()>& launch) {
    if (form && form->frStatusBar) form->frStatusBar->TimePause();
    try {
        launch();
    } catch (...) {
        NoteCaughtException("recovery");
    }
    if (form && form->frStatusBar) form->frStatusBar->TimeContinue();
}

}  // namespace

std::vector<int> RecoveryListFiles() {
    if (!fMain || !fMain->RecoveryListFrame) return {};
    return fMain->RecoveryListFrame->FileNumbers();
}

void InstallRecoveryList(TfMain* Form) {
    if (!Form) return;
    auto* frame = new TfrRecoveryList(Form->frRecoveryList);
    Form->RecoveryListFrame = frame;
    QPointer<TfMain> form(Form);
    QPointer<TfrRecoveryList> list(frame);
    TfrPreview* pane = Form->frPreview ? Form->frPreview->findChild<TfrPreview*>() : nullptr;
    QPointer<TfrPreview> preview(pane);

    frame->SetMainActions(Form->actRecoveryFromList, Form->actRecovery, Form->actRecoveryList);
    Launchers.AddToRecoveryList = [form, list](const std::vector<int>& FileNumbers) {
        if (form && list) list->AddFiles(RowsOfFileList(form->FileListFrame, FileNumbers));
    };
    frame->OnDropFromFileList = [form] {
        if (form && form->FileListFrame && Launchers.AddToRecoveryList)
            Launchers.AddToRecoveryList(form->FileListFrame->SelectedFileNumbers());
    };
    // A drive's rows leave the list before the engine drops its entries; the other rows take
    // their entries' new numbers when the list renumbers (bound with the file list's).
    Files.OnBeforeCleared = [list](int aDriveNumber) {
        if (list) list->ClearFiles(aDriveNumber);
    };
    Files.OnBeforeDeepCleared = [list](int aDriveNumber) {
        if (list) list->ClearDeepFiles(aDriveNumber);
    };

    frame->OnCanPreview = [preview] { return bool(preview); };
    frame->OnPreviewFile = [form, preview](int f) {
        if (!form || !preview) return;
        if (!form->blnPreview) form->actPreview->trigger();
        preview->PreviewFile(f, true);
    };
    frame->OnClearListPreview = [preview] {
        if (preview && preview->IsRecoveryListPreview()) preview->ClearPreview();
    };
    frame->OnCanHexViewer = [] { return bool(Launchers.HexViewer); };
    frame->OnHexViewer = [](int f) {
        if (Files.IsWrongNumber(f)) return;
        const TFile& file = Files.List[size_t(f)];
        ShowHexViewer(file.FileInfo.aDriveNumber, f, GetFullFilePath(file));
    };
    frame->OnCanProperties = [] { return bool(Launchers.Properties); };
    frame->OnProperties = [form, list](int f) {
        if (!Launchers.Properties || Files.IsWrongNumber(f)) return;
        const TFile& file = Files.List[size_t(f)];
        bool ok = false;
        WithClockPaused(form, [&] {
            ok = Launchers.Properties(f, file.FileInfo.aDriveNumber, file.FileInfo.blnDeleted, GetFullFilePath(file));
        });
        if (ok && list) list->ActiveView()->viewport()->update();
    };
    frame->OnGetItemHint = [](int f) { return GetItemHint(f, true, false, false); };
    frame->OnChanged = [form] {
        if (form) form->CheckActionsEnabled();
    };

    Form->SetPane(TfMain::paRecoveryList, frame);
    frame->ChangeLanguage();
    frame->ApplySettings(true);
}
