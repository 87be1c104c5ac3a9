// What the tests of the preview pane do as a user would, shared: the FAT fixture image made
// with mtools, the main window opened with the pane on, the image mounted, its root opened
// and listed, and a row selected in the file list until the pane has shown it.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <functional>
#include <future>

#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "preview/uPreview.h"
#include "preview/uPreviewLink.h"
#include "preview/uPreview_main.h"

namespace previewtest {

using mainformtest::OpenMainForm;

// Runs Work on a thread of its own, as the pane's decoders read a found file beside the
// window's thread, and gives what it returned.
template <class F>
auto Beside(F Work) {
    return std::async(std::launch::async, std::move(Work)).get();
}

// Runs a shell command in Dir with its output dropped; true when it ended with status 0.
inline bool Sh(const QString& Dir, const QString& Command) { return mainformtest::Sh(Dir, Command, 120); }

// Makes the FAT image Name in Dir (SizeMiB, FAT of FatBits, volume Label) holding the files
// Copied from Dir, then deletes Deleted in it; true when every step succeeded.
inline bool MakeFatImage(const QString& Dir, const QString& Name, int SizeMiB, int FatBits, const QString& Label,
                         const QStringList& Copied, const QStringList& Deleted = {}) {
    QString cmd = QStringLiteral("export MTOOLS_SKIP_CHECK=1; truncate -s %1M %2 && mkfs.fat -F %3 -n %4 %2 && "
                                 "for f in %5; do mcopy -i %2 $f ::/$f; done")
                      .arg(SizeMiB)
                      .arg(Name)
                      .arg(FatBits)
                      .arg(Label, Copied.join(QLatin1Char(' ')));
    for (const QString& f : Deleted) cmd += QStringLiteral(" && mdel -i %1 ::/%2").arg(Name, f);
    return Sh(Dir, cmd);
}

// The file number of a found entry by name (case ignored); -1 when none.
inline int FileByName(const char* Name) {
    for (int i = 0; i < Files.Count(); ++i)
        if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String(Name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The file number of a found entry whose name ends with Tail (case ignored); -1 when none.
inline int FileByTail(const char* Tail) {
    for (int i = 0; i < Files.Count(); ++i)
        if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).endsWith(QLatin1String(Tail), Qt::CaseInsensitive))
            return i;
    return -1;
}

// Default settings with the preview on, nothing mounted, found or running, the data link reset.
inline void ResetSession() {
    Settings = TSettings{};
    Settings.Main.Maximize = false;
    Settings.Preview.IsOn = true;
    IsAnalysing = IsRecovering = IsSearching = false;
    Drives.List.clear();
    Files.List.clear();
    PreviewLink().ResetToDefaults();
}

// Mounts Image through the program's command, opens its root as a click on its expander does,
// selects it and waits until Listed holds; false when the image was not added or Listed
// did not come true within ten seconds of the selection.
inline bool OpenImage(TfMain& Form, const QString& Image, const std::function<bool()>& Listed) {
    const int root = mainformtest::MountImage(Form, Image);
    if (!root) return false;
    mainformtest::OpenNode(Form, root, 120000);
    Form.SelectNode(root);
    QElapsedTimer t;
    t.start();
    while (Form.SelectedFolder != root && t.elapsed() < 60000) QTest::qWait(20);
    while (!Listed() && t.elapsed() < 120000) QTest::qWait(20);
    return Listed();
}

inline TfrPreview* Pane(TfMain& Form) { return Form.frPreview->findChild<TfrPreview*>(); }

// Selects a row as a click does and waits (Timeout milliseconds at most) for the pane to
// finish its run.
inline void Select(TfMain& Form, int FileNumber, int Timeout = 60000) {
    Form.FileListFrame->SelectItem(FileNumber);
    QTRY_VERIFY_WITH_TIMEOUT(Pane(Form)->frPreview_main->PreviewedFile.FileIndex == FileNumber &&
                                 !Pane(Form)->frPreview_main->PreviewedFile.IsPrepearing &&
                                 !Pane(Form)->frPreview_main->tmrPreview.isActive(),
                             Timeout);
}

}  // namespace previewtest
