// Drives as a user sees them listed and named: eighteen disks of generic names ("Disk 1" ..
// "Disk 18", as loop devices are named) stand in their numbered order in the folder tree, the
// Computer list and the wizard's drive page, in every language; a switch of language in the
// running window (View > Language) names every drive as a fresh start in that language does,
// the partitions and the unallocated area of a mounted image too, also after Refresh (F5);
// and the recovery list's buttons all stay in view at the window's default size; the
// wizard's drive page shows every name, type and size whole.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "gui/uMasterChooseDrive.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uRecoveryList.h"
#include "mainwindow/uStatusBar.h"
#include "mainwindow/uStartup.h"
#include "wizard/uRecoveryMaster.h"

namespace {

using namespace mainformtest;

constexpr int kDisks = 18;

// A 24 MiB disk image with an MBR of two partitions (sectors 2048 and 10240, 8192 sectors
// each) and 15 MiB unallocated behind them.
bool WriteCard(const QString& Path) {
    QByteArray bytes(24 << 20, '\0');
    const auto put32 = [&](int At, quint32 V) {
        for (int i = 0; i < 4; ++i) bytes[At + i] = char((V >> (8 * i)) & 0xFF);
    };
    const struct {
        quint32 First, Count;
        char Type;
    } parts[] = {{2048, 8192, 0x0C}, {10240, 8192, 0x07}};
    for (int p = 0; p < 2; ++p) {
        const int e = 446 + 16 * p;
        bytes[e + 4] = parts[p].Type;
        put32(e + 8, parts[p].First);
        put32(e + 12, parts[p].Count);
    }
    bytes[510] = char(0x55);
    bytes[511] = char(0xAA);
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The texts of the tree's nodes below the group named Group, in order.
QStringList TreeGroup(TfMain& Form, const std::string& Group) {
    QAbstractItemModel* m = Form.tvFolders->model();
    for (int g = 0; g < m->rowCount(); ++g) {
        const QModelIndex group = m->index(g, 0);
        if (group.data().toString() != QString::fromStdString(Group)) continue;
        QStringList out;
        for (int r = 0; r < m->rowCount(group); ++r) out << m->index(r, 0, group).data().toString();
        return out;
    }
    return {};
}

// Clicks the tree's group named Group, as a user does to see its drives listed.
void ClickGroup(TfMain& Form, const std::string& Group) {
    QAbstractItemModel* m = Form.tvFolders->model();
    for (int g = 0; g < m->rowCount(); ++g) {
        const QModelIndex group = m->index(g, 0);
        if (group.data().toString() != QString::fromStdString(Group)) continue;
        Form.tvFolders->scrollTo(group);
        QTest::mouseClick(Form.tvFolders->viewport(), Qt::LeftButton, {}, Form.tvFolders->visualRect(group).center());
        return;
    }
    QTest::qFail("the tree has no such group", __FILE__, __LINE__);
}

// The texts of every node of the tree that stands for a drive (its root), by drive number.
QMap<int, QString> TreeDriveNodes(TfMain& Form) {
    QMap<int, QString> out;
    for (int n = 0; n < Drives.Count(); ++n) {
        const int node = Folders.GetDriveRootNode(n);
        if (node <= 0) continue;
        out.insert(n, Form.FolderTreeModel->IndexOfNode(node).data().toString());
    }
    return out;
}

// The rows of the Computer list (the file list's drives view) as shown, group rows left out,
// with their drive numbers.
QList<QPair<int, QString>> ComputerList(TfMain& Form) {
    QList<QPair<int, QString>> out;
    TfrFileList* list = Form.FileListFrame;
    QAbstractItemModel* m = list->ActiveView()->model();
    for (int r = 0; r < m->rowCount() && r < int(list->ShownItems.size()); ++r) {
        const int file = list->ShownItems[size_t(r)].FileNumber;
        if (IsGroupRow(file) || Files.IsWrongNumber(file)) continue;
        out << qMakePair(Files.List[size_t(file)].FileInfo.aDriveNumber, m->index(r, 0).data().toString());
    }
    return out;
}

// The rows of the recovery wizard's drive page as shown (Master, Next), with their drive
// numbers; the wizard is closed again. Look, when given, is asked about the page shown until
// it answers true (or the page has been shown two seconds).
QList<QPair<int, QString>> WizardDrivePage(TfMain& Form, const std::function<bool(TfrmMasterChooseDrive*)>& Look = {}) {
    QList<QPair<int, QString>> out;
    bool read = false;
    int looked = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfRecoveryMaster* w = RecoveryMaster();
        if (!w || !w->isVisible() || read) return;
        if (w->ActivePage() == mpWelcome) {
            w->btnNext->click();
        } else if (w->ActivePage() == mpChooseDrive) {
            if (Look && !Look(w->frmMasterChooseDrive) && ++looked < 100) return;
            QStandardItemModel* m = w->frmMasterChooseDrive->DriveModel;
            for (int g = 0; g < m->rowCount(); ++g)
                for (int r = 0; r < m->item(g)->rowCount(); ++r) {
                    QStandardItem* row = m->item(g)->child(r);
                    out << qMakePair(row->data(Qt::UserRole + 1).toInt(), row->text());
                }
            read = true;
            QTimer::singleShot(0, w->btnClose, &QPushButton::click);
        }
    });
    poll.start();
    Form.CheckActionsEnabled();
    Form.actMaster->trigger();
    poll.stop();
    if (!read) QTest::qFail("the wizard's drive page was not reached", __FILE__, __LINE__);
    return out;
}

