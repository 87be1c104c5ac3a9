// The main window's dialogs opened through their commands, on fixture images, as a user
// would: properties of an NTFS file with its data streams (one saved byte-identical, also
// the alternate stream of the public NTFS undelete image), of a volume with its geometry
// checked; find by mask and date on a FAT32 image and over folders that name their own
// ancestor; settings, where-are-my-files, about and community; and every help topic the
// program opens exists.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "common/uViewWork.h"
#include "common/e_uLanguage.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uHelp.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uAbout.h"
#include "mainwindow/uChangeFirstCluster.h"
#include "mainwindow/uCommunity.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uFind.h"
#include "mainwindow/uHexStreamView.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uProperties.h"
#include "platform/pReadFaults.h"
#include "mainwindow/uSettings.h"
#include "mainwindow/uWhere.h"
#include "sectortools/uHexGoTo.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

namespace {

// An environment variable wins without checking that its folder exists. Otherwise the search
// starts at the source folder and climbs, testing six folders at most: that one and five above it.
// An empty result means no data was found, which the caller turns into a skip, not a failure.
QString TestData() {
    if (qEnvironmentVariableIsSet("DAVENSIL_TESTDATA")) return qEnvironmentVariable("DAVENSIL_TESTDATA");
    QDir dir(QString::fromStdString(SourceDir()));
    for (int up = 0; up < 6; ++up) {
        if (dir.exists(QStringLiteral("shared/testdata/public"))) return dir.filePath(QStringLiteral("shared/testdata/public"));
        if (!dir.cdUp()) break;
    }
    return {};
}

// Lower-case hex digest of the whole file. A file that cannot be opened gives an empty array, not
// the digest of empty data, so a missing file never equals an expected digest.
QByteArray Md5(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}
}  // namespace

