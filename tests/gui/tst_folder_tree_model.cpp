// The folder tree filled from a hand-made found-file list: groups and separators, drive
// roots with placeholders, lazily filled folders with the right icons, clearing and
// renumbering, all seen through the Qt model (checked by QAbstractItemModelTester).
#include <QAbstractItemModelTester>
#include <QtTest>

#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"

namespace {

// Stock icons answer 1000 + their kind, so the tests can tell them apart.
int Stock(TStockIcon i) { return 1000 + int(i); }

// Puts the drive straight into the global list without opening any device. The number returned is
// its position there, which AddFile and AddParent then take to say whose entry or root they add.
int AddDrive(int32_t type, const std::string& caption) {
    TDriveInfo d;
    d.DriveType = type;
    d.DriveSystem = dsFAT32;
    d.Caption = caption;
    Drives.List.push_back(d);
    return Drives.Count() - 1;
}

// Parent is the first cluster of the folder that holds the entry, not a position in the list: with
// "Docs" at cluster 10, a file added with parent 10 lies inside it. A parent no folder has, such
// as 99, makes an orphan.
int AddFile(int drive, int64_t parent, const std::string& name, bool folder, bool deleted, int64_t fc) {
    TFileInfo fi;
    // Fills in the defaults for the drive, so it has to come before the fields set below.
    TFiles::ClearInfo(fi, drive);
    fi.blnFolder = folder;
    fi.blnDeleted = deleted;
    fi.FirstCluster = fc;
    fi.strName = name;
    return Files.Add(fi, parent);
}

}  // namespace

// Each test builds drives and entries in the global lists, lets Folders make the nodes, then
// compares what the Qt model shows with what the tree holds. Node numbers, as kept in root or
// photos, stay valid while entries are renumbered; the entry number stored in a node does not.
class TestFolderTreeModel : public QObject {
    Q_OBJECT
    TFolderTreeModel* model = nullptr;
    // Watches the model's signals and checks its structure at each change, so a wrong insert or
    // remove notice fails the test even where no comparison looks.
    QAbstractItemModelTester* tester = nullptr;

    TFolderTree& tree() { return model->Tree(); }
    // Gives one number for each top-level row. Negative node data is a group or separator code and
    // is kept; other data is a position in Files.List, replaced by that entry's first cluster
    // times 100. A first cluster of -2 thus gives -200 and is not mistaken for a node code of -2.
    QList<int> TopCodes() {
        QList<int> codes;
        for (int r = 0; r < model->rowCount(); ++r) {
            const int data = model->index(r, 0).data(TFolderTreeModel::NodeDataRole).toInt();
            codes.append(data >= 0 ? int(Files.List[size_t(data)].FileInfo.FirstCluster) * 100 : data);
        }
        return codes;
    }
    // Reads through the Qt model rather than the tree, so the order and count are those a view
    // would get.
    QStringList ChildTexts(int node) {
        QStringList out;
        const QModelIndex p = model->IndexOfNode(node);
        for (int r = 0; r < model->rowCount(p); ++r) out << model->index(r, 0, p).data().toString();
        return out;
    }
    // Looks at direct children only, by exact text. The result is 0 when none matches, the same
    // value GetRootGroupNode gives for a missing group.
    int Child(int node, const QString& text) {
        for (int c : tree().Children(node))
            if (QString::fromStdString(tree().Text(c)) == text) return c;
        return 0;
    }

private slots:
    void init() {
        // The engine keeps its state in globals, so fresh objects are needed here or the drives
        // and entries of one test would shift the numbers in the next.
        Files = TFiles{};
        Folders = TFolders{};
        Drives = TDrives{};
        PartRecMode = false;
        OnGetStockIconIndex = Stock;
        // The texts are set by hand, so the expected captions depend on no language file. They are
        // set anew for each test because the language test overwrites two of them.
        e_General[7] = "%s file";
        e_General[8] = "Folder %d";
        e_General[9] = "Desktop";
        e_General[10] = "Library";
        e_General[11] = "My Documents";
        e_General[12] = "My Pictures";
        e_General[13] = "My Music";
        e_General[14] = "My Video";
        e_General[15] = "My Computer";
        e_General[17] = "Lost and found";
        e_General[18] = "Deep analysis results";
        e_Drives[1] = "Physical Drives";
        e_Drives[2] = "Found Partitions";
        e_Drives[3] = "Mounted Partitions";
        model = new TFolderTreeModel;
        // Attached while the model is still empty, so that it sees the very first insertion.
        tester = new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Folders.AssignTreeView(&model->Tree());
    }
    void cleanup() {
        // The tester works on the model through a pointer, so it goes first.
        delete tester;
        delete model;  // also unhooks the folder model
        QVERIFY(Folders.FolderTreeView == nullptr);
        OnGetStockIconIndex = nullptr;
    }