// The cells of the drive page's list that are not shown whole (cut short by their column, or
// standing beyond the list's edge); empty when every one is.
QStringList CutCells(TfrmMasterChooseDrive* Page) {
    QStringList cut;
    QTreeView* list = Page->lvMain;
    if (!list->isVisible()) return {QStringLiteral("the list is not shown")};
    QStandardItemModel* m = Page->DriveModel;
    for (int g = 0; g < m->rowCount(); ++g)
        for (int r = 0; r < m->item(g)->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c, m->index(g, 0));
                const QString text = i.data().toString();
                if (text.isEmpty()) continue;
                const QRect shown = list->visualRect(i);
                const int need = list->sizeHintForIndex(i).width();
                if (shown.width() < need || shown.left() < 0 || shown.left() + need > list->viewport()->width())
                    cut << QStringLiteral("\"%1\" has %2 px at %3 of %4, needs %5").arg(text).arg(shown.width()).arg(shown.left())
                               .arg(list->viewport()->width()).arg(need);
            }
    return cut;
}

// The physical disks among Rows, in their order.
QStringList Disks(const QList<QPair<int, QString>>& Rows) {
    QStringList out;
    for (const auto& [n, text] : Rows)
        if (Drives.IsPhysical(n) && !Drives.IsMounted(n)) out << text;
    return out;
}

// Empty when Shown holds the eighteen disks as numbered ("Disk 1 (...)", "Disk 2 (...)" ..
// in the language in use); else what is wrong.
QString NotNumbered(const QStringList& Shown) {
    QStringList want;
    for (int k = 1; k <= kDisks; ++k) want << QString::fromStdString(Fmt(Txt(e_Drives, 18), k)) + QStringLiteral(" (");
    if (Shown.size() != kDisks) return QStringLiteral("%1 disks shown: %2").arg(Shown.size()).arg(Shown.join(QLatin1String(" | ")));
    for (int k = 0; k < kDisks; ++k)
        if (!Shown[k].startsWith(want[k])) return QStringLiteral("row %1 is \"%2\": %3").arg(k + 1).arg(Shown[k], Shown.join(QLatin1String(" | ")));
    return {};
}

