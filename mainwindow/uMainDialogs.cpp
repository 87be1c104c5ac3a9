/*
 * Wires the main window's dialogs to the places that ask for them: the global question callbacks,
 * the FAT engine's cluster question, the form's find callbacks and the Launchers slots. The
 * lambdas fetch a dialog through its accessor when they are called, so binding opens nothing.
 * Several of them capture the form's pointer, so the form must stay alive while they are bound.
 * Unbinding empties the global slots, while the three find callbacks set on the form itself stay
 * with it.
 */
#include "mainwindow/uMainDialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>

#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSettingVars.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "mainwindow/uAbout.h"
#include "mainwindow/uChangeFirstCluster.h"
#include "mainwindow/uCommunity.h"
#include "mainwindow/uFileExists.h"
#include "mainwindow/uFind.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uProperties.h"
#include "mainwindow/uRename.h"
#include "mainwindow/uSettings.h"
#include "mainwindow/uWhere.h"
#include "mainwindow/uPreview_MainWindow.h"
#include "preview/uPreview.h"
#include "wizard/uSaveProgress.h"

void BindMainDialogs(TfMain* Form) {
    OnAskRename = [](std::string& Name, bool IsFolder) { return fRename()->Ask(Name, IsFolder); };
    OnShowFileExists = AskFileExists;
    FAT.OnShowChangeFirstClusterForm = ShowChangeFirstClusterForm;
    // Each saving asks again about files with several candidate first clusters.
    OnResetChangeFirstCluster = [] {
        TfChangeFirstCluster* d = fChangeFirstCluster();
        d->cbDontShow->setChecked(false);
        d->intModalResult = 2;
    };

    // The find command: the dialog's filter and text.
    Form->OnShowFindDialog = [] { return fFind()->exec() == QDialog::Accepted; };
    Form->OnIsFileFind = [](const TFileInfo& f) { return fFind()->IsFileFind(f); };
    Form->OnGetFindText = [] { return fFind()->Text(); };

    Launchers.Settings = [Form] {
        TfSettings* d = fSettings();
        d->OnChangePreview = [Form] { ChangePreview(Form); };
        d->OnRepaintFileList = [Form] {
            // A view paints its rows in its viewport, so the viewport is what has to be updated;
            // findChildren also reaches the views nested inside the frames.
            for (QAbstractItemView* v : Form->findChildren<QAbstractItemView*>()) v->viewport()->update();
        };
        return d->exec() == QDialog::Accepted;
    };
    Launchers.About = [] { fAbout()->exec(); };
    // A found entry shows as a file; a drive's root folder as its drive; anything else
    // (the computer, the groups of the tree) as the computer.
    Launchers.Properties = [](int FileNumber, int DriveNumber, bool IsDeleted, const std::string& Location) {
        TPropertiesInfo info;
        info.DriveNumber = DriveNumber;
        info.IsFileDeleted = IsDeleted;
        info.Location = Location;
        if (!Files.IsWrongNumber(FileNumber)) {
            const TFileInfo& f = Files.List[size_t(FileNumber)].FileInfo;
            // The entry's own drive replaces the one handed in: file 12 on drive 2, asked for with
            // drive 0, reports drive 2. The deleted flag and the location stay as the caller gave
            // them.
            info.DriveNumber = f.aDriveNumber;
            if (TFiles::IsRootDir(f)) {
                info.PropertiesObject = poDrive;
            } else {
                info.PropertiesObject = poFile;
                info.FileNumber = FileNumber;
            }
        }
        return fProperties()->Run(info);
    };
    Launchers.Community = [] { fCommunity()->exec(); };
    Launchers.Where = [Form](std::function<bool()> HasLostAndFound, std::function<bool()> IsDeepAnalysed) {
        TfWhere* d = fWhere();
        // Both questions are set before exec so that the window can ask them while it is open. The
        // number returned at the end is what actWhereExecute compares with 1, 2 and 3.
        d->OnGetLostAndFound = std::move(HasLostAndFound);
        d->OnGetDeepAnalyse = std::move(IsDeepAnalysed);
        d->exec();
        // The where-are-my-files bar follows the window's check box.
        if (Form->actWhereBar && Form->actWhereBar->isChecked() != Settings.Main.WhereBar)
            Form->actWhereBar->setChecked(Settings.Main.WhereBar);
        return int(d->WhereAction());
    };
}

// An empty launcher makes the matching Has test of the action table false, so the next
// CheckActionsEnabled hides its command.
void UnbindMainDialogs() {
    OnAskRename = nullptr;
    OnShowFileExists = nullptr;
    FAT.OnShowChangeFirstClusterForm = nullptr;
    OnResetChangeFirstCluster = nullptr;
    Launchers.Settings = nullptr;
    Launchers.About = nullptr;
    Launchers.Properties = nullptr;
    Launchers.Community = nullptr;
    Launchers.Where = nullptr;
}
