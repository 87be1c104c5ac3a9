// The main form: it opens with the drives in its tree, carries out the commands of the
// single-instance channel, re-reads the drives once after device arrivals, asks before it
// closes and leaves no engine slot bound when it is gone.
#include <QtTest>

#include <QHeaderView>
#include <QToolButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTreeView>

#include "platform/pDevices.h"
#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "gui/uFolderTreeModel.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"
#include "gui/uListViews.h"
#include "gui/uSystemIcons.h"
#include "gui/uProgress.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uAnalyseProgress.h"
#include "mainwindow/uDeepAnalyseMessage.h"
#include "mainwindow/uEventWaitThread.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uStatusBar.h"
#include "mainwindow/uSplash.h"
#include "mainwindow/uStartup.h"
#include "mainwindow/MainFormTestSession.h"

namespace {
TDriveInfo MakeDrive(int type, const char* name) {
    TDriveInfo d;
    d.DriveType = type;
    d.Caption = name;
    d.DriveLetter = name;
    d.Drive = std::string("/dev/") + name;
    d.BytesPerSector = 512;
    d.SectorsCount = 4096;
    return d;
}

QStringList TreeCaptions(QTreeView* tree) {
    QStringList out;
    QAbstractItemModel* m = tree->model();
    for (int g = 0; g < m->rowCount(); ++g) {
        const QModelIndex gi = m->index(g, 0);
        for (int r = 0; r < m->rowCount(gi); ++r) out << m->index(r, 0, gi).data().toString();
    }
    return out;
}
}  // namespace

class TestMainForm : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir devices;
    std::string channel;
    bool haveFixture = false;

    static bool Sh(const QString& dir, const QString& cmd) {
        return fixtures::Shell(dir.toStdString(), cmd.toStdString(), 30);
    }
    // A 64 MiB fixed disk with two FAT16 volumes (the first mounted at /) and an 8 MiB
    // removable stick with one FAT12 volume, described by the device root's manifest.
    bool MakeFixtureDevices() {
        const QString d = devices.path();
        if (!Sh(d, QStringLiteral("command -v sfdisk && command -v mkfs.fat"))) return false;
        return Sh(d, QStringLiteral("truncate -s 64M disk0.img && "
                                    "printf 'label: dos\\nstart=2048, size=16384, type=6\\nstart=18432, size=16384, type=6\\n' | sfdisk -q disk0.img && "
                                    "mkfs.fat -F 16 -s 2 --offset 2048 -n SYSTEM disk0.img 8192 && "
                                    "mkfs.fat -F 16 -s 2 --offset 18432 disk0.img 8192 && "
                                    "truncate -s 8M stick.img && printf 'label: dos\\nstart=2048, type=1\\n' | sfdisk -q stick.img && "
                                    "mkfs.fat -F 12 --offset 2048 -n STICK stick.img 7168 && "
                                    "printf '[sda]\\nkind=disk\\nfile=disk0.img\\nmodel=Fixture Disk\\n\\n"
                                    "[sda1]\\nkind=volume\\nparent=sda\\npartition=1\\nstart=2048\\nsize=16384\\nmount=/\\n\\n"
                                    "[sda2]\\nkind=volume\\nparent=sda\\npartition=2\\nstart=18432\\nsize=16384\\n\\n"
                                    "[sdb]\\nkind=disk\\nfile=stick.img\\nremovable=1\\n\\n"
                                    "[sdb1]\\nkind=volume\\nparent=sdb\\npartition=1\\nstart=2048\\nsize=14336\\nmount=/media/stick\\n' > devices.ini"));
    }

    std::unique_ptr<TfMain> OpenForm() {
        auto form = mainformtest::NewMainForm();
        form->show();
        mainformtest::WaitUntilLoaded(*form);
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        return form;
    }

