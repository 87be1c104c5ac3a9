// Screen depth, system colours, the hosts the common services install, and left-to-right runs
// in a right-to-left interface.
#include <QApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QPalette>
#include <QTest>
#include <QTextLayout>

#include <memory>

#include "gui/uGuiFunctions.h"
#include "gui/uProgress.h"
#include "gui/uQtText.h"
#include "gui/uTextOrder.h"
#include "common/e_uLanguage.h"
#include "common/e_uDateTime.h"
#include "common/uFunctions.h"
#include "engine/e_uGeneral.h"

// Text laid out in one line as a right-to-left paragraph, the way the views lay it out.
std::unique_ptr<QTextLayout> LaidOutRightToLeft(const QString& Text) {
    auto layout = std::make_unique<QTextLayout>(Text);
    QTextOption o;
    o.setTextDirection(Qt::RightToLeft);
    layout->setTextOption(o);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return layout;
}

class TestGuiFunctions : public QObject {
    Q_OBJECT

private slots:
    void coloursFollowThePalette() {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        p.setColor(QPalette::WindowText, QColor(0, 0, 0));
        QApplication::setPalette(p);
        QCOMPARE(GetLightWindowColor(), 0x7A7A7Au);   // 2.5 % of 256 = 6.4, rounds to 6
        QCOMPARE(GetDarkWindowColor(), 0x737373u);    // 5 % = 12.8, rounds to 13
        QCOMPARE(GetLightWindowTextColor(), 0x4D4D4Du);
        QVERIFY(GetColorDepth() > 0);
    }

    void installsTheHosts() {
        OnRunProgress = nullptr;
        OnOpenDocument = nullptr;
        InstallCommonHosts(nullptr);
        QVERIFY(bool(OnRunProgress));
        QVERIFY(bool(OnOpenDocument));
        QVERIFY(fProgress);
        // A missing document is ignored without a failure.
        OpenDocument("/nonexistent/help/index.htm");
    }

