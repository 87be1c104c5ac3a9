// The main window's texts from the per-window language file: menus, actions, the
// information panel and the file list's empty-folder note.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>

#include "common/uFormTexts.h"
#include "common/uSettingVars.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "gui/uGuiFunctions.h"
#include "gui/uProgress.h"
#include "mainwindow/uAnalyseProgress.h"
#include "mainwindow/uDeepAnalyseMessage.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "preview/uPreview.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uStartup.h"
#include "mainwindow/uStatusBar.h"
#include "mainwindow/uDiskManager.h"
#include "mainwindow/uRecoveryList.h"
#include "wizard/uRecoveryMasterProgress.h"

namespace {

// A text of section Menu; empty while the file gave none (the label then stays as it is).
QString MenuText(size_t i) { return QString::fromStdString(Txt(Menu, i)); }

void SetCaption(QAction* a, size_t Caption) {
    if (a && !Txt(Menu, Caption).empty()) a->setText(MenuText(Caption));
}
void SetHint(QAction* a, size_t Hint) {
    if (a && !Txt(Menu, Hint).empty()) a->setToolTip(MenuText(Hint));
}
void SetMenuCaption(QMenu* m, size_t Caption) {
    if (m && !Txt(Menu, Caption).empty()) m->setTitle(MenuText(Caption));
}

}  // namespace

// An error on the way is passed on: SetLanguage then puts the language before back.
void TfMain::ChangeAllLanguages() {
    {
        LoadQtTranslations(CurrentLanguage);
        // Dates, file type names and the order of names follow the language from here on.
        ApplyLanguageLocale(CurrentLanguage);
        Drives.UpdateLanguage();
        Files.UpdateLanguage();
        Folders.UpdateLanguage();
        ChangeLanguage();
        // The dialogs that exist: the deep-analysis prompt, the progress and busy windows,
        // the analysis progress and the recovery progress.
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* d = qobject_cast<TfDeepAnalyseMessage*>(w)) d->ChangeLanguage();
            else if (auto* p = qobject_cast<TfProgress*>(w)) p->ChangeLanguage();
            else if (auto* a = qobject_cast<TfAnalyseProgress*>(w)) a->ChangeLanguage();
            else if (auto* r = qobject_cast<TfRecoveryMasterProgress*>(w)) r->ChangeLanguage();
        }
        ClearNavigateHistory();
        ProcessMessages();
    }
}

void TfMain::UpdateLanguage() {
    try {
        TFolderTree* tree = Folders.FolderTreeView;
        if (!tree) return;
        for (int node : tree->Children(0)) {
            std::string text;
            switch (tree->Data(node)) {
            case ndLibrary: text = Txt(e_General, 10); break;
            case ndMyComputer: text = Txt(e_General, 15); break;
            case ndPhysicalDrives: text = Txt(e_Drives, 1); break;
            case ndFoundPartitions: text = Txt(e_Drives, 2); break;
            case ndMountedPartitions: text = Txt(e_Drives, 3); break;
            default: continue;
            }
            if (!text.empty() && tree->Text(node) != text) tree->SetText(node, text);
        }
    } catch (...) {
        // Texts only: the tree's captions keep the old language; no data is involved.
    }
}

