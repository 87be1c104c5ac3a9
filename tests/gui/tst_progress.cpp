// The modal progress window: runs a job after it shows, reports fractions, asks before it
// cancels and closes only when the job has returned.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/e_uLanguage.h"
#include "gui/uProgress.h"
#include "engine/e_uGeneral.h"

// Drives the shared window fProgress through RunWithProgress, which takes a caption, a job and a
// cancel callback. Jobs record what they see of the window while it is up, and the test slots
// compare those records after the call returns. initTestCase must come first, since it installs
// the window and the message hook the other slots use.
class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        OnProcessMessages = [] { QCoreApplication::processEvents(); };
        // Both texts are set before the window is installed, because the button's caption is
        // compared with e_Controls[1] straight afterwards.
        e_Message[4] = "Stop?";
        e_Controls[1] = "Cancel";
        InstallProgressHost(nullptr);
        QVERIFY(fProgress);
        QCOMPARE(fProgress->btnCancel->text(), QString("Cancel"));
    }

    void runsTheJobOnceAndReportsFractions() {
        int calls = 0;
        bool visibleInJob = false;
        QStringList labels;
        QList<int> bars;
        const bool finished = RunWithProgress(
            "Saving",
            [&](const TProgressOnProgressChanged& progress) {
                ++calls;
                visibleInJob = fProgress->isVisible();
                QCOMPARE(fProgress->lblInfo->text(), QString("Saving"));
                // Fractions are cut, not rounded, and held to 0 to 100: 0.999 gives 99%, 1.7 gives
                // 100% and -0.2 gives 0%.
                for (double v : {0.25, 0.5, 0.999, 1.7, -0.2}) {
                    progress(v);
                    ProcessMessages();
                    labels << fProgress->lblProgress->text();
                    bars << fProgress->pbMain->value();
                }
            },
            [] {});
        QVERIFY(finished);
        QCOMPARE(calls, 1);
        QVERIFY(visibleInJob);
        QCOMPARE(labels, (QStringList{"25%", "50%", "99%", "100%", "0%"}));
        QCOMPARE(bars, (QList<int>{25, 50, 99, 100, 0}));
        QVERIFY(!fProgress->isVisible());
        QCOMPARE(fProgress->pbMain->value(), 0);
    }

    void repeatedFractionsRewriteNothing() {
        int barWrites = 0, labelWrites = 0;
        RunWithProgress(
            "Same",
            [&](const TProgressOnProgressChanged& progress) {
                // The first report may write, so it goes out before the counters are read; the
                // hundred repeats must then add nothing to them.
                progress(0.4);
                const int b = fProgress->BarWrites(), l = fProgress->LabelWrites();
                for (int i = 0; i < 100; ++i) progress(0.4);
                barWrites = fProgress->BarWrites() - b;
                labelWrites = fProgress->LabelWrites() - l;
            },
            [] {});
        QCOMPARE(barWrites, 0);
        QCOMPARE(labelWrites, 0);
        // Reports outside a job change nothing.
        const int before = fProgress->BarWrites();
        fProgress->SetProgress(0.7);
        QCOMPARE(fProgress->BarWrites(), before);
        QCOMPARE(fProgress->pbMain->value(), 0);
    }

    void confirmedCancelStopsTheJob() {
        int asked = 0;
        TPromptResult answer = TPromptResult::Cancel;
        // The handler holds references to this function's locals, so OnPrompt has to be cleared
        // before they go out of scope.
        OnPrompt = [&](TPromptKind kind, TPromptButtons buttons, const std::string& caption, const std::string& text) {
            ++asked;
            EXPECT(kind == TPromptKind::Question && buttons == TPromptButtons::OkCancel);
            EXPECT(caption == "Tolvar Davensil 3.9" && text == "Stop?");
            return answer;
        };
        bool running = true;
        int steps = 0;
        bool visibleAfterRefusal = false;
        const bool finished = RunWithProgress(
            "Long job",
            [&](const TProgressOnProgressChanged& progress) {
                for (int i = 0; i < 100000 && running; ++i) {
                    ++steps;
                    progress(i / 1000.0);
                    // Queued, so the click is delivered when this round pumps messages; the
                    // question is then answered Cancel and running stays true.
                    if (i == 10) QMetaObject::invokeMethod(fProgress->btnCancel, "click", Qt::QueuedConnection);
                    if (i == 20) {
                        // The answer Cancel to the question leaves the job running.
                        visibleAfterRefusal = fProgress->isVisible() && running;
                        // The answer changes before Escape is sent, so the second question gets Ok
                        // and the cancel callback clears running. With i at 20, steps is already
                        // 21, hence the lower bound checked below.
                        answer = TPromptResult::Ok;
                        QTest::keyClick(fProgress, Qt::Key_Escape);
                    }
                    ProcessMessages();
                }
                // The window stays open until the job returns.
                QVERIFY(fProgress->isVisible());
            },
            [&] { running = false; });
        OnPrompt = nullptr;
        QVERIFY(!finished);
        QCOMPARE(asked, 2);
        QVERIFY(visibleAfterRefusal);
        QVERIFY(!running);
        QVERIFY(steps > 20 && steps < 100);
        QVERIFY(!fProgress->isVisible());
    }

    void nestedJobRunsAtOnce() {
        int inner = 0;
        RunWithProgress(
            "Outer",
            [&](const TProgressOnProgressChanged&) {
                QVERIFY(RunWithProgress("Inner", [&](const TProgressOnProgressChanged& p) { p(0.5), ++inner; }, [] {}));
                // The inner job reported to the same window, and its 50% still stands after it has
                // returned.
                QCOMPARE(fProgress->lblProgress->text(), QString("50%"));
            },
            [] {});
        QCOMPARE(inner, 1);
    }

    void failingJobStillClosesTheWindow() {
        // The exception does not leave RunWithProgress, and the result is still true; a confirmed
        // cancel is what gave false above.
        const bool finished =
            RunWithProgress("Failing", [](const TProgressOnProgressChanged&) { throw std::runtime_error("x"); }, [] {});
        QVERIFY(finished);
        QVERIFY(!fProgress->isVisible());
    }

private:
    // QVERIFY2 contains a bare return, which would not compile in the prompt handler because that
    // returns a TPromptResult. Here a failure is recorded, and the handler still goes on to give
    // its answer.
    static void EXPECT(bool condition) {
        if (!condition) qWarning("unexpected prompt");
        QVERIFY2(condition, "unexpected prompt");
    }
};

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
