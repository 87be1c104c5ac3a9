// The information panel: remaining time and its paused clock, the progress bar during a
// recovery, the picture area of a photo, a picture's size whole in every language, fitting
// the row panels, and the descriptions of one file, several files, a folder and several
// drives.
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QtTest>
#include <cstdlib>
#include <utility>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "gui/uSystemIcons.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uStatusBar.h"

class TestStatusBar : public QObject {
    Q_OBJECT

    static void Texts(TfrStatusBar& sb) {
        for (int i = 0; i < 41; ++i) sb.Texts[size_t(i)] = "t" + std::to_string(i);
        sb.Texts[8] = "Found: %s";
        sb.Texts[30] = "%s objects selected";
        sb.Texts[38] = "Remaining:";
        sb.Texts[39] = "Estimating...";
    }
    static int AddFile(const std::string& name, bool folder, int64_t size, double modified, double created) {
        TFileInfo fi;
        TFiles::ClearInfo(fi, 0);
        fi.strName = name;
        fi.blnFolder = folder;
        fi.aSize = size;
        fi.TimeStamp.dtModified = modified;
        fi.TimeStamp.dtCreated = created;
        fi.FirstCluster = 100 + Files.Count();
        return Files.Add(fi, fcRootDir);
    }
    // The leftmost and rightmost columns of a label's drawn text in the bar's coordinates,
    // read from the label's picture ({-1, -1} when nothing is drawn).
    static std::pair<int, int> Ink(QLabel* l, QWidget* bar) {
        const QImage img = l->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb bg = img.pixel(img.width() - 1, 0) == img.pixel(0, 0) ? img.pixel(0, 0) : img.pixel(0, img.height() - 1);
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y) {
                const QRgb p = img.pixel(x, y);
                if (std::abs(qGray(p) - qGray(bg)) > 60) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        if (first < 0) return {-1, -1};
        const double ratio = double(img.width()) / std::max(1, l->width());
        const int at = l->mapTo(bar, QPoint(0, 0)).x();
        return {at + int(first / ratio), at + int(last / ratio) + 1};
    }
    // While one lives, the language files are read from the source tree; Load starts a
    // language there (its texts and its reading direction). English again at the end.
    struct TLanguageOfSource {
        QByteArray AppDir = qgetenv("DAVENSIL_APP_DIR");
        TLanguageOfSource() { qputenv("DAVENSIL_APP_DIR", qgetenv("DAVENSIL_SOURCE_DIR")); }
        ~TLanguageOfSource() {
            qputenv("DAVENSIL_APP_DIR", AppDir);
            QApplication::setLayoutDirection(Qt::LeftToRight);
            LoadLanguage("English");
            LoadFormTexts("English");
        }
        TLanguageOfSource(const TLanguageOfSource&) = delete;
        TLanguageOfSource& operator=(const TLanguageOfSource&) = delete;
        bool Load(const QString& Language) {
            if (!LoadLanguage(Language.toStdString()) || !LoadFormTexts(Language.toStdString())) return false;
            QApplication::setLayoutDirection(Language == QLatin1String("Arabic") ? Qt::RightToLeft : Qt::LeftToRight);
            return true;
        }
    };
    // The bar's texts in the language loaded.
    static void LanguageTexts(TfrStatusBar& sb) {
        for (size_t i = 0; i < sb.Texts.size(); ++i) sb.Texts[i] = Txt(StatusBar, i);
    }
    static QStringList Rows(const TfrStatusBar& sb) {
        QStringList out;
        for (const TStatusItem& it : sb.StatusItems) out << QString::fromStdString(it.sCaption + "|" + it.sValue);
        return out;
    }

private slots:
    void init() {
        Files = TFiles{};
        Folders = TFolders{};
        Drives = TDrives{};
        IsAnalysing = IsRecovering = IsSearching = false;
        CurrentViewCategory = vcFiles;
        Settings = TSettings{};
        e_General[6] = "Folder";
        e_General[5] = "File";
        e_General[7] = "%s file";
        e_General[1] = "KB";
        e_General[0] = "bytes";
        TDriveInfo d;
        d.DriveType = dtFixedVolume;
        d.Caption = "Disk";
        Drives.List.push_back(d);
        Drives.Current = 0;
    }

