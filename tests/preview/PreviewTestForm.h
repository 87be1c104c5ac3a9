// The main window as the preview tests drive it: opened with its prompts answered OK, a
// fixture image mounted through the program's own command and its root listed, and a row
// selected as a click does, waiting for the preview pane to finish its run.
#pragma once

#include <QtTest>

#include <memory>

#include "common/gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "preview/uPreview.h"
#include "preview/uPreviewLink.h"

// Runs a shell command in dir, its output discarded; true when it ended with status 0.
inline bool Sh(const QString& dir, const QString& cmd) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("{ ") + cmd + QStringLiteral("; } >/dev/null 2>&1")});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The file number of a found entry by name (case ignored); -1 when none.
inline int FileByName(const QString& Name) {
    for (int i = 0; i < Files.Count(); ++i)
        if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(Name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// The state every preview test starts from: default settings with the pane on, no drives,
// no found files, the preview link answering from them.
inline void ResetPreviewState() {
    Settings = TSettings{};
    Settings.Main.Maximize = false;
    Settings.Preview.IsOn = true;
    IsAnalysing = IsRecovering = IsSearching = false;
    Drives.List.clear();
    Files.List.clear();
    PreviewLink().ResetToDefaults();
}

inline std::unique_ptr<TfMain> OpenPreviewForm() {
    auto form = std::make_unique<TfMain>();
    form->show();
    QElapsedTimer t;
    t.start();
    while (form->FLoading && t.elapsed() < 5000) QTest::qWait(10);
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    return form;
}

// Mounts Image through the program's command, analyses it and lists its root; true once
// the file WaitFor is listed.
inline bool OpenFixtureImage(TfMain& form, const QString& Image, const QString& WaitFor) {
    const int before = Drives.Count();
    form.RunCommand(QStringLiteral("dsk_file ") + Image);
    if (Drives.Count() != before + 1) return false;
    const int root = Folders.GetDriveRootNode(Drives.Count() - 1);
    form.tvFolders->expand(form.FolderTreeModel->IndexOfNode(root));
    QElapsedTimer t;
    t.start();
    while ((Folders.NodeCanBeAnalysed(root) || IsAnalysing || form.IsAnalyseProgressShowing()) && t.elapsed() < 30000)
        QTest::qWait(20);
    form.SelectNode(root);
    t.restart();
    while (form.SelectedFolder != root && t.elapsed() < 5000) QTest::qWait(20);
    while (FileByName(WaitFor) < 0 && t.elapsed() < 10000) QTest::qWait(20);
    return FileByName(WaitFor) >= 0;
}

inline TfrPreview* PreviewPane(TfMain& form) { return form.frPreview->findChild<TfrPreview*>(); }

// Selects a row as a click does and waits for the pane to finish its run.
inline void SelectAndWait(TfMain& form, int FileNumber) {
    form.FileListFrame->SelectItem(FileNumber);
    TfrPreview_main* h = PreviewPane(form)->frPreview_main;
    QTRY_VERIFY_WITH_TIMEOUT(h->PreviewedFile.FileIndex == FileNumber && !h->PreviewedFile.IsPrepearing && !h->tmrPreview.isActive(),
                             20000);
}
