// The disc and ISO pages of the wizard over a scripted disc layer, driven as a user does:
// the burner list (writers only, Erase only for rewritable media, no burner), erasing, the
// choice of a track on a disc that holds data, a tree too large for the disc, the ISO path
// and the Back buttons; the read-ahead window the image streams read through; the capacity
// bar's scale and animation. With DAVENSIL_WIZARD_SHOTS set to a folder, each disc page
// shown is saved there as a picture.
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "common/e_uLanguage.h"
#include "common/uOutputNames.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/uDiscFileSelection.h"
#include "wizard/uDiscPages.h"
#include "wizard/uRecoveryMaster.h"
#include "saving/uRecoveryMasterLink.h"
#include "wizard/uSaveOptions.h"
#include "wizard/LanguageScope.h"
#include "VisualOrder.h"

namespace {

// A disc layer that answers from tables and records what it was asked to do.
class TFakeDiscBackend : public TDiscBackend {
public:
    // init() leaves this table as the previous test filled it, so a test that depends on the
    // burners sets it before opening the wizard.
    std::vector<TDiscDevice> Devices;
    std::vector<TDiscTrack> Tracks;
    TDiscFileSystem FileSystem{false, true, true, false};
    TDiscNode Imported;
    // The outcome that Burn, WriteImage and Erase report. A test sets it to false before the run
    // to play a failure, and init() turns it back on.
    bool RunResult = true;
    // init() sets the counters to zero, so a value of 1 means one run within the current test.
    int Burns = 0, Images = 0, Erases = 0;
    // Copies of what the last run was given, kept so that a test can look at them after the wizard
    // has left the run page or closed. They are not cleared between tests, so they mean something
    // only after a run of the same test.
    TDiscNode LastTree;
    TDiscImageOptions LastOptions;
    std::string LastDevice;

    std::vector<TDiscDevice> FindDevices() override { return Devices; }
    // One entry for each tray request, true for open. It is not cleared by init(), and the burner
    // list test compares the whole list.
    std::vector<bool> TrayOpened;
    void SetTray(const std::string&, bool open) override { TrayOpened.push_back(open); }
    bool ReadTracks(const TDiscDevice&, std::vector<TDiscTrack>& t, std::string&) override {
        t = Tracks;
        return true;
    }
    bool GetFileSystem(const TDiscDevice&, TDiscFileSystem& fs, std::string&) override {
        fs = FileSystem;
        return true;
    }
    std::vector<TBurnSpeed> GetSpeeds(const TDiscDevice&, int& current) override {
        current = 0;
        // Two speeds with a current speed of 0. The options page is expected to list three entries
        // for them, the extra one being its own text, which is also the one chosen.
        return {{1764, 10}, {3528, 20}};
    }
    bool ImportTrack(const TDiscDevice&, const TDiscTrack&, bool, TDiscNode& root, std::string&) override {
        root = Imported;
        return true;
    }
    // Stores its arguments before reporting, then sends full progress and one log line even when
    // the run is to fail. The page must therefore take success from the returned value and not
    // from the progress.
    bool Burn(const TDiscDevice& d, const TDiscNode& tree, const TDiscImageOptions& o, const TDiscRunMonitor& m) override {
        ++Burns;
        LastDevice = d.DeviceName;
        LastTree = tree;
        LastOptions = o;
        m.Progress(100);
        m.Log(RunResult ? "Finished!" : "failed", RunResult ? TDiscLogKind::Info : TDiscLogKind::Error);
        return RunResult;
    }
    // Writes nothing to the path and reports neither progress nor log, so an image run leaves no
    // file in the temporary folder.
    bool WriteImage(const std::string&, const TDiscNode& tree, const TDiscImageOptions& o, const TDiscRunMonitor&) override {
        ++Images;
        LastTree = tree;
        LastOptions = o;
        return RunResult;
    }
    // Counts the call and keeps the device name, which shows that the erase went to the burner
    // chosen in the list.
    bool Erase(const TDiscDevice& d, const TDiscRunMonitor&) override {
        ++Erases;
        LastDevice = d.DeviceName;
        return RunResult;
    }
};

// Builds a drive from its free and used bytes, with the total as their sum. A used size of 0
// stands for a blank disc and leaves the label empty. The sector count is rounded down: 5000 free
// bytes give 5000 / 2048 = 2 sectors.
TDiscDevice Drive(const std::string& name, int type, int64_t free, int64_t used, bool writer = true) {
    TDiscDevice d;
    d.DeviceName = name;
    d.Vendor = "ACME";
    d.Product = "Writer";
    d.CanWriteCDR = writer;
    d.DiscType = type;
    // The disc data counts as valid for every type except "no media", which gives the list a row
    // without sizes.
    d.DiscInfoValid = type != DISC_TYPE_NO_MEDIA;
    d.NextWritableAddressValid = true;
    d.DiscSize.FreeOnDisc = free;
    d.DiscSize.OccupDiscSize = used;
    d.DiscSize.TotalDiscSize = free + used;
    d.DiscSize.TotalFreeSectors = free / 2048;
    d.DiscLabel = used ? "OLD DISC" : "";
    return d;
}

}  // namespace