private slots:
    void initTestCase() {
        // The channel of this run lives in a private runtime folder of its own.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        channel = CommandChannelPath();
        QVERIFY(QString::fromStdString(channel).startsWith(runtime.path()));
        // The program folder of this run: its settings file, and the language files beside it.
        QFile::link(QDir(qEnvironmentVariable("DAVENSIL_SOURCE_DIR")).filePath(QStringLiteral("Language")),
                    runtime.filePath(QStringLiteral("Language")));
        qputenv("DAVENSIL_APP_DIR", runtime.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", runtime.filePath(QStringLiteral("config")).toLocal8Bit());
        haveFixture = MakeFixtureDevices();
        davensil::platform::SetDeviceRoot(devices.path().toStdString());
        LoadLanguage("English");
    }
    void init() {
        if (!haveFixture) QSKIP("sfdisk or mkfs.fat is missing: no fixture devices");
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        IsAnalysing = IsRecovering = false;
        QCOMPARE(CommandMailslot.Open(channel), TCommandChannel::TOpenResult::First);
    }
    void cleanup() { CommandMailslot.Close(); }

    void opensWithTheDrivesInItsTree() {
        auto form = OpenForm();
        const QStringList tree = TreeCaptions(form->tvFolders);
        for (const char* want : {"SYSTEM (sda1)", "Local Disk (sda2)", "STICK (sdb1)", "Fixture Disk"})
            QVERIFY2(tree.contains(QLatin1String(want)), qPrintable(tree.join(QLatin1Char('|'))));
        // The tree starts with the Desktop; the groups of the drives view carry their counts.
        QCOMPARE(form->tvFolders->model()->index(0, 0).data().toString(), QStringLiteral("Desktop"));
        QCOMPARE(form->ViewCategory, vcDrives);
        const QModelIndex first = form->FileListFrame->Model()->index(0, 0);
        QCOMPARE(first.data().toString(), QStringLiteral("Hard Disk Drives (3)"));
        QVERIFY(!(first.flags() & Qt::ItemIsSelectable));
        // The keyboard starts in the file list's view that shows.
        QTRY_COMPARE(form->focusWidget(), static_cast<QWidget*>(form->FileListFrame->ActiveView()));
        QVERIFY(form->FileListFrame->ActiveView()->isVisible());
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("frPreview")));
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("frRecoveryList")));
        QVERIFY(form->findChild<QWidget*>(QStringLiteral("frDiskManager")));
        // A drive added later reaches the tree through the drive list's event.
        Drives.Add(MakeDrive(dtRemovableVolume, "sdc1"));
        QVERIFY(TreeCaptions(form->tvFolders).contains(QStringLiteral("sdc1")));
        QVERIFY(OnProcessMessages);
        QVERIFY(OnAnalyseProgress);
        QVERIFY(OnGetFileIconIndex);
        QVERIFY(OnRunProgress);
        QVERIFY(Folders.FolderTreeView);
    }

    void drivesShowTheIconOfTheirKind() {
        auto form = OpenForm();
        QVERIFY(IconHardDisk > 0 && IconRemovableDisk > 0);
        const auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
        const QImage hardDisk = picture(IconOfIndex(IconHardDisk));
        QVERIFY(hardDisk != picture(IconOfIndex(IconFile)));
        // Drive rows of the folder tree: volumes and disks by their media.
        QAbstractItemModel* m = form->tvFolders->model();
        int checked = 0;
        for (int g = 0; g < m->rowCount(); ++g) {
            const QModelIndex gi = m->index(g, 0);
            for (int r = 0; r < m->rowCount(gi); ++r) {
                const QModelIndex row = m->index(r, 0, gi);
                const QString caption = row.data().toString();
                const QImage shown = picture(row.data(Qt::DecorationRole).value<QIcon>());
                if (caption == QLatin1String("SYSTEM (sda1)") || caption == QLatin1String("Fixture Disk")) {
                    QCOMPARE(shown, hardDisk);
                    ++checked;
                } else if (caption == QLatin1String("STICK (sdb1)")) {
                    QCOMPARE(shown, picture(IconOfIndex(IconRemovableDisk)));
                    ++checked;
                }
            }
        }
        QCOMPARE(checked, 3);
        for (const TDriveInfo& d : Drives.List)
            if (d.DriveType == dtFixedVolume || d.DriveType == dtFixedDisk) QCOMPARE(d.DriveIcon, IconHardDisk);
    }

    void windowTextsComeFromTheLanguageFile() {
        QVERIFY(LoadFormTexts("Russian"));
        auto form = OpenForm();
        // Menus and actions take their captions from the per-window file.
        QCOMPARE(form->menuBar()->findChild<QMenu*>(QStringLiteral("miFile"))->title(), QString::fromStdString(Txt(Menu, 0)));
        QCOMPARE(form->actMountImage->text(), QString::fromStdString(Txt(Menu, 54)));
        QCOMPARE(form->actFindFile->toolTip(), QString::fromStdString(Txt(Menu, 19)));
        // The information panel describes a selected drive with captions of its own.
        int system = -1;
        for (size_t i = 0; i < Drives.List.size(); ++i)
            if (Drives.List[i].Caption == "SYSTEM (sda1)") system = int(i);
        QVERIFY(system >= 0);
        form->SelectDriveNode(system);
        form->ChangeHint();
        TfrStatusBar* sb = form->frStatusBar;
        QVERIFY(sb->StatusItems.size() >= 3);
        QCOMPARE(sb->arCaptions[0]->text().trimmed().isEmpty(), false);
        for (size_t r = 2; r < std::min<size_t>(sb->StatusItems.size(), 8); ++r) {
            QVERIFY2(!sb->StatusItems[r].sCaption.empty(), qPrintable(QString::number(r)));
            QCOMPARE(sb->arCaptions[r]->text().isEmpty(), false);
        }
        // The title's analysis percentage and the messages speak the same language.
        UpdateMainTitle(42);
        QVERIFY2(form->windowTitle().contains(QString::fromStdString(Txt(Main, 6)) + QStringLiteral(" 42%")), qPrintable(form->windowTitle()));
        UpdateMainTitle(0);
        // A switch re-labels the open window.
        SetLanguage("English");
        QCOMPARE(form->actMountImage->text(), QStringLiteral("Mount Image"));
        QCOMPARE(sb->Texts[12], Txt(StatusBar, 12));
        Settings = TSettings{};
        Settings.Main.Maximize = false;
    }

    // Every caption, menu title and hint the window shows follows a switch to Russian and
    // back; nothing English stays under Russian.
    void everyVisibleTextFollowsTheLanguage() {
        auto form = OpenForm();
        QMap<QString, QAction*> items;
        for (QAction* a : form->miLanguage->actions()) items.insert(a->data().toString(), a);
        QVERIFY(items.contains(QStringLiteral("Russian")) && items.contains(QStringLiteral("English")));
        // The texts a user sees: menu titles (also of the file list's menus), the visible
        // actions' captions and hints, the tool buttons' hints.
        const auto texts = [&] {
            QMap<QString, QString> out;
            QList<QMenu*> menus = form->findChildren<QMenu*>();
            for (QMenu* m : menus) {
                if (!m->menuAction()->isVisible() || m->title().isEmpty()) continue;
                out.insert(QStringLiteral("menu ") + m->objectName() + QLatin1Char(' ') + QString::number(quintptr(m)), m->title());
            }
            for (QAction* a : form->findChildren<QAction*>()) {
                if (!a->isVisible() || a->isSeparator() || a->menu() || a->objectName().isEmpty()) continue;
                // A caption shows in a menu or under a tool bar's picture.
                bool captionShown = false;
                for (QObject* o : a->associatedObjects()) {
                    if (qobject_cast<QMenu*>(o)) captionShown = true;
                    if (auto* t = qobject_cast<QToolBar*>(o); t && t->toolButtonStyle() != Qt::ToolButtonIconOnly) captionShown = true;
                }
                if (captionShown) out.insert(QStringLiteral("caption ") + a->objectName(), a->text());
                if (!a->toolTip().isEmpty() && a->toolTip() != a->text())
                    out.insert(QStringLiteral("hint ") + a->objectName(), a->toolTip());
            }
            for (QToolButton* b : form->findChildren<QToolButton*>())
                if (!b->objectName().isEmpty() && b->isVisible() && !b->toolTip().isEmpty())
                    out.insert(QStringLiteral("button ") + b->objectName(), b->toolTip());
            // The information panel's captions of the selected node (row 1 and the values
            // beside the captions are the system's own data: the computer's name, the user).
            for (int r : {0, 2, 3, 4, 5, 6, 7}) {
                QLabel* l = form->frStatusBar->arCaptions[size_t(r)];
                if (l->isVisibleTo(form.get()) && !l->text().isEmpty())
                    out.insert(QStringLiteral("panel ") + QString::number(r), l->text());
            }
            return out;
        };
        // Taken once the window has settled: the panel filled and the keyboard in the file
        // list (while the path box holds it at the start, Go's hint asks for a path).
        QTRY_VERIFY(!form->frStatusBar->arCaptions[2]->text().isEmpty() && !form->tmrtvFoldersChanged.isActive() &&
                    form->focusWidget() == form->FileListFrame->ActiveView());
        const QMap<QString, QString> english = texts();
        QVERIFY(english.contains(QStringLiteral("panel 0")) && english.contains(QStringLiteral("panel 2")));
        QVERIFY(english.size() > 40);
        items[QStringLiteral("Russian")]->trigger();
        QCOMPARE(CurrentLanguage, std::string("Russian"));
        // What the window re-labels after the switch has come (the same texts are shown).
        // What differs between two sets of texts, named one by one (a whole map is cut short
        // in a failure message).
        // Texts missing or extra come first, the changed ones (with KeysOnly, not at all).
        const auto differences = [](const QMap<QString, QString>& Got, const QMap<QString, QString>& Want, bool KeysOnly = false) {
            QStringList out;
            for (auto it = Want.begin(); it != Want.end(); ++it)
                if (!Got.contains(it.key())) out << QStringLiteral("missing %1 (%2)").arg(it.key(), it.value());
            for (auto it = Got.begin(); it != Got.end(); ++it)
                if (!Want.contains(it.key())) out << QStringLiteral("extra %1 (%2)").arg(it.key(), it.value());
            for (auto it = Want.begin(); it != Want.end() && !KeysOnly; ++it)
                if (Got.contains(it.key()) && Got.value(it.key()) != it.value())
                    out << QStringLiteral("%1: \"%2\", not \"%3\"").arg(it.key(), Got.value(it.key()), it.value());
            return out.join(QStringLiteral("; "));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(texts().keys() == english.keys(), qPrintable(differences(texts(), english, true)), 30000);
        const QMap<QString, QString> russian = texts();
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
        for (auto it = english.begin(); it != english.end(); ++it) {
            // The language menu's items are the languages' own names.
            if (it.key().startsWith(QLatin1String("caption ")) && it.value() == QLatin1String("English")) continue;
            QVERIFY2(russian.contains(it.key()), qPrintable(it.key()));
            QVERIFY2(russian.value(it.key()) != it.value(), qPrintable(it.key() + QStringLiteral(": ") + it.value()));
            QString t = russian.value(it.key());
            t.remove(QStringLiteral("Tolvar Davensil"));
            QVERIFY2(!latin.match(t).hasMatch(), qPrintable(it.key() + QStringLiteral(": ") + russian.value(it.key())));
        }
        items[QStringLiteral("English")]->trigger();
        QCOMPARE(CurrentLanguage, std::string("English"));
        QTRY_VERIFY2_WITH_TIMEOUT(texts() == english, qPrintable(differences(texts(), english)), 30000);

        // Windows open at the switch follow it too: the deep-analysis question, the busy
        // window and the analysis progress.
        TfDeepAnalyseMessage deep(form.get());
        TfProgress busy(form.get());
        TfAnalyseProgress progress(form.get());
        deep.ChangeLanguage();
        busy.ChangeLanguage();
        progress.ChangeLanguage();
        deep.show();
        busy.show();
        progress.show();
        const QStringList before = {deep.lblInfo->text(), deep.btnCancel->text(), busy.btnCancel->text(),
                                    progress.lblInfo->text()};
        items[QStringLiteral("Russian")]->trigger();
        const QStringList after = {deep.lblInfo->text(), deep.btnCancel->text(), busy.btnCancel->text(),
                                   progress.lblInfo->text()};
        for (int i = 0; i < before.size(); ++i) {
            QVERIFY2(after[i] != before[i] && !latin.match(after[i]).hasMatch(), qPrintable(before[i] + QStringLiteral(" -> ") + after[i]));
        }
        items[QStringLiteral("English")]->trigger();
        QCOMPARE(deep.lblInfo->text(), before[0]);
    }

    // Go's hint says what Enter does in the path box while the box has the keyboard: go to
    // the typed path. Once the keyboard leaves the box (Escape, as a click elsewhere), the
    // button refreshes the folder again, says so, and the box shows the folder's path.
    void pathBoxHintFollowsTheKeyboard() {
        auto form = OpenForm();
        QTRY_VERIFY(form->focusWidget() == form->FileListFrame->ActiveView());
        const QString shown = form->cbPath->currentText();
        const QString refresh = shown.isEmpty() ? QStringLiteral("Refresh") : QStringLiteral("Refresh ") + shown;
        QCOMPARE(form->actRefresh->toolTip(), refresh);
        QTest::mouseClick(form->cbPath->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(form->cbPath->hasFocus());
        QTest::keyClicks(form->cbPath, QStringLiteral("/nowhere"));
        QCOMPARE(form->cbPath->currentText(), shown + QStringLiteral("/nowhere"));
        QCOMPARE(form->actRefresh->toolTip(), QStringLiteral("Go to ") + shown + QStringLiteral("/nowhere"));
        QTest::keyClick(form->cbPath, Qt::Key_Escape);
        QTRY_VERIFY(!form->cbPath->hasFocus());
        QCOMPARE(form->actRefresh->toolTip(), refresh);
        QCOMPARE(form->cbPath->currentText(), shown);
    }

    // The drives view's column widths outlive the program.
    void drivesViewColumnWidthsAreKept() {
        const QString file = runtime.filePath(QStringLiteral("config/Tolvar Davensil 3.9/Settings.ini"));
        QFile::remove(file);
        {
            auto form = OpenForm();
            QCOMPARE(form->ViewCategory, vcDrives);
            form->actView[vsDetails]->trigger();
            QHeaderView* h = form->FileListFrame->DetailsView()->header();
            h->resizeSection(1, 133);
            h->resizeSection(2, 97);
            // A files view in between has widths of its own.
            form->FileListFrame->ChangeViewCategory(vcFiles);
            form->FileListFrame->ChangeViewCategory(vcDrives);
            // Closed in another style: the hidden details view's widths are not the ones kept.
            form->actView[vsLargeIcons]->trigger();
            form->FCanAskOnClose = false;
            QVERIFY(form->close());
        }
        Settings = TSettings{};
        LoadSettings();
        QCOMPARE(Settings.FileListDisks.ColumnWidths[1], 133);
        QCOMPARE(Settings.FileListDisks.ColumnWidths[2], 97);
        auto again = OpenForm();
        QCOMPARE(again->ViewCategory, vcDrives);
        QCOMPARE(again->FileListFrame->ViewStyle, int(vsLargeIcons));
        again->actView[vsDetails]->trigger();
        QHeaderView* h = again->FileListFrame->DetailsView()->header();
        QCOMPARE(h->sectionSize(1), 133);
        QCOMPARE(h->sectionSize(2), 97);
        Settings = TSettings{};
        Settings.Main.Maximize = false;
    }

    void languageMenuSwitchesAndRestartsOnlyForTheOtherDirection() {
        auto form = OpenForm();
        QMap<QString, QAction*> items;
        for (QAction* a : form->miLanguage->actions()) items.insert(a->data().toString(), a);
        QVERIFY(items.contains(QStringLiteral("Russian")) && items.contains(QStringLiteral("Arabic")));
        QCOMPARE(CurrentLanguage, std::string("English"));
        // Same direction: the switch happens at once.
        items[QStringLiteral("Russian")]->trigger();
        QCOMPARE(CurrentLanguage, std::string("Russian"));
        QCOMPARE(Settings.Main.Language, std::string("Russian"));
        QCOMPARE(form->actMountImage->text(), QString::fromStdString(Txt(Menu, 54)));
        QVERIFY(items[QStringLiteral("Russian")]->isChecked());
        // The engine's lists and the tree's groups follow.
        QStringList groups;
        for (int g = 0; g < form->tvFolders->model()->rowCount(); ++g) groups << form->tvFolders->model()->index(g, 0).data().toString();
        QVERIFY2(groups.contains(QString::fromStdString(Txt(e_General, 15))), qPrintable(groups.join(QLatin1Char('|'))));
        QVERIFY(Txt(e_General, 15) != "Computer");
        // Qt's own buttons of the message boxes speak the language too.
        {
            QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QString::fromUtf8("Да"));
            QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QString::fromUtf8("Нет"));
        }
        // The recovery list's toggle keeps its arrow: no caption appears in its place.
        auto* toggle = form->findChild<QToolButton*>(QStringLiteral("sbtnMenuShow"));
        QVERIFY(toggle);
        QVERIFY(!toggle->icon().isNull());
        QCOMPARE(toggle->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // The other direction asks first; Cancel keeps everything.
        int asked = 0;
        TPromptResult answer = TPromptResult::Cancel;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string&) {
            ++asked;
            return answer;
        };
        items[QStringLiteral("Arabic")]->trigger();
        QCOMPARE(asked, 1);
        QCOMPARE(Settings.Main.Language, std::string("Russian"));
        QVERIFY(items[QStringLiteral("Russian")]->isChecked());
        QVERIFY(form->isVisible());
        QVERIFY(!RestartAfterExit);
        // OK stores the language and closes the window for a restart, without the close question.
        answer = TPromptResult::Ok;
        items[QStringLiteral("Arabic")]->trigger();
        QCOMPARE(asked, 2);
        QCOMPARE(Settings.Main.Language, std::string("Arabic"));
        QVERIFY(RestartAfterExit);
        QVERIFY(!form->isVisible());
        RestartAfterExit = false;
        OnPrompt = nullptr;
        LoadLanguage("English");
        LoadFormTexts("English");
        Settings = TSettings{};
        Settings.Main.Maximize = false;
    }

    void channelCommandSelectsADrive() {
        auto form = OpenForm();
        QVERIFY(TCommandChannel::Send(channel, "drive_sda2"));
        QTRY_COMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Local Disk (sda2)"));
        QCOMPARE(form->AutoplayLetter, QString());
        // An unknown name says so and changes nothing; the bare prefix is no command.
        std::vector<std::string> said;
        const auto savedPrompt = OnPrompt;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            said.push_back(text);
            return TPromptResult::Ok;
        };
        form->RunCommand(QStringLiteral("drive_x"));
        form->RunCommand(QStringLiteral("drive_/dev/nothing"));
        form->RunCommand(QStringLiteral("drive_"));
        OnPrompt = savedPrompt;
        QCOMPARE(said, (std::vector<std::string>{"No drive matches \"x\".", "No drive matches \"/dev/nothing\"."}));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Local Disk (sda2)"));
        // A mount point, a device name in capitals after the prefix, one character.
        form->RunCommand(QStringLiteral("drive_/media/stick"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("STICK (sdb1)"));
        form->RunCommand(QStringLiteral("DRIVE_sda1"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("SYSTEM (sda1)"));
        form->RunCommand(QStringLiteral("drive_S"));  // names are stored in lower case
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("SYSTEM (sda1)"));
        // The root folder's mount point.
        form->RunCommand(QStringLiteral("drive_sdb1"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("STICK (sdb1)"));
        form->RunCommand(QStringLiteral("drive_/"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("SYSTEM (sda1)"));
    }

    void aDevicePathSelectsTheWholeDevice() {
        // The disk's own path selects the disk, as its kernel name does, never a volume
        // read through it; "/dev/" and a volume's kernel name select that volume.
        auto form = OpenForm();
        // Selecting a whole disk asks whether to analyse it deeply: no.
        form->OnAskDeepAnalyse = [] { return false; };
        std::string disk;
        for (const TDriveInfo& d : Drives.List)
            if (d.Caption == "Fixture Disk") disk = d.Drive;
        QVERIFY(!disk.empty());
        form->RunCommand(QStringLiteral("drive_sda2"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Local Disk (sda2)"));
        form->RunCommand(QStringLiteral("drive_") + QString::fromStdString(disk));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Fixture Disk"));
        form->RunCommand(QStringLiteral("drive_/dev/sda2"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Local Disk (sda2)"));
        form->RunCommand(QStringLiteral("drive_sda"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Fixture Disk"));
        form->RunCommand(QStringLiteral("drive_/dev/sdb1"));
        QCOMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("STICK (sdb1)"));
    }

    void aRefusedImageHandedOverSaysWhy() {
        // An image the program refuses, handed over as a second start hands it: the running
        // window says why, and lists nothing new.
        QFile small(runtime.filePath(QStringLiteral("tiny.img")));
        QVERIFY(small.open(QIODevice::WriteOnly));
        QVERIFY(small.write(QByteArray(100, 'x')) == 100);
        small.close();
        QVERIFY(QDir(runtime.path()).mkpath(QStringLiteral("folder.img")));
        auto form = OpenForm();
        const int before = Drives.Count();
        std::vector<std::string> said;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            said.push_back(text);
            return TPromptResult::Ok;
        };
        QVERIFY(TCommandChannel::Send(channel, "dsk_file " + small.fileName().toStdString()));
        QTRY_COMPARE(said.size(), size_t(1));
        QVERIFY2(said[0].find("tiny.img") != std::string::npos, said[0].c_str());
        QVERIFY(TCommandChannel::Send(channel, "dsk_file " + runtime.filePath(QStringLiteral("folder.img")).toStdString()));
        QTRY_COMPARE(said.size(), size_t(2));
        QVERIFY2(said[1].find("folder.img") != std::string::npos, said[1].c_str());
        // A compressed image whose header does not hold.
        QFile dsk(runtime.filePath(QStringLiteral("broken.dsk")));
        QVERIFY(dsk.open(QIODevice::WriteOnly));
        QVERIFY(dsk.write(QByteArray("DSK FILE") + QByteArray(4088, '\xff')) == 4096);
        dsk.close();
        QVERIFY(TCommandChannel::Send(channel, "dsk_file " + dsk.fileName().toStdString()));
        QTRY_COMPARE(said.size(), size_t(3));
        QVERIFY2(said[2].find("broken.dsk") != std::string::npos, said[2].c_str());
        QCOMPARE(Drives.Count(), before);
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    }

    void ownArgumentIsCarriedOutOnceShown() {
        auto form = mainformtest::NewMainForm();
        form->StartCommand = QStringLiteral("drive_sda2");
        form->HasStartCommand = true;
        form->show();
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        QTRY_COMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Local Disk (sda2)"));
        QCOMPARE(form->AutoplayLetter, QString());
    }

    // Two images of the same name from two folders are named apart in the tree, and pointing
    // at either names its whole path.
    void imagesOfTheSameNameAreToldApart() {
        QStringList images;
        for (const char* folder : {"first", "second"}) {
            QVERIFY(QDir(runtime.path()).mkpath(QString::fromLatin1(folder)));
            images << runtime.filePath(QString::fromLatin1(folder) + QStringLiteral("/card.img"));
            QFile f(images.back());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Under 4 MiB: a blank image of 4 MiB or more lists its unallocated space too.
            QVERIFY(f.resize(2 * 1024 * 1024));
        }
        auto form = OpenForm();
        std::vector<int> numbers;
        for (const QString& image : images) {
            form->RunCommand(QStringLiteral("dsk_file ") + image);
            QTRY_COMPARE(QString::fromStdString(Drives.List.back().Drive), image);
            numbers.push_back(Drives.Count() - 1);
        }
        // Each is named by the nearest folder that tells it apart, and its hint names its path.
        QStringList names, hints;
        for (int number : numbers) {
            const int node = Folders.GetDriveRootNode(number);
            QVERIFY(node);
            const QModelIndex index = form->FolderTreeModel->IndexOfNode(node);
            names << index.data(Qt::DisplayRole).toString();
            hints << index.data(Qt::ToolTipRole).toString();
        }
        QCOMPARE(names, QStringList({QStringLiteral("card.img (.../first)"), QStringLiteral("card.img (.../second)")}));
        QCOMPARE(hints, images);
    }

    void secondStartMountsAnImageInTheFirst() {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../davensil"));
        if (!QFileInfo(program).isExecutable()) QSKIP("the program was not built");
        const QString image = runtime.filePath(QStringLiteral("card.img"));
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Under 4 MiB: a blank image of 4 MiB or more lists its unallocated space too.
            QVERIFY(f.resize(2 * 1024 * 1024));
        }
        auto form = OpenForm();
        const int before = Drives.Count();
        QProcess second;
        second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        second.start(program, {QStringLiteral("dsk_file ") + image});
        QVERIFY(second.waitForFinished(900000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(Drives.Count(), before + 1);
        QCOMPARE(QString::fromStdString(Drives.List.back().Drive), image);
        QTRY_VERIFY(TreeCaptions(form->tvFolders).contains(QStringLiteral("card.img")));
        // A second start without an argument only brings the first to the front.
        second.start(program, {});
        QVERIFY(second.waitForFinished(900000));
        QCOMPARE(second.exitCode(), 0);
        QTest::qWait(300);
        QCOMPARE(Drives.Count(), before + 1);
    }

    void commandsDuringAnAnalysisWait() {
        auto form = OpenForm();
        IsAnalysing = true;
        QVERIFY(TCommandChannel::Send(channel, "drive_sda1"));
        QTRY_COMPARE(CommandMailslot.PendingCount(), size_t(1));
        QTest::qWait(300);
        QVERIFY(form->tvFolders->currentIndex().data().toString() != QStringLiteral("SYSTEM (sda1)"));
        QCOMPARE(CommandMailslot.PendingCount(), size_t(1));  // kept for a later signal
        IsAnalysing = false;
        QVERIFY(TCommandChannel::Send(channel, "drive_sda2"));
        // Each signal reads the oldest waiting message; both are carried out in turn.
        QTRY_COMPARE(CommandMailslot.PendingCount(), size_t(0));
        QTRY_COMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Local Disk (sda2)"));
    }

    void commandsWaitForAnOpenMessageBox() {
        auto form = OpenForm();
        // A message box of the program is open when a second start hands over a command: the
        // command waits until the box is closed, then runs.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tolvar Davensil 3.9"), QStringLiteral("Wait"),
                        QMessageBox::Ok, form.get());
        QString shownWhileOpen;
        bool sent = false;
        QElapsedTimer since;
        QTimer step;
        connect(&step, &QTimer::timeout, [&] {
            if (!box.isVisible()) return;
            if (!sent) {
                sent = TCommandChannel::Send(channel, "drive_sda2");
                since.start();
                return;
            }
            if (since.elapsed() < 600) return;
            shownWhileOpen = form->tvFolders->currentIndex().data().toString();
            box.accept();
        });
        step.start(20);
        box.exec();
        step.stop();
        QVERIFY(sent);
        QVERIFY(shownWhileOpen != QStringLiteral("Local Disk (sda2)"));
        QTRY_COMPARE(form->tvFolders->currentIndex().data().toString(), QStringLiteral("Local Disk (sda2)"));
        QTRY_VERIFY(!IsAnalysing && !form->IsAnalyseProgressShowing());
    }

    void silentCommandsSaySo() {
        auto form = OpenForm();
        QStringList said;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            said << QString::fromStdString(text);
            return TPromptResult::Ok;
        };
        // A second start naming an image that is not there.
        const int before = Drives.Count();
        const QString missing = runtime.filePath(QStringLiteral("no such image.dsk"));
        QVERIFY(TCommandChannel::Send(channel, "dsk_file " + missing.toStdString()));
        QTRY_COMPARE(said.size(), 1);
        QCOMPARE(said[0], QStringLiteral("The disk image %1 cannot be opened: there is no such file.").arg(missing));
        QCOMPARE(Drives.Count(), before);
        // Help > Feedback where nothing opens a web address: the desktop's opener (the test's
        // own, whatever this machine has installed) is handed the address and ends with status 3.
        said.clear();
        QVERIFY(bool(OnOpenDocument));
        const TFakeOpener opener(3);
        QVERIFY(opener.Ready);
        const QString support = QString::fromStdString(GetSupportPageUrl());
        form->actFeedback->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, 30000);
        QVERIFY2(said[0].startsWith(support + QStringLiteral(" could not be opened")) && said[0].contains(QStringLiteral("(status 3)")),
                 qPrintable(said[0]));
        QCOMPARE(opener.Opened(), QStringList{support});
    }

    void deviceArrivalsReadTheDrivesOnce() {
        auto form = OpenForm();
        IsAnalysing = true;
        form->DeviceArrived();
        form->DeviceArrived();
        QTest::qWait(250);
        form->DeviceArrived();
        QCOMPARE(form->DeviceRefreshCount, 0);
        QTest::qWait(300);
        QCOMPARE(form->DeviceRefreshCount, 0);  // waits for the analysis
        IsAnalysing = false;
        QTRY_COMPARE_WITH_TIMEOUT(form->DeviceRefreshCount, 1, 30000);
        QTest::qWait(1300);
        QCOMPARE(form->DeviceRefreshCount, 1);
    }

    void devicePluggedInReachesTheTree() {
        auto form = OpenForm();
        QFile manifest(devices.filePath(QStringLiteral("devices.ini")));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        const QByteArray original = manifest.readAll();
        manifest.close();
        QVERIFY(Sh(devices.path(), QStringLiteral("truncate -s 4M second.img")));
        // The device table's monitor sees the manifest rewritten as a device arriving.
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(original + "\n[sdc]\nkind=disk\nfile=second.img\nremovable=1\nmodel=Second Stick\n");
        manifest.close();
        QTRY_VERIFY_WITH_TIMEOUT(TreeCaptions(form->tvFolders).contains(QStringLiteral("Second Stick")), 30000);
        QCOMPARE(form->DeviceRefreshCount, 1);
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(original);
        manifest.close();
    }

    void closingAsksAndUnbinds() {
        auto form = OpenForm();
        int asked = 0;
        OnPrompt = [&](TPromptKind kind, TPromptButtons buttons, const std::string&, const std::string&) {
            ++asked;
            [&] {
                QCOMPARE(int(kind), int(TPromptKind::Question));
                QCOMPARE(int(buttons), int(TPromptButtons::OkCancel));
            }();
            return asked == 1 ? TPromptResult::Cancel : TPromptResult::Ok;
        };
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(CommandMailslot.IsOpen());
        IsAnalysing = true;
        QVERIFY(form->close());
        QCOMPARE(asked, 2);
        QVERIFY(!IsAnalysing);
        QVERIFY(!CommandMailslot.IsOpen());  // the channel is closed with the form
        form.reset();
        QVERIFY(!Drives.OnAdded);
        QVERIFY(!Drives.OnDeleted);
        QVERIFY(!Drives.OnBeforeDeleted);
        QVERIFY(!Drives.OnBeforeFill);
        QVERIFY(!Drives.OnShowMounted);
        QVERIFY(!OnAnalyseProgress);
        QVERIFY(!OnAnalysingStatusChanged);
        QVERIFY(!OnProcessMessages);
        QVERIFY(!OnRunProgress);
        QVERIFY(!OnOpenDocument);
        QVERIFY(!OnGetFileIconIndex);
        QVERIFY(!Files.OnGetIsMasterShowing);
        QVERIFY(!Folders.FolderTreeView);
        QVERIFY(!Folders.OnGetIsAnalyseProgressShowing);
        QVERIFY(!Drives.OnPartRecDriveCaptionChanged);
        // The engine may go on without a form.
        Drives.Add(MakeDrive(dtFixedVolume, "sdc1"));
        ProcessMessages();
    }

    void closingStoresTheLayoutAndReopeningRestoresIt() {
        // The settings go to the configuration folder the environment names, never to the
        // program folder.
        const QString file = runtime.filePath(QStringLiteral("config/Tolvar Davensil 3.9/Settings.ini"));
        QFile::remove(file);
        {
            auto form = OpenForm();
            form->setWindowState(Qt::WindowNoState);
            form->setGeometry(60, 70, 1000, 700);
            QTRY_COMPARE(form->size(), QSize(1000, 700));
            // The panes of the right panel, as their windows hand them over.
            form->SetPane(TfMain::paPreview, new QLabel(QStringLiteral("preview")));
            form->SetPane(TfMain::paRecoveryList, new QLabel(QStringLiteral("recovery list")));
            form->pnMain->setSizes({250, 500, 230});
            form->actPreview->trigger();  // the preview off
            QVERIFY(!form->blnPreview);
            const QList<int> sizes = form->pnMain->sizes();
            QVERIFY(form->close());
            QVERIFY(QFile::exists(file));
            QVERIFY(!QFile::exists(runtime.filePath(QStringLiteral("Settings.ini"))));
            QCOMPARE(Settings.Main.TreeWidth, sizes[0]);
            QCOMPARE(Settings.Main.RightPanelsWidth, sizes[2]);
        }
        const int tree = Settings.Main.TreeWidth;
        const int right = Settings.Main.RightPanelsWidth;
        Settings = TSettings{};
        QCOMPARE(Settings.Main.TreeWidth, 280);
        LoadSettings();
        QCOMPARE(Settings.Main.Width, 1000);
        QCOMPARE(Settings.Main.Height, 700);
        QVERIFY(!Settings.Main.Maximize);
        QVERIFY(!Settings.Preview.IsOn);
        auto again = OpenForm();
        again->SetPane(TfMain::paPreview, new QLabel(QStringLiteral("preview")));
        again->SetPane(TfMain::paRecoveryList, new QLabel(QStringLiteral("recovery list")));
        QCOMPARE(again->size(), QSize(1000, 700));
        QCOMPARE(again->pnMain->sizes()[0], tree);
        QCOMPARE(again->pnMain->sizes()[2], right);
        QVERIFY(!again->blnPreview);
        QVERIFY(!again->frPreview->isVisible());
        QVERIFY(again->blnRecoveryList);
    }

    void maximisedWindowKeepsTheLastNormalPlacement() {
        auto form = OpenForm();
        form->setWindowState(Qt::WindowNoState);
        form->setGeometry(40, 50, 900, 640);
        QTRY_VERIFY(!form->tmrSetWindowPos.isActive());
        QTRY_COMPARE(Settings.Main.Width, 900);
        QCOMPARE(Settings.Main.Height, 640);
        QVERIFY(!Settings.Main.Maximize);
        form->showMaximized();
        QTRY_VERIFY(form->isMaximized());
        QTRY_VERIFY(Settings.Main.Maximize && !form->tmrSetWindowPos.isActive());
        QCOMPARE(Settings.Main.Width, 900);  // the normal placement stays
        QCOMPARE(Settings.Main.Height, 640);
        form->FCanAskOnClose = false;
        QVERIFY(form->close());
        QVERIFY(Settings.Main.Maximize);
        QCOMPARE(Settings.Main.Width, 900);
    }

    void placementOffTheScreenIsPulledBack() {
        Settings.Main.Left = 100000;
        Settings.Main.Top = 100000;
        Settings.Main.Width = 800;
        Settings.Main.Height = 600;
        mainformtest::ForgetEarlierWindows();
        TfMain form;
        OnPrompt = nullptr;
        QVERIFY(QGuiApplication::primaryScreen()->availableVirtualGeometry().intersects(form.geometry()));
    }

    void splashStaysAtLeastASecond() {
        fSplash = new TfSplash();
        fSplash->ShowNow();
        QElapsedTimer shown;
        shown.start();
        QPointer<TfSplash> splash(fSplash);
        // When it goes, however long the form took to come up.
        qint64 goneAfter = -1;
        connect(fSplash, &QObject::destroyed, this, [&] { goneAfter = shown.elapsed(); });
        auto form = OpenForm();
        QTRY_VERIFY_WITH_TIMEOUT(!splash, 30000);
        QVERIFY2(goneAfter >= SplashMinimumMs, qPrintable(QString::number(goneAfter)));
        QVERIFY(!fSplash);
    }

    void arabicTurnsTheLayoutBeforeTheFirstForm() {
        ApplyReadingDirection("Arabic");
        QVERIFY(IsRightToLeft);
        {
            mainformtest::ForgetEarlierWindows();
            TfMain form;
            QCOMPARE(form.layoutDirection(), Qt::RightToLeft);
            QCOMPARE(form.tvFolders->layoutDirection(), Qt::RightToLeft);
            OnPrompt = nullptr;
        }
        ApplyReadingDirection("English");
        QVERIFY(!IsRightToLeft);
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
    }

    void closingWithoutTheQuestion() {
        auto form = OpenForm();
        int asked = 0;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string&) {
            ++asked;
            return TPromptResult::Cancel;
        };
        form->FCanAskOnClose = false;
        QVERIFY(form->close());
        QCOMPARE(asked, 0);
    }
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
