// The file list over hand-made found-file entries: sort order by every key and direction, the
// lost-and-found order, the drive ranking, filters and the empty-folder text, a folder of
// 100,000 entries, view categories and styles, the thumbnail job, keys and dropped files.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "common/e_uLanguage.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"

namespace {

// Appends straight to the global list and returns the new index, which the other helpers take as
// the drive number. The drive is marked as fully analysed, so listings of its folders may show the
// empty-folder text. emptyFolderText sets the mark back to aiNone to get the other case.
int AddDrive(int32_t type, const std::string& caption, const std::string& letter = {}) {
    TDriveInfo d;
    d.DriveType = type;
    d.DriveSystem = dsFAT32;
    // Its information is known, as the listing of the drives leaves it: the view reads nothing.
    d.BytesPerSector = 512;
    d.Caption = caption;
    d.DriveLetter = letter;
    d.Analysed = aiFull;
    Drives.List.push_back(d);
    return Drives.Count() - 1;
}

// The drive must already be in Drives.List, because its caption becomes the name of the root
// entry. The entry is pushed with parent -1 instead of going through Files.Add, and the index
// returned is what the tests pass as the folder to list.
int AddRoot(int drive) {
    TFileInfo fi;
    TFiles::ClearInfo(fi, drive);
    fi.FirstCluster = fcRootDir;
    fi.blnFolder = true;
    fi.strName = Drives.List[size_t(drive)].Caption;
    Files.List.push_back(TFile{-1, fi});
    return Files.Count() - 1;
}

// Filled by position in braces throughout the tests, so a field that is moved or inserted shifts
// the values in those initialisers. Name is only a borrowed pointer: the text must stay alive
// until AddEntry has stored it in strName.
struct TEntry {
    const char* Name;
    bool Folder;
    bool Deleted;
    int64_t Size;
    double Modified;
    double Created;
    int Prognosis;
};

// The parent is given as a cluster value such as fcRootDir or fcLostAndFound, not as an index into
// Files.List. The number returned is an index, and the tests use it for rows, selection and direct
// changes to the entry.
int AddEntry(int drive, int64_t parent, int64_t firstCluster, const TEntry& e) {
    TFileInfo fi;
    TFiles::ClearInfo(fi, drive);
    fi.strName = e.Name;
    fi.blnFolder = e.Folder;
    fi.blnDeleted = e.Deleted;
    fi.aSize = fi.DefaultSize = e.Size;
    fi.TimeStamp.dtModified = e.Modified;
    fi.TimeStamp.dtCreated = e.Created;
    fi.intPrognosis = e.Prognosis;
    fi.FirstCluster = firstCluster;
    return Files.Add(fi, parent);
}

// Two folders and four files: names that differ in case, an empty name, equal sizes and equal
// modified times, three prognoses.
const TEntry kSortFixture[] = {
    {"beta", true, false, 0, 0, 0, 3},      {"Alpha", true, false, 0, 0, 0, 3},
    {"c.txt", false, false, 300, 3, 5, 3},  {"a.txt", false, true, 100, 2, 6, 0},
    {"B.jpg", false, true, 300, 3, 4, 2},   {"", false, false, 50, 1, 0, 3},
};

// Turns rows into names through their file numbers, so a test can compare a whole order at once.
// An entry without a name comes out as "_", which keeps it visible in the expected lists.
QStringList Names(const TShownItems& items) {
    QStringList out;
    for (const TShownItem& i : items) {
        const std::string& n = Files.List[size_t(i.FileNumber)].FileInfo.strName;
        out << (n.empty() ? QStringLiteral("_") : QString::fromStdString(n));
    }
    return out;
}

// Fills only the text slots these tests rely on. The wording is part of the expectations:
// "Existing" is compared directly, the %s in the mount question is checked after it is filled in,
// and the expected type and prognosis orders fit the alphabetical order of the texts.
void SetTexts() {
    e_General[1] = "KB";
    e_General[5] = "File";
    e_General[6] = "Folder";
    e_General[7] = "%s file";
    e_Files[0] = "Existing";
    e_Files[2] = "Poor";
    e_Files[3] = "Good";
    e_Files[4] = "Bad";
    const char* cols[] = {"Name", "Type", "Size", "Prognosis", "Modified", "Created"};
    // The six column titles sit in consecutive slots, 11 to 16, in the order of the sort keys 0 to
    // 5 used by the tests.
    for (int i = 0; i < 6; ++i) e_Files[size_t(11 + i)] = cols[i];
    e_Drives[28] = "Free";
    e_Drives[29] = "File system";
    e_Message[13] = "Mount the image %s?";
    e_Message[14] = "Mount these images?";
}

}  // namespace

// The private slots are run by Qt Test, and a slot ending in _data supplies the rows for the slot
// of the same name. The engine keeps its state in globals, so the tests stay independent only
// because init() resets them first.
class TestFileList : public QObject {
    Q_OBJECT

    int FDrive = -1;
    // Index of the root entry in Files.List. ResetEngine leaves this and FDrive as they are, so a
    // test has to set them through its own fixture before use; an old value would point into lists
    // that have since been emptied.
    int FRoot = -1;

