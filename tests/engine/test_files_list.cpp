// The found-file list: the cases a view shows, the filter, counting, lost and found,
// clearing one drive and the renumbering every holder of file numbers relies on.
#include <map>

#include "FilesFixture.h"

namespace {

struct Case {
    const char* what;
    const char* name;
    int64_t parent;
    bool folder, deleted, parentDeleted;
    int prognosis;
    TAtributes attrs;
    const char* type;
    const char* attrText;
    const char* prognosisText;
    bool existingOnly, deletedOnly;  // IsFiltered with (ShowExisting, ShowDeleted) = (1,0), (0,1)
};

}  // namespace

TEST_F(FilesTest, FoundFileCasesGiveTypeAttributesPrognosisAndFilter) {
    const int d = AddDrive();
    AddRoot(d);
    Files.DoBeforeAnalyse(d);
    // The folders the cases live in.
    const int docs = Add(d, fcRootDir, "Docs", true, false, 10);
    const int gone = Add(d, fcRootDir, "Gone", true, true, 20);
    const int bin = Add(d, fcRootDir, "$Recycle.Bin", true, false, 30);
    ASSERT_GE(docs, 0);
    ASSERT_GE(gone, 0);

    TAtributes ro_hidden;
    ro_hidden.blnReadOnly = ro_hidden.blnHidden = true;
    TAtributes system;
    system.blnSystem = true;
    system.blnHidden = true;
    const Case cases[] = {
        {"existing", "report.doc", 10, false, false, false, 2, {}, "DOC file", "", "Good", true, false},
        {"deleted", "old.txt", 10, false, true, false, 1, ro_hidden, "TXT file", "Read-only, Hidden", "Poor", false, true},
        {"deleted in deleted folder", "inner", 20, false, false, true, 0, {}, "File", "", "Bad", false, true},
        {"recycle-bin entry", "$RA1B2C3.png", 30, false, true, false, 2, {}, "PNG file", "", "Good", false, true},
        // Its folder 77 is nowhere: it ends up in a re-created (deleted) folder under lost and found.
        {"lost and found", "orphan.jpg", 77, false, true, true, 1, {}, "JPG file", "", "Poor", false, true},
        {"system file", "pagefile.sys", 10, false, false, false, 2, system, "SYS file", "Hidden, System", "Good", true, false},
    };
    std::vector<int> numbers;
    for (const Case& c : cases) {
        TFileInfo fi = Entry(d, c.name, c.folder, c.deleted, 100 + int64_t(numbers.size()), 10);
        fi.intPrognosis = c.prognosis;
        fi.Atributes = c.attrs;
        numbers.push_back(Files.Add(fi, c.parent));
    }
    Files.DoAfterAnalyse(d);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const int n = numbers[i];
        ASSERT_FALSE(Files.IsWrongNumber(n));
        EXPECT_EQ(Files.GetType(c.name), c.type);
        EXPECT_EQ(TFiles::GetProperties(Files.List[size_t(n)]), c.attrText);
        EXPECT_EQ(Files.GetPrognosis(n), c.prognosisText);
        EXPECT_EQ(Files.IsFiltered(n, c.parentDeleted, true, false), c.existingOnly);
        EXPECT_EQ(Files.IsFiltered(n, c.parentDeleted, false, true), c.deletedOnly);
        EXPECT_TRUE(Files.IsFiltered(n, c.parentDeleted, true, true));
        EXPECT_FALSE(Files.IsFiltered(n, c.parentDeleted, false, false));
    }
    // The recycle bin is recognised (any case) and recorded on the drive.
    EXPECT_TRUE(Files.IsRecycleBin(bin));
    EXPECT_FALSE(Files.IsRecycleBin(docs));
    EXPECT_TRUE(Drives.IsRecycleBinFileNumber(d, bin));
    // Lost and found: the orphan's folder is re-created, deleted, named by its cluster.
    const auto lf = Drives.GetParentClusters(d, fcLostAndFound);
    ASSERT_EQ(lf.size(), 1u);
    const TFileInfo& lfFolder = Files.List[size_t(lf[0])].FileInfo;
    EXPECT_EQ(lfFolder.strName, "Folder 77");
    EXPECT_TRUE(lfFolder.blnDeleted && lfFolder.blnFolder);
    EXPECT_EQ(lfFolder.FirstCluster, 77);
    EXPECT_EQ(NamesUnder(d, 77), std::vector<std::string>{"orphan.jpg"});
    EXPECT_EQ(Files.GetType(Files.List[size_t(lf[0])].FileInfo.strName), "File");
    // Folders: an existing folder shows with either choice, a deleted one only with deleted.
    EXPECT_TRUE(Files.IsFiltered(docs, false, true, false));
    EXPECT_TRUE(Files.IsFiltered(docs, false, false, true));
    EXPECT_FALSE(Files.IsFiltered(gone, false, true, false));
    EXPECT_FALSE(Files.IsFiltered(-1, false, true, true));
}