// What hides a button of the recovery list's command bar (the arrow of a tool bar too narrow
// for it among them); empty when every one is in view inside the pane.
QString HiddenRecoveryListButtons(TfMain& Form) {
    TfrRecoveryList* list = Form.RecoveryListFrame;
    if (!list || !list->isVisible()) return QStringLiteral("the recovery list is not shown");
    QStringList hidden;
    const auto inView = [&](QWidget* w) {
        return w && w->isVisible() && list->rect().contains(QRect(w->mapTo(list, QPoint(0, 0)), w->size()));
    };
    auto* commands = list->findChild<QToolBar*>(QStringLiteral("tbMenu01"));
    for (QAction* a : {list->actRecover, list->actDelete, list->actClear})
        if (!commands || !inView(commands->widgetForAction(a))) hidden << a->text();
    for (QToolButton* b : {list->tbtnView, list->tbtnSort})
        if (!inView(b)) hidden << b->objectName();
    for (QToolButton* arrow : list->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        if (arrow->isVisible()) hidden << QStringLiteral("an overflow arrow is shown");
    return hidden.join(QLatin1String(", "));
}

// Each drive's name by what it reads and where (a drive keeps no number across windows).
QMap<QString, QString> NamesByPlace() {
    QMap<QString, QString> out;
    for (const TDriveInfo& d : Drives.List)
        out.insert(QStringLiteral("%1 @%2 kind %3/%4").arg(QFileInfo(QString::fromStdString(d.Drive)).fileName()).arg(d.FirstSector)
                       .arg(d.DriveType).arg(int(d.ReceivedType)),
                   QString::fromStdString(d.Caption));
    return out;
}

QAction* LanguageItem(TfMain& Form, const QString& Name) {
    for (QAction* a : Form.miLanguage->actions())
        if (a->data().toString() == Name) return a;
    return nullptr;
}

// Clicks the Language menu's item of Language (of the same reading direction); true when it
// became the window's language.
bool SwitchLanguage(TfMain& Form, const QString& Language) {
    QAction* item = LanguageItem(Form, Language);
    if (!item) return false;
    item->trigger();
    return CurrentLanguage == Language.toStdString();
}

// A name as shown, without the marks that keep a left-to-right name in order.
QString Unmarked(QString Text) { return Text.remove(QChar(0x200E)).remove(QChar(0x200F)); }

// The top level of the folder tree: "G" for a node with a caption, "_" for a blank line.
QString TopLevelLines(TfMain& Form) {
    QString out;
    QAbstractItemModel* m = Form.tvFolders->model();
    for (int r = 0; r < m->rowCount(); ++r) out += m->index(r, 0).data().toString().isEmpty() ? QLatin1Char('_') : QLatin1Char('G');
    return out;
}

// The number of objects the information panel counts for the group shown; -1 when it names none.
int PanelObjects(TfMain& Form) {
    for (const TStatusItem& i : Form.frStatusBar->StatusItems)
        if (i.sCaption == Txt(Form.frStatusBar->Texts, 29)) return QString::fromStdString(i.sValue).toInt();
    return -1;
}

}  // namespace

class TestDriveNames : public QObject {
    Q_OBJECT

    QTemporaryDir runtime, work;
    QString card;

    QString Dev(const QString& Name) const { return work.filePath(QStringLiteral("devices/") + Name); }

