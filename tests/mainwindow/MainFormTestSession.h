// What the tests of the main window do as a user would, shared: the window opened as the
// program opens it (with the recovery wizard installed), the program's questions gathered,
// an image mounted through the program's own command and opened like a click on its
// expander, modal windows answered while a command runs, Recover walked through the
// wizard's saving pages, and the NTFS fixture image made.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uStatusBar.h"
#include "wizard/uRecoveryMaster.h"

namespace mainformtest {

// Calls Handler with the modal window that is up, every few milliseconds, while it lives.
class TAnswerer {
public:
    explicit TAnswerer(std::function<void(QWidget*)> handler) : FHandler(std::move(handler)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && w->isVisible() && !FBusy) {
                FBusy = true;
                FHandler(w);
                FBusy = false;
            }
        });
        FTimer.start(15);
    }

private:
    std::function<void(QWidget*)> FHandler;
    QTimer FTimer;
    bool FBusy = false;
};

// Waits until Form is done loading (its drives listed, its first view shown); the test fails
// with a message when it is still loading after Timeout milliseconds.
inline bool WaitUntilLoaded(TfMain& Form, int Timeout = 60000) {
    QElapsedTimer t;
    t.start();
    while (Form.FLoading && t.elapsed() < Timeout) QTest::qWait(10);
    if (!Form.FLoading) return true;
    QTest::qFail("the main window was still loading when the wait ran out", __FILE__, __LINE__);
    return false;
}

// A test program opens many windows one after another in one process, where the program
// opens one: a window made while none lives starts, as the program does, with no found
// files, folders or drives of an earlier window (its drive list is read anew, so an entry
// left behind would name by its old number the drive that now stands there, another
// device's on a machine with more of them).
inline void ForgetEarlierWindows() {
    if (fMain) return;
    Files.List.clear();
    Files.FoundCount = 0;
    Files.LostAndFoundNumbers.clear();
    Folders.List.clear();
    Folders.FoundCount = 0;
    Folders.DeepAnalyseDirAdded = false;
    Drives.Clear();
    Drives.Current = -1;
    Drives.FoundCount = 0;
    Drives.PartRecInfo = TPartRecInfo{};
}

// A main window made as the program makes it, not shown yet.
inline std::unique_ptr<TfMain> NewMainForm() {
    ForgetEarlierWindows();
    return std::make_unique<TfMain>();
}

// The main window as the program opens it (of Size when given), shown and done loading;
// the program's questions are answered OK.
inline std::unique_ptr<TfMain> OpenMainForm(QSize Size = {}) {
    auto form = NewMainForm();
    InstallRecoveryMaster();
    if (Size.isValid()) form->resize(Size);
    form->show();
    WaitUntilLoaded(*form);
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    return form;
}

// The same, with the texts of the program's questions gathered in Prompts.
inline std::unique_ptr<TfMain> OpenMainForm(QStringList& Prompts) {
    auto form = OpenMainForm();
    OnPrompt = [&Prompts](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        Prompts << QString::fromStdString(text);
        return TPromptResult::Ok;
    };
    return form;
}

// Mounts an image through the program's own command; its root node, 0 when it was not added.
// The image is the first drive the command adds (the unallocated space of a whole-disk image
// follows it).
inline int MountImage(TfMain& Form, const QString& Image) {
    const int before = Drives.Count();
    Form.RunCommand(QStringLiteral("dsk_file ") + Image);
    if (Drives.Count() <= before || Drives.List[size_t(before)].Drive != Image.toStdString()) return 0;
    return Folders.GetDriveRootNode(before);
}

// Waits until the calls queued on this thread so far have run and returned (also one that
// runs an event loop of its own); false when that took more than Timeout milliseconds.
inline bool RunQueuedCalls(int Timeout = 60000) {
    QObject marker;
    bool ran = false;
    QTimer::singleShot(0, &marker, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, Timeout);
}

// Waits for the analysis that opening Node queued to end, and for the calls it queued in
// turn; false when it did not end within Timeout milliseconds.
inline bool WaitForAnalysis(TfMain& Form, int Node, int Timeout = 120000) {
    QElapsedTimer t;
    t.start();
    const auto ended = [&] { return !Folders.NodeCanBeAnalysed(Node) && !IsAnalysing && !Form.IsAnalyseProgressShowing(); };
    return RunQueuedCalls(Timeout) && QTest::qWaitFor(ended, int(std::max<qint64>(0, Timeout - t.elapsed()))) &&
           RunQueuedCalls(Timeout) && ended();
}

// Opens a node the way a click on its expander does and waits for its analysis; false when
// it did not end within Timeout milliseconds.
inline bool OpenNode(TfMain& Form, int Node, int Timeout = 120000) {
    Form.tvFolders->expand(Form.FolderTreeModel->IndexOfNode(Node));
    return WaitForAnalysis(Form, Node, Timeout);
}

// Mounts an image and opens its root node; the node, 0 when the image was not added. The
// test fails with a message when the analysis did not end.
inline int MountAndOpen(TfMain& Form, const QString& Image) {
    const int root = MountImage(Form, Image);
    if (root && !OpenNode(Form, root))
        QTest::qFail(qPrintable(QStringLiteral("the analysis of %1 did not end").arg(Image)), __FILE__, __LINE__);
    return root;
}