    void groupsAndMarkerCodes() {
        const int vol = AddDrive(dtFixedVolume, "System (sda1)");
        const int vol2 = AddDrive(dtFixedVolume, "Data (sda2)");
        const int disk = AddDrive(dtFixedDisk, "Disk 0");
        const int found = AddDrive(dtFoundOnFixed, "$1");
        const int image = AddDrive(dtDiskImage, "image.dsk");

        // What the main form does when the first drives arrive.
        Folders.AddDesktop();
        const int lib = Folders.AddLibrary();
        Folders.AddMyDocuments(lib);
        Folders.AddMyMusic(lib);
        Folders.AddMyPictures(lib);
        Folders.AddMyVideo(lib);
        const int myComputer = Folders.AddMyComputer();
        QCOMPARE(Folders.AddMyComputer(), myComputer);  // a second volume reuses the group
        Folders.AddParent("System (sda1)", vol, myComputer, Stock(siHardDisk), fcRootDir);
        Folders.AddParent("Data (sda2)", vol2, Folders.AddMyComputer(), Stock(siHardDisk), fcRootDir);
        Folders.AddParent("Disk 0", disk, Folders.AddPhysicalDrives(), Stock(siHardDisk), fcRootDir);
        Folders.AddParent("$1", found, Folders.AddFoundPartitions(), Stock(siHardDiskDeleted), fcRootDir);
        Folders.AddParent("image.dsk", image, Folders.AddMountedPartitions(), Stock(siMountedDisk), fcRootDir);

        // Top level: Desktop (entry -2), then each group followed by its separator line.
        QCOMPARE(TopCodes(), (QList<int>{fcDesktop * 100, ndSeparator, ndLibrary, ndSeparator, ndMyComputer, ndSeparator,
                                         ndPhysicalDrives, ndSeparator, ndFoundPartitions, ndSeparator,
                                         ndMountedPartitions, ndSeparator}));
        // Separators take up rows of their own, so groups stand on even rows: Desktop 0, Library
        // 2, My Computer 4, Physical Drives 6, Found Partitions 8, Mounted Partitions 10.
        QCOMPARE(model->index(0, 0).data().toString(), QString("Desktop"));
        QCOMPARE(model->index(0, 0).data(TFolderTreeModel::ImageIndexRole).toInt(), Stock(siDesktop));
        QCOMPARE(model->index(4, 0).data().toString(), QString("My Computer"));
        QCOMPARE(model->index(4, 0).data(TFolderTreeModel::ImageIndexRole).toInt(), Stock(siComputer));
        QCOMPARE(model->index(10, 0).data(TFolderTreeModel::ImageIndexRole).toInt(), Stock(siMountedDisk));
        // Row 1 is the separator below Desktop, and the user must not be able to select it.
        QVERIFY(!(model->flags(model->index(1, 0)) & Qt::ItemIsSelectable));
        // The Library holds the four folders, sorted; each entry carries its marker.
        QCOMPARE(ChildTexts(lib), (QStringList{"My Documents", "My Music", "My Pictures", "My Video"}));
        QCOMPARE(Files.List[size_t(Folders.sfMyMusic.FileIndex)].FileInfo.FirstCluster, int64_t(fcMyMusic));
        QVERIFY(Files.IsLibrary(Folders.sfMyVideo.FileIndex));
        // Volumes sorted by caption under My Computer; every root waits with a placeholder.
        QCOMPARE(ChildTexts(myComputer), (QStringList{"Data (sda2)", "System (sda1)"}));
        const int root = Folders.GetDriveRootNode(vol);
        QVERIFY(root != 0);
        // A root stays open to analysis until its nodes are filled; lazyFillIconsAndClearing sees
        // this turn false after FillDriveNodes.
        QVERIFY(Folders.NodeCanBeAnalysed(root));
        QCOMPARE(tree().Data(tree().Children(root)[0]), int(ndPlaceholder));

        // Deleting the last found partition removes its group and the separator line.
        Files.Clear(found, true);
        Folders.DeleteRootGroupNode(ndFoundPartitions);
        QCOMPARE(Folders.GetRootGroupNode(ndFoundPartitions), 0);
        QCOMPARE(TopCodes(), (QList<int>{fcDesktop * 100, ndSeparator, ndLibrary, ndSeparator, ndMyComputer, ndSeparator,
                                         ndPhysicalDrives, ndSeparator, ndMountedPartitions, ndSeparator}));
        // A group that still has drives stays.
        Folders.DeleteRootGroupNode(ndMyComputer);
        QVERIFY(Folders.GetRootGroupNode(ndMyComputer) != 0);
    }

