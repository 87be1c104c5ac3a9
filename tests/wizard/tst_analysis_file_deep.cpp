// An analysis file keeps a deep analysis: after carving a disk image through the main
// window, File > Save Analysis Information and File > Load Analysis Information bring back
// the carved files in their type folders and the drive's deep-analysis state, with no file
// left out and no new scan offered; the carved files are then saved byte-identical.
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QTreeView>
#include <functional>
#include <memory>

#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uDeepAnalyseMessage.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

namespace {

// The tree node of the drive's signature-search results folder; 0 when none.
int ResultsNode(int Drive) {
    for (const TFolder& f : Folders.List)
        if (!Files.IsWrongNumber(f.Id) && Files.List[size_t(f.Id)].FileInfo.FirstCluster == fcDeepAnalyse &&
            Files.List[size_t(f.Id)].FileInfo.aDriveNumber == Drive && FT().Exists(f.TN))
            return f.TN;
    return 0;
}

// What the results folder holds: "type folder/file name size" per carved file, sorted.
QStringList Carved(int Drive) {
    QStringList out;
    const int results = ResultsNode(Drive);
    if (!results) return out;
    for (int c : FT().Children(results)) {
        const int folder = FT().Data(c);
        if (Files.IsWrongNumber(folder)) continue;
        const int64_t marker = Files.List[size_t(folder)].FileInfo.FirstCluster;
        for (const TFile& f : Files.List)
            if (f.FileInfo.aDriveNumber == Drive && f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder &&
                f.ParentCluster == marker)
                out << QString::fromStdString(FT().Text(c) + "/" + f.FileInfo.strName + " " + std::to_string(f.FileInfo.aSize));
    }
    out.sort();
    return out;
}
}  // namespace