    void remainingTime_data() {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("below 0.5 %") << qint64(100) << 0.004 << QString();
        QTest::newRow("half way") << qint64(100) << 0.5 << QString("0:01:40");
        QTest::newRow("a tenth") << qint64(60) << 0.1 << QString("0:09:00");
        // 25 hours stay 25 hours (no wrap at a day).
        QTest::newRow("25 hours") << qint64(3600) << (1.0 / 26.0) << QString("25:00:00");
        QTest::newRow("done") << qint64(100) << 1.0 << QString("0:00:00");
    }
    void remainingTime() {
        QFETCH(qint64, elapsed);
        QFETCH(double, position);
        QFETCH(QString, text);
        std::string t;
        QCOMPARE(RemainingTimeText(elapsed, position, t), !text.isEmpty());
        if (!text.isEmpty()) QCOMPARE(QString::fromStdString(t), text);
    }

    // A modal window during the analysis stops the clock; nested ones count once.
    void pausedClock() {
        TfrStatusBar sb;
        Texts(sb);
        double now = 1000;
        sb.Now = [&] { return now; };
        sb.StartAnalyse(-1);
        sb.tmrTimeRemainingTimer();
        QVERIFY(sb.lblTimeRemainingValue->isHidden());
        QCOMPARE(sb.lblTimeRemainingCaption->text(), QString("Estimating..."));
        now += 50;
        sb.TimePause();
        sb.TimePause();
        now += 30;
        sb.TimeContinue();
        now += 500;  // still inside the outer dialog
        sb.TimeContinue();
        now += 50;
        QVERIFY(sb.tmrTimeRemaining->isActive());
        sb.SetAnalyseProgress(0.5);
        sb.tmrTimeRemainingTimer();
        QCOMPARE(sb.lblTimeRemainingCaption->text(), QString("Remaining:"));
        QCOMPARE(sb.lblTimeRemainingValue->text(), QString("0:01:40"));  // 100 s counted, 530 s paused
        sb.StopAnalyse();
        QVERIFY(sb.pnStatus->isHidden());
        QCOMPARE(sb.pgProgress->value(), 0);
    }

    void progressDuringRecovery() {
        TfrStatusBar sb;
        int titles = 0;
        sb.OnUpdateMainTitle = [&](int) { ++titles; };
        sb.SetAnalyseProgress(0.25);
        QCOMPARE(sb.pgProgress->value(), 25);
        QCOMPARE(sb.pgProgress->toolTip(), QString("25%"));
        sb.SetAnalyseProgress(0.251);  // same bar position: nothing changes
        QCOMPARE(titles, 1);
        IsRecovering = true;
        sb.SetAnalyseProgress(0.75);
        QCOMPARE(sb.pgProgress->value(), 25);
        sb.SetAnalyseProgress(7);
        QCOMPARE(sb.AnalysePosition, 1.0);
        IsRecovering = false;
    }