// The tests share one wizard, one scripted disc layer and the global settings and hooks.
// initTestCase() installs these once, init() resets part of the script before each test, and
// cleanup() closes the window after it, so that the next Open() starts from a hidden wizard.
class TestDiscPages : public QObject {
    Q_OBJECT

    TFakeDiscBackend fake;
    // Texts of the prompts raised in the current test, oldest first. A refusal is checked by
    // comparing the last one.
    QStringList prompts;
    // The reply given to every prompt until a test changes it. init() sets it back to Ok.
    TPromptResult answer = TPromptResult::Ok;
    // One folder serves the whole class, so each test uses its own file names in it. It is deleted
    // together with the test object.
    QTemporaryDir tmp;

    // Finds a page by its number in PageForms. The cast gives null when the page at that number
    // has another type, so the number and the type must be changed together.
    template <class T>
    static T* PageOf(TfRecoveryMaster* w, int n) { return qobject_cast<T*>(w->PageForms[size_t(n)].data()); }

    // Opens the wizard on three found files (sizes 1000, 2000, 3000) and picks a destination.
    TfRecoveryMaster* Open(TRecoverType type) {
        // The wizard is one shared object, so the fields that steer its start are set again on
        // each opening and before show().
        TfRecoveryMaster* w = RecoveryMaster();
        w->RecoverySender = rsRecoveryList;
        w->FullMaster = false;
        // An empty selection is enough here, because the files come from the RecoveryMasterLink
        // callbacks set in initTestCase().
        w->OnGetMainSelection = [] { return TMainSelection(); };
        // Stays on while the window is open; Close() turns it off.
        IsRecovering = true;
        w->show();
        // Runs the event loop until the destination page is active, for 30 seconds at most. On a
        // timeout the result is null, which is why callers check it before touching a page.
        if (!QTest::qWaitFor([w] { return w->ActivePage() == mpRecoverType; }, 30000)) return nullptr;
        (type == rtCreateISO ? w->frmCheckRecoverType->rbCreateISO : w->frmCheckRecoverType->rbBurn)->click();
        // Leaves the destination page, so a caller starts on the burner list for a disc or on the
        // image options for an ISO.
        w->btnNext->click();
        return w;
    }

    // Saves the wizard as shown when pictures are asked for.
    static void Shot(TfRecoveryMaster* w, const QString& name) {
        const QString dir = qEnvironmentVariable("DAVENSIL_WIZARD_SHOTS");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        // Gives the event loop a moment to lay out and paint the page before it is grabbed.
        QTest::qWait(50);
        w->grab().save(dir + "/disc-" + name + ".png");
    }

    // Can be called twice: a test may close the window itself and cleanup() then finds it hidden.
    // A run that closed the wizard on its own is covered by the same check.
    void Close() {
        TfRecoveryMaster* w = RecoveryMaster();
        if (w->isVisible()) w->reject();
        IsRecovering = false;
    }