class TestAnalysisFileDeep : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QStringList prompts;
    QString raw;
    QByteArray jpg, png;

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        LoadMasterTexts("English");
        // A raw disk image without a file system: two JPEG and two PNG pictures in it.
        QImage pic(96, 64, QImage::Format_RGB32);
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x) pic.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) & 0xFF));
        QBuffer bj(&jpg), bp(&png);
        QVERIFY(bj.open(QIODevice::WriteOnly) && pic.save(&bj, "JPG"));
        QVERIFY(bp.open(QIODevice::WriteOnly) && pic.save(&bp, "PNG"));
        QByteArray disk(4 * 1024 * 1024, '\0');
        for (int at : {64, 2048}) disk.replace(at * 512, jpg.size(), jpg);
        for (int at : {1024, 4096}) disk.replace(at * 512, png.size(), png);
        raw = work.filePath(QStringLiteral("raw.dd"));
        QFile r(raw);
        QVERIFY(r.open(QIODevice::WriteOnly));
        r.write(disk);
    }

    void deepAnalysisSavedLoadedAndRecovered() {
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        Settings.Master_Recovery.Folders = true;
        auto form = OpenMainForm(prompts);
        const int before = Drives.Count();
        const int root = MountImage(*form, raw);
        QVERIFY(root);
        const int drive = before;
        QVERIFY(Drives.IsPhysical(drive));

        // Opening the image asks for the deep analysis; OK in the program's own dialog.
        int asked = 0;
        TAnswerer ok([&](QWidget* w) {
            if (auto* d = qobject_cast<TfDeepAnalyseMessage*>(w)) {
                ++asked;
                d->btnOk->click();
            }
        });
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(root));
        QTRY_VERIFY_WITH_TIMEOUT(asked == 1 && !IsAnalysing && !form->IsAnalyseProgressShowing(), 120000);
        QTRY_COMPARE(Drives.List[size_t(drive)].DeepAnalysed, aiFull);
        const QStringList carved = Carved(drive);
        QCOMPARE(carved.size(), 4);

        // Save, then load.
        const QString dai = work.filePath(QStringLiteral("deep.dai"));
        const int listed = Drives.Count();  // the image and its unallocated space
        form->CheckActionsEnabled();
        QVERIFY(form->actSaveAnalysisInfo->isEnabled());
        prompts.clear();
        QVERIFY(ChooseInFileDialog([&] { form->actSaveAnalysisInfo->trigger(); }, {dai}));
        QVERIFY(QFileInfo(dai).size() > 0);
        prompts.clear();
        QVERIFY(ChooseInFileDialog([&] { form->actLoadAnalysisInfo->trigger(); }, {dai}));
        QVERIFY(!IsAnalysing);
        // The load says it loaded the drive and leaves nothing out.
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts[0].startsWith(QString::fromStdString(Txt(s_SaveAnalysisInfo, 8))), qPrintable(prompts[0]));
        QVERIFY2(!prompts[0].contains(QStringLiteral("left out")), qPrintable(prompts[0]));
        QCOMPARE(Drives.Count(), listed);  // the load placed the drives it found, adding none
        QCOMPARE(Drives.List[size_t(drive)].DeepAnalysed, aiFull);
        QCOMPARE(Carved(drive), carved);

        // The results folder shows the carved files and offers no new scan.
        const int results = ResultsNode(drive);
        QVERIFY(results);
        QVERIFY(!Folders.NodeCanBeAnalysed(results));
        form->SelectNode(results);
        QTRY_COMPARE(form->SelectedFolder, results);
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(results));
        form->tvFolders->setFocus();
        // The key is handled within the click: a question (asked in a window of its own) or an
        // analysis would have begun before it returns.
        QTest::keyClick(form->tvFolders, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(asked, 1);
        QVERIFY(!IsAnalysing);
        QCOMPARE(FT().ChildCount(results), 2);  // the JPEG and PNG folders

        // Saved from the loaded results: every carved picture byte-identical.
        const QString out = work.filePath(QStringLiteral("out"));
        QVERIFY(RecoverThroughWizard(*form, out));
        const QStringList saved = Tree(out);
        int pictures = 0;
        for (const QString& f : saved) {
            const QByteArray bytes = Contents(out + "/" + f);
            if (f.endsWith(QLatin1String(".jpg"))) {
                QVERIFY2(bytes == jpg, qPrintable(f));
                ++pictures;
            } else if (f.endsWith(QLatin1String(".png"))) {
                QVERIFY2(bytes == png, qPrintable(f));
                ++pictures;
            }
        }
        QVERIFY2(pictures == 4, qPrintable(saved.join(QLatin1Char('|'))));
    }

    // A deep analysis that found nothing, saved and loaded: its empty results folder has
    // nothing to open, as before the saving.
    void emptyResultsStayClosedAfterLoading() {
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        Drives.Clear();
        Files.List.clear();
        const QString blank = work.filePath(QStringLiteral("blank.dd"));
        {
            QFile r(blank);
            QVERIFY(r.open(QIODevice::WriteOnly));
            r.write(QByteArray(1024 * 1024, '\0'));
        }
        auto form = OpenMainForm(prompts);
        const int drive = Drives.Count();
        const int root = MountImage(*form, blank);
        QVERIFY(root);
        TAnswerer ok([&](QWidget* w) {
            if (auto* d = qobject_cast<TfDeepAnalyseMessage*>(w)) d->btnOk->click();
        });
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(root));
        QTRY_VERIFY_WITH_TIMEOUT(Drives.List[size_t(drive)].DeepAnalysed == aiFull && !IsAnalysing &&
                                     !form->IsAnalyseProgressShowing(),
                                 120000);
        QVERIFY(Carved(drive).isEmpty());
        const int before = ResultsNode(drive);
        QVERIFY(before);
        QCOMPARE(FT().ChildCount(before), 0);

        const QString dai = work.filePath(QStringLiteral("blank.dai"));
        form->CheckActionsEnabled();
        QVERIFY(ChooseInFileDialog([&] { form->actSaveAnalysisInfo->trigger(); }, {dai}));
        QVERIFY(ChooseInFileDialog([&] { form->actLoadAnalysisInfo->trigger(); }, {dai}));
        QTRY_VERIFY(!IsAnalysing);
        QCOMPARE(Drives.List[size_t(drive)].DeepAnalysed, aiFull);
        const int results = ResultsNode(drive);
        QVERIFY(results);
        QCOMPARE(FT().ChildCount(results), 0);
        QVERIFY(!Folders.NodeCanBeAnalysed(results));
    }
};

QTEST_MAIN(TestAnalysisFileDeep)
#include "tst_analysis_file_deep.moc"
