// Sizes under the user's number format: under C, German, French, Russian and Arabic locales
// (built with localedef into the test's own folder, as the machine may lack them) the window
// writes every size with one decimal mark and digit groups only in its whole part, in the
// texts it shows: the Computer list's "free of" tile, the information panel's "Total size:"
// and "Size:", the wizard's "Selected files: ... (total size: ...)" and "Space available:".
// The settings file and an analysis-information file written under German read back the
// same under C, and the other way round.
//
// Each row runs this program once more under its locale (LC_ALL, LANG and LOCPATH set, as a
// user's session sets them), so that the window library takes the locale from the
// environment at its start as it does for the program. The rows' second runs leave the
// process's numeric locale as the window library set it: what the window shows must not
// depend on the program resetting it.
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/e_uLanguage.h"
#include "common/uSettingVars.h"
#include "engine/dai_fixture.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "engine/uSaveAnalysisInfo.h"
#include "gui/uMasterChooseDrive.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uStartup.h"
#include "mainwindow/uStatusBar.h"
#include "wizard/ClickDrive.h"
#include "wizard/uMasterFileOptions.h"
#include "wizard/uMasterResult.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/uSaveOptions.h"

using namespace mainformtest;

namespace {

// Set in the environment of a row's second run: the step it takes ("window", "write" or
// "read") and, for the saved files, their folder.
constexpr char kStepVariable[] = "DAVENSIL_NUMBER_LOCALE_STEP";
constexpr char kFolderVariable[] = "DAVENSIL_NUMBER_LOCALE_FOLDER";

// The card the window mounts: 1,023.5 MiB (sparse) with two files of 1,040,100 and 1,536
// bytes; the stick in the device table: a volume of 2,048,512 sectors (1,000.25 MiB).
constexpr int64_t kCardBytes = 1073217536;
constexpr int64_t kBigBytes = 1040100;
constexpr int64_t kHalfBytes = 1536;
constexpr int64_t kStickSectors = 2048512;

QString Step() { return qEnvironmentVariable(kStepVariable); }

// The text without the marks that set the reading direction (a right-to-left interface puts
// them around numbers).
QString Unmarked(QString Text) {
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{061C}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return Text.remove(marks);
}

// Every number written before a unit of size in Text ("1.015,72" of "1.015,72 KB"): digits
// with whatever marks stand between them.
QStringList SizeNumbers(const QString& Text) {
    QStringList units;
    for (size_t u = 0; u <= 4; ++u) units << QRegularExpression::escape(QString::fromStdString(Txt(e_General, u)));
    const QRegularExpression size(QStringLiteral("([0-9](?:[0-9.,\\x{00A0}\\x{202F}\\x{2009}\\x{066B}\\x{066C} ]*[0-9])?) (?:%1)(?![\\w])")
                                      .arg(units.join(QLatin1Char('|'))),
                                  QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (auto it = size.globalMatch(Unmarked(Text)); it.hasNext();) out << it.next().captured(1);
    return out;
}

// How a locale writes a size's number: its decimal mark and the marks it may put between
// groups of three digits.
struct TNumberFormat {
    QString Decimal;
    QStringList Groups;
};

// Number as Format writes it: one to three digits, then groups of three after one of the
// group marks, then at most one decimal mark with one or two digits. The plain value
// ("1015.72") comes back, empty when Number is not so written.
QString PlainValue(const QString& Number, const TNumberFormat& Format) {
    QStringList groups;
    for (const QString& g : Format.Groups) groups << QRegularExpression::escape(g);
    const QRegularExpression form(QStringLiteral("^([0-9]{1,3}(?:(?:%1)[0-9]{3})*)(?:%2([0-9]{1,2}))?$")
                                      .arg(groups.join(QLatin1Char('|')), QRegularExpression::escape(Format.Decimal)));
    const QRegularExpressionMatch m = form.match(Number);
    if (!m.hasMatch()) return QString();
    QString whole = m.captured(1);
    for (const QString& g : Format.Groups) whole.remove(g);
    return m.captured(2).isEmpty() ? whole : whole + QLatin1Char('.') + m.captured(2);
}

// Checks that every size in Text is written in Format and that the sizes are Expected (the
// patterns of their plain values, "1015\\.72"; an empty one stands for any value), in order.
QString SizesWrong(const QString& What, const QString& Text, const TNumberFormat& Format, const QStringList& Expected) {
    const QStringList numbers = SizeNumbers(Text);
    if (numbers.size() != Expected.size())
        return QStringLiteral("%1 \"%2\": %3 sizes, not %4").arg(What, Text).arg(numbers.size()).arg(Expected.size());
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const QString plain = PlainValue(numbers[i], Format);
        if (plain.isEmpty()) return QStringLiteral("%1 \"%2\": \"%3\" is not written in the locale's format").arg(What, Text, numbers[i]);
        if (!Expected[i].isEmpty() && !QRegularExpression(QRegularExpression::anchoredPattern(Expected[i])).match(plain).hasMatch())
            return QStringLiteral("%1 \"%2\": \"%3\" is not %4").arg(What, Text, numbers[i], Expected[i]);
    }
    return QString();
}

// The value of the information panel's row whose caption is Caption; empty when none.
QString PanelValue(TfMain& Form, const std::string& Caption) {
    for (const TStatusItem& it : Form.frStatusBar->StatusItems)
        if (it.sCaption == Caption) return QString::fromStdString(it.sValue);
    return QString();
}

// The values the settings file is written with (each differs from its default).
void SetWrittenSettings(TSettings& S) {
    S.Main.Left = -5;
    S.Main.Top = 7;
    S.Main.Width = 1024;
    S.Main.TreeWidth = 300;
    S.FileList.ColumnWidths = {11, 12, 13, 14, 15, 16};
    S.HexViewer = {1, 2, 3, 4, true, false, true};
    S.Master_Recovery.Path = "/home/user/1,5 GB and 2.5 GB";
    S.Master_Recovery.UnknownSymbols = "#";
    S.Find.Text = "1.234,56";
    S.Find.SizeAtLeast = 2;
    S.Find.SizeSpecify = 1500;
}

}  // namespace