// Mounts and opens an image, shows its root folder in the Details view (through the View
// menu's command) and selects its file named Name there; the file's number once the
// information panel describes it, -1 when a step did not come about.
inline int SelectFileInDetails(TfMain& Form, const QString& Image, const std::string& Name) {
    const int root = MountAndOpen(Form, Image);
    if (!root) return -1;
    Form.SelectNode(root);
    if (!QTest::qWaitFor([&] { return Form.SelectedFolder == root; }, 30000)) return -1;
    Form.actView[vsDetails]->trigger();
    int file = -1;
    for (int i = 0; i < Files.Count(); ++i)
        if (Files.List[size_t(i)].FileInfo.strName == Name) file = i;
    if (file < 0) return -1;
    Form.FileListFrame->SelectItem(file);
    const QString shown = QString::fromStdString(Name).left(12);
    const auto described = [&] {
        return std::any_of(Form.frStatusBar->arCaptions.begin(), Form.frStatusBar->arCaptions.end(),
                           [&](const QLabel* l) { return l && l->text().contains(shown); });
    };
    return QTest::qWaitFor(described, 30000) ? file : -1;
}

// Starts a recovery with the saving folder Out (by Start, else the Recover command) and walks
// the wizard: Next on the destination page (the folder chosen) and on the options page,
// Finish at the end. True when the end was reached and the saving is over.
inline bool RecoverThroughWizard(TfMain& Form, const QString& Out, const std::function<void()>& Start = {}) {
    Settings.Master_Recovery.Path = Out.toStdString();
    bool reached = false;
    std::function<void()> drive = [&] {
        TfRecoveryMaster* w = RecoveryMaster();
        if (w->isVisible() && w->ActivePage() == mpRecoverType && w->btnNext->isEnabled()) w->btnNext->click();
        if (w->isVisible() && w->ActivePage() == mpSaveOptions && w->btnNext->isEnabled()) w->btnNext->click();
        if (w->isVisible() && w->ActivePage() == mpFinish) {
            reached = true;
            w->btnNext->click();
            return;
        }
        QTimer::singleShot(10, drive);
    };
    QTimer::singleShot(0, drive);
    Form.CheckActionsEnabled();
    if (Start) {
        Start();
    } else {
        if (!Form.actRecovery->isEnabled()) return false;
        Form.actRecovery->trigger();
    }
    return reached && !IsRecovering;
}

// Runs Command (a click on a menu item or a button) and answers the file dialog it opens as
// a user does: the folder of Files, their names typed into the name box, Enter. Shown gets
// the name the dialog proposed. False when no file dialog came up.
inline bool ChooseInFileDialog(const std::function<void()>& Command, const QStringList& Files,
                               QString* Shown = nullptr) {
    bool answered = false;
    TAnswerer answer([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        auto* name = d ? d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name || answered) return;
        answered = true;
        if (Shown) *Shown = name->text();
        d->setDirectory(QFileInfo(Files.value(0)).absolutePath());
        QStringList names;
        for (const QString& f : Files) names << QFileInfo(f).fileName();
        name->setText(names.size() == 1 ? names.first() : QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
        QTest::keyClick(name, Qt::Key_Return);
    });
    Command();
    return answered;
}

// Writes a raw 2 MiB disk image without a file system, holding a JPEG (sector 64) and a PNG
// picture (sector 1024) of 64 x 48 pixels: a deep analysis carves both. False on failure.
inline bool WriteCarvablePicturesImage(const QString& Path) {
    QImage pic(64, 48, QImage::Format_RGB32);
    pic.fill(Qt::darkCyan);
    QByteArray jpg, png;
    QBuffer bj(&jpg), bp(&png);
    if (!bj.open(QIODevice::WriteOnly) || !pic.save(&bj, "JPG")) return false;
    if (!bp.open(QIODevice::WriteOnly) || !pic.save(&bp, "PNG")) return false;
    QByteArray disk(2 * 1024 * 1024, '\0');
    disk.replace(64 * 512, jpg.size(), jpg);
    disk.replace(1024 * 512, png.size(), png);
    QFile r(Path);
    return r.open(QIODevice::WriteOnly) && r.write(disk) == disk.size();
}

using fixtures::HaveNtfsFixtureTools;

// The main window's folder tree.
inline TFolderTree& FT() { return *Folders.FolderTreeView; }

// The drives listed on the file or device Drive (an image and its partitions and areas), the
// whole disk first.
inline std::vector<int> DrivesOn(const std::string& Drive) {
    std::vector<int> out;
    for (int i = 0; i < Drives.Count(); ++i)
        if (Drives.List[size_t(i)].Drive == Drive) out.push_back(i);
    return out;
}

// The child of Node whose text is Text; 0 when none.
inline int Child(int Node, const std::string& Text) {
    for (int c : FT().Children(Node))
        if (FT().Text(c) == Text) return c;
    return 0;
}

// Runs a shell command in Dir with its output dropped; true when it ended with status 0
// within Seconds.
inline bool Sh(const QString& Dir, const QString& Command, int Seconds = 60) {
    return fixtures::Shell(Dir.toStdString(), Command.toStdString(), Seconds);
}

}  // namespace mainformtest
