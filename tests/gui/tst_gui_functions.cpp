// Screen depth, system colours and the hosts the common services install.
#include <QApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QPalette>
#include <QTest>

#include "gui/uGuiFunctions.h"
#include "gui/uProgress.h"
#include "common/e_uDateTime.h"
#include "common/uFunctions.h"
#include "engine/e_uGeneral.h"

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
    // month names, and numbers its marks between digit groups and before decimals (Arabic,
    // whose dates keep Latin digits, keeps the Latin marks with them); the names of file
    // types come from the MIME database in that language.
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
};

QTEST_MAIN(TestGuiFunctions)
#include "tst_gui_functions.moc"
