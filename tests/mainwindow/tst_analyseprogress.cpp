// The analysis-progress window and the deep-analysis prompt on their own: the bar's rules,
// Cancel answered either way, the run started once per showing, the found count, and the
// prompt's file-type filter.
#include <QtTest>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include <cmath>

#include "common/e_uLanguage.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSignatures.h"
#include "mainwindow/uAnalyseProgress.h"
#include "mainwindow/uDeepAnalyseMessage.h"
#include "mainwindow/uMain.h"

class TestAnalyseProgress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LoadLanguage("English"); }

    void barFollowsTheProgressOnlyWhileShown() {
        TfAnalyseProgress w;
        w.OnRunAnalyse = [](int) {};
        w.SetAnalyseProgress(0.5);
        QCOMPARE(w.pgMain->value(), 0);  // hidden: nothing changes
        w.show();
        w.tmrRunCode.stop();
        struct {
            double in;
            int pos;
            const char* hint;
        } table[] = {{0.456, 45, "45%"}, {0.459, 45, "45%"}, {1.5, 100, "100%"}, {-0.2, 0, "0%"},
                     {0.3, 30, "30%"}, {std::nan(""), 0, "0%"}};
        for (const auto& t : table) {
            w.SetAnalyseProgress(t.in);
            QCOMPARE(w.pgMain->value(), t.pos);
            QCOMPARE(w.pgMain->toolTip(), QString::fromLatin1(t.hint));
        }
        w.hide();
    }

    void runsOnceAndCancelAsksFirst() {
        TfAnalyseProgress w;
        int runs = 0, pumpsAfterStop = 0;
        TPromptResult answer = TPromptResult::Cancel;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return answer; };
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        w.OnRunAnalyse = [&](int d) {
            QCOMPARE(d, 7);
            ++runs;
            IsAnalysing = true;
            Files.FoundCount = 0;
            // Showing again while the run timer waits must not restart it. The run goes on
            // for rounds of at least 10 ms each (the hint's timer needs them to come round),
            // as many as it takes on a busy machine, until answered OK at the 60th.
            int round = 0;
            while (IsAnalysing && round < 1000) {
                ++round;
                if (round == 5) Files.FoundCount = 1234;
                if (round == 40) w.btnCancel->click();   // answered Cancel: the run goes on
                if (round == 60) {
                    QVERIFY(IsAnalysing);
                    QVERIFY(w.lblFilesFound->isVisible());
                    QVERIFY(w.lblFilesFound->text().contains(QStringLiteral("1")));
                    answer = TPromptResult::Ok;
                    w.btnCancel->click();  // answered OK: the flag clears
                }
                if (!IsAnalysing) ++pumpsAfterStop;
                ProcessMessages();
                QThread::msleep(10);
            }
        };
        w.aDriveNumber = 7;
        w.exec();
        QCOMPARE(runs, 1);
        QVERIFY(!IsAnalysing);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.lblFilesFound->isVisible());
        QCOMPARE(w.pgMain->value(), 0);
        OnPrompt = nullptr;
        OnProcessMessages = nullptr;
        Files.FoundCount = 0;
    }

    void startIfInactiveDoesNotRestart() {
        QTimer t;
        t.setInterval(60000);
        StartIfInactive(t);
        QTRY_VERIFY(t.remainingTime() < 59990);  // some time has run off it
        const int left = t.remainingTime();
        StartIfInactive(t);
        QVERIFY(t.remainingTime() <= left);
    }

    // Chooses types on the prompt's file-type page and ticks exactly the given extensions.
    static void ChooseTypes(TfrmMasterFileTypes* page, const std::vector<std::string>& exts) {
        page->rbFileTypes->click();
        page->btnClearSelection->click();
        QStandardItemModel* m = page->FileTypesModel;
        for (int g = 0; g < m->rowCount(); ++g)
            for (int t = 0; t < m->item(g)->rowCount(); ++t) {
                QStandardItem* type = m->item(g)->child(t);
                const std::string ext = ShortFileTypes[size_t(type->data(TfrmMasterFileTypes::TypeIndexRole).toInt())].Ext;
                for (const std::string& e : exts)
                    if (QString::fromStdString(e).compare(QString::fromStdString(ext), Qt::CaseInsensitive) == 0)
                        m->setData(type->index(), Qt::Checked, Qt::CheckStateRole);
            }
    }

    void deepPromptFiltersByTheChosenTypes() {
        TfDeepAnalyseMessage p;
        p.show();
        // All files: every type, also those not offered in the list.
        QVERIFY(p.frmMasterFileTypes->rbAllFiles->isChecked());
        p.btnOkClick();
        for (const char* ext : {".jpg", ".rm", ".rmi", ".swf", ".mid"}) QVERIFY(p.CanFileBeAdded(ext));
        // Chosen types: only the ticked ones, whatever their case.
        p.show();
        ChooseTypes(p.frmMasterFileTypes, {".JPG", ".MID"});
        p.btnOkClick();
        QVERIFY(p.CanFileBeAdded(".jpg"));
        QVERIFY(p.CanFileBeAdded(".mid"));
        QVERIFY(!p.CanFileBeAdded(".png"));
        QVERIFY(!p.CanFileBeAdded(".rm"));
        // Types chosen with none ticked: a warning, and the prompt stays open.
        p.show();
        int warnings = 0;
        OnPrompt = [&](TPromptKind k, TPromptButtons, const std::string&, const std::string&) {
            warnings += k == TPromptKind::Warning;
            return TPromptResult::Ok;
        };
        ChooseTypes(p.frmMasterFileTypes, {});
        p.btnOkClick();
        QCOMPARE(warnings, 1);
        QVERIFY(p.isVisible());
        // Showing again starts from all files with every type ticked.
        p.hide();
        p.show();
        QVERIFY(p.frmMasterFileTypes->rbAllFiles->isChecked());
        int unticked = 0;
        QStandardItemModel* m = p.frmMasterFileTypes->FileTypesModel;
        for (int g = 0; g < m->rowCount(); ++g) {
            unticked += m->item(g)->checkState() != Qt::Checked;
            for (int t = 0; t < m->item(g)->rowCount(); ++t) unticked += m->item(g)->child(t)->checkState() != Qt::Checked;
        }
        QVERIFY(m->rowCount() > 0);
        QCOMPARE(unticked, 0);
        OnPrompt = nullptr;
    }
};

QTEST_MAIN(TestAnalyseProgress)
#include "tst_analyseprogress.moc"