    // Dates in the file list and the status bar take the interface language's forms and
    // month names, and numbers, where the environment names no locale of the user's (as
    // here), its marks between digit groups and before decimals (Arabic, whose dates keep
    // Latin digits, keeps the Latin marks with them); the names of file types come from the
    // MIME database in that language.
    void datesAndTypeNamesFollowTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("dateTime");  // format "c"
        QTest::addColumn<QString>("month");     // format "d mmmm yyyy"
        QTest::addColumn<QString>("jpeg");      // the name of the type of ".jpg"
        QTest::addColumn<QString>("count");     // 20971520
        QTest::addColumn<QString>("size");      // 22.87 with two decimals
        QTest::newRow("English") << "English" << QString::fromUtf8("2/29/2024 1:05:09 PM") << "29 February 2024"
                                 << "JPEG image" << "20,971,520" << "22.87";
        QTest::newRow("Russian") << "Russian" << QString::fromUtf8("29.02.2024 13:05:09")
                                 << QString::fromUtf8("29 февраля 2024") << QString::fromUtf8("Изображение JPEG")
                                 << QString::fromUtf8("20\u00A0971\u00A0520") << "22,87";
        QTest::newRow("Arabic") << "Arabic" << QString::fromUtf8("29\u200F/2\u200F/2024 1:05:09 م")
                                << QString::fromUtf8("29 فبراير 2024") << QString::fromUtf8("صورة JPEG") << "20,971,520"
                                << "22.87";
    }
    void datesAndTypeNamesFollowTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, dateTime);
        QFETCH(QString, month);
        QFETCH(QString, jpeg);
        QFETCH(QString, count);
        QFETCH(QString, size);
        const TFormatSettings before = FormatSettings;
        ApplyLanguageLocale(language.toStdString());
        const double date = EncodeDateTime(2024, 2, 29, 13, 5, 9);
        QCOMPARE(QString::fromStdString(FormatFileDate("c", date)), dateTime);
        QCOMPARE(QString::fromStdString(FormatFileDate("d mmmm yyyy", date)), month);
        QCOMPARE(QString::fromStdString(FormatNumber(20971520)), count);
        QCOMPARE(QString::fromStdString(FormatFloatShort(22.87, 15, 2, false)), size);
        QCOMPARE(QString::fromStdString(FormatFileSize(23981000)).left(5), size);
        if (!QFile::exists(QStringLiteral("/usr/share/mime/image/jpeg.xml")))
            QSKIP("the shared MIME database is not installed");
        QCOMPARE(QMimeDatabase().mimeTypeForName(QStringLiteral("image/jpeg")).comment(), jpeg);
        ApplyLanguageLocale("English");
        FormatSettings = before;
    }

    // In a right-to-left interface a name, a path or a year range keeps its own order where
    // Qt lays it out right to left: "$AttrDef" is not shown as "AttrDef$", "?herry.txt" not as
    // "herry.txt?", "00001.jpg" not as "jpg.00001", the About line's years not as "2026-2009".
    void leftToRightRunsKeepTheirOrderInRightToLeftText_data() {
        QTest::addColumn<QString>("sentence");  // %1 stands for the run; empty: the run alone
        QTest::addColumn<QString>("run");       // the part whose characters must read left to right
        for (const char* name : {"$AttrDef", "?herry.txt", "00001.jpg", "/home/user/out/", "report (2).doc", "1.5 GB"})
            QTest::addRow("%s", name) << QString() << QString::fromUtf8(name);
        QTest::addRow("a name inside a sentence") << QString::fromUtf8("تعذّر فتح الناسخ %1") << QStringLiteral("/dev/sr0/");
    }
    void leftToRightRunsKeepTheirOrderInRightToLeftText() {
        QFETCH(QString, sentence);
        QFETCH(QString, run);
        const bool before = IsRightToLeft;
        IsRightToLeft = true;
        const QString text = sentence.isEmpty() ? LtrRun(run)
                                                : sentence.arg(QString::fromStdString(LtrRunText(run.toStdString())));
        // The marks are added only in a right-to-left interface.
        QVERIFY(LtrRun(run).size() > run.size());
        const std::unique_ptr<QTextLayout> layout = LaidOutRightToLeft(text);
        const QTextLine line = layout->lineAt(0);
        IsRightToLeft = before;
        QVERIFY(line.isValid());
        const int from = int(text.indexOf(run));
        QVERIFY(from >= 0);
        // Each character stands left of the one after it.
        for (int i = from; i + 1 < from + run.size(); ++i)
            QVERIFY2(line.cursorToX(i) < line.cursorToX(i + 1),
                     qPrintable(QStringLiteral("\"%1\": %2 at %3, %4 at %5")
                                    .arg(run, text.at(i)).arg(line.cursorToX(i)).arg(text.at(i + 1)).arg(line.cursorToX(i + 1))));
        // Left to right, the same text is as it was.
        IsRightToLeft = false;
        QCOMPARE(LtrRun(run), run);
        QCOMPARE(QString::fromStdString(LtrRunText(run.toStdString())), run);
        IsRightToLeft = before;
    }

    void aboutLineKeepsItsYearsInArabic() {
        QVERIFY(LoadLanguage("Arabic"));
        const QString text = QString::fromStdString(Txt(s_About, 2));
        LoadLanguage("English");
        QVERIFY(text.contains(QStringLiteral("2009-2026")));
        const std::unique_ptr<QTextLayout> layout = LaidOutRightToLeft(text);
        const QTextLine line = layout->lineAt(0);
        const int at = int(text.indexOf(QStringLiteral("2009")));
        const int later = int(text.indexOf(QStringLiteral("2026")));
        const int name = int(text.indexOf(QStringLiteral("Tolvar")));
        QVERIFY(line.cursorToX(at) < line.cursorToX(later));
        QVERIFY(line.cursorToX(later) < line.cursorToX(name));
    }

    // Numbered names go by their numbers' values in every language, the C locale's too.
    void numberedNamesGoByValue_data() {
        QTest::addColumn<QString>("locale");
        for (const char* l : {"en", "ru", "ar", "C"}) QTest::newRow(l) << QString::fromLatin1(l);
    }
    void numberedNamesGoByValue() {
        QFETCH(QString, locale);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const struct {
            const char *a, *b;
            int sign;
        } pairs[] = {
            {"Disk 2 (1 MB)", "Disk 10 (1 MB)", -1}, {"Disk 10 (1 MB)", "Disk 9 (1 MB)", 1},
            {"sdb2", "sdb10", -1},                   {"loop17", "LOOP2", 1},
            {"Disk 1 (1 MB)", "disk 1 (1 MB)", 0},   {"\xd0\x94\xd0\xb8\xd1\x81\xd0\xba 3", "\xd0\x94\xd0\xb8\xd1\x81\xd0\xba 12", -1},
            {"Card", "Disk 1", -1},
        };
        for (const auto& p : pairs) {
            const int c = CompareNumberedTexts(std::string(p.a), std::string(p.b));
            QVERIFY2((c > 0) - (c < 0) == p.sign, qPrintable(QStringLiteral("%1 / %2: %3").arg(QString::fromUtf8(p.a), QString::fromUtf8(p.b)).arg(c)));
        }
        QLocale::setDefault(before);
    }
};

QTEST_MAIN(TestGuiFunctions)
#include "tst_gui_functions.moc"
