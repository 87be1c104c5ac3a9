// The guided wizard's pages on their own: the analysis-type and re-analyse pages' choices
// and recommendations, the file-type page's check rules and what it hands over, the filter
// page's hand-over, the drive page's order, the destination page's settings and fade, and
// the finish frame's account of a saving.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include "common/e_uLanguage.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uSignatures.h"
#include "wizard/uCheckRecoverType.h"
#include "gui/uMasterChooseDrive.h"
#include "wizard/uMasterFileOptions.h"
#include "wizard/uMasterFileTypes.h"
#include "gui/uMasterPages.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/wizard_fixture.h"

namespace {

int AddDrive(int type, const char* caption, const char* letter) {
    TDriveInfo d;
    d.Drive = "/nonexistent";
    d.DriveType = type;
    d.Caption = caption;
    d.DriveLetter = letter;
    return Drives.Add(d, false);
}

QStandardItem* GroupNamed(QStandardItemModel* m, const std::string& caption) {
    for (int g = 0; g < m->rowCount(); ++g)
        if (m->item(g)->text().toStdString() == caption) return m->item(g);
    return nullptr;
}

}  // namespace

class TestMasterPages : public QObject {
    Q_OBJECT
    TFileSignatures* catalogue = nullptr;

private slots:
    void initTestCase() {
        setenv("DAVENSIL_APP_DIR", wiztest::SourceDir().c_str(), 1);
        QVERIFY(LoadLanguage("English"));
        QVERIFY(LoadMasterTexts("English"));
        if (ShortFileTypes.empty()) catalogue = new TFileSignatures();
    }
    void cleanupTestCase() { delete catalogue; }
    void init() {
        Drives.Clear();
        Drives.Current = -1;
    }

    void analysisTypeOfDiskAndVolume() {
        const int disk = AddDrive(dtDiskImage, "disk.img", "");
        const int volume = AddDrive(dtPartitionImage, "card.img", "");
        TfrmMasterAnalyseType page;
        page.PrepareInfo(disk);
        QVERIFY(!page.rbNormal->isEnabled());
        QVERIFY(page.DeepAnalyse());
        QCOMPARE(page.lblInfo->text().toStdString(), Txt(MasterAnalyseType, 9));
        page.PrepareInfo(volume);
        QVERIFY(page.rbNormal->isEnabled() && !page.DeepAnalyse());
        QVERIFY(page.lblAttention->text().contains("card.img"));
        // The deep choice is forgotten when the page is prepared again for a volume.
        page.rbDeep->click();
        QCOMPARE(page.lblInfo->text().toStdString(), Txt(MasterAnalyseType, 9));
        page.PrepareInfo(volume);
        QVERIFY(!page.DeepAnalyse());
        // What the drive holds of the chosen kind.
        Drives.List[size_t(volume)].Analysed = aiFull;
        QCOMPARE(page.AnalyseInformation(), aiFull);
        page.rbDeep->click();
        QCOMPARE(page.AnalyseInformation(), aiNone);
    }

    void reAnalyseRecommendsAndKeepsTheChoice() {
        const int a = AddDrive(dtPartitionImage, "a", "");
        const int b = AddDrive(dtPartitionImage, "b", "");
        TfrmMasterReAnalyse page;
        page.PrepareInfo(a, aiFull);
        QVERIFY(!page.ReAnalyse());
        QVERIFY(page.pnAttention->isHidden());
        // Kept for the same drive, the recommendation back for another one.
        page.rbReAnalyse->click();
        page.PrepareInfo(a, aiFull);
        QVERIFY(page.ReAnalyse());
        page.PrepareInfo(b, aiPartial);
        QVERIFY(page.ReAnalyse());
        // Using partial results shows the attention panel.
        page.rbNotAnalyse->click();
        QVERIFY(!page.pnAttention->isHidden());
        QCOMPARE(page.lblInfo->text().toStdString(), Txt(MasterReAnalyse, 7));
    }