    // Replaces the engine's global objects, flags and settings with fresh ones. Entry numbers
    // start over, which matters to tests that name an entry by number, and saved sort orders or
    // column widths do not reach the next test. OnPrompt is cleared because handlers set by a test
    // capture that test's local variables by reference.
    void ResetEngine() {
        Files = TFiles{};
        Folders = TFolders{};
        Drives = TDrives{};
        PartRecMode = false;
        IsAnalysing = IsRecovering = IsSearching = false;
        FileListBusy = false;
        OnPrompt = nullptr;
        Settings = TSettings{};
        CurrentViewCategory = vcFiles;
    }
    // The sort fixture under the root of one drive; ShownItems holds it in adding order.
    TShownItems SortFixture() {
        // The root is added before the entries, so with an empty list it is number 0 and the six
        // entries follow as 1 to 6 in the order of kSortFixture. The entries get the clusters 100
        // to 105.
        FDrive = AddDrive(dtFixedVolume, "Disk", "sdb1");
        Drives.Current = FDrive;
        FRoot = AddRoot(FDrive);
        TShownItems items;
        int64_t fc = 100;
        for (const TEntry& e : kSortFixture) items.push_back({AddEntry(FDrive, fcRootDir, fc++, e), 0});
        return items;
    }

private slots:
    void initTestCase() {
        // Fixes the locale so that the order of names does not depend on the machine running the
        // tests. sortIgnoresLetterCase changes this default and has to put it back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SetTexts();
    }
    // Qt Test calls this before each test function and again before each data row, so every row of
    // a data-driven test builds its fixture on empty lists.
    void init() { ResetEngine(); }

    // ---- Sorting -----------------------------------------------------------------------
    void sortOrder_data() {
        // The keys 0 to 5 stand for name, type, size, prognosis, modified and created. The
        // direction is 1 or -1, and allDeleted tells the sort that the listed folder is itself
        // deleted.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("revers");
        QTest::addColumn<bool>("allDeleted");
        QTest::addColumn<QStringList>("expected");
        // Ascending: folders first, then the key, then the name. Descending reverses all three.
        QTest::newRow("name asc") << 0 << 1 << false << QStringList{"Alpha", "beta", "_", "a.txt", "B.jpg", "c.txt"};
        QTest::newRow("name desc") << 0 << -1 << false << QStringList{"c.txt", "B.jpg", "a.txt", "_", "beta", "Alpha"};
        // The entry without a name has no extension and comes first among the files, then jpg,
        // then txt. a.txt and c.txt have the same type, so their names decide.
        QTest::newRow("type asc") << 1 << 1 << false << QStringList{"Alpha", "beta", "_", "B.jpg", "a.txt", "c.txt"};
        QTest::newRow("type desc") << 1 << -1 << false << QStringList{"c.txt", "a.txt", "B.jpg", "_", "beta", "Alpha"};
        // Equal sizes (300) fall back to the name.
        QTest::newRow("size asc") << 2 << 1 << false << QStringList{"Alpha", "beta", "_", "a.txt", "B.jpg", "c.txt"};
        // The tie is reversed along with the key: c.txt and B.jpg are both 300 bytes, and c.txt
        // now comes first because the name comparison is turned round too.
        QTest::newRow("size desc") << 2 << -1 << false << QStringList{"c.txt", "B.jpg", "a.txt", "_", "beta", "Alpha"};
        // Existing files show "Existing"; deleted ones their prognosis.
        QTest::newRow("prognosis asc") << 3 << 1 << false << QStringList{"Alpha", "beta", "a.txt", "_", "c.txt", "B.jpg"};
        // The exact mirror of the ascending row. c.txt and the nameless file both exist and so tie
        // on prognosis, and the reversed name order puts c.txt first.
        QTest::newRow("prognosis desc") << 3 << -1 << false << QStringList{"B.jpg", "c.txt", "_", "a.txt", "beta", "Alpha"};
        // In a deleted folder every file shows its prognosis (not computed: "Good").
        QTest::newRow("prognosis, deleted folder") << 3 << 1 << true << QStringList{"Alpha", "beta", "a.txt", "_", "B.jpg", "c.txt"};
        // Equal modified times (3) fall back to the name.
        QTest::newRow("modified asc") << 4 << 1 << false << QStringList{"Alpha", "beta", "_", "a.txt", "B.jpg", "c.txt"};
        QTest::newRow("modified desc") << 4 << -1 << false << QStringList{"c.txt", "B.jpg", "a.txt", "_", "beta", "Alpha"};
        // The creation times all differ among the files: 0 for the nameless one, 4 for B.jpg, 5
        // for c.txt and 6 for a.txt. No tie-break is needed here.
        QTest::newRow("created asc") << 5 << 1 << false << QStringList{"Alpha", "beta", "_", "B.jpg", "c.txt", "a.txt"};
        QTest::newRow("created desc") << 5 << -1 << false << QStringList{"a.txt", "c.txt", "B.jpg", "_", "beta", "Alpha"};
    }
    void sortOrder() {
        QFETCH(int, key);
        QFETCH(int, revers);
        QFETCH(bool, allDeleted);
        QFETCH(QStringList, expected);
        TShownItems items = SortFixture();
        SortFileRows(items, key, revers, allDeleted);
        QCOMPARE(Names(items), expected);
        // Sorting again from another order gives the same result.
        std::reverse(items.begin(), items.end());
        // The names in the fixture are all different, so the key and the name together fix a
        // single order. A result that changed with the input order would mean that two different
        // entries were treated as equal.
        SortFileRows(items, key, revers, allDeleted);
        QCOMPARE(Names(items), expected);
    }