class TestNumberLocales : public QObject {
    Q_OBJECT
    QTemporaryDir locales;

    // Builds Name ("de_DE.UTF-8") with localedef into the test's own folder; C.UTF-8 is the C
    // library's own. Empty when built, else why not.
    QString BuildLocale(const QString& Name) {
        if (Name.startsWith(QLatin1String("C."))) return QString();
        const QString folder = locales.filePath(Name);
        if (QFileInfo::exists(folder + QStringLiteral("/LC_NUMERIC"))) return QString();
        const QString source = Name.section(QLatin1Char('.'), 0, 0);
        if (!QFileInfo::exists(QStringLiteral("/usr/share/i18n/locales/") + source))
            return QStringLiteral("the locale sources of %1 are not installed (Debian package locales)").arg(source);
        QProcess p;
        p.start(QStringLiteral("localedef"), {QStringLiteral("-i"), source, QStringLiteral("-f"), QStringLiteral("UTF-8"), folder});
        if (!p.waitForFinished(180000)) return QStringLiteral("localedef did not run or end: ") + p.errorString();
        // localedef ends with status 1 on warnings about the sources; the locale is made all the same.
        if (!QFileInfo::exists(folder + QStringLiteral("/LC_NUMERIC")))
            return QStringLiteral("localedef made no %1: %2").arg(Name, QString::fromLocal8Bit(p.readAllStandardError()));
        return QString();
    }