void TfMain::ChangeLanguage() {
    {
        UpdateMainTitle(0);
        // Sort captions from the engine's column names.
        static const struct {
            int Sort;  // index in actSortBy
            size_t Text;  // entry of e_Files
        } sorts[] = {{sbName, 11}, {sbType, 12}, {sbSize, 13}, {sbPrognosis, 14}, {sbModified, 15}, {sbCreated, 16}};
        for (const auto& s : sorts)
            if (!Txt(e_Files, s.Text).empty()) actSortBy[s.Sort]->setText(QString::fromStdString(Txt(e_Files, s.Text)));
        if (!Txt(e_Drives, 28).empty()) actSortBy[sbFreeSize]->setText(QString::fromStdString(Txt(e_Drives, 28)));
        if (!Txt(e_Drives, 29).empty()) actSortBy[sbFileSystem]->setText(QString::fromStdString(Txt(e_Drives, 29)));
        // The information panel's texts first: filling the list again describes the selection.
        if (frStatusBar) {
            for (size_t i = 0; i < frStatusBar->Texts.size(); ++i) frStatusBar->Texts[i] = Txt(StatusBar, i);
            frStatusBar->ChangeLanguage();
        }
        // The list is filled again in the new language and renames its columns.
        if (!FLoading) OntvFoldersChange(false);
        if (FileListFrame) FileListFrame->RenameColumns();
        // The file list's View, Sort and Filter submenus; the two buttons' hints.
        if (FileListFrame) {
            for (QMenu* owner : {FileListFrame->FilesMenu(), FileListFrame->DiscsMenu()}) {
                for (QMenu* m : owner->findChildren<QMenu*>(QStringLiteral("miView")))
                    m->setTitle(QString::fromStdString(FormText(Main, 2, "View")));
                for (QMenu* m : owner->findChildren<QMenu*>(QStringLiteral("miSortBy")))
                    m->setTitle(QString::fromStdString(FormText(Menu, 37, "Sort by")));
                for (QMenu* m : owner->findChildren<QMenu*>(QStringLiteral("miFilter")))
                    m->setTitle(QString::fromStdString(FormText(Menu, 48, "Filter")));
            }
        }
        if (tbtnView) tbtnView->setToolTip(QString::fromStdString(FormText(Main, 2, "View")));
        if (tbtnFilter) tbtnFilter->setToolTip(QString::fromStdString(FormText(Menu, 48, "Filter")));
        // The file list's empty-folder note.
        if (FileListFrame) FileListFrame->SetEmptyFolderTexts(Txt(Main, 7), Txt(Main, 8), Txt(Main, 2), Txt(Menu, 48));
        if (auto* pane = qobject_cast<TfrPreview*>(FPanes[paPreview])) pane->ChangeLanguage();
        if (RecoveryListFrame) RecoveryListFrame->ChangeLanguage();
        if (DiskManagerFrame) {
            DiskManagerFrame->ChangeLanguage();
            DiskManagerFrame->UpdateDrives(-1);
        }

        // Menus of the menu bar and of View.
        const auto menu = [this](const char* name) { return menuBar()->findChild<QMenu*>(QLatin1String(name)); };
        SetMenuCaption(menu("miFile"), 0);
        SetMenuCaption(menu("miEdit"), 15);
        SetMenuCaption(menu("miView"), 22);
        SetMenuCaption(menu("miPanels"), 23);
        SetMenuCaption(menu("miSort"), 37);
        SetMenuCaption(miNavigate, 40);
        SetMenuCaption(menu("miFilter"), 48);
        SetMenuCaption(miLanguage, 50);
        SetMenuCaption(menu("miService"), 51);
        SetMenuCaption(menu("miHelp"), 59);

        // Actions: caption and hint.
        const struct {
            QAction* Action;
            int Caption;
            int Hint;
        } bindings[] = {
            {actMaster, 1, 2},          {actOpen, 3, -1},           {actReopen, 4, -1},
            {actStopAnalyse, 7, 8},     {actRecovery, 9, 10},       {actFindPartitions, 11, 12},
            {actProperties, 13, -1},    {actExit, 14, -1},          {actSelectAll, 16, -1},
            {actInvertSelection, 17, -1}, {actImageBar, 25, -1},    {actPreview, 26, 27},
            {actView[vsLargeIcons], 32, -1}, {actView[vsIcons], 33, -1}, {actView[vsList], 34, -1},
            {actView[vsDetails], 35, -1}, {actView[vsTile], 36, -1},      {actSortAscending, 38, -1},
            {actSortDescending, 39, -1}, {actNavigateBack, 41, -1},         {actNavigateForward, 43, -1},
            {actNavigateDown, -1, 45},          {actNavigateUp, 46, 47},            {actCreateImage, 52, 53},
            {actMountImage, 54, 55},    {actUnmountImage, 56, 57},  {actSettings, 58, -1},
            {actHelp, 60, 61},          {actAddToRecoveryList, 67, -1}, {actRecoveryFromList, 68, -1},
            {actRefresh, 70, -1},       {actCreateVirtualPartition, 72, -1}, {actCloseVirtualPartition, 73, -1},
            {actHexViewer, 74, -1},     {actShowExisting, 78, -1},  {actShowDeleted, 79, -1},
            {actFoundFileLocation, 81, -1},  {actPreviewFullScreen, 82, -1}, {actView[vsThumbnails], 83, -1},
            {actCommunityBar, 84, -1},  {actFeedback, 85, -1},      {actWhereBar, 86, -1},
            {actWhere, 86, -1},         {acttvFoldersReopen, 4, -1}, {acttvFoldersRecovery, 9, 10},
            {acttvFoldersProperties, 13, -1}, {acttvFoldersHexViewer, 74, -1},
        };
        for (const auto& b : bindings) {
            if (b.Caption >= 0) SetCaption(b.Action, size_t(b.Caption));
            if (b.Hint >= 0) SetHint(b.Action, size_t(b.Hint));
        }
        // Captions that follow a state.
        SetCaption(actFindFile, IsSearching ? 20 : 18);
        SetHint(actFindFile, IsSearching ? 21 : 19);
        SetMenuCaption(menu("miRecoveryList"), 28);
        SetCaption(actRecoveryList, 28);
        SetHint(actRecoveryList, actRecoveryList && actRecoveryList->isChecked() ? 30 : 29);
        SetCaption(actDiskManager, 75);
        SetHint(actDiskManager, actDiskManager && actDiskManager->isChecked() ? 77 : 76);
        // Texts of the common file's dialog sections.
        if (actCommunity && !Txt(s_Community, 0).empty()) {
            actCommunity->setText(QString::fromStdString(Txt(s_Community, 0)));
            actCommunity->setToolTip(QString::fromStdString(Txt(s_Community, 1)));
        }
        if (actWhere && !Txt(WhereFiles, 0).empty()) actWhere->setToolTip(QString::fromStdString(Txt(WhereFiles, 0)));
        if (actSaveAnalysisInfo && !Txt(s_SaveAnalysisInfo, 0).empty())
            actSaveAnalysisInfo->setText(QString::fromStdString(Txt(s_SaveAnalysisInfo, 0)));
        if (actLoadAnalysisInfo && !Txt(s_SaveAnalysisInfo, 1).empty())
            actLoadAnalysisInfo->setText(QString::fromStdString(Txt(s_SaveAnalysisInfo, 1)));
        if (actExpand && !Txt(Main, 0).empty()) actExpand->setText(QString::fromStdString(Txt(Main, 0)));
        if (actAbout && !Txt(Menu, 64).empty())
            actAbout->setText(QString::fromStdString(Fmt(Txt(Menu, 64), std::string("Tolvar Davensil"))));
        UpdateNavigateButtons();
        SetNavigateGoButton();
        UpdateLanguage();
        // The selection described again, under the tree's renamed nodes.
        if (!FLoading) ChangeHint();
    }
}

