// The disk map: its layout arithmetic over a table of disks (tiny partitions, a 2 TiB disk,
// gaps, 128 partitions, volumes larger than their disk, narrow strips), the packing of
// overlapping volumes into rows, and in the main window a fixed disk with two partitions:
// a click on a volume's box selects its drive in the file list, and a selection in the file
// list selects the box without reporting back; Delete on a mounted image unmounts it.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <memory>
#include <numeric>

#include "mainwindow/MainFormTestEnvironment.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uDiskManager.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uDiskManagerDrive.h"
#include "mainwindow/uStartup.h"
#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "VisualOrder.h"

namespace {
constexpr int64_t TiB = int64_t(1) << 40;

struct TLayoutCase {
    const char* Name;
    int64_t DiskBytes;
    std::vector<int64_t> Volumes;  // bytes of each volume cell of one row
};

std::vector<TLayoutCase> LayoutCases() {
    std::vector<TLayoutCase> cases = {
        {"one volume", 64 << 20, {64 << 20}},
        {"tiny partitions on 2 TiB", 2 * TiB, {512, 512, 4096, 1 << 20}},
        {"2 TiB, one large and one small", 2 * TiB, {2 * TiB - (1 << 30), 1 << 30}},
        {"gaps between volumes", 1 << 30, {100 << 20, 200 << 20, 50 << 20}},
        {"volumes larger than the disk", 1 << 20, {8 << 20, 16 << 20, 1 << 20}},
        {"disk of size 0", 0, {1 << 20, 1 << 20, 1 << 20}},
        {"negative sizes", 1 << 20, {-5, 1 << 19, -1}},
    };
    TLayoutCase many{"128 partitions", 2 * TiB, {}};
    for (int i = 0; i < 128; ++i) many.Volumes.push_back((2 * TiB / 128) - (i % 3) * 4096);
    cases.push_back(many);
    return cases;
}

int Sum(const std::vector<int>& w) { return std::accumulate(w.begin(), w.end(), 0); }
}  // namespace