    // The image's contents page, the wizard opened for an ISO image at Iso; none when it does not come.
    TfrmFileSelection* OpenImageContents(const QString& Iso) {
        TfRecoveryMaster* w = Open(rtCreateISO);
        if (!w) return nullptr;
        // Replaces whatever path the page proposes, so the image path lies where the test wants
        // it.
        PageOf<TfrmImageOptions>(w, 17)->edPath->setText(Iso);
        w->btnNext->click();
        // Null also when the options page refused the path and the wizard stayed there, so a
        // caller's check covers both cases.
        return w->ActivePage() == mpFileSelection ? PageOf<TfrmFileSelection>(w, 15) : nullptr;
    }

private slots:
    void initTestCase() {
        // The last argument replaces a value already present in the environment, so the run does
        // not depend on the user's setup.
        setenv("DAVENSIL_APP_DIR", DAVENSIL_SOURCE_DIR, 1);
        QVERIFY(LoadLanguage("English"));
        QVERIFY(LoadMasterTexts("English"));
        // Lets the wizard's long operations handle pending events, as they would in the running
        // program.
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        // Answers prompts without opening a dialog, which would block the run. The text is kept
        // for the checks and the reply comes from the member, so a test can change it between two
        // clicks.
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts << QString::fromStdString(text);
            return answer;
        };
        // The disc layer is in place before the disc pages are installed. The wizard side holds a
        // pointer to a member of this object, which therefore has to live as long as the tests
        // run.
        SetDiscBackend(&fake);
        InstallDiscDestinations(RecoveryMaster());
        Settings.Master_Recovery.Remember = false;
        Settings.Master_Recovery.Folders = true;
        // With this off, the wizard stays on the run page after a run and its state can be
        // checked. Two tests turn it on for a single run and off again.
        Settings.Master.AutoClose = false;
        // Three found files from the bridge, none on a drive the program reads.
        TRecoveryMasterLink& l = RecoveryMasterLink;
        // Selects the indexes 0 to 2. The list is cleared first, because the caller may hand in
        // one that is already filled.
        l.OnGetSelectedFiles = [](TSelectedFiles& s, bool& e, bool& d) {
            s.clear();
            for (int i = 0; i < 3; ++i) {
                TSelectedFile f;
                f.FileIndex = i;
                s.push_back(f);
            }
            e = d = true;
        };
        // Must agree with the indexes selected above. A test that adds a fourth file has to
        // replace both callbacks.
        l.OnGetIsFileWrongNumber = [](int n) { return n < 0 || n > 2; };
        l.OnGetFileIsFolder = [](int) { return false; };
        l.OnGetFileName = [](int n) { return std::string("file") + char('a' + n) + ".bin"; };
        // Sizes of 1000, 2000 and 3000 bytes, 6000 together, which is the tree size the tests
        // expect.
        l.OnGetFileSize = [](int n) { return int64_t(1000 * (n + 1)); };
        l.OnGetFileDeleted = [](int) { return false; };
        l.OnGetIsFiltered = [](int, bool, bool, bool) { return true; };
        l.OnGetFilePath = [](int) { return std::string(); };
    }

    // Resets the run result, the counters, the tracks and the imported tree. The device table, the
    // settings and the link callbacks keep their values, so a test that changes callbacks or
    // settings others rely on puts them back itself.
    void init() {
        prompts.clear();
        answer = TPromptResult::Ok;
        fake.RunResult = true;
        fake.Burns = fake.Images = fake.Erases = 0;
        fake.Tracks.clear();
        fake.Imported = TDiscNode();
    }

    // Qt Test calls this after a failed test as well, so a check that returns early does not leave
    // the wizard open for the next one.
    void cleanup() { Close(); }

    void burnerListShowsWritersWithMediaAndErase() {
        // A blank CD-R, a blank CD-RW, a drive that cannot write and a writer without a disc: one
        // drive for each case of the list.
        fake.Devices = {Drive("/dev/sr0", DISC_TYPE_CDR, 700 << 20, 0), Drive("/dev/sr1", DISC_TYPE_CDRW, 700 << 20, 0),
                        Drive("/dev/sr2", DISC_TYPE_CDROM, 0, 0, false), Drive("/dev/sr3", DISC_TYPE_NO_MEDIA, 0, 0)};
        TfRecoveryMaster* w = Open(rtBurnToCD_DVD);
        QVERIFY(w);
        QCOMPARE(w->ActivePage(), int(mpSelectDevice));
        auto* p = PageOf<TfrmSelectDevice>(w, 12);
        // The reading-only drive is not offered; the empty one shows "No disc" without sizes.
        QCOMPARE(p->lvDevices->topLevelItemCount(), 3);
        QCOMPARE(p->lvDevices->topLevelItem(0)->text(1), QString("CD-R"));
        // Row 2 is /dev/sr3, because /dev/sr2 was left out and the rows after it moved up.
        QCOMPARE(p->lvDevices->topLevelItem(2)->text(1), QString::fromStdString(Txt(MasterSelectDevice, 7)));
        QVERIFY(p->lvDevices->topLevelItem(2)->text(2).isEmpty());
        QVERIFY(p->lvDevices->topLevelItem(0)->text(0).startsWith("/dev/sr0 (Writer ACME)"));
        Shot(w, "12-burners");
        // The first row is chosen; Erase is off for a CD-R and on for a CD-RW.
        QVERIFY(w->btnNext->isEnabled());
        QVERIFY(!p->actErase->isEnabled());
        p->lvDevices->setCurrentItem(p->lvDevices->topLevelItem(1));
        QVERIFY(p->actErase->isEnabled());
        // Eject/Load opens the closed tray, then closes it.
        p->actEject->trigger();
        p->actEject->trigger();
        // The whole history is compared, so an extra or a missing tray request fails too.
        QCOMPARE(fake.TrayOpened, (std::vector<bool>{true, false}));
        // Refresh keeps the chosen burner.
        p->actRefresh->trigger();
        // The choice is still the second row, made before the refresh. Falling back to the first
        // row would give /dev/sr0.
        QCOMPARE(p->SelectedDevice().DeviceName, std::string("/dev/sr1"));
        // No medium: refused.
        p->lvDevices->setCurrentItem(p->lvDevices->topLevelItem(2));
        // Next can be clicked for an empty drive; the refusal comes as a prompt and the page
        // stays.
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpSelectDevice));
        QCOMPARE(prompts.last(), QString::fromStdString(Txt(MasterSelectDevice, 16)));
        // Back leads to the destination page.
        w->btnBack->click();
        QCOMPARE(w->ActivePage(), int(mpRecoverType));
    }

    void noBurnerLeavesNextOff() {
        // Needed because the list still holds the drives of the test before.
        fake.Devices.clear();
        TfRecoveryMaster* w = Open(rtBurnToCD_DVD);
        QVERIFY(w);
        auto* p = PageOf<TfrmSelectDevice>(w, 12);
        // isVisibleTo() asks about the label within its page, so the answer does not depend on
        // whether the window itself is on screen.
        QVERIFY(p->stNowDevices->isVisibleTo(p));
        QVERIFY(!w->btnNext->isEnabled());
    }

    void eraseRunsOnTheRunPageAndComesBack() {
        fake.Devices = {Drive("/dev/sr1", DISC_TYPE_CDRW, 100 << 20, 600 << 20)};
        TfRecoveryMaster* w = Open(rtBurnToCD_DVD);
        QVERIFY(w);
        auto* p = PageOf<TfrmSelectDevice>(w, 12);
        // Erasing asks first. With Cancel the disc layer must not be called at all, which the
        // count of 0 proves.
        answer = TPromptResult::Cancel;
        p->actErase->trigger();
        QCOMPARE(fake.Erases, 0);
        answer = TPromptResult::Ok;
        p->actErase->trigger();
        // The erase has finished when the click returns, so its result can be read at once.
        QCOMPARE(fake.Erases, 1);
        QCOMPARE(fake.LastDevice, std::string("/dev/sr1"));
        QCOMPARE(w->ActivePage(), int(mpSelectDevice));
        // The run page keeps its result after the wizard has gone back to the burner list.
        QCOMPARE(PageOf<TfrmFinalAction>(w, 16)->FinalSuccess, true);
    }

    void blankDiscSkipsTheTrackPage() {
        fake.Devices = {Drive("/dev/sr0", DISC_TYPE_CDR, 700 << 20, 0)};
        TfRecoveryMaster* w = Open(rtBurnToCD_DVD);
        QVERIFY(w);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpBurnOptions));
        auto* p13 = PageOf<TfrmBurnOptions>(w, 13);
        QVERIFY(p13->cbFileSystem->isEnabled());
        QVERIFY(p13->cbMultiSession->isEnabled());
        // The two speeds of the scripted drive and the page's own entry, which is the chosen one.
        QCOMPARE(p13->cmbSpeed->count(), 3);
        Shot(w, "13-options");
        QVERIFY(p13->cbReplaceSymbols->isEnabled());
        p13->cbReplaceSymbols->setChecked(true);
        QVERIFY(p13->edUnknownSymbols->isEnabled());
        QCOMPARE(p13->cmbSpeed->currentText(), QString::fromStdString(Txt(MasterBurnOptions, 10)));
        // A label is required; 17 characters cannot be typed.
        p13->edDiscLabel->clear();
        // Typed key by key, so the limit acts as it does for a user: 17 letters go in and 16
        // remain.
        QTest::keyClicks(p13->edDiscLabel, "ABCDEFGHIJKLMNOPQ");
        QCOMPARE(p13->edDiscLabel->text().size(), 16);
        // A label of spaces counts as missing, so Next must leave the page where it is.
        p13->edDiscLabel->setText("   ");
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpBurnOptions));
        p13->edDiscLabel->setText("BACKUP");
        // The third file system stands for neither Joliet nor Level 2, as the options of the burn
        // confirm below.
        p13->cbFileSystem->setCurrentIndex(2);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        auto* p15 = PageOf<TfrmFileSelection>(w, 15);
        QCOMPARE(p15->FFileCount, 3);
        // 1000 + 2000 + 3000 bytes of the three found files.
        QCOMPARE(p15->FTreeSize, int64_t(6000));
        w->btnBack->click();
        QCOMPARE(w->ActivePage(), int(mpBurnOptions));
        // The first click returns to the contents and the second one starts the burn, which has
        // ended when the click returns.
        w->btnNext->click();
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFinalAction));
        QCOMPARE(fake.Burns, 1);
        QCOMPARE(fake.LastOptions.Label, std::string("BACKUP"));
        QVERIFY(!fake.LastOptions.Joliet);
        QVERIFY(!fake.LastOptions.Level2);
        // -1 says that no earlier track is continued, as on any blank disc.
        QCOMPARE(fake.LastOptions.ImportTrackStart, -1);
        // On a blank disc the three files lie directly in the root, without a session folder
        // around them.
        QCOMPARE(int(fake.LastTree.Kids.size()), 3);
        Shot(w, "16-run");
        // The run ended: Back is on and Next closes.
        QVERIFY(w->btnBack->isEnabled());
        w->btnNext->click();
        QVERIFY(!w->isVisible());
    }

    void discWithDataOffersItsTracks() {
        fake.Devices = {Drive("/dev/sr0", DISC_TYPE_CDR, 500 << 20, 200 << 20)};
        // Two sessions with one track each, starting at 0 and at 11400. The start is what the burn
        // options later carry for the chosen track.
        fake.Tracks = {{1, 1, 0, 1000, 2048000}, {2, 2, 11400, 500, 1024000}};
        // Has the name of a found file on purpose. The two must not clash, because the new files
        // go into a folder of their own.
        fake.Imported.Kids.push_back({"filea.bin", false, -1, 5, 0, {}});
        fake.Imported.Kids.push_back({"old folder", true, -1, 0, 0, {}});
        TfRecoveryMaster* w = Open(rtBurnToCD_DVD);
        QVERIFY(w);
        w->btnNext->click();
        auto* p13 = PageOf<TfrmBurnOptions>(w, 13);
        // The label is taken over from the disc, and its file system can no longer be chosen.
        QCOMPARE(p13->edDiscLabel->text(), QString("OLD DISC"));
        QVERIFY(!p13->cbFileSystem->isEnabled());
        QCOMPARE(p13->cbFileSystem->currentIndex(), 0);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpTrackList));
        auto* p14 = PageOf<TfrmTrackList>(w, 14);
        QTreeWidgetItem* top = p14->tvTracks->topLevelItem(0);
        // New session, Session 1, Session 2; the last track chosen.
        QCOMPARE(top->childCount(), 3);
        QCOMPARE(top->child(1)->text(0), QString("Session 1"));
        // The number of the track, not its place in the tree: the last track is number 2.
        QCOMPARE(p14->TrackNum(), 2);
        // A session node cannot be chosen: the choice stays.
        p14->tvTracks->setCurrentItem(top->child(1));
        QCOMPARE(p14->TrackNum(), 2);
        QVERIFY(w->btnNext->isEnabled());
        // The new session alone.
        p14->tvTracks->setCurrentItem(top->child(0));
        QVERIFY(p14->IsNewSession());
        // A new session continues no track, so there is no number to report.
        QCOMPARE(p14->TrackNum(), -1);
        p14->tvTracks->setCurrentItem(top->child(1)->child(0));
        // The track below Session 1. It differs from the page's first choice, so the burn options
        // show whether this choice was passed on.
        QCOMPARE(p14->TrackNum(), 1);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        auto* p15 = PageOf<TfrmFileSelection>(w, 15);
        QTreeWidgetItem* disc = p15->vstFiles->topLevelItem(0);
        // The earlier files in grey without check boxes, the new ones in the session folder.
        QCOMPARE(disc->childCount(), 3);
        QCOMPARE(disc->child(0)->text(0), QString("New Disc"));
        QCOMPARE(disc->child(0)->childCount(), 3);
        QVERIFY(!(disc->child(2)->flags() & Qt::ItemIsUserCheckable));
        // The imported entries add nothing: 6000 bytes are the three new files alone.
        QCOMPARE(p15->FTreeSize, int64_t(6000));
        Shot(w, "15-tree");
        // Back goes to the track list here, while for a blank disc it goes to the options.
        w->btnBack->click();
        QCOMPARE(w->ActivePage(), int(mpTrackList));
        Shot(w, "14-tracks");
        w->btnNext->click();
        w->btnNext->click();
        QCOMPARE(fake.Burns, 1);
        // Track 1 starts at 0. Had the page kept its first choice, this would be 11400.
        QCOMPARE(fake.LastOptions.ImportTrackStart, 0);
        // The tree handed to the burner holds just the folder of new files; the earlier ones are
        // described by the track start.
        QCOMPARE(int(fake.LastTree.Kids.size()), 1);
        QCOMPARE(fake.LastTree.Kids[0].Name, std::string("New Disc"));
    }

    void fullDiscIsRefused() {
        // 5000 bytes free against a tree of 6000, so the contents exceed the disc by 1000 bytes.
        fake.Devices = {Drive("/dev/sr0", DISC_TYPE_DVDPLUSR, 5000, 0)};
        TfRecoveryMaster* w = Open(rtBurnToCD_DVD);
        QVERIFY(w);
        w->btnNext->click();
        auto* p13 = PageOf<TfrmBurnOptions>(w, 13);
        // DVD+R: multisession checked and fixed.
        QVERIFY(p13->cbMultiSession->isChecked());
        QVERIFY(!p13->cbMultiSession->isEnabled());
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        auto* p15 = PageOf<TfrmFileSelection>(w, 15);
        QVERIFY(p15->IsDiskSizeExceed());
        QVERIFY(p15->lblInformation->text().contains("Too large by"));
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        QCOMPARE(prompts.last(),
                 QString::fromStdString(Txt(MasterFileSelection, 12) + " " + Txt(MasterFileSelection, 13)));
        // Unchecking the largest file makes it fit; unchecking all is refused.
        QTreeWidgetItem* disc = p15->vstFiles->topLevelItem(0);
        // The third file has 3000 bytes. Without it 1000 + 2000 = 3000 bytes remain, which fit
        // into 5000.
        disc->child(2)->setCheckState(0, Qt::Unchecked);
        QVERIFY(!p15->IsDiskSizeExceed());
        p15->btnClearSelection->click();
        QVERIFY(!p15->ExistSelection());
        // An empty selection is refused with a text of its own, even though nothing exceeds the
        // disc any more.
        w->btnNext->click();
        QCOMPARE(prompts.last(), QString::fromStdString(Txt(MasterFileSelection, 11)));
        QCOMPARE(fake.Burns, 0);
    }

    void isoPathChecksAndBack() {
        TfRecoveryMaster* w = Open(rtCreateISO);
        QVERIFY(w);
        QCOMPARE(w->ActivePage(), int(mpImageOptions));
        Shot(w, "17-iso");
        auto* p17 = PageOf<TfrmImageOptions>(w, 17);
        p17->edPath->clear();
        w->btnNext->click();
        QCOMPARE(prompts.last(), QString::fromStdString(Txt(MasterImageOptions, 13)));
        // A folder that cannot be written: warned, and no file is left behind.
        const QString locked = tmp.path() + "/locked";
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        // Permissions do not stop the root user, so the check runs only when the folder really
        // refuses writing to this process.
        if (::access(locked.toLocal8Bit().constData(), W_OK) != 0) {
            p17->edPath->setText(locked + "/x.iso");
            w->btnNext->click();
            QCOMPARE(w->ActivePage(), int(mpImageOptions));
            QVERIFY(prompts.last().contains("cannot be created"));
            // The page has to find out whether the path can be written without leaving a trial
            // file in the folder.
            QVERIFY(QDir(locked).isEmpty());
        }
        // Chosen in the save dialog, an existing file is not asked about again.
        const QString chosen = tmp.path() + "/chosen.iso";
        QFile c(chosen);
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.close();
        // Stands in for the save dialog and returns a file that already exists.
        p17->OnBrowseFile = [&](const std::string&) { return chosen.toStdString(); };
        p17->btnPath->click();
        QCOMPARE(p17->edPath->text(), chosen);
        // The dialog has asked about overwriting by itself, so the page remembers not to ask a
        // second time.
        QVERIFY(p17->OverwritePrompted);
        // An existing file: asked; Cancel keeps the page.
        const QString existing = tmp.path() + "/old.iso";
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        p17->edPath->setText(existing);
        // Staying on the page proves that the question came: with a path taken without asking,
        // Next would have moved on.
        answer = TPromptResult::Cancel;
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpImageOptions));
        answer = TPromptResult::Ok;
        p17->edPath->setText(tmp.path() + "/new.iso");
        // The second file system is the one that sets Level 2 in the options checked at the end.
        p17->cbFileSystem->setCurrentIndex(1);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        // Checking the path must not create the image; it is written by the run alone.
        QVERIFY(!QFileInfo::exists(tmp.path() + "/new.iso"));
        w->btnBack->click();
        QCOMPARE(w->ActivePage(), int(mpImageOptions));
        w->btnNext->click();
        // Settings.Master.AutoClose on: a successful run closes the window.
        Settings.Master.AutoClose = true;
        w->btnNext->click();
        // Turned off right after the click and before the checks, since a failed check leaves the
        // function and the setting is shared with the later tests.
        Settings.Master.AutoClose = false;
        QCOMPARE(fake.Images, 1);
        QVERIFY(fake.LastOptions.Level2);
        QVERIFY(!w->isVisible());
    }

    void failedRunStaysOnTheRunPage() {
        fake.RunResult = false;
        // Closing by itself is switched on so that the test shows it applies to successful runs
        // only.
        Settings.Master.AutoClose = true;
        TfRecoveryMaster* w = Open(rtCreateISO);
        QVERIFY(w);
        PageOf<TfrmImageOptions>(w, 17)->edPath->setText(tmp.path() + "/fail.iso");
        w->btnNext->click();
        w->btnNext->click();
        // Set back before the checks, because each of them returns from the function when it
        // fails.
        Settings.Master.AutoClose = false;
        QVERIFY(w->isVisible());
        QCOMPARE(w->ActivePage(), int(mpFinalAction));
        QVERIFY(!PageOf<TfrmFinalAction>(w, 16)->FinalSuccess);
        QVERIFY(w->btnBack->isEnabled());
    }

    // The line under the image's contents names its numbers, in the window's language: the
    // size, then how many files and folders are checked.
    void contentsLineNamesItsCounts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("three");  // the counts of the three files checked
        QTest::addColumn<QString>("one");    // after two are unchecked
        // The rows cover one, a few and none, since the form of the noun depends on the number:
        // Russian has a form for 3 that differs from those for 1 and 0.
        QTest::newRow("English") << "English" << "(3 files, 0 folders)" << "(1 file, 0 folders)";
        QTest::newRow("Russian") << "Russian" << QString::fromUtf8("(3 файла, 0 папок)") << QString::fromUtf8("(1 файл, 0 папок)");
        QTest::newRow("Arabic") << "Arabic" << QString::fromUtf8("(3 ملفات، 0 مجلد)") << QString::fromUtf8("(1 ملف، 0 مجلد)");
    }
    void contentsLineNamesItsCounts() {
        QFETCH(QString, language);
        QFETCH(QString, three);
        QFETCH(QString, one);
        // The language has to be in force before the wizard opens, because the page builds its
        // line from the current texts.
        TLanguageScope scope(language.toStdString());
        QVERIFY(scope.Loaded);
        TfrmFileSelection* page = OpenImageContents(tmp.path() + "/counts.iso");
        QVERIFY(page);
        const QString heading = QString::fromStdString(Txt(MasterFileSelection, 9));
        const QString size = QString::fromStdString(FormatFileSize(6000));
        // The expected line is the heading up to its "%s", the size put in that place, a space and
        // the counts. Text after the counts is left open, as it is not the subject here.
        QVERIFY2(page->lblInformation->text().startsWith(heading.left(heading.indexOf(QLatin1String("%s"))) + size + QLatin1Char(' ') + three),
                 qPrintable(page->lblInformation->text()));
        QTreeWidgetItem* disc = page->vstFiles->topLevelItem(0);
        // Two of the three files go, which leaves "1 file" and tests the singular.
        disc->child(1)->setCheckState(0, Qt::Unchecked);
        disc->child(2)->setCheckState(0, Qt::Unchecked);
        // The count of an image waits for the changes of one click to be in.
        QTRY_VERIFY2(page->lblInformation->text().contains(one), qPrintable(page->lblInformation->text()));
        // Closed here because cleanup() runs after the language scope has ended, and the window
        // should not outlive its language.
        Close();
    }

    // In a right-to-left window a found name keeps its order in the image's tree and in the
    // rename box (a deleted file's "_MG_0003.jpg" does not read "MG_0003.jpg_"); the box edits
    // the name itself and the renamed file takes exactly the name typed, with no marks.
    void namesKeepTheirOrderRightToLeft() {
        TLanguageScope scope("Arabic");
        QVERIFY(scope.Loaded && IsRightToLeft);
        struct TNames {
            // Puts the callback back when the test leaves in any way, including a failed check,
            // which returns early.
            decltype(RecoveryMasterLink.OnGetFileName) Was = RecoveryMasterLink.OnGetFileName;
            TNames() {
                RecoveryMasterLink.OnGetFileName = [](int n) {
                    // Only the first file gets the name that begins with an underscore; the others
                    // keep their usual names.
                    return n == 0 ? std::string("_MG_0003.jpg") : std::string("file") + char('a' + n) + ".bin";
                };
            }
            ~TNames() { RecoveryMasterLink.OnGetFileName = Was; }
        } names;
        TfrmFileSelection* page = OpenImageContents(tmp.path() + "/order.iso");
        QVERIFY(page);
        QTreeWidget* tree = page->vstFiles;
        const QString name = QStringLiteral("_MG_0003.jpg");
        // An exact match also proves that the item stores the bare name. Any direction marks
        // belong to the drawing and not to the data.
        const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        QTreeWidgetItem* item = found.first();
        // As the tree draws it.
        const QModelIndex index = tree->indexFromItem(item);
        auto* delegate = qobject_cast<QStyledItemDelegate*>(tree->itemDelegateForIndex(index));
        QVERIFY(delegate);
        // Asks the delegate for the text it would paint, which is where the order on screen is
        // decided.
        const QString drawn = delegate->displayText(index.data(), tree->locale());
        QVERIFY2(testsupport::RunOutOfOrder(drawn, name).isEmpty(), qPrintable(testsupport::RunOutOfOrder(drawn, name)));
        // Renamed with the Rename button: the box holds the name as it is, in its own order.
        tree->setCurrentItem(item);
        page->btnRename->click();
        QLineEdit* box = nullptr;
        // The box may appear after the click has returned, so the search is repeated until it is
        // there and visible.
        QTRY_VERIFY((box = tree->findChild<QLineEdit*>()) && box->isVisible());
        QCOMPARE(box->text(), name);
        QCOMPARE(box->layoutDirection(), Qt::LeftToRight);
        // The whole name is selected first, so that the typed one replaces it instead of being
        // added.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("_MG_0004.jpg"));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(item->text(0), QStringLiteral("_MG_0004.jpg"));
        // Compared as bytes as well: an invisible direction mark would add bytes to the name.
        QCOMPARE(item->text(0).toUtf8(), QByteArray("_MG_0004.jpg"));
        Close();
    }

    void clashingAndRefusedNamesAreSettled() {
        // Three found files named a.txt and one with a slash in its name.
        TRecoveryMasterLink& l = RecoveryMasterLink;
        // Kept so that the three-file script can be put back at the end for the tests that follow.
        const auto names = l.OnGetFileName;
        const auto selection = l.OnGetSelectedFiles;
        l.OnGetFileName = [](int n) { return n == 3 ? std::string("bad/name.txt") : std::string("a.txt"); };
        // Widened to index 3 together with the selection below, otherwise the fourth file would
        // count as a wrong number.
        l.OnGetIsFileWrongNumber = [](int n) { return n < 0 || n > 3; };
        l.OnGetSelectedFiles = [](TSelectedFiles& s, bool& e, bool& d) {
            s.clear();
            for (int i = 0; i < 4; ++i) {
                TSelectedFile f;
                f.FileIndex = i;
                s.push_back(f);
            }
            e = d = true;
        };
        // With replacement on and "_" as the substitute, the slash in "bad/name.txt" turns into
        // "bad_name.txt" without a question.
        Settings.Master_Recovery.CanReplaceSymbols = true;
        Settings.Master_Recovery.UnknownSymbols = "_";
        int asked = 0;
        // Accepts the proposed name and answers "rename all". Were replacing offered, it would
        // skip the file, and the expected list of names would not come out.
        OnShowFileExists = [&](const std::string&, const std::string&, const std::string& proposed, bool canReplace,
                               std::string& typed) {
            ++asked;
            typed = proposed;
            return canReplace ? rrSkip : rrRenameAll;
        };
        TfRecoveryMaster* w = Open(rtCreateISO);
        QVERIFY(w);
        PageOf<TfrmImageOptions>(w, 17)->edPath->setText(tmp.path() + "/names.iso");
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        QStringList shown;
        QTreeWidgetItem* disc = PageOf<TfrmFileSelection>(w, 15)->vstFiles->topLevelItem(0);
        for (int i = 0; i < disc->childCount(); ++i) shown << disc->child(i)->text(0);
        // The first a.txt keeps its name, the second becomes "a (2).txt" through the question and
        // the third "a (3).txt" without one. In the sorted list the space comes before the dot, so
        // "a.txt" is third.
        QCOMPARE(shown, (QStringList{"a (2).txt", "a (3).txt", "a.txt", "bad_name.txt"}));
        // One question for two clashes, because "rename all" also settles the second.
        QCOMPARE(asked, 1);
        // Renaming to a sibling's name in another case is refused with the warning.
        QTreeWidgetItem* second = disc->child(0);
        // Changing the text from code goes through the same check as typing. The item is "a
        // (2).txt", and "A.TXT" differs from its sibling "a.txt" in case alone.
        second->setText(0, "A.TXT");
        QCOMPARE(second->text(0), QString("a (2).txt"));
        QCOMPARE(prompts.last(), QString::fromStdString(Fmt(Txt(MasterFileSelection, 5), std::string("A.TXT"))));
        second->setText(0, "renamed.txt");
        // Looked up by name, so the check holds wherever the item stands in the tree after the
        // change.
        QVERIFY(!PageOf<TfrmFileSelection>(w, 15)->vstFiles->findItems("renamed.txt", Qt::MatchRecursive).isEmpty());
        // The hook refers to a local counter, so it is removed before the function ends.
        OnShowFileExists = nullptr;
        l.OnGetFileName = names;
        l.OnGetSelectedFiles = selection;
        l.OnGetIsFileWrongNumber = [](int n) { return n < 0 || n > 2; };
    }

    void readAheadWindowFetches() {
        std::vector<std::pair<int64_t, int64_t>> fetches;
        // Plays a file of 400000 bytes and records each request. Near the end it returns what is
        // left, and beyond the end nothing, as max(0, ...) keeps the length from going negative.
        OnReadDiscFileData = [&](int, int64_t at, int64_t count) {
            fetches.push_back({at, count});
            const int64_t size = 400000;
            return std::vector<uint8_t>(size_t(std::max<int64_t>(0, std::min(count, size - at))), 7);
        };
        TDiscFileWindow win(1, 400000);
        std::vector<uint8_t> buf(200000);
        QCOMPARE(win.Read(buf.data(), 65536), int64_t(65536));
        // Bytes 65536 to 131071 are already in the window from the first fetch, so no second
        // request follows.
        QCOMPARE(win.Read(buf.data(), 65536), int64_t(65536));
        QCOMPARE(int(fetches.size()), 1);
        QCOMPARE(fetches[0], std::make_pair(int64_t(0), int64_t(131072)));
        QCOMPARE(win.Read(buf.data(), 65536), int64_t(65536));
        // The third read starts where the window ends, at 2 * 65536 = 131072, and fetches the next
        // full window.
        QCOMPARE(fetches.back(), std::make_pair(int64_t(131072), int64_t(131072)));
        QCOMPARE(win.Read(buf.data(), 200000), int64_t(200000));
        // Position 3 * 65536 = 196608. The read is larger than the 131072-byte window, so the
        // fetch grows to the 200000 bytes asked for and starts at the position itself.
        QCOMPARE(fetches.back(), std::make_pair(int64_t(196608), int64_t(200000)));
        win.Seek(400000 - 10);
        // Ten bytes before the end, a read of 100 returns 10, and the next one returns 0 rather
        // than failing.
        QCOMPARE(win.Read(buf.data(), 100), int64_t(10));
        QCOMPARE(win.Read(buf.data(), 100), int64_t(0));
        // The hook writes into a local list, so it is removed before that list goes away.
        OnReadDiscFileData = nullptr;
    }

    void capacityBarScaleAndAnimation() {
        TfrmFileProgress bar;
        bar.resize(600, 28);
        // 734003200 bytes are 700 * 1024 * 1024, so the scale counts in units of 1024 * 1024 with
        // ten divisions of 70.
        bar.SetMax(734003200);
        QCOMPARE(bar.Multiplier(), int64_t(1024 * 1024));
        QCOMPARE(bar.Division(), 70.0);
        // The bar reaches 15 percent past the capacity, 700 * 1.15 = 805, which leaves room to
        // show an excess.
        QCOMPARE(bar.FullMax(), int64_t(805) * 1024 * 1024);
        QCOMPARE(bar.MultiplierName(), Txt(e_General, 2));
        bar.SetPosition(bar.FullMax());
        int steps = 0;
        // The limit of 100 keeps the loop from running forever if the animation never arrives.
        while (bar.CurrentPosition() != bar.Position() && steps < 100) {
            bar.AnimationStep();
            ++steps;
        }
        // A move over the full scale takes exactly 30 steps.
        QCOMPARE(steps, 30);
        // Beyond the capacity: filled up to the red mark, the third colour after it.
        const QImage img = bar.Render(QSize(600, 28));
        // The pixel of the capacity mark: 600 * 700 / 805 = 521.7, cut to 521. The samples 20
        // pixels to either side lie clear of the red line.
        const int cap = int(600.0 / double(bar.FullMax()) * 734003200.0);
        QCOMPARE(img.pixelColor(cap, 20), QColor(Qt::red));
        QVERIFY(img.pixelColor(cap - 20, 20).green() > img.pixelColor(cap - 20, 20).red());
        QVERIFY(img.pixelColor(cap + 20, 20).red() > img.pixelColor(cap + 20, 20).blue());
        TfrmFileProgress tiny;
        tiny.SetMax(10);
        tiny.SetPosition(10);
        // Ten units over some 30 steps are less than one unit per step, so whole-number steps
        // could stand still. The position must still arrive at exactly 10 within 40 steps.
        for (int i = 0; i < 40 && tiny.CurrentPosition() != 10; ++i) tiny.AnimationStep();
        QCOMPARE(tiny.CurrentPosition(), int64_t(10));
    }
};

QTEST_MAIN(TestDiscPages)
#include "tst_disc_pages.moc"