TEST_F(FilesTest, LostAndFoundHoldsOrphansInAscendingClusterFoldersAndIsNotCounted) {
    const int d = AddDrive();
    const int other = AddDrive();
    AddRoot(d);
    AddRoot(other);
    Files.DoBeforeAnalyse(d);
    Add(d, fcRootDir, "Photos", true, false, 5);
    Add(d, 5, "a.jpg", false, false, 6);
    Add(d, 77, "lost1.jpg", false, true, 0);
    Add(d, 12, "lost2.jpg", false, true, 0);
    Add(d, 77, "lost3.jpg", false, true, 0);
    const int counted = Files.FoundCount;
    Files.DoAfterAnalyse(d);
    EXPECT_EQ(Files.FoundCount, counted);

    const auto root = NamesUnder(d, fcRootDir);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[1], "$ Lost and found");
    EXPECT_EQ(NamesUnder(d, fcLostAndFound), (std::vector<std::string>{"Folder 12", "Folder 77"}));
    EXPECT_EQ(NamesUnder(d, 77), (std::vector<std::string>{"lost1.jpg", "lost3.jpg"}));
    EXPECT_TRUE(Drives.List[size_t(d)].FileFirstClusters.empty());

    // A drive without orphans gets no lost-and-found folder.
    Files.DoBeforeAnalyse(other);
    Add(other, fcRootDir, "A", true, false, 3);
    Add(other, 3, "x", false, false, 9);
    Add(other, fcNTFSSystemData, "$MFT", false, false, 0);
    Files.DoAfterAnalyse(other);
    EXPECT_TRUE(Drives.GetParentClusters(other, fcLostAndFound).empty());
    EXPECT_EQ(NamesUnder(other, fcRootDir), (std::vector<std::string>{"A"}));
}

TEST_F(FilesTest, ClearingOneDriveKeepsTheOtherAndHoldersTranslateNumbers) {
    const int d0 = AddDrive(), d1 = AddDrive();
    const int r0 = AddRoot(d0), r1 = AddRoot(d1);
    // Interleaved entries of both drives.
    std::vector<int> of0, of1;
    for (int i = 0; i < 6; ++i) {
        of0.push_back(Add(d0, fcRootDir, "a" + std::to_string(i), false, i % 2, 100 + i));
        of1.push_back(Add(d1, fcRootDir, "b" + std::to_string(i), false, false, 200 + i));
    }
    const int bin1 = Add(d1, fcRootDir, "RECYCLER", true, false, 300);
    Files.DoAfterAnalyse(d1);
    ASSERT_TRUE(Drives.IsRecycleBinFileNumber(d1, bin1));

    // A holder of file numbers (a recovery list, say) keeps names by number.
    std::map<int, std::string> held;
    for (int n : of1) held[n] = Files.List[size_t(n)].FileInfo.strName;
    held[of0[2]] = "a2";
    std::vector<int> mapping;
    int fired = 0;
    Files.OnRenumbered = [&](const std::vector<int>& oldToNew) {
        ++fired;
        mapping = oldToNew;
        std::map<int, std::string> moved;
        for (auto& [n, name] : held)
            if (n < int(oldToNew.size()) && oldToNew[size_t(n)] >= 0) moved[oldToNew[size_t(n)]] = name;
        held = moved;
    };
    int before = -1;
    Files.OnBeforeCleared = [&](int d) { before = d; };
    Files.Clear(d0);

    EXPECT_EQ(before, d0);
    EXPECT_EQ(fired, 1);
    ASSERT_EQ(mapping.size(), size_t(2 + 12 + 1));
    EXPECT_EQ(mapping[size_t(r0)], r0);  // the root pseudo entry stays
    EXPECT_EQ(mapping[size_t(r1)], r1);
    for (int n : of0) EXPECT_EQ(mapping[size_t(n)], -1);
    // Every held number still names the same file; the dropped one is gone.
    EXPECT_EQ(held.size(), of1.size());
    for (auto& [n, name] : held) EXPECT_EQ(Files.List[size_t(n)].FileInfo.strName, name);
    // The other drive's index and recycle-bin number follow.
    EXPECT_EQ(NamesUnder(d1, fcRootDir),
              (std::vector<std::string>{"b0", "b1", "b2", "b3", "b4", "b5", "RECYCLER"}));
    EXPECT_TRUE(Drives.IsRecycleBinFileNumber(d1, mapping[size_t(bin1)]));
    EXPECT_EQ(Files.Count(), 2 + 6 + 1);
    EXPECT_TRUE(Drives.GetParentClusters(d0, fcRootDir).empty());

    // Deleting the drive removes its root too and lowers higher drive numbers.
    Files.Clear(d0, true);
    EXPECT_EQ(Files.Count(), 1 + 6 + 1);
    for (const TFile& f : Files.List) EXPECT_EQ(f.FileInfo.aDriveNumber, 0);
}

