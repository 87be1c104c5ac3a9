// The partition-recovery wizard's analysis-type page in English, Russian and Arabic: each
// check box shows its whole caption (they were cut to a fixed width short of the box and its
// gap, so that in Russian the NTFS and FAT boxes read the same), on a page as narrow as the
// wizard's on a 800x600 screen.
#include <QCheckBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <cstdlib>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "wizard/uPartRecMasterPages.h"

class TestPartRecCaptions : public QObject {
    Q_OBJECT
    QTemporaryDir work_;
    int image_ = -1;

private slots:
    void initTestCase() {
        setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 1);
        QVERIFY(work_.isValid());
        const QString path = work_.filePath(QStringLiteral("blank.img"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(16 * 1024 * 1024));
        f.close();
        QVERIFY(Drives.Mount(path.toStdString()));
        image_ = Drives.Count() - 1;
    }

    void boxesShowTheirWholeCaptions_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("Russian") << "Russian";
        QTest::newRow("Arabic") << "Arabic";
    }
    void boxesShowTheirWholeCaptions() {
        QFETCH(QString, language);
        QVERIFY(LoadLanguage(language.toStdString()));
        QWidget window;
        window.setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        auto* v = new QVBoxLayout(&window);
        auto* page = new TfrmPartRecMasterAnalyseType(&window);
        v->addWidget(page);
        window.resize(560, 380);
        page->PrepareInfo(image_);
        page->rbFull->setChecked(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(page->cbNTFS->text(), QString::fromStdString(Txt(MasterAnalyseType, 12)));
        QCOMPARE(page->cbFAT->text(), QString::fromStdString(Txt(MasterAnalyseType, 13)));
        for (QCheckBox* b : {page->cbNTFS, page->cbFAT, page->cbDeep}) {
            QVERIFY(!b->text().isEmpty());
            // The box, the style's gap and the whole caption fit the box's width, and the box
            // stands inside the page.
            const int need = b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                             b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b) +
                             b->fontMetrics().horizontalAdvance(b->text());
            QVERIFY2(b->width() >= need, qPrintable(QStringLiteral("%1: %2 < %3").arg(b->text()).arg(b->width()).arg(need)));
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
            const QRect at(b->mapTo(page, QPoint(0, 0)), b->size());
            QVERIFY2(page->rect().contains(at), qPrintable(b->text()));
        }
        LoadLanguage("English");
    }
};

QTEST_MAIN(TestPartRecCaptions)
#include "tst_partrec_captions.moc"
