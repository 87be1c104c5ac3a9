// Writing found files onto discs and into ISO images through the wizard, as a user does it,
// with the real libburn/libisofs layer: an ISO image of an analysed FAT32 and an NTFS image
// lists the chosen tree with its Joliet names and every file in it is byte-identical; a file
// standing as a burner takes a first and then a second session, and both sessions' files are
// on it; an existing image is kept when a run fails or is stopped. A tree of 12 folder levels
// of long names, Cyrillic names and long names that share a 110-character prefix goes whole
// into an image and onto a file standing as a burner, every file with its found time, and
// the run's log ends with the account. An image that cannot be made for a full, read-only or
// forbidden destination names that cause in the window's language.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QToolButton>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTreeWidget>

#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uFunctions.h"
#include "gui/uGuiFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSettingVars.h"
#include "engine/e_uNTFS.h"
#include "fixtures/FixtureImages.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/uDiscFileSelection.h"
#include "wizard/uDiscPages.h"
#include "wizard/uRecoveryMaster.h"
#include "saving/uDiscBackend.h"
#include "saving/uRecoveryMasterLink.h"
#include "wizard/wizard_fixture.h"
#include "wizard/LanguageScope.h"
#include "common/uSafeFormat.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uReadStop.h"
#include "platform/pReadFaults.h"
#include "saving/uSaveAccount.h"

#include <atomic>
#include <cmath>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <utility>
#include <thread>

using namespace wiztest;