// Drives one main window through its actions, with all tests sharing that window, the mounted
// drives and the global lists. Qt Test runs the slots in declared order, and the order matters:
// the volume test mounts the FAT32 image and fills the manifest that the date search reads
// afterwards. Triggering a dialog's action returns only once the dialog is done, so a TAnswerer
// must be in place beforehand to work the dialog and close it.
class TestMainDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    // Holds the images and the saved streams. QTemporaryDir deletes the folder with its contents
    // when the test object goes.
    QTemporaryDir work;
    // Filled by the volume test while it makes the FAT32 image, and read by the date search as the
    // list of what should be found.
    std::vector<ManifestLine> manifest;
    // Collects the messages the program would show. A test clears it just before the step it
    // examines, so that the count and the texts belong to that step alone.
    QStringList prompts;
    // Addresses the program asked to open. The handler set in initTestCase records them here, so a
    // click on a web link can be checked by its address.
    QStringList opened;
    // Declared last, so it is destroyed first, while both temporary folders still exist.
    std::unique_ptr<TfMain> form;

    // Gives the root's tree node, or zero on failure, which is why callers verify the result
    // before using it.
    int MountAndOpen(const QString& image) { return mainformtest::MountAndOpen(*form, image); }
    // Looks only at direct children and compares the whole text, case included. Zero stands for
    // "not there", so callers can pass the result straight to QVERIFY.
    int Child(int Node, const std::string& Text) {
        for (int c : FT().Children(Node))
            if (FT().Text(c) == Text) return c;
        return 0;
    }
    // Opens the properties of one row of a folder's listing; Check runs while it is up.
    bool PropertiesOfRow(int node, int row, const std::function<void(TfProperties*)>& Check) {
        // The listing follows the tree selection with a delay, so the loop below keeps the event
        // loop running until the folder has really changed, for a minute at most. Selecting a row
        // earlier would act on the previous folder's listing.
        form->SelectNode(node);
        QElapsedTimer t;
        t.start();
        while (form->SelectedFolder != node && t.elapsed() < 60000) QTest::qWait(10);
        form->FileListFrame->SelectItem(row);
        // Despite its name, row is an index into Files.List, which is how the callers find it.
        // Reading the selection back proves that exactly this one entry is selected before the
        // action runs.
        if (SelectedListFiles() != std::vector<int>{row}) return false;
        bool shown = false;
        TAnswerer answer([&](QWidget* w) {
            // Message boxes raised by Check reach this callback too and are ignored here. The flag
            // keeps Check from running a second time on the same dialog.
            if (w != fProperties() || shown) return;
            shown = true;
            Check(fProperties());
            // Check may have closed the dialog itself. If it is still up it must be cancelled, or
            // the trigger below would not return.
            if (fProperties()->isVisible()) fProperties()->btnCancel->click();
        });
        // Brings the enabled state of the actions in line with the new selection. Without it the
        // next test could read the state left by the previous one.
        form->CheckActionsEnabled();
        if (!form->actProperties->isEnabled()) return false;
        form->actProperties->trigger();
        return shown;
    }
    // Saves the stream named Name from the open properties; the saved bytes' path.
    QString SaveStream(TfProperties* p, const QString& Name) {
        // Works on the dialog while it is open. The file chooser is replaced by a function with a
        // fixed answer, so no system dialog appears, and the real Save button is then clicked.
        p->pcMain->setCurrentIndex(TfProperties::tsADS);
        for (int i = 0; i < p->lvADS->topLevelItemCount(); ++i)
            if (p->lvADS->topLevelItem(i)->text(1) == Name) p->lvADS->setCurrentItem(p->lvADS->topLevelItem(i));
        // With nothing selected there is nothing to save. The empty path then fails the caller's
        // check of contents or size.
        if (!p->lvADS->currentItem()) return {};
        const QString out = work.filePath(QStringLiteral("stream-") + Name);
        p->OnChooseStreamFile = [out](const QString&) { return out; };
        // From here on the list holds only this save's messages, which the caller inspects after
        // the dialog has closed.
        prompts.clear();
        p->tbtnADSSave->click();
        // The dialog object is used again for later openings, so the substitute must not stay
        // behind and answer for them.
        p->OnChooseStreamFile = nullptr;
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        // Default settings are put in place before the window opens, so it starts from known
        // values.
        Settings = TSettings{};
        form = OpenMainForm(prompts);
        OnOpenDocument = [this](const std::string& d) { opened << QString::fromStdString(d); };
    }

    // Qt Test calls this after each test function. A dialog left open fails the test that left it,
    // before it can block the next one.
    void cleanup() { QVERIFY(QApplication::activeModalWidget() == nullptr); }

    void propertiesOfNtfsFileListAndSaveStreams() {
        if (!HaveNtfsFixtureTools()) QSKIP("NTFS fixture tools missing");
        const QString img = work.filePath("ntfs.img");
        const int made = fixtures::MakeNtfsImage(img.toStdString());
        QVERIFY(made != 124);  // it finished within two minutes
        // A timeout has already failed the test above; other non-zero codes mean the image cannot
        // be made on this machine, so the test is skipped.
        if (made != 0) QSKIP("NTFS fixture could not be made");
        const int root = MountAndOpen(img);
        QVERIFY(root);
        const int docs = Child(root, "DOCS");
        QVERIFY(docs);
        form->SelectNode(docs);
        QTRY_COMPARE(form->SelectedFolder, docs);
        int readme = -1;
        for (int i = 0; i < Files.Count(); ++i)
            if (Files.List[size_t(i)].FileInfo.strName == "readme.txt") readme = i;
        QVERIFY(readme >= 0);
        // Results are carried out of the dialog in locals and checked after it has closed. A
        // failing QVERIFY inside the lambda would return from the lambda only, and the test would
        // go on.
        bool streamsShown = false, detailsShown = false;
        QStringList streams, systemStreams;
        QString saved, title, firstLine;
        QVERIFY(PropertiesOfRow(docs, readme, [&](TfProperties* d) {
            title = d->windowTitle();
            streamsShown = d->pcMain->isTabVisible(TfProperties::tsADS);
            detailsShown = d->pcMain->isTabVisible(TfProperties::tsDetails);
            for (int i = 0; i < d->lvADS->topLevelItemCount(); ++i) streams << d->lvADS->topLevelItem(i)->text(1);
            // The first column holds the attribute's type code and the second its name. Ticking
            // the box adds the system entries to the list; it is cleared again so that the save
            // works on the ordinary list.
            d->cbShowSystemADS->setChecked(true);
            for (int i = 0; i < d->lvADS->topLevelItemCount(); ++i) systemStreams << d->lvADS->topLevelItem(i)->text(0);
            d->cbShowSystemADS->setChecked(false);
            saved = SaveStream(d, "note");
            d->pcMain->setCurrentIndex(TfProperties::tsDetails);
            firstLine = d->lvDetails->topLevelItemCount() ? d->lvDetails->topLevelItem(0)->text(0) : QString();
        }));
        QVERIFY(title.contains("readme.txt"));
        QVERIFY(streamsShown);
        QVERIFY(detailsShown);
        // Without the system entries only the named stream is listed; the file's unnamed data
        // stream is not.
        QCOMPARE(streams, QStringList{"note"});
        QVERIFY(systemStreams.contains("0x10"));  // standard information, with the system entries
        QVERIFY(systemStreams.contains("0x80"));
        QCOMPARE(Contents(saved), QByteArray("a note kept in a named stream\n"));
        QVERIFY(prompts.contains(QString::fromStdString(Txt(s_Properties, 46))));
        QCOMPARE(firstLine, QString::fromStdString(Txt(s_Properties, 53)));
        // Saving a stream must not leave the program in its recovering state once the dialog has
        // closed.
        QVERIFY(!IsRecovering);

        // A save that cannot be written says so instead of "saved".
        QVERIFY(PropertiesOfRow(docs, readme, [&](TfProperties* d) {
            d->pcMain->setCurrentIndex(TfProperties::tsADS);
            d->lvADS->setCurrentItem(d->lvADS->topLevelItem(0));
            d->OnChooseStreamFile = [this](const QString&) { return work.filePath("no-such-folder/\x01/x"); };
            QDir(work.path()).mkdir("ro");
            // The owner may list and enter the folder but not create files in it, so opening the
            // destination for writing fails.
            QFile::setPermissions(work.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            d->OnChooseStreamFile = [this](const QString&) { return work.filePath("ro/note"); };
            prompts.clear();
            d->tbtnADSSave->click();
            d->OnChooseStreamFile = nullptr;
        }));
        // Root is not held back by folder permissions, so the save would succeed there and the
        // check makes sense only for an ordinary user.
        if (::geteuid() != 0) {
            QVERIFY(!prompts.contains(QString::fromStdString(Txt(s_Properties, 46))));
            QCOMPARE(prompts.size(), 1);
        }

        // The second sector of the file's data cannot be read: the saved stream holds the
        // 512 bytes before it, and the message names the failed read, not the destination.
        std::vector<int64_t> sectors;
        {
            // The test's own look at the card, not the window's.
            const TUserCommand look;
            sectors = NTFS.GetFileSectors(Files.List[size_t(readme)]);
        }
        // The checks below count on this layout: a second sector to make unreadable, and 512-byte
        // sectors for both the size of the cut file and the Go To line.
        QVERIFY(sectors.size() >= 2 && Drives.List[size_t(Files.List[size_t(readme)].FileInfo.aDriveNumber)].BytesPerSector == 512);
        // The fault is tied to this image's name and to the file's second sector, so the first
        // sector still reads normally.
        QVERIFY(davensil::platform::SetReadFaults("ntfs.img=whole:" + std::to_string(sectors[1])));
        QString cut;
        QVERIFY(PropertiesOfRow(docs, readme, [&](TfProperties* d) {
            // The unnamed data stream appears only among the system entries. The stream "note" has
            // type 0x80 as well, so the empty name is what tells the two apart.
            d->cbShowSystemADS->setChecked(true);
            for (int i = 0; i < d->lvADS->topLevelItemCount(); ++i)
                if (d->lvADS->topLevelItem(i)->text(0) == "0x80" && d->lvADS->topLevelItem(i)->text(1).isEmpty())
                    d->lvADS->setCurrentItem(d->lvADS->topLevelItem(i));
            const QString out = work.filePath(QStringLiteral("stream-cut"));
            d->OnChooseStreamFile = [out](const QString&) { return out; };
            prompts.clear();
            d->tbtnADSSave->click();
            d->OnChooseStreamFile = nullptr;
            d->cbShowSystemADS->setChecked(false);
            cut = out;
        }));
        // Cleared before the size and message checks, so that a failure in those leaves no fault
        // behind for the tests that follow.
        davensil::platform::SetReadFaults("");
        QCOMPARE(QFileInfo(cut).size(), qint64(512));
        const QString said = prompts.join(QStringLiteral(" | "));
        // The message must give the number of bytes kept and the number of the failed sector. It
        // must not speak of free space, which would blame the destination for a fault of the
        // source.
        QVERIFY2(said.contains(QStringLiteral("could not be read whole: the saved file holds the 512 bytes")) &&
                     said.contains(QStringLiteral("sector %1:").arg(sectors[1])) && !said.contains(QStringLiteral("free space")),
                 qPrintable(said));

        // The stream page's tool panel: the file's data stream (3,292 bytes in 512-byte
        // sectors) in the view, its encodings, Go To from the tool bar and the view's menu.
        bool panelShown = false, goToOwned = false, menuShown = false;
        // findText gives -1 when the entry is missing and 0 when it comes first. The later check
        // for more than zero therefore also demands at least one encoding above the separator.
        int encodings = 0, separator = -1;
        int64_t topAfterGoTo = -1;
        QString streamLine, streamLineUtf16;  // the first line; the encoding chosen
        QStringList menu;
        QVERIFY(PropertiesOfRow(docs, readme, [&](TfProperties* d) {
            d->pcMain->setCurrentIndex(TfProperties::tsADS);
            // A real mouse click near the left edge, where the box itself is drawn, goes through
            // the same signals as a user's click, unlike setChecked in the steps before.
            QTest::mouseClick(d->cbShowSystemADS, Qt::LeftButton,{}, QPoint(4, d->cbShowSystemADS->height() / 2));
            for (int i = 0; i < d->lvADS->topLevelItemCount(); ++i)
                if (d->lvADS->topLevelItem(i)->text(0) == "0x80" && d->lvADS->topLevelItem(i)->text(1).isEmpty())
                    d->lvADS->setCurrentItem(d->lvADS->topLevelItem(i));
            // Leaving early keeps panelShown false, so the first check after the dialog reports
            // the failure.
            if (!d->lvADS->currentItem()) return;
            panelShown = d->pnADSMenu->isVisible() && d->cmbADSEncoding->isVisible() && d->tbtnADSGoTo->isVisible();
            encodings = d->cmbADSEncoding->count();
            separator = d->cmbADSEncoding->findText(QStringLiteral("--------------------"));
            // The stream's bytes are read beside the window's thread: they show once they came.
            const bool came = QTest::qWaitFor([&] { return d->ADSViewer->LineText(0).endsWith(QStringLiteral("line 1.line 2.li")); }, 60000);
            Q_UNUSED(came);  // the line is checked below
            streamLine = d->ADSViewer->LineText(0);
            // Go To: sector 3 of the stream.
            TAnswerer goTo([&](QWidget* w) {
                if (w != HexGoTo()) return;
                // Go To must belong to the properties dialog, not to the main window, as it is
                // opened on top of that modal dialog.
                goToOwned = w->parentWidget() == d;
                // Entry 1 of the unit list counts in sectors, and with the hex box cleared the
                // typed 3 is read as decimal.
                HexGoTo()->cmbBytes->setCurrentIndex(1);
                HexGoTo()->cbHex->setChecked(false);
                // Selects the old text so that the typed digit replaces it instead of being added
                // to it.
                HexGoTo()->edPosition->selectAll();
                QTest::keyClicks(HexGoTo()->edPosition, QStringLiteral("3"));
                HexGoTo()->btnGo->click();
            });
            QTest::mouseClick(d->tbtnADSGoTo, Qt::LeftButton);
            topAfterGoTo = d->ADSViewer->TopLine();
            // The view's own pop-up menu.
            emit d->ADSViewer->customContextMenuRequested(QPoint(20, 20));
            // The menu opens without blocking, so the lines here can look at it while it is up; it
            // is then hidden by hand.
            menuShown = d->pmADS->isVisible();
            for (QAction* a : d->pmADS->actions()) menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
            d->pmADS->hide();
            // Another encoding of the text column: the two-byte one reads the lines apart.
            const int utf16 = d->cmbADSEncoding->findText(QStringLiteral("UTF-16"), Qt::MatchContains);
            // If the list has no such entry, the result stays empty and the comparison with
            // UTF-16LE fails.
            if (utf16 >= 0) {
                d->cmbADSEncoding->setCurrentIndex(utf16);
                streamLineUtf16 = QString::fromStdString(d->ADSViewer->Encoding().Name);
            }
        }));
        QVERIFY(panelShown);
        QVERIFY(encodings > 2);
        QVERIFY(separator > 0);
        QVERIFY2(streamLine.endsWith(QStringLiteral("line 1.line 2.li")), qPrintable(streamLine));
        QVERIFY(goToOwned);
        QCOMPARE(topAfterGoTo, int64_t(3 * 512 / 16));
        QVERIFY(menuShown);
        QCOMPARE(menu, QStringList({QString::fromStdString(Txt(s_Goto, 0)), QStringLiteral("-"),
                                    QString::fromStdString(Txt(s_Properties, 38))}));
        QCOMPARE(streamLineUtf16, QStringLiteral("UTF-16LE"));  // the view reads in the chosen encoding

        // Closed on its details page, the next opening still has the page (every time).
        for (int round = 0; round < 3; ++round) {
            bool details = false;
            QVERIFY(PropertiesOfRow(docs, readme, [&](TfProperties* d) {
                details = d->pcMain->isTabVisible(TfProperties::tsDetails);
                d->pcMain->setCurrentIndex(TfProperties::tsDetails);
            }));
            QVERIFY2(details, qPrintable(QString::number(round)));
        }
    }

    void propertiesOfThePublicNtfsUndeleteImage() {
        const QString data = TestData();
        const QString zip = data + "/dftt/7-undel-ntfs.zip";
        if (data.isEmpty() || !QFile::exists(zip) || QStandardPaths::findExecutable("unzip").isEmpty())
            QSKIP("public NTFS undelete image not available");
        const QString img = work.filePath("7-ntfs-undel.dd");
        // unzip -p writes the one member to standard output, and bash is there for the redirection
        // into the image file.
        QVERIFY(QProcess::execute("bash", {"-c", QString("unzip -p '%1' 7-undel-ntfs/7-ntfs-undel.dd > '%2'").arg(zip, img)}) == 0);
        const int root = MountAndOpen(img);
        QVERIFY(root);
        int mult = -1;
        // Images mounted by earlier tests are still in the lists, so the name alone is not enough:
        // the entry must also be on the drive mounted last.
        for (int i = 0; i < Files.Count(); ++i)
            if (Files.List[size_t(i)].FileInfo.strName == "mult1.dat" && Files.List[size_t(i)].FileInfo.aDriveNumber == Drives.Count() - 1)
                mult = i;
        QVERIFY(mult >= 0);
        QString saved;
        QVERIFY(PropertiesOfRow(root, mult, [&](TfProperties* d) { saved = SaveStream(d, "ADS"); }));
        // Size and digest together pin the content of the saved alternate stream: 1234 bytes, none
        // missing, added or changed.
        QCOMPARE(QFileInfo(saved).size(), qint64(1234));
        QCOMPARE(Md5(saved), QByteArray("ba1b9eedb1c091ddca253d35dde8f616"));
    }

    void propertiesOfAVolumeCheckTheGeometry() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        QVERIFY(MakeFatImage(work.path(), "fat32", manifest));
        const int root = MountAndOpen(work.filePath("fat32.img"));
        QVERIFY(root);
        const int drive = Drives.Count() - 1;
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        // A copy taken before the dialog changes the drive. It serves as the reference for the
        // checks and for putting the sector count back at the end.
        const TDriveInfo before = Drives.List[size_t(drive)];
        int tabs = 0;
        bool stayed = false;
        QString cluster;
        TAnswerer answer([&](QWidget* w) {
            TfProperties* d = fProperties();
            if (w != d) return;
            for (int i = 0; i < TfProperties::PageCount; ++i) tabs += d->pcMain->isTabVisible(i);
            cluster = d->cmbHardSectorsPerCluster->currentText();
            d->edHardSectors->setText("0");
            // setText does not emit textEdited, which Qt keeps for a user's typing, so the signal
            // is sent by hand to make the dialog react as it would to keys.
            d->edHardSectors->textEdited("0");
            prompts.clear();
            d->btnOkClick();
            stayed = d->isVisible();
            // Eight sectors fewer than the real volume is a plausible count, so the second OK must
            // accept it and store it in the drive.
            d->edHardSectors->setText(QString::number(before.SectorsCount - 8));
            d->btnOkClick();
        });
        form->CheckActionsEnabled();
        form->actProperties->trigger();
        QCOMPARE(tabs, 2);  // an image stands on no known disk: volume and computer
        QCOMPARE(cluster, QString::number(before.FATInfo.SectorsPerCluster));
        QVERIFY(stayed);
        // The list was cleared before the first OK, so a single entry means that zero was refused
        // with one message and the valid count was taken without any.
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(Drives.List[size_t(drive)].SectorsCount, before.SectorsCount - 8);
        QCOMPARE(SizeOnDiskCases(), true);
        // The next tests search this same drive, so its true size has to come back.
        Drives.List[size_t(drive)].SectorsCount = before.SectorsCount;
    }

    void findByMaskAndDateOnFat32() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        // The last drive is the FAT32 image mounted by the volume test. Without the FAT tools both
        // tests are skipped together.
        const int drive = Drives.Count() - 1;
        const int root = Folders.GetDriveRootNode(drive);
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        std::vector<int> rows;
        TAnswerer answer([&](QWidget* w) {
            TfFind* f = fFind();
            if (w != f) return;
            f->cmbText->setEditText("*.TXT");
            f->SetAdvanced(true);
            f->cbDate->setChecked(true);
            f->cmbCreated->setCurrentIndex(1);  // modified
            f->rbtnSpecifyDate->setChecked(true);
            f->dtpFrom->setDate(QDate(2023, 9, 1));
            f->dtpTo->setDate(QDate(2023, 12, 31));
            f->btnFind->click();
        });
        form->CheckActionsEnabled();
        QVERIFY(form->actFindFile->isEnabled());
        form->actFindFile->trigger();
        // The search goes on after the dialog has closed. The rows may be read only once it has
        // ended.
        QTRY_VERIFY(!IsSearching);
        // The rows the search listed.
        for (const TShownItem& i : form->FileListFrame->ShownItems) rows.push_back(i.FileNumber);
        QStringList found;
        for (int n : rows) found << QString::fromStdString(Files.List[size_t(n)].FileInfo.strName);
        QStringList expected;
        for (const auto& m : manifest) {
            // File times are turned into dates in UTC, so the expected list does not depend on the
            // time zone of the machine.
            const QDate d = QDateTime::fromSecsSinceEpoch(m.MTime, Qt::UTC).date();
            if (!m.Folder && !m.Reused && m.Path.endsWith(".txt", Qt::CaseInsensitive) && d >= QDate(2023, 9, 1))
                expected << m.Path.section('/', -1);
        }
        // Without this check, an empty expectation and a search that finds nothing would agree and
        // the test would pass for no reason.
        QVERIFY(!expected.isEmpty());
        // The listing and the manifest need not share an order, so both are sorted before they are
        // compared.
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
        // The choices are kept for the next time.
        QVERIFY(Settings.Find.ByDate && Settings.Find.Advanced);
        QCOMPARE(QString::fromStdString(Settings.Find.Text), QString("*.TXT"));
    }

    void findOverAFolderThatHoldsItsOwnAncestorEnds() {
        const int drive = Drives.Count() - 1;
        const int root = Folders.GetDriveRootNode(drive);
        TFileInfo a, b;
        TFiles::ClearInfo(a, drive);
        TFiles::ClearInfo(b, drive);
        a.blnFolder = b.blnFolder = true;
        // Two invented folders hold each other: LOOPA starts at 900001 and is listed in 900002,
        // while LOOPB starts at 900002 and is listed in 900001. A walk that does not remember the
        // folders it has visited would go round for ever.
        a.FirstCluster = 900001;
        a.strName = "LOOPA";
        b.FirstCluster = 900002;
        b.strName = "LOOPB";
        // The list's length before the two additions, which later tells RemoveEntriesFrom where to
        // cut.
        const size_t first = Files.List.size();
        const int na = AddEntry(a, 900002);
        const int nb = AddEntry(b, 900001);
        QVERIFY(na >= 0 && nb >= 0);
        // The search starts from the selected folder, so LOOPA gets a tree node of its own to
        // start from.
        form->SelectNode(FT().AddChild(root, "LOOPA", -1, na));
        std::vector<int> rows;
        TAnswerer answer([&](QWidget* w) {
            TfFind* f = fFind();
            if (w != f) return;
            f->cmbText->setEditText("loop");
            f->SetAdvanced(false);
            f->btnFind->click();
        });
        form->CheckActionsEnabled();
        form->actFindFile->trigger();
        QTRY_VERIFY(!IsSearching);
        // The rows the search listed.
        for (const TShownItem& i : form->FileListFrame->ShownItems) rows.push_back(i.FileNumber);
        std::sort(rows.begin(), rows.end());
        // Both folders are found, and each just once, although the walk meets LOOPA again inside
        // LOOPB.
        QCOMPARE(rows, (std::vector<int>{na, nb}));
        // Takes the circular folders out again, so that later tests do not meet them.
        RemoveEntriesFrom(first);
    }

    // Calls the matching function directly with made-up entries, so no image or running search is
    // needed. The dialog's controls hold the conditions, and each step sets only those it
    // examines.
    void findMatchesMasksAndSizes() {
        TfFind* f = fFind();
        f->ApplySettings(true);
        f->cbDate->setChecked(false);
        f->cbHidden->setChecked(true);
        f->cbSystem->setChecked(true);
        // Five thousand letters against a mask with many stars that can never match, since no "b"
        // follows. A matcher that tries each way of dividing the name among the stars would
        // practically never finish.
        const std::string longName(5000, 'a');
        // The rows pin the difference between plain text and masks. Plain "photo" obeys the case
        // box and misses "Photo.jpg", while "*.jpg" accepts "photo.JPG" even with the box ticked.
        // Whole words means the whole name, so "readme" does not match "readme.txt". In brackets
        // "a-h" is a range that includes h, and "!" excludes the letters after it.
        struct Case {
            const char* text;
            bool caseSensitive, wholeWords;
            const char* name;
            bool found;
        } cases[] = {
            {"", false, false, "anything", true},         {"*.jpg", true, false, "photo.JPG", true},
            {"photo", true, false, "Photo.jpg", false},  {"readme.txt", false, true, "README.TXT", true},
            {"readme", false, true, "readme.txt", false}, {"p[a-h]oto.*", false, false, "Photo.png", true},
            {"p[!h]oto*", false, false, "photo", false},  {"*a*a*a*a*a*b", false, false, longName.c_str(), false},
        };
        for (const Case& c : cases) {
            f->cmbText->setEditText(QString::fromLatin1(c.text));
            f->cbCaseSensitive->setChecked(c.caseSensitive);
            f->cbWholeWords->setChecked(c.wholeWords);
            TFileInfo fi;
            fi.strName = c.name;
            QCOMPARE(f->IsFileFind(fi), c.found);
        }
        // Empty text matches any name, so from here on only the size, date and attribute
        // conditions decide.
        f->cmbText->setEditText("");
        f->cbWholeWords->setChecked(false);
        f->SetAdvanced(true);
        f->cbSize->setChecked(true);
        TFileInfo fi;
        // The limits are 100 KB (102400 bytes) and 1 MB (1048576 bytes), and both are inclusive. A
        // file of exactly 102400 bytes therefore passes as small and as medium, and one of exactly
        // 1048576 as medium and as big, while one byte beyond a limit fails.
        const std::pair<QRadioButton*, std::vector<std::pair<int64_t, bool>>> sizes[] = {
            {f->rbtnSmall, {{102400, true}, {102401, false}}},
            {f->rbtnNotBig, {{102400, true}, {1048576, true}, {102399, false}, {1048577, false}}},
            {f->rbtnBig, {{1048576, true}, {1048575, false}}},
        };
        for (const auto& s : sizes) {
            s.first->setChecked(true);
            for (const auto& [size, found] : s.second) {
                fi.aSize = size;
                QCOMPARE(f->IsFileFind(fi), found);
            }
        }
        fi.blnFolder = true;
        QVERIFY(!f->IsFileFind(fi));  // folders never match a size
        fi.blnFolder = false;
        f->cbSize->setChecked(false);
        // Three days ahead passes the last week; a hidden entry passes only while the
        // advanced part is hidden or hidden files are asked for.
        f->cbDate->setChecked(true);
        f->rbtnLastWeek->setChecked(true);
        f->cmbCreated->setCurrentIndex(1);
        // The current time is passed in, so the result does not hang on the clock. The unit is the
        // day: now + 3 is three days ahead, and now - 8 lies one day outside the week.
        const double now = 45000.5;
        fi.TimeStamp.dtModified = now + 3;
        QVERIFY(f->IsFileFind(fi, now));
        fi.TimeStamp.dtModified = now - 8;
        QVERIFY(!f->IsFileFind(fi, now));
        f->cbDate->setChecked(false);
        fi.Atributes.blnHidden = true;
        f->cbHidden->setChecked(false);
        QVERIFY(!f->IsFileFind(fi));
        f->SetAdvanced(false);
        QVERIFY(f->IsFileFind(fi));
    }

    void settingsWhereAboutCommunity() {
        // Settings: Cancel keeps, OK stores.
        const bool colour = Settings.Main.EncryptedInColor;
        // Cancel goes first, while the old value is still stored; only then does OK change it. The
        // other way round, a Cancel that wrongly stored the value could go unnoticed.
        for (bool ok : {false, true}) {
            TAnswerer answer([&](QWidget* w) {
                TfSettings* s = fSettings();
                if (w != s) return;
                s->cbEncryptedInColor->setChecked(!colour);
                (ok ? s->btnOk : s->btnCancel)->click();
            });
            form->actSettings->trigger();
            QCOMPARE(Settings.Main.EncryptedInColor, ok ? !colour : colour);
        }
        // Where: no lost-and-found here; the find link opens the find dialog.
        bool links[4] = {};
        bool findShown = false;
        {
            TAnswerer answer([&](QWidget* w) {
                // One callback serves both dialogs, because the find dialog comes up while the
                // click on the where dialog's link is still being handled.
                if (w == fFind()) {
                    findShown = true;
                    fFind()->btnCancel->click();
                    return;
                }
                TfWhere* d = fWhere();
                if (w != d) return;
                for (int i = 0; i < 4; ++i) links[i] = d->FInfoBlocks[i].Link->isVisible();
                d->cbDontShow->setChecked(true);
                QTest::mouseClick(d->FInfoBlocks[3].Link, Qt::LeftButton);
            });
            form->actWhere->trigger();
        }
        QVERIFY(!links[0] && links[3]);
        QCOMPARE(links[1], form->HasLostAndFound());
        QVERIFY(findShown);
        // Ticking "don't show" has to switch off the stored setting and the menu item's check mark
        // together.
        QVERIFY(!Settings.Main.WhereBar);
        QVERIFY(!form->actWhereBar->isChecked());
        // About: the web link opens the maker's site.
        opened.clear();
        QString aboutTitle;
        {
            TAnswerer answer([&](QWidget* w) {
                TfAbout* d = fAbout();
                if (w != d) return;
                aboutTitle = d->windowTitle();
                QTest::mouseClick(d->lblWeb, Qt::LeftButton);
                d->btnOk->click();
            });
            form->actAbout->trigger();
        }
        QVERIFY(aboutTitle.contains("Tolvar Davensil"));
        QCOMPARE(opened, QStringList{TfAbout::WebUrl()});
        // Community: five buttons shown, each opens its page.
        opened.clear();
        int visible = 0;
        {
            TAnswerer answer([&](QWidget* w) {
                TfCommunity* d = fCommunity();
                if (w != d) return;
                // Hidden buttons are passed over, so the count is of those a user can see. Five
                // visible and five opened addresses show that each click led somewhere.
                for (QToolButton* b : d->Buttons)
                    if (b->isVisible()) {
                        ++visible;
                        b->click();
                    }
                d->btnOk->click();
            });
            form->actCommunity->trigger();
        }
        QCOMPARE(visible, 5);
        QCOMPARE(opened.size(), 5);
        for (const QString& u : opened) QVERIFY(u.startsWith("https://"));
    }

    void everyHelpTopicExists() {
        // Every topic name the program's sources open is one of its pages.
        const QRegularExpression topic(QStringLiteral("\"([a-z_]+\\.htm)\""));
        QStringList named;
        for (const char* folder : {"mainwindow", "wizard", "common", "preview", "sectortools"}) {
            QDirIterator it(QString::fromStdString(SourceDir()) + "/" + folder, {"*.cpp", "*.h"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                auto m = topic.globalMatch(QString::fromUtf8(f.readAll()));
                while (m.hasNext()) named << m.next().captured(1);
            }
        }
        named.removeDuplicates();
        // Guards against a wrong folder or a pattern that no longer fits: with nothing collected,
        // the loop below would pass without checking a single topic.
        QVERIFY(named.size() > 10);
        for (const QString& t : named) QVERIFY2(HelpTopicExists(t.toStdString()), qPrintable(t));
        // The buttons and the menu item open their pages.
        struct Button {
            QAbstractButton* button;
            const char* topic;
        } buttons[] = {{fFind()->btnHelp, "using_search.htm"},
                       {fProperties()->btnHelp, "using_properties.htm"},
                       {fChangeFirstCluster()->btnHelp, "using_file_beginning.htm"}};
        for (const Button& b : buttons) {
            // The dialogs need not be opened for this; clicking the button object is enough to
            // bring up the help window.
            b.button->click();
            QCOMPARE(HelpWindow()->CurrentTopic, QString::fromLatin1(b.topic));
            QVERIFY(HelpWindow()->isVisible());
            // A topic may be current and still show an empty page, so the visible text is checked
            // as well.
            QVERIFY(!HelpWindow()->Browser->toPlainText().trimmed().isEmpty());
        }
        form->CheckActionsEnabled();
        QVERIFY(form->actHelp->isEnabled());
        form->actHelp->trigger();
        QCOMPARE(HelpWindow()->CurrentTopic, QString("main_about.htm"));
        // A link leads to another topic of the program.
        emit HelpWindow()->Browser->anchorClicked(QUrl("using_search.htm"));
        QCOMPARE(HelpWindow()->CurrentTopic, QString("using_search.htm"));
        HelpWindow()->close();
    }

    // Under Russian and Arabic the About window's copyright line and the help window's title
    // are the language's; only the product's and the maker's names stay Latin.
    void aboutAndHelpSpeakTheLanguage_data() {
        // Qt Test pairs this function with the test of the same name without "_data" and runs that
        // test once for each row. The column names must equal the variable names in its QFETCH
        // lines.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<QString>("helpTitle");
        QTest::newRow("Russian") << "Russian" << QString::fromUtf8("© Tolvar Software, 2009-2026. Все права защищены.")
                                 << QString::fromUtf8("Справка Tolvar Davensil 3.9");
        // The Arabic line fences its Latin run with left-to-right marks: the years keep their order.
        QTest::newRow("Arabic") << "Arabic"
                                << QString::fromUtf8("حقوق النشر © \u200E2009-2026 Tolvar Software\u200E. جميع الحقوق محفوظة.")
                                << QString::fromUtf8("تعليمات Tolvar Davensil 3.9");
        QTest::newRow("English") << "English"
                                 << QString::fromUtf8("Copyright © 2009-2026 Tolvar Software. All rights reserved.")
                                 << QStringLiteral("Tolvar Davensil 3.9 Help");
    }
    void aboutAndHelpSpeakTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, copyright);
        QFETCH(QString, helpTitle);
        // The language changes while the main window exists, so the texts must be renewed in
        // windows that may already have been created.
        QVERIFY(SetLanguage(language.toStdString()));
        QString shown;
        {
            TAnswerer answer([&](QWidget* w) {
                TfAbout* d = fAbout();
                if (w != d) return;
                shown = d->lblCopyright->text();
                d->btnOk->click();
            });
            form->actAbout->trigger();
        }
        QCOMPARE(shown, copyright);
        form->CheckActionsEnabled();
        form->actHelp->trigger();
        QCOMPARE(HelpWindow()->windowTitle(), helpTitle);
        HelpWindow()->close();
        // Back to English for whatever runs next, as other tests compare with English wording.
        QVERIFY(SetLanguage("English"));
    }

private:
    // Sizes are rounded up to whole clusters: 5000 bytes in 4096-byte clusters take two, or 8192,
    // while exactly 4096 takes one and an empty file none. A cluster size of zero gives -1 for
    // "unknown" instead of a division by zero.
    static bool SizeOnDiskCases() {
        return TfProperties::SizeOnDisk(5000, 4096) == 8192 && TfProperties::SizeOnDisk(4096, 4096) == 4096 &&
               TfProperties::SizeOnDisk(0, 4096) == 0 && TfProperties::SizeOnDisk(5000, 0) == -1;
    }
};

// Supplies main with a QApplication, which the windows need. The moc output is included below
// because a class with Q_OBJECT defined in a .cpp file has no header to generate it from.
QTEST_MAIN(TestMainDialogs)
#include "tst_main_dialogs.moc"