    // Names compare without regard to letter case, by the locale of the interface language,
    // and by the C locale's when the environment sets no other.
    void sortIgnoresLetterCase_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("names");     // in the order they are added
        QTest::addColumn<QStringList>("expected");  // by name, ascending
        // The capitals are placed so that a plain comparison of character codes fails: it would
        // put Banana, Date and ZEBRA before apple.
        const QStringList latin{"Date.txt", "cherry.txt", "Banana.txt", "apple.txt", "ZEBRA.txt", "elk.txt"};
        const QStringList latinSorted{"apple.txt", "Banana.txt", "cherry.txt", "Date.txt", "elk.txt", "ZEBRA.txt"};
        // The same trap in Cyrillic, where capital letters also have lower codes than small ones:
        // by code, Банан and Груша would come before арбуз.
        const QStringList cyrillic{QString::fromUtf8("Груша.txt"), QString::fromUtf8("вишня.txt"),
                                   QString::fromUtf8("Банан.txt"), QString::fromUtf8("арбуз.txt")};
        const QStringList cyrillicSorted{QString::fromUtf8("арбуз.txt"), QString::fromUtf8("Банан.txt"),
                                         QString::fromUtf8("вишня.txt"), QString::fromUtf8("Груша.txt")};
        for (const char* l : {"C", "en_US", "ru_RU", "ar_EG"}) {
            QTest::addRow("%s, Latin", l) << QString::fromLatin1(l) << latin << latinSorted;
            QTest::addRow("%s, Cyrillic", l) << QString::fromLatin1(l) << cyrillic << cyrillicSorted;
        }
    }
    void sortIgnoresLetterCase() {
        QFETCH(QString, locale);
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        // The sort has to see this locale, so it is set before SortFileRows is called.
        QLocale::setDefault(QLocale(locale));
        FDrive = AddDrive(dtFixedVolume, "Disk", "sdb1");
        FRoot = AddRoot(FDrive);
        TShownItems items;
        int64_t fc = 100;
        // TEntry holds only a pointer, so each converted name needs an owner that lives through
        // the call to AddEntry. A temporary std::string would already be gone if its pointer were
        // kept beyond the expression that made it.
        std::vector<std::string> keep;
        for (const QString& n : names) {
            keep.push_back(n.toStdString());
            items.push_back({AddEntry(FDrive, fcRootDir, fc++, {keep.back().c_str(), false, false, 10, 1, 1, 3}), 0});
        }
        SortFileRows(items, 0, 1, false);
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and the later tests would then run under the wrong locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(Names(items), expected);
    }

    // Entries whose tuples are equal keep their order (the sort is stable).
    void equalRowsKeepTheirOrder() {
        FDrive = AddDrive(dtFixedVolume, "Disk");
        TShownItems items;
        // The second field, ImageIndex, serves here as a tag with the adding order 0 to 3. The
        // four entries have the same name, size and times, so the tag is what tells them apart
        // after sorting.
        for (int i = 0; i < 4; ++i) items.push_back({AddEntry(FDrive, fcRootDir, 10 + i, {"same.txt", false, false, 10, 1, 1, 3}), i});
        for (int revers : {1, -1}) {
            for (int key = 0; key < 6; ++key) {
                TShownItems sorted = items;
                SortFileRows(sorted, key, revers, false);
                // The order 0, 1, 2, 3 is expected for both directions. Sorting descending must
                // therefore turn the comparison round; reversing an ascending result would give 3,
                // 2, 1, 0.
                for (int i = 0; i < 4; ++i) QCOMPARE(sorted[size_t(i)].ImageIndex, i);
            }
        }
    }

    // The folders re-created under lost and found keep their first-cluster order.
    void lostAndFoundKeepsClusterOrder() {
        FDrive = AddDrive(dtFixedVolume, "Disk");
        TShownItems items;
        // The names are matched to the clusters so that the two orders differ. By cluster, 5, 12,
        // 70 and 5000000000 give y, b, z, a, while by name the result would be a, b, y, z.
        const int64_t clusters[] = {70, 5, 5000000000LL, 12};
        const char* names[] = {"z", "y", "a", "b"};
        for (int i = 0; i < 4; ++i)
            items.push_back({AddEntry(FDrive, fcLostAndFound, clusters[i], {names[i], true, true, 0, 0, 0, 3}), 0});
        // The expected order is the same for all six keys, so for these entries the chosen column
        // has no influence. Only the direction counts, and -1 gives the exact reverse.
        for (int key = 0; key < 6; ++key) {
            TShownItems sorted = items;
            SortFileRows(sorted, key, 1, true);
            QCOMPARE(Names(sorted), (QStringList{"y", "b", "z", "a"}));
            SortFileRows(sorted, key, -1, true);
            QCOMPARE(Names(sorted), (QStringList{"a", "z", "b", "y"}));
        }
    }

    // Drives view: fixed volumes, removable volumes, physical disks, found partitions,
    // mounted images; lettered before unlettered within a kind.
    void driveRanking() {
        struct D {
            int32_t type;
            const char* caption;
            const char* letter;
        };
        // Added in a mixed order, so that no kind is in place by chance: the image comes first
        // although it ranks last, and the volume expected on top is added last.
        const D drives[] = {{dtDiskImage, "image.img", "image.img"},  {dtFixedDisk, "Disk 0", ""},
                            {dtRemovableVolume, "Stick", "sdc1"},     {dtFixedVolume, "No letter", ""},
                            {dtFixedVolume, "Second", "sda2"},        {dtFoundOnFixed, "Found", "$1"},
                            {dtFixedVolume, "First", "sda1"}};
        TShownItems rows;
        for (const D& d : drives) rows.push_back({AddRoot(AddDrive(d.type, d.caption, d.letter)), 0});
        // A row holds only a file number. The caption is reached through the root entry's drive
        // number, which leads on to the drive's own record.
        auto captions = [&](const TShownItems& r) {
            QStringList out;
            for (const TShownItem& i : r)
                out << QString::fromStdString(Drives.List[size_t(Files.List[size_t(i.FileNumber)].FileInfo.aDriveNumber)].Caption);
            return out;
        };
        SortDriveRows(rows, 0, 1);
        QCOMPARE(captions(rows), (QStringList{"First", "Second", "No letter", "Stick", "Disk 0", "Found", "image.img"}));
        SortDriveRows(rows, 0, -1);
        QCOMPARE(captions(rows), (QStringList{"image.img", "Found", "Disk 0", "Stick", "No letter", "Second", "First"}));
        // The number 99999 is beyond the end of Files.List. The comparison has to answer 0,
        // meaning equal, and must not read the list at that position.
        QCOMPARE(CompareDriveRows(rows[0].FileNumber, 99999, 0, 1), 0);
    }

    // The drives view lists every drive's root entry but the sub-drives', in drive order.
    void drivesView() {
        const int fixed = AddDrive(dtFixedVolume, "System", "sda1");
        const int stick = AddDrive(dtRemovableVolume, "Stick", "sdc1");
        const int sub = AddDrive(dtFixedVolume, "Sub", "");
        Drives.List[size_t(sub)].IsSubDrive = true;
        // The roots are added in the opposite order to their drives, the stick first. The rows
        // checked below can then only come from the order of the drives and their kinds, not from
        // the order of the file entries.
        const int rStick = AddRoot(stick), rFixed = AddRoot(fixed);
        AddRoot(sub);
        TfrFileList fl;
        fl.ChangeViewCategory(vcDrives);
        // The argument is the entry to be selected once the rows are there. Four rows are
        // expected: a group row and a drive row for the fixed volume, and the same for the stick.
        // The sub-drive adds none.
        fl.AddDrivesToList(rStick);
        // Each kind under its group row, which carries the group's count and cannot be selected.
        QCOMPARE(fl.Model()->rowCount(), 4);
        QVERIFY(IsGroupRow(fl.ShownItems[0].FileNumber));
        QCOMPARE(fl.Model()->index(0, 0).data().toString(), QString::fromStdString(DriveListGroupHeader(dgHardDiskVolumes, 1)));
        QVERIFY(!(fl.Model()->index(0, 0).flags() & Qt::ItemIsSelectable));
        QCOMPARE(fl.ShownItems[1].FileNumber, rFixed);
        QVERIFY(IsGroupRow(fl.ShownItems[2].FileNumber));
        QCOMPARE(fl.ShownItems[3].FileNumber, rStick);
        QCOMPARE(fl.GetSelected(), rStick);
        QCOMPARE(fl.Model()->index(1, 0).data().toString(), QString("System"));
        QCOMPARE(fl.Model()->index(1, 0).data(TFileListModel::DriveNumberRole).toInt(), fixed);
        fl.SelectDrive(fixed);
        QCOMPARE(fl.GetSelected(), rFixed);
        // There is no drive 99. The request must leave the earlier selection in place instead of
        // clearing it.
        fl.SelectDrive(99);
        QCOMPARE(fl.GetSelected(), rFixed);
        // Selecting a drive row tells the disk map after the pause.
        int mapDrive = -2;
        // The start value -2 is no drive index, so the check below can pass only after the
        // callback has run.
        fl.OnDiskMapSelectDrive = [&](int d) { mapDrive = d; };
        fl.SelectItem(rStick);
        // The map is told from a delayed step, so the test has to keep the event loop running. A
        // plain QCOMPARE here would look before the pause is over.
        QTRY_COMPARE(mapDrive, stick);
    }

    // ---- Listing ---------------------------------------------------------------------------
    void filtersAndDeletedFolder() {
        TShownItems fixture = SortFixture();
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        struct Case {
            // The first flag says that the listed folder is deleted and the other two are the
            // filters. The fixture has two folders, two existing and two deleted files, so one
            // filter alone gives 2 + 2 = 4 rows. In a deleted folder everything counts as deleted:
            // 0 rows with only existing files allowed, 6 with only deleted ones.
            bool all, existing, deleted;
            int rows;
        };
        // Folders show under either filter; files by their own state or the folder's.
        for (const Case c : {Case{false, true, true, 6}, Case{false, true, false, 4}, Case{false, false, true, 4},
                             Case{true, true, false, 0}, Case{true, false, true, 6}}) {
            fl.Clear();
            fl.AddFilesToList(FRoot, -1, c.all, c.existing, c.deleted);
            QCOMPARE(int(fl.ShownItems.size()), c.rows);
            QCOMPARE(fl.Model()->rowCount(), c.rows);
        }
        // A deleted folder shows a prognosis even for entries whose own flag is clear.
        fl.Clear();
        fl.AddFilesToList(FRoot, -1, true, true, true);
        QVERIFY(fl.AllFilesDeleted());
        for (int r = 0; r < fl.Model()->rowCount(); ++r) {
            const QModelIndex i = fl.Model()->index(r, fcolPrognosis);
            // Folder rows are skipped, since the rule tested here is about files. Without the skip
            // the folders' own cleared deleted flags would also be checked.
            if (i.data(TFileListModel::IsFolderRole).toBool()) continue;
            QVERIFY(i.data(TFileListModel::IsDeletedRole).toBool());
            QVERIFY(i.data().toString() != "Existing");
        }
        Q_UNUSED(fixture);
    }

    void emptyFolderText() {
        SortFixture();
        TfrFileList fl;
        fl.resize(400, 300);
        // The second text has two places to fill. The action's name goes into the first and the
        // menu's name into the second, as the expected label shows.
        fl.SetEmptyFolderTexts("This folder is empty.", "Use %s in the %s menu.", "Show deleted", "Filter");
        fl.ChangeViewCategory(vcFiles);
        // Everything filtered out: the text and the filter line.
        fl.AddFilesToList(FRoot, -1, true, true, false);
        QVERIFY(!fl.EmptyFolderLabel()->isHidden());
        // The folder counts as deleted while deleted entries are filtered out, so none of its six
        // entries is shown. The hint about the filter follows on its own line, because here the
        // filter is the reason for the empty list.
        QCOMPARE(fl.EmptyFolderLabel()->text(), QString("This folder is empty.\nUse Show deleted in the Filter menu."));
        // Both filters on and nothing there: no filter line.
        const int emptyFolder = AddEntry(FDrive, fcRootDir, 900, {"empty", true, false, 0, 0, 0, 3});
        fl.Clear();
        fl.AddFilesToList(emptyFolder, -1, false, true, true);
        QCOMPARE(fl.EmptyFolderLabel()->text(), QString("This folder is empty."));
        // A drive never analysed shows nothing.
        Drives.List[size_t(FDrive)].Analysed = aiNone;
        // Only the drive's analysis state has changed since the previous listing of the same
        // folder, so that state alone must hide the label.
        fl.Clear();
        fl.AddFilesToList(emptyFolder, -1, false, true, true);
        QVERIFY(fl.EmptyFolderLabel()->isHidden());
    }

    // A listing stopped by a newer tree selection leaves no busy state behind.
    void stoppedListingClearsBusy() {
        FDrive = AddDrive(dtFixedVolume, "Disk");
        FRoot = AddRoot(FDrive);
        for (int i = 0; i < 2000; ++i) AddEntry(FDrive, fcRootDir, 10 + i, {"f.txt", false, false, 1, 1, 1, 3});
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        int calls = 0;
        // Answers false 100 times and true from call 101 on, so the listing is interrupted after
        // it has started. The 2000 entries give it enough work not to finish first.
        fl.CanBeTerminated = [&] { return ++calls > 100; };
        fl.AddFilesToList(FRoot, -1, false, true, true);
        QVERIFY(!FileListBusy);
        // An override cursor is kept on a stack in Qt, so the listing has to take its own off on
        // the early exit as well. Otherwise the busy cursor would stay for the whole application.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(fl.Model()->rowCount(), 0);
    }

    // 100,000 entries list, scroll and sort by every key in both directions.
    void hundredThousandRows() {
        FDrive = AddDrive(dtFixedVolume, "Disk");
        Drives.Current = FDrive;
        FRoot = AddRoot(FDrive);
        const char* ext[] = {".txt", ".jpg", ".doc", ".bin", ""};
        const int n = 100000;
        for (int i = 0; i < n; ++i) {
            const bool folder = i % 50 == 0;
            // Multiplying by 7919, which shares no factor with 100000, scatters the numbers
            // without repeating one: entry 1 becomes "File 7919.jpg". The product stays within int
            // at this count, but with more than about 271,000 entries it would overflow.
            const std::string name = (i % 3 ? "File " : "file ") + std::to_string((i * 7919) % n) + (folder ? "" : ext[i % 5]);
            AddEntry(FDrive, fcRootDir, 10 + i,
                     {name.c_str(), folder, i % 4 == 0, folder ? 0 : (i * 37) % 100000, double(i % 977), double(i % 1013), i % 3});
        }
        TfrFileList fl;
        fl.resize(800, 600);
        fl.show();
        fl.ChangeViewCategory(vcFiles);
        for (int style : {vsDetails, vsLargeIcons, vsList, vsThumbnails, vsIcons, vsTile}) {
            fl.ChangeViewStyle(style);
            fl.Clear();
            fl.AddFilesToList(FRoot, -1, false, true, true);
            QCOMPARE(fl.Model()->rowCount(), n);
            // Positions are asked for further down, so the window must be on screen and its events
            // handled before the view is scrolled; otherwise the layout of the new style may still
            // be pending.
            QVERIFY(QTest::qWaitForWindowExposed(&fl));
            QCoreApplication::processEvents();
            QAbstractItemView* v = fl.ActiveView();
            v->scrollTo(fl.Model()->index(n - 1, 0));
            QCoreApplication::processEvents();
            // The view is scrolled to the last row, and the item in the middle of the viewport
            // must then belong to the second half of the list. This catches a view that accepts
            // the call but does not move, or that has no item laid out there.
            const QModelIndex shown = v->indexAt(v->viewport()->rect().center());
            QVERIFY2(shown.isValid() && shown.row() > n / 2,
                     qPrintable(QString("style %1: row %2 in the middle after scrolling").arg(style).arg(shown.row())));
            fl.AbortThumbnails();
        }
        // The loop below reads the sort indicator from the header of the details view, so that
        // view is made the active one again.
        fl.ChangeViewStyle(vsDetails);
        for (int key = 0; key < 6; ++key) {
            for (int revers : {1, -1}) {
                // Key and direction are set directly. ChangeSort turns the direction round when it
                // is called again with the same key, so it would not give a fixed pair.
                fl.FilesSortIndex = key;
                fl.FilesSortRevers = revers;
                fl.AlphaSort(true, -1);
                QCOMPARE(int(fl.ShownItems.size()), n);
                // Folders first ascending, files first descending; within each part the key is
                // in order.
                bool seenSecond = false;
                // Compares each row with the one before it. Only one change between folders and
                // files is allowed in the whole list, and seenSecond makes a second one fail.
                for (size_t r = 1; r < fl.ShownItems.size(); ++r) {
                    const TFileInfo& a = Files.List[size_t(fl.ShownItems[r - 1].FileNumber)].FileInfo;
                    const TFileInfo& b = Files.List[size_t(fl.ShownItems[r].FileNumber)].FileInfo;
                    const bool firstPartFolder = revers == 1;
                    if (a.blnFolder != b.blnFolder) {
                        QVERIFY(!seenSecond);
                        // At the border the row above must be a folder when ascending and a file
                        // when descending. The pair is then left out of the key checks, because
                        // the key starts afresh in the second part.
                        QCOMPARE(a.blnFolder, firstPartFolder);
                        seenSecond = true;
                        continue;
                    }
                    // The factor lets one test serve both directions: 100 before 300 gives 1 * 200
                    // ascending, and 300 before 100 gives -1 * -200 descending. Equal values give
                    // 0 and pass.
                    if (key == 2) QVERIFY(revers * (b.aSize - a.aSize) >= 0);
                    if (key == 4) QVERIFY(revers * (b.TimeStamp.dtModified - a.TimeStamp.dtModified) >= 0);
                    if (key == 5) QVERIFY(revers * (b.TimeStamp.dtCreated - a.TimeStamp.dtCreated) >= 0);
                }
                QVERIFY(seenSecond);
                QCOMPARE(fl.DetailsView()->header()->sortIndicatorSection(), key);
            }
        }
    }

    void selectionAndAddedRow() {
        SortFixture();
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        // The 5 is a file number and not a row. The root is 0 and the fixture's entries are 1 to
        // 6, so this selects B.jpg.
        fl.AddFilesToList(FRoot, 5, false, true, true);
        QCOMPARE(fl.GetSelected(), 5);
        fl.SelectItem(-1);
        QCOMPARE(fl.GetSelected(), -1);
        // A carved file added to a name-ascending list stays at the end; with another sort it
        // is sorted in.
        TEntry carved{"0.jpg", false, true, 5, 0, 0, 3};
        int f = AddEntry(FDrive, fcRootDir, 950, carved);
        Files.List[size_t(f)].FileInfo.aDeepAnalyse = true;
        fl.AddFileToList(f, true, true, true, -1);
        QCOMPARE(fl.ShownItems.back().FileNumber, f);
        // By size the new entry has a definite place: its 5 bytes are less than those of the
        // fixture's files, which have 50, 100 and 300, so it cannot stay last in ascending order.
        fl.FilesSortIndex = 2;
        int g = AddEntry(FDrive, fcRootDir, 951, carved);
        Files.List[size_t(g)].FileInfo.aDeepAnalyse = true;
        fl.AddFileToList(g, true, true, true, -1);
        QVERIFY(fl.ShownItems.back().FileNumber != g);
    }

    // After entries before the shown ones are deleted, the rows still name the same files and
    // rows of deleted entries are gone.
    void rowsFollowRenumbering() {
        SortFixture();
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        fl.AddFilesToList(FRoot, -1, false, true, true);
        const int keep = fl.ShownItems[2].FileNumber;
        fl.SelectItem(keep);
        std::vector<int> oldToNew(size_t(Files.Count()));
        // The map is indexed by the old number and holds the new one, or -1 for an entry that is
        // gone. It needs a slot for each entry in Files, shown or not. Here the entry in the first
        // row is removed, and the selected one moves down by one.
        for (int i = 0; i < Files.Count(); ++i) oldToNew[size_t(i)] = i == fl.ShownItems[0].FileNumber ? -1 : (i > 0 ? i - 1 : i);
        fl.Renumber(oldToNew);
        QCOMPARE(int(fl.ShownItems.size()), 5);
        QCOMPARE(fl.Model()->rowCount(), 5);
        QCOMPARE(fl.GetSelected(), oldToNew[size_t(keep)]);
    }

    // ---- Views -----------------------------------------------------------------------------
    void categoryRoundTripKeepsEachSettings() {
        SortFixture();
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        fl.ChangeViewStyle(vsDetails);
        fl.ChangeSort(2);
        // The first call picks the size column ascending; the second call with the same column
        // turns it round, which is where the -1 checked below comes from.
        fl.ChangeSort(2);  // descending
        fl.DetailsView()->header()->resizeSection(0, 321);
        // Leaving a category must store its live style, sort and column widths in that category's
        // settings, and entering the other must load that one's own. The width 321 set by hand
        // shows that the value was really taken from the header.
        fl.ChangeViewCategory(vcDrives);
        QCOMPARE(Settings.FileList.ViewStyle, vsDetails);
        QCOMPARE(Settings.FileList.SortIndex, 2);
        QCOMPARE(Settings.FileList.SortRevers, -1);
        QCOMPARE(Settings.FileList.ColumnWidths[0], 321);
        QCOMPARE(fl.ViewStyle, Settings.FileListDisks.ViewStyle);
        QCOMPARE(fl.FilesSortIndex, 0);
        QCOMPARE(fl.Model()->columnCount(), 5);
        // Changed while the drives are shown, so it must end up in FileListDisks and leave the
        // files' vsDetails alone.
        fl.ChangeViewStyle(vsLargeIcons);
        fl.ChangeViewCategory(vcFiles);
        QCOMPARE(Settings.FileListDisks.ViewStyle, vsLargeIcons);
        QCOMPARE(fl.ViewStyle, vsDetails);
        QCOMPARE(fl.FilesSortIndex, 2);
        QCOMPARE(fl.FilesSortRevers, -1);
        QCOMPARE(fl.DetailsView()->header()->sectionSize(0), 321);
        QCOMPARE(fl.Model()->columnCount(), 6);
    }

    void nextViewStyle() {
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        fl.ChangeViewStyle(vsLargeIcons);
        QList<int> seen;
        // Six steps bring the style back to vsLargeIcons, where it started, so the file view goes
        // through each of its styles once before repeating.
        for (int i = 0; i < 6; ++i) {
            fl.SetNextViewStyle();
            seen << fl.ViewStyle;
        }
        QCOMPARE(seen, (QList<int>{vsIcons, vsList, vsDetails, vsTile, vsThumbnails, vsLargeIcons}));
        // The cycle is shorter for drives: vsIcons goes straight to vsDetails without vsList, and
        // vsTile goes to vsLargeIcons without vsThumbnails.
        fl.ChangeViewCategory(vcDrives);
        fl.ChangeViewStyle(vsIcons);
        fl.SetNextViewStyle();
        QCOMPARE(fl.ViewStyle, vsDetails);
        fl.ChangeViewStyle(vsTile);
        fl.SetNextViewStyle();
        QCOMPARE(fl.ViewStyle, vsLargeIcons);
    }

    // ---- Thumbnails ------------------------------------------------------------------------
    void thumbnailJobEndsWhenAPreviewTakesOver() {
        SortFixture();
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        fl.ChangeViewStyle(vsDetails);
        fl.AddFilesToList(FRoot, -1, false, true, true);
        QList<int> asked;
        int starts = 0, stops = 0;
        bool takeOver = true;
        // Stands in for the code that makes the thumbnails and records which entries are asked
        // for. In the first run the fourth request reports a takeover and leaves its entry without
        // the Received mark.
        fl.OnGetThumbnail = [&](int f, bool& byPreview) {
            asked << f;
            if (takeOver && asked.size() == 4) byPreview = true;
            // As the preview does: a file it is done with (made or not) is received; one whose
            // job a preview took over is not.
            else if (!Files.IsWrongNumber(f)) Files.List[size_t(f)].FileInfo.Thumbnail.Received = true;
            return false;
        };
        fl.OnThumbnailStart = [&] { ++starts; };
        fl.OnThumbnailStop = [&] { ++stops; };
        fl.CreateThumbnails();
        QCOMPARE(asked.size(), 4);
        // An interrupted job is not a finished one: OnThumbnailStop must stay silent, while the
        // timer is running to start the job again.
        QCOMPARE(stops, 0);
        QVERIFY(fl.tmrThumbnails->isActive());
        QVERIFY(!fl.IsThumbnailsCreating);
        // 300 ms later the job runs again from the first row, to the end.
        takeOver = false;
        // Emptied so that the count covers the second run alone. All six rows are asked for again,
        // including those already marked as received in the first run.
        asked.clear();
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 6, 30000);
        QCOMPARE(asked.first(), fl.ShownItems[0].FileNumber);
        QTRY_COMPARE(stops, 1);
        // A job that ended before its progress bar was due never shows it: the bar's delay
        // runs out after the job, and nothing starts.
        QTRY_VERIFY_WITH_TIMEOUT(!fl.tmrShowThumbnailsProgress->isActive(), 30000);
        QCOMPARE(starts, 0);
    }

    // ---- Keys and drops ----------------------------------------------------------------------
    void keys() {
        SortFixture();
        TfrFileList fl;
        TMainActions a;
        QAction open, recovery, properties, stop, refresh;
        a.actOpen = &open;
        a.actRecovery = &recovery;
        a.actProperties = &properties;
        a.actStopAnalyse = &stop;
        a.actRefresh = &refresh;
        fl.SetActions(a);
        QSignalSpy sOpen(&open, &QAction::triggered), sRec(&recovery, &QAction::triggered),
            sProp(&properties, &QAction::triggered), sStop(&stop, &QAction::triggered), sRef(&refresh, &QAction::triggered);
        fl.ChangeViewCategory(vcFiles);
        fl.AddFilesToList(FRoot, -1, false, true, true);
        // With the fixture in its default order, row 0 is a folder and row 3 a file, the two cases
        // that Return treats differently.
        const int folder = fl.ShownItems[0].FileNumber, file = fl.ShownItems[3].FileNumber;
        fl.SelectItem(folder);
        fl.lvFilesKeyDown(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(sOpen.count(), 1);
        fl.SelectItem(file);
        fl.lvFilesKeyDown(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(sRec.count(), 1);
        // Adds the folder in row 0 to the selected file without clearing the selection. With both
        // selected, Return starts the recovery instead of opening the folder.
        fl.ListView()->selectionModel()->select(fl.Model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        fl.lvFilesKeyDown(Qt::Key_Return, Qt::NoModifier);
        QCOMPARE(sRec.count(), 2);
        fl.lvFilesKeyDown(Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(sProp.count(), 1);
        // What Escape does depends on the engine's global flags. Each is set alone and cleared
        // again, so that the analysis goes through the action and the search through its callback.
        IsAnalysing = true;
        fl.lvFilesKeyDown(Qt::Key_Escape, Qt::NoModifier);
        QCOMPARE(sStop.count(), 1);
        IsAnalysing = false;
        IsSearching = true;
        int searchStops = 0;
        fl.OnStopSearch = [&] { ++searchStops; };
        fl.lvFilesKeyDown(Qt::Key_Escape, Qt::NoModifier);
        QCOMPARE(searchStops, 1);
        IsSearching = false;
        fl.lvFilesKeyDown(Qt::Key_F5, Qt::NoModifier);
        QCOMPARE(sRef.count(), 1);
        // Right on the last item of an icon view is taken and moves nothing.
        fl.ChangeViewStyle(vsLargeIcons);
        fl.SelectItem(fl.ShownItems.back().FileNumber);
        QVERIFY(fl.lvFilesKeyDown(Qt::Key_Right, Qt::NoModifier));
        QCOMPARE(fl.GetSelected(), fl.ShownItems.back().FileNumber);
        QVERIFY(fl.lvFilesKeyDown(Qt::Key_Left, Qt::NoModifier));
        // Left from the last item must move exactly one item back. The key handler is called
        // directly, so its return value is also what shows that the key was taken.
        QCOMPARE(fl.GetSelected(), fl.ShownItems[fl.ShownItems.size() - 2].FileNumber);
    }

    void droppedFiles() {
        QTemporaryDir dir;
        // The name without an extension lies between the two images, so it must be skipped without
        // ending the handling of the list. Two drives are expected from the three names.
        const QStringList names{dir.filePath("one.img"), dir.filePath("noext"), dir.filePath("two.img")};
        for (const QString& n : names) {
            QFile f(n);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(64 * 1024, '\0'));
        }
        TfrFileList fl;
        int questions = 0;
        std::string asked;
        bool updatingDuringMount = false;
        std::string captionSeen;
        OnPrompt = [&](TPromptKind kind, TPromptButtons, const std::string& caption, const std::string& text) {
            // Prompts of other kinds are answered without being counted, so that questions holds
            // only the real questions.
            if (kind != TPromptKind::Question) return TPromptResult::Ok;
            ++questions;
            asked = text;
            // Read while the question is open: the drive list must already be marked as updating
            // at that moment, and the mark must be gone when DropFiles returns.
            updatingDuringMount = Drives.IsUpdating;
            captionSeen = caption;
            return TPromptResult::Yes;
        };
        int refreshed = -2;
        fl.OnRefreshFileList = [&](int f) { refreshed = f; };
        fl.DropFiles(names);
        QCOMPARE(questions, 1);
        QCOMPARE(captionSeen, std::string("Tolvar Davensil"));
        QCOMPARE(asked, std::string("Mount these images?"));
        QVERIFY(updatingDuringMount);
        QVERIFY(!Drives.IsUpdating);
        QCOMPARE(Drives.Count(), 2);
        QCOMPARE(refreshed, Files.Count() - 1);
        // One name without an extension: nothing is asked or mounted.
        fl.DropFiles({names[1]});
        QCOMPARE(questions, 1);
        // One image: its own question, No mounts nothing.
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            // Replaces the handler that counted the questions, and answers No. The text must
            // contain the bare file name, not the full path that was dropped, and the drive count
            // stays at the 2 from the first drop.
            asked = text;
            return TPromptResult::No;
        };
        fl.DropFiles({dir.filePath("one.img")});
        QCOMPARE(asked, std::string("Mount the image one.img?"));
        QCOMPARE(Drives.Count(), 2);
    }
};

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