    // Runs this program's Function:Row under Locale with Step (and Folder) in the environment;
    // fails with the run's output when it does not pass.
    void RunUnder(const QString& Locale, const QString& Function, const QString& Step, const QString& Folder = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_NUMERIC", "LC_MESSAGES", "LC_TIME", "LC_CTYPE", "LANGUAGE"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LOCPATH"), locales.path());
        env.insert(QStringLiteral("LC_ALL"), Locale);
        env.insert(QStringLiteral("LANG"), Locale);
        env.insert(QString::fromLatin1(kStepVariable), Step);
        if (!Folder.isEmpty()) env.insert(QString::fromLatin1(kFolderVariable), Folder);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(), {Function + QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag())});
        const bool ended = p.waitForFinished(900000);
        const QString output = QString::fromLocal8Bit(p.readAll());
        if (!ended) p.kill();
        QVERIFY2(ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QStringLiteral("the run under %1 (%2) failed:\n%3").arg(Locale, Step, output.right(4000))));
        // A step that skipped has shown nothing.
        QVERIFY2(!output.contains(QLatin1String("SKIP   :")), qPrintable(output.right(4000)));
    }

    // The window part of a row, run under its locale.
    void ShowSizes(const TNumberFormat& Format) {
        QTemporaryDir runtime, work;
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        // The interface language as the program settles it at its start (the locale's when its
        // texts are there, else English).
        const std::string language = SettleInterfaceLanguage();
        QVERIFY(LoadMasterTexts(language));
        const QString mount = work.filePath(QStringLiteral("stick-mount"));
        QVERIFY(Sh(work.path(), QStringLiteral(
            "export MTOOLS_SKIP_CHECK=1 PATH=$PATH:/usr/sbin:/sbin; mkdir -p stick-mount out && "
            "truncate -s %1 card.img && mkfs.fat -F 32 -n CARD card.img >/dev/null && "
            "head -c %2 /dev/urandom > Big.bin && head -c %3 /dev/urandom > Half.txt && "
            "mcopy -i card.img Big.bin Half.txt ::/ && "
            "truncate -s $(( (2048 + %4) * 512 )) devices/stick.img && "
            "mkfs.fat -F 32 --offset 2048 -n STICK devices/stick.img %5 >/dev/null")
                                          .arg(kCardBytes).arg(kBigBytes).arg(kHalfBytes).arg(kStickSectors).arg(kStickSectors / 2)));
        QFile manifest(work.filePath(QStringLiteral("devices/devices.ini")));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write(QStringLiteral("[sdb]\nkind=disk\nfile=stick.img\nremovable=1\nmodel=Fixture Stick\n\n"
                                      "[sdb1]\nkind=volume\nparent=sdb\npartition=1\nstart=2048\nsize=%1\nmount=%2\n")
                           .arg(kStickSectors).arg(mount).toUtf8());
        manifest.close();

        auto form = OpenMainForm();
        QVERIFY(form);
        QCOMPARE(form->ViewCategory, vcDrives);
        QStringList wrong;
        const auto check = [&](const QString& what, const QString& text, const QStringList& expected) {
            const QString w = SizesWrong(what, text, Format, expected);
            if (!w.isEmpty()) wrong << w;
        };

        // The Computer list: the stick's tile says how much of its 1,000.25 MB is free (the
        // free space of the folder it is mounted on).
        int stick = -1;
        for (int d = 0; d < Drives.Count(); ++d)
            if (Drives.List[size_t(d)].MountPoint == mount.toStdString()) stick = d;
        QVERIFY2(stick >= 0, "the stick is listed");
        QString tile;
        QAbstractItemModel* list = form->FileListFrame->Model();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (int r = 0; r < list->rowCount(); ++r) {
                                         const int f = list->index(r, 0).data(TFileListModel::FileNumberRole).toInt();
                                         if (!Files.IsWrongNumber(f) && Files.List[size_t(f)].FileInfo.aDriveNumber == stick)
                                             tile = list->index(r, 0).data(TFileListModel::TileLastRole).toString();
                                     }
                                     return !tile.isEmpty();
                                 }()),
                                 30000);
        // "%s free of %s": two sizes (a tile without the free space would hold one).
        check(QStringLiteral("the stick's tile"), tile, {QString(), QStringLiteral("1000\\.25")});

        // The card mounted: its row is the chosen one, and the panel gives its total size (what
        // its file system takes of the 1,023.5 MiB).
        const int root = MountImage(*form, work.filePath(QStringLiteral("card.img")));
        QVERIFY(root > 0);
        const int rootFile = FT().Data(root);
        const int card = Files.List[size_t(rootFile)].FileInfo.aDriveNumber;
        const std::string totalSize = Txt(form->frStatusBar->Texts, 12);
        form->FileListFrame->SelectItem(rootFile);
        QTRY_VERIFY_WITH_TIMEOUT(!PanelValue(*form, totalSize).isEmpty(), 30000);
        check(QString::fromStdString(totalSize), PanelValue(*form, totalSize), {QStringLiteral("1023\\.[0-9]+")});

        // Opened, its big file chosen in the Details view: the panel gives its size.
        QVERIFY(OpenNode(*form, root));
        form->SelectNode(root);
        QTRY_COMPARE(form->SelectedFolder, root);
        form->actView[vsDetails]->trigger();
        int big = -1;
        for (int i = 0; i < Files.Count(); ++i)
            if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String("Big.bin"), Qt::CaseInsensitive) == 0)
                big = i;
        QVERIFY2(big >= 0, "the card's big file was found");
        form->FileListFrame->SelectItem(big);
        const std::string size = Txt(form->frStatusBar->Texts, 31);
        QTRY_VERIFY_WITH_TIMEOUT(!PanelValue(*form, size).isEmpty(), 30000);
        check(QString::fromStdString(size), PanelValue(*form, size), {QStringLiteral("1015\\.72")});

        // The wizard on the card: every file, both chosen on the result page, then the saving
        // folder's page.
        QString selected, available;
        bool acting = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfRecoveryMaster* w = RecoveryMaster();
            if (!w->isVisible() || acting || w->IsRunning()) return;
            if (clock.elapsed() > 300000) {
                w->reject();
                return;
            }
            acting = true;
            // Each step from its own event, so that this poll goes on while a step runs.
            QTimer::singleShot(0, this, [&, w] {
                const auto next = [w] {
                    if (w->btnNext->isEnabled()) w->btnNext->click();
                };
                switch (w->ActivePage()) {
                case mpChooseDrive:
                    if (w->frmMasterChooseDrive->DriveNumber() != card) ClickDrive(w->frmMasterChooseDrive, card);
                    else next();
                    break;
                case mpFileOptions:
                    for (QCheckBox* b : {w->frmMasterFileOptions->cbDeletedOnly, w->frmMasterFileOptions->cbSize})
                        if (b->isChecked()) b->click();
                    next();
                    break;
                case mpResult: {
                    TfrmMasterResult* r = w->frmMasterResult;
                    if (r->Model->rowCount() < 2) break;
                    r->actSelectAll->trigger();
                    selected = r->lblInfo->text();
                    next();
                    break;
                }
                case mpSaveOptions:
                    if (w->frmSaveOptions->edPath->text() != work.filePath(QStringLiteral("out")))
                        w->frmSaveOptions->edPath->setText(work.filePath(QStringLiteral("out")));
                    available = w->frmSaveOptions->lblSpaceAvailable->text();
                    if (!available.isEmpty()) w->reject();
                    break;
                default:
                    next();
                    break;
                }
                acting = false;
            });
        });
        poll.start();
        form->CheckActionsEnabled();
        QVERIFY(form->actMaster->isEnabled());
        form->actMaster->trigger();
        poll.stop();
        QVERIFY2(!selected.isEmpty(), "the wizard's result page was reached");
        QVERIFY2(!available.isEmpty(), "the wizard's saving-folder page was reached");
        check(QStringLiteral("the result page"), selected, {QStringLiteral("1017\\.22")});
        check(QStringLiteral("the saving-folder page"), available, {QString()});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