class TestDiscWrite : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::vector<ManifestLine> manifest;
    QString fatImage;
    QStringList prompts;
    int outCount = 0;

    static bool HaveTool(const char* t) { return !QStandardPaths::findExecutable(t).isEmpty(); }

    QString NewPath(const QString& name) { return tmp.path() + QStringLiteral("/%1-%2").arg(++outCount).arg(name); }

    const ManifestLine* Line(const QString& path) {
        for (const auto& m : manifest)
            if (m.Path == path) return &m;
        return nullptr;
    }

    // Opens the wizard in saving-only mode on the selection and chooses a destination.
    TfRecoveryMaster* Open(const std::vector<int>& files, TRecoverType type) {
        TfRecoveryMaster* w = RecoveryMaster();
        w->RecoverySender = rsRecoveryList;
        w->FullMaster = false;
        TMainSelection sel;
        sel.RecoveryListFiles = files;
        w->OnGetMainSelection = [sel] { return sel; };
        IsRecovering = true;
        w->show();
        if (!QTest::qWaitFor([w] { return w->ActivePage() == mpRecoverType; }, 30000)) return nullptr;
        QRadioButton* rb = type == rtCreateISO ? w->frmCheckRecoverType->rbCreateISO : w->frmCheckRecoverType->rbBurn;
        if (!rb->isVisible()) return nullptr;
        rb->click();
        w->btnNext->click();
        return w;
    }

    template <class T>
    static T* PageOf(TfRecoveryMaster* w, int n) { return qobject_cast<T*>(w->PageForms[size_t(n)].data()); }

    // Writes an ISO image of the chosen found files; the wizard's run page when it ran.
    TfrmFinalAction* WriteIso(const std::vector<int>& files, const QString& iso, const QString& label) {
        TfRecoveryMaster* w = Open(files, rtCreateISO);
        if (!w || w->ActivePage() != mpImageOptions) return nullptr;
        auto* p17 = PageOf<TfrmImageOptions>(w, 17);
        p17->edPath->setText(iso);
        p17->edDiscLabel->setText(label);
        w->btnNext->click();
        if (w->ActivePage() != mpFileSelection) return nullptr;
        w->btnNext->click();
        if (w->ActivePage() != mpFinalAction) return nullptr;
        return PageOf<TfrmFinalAction>(w, 16);
    }

    void Close() {
        TfRecoveryMaster* w = RecoveryMaster();
        if (w->isVisible()) w->btnNext->click();
        if (w->isVisible()) w->reject();
        IsRecovering = false;
    }

    // The image's files, extracted with their Joliet names.
    static bool Extract(const QString& iso, const QString& to) {
        QProcess p;
        p.start("xorriso", {"-abort_on", "NEVER", "-joliet", "on", "-osirrox", "on", "-indev", iso, "-extract", "/", to});
        return p.waitForFinished(900000) && p.exitCode() == 0;
    }


    // The height a row of the run's log needs to show its message whole at the message
    // column's width (the text wraps at spaces, a long path anywhere, as the list wraps it).
    static int LogRowNeeds(QTreeWidget* Log, QTreeWidgetItem* Row) {
        const int margin = Log->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Log) + 1;
        const int width = Log->columnWidth(0) - Log->iconSize().width() - 4 * margin;
        QTextLayout layout(Row->text(0), Log->font());
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
        return int(std::floor(height));
    }

    // Writes a file of Bytes zeros (its blocks taken, not a file with holes).
    static bool TakeRoom(const QString& Path, qint64 Bytes) {
        QFile f(Path);
        if (!f.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(4096, '\0');
        for (qint64 left = Bytes; left > 0; left -= block.size())
            if (f.write(block.constData(), std::min<qint64>(left, block.size())) <= 0) return false;
        return f.flush();
    }

    static QString LogOf(TfrmFinalAction* run) {
        QStringList rows;
        for (int i = 0; run && i < run->lvLog->topLevelItemCount(); ++i) rows << run->lvLog->topLevelItem(i)->text(0);
        return rows.join("\n");
    }

    static QString Run(const QString& tool, const QStringList& args) {
        QProcess p;
        p.start(tool, args);
        p.waitForFinished(900000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private slots:
    void initTestCase() {
        if (!HaveFatTools() || !HaveTool("xorriso") || !HaveTool("isoinfo")) QSKIP("FAT tools or xorriso/isoinfo missing");
        setenv("DAVENSIL_APP_DIR", SourceDir().c_str(), 1);
        SetDiscDriveScan(false);
        QVERIFY(LoadLanguage("English"));
        QVERIFY(LoadMasterTexts("English"));
        ApplyLanguageLocale("English");  // names sort by the language, as the program sets it
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts << QString::fromStdString(text);
            return TPromptResult::Ok;
        };
        InstallDiscDestinations(RecoveryMaster());
        QVERIFY(tmp.isValid());
        QVERIFY(MakeFatImage(tmp.path(), "fat32", manifest));
        fatImage = tmp.path() + "/fat32.img";
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.CanReplaceSymbols = true;
        Settings.Master_Recovery.UnknownSymbols = "_";
        Settings.Master_Recovery.Remember = false;
        Settings.Master.AutoClose = false;
    }

    void init() {
        prompts.clear();
        MountAndAnalyse(fatImage.toStdString());
    }

    // A test that failed half-way leaves no wizard open for the next one.
    void cleanup() {
        if (RecoveryMaster()->isVisible()) RecoveryMaster()->reject();
        IsRecovering = false;
    }

    void isoImageOfAnalysedFat32HasTheTreeWithJolietNamesByteIdentical() {
        std::vector<int> files;
        for (const char* p : {"/DOCS", "/README.txt", "/Long file name with spaces.txt", "/Ünïcödé – naïve.txt",
                              "/Old folder", "/Holiday photo 2023.jpg", "/Fragmented existing.bin"})
            files.push_back(FindEntry(p));
        QVERIFY(std::find(files.begin(), files.end(), -1) == files.end());
        const QString iso = NewPath("fat.iso");
        TfrmFinalAction* run = WriteIso(files, iso, "RECOVERED FAT");
        QVERIFY(run);
        QVERIFY2(run->FinalSuccess, qPrintable(LogOf(run)));
        QCOMPARE(run->pbWrite->value(), 100);
        Close();
        // Joliet listing of the image, and the label.
        const QString listing = Run("isoinfo", {"-J", "-l", "-i", iso});
        QVERIFY2(listing.contains("Long file name with spaces.txt"), qPrintable(listing));
        QVERIFY(listing.contains("Report 2024 final.bin"));
        // ISO 9660 volume ids hold d-characters only: the space becomes "_".
        QVERIFY(Run("isoinfo", {"-d", "-i", iso}).contains("Volume id: RECOVERED_FAT"));
        const QString out = NewPath("fat-x");
        QVERIFY(Extract(iso, out));
        QCOMPARE(Tree(out), Fat32SavedTree());
        for (const auto& [written, found] : Fat32SavedFiles()) {
            const ManifestLine* m = Line(QString::fromUtf8(found));
            QVERIFY2(m, found);
            QVERIFY2(Contents(out + "/" + written) == Contents(m->Source), written);
        }
    }

    // The image's tree on the file selection page sorts its names as the main file list does
    // (case-blind, by the language's collation, at every level), and a name of 120 Chinese
    // characters (364 bytes), too long for a file name, goes into the image shortened as a
    // saving shortens it (within the 255 bytes the image's names take), with its extension
    // and its bytes whole.
    void isoTreeSortsByTheLanguageAndKeepsALongChineseName() {
        const QString names = tmp.path() + "/names.img";
        QCOMPARE(fixtures::MakeNamesImage(names.toStdString()), 0);
        MountAndAnalyse(names.toStdString());
        std::vector<int> files;
        for (const std::string& n : fixtures::NamesInEnglishOrder()) files.push_back(FindEntry("/" + n));
        files.push_back(FindEntry("/" + fixtures::LongChineseName()));
        QVERIFY(std::find(files.begin(), files.end(), -1) == files.end());
        std::reverse(files.begin(), files.end());  // chosen in another order than shown
        const QString iso = NewPath("names.iso");
        TfRecoveryMaster* w = Open(files, rtCreateISO);
        QVERIFY(w && w->ActivePage() == mpImageOptions);
        auto* p17 = PageOf<TfrmImageOptions>(w, 17);
        p17->edPath->setText(iso);
        p17->edDiscLabel->setText("NAMES");
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        // The files as the page lists them, below whatever folders hold them.
        QStringList listed;
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
            for (int i = 0; i < n->childCount(); ++i) {
                if (n->child(i)->childCount() == 0 && n->child(i)->text(0).endsWith(".txt")) listed << n->child(i)->text(0);
                walk(n->child(i));
            }
        };
        QTreeWidget* tree = PageOf<TfrmFileSelection>(w, int(mpFileSelection))->vstFiles;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
        const QString shortened = QString::fromStdString(ShortenFileName(fixtures::LongChineseName()));
        QVERIFY(shortened.endsWith(".txt") && shortened.toUtf8().size() <= 255);
        QStringList expected;
        for (const std::string& n : fixtures::NamesInEnglishOrder()) expected << QString::fromStdString(n);
        expected << shortened;  // Han after Cyrillic
        QCOMPARE(listed, expected);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFinalAction));
        TfrmFinalAction* run = PageOf<TfrmFinalAction>(w, 16);
        QVERIFY2(run->FinalSuccess, qPrintable(LogOf(run)));
        Close();
        // Read back with the Joliet names: every file there, the long one as the page showed it.
        // (isoinfo writes no UTF-8: xorriso lists the Joliet tree.)
        const QString listing = Run("xorriso", {"-abort_on", "NEVER", "-joliet", "on", "-indev", iso, "-find", "/", "-type", "f"});
        QVERIFY2(listing.contains("/" + shortened + "'\n"), qPrintable(listing));
        const QString out = NewPath("names-x");
        QVERIFY(Extract(iso, out));
        int found = 0;
        for (const QString& rel : Tree(out)) {
            const QString name = QFileInfo(rel).fileName();
            if (!name.endsWith(".txt")) continue;
            ++found;
            const QByteArray want = (name == shortened ? QString::fromStdString(fixtures::LongChineseName()) : name).toUtf8() + "\n";
            QCOMPARE(Contents(out + "/" + rel), want);
        }
        QCOMPARE(found, 11);
    }

    // The run's log speaks the interface language: under Russian and Arabic no English line
    // of the image's making is left ("Building the ISO 9660 image", "Finished!").
    void isoLogSpeaksTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("building");
        QTest::addColumn<QString>("finished");
        QTest::newRow("Russian") << "Russian" << QString::fromUtf8("Создание образа ISO 9660") << QString::fromUtf8("Готово!");
        QTest::newRow("Arabic") << "Arabic" << QString::fromUtf8("إنشاء صورة ISO 9660") << QString::fromUtf8("اكتمل!");
    }
    void isoLogSpeaksTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, building);
        QFETCH(QString, finished);
        TLanguageScope scope(language.toStdString());
        QVERIFY(scope.Loaded);
        const QString iso = NewPath("language.iso");
        TfrmFinalAction* run = WriteIso({FindEntry("/README.txt")}, iso, "LANG");
        QVERIFY(run);
        const QStringList log = LogOf(run).split('\n');
        Close();
        QVERIFY2(run->FinalSuccess, qPrintable(log.join('\n')));
        QVERIFY2(log.contains(building), qPrintable(log.join('\n')));
        QVERIFY2(log.contains(finished), qPrintable(log.join('\n')));
        for (const char* english : {"Building the ISO 9660 image", "Finished!"}) QVERIFY(!log.contains(english));
        // The image's path keeps its order in a right-to-left interface: its leading "/"
        // stays in front of it.
        const QString where = QString::fromStdString(LtrRunText(iso.toStdString()));
        QVERIFY2(log.last().endsWith(where), qPrintable(log.last()));
        QCOMPARE(where.size() > iso.size(), language == "Arabic");
    }

    // An image into a full folder, onto a read-only file system or into a folder this user
    // may not write to: the cause is named as a saving into a folder names it, in the
    // window's language, on the page where the wizard stops (the run's log for the full
    // folder, the image options page for the other two), never the libraries' English.
    // Into the full folder the image is not even begun while the chosen files alone exceed
    // its free space: the image contents page says by how much, in a right-to-left language
    // too, and Create stays off. With room for the files but not for the image, the run
    // ends with the cause on a line of the log shown whole, every file named failed with
    // the error mark, and the heading that no file could be saved.
    void isoCausesAreToldInTheWindowsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("cause");
        for (const char* language : {"English", "Russian", "Arabic"})
            for (const std::pair<const char*, int>& c : std::initializer_list<std::pair<const char*, int>>{
                     {"full", ENOSPC}, {"read-only", EROFS}, {"forbidden", EACCES}})
                QTest::addRow("%s, %s", language, c.first) << QString(language) << c.second;
    }
    void isoCausesAreToldInTheWindowsLanguage() {
        QFETCH(QString, language);
        QFETCH(int, cause);
        QTemporaryDir base(tmp.path() + "/destXXXXXX");
        QVERIFY(base.isValid());
        TBadDestination bad(base.path(), cause);
        if (bad.Folder.isEmpty()) QSKIP("no such destination can be made here (mounting a file system needs root)");
        // The image goes into the folder that cannot take it (the full or read-only file
        // system's top, the forbidden folder).
        const QString iso = QFileInfo(bad.Folder).path() + "/image.iso";
        TLanguageScope scope(language.toStdString());
        QVERIFY(scope.Loaded);
        TfRecoveryMaster* w = Open({FindEntry("/DOCS"), FindEntry("/README.txt")}, rtCreateISO);
        QVERIFY(w && w->ActivePage() == mpImageOptions);
        auto* p17 = PageOf<TfrmImageOptions>(w, 17);
        p17->edPath->setText(iso);
        p17->edDiscLabel->setText("CAUSE");
        w->btnNext->click();
        QString told;
        if (cause == ENOSPC) {
            QCOMPARE(w->ActivePage(), int(mpFileSelection));
            auto* p15 = PageOf<TfrmFileSelection>(w, 15);
            QVERIFY(p15->IsDiskSizeExceed());
            QVERIFY(!w->btnNext->isEnabled());
            QVERIFY2(w->btnNext->text().contains(QString::fromStdString(Txt(e_Controls, 13))), qPrintable(w->btnNext->text()));
            const std::string tooLarge = Txt(MasterFileSelection, 8);
            QVERIFY(p15->lblInformation->isVisible());
            QVERIFY2(p15->lblInformation->text().contains(QString::fromStdString(tooLarge.substr(0, tooLarge.find("%s")))),
                     qPrintable(p15->lblInformation->text()));
            QVERIFY(p15->lblInformation->height() >= p15->lblInformation->heightForWidth(p15->lblInformation->width()));
            QVERIFY(QRect(QPoint(), p15->size()).contains(QRect(p15->lblInformation->mapTo(p15, QPoint()), p15->lblInformation->size())));
            if (const QString shots = qEnvironmentVariable("DAVENSIL_WIZARD_SHOTS"); !shots.isEmpty())
                w->grab().save(QDir(shots).filePath("iso-too-large-" + language + ".png"));
            // Neither the button nor Enter makes the image.
            w->btnNext->click();
            QTest::keyClick(w, Qt::Key_Return);
            QCOMPARE(w->ActivePage(), int(mpFileSelection));
            QVERIFY(!QFileInfo::exists(iso));
            // Room for the files, not for the image's own records: still too large.
            QFile filler(bad.Mount + "/filler");
            const qint64 full = filler.size();
            const qint64 room = (p15->FTreeSize / 4096 + 2) * 4096;
            QVERIFY(filler.resize(std::max<qint64>(0, full - room)));
            w->btnBack->click();
            QCOMPARE(w->ActivePage(), int(mpImageOptions));
            w->btnNext->click();
            QCOMPARE(w->ActivePage(), int(mpFileSelection));
            QVERIFY2(p15->IsDiskSizeExceed(), qPrintable(p15->lblInformation->text()));
            QVERIFY(!w->btnNext->isEnabled());
            // Room for the image: Create is offered. The room goes before the run begins
            // (another program filled the disk): the run tells that the image does not fit.
            QVERIFY(filler.resize(std::max<qint64>(0, full - p15->NeededSize())));
            w->btnBack->click();
            w->btnNext->click();
            QCOMPARE(w->ActivePage(), int(mpFileSelection));
            QVERIFY2(!p15->IsDiskSizeExceed(), qPrintable(p15->lblInformation->text()));
            QVERIFY(w->btnNext->isEnabled());
            QVERIFY(TakeRoom(bad.Mount + "/taken", p15->NeededSize() - 4096));
            w->btnNext->click();
            QCOMPARE(w->ActivePage(), int(mpFinalAction));
            TfrmFinalAction* run = PageOf<TfrmFinalAction>(w, 16);
            told = LogOf(run);
            QVERIFY2(!run->FinalSuccess, qPrintable(told));
            QApplication::processEvents();
            const QString named = QString::fromStdString(DestinationCauseText(cause));
            if (const QString shots = qEnvironmentVariable("DAVENSIL_WIZARD_SHOTS"); !shots.isEmpty()) {
                // The cause in view.
                for (int i = 0; i < run->lvLog->topLevelItemCount(); ++i)
                    if (run->lvLog->topLevelItem(i)->text(0).contains(named))
                        run->lvLog->scrollToItem(run->lvLog->topLevelItem(i), QAbstractItemView::PositionAtTop);
                w->grab().save(QDir(shots).filePath("iso-does-not-fit-" + language + ".png"));
            }
            QStringList failedLines;
            for (const std::string& name : run->Account.FailedNames)
                failedLines << QString::fromStdString(Fmt(SaveAccountText(6), LtrRunText(name)));
            int causeRows = 0, failedRows = 0;
            for (int i = 0; i < run->lvLog->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = run->lvLog->topLevelItem(i);
                const bool isCause = row->text(0).contains(named), isFailed = failedLines.contains(row->text(0));
                if (!isCause && !isFailed) continue;
                (isCause ? causeRows : failedRows) += 1;
                QCOMPARE(row->data(0, Qt::UserRole).toInt(), int(TDiscLogKind::Error));
                const QRect shown = run->lvLog->visualItemRect(row);
                QVERIFY2(shown.height() >= LogRowNeeds(run->lvLog, row),
                         qPrintable(QStringLiteral("%1 px of %2: %3").arg(shown.height()).arg(LogRowNeeds(run->lvLog, row)).arg(row->text(0))));
                QVERIFY(run->lvLog->columnViewportPosition(0) >= 0 &&
                        run->lvLog->columnViewportPosition(0) + run->lvLog->columnWidth(0) <= run->lvLog->viewport()->width());
            }
            QCOMPARE(causeRows, 1);
            QCOMPARE(run->Account.Saved, 0);
            QVERIFY(run->Account.Failed >= 2);
            QCOMPARE(failedRows, run->Account.Failed);
            QCOMPARE(w->lblHeading->text(), QString::fromStdString(Txt(MasterSaveResult, 18)));
        } else {
            // Refused before the run, with the cause.
            QCOMPARE(w->ActivePage(), int(mpImageOptions));
            told = prompts.join('\n');
        }
        Close();
        QVERIFY(!QFileInfo::exists(iso));
        const QString named = QString::fromStdString(DestinationCauseText(cause));
        QVERIFY(!named.isEmpty());
        QVERIFY2(told.contains(named), qPrintable(told));
        for (const int other : {ENOSPC, EROFS, EACCES})
            if (other != cause) QVERIFY2(!told.contains(QString::fromStdString(DestinationCauseText(other))), qPrintable(told));
        QVERIFY2(!told.contains(QLatin1String("UCHAR")) && !told.contains(QLatin1String("ISO9660/Joliet")), qPrintable(told));
        if (language != "English")
            for (const char* english : {"free space", "cannot be created", "No space left", "Read-only file system",
                                        "Permission denied", "error "})
                QVERIFY2(!told.contains(QLatin1String(english)), qPrintable(english + QStringLiteral(": ") + told));
    }

    // The image contents page for an image into the top of a full file system, with Free
    // bytes made free there (whole blocks); the page when it shows.
    TfrmFileSelection* IsoPageWithRoom(TfRecoveryMaster*& w, const TBadDestination& full, const QString& iso,
                                       const std::vector<int>& files,
                                       const std::function<qint64(TfrmFileSelection*)>& Free) {
        w = Open(files, rtCreateISO);
        if (!w || w->ActivePage() != mpImageOptions) return nullptr;
        auto* p17 = PageOf<TfrmImageOptions>(w, 17);
        p17->edPath->setText(iso);
        p17->edDiscLabel->setText("ROOM");
        w->btnNext->click();
        auto* p15 = PageOf<TfrmFileSelection>(w, 15);
        if (w->ActivePage() != mpFileSelection || !p15->IsDiskSizeExceed()) return nullptr;
        // The filler's blocks, less those to be free.
        QFile filler(full.Mount + "/filler");
        const qint64 block = p15->FImageRoom.Block, wanted = Free(p15);
        if (!filler.resize((filler.size() + block - 1) / block * block - wanted)) return nullptr;
        w->btnBack->click();
        w->btnNext->click();
        if (w->ActivePage() != mpFileSelection || p15->FFreeSize != wanted) return nullptr;
        return p15;
    }

    // The fit of an image counts what the library writes besides the files: into a folder
    // with 61 KB or a single block less room than the image takes (as the same image made
    // elsewhere shows), it is refused on the image contents page, which says by how much
    // (Create off, Enter makes nothing); into one with the room it takes, it is made, of the
    // size the page counted, every file whole.
    void isoFitCountsTheImagesOwnRecords_data() {
        QTest::addColumn<qint64>("shortBy");
        QTest::newRow("61 KB short") << qint64(61 * 1024);
        QTest::newRow("one byte short") << qint64(1);
        QTest::newRow("fits exactly") << qint64(0);
    }
    void isoFitCountsTheImagesOwnRecords() {
        QFETCH(qint64, shortBy);
        const std::vector<int> files = {FindEntry("/DOCS"), FindEntry("/README.txt")};
        const QString elsewhere = NewPath("room.iso");
        TfrmFinalAction* reference = WriteIso(files, elsewhere, "ROOM");
        QVERIFY(reference && reference->FinalSuccess);
        Close();
        const qint64 image = QFileInfo(elsewhere).size();
        QTemporaryDir base(tmp.path() + "/destXXXXXX");
        QVERIFY(base.isValid());
        TBadDestination full(base.path(), ENOSPC);
        if (full.Folder.isEmpty()) QSKIP("no full file system can be made here (mounting a file system needs root)");
        const QString iso = full.Mount + "/image.iso";
        TfRecoveryMaster* w = nullptr;
        qint64 lacking = 0;
        TfrmFileSelection* p15 = IsoPageWithRoom(w, full, iso, files, [&](TfrmFileSelection* p) {
            const qint64 block = p->FImageRoom.Block;
            lacking = (shortBy + block - 1) / block * block;
            return (image + block - 1) / block * block - lacking;
        });
        QVERIFY(p15);
        // The files alone would fit.
        QVERIFY(p15->FTreeSize < p15->FFreeSize);
        if (shortBy > 0) {
            QVERIFY2(p15->IsDiskSizeExceed(), qPrintable(p15->lblInformation->text()));
            QVERIFY(!w->btnNext->isEnabled());
            const QString by = QString::fromStdString(Fmt(Txt(MasterFileSelection, 8), FormatFileSize(lacking)));
            QVERIFY2(p15->lblInformation->text().contains(by), qPrintable(p15->lblInformation->text() + " / " + by));
            w->btnNext->click();
            QTest::keyClick(w, Qt::Key_Return);
            QCOMPARE(w->ActivePage(), int(mpFileSelection));
            Close();
            QVERIFY(!QFileInfo::exists(iso));
            return;
        }
        QVERIFY2(!p15->IsDiskSizeExceed(), qPrintable(p15->lblInformation->text()));
        QVERIFY(w->btnNext->isEnabled());
        QCOMPARE(p15->FImageSize, int64_t(image));
        QTest::keyClick(w, Qt::Key_Return);
        QCOMPARE(w->ActivePage(), int(mpFinalAction));
        TfrmFinalAction* run = PageOf<TfrmFinalAction>(w, 16);
        QVERIFY2(run->FinalSuccess, qPrintable(LogOf(run)));
        Close();
        QCOMPARE(QFileInfo(iso).size(), image);
        const QString out = NewPath("room-x");
        QVERIFY(Extract(iso, out));
        int found = 0;
        for (const QString& rel : Tree(out)) {
            if (QFileInfo(out + "/" + rel).isDir()) continue;
            ++found;
            const ManifestLine* m = Line("/" + rel);
            QVERIFY2(m, qPrintable(rel));
            QVERIFY2(Contents(out + "/" + rel) == Contents(m->Source), qPrintable(rel));
        }
        QVERIFY(found >= 2);
        QCOMPARE(run->Account.Saved, found);
    }

    // A run that failed (the room of the image's folder went before it began, while the
    // library's writer waited with the start of a 3 MiB file) and then a good one, in
    // Russian: each run's log is in the window's language, and the good run's holds its own
    // lines alone, none of them an error; nothing of the failed run or of the libraries.
    void aGoodIsoRunAfterAFailedOneLogsOnlyItsOwnLines() {
        const QString img = tmp.path() + "/large-file.img";
        {
            QFile f(img);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(16) << 20));
        }
        QVERIFY(QProcess::execute("mkfs.fat", {"-F", "16", "-n", "LARGE", img}) == 0);
        QByteArray data(3 << 20, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i) data[i] = char((i * 7919 + i / 251) & 0xFF);
        const QString src = tmp.path() + "/large-file.bin";
        {
            QFile f(src);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
        }
        qputenv("MTOOLS_SKIP_CHECK", "1");
        QVERIFY(QProcess::execute("mcopy", {"-i", img, src, "::/large.bin"}) == 0);
        MountAndAnalyse(img.toStdString());
        const int large = FindEntry("/large.bin");
        QVERIFY(large >= 0);
        QTemporaryDir base(tmp.path() + "/destXXXXXX");
        QVERIFY(base.isValid());
        TBadDestination full(base.path(), ENOSPC, "8m");
        if (full.Folder.isEmpty()) QSKIP("no full file system can be made here (mounting a file system needs root)");
        TLanguageScope scope("Russian");
        QVERIFY(scope.Loaded);
        const QString iso = full.Mount + "/image.iso";
        QStringList logs;
        for (const bool fails : {true, false}) {
            TfRecoveryMaster* w = nullptr;
            TfrmFileSelection* p15 =
                IsoPageWithRoom(w, full, iso, {large}, [](TfrmFileSelection* p) { return p->NeededSize(); });
            QVERIFY(p15);
            QVERIFY(w->btnNext->isEnabled());
            if (fails) QVERIFY(TakeRoom(full.Mount + "/taken", 4096));
            w->btnNext->click();
            QCOMPARE(w->ActivePage(), int(mpFinalAction));
            TfrmFinalAction* run = PageOf<TfrmFinalAction>(w, 16);
            logs << LogOf(run);
            QCOMPARE(run->FinalSuccess, !fails);
            for (int i = 0; i < run->lvLog->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = run->lvLog->topLevelItem(i);
                if (!fails) QVERIFY2(row->data(0, Qt::UserRole).toInt() != int(TDiscLogKind::Error), qPrintable(row->text(0)));
                // Russian words only, besides the paths and the name of the image's format.
                QString words = row->text(0);
                for (const QString& path : {iso, full.Mount, QString("large.bin")})
                    words.remove(QString::fromStdString(LtrRunText(path.toStdString())));
                words.remove("ISO 9660");
                QVERIFY2(!words.contains(QRegularExpression("[A-Za-z]{2,}")), qPrintable(row->text(0)));
            }
            // Back to the choice of a destination; the next run starts there again.
            w->btnBack->click();
            QCOMPARE(w->ActivePage(), int(mpRecoverType));
            Close();
            QFile::remove(full.Mount + "/taken");
            QFile::remove(full.Mount + "/filler");
            QVERIFY(TakeRoom(full.Mount + "/filler", ImageFileRoom(full.Mount.toStdString()).Free));
        }
        QVERIFY2(logs[0].contains(QString::fromStdString(DestinationCauseText(ENOSPC))), qPrintable(logs[0]));
        QVERIFY2(!logs[1].contains(QString::fromStdString(DestinationCauseText(ENOSPC))), qPrintable(logs[1]));
        QCOMPARE(QFileInfo(iso).size() > data.size(), true);
    }

    // A disc name ISO 9660 cannot hold whole: the Joliet tree keeps it, the ISO 9660
    // descriptor keeps its digits and Latin letters with "_" for the rest (never a name of
    // "_" alone), and the log says what the ISO 9660 name became.
    void isoLabelKeepsWhatIso9660Allows_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("iso9660");
        QTest::newRow("Arabic date") << "Arabic" << QString::fromUtf8("15 ديسمبر 2026") << "15________2026";
        // Digits of other scripts are the same digits in ISO 9660.
        QTest::newRow("Arabic date in Arabic-Indic digits")
            << "Arabic" << QString::fromUtf8("١٦ ديسمبر ٢٠٢٦") << "16________2026";
        QTest::newRow("Persian digits after a word") << "Arabic" << QString::fromUtf8("عکس ۱۴۰۵-۹") << "____1405_9";
        QTest::newRow("Devanagari and fullwidth digits, two at once")
            << "English" << QString::fromUtf8("फोटो २०२६ ７") << "_____2026_7";
        QTest::newRow("Russian words") << "Russian" << QString::fromUtf8("Фото отпуск 2026") << "____________2026";
        QTest::newRow("English with signs") << "English" << "Photos-2026.b" << "PHOTOS_2026_B";
    }
    void isoLabelKeepsWhatIso9660Allows() {
        QFETCH(QString, language);
        QFETCH(QString, label);
        QFETCH(QString, iso9660);
        TLanguageScope scope(language.toStdString());
        QVERIFY(scope.Loaded);
        const QString iso = NewPath("label.iso");
        TfrmFinalAction* run = WriteIso({FindEntry("/README.txt")}, iso, label);
        QVERIFY(run);
        const QString log = LogOf(run);
        Close();
        QVERIFY2(run->FinalSuccess, qPrintable(log));
        QFile f(iso);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(32 * 2048);
        QCOMPARE(head.mid(16 * 2048 + 40, 32).trimmed(), iso9660.toLatin1());
        QString joliet;
        for (int d = 17; d < 32 && uchar(head[d * 2048]) != 255; ++d) {
            const QByteArray v = head.mid(d * 2048, 2048);
            if (uchar(v[0]) != 2 || v.mid(88, 2) != "%/") continue;  // a Joliet descriptor
            for (int i = 40; i < 72; i += 2) joliet += QChar(ushort(uchar(v[i]) << 8 | uchar(v[i + 1])));
        }
        QCOMPARE(joliet.trimmed(), label);
        QVERIFY2(log.contains(iso9660) && log.contains(label), qPrintable(log));
    }

    // A found name with a character beyond UCS-2 (an emoji) goes into the Joliet tree whole,
    // in UTF-16 pairs: the run's log says so of that file, by its name, in the window's
    // language, and passes on no message of the disc library by its number. The file is in
    // the image under its name, byte-identical.
    void isoLogSaysWhatBecameOfANameBeyondUcs2_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"English", "Russian", "Arabic"}) QTest::newRow(language) << QString(language);
    }
    void isoLogSaysWhatBecameOfANameBeyondUcs2() {
        QFETCH(QString, language);
        const QString name = QString::fromUtf8("photo \xF0\x9F\x98\x80.jpg");
        const QString img = tmp.path() + "/emoji.img";
        if (!QFileInfo::exists(img)) {
            // mtools writes no character beyond U+FFFF: the long name is written here (the
            // last entry of the folder, so that the entries after it are free).
            const QString script = QStringLiteral(
                "set -e; export MTOOLS_SKIP_CHECK=1; cd '%1'; truncate -s 16M emoji.img; "
                "mkfs.fat -F 16 -n EMOJI emoji.img >/dev/null; printf 'plain\\n' > plain.src; mcopy -i emoji.img plain.src ::/plain.txt; "
                "printf 'a smile\\n' > emoji.src; mcopy -i emoji.img emoji.src ::/EMOJI.JPG; "
                "python3 '%2' emoji.img 'EMOJI   JPG' '%3'").arg(tmp.path(), QString::fromStdString(SourceDir() + "/tests/fixtures/fat_long_name.py"), name);
            QCOMPARE(QProcess::execute("bash", {"-c", script}), 0);
        }
        TLanguageScope scope(language.toStdString());
        QVERIFY(scope.Loaded);
        MountAndAnalyse(img.toStdString());
        const std::vector<int> files = {FindEntry("/" + name.toStdString()), FindEntry("/plain.txt")};
        QVERIFY(std::find(files.begin(), files.end(), -1) == files.end());
        const QString iso = NewPath("emoji.iso");
        TfrmFinalAction* run = WriteIso(files, iso, "EMOJI");
        QVERIFY(run);
        const QStringList log = LogOf(run).split('\n');
        Close();
        QVERIFY2(run->FinalSuccess, qPrintable(log.join('\n')));
        const QString said = QString::fromStdString(Fmt(DiscLogText(28), LtrRunText(name.toStdString())));
        QVERIFY2(log.count(said) == 1, qPrintable(said + "\n--\n" + log.join('\n')));
        QVERIFY2(log.filter("0x").isEmpty(), qPrintable(log.join('\n')));
        const QString out = NewPath("emoji-x");
        QVERIFY(Extract(iso, out));
        QCOMPARE(Contents(out + "/" + name), QByteArray("a smile\n"));
        QCOMPARE(Contents(out + "/plain.txt"), QByteArray("plain\n"));
    }

    // A whole drive goes into an image without the folder for the results of a deep
    // analysis that every analysed drive carries while it is empty.
    void isoImageOfAWholeDriveLeavesOutTheEmptyDeepAnalysisFolder() {
        TFileInfo root;
        TFiles::ClearInfo(root, 0);
        root.blnFolder = true;
        root.FirstCluster = fcRootDir;
        root.strName = "img";
        Files.List.push_back(TFile{-1, root});  // the drive's root, as the folder tree adds it
        const int drive = Files.Count() - 1;
        Files.AddDeepAnalyseDir(0, true);  // what every analysis of a drive in the tree ends with
        bool deepListed = false;
        for (int64_t k : Drives.GetParentClusters(0, fcRootDir))
            if (!Files.IsWrongNumber(k) && Files.List[size_t(k)].FileInfo.FirstCluster == fcDeepAnalyse) deepListed = true;
        QVERIFY(deepListed);
        const QString iso = NewPath("drive.iso");
        TfrmFinalAction* run = WriteIso({drive}, iso, "DRIVE");
        QVERIFY(run);
        QVERIFY2(run->FinalSuccess, qPrintable(LogOf(run)));
        Close();
        const QString out = NewPath("drive-x");
        QVERIFY(Extract(iso, out));
        const QStringList tree = Tree(out);
        QVERIFY2(tree.filter(QStringLiteral("Deep Analysis")).isEmpty(), qPrintable(tree.join('\n')));
        QVERIFY2(!tree.filter(QRegularExpression(QStringLiteral("(^|/)README\\.txt$"))).isEmpty(), qPrintable(tree.join('\n')));
    }

    void isoImageOfAnalysedNtfs() {
        if (!fixtures::HaveNtfsFixtureTools()) QSKIP("NTFS fixture tools missing");
        const QString img = tmp.path() + "/ntfs.img";
        const QString sources = tmp.path() + "/ntfs-src";
        const int made = fixtures::MakeNtfsImage(img.toStdString(), sources.toStdString());
        QVERIFY(made != 124);
        if (made != 0) QSKIP("NTFS fixture could not be made (ntfs-3g-dev missing?)");
        fixtures::AnalyseNtfsImageDrive(img.toStdString());
        const int docs = fixtures::FindFound("DOCS", true), photo = fixtures::FindFound("photo.bin", false),
                  old = fixtures::FindFound("OLD", true);
        QVERIFY(docs >= 0 && photo >= 0 && old >= 0);
        const QString iso = NewPath("ntfs.iso");
        TfrmFinalAction* run = WriteIso({docs, photo, old}, iso, "NTFS FILES");
        QVERIFY(run);
        QVERIFY2(run->FinalSuccess, qPrintable(LogOf(run)));
        Close();
        const QString out = NewPath("ntfs-x");
        QVERIFY(Extract(iso, out));
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/readme.txt", "OLD", "OLD/old.bin", "photo.bin"}));
        QCOMPARE(Contents(out + "/DOCS/readme.txt"), Contents(sources + "/readme.txt"));
        QCOMPARE(Contents(out + "/photo.bin"), Contents(sources + "/photo.bin"));
        QCOMPARE(Contents(out + "/OLD/old.bin"), Contents(sources + "/old.bin"));
        QVERIFY(Run("isoinfo", {"-J", "-l", "-i", iso}).contains("readme.txt"));
    }

    // A found file whose sectors cannot be read never goes into an image as a silent run of
    // zeros or a silently short file: the run names it with the failed sector and counts it
    // incomplete (some bytes read) or failed (none), and the other files arrive whole. The
    // analysed image's sectors fail at the platform layer.
    // A card copied short inside DCIM's chain, DCIM chosen: the photos whose entries are in the
    // copy go into the image, and DCIM is named with the cause and counted failed, never
    // passed over as "Failed: 0".
    void isoImageNamesAFolderCutShortAsFailed_data() {
        QTest::addColumn<int>("clusters");  // DCIM's clusters in the copy
        QTest::newRow("cut at its second cluster") << 1;
        QTest::newRow("cut at its fifth cluster") << 4;
    }
    void isoImageNamesAFolderCutShortAsFailed() {
        QFETCH(int, clusters);
        const QString dir = NewPath("cutfolder");
        QCOMPARE(fixtures::MakeCutFolderCard(dir.toStdString(), clusters), 0);
        MountAndAnalyse((dir + "/cutfolder.img").toStdString());
        const int dcim = FindEntry("/DCIM");
        QVERIFY(dcim >= 0);
        int listed = 0;
        for (int k = 0; k < Files.Count(); ++k) listed += PathOf(k).starts_with("/DCIM/P") ? 1 : 0;
        QVERIFY(listed >= clusters * 14);
        const QString iso = NewPath("cutfolder.iso");
        TfrmFinalAction* run = WriteIso({dcim}, iso, "CUT");
        QVERIFY(run);
        const QString log = LogOf(run);
        QVERIFY2(!run->FinalSuccess, qPrintable(log));
        Close();
        QVERIFY2(log.contains(QRegularExpression(QStringLiteral("DCIM\" could not be read: .*the folder at cluster 3 is cut short"))),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Saved: %1\n").arg(listed)) && log.contains(QStringLiteral("Failed: 1\n")),
                 qPrintable(log));
        const QString out = NewPath("cutfolder-x");
        QVERIFY(Extract(iso, out));
        int written = 0;
        for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++written;
        QCOMPARE(written, listed);
    }

    void isoImageNamesAndCountsUnreadableSectors_data() {
        QTest::addColumn<int>("from");   // the first unreadable sector of the file
        QTest::addColumn<int>("count");  // how many of its sectors fail
        QTest::addColumn<bool>("inImage");
        QTest::addColumn<int>("kept");   // at most this many of the file's first bytes can be its own
        QTest::newRow("a sector in the middle") << 10 << 1 << true << 10 * 512;
        QTest::newRow("every sector") << 0 << 40 << false << 0;
    }
    void isoImageNamesAndCountsUnreadableSectors() {
        QFETCH(int, from);
        QFETCH(int, count);
        QFETCH(bool, inImage);
        QFETCH(int, kept);
        const ManifestLine* m = Line(QStringLiteral("/DOCS/Report 2024 final.bin"));
        QVERIFY(m && m->Size == 20000);
        const QByteArray source = Contents(m->Source);
        const QByteArray image = Contents(fatImage);
        const qsizetype at = image.indexOf(source.left(512));
        QVERIFY(at > 0 && at % 512 == 0);
        QCOMPARE(image.mid(at, 20000), source);  // the file lies in one run
        const int64_t first = int64_t(at / 512) + from;
        QVERIFY(davensil::platform::SetReadFaults(
            Fmt("fat32.img=%d-%d", first, first + count - 1)));
        CloseDrive();
        const QString iso = NewPath("unreadable.iso");
        TfrmFinalAction* run = WriteIso({FindEntry("/DOCS/Report 2024 final.bin"), FindEntry("/README.txt")}, iso, "BAD");
        davensil::platform::SetReadFaults("");
        CloseDrive();
        QVERIFY(run);
        const QString log = LogOf(run);
        QVERIFY2(!run->FinalSuccess, qPrintable(log));
        Close();
        // Named with the sector that failed, and counted.
        const QRegularExpression sector(QStringLiteral("sectors? %1\\b").arg(first));
        QVERIFY2(log.contains(QStringLiteral("\"Report 2024 final.bin\" could not be ")) && log.contains(sector),
                 qPrintable(log));
        QVERIFY2(log.contains(inImage ? QStringLiteral("Saved incomplete: 1") : QStringLiteral("Failed: 1")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Saved: 1")), qPrintable(log));
        const QString out = NewPath("unreadable-x");
        QVERIFY(Extract(iso, out));
        QCOMPARE(Contents(out + "/README.txt"), Contents(Line(QStringLiteral("/README.txt"))->Source));
        QCOMPARE(QFile::exists(out + "/Report 2024 final.bin"), inImage);
        if (!inImage) return;
        // The image holds the bytes read before the failure, as the log counts them, and
        // zeros after them: never other bytes passed off as the file's.
        const QRegularExpressionMatch held = QRegularExpression(QStringLiteral("holds the (\\d+) bytes")).match(log);
        QVERIFY2(held.hasMatch(), qPrintable(log));
        const int good = held.captured(1).toInt();
        QVERIFY(good > 0 && good <= kept);
        const QByteArray written = Contents(out + "/Report 2024 final.bin");
        QCOMPARE(written.size(), source.size());
        QCOMPARE(written.left(good), source.left(good));
        QCOMPARE(written.mid(good), QByteArray(source.size() - good, '\0'));
    }

    void stoppedOrFailedRunKeepsTheExistingImage() {
        const QString iso = NewPath("kept.iso");
        {
            QFile f(iso);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an earlier image");
        }
        // Asked to replace it, the user agrees; then stops the run as soon as it starts.
        TfRecoveryMaster* w = Open({FindEntry("/DOCS"), FindEntry("/Holiday photo 2023.jpg")}, rtCreateISO);
        QVERIFY(w);
        auto* p17 = PageOf<TfrmImageOptions>(w, 17);
        p17->edPath->setText(iso);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        QVERIFY(prompts.join("\n").contains("already exists"));
        // The stop button is Next while the run lasts.
        QTimer::singleShot(0, w, [w] { w->btnNext->click(); });
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFinalAction));
        auto* run = PageOf<TfrmFinalAction>(w, 16);
        QVERIFY(!run->FinalSuccess);
        QVERIFY(w->isVisible());
        QVERIFY(w->btnBack->isEnabled());
        Close();
        QCOMPARE(Contents(iso), QByteArray("an earlier image"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Hidden | QDir::Files).filter(".kept").size(), 0);
    }

    // A disk that fails slowly (each failed read takes 2 s, as a dying disk answers) under a
    // file in the middle of its data: the image's layout reads the file's first and last
    // bytes, which read; the library's writer thread then sits in retries on the bad
    // stretch. Stop ends the run at once: within the failed read in progress, not after
    // the many still to come; the image is not written, and no file is counted incomplete.
    // The same for a burn onto a file standing as a burner.
    void stopEndsAnImageBuildOrABurnOnASlowlyFailingDisk() {
        const QString img = tmp.path() + "/slow.img";
        {
            QFile f(img);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(64) << 20));
        }
        auto tool = [](const QString& name, const QStringList& args) {
            QProcess p;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert("MTOOLS_SKIP_CHECK", "1");
            p.setProcessEnvironment(e);
            p.start(name, args);
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // 8 KiB clusters: one cluster's read meets many failing sectors.
        QVERIFY(tool("mkfs.fat", {"-F", "16", "-s", "16", "-n", "SLOW", img}));
        QByteArray data(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i) data[i] = char((i * 7919 + i / 251) & 0xFF);
        const QString src = tmp.path() + "/slow-big.bin";
        {
            QFile f(src);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
        }
        QVERIFY(tool("mcopy", {"-i", img, src, "::/big.bin"}));
        // A second file, read after or before the first: a read the question can hold.
        QByteArray more(256 << 10, Qt::Uninitialized);
        for (int i = 0; i < more.size(); ++i) more[i] = char((i * 104729 + i / 509 + 17) & 0xFF);
        const QString moreSrc = tmp.path() + "/slow-next.bin";
        {
            QFile f(moreSrc);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(more) == more.size());
        }
        QVERIFY(tool("mcopy", {"-i", img, moreSrc, "::/next.bin"}));
        MountAndAnalyse(img.toStdString());
        const int big = FindEntry("/big.bin");
        const int next = FindEntry("/next.bin");
        QVERIFY(big >= 0 && next >= 0);
        const QByteArray disk = Contents(img);
        const qsizetype at = disk.indexOf(data.left(4096));
        QVERIFY(at > 0 && at % 512 == 0);
        const int64_t first = at / 512;
        const qsizetype nextAt = disk.indexOf(more.left(4096));
        QVERIFY(nextAt > 0 && nextAt % 512 == 0);
        const int64_t nextFirst = nextAt / 512;
        static std::atomic<bool> metOffMain{false};
        static std::thread::id mainThread;
        mainThread = std::this_thread::get_id();
        // Into an ISO image, and onto a file standing as a burner.
        for (const bool burn : {false, true}) {
            // Sectors 100 to 1000 of the file's 2048 fail, slowly, and 100 to 300 of the
            // second's 512: neither's first nor last cluster holds one. Set anew: what the
            // last run learned is not kept.
            QVERIFY(davensil::platform::SetReadFaults(Fmt("slow.img=slow:2000:whole:%d-%d,%d-%d", first + 100,
                                                          first + 1000, nextFirst + 100, nextFirst + 300)));
            metOffMain = false;
            davensil::platform::SetInjectedFaultHook(+[] {
                if (std::this_thread::get_id() != mainThread) metOffMain = true;
            });
            uint64_t failedAtStop = 0;
            bool stopped = false;
            // The first question is answered No once the library's read waits in it; the
            // second, asked once the reads went on, Yes.
            bool answeredNo = false, parked = false, stillParked = false;
            uint64_t atQuestion = 0, whileParked = 0, atAnswer = 0;
            const auto prompt = OnPrompt;
            OnPrompt = [&](TPromptKind k, TPromptButtons b, const std::string& c, const std::string& text) {
                if (answeredNo) return prompt(k, b, c, text);
                answeredNo = true;
                atQuestion = davensil::platform::ReadRequests();
                parked = QTest::qWaitFor([] { return ReadsWaitingInPause() > 0; }, 60000);
                whileParked = davensil::platform::ReadRequests();
                QCoreApplication::processEvents();
                stillParked = ReadsWaitingInPause() > 0;
                atAnswer = davensil::platform::ReadRequests();
                return TPromptResult::Cancel;
            };
            OnProcessMessages = [&] {
                QCoreApplication::processEvents();
                TfRecoveryMaster* w = RecoveryMaster();
                if (!answeredNo && metOffMain && w->IsRunning()) {
                    w->btnNext->click();  // the stop button while the run lasts: No
                    QVERIFY(w->IsRunning());
                }
                if (!stopped && answeredNo && davensil::platform::ReadRequests() > atAnswer && w->IsRunning()) {
                    stopped = true;
                    failedAtStop = davensil::platform::InjectedReadFaults();
                    w->btnNext->click();  // Yes
                }
            };
            const QString target = NewPath(burn ? "stopped-disc.img" : "stopped.iso");
            TfrmFinalAction* run = nullptr;
            if (burn) {
                {
                    QFile f(target);
                    QVERIFY(f.open(QIODevice::WriteOnly));
                }
                SetExtraDiscDrives(("stdio:" + target).toStdString());
                TfRecoveryMaster* w = Open({big, next}, rtBurnToCD_DVD);
                if (w && QTest::qWaitFor([w] { return PageOf<TfrmSelectDevice>(w, 12) &&
                                                      PageOf<TfrmSelectDevice>(w, 12)->lvDevices->topLevelItemCount() == 1; },
                                         30000)) {
                    w->btnNext->click();
                    if (w->ActivePage() == mpBurnOptions) w->btnNext->click();
                    if (w->ActivePage() == mpFileSelection) w->btnNext->click();
                    if (w->ActivePage() == mpFinalAction) run = PageOf<TfrmFinalAction>(w, 16);
                }
                SetExtraDiscDrives("");
            } else {
                run = WriteIso({big, next}, target, "STOPPED");
            }
            const uint64_t failedAfterStop = davensil::platform::InjectedReadFaults() - failedAtStop;
            OnProcessMessages = [] { QCoreApplication::processEvents(); };
            OnPrompt = prompt;
            davensil::platform::SetInjectedFaultHook(nullptr);
            davensil::platform::SetReadFaults("");
            const QString log = LogOf(run);
            const bool success = run && run->FinalSuccess;
            Close();
            QVERIFY2(run, burn ? "the burn did not run" : "the image run did not run");
            QVERIFY2(answeredNo, "the library's thread never met the failing sectors");
            // While the question was open the library's read waited: at most the request in
            // flight when it was asked was made. Answered No, the reads went on.
            QVERIFY2(parked, "the library's read did not wait while the question was open");
            QVERIFY(stillParked);
            QVERIFY(whileParked <= atQuestion + 1);
            QCOMPARE(atAnswer, whileParked);
            QVERIFY2(stopped, "the reads did not go on after the question was answered No");
            // Without the stop reaching the library's thread, a dozen failed reads of 2 s
            // each come first; with it, the one failed read in progress.
            QVERIFY2(failedAfterStop <= 1, qPrintable(QString("%1 failed reads after Stop").arg(failedAfterStop)));
            QVERIFY(!success);
            QVERIFY2(log.contains(QString::fromStdString(DiscLogText(0))), qPrintable(log));
            QVERIFY2(log.contains(QString::fromStdString(Fmt(SaveAccountText(1), int64_t(0)))), qPrintable(log));
            QVERIFY2(!log.contains(QString::fromStdString(Fmt(SaveAccountText(5), std::string("big.bin")))), qPrintable(log));
            // The files the stop reached are skipped, not failed, and nothing is named as the
            // place they were saved to: the image was removed, the disc not finished.
            QVERIFY2(log.contains(QString::fromStdString(Fmt(SaveAccountText(2), int64_t(2)))), qPrintable(log));
            QVERIFY2(log.contains(QString::fromStdString(Fmt(SaveAccountText(3), int64_t(0)))), qPrintable(log));
            QVERIFY2(!log.contains(QString::fromStdString(Fmt(SaveAccountText(4), std::string()))), qPrintable(log));
            QVERIFY2(!log.contains(QString::fromStdString(Fmt(SaveAccountText(6), std::string("big.bin")))), qPrintable(log));
            QVERIFY2(!log.contains(QString::fromStdString(Fmt(SaveAccountText(5), std::string("next.bin")))), qPrintable(log));
            QVERIFY2(!log.contains(QString::fromStdString(Fmt(SaveAccountText(6), std::string("next.bin")))), qPrintable(log));
            if (!burn) {
                QVERIFY(!QFileInfo::exists(target));
                QCOMPARE(QDir(tmp.path()).entryList(QDir::Hidden | QDir::Files).filter(".stopped.iso").size(), 0);
            }
        }
        MountAndAnalyse(fatImage.toStdString());
    }

    void neverBurnsOntoTheImageBeingAnalysed() {
        // The analysed FAT image itself offered as a burner: refused on the burner page.
        const QByteArray before = Contents(fatImage);
        SetExtraDiscDrives(("stdio:" + fatImage).toStdString());
        TfRecoveryMaster* w = Open({FindEntry("/README.txt")}, rtBurnToCD_DVD);
        QVERIFY(w);
        QTRY_COMPARE(PageOf<TfrmSelectDevice>(w, 12)->lvDevices->topLevelItemCount(), 1);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpSelectDevice));
        QCOMPARE(prompts.last(), QString::fromStdString(Txt(MasterSelectDevice, 17)));
        Close();
        SetExtraDiscDrives("");
        QVERIFY(Contents(fatImage) == before);
    }

    void deepTreeGoesWholeIntoAnImageAndOntoADisc() {
        if (!HaveTool("osirrox")) QSKIP("osirrox missing");
        const QString img = tmp.path() + "/deep.img", src = tmp.path() + "/deep-src/src";
        QProcess make;
        make.start("bash", {QString::fromStdString(SourceDir() + "/tests/fixtures/make_deep_fat32.sh"), img, src});
        QVERIFY(make.waitForFinished(900000) && make.exitCode() == 0);
        const QString prefix = QString("Quarterly report of the northern regional office on sales, stock, returns and staff - ")
                                   .repeated(3)
                                   .left(110);
        // The two long names as the Joliet tree holds them: 103 characters, the second apart.
        const QMap<QString, QString> joliet = {{"Reports/" + prefix + " first draft.txt", "Reports/" + prefix.left(99) + ".txt"},
                                               {"Reports/" + prefix + " second draft.txt",
                                                "Reports/" + prefix.left(95) + " (2).txt"}};
        const QString disc = NewPath("deep-disc.img");
        {
            QFile f(disc);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        for (const bool burn : {false, true}) {
            MountAndAnalyse(img.toStdString());
            std::vector<int> chosen;
            for (const char* p : {"/Read me first.txt", "/Level 01 of the archived project folders", "/Документы", "/Reports"})
                chosen.push_back(FindEntry(p));
            QVERIFY(std::find(chosen.begin(), chosen.end(), -1) == chosen.end());
            const QString target = burn ? disc : NewPath("deep.iso");
            TfrmFinalAction* run = nullptr;
            if (burn) {
                SetExtraDiscDrives(("stdio:" + disc).toStdString());
                TfRecoveryMaster* w = Open(chosen, rtBurnToCD_DVD);
                QVERIFY(w);
                QTRY_COMPARE(PageOf<TfrmSelectDevice>(w, 12)->lvDevices->topLevelItemCount(), 1);
                w->btnNext->click();
                QCOMPARE(w->ActivePage(), int(mpBurnOptions));
                w->btnNext->click();
                QCOMPARE(w->ActivePage(), int(mpFileSelection));
                w->btnNext->click();
                QCOMPARE(w->ActivePage(), int(mpFinalAction));
                run = PageOf<TfrmFinalAction>(w, 16);
                SetExtraDiscDrives("");
            } else {
                run = WriteIso(chosen, target, "DEEP");
            }
            QVERIFY(run);
            const QString log = LogOf(run);
            QVERIFY2(run->FinalSuccess, qPrintable(log));
            // The log ends with the account: 19 files saved, where they went.
            QVERIFY2(log.endsWith("\nSaved: 19\nSaved incomplete: 0\nSkipped: 0\nFailed: 0\nSaved to: " +
                                  (burn ? "stdio:" + disc : target)),
                     qPrintable(log.right(300)));
            QVERIFY(log.contains("\nFinished!\n"));
            Close();
            const QString out = NewPath(burn ? "deep-disc-x" : "deep-iso-x");
            QProcess x;
            x.start("osirrox", {"-abort_on", "NEVER", "-read_fs", "norock", "-indev", target, "-extract", "/", out});
            QVERIFY(x.waitForFinished(900000));
            int compared = 0;
            QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString from = it.next();
                const QString rel = QDir(src).relativeFilePath(from);
                const QString got = out + "/" + joliet.value(rel, rel);
                QVERIFY2(Contents(got) == Contents(from), qPrintable(rel));
                QVERIFY2(MTimeOf(got) == MTimeOf(from), qPrintable(rel));
                ++compared;
            }
            QCOMPARE(compared, 19);
        }
    }

    void burnsTwoSessionsOntoAFileStandingAsABurner() {
        if (!HaveTool("xorriso")) QSKIP("xorriso missing");
        const QString disc = NewPath("disc.img");
        {
            QFile f(disc);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SetExtraDiscDrives(("stdio:" + disc).toStdString());
        // First session: the blank "disc" goes 12 -> 13 -> 15 -> 16.
        TfRecoveryMaster* w = Open({FindEntry("/DOCS"), FindEntry("/README.txt")}, rtBurnToCD_DVD);
        QVERIFY(w);
        QTRY_COMPARE(w->ActivePage(), int(mpSelectDevice));
        auto* p12 = PageOf<TfrmSelectDevice>(w, 12);
        QTRY_COMPARE(p12->lvDevices->topLevelItemCount(), 1);
        QVERIFY(w->btnNext->isEnabled());
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpBurnOptions));
        PageOf<TfrmBurnOptions>(w, 13)->edDiscLabel->setText("FIRST");
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFinalAction));
        QVERIFY2(PageOf<TfrmFinalAction>(w, 16)->FinalSuccess, qPrintable(LogOf(PageOf<TfrmFinalAction>(w, 16))));
        Close();
        const QString first = Run("isoinfo", {"-d", "-i", disc});
        QVERIFY(first.contains("Volume id: FIRST"));
        const QRegularExpressionMatch size = QRegularExpression("Volume size is: (\\d+)").match(first);
        QVERIFY(size.hasMatch());
        const int firstBlocks = size.captured(1).toInt();

        // Second session: the disc holds data, so the track page comes; its last track is
        // chosen and carried into the new session, whose own files go into "New Disc".
        w = Open({FindEntry("/Holiday photo 2023.jpg")}, rtBurnToCD_DVD);
        QVERIFY(w);
        QTRY_COMPARE(PageOf<TfrmSelectDevice>(w, 12)->lvDevices->topLevelItemCount(), 1);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpBurnOptions));
        QCOMPARE(PageOf<TfrmBurnOptions>(w, 13)->edDiscLabel->text(), QString("FIRST"));
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpTrackList));
        auto* p14 = PageOf<TfrmTrackList>(w, 14);
        QCOMPARE(p14->TrackNum(), 1);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFileSelection));
        auto* p15 = PageOf<TfrmFileSelection>(w, 15);
        QVERIFY(p15->vstFiles->findItems("README.txt", Qt::MatchRecursive).size() == 1);
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFinalAction));
        QVERIFY2(PageOf<TfrmFinalAction>(w, 16)->FinalSuccess, qPrintable(LogOf(PageOf<TfrmFinalAction>(w, 16))));
        Close();
        SetExtraDiscDrives("");

        const QString out = NewPath("disc-x");
        QVERIFY(Extract(disc, out));
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file.dat", "DOCS/NESTED/gone deep.jpg",
                                         "DOCS/Report 2024 final.bin", "New Disc", "New Disc/Holiday photo 2023.jpg",
                                         "README.txt"}));
        QCOMPARE(Contents(out + "/README.txt"), Contents(Line("/README.txt")->Source));
        QCOMPARE(Contents(out + "/New Disc/Holiday photo 2023.jpg"), Contents(Line("/Holiday photo 2023.jpg")->Source));
        QCOMPARE(Contents(out + "/DOCS/Report 2024 final.bin"), Contents(Line("/DOCS/Report 2024 final.bin")->Source));
        // The first session's files were not written again: the new session refers to their
        // blocks, which lie before it; the new file lies after them.
        auto extentOf = [&](const QString& name) {
            const QRegularExpression re("\\[\\s*(\\d+) 00\\]\\s+" + QRegularExpression::escape(name));
            return re.match(Run("isoinfo", {"-J", "-l", "-i", disc})).captured(1).toInt();
        };
        QVERIFY(extentOf("README.txt") > 0 && extentOf("README.txt") < firstBlocks);
        QVERIFY(extentOf("Holiday photo 2023.jpg") >= firstBlocks);
    }
};

QTEST_MAIN(TestDiscWrite)
#include "tst_disc_write.moc"
