/*
 * Connects the sector dialogs to the rest of the program and builds the button row they share.
 * InstallDiskTools fills the Launchers entries, each of which runs its dialog for a drive number
 * and returns what Run returns. AddDiskToolButtons creates the buttons and the help action but
 * leaves captions and the handlers for Action and Close to the dialog.
 */
#include "sectortools/uDiskTools.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "gui/uHelp.h"
#include "common/uSettingVars.h"
#include "gui/uLaunchers.h"
#include "sectortools/uCreateImage.h"
#include "sectortools/uCreateVirtualPartition.h"
#include "sectortools/uFindPartitions.h"

void InstallDiskTools() {
    TfCreateImage* image = CreateImageDialog();
    // Both callbacks go to Settings at the time of the call, so the dialog sees a folder changed
    // after installation.
    image->OnGetMountImageCreate = [] { return Settings.MountImage.Create; };
    image->OnSetMountImageCreate = [](const std::string& Folder) { Settings.MountImage.Create = Folder; };
    // Each launcher asks for its dialog when it is called instead of keeping a pointer, so it does
    // not depend on one instance staying alive.
    Launchers.CreateImage = [](int DriveNumber) { return CreateImageDialog()->Run(DriveNumber); };
    Launchers.FindPartitions = [](int DriveNumber) { return FindPartitionsDialog()->Run(DriveNumber); };
    Launchers.CreateVirtualPartition = [](int DriveNumber) { return CreateVirtualPartitionDialog()->Run(DriveNumber); };
}

TDiskToolButtons AddDiskToolButtons(QDialog* Dialog, QVBoxLayout* Layout, const char* Topic, const char* ActionName,
                                    const char* CloseName, bool Separator) {
    if (Separator) {
        auto* line = new QFrame(Dialog);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        Layout->addWidget(line);
    }
    // The struct only carries pointers; the dialog is the parent and deletes the widgets.
    TDiskToolButtons b;
    auto* row = new QHBoxLayout();
    b.Help = new QPushButton(Dialog);
    b.Help->setObjectName(QStringLiteral("btnHelp"));
    b.Action = new QPushButton(Dialog);
    b.Action->setObjectName(QLatin1String(ActionName));
    b.Action->setDefault(true);
    b.Close = new QPushButton(Dialog);
    b.Close->setObjectName(QLatin1String(CloseName));
    row->addWidget(b.Help);
    row->addStretch(1);
    row->addWidget(b.Action);
    row->addWidget(b.Close);
    Layout->addLayout(row);
    b.HelpAction = new QAction(Dialog);
    b.HelpAction->setShortcut(QKeySequence(Qt::Key_F1));
    // The F1 shortcut works only once the action belongs to a widget, here the dialog.
    Dialog->addAction(b.HelpAction);
    // Copied because the lambda below outlives this call and the caller's pointer may not.
    const std::string topic = Topic;
    const bool help = HelpTopicExists(topic);
    b.Help->setVisible(help);
    b.HelpAction->setEnabled(help);
    QObject::connect(b.HelpAction, &QAction::triggered, Dialog, [topic] { ShowHelpTopic(topic); });
    // The button goes through the action, so F1 and a click share one handler.
    QObject::connect(b.Help, &QPushButton::clicked, b.HelpAction, &QAction::trigger);
    return b;
}
