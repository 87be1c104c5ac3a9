// Saving to a folder through the wizard in saving-only mode, over an analysed FAT32 image:
// files land with their folders, byte-identical, with their modification times; clashes get
// counter names; hostile found names never lead outside the chosen folder; a folder tree
// that points back at its own ancestor is walked once; a failed write is reported; an output
// folder that goes away mid-run ends the walk with every file not saved counted failed by
// name; a file whose data did not reach the disk is failed; a read error inside a file is
// named with the sector and the bytes kept; in English, Russian and Arabic a full, read-only
// or forbidden destination and an unreadable sector are named in the language, and the finish
// page shows its account whole; files whose data other files wrote over are summed up as
// such, with what holds their data.
#include <signal.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "common/e_uDateTime.h"
#include "engine/e_uNTFS.h"
#include "platform/pPendingFile.h"
#include "platform/pReadFaults.h"
#include "saving/uSaveAccount.h"
#include "fixtures/FixtureImages.h"
#include "wizard/wizard_fixture.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/uRecoveryMaster.h"
#include "saving/uRecoveryMasterLink.h"
#include "wizard/uSaveOptions.h"
#include "wizard/uSaveProgress.h"

using namespace wiztest;

class TestSaveToFolder : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::vector<ManifestLine> manifest;
    QString image;
    QStringList prompts;
    std::function<TPromptResult(const std::string&)> answer;
    int outCount = 0;

    QString NewOutFolder() { return tmp.path() + QStringLiteral("/out%1").arg(++outCount); }

    int Entry(const char* path) {
        const int n = FindEntry(path);
        if (n < 0) qWarning("no found entry %s", path);
        return n;
    }

    const ManifestLine* Line(const QString& path) {
        for (const auto& m : manifest)
            if (m.Path == path) return &m;
        return nullptr;
    }

    // The 512-byte sector of the image where the file at Path begins (its bytes in Data);
    // -1 when it is not found there whole-sector aligned.
    int64_t FirstSectorOf(const QString& path, QByteArray& data) {
        const ManifestLine* line = Line(path);
        if (!line) return -1;
        data = Contents(line->Source);
        const qsizetype at = Contents(image).indexOf(data.left(4096));
        return at > 0 && at % 512 == 0 ? int64_t(at / 512) : -1;
    }

    // The clusters lent to hand-made entries (on drive lentDrive), freed again by
    // GiveBackClusters; lendFailed when one could not be given clusters of its own.
    std::vector<uint32_t> lent;
    int lentDrive = -1;
    bool lendFailed = false;

    // Data with clusters of its own: README.txt's bytes copied into free clusters at the end
    // of the volume, chained in the table read and in every FAT copy of the image (a hand-made
    // entry that began at README.txt's cluster would share it, and such a file is not saved).
    TFileInfo OwnCopyOf(const TFileInfo& data) {
        TFileInfo f = data;
        f.FirstCluster = 0;
        const bool failedBefore = lendFailed;
        lendFailed = true;
        TDriveInfo& d = Drives.List[size_t(data.aDriveNumber)];
        const ManifestLine* line = Line("/README.txt");
        const int64_t clusterBytes = int64_t(d.FATInfo.SectorsPerCluster) * d.BytesPerSector;
        if (!line || d.DriveSystem != dsFAT32 || clusterBytes <= 0) return f;
        const QByteArray bytes = Contents(line->Source);
        if (bytes.size() != data.aSize) return f;
        auto& t = d.FATInfo.FATTable;
        std::vector<uint32_t> chain;
        // (clusters 2 .. the last whose sectors all lie in the volume)
        const int64_t clusters = (d.SectorsCount - int64_t(d.FATInfo.DataFirstSector)) / d.FATInfo.SectorsPerCluster;
        const size_t end = std::min<size_t>(t.size(), size_t(std::max<int64_t>(0, clusters + 2)));
        for (size_t c = end; c-- > 2 && int64_t(chain.size()) * clusterBytes < bytes.size();)
            if (t[c] == 0) chain.insert(chain.begin(), uint32_t(c));
        if (chain.empty() || int64_t(chain.size()) * clusterBytes < bytes.size()) return f;
        QFile img(image);
        if (!img.open(QIODevice::ReadWrite)) return f;
        for (size_t k = 0; k < chain.size(); ++k) {
            const uint32_t next = k + 1 < chain.size() ? chain[k + 1] : 0x0FFFFFFFu;
            QByteArray piece = bytes.mid(qsizetype(k * clusterBytes), qsizetype(clusterBytes));
            piece.resize(qsizetype(clusterBytes), '\0');
            img.seek((d.FirstSector + TFAT::ClusterSector(d, chain[k])) * d.BytesPerSector);
            img.write(piece);
            SetTableEntry(img, d, chain[k], next);
            lent.push_back(chain[k]);
        }
        lentDrive = data.aDriveNumber;
        lendFailed = failedBefore;
        f.FirstCluster = chain[0];
        return f;
    }

    // The lent clusters free again, in the table read and in the image, their bytes zeros.
    void GiveBackClusters() {
        if (lent.empty() || Drives.IsWrongNumber(lentDrive)) {
            lendFailed = false;
            return;
        }
        TDriveInfo& d = Drives.List[size_t(lentDrive)];
        QFile img(image);
        QVERIFY(img.open(QIODevice::ReadWrite));
        for (const uint32_t c : lent) {
            img.seek((d.FirstSector + TFAT::ClusterSector(d, c)) * d.BytesPerSector);
            img.write(QByteArray(qsizetype(d.FATInfo.SectorsPerCluster) * d.BytesPerSector, '\0'));
            SetTableEntry(img, d, c, 0);
        }
        lent.clear();
        lendFailed = false;
    }

    // Cluster C's entry set to Value in the table read and in every FAT copy of the image.
    static void SetTableEntry(QFile& img, TDriveInfo& d, uint32_t c, uint32_t value) {
        d.FATInfo.FATTable[c] = value;
        for (int k = 0; k < d.FATInfo.FATCount; ++k) {
            const int64_t at = (d.FirstSector + int64_t(d.FATInfo.FATFirstSector) + int64_t(k) * d.FATInfo.FATSize) *
                                   d.BytesPerSector + int64_t(c) * 4;
            img.seek(at);
            uchar bytes[4] = {};
            img.read(reinterpret_cast<char*>(bytes), 4);
            qToLittleEndian<quint32>((qFromLittleEndian<quint32>(bytes) & 0xF0000000u) | (value & 0x0FFFFFFFu), bytes);
            img.seek(at);
            img.write(reinterpret_cast<const char*>(bytes), 4);
        }
    }

    // Saves the selection in saving-only mode into Out, pressing Next on the options page
    // and Finish on the last page. False when the wizard did not reach the finish page.
    bool Save(TRecoverySender sender, const TMainSelection& selection, const QString& out,
              const std::function<void()>& AtFinish = {}) {
        TfRecoveryMaster* w = RecoveryMaster();
        w->RecoverySender = sender;
        w->FullMaster = false;
        w->OnGetMainSelection = [selection] { return selection; };
        Settings.Master_Recovery.Path = out.toStdString();
        IsRecovering = true;
        w->show();
        // The destination page comes first: the user keeps the folder.
        if (!QTest::qWaitFor([w] { return w->ActivePage() == mpRecoverType && w->btnNext->isEnabled(); }, 30000)) return false;
        w->frmCheckRecoverType->rbSave->click();
        w->btnNext->click();
        if (!QTest::qWaitFor([w] { return w->ActivePage() == mpSaveOptions && w->btnNext->isEnabled(); }, 30000)) return false;
        if (w->frmSaveOptions->edPath->text() != out || !w->frmSaveOptions->isVisible()) return false;
        w->btnNext->click();
        const bool finished = w->ActivePage() == mpFinish;
        if (finished && AtFinish) AtFinish();
        if (finished) w->btnNext->click();
        if (w->isVisible()) w->reject();
        IsRecovering = false;
        return finished;
    }

    // Saves as Save does; once First is there the output folder goes away (moved to Moved,
    // as a card pulled out and put in elsewhere). False unless the wizard finished and the
    // folder went.
    bool SaveWhileTheFolderGoes(const TMainSelection& sel, const QString& out, const QString& first, const QString& moved) {
        bool gone = false;
        OnProcessMessages = [&] {
            QCoreApplication::processEvents();
            if (!gone && RecoveryMaster()->IsRunning() && QFileInfo::exists(out + "/" + first))
                gone = QDir().rename(out, moved);
        };
        const bool finished = Save(rsRecoveryList, sel, out);
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        return finished && gone;
    }


    // The window in another language: its texts, its counted forms and its direction.
    struct TLanguageScope {
        bool Loaded = false;
        explicit TLanguageScope(const QString& Language) {
            const std::string name = Language.toStdString();
            Loaded = LoadLanguage(name) && LoadFormTexts(name) && LoadMasterTexts(name);
            CurrentLanguage = name;
            IsRightToLeft = IsRightToLeftLanguage(name);
            QApplication::setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        }
        ~TLanguageScope() {
            CurrentLanguage = "English";
            IsRightToLeft = false;
            QApplication::setLayoutDirection(Qt::LeftToRight);
            LoadLanguage("English");
            LoadFormTexts("English");
            LoadMasterTexts("English");
        }
    };

    // Every line of the finish page shows whole, each where no other is.
    static void CheckFinishPageLayout(TfrmFinish* page) {
        QVERIFY(page->isVisible());
        QList<QWidget*> shown;
        for (QLabel* l : {page->lblMain, page->lblResult, page->lblFailed}) {
            if (!l->isVisible()) continue;
            shown << l;
            const QRect inside = l->contentsRect();
            const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, inside.width(), 100000),
                                                             int(l->alignment()) | Qt::TextWordWrap, l->text());
            QVERIFY2(need.width() <= inside.width() && l->heightForWidth(l->width()) <= l->height(),
                     qPrintable(QStringLiteral("%1: needs %2x%3, has %4x%5: %6").arg(l->objectName()).arg(need.width())
                                    .arg(need.height()).arg(inside.width()).arg(inside.height()).arg(l->text())));
        }
        if (page->memFailed->isVisible()) shown << page->memFailed;
        // The list of failed files shows a line at least.
        if (page->memFailed->isVisible())
            QVERIFY(page->memFailed->viewport()->height() >= page->memFailed->fontMetrics().lineSpacing());
        for (int i = 0; i < shown.size(); ++i) {
            const QRect a(shown[i]->mapTo(page, QPoint(0, 0)), shown[i]->size());
            QVERIFY2(page->rect().contains(a), qPrintable(shown[i]->objectName()));
            for (int j = i + 1; j < shown.size(); ++j) {
                const QRect b(shown[j]->mapTo(page, QPoint(0, 0)), shown[j]->size());
                QVERIFY2(!a.intersects(b), qPrintable(QStringLiteral("%1 (%2) over %3 (%4) in a page of %5 px, a window of %6")
                                                          .arg(shown[i]->objectName()).arg(a.height()).arg(shown[j]->objectName())
                                                          .arg(b.height()).arg(page->height()).arg(page->window()->height())));
            }
        }
    }
