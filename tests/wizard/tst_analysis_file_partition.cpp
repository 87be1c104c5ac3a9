// An analysis file of one partition of a whole-disk image: after loading it, the image
// itself can still be mounted, and then lists its other partitions beside the loaded one,
// whose results stay as loaded. Through the program's own commands: the partition opened
// and saved with File > Save Analysis Information, then, in a fresh window, "dsk_file" with
// the analysis file and "dsk_file" with the image.
#include <QtTest>

#include <QTemporaryDir>
#include <memory>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

namespace {

// The partitions of Image listed as drives of their own, by their first sector.
std::vector<int> PartitionsOf(const QString& Image, int64_t First) {
    std::vector<int> out;
    for (int n = 0; n < Drives.Count(); ++n) {
        const TDriveInfo& d = Drives.List[size_t(n)];
        if (d.DriveType == dtPartitionImage && d.Drive == Image.toStdString() && d.FirstSector == First &&
            d.ReceivedType != rtByUnallocatedSpace)
            out.push_back(n);
    }
    return out;
}

// A found entry of a drive by name (case ignored), not deleted; -1 when none.
int Entry(int Drive, const char* Name) {
    for (int f = 0; f < Files.Count(); ++f) {
        const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
        if (fi.aDriveNumber == Drive && !fi.blnDeleted &&
            QString::fromStdString(fi.strName).compare(QLatin1String(Name), Qt::CaseInsensitive) == 0)
            return f;
    }
    return -1;
}

}  // namespace

class TestAnalysisFilePartition : public QObject {
    Q_OBJECT
    QTemporaryDir runtime_;
    QTemporaryDir work_;
    QStringList prompts_;

    // Selects a file's row in its folder and saves it through the wizard; its saved bytes.
    QByteArray Save(TfMain& form, int Drive, const char* Name, const QString& Out) {
        const int root = Folders.GetDriveRootNode(Drive);
        form.SelectNode(root);
        if (!QTest::qWaitFor([&] { return form.SelectedFolder == root; }, 5000)) return {};
        const int f = Entry(Drive, Name);
        if (f < 0) return {};
        form.FileListFrame->SelectItem(f);
        if (!RecoverThroughWizard(form, Out)) return {};
        return Contents(Out + "/" + QString::fromStdString(Files.List[size_t(f)].FileInfo.strName));
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime_.path(), work_.path()));
        QVERIFY(LoadMasterTexts("English"));
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.ADS = false;
    }

    void otherPartitionsStayReachable() {
        if (!fixtures::HaveLostPartitionTools()) QSKIP("sfdisk, mkfs.fat, mtools or mkntfs missing");
        const QString dir = work_.path();
        QCOMPARE(testsupport::Run("bash " + fixtures::Quote(fixtures::ScriptPath("make_four_volumes_disk.sh")) + " " +
                                  fixtures::Quote(dir.toStdString()) + " >/dev/null 2>&1"),
                 0);
        const QString image = dir + "/disk.img";
        const QString dai = dir + "/third.dai";
        constexpr int64_t kThird = 51200, kFirst = 2048;

        // The image's third partition (FAT32) opened, and its analysis saved.
        {
            auto form = OpenMainForm(prompts_);
            QVERIFY(MountImage(*form, image));
            const std::vector<int> third = PartitionsOf(image, kThird);
            QCOMPARE(third.size(), size_t(1));
            QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(third[0])));
            QVERIFY(Entry(third[0], "THREE.BIN") >= 0);
            form->CheckActionsEnabled();
            QVERIFY(form->actSaveAnalysisInfo->isEnabled());
            QVERIFY(ChooseInFileDialog([&] { form->actSaveAnalysisInfo->trigger(); }, {dai}));
            QVERIFY(QFileInfo(dai).size() > 0);
        }

        // A fresh start: the analysis file loaded lists that partition alone.
        Drives.Clear();
        Files.List.clear();
        auto form = OpenMainForm(prompts_);
        form->RunCommand(QStringLiteral("dsk_file ") + dai);
        std::vector<int> third = PartitionsOf(image, kThird);
        QCOMPARE(third.size(), size_t(1));
        QVERIFY(Entry(third[0], "THREE.BIN") >= 0);
        QVERIFY(PartitionsOf(image, kFirst).empty());
        const int loadedFiles = int(std::count_if(Files.List.begin(), Files.List.end(), [&](const TFile& f) {
            return f.FileInfo.aDriveNumber == third[0];
        }));

        // The image mounted then: not refused as open, and its other partitions listed.
        prompts_.clear();
        const QString alreadyOpen = QString::fromStdString(Fmt(Txt(e_Message, 15), std::string("disk.img")));
        const int disk = Drives.Count();
        QVERIFY(MountImage(*form, image));
        QVERIFY2(!prompts_.contains(alreadyOpen), qPrintable(prompts_.join('\n')));
        QVERIFY(Drives.IsPhysical(disk));
        third = PartitionsOf(image, kThird);
        QCOMPARE(third.size(), size_t(1));  // the loaded partition, not a second copy
        for (int64_t first : {int64_t(2048), int64_t(26624), int64_t(133120)})
            QCOMPARE(PartitionsOf(image, first).size(), size_t(1));
        // The loaded partition keeps its results: no new analysis is offered.
        QVERIFY(Drives.List[size_t(third[0])].Analysed != aiNone);
        QCOMPARE(int(std::count_if(Files.List.begin(), Files.List.end(),
                                   [&](const TFile& f) { return f.FileInfo.aDriveNumber == third[0]; })),
                 loadedFiles);
        QVERIFY(!Folders.NodeCanBeAnalysed(Folders.GetDriveRootNode(third[0])));
        // Its tree holds its folders only: no blank row beside them.
        {
            const int node = Folders.GetDriveRootNode(third[0]);
            form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(node));
            const auto hasDocs = [&] {
                const std::vector<int>& k = FT().Children(node);
                return std::any_of(k.begin(), k.end(), [](int c) {
                    return QString::fromStdString(FT().Text(c)).compare(QStringLiteral("DOCS"), Qt::CaseInsensitive) == 0;
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(hasDocs(), 60000);
            QStringList kids;
            for (int c : FT().Children(node)) {
                kids << QString::fromStdString(FT().Text(c));
                QVERIFY2(FT().Data(c) != ndPlaceholder, qPrintable(kids.join('|')));
            }
            QVERIFY2(kids.contains(QStringLiteral("DOCS"), Qt::CaseInsensitive), qPrintable(kids.join('|')));
        }

        // The first partition opens, and a file of each is saved byte-identical.
        const int first = PartitionsOf(image, kFirst)[0];
        QVERIFY(OpenNode(*form, Folders.GetDriveRootNode(first)));
        QCOMPARE(Save(*form, first, "ONE.BIN", dir + "/out1"), Contents(dir + "/one.bin"));
        QCOMPARE(Save(*form, third[0], "THREE.BIN", dir + "/out3"), Contents(dir + "/three.bin"));

        // The image as a whole is open now: mounting it again is refused.
        prompts_.clear();
        const int count = Drives.Count();
        form->RunCommand(QStringLiteral("dsk_file ") + image);
        QCOMPARE(Drives.Count(), count);
        QVERIFY2(prompts_.contains(alreadyOpen), qPrintable(prompts_.join('\n')));
    }
};

QTEST_MAIN(TestAnalysisFilePartition)
#include "tst_analysis_file_partition.moc"