    // The window and its lists, grabbed to Name.png when DAVENSIL_DRIVE_NAME_SHOTS names a folder.
    static void Shot(TfMain& Form, const QString& Name) {
        const QString folder = qEnvironmentVariable("DAVENSIL_DRIVE_NAME_SHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        Form.grab().save(QDir(folder).filePath(Name + QStringLiteral(".png")));
    }

    // The window as the program starts it in the language its settings hold.
    std::unique_ptr<TfMain> FreshStart() {
        SettleInterfaceLanguage();
        Settings.Master.ShowOnStartup = false;
        return OpenMainForm();
    }

    // Every drive's name in the tree and the Computer list is its caption; empty when so.
    static QString NamesNotShown(TfMain& Form) {
        QStringList wrong;
        const QMap<int, QString> nodes = TreeDriveNodes(Form);
        for (int n = 0; n < Drives.Count(); ++n) {
            const QString caption = QString::fromStdString(Drives.List[size_t(n)].Caption);
            // A name of the other direction stands between marks that keep its letters in order.
            QString shown = nodes.value(n);
            shown.remove(QChar(0x200E)).remove(QChar(0x200F));
            if (shown != caption) wrong << QStringLiteral("tree \"%1\" for \"%2\"").arg(nodes.value(n), caption);
        }
        for (auto [n, text] : ComputerList(Form))
            if (text.remove(QChar(0x200E)).remove(QChar(0x200F)) != QString::fromStdString(Drives.List[size_t(n)].Caption)) wrong << QStringLiteral("Computer list \"%1\"").arg(text);
        return wrong.join(QLatin1String("; "));
    }

private slots:
    void initTestCase() {
        QVERIFY(runtime.isValid() && work.isValid());
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        // Eighteen disks of no model, as loop devices are, in the kernel's order.
        QByteArray manifest;
        for (int k = 0; k < kDisks; ++k) {
            QFile disk(Dev(QStringLiteral("loop%1.img").arg(k)));
            QVERIFY(disk.open(QIODevice::WriteOnly) && disk.resize(1 << 20));
            manifest += QStringLiteral("[loop%1]\nkind=disk\nfile=loop%1.img\n").arg(k).toUtf8();
        }
        QFile m(Dev(QStringLiteral("devices.ini")));
        QVERIFY(m.open(QIODevice::WriteOnly | QIODevice::Truncate) && m.write(manifest) == manifest.size());
        m.close();
        card = work.filePath(QStringLiteral("card.img"));
        QVERIFY(WriteCard(card));
        // A first start takes the machine's language once; here every start takes the
        // settings' language.
        std::string firstRun;
        GetFirstRunLanguage(firstRun);
        Settings = TSettings{};
        QVERIFY(SaveSettings());
    }

    void cleanup() {
        OnPrompt = nullptr;
        RestartAfterExit = false;
        Settings = TSettings{};
        SaveSettings();
        LoadLanguage("English");
        LoadFormTexts("English");
        ApplyReadingDirection("English");
    }

    // The disks stand as numbered in the tree, the Computer list and the wizard's drive page,
    // in English and, after a switch, in Russian.
    void disksStandInTheirNumberedOrder() {
        auto form = FreshStart();
        for (const QString& language : {QStringLiteral("English"), QStringLiteral("Russian")}) {
            if (language != QLatin1String("English")) QVERIFY(SwitchLanguage(*form, language));
            const auto tree = [&] { return NotNumbered(TreeGroup(*form, Txt(e_Drives, 1))); };
            QTRY_VERIFY2(tree().isEmpty(), qPrintable(language + QStringLiteral(", the tree: ") + tree()));
            // The disks' group of the tree lists every drive (the machine has no volume).
            ClickGroup(*form, Txt(e_Drives, 1));
            QTRY_COMPARE(form->ViewCategory, vcDrives);
            const auto computer = [&] { return NotNumbered(Disks(ComputerList(*form))); };
            QTRY_VERIFY2(computer().isEmpty(), qPrintable(language + QStringLiteral(", the Computer list: ") + computer()));
            Shot(*form, QStringLiteral("disks-") + language);
            const QString page = NotNumbered(Disks(WizardDrivePage(*form)));
            QVERIFY2(page.isEmpty(), qPrintable(language + QStringLiteral(", the drive page: ") + page));
        }
    }

    // The wizard's drive page, opened from the window at 900x600, shows every name, type and
    // size whole: the columns take the room the list has (an image's partitions and its
    // unallocated space among the disks), in English and in Russian.
    void theDrivePageShowsItsTextsWhole() {
        for (const char* language : {"English", "Russian"}) {
            Settings = TSettings{};
            Settings.Main.Language = language;
            Settings.Main.Maximize = false;
            Settings.Main.Width = 900;
            Settings.Main.Height = 600;
            QVERIFY(SaveSettings());
            auto form = FreshStart();
            QCOMPARE(CurrentLanguage, std::string(language));
            QCOMPARE(form->size(), QSize(900, 600));
            QVERIFY(MountImage(*form, card) > 0);
            QStringList cut;
            WizardDrivePage(*form, [&](TfrmMasterChooseDrive* Page) {
                cut = CutCells(Page);
                return cut.isEmpty();
            });
            QVERIFY2(cut.isEmpty(), qPrintable(QLatin1String(language) + QStringLiteral(": ") + cut.join(QLatin1String("; "))));
            form->FCanAskOnClose = false;
            form->close();
        }
    }

    // A group of the tree lists the drives standing under it, as the information panel counts
    // them: the disks under Physical Drives, the image under Mounted Images, not every drive
    // of the computer; a switch of language keeps the blank line after each group and the
    // groups' lists.
    void aGroupListsItsOwnDrives() {
        auto form = FreshStart();
        QVERIFY(MountImage(*form, card) > 0);
        const QString lines = TopLevelLines(*form);
        QVERIFY2(lines.contains(QLatin1String("G_G_")), qPrintable(lines));
        for (const QString& language : {QStringLiteral("English"), QStringLiteral("Russian")}) {
            if (language != QLatin1String("English")) {
                QVERIFY(SwitchLanguage(*form, language));
                QCOMPARE(TopLevelLines(*form), lines);
            }
            for (const size_t group : {size_t(1), size_t(3)}) {
                const QString at = language + QStringLiteral(", ") + QString::fromStdString(Txt(e_Drives, group));
                ClickGroup(*form, Txt(e_Drives, group));
                QTRY_COMPARE(form->ViewCategory, vcDrives);
                QStringList own;
                for (const QString& node : TreeGroup(*form, Txt(e_Drives, group))) own << Unmarked(node);
                own.sort();
                QVERIFY2(!own.isEmpty(), qPrintable(at));
                const auto listed = [&] {
                    QStringList out;
                    for (const auto& row : ComputerList(*form)) out << Unmarked(row.second);
                    out.sort();
                    return out;
                };
                QTRY_COMPARE(listed(), own);
                QTRY_COMPARE(PanelObjects(*form), int(own.size()));
            }
        }
    }

    // A switch to Russian names every drive, the mounted image's partitions and area too, as
    // a fresh start in Russian does, also after F5, and keeps the recovery list's buttons in
    // view; a switch to Arabic (which takes a restart) does the same.
    void aSwitchOfLanguageNamesEveryDrive() {
        auto form = FreshStart();
        QVERIFY(MountImage(*form, card) > 0);
        const QString partition = QStringLiteral("Partition 1 (card.img)");
        QVERIFY2(NamesByPlace().values().contains(partition), qPrintable(NamesByPlace().values().join(QLatin1String(" | "))));
        QVERIFY(NamesByPlace().values().contains(QStringLiteral("Unallocated Space 0 (card.img)")));
        QTRY_VERIFY2(HiddenRecoveryListButtons(*form).isEmpty(), qPrintable(HiddenRecoveryListButtons(*form)));
        const QMap<QString, QString> english = NamesByPlace();

        QAction* russian = LanguageItem(*form, QStringLiteral("Russian"));
        QVERIFY(russian);
        russian->trigger();
        QCOMPARE(CurrentLanguage, std::string("Russian"));
        const QMap<QString, QString> switched = NamesByPlace();
        QCOMPARE(switched.keys(), english.keys());
        // Every name but the image's own (its file's name) is the program's.
        for (const QString& place : switched.keys())
            QVERIFY2(switched[place] != english[place] || english[place] == QLatin1String("card.img"),
                     qPrintable(place + QStringLiteral(" kept its name ") + english[place]));
        QVERIFY(switched.values().contains(QString::fromStdString(Fmt("%s (card.img)", Fmt(Txt(e_Drives, 16), 1)))));
        QTRY_VERIFY2(NamesNotShown(*form).isEmpty(), qPrintable(NamesNotShown(*form)));
        QTRY_VERIFY2(HiddenRecoveryListButtons(*form).isEmpty(), qPrintable(QStringLiteral("Russian: ") + HiddenRecoveryListButtons(*form)));
        Shot(*form, QStringLiteral("switched-Russian"));

        // Refresh lists the devices anew: the names stay the new language's.
        form->activateWindow();
        QTest::keyClick(form.get(), Qt::Key_F5);
        QTRY_VERIFY(!form->FLoading && form->ViewCategory == vcDrives);
        QVERIFY(RunQueuedCalls());
        QCOMPARE(NamesByPlace(), switched);
        QTRY_VERIFY2(NamesNotShown(*form).isEmpty(), qPrintable(NamesNotShown(*form)));
        form->close();
        form.reset();

        // A fresh start in Russian names them so.
        auto fresh = FreshStart();
        QCOMPARE(CurrentLanguage, std::string("Russian"));
        QVERIFY(MountImage(*fresh, card) > 0);
        QCOMPARE(NamesByPlace(), switched);
        QTRY_VERIFY2(HiddenRecoveryListButtons(*fresh).isEmpty(), qPrintable(QStringLiteral("Russian start: ") + HiddenRecoveryListButtons(*fresh)));

        // Arabic reads the other way: the switch asks, and the program starts again in it.
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        QAction* arabic = LanguageItem(*fresh, QStringLiteral("Arabic"));
        QVERIFY(arabic);
        arabic->trigger();
        QVERIFY(RestartAfterExit);
        QTRY_VERIFY(!fresh->isVisible());
        fresh.reset();
        RestartAfterExit = false;
        auto restarted = FreshStart();
        QCOMPARE(CurrentLanguage, std::string("Arabic"));
        QVERIFY(MountImage(*restarted, card) > 0);
        const QMap<QString, QString> arabicNames = NamesByPlace();
        QCOMPARE(arabicNames.keys(), english.keys());
        for (const QString& place : arabicNames.keys())
            QVERIFY2((arabicNames[place] != english[place] && arabicNames[place] != switched[place]) ||
                         english[place] == QLatin1String("card.img"),
                     qPrintable(place + QStringLiteral(" is named ") + arabicNames[place]));
        QTRY_VERIFY2(NamesNotShown(*restarted).isEmpty(), qPrintable(NamesNotShown(*restarted)));
        QTRY_VERIFY2(HiddenRecoveryListButtons(*restarted).isEmpty(), qPrintable(QStringLiteral("Arabic: ") + HiddenRecoveryListButtons(*restarted)));
        Shot(*restarted, QStringLiteral("restarted-Arabic"));
    }
};

QTEST_MAIN(TestDriveNames)
#include "tst_drive_names.moc"
