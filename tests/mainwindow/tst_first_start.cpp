// The program's first start (no window placement stored yet) on a 1600x1000 screen, in
// English, Russian and Arabic: the main window opens at a size that shows every named text
// whole (the disk map's legend, the information panel's fields and its not-readable hint, the
// dates of the Details view), not at 800x600; a placement an earlier run stored still wins.
// A disk this user may not read shows its kind whole on the Computer's tiles and in the disk
// map.
// Through the program's own start (a fresh settings folder, the system's language in LANG):
// a system language without language files, or a stored one whose files are gone, starts in
// English with every name shown and the settings holding English; a first start that opens
// maximised and is closed so is restored at its own normal size the next time; maximised,
// the information panel shows its texts whole.
// Run under DejaVu Sans and again under Noto Sans (the layout tests' second entry).
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uListViews.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uDiskManager.h"
#include "mainwindow/uDiskManagerDrive.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uStartup.h"
#include "mainwindow/uStatusBar.h"

using namespace mainformtest;

namespace {

constexpr QSize kScreen(1600, 1000);

// The offscreen platform's screen is 1600x1000: it is told so before the application starts.
QString ScreenConfig() {
    return QDir::tempPath() + QStringLiteral("/davensil-first-start-screen-%1.json").arg(QCoreApplication::applicationPid());
}
const bool kScreenTold = [] {
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen"))) return false;
    QFile f(ScreenConfig());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(QStringLiteral("{\"screens\": [{\"name\": \"Screen1600x1000\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                           "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                .arg(kScreen.width())
                .arg(kScreen.height())
                .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", (QStringLiteral("offscreen:configfile=") + ScreenConfig()).toUtf8());
    return true;
}();

// A name as the user reads it, without what stands in brackets: "(80 )" or "(2)" alone is
// no name.
QString Bare(QString Text) {
    return Text.remove(QRegularExpression(QStringLiteral("\\([^)]*\\)"))).remove(QChar(0x200E)).remove(QChar(0x200F)).trimmed();
}

// The process as the program begins: no texts loaded yet.
void NoTextsYet() {
    for (const auto& s : CommonSections()) s.Table->clear();
    for (const auto& s : FormTextSections()) s.Table->clear();
    CurrentLanguage.clear();
}

// The environment of a start: its own settings folder, the system's language in LANG (and in
// nothing that would win over it), and the program folder; put back as it was on leaving.
class TStartEnvironment {
public:
    TStartEnvironment(const QString& Config, const QByteArray& Lang, const QString& AppFolder = {}) {
        for (const char* name : {"XDG_CONFIG_HOME", "LANG", "LC_ALL", "LC_MESSAGES", "DAVENSIL_APP_DIR"})
            FSaved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("XDG_CONFIG_HOME", Config.toLocal8Bit());
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        if (Lang.isEmpty()) qunsetenv("LANG");
        else qputenv("LANG", Lang);
        if (!AppFolder.isEmpty()) qputenv("DAVENSIL_APP_DIR", AppFolder.toLocal8Bit());
    }
    ~TStartEnvironment() {
        for (const auto& v : FSaved) {
            if (v.Set) qputenv(v.Name, v.Value);
            else qunsetenv(v.Name);
        }
    }
    TStartEnvironment(const TStartEnvironment&) = delete;
    TStartEnvironment& operator=(const TStartEnvironment&) = delete;

private:
    struct TSaved {
        const char* Name;
        QByteArray Value;
        bool Set;
    };
    QList<TSaved> FSaved;
};

// The main window as the program starts it: the settings loaded and the language settled
// (the first start's from the system), then the window shown and done loading.
std::unique_ptr<TfMain> ProgramStart() {
    NoTextsYet();
    SettleInterfaceLanguage();
    return OpenMainForm();
}

// The key of the settings file the last run wrote; empty when none.
QString StoredSetting(const QString& Config, const QString& Key) {
    const QString file = QDir(Config).filePath(QStringLiteral("Tolvar Davensil 3.9/Settings.ini"));
    if (!QFile::exists(file)) return {};
    return QSettings(file, QSettings::IniFormat).value(Key).toString();
}

// Where Child stands inside Outer, cut to what Outer shows of it.
QRect ShownIn(const QWidget* Child, const QWidget* Outer) {
    return QRect(Child->mapTo(Outer, QPoint(0, 0)), Child->size()).intersected(Outer->rect());
}

}  // namespace

class TestFirstStart : public QObject {
    Q_OBJECT
    QTemporaryDir runtime, work;
    QString image;
    QStringList problems;

    // A label's text is whole: drawn in full within the label, and the label in full within
    // the window. With Hinted, a text cut short with an ellipsis may stand for it when its
    // whole text is its hint (the information panel's fixed fields).
    void Whole(const QLabel* l, const QWidget* Window, const QString& Where, bool Hinted = false) {
        if (!l || l->text().isEmpty()) return;
        if (!l->isVisible()) {
            problems << QStringLiteral("%1 \"%2\" is hidden").arg(Where, l->text());
            return;
        }
        if (ShownIn(l, Window).size() != l->size())
            problems << QStringLiteral("%1 \"%2\" is cut by the window").arg(Where, l->text());
        if (Hinted && !l->toolTip().isEmpty() && l->text().endsWith(QChar(0x2026))) {
            if (!l->toolTip().startsWith(l->text().chopped(1)))
                problems << QStringLiteral("%1 \"%2\" has the hint \"%3\"").arg(Where, l->text(), l->toolTip());
            return;
        }
        if (!l->toolTip().isEmpty() && l->toolTip() != l->text())
            problems << QStringLiteral("%1 \"%2\" is cut (whole: \"%3\")").arg(Where, l->text(), l->toolTip());
        const int need = l->fontMetrics().horizontalAdvance(l->text());
        const int room = l->contentsRect().width();
        if (l->wordWrap() ? l->heightForWidth(l->width()) > l->height() : need > room)
            problems << QStringLiteral("%1 \"%2\" has %3 px of %4").arg(Where, l->text()).arg(room).arg(need);
    }

    // The drives' tiles shown (in Where): each inside the view, every text whole in it, and
    // one saying "Not readable by this user".
    void CheckDriveTiles(TfMain& Form, const QString& Where) {
        const QString notReadable = QString::fromStdString(Txt(e_Drives, 37));
        QListView* tiles = Form.FileListFrame->ListView();
        if (!tiles->isVisible()) {
            problems << QStringLiteral("%1: the tiles are not shown").arg(Where);
            return;
        }
        const QAbstractItemModel* m = tiles->model();
        const QFontMetrics fm(tiles->font());
        bool saidNotReadable = false;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            if (i.data(TDriveListModel::IsGroupRole).toBool()) continue;
            const QRect tile = tiles->visualRect(i);
            if (!tiles->viewport()->rect().contains(tile))
                problems << QStringLiteral("%1: the tile of \"%2\" is cut by the view").arg(Where, i.data().toString());
            for (const int role : {int(Qt::DisplayRole), int(TFileListModel::TileMiddleRole), int(TFileListModel::TileLastRole)}) {
                const QString text = i.data(role).toString().trimmed();
                saidNotReadable = saidNotReadable || text == notReadable;
                const int need = fm.horizontalAdvance(text), room = tile.width() - DriveTileTextMargins;
                if (need > room) problems << QStringLiteral("%1: tile text \"%2\" has %3 px of %4").arg(Where, text).arg(room).arg(need);
            }
        }
        if (!saidNotReadable) problems << QStringLiteral("%1: no tile says \"%2\"").arg(Where, notReadable);
    }

    // The disk map's legend, shown with the Computer's drives.
    void CheckLegend(TfMain& Form) {
        const TfrDiskManager* map = Form.DiskManagerFrame;
        if (!map || !map->isVisible() || !map->pnLegend->isVisible()) {
            problems << QStringLiteral("the disk map's legend is not shown");
            return;
        }
        for (const QLabel* l : map->pnLegend->findChildren<QLabel*>())
            if (!l->text().isEmpty()) Whole(l, &Form, QStringLiteral("legend"));
    }

    // The window grabbed to NAME-LANGUAGE.png when DAVENSIL_FIRST_START_SHOTS names a folder.
    static void Shot(TfMain& Form, const QString& Name) {
        if (const QString shots = qEnvironmentVariable("DAVENSIL_FIRST_START_SHOTS"); !shots.isEmpty())
            Form.grab().save(QDir(shots).filePath(Name + QLatin1Char('-') + QString::fromStdString(CurrentLanguage) + QStringLiteral(".png")));
    }

    // The information panel's fields.
    void CheckPanel(TfMain& Form, const QString& Where) {
        Shot(Form, Where);
        TfrStatusBar* bar = Form.frStatusBar;
        for (size_t r = 0; r < bar->StatusItems.size() && r < 8; ++r) {
            Whole(bar->arCaptions[r], &Form, QStringLiteral("%1: panel caption %2").arg(Where).arg(r), true);
            Whole(bar->arValues[r], &Form, QStringLiteral("%1: panel value %2").arg(Where).arg(r), true);
        }
    }

    // The dates of the Details view (Modified, Created): each cell whole, in the list's view.
    void CheckDates(TfMain& Form) {
        QTreeView* details = Form.FileListFrame->DetailsView();
        if (!details->isVisible()) {
            problems << QStringLiteral("the Details view is not shown");
            return;
        }
        QAbstractItemModel* m = details->model();
        const int margin = 2 * (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1);
        for (int column : {4, 5})
            for (int r = 0; r < m->rowCount(); ++r) {
                const QString text = m->index(r, column).data().toString();
                if (text.isEmpty()) continue;
                const int width = details->header()->sectionSize(column);
                const int need = details->fontMetrics().horizontalAdvance(text) + margin;
                if (need > width) problems << QStringLiteral("date \"%1\" has %2 px of %3").arg(text).arg(width).arg(need);
                const int x = details->header()->sectionViewportPosition(column);
                if (x < 0 || x + width > details->viewport()->width())
                    problems << QStringLiteral("date \"%1\" stands at %2..%3 of the list's %4 px")
                                    .arg(text).arg(x).arg(x + width).arg(details->viewport()->width());
            }
    }

    // A row for each language with texts: English, Russian and Arabic.
    static void LanguageRows() {
        QTest::addColumn<QString>("language");
        for (const char* l : {"English", "Russian", "Arabic"}) QTest::newRow(l) << QString::fromLatin1(l);
    }

    // The settings of a first start in Language, not maximised, its reading direction applied.
    static void FirstStartIn(const QString& Language) {
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        Settings.Main.Language = Language.toStdString();
        ApplyReadingDirection(Settings.Main.Language);
    }

private slots:
    void initTestCase() {
        QVERIFY2(kScreenTold, "the tests run on the offscreen platform");
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(screen->availableGeometry().size(), kScreen);
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        for (const char* tool : {"mkfs.fat", "mcopy", "sfdisk"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return;
        // A card with a file whose panel rows and dates are long, and a disk of the computer
        // with one FAT16 volume, so that the disk map has strips and its legend.
        image = work.filePath(QStringLiteral("card.img"));
        QVERIFY(QProcess::execute(QStringLiteral("bash"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("cd '%1' && truncate -s 8M card.img && mkfs.fat -n PHOTOS card.img >/dev/null && "
                                                  "printf 'holiday notes\\n' > notes.txt && touch -d '2024-12-28 23:58:58' notes.txt && "
                                                  "MTOOLS_SKIP_CHECK=1 mcopy -m -i card.img notes.txt ::/HOLIDAY-NOTES-FROM-THE-SEASIDE.TXT && "
                                                  "cd devices && truncate -s 24M disk0.img && printf 'label: dos\\nstart=2048, "
                                                  "size=20480, type=6\\n' | sfdisk -q disk0.img && mkfs.fat -F 16 --offset 2048 "
                                                  "-n SYSTEM disk0.img 10240 >/dev/null 2>&1 && printf '[sda]\\nkind=disk\\nfile=disk0.img\\n"
                                                  "model=Fixture Disk\\n\\n[sda1]\\nkind=volume\\nparent=sda\\npartition=1\\n"
                                                  "start=2048\\nsize=20480\\n' > devices.ini")
                                       .arg(work.path())}) == 0);
    }
    void cleanupTestCase() { QFile::remove(ScreenConfig()); }

    void firstStartShowsEveryNamedTextWhole_data() {
        LanguageRows();
    }
    void firstStartShowsEveryNamedTextWhole() {
        if (image.isEmpty()) QSKIP("mkfs.fat, sfdisk or mtools is missing: no fixture image");
        QFETCH(QString, language);
        problems.clear();
        // The settings of a first start; the window manager leaves the window unmaximised,
        // so its first placement has to show everything by itself.
        FirstStartIn(language);
        {
            auto form = OpenMainForm();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            const QRect area = form->screen()->availableGeometry();
            QVERIFY2(area.contains(form->geometry()), qPrintable(QStringLiteral("%1x%2").arg(form->width()).arg(form->height())));
            if (form->width() <= 800 || form->height() <= 600)
                problems << QStringLiteral("the window opened at %1x%2").arg(form->width()).arg(form->height());
            // The Computer's drives, the disk map below them, a volume chosen.
            QTRY_COMPARE(form->ViewCategory, vcDrives);
            QApplication::processEvents();
            CheckLegend(*form);
            int volume = -1;
            for (int i = 0; i < Files.Count(); ++i)
                if (Files.IsRootDir(i) && Drives.IsVolume(Files.List[size_t(i)].FileInfo.aDriveNumber)) volume = i;
            QVERIFY(volume >= 0);
            form->FileListFrame->SelectItem(volume);
            QTRY_VERIFY_WITH_TIMEOUT(form->frStatusBar->StatusItems.size() >= 4, 30000);
            QApplication::processEvents();
            CheckPanel(*form, QStringLiteral("volume"));

            // A file of a card, in the Details view.
            QVERIFY(SelectFileInDetails(*form, image, "HOLIDAY-NOTES-FROM-THE-SEASIDE.TXT") >= 0);
            QApplication::processEvents();
            CheckPanel(*form, QStringLiteral("file"));
            CheckDates(*form);

            // A disk this user may not read: its hint spans two of the panel's rows, whole.
            TfrStatusBar* bar = form->frStatusBar;
            bar->ClearInfo();
            bar->AddInfo("Disk 2");
            bar->AddInfo(Drives.GetDriveTypeCaption(0));
            bar->AddWideInfo(Txt(e_Drives, 38));
            bar->CheckPanelsVisible();
            QApplication::processEvents();
            Whole(bar->lblWideInfo, form.get(), QStringLiteral("not-readable hint"));
            Shot(*form, QStringLiteral("not-readable"));

            // The placement is stored as the window stands; the next start takes it.
            form->resize(1000, 700);
            QTRY_COMPARE(Settings.Main.Width, 1000);
            form->close();
        }
        {
            auto again = OpenMainForm();
            QCOMPARE(again->size(), QSize(1000, 700));
        }
        ApplyReadingDirection("English");
        LoadLanguage("English");
        LoadFormTexts("English");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A disk this user may not read, in English, Russian and Arabic, in a window as large as
    // the screen: the Computer's tiles show its kind ("Not readable by this user") and every
    // other text whole, each tile as wide as the longest needs, and the disk map's strip
    // shows its texts whole (nothing of them left to a hint). The tests run as root, whom the device is not refused: the disk and its volume
    // are marked as the device table marks a refused one.
    void notReadableDiskShowsItsTextsWhole_data() {
        LanguageRows();
    }
    void notReadableDiskShowsItsTextsWhole() {
        if (image.isEmpty()) QSKIP("mkfs.fat, sfdisk or mtools is missing: no fixture image");
        QFETCH(QString, language);
        problems.clear();
        FirstStartIn(language);
        {
            auto form = OpenMainForm(kScreen);
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QTRY_COMPARE(form->ViewCategory, vcDrives);
            form->actView[vsTile]->trigger();
            // The fixture disk and its volume, as the device table lists them, made such as
            // this user may not read.
            const auto ofFixtureDisk = [](const TDriveInfo& d) {
                const QString drive = QString::fromStdString(d.Drive);
                return drive.contains(QLatin1String("disk0.img")) || drive.endsWith(QLatin1String("sda")) ||
                       drive.endsWith(QLatin1String("sda1"));
            };
            int marked = 0;
            for (TDriveInfo& d : Drives.List)
                if (ofFixtureDisk(d)) {
                    d.NoAccess = true;
                    ++marked;
                }
            QVERIFY(marked > 0);
            form->RefreshDriveViews();
            QTRY_VERIFY(form->FileListFrame->Model()->rowCount() > 0);
            QApplication::processEvents();
            Shot(*form, QStringLiteral("not-readable-tiles"));
            CheckDriveTiles(*form, QStringLiteral("Computer"));
            // The disk map, drawn: a cut text leaves its whole text as the cell's hint. The
            // disks of the test's device table are named by their files' paths, far longer
            // than a disk's name ("Disk /dev/sda"): that name may be cut.
            const TfrDiskManager* map = form->DiskManagerFrame;
            QVERIFY(map && map->isVisible() && !map->PhysicalDrives.empty());
            form->grab();
            for (const TfrDiskManagerDrive* strip : map->PhysicalDrives)
                for (const TLine& line : strip->Lines)
                    for (const TCell& cell : line.Cells)
                        for (const TCellHintInfo& cut : cell.Hints)
                            if (cut.Hint != strip->PhysicalDriveName())
                                problems << QStringLiteral("disk map text \"%1\" is cut to %2 px").arg(cut.Hint).arg(cut.aRect.width());
            form->FCanAskOnClose = false;
            form->close();
        }
        ApplyReadingDirection("English");
        LoadLanguage("English");
        LoadFormTexts("English");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The language the program starts in: the system's on the first start (LANG) or the one
    // the settings keep, when its language files are there; else English. Every name of the
    // tree, every group header of the Computer list and every drive's name reads as a name,
    // the information panel and the path box have their texts, the View menu its entries, the
    // language shown is ticked in the Language menu, and the settings keep it.
    void startsInALanguageWithFiles_data() {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("stored");  // the settings' language of an earlier run; empty: first start
        QTest::addColumn<QStringList>("gone");  // language files removed from the program folder
        QTest::addColumn<QString>("shown");
        QTest::newRow("first start, de_DE (no files)") << QByteArray("de_DE.UTF-8") << QString() << QStringList() << QStringLiteral("English");
        QTest::newRow("first start, fr_FR (no files)") << QByteArray("fr_FR.UTF-8") << QString() << QStringList() << QStringLiteral("English");
        QTest::newRow("first start, ru_RU") << QByteArray("ru_RU.UTF-8") << QString() << QStringList() << QStringLiteral("Russian");
        QTest::newRow("first start, C.UTF-8") << QByteArray("C.UTF-8") << QString() << QStringList() << QStringLiteral("English");
        QTest::newRow("stored Russian, its files gone")
            << QByteArray("ru_RU.UTF-8") << QStringLiteral("Russian") << QStringList{QStringLiteral("Russian.lng"), QStringLiteral("common/Russian.lng")}
            << QStringLiteral("English");
        QTest::newRow("stored Russian, its common file gone")
            << QByteArray("ru_RU.UTF-8") << QStringLiteral("Russian") << QStringList{QStringLiteral("common/Russian.lng")} << QStringLiteral("English");
    }
    void startsInALanguageWithFiles() {
        if (image.isEmpty()) QSKIP("mkfs.fat, sfdisk or mtools is missing: no fixture image");
        QFETCH(QByteArray, lang);
        QFETCH(QString, stored);
        QFETCH(QStringList, gone);
        QFETCH(QString, shown);
        QTemporaryDir config, app;
        // The program folder: the shipped language files, but those gone.
        const QDir source(QDir(qEnvironmentVariable("DAVENSIL_SOURCE_DIR")).filePath(QStringLiteral("Language")));
        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("Language/common")));
        for (const QString& folder : {QString(), QStringLiteral("common/")})
            for (const QString& f : QDir(source.filePath(folder)).entryList({QStringLiteral("*.lng")}, QDir::Files))
                if (!gone.contains(folder + f))
                    QVERIFY(QFile::link(source.filePath(folder + f), QDir(app.path()).filePath(QStringLiteral("Language/") + folder + f)));
        const QString settings = QDir(config.path()).filePath(QStringLiteral("Tolvar Davensil 3.9"));
        if (!stored.isEmpty()) {
            // An earlier run: its first start is over, its settings keep its language.
            QVERIFY(QDir().mkpath(settings));
            QFile ini(QDir(settings).filePath(QStringLiteral("Settings.ini")));
            QFile first(QDir(settings).filePath(QStringLiteral("FirstRun.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write(QStringLiteral("[Main]\nLanguage=%1\nMaximize=0\n").arg(stored).toUtf8()) > 0);
            QVERIFY(first.open(QIODevice::WriteOnly) && first.write("[Settings]\nFirstRun=0\n") > 0);
        }
        {
            TStartEnvironment environment(config.path(), lang, app.path());
            auto form = ProgramStart();
            QVERIFY(MountImage(*form, image) > 0);
            QTRY_COMPARE(form->ViewCategory, vcDrives);
            QApplication::processEvents();
            QStringList blank;
            // The tree: every group, drive and folder under the groups has its name (the
            // blank lines between the groups are meant so).
            QAbstractItemModel* tree = form->tvFolders->model();
            const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& Parent) {
                for (int r = 0; r < tree->rowCount(Parent); ++r) {
                    const QModelIndex i = tree->index(r, 0, Parent);
                    const int data = form->NodeData(TFolderTreeModel::NodeOfIndex(i));
                    if (data == ndSeparator || data == ndPlaceholder) continue;
                    if (Bare(i.data().toString()).isEmpty()) blank << QStringLiteral("tree node \"%1\"").arg(i.data().toString());
                    if (Parent.isValid() == false) walk(i);
                }
            };
            walk(QModelIndex());
            // The Computer list: its group headers and its drives.
            QAbstractItemModel* list = form->FileListFrame->ActiveView()->model();
            for (int r = 0; r < list->rowCount() && r < int(form->FileListFrame->ShownItems.size()); ++r) {
                const QString text = list->index(r, 0).data().toString();
                const bool group = IsGroupRow(form->FileListFrame->ShownItems[size_t(r)].FileNumber);
                if (Bare(text).isEmpty()) blank << QStringLiteral("%1 \"%2\"").arg(group ? QStringLiteral("group header") : QStringLiteral("drive"), text);
            }
            for (const TDriveInfo& d : Drives.List)
                if (Bare(QString::fromStdString(d.Caption)).isEmpty()) blank << QStringLiteral("drive name \"%1\"").arg(QString::fromStdString(d.Caption));
            // The information panel (it describes the Computer) and the path box.
            TfrStatusBar* bar = form->frStatusBar;
            QVERIFY(!bar->StatusItems.empty());
            for (size_t r = 0; r < bar->StatusItems.size() && r < 8; ++r)
                if (bar->arCaptions[r]->text().trimmed().isEmpty()) blank << QStringLiteral("panel row %1").arg(r);
            if (form->cbPath->currentText().trimmed().isEmpty()) blank << QStringLiteral("the path box");
            // The View menu's entries.
            auto* view = form->menuBar()->findChild<QMenu*>(QStringLiteral("miView"));
            QVERIFY(view);
            if (view->title().remove(QLatin1Char('&')).trimmed().isEmpty()) blank << QStringLiteral("the View menu");
            for (QAction* a : view->actions())
                if (!a->isSeparator() && a->text().remove(QLatin1Char('&')).trimmed().isEmpty()) blank << QStringLiteral("a View menu entry");
            // The language shown is the one ticked.
            QStringList ticked;
            for (QAction* a : form->miLanguage->actions())
                if (a->isChecked()) ticked << a->data().toString();
            if (ticked != QStringList{shown}) blank << QStringLiteral("ticked languages: %1").arg(ticked.join(QLatin1Char(',')));
            QVERIFY2(blank.isEmpty(), qPrintable(blank.join(QLatin1Char('\n'))));
            QCOMPARE(QString::fromStdString(CurrentLanguage), shown);
            QCOMPARE(QString::fromStdString(Settings.Main.Language), shown);
            form->FCanAskOnClose = false;
            form->close();
        }
        // The settings keep the language shown.
        QCOMPARE(StoredSetting(config.path(), QStringLiteral("Main/Language")), shown);
        Settings = TSettings{};
        ApplyReadingDirection("English");
        LoadLanguage("English");
        LoadFormTexts("English");
    }

    // A first start opens maximised; closed so, the next start's Restore gives the normal
    // size the first start chose (that of a first start the window manager leaves
    // unmaximised), not 800x600. Restored in the first run itself, the same.
    void restoreAfterAMaximisedFirstStart() {
        QSize normal;
        {
            // A first start that opens unmaximised: the normal size the program chooses.
            QTemporaryDir config;
            QVERIFY(QDir().mkpath(QDir(config.path()).filePath(QStringLiteral("Tolvar Davensil 3.9"))));
            QFile ini(QDir(config.path()).filePath(QStringLiteral("Tolvar Davensil 3.9/Settings.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write("[Main]\nMaximize=0\n") > 0);
            ini.close();
            TStartEnvironment environment(config.path(), "C.UTF-8");
            auto form = ProgramStart();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QVERIFY(!form->isMaximized());
            QTest::qWait(0);
            normal = form->size();
            form->FCanAskOnClose = false;
            form->close();
        }
        QVERIFY2(normal.width() > 800 && normal.height() > 600, qPrintable(QStringLiteral("%1x%2").arg(normal.width()).arg(normal.height())));
        QTemporaryDir config;
        TStartEnvironment environment(config.path(), "C.UTF-8");
        {
            auto form = ProgramStart();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QTRY_VERIFY(form->isMaximized());
            QVERIFY(form->width() > normal.width());
            form->FCanAskOnClose = false;
            form->close();
        }
        // The next start, restored.
        auto form = ProgramStart();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_VERIFY(form->isMaximized());
        form->showNormal();
        QTRY_VERIFY(!form->isMaximized());
        QTRY_COMPARE(form->size(), normal);
        form->FCanAskOnClose = false;
        form->close();
        form.reset();
        // Restored in the first run.
        QTemporaryDir again;
        TStartEnvironment first(again.path(), "C.UTF-8");
        auto fresh = ProgramStart();
        QVERIFY(QTest::qWaitForWindowExposed(fresh.get()));
        QTRY_VERIFY(fresh->isMaximized());
        fresh->showNormal();
        QTRY_VERIFY(!fresh->isMaximized());
        QTRY_COMPARE(fresh->size(), normal);
        fresh->FCanAskOnClose = false;
        fresh->close();
        Settings = TSettings{};
    }

    // Maximised on the 1600-pixel screen, the information panel has room for its texts: a
    // file's dates and the Computer's operating system are shown whole, not cut short.
    void maximisedPanelShowsItsTextsWhole_data() {
        LanguageRows();
    }
    void maximisedPanelShowsItsTextsWhole() {
        if (image.isEmpty()) QSKIP("mkfs.fat, sfdisk or mtools is missing: no fixture image");
        QFETCH(QString, language);
        problems.clear();
        Settings = TSettings{};
        Settings.Main.Language = language.toStdString();
        ApplyReadingDirection(Settings.Main.Language);
        {
            auto form = OpenMainForm();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QTRY_VERIFY(form->isMaximized());
            QVERIFY2(form->width() > kScreen.width() - 100, qPrintable(QString::number(form->width())));
            TfrStatusBar* bar = form->frStatusBar;
            // The Computer, with no drive chosen: its user and operating system.
            QTRY_COMPARE(form->ViewCategory, vcDrives);
            form->FileListFrame->ActiveView()->clearSelection();
            form->ChangeHint();
            const auto hasRow = [&](size_t Text) {
                return std::any_of(bar->StatusItems.begin(), bar->StatusItems.end(),
                                   [&](const TStatusItem& i) { return i.sCaption == Txt(bar->Texts, Text); });
            };
            QTRY_VERIFY(hasRow(10));
            QApplication::processEvents();
            for (size_t r = 0; r < bar->StatusItems.size() && r < 8; ++r) {
                Whole(bar->arCaptions[r], form.get(), QStringLiteral("computer: panel caption %1").arg(r));
                Whole(bar->arValues[r], form.get(), QStringLiteral("computer: panel value %1").arg(r));
            }
            // A file of a card, with its dates.
            QVERIFY(SelectFileInDetails(*form, image, "HOLIDAY-NOTES-FROM-THE-SEASIDE.TXT") >= 0);
            QTRY_VERIFY(hasRow(20));
            QApplication::processEvents();
            for (size_t r = 0; r < bar->StatusItems.size() && r < 8; ++r) {
                Whole(bar->arCaptions[r], form.get(), QStringLiteral("file: panel caption %1").arg(r));
                Whole(bar->arValues[r], form.get(), QStringLiteral("file: panel value %1").arg(r));
            }
            Shot(*form, QStringLiteral("maximised"));
            form->FCanAskOnClose = false;
            form->close();
        }
        Settings = TSettings{};
        ApplyReadingDirection("English");
        LoadLanguage("English");
        LoadFormTexts("English");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestFirstStart)
#include "tst_first_start.moc"