    void photoArea_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("area");
        QTest::newRow("800 x 600") << 800 << 600 << 53;
        QTest::newRow("30 x 20") << 30 << 20 << 48;
        QTest::newRow("wide") << 4000 << 100 << 100;
        QTest::newRow("tall") << 100 << 4000 << 48;
    }
    void photoArea() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, area);
        QCOMPARE(PhotoAreaWidth(w, h), area);
    }

    void photoResolutionRow() {
        TfrStatusBar sb;
        Texts(sb);
        const int f = AddFile("photo.png", false, 5000, 0, 0);
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        fl.AddFilesToList(-1, -1, false, true, true);
        THintContext c;
        c.NodeNumber = f;  // a folder node: no row selected, the node described
        sb.ChangeHint(c);
        QCOMPARE(sb.StatusItems[size_t(sb.PhotoResolutionPos)].sValue, std::string("t36"));
        QImage img(800, 600, QImage::Format_RGB32);
        img.fill(Qt::red);
        sb.SetPhotoPreview(img);
        QCOMPARE(sb.StatusItems[size_t(sb.PhotoResolutionPos)].sValue, std::string("800 x 600"));
        QCOMPARE(sb.pnImage->width(), 53 + sb.imgIcon->x() + 8);
    }

    // A picture's size is shown whole in every language, beside a caption cut short when
    // the two do not fit: the texts of the language files (the longest sizes, the words
    // shown before the size is known and when it cannot be), measured in the font the
    // label has, whatever fonts the machine has.
    void pictureSizeFitsInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("value");  // 0 reading, 1 cannot be shown, 2 the largest size
        for (const char* language : {"English", "Arabic", "Russian"})
            for (const auto& [name, value] : {std::pair{"reading", 0}, std::pair{"cannot be shown", 1}, std::pair{"65535 x 65535", 2}})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(language), QLatin1String(name))))
                    << QString::fromLatin1(language) << value;
    }
    void pictureSizeFitsInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(int, value);
        TLanguageOfSource shown;
        QVERIFY(shown.Load(language));
        TfrStatusBar sb;
        LanguageTexts(sb);
        QVERIFY(!Txt(StatusBar, 35).empty() && !Txt(StatusBar, 41).empty());
        const int f = AddFile("photo.png", false, 5000, 0, 0);
        THintContext c;
        c.NodeNumber = f;
        sb.ChangeHint(c);
        const int r = sb.PhotoResolutionPos;
        QVERIFY(r >= 2 && r < 8);
        if (value == 1) sb.SetPhotoPreview(QImage());
        else if (value == 2) sb.SetPhotoPreview(QImage(), QSize(65535, 65535));
        const QString whole = QString::fromStdString(sb.StatusItems[size_t(r)].sValue);
        QCOMPARE(whole, QString::fromStdString(value == 0 ? Txt(StatusBar, 36) : value == 1 ? Txt(StatusBar, 41) : "65535 x 65535"));
        QLabel* v = sb.arValues[size_t(r)];
        QLabel* cap = sb.arCaptions[size_t(r)];
        QVERIFY(!v->isHidden());
        QCOMPARE(v->text(), whole);
        QVERIFY2(v->fontMetrics().horizontalAdvance(whole) <= v->width(),
                 qPrintable(QStringLiteral("%1 pixels in %2").arg(v->fontMetrics().horizontalAdvance(whole)).arg(v->width())));
        // Both labels within their panel, side by side; a caption cut short tells itself whole.
        QVERIFY(v->x() >= 0 && v->x() + v->width() <= v->parentWidget()->width());
        QVERIFY(cap->x() >= 0 && cap->x() + cap->width() <= v->parentWidget()->width());
        QVERIFY(cap->x() + cap->width() <= v->x() || v->x() + v->width() <= cap->x());
        QVERIFY(cap->fontMetrics().horizontalAdvance(cap->text()) <= cap->width());
        if (cap->text() != QString::fromStdString(Txt(StatusBar, 35)))
            QCOMPARE(cap->toolTip(), QString::fromStdString(Txt(StatusBar, 35)));
    }

    // A disk this user may not read: its hint (how to get access, as root or as another
    // user) shows whole over the panels after the type, word-wrapped, in every language,
    // right to left in Arabic; the rows after it keep their panels.
    void notReadableHintShowsWhole_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"English", "Russian", "Arabic"}) QTest::newRow(language) << QString(language);
    }
    void notReadableHintShowsWhole() {
        QFETCH(QString, language);
        TLanguageOfSource shown;
        QVERIFY(shown.Load(language));
        Drives = TDrives{};
        TDriveInfo d;
        d.DriveType = dtFixedDisk;
        d.Caption = "Disk 2";
        d.NoAccess = true;
        d.SectorsCount = 4000;
        d.BytesPerSector = 512;
        d.Serial = "SN-1";
        Drives.List.push_back(d);
        Drives.Current = 0;
        TFileInfo fi;
        TFiles::ClearInfo(fi, 0);
        fi.FirstCluster = fcRootDir;
        fi.blnFolder = true;
        fi.strName = d.Caption;
        Files.List.push_back(TFile{-1, fi});
        for (const int text : {38, 40}) {
            TfrStatusBar sb;
            LanguageTexts(sb);
            sb.resize(1024, sb.height());
            sb.show();
            THintContext c;
            c.NodeNumber = Files.Count() - 1;
            sb.ChangeHint(c);
            const QString hint = QString::fromStdString(Drives.NoAccessHint(0));
            QVERIFY(!hint.isEmpty());
            if (text != (hint == QString::fromStdString(Txt(e_Drives, 40)) ? 40 : 38)) {
                // The other user's hint, in the same place.
                sb.ClearInfo();
                sb.AddInfo(d.Caption);
                sb.AddInfo(Drives.GetDriveTypeCaption(0));
                sb.AddWideInfo(Txt(e_Drives, size_t(text)));
                sb.CheckPanelsVisible();
            }
            QLabel* l = sb.lblWideInfo;
            QVERIFY(l->isVisible());
            QCOMPARE(l->text(), QString::fromStdString(Txt(e_Drives, size_t(text))));
            QVERIFY2(l->heightForWidth(l->width()) <= l->height(),
                     qPrintable(QStringLiteral("%1 px of %2: %3").arg(l->heightForWidth(l->width())).arg(l->height()).arg(l->text())));
            QVERIFY(l->toolTip().isEmpty());
            // Within the bar, over no other row's text.
            QVERIFY(sb.rect().contains(l->geometry()));
            for (int r = 0; r < 8; ++r) {
                const QRect row(sb.arCaptions[size_t(r)]->mapTo(&sb, QPoint(0, 0)), sb.arCaptions[size_t(r)]->size());
                if (!sb.arCaptions[size_t(r)]->text().isEmpty() && sb.arCaptions[size_t(r)]->isVisible())
                    QVERIFY2(!row.intersects(l->geometry()), qPrintable(sb.arCaptions[size_t(r)]->text()));
            }
        }
    }

    // The rightmost panels go first; rows 0 and 1 always stay.
    void panelsFit_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("panels");
        QTest::newRow("wide") << 1200 << 4;
        QTest::newRow("three") << 56 + 14 + 192 + 2 * 240 << 3;
        QTest::newRow("two") << 56 + 14 + 192 + 240 + 10 << 2;
        QTest::newRow("narrow") << 100 << 1;
    }
    void panelsFit() {
        QFETCH(int, width);
        QFETCH(int, panels);
        QCOMPARE(VisibleInfoPanels(width, 56), panels);
        TfrStatusBar sb;
        sb.resize(width, sb.height());
        sb.CheckPanelsVisible();
        for (int k = 0; k < 4; ++k) QCOMPARE(!sb.pnInfo[size_t(k)]->isHidden(), k < panels);
    }

    void descriptions() {
        TfrStatusBar sb;
        Texts(sb);
        const int folder = AddFile("docs", true, 0, 0, 0);
        const int a = AddFile("a.txt", false, 2048, 45000.5, 45000.5);
        const int b = AddFile("b.txt", false, 1024, 45000.5, 45000.5);
        const int c = AddFile("c.txt", false, 1024, 45001.5, 45000.5);
        Q_UNUSED(folder);
        TfrFileList fl;
        fl.ChangeViewCategory(vcFiles);
        TFileInfo root;
        TFiles::ClearInfo(root, 0);
        root.FirstCluster = fcRootDir;
        root.blnFolder = true;
        root.strName = "Disk";
        Files.List.push_back(TFile{-1, root});
        const int rootFile = Files.Count() - 1;
        fl.AddFilesToList(rootFile, -1, false, true, true);
        THintContext ctx;
        ctx.FileList = &fl;
        ctx.NodeNumber = 3;  // some folder's file number
        // Two files with equal modified times: one date.
        fl.SelectItem(a);
        fl.ListView()->selectionModel()->select(fl.Model()->index(int(std::find_if(fl.ShownItems.begin(), fl.ShownItems.end(), [&](const TShownItem& i) { return i.FileNumber == b; }) - fl.ShownItems.begin()), 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sb.ChangeHint(ctx);
        QStringList rows = Rows(sb);
        QCOMPARE(rows.value(0), QString("2 objects selected|"));
        QVERIFY(rows.value(1).startsWith("t32 "));
        QVERIFY(!rows.value(2).contains(" - "));
        // Different modified times: earliest - latest.
        fl.SelectItem(a);
        fl.ListView()->selectionModel()->select(fl.Model()->index(int(std::find_if(fl.ShownItems.begin(), fl.ShownItems.end(), [&](const TShownItem& i) { return i.FileNumber == c; }) - fl.ShownItems.begin()), 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sb.ChangeHint(ctx);
        QVERIFY(Rows(sb).value(2).startsWith("t20|"));
        QVERIFY(Rows(sb).value(2).contains(" - "));
        // No row selected, a folder node: name, type, state and the number of rows.
        fl.SelectItem(-1);
        ctx.NodeNumber = rootFile;
        Files.List[size_t(rootFile)].FileInfo.FirstCluster = 5;  // an ordinary folder now
        sb.ChangeHint(ctx);
        rows = Rows(sb);
        QCOMPARE(rows.value(0), QString("Disk|"));
        QCOMPARE(rows.value(1), QString("Folder|"));
        QVERIFY(rows.contains("t22|t23"));
        QVERIFY(rows.contains("t29|4"));
        // A search shows its heading whatever is selected.
        IsSearching = true;
        ctx.SearchingText = "  abc ";
        sb.ChangeHint(ctx);
        QCOMPARE(Rows(sb), (QStringList{"t5|", "Found: 0|"}));
        IsSearching = false;
        // A recovery: one row.
        IsRecovering = true;
        sb.ChangeHint(ctx);
        QCOMPARE(Rows(sb), (QStringList{"t3|"}));
        IsRecovering = false;
    }

    // Several drives: sizes and free sizes summed, the file system when common; a physical
    // disk among volumes drops the free total.
    void severalDrives() {
        TfrStatusBar sb;
        Texts(sb);
        Drives = TDrives{};
        auto volume = [](const char* caption, int64_t sectors, int64_t free, int32_t type) {
            TDriveInfo d;
            d.DriveType = type;
            d.DriveSystem = dsFAT32;
            d.Caption = caption;
            d.SectorsCount = sectors;
            d.BytesPerSector = 512;
            d.aFreeSize = free;
            Drives.List.push_back(d);
            const int n = Drives.Count() - 1;
            TFileInfo fi;
            TFiles::ClearInfo(fi, n);
            fi.FirstCluster = fcRootDir;
            fi.blnFolder = true;
            fi.strName = caption;
            Files.List.push_back(TFile{-1, fi});
            return Files.Count() - 1;
        };
        const int a = volume("A", 1000, 100000, dtFixedVolume);
        const int b = volume("B", 2000, 200000, dtFixedVolume);
        TfrFileList fl;
        fl.ChangeViewCategory(vcDrives);
        fl.AddDrivesToList(a);
        // The drives view puts group rows above the drives: find B's row among them.
        int rowB = -1;
        for (size_t r = 0; r < fl.ShownItems.size(); ++r)
            if (fl.ShownItems[r].FileNumber == b) rowB = int(r);
        QVERIFY(rowB >= 0);
        fl.ListView()->selectionModel()->select(fl.Model()->index(rowB, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        THintContext ctx;
        ctx.FileList = &fl;
        ctx.NodeNumber = -4;
        sb.ChangeHint(ctx);
        QStringList rows = Rows(sb);
        QCOMPARE(rows.value(0), QString("2 objects selected|"));
        QVERIFY(rows.contains("t33|"));
        QVERIFY(rows.contains(QString::fromStdString("t34|" + FormatFileSize(300000))));
        QVERIFY(rows.contains(QString::fromStdString("t32|" + FormatFileSize(3000 * 512))));
        QCOMPARE(sb.StatusItems[2].iSize, int64_t(3000 * 512));
        QCOMPARE(sb.StatusItems[2].iFreeSize, int64_t(300000));
        // With a physical disk among them, no free total and no bar.
        volume("Disk", 4000, 0, dtFixedDisk);
        fl.Clear();
        fl.AddDrivesToList(a);
        fl.ListView()->selectAll();
        sb.ChangeHint(ctx);
        rows = Rows(sb);
        QCOMPARE(rows.value(0), QString("3 objects selected|"));
        QVERIFY(!rows.contains("t33|"));
        for (const QString& r : rows) QVERIFY(!r.startsWith("t34|"));
    }

    // A text wider than its label is cut short with an ellipsis, fits the label and shows
    // whole as the label's hint, in either reading direction.
    void longTextIsCut_data() {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void longTextIsCut() {
        QFETCH(bool, rtl);
        QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        TfrStatusBar sb;
        const std::string longText(400, 'W');
        const int r = sb.AddInfo("Caption", longText);
        QCOMPARE(r, 0);
        sb.AddInfo("c", "short");
        sb.AddInfo("Operating system:", "Debian GNU/Linux 12 (bookworm)");
        sb.AddInfo("Total size:", "512 MB (536,870,912 bytes)");
        sb.AddInfo(rtl ? "\xD8\xA7\xD9\x84\xD8\xAD\xD8\xAC\xD9\x85:" : "c2", "short");
        const QChar ellipsis(0x2026);
        const auto fitted = [&](QLabel* l, const QString& whole) {
            QVERIFY2(l->text().endsWith(ellipsis), qPrintable(l->text()));
            QVERIFY(whole.startsWith(l->text().chopped(1)));
            QVERIFY(l->fontMetrics().horizontalAdvance(l->text()) <= l->width());
            QCOMPARE(l->toolTip(), whole);
        };
        fitted(sb.arCaptions[0], QString::fromStdString("Caption " + longText));
        fitted(sb.arValues[2], QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        fitted(sb.arValues[3], QStringLiteral("512 MB (536,870,912 bytes)"));
        QCOMPARE(sb.arCaptions[2]->text(), QStringLiteral("Operating system:"));
        QCOMPARE(sb.arValues[4]->text(), QStringLiteral("short"));
        QVERIFY(sb.arValues[4]->toolTip().isEmpty());
        sb.ReplaceInfo(9, "x", "y", 0, 0);  // beyond the rows: ignored
        QCOMPARE(int(sb.StatusItems.size()), 5);
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Right to left the bar reads from its right edge: the picture stands there, each row's
    // caption at the right of its panel and its value to the caption's left, a blank apart;
    // left to right the same, mirrored.
    void readingDirection_data() {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void readingDirection() {
        QFETCH(bool, rtl);
        QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        {
            QWidget window;
            auto* sb = new TfrStatusBar(&window);
            window.resize(1000, sb->height());
            sb->setGeometry(0, 0, 1000, sb->height());
            window.show();
            sb->ChangeIcon(IconFile);
            sb->AddInfo("a.txt");
            sb->AddInfo("File");
            sb->AddInfo(rtl ? "\xD8\xA7\xD9\x84\xD8\xAD\xD8\xAC\xD9\x85:" : "Size:", "2 KB");
            sb->AddInfo(rtl ? "\xD8\xA7\xD9\x84\xD8\xAA\xD8\xB9\xD8\xAF\xD9\x8A\xD9\x84:" : "Modified:", "2/29/2024");
            sb->CheckPanelsVisible();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The picture: at the leading edge.
            QWidget* picture = sb->imgIcon;
            const int x = picture->mapTo(sb, QPoint(0, 0)).x();
            if (rtl) QVERIFY2(x + picture->width() > 1000 - 80, qPrintable(QString::number(x)));
            else QVERIFY2(x < 80, qPrintable(QString::number(x)));
            for (int r : {2, 3}) {
                QLabel* c = sb->arCaptions[size_t(r)];
                QLabel* v = sb->arValues[size_t(r)];
                QVERIFY(v->isVisible());
                // Where each text is drawn, read from the labels' pictures: a Latin value
                // ("2 KB") in a right-to-left bar stands by its caption too.
                const auto [cLeft, cRight] = Ink(c, sb);
                const auto [vLeft, vRight] = Ink(v, sb);
                QVERIFY(cLeft >= 0 && vLeft >= 0);
                if (rtl) {
                    QVERIFY2(vRight <= cLeft - 2 && vRight >= cLeft - 14,
                             qPrintable(QStringLiteral("value ends at %1, caption starts at %2").arg(vRight).arg(cLeft)));
                } else {
                    QVERIFY2(vLeft >= cRight + 2 && vLeft <= cRight + 14,
                             qPrintable(QStringLiteral("caption ends at %1, value starts at %2").arg(cRight).arg(vLeft)));
                }
            }
        }
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    void thumbnailBar() {
        TfrStatusBar sb;
        sb.resize(1000, sb.height());
        int aborts = 0;
        sb.OnThumbnailsAbort = [&] { ++aborts; };
        sb.ThumbnailStart();
        QVERIFY(!sb.pnThumbnails->isHidden());
        sb.ThumbnailProgress(0.42);
        QCOMPARE(sb.pgThumbnails->value(), 42);
        QCOMPARE(sb.pgThumbnails->toolTip(), QString("42%"));
        sb.sbtnThumbnailsAbort->click();
        QCOMPARE(aborts, 1);
        sb.ThumbnailStop();
        QVERIFY(sb.pnThumbnails->isHidden());
    }
};

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