private slots:
    // One row for each number format: the locale, its decimal mark and its group marks (French
    // and Russian group with a no-break space, narrow or not, as the locale data's version
    // has it; Arabic, whose own digits the program does not show, keeps the Latin marks).
    void sizeTextsFollowTheUsersNumberFormat_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("C") << "C.UTF-8" << "." << QStringList{QStringLiteral(",")};
        QTest::newRow("German") << "de_DE.UTF-8" << "," << QStringList{QStringLiteral(".")};
        QTest::newRow("French") << "fr_FR.UTF-8" << "," << QStringList{QString(QChar(0x202F)), QString(QChar(0x00A0))};
        QTest::newRow("Russian") << "ru_RU.UTF-8" << "," << QStringList{QString(QChar(0x202F)), QString(QChar(0x00A0))};
        QTest::newRow("Arabic") << "ar_EG.UTF-8" << "." << QStringList{QStringLiteral(",")};
    }
    void sizeTextsFollowTheUsersNumberFormat() {
        QFETCH(QString, locale);
        QFETCH(QString, decimal);
        QFETCH(QStringList, groups);
        if (Step().isEmpty()) {
            if (const QString why = BuildLocale(locale); !why.isEmpty()) QSKIP(qPrintable(why));
            RunUnder(locale, QString::fromLatin1(QTest::currentTestFunction()), QStringLiteral("window"));
            return;
        }
        QCOMPARE(qEnvironmentVariable("LC_ALL"), locale);
        ShowSizes({decimal, groups});
    }

    // The settings file and an analysis-information file written under one locale read back
    // under the other with the same values.
    void savedFilesReadTheSameUnderAnotherLocale_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("reader");
        QTest::newRow("German, then C") << "de_DE.UTF-8" << "C.UTF-8";
        QTest::newRow("C, then German") << "C.UTF-8" << "de_DE.UTF-8";
    }
    void savedFilesReadTheSameUnderAnotherLocale() {
        QFETCH(QString, writer);
        QFETCH(QString, reader);
        if (Step().isEmpty()) {
            for (const QString& locale : {writer, reader})
                if (const QString why = BuildLocale(locale); !why.isEmpty()) QSKIP(qPrintable(why));
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            const QString function = QString::fromLatin1(QTest::currentTestFunction());
            RunUnder(writer, function, QStringLiteral("write"), folder.path());
            if (QTest::currentTestFailed()) return;
            RunUnder(reader, function, QStringLiteral("read"), folder.path());
            return;
        }
        QCOMPARE(qEnvironmentVariable("LC_ALL"), Step() == QLatin1String("write") ? writer : reader);
        const QDir folder(qEnvironmentVariable(kFolderVariable));
        qputenv("DAVENSIL_APP_DIR", folder.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("HOME", folder.path().toLocal8Bit());
        QVERIFY(folder.mkpath(QStringLiteral("config")));
        const std::string image = folder.filePath(QStringLiteral("image.dd")).toStdString();
        const std::string dai = folder.filePath(QStringLiteral("results.dai")).toStdString();
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        if (Step() == QLatin1String("write")) {
            SetWrittenSettings(Settings);
            QVERIFY(SaveSettings());
            QFile zeros(QString::fromStdString(image));
            QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.write(QByteArray(4096, '\0')) == 4096);
            zeros.close();
            MakeAnalysedLists(image);
            QVERIFY(SaveAnalysisInfo.Save(dai, false));
            return;
        }
        Settings = TSettings();
        LoadSettings();
        TSettings expected;
        SetWrittenSettings(expected);
        QCOMPARE(Settings.Main.Left, expected.Main.Left);
        QCOMPARE(Settings.Main.Top, expected.Main.Top);
        QCOMPARE(Settings.Main.Width, expected.Main.Width);
        QCOMPARE(Settings.Main.TreeWidth, expected.Main.TreeWidth);
        QVERIFY(Settings.FileList.ColumnWidths == expected.FileList.ColumnWidths);
        QCOMPARE(Settings.HexViewer.Width, expected.HexViewer.Width);
        QCOMPARE(Settings.HexViewer.Height, expected.HexViewer.Height);
        QCOMPARE(Settings.Master_Recovery.Path, expected.Master_Recovery.Path);
        QCOMPARE(Settings.Master_Recovery.UnknownSymbols, expected.Master_Recovery.UnknownSymbols);
        QCOMPARE(Settings.Find.Text, expected.Find.Text);
        QCOMPARE(Settings.Find.SizeAtLeast, expected.Find.SizeAtLeast);
        QCOMPARE(Settings.Find.SizeSpecify, expected.Find.SizeSpecify);

        MakeAnalysedLists(image);
        const std::vector<TFile> written = Files.List;
        const TDriveInfo drive = Drives.List[1];
        ResetEngineLists();
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        QVERIFY(SaveAnalysisInfo.Load(dai, false));
        QCOMPARE(Drives.Count(), 1);
        const TDriveInfo& d = Drives.List[0];
        QCOMPARE(d.DefaultSectorsCount, drive.DefaultSectorsCount);
        QCOMPARE(d.BytesPerSector, drive.BytesPerSector);
        QVERIFY(d.FATInfo.FATTable == drive.FATInfo.FATTable);
        // The root pseudo entry is not kept; the others come back in order.
        QCOMPARE(Files.List.size(), written.size() - 1);
        for (size_t i = 1; i < written.size(); ++i) {
            const TFileInfo& a = written[i].FileInfo;
            const TFileInfo& b = Files.List[i - 1].FileInfo;
            QCOMPARE(b.strName, a.strName);
            QCOMPARE(b.aSize, a.aSize);
            QCOMPARE(b.TimeStamp.dtModified, a.TimeStamp.dtModified);
            QCOMPARE(b.TimeStamp.dtCreated, a.TimeStamp.dtCreated);
            QVERIFY(b.FirstClusters == a.FirstClusters);
        }
        ResetEngineLists();
    }
};

QTEST_MAIN(TestNumberLocales)
#include "tst_number_locales.moc"