    void lazyFillIconsAndClearing() {
        const int vol = AddDrive(dtFixedVolume, "Vol");
        const int found = AddDrive(dtFoundOnFixed, "$1");
        const int myComputer = Folders.AddMyComputer();
        const int root = Folders.AddParent("Vol", vol, myComputer, Stock(siHardDisk), fcRootDir);
        const int froot = Folders.AddParent("$1", found, Folders.AddFoundPartitions(), Stock(siHardDiskDeleted), fcRootDir);

        // A hand-made analysis of the volume.
        Files.DoBeforeAnalyse(vol);
        AddFile(vol, fcRootDir, "Docs", true, false, 10);
        AddFile(vol, fcRootDir, "Gone", true, true, 20);
        AddFile(vol, fcRootDir, "$RECYCLE.BIN", true, false, 30);
        AddFile(vol, 20, "Sub", true, false, 21);  // not deleted, inside a deleted folder
        AddFile(vol, 10, "letter.doc", false, false, 11);
        AddFile(vol, 10, "Inner", true, false, 12);
        AddFile(vol, 99, "orphan.txt", false, true, 13);
        Files.DoAfterAnalyse(vol);
        QVERIFY(Folders.NodeCanBeAnalysed(root));
        Folders.FillDriveNodes(root);

        // The analysis alone did not change this answer, as the check before the fill shows;
        // filling the nodes did.
        QVERIFY(!Folders.NodeCanBeAnalysed(root));
        // Seven entries were added, yet the root has five children: three real folders and two
        // system ones. Files get no node, and the rest lie deeper. The "$ " prefix sorts the
        // system folders ahead of "$RECYCLE.BIN", as a space comes before a letter.
        QCOMPARE(ChildTexts(root),
                 (QStringList{"$ Deep analysis results", "$ Lost and found", "$RECYCLE.BIN", "Docs", "Gone"}));
        const int docs = Child(root, "Docs"), gone = Child(root, "Gone"), bin = Child(root, "$RECYCLE.BIN");
        const int lf = Child(root, "$ Lost and found");
        QCOMPARE(tree().ImageIndex(docs), Stock(siFolder));
        QCOMPARE(tree().ImageIndex(gone), Stock(siFolderDeleted));
        QCOMPARE(tree().ImageIndex(bin), Stock(siRecycleBin));
        // One level further is filled so that expand buttons are right.
        QCOMPARE(ChildTexts(docs), (QStringList{"Inner"}));
        // No folder starts at cluster 99, the parent of orphan.txt, so a folder named from "Folder
        // %d" and that number stands in for it under the lost and found node.
        QCOMPARE(ChildTexts(lf), (QStringList{"Folder 99"}));
        // Filling stops here: "Inner" is listed but has not been filled itself, so its placeholder
        // is still in place.
        QCOMPARE(tree().Data(tree().Children(Child(docs, "Inner"))[0]), int(ndPlaceholder));
        const int sub = Child(gone, "Sub");
        // The entry itself is not marked deleted; the icon comes from the deleted folder "Gone"
        // around it.
        QCOMPARE(tree().ImageIndex(sub), Stock(siFolderDeleted));
        // Filling again adds nothing twice.
        Folders.FillNode(root);
        Folders.FillNodes(root, true);
        QCOMPARE(ChildTexts(root).size(), 5);
        QCOMPARE(ChildTexts(docs), (QStringList{"Inner"}));

        // Folders of a found partition are drawn deleted.
        Files.DoBeforeAnalyse(found);
        // Added as not deleted, so the deleted icon can only come from the type of its drive.
        AddFile(found, fcRootDir, "Photos", true, false, 5);
        Files.DoAfterAnalyse(found);
        Folders.FillDriveNodes(froot);
        QCOMPARE(tree().ImageIndex(Child(froot, "Photos")), Stock(siFolderDeleted));

        // Clearing the volume's results: its root stays, without children; the found
        // partition's node keeps its data, renumbered to the entry's new number.
        const int photos = Child(froot, "Photos");
        // The number and the name are saved before the clearing, since afterwards this number may
        // belong to another entry or to none.
        const int photosEntry = tree().Data(photos);
        const std::string before = Files.List[size_t(photosEntry)].FileInfo.strName;
        Files.Clear(vol);
        QVERIFY(tree().Exists(root));
        // Not even a placeholder is left under the root.
        QCOMPARE(tree().ChildCount(root), 0);
        // The volume's entries in front of it are gone, so the number must have dropped; the name
        // check that follows proves it still leads to the same entry.
        QVERIFY(tree().Data(photos) < photosEntry);
        QCOMPARE(Files.List[size_t(tree().Data(photos))].FileInfo.strName, before);
        QCOMPARE(model->IndexOfNode(photos).data(TFolderTreeModel::NodeDataRole).toInt(), tree().Data(photos));
        // Deleting the drive removes its root node.
        Files.Clear(vol, true);
        QVERIFY(!tree().Exists(root));
        QCOMPARE(ChildTexts(myComputer), QStringList{});
    }