    void fileTypesCheckRulesAndHandOver() {
        TfrmMasterFileTypes page;
        page.PrepareInfo(false);
        QStandardItemModel* m = page.FileTypesModel;
        QCOMPARE(m->rowCount(), int(FullFileTypeGroups.size()));
        // The "other files" group comes last, the others by caption.
        QCOMPARE(m->item(m->rowCount() - 1)->text().toStdString(), Txt(MasterFileTypes, 11));
        for (int g = 1; g + 1 < m->rowCount(); ++g)
            QVERIFY(QString::compare(m->item(g - 1)->text(), m->item(g)->text(), Qt::CaseInsensitive) <= 0);
        // A mask of spaces reads as all files.
        page.rbMask->click();
        page.edMask->setText("   ");
        TMasterFile f;
        page.GetFiles(f);
        QCOMPARE(f.FileChoice, fcAll);
        page.edMask->setText(" *.doc ");
        page.GetFiles(f);
        QCOMPARE(f.FileChoice, fcMask);
        QCOMPARE(f.FileMask, std::string("*.doc"));
        // Unchecking a group unchecks its types; checking one type checks its group again.
        page.rbFileTypes->click();
        QStandardItem* images = GroupNamed(m, Txt(MasterFileTypes, 9));
        QVERIFY(images && images->rowCount() > 1);
        m->setData(images->index(), Qt::Unchecked, Qt::CheckStateRole);
        for (int t = 0; t < images->rowCount(); ++t) QCOMPARE(images->child(t)->checkState(), Qt::Unchecked);
        m->setData(images->child(0)->index(), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(images->checkState(), Qt::Checked);
        // Unchecking the last type leaves the group checked; groups alone choose nothing.
        page.btnClearSelection->click();
        QVERIFY(page.IsFilesChosen() == false);
        m->setData(images->index(), Qt::Checked, Qt::CheckStateRole);
        m->setData(images->child(0)->index(), Qt::Unchecked, Qt::CheckStateRole);
        for (int t = 1; t < images->rowCount(); ++t) m->setData(images->child(t)->index(), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(images->checkState(), Qt::Checked);
        QVERIFY(!page.IsFilesChosen());
        // Invert: types flip; a group checks when it was unchecked or keeps a checked type.
        page.btnSelectAll->click();
        m->setData(images->child(0)->index(), Qt::Unchecked, Qt::CheckStateRole);
        page.btnInvertSelection->click();
        QCOMPARE(images->child(0)->checkState(), Qt::Checked);
        QCOMPARE(images->checkState(), Qt::Checked);
        QStandardItem* audio = GroupNamed(m, Txt(MasterFileTypes, 6));
        QCOMPARE(audio->checkState(), Qt::Unchecked);
        page.GetFiles(f);
        QCOMPARE(f.FileChoice, fcTypes);
        QCOMPARE(f.FileTypes.size(), size_t(1));
        QCOMPARE(f.FileTypes[0], FullFileTypes[size_t(images->child(0)->data(TfrmMasterFileTypes::TypeIndexRole).toInt())].Ext);
        // The deep analysis: no mask, the carvable groups by caption, all again.
        page.PrepareInfo(true);
        QVERIFY(page.rbMask->isHidden() && page.rbAllFiles->isChecked());
        QCOMPARE(m->rowCount(), int(ShortFileTypeGroups.size()));
        for (int g = 1; g < m->rowCount(); ++g)
            QVERIFY(QString::compare(m->item(g - 1)->text(), m->item(g)->text(), Qt::CaseInsensitive) <= 0);
    }

    void filterPageHandOver() {
        TfrmMasterFileOptions page;
        page.PrepareInfo(true);
        page.cbHidden->setChecked(false);
        page.cbDate->setChecked(true);
        TMasterFileOptions o;
        page.GetOptions(o);
        QVERIFY(o.HiddenFiles && o.SystemFiles && !o.FilterByDate);
        page.PrepareInfo(false);
        page.GetOptions(o);
        QVERIFY(!o.HiddenFiles && o.FilterByDate);
        // A size that is not a number counts as 0 KB; a huge one is held at the largest bound.
        page.cbSize->setChecked(true);
        page.rbtnSpecifySize->setChecked(true);
        page.edSize->setText("12a");
        page.GetOptions(o);
        QCOMPARE(o.SizeInKB, int64_t(0));
        page.edSize->setText("99999999999999999");
        page.GetOptions(o);
        QCOMPARE(o.SizeInKB, MaxSizeInKB);
        QCOMPARE(o.SizeType, stSpecified);
        // The chosen items of the lists stay when the texts are set again.
        page.cmbAtLeast->setCurrentIndex(1);
        page.cmbCreated->setCurrentIndex(2);
        page.PrepareInfo(false);
        page.GetOptions(o);
        QVERIFY(!o.SizeAtLeast);
        QCOMPARE(o.DateAttribute, daAccessed);
        // The pickers are enabled only for a window of days.
        QVERIFY(!page.dtpFrom->isEnabled());
        page.rbtnSpecifyDate->setChecked(true);
        QVERIFY(page.dtpFrom->isEnabled());
    }

    void driveOrderAndPreselection() {
        const int disk = AddDrive(dtFixedDisk, "Disk 0", "");
        const int virt = AddDrive(dtVirtualPartition, "Virtual", "");
        const int c = AddDrive(dtFixedVolume, "System", "sda1");
        const int stick = AddDrive(dtRemovableVolume, "Stick", "sdb1");
        const int image = AddDrive(dtPartitionImage, "card.img", "");
        // By rank: images, disks, removables, then volumes, a lettered one before one without.
        QVERIFY(TfrmMasterChooseDrive::DriveLess(c, virt));
        QVERIFY(!TfrmMasterChooseDrive::DriveLess(virt, c));
        QVERIFY(TfrmMasterChooseDrive::DriveLess(stick, virt));
        QVERIFY(TfrmMasterChooseDrive::DriveLess(disk, stick));
        QVERIFY(TfrmMasterChooseDrive::DriveLess(image, disk));
        TfrmMasterChooseDrive page;
        // In the drive view with two items chosen: the first non-floppy volume.
        page.OnGetDriveView = [&](std::vector<int>& d) {
            d = {image, stick};
            return true;
        };
        page.PrepareInfo();
        QCOMPARE(page.DriveNumber(), virt);
        // With one item chosen there: its drive.
        page.OnGetDriveView = [&](std::vector<int>& d) {
            d = {stick};
            return true;
        };
        page.PrepareInfo();
        QCOMPARE(page.DriveNumber(), stick);
        // Another view: the current drive.
        page.OnGetDriveView = nullptr;
        Drives.Current = image;
        page.PrepareInfo();
        QCOMPARE(page.DriveNumber(), image);
        QVERIFY(page.IsSelected());
        // A drive added rebuilds the list; the selection is not kept.
        AddDrive(dtPartitionImage, "new.img", "");
        page.OnDriveAdded(Drives.Count() - 1);
        QVERIFY(!page.IsSelected());
        QCOMPARE(page.DriveNumber(), 0);
    }

    void destinationSettingsAndFade() {
        TfrmCheckRecoverType page;
        Settings.Master_Recovery.Type = 7;
        Settings.Master_Recovery.Remember = true;
        page.PrepareInfo(false);
        QCOMPARE(page.RecoverType(), rtSaveToHardDisk);
        // Destinations without their pages are not offered.
        QVERIFY(page.rbBurn->isHidden() && page.rbCreateISO->isHidden() && page.rbFTPUpload->isHidden());
        // The full wizard hides Remember and keeps the stored value.
        page.cbRememberMyChoice->setChecked(false);
        page.ApplySettings(false);
        QVERIFY(Settings.Master_Recovery.Remember);
        QCOMPARE(Settings.Master_Recovery.Type, 0);
        page.Available = {true, true, true, true};
        Settings.Master_Recovery.Type = 2;
        page.PrepareInfo(true);
        QCOMPARE(page.RecoverType(), rtCreateISO);
        QCOMPARE(page.lblComments->text().toStdString(), Txt(MasterRecoverType, 8));
        page.cbRememberMyChoice->setChecked(false);
        page.ApplySettings(false);
        QVERIFY(!Settings.Master_Recovery.Remember);
        QCOMPARE(Settings.Master_Recovery.Type, 2);
        // One fade step moves each differing channel part of the way, truncated toward zero.
        QImage shown(2, 1, QImage::Format_RGB32), target(2, 1, QImage::Format_RGB32);
        shown.setPixel(0, 0, qRgb(0, 255, 10));
        target.setPixel(0, 0, qRgb(255, 0, 10));
        shown.setPixel(1, 0, qRgb(7, 7, 7));
        target.setPixel(1, 0, qRgb(7, 7, 7));
        const QImage step = TfrmCheckRecoverType::FadeStep(shown, target, 256, 1);
        QCOMPARE(step.pixel(0, 0), qRgb(0, 255, 10));  // 255/256 and -255/256 truncate to 0
        const QImage half = TfrmCheckRecoverType::FadeStep(shown, target, 256, 128);
        QCOMPARE(half.pixel(0, 0), qRgb(127, 128, 10));
        QCOMPARE(half.pixel(1, 0), qRgb(7, 7, 7));
    }

    void finishFrameAccount() {
        TSaveSummary s;
        s.Saved = 5;
        s.Skipped = 1;
        s.Failed = 2;
        s.OutputFolder = "/home/u/Recovered Files";
        const QString text = QString::fromStdString(TfrmFinish::SummaryText(s));
        QVERIFY(text.contains("Files saved: 5"));
        QVERIFY(text.contains("Files skipped: 1"));
        QVERIFY(text.contains("could not be saved: 2"));
        QVERIFY(text.contains("/home/u/Recovered Files"));
        QVERIFY(!text.contains("incomplete"));
        s.Incomplete = 3;
        QVERIFY(QString::fromStdString(TfrmFinish::SummaryText(s)).contains("incomplete: 3"));
        TfrmFinish frame;
        frame.PrepareInfo(true);
        frame.ShowSummary(s);
        // A saving with failures does not read as a success.
        QCOMPARE(frame.lblMain->text().toStdString(), Txt(MasterSaveResult, 6));
        Settings.Master.AutoClose = false;
        frame.cbAutoClose->click();
        QVERIFY(Settings.Master.AutoClose);
        Settings.Master.AutoClose = false;
    }
};

QTEST_MAIN(TestMasterPages)
#include "tst_master_pages.moc"