class TestDiskMap : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveDisk = false;

    // The machine's one fixed disk (sda) with two FAT16 partitions, and a copy of it as an
    // image file to mount.
    bool MakeFixtureDisk() {
        for (const char* tool : {"sfdisk", "mkfs.fat"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("set -e; cd '%1'; truncate -s 64M disk0.img;"
                                "printf 'label: dos\\nstart=2048, size=40960, type=6\\nstart=43008, size=40960, type=6\\n' | sfdisk -q disk0.img;"
                                "mkfs.fat -F 16 --offset 2048 -n ONE disk0.img 20480 >/dev/null 2>&1;"
                                "mkfs.fat -F 16 --offset 43008 -n TWO disk0.img 20480 >/dev/null 2>&1;"
                                "cp disk0.img ../copy.img;"
                                "printf '[sda]\\nkind=disk\\nfile=disk0.img\\nmodel=Fixture Disk\\n\\n[sda1]\\nkind=volume\\nparent=sda\\npartition=1\\nstart=2048\\nsize=40960\\n\\n[sda2]\\nkind=volume\\nparent=sda\\npartition=2\\nstart=43008\\nsize=40960\\n' > devices.ini")
                     .arg(work.filePath(QStringLiteral("devices")))});
        return p.waitForFinished(900000) && p.exitCode() == 0;
    }

    std::unique_ptr<TfMain> OpenForm() {
        Settings.DiskManager.IsOn = true;
        Settings.Main.Maximize = false;
        Settings.Main.Width = 1100;
        Settings.Main.Height = 760;
        auto form = mainformtest::NewMainForm();
        form->show();
        mainformtest::WaitUntilLoaded(*form);
        if (!QTest::qWaitForWindowExposed(form.get())) QTest::qFail("the main window was not shown", __FILE__, __LINE__);
        return form;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        haveDisk = MakeFixtureDisk();
    }

    void widthsAreNeverNegativeAndFillTheStrip_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("width");
        const auto cases = LayoutCases();
        for (size_t i = 0; i < cases.size(); ++i)
            for (int width : {0, 1, 100, 159, 160, 161, 497, 1280, 4000})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 px").arg(QLatin1String(cases[i].Name)).arg(width)))
                    << int(i) << width;
    }
    void widthsAreNeverNegativeAndFillTheStrip() {
        QFETCH(int, index);
        QFETCH(int, width);
        const TLayoutCase c = LayoutCases()[size_t(index)];
        const std::vector<double> shares = ComputeDiskMapShares(c.Volumes, c.DiskBytes);
        QCOMPARE(shares.size(), c.Volumes.size());
        double total = 0;
        for (double s : shares) {
            QVERIFY(s >= 0 && s <= 1);
            total += s;
        }
        QVERIFY(total <= 1.0 + 1e-9);
        const std::vector<int> w = DiskMapColumnWidths(width, shares);
        QCOMPARE(w.size(), c.Volumes.size() + 1);
        for (int x : w) QVERIFY2(x >= 0, qPrintable(QString::number(x)));
        QCOMPARE(Sum(w), width);
        QCOMPARE(w[0], std::min(width, 160));
    }

    void sharesAreHalfBySizeHalfEqual() {
        // Two volumes of a quarter and three quarters of the disk.
        const auto s = ComputeDiskMapShares({256, 768}, 1024);
        QCOMPARE(s[0], (0.25 + 0.5) / 2);
        QCOMPARE(s[1], (0.75 + 0.5) / 2);
        // A disk of size 0: 0.5 / n each.
        for (double x : ComputeDiskMapShares({1, 2, 3, 4}, 0)) QCOMPARE(x, 0.125);
        // With one volume it takes everything right of the disk column.
        QCOMPARE(DiskMapColumnWidths(500, ComputeDiskMapShares({100}, 1000)), (std::vector<int>{160, 340}));
        // No volume: the disk cell spans the strip.
        QCOMPARE(DiskMapColumnWidths(500, {}), std::vector<int>{500});
        // Three volumes, the last taking the rest: 340 x 0.25 and 340 x 0.5 truncated.
        QCOMPARE(DiskMapColumnWidths(500, {0.25, 0.5, 0.25}), (std::vector<int>{160, 85, 170, 85}));
        QCOMPARE(DiskMapColumnWidths(501, {0.3, 0.3, 0.4}), (std::vector<int>{160, 102, 102, 137}));
        // A disk cell whose texts ask for more is widened to them, up to a third of the strip.
        QCOMPARE(DiskMapColumnWidths(900, {0.5, 0.5}, 300), (std::vector<int>{300, 300, 300}));
        QCOMPARE(DiskMapColumnWidths(600, {1.0}, 400), (std::vector<int>{200, 400}));
        QCOMPARE(DiskMapColumnWidths(900, {1.0}, 100), (std::vector<int>{160, 740}));
        QCOMPARE(DiskMapColumnWidths(200, {1.0}, 400), (std::vector<int>{160, 40}));
    }

    void overlappingVolumesGoToRowsOfTheirOwn() {
        // Adjacent volumes share a row; a volume over both goes to a second one.
        const TItems items = {{1, 2048, 1000}, {2, 3048, 500}, {3, 2048, 1500}, {4, 4000, 10}};
        const auto rows = LayOutDiskMapRows(items);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0], (std::vector<int>{0, 1, 3}));
        QCOMPARE(rows[1], std::vector<int>{2});
        QCOMPARE(LayOutDiskMapRows({}).size(), size_t(1));
        QVERIFY(LayOutDiskMapRows({}).front().empty());
        // A volume whose end would overflow 64 bits never makes room for a later one.
        const auto huge = LayOutDiskMapRows({{1, 10, INT64_MAX}, {2, 20, 5}});
        QCOMPARE(huge.size(), size_t(2));
        // Order: volumes of the disk's table by first sector (equal starts in arrival order);
        // a volume of another device string stops the walk and keeps its place.
        const auto order = [](const TItems& arrival, const std::vector<std::string>& drives) {
            std::vector<int> numbers;
            for (const TItem& i : OrderDiskMapItems(arrival, drives)) numbers.push_back(i.aDriveNumber);
            return numbers;
        };
        QCOMPARE(order({{1, 500, 10}, {2, 100, 10}, {3, 300, 10}, {4, 100, 10}}, {"sda", "sda", "sda", "sda"}),
                 (std::vector<int>{2, 4, 3, 1}));
        QCOMPARE(order({{1, 500, 10}, {2, 100, 10}, {3, 50, 10}, {4, 300, 10}}, {"sda", "sda", "sda1", "sda"}),
                 (std::vector<int>{2, 1, 3, 4}));
    }

    void clickOnABoxSelectsItsDrive() {
        if (!haveDisk) QSKIP("sfdisk or mkfs.fat missing");
        auto form = OpenForm();
        QCOMPARE(form->ViewCategory, vcDrives);
        TfrDiskManager* map = form->DiskManagerFrame;
        QVERIFY(map && map->isVisible());
        QVERIFY(form->actDiskManager->isVisible());
        QCOMPARE(map->PhysicalDrives.size(), size_t(1));
        TfrDiskManagerDrive* strip = map->PhysicalDrives.front();
        QCOMPARE(strip->Lines.size(), size_t(1));
        const TLine& line = strip->Lines.front();
        QVERIFY(line.Cells.size() >= 3);  // the disk, its two partitions (and its free space)
        int sda2 = -1;
        for (size_t c = 1; c < line.Cells.size(); ++c)
            if (Drives.List[size_t(line.Cells[c].aDriveNumber)].DriveLetter == "sda2") sda2 = int(c);
        QVERIFY(sda2 > 0);
        const int drive = line.Cells[size_t(sda2)].aDriveNumber;

        // A click on the box: the file list's row of that drive becomes the selected one.
        int reported = 0;
        const auto previous = map->OnDriveNumberChanged;
        map->OnDriveNumberChanged = [&](int d) {
            ++reported;
            previous(d);
        };
        TDiskMapRow* row = line.DrawGrid;
        QTRY_VERIFY(row->isVisible() && !row->CellRect(sda2).isEmpty());
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->CellRect(sda2).center());
        QCOMPARE(reported, 1);
        const int selected = form->FileListFrame->GetSelected();
        QVERIFY(!Files.IsWrongNumber(selected));
        QCOMPARE(Files.List[size_t(selected)].FileInfo.aDriveNumber, drive);
        QCOMPARE(strip->SelectedVolume(), drive);

        // The file list's selection selects the other box, without a report.
        int sda1 = -1;
        for (size_t c = 1; c < line.Cells.size(); ++c)
            if (Drives.List[size_t(line.Cells[c].aDriveNumber)].DriveLetter == "sda1") sda1 = line.Cells[c].aDriveNumber;
        QVERIFY(sda1 >= 0);
        form->FileListFrame->SelectDrive(sda1);
        QTRY_COMPARE(strip->SelectedVolume(), sda1);
        QCOMPARE(reported, 1);
        // Arrow keys move along the row's boxes and report each drive; Left on the first
        // volume goes to the disk itself, Up on the disk asks for the disk above (none here).
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->CellRect(sda2).center());
        const int before = reported;
        QTest::keyClick(row, Qt::Key_Left);
        QTRY_COMPARE(strip->SelectedVolume(), line.Cells[size_t(sda2 - 1)].aDriveNumber);
        QCOMPARE(reported, before + 1);
        for (int c = sda2 - 1; c > 0; --c) QTest::keyClick(row, Qt::Key_Left);
        QTRY_COMPARE(strip->SelectedVolume(), line.Cells[0].aDriveNumber);
        bool askedAbove = false;
        strip->OnSelectNextPhysicalDrive = [&](TfrDiskManagerDrive*, bool isNext, bool firstCell) {
            askedAbove = !isNext && firstCell;
        };
        QTest::keyClick(row, Qt::Key_Up);
        QTRY_VERIFY(askedAbove);
        QTest::keyClick(row, Qt::Key_Right);
        QTRY_COMPARE(strip->SelectedVolume(), line.Cells[1].aDriveNumber);

        // In a narrow window the captions are cut; the hint over a cut caption is its whole text.
        const int wide = row->width();
        form->resize(form->minimumSize());
        // The row has taken the narrow width and drawn its cut captions, with their hints.
        QTRY_VERIFY(row->width() < wide);
        QTRY_VERIFY([&] {
            row->repaint();
            for (size_t c = 1; c < line.Cells.size(); ++c)
                if (!line.Cells[c].Hints.empty()) return true;
            return false;
        }());
        bool hinted = false;
        for (size_t c = 1; c < line.Cells.size() && !hinted; ++c)
            for (const TCellHintInfo& h : line.Cells[c].Hints) {
                QPoint at;
                const QString text = strip->GetHint(row, row->CellRect(int(c)).topLeft() + h.aRect.center(), at);
                QCOMPARE(text, h.Hint);
                QVERIFY(!text.isEmpty());
                hinted = true;
                break;
            }
        QVERIFY(hinted);
        // Where every text fits, no hint.
        QPoint none;
        QVERIFY(strip->GetHint(row, QPoint(1, 1), none).isEmpty());

        // Outside the drives view the map goes, and comes back with it.
        form->FileListFrame->ChangeViewCategory(vcFiles);
        form->CheckDiskManagerVisible();
        QVERIFY(!map->isVisible());
        form->FCanAskOnClose = false;
        form->close();
    }

    // In a right-to-left window a disk's strip names it with its path in the path's own order
    // ("/dev/loop0" does not read "dev/loop0/").
    void diskPathKeepsItsOrderRightToLeft() {
        if (!haveDisk) QSKIP("sfdisk or mkfs.fat missing");
        Settings.Main.Language = "Arabic";
        ApplyReadingDirection("Arabic");
        struct TBack {
            ~TBack() {
                Settings.Main.Language = "English";
                ApplyReadingDirection("English");
                LoadLanguage("English");
                LoadFormTexts("English");
            }
        } back;
        auto form = OpenForm();
        QCOMPARE(CurrentLanguage, std::string("Arabic"));
        QTRY_VERIFY(form->DiskManagerFrame->isVisible());
        int named = 0;
        for (const TfrDiskManagerDrive* strip : form->DiskManagerFrame->findChildren<TfrDiskManagerDrive*>()) {
            const int d = strip->PhysicalDriveNumber();
            if (Drives.IsWrongNumber(d) || Drives.IsMounted(d)) continue;
            const QString path = QString::fromStdString(Drives.List[size_t(d)].Drive);
            const QString name = strip->PhysicalDriveName();
            QVERIFY2(name.startsWith(QString::fromStdString(FormText(DiskManager, 2, "").substr(0, 4))), qPrintable(name));
            QVERIFY2(testsupport::RunOutOfOrder(name, path).isEmpty(), qPrintable(testsupport::RunOutOfOrder(name, path)));
            ++named;
        }
        QVERIFY(named > 0);
        form->FCanAskOnClose = false;
        form->close();
    }

    void deleteOnAMountedImageUnmountsIt() {
        if (!haveDisk) QSKIP("sfdisk or mkfs.fat missing");
        auto form = OpenForm();
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        const int drives = Drives.Count();
        form->RunCommand(QStringLiteral("dsk_file ") + work.filePath(QStringLiteral("copy.img")));
        QVERIFY(Drives.Count() > drives);
        TfrDiskManager* map = form->DiskManagerFrame;
        QTRY_COMPARE(map->PhysicalDrives.size(), size_t(2));
        TfrDiskManagerDrive* image = map->PhysicalDrives.back();
        QVERIFY(Drives.IsMounted(image->PhysicalDriveNumber()));
        // A click on the image's own box selects it in the file list.
        TDiskMapRow* row = image->Lines.front().DrawGrid;
        QTRY_VERIFY(row->isVisible() && !row->CellRect(0).isEmpty());
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->CellRect(0).center());
        QCOMPARE(image->SelectedVolume(), image->PhysicalDriveNumber());
        form->CheckActionsEnabled();
        QVERIFY(form->actUnmountImage->isEnabled());
        // Delete on the map: the image goes, and the map draws the fixed disk alone.
        QTest::keyClick(row, Qt::Key_Delete);
        QTRY_COMPARE(Drives.Count(), drives);
        QTRY_COMPARE(map->PhysicalDrives.size(), size_t(1));
        form->FCanAskOnClose = false;
        form->close();
    }
};

QTEST_MAIN(TestDiskMap)
#include "tst_diskmap.moc"