TEST_F(FilesTest, DeletingARunLowersLaterNumbersInIndexAndTree) {
    TFolderTree tree;
    Folders.AssignTreeView(&tree);
    const int d = AddDrive();
    const int root = Folders.AddParent("C", d, 0, 1, fcRootDir);
    ASSERT_NE(root, 0);
    const int a = Add(d, fcRootDir, "A", true, false, 10);
    const int b = Add(d, fcRootDir, "B", true, false, 11);
    const int c = Add(d, fcRootDir, "C", true, false, 12);
    Add(d, 12, "c.txt", false, false, 13);
    Folders.FillNode(root);
    ASSERT_EQ(tree.ChildCount(root), 3);
    const int cNode = Folders.NodeOfFile(c);
    ASSERT_NE(cNode, 0);

    Files.DeleteFiles(2, a);  // A and B go
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(tree.Data(cNode), c - 2);
    EXPECT_EQ(tree.ChildCount(root), 1);  // their nodes went with them
    EXPECT_EQ(Files.List[size_t(tree.Data(cNode))].FileInfo.strName, "C");
    EXPECT_EQ(NamesUnder(d, 12), (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(NamesUnder(d, fcRootDir), (std::vector<std::string>{"C"}));
    // A wrong run changes nothing.
    const int count = Files.Count();
    Files.DeleteFiles(5, count - 2);
    Files.DeleteFiles(0, 0);
    EXPECT_EQ(Files.Count(), count);
}

TEST_F(FilesTest, CountingDuplicatesAndWrongNumbers) {
    const int d = AddDrive();
    EXPECT_TRUE(Files.IsWrongNumber(0));
    Add(d, fcRootDir, "x", false, false, fcUndeterminedData);
    Add(d, fcRootDir, "y", true, true, fcLostAndFound);
    EXPECT_EQ(Files.FoundCount, 1);
    EXPECT_TRUE(Files.IsWrongNumber(-1));
    EXPECT_TRUE(Files.IsWrongNumber(Files.Count()));
    EXPECT_FALSE(Files.IsWrongNumber(0));

    // Without the partition-recovery full pass a duplicate is kept ...
    EXPECT_GE(Add(d, 5, "dup.txt", false, true, 40), 0);
    EXPECT_GE(Add(d, 5, "dup.txt", false, true, 40), 0);
    // ... with it, the same name, deleted flag and first cluster under the same parent is refused.
    PartRecMode = true;
    PartRecAnalyseInfo.FullAnalyse = true;
    bool ramFull = true;
    EXPECT_EQ(Files.Add(Entry(d, "dup.txt", false, true, 40), 5, ramFull, true), -1);
    EXPECT_FALSE(ramFull);
    EXPECT_GE(Add(d, 5, "dup.txt", false, false, 40), 0);  // another deleted flag
    PartRecMode = false;
}

TEST_F(FilesTest, ViewTexts) {
    const int d = AddDrive();
    const int big = Add(d, fcRootDir, "a.bin", false, false, 1, 1023);
    const int small = Add(d, fcRootDir, "b.bin", false, false, 2, 100);
    const int huge = Add(d, fcRootDir, "c.bin", false, false, 3, 5'000'000'000);
    const int folder = Add(d, fcRootDir, "f", true, false, 4);
    const int empty = Add(d, fcRootDir, "e.bin", false, false, 5, 0);
    const int half = Add(d, fcRootDir, "h.bin", false, false, 6, 1536);
    EXPECT_EQ(Files.GetSizeInKB(big), "1 KB");
    // A small file is not shown as nothing; only an empty one reads 0 KB.
    EXPECT_EQ(Files.GetSizeInKB(small), "1 KB");
    EXPECT_EQ(Files.GetSizeInKB(empty), "0 KB");
    EXPECT_EQ(Files.GetSizeInKB(half), "2 KB");
    EXPECT_EQ(Files.GetSizeInKB(huge), "4,882,813 KB");
    EXPECT_EQ(Files.GetSizeInKB(folder), "");
    EXPECT_EQ(TFiles::RightName("a:b\\"), 4);
    EXPECT_EQ(TFiles::RightName("ok.txt"), 0);
    EXPECT_EQ(TFiles::RightName("\xC3\xA9t\xC3\xA9|"), 4);  // counted in characters
    EXPECT_EQ(Files.GetType("README"), "File");
    EXPECT_EQ(Files.GetType("photo.xyz"), "XYZ file");
    Files.OnGetTypeName = [](const std::string& ext) { return ext == ".txt" ? std::string("Text document") : std::string(); };
    EXPECT_EQ(Files.GetType("a.txt"), "Text document");
    EXPECT_EQ(Files.GetType("photo.xyz"), "XYZ file");  // cached
    // A language change forgets cached type names and renames the marker folders.
    e_General[7] = "File %s";
    Files.AddLostAndFoundDir(d);
    e_General[17] = "Lost & found";
    Files.UpdateLanguage();
    EXPECT_EQ(Files.GetType("photo.xyz"), "File XYZ");
    EXPECT_EQ(Files.List.back().FileInfo.strName, "$ Lost & found");
}

TEST_F(FilesTest, PrognosisIsComputedOnDemandOnlyForFilesStillAt3) {
    // Not computed and no file system to ask: shown as the good prognosis.
    const int unknown = AddDrive();
    Drives.List[size_t(unknown)].DriveSystem = dsUnknown;
    const int raw = Add(unknown, fcRootDir, "a.bin", false, true, 5, 10);
    EXPECT_EQ(Files.GetPrognosis(raw), "Good");
    EXPECT_EQ(Files.List[size_t(raw)].FileInfo.intPrognosis, 3);
    // A FAT drive computes it.
    const int fat = AddDrive();
    const int onFat = Add(fat, fcRootDir, "b.jpg", false, true, 5, 10);
    Files.GetPrognosis(onFat);
    EXPECT_NE(Files.List[size_t(onFat)].FileInfo.intPrognosis, 3);

    // A deleted file with no bytes left is bad; once computed, the prognosis is kept.
    const int d = AddDrive();
    const int f = Add(d, fcRootDir, "a.jpg", false, true, 5, 0);
    const int folder = Add(d, fcRootDir, "dir", true, true, 6);
    EXPECT_EQ(Files.GetPrognosis(f), "Bad");
    Files.List[size_t(f)].FileInfo.intPrognosis = 1;
    EXPECT_EQ(Files.GetPrognosis(f), "Poor");
    // Folders are never graded.
    EXPECT_EQ(Files.GetPrognosis(folder), "Good");
    EXPECT_EQ(Files.List[size_t(folder)].FileInfo.intPrognosis, 3);
}

TEST_F(FilesTest, ClearDeepKeepsTheResultsFolder) {
    TFolderTree tree;
    Folders.AssignTreeView(&tree);
    const int d = AddDrive();
    const int root = Folders.AddParent("C", d, 0, 1, fcRootDir);
    Add(d, fcRootDir, "Docs", true, false, 10);
    Folders.FillNode(root);
    Files.AddDeepAnalyseDir(d, true);
    const int resultsNode = Folders.NodeOfFile(Files.Count() - 1);
    ASSERT_NE(resultsNode, 0);
    TFileInfo jpgDir = Entry(d, "JPEG", true, false, fcSignatureFolderBase - 3);
    jpgDir.aDeepAnalyse = true;
    const int jd = Files.Add(jpgDir, fcDeepAnalyse);
    TFileInfo carved = Entry(d, "File0001.jpg", false, false, 0, 100);
    carved.aDeepAnalyse = true;
    Files.Add(carved, fcSignatureFolderBase - 3);
    ASSERT_GE(jd, 0);
    EXPECT_NE(Folders.NodeOfFile(jd), 0);  // the carved folder's node came at once

    int deepCleared = -1;
    Files.OnBeforeDeepCleared = [&](int n) { deepCleared = n; };
    Files.ClearDeep(d);
    EXPECT_EQ(deepCleared, d);
    EXPECT_EQ(NamesUnder(d, fcRootDir), (std::vector<std::string>{"Docs", "$ Deep analysis results"}));
    EXPECT_TRUE(Drives.GetParentClusters(d, fcDeepAnalyse).empty());
    EXPECT_TRUE(tree.Exists(resultsNode));
    EXPECT_EQ(tree.ChildCount(resultsNode), 0);
}

TEST_F(FilesTest, RecordStaysSmall) {
    // An analysis can add millions of records: keep the fixed part of one small.
    EXPECT_LE(sizeof(TFile), 200u);
    TFileInfo a;
    a.FirstClusters.push_back(7);
    a.Thumbnail.Image = std::string("\xFF\xD8", 2);
    TFileInfo b = a;  // copies are deep
    b.FirstClusters.push_back(8);
    EXPECT_EQ(a.FirstClusters.size(), 1u);
    EXPECT_EQ(b.FirstClusters.size(), 2u);
    EXPECT_EQ(b.Thumbnail.Image, std::string("\xFF\xD8", 2));
    EXPECT_TRUE(a.Thumbnail.Text.empty());
}
