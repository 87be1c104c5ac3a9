// The folder model over the found-file list without any user interface: analysing from a
// node, libraries showing the analysed folder, the hint lists and caption changes.
#include <set>

#include "FilesFixture.h"

namespace {

// A fake analysis of drive d: the folders home/user/Documents/Letters and a file in each.
void FakeAnalysis(int d) {
    Files.Clear(d);
    Files.DoBeforeAnalyse(d);
    auto add = [&](int64_t parent, const char* name, bool folder, int64_t fc) {
        TFileInfo fi;
        TFiles::ClearInfo(fi, d);
        fi.blnFolder = folder;
        fi.FirstCluster = fc;
        fi.strName = name;
        Files.Add(fi, parent);
    };
    add(fcRootDir, "home", true, 10);
    add(10, "user", true, 11);
    add(11, "Documents", true, 12);
    add(12, "Letters", true, 13);
    add(12, "cv.odt", false, 14);
    add(13, "old.txt", false, 15);
    Files.DoAfterAnalyse(d);
    Drives.List[size_t(d)].Analysed = aiFull;
}

}  // namespace

class FoldersTest : public FilesTest {
protected:
    TFolderTree tree;
    int drive = -1, root = 0, lib = 0;
    std::vector<int> analysed;

    void SetUp() override {
        FilesTest::SetUp();
        e_General[11] = "My Documents";
        Folders.AssignTreeView(&tree);
        drive = AddDrive();
        Folders.OnGetSystemFolder = [this](TSystemFolder& sf, int64_t marker) {
            if (marker == fcMyDocuments) {
                sf.Path = "/mnt/data/home/user/Documents";  // the volume is mounted at /mnt/data
                sf.DriveNumber = drive;
            }
        };
        Folders.OnAnalyseDrive = [this](int d) {
            analysed.push_back(d);
            FakeAnalysis(d);
        };
        lib = Folders.AddLibrary();
        Folders.AddMyDocuments(lib);
        root = Folders.AddParent("Data", drive, Folders.AddMyComputer(), 1, fcRootDir);
        Folders.sfMyDocuments.DriveTN = root;
    }
};

TEST_F(FoldersTest, AnalysingALibraryFolderFillsTheDriveAndTheLibrary) {
    const int docs = Folders.sfMyDocuments.TN;
    ASSERT_TRUE(Folders.NodeCanBeAnalysed(docs));
    ASSERT_TRUE(Folders.AnalyseNode(docs, false));
    EXPECT_EQ(analysed, std::vector<int>{drive});
    // The library entry now lists the analysed Documents folder.
    EXPECT_EQ(Files.List[size_t(Folders.sfMyDocuments.FileIndex)].FileInfo.FirstCluster, 12);
    ASSERT_EQ(tree.ChildCount(docs), 1);
    EXPECT_EQ(tree.Text(tree.Children(docs)[0]), "Letters");
    // The drive's node was filled too, with the results folder and its placeholder.
    std::vector<std::string> texts;
    for (int c : tree.Children(root)) texts.push_back(tree.Text(c));
    EXPECT_EQ(texts, (std::vector<std::string>{"$ Deep analysis results", "home"}));
    // The hint of a folder lists what is inside, folders and files apart.
    std::vector<std::string> folders, files;
    Folders.GetFilesInside(Folders.sfMyDocuments.FileIndex, true, true, folders, files);
    EXPECT_EQ(folders, std::vector<std::string>{"Letters"});
    EXPECT_EQ(files, std::vector<std::string>{"cv.odt"});
    Folders.GetFilesInside(Folders.sfMyDocuments.FileIndex, false, true, folders, files);
    EXPECT_TRUE(files.empty());
}

TEST_F(FoldersTest, AProgressWindowAlreadyUpRefusesAndChangesNothing) {
    int shown = 0;
    Folders.OnGetIsAnalyseProgressShowing = [] { return true; };
    Folders.OnShowAnalyseProgress = [&](int) { ++shown; };
    const size_t nodes = tree.NodeCount();
    EXPECT_FALSE(Folders.AnalyseNode(root, true));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(tree.NodeCount(), nodes);
    EXPECT_TRUE(Folders.NodeCanBeAnalysed(root));
    // With no window up the progress window is asked for.
    Folders.OnGetIsAnalyseProgressShowing = [] { return false; };
    Folders.OnShowAnalyseProgress = [&](int d) {
        ++shown;
        FakeAnalysis(d);
    };
    EXPECT_TRUE(Folders.AnalyseNode(root, true));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(Folders.NodeCanBeAnalysed(root));
}

TEST_F(FoldersTest, ReanalysingKeepsTheRootAndRenumbersTheLibrary) {
    ASSERT_TRUE(Folders.AnalyseNode(root, false));
    const int libEntry = Folders.sfMyDocuments.FileIndex;
    ASSERT_TRUE(Folders.AnalyseNode(root, false));  // clears and analyses again
    EXPECT_EQ(Folders.sfMyDocuments.FileIndex, libEntry);  // pseudo entries stay where they were
    EXPECT_TRUE(tree.Exists(root));
    std::vector<std::string> texts;
    for (int c : tree.Children(root)) texts.push_back(tree.Text(c));
    EXPECT_EQ(texts, (std::vector<std::string>{"$ Deep analysis results", "home"}));
    // Only one folder entry per node: nothing was added twice.
    std::set<int> seen;
    for (const TFolder& f : Folders.List) EXPECT_TRUE(seen.insert(f.TN).second);
    for (const TFolder& f : Folders.List) EXPECT_EQ(tree.Data(f.TN), f.Id);
}

TEST_F(FoldersTest, CaptionChangeAndShiftOfNumbers) {
    Folders.PartRecChangeDriveCaption(drive, "Recovered");
    EXPECT_EQ(tree.Text(root), "Recovered");
    EXPECT_EQ(Files.List[size_t(tree.Data(root))].FileInfo.strName, "Recovered");
    const int before = tree.Data(root);
    Folders.ShiftFileNumbers(1, before - 1);  // one entry below the root left
    EXPECT_EQ(tree.Data(root), before - 1);
    Folders.ShiftFileNumbers(1, before + 5);  // entries above: nothing changes
    EXPECT_EQ(tree.Data(root), before - 1);
}
