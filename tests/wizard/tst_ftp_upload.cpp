// Recovery to an FTP server through the wizard's pages, in saving-only mode, over an analysed
// FAT32 image and a pyftpdlib server on 127.0.0.1: chosen files and folders arrive
// byte-identical in a folder made on the browser page; clashes ask and settle as answered;
// an abort mid-file leaves the server usable; a hostile listing makes nothing outside the
// chosen local folder and deletes nothing it did not name; a remembered password never
// reaches Settings.ini; a folder the server will not list is said, and a file stored there is
// asked about, never replacing the server's file unasked; a file whose size cannot be read
// fails and sends nothing.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>

#include "common/e_uLanguage.h"
#include "gui/uGuiFunctions.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "ftp_server.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/uFtpClient.h"
#include "wizard/uFtpFiles.h"
#include "wizard/uFtpFinalAction.h"
#include "wizard/uFtpOptions.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/wizard_fixture.h"
#include "fixtures/FixtureImages.h"

using namespace wiztest;
using testsupport::FtpServer;

namespace {
const char* const kUser = "tester";
const char* const kPassword = "pa55-Word-never-stored";
}  // namespace

class TestFtpUpload : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::vector<ManifestLine> manifest;
    QString bigSource;
    QStringList prompts;
    std::map<std::string, TRenameResult> answers;
    QStringList asked;

    int Entry(const char* path) {
        const int n = FindEntry(path);
        if (n < 0) qWarning("no found entry %s", path);
        return n;
    }
    QString Source(const QString& path) {
        for (const auto& m : manifest)
            if (m.Path == path) return m.Source;
        return {};
    }
    // With DAVENSIL_WIZARD_SHOTS set, the wizard's pictures go there (for looking at them).
    static void Shot(const char* name) {
        const QString dir = qEnvironmentVariable("DAVENSIL_WIZARD_SHOTS");
        if (!dir.isEmpty()) RecoveryMaster()->grab().save(dir + "/ftp-" + name + ".png");
    }
    static TfrmFTPClient* Browser(TfRecoveryMaster* w) { return qobject_cast<TfrmFTPClient*>(w->PageForms[mpFTPClient].data()); }
    static TfrmFTPFinalAction* Uploader(TfRecoveryMaster* w) {
        return qobject_cast<TfrmFTPFinalAction*>(w->PageForms[mpFTPFinalAction].data());
    }
    // The run's closing line: the line before the account that ends the log (the counts,
    // where, then the incomplete and failed files by name).
    static std::string ClosingLine(TfrmFTPFinalAction* up) {
        const std::vector<std::string> log = up->LogLines();
        const TSaveAccount& a = up->Account();
        const size_t tail = 5 + a.IncompleteNames.size() + a.FailedNames.size();
        if (log.size() <= tail || log[log.size() - tail] != Fmt(SaveAccountText(0), int64_t(a.Saved))) return "";
        return log[log.size() - tail - 1];
    }
    static bool LogHas(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    TMainSelection Selection(std::initializer_list<const char*> paths) {
        TMainSelection sel;
        for (const char* p : paths) sel.RecoveryListFiles.push_back(Entry(p));
        return sel;
    }

    // Saving only: page 7 (FTP), 18, 19, 20 (the server typed in), then the browser,
    // connected. False when a page did not come.
    bool ToBrowser(const TMainSelection& sel, const FtpServer& server, bool remember) {
        TfRecoveryMaster* w = RecoveryMaster();
        if (!w->isVisible()) {
            w->RecoverySender = rsRecoveryList;
            w->FullMaster = false;
            w->OnGetMainSelection = [sel] { return sel; };
            IsRecovering = true;
            w->show();
            w->activateWindow();
            if (!QTest::qWaitForWindowActive(w)) return false;
        }
        if (!QTest::qWaitFor([w] { return w->ActivePage() == mpRecoverType; }, 30000)) return false;
        w->frmCheckRecoverType->rbFTPUpload->click();
        w->btnNext->click();
        if (w->ActivePage() != mpFTPRecoveryOptions) return false;
        Shot("18");
        w->btnNext->click();
        if (w->ActivePage() != mpFTPFiles) return false;
        Shot("19");
        w->btnNext->click();
        if (w->ActivePage() != mpFTPOptions) return false;
        auto* options = qobject_cast<TfrmFTPOptions*>(w->PageForms[mpFTPOptions].data());
        options->edServerName->setText(QString::fromStdString(server.Address()));
        options->edUserName->setText(kUser);
        options->edPassword->setText(kPassword);
        options->edRemoteDir->clear();
        options->cbPassiveMode->setChecked(true);
        options->cbRememberPassword->setChecked(remember);
        options->cbUseProxy->setChecked(false);
        Shot("20");
        w->btnNext->click();
        Shot("21");
        return w->ActivePage() == mpFTPClient && Browser(w)->IsConnected();
    }

    // Next on the browser with the focus off its list: the upload runs inside the click.
    bool Upload() {
        TfRecoveryMaster* w = RecoveryMaster();
        w->btnHelp->setFocus();
        w->btnNext->click();
        Shot("22");
        return w->ActivePage() == mpFTPFinalAction;
    }

    void CloseWizard() {
        TfRecoveryMaster* w = RecoveryMaster();
        if (w->isVisible()) w->reject();
        IsRecovering = false;
    }

private slots:
    void initTestCase() {
        if (!HaveFatTools()) QSKIP("mkfs.fat or mtools missing");
        setenv("DAVENSIL_APP_DIR", SourceDir().c_str(), 1);
        QVERIFY(LoadLanguage("English"));
        QVERIFY(LoadMasterTexts("English"));
        ApplyLanguageLocale("English");  // names sort by the language, as the program sets it
        LoadFtpTexts();
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        OnPrompt = [this](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts << QString::fromStdString(text);
            return TPromptResult::Ok;
        };
        SetSecretStore(NewMemorySecretStore());
        QVERIFY(tmp.isValid());
        QVERIFY(MakeFatImage(tmp.path(), "fat32", manifest));
        // One file of several pieces: 5 whole pieces of 128 KiB and a short last one.
        bigSource = tmp.filePath("big.src");
        QVERIFY(QProcess::execute("bash", {"-c", "head -c 700000 /dev/urandom > '" + bigSource + "'"}) == 0);
        qputenv("MTOOLS_SKIP_CHECK", "1");
        QVERIFY(QProcess::execute("mcopy", {"-i", tmp.filePath("fat32.img"), bigSource, "::/Big upload.bin"}) == 0);
        MountAndAnalyse(tmp.filePath("fat32.img").toStdString());
        QVERIFY(Entry("/Big upload.bin") >= 0);
        Settings.Master.AutoClose = false;
        Settings.Master_Recovery.Remember = false;
        Settings.Master_Recovery.Type = 0;
        Settings.Master_Recovery.Folders = true;
        Settings.Master_Recovery.CanReplaceSymbols = true;
        Settings.Master_Recovery.UnknownSymbols = "_";
    }

    void init() {
        prompts.clear();
        answers.clear();
        asked.clear();
        OnShowFileExists = [this](const std::string& name, const std::string&, const std::string&, bool,
                                  std::string&) {
            asked << QString::fromStdString(name);
            const auto it = answers.find(name);
            return it == answers.end() ? rrSkip : it->second;
        };
    }

    void cleanup() { CloseWizard(); }

    void uploadsIntoANewFolderThenSettlesClashes() {
        const QString root = tmp.filePath("ftproot");
        QVERIFY(QDir().mkpath(root));
        FtpServer server(root.toStdString(), kUser, kPassword);
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        const TMainSelection sel =
            Selection({"/Big upload.bin", "/DOCS", "/Holiday photo 2023.jpg", "/README.txt"});
        QVERIFY(ToBrowser(sel, server, true));
        TfRecoveryMaster* w = RecoveryMaster();
        auto* files = qobject_cast<TfrmFTPFiles*>(w->PageForms[mpFTPFiles].data());
        QCOMPARE(files->FileCount(), 6);  // DOCS holds three files below it, one deleted
        QCOMPARE(files->FolderCount(), 2);

        // Back from the browser disconnects it; Next connects again.
        w->btnBack->click();
        QCOMPARE(w->ActivePage(), int(mpFTPOptions));
        QVERIFY(!Browser(w)->IsConnected());
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFTPClient));
        TfrmFTPClient* browser = Browser(w);
        QVERIFY(browser->IsConnected());
        QCOMPARE(browser->lvFiles->topLevelItemCount(), 1);  // the ".." row of an empty root

        // A new folder, then Next with the list focused opens it instead of leaving.
        browser->OnAskFolderName = [](std::string& name) {
            name = "upload here";
            return true;
        };
        browser->actNewDir->trigger();
        QVERIFY(QFileInfo(root + "/upload here").isDir());
        QCOMPARE(browser->DestPath(), std::string("/upload here"));
        browser->lvFiles->setFocus();
        QVERIFY(browser->lvFiles->hasFocus());
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFTPClient));
        QCOMPARE(browser->CurrentDir(), std::string("/upload here"));
        QVERIFY(Upload());
        TfrmFTPFinalAction* up = Uploader(w);
        QVERIFY(up->FinalSuccess());
        QCOMPARE(ClosingLine(up), Txt(MasterFTPClient, 55));
        QCOMPARE(up->LogLines().back(), "Saved to: ftp://" + std::string(kUser) + "@" + server.Address() + "/upload here");
        QCOMPARE(up->Account().Saved, 6);
        QVERIFY(w->btnBack->isEnabled());
        const QString dest = root + "/upload here";
        QCOMPARE(Tree(dest), QStringList({"Big upload.bin", "DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file.dat",
                                          "DOCS/NESTED/gone deep.jpg", "DOCS/Report 2024 final.bin",
                                          "Holiday photo 2023.jpg", "README.txt"}));
        QCOMPARE(Contents(dest + "/Big upload.bin"), Contents(bigSource));
        for (const char* p : {"/DOCS/NESTED/deep file.dat", "/DOCS/NESTED/gone deep.jpg", "/DOCS/Report 2024 final.bin",
                              "/Holiday photo 2023.jpg", "/README.txt"})
            QCOMPARE(Contents(dest + p), Contents(Source(p)));

        // The remembered password is in the keyring store, never in Settings.ini.
        std::string kept;
        QVERIFY(SecretStore().Read("Master_FTP/" + std::string(kUser) + "@" + server.Address(), kept));
        QCOMPARE(kept, std::string(kPassword));
        QTemporaryDir appDir;
        setenv("DAVENSIL_APP_DIR", appDir.path().toLocal8Bit().constData(), 1);
        const bool saved = SaveSettings();
        const std::string ini = SettingsFileName();
        setenv("DAVENSIL_APP_DIR", SourceDir().c_str(), 1);
        QVERIFY(saved);
        const QByteArray text = Contents(QString::fromStdString(ini));
        QVERIFY(text.contains("RememberPassword=1"));
        QVERIFY(!text.contains(kPassword));

        // Again into the same folder: an old, longer file replaced; a photo renamed; the
        // rest skipped.
        QFile junk(dest + "/Big upload.bin");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(1000000, 'j'));
        junk.close();
        answers = {{"Big upload.bin", rrReplace}, {"Holiday photo 2023.jpg", rrRename}};
        w->btnBack->click();
        QCOMPARE(w->ActivePage(), int(mpRecoverType));
        QVERIFY(ToBrowser(sel, server, false));
        browser = Browser(w);
        QVERIFY(browser->OpenRow("upload here"));
        QCOMPARE(browser->DestPath(), std::string("/upload here"));
        QVERIFY(Upload());
        up = Uploader(w);
        QVERIFY(up->FinalSuccess());
        QCOMPARE(asked.size(), 6);
        QVERIFY(asked.contains("README.txt") && asked.contains("deep file.dat"));
        const std::vector<std::string> log = up->LogLines();
        QVERIFY(LogHas(log, Txt(MasterFTPClient, 46)));
        QVERIFY(LogHas(log, Txt(MasterFTPClient, 47)));
        QCOMPARE(int(std::count(log.begin(), log.end(), Txt(MasterFTPClient, 49))), 4);
        QCOMPARE(Contents(dest + "/Big upload.bin"), Contents(bigSource));
        QCOMPARE(Contents(dest + "/Holiday photo 2023 (2).jpg"), Contents(Source("/Holiday photo 2023.jpg")));
        QCOMPARE(Tree(dest).size(), 9);
        // Not remembered this time: the keyring entry is gone, the run had its password.
        QVERIFY(!SecretStore().Read("Master_FTP/" + std::string(kUser) + "@" + server.Address(), kept));
        QVERIFY(Settings.Master_FTP.Password.empty());
    }

    void fileTreeSettlesClashesAndRefusesBadRenames() {
        const QString root = tmp.filePath("treeroot");
        QVERIFY(QDir().mkpath(root));
        FtpServer server(root.toStdString(), kUser, kPassword);
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        answers = {{"README.txt", rrRename}};
        TfRecoveryMaster* w = RecoveryMaster();
        w->RecoverySender = rsRecoveryList;
        w->FullMaster = false;
        const TMainSelection sel = Selection({"/README.txt", "/README.txt", "/DOCS", "/DOCS"});
        w->OnGetMainSelection = [sel] { return sel; };
        IsRecovering = true;
        w->show();
        QTRY_COMPARE(w->ActivePage(), int(mpRecoverType));
        w->frmCheckRecoverType->rbFTPUpload->click();
        w->btnNext->click();
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFTPFiles));
        auto* files = qobject_cast<TfrmFTPFiles*>(w->PageForms[mpFTPFiles].data());
        QTreeWidget* tree = files->vstFiles;
        QStringList top;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) top << tree->topLevelItem(i)->text(0);
        // Folders first; the second folder gets a counter without a question, the second
        // file after the file-exists question (no Replace there).
        QCOMPARE(top, QStringList({"DOCS", "DOCS (2)", "README (2).txt", "README.txt"}));
        QCOMPARE(asked, QStringList({"README.txt"}));
        QCOMPARE(files->FileCount(), 8);

        // Renames in place: a sibling's name (also in other letter case) and a refused
        // character are refused with a warning; a free name is taken.
        QTreeWidgetItem* second = tree->topLevelItem(2);
        for (const char* bad : {"readme.TXT", "a/b", ".."}) {
            prompts.clear();
            second->setText(0, bad);
            QCOMPARE(second->text(0), QStringLiteral("README (2).txt"));
            QCOMPARE(prompts.size(), 1);
        }
        prompts.clear();
        second->setText(0, "README.TXT");
        QCOMPARE(prompts, QStringList{QString::fromStdString(Fmt(Txt(MasterFTPFiles, 2), "README.TXT"))});
        second->setText(0, "copy of readme.txt");
        QCOMPARE(TfrmFTPFiles::NodeName(second), std::string("copy of readme.txt"));

        // Unchecking a folder unchecks what it holds; checking a file inside checks its folders.
        QTreeWidgetItem* docs = tree->topLevelItem(0);
        docs->setCheckState(0, Qt::Unchecked);
        QCOMPARE(files->FileCount(), 5);
        QTreeWidgetItem* nested = docs->child(0);
        QCOMPARE(nested->text(0), QStringLiteral("NESTED"));
        nested->child(0)->setCheckState(0, Qt::Checked);
        QVERIFY(TfrmFTPFiles::IsNodeChecked(nested) && TfrmFTPFiles::IsNodeChecked(docs));
        QVERIFY(!TfrmFTPFiles::IsNodeChecked(nested->child(1)));
        // Nothing checked: the page is not left.
        files->actClearSelection->trigger();
        QVERIFY(!files->ExistSelection());
        prompts.clear();
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFTPFiles));
        QCOMPARE(prompts, QStringList{QString::fromStdString(Txt(MasterFTPFiles, 5))});
        files->actSelectAll->trigger();
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFTPOptions));

        // The server page: an empty server name is refused; a proxy that wants its own login
        // is refused on connecting with a message.
        auto* options = qobject_cast<TfrmFTPOptions*>(w->PageForms[mpFTPOptions].data());
        options->edServerName->clear();
        prompts.clear();
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFTPOptions));
        QCOMPARE(prompts, QStringList{QString::fromStdString(Txt(MasterFTPOptions, 11))});
        options->edServerName->setText(QString::fromStdString(server.Address()));
        options->edUserName->setText(kUser);
        options->edPassword->setText(kPassword);
        options->cbUseProxy->setChecked(true);
        QVERIFY(options->edProxyUserName->isEnabled());
        options->edProxyServerName->setText(QString::fromStdString(server.Address()));
        options->edProxyUserName->setText("proxy user");
        w->btnNext->click();
        QCOMPARE(w->ActivePage(), int(mpFTPClient));
        TfrmFTPClient* browser = Browser(w);
        QVERIFY(!browser->IsConnected());
        QVERIFY(!w->btnNext->isEnabled());
        const QTreeWidgetItem* last = browser->lvHistory->topLevelItem(browser->lvHistory->topLevelItemCount() - 1);
        QCOMPARE(last->text(1), QString::fromStdString(Txt(MasterFTPNotes, 0)));
        // Through the proxy's address alone (no proxy login) it connects.
        w->btnBack->click();
        options->edProxyUserName->clear();
        w->btnNext->click();
        QVERIFY(Browser(w)->IsConnected());
        QVERIFY(w->btnNext->isEnabled());
        Settings.Master_FTP_Proxy.Use = false;
    }

    void browserRenamesSortsAndDeletesATree() {
        QCOMPARE(FtpSizeText(1536), "1.5 " + Txt(e_General, 1));
        QCOMPARE(FtpSizeText(2048), "2 " + Txt(e_General, 1));
        QCOMPARE(FtpSizeText(0), "0 " + Txt(e_General, 1));
        const QString root = tmp.filePath("browseroot");
        QVERIFY(QDir().mkpath(root + "/tree/a/b"));
        for (const char* f : {"/tree/a/b/c.txt", "/tree/d.txt", "/zz.bin"}) {
            QFile file(root + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(3000, 'x'));
        }
        FtpServer server(root.toStdString(), kUser, kPassword);
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        QVERIFY(ToBrowser(Selection({"/README.txt"}), server, false));
        TfrmFTPClient* browser = Browser(RecoveryMaster());
        auto rows = [browser] {
            QStringList r;
            for (int i = 0; i < browser->lvFiles->topLevelItemCount(); ++i) r << browser->lvFiles->topLevelItem(i)->text(0);
            return r;
        };
        QCOMPARE(rows(), QStringList({"..", "tree", "zz.bin"}));
        // Size, descending: files before folders, ".." on top.
        browser->lvFiles->header()->sectionClicked(1);
        browser->lvFiles->header()->sectionClicked(1);
        QCOMPARE(rows(), QStringList({"..", "zz.bin", "tree"}));
        browser->lvFiles->header()->sectionClicked(0);

        // Rename in place.
        browser->SelectRows({"tree"});
        QCOMPARE(browser->DestPath(), std::string("/tree"));
        browser->actRename->trigger();
        browser->lvFiles->selectedItems().first()->setText(0, "renamed tree");
        QTRY_VERIFY(QFileInfo(root + "/renamed tree/a/b/c.txt").exists());
        QTRY_COMPARE(rows(), QStringList({"..", "renamed tree", "zz.bin"}));

        // Delete the whole tree: files before their folder, sub-folders before their parent.
        browser->SelectRows({"renamed tree"});
        prompts.clear();
        browser->actDelete->trigger();
        QCOMPARE(prompts.size(), 1);
        QVERIFY(!QFileInfo::exists(root + "/renamed tree"));
        QVERIFY(QFileInfo::exists(root + "/zz.bin"));
        QCOMPARE(rows(), QStringList({"..", "zz.bin"}));
    }

    void abortMidFileLeavesTheServerUsable() {
        const QString root = tmp.filePath("slowroot");
        QVERIFY(QDir().mkpath(root));
        FtpServer server(root.toStdString(), kUser, kPassword, {"--throttle", "200000"});
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        QVERIFY(ToBrowser(Selection({"/Big upload.bin"}), server, false));
        TfRecoveryMaster* w = RecoveryMaster();
        // Stop once part of the file has arrived: Next is the stop button, the question is
        // answered OK.
        QTimer poll;
        poll.setInterval(5);
        bool stopped = false;
        qint64 sizeAtStop = -1;
        connect(&poll, &QTimer::timeout, this, [&] {
            const qint64 n = QFileInfo(root + "/Big upload.bin").size();
            if (stopped || n <= 0) return;
            stopped = true;
            sizeAtStop = n;
            w->btnNext->click();
        });
        poll.start();
        QVERIFY(Upload());
        poll.stop();
        QVERIFY(stopped);
        QVERIFY(sizeAtStop < 700000);
        TfrmFTPFinalAction* up = Uploader(w);
        QVERIFY(!up->FinalSuccess());
        QCOMPARE(ClosingLine(up), Txt(MasterFTPClient, 16));
        // The files that were not sent whole are named as failed.
        QVERIFY(up->Account().Failed >= 1);
        QCOMPARE(up->LogLines().back(), "Failed: " + up->Account().FailedNames.back());
        QVERIFY(prompts.contains(QString::fromStdString(Txt(e_Message, 4))));
        QVERIFY(w->btnBack->isEnabled());
        QVERIFY(QFileInfo(root + "/Big upload.bin").size() < 700000);
        // The server goes on serving: a new session lists and stores.
        TFtpClient c;
        c.Settings.Host = "127.0.0.1";
        c.Settings.Port = server.Port();
        c.Settings.UserName = kUser;
        c.Settings.Password = kPassword;
        QVERIFY(c.Open());
        std::vector<TFtpEntry> entries;
        QVERIFY(c.List("/", entries));
        QVERIFY(c.Upload("/after abort.txt", reinterpret_cast<const uint8_t*>("fine"), 4, false));
        QCOMPARE(Contents(root + "/after abort.txt"), QByteArray("fine"));
    }

    // The server goes away in the middle of a file: what it kept of the file stays there
    // under the file's name, and the log and the account name it as incomplete there.
    void serverDyingMidFileNamesItIncompleteThere() {
        const QString root = tmp.filePath("dyingroot");
        QVERIFY(QDir().mkpath(root));
        FtpServer server(root.toStdString(), kUser, kPassword, {"--throttle", "200000"});
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        QVERIFY(ToBrowser(Selection({"/Big upload.bin", "/README.txt"}), server, false));
        QTimer poll;
        poll.setInterval(5);
        bool killed = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (killed || QFileInfo(root + "/Big upload.bin").size() <= 0) return;
            killed = true;
            server.Stop();
        });
        poll.start();
        QVERIFY(Upload());
        poll.stop();
        QVERIFY(killed);
        const QByteArray kept = Contents(root + "/Big upload.bin"), big = Contents(bigSource);
        QVERIFY(kept.size() > 0 && kept.size() < big.size());
        QVERIFY(big.startsWith(kept));
        TfrmFTPFinalAction* up = Uploader(RecoveryMaster());
        QVERIFY(!up->FinalSuccess());
        // "... stays on the server incomplete: the upload broke off after N of its M bytes ..."
        QString pattern = QRegularExpression::escape(QString::fromStdString(SaveAccountText(16)));
        pattern.replace(QRegularExpression::escape("%s"), QRegularExpression::escape("/Big upload.bin"));
        pattern.replace(QRegularExpression::escape("%d"), "(\\d+)");
        const QRegularExpression said("^" + pattern + "$");
        int lines = 0;
        for (const std::string& l : up->LogLines()) {
            const QRegularExpressionMatch m = said.match(QString::fromStdString(l));
            if (!m.hasMatch()) continue;
            ++lines;
            QVERIFY(m.captured(1).toLongLong() <= kept.size());
            QCOMPARE(m.captured(2).toLongLong(), qint64(big.size()));
        }
        QCOMPARE(lines, 1);
        const std::vector<std::string>& failed = up->Account().FailedNames;
        QVERIFY(std::find(failed.begin(), failed.end(), Fmt(SaveAccountText(17), std::string("/Big upload.bin"))) !=
                failed.end());
        QVERIFY(LogHas(up->LogLines(), Fmt(SaveAccountText(6), Fmt(SaveAccountText(17), std::string("/Big upload.bin")))));
    }

    // The browser on a folder the server will not list says so in its history, with the
    // server's answer, instead of showing an empty folder without a word.
    void refusedListingOnTheBrowserIsSaid() {
        const QString root = tmp.filePath("refusingroot");
        QVERIFY(QDir().mkpath(root + "/DOCS"));
        FtpServer server(root.toStdString(), kUser, kPassword, {"--refuse-listing", "DOCS"});
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        QVERIFY(ToBrowser(Selection({"/README.txt"}), server, false));
        TfrmFTPClient* browser = Browser(RecoveryMaster());
        browser->OpenRow("DOCS");
        QCOMPARE(browser->CurrentDir(), std::string("/DOCS"));
        QStringList history;
        for (int i = 0; i < browser->lvHistory->topLevelItemCount(); ++i) history << browser->lvHistory->topLevelItem(i)->text(1);
        const QString said = QString::fromStdString(Fmt(Txt(MasterFTPNotes, 1), std::string("/DOCS"), std::string("\x01")));
        const QString head = said.left(said.indexOf(QChar(1)));
        QVERIFY2(std::any_of(history.begin(), history.end(),
                             [&](const QString& l) { return l.startsWith(head) && l.contains("550"); }),
                 qPrintable(history.join(" | ")));
        // Said in the program's words, the listing named as a listing (never "RETR"), the
        // server's own reply after them.
        const QString why = QString::fromStdString(SaveAccountText(21));
        QVERIFY2(std::any_of(history.begin(), history.end(),
                             [&](const QString& l) { return l.startsWith(head) && l.contains(why) && !l.contains("RETR"); }),
                 qPrintable(history.join(" | ")));
    }

    // The upload tree and the browser's list sort names as the main file list does:
    // case-blind, by the interface language's collation ("Éclair" among the e's, "Ёжик" among
    // the Е's, Latin before Cyrillic in English).
    void uploadTreeAndBrowserSortByTheLanguage() {
        const QString names = tmp.filePath("names.img");
        QCOMPARE(fixtures::MakeNamesImage(names.toStdString()), 0);
        MountAndAnalyse(names.toStdString());
        struct TRemount {
            QString image;
            ~TRemount() { MountAndAnalyse(image.toStdString()); }
        } remount{tmp.filePath("fat32.img")};
        QStringList expected;
        for (const std::string& n : fixtures::NamesInEnglishOrder()) expected << QString::fromStdString(n);
        const QString root = tmp.filePath("namesroot");
        QVERIFY(QDir().mkpath(root));
        for (const QString& n : expected) {
            QFile f(root + "/" + n);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        FtpServer server(root.toStdString(), kUser, kPassword);
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        TMainSelection sel;
        for (auto it = expected.rbegin(); it != expected.rend(); ++it) sel.RecoveryListFiles.push_back(Entry(("/" + *it).toUtf8().constData()));
        sel.RecoveryListFiles.push_back(Entry(("/" + fixtures::LongChineseName()).c_str()));
        QVERIFY(std::find(sel.RecoveryListFiles.begin(), sel.RecoveryListFiles.end(), -1) == sel.RecoveryListFiles.end());
        QVERIFY(ToBrowser(sel, server, false));
        TfRecoveryMaster* w = RecoveryMaster();
        QTreeWidget* tree = qobject_cast<TfrmFTPFiles*>(w->PageForms[mpFTPFiles].data())->vstFiles;
        QStringList inTree;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) inTree << tree->topLevelItem(i)->text(0);
        QCOMPARE(inTree, expected + QStringList{QString::fromStdString(ShortenFileName(fixtures::LongChineseName()))});
        QStringList listed;
        TfrmFTPClient* browser = Browser(w);
        for (int i = 1; i < browser->lvFiles->topLevelItemCount(); ++i) listed << browser->lvFiles->topLevelItem(i)->text(0);
        QCOMPARE(listed, expected);
    }

    void fileCutShortArrivesWithTheBytesThatExistAndTheRunGoesOn() {
        // The image cut inside "Big upload.bin", whose data lie after every other file's.
        const QString whole = tmp.filePath("fat32.img"), cut = tmp.filePath("cut.img");
        const QByteArray image = Contents(whole), big = Contents(bigSource);
        const qsizetype at = image.indexOf(big.left(4096));
        QVERIFY(at > 0);
        {
            QFile f(cut);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(image.left(at + 300000));
        }
        MountAndAnalyse(cut.toStdString());
        struct TRemount {
            QString image;
            ~TRemount() { MountAndAnalyse(image.toStdString()); }
        } remount{whole};
        const QString root = tmp.filePath("cutroot");
        QVERIFY(QDir().mkpath(root));
        FtpServer server(root.toStdString(), kUser, kPassword);
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        QVERIFY(ToBrowser(Selection({"/Big upload.bin", "/README.txt", "/DOCS"}), server, false));
        QVERIFY(Upload());
        TfrmFTPFinalAction* up = Uploader(RecoveryMaster());
        QVERIFY(!up->FinalSuccess());
        // The first file arrives with the bytes that exist; the run goes on with the others.
        const QByteArray got = Contents(root + "/Big upload.bin");
        QVERIFY(got.size() > 0 && got.size() < big.size());
        QVERIFY(big.startsWith(got));
        for (const char* p : {"/README.txt", "/DOCS/NESTED/deep file.dat", "/DOCS/Report 2024 final.bin"})
            QCOMPARE(Contents(root + p), Contents(Source(p)));
        const std::vector<std::string> log = up->LogLines();
        QVERIFY(LogHas(log, Fmt(SaveAccountText(7), std::string("/Big upload.bin"), int64_t(got.size()),
                                int64_t(big.size()))));
        QCOMPARE(ClosingLine(up), SaveAccountText(10));
        QCOMPARE(up->Account().Incomplete, 1);
        QCOMPARE(up->Account().Failed, 0);
        QCOMPARE(log.back(), std::string("Incomplete: /Big upload.bin"));
    }

    // A card copied short inside DCIM's chain, DCIM chosen: the photos whose entries are in the
    // copy arrive, and DCIM is named with the cause and counted failed.
    void folderCutShortIsNamedFailed() {
        const QString dir = tmp.filePath("cutfolder");
        QCOMPARE(fixtures::MakeCutFolderCard(dir.toStdString(), 1), 0);
        MountAndAnalyse((dir + "/cutfolder.img").toStdString());
        struct TRemount {
            QString image;
            ~TRemount() { MountAndAnalyse(image.toStdString()); }
        } remount{tmp.filePath("fat32.img")};
        int listed = 0;
        for (int k = 0; k < Files.Count(); ++k) listed += PathOf(k).starts_with("/DCIM/P") ? 1 : 0;
        QVERIFY(listed >= 14);
        const QString root = tmp.filePath("cutfolderroot");
        QVERIFY(QDir().mkpath(root));
        FtpServer server(root.toStdString(), kUser, kPassword);
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        QVERIFY(ToBrowser(Selection({"/DCIM"}), server, false));
        QVERIFY(Upload());
        TfrmFTPFinalAction* up = Uploader(RecoveryMaster());
        QVERIFY(!up->FinalSuccess());
        const std::vector<std::string> log = up->LogLines();
        const bool named = std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("DCIM\" could not be read: ") != std::string::npos && l.find("is cut short") != std::string::npos;
        });
        QVERIFY(named);
        QCOMPARE(up->Account().Saved, listed);
        QCOMPARE(up->Account().Failed, 1);
        QCOMPARE(QDir(root + "/DCIM").entryList(QDir::Files).size(), listed);
    }

    void refusedListingAsksAndKeepsTheServersFile() {
        // The server stores files in DOCS but refuses to list it: whether a found file's name
        // is taken there cannot be checked, so the listing's failure is said and the file is
        // asked about; the server's own file keeps its bytes.
        const QString root = tmp.filePath("unlistedroot");
        QVERIFY(QDir().mkpath(root + "/DOCS"));
        {
            QFile f(root + "/DOCS/Report 2024 final.bin");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the server's own file");
        }
        FtpServer server(root.toStdString(), kUser, kPassword, {"--refuse-listing", "DOCS"});
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        answers = {{"Report 2024 final.bin", rrRename}};
        QVERIFY(ToBrowser(Selection({"/DOCS"}), server, false));
        QVERIFY(Upload());
        TfrmFTPFinalAction* up = Uploader(RecoveryMaster());
        QCOMPARE(asked, QStringList{"Report 2024 final.bin"});
        QCOMPARE(Contents(root + "/DOCS/Report 2024 final.bin"), QByteArray("the server's own file"));
        // Renamed as answered; the files of the sub-folder, which lists, go as usual.
        QCOMPARE(Contents(root + "/DOCS/Report 2024 final (2).bin"), Contents(Source("/DOCS/Report 2024 final.bin")));
        QCOMPARE(Contents(root + "/DOCS/NESTED/deep file.dat"), Contents(Source("/DOCS/NESTED/deep file.dat")));
        const std::vector<std::string> log = up->LogLines();
        const std::string said = Fmt(SaveAccountText(14), std::string("/DOCS"), std::string("\x01"));
        const std::string head = said.substr(0, said.find("\x01"));
        QVERIFY2(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; }),
                 head.c_str());
        QVERIFY(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind(head, 0) == 0 && l.find(SaveAccountText(21)) != std::string::npos && l.find("RETR") == std::string::npos;
        }));
        QCOMPARE(up->Account().Failed, 0);
        QCOMPARE(up->Account().Skipped, 0);

        // Skipped when so answered: still nothing replaced, and counted.
        CloseWizard();
        asked.clear();
        answers.clear();
        QVERIFY(ToBrowser(Selection({"/DOCS"}), server, false));
        QVERIFY(Upload());
        up = Uploader(RecoveryMaster());
        QVERIFY(asked.contains("Report 2024 final.bin"));
        QCOMPARE(Contents(root + "/DOCS/Report 2024 final.bin"), QByteArray("the server's own file"));
        QVERIFY(up->Account().Skipped >= 1);
    }

    void fileWhoseSizeCannotBeReadFailsAndSendsNothing() {
        // A chosen file leaves the found-file list before the upload: its size cannot be read,
        // so nothing is stored for it and it counts as failed; the others go.
        const QString root = tmp.filePath("goneroot");
        QVERIFY(QDir().mkpath(root));
        FtpServer server(root.toStdString(), kUser, kPassword);
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        const size_t before = Files.List.size();
        TFileInfo info = Files.List[size_t(Entry("/README.txt"))].FileInfo;
        info.strName = "vanishing.txt";
        TMainSelection sel = Selection({"/README.txt"});
        sel.RecoveryListFiles.push_back(AddEntry(info, fcRootDir));
        struct TRemove {
            size_t from;
            ~TRemove() { RemoveEntriesFrom(from); }
        } remove{before};
        QVERIFY(ToBrowser(sel, server, false));
        RemoveEntriesFrom(before);
        QVERIFY(Upload());
        TfrmFTPFinalAction* up = Uploader(RecoveryMaster());
        QVERIFY(!up->FinalSuccess());
        QVERIFY(!QFileInfo::exists(root + "/vanishing.txt"));
        QCOMPARE(Contents(root + "/README.txt"), Contents(Source("/README.txt")));
        QVERIFY(LogHas(up->LogLines(), Fmt(SaveAccountText(12), std::string("/vanishing.txt"), SaveAccountText(13))));
        QCOMPARE(up->Account().Saved, 1);
        QCOMPARE(up->Account().Failed, 1);
        QCOMPARE(up->Account().FailedNames, std::vector<std::string>{"/vanishing.txt"});
    }

    void hostileListingStaysInsideAndDeletesOnlyWhatItNamed() {
        const QString root = tmp.filePath("hostileroot");
        for (const char* d : {"/evil/sub", "/x"}) QVERIFY(QDir().mkpath(root + d));
        auto write = [](const QString& path, const QByteArray& data) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        };
        QVERIFY(write(root + "/evil/ok.txt", "ok"));
        QVERIFY(write(root + "/evil/sub/inner.txt", "inner"));
        QVERIFY(write(root + "/x/victim.txt", "victim"));
        QVERIFY(write(root + "/up.txt", "up"));
        const QString log = tmp.filePath("hostile.log");
        FtpServer server(root.toStdString(), kUser, kPassword, {"--hostile", "--log", log.toStdString()});
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        QVERIFY(ToBrowser(Selection({"/README.txt"}), server, false));
        TfRecoveryMaster* w = RecoveryMaster();
        TfrmFTPClient* browser = Browser(w);

        // Inside the folder: only its real entries and the names that stand for themselves.
        QVERIFY(browser->OpenRow("evil"));
        QStringList shown;
        for (int r = 0; r < browser->lvFiles->topLevelItemCount(); ++r)
            shown << browser->lvFiles->topLevelItem(r)->text(0);
        shown.sort();
        QCOMPARE(shown, QStringList({"..", "caf%E9.txt", "loop", "ok.txt", "sub"}));
        browser->OpenRow("..");
        QCOMPARE(browser->CurrentDir(), std::string("/"));

        // Downloading the folder writes below the chosen folder only.
        const QString local = tmp.filePath("download/here");
        QVERIFY(QDir().mkpath(local));
        browser->OnAskFolder = [local] { return local.toStdString(); };
        browser->SelectRows({"evil"});
        browser->actSave->trigger();
        QCOMPARE(Tree(tmp.filePath("download")),
                 QStringList({"here", "here/evil", "here/evil/ok.txt", "here/evil/sub", "here/evil/sub/inner.txt"}));
        QCOMPARE(Contents(local + "/evil/sub/inner.txt"), QByteArray("inner"));

        // Deleting the folder sends deletes for its own listed entries only.
        QFile::remove(log);
        browser->SelectRows({"evil"});
        browser->actDelete->trigger();
        QVERIFY(QFileInfo::exists(root + "/x/victim.txt"));
        QVERIFY(QFileInfo::exists(root + "/up.txt"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            const QByteArray cmd = (space < 0 ? line : line.left(space)).toUpper();
            const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1);
            if (cmd == "CWD") QVERIFY2(!arg.trimmed().isEmpty(), line.constData());
            if (cmd == "DELE" || cmd == "RMD") {
                static const QList<QByteArray> named = {"/evil", "/evil/ok.txt", "/evil/sub", "/evil/sub/inner.txt",
                                                        "/evil/loop"};
                QVERIFY2(named.contains(arg) || (arg.startsWith("/evil/caf") && !arg.mid(6).contains('/')),
                         line.constData());
            }
        }
    }

    // A whole drive goes up without the folder for the results of a deep analysis that
    // every analysed drive carries while it is empty: no empty folder is made on the server
    // and the file tree of the upload shows no row for it. Runs last: it adds the drive's
    // root and that folder to the found entries.
    void wholeDriveLeavesOutTheEmptyDeepAnalysisFolder() {
        const QString root = tmp.filePath("ftproot-drive");
        QVERIFY(QDir().mkpath(root));
        FtpServer server(root.toStdString(), kUser, kPassword);
        if (!server.Ok()) QSKIP("python3-pyftpdlib missing");
        TFileInfo info;
        TFiles::ClearInfo(info, 0);
        info.blnFolder = true;
        info.FirstCluster = fcRootDir;
        info.strName = "img";
        Files.List.push_back(TFile{-1, info});  // the drive's root, as the folder tree adds it
        const int drive = Files.Count() - 1;
        Files.AddDeepAnalyseDir(0, true);  // what every analysis of a drive in the tree ends with
        TMainSelection sel;
        sel.RecoveryListFiles.push_back(drive);
        QVERIFY(ToBrowser(sel, server, false));
        TfRecoveryMaster* w = RecoveryMaster();
        auto* files = qobject_cast<TfrmFTPFiles*>(w->PageForms[mpFTPFiles].data());
        QVERIFY(files->vstFiles->findItems(QStringLiteral("Deep Analysis"), Qt::MatchContains | Qt::MatchRecursive).isEmpty());
        QVERIFY(!files->vstFiles->findItems(QStringLiteral("README.txt"), Qt::MatchRecursive).isEmpty());
        QVERIFY(Upload());
        QVERIFY(Uploader(w)->FinalSuccess());
        const QStringList tree = Tree(root);
        QVERIFY2(tree.filter(QStringLiteral("Deep Analysis")).isEmpty(), qPrintable(tree.join('\n')));
        QVERIFY2(!tree.filter(QRegularExpression(QStringLiteral("(^|/)README\\.txt$"))).isEmpty(), qPrintable(tree.join('\n')));
    }
};

QTEST_MAIN(TestFtpUpload)
#include "tst_ftp_upload.moc"