void TfMain::OnLanguageClick(QAction* Item) {
    try {
        if (!Item || !miLanguage) return;
        const std::string name = Item->data().toString().toStdString();
        // The item of the language in use: the one named by CurrentLanguage.
        QAction* previous = nullptr;
        for (QAction* a : miLanguage->actions())
            if (a->data().toString().toStdString() == CurrentLanguage) previous = a;
        if (!FLoading && previous == Item) return;
        if (FLoading || IsRightToLeftLanguage(Settings.Main.Language) == IsRightToLeftLanguage(name)) {
            std::string why;
            if (SetLanguage(name, &why)) {
                Item->setChecked(true);
                return;
            }
            // The switch was undone: the menu shows the language in use, and the user hears why.
            Item->setChecked(false);
            if (previous) previous->setChecked(true);
            NoteFailure("language " + name, why);
            Prompt(TPromptKind::Error, TPromptButtons::Ok, Fmt(Txt(e_Message, 27), LtrRunText(name), why));
            return;
        }
        // The windows would read in the other direction: that takes a restart.
        if (Prompt(TPromptKind::Information, TPromptButtons::OkCancel, Txt(e_Message, 9)) == TPromptResult::Ok) {
            Settings.Main.Language = name;
            FCanAskOnClose = false;
            RestartAfterExit = true;
            close();
        } else if (previous) {
            previous->setChecked(true);
        } else {
            Item->setChecked(false);
        }
    } catch (...) {
        // The language menu's checks only: the switch itself says when it fails.
    }
}
