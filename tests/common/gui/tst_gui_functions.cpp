// Screen depth, system colours and the hosts the common services install.
#include <QApplication>
#include <QPalette>
#include <QTest>

#include "common/gui/uGuiFunctions.h"
#include "common/gui/uProgress.h"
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
};

QTEST_MAIN(TestGuiFunctions)
#include "tst_gui_functions.moc"