private slots:
    void initTestCase() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        setenv("DAVENSIL_APP_DIR", SourceDir().c_str(), 1);
        QVERIFY(LoadLanguage("English"));
        QVERIFY(LoadMasterTexts("English"));
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts << QString::fromStdString(text);
            return answer ? answer(text) : TPromptResult::Ok;
        };
        QVERIFY(tmp.isValid());
        QVERIFY(MakeFatImage(tmp.path(), "fat32", manifest));
        image = tmp.path() + "/fat32.img";
        MountAndAnalyse(image.toStdString());
        QVERIFY(Files.Count() > 10);
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.CanReplaceSymbols = true;
        Settings.Master_Recovery.UnknownSymbols = "_";
    }

    void init() {
        prompts.clear();
        answer = nullptr;
        OnShowFileExists = nullptr;
        OnAskRename = nullptr;
    }

    void savesFilesWithFoldersByteIdenticalWithTimes() {
        TMainSelection sel;
        for (const char* p : {"/DOCS", "/README.txt", "/Long file name with spaces.txt", "/Ünïcödé – naïve.txt",
                              "/Old folder", "/Holiday photo 2023.jpg", "/Fragmented existing.bin"})
            sel.RecoveryListFiles.push_back(Entry(p));
        const QString out = NewOutFolder();
        QVERIFY(Save(rsRecoveryList, sel, out));

        // Names kept as found where the folder's file system takes them.
        const TNameRule rule = OutputNameRule(out.toStdString());
        QCOMPARE(Tree(out), Fat32SavedTree(rule));
        // Contents and times against the files the image was made from.
        for (const auto& [written, found] : Fat32SavedFiles(rule)) {
            const ManifestLine* m = Line(QString::fromUtf8(found));
            QVERIFY2(m, found);
            QVERIFY2(Contents(out + "/" + written) == Contents(m->Source), written);
            QCOMPARE(MTimeOf(out + "/" + written), m->MTime);
        }
        // Saving the recovery list asks no same-drive question (the list may hold any drive's files).
        QVERIFY(prompts.isEmpty());
        QCOMPARE(RecoveryMaster()->frmSaveProgress->FailedCount, 0);
        QCOMPARE(RecoveryMaster()->frmSaveProgress->SavedCount, 10);
        // The space required counted every byte that was written.
        int64_t bytes = 0;
        for (const auto& [written, found] : Fat32SavedFiles(rule)) bytes += QFileInfo(out + "/" + written).size();
        QCOMPARE(RecoveryMaster()->frmSaveProgress->RecoverySize, bytes);
    }

    void sameDriveWarningFromTheFolderTree() {
        // The drive is read from the device that holds the output folder: the warning comes;
        // Cancel keeps the options page and writes nothing. Read from an image file beside
        // the output folder, nothing is asked (saving cannot overwrite the image) and it saves.
        QTemporaryDir nodes;
        const QString node = nodes.filePath("disk");
        if (!MakeBlockNodeOf(tmp.path(), node)) QSKIP("no device node can be made here");
        const std::string imagePath = Drives.List[0].Drive;
        Drives.List[0].Drive = node.toStdString();
        answer = [](const std::string&) { return TPromptResult::Cancel; };
        TMainSelection sel;
        sel.TreeFile = Entry("/DOCS");
        const QString out = NewOutFolder();
        TfRecoveryMaster* w = RecoveryMaster();
        w->RecoverySender = rsFolders;
        w->FullMaster = false;
        w->OnGetMainSelection = [sel] { return sel; };
        Settings.Master_Recovery.Path = out.toStdString();
        IsRecovering = true;
        w->show();
        QTRY_COMPARE(w->ActivePage(), int(mpRecoverType));
        w->frmCheckRecoverType->rbSave->click();
        w->btnNext->click();
        QTRY_COMPARE(w->ActivePage(), int(mpSaveOptions));
        QTRY_VERIFY(w->btnNext->isEnabled());
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpSaveOptions));
        QCOMPARE(prompts, QStringList{QString::fromStdString(Txt(e_Message, 2) + "\n" + Txt(e_Message, 3))});
        QVERIFY(!QFileInfo::exists(out));
        Drives.List[0].Drive = imagePath;
        prompts.clear();
        w->btnNext->click();
        QVERIFY(prompts.isEmpty());
        answer = nullptr;
        QCOMPARE(w->ActivePage(), int(mpFinish));
        w->btnNext->click();
        QVERIFY(!w->isVisible());
        IsRecovering = false;
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file.dat",
                                         "DOCS/NESTED/gone deep.jpg", "DOCS/Report 2024 final.bin"}));
    }

    void recoverCommandRunsTheWizardModally() {
        // The main window's Recover on a file-list selection: the wizard opens in saving
        // mode, and the recovering flag is set while it shows and cleared after.
        TMainSelection sel;
        sel.ListFiles = {Entry("/README.txt"), Entry("/Holiday photo 2023.jpg")};
        sel.ShowExisting = true;
        sel.ShowDeleted = false;
        sel.IsSearchResults = true;  // search results: no same-drive question
        RecoveryMaster()->OnGetMainSelection = [sel] { return sel; };
        const QString out = NewOutFolder();
        Settings.Master_Recovery.Path = out.toStdString();
        bool flagWhileShown = false;
        std::function<void()> drive = [&] {
            TfRecoveryMaster* w = RecoveryMaster();
            if (w->isVisible() && w->ActivePage() == mpRecoverType && w->btnNext->isEnabled()) {
                // The destination page: the user keeps the folder.
                w->frmCheckRecoverType->rbSave->click();
                w->btnNext->click();
            }
            if (w->isVisible() && w->ActivePage() == mpSaveOptions && w->btnNext->isEnabled()) {
                flagWhileShown = IsRecovering;
                w->btnNext->click();
            }
            if (w->isVisible() && w->ActivePage() == mpFinish) {
                w->btnNext->click();
                return;
            }
            QTimer::singleShot(10, drive);
        };
        QTimer::singleShot(0, drive);
        IsRecovering = true;  // the Recover command's part
        ShowRecoveryMaster(rsFiles, false, nullptr);
        IsRecovering = false;
        QVERIFY(flagWhileShown);
        QVERIFY(prompts.isEmpty());
        QCOMPARE(Tree(out), QStringList{"README.txt"});  // the deleted file is filtered out
    }

    void clashGetsCounterNames() {
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/README.txt"), Entry("/DOCS/NESTED/deep file.dat")};
        const QString out = NewOutFolder();
        QVERIFY(Save(rsRecoveryList, sel, out));
        QVERIFY(Save(rsRecoveryList, sel, out));
        QVERIFY(Save(rsRecoveryList, sel, out));
        const ManifestLine* readme = Line("/README.txt");
        QCOMPARE(Tree(out), (QStringList{"README (2).txt", "README (3).txt", "README.txt", "deep file (2).dat",
                                         "deep file (3).dat", "deep file.dat"}));
        QVERIFY(Contents(out + "/README (3).txt") == Contents(readme->Source));

        // The file-exists dialog's answers: skip all skips every later clash of the saving.
        int asked = 0;
        OnShowFileExists = [&](const std::string& name, const std::string& path, const std::string& proposed, bool,
                               std::string&) {
            ++asked;
            [&] {
                QCOMPARE(QString::fromStdString(name), QString("README.txt"));
                QCOMPARE(QString::fromStdString(path), out);
                QCOMPARE(QString::fromStdString(proposed), QString("README (4).txt"));
            }();
            return rrSkipAll;
        };
        QVERIFY(Save(rsRecoveryList, sel, out));
        QCOMPARE(asked, 1);
        QCOMPARE(Tree(out).size(), 6);
        // A typed name that would leave the folder is refused and the question comes again.
        int round = 0;
        OnShowFileExists = [&](const std::string&, const std::string&, const std::string&, bool,
                               std::string& typed) {
            typed = ++round == 1 ? "../../escaped.txt" : "typed.txt";
            return rrRename;
        };
        sel.RecoveryListFiles = {Entry("/README.txt")};
        QVERIFY(Save(rsRecoveryList, sel, out));
        QCOMPARE(round, 2);
        QVERIFY(QFileInfo::exists(out + "/typed.txt"));
        // One file chosen: the page names it from the start.
        QCOMPARE(RecoveryMaster()->frmSaveProgress->lblRecoveryFile->text(), QString("Saving README.txt"));
        QVERIFY(!QFileInfo::exists(tmp.path() + "/escaped.txt"));
        QVERIFY(!QFileInfo::exists(out + "/escaped.txt"));
    }

    void hostileNamesStayInsideTheChosenFolder() {
        const int readme = Entry("/README.txt");
        QVERIFY(readme >= 0);
        const TFileInfo data = Files.List[size_t(readme)].FileInfo;
        const int drive = data.aDriveNumber;
        auto folder = [&](const std::string& name, int64_t cluster, int64_t parent) {
            TFileInfo f;
            f.blnFolder = true;
            f.aDriveNumber = drive;
            f.FirstCluster = cluster;
            f.strName = name;
            return AddEntry(f, parent);
        };
        auto file = [&](const std::string& name, int64_t parent) {
            TFileInfo f = OwnCopyOf(data);
            f.strName = name;
            return AddEntry(f, parent);
        };
        const size_t before = Files.List.size();
        const int host = folder("HOST", 900001, fcRootDir);
        const std::vector<std::string> badNames = {"..", "a/b", std::string("ctl\x01\x1f name.txt"), "", ".",
                                                   "../../escape.txt", "/etc/passwd"};
        for (const auto& n : badNames) file(n, 900001);
        folder("..", 900002, 900001);
        file("inside.txt", 900002);
        folder("a/b", 900003, 900001);
        file("x.txt", 900003);
        const int topDotDot = file("..", fcRootDir);
        const int topSlash = file("../outside.txt", fcRootDir);

        const QString out = NewOutFolder();
        const QStringList siblingsBefore = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        TMainSelection sel;
        sel.RecoveryListFiles = {host, topDotDot, topSlash};
        QVERIFY(!lendFailed);
        QVERIFY(Save(rsRecoveryList, sel, out));
        RemoveEntriesFrom(before);
        GiveBackClusters();

        QStringList siblingsAfter = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        siblingsAfter.removeAll(QFileInfo(out).fileName());
        QCOMPARE(siblingsAfter, siblingsBefore);
        QVERIFY(!QFileInfo::exists(QDir(tmp.path()).absoluteFilePath("../escape.txt")));
        // Each bad name repaired; a found folder whose repaired name is taken by a file saved
        // just before it gets the next free name.
        QCOMPARE(Tree(out), (QStringList{".._outside.txt", "HOST", "HOST/.._.._escape.txt", "HOST/_", "HOST/_ (2)",
                                         "HOST/__", "HOST/__ (2)", "HOST/__ (2)/inside.txt", "HOST/_etc_passwd",
                                         "HOST/a_b", "HOST/a_b (2)", "HOST/a_b (2)/x.txt", "HOST/ctl__ name.txt",
                                         "__"}));
        for (const QString& f : Tree(out)) {
            const QFileInfo fi(out + "/" + f);
            QVERIFY(fi.canonicalFilePath().startsWith(QFileInfo(out).canonicalFilePath() + "/"));
            if (fi.isFile()) QVERIFY2(Contents(fi.filePath()) == Contents(Line("/README.txt")->Source), qPrintable(f));
        }
    }

    void renameQuestionWithoutReplacement() {
        // Replacement off. Into a folder whose file system takes the names (ext4, tmpfs),
        // nothing is asked and every file keeps its found name. Into a folder on NTFS, which
        // refuses them, the rename dialog is asked; a typed name that still holds a refused
        // character or would escape is not taken, skip all skips every later bad name.
        Settings.Master_Recovery.CanReplaceSymbols = false;
        const TFileInfo data = Files.List[size_t(Entry("/README.txt"))].FileInfo;
        const size_t before = Files.List.size();
        std::vector<int> picked;
        const QStringList names{"one?.txt", "two*.txt", "three|.txt", "four<.txt"};
        for (const QString& name : names) {
            TFileInfo f = OwnCopyOf(data);
            f.strName = name.toStdString();
            picked.push_back(AddEntry(f, fcRootDir));
        }
        TMainSelection sel;
        sel.RecoveryListFiles = picked;
        QVERIFY(!lendFailed);
        if (OutputNameRule(tmp.path().toStdString()) == TNameRule::Posix) {
            int questions = 0;
            OnAskRename = [&](std::string&, bool) {
                ++questions;
                return 7;
            };
            const QString kept = NewOutFolder();
            QVERIFY(Save(rsRecoveryList, sel, kept));
            QCOMPARE(questions, 0);
            QStringList sorted = names;
            sorted.sort();
            QStringList tree = Tree(kept);
            tree.sort();
            QCOMPARE(tree, sorted);
        }
        TNtfsFolder ntfs(tmp.path());
        if (!ntfs.Ok()) {
            RemoveEntriesFrom(before);
            GiveBackClusters();
            Settings.Master_Recovery.CanReplaceSymbols = true;
            QSKIP("no NTFS folder can be mounted here (ntfs-3g, /dev/fuse)");
        }
        QStringList asked;
        OnAskRename = [&](std::string& name, bool) {
            asked << QString::fromStdString(name);
            if (asked.size() == 1) {
                name = "renamed.txt";
                return 1;
            }
            if (asked.size() == 2) {
                name = "../up.txt";
                return 1;
            }
            return 9;
        };
        const QString out = ntfs.Path() + "/out";
        QVERIFY(Save(rsRecoveryList, sel, out));
        RemoveEntriesFrom(before);
        GiveBackClusters();
        Settings.Master_Recovery.CanReplaceSymbols = true;
        QCOMPARE(asked, (QStringList{"one?.txt", "two*.txt", "three|.txt"}));
        QCOMPARE(Tree(out), QStringList{"renamed.txt"});
        QVERIFY(!QFileInfo::exists(ntfs.Path() + "/up.txt"));
    }

    void folderPointingAtItsAncestorIsSavedOnce() {
        const TFileInfo data = Files.List[size_t(Entry("/README.txt"))].FileInfo;
        const int drive = data.aDriveNumber;
        auto folder = [&](const std::string& name, int64_t cluster, int64_t parent) {
            TFileInfo f;
            f.blnFolder = true;
            f.aDriveNumber = drive;
            f.FirstCluster = cluster;
            f.strName = name;
            return AddEntry(f, parent);
        };
        const size_t before = Files.List.size();
        const int loop = folder("LOOP", 900010, fcRootDir);
        TFileInfo f = OwnCopyOf(data);
        f.strName = "f.txt";
        AddEntry(f, 900010);
        folder("SELF", 900010, 900010);  // points at itself
        folder("SUB", 900011, 900010);
        folder("UP", 900010, 900011);  // points at its parent's parent
        folder("ROOT", fcRootDir, 900011);  // points at the drive's root
        TFileInfo g = OwnCopyOf(data);
        g.strName = "g.txt";
        AddEntry(g, 900011);
        TMainSelection sel;
        sel.RecoveryListFiles = {loop};
        QVERIFY(!lendFailed);
        const QString out = NewOutFolder();
        QVERIFY(Save(rsRecoveryList, sel, out));
        RemoveEntriesFrom(before);
        GiveBackClusters();
        QStringList tree = Tree(out);
        // The root's entries come in once, below ROOT; no folder of the loop repeats.
        QVERIFY(tree.contains("LOOP/f.txt"));
        QVERIFY(tree.contains("LOOP/SUB/g.txt"));
        QVERIFY(!tree.contains("LOOP/SELF"));
        QVERIFY(!tree.contains("LOOP/SUB/UP"));
        for (const QString& p : tree) QVERIFY2(p.count("LOOP") == 1, qPrintable(p));
        QCOMPARE(tree.filter("f.txt").size(), 1);
    }

    void failedWriteIsReportedNotTakenForSuccess() {
        // Files may not grow beyond 4 KiB: the 20,000-byte file cannot be written.
        signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/DOCS/Report 2024 final.bin"), Entry("/README.txt")};
        const QString out = NewOutFolder();
        const bool finished = Save(rsRecoveryList, sel, out);
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(finished);
        QCOMPARE(Tree(out), QStringList{"README.txt"});  // no partial file is left behind
        QCOMPARE(RecoveryMaster()->frmSaveProgress->FailedCount, 1);
        QCOMPARE(RecoveryMaster()->frmSaveProgress->SavedCount, 1);
        // The warning counts and names the file that could not be written.
        const QString report = QString::fromStdString(
            Fmt(PluralText(Txt(MasterSaveResult, 0), 1), int64_t(1)) + "\n" +
            Fmt(Txt(MasterSaveResult, 10), (out + "/Report 2024 final.bin").toStdString()));
        QVERIFY2(prompts.contains(report), qPrintable(prompts.join(" | ")));
    }

    void outputFolderGoneMidRunCountsTheRestAsFailed() {
        TMainSelection sel;
        for (const char* p : {"/README.txt", "/DOCS", "/Long file name with spaces.txt", "/Holiday photo 2023.jpg"})
            sel.RecoveryListFiles.push_back(Entry(p));
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QVERIFY(Save(rsRecoveryList, sel, NewOutFolder()));
        const int chosen = page->SavedCount;
        QCOMPARE(page->FailedCount, 0);
        QVERIFY(chosen >= 5);
        // Once the first file is there, the output folder goes away (moved, as a card pulled
        // out and put in elsewhere): nothing is made again where it stood, and every chosen
        // file not saved before counts as failed, by name.
        const QString out = NewOutFolder(), moved = out + "-moved";
        QVERIFY(SaveWhileTheFolderGoes(sel, out, "README.txt", moved));
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(page->SavedCount >= 1);
        QVERIFY(page->FailedCount >= 1);
        QCOMPARE(page->SavedCount + page->FailedCount, chosen);
        QCOMPARE(page->Account.FailedNames.size(), size_t(page->FailedCount));
        int savedFiles = 0;
        for (const QString& p : Tree(moved)) savedFiles += QFileInfo(moved + "/" + p).isFile();
        QCOMPARE(savedFiles, page->SavedCount);
        QStringList failed;
        for (const std::string& n : page->Account.FailedNames) failed << QString::fromStdString(n);
        QVERIFY2(failed.contains(out + "/Holiday photo 2023.jpg"), qPrintable(failed.join(" | ")));
        for (const QString& n : failed) QVERIFY2(n.startsWith(out + "/"), qPrintable(n));
        // The warning says the folder is gone (not that space or rights were lacking) and
        // names the files.
        const QString gone = QString::fromStdString(Fmt(Txt(MasterSaveResult, 12), out.toStdString()));
        QVERIFY(std::any_of(prompts.begin(), prompts.end(), [&](const QString& p) {
            return p.startsWith(gone) && p.contains(out + "/Holiday photo 2023.jpg");
        }));
        const QString lacking = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 0), page->FailedCount), int64_t(page->FailedCount)));
        QVERIFY2(!prompts.join("|").contains(lacking), qPrintable(prompts.join(" | ")));
        // The finish page says so too, and holds the whole list of the files not saved, to
        // read or copy.
        TfrmFinish* finish = RecoveryMaster()->frmFinish;
        QVERIFY(finish->lblResult->text().startsWith(gone));
        QCOMPARE(finish->lblMain->text(), QString::fromStdString(Txt(MasterSaveResult, 6)));
        QVERIFY(!finish->memFailed->isHidden());
        QVERIFY(finish->memFailed->isReadOnly());
        QCOMPARE(finish->memFailed->toPlainText(), failed.join('\n'));
        QCOMPARE(finish->lblFailed->text(), QString::fromStdString(Fmt(Txt(MasterSaveResult, 13), int64_t(failed.size()))));
        finish->memFailed->selectAll();
        finish->memFailed->copy();
        QCOMPARE(QApplication::clipboard()->text(), failed.join('\n'));
    }

    // More files than a warning names fail when the folder goes away: the finish page still
    // lists every one of them.
    void everyFailedNameIsOnTheFinishPage() {
        // 40 files on an image of their own (the fixture's image comes back afterwards).
        const QString many = tmp.path() + "/many.img";
        QVERIFY(QProcess::execute("bash", {"-c", "export MTOOLS_SKIP_CHECK=1; truncate -s 16M '" + many +
                                                     "' && mkfs.fat -F 16 '" + many + "' >/dev/null && for i in $(seq -w 1 40); do "
                                                     "echo file $i > '" + tmp.path() + "/one' && mcopy -i '" + many + "' '" +
                                                     tmp.path() + "/one' ::/F$i.TXT; done"}) == 0);
        MountAndAnalyse(many.toStdString());
        struct TRemount {
            QString image;
            ~TRemount() { MountAndAnalyse(image.toStdString()); }
        } remount{image};
        TMainSelection sel;
        for (int i = 1; i <= 40; ++i) sel.RecoveryListFiles.push_back(Entry(QStringLiteral("/F%1.txt").arg(i, 2, 10, QChar('0')).toUtf8().constData()));
        QVERIFY(std::find(sel.RecoveryListFiles.begin(), sel.RecoveryListFiles.end(), -1) == sel.RecoveryListFiles.end());
        const QString out = NewOutFolder(), moved = out + "-moved";
        QVERIFY(SaveWhileTheFolderGoes(sel, out, "F01.txt", moved));
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QVERIFY2(page->FailedCount > 20, qPrintable(QString::number(page->FailedCount)));
        QStringList failed;
        for (const std::string& n : page->Account.FailedNames) failed << QString::fromStdString(n);
        QCOMPARE(failed.size(), page->FailedCount);
        QCOMPARE(RecoveryMaster()->frmFinish->memFailed->toPlainText().split('\n'), failed);
    }

    void fileWhoseDataDidNotReachTheDiskIsFailed() {
        // The flush of README.txt reports an error. A write-back error cannot be provoked on
        // this machine, so it is injected where the platform's write layer asks fsync; the
        // file counts as failed and is not left behind, the other is saved.
        davensil::platform::SetSyncFaults("README.txt");
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/README.txt"), Entry("/Long file name with spaces.txt")};
        const QString out = NewOutFolder();
        const bool finished = Save(rsRecoveryList, sel, out);
        davensil::platform::SetSyncFaults("");
        QVERIFY(finished);
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QCOMPARE(Tree(out), QStringList{"Long file name with spaces.txt"});
        QCOMPARE(page->SavedCount, 1);
        QCOMPARE(page->FailedCount, 1);
        QCOMPARE(page->Account.FailedNames, std::vector<std::string>{(out + "/README.txt").toStdString()});
        QVERIFY(prompts.contains(QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 0), 1), int64_t(1)) + "\n" +
                                                        Fmt(Txt(MasterSaveResult, 10), out.toStdString() + "/README.txt"))));
    }

    void nameTakenWhileTheFileIsWrittenIsNumberedAgain() {
        // Another saving puts a file under the name this one found free, while this one
        // writes README.txt: nothing is replaced, the file takes the next free name, and the
        // account follows it there (its write-back made to fail, it is named as failed under
        // the name it took).
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/README.txt")};
        const QString out = NewOutFolder();
        const ManifestLine* readme = Line("/README.txt");
        QVERIFY(readme);
        struct Round {
            QString Planted, SavedAs;
            bool SyncFails;
        };
        for (const Round& r : {Round{"README.txt", "README (2).txt", false}, Round{"README (3).txt", "README (4).txt", true}}) {
            bool planted = false;
            OnProcessMessages = [&] {
                QCoreApplication::processEvents();
                TfRecoveryMaster* w = RecoveryMaster();
                if (!planted && w->IsRunning() && w->frmSaveProgress->lblRecoveryFile->text().contains("README")) {
                    QFile f(out + "/" + r.Planted);
                    planted = f.open(QIODevice::NewOnly) && f.write("the other saving's file") > 0;
                }
            };
            if (r.SyncFails) davensil::platform::SetSyncFaults(r.SavedAs.toStdString());
            const bool finished = Save(rsRecoveryList, sel, out);
            davensil::platform::SetSyncFaults("");
            OnProcessMessages = [] { QCoreApplication::processEvents(); };
            QVERIFY(finished);
            QVERIFY(planted);
            QCOMPARE(Contents(out + "/" + r.Planted), QByteArray("the other saving's file"));
            TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
            if (r.SyncFails) {
                QCOMPARE(page->FailedCount, 1);
                QCOMPARE(page->Account.FailedNames, std::vector<std::string>{(out + "/" + r.SavedAs).toStdString()});
                QVERIFY(!QFileInfo::exists(out + "/" + r.SavedAs));
            } else {
                QCOMPARE(page->SavedCount, 1);
                QCOMPARE(page->FailedCount, 0);
                QVERIFY(Contents(out + "/" + r.SavedAs) == Contents(readme->Source));
            }
        }
        QCOMPARE(Tree(out), (QStringList{"README (2).txt", "README (3).txt", "README.txt"}));
    }

    void readErrorInsideAFileNamesTheSectorAndTheBytesKept() {
        // Sector 21 of the 40 of the report cannot be read: the saved file holds the bytes
        // before it, and the user is told which sector failed and how many bytes were kept.
        QByteArray data;
        const int64_t first = FirstSectorOf("/DOCS/Report 2024 final.bin", data);
        QVERIFY(first > 0);
        const int64_t bad = first + 20;
        QVERIFY(davensil::platform::SetReadFaults(QFileInfo(image).fileName().toStdString() + "=" + std::to_string(bad)));
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/DOCS/Report 2024 final.bin")};
        const QString out = NewOutFolder();
        const bool finished = Save(rsRecoveryList, sel, out);
        davensil::platform::SetReadFaults("");
        QVERIFY(finished);
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QCOMPARE(page->IncompleteCount, 1);
        QCOMPARE(page->FailedCount, 0);
        const QString saved = out + "/Report 2024 final.bin";
        const QByteArray got = Contents(saved);
        QVERIFY(got.size() > 0 && got.size() <= 20 * 512);
        QCOMPARE(got, data.left(got.size()));
        QCOMPARE(page->IncompleteNotes.size(), size_t(1));
        const std::string note = page->IncompleteNotes[0];
        QVERIFY2(note.find(Fmt(SaveAccountText(7), saved.toStdString(), int64_t(got.size()), int64_t(data.size()))) == 0,
                 note.c_str());
        QVERIFY2(note.find("sector") != std::string::npos && note.find(std::to_string(bad)) != std::string::npos,
                 note.c_str());
        const QString report = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 9), 1), int64_t(1), note));
        QVERIFY2(prompts.contains(report), qPrintable(prompts.join(" | ")));
    }

    void readErrorAtAFilesStartNamesTheReadNotTheFolder() {
        // The first sector of the report cannot be read (the whole request fails, as a USB
        // reader fails it): not one byte of it exists to be saved. It counts as failed, and
        // the user is told which sector could not be read, never to check the output folder;
        // the file is named by its place on its drive (nothing stands under its output path).
        QByteArray data;
        const int64_t bad = FirstSectorOf("/DOCS/Report 2024 final.bin", data);
        QVERIFY(bad > 0);
        QVERIFY(davensil::platform::SetReadFaults(QFileInfo(image).fileName().toStdString() + "=whole:" + std::to_string(bad)));
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/DOCS/Report 2024 final.bin"), Entry("/README.txt")};
        const QString out = NewOutFolder();
        const bool finished = Save(rsRecoveryList, sel, out);
        davensil::platform::SetReadFaults("");
        QVERIFY(finished);
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QCOMPARE(Tree(out), QStringList{"README.txt"});
        QCOMPARE(page->SavedCount, 1);
        QCOMPARE(page->FailedCount, 1);
        const std::string path = Drives.List[size_t(Files.List[size_t(Entry("/DOCS/Report 2024 final.bin"))].FileInfo.aDriveNumber)].Caption +
                                 ": /DOCS/Report 2024 final.bin";
        QCOMPARE(page->FailedReadFiles, std::vector<std::string>{path});
        QCOMPARE(page->Account.FailedNames, std::vector<std::string>{path});
        QCOMPARE(page->FailedReadNotes.size(), size_t(1));
        const std::string note = page->FailedReadNotes[0];
        QVERIFY2(note.find(path) != std::string::npos && note.find("sector " + std::to_string(bad) + ":") != std::string::npos &&
                     note.find(out.toStdString()) == std::string::npos,
                 note.c_str());
        const QString report = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 11), 1), int64_t(1), note));
        QVERIFY2(prompts.contains(report), qPrintable(prompts.join(" | ")));
        const QString blame = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 0), 1), int64_t(1)));
        for (const QString& p : prompts) QVERIFY2(!p.startsWith(blame), qPrintable(p));
    }

    // What went wrong is told in the window's language, whatever went wrong: a destination
    // that is full, read-only or not the user's to write is named as such (not one vague
    // text for all three), the cause of an unreadable sector is translated, paths keep their
    // order in right-to-left sentences, no routine, "::" or device path shows, and the
    // finish page shows every line of its account whole.
    void failuresAreToldInTheWindowsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("cause");  // the destination's errno; 0: a sector of the file is unreadable
        for (const char* language : {"English", "Russian", "Arabic"})
            for (const std::pair<const char*, int>& c : std::initializer_list<std::pair<const char*, int>>{
                     {"full", ENOSPC}, {"read-only", EROFS}, {"forbidden", EACCES}, {"unreadable sector", 0}})
                QTest::addRow("%s, %s", language, c.first) << QString(language) << c.second;
    }
    void failuresAreToldInTheWindowsLanguage() {
        QFETCH(QString, language);
        QFETCH(int, cause);
        QTemporaryDir base(tmp.path() + "/destXXXXXX");
        QVERIFY(base.isValid());
        std::unique_ptr<TBadDestination> bad;
        QString out = base.path() + QString::fromUtf8("/вывод out");
        QByteArray data;
        const int64_t first = FirstSectorOf("/DOCS/Report 2024 final.bin", data);
        QVERIFY(first > 0);
        if (cause != 0) {
            bad = std::make_unique<TBadDestination>(base.path(), cause);
            if (bad->Folder.isEmpty()) QSKIP("no such destination can be made here (mounting a file system needs root)");
            out = bad->Folder;
        } else {
            QVERIFY(davensil::platform::SetReadFaults(QFileInfo(image).fileName().toStdString() + "=whole:" + std::to_string(first)));
        }
        TLanguageScope scope(language);
        QVERIFY(scope.Loaded);
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/DOCS/Report 2024 final.bin"), Entry("/README.txt")};
        QStringList shown;
        QString heading, account;
        const bool finished = Save(rsRecoveryList, sel, out, [&] {
            TfrmFinish* page = RecoveryMaster()->frmFinish;
            CheckFinishPageLayout(page);
            heading = page->lblMain->text();
            account = page->lblResult->text();
            shown << page->lblMain->text() << page->lblResult->text() << page->lblFailed->text();
        });
        davensil::platform::SetReadFaults("");
        bad.reset();
        QVERIFY(finished);
        QVERIFY(!QTest::currentTestFailed());
        shown << prompts;
        const QString all = shown.join('\n');
        TfrmSaveProgress* progress = RecoveryMaster()->frmSaveProgress;
        QVERIFY(progress->FailedCount >= 1);
        const int written = progress->FailedCount - int(progress->FailedReadFiles.size());
        const QString vague = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 0), written), int64_t(written)));
        if (cause != 0) {
            // The cause that happened, and neither the vague text nor another cause.
            QCOMPARE(progress->WriteError == EDQUOT ? ENOSPC : progress->WriteError == EPERM ? EACCES : progress->WriteError, cause);
            const QString named = QString::fromStdString(
                Fmt(PluralText(Txt(MasterSaveResult, 16), written), int64_t(written), DestinationCauseText(cause)));
            QVERIFY2(std::any_of(prompts.begin(), prompts.end(), [&](const QString& p) { return p.startsWith(named); }),
                     qPrintable(all));
            for (const int other : {ENOSPC, EROFS, EACCES})
                if (other != cause) QVERIFY2(!all.contains(QString::fromStdString(DestinationCauseText(other))), qPrintable(all));
            QVERIFY2(!all.contains(vague), qPrintable(all));
            // The last page says it too, under a heading that fits: nothing was saved.
            QVERIFY2(account.contains(named), qPrintable(account));
            QCOMPARE(progress->SavedCount, 0);
            QCOMPARE(heading, QString::fromStdString(Txt(MasterSaveResult, 18)));
        } else {
            // The unreadable sector, with its cause in the window's language.
            QCOMPARE(progress->FailedReadNotes.size(), size_t(1));
            const QString note = QString::fromStdString(progress->FailedReadNotes[0]);
            QVERIFY2(note.contains(QString::fromStdString(CauseText(EIO))), qPrintable(note));
            QVERIFY2(note.contains(QString::fromStdString(Txt(e_Causes, 34)) + " " + QString::number(first) + ":"),
                     qPrintable(note));
            QVERIFY2(all.contains(note), qPrintable(all));
            QVERIFY2(!all.contains(vague), qPrintable(all));
            // The last page says why, without the list the message before it gave; the other
            // file was saved.
            const QString why = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 11), 1), int64_t(1), std::string()));
            QVERIFY(why.endsWith(QLatin1String(":\n")));
            QVERIFY2(account.contains(why.chopped(2) + QLatin1Char('.')), qPrintable(account));
            QVERIFY2(!account.contains(note), qPrintable(account));
            QCOMPARE(heading, QString::fromStdString(Txt(MasterSaveResult, 6)));
        }
        // No routine, no "::", no device path; in Russian and Arabic no English cause.
        for (const char* never : {"::", "/dev/", "/sys/", "ReadSectors", "ReadFileData", "SaveFile"})
            QVERIFY2(!all.contains(QLatin1String(never)), qPrintable(never + QStringLiteral(": ") + all));
        if (language != "English")
            for (const char* english : {"Input/output error", "No space left", "Read-only file system", "Permission denied",
                                        "sector ", "Check that the destination"})
                QVERIFY2(!all.contains(QLatin1String(english)), qPrintable(english + QStringLiteral(": ") + all));
        // Each path is a left-to-right run of its own in a right-to-left sentence: a mark
        // holds the output folder's leading "/" (and every file's in it) in front. A file not
        // one byte of which could be read is named by its place on its drive, never by a path
        // in the output folder.
        int paths = 0;
        const QString place = QStringLiteral("/DOCS/Report 2024 final.bin");
        for (const QString& path : cause == 0 ? QStringList{out, place} : QStringList{out})
            for (qsizetype at = all.indexOf(path); at >= 0; at = all.indexOf(path, at + 1), ++paths) {
                if (language == "Arabic")
                    QVERIFY2(at > 0 && all.at(at - 1) == QChar(0x200E), qPrintable(all.mid(std::max<qsizetype>(0, at - 20), 80)));
                else
                    QVERIFY(at == 0 || all.at(at - 1) != QChar(0x200E));
            }
        QVERIFY2(paths >= 2, qPrintable(all));
        if (cause == 0) QVERIFY2(!all.contains(out + place), qPrintable(all));
    }

    void stopDuringSavingEndsTheWalk() {
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/DOCS"), Entry("/Old folder"), Entry("/README.txt")};
        const QString out = NewOutFolder();
        int pumps = 0;
        OnProcessMessages = [&] {
            QCoreApplication::processEvents();
            TfRecoveryMaster* w = RecoveryMaster();
            if (w->IsRunning() && ++pumps == 1) w->btnNext->click();  // Next is the stop button
        };
        const bool finished = Save(rsRecoveryList, sel, out);
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        QVERIFY(finished);
        QVERIFY(prompts.contains(QString::fromStdString(Txt(e_Message, 4))));
        const QStringList tree = Tree(out);
        QVERIFY(!tree.contains("README.txt"));
        QVERIFY(!tree.contains("Old folder"));
        for (const QString& p : tree) QVERIFY2(!p.endsWith("~") && !QFileInfo(p).fileName().startsWith('.'), qPrintable(p));
    }

    // Stop pressed while a file's first chunk is read from a failing disk (the failed read
    // is where the user, waiting, presses it): the file is discarded, never left empty or
    // cut and counted incomplete, and it counts as skipped, as a stopped file does. A table:
    // the bad sector at the file's first sector, and inside its first chunk.
    void stopDuringAFilesFirstReadDiscardsTheFile() {
        for (const int offset : {0, 20}) {
            QByteArray data;
            const int64_t first = FirstSectorOf("/DOCS/Report 2024 final.bin", data);
            QVERIFY(first > 0);
            QVERIFY(davensil::platform::SetReadFaults(QFileInfo(image).fileName().toStdString() + "=whole:" +
                                                      std::to_string(first + offset)));
            // Called inside the read that failed: the stop button is pressed there.
            davensil::platform::SetInjectedFaultHook(+[] {
                TfRecoveryMaster* w = RecoveryMaster();
                if (w->IsRunning() && IsRecovering) w->btnNext->click();
            });
            TMainSelection sel;
            sel.RecoveryListFiles = {Entry("/DOCS/Report 2024 final.bin"), Entry("/README.txt")};
            const QString out = NewOutFolder();
            const bool finished = Save(rsRecoveryList, sel, out);
            davensil::platform::SetInjectedFaultHook(nullptr);
            davensil::platform::SetReadFaults("");
            QVERIFY(finished);
            QVERIFY2(prompts.contains(QString::fromStdString(Txt(e_Message, 4))), qPrintable(prompts.join(" | ")));
            TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
            QVERIFY2(Tree(out).isEmpty(), qPrintable(Tree(out).join(" | ")));
            QCOMPARE(page->IncompleteCount, 0);
            QCOMPARE(page->FailedCount, 0);
            QCOMPARE(page->SavedCount, 0);
            QVERIFY(page->SkippedCount >= 1);
            QVERIFY(QDir(out).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).isEmpty());
            prompts.clear();
        }
    }

    void renumberingDuringSavingSavesTheChosenFiles() {
        // An entry before the chosen ones leaves the found-file list while the saving runs:
        // every later number moves down by one, and the walk follows.
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/DOCS"), Entry("/README.txt"), Entry("/Long file name with spaces.txt")};
        const int gone = Entry("/A.bin");
        QVERIFY(gone >= 0 && gone < sel.RecoveryListFiles[0]);
        const QString out = NewOutFolder();
        bool deleted = false;
        OnProcessMessages = [&] {
            QCoreApplication::processEvents();
            if (!deleted && RecoveryMaster()->IsRunning()) {
                deleted = true;
                Files.DeleteFiles(1, gone);
            }
        };
        const bool finished = Save(rsRecoveryList, sel, out);
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        QVERIFY(finished);
        QVERIFY(deleted);
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file.dat", "DOCS/NESTED/gone deep.jpg",
                                         "DOCS/Report 2024 final.bin", "Long file name with spaces.txt", "README.txt"}));
        QVERIFY(Contents(out + "/README.txt") == Contents(Line("/README.txt")->Source));
        QVERIFY(Contents(out + "/DOCS/NESTED/deep file.dat") == Contents(Line("/DOCS/NESTED/deep file.dat")->Source));
    }

    // Last: the drive list then holds the NTFS image instead of the FAT one.
    void savesFromAnAnalysedNtfsImage() {
        if (!fixtures::HaveNtfsFixtureTools()) QSKIP("NTFS fixture tools missing");
        const QString img = tmp.path() + "/ntfs.img";
        const int made = fixtures::MakeNtfsImage(img.toStdString());
        QVERIFY(made != 124);
        if (made != 0) QSKIP("NTFS fixture could not be made (ntfs-3g-dev missing?)");
        fixtures::AnalyseNtfsImageDrive(img.toStdString());
        const int docs = fixtures::FindFound("DOCS", true), photo = fixtures::FindFound("photo.bin", false),
                  readme = fixtures::FindFound("readme.txt", false);
        QVERIFY(docs >= 0 && photo >= 0 && readme >= 0);

        Settings.Master_Recovery.ADS = true;
        TMainSelection sel;
        sel.RecoveryListFiles = {docs, photo};
        const QString out = NewOutFolder();
        QVERIFY(Save(rsRecoveryList, sel, out));
        QCOMPARE(Tree(out), (QStringList{"DOCS", "DOCS/readme.txt", "photo.bin"}));
        QByteArray lines;
        for (int i = 1; i <= 400; ++i) lines += "line " + QByteArray::number(i) + "\n";
        QCOMPARE(Contents(out + "/DOCS/readme.txt"), lines);
        QCOMPARE(QFileInfo(out + "/photo.bin").size(), qint64(150000));
        const TFileInfo& r = Files.List[size_t(readme)].FileInfo;
        QVERIFY(r.TimeStamp.dtModified != 0);
        QCOMPARE(MTimeOf(out + "/DOCS/readme.txt"), int64_t(std::floor(LocalDateTimeToUnix(r.TimeStamp.dtModified))));
        QCOMPARE(RecoveryMaster()->frmSaveProgress->FailedCount, 0);
        // The folder restore writes each file's main data only, whatever the ADS setting
        // says: named streams are saved from the properties window.
        char value[256] = {};
        QVERIFY(getxattr(QString(out + "/DOCS/readme.txt").toLocal8Bit().constData(), "user.note", value, sizeof value) < 0);
        Settings.Master_Recovery.ADS = true;
    }

    void filesCutShortByTheImageAreCountedAndNamed() {
        // A copy of the image that ends 4,096 bytes into the report, whose folder and
        // directory entry lie before it.
        const ManifestLine* line = Line("/DOCS/Report 2024 final.bin");
        const ManifestLine* readme = Line("/README.txt");
        QVERIFY(line && readme);
        QFile src(line->Source);
        QVERIFY(src.open(QIODevice::ReadOnly));
        const QByteArray data = src.readAll();
        QFile whole(image);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        const qsizetype at = bytes.indexOf(data.left(4096));
        QVERIFY(at > 0);
        const QString cut = tmp.path() + "/cut.img";
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(at + 4096));
        out.close();
        MountAndAnalyse(cut.toStdString());

        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/README.txt"), Entry("/DOCS/Report 2024 final.bin")};
        const QString folder = NewOutFolder();
        QVERIFY(Save(rsRecoveryList, sel, folder));
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QCOMPARE(page->SavedCount, 1);
        QCOMPARE(page->FailedCount, 0);
        QCOMPARE(page->IncompleteCount, 1);
        QCOMPARE(page->IncompleteFiles.size(), size_t(1));
        const QString cutFile = QString::fromStdString(page->IncompleteFiles[0]);
        QVERIFY2(cutFile.startsWith(folder + "/") && cutFile.endsWith("/Report 2024 final.bin"), qPrintable(cutFile));
        // The saved file holds the bytes that exist and nothing made up.
        QCOMPARE(Contents(cutFile), data.left(4096));
        QFile readmeSrc(readme->Source);
        QVERIFY(readmeSrc.open(QIODevice::ReadOnly));
        QCOMPARE(Contents(folder + "/README.txt"), readmeSrc.readAll());
        // The user is told which file is incomplete.
        const QString report =
            QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 8), 1), int64_t(1), cutFile.toStdString()));
        QVERIFY(report.contains(cutFile));
        QVERIFY2(prompts.contains(report), qPrintable(prompts.join(" | ")));
        MountAndAnalyse(image.toStdString());
    }

    void aFolderWhoseClustersHoldNoEntriesIsNamedWithItsReason() {
        // A card whose folder DCIM/100CANON (in use) has zeros where its entries were: saving
        // DCIM names 100CANON as not saved with the reason, among the failed files but never
        // blamed on the output folder, and saves the rest.
        const QString dir = tmp.path() + "/card";
        QVERIFY(QDir().mkpath(dir));
        const QString card = dir + "/card.img";
        QVERIFY(QProcess::execute("bash", {"-c", "cd '" + dir +
                                                     "' && export MTOOLS_SKIP_CHECK=1 && truncate -s 16M card.img && mkfs.fat -F 16 "
                                                     "card.img >/dev/null && mmd -i card.img ::/DCIM ::/DCIM/100CANON && head -c "
                                                     "5000 /dev/urandom >p && mcopy -i card.img p ::/DCIM/100CANON/IMG_0001.JPG && "
                                                     "mcopy -i card.img p ::/DCIM/100CANON/IMG_0002.JPG && mcopy -i card.img p "
                                                     "::/DCIM/INFO.TXT"}) == 0);
        struct TRemount {
            QString image;
            ~TRemount() { MountAndAnalyse(image.toStdString()); }
        } remount{image};
        int drive = MountAndAnalyse(card.toStdString());
        const int canon = Entry("/DCIM/100CANON");
        QVERIFY(canon >= 0);
        const int64_t cluster = Files.List[size_t(canon)].FileInfo.FirstCluster;
        const TDriveInfo& d = Drives.List[size_t(drive)];
        {
            QFile f(card);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(TFAT::ClusterSector(d, cluster) * d.BytesPerSector));
            f.write(QByteArray(d.FATInfo.SectorsPerCluster * d.BytesPerSector, '\0'));
        }
        drive = MountAndAnalyse(card.toStdString());
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/DCIM")};
        const QString out = NewOutFolder();
        QVERIFY(Save(rsRecoveryList, sel, out));
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QCOMPARE(page->SavedCount, 1);
        QCOMPARE(page->FailedCount, 1);
        const std::string path = (out + "/DCIM/100CANON").toStdString();
        QCOMPARE(page->LostFolders, std::vector<std::string>{path});
        QCOMPARE(page->LostFolderNotes.size(), size_t(1));
        const std::string note = page->LostFolderNotes[0];
        QVERIFY2(note.find(path) != std::string::npos &&
                     note.find("at cluster " + std::to_string(cluster) + " holds no entries") != std::string::npos,
                 note.c_str());
        const QString report = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 14), 1), int64_t(1), note));
        QVERIFY2(prompts.contains(report), qPrintable(prompts.join(" | ")));
        const QString blame = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 0), 1), int64_t(1)));
        for (const QString& p : prompts) QVERIFY2(!p.startsWith(blame), qPrintable(p));
    }

    void filesWhoseDataWasWrittenOverAreNamedWithWhatHoldsIt() {
        // A card where a file in use was written into the first cluster of a deleted letter,
        // and a temporary file, deleted too, into a deleted photo's: their entries are whole,
        // their data was written over. The account says so, each file named with the file
        // that holds its data, and never calls their entries damaged.
        const QString dir = tmp.path() + "/over";
        QVERIFY(QDir().mkpath(dir));
        const QString card = dir + "/card.img";
        QVERIFY(QProcess::execute(
                    "bash", {"-c", "cd '" + dir +
                                       "' && export MTOOLS_SKIP_CHECK=1 && truncate -s 16M card.img && mkfs.fat -F 16 -s 4 "
                                       "card.img >/dev/null && mmd -i card.img ::/Docs ::/DCIM ::/Tmp && "
                                       "head -c 5000 /dev/urandom | base64 | head -c 5000 >letter && "
                                       "{ printf '\\377\\330\\377\\340\\000\\020JFIF\\000'; head -c 5000 /dev/urandom; } >photo && "
                                       "head -c 6000 /dev/urandom >temp && echo new >new && "
                                       "mcopy -i card.img letter '::/Docs/Letter to bank.txt' && "
                                       "mcopy -i card.img photo '::/DCIM/Holiday 0042.jpg' && "
                                       "mdel -i card.img '::/Docs/Letter to bank.txt' && mcopy -i card.img new ::/New.txt && "
                                       "mdel -i card.img '::/DCIM/Holiday 0042.jpg' && mcopy -i card.img temp '::/Tmp/Temp 1.bin' && "
                                       "mdel -i card.img '::/Tmp/Temp 1.bin'"}) == 0);
        struct TRemount {
            QString image;
            ~TRemount() { MountAndAnalyse(image.toStdString()); }
        } remount{image};
        MountAndAnalyse(card.toStdString());
        TMainSelection sel;
        sel.RecoveryListFiles = {Entry("/Docs/Letter to bank.txt"), Entry("/DCIM/Holiday 0042.jpg")};
        QVERIFY(sel.RecoveryListFiles[0] >= 0 && sel.RecoveryListFiles[1] >= 0);
        const QString out = NewOutFolder();
        QVERIFY(Save(rsRecoveryList, sel, out));
        TfrmSaveProgress* page = RecoveryMaster()->frmSaveProgress;
        QCOMPARE(page->FailedCount, 2);
        QVERIFY(page->DamagedEntryNotes.empty());
        QCOMPARE(page->WrittenOverNotes.size(), size_t(2));
        const std::string letter = page->WrittenOverNotes[0], photo = page->WrittenOverNotes[1];
        // Named by their places on the card: nothing was written in the output folder.
        QVERIFY2(letter.find(": /Docs/Letter to bank.txt") != std::string::npos && letter.find(out.toStdString()) == std::string::npos &&
                     letter.find("is in use by New.txt") != std::string::npos,
                 letter.c_str());
        QVERIFY2(photo.find(": /DCIM/Holiday 0042.jpg") != std::string::npos && photo.find(out.toStdString()) == std::string::npos &&
                     photo.find("written over by the deleted file Tmp/Temp 1.bin") != std::string::npos,
                 photo.c_str());
        QVERIFY(!Txt(MasterSaveResult, 19).empty());
        const QString sentence = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 19), 2), int64_t(2), std::string()));
        const QString damaged = QString::fromStdString(Fmt(PluralText(Txt(MasterSaveResult, 17), 2), int64_t(2), std::string()));
        bool said = false;
        for (const QString& p : prompts) {
            QVERIFY2(!p.startsWith(damaged), qPrintable(p));
            said = said || (p.startsWith(sentence) && p.contains("Letter to bank.txt") && p.contains("Holiday 0042.jpg"));
        }
        QVERIFY2(said, qPrintable(prompts.join(" | ")));
    }
};

QTEST_MAIN(TestSaveToFolder)
#include "tst_save_to_folder.moc"