    void languageSwitchRenamesAndResorts() {
        const int vol = AddDrive(dtFixedVolume, "Vol");
        const int root = Folders.AddParent("Vol", vol, Folders.AddMyComputer(), Stock(siHardDisk), fcRootDir);
        Files.DoBeforeAnalyse(vol);
        AddFile(vol, fcRootDir, "M", true, false, 10);
        // The orphan brings in the lost and found folder, so that there is a translated name to
        // change.
        AddFile(vol, 99, "orphan", false, true, 11);
        Files.DoAfterAnalyse(vol);
        Folders.FillDriveNodes(root);
        QCOMPARE(ChildTexts(root), (QStringList{"$ Deep analysis results", "$ Lost and found", "M"}));
        // Taken before the switch, so it has to survive the rename and any moving of rows.
        QPersistentModelIndex held(model->IndexOfNode(Child(root, "M")));
        // The new texts have to be in place before the two updates below, which take the names
        // from here.
        e_General[17] = "Zz lost";
        e_General[18] = "Aa results";
        Files.UpdateLanguage();
        Folders.UpdateLanguage();
        // "Zz lost" stays above "M" thanks to its "$ " prefix; by its letters alone it would come
        // last.
        QCOMPARE(ChildTexts(root), (QStringList{"$ Aa results", "$ Zz lost", "M"}));
        QCOMPARE(held.data().toString(), QString("M"));  // persistent indexes follow a re-sort
    }
};

// Runs the three tests, each with its own init and cleanup around it.
QTEST_MAIN(TestFolderTreeModel)
#include "tst_folder_tree_model.moc"
